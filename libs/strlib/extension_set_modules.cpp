// Converter modules 3, 6 and 7: Traditional (CSID 26) and Simplified (27)
// Chinese against UCS-2 through their extension sets 61442 and 61443, as a
// fallback for the pairs and units the plain tables lack.
//
// The inits of 3 and 6 open an extension-set and a UCS-2 session in the
// owning session's list; module 7 opens nothing and works only where module
// 3 has done so (without them it answers 1548 and the engine goes on).
#include "strlib_internal.h"

namespace strlib {
namespace {

struct ExtensionKeys {
    uint16_t base, extension;
    uint32_t extensionKey, ucs2Key;
};
constexpr ExtensionKeys kTraditional{26, 61442, 0x4311, 0x4312};
constexpr ExtensionKeys kSimplified{27, 61443, 0x430F, 0x4310};

uint32_t openPair(qxSTRSession* s, const ExtensionKeys& k) {
    return attachSessions(s, {{k.extensionKey, k.extension}, {k.ucs2Key, QXSTR_CSID_UCS2}});
}

uint32_t fallback(const ExtensionKeys& k, qxSTRSession* target, qxSTRSession* source, void* dst,
                  uint32_t room, void* src, qxSTRXlateStats* st) {
    qxSTRSession* ext = auxSession(target, k.extensionKey);
    qxSTRSession* ucs = auxSession(target, k.ucs2Key);
    if (!ext || !ucs)
        return QXSTR_E_BAD_TABLE;
    const uint8_t* p = static_cast<const uint8_t*>(src);
    bool decoding = source->csid == k.base;
    if (!decoding && source->csid != QXSTR_CSID_UCS2)
        return kStatusNotFound;
    if (p[0] == 0 || p[1] == 0)
        return kStatusNotFound;
    qxSTRSession* into = decoding ? ucs : ext;
    qxSTRSession* from = decoding ? ext : ucs;
    into->substitute = target->substitute;
    from->substitute = source->substitute;
    uint8_t one[3] = {p[0], p[1], 0};
    uint8_t local[8] = {};
    qxSTRXlateStats ls{};
    // A double-byte source is counted in bytes: the pair is two of them.
    uint32_t r =
        XlateText(into, from, local, sizeof local, one, decoding ? 2 : 1, 0, XLATE_NO_SUBST, &ls);
    if ((r != 0 && r != QXSTR_E_TOO_SMALL) || ls.dstBytes == 0 || ls.dstBytes > sizeof local)
        return kStatusNotFound;
    st->srcBytes += 2;
    st->dstBytes += ls.dstBytes;
    st->srcChars += 1;
    st->convChars += 1;
    // What does not fit is reported, never cut.
    if (r != 0 || !dst || ls.dstBytes > room)
        return QXSTR_E_TOO_SMALL;
    std::memcpy(dst, local, ls.dstBytes);
    return 0;
}

void closePair(qxSTRSession* s, const ExtensionKeys& k) {
    attachRemove(s, k.extensionKey);
    attachRemove(s, k.ucs2Key);
}

} // namespace

uint32_t traditionalInit(qxSTRSession* s, uint32_t, qxSTRConverter*) {
    return openPair(s, kTraditional);
}
uint32_t traditionalCleanup(qxSTRSession* s, uint32_t) {
    closePair(s, kTraditional);
    return 0;
}
uint32_t traditionalFallback(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t room,
                             void* src, int32_t, int32_t, uint32_t, qxSTRXlateStats* st) {
    return fallback(kTraditional, target, source, dst, room, src, st);
}

uint32_t simplifiedInit(qxSTRSession* s, uint32_t, qxSTRConverter*) {
    return openPair(s, kSimplified);
}
uint32_t simplifiedCleanup(qxSTRSession* s, uint32_t) {
    closePair(s, kSimplified);
    return 0;
}
uint32_t simplifiedFallback(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t room,
                            void* src, int32_t, int32_t, uint32_t, qxSTRXlateStats* st) {
    return fallback(kSimplified, target, source, dst, room, src, st);
}

} // namespace strlib
