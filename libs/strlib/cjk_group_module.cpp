// Converter module 2: the double-byte groups 0x10-0x13 (code pages 932, 949,
// 950, 936) and the Unicode group 0x14 of the multi-byte set, as a fallback
// of the table between the multi-byte set and UCS-2.
//
// Its init opens one double-byte and one UCS-2 session per group and keeps
// them in the owning session's attachment list; the fallback converts a
// character the table lacks through them. Units no group has are written as
// 0x14 hi lo (0x14 0xF6 hi when lo is 0). That form can't carry a zero high
// byte (it would end the string) and reads U+F6xx back wrongly, so those
// units are left to the substitution text instead.
#include "strlib_internal.h"

namespace strlib {
namespace {

// Both key ranges are indexed by group - 0x10, giving 0x4301 to 0x4304 here and 0x430A to 0x430D
// for the UCS-2 sessions, so they don't overlap.
constexpr uint32_t kDbcsKey = 0x4301; // + group - 0x10
constexpr uint32_t kUcs2Key = 0x430A; // + group - 0x10
constexpr uint32_t kPreferredKey = 0x305;
// In group order: the entry at index i belongs to group 0x10 + i.
constexpr uint16_t kGroupCsid[4] = {18, 24, 26, 27};
constexpr uint8_t kUnicodeGroup = 0x14;

bool cjkGroup(uint32_t g) {
    return g >= 0x10 && g <= 0x13;
}

// Finds a helper session attached to the owner. On failure *out is left alone, so callers must
// check the result before using it.
uint32_t session(const qxSTRSession* owner, uint32_t key, qxSTRSession** out) {
    void* v = nullptr;
    if (attachFind(owner, key, &v) != 0 || !v)
        return QXSTR_E_BAD_TABLE;
    *out = static_cast<qxSTRSession*>(v);
    return 0;
}

// Adds one source character to the totals. Callers do this before checking the room, so the
// statistics show the needed size even when the result is QXSTR_E_TOO_SMALL.
void count(qxSTRXlateStats* st, uint32_t srcBytes, uint32_t dstBytes, uint32_t conv) {
    st->srcBytes += srcBytes;
    st->dstBytes += dstBytes;
    st->srcChars += 1;
    st->convChars += conv;
}

// Writes one UCS-2 unit in multi-byte form by trying the four double-byte groups in turn, then the
// Unicode group.
uint32_t fromUcs2(qxSTRSession* target, qxSTRSession* source, uint8_t* dst, uint32_t room,
                  const uint8_t* src, qxSTRXlateStats* st) {
    uint16_t u = rd16(src);
    uint32_t order[4];
    size_t n = 0;
    // The default group goes first because its characters need no prefix. Otherwise the preference
    // stored by cjkGroupsInit decides, and 0x10 serves when there is no usable one.
    uint32_t first = cjkGroup(target->defaultGroup) ? target->defaultGroup : 0;
    if (!first) {
        void* pref = nullptr;
        attachFind(target, kPreferredKey, &pref);
        first = uint32_t(reinterpret_cast<uintptr_t>(pref));
        if (!cjkGroup(first))
            first = 0x10;
    }
    // first is within 0x10 to 0x13 on every path, so the loop adds exactly three others and fills
    // order.
    order[n++] = first;
    for (uint32_t g = 0x10; g <= 0x13; ++g)
        if (g != first)
            order[n++] = g;

    for (uint32_t g : order) {
        qxSTRSession* dbcs = nullptr;
        if (session(target, kDbcsKey + g - 0x10, &dbcs) != 0)
            continue;
        // The single unit is copied in front of a zero unit, so the nested conversion gets
        // terminated input.
        uint8_t unitz[4] = {src[0], src[1], 0, 0};
        uint8_t local[8] = {};
        qxSTRXlateStats ls{};
        // Substitution is turned off so that a group lacking the character doesn't answer with a
        // replacement, which would end the search too early.
        uint32_t r = XlateText(dbcs, source, local, sizeof local, unitz, 1, 0, XLATE_NO_SUBST, &ls);
        if ((r != 0 && r != QXSTR_E_TOO_SMALL) || ls.dstBytes == 0 || ls.dstBytes > 2)
            continue;
        uint8_t form[3];
        uint32_t len;
        // The pair 0x88 0x9F of group 0x10 is written bare when that is the default group,
        // otherwise as 0x10 0x88 0x9F. A single byte 0xA1 becomes 0x10 0x10 0xA1; the doubled
        // prefix tells readers that one byte follows, not two.
        if (g == target->defaultGroup) {
            std::memcpy(form, local, ls.dstBytes);
            len = ls.dstBytes;
        } else if (ls.dstBytes == 2) {
            form[0] = uint8_t(g);
            form[1] = local[0];
            form[2] = local[1];
            len = 3;
        } else {
            form[0] = form[1] = uint8_t(g);
            form[2] = local[0];
            len = 3;
        }
        count(st, 2, len, 1);
        if (len > room)
            return QXSTR_E_TOO_SMALL;
        std::memcpy(dst, form, len);
        return 0;
    }
    uint8_t hi = uint8_t(u >> 8), lo = uint8_t(u);
    if (hi == 0 || hi == 0xF6)
        return kStatusNotFound;
    // U+4E01 becomes 0x14 0x4E 0x01, while U+4E00 becomes 0x14 0xF6 0x4E, so no zero byte gets
    // into the string.
    uint8_t form[3] = {kUnicodeGroup, lo ? hi : uint8_t(0xF6), lo ? lo : hi};
    uint32_t len = target->defaultGroup == kUnicodeGroup ? 2 : 3;
    count(st, 2, len, 1);
    if (len > room)
        return QXSTR_E_TOO_SMALL;
    // A two-byte form starts at form + 1, leaving out the prefix when 0x14 is the default group.
    std::memcpy(dst, form + (3 - len), len);
    return 0;
}

// Reads one multi-byte character, decoding the Unicode group directly and passing the others to
// the helper sessions attached to the target.
uint32_t toUcs2(qxSTRSession* target, qxSTRSession* source, uint8_t* dst, uint32_t room,
                uint8_t* src, uint32_t flags, qxSTRXlateStats* st) {
    uint8_t b = src[0];
    if (b == kUnicodeGroup || (b >= 0x20 && source->defaultGroup == kUnicodeGroup)) {
        const uint8_t* p = b == kUnicodeGroup ? src + 1 : src;
        // A zero here is the end of the string, so the character is cut short.
        if (p[0] == 0 || p[1] == 0)
            return kStatusNotFound;
        // Undoes the swap made by fromUcs2: 0xF6 0x4E reads as U+4E00.
        uint16_t u = p[0] == 0xF6 ? uint16_t(p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
        count(st, uint32_t(p - src) + 2, 2, 1);
        if (room < 2)
            return QXSTR_E_TOO_SMALL;
        wr16(dst, u);
        return 0;
    }
    uint32_t group;
    uint32_t skipped = 0;
    if (b >= 0x20) {
        group = source->defaultGroup;
        if (!cjkGroup(group))
            return kStatusNotFound;
    } else {
        group = b;
        if (!cjkGroup(group))
            return kStatusNotFound;
        skipped = 1;
        // A second byte below 0x20 is the repeated prefix of a single-byte character and is
        // skipped too.
        if (src[1] && src[1] < 0x20)
            skipped = 2;
    }
    if (src[skipped] == 0)
        return kStatusNotFound;
    qxSTRSession* dbcs = nullptr;
    qxSTRSession* ucs2 = nullptr;
    if (session(target, kDbcsKey + group - 0x10, &dbcs) ||
        session(target, kUcs2Key + group - 0x10, &ucs2))
        return QXSTR_E_BAD_TABLE;
    // Copied on each call, so later changes to the target's default group or substitute also reach
    // the helper.
    ucs2->defaultGroup = target->defaultGroup;
    ucs2->substitute = target->substitute;
    qxSTRXlateStats ls{};
    // A double-byte source is counted in bytes.
    const uint8_t* ch = src + skipped;
    // A lead byte right before the terminator counts as one byte, which keeps the conversion from
    // reading the zero as a trail byte.
    int32_t bytes = VNLINT_is_leadbyte(ch, slotTable(dbcs, 2), group) && ch[1] ? 2 : 1;
    // Termination and padding are masked out because this call writes just one character of the
    // caller's output.
    uint32_t r = XlateText(ucs2, dbcs, dst, room, src + skipped, bytes, 0,
                           flags & ~uint32_t(XLATE_TERMINATE | XLATE_PAD), &ls);
    // The nested call starts behind the prefix, so the prefix bytes are added here.
    st->srcBytes += skipped + ls.srcBytes;
    st->dstBytes += ls.dstBytes;
    st->srcChars += 1;
    st->convChars += ls.convChars;
    return r;
}

} // namespace

uint32_t cjkGroupsInit(qxSTRSession* s, uint32_t, qxSTRConverter*) {
    for (uint32_t i = 0; i < 4; ++i) {
        qxSTRSession* aux = nullptr;
        if (uint32_t e = openSession(&aux, kGroupCsid[i]))
            return e;
        void* v = aux;
        // Until attachAdd succeeds the new session belongs to this function, which must close it
        // on an error.
        if (uint32_t e = attachAdd(s, kDbcsKey + i, 4, &v)) {
            qxSTRCloseStrSession(aux);
            return e;
        }
        if (uint32_t e = openSession(&aux, QXSTR_CSID_UCS2))
            return e;
        v = aux;
        if (uint32_t e = attachAdd(s, kUcs2Key + i, 4, &v)) {
            qxSTRCloseStrSession(aux);
            return e;
        }
    }
    uintptr_t preferred = 0x10;
    // Only the beginnings of the codes are compared. The test for TW must come before the plain
    // "zh" one, which would otherwise send Taiwan to 0x13.
    if (std::strncmp(s->language, "ko", 2) == 0)
        preferred = 0x11;
    else if (std::strncmp(s->country, "TW", 2) == 0 && std::strncmp(s->language, "zh", 2) == 0)
        preferred = 0x12;
    else if (std::strncmp(s->language, "zh", 2) == 0)
        preferred = 0x13;
    // The group number itself is stored as the pointer value; fromUcs2 casts it back, and it must
    // never be dereferenced.
    void* v = reinterpret_cast<void*>(preferred);
    return attachAdd(s, kPreferredKey, 0, &v);
}

// Uses the same keys as cjkGroupsInit, so a key added there must be removed here as well. Results
// of the removals are ignored.
uint32_t cjkGroupsCleanup(qxSTRSession* s, uint32_t) {
    for (uint32_t i = 0; i < 4; ++i) {
        attachRemove(s, kDbcsKey + i);
        attachRemove(s, kUcs2Key + i);
    }
    attachRemove(s, kPreferredKey);
    return 0;
}

uint32_t cjkGroupsFallback(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t room,
                           void* src, int32_t, int32_t, uint32_t flags, qxSTRXlateStats* st) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    uint8_t* p = static_cast<uint8_t*>(src);
    // A null destination counts as no room: the size is still added to the statistics, and
    // QXSTR_E_TOO_SMALL comes back before anything is written.
    if (source->csid == QXSTR_CSID_UCS2 && target->csid == QXSTR_CSID_VMBCS)
        return fromUcs2(target, source, d, d ? room : 0, p, st);
    if (source->csid == QXSTR_CSID_VMBCS && target->csid == QXSTR_CSID_UCS2)
        return toUcs2(target, source, d, d ? room : 0, p, flags, st);
    // Any other pair of character sets is reported as not found.
    return kStatusNotFound;
}

} // namespace strlib
