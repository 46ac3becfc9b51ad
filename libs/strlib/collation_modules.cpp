// The two built-in collation modules. Module 1 compares Thai text: leading
// vowels are written before the consonant they follow in speech and tone
// marks matter only when all else is equal, which no per-character weight
// can say. Module 0 weighs ideographs by their code in a national
// double-byte code page, so that they sort in that code page's order.
#include "strlib_internal.h"

namespace strlib {
namespace {

// Classes of code page 874 by byte: 0x01 letter, 0x02 vowel, 0x04
// punctuation or sign, 0x08 digit, 0x10 mark above or below, 0x40 and 0x80
// marks that take a vowel out of the leading vowels.
struct ClassRange {
    uint8_t lo, hi, cls;
};
// The ranges are inclusive and cover 0x00 to 0xFF without gap or overlap, so each byte finds
// exactly one class.
constexpr ClassRange kThaiClasses[] = {
    {0x00, 0x20, 0x00}, {0x21, 0x2F, 0x04}, {0x30, 0x39, 0x88}, {0x3A, 0x40, 0x04},
    {0x41, 0x5A, 0x01}, {0x5B, 0x60, 0x04}, {0x61, 0x7A, 0x01}, {0x7B, 0x7E, 0x04},
    {0x7F, 0xA0, 0x00}, {0xA1, 0xC3, 0x01}, {0xC4, 0xC4, 0x43}, {0xC5, 0xC5, 0x01},
    {0xC6, 0xC6, 0x43}, {0xC7, 0xCE, 0x01}, {0xCF, 0xCF, 0x04}, {0xD0, 0xD0, 0x43},
    {0xD1, 0xD1, 0x93}, {0xD2, 0xD3, 0x43}, {0xD4, 0xD7, 0x93}, {0xD8, 0xDA, 0xD3},
    {0xDB, 0xDB, 0x00}, {0xDC, 0xDC, 0x04}, {0xDD, 0xDE, 0x00}, {0xDF, 0xDF, 0x04},
    {0xE0, 0xE4, 0x03}, {0xE5, 0xE5, 0x43}, {0xE6, 0xE6, 0x04}, {0xE7, 0xEE, 0x11},
    {0xEF, 0xEF, 0x04}, {0xF0, 0xF9, 0x48}, {0xFA, 0xFB, 0x04}, {0xFC, 0xFF, 0x00},
};

uint8_t thaiClass(uint32_t c) {
    uint8_t b = uint8_t(c);
    for (const ClassRange& r : kThaiClasses)
        if (b >= r.lo && b <= r.hi)
            return r.cls;
    return 0;
}
// A mark that is also a vowel (0x93, 0xD3) is not a tone. That leaves class 0x11, bytes 0xE7 to
// 0xEE.
bool isTone(uint8_t cls) {
    return (cls & 0x10) && !(cls & 0x02);
}
// Vowels with bit 0x40 or 0x80 fall out by the size test, which leaves class 0x03, bytes 0xE0 to
// 0xE4.
bool isLeadingVowel(uint8_t cls) {
    return (cls & 0x02) && cls < 0x40;
}

} // namespace

uint32_t ThaiWeight(uint32_t c, const ThaiState& st) {
    const bool asciiLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    uint32_t w;
    // Folding to upper case plus a case bit happens just with this setting: 'b' then weighs
    // 0x42000000 with the lower-case bit. Without it, ASCII letters end in the letter branch
    // below, where 'b' is 0xC0620000, still before the Thai letters from 0xC0A10000 on.
    if (st.noSecondary && asciiLetter) {
        const bool lower = c >= 'a';
        w = uint32_t(lower ? c - 32 : c) << 24 | (lower ? st.lower : st.upper);
    } else {
        w = c << 24;
        if (c >= '0' && c <= '9') {
            if (st.flags & 0x08)
                w += 0x4FF00000;
        } else if (c == ' ') {
            w = 0x40000;
        } else if (c == '\'') {
            w = 0x10000;
        } else if (c == '-') {
            w = 0x20000;
        } else if ((c >= 0x21 && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                   (c >= 0x7B && c <= 0x7F)) {
        } else {
            // Thai digits land just behind the ASCII digit of equal value. Byte 0xF0 starts as
            // 0xF0000000; adding 0x40010000 wraps around to 0x30010000, between '0' (0x30000000)
            // and '1' (0x31000000). With flag 0x08 the subtraction gives 0x7FF10000, right after
            // the shifted '0' at 0x7FF00000.
            const uint8_t cls = thaiClass(c);
            if (cls & 0x01)
                w = c << 16 | 0xC0000000;
            else if (cls & 0x08)
                w = (st.flags & 0x08) ? w - 0x700F0000 : w + 0x40010000;
            else if (c == 0xCF)
                w = 0x80000000;
            else if (c == 0xDF)
                w = 0x81000000;
            else if (c == 0xEF)
                w = 0x82000000;
            else if (c == 0xFA)
                w = 0x83000000;
            else if (c == 0xFB)
                w = 0x84000000;
            else
                w = c << 16 | 0xC0000000;
        }
    }
    return w & st.mask;
}

namespace {

// One text of a Thai comparison.
struct ThaiText {
    const uint8_t* p;
    int32_t count; // -1: no limit
    int kind;      // 0 UCS-2, 1 multi-byte, 2 single-byte
    uint32_t weight = 0;
    uint8_t cls = 0;
    size_t length = 0;

    bool atNull() const { return kind == 0 ? unitOf(p) == 0 : p[0] == 0; }
    bool counted() const { return count != 0; }
    // Brings all three encodings to code page 874 bytes, so one class table and one weight
    // function serve them. It also sets `length`, which advance() needs, so each advance must
    // follow a read at the same position.
    void read(const ThaiState& st) {
        uint32_t c;
        if (kind == 0) {
            c = unitOf(p);
            // The Thai block of Unicode runs parallel to the code page: 0x0E01 less 0x0D60 is
            // 0xA1.
            if (c >= 0x0E00 && c <= 0x0E7F)
                c -= 0x0D60;
            length = 2;
        } else if (kind == 1 && p[0] == 0x0B && p[1] != 0) {
            c = p[1];
            length = 2;
        } else {
            c = p[0];
            length = 1;
            // Other low bytes in multi-byte text get a weight below all the rest, at most 0x1FFF,
            // and class 0, so they are taken neither for tones nor for vowels. The mask is not
            // applied to them.
            if (kind == 1 && c < 0x20) {
                weight = c * 256 + 255;
                cls = 0;
                return;
            }
        }
        cls = thaiClass(c);
        weight = ThaiWeight(c, st);
    }
    void advance() {
        p += length;
        if (count > 0)
            --count;
    }
};

int sign(bool greater) {
    return greater ? 1 : -1;
}

} // namespace

// Differences are ranked. An ordinary character decides at once, a leading vowel waits in `e` for
// the character after it, and a tone waits in `f` until all else has proved equal.
uint32_t thaiCompare(qxSTRSession* s, const void* a, const void* b, const uint32_t* settings,
                     int32_t count, int16_t* result, qxSTRnEqualFn, uint32_t) {
    const ThaiState st{settings[0], settings[2 + kCollCaseLower], settings[2 + kCollCaseUpper],
                       settings[2 + kCollSpareMask], settings[2 + kCollSpareFlags]};
    const int kind = isUcs2(s) ? 0 : s->csid == QXSTR_CSID_VMBCS ? 1 : 2;
    // Past a zero character only with a count to end the walk.
    const bool pastZero = (st.flags & 0x10) && count > 0;
    ThaiText x{static_cast<const uint8_t*>(a), count, kind};
    ThaiText y{static_cast<const uint8_t*>(b), count, kind};
    int e = 0, f = 0;
    while (x.counted() && y.counted() && (pastZero || (!x.atNull() && !y.atNull()))) {
        x.read(st);
        y.read(st);
        if (x.weight == y.weight) {
            // The vowel decides once the following characters match. Bytes E0 A1 against A1: `e`
            // becomes 1, then A1 equals A1 and the result is 1. Against A2, the letters differ
            // after the vowel is skipped, and A1 before A2 gives -1 whatever the vowel.
            if (e) {
                *result = int16_t(e);
                return 0;
            }
            x.advance();
            y.advance();
            continue;
        }
        const bool t1 = isTone(x.cls), t2 = isTone(y.cls);
        const bool v1 = isLeadingVowel(x.cls), v2 = isLeadingVowel(y.cls);
        if (t1 || t2) {
            // The first tone difference is the one that counts; later tones are just stepped over.
            // A tone on one side alone is skipped there, which keeps the letters of both texts in
            // step and makes that side the greater.
            if (f) {
                if (t1)
                    x.advance();
                if (t2)
                    y.advance();
            } else if (t1 && t2) {
                f = sign(x.weight > y.weight);
                x.advance();
                y.advance();
            } else if (t2) {
                y.advance();
                f = -1;
            } else {
                x.advance();
                f = 1;
            }
        } else if (v1 || v2) {
            if (v1 && v2) {
                e = sign(x.weight > y.weight);
                x.advance();
                y.advance();
            } else if (v2) {
                y.advance();
                e = -1;
            } else {
                x.advance();
                e = 1;
            }
        } else {
            *result = int16_t(sign(x.weight > y.weight));
            return 0;
        }
    }
    // The texts ended before another character could settle a vowel difference, which still
    // outranks length and tones.
    if (e) {
        *result = int16_t(e);
        return 0;
    }
    const bool moreX = x.counted() && !x.atNull(), moreY = y.counted() && !y.atNull();
    if (moreX || moreY) {
        // If both counts remain, a zero character ended the walk and the text that reached it is
        // smaller. Otherwise a count ran out, and the side with less of it left is smaller.
        // Skipped vowels and tones are what make the counts differ.
        if (x.counted() && y.counted())
            *result = int16_t(x.atNull() ? -1 : 1);
        else
            *result = int16_t(uint32_t(x.count) < uint32_t(y.count) ? -1 : 1);
        return 0;
    }
    *result = int16_t(f);
    return 0;
}

namespace {

// Init, cleanup and weighing must all use these same two keys to find the attached sessions.
constexpr uint32_t kCodePageKey = 0x4309, kUcs2Key = 0x430A;

} // namespace

uint32_t ideographInit(qxSTRSession* s, uint32_t arg, qxSTRConverter* conv) {
    if (!conv)
        return QXSTR_E_BAD_TABLE;
    // The low 16 bits of `arg` choose the code page's character set. The second session is fixed
    // to UCS-2, the encoding in which ideographWeight reads its text.
    return attachSessions(s, {{kCodePageKey, uint16_t(arg)}, {kUcs2Key, QXSTR_CSID_UCS2}});
}

uint32_t ideographCleanup(qxSTRSession* s, uint32_t) {
    attachRemove(s, kCodePageKey);
    attachRemove(s, kUcs2Key);
    return 0;
}

// Called by collValue for characters to which the table gives no value. It takes exactly one unit
// and never expands, so `second` is always 0.
uint32_t ideographWeight(qxSTRSession* s, const uint8_t** cursor, uint32_t* weight,
                         uint32_t* second, uint32_t, uint32_t mask1, uint32_t mask2,
                         int32_t* count) {
    *second = 0;
    const uint32_t u = unitOf(*cursor);
    // This weight by Unicode value stands whenever no code page value is found, such as when a
    // session is absent or the translation fails: 0x4E00 gives 0xCE000000.
    uint32_t w = u << 16 | 0xC0000000;
    if (u == 0x3000) {
        // The ideographic space weighs the same as an ASCII space.
        w = 0x40000;
    } else if (u >= 0x4E00 && u <= 0x9FFF) {
        qxSTRSession* cp = auxSession(s, kCodePageKey);
        qxSTRSession* ucs = auxSession(s, kUcs2Key);
        if (cp && ucs) {
            uint8_t one[4] = {uint8_t(u), uint8_t(u >> 8), 0, 0};
            uint8_t out[8] = {};
            // Substitution is off, so characters the code page lacks do not all collect at the
            // weight of one replacement character.
            if (qxSTRnCpyXlate(cp, ucs, out, sizeof out, one, 1,
                               XLATE_TERMINATE | XLATE_NO_SUBST) == 0) {
                // A zero second byte tells a single-byte result from a double one. Bytes B0 A1
                // give 0xB0A10000; a lone 0x41 gives 0x80410000.
                if (out[0] && out[1])
                    w = uint32_t(out[0] << 8 | out[1]) << 16;
                else if (out[0])
                    w = (0x8000u | out[0]) << 16;
            }
        }
    }
    *weight = w & ~mask1 & ~mask2;
    *cursor += 2;
    // Cursor and count move here because collValue returns at once when this function answers 0.
    --*count;
    return 0;
}

} // namespace strlib
