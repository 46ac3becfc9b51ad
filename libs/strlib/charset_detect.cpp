// Guessing the character set of East Asian text from the user's country and
// language and from the bytes themselves, and counting the display cells of
// text (narrow characters 1, wide characters 2).
#include "strlib_internal.h"

namespace strlib {
namespace {

// A null code matches nothing, so callers may leave out the country or the language.
bool same(const char* code, const char* want) {
    return code && std::strcmp(code, want) == 0;
}

// The second byte skips 0x7F, which Shift-JIS never uses as a trail byte.
bool sjisPair(uint32_t a, uint32_t b) {
    return ((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC)) &&
           ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC));
}

// The Shift-JIS pair of a JIS row and cell.
void jisToSjis(uint32_t a, uint32_t b, uint32_t& s1, uint32_t& s2) {
    // Two JIS rows share one lead byte. Row 0x24, cell 0x22 gives 3 / 2 + 129 = 0x82 and 0x22 +
    // 126 = 0xA0. From row 95 on, 64 more jumps the lead from 0x9F to 0xE0, over the half-width
    // katakana.
    s1 = (a - 33) / 2 + 129 + (a >= 95 ? 64 : 0);
    if (a % 2 == 0)
        s2 = b + 126;
    else
        s2 = b >= 0x60 ? b + 32 : b + 31;
}

// Walks the text up to the count or a zero byte, noting evidence for each encoding, and ranks the
// evidence only at the end.
uint16_t classifyJapanese(const uint8_t* t, size_t n) {
    bool iso = false, sjis = false, euc = false;
    size_t i = 0;
    // Reads past the count give 0, which no pattern below accepts as a second or third byte.
    auto byte = [&](size_t k) -> uint32_t { return i + k < n ? t[i + k] : 0; };
    while (i < n && t[i]) {
        uint32_t a = t[i];
        if (a == 0x1B) {
            uint32_t b = byte(1), c = byte(2);
            if ((b == '$' && (c == '@' || c == 'B')) || (b == '(' && (c == 'B' || c == 'J'))) {
                iso = true;
                i += 3;
            } else if ((b == '$' || b == '(') && c != 0) {
                i += 2;
            } else {
                i += 1;
            }
            continue;
        }
        if (a < 0x80) {
            ++i;
            continue;
        }
        uint32_t b = byte(1);
        uint32_t s1 = 0, s2 = 0;
        uint32_t a7 = a & 0x7F, b7 = b & 0x7F;
        if (a7 >= 33)
            jisToSjis(a7, b7, s1, s2);
        // EUC is tried first: with the high bits removed, the bytes must be a JIS row and cell
        // that has a Shift-JIS form. A lead below 0xA1 leaves s1 and s2 at 0 and fails here, so
        // 0x82 0xA0 goes on to the Shift-JIS test.
        if (b != 0 && a7 >= 33 && sjisPair(s1, s2)) {
            euc = true;
            i += 2;
        } else if (a == 0x8E && b >= 0xA1 && b <= 0xDF) {
            euc = true;
            i += 2;
        } else if (b != 0 && sjisPair(a, b)) {
            sjis = true;
            i += 2;
        } else if (a >= 0xA1 && a <= 0xDF) {
            sjis = true;
            i += 1;
        } else {
            i += 1;
        }
    }
    // One piece of Shift-JIS evidence outweighs any number of EUC pairs, and an escape outweighs
    // both. Text with no evidence, such as plain ASCII, gives 31.
    return iso ? 3277 : sjis ? 18 : euc ? 23 : 31;
}

// The range ending at U+FF5E leaves out the half-width forms from U+FF61 on, which take one cell.
bool wideUnit(uint32_t u) {
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3000 && u <= 0x319F) ||
           (u >= 0x3200 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFF5E) || (u >= 0xFFE0 && u <= 0xFFE6);
}

} // namespace
} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRGetCharSetFromText(const void* text, uint32_t count, const char* country,
                                              const char* language, int16_t* out) {
    if (!out || (!text && count))
        return QXSTR_E_BADARG;
    const auto* t = static_cast<const uint8_t*>(text);
    // This test comes before the one for CN, so language "zh" gives 26 or 3302 even with country
    // CN.
    if (same(country, "TW") || same(language, "zh")) {
        *out = 26;
        // The bound keeps t[i + 3] inside the count; under four bytes the loop doesn't run and 26
        // stands.
        for (size_t i = 0; i + 3 < count; ++i) {
            if ((t[i] == 0x8E && t[i + 1] >= 0xA2 && t[i + 1] <= 0xB0 && t[i + 2] > 0xA0 &&
                 t[i + 3] > 0xA0) ||
                (t[i] == 0x8F && t[i + 1] == 0xA1 && t[i + 2] == 0xA1 && t[i + 3] > 0xA0)) {
                *out = 3302;
                break;
            }
        }
        return 0;
    }
    if (same(country, "KR") || same(language, "ko")) {
        *out = 24;
        // Looks for the escape that announces ISO-2022-KR; without it Korean text gives 24.
        for (size_t i = 0; i + 3 < count && t[i]; ++i)
            if (t[i] == 0x1B && t[i + 1] == '$' && t[i + 2] == ')' && t[i + 3] == 'C') {
                *out = 3303;
                break;
            }
        return 0;
    }
    if (same(country, "CN")) {
        *out = 27;
        return 0;
    }
    *out = int16_t(classifyJapanese(t, count));
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRGetTextWidth(const qxSTRSession* s, const void* text, int32_t count,
                                        int32_t* out) {
    if (!s || !text || !out)
        return QXSTR_E_BADARG;
    const auto* p = static_cast<const uint8_t*>(text);
    if (count < 0) {
        uint32_t n = 0;
        qxSTRLen(s, text, &n);
        count = int32_t(n);
    }
    int32_t width = 0;
    if (isUcs2(s)) {
        // Units are measured singly, so a surrogate pair adds 1 + 1 cells.
        for (int32_t i = 0; i < count; ++i)
            width += wideUnit(unitOf(p, size_t(i))) ? 2 : 1;
    } else if (s->csid == QXSTR_CSID_VMBCS) {
        const uint8_t g = s->defaultGroup;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t b = p[0];
            // A group prefix marks a wide character unless it is doubled, the form used for a
            // single-byte character of that group. Without a prefix, a lead byte of the default
            // group makes it wide.
            bool wide = (b >= 0x10 && b <= 0x17 && p[1] != b) ||
                        (g >= 0x10 && g <= 0x17 && isTextByte(b) &&
                         VNLINT_is_leadbyte(p, slotTable(s, 2), g));
            width += wide ? 2 : 1;
            p += b ? charSpan(s, p) : 1;
        }
    }
    *out = width;
    return 0;
}
