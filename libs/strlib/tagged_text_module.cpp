// Converter modules 0 and 5: tagged two-set text (CSID 2832) against the
// multi-byte set (0) and UCS-2 (5), as the convert entries of their tables.
//
// A tagged text is a 5-byte header, then the text: byte 0 the tag (20: set
// 2816, 22: set 2817; a decoder takes any tag but 20 as 2817), bytes 1-4 the
// text's byte length, little-endian. Encoding tries 2817 first and falls
// back to 2816, which composes more letters, when 2817 had to drop or
// substitute anything.
//
// The init opens a session per set and per side and keeps them in the
// owning session's attachment list; each holds one translation table, so
// the two sets never make each other reload.
#include "strlib_internal.h"

namespace strlib {
namespace {

constexpr uint16_t kCsidTagged = 2832;
constexpr uint16_t kCsidAccents = 2816;
constexpr uint16_t kCsidLatin = 2817;
constexpr uint8_t kTagAccents = 20;
constexpr uint8_t kTagLatin = 22;
constexpr uint32_t kHeaderSize = 5;
constexpr uint32_t kFellBack = 0x8;

// Attachment keys of one module: the 2816 session, the own-side session
// decoding 2816, the 2817 session, the own-side session decoding 2817.
struct Keys {
    uint16_t side; // CSID of the module's other side
    uint32_t accents, accentsSide, latin, latinSide;
};
constexpr Keys kVmbcsKeys{QXSTR_CSID_VMBCS, 0x4300, 0x4309, 0x430F, 0x4310};
constexpr Keys kUcs2Keys{QXSTR_CSID_UCS2, 0x430B, 0x430C, 0x430D, 0x430E};

uint32_t openAll(qxSTRSession* s, const Keys& k) {
    return attachSessions(s, {{k.accents, kCsidAccents},
                              {k.accentsSide, k.side},
                              {k.latin, kCsidLatin},
                              {k.latinSide, k.side}});
}

void removeAll(qxSTRSession* s, const Keys& k) {
    for (uint32_t key : {k.accents, k.accentsSide, k.latin, k.latinSide})
        attachRemove(s, key);
}

uint32_t decode(qxSTRSession* target, const Keys& k, uint8_t* dst, uint32_t dstSize,
                const uint8_t* src, int32_t srcLength, uint32_t flags, qxSTRXlateStats* st) {
    // Without a byte length the text ends at its first zero byte at the latest.
    if (!src || (srcLength >= 0 && uint32_t(srcLength) < kHeaderSize) ||
        (srcLength < 0 && std::memchr(src, 0, kHeaderSize)))
        return QXSTR_E_BADARG;
    uint32_t length = rd32(src + 1);
    const uint8_t* text = src + kHeaderSize;
    if (srcLength >= 0) {
        if (length > uint32_t(srcLength) - kHeaderSize)
            return QXSTR_E_BADARG; // the header claims more than there is
    } else {
        length = uint32_t(strnlen(reinterpret_cast<const char*>(text), length));
    }
    bool accents = src[0] == kTagAccents;
    qxSTRSession* from = auxSession(target, accents ? k.accents : k.latin);
    qxSTRSession* into = auxSession(target, accents ? k.accentsSide : k.latinSide);
    if (!from || !into)
        return QXSTR_E_BAD_TABLE;
    into->substitute = target->substitute;
    if (k.side == QXSTR_CSID_VMBCS)
        into->defaultGroup = target->defaultGroup;
    return XlateText(into, from, dst, dstSize, const_cast<uint8_t*>(text), int32_t(length), 1,
                     flags & ~uint32_t(XLATE_TERMINATE), st);
}

uint32_t encode(qxSTRSession* target, qxSTRSession* source, const Keys& k, uint8_t* dst,
                uint32_t dstSize, void* src, int32_t srcLength, int32_t mode, uint32_t flags,
                qxSTRXlateStats* st) {
    if (!dst || dstSize < kHeaderSize)
        return QXSTR_E_TOO_SMALL;
    qxSTRSession* latin = auxSession(target, k.latin);
    qxSTRSession* accents = auxSession(target, k.accents);
    if (!latin || !accents)
        return QXSTR_E_BAD_TABLE;
    const qxSTRXlateStats before = *st;
    auto attempt = [&](qxSTRSession* into, uint8_t tag) {
        into->substitute = target->substitute;
        into->defaultGroup = target->defaultGroup;
        uint32_t r = XlateText(into, source, dst + kHeaderSize, dstSize - kHeaderSize, src,
                               srcLength, mode, flags, st);
        dst[0] = tag;
        wr32(dst + 1, st->dstBytes - before.dstBytes);
        st->dstBytes += kHeaderSize;
        return r;
    };
    uint32_t r = attempt(latin, kTagLatin);
    if ((st->resultFlags & 7) == 0)
        return r;
    *st = before;
    r = attempt(accents, kTagAccents);
    st->resultFlags |= kFellBack;
    return r;
}

uint32_t taggedConvert(const Keys& k, qxSTRSession* target, qxSTRSession* source, void* dst,
                       uint32_t dstSize, void* src, int32_t srcLength, int32_t mode, uint32_t flags,
                       qxSTRXlateStats* stats) {
    qxSTRXlateStats local{};
    qxSTRXlateStats* st = stats ? stats : &local;
    auto* d = static_cast<uint8_t*>(dst);
    if (source->csid == kCsidTagged && target->csid == k.side)
        return decode(target, k, d, dstSize, static_cast<const uint8_t*>(src), srcLength, flags,
                      st);
    if (target->csid == kCsidTagged && source->csid == k.side)
        return encode(target, source, k, d, dstSize, src, srcLength, mode, flags, st);
    return 0;
}

} // namespace

uint32_t taggedVmbcsInit(qxSTRSession* s, uint32_t, qxSTRConverter*) {
    return openAll(s, kVmbcsKeys);
}
uint32_t taggedVmbcsCleanup(qxSTRSession* s, uint32_t) {
    removeAll(s, kVmbcsKeys);
    return 0;
}
uint32_t taggedVmbcsConvert(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                            void* src, int32_t srcLength, int32_t mode, uint32_t flags,
                            qxSTRXlateStats* stats, uint32_t) {
    return taggedConvert(kVmbcsKeys, target, source, dst, dstSize, src, srcLength, mode, flags,
                         stats);
}

uint32_t taggedUcs2Init(qxSTRSession* s, uint32_t, qxSTRConverter*) {
    return openAll(s, kUcs2Keys);
}
uint32_t taggedUcs2Cleanup(qxSTRSession* s, uint32_t) {
    removeAll(s, kUcs2Keys);
    return 0;
}
uint32_t taggedUcs2Convert(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                           void* src, int32_t srcLength, int32_t mode, uint32_t flags,
                           qxSTRXlateStats* stats, uint32_t) {
    return taggedConvert(kUcs2Keys, target, source, dst, dstSize, src, srcLength, mode, flags,
                         stats);
}

} // namespace strlib
