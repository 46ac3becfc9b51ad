// Converter modules 4 and 1: accent-prefix text (CSIDs 2816 and 3298, an
// accent byte 0xC1-0xCF before its base letter) composed into UCS-2 (4) or
// the multi-byte set (1), as fallbacks of the tables of those sets. The
// pairs and their forms come from the build (accent_pairs.inc).
#include "strlib_internal.h"

#include <algorithm>

namespace strlib {
namespace {

struct AccentPair {
    uint8_t accent, base;
    uint16_t unit;
    uint8_t group, byte; // the multi-byte form; group 0x14: the Unicode group
};

constexpr AccentPair kPairs[] = {
#include "accent_pairs.inc"
};

constexpr uint8_t kUnicodeGroup = 0x14;

const AccentPair* findPair(const qxSTRSession* source, const uint8_t* p, int32_t left) {
    if (source->csid != 2816 && source->csid != 3298)
        return nullptr;
    if (p[0] < 0xC0 || p[0] > 0xCF || left < 2 || p[1] == 0)
        return nullptr;
    auto it = std::lower_bound(std::begin(kPairs), std::end(kPairs), p,
                               [](const AccentPair& a, const uint8_t* k) {
                                   return a.accent != k[0] ? a.accent < k[0] : a.base < k[1];
                               });
    return it != std::end(kPairs) && it->accent == p[0] && it->base == p[1] ? &*it : nullptr;
}

uint32_t finish(const uint8_t* form, uint32_t len, uint8_t* dst, uint32_t room,
                qxSTRXlateStats* st) {
    st->srcBytes += 2;
    st->dstBytes += len;
    st->srcChars += 2;
    st->convChars += 1;
    if (!dst || len > room)
        return QXSTR_E_TOO_SMALL;
    std::memcpy(dst, form, len);
    return 0;
}

} // namespace

uint32_t accentToUcs2Fallback(qxSTRSession*, qxSTRSession* source, void* dst, uint32_t room,
                              void* src, int32_t left, int32_t, uint32_t, qxSTRXlateStats* st) {
    const AccentPair* pair = findPair(source, static_cast<const uint8_t*>(src), left);
    if (!pair)
        return kStatusNotFound;
    uint8_t form[2];
    wr16(form, pair->unit);
    return finish(form, 2, static_cast<uint8_t*>(dst), room, st);
}

uint32_t accentToVmbcsFallback(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t room,
                               void* src, int32_t left, int32_t, uint32_t, qxSTRXlateStats* st) {
    const AccentPair* pair = findPair(source, static_cast<const uint8_t*>(src), left);
    if (!pair)
        return kStatusNotFound;
    uint8_t form[3];
    uint32_t len = 0;
    if (pair->group == kUnicodeGroup) {
        if (target->defaultGroup != kUnicodeGroup)
            form[len++] = kUnicodeGroup;
        form[len++] = uint8_t(pair->unit >> 8);
        form[len++] = uint8_t(pair->unit);
    } else {
        // Without its prefix a byte below 0x80 would read as ASCII.
        bool bare = pair->group == 0 || (pair->group == target->defaultGroup && pair->byte >= 0x80);
        if (!bare)
            form[len++] = pair->group;
        form[len++] = pair->byte;
    }
    return finish(form, len, static_cast<uint8_t*>(dst), room, st);
}

} // namespace strlib
