// Converter modules 10-13 and 16-19: codings without tables of their own,
// recoded into a double-byte code page the table file has and converted
// from there. JIS with escapes (3277) and bare JIS X 0208 pairs (3300) and
// EUC-JP (3301) go through Shift-JIS (18); ISO 2022 Korean (3303) through
// code page 949 (24); Taiwanese EUC (3302) is taken as code page 950 (26).
// Each module has a form against UCS-2 and one against the multi-byte set.
//
// The init opens the two auxiliary sessions of the sub-conversions in the
// owning session's attachment list. Bad input never fails: bad pairs and
// stray bytes become fixed replacement characters.
//
// Into UCS-2, the JIS, EUC and Korean ISO 2022 decoders skip the code-page
// text: the same recoders feed each code-page character straight into the
// engine's map of the code page (rows and cells through a map made from
// it). Where that map has no plain unit for a character, or the target is
// too small, the call starts again through the code page, so that the
// engine's full step decides as before.
#include "strlib_internal.h"

#include <atomic>
#include <limits>
#include <vector>

namespace strlib {
namespace {

using Bytes = std::vector<uint8_t>;

// An output buffer with room for twice the terminated input.
Bytes outputFor(const uint8_t* p) {
    Bytes out;
    out.reserve(std::strlen(reinterpret_cast<const char*>(p)) * 2 + 8);
    return out;
}

inline void put2(Bytes& out, uint8_t a, uint8_t b) {
    out.push_back(a);
    out.push_back(b);
}
inline void put3(Bytes& out, uint8_t a, uint8_t b, uint8_t c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

struct Module {
    uint16_t codings[2]; // the module's CSIDs (0: none)
    uint16_t codePage;   // CSID the text is recoded into
    uint16_t side;       // UCS-2 or the multi-byte set
    uint32_t codePageKey, sideKey;
    uint8_t group; // the code page's group in the multi-byte set
};

constexpr Module kModules[] = {
    {{3277, 3300}, 18, QXSTR_CSID_UCS2, 0x4319, 0x431A, 0x10},
    {{3301, 0}, 18, QXSTR_CSID_UCS2, 0x431B, 0x431C, 0x10},
    {{3277, 3300}, 18, QXSTR_CSID_VMBCS, 0x431D, 0x431E, 0x10},
    {{3301, 0}, 18, QXSTR_CSID_VMBCS, 0x431F, 0x4320, 0x10},
    {{3302, 0}, 26, QXSTR_CSID_UCS2, 0x4321, 0x4322, 0x12},
    {{3302, 0}, 26, QXSTR_CSID_VMBCS, 0x4323, 0x4324, 0x12},
    {{3303, 0}, 24, QXSTR_CSID_UCS2, 0x432B, 0x432C, 0x11},
    {{3303, 0}, 24, QXSTR_CSID_VMBCS, 0x432D, 0x432E, 0x11},
};
enum { kJisUcs2, kEucUcs2, kJisVmbcs, kEucVmbcs, kTwUcs2, kTwVmbcs, kKrUcs2, kKrVmbcs };

constexpr uint8_t ESC = 0x1B, SO = 0x0E, SI = 0x0F;

// --- Shift-JIS and JIS ----------------------------------------------------

enum SjisClass { kOther, kSingle, kKana, kLead };
SjisClass sjisClass(uint8_t b) {
    if (b < 0x20 || b == 0x7F || b >= 0xFD)
        return kOther;
    if (b < 0x7F || b == 0x80)
        return kSingle;
    if (b >= 0xA0 && b <= 0xDF)
        return kKana;
    return kLead;
}

// JIS X 0208 row and cell of the half-width katakana 0xA1-0xDF.
constexpr uint16_t kKanaJis[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
    0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
    0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
    0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
    0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};

bool takesVoiced(uint8_t k) {
    return k == 0xB3 || (k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE);
}
bool takesSemiVoiced(uint8_t k) {
    return k >= 0xCA && k <= 0xCE;
}

// The JIS pair of a Shift-JIS pair, or false for a bad second byte.
bool sjisPairToJis(uint8_t lead, uint8_t b, uint8_t& j1, uint8_t& j2) {
    if (!((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)))
        return false;
    j1 = uint8_t(2 * lead - (b < 0x9F ? 1 : 0) - (lead < 0xA0 ? 128 : 0) - 96);
    j2 = uint8_t(b >= 0x9F ? b - 0x7E : b >= 0x80 ? b - 0x20 : b - 0x1F);
    return true;
}

void jisPairToSjis(uint8_t f, uint8_t s, uint8_t& s1, uint8_t& s2) {
    s1 = uint8_t((f > 0x5E ? 0xB0 : 0x70) + (f + 1) / 2);
    if (f & 1)
        s2 = uint8_t(s + 0x1F + (s > 0x5F ? 1 : 0));
    else
        s2 = uint8_t(s + 0x7E);
}

// The code-page pairs of the two 94 x 94 sets: JIS X 0208 in Shift-JIS,
// KS X 1001 in code page 949.
struct JisRows {
    static constexpr int kSet = 0;
    static void pairOf(uint8_t f, uint8_t c, uint8_t& lead, uint8_t& trail) {
        jisPairToSjis(f, c, lead, trail);
    }
};
struct KsRows {
    static constexpr int kSet = 1;
    static void pairOf(uint8_t f, uint8_t c, uint8_t& lead, uint8_t& trail) {
        lead = uint8_t(f + 0x80);
        trail = uint8_t(c + 0x80);
    }
};

inline bool graphic94(uint8_t b) {
    return uint8_t(b - 0x21) < 94;
}
inline bool high94(uint8_t b) {
    return uint8_t(b - 0xA1) < 94;
}

// What the decoders write: code-page text, into a buffer the recoder knows
// to be large enough.
template <class Rows> struct CodePageText {
    uint8_t* o;
    void byte(uint8_t b) { *o++ = b; }
    // A run of pairs whose bytes are both 0x21-0x7E above `base` (0 or
    // 0x80); returns its end.
    const uint8_t* run(const uint8_t* p, uint8_t base) {
        uint8_t* w = o;
        while (uint8_t(p[0] - 0x21 - base) < 94 && uint8_t(p[1] - 0x21 - base) < 94) {
            Rows::pairOf(p[0] & 0x7F, p[1] & 0x7F, w[0], w[1]);
            w += 2;
            p += 2;
        }
        o = w;
        return p;
    }
    static constexpr bool failed() { return false; }
};

// ... or the UCS-2 the engine makes of that text with its map, as long as
// every character has a plain unit there and fits; else it stops writing
// and fails.
template <class Rows> struct Ucs2Text {
    const uint8_t* length;
    const uint16_t* unit;
    const uint16_t* rows;
    uint8_t* d;
    uint8_t* stop;
    uint8_t lead = 0; // a code-page lead byte waiting for its trail
    bool bad = false;
    uint64_t byteChars = 0, byteBytes = 0; // characters and bytes through byte()

    void fail() {
        bad = true;
        stop = d;
    }
    void byte(uint8_t b) {
        if (bad)
            return;
        ++byteBytes;
        uint16_t v;
        if (lead) {
            v = unit[uint32_t(lead) << 8 | b];
            lead = 0;
        } else if (length[b] == 2) {
            lead = b;
            return;
        } else {
            v = unit[uint32_t(b) << 8];
        }
        if (!v || d == stop)
            return fail();
        ++byteChars;
        wr16(d, v);
        d += 2;
    }
    // Row and cell as the code-page bytes they are.
    void pair(uint8_t f, uint8_t c) {
        uint8_t a, b;
        Rows::pairOf(f, c, a, b);
        byte(a);
        byte(b);
    }
    const uint8_t* run(const uint8_t* p, uint8_t base) {
        // Locals: a store through `w` would make the members be read again.
        uint8_t* w = d;
        uint8_t* const end = lead ? w : stop; // a waiting lead takes the first pair
        const uint16_t* const map = rows;
        const uint8_t* const start = p;
        const uint32_t flip = base * 0x101u;
        // The pair's second byte needs no test: the map has 0 for any
        // pair outside the set.
        while (w != end && uint8_t(p[0] - 0x21 - base) < 94) {
            const uint16_t v = map[(uint32_t(p[0]) << 8 | p[1]) ^ flip];
            if (!v)
                break;
            wr16(w, v);
            w += 2;
            p += 2;
        }
        d = w;
        if (p == start) {
            // The first pair is not a character of its own here (or does not fit).
            pair(p[0] & 0x7F, p[1] & 0x7F);
            p += 2;
        }
        return p;
    }
    bool failed() const { return bad; }
};

// Half-width katakana at p as its full-width pair; merges a following
// voiced or semi-voiced mark. Returns the bytes consumed.
size_t kanaToJis(const uint8_t* p, uint8_t& j1, uint8_t& j2) {
    uint8_t k = p[0];
    if (k == 0xA0) {
        j1 = 0x21; // no katakana there: the full-width question mark
        j2 = 0x29;
        return 1;
    }
    uint16_t v = kKanaJis[k - 0xA1];
    j1 = uint8_t(v >> 8);
    j2 = uint8_t(v);
    if (p[1] == 0xDE && takesVoiced(k)) {
        if (k == 0xB3)
            j2 = 0x74;
        else
            j2 = uint8_t(j2 + 1);
        return 2;
    }
    if (p[1] == 0xDF && takesSemiVoiced(k)) {
        j2 = uint8_t(j2 + 2);
        return 2;
    }
    return 1;
}

} // namespace

// Form 0: JIS with escapes (3277); form 1: bare JIS X 0208 pairs (3300).
Bytes SjisToJis(const uint8_t* p, qxSTRXlateStats* st, int form) {
    Bytes out = outputFor(p);
    bool dbl = form == 1;
    auto toDouble = [&] {
        if (form == 0 && !dbl) {
            put3(out, ESC, '$', 'B');
            dbl = true;
        }
    };
    auto toSingle = [&] {
        if (form == 0 && dbl) {
            put3(out, ESC, '(', 'B');
            dbl = false;
        }
    };
    uint8_t lead = 0;
    for (; *p; ++p) {
        uint8_t b = *p;
        if (lead) {
            uint8_t j1 = 0x21, j2 = 0x29;
            sjisPairToJis(lead, b, j1, j2);
            toDouble();
            put2(out, j1, j2);
            lead = 0;
            continue;
        }
        switch (sjisClass(b)) {
        case kLead:
            lead = b;
            break;
        case kSingle:
            if (form == 1) {
                put2(out, 0x21, 0x21);
            } else {
                toSingle();
                out.push_back(b);
            }
            break;
        case kKana: {
            toDouble();
            uint8_t j1, j2;
            size_t used = kanaToJis(p, j1, j2);
            put2(out, j1, j2);
            if (used == 2) {
                ++p;
                if (st && st->convChars)
                    --st->convChars;
            }
            break;
        }
        case kOther:
            if (form == 0) {
                toSingle();
                out.push_back(b);
            }
            break;
        }
    }
    toSingle();
    return out;
}

namespace {

// JIS text, with escapes (form 0) or bare pairs (form 1), into `out`;
// returns where it stopped (the terminator, unless the output failed).
template <class Out> const uint8_t* decodeJis(const uint8_t* src, int form, Out& out) {
    // Actions of the decoder by state and byte class.
    static constexpr uint8_t kActions[5][7] = {{0, 1, 1, 1, 2, 2, 3},
                                               {0, 1, 4, 4, 2, 2, 3},
                                               {5, 1, 6, 6, 2, 2, 3},
                                               {7, 1, 8, 9, 2, 2, 10},
                                               {11, 1, 12, 13, 2, 2, 10}};
    int state = form == 0 ? 0 : 1;
    bool lastDouble = true;
    uint8_t first = 0, inter = 0;
    const uint8_t* p = src;
    while (*p && !out.failed()) {
        uint8_t b = *p;
        // The common runs, as the actions below would take them: pairs in
        // double-byte mode, graphic bytes in single-byte mode, and the
        // designations of the two modes.
        if (state == 1 && graphic94(b) && graphic94(p[1])) {
            p = out.run(p, 0);
            continue;
        }
        if (state == 1 && b >= 0x20 && b <= 0x7E && p[1] >= 0x20 && p[1] <= 0x7E) {
            uint8_t s1, s2;
            jisPairToSjis(b, p[1], s1, s2);
            out.byte(s1);
            out.byte(s2);
            p += 2;
            continue;
        }
        if (state == 0 && b >= 0x20 && b <= 0x7E) {
            out.byte(b);
            ++p;
            continue;
        }
        if (state <= 1 && b == ESC && p[1] && p[2]) {
            if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
                state = 1;
                lastDouble = true;
                p += 3;
                continue;
            }
            if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J')) {
                state = 0;
                lastDouble = false;
                p += 3;
                continue;
            }
        }
        for (;;) {
            int cls = b == ESC ? 0 : b < 0x20 ? 1 : b < 0x30 ? 2 : b < 0x7F ? 3 : b == 0x7F ? 4
                                                                         : b < 0xA0 ? 5 : 6;
            uint8_t a = kActions[state][cls];
            if (a == 10) {
                b &= 0x7F; // read again without the high bit
                continue;
            }
            switch (a) {
            case 0:
                state = 3;
                break;
            case 1:
            case 3:
                out.byte(b);
                break;
            case 2:
                out.byte(0x7F);
                break;
            case 4:
                first = b;
                state = 2;
                break;
            case 5:
                out.byte(first);
                state = 3;
                break;
            case 6: {
                uint8_t s1, s2;
                jisPairToSjis(first, b, s1, s2);
                out.byte(s1);
                out.byte(s2);
                state = 1;
                break;
            }
            case 7:
                out.byte(ESC);
                break;
            case 8:
                inter = b;
                state = 4;
                break;
            case 9:
                state = lastDouble ? 1 : 0;
                break;
            case 11:
                out.byte(ESC);
                out.byte(inter);
                state = 3;
                break;
            case 12:
                inter = b;
                break;
            case 13:
                if (inter == '(' && (b == 'B' || b == 'J')) {
                    state = 0;
                    lastDouble = false;
                } else if (inter == '$' && (b == '@' || b == 'B')) {
                    state = 1;
                    lastDouble = true;
                } else {
                    state = lastDouble ? 1 : 0;
                }
                break;
            }
            break;
        }
        ++p;
    }
    return p;
}

// The code-page text a decoder `run` writes of terminated `src`, which is
// never longer than the text it comes from.
template <class Rows, class Run> Bytes codePageText(const uint8_t* src, Run run) {
    Bytes out(std::strlen(reinterpret_cast<const char*>(src)) + 2);
    CodePageText<Rows> text{out.data()};
    run(text);
    out.resize(size_t(text.o - out.data()));
    return out;
}

} // namespace

Bytes JisToSjis(const uint8_t* src, uint32_t& consumed, int form) {
    return codePageText<JisRows>(
        src, [&](auto& out) { consumed = uint32_t(decodeJis(src, form, out) - src); });
}

namespace {

enum EucClass { kEucOther, kEucSingle, kEucDouble };
EucClass eucClass(uint8_t b) {
    if (b < 0x20 || (b >= 0x7F && b <= 0x9F) || b == 0xFF)
        return kEucOther;
    return b < 0x7F ? kEucSingle : kEucDouble;
}

} // namespace

Bytes SjisToEuc(const uint8_t* p) {
    Bytes out = outputFor(p);
    uint8_t lead = 0;
    for (; *p; ++p) {
        uint8_t b = *p;
        if (lead) {
            uint8_t j1 = 0x21, j2 = 0x29;
            sjisPairToJis(lead, b, j1, j2);
            put2(out, uint8_t(j1 | 0x80), uint8_t(j2 | 0x80));
            lead = 0;
            continue;
        }
        switch (sjisClass(b)) {
        case kLead:
            lead = b;
            break;
        case kKana:
            put2(out, 0x8E, b);
            break;
        default:
            out.push_back(b);
            break;
        }
    }
    return out;
}

namespace {

template <class Out> void decodeEuc(const uint8_t* p, Out& out) {
    while (*p && !out.failed()) {
        uint8_t b = *p;
        // The common runs, as the cases below would take them: pairs of two
        // double-byte bytes, and ASCII.
        if (high94(b) && high94(p[1])) {
            p = out.run(p, 0x80);
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            out.byte(b);
            ++p;
            continue;
        }
        if (b == 0x8E) {
            ++p;
            if (*p && eucClass(*p) != kEucOther) {
                uint8_t k = uint8_t(*p | 0x80);
                out.byte(k >= 0xE0 ? '?' : k);
                ++p;
            }
            continue;
        }
        if (b == 0x8F) {
            ++p;
            int taken = 0;
            while (taken < 2 && *p && eucClass(*p) != kEucOther) {
                ++p;
                ++taken;
            }
            if (taken == 2) { // JIS X 0212 has no Shift-JIS code
                out.byte(0x81);
                out.byte(0x48);
            }
            continue;
        }
        switch (eucClass(b)) {
        case kEucOther:
            out.byte(b >= 0x80 ? 0x7F : b);
            ++p;
            break;
        case kEucSingle:
            out.byte(b);
            ++p;
            break;
        case kEucDouble: {
            uint8_t s = p[1];
            if (!s || eucClass(s) == kEucOther) {
                ++p; // a first byte without its second
                break;
            }
            if (b <= 0xA0 || s <= 0xA0 || b == 0xFF || s == 0xFF) {
                out.byte(uint8_t(b & 0x7F));
                out.byte(uint8_t(s & 0x7F));
            } else {
                uint8_t s1, s2;
                jisPairToSjis(uint8_t(b & 0x7F), uint8_t(s & 0x7F), s1, s2);
                out.byte(s1);
                out.byte(s2);
            }
            p += 2;
            break;
        }
        }
    }
}

} // namespace

Bytes EucToSjis(const uint8_t* p) {
    return codePageText<JisRows>(p, [&](auto& out) { decodeEuc(p, out); });
}

// --- Korean ISO 2022 -----------------------------------------------------

Bytes KrEucToIso(const uint8_t* p) {
    Bytes out = outputFor(p);
    int state = 0;
    while (*p) {
        uint8_t b = *p;
        if (state != 2) {
            if (b >= 0x81 && b <= 0xFE) {
                if (state == 0)
                    out.insert(out.end(), {ESC, '$', ')', 'C'});
                out.push_back(SO);
                state = 2;
            } else {
                out.push_back(b);
                ++p;
            }
            continue;
        }
        if (b >= 0xA1 && b <= 0xFE) {
            if (!p[1])
                break; // a first byte cut off by the terminator
            put2(out, uint8_t(b - 0x80), uint8_t(p[1] - 0x80));
            p += 2;
        } else if (b >= 0x81 && b <= 0xA0) {
            put2(out, ' ', ' '); // outside the 94 x 94 set
            p += p[1] ? 2 : 1;
        } else {
            // Single bytes, and 0xFF, after SI.
            put2(out, SI, b);
            state = 1;
            ++p;
        }
    }
    return out;
}

namespace {

template <class Out> void decodeKrIso(const uint8_t* p, Out& out) {
    int state = 0;
    while (*p && !out.failed()) {
        uint8_t b = *p;
        if (state == 0 && b == ESC) {
            // The designation itself is not checked.
            for (int i = 0; i < 4 && *p; ++i)
                ++p;
            state = 1;
        } else if (state == 1 && b == SO) {
            state = 2;
            ++p;
        } else if (state == 2 && b == SI) {
            state = 1;
            ++p;
        } else if (state == 2) {
            if (!p[1])
                break;
            if (graphic94(b) && graphic94(p[1])) {
                p = out.run(p, 0);
            } else {
                out.byte(uint8_t(b + 0x80));
                out.byte(uint8_t(p[1] + 0x80));
                p += 2;
            }
        } else {
            out.byte(b);
            ++p;
        }
    }
}

} // namespace

Bytes KrIsoToEuc(const uint8_t* p) {
    return codePageText<KsRows>(p, [&](auto& out) { decodeKrIso(p, out); });
}

namespace {

// The multi-byte forms also keep a UCS-2 session: the table file has no
// tables between the code pages and the multi-byte set, so their text goes
// through UCS-2.
uint32_t ucs2Key(const Module& m) {
    return m.codePageKey + 0x40;
}

uint32_t openAux(qxSTRSession* s, const Module& m) {
    const std::pair<uint32_t, uint16_t> wanted[] = {{m.codePageKey, m.codePage},
                                                    {m.sideKey, m.side},
                                                    {ucs2Key(m), QXSTR_CSID_UCS2}};
    uint32_t e = m.side == QXSTR_CSID_VMBCS
                     ? attachSessions(s, {wanted[0], wanted[1], wanted[2]})
                     : attachSessions(s, {wanted[0], wanted[1]});
    if (qxSTRSession* side = auxSession(s, m.sideKey); side && m.side == QXSTR_CSID_VMBCS)
        side->defaultGroup = m.group;
    return e;
}

void closeAux(qxSTRSession* s, const Module& m) {
    attachRemove(s, m.codePageKey);
    attachRemove(s, m.sideKey);
    attachRemove(s, ucs2Key(m));
}

// A sub-conversion between the code page and the module's other side;
// between the code page and the multi-byte set it takes two steps through
// UCS-2, which the statistics report as one.
uint32_t subConvert(const Module& m, const qxSTRSession* owner, qxSTRSession* into,
                    qxSTRSession* from, void* dst, uint32_t dstSize, void* src, int32_t length,
                    int32_t mode, uint32_t flags, qxSTRXlateStats* st) {
    if (into->csid != QXSTR_CSID_VMBCS && from->csid != QXSTR_CSID_VMBCS)
        return XlateText(into, from, dst, dstSize, src, length, mode, flags, st);
    qxSTRSession* ucs = auxSession(owner, ucs2Key(m));
    if (!ucs)
        return QXSTR_E_BAD_TABLE;
    qxSTRXlateStats first{};
    thread_local Bytes wide;
    wide.assign(4096, 0);
    uint32_t r = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        first = qxSTRXlateStats{};
        r = XlateText(ucs, from, wide.data(), uint32_t(wide.size()), src, length, mode,
                      (flags & ~uint32_t(XLATE_PAD)) | XLATE_TERMINATE, &first);
        if (r != QXSTR_E_TOO_SMALL)
            break;
        wide.assign(size_t(first.dstBytes) + 4, 0);
    }
    if (r)
        return r;
    qxSTRXlateStats second{};
    r = XlateText(into, ucs, dst, dstSize, wide.data(), -1, 0, flags, &second);
    st->resultFlags |= first.resultFlags | second.resultFlags;
    st->srcBytes += first.srcBytes;
    st->srcChars += first.srcChars;
    st->dstBytes += second.dstBytes;
    st->convChars += second.convChars;
    return r;
}

bool isCoding(const Module& m, uint16_t csid) {
    return csid != 0 && (csid == m.codings[0] || csid == m.codings[1]);
}

// The source's bytes up to its terminator (or its counted bytes), as a
// terminated copy the recoders can walk.
// The source as terminated text the recoders can walk: the caller's own
// text when it runs to its terminator, else a terminated copy of its
// counted bytes (kept in `copy`).
const uint8_t* terminatedSource(const qxSTRSession* source, const void* src, int32_t srcLength,
                                int32_t mode, Bytes& copy) {
    const auto* p = static_cast<const uint8_t*>(src);
    if (srcLength < 0)
        return p;
    size_t n;
    if (isUcs2(source))
        n = size_t(ucs2TextBytes(p, mode != 0 ? uint64_t(srcLength) : 2 * uint64_t(srcLength)));
    else if (mode != 0)
        n = strnlen(reinterpret_cast<const char*>(p), size_t(srcLength));
    else
        n = std::strlen(reinterpret_cast<const char*>(p));
    copy.reserve(n + 2);
    copy.assign(p, p + n);
    copy.insert(copy.end(), isUcs2(source) ? 2 : 1, 0);
    return copy.data();
}

// Bytes of terminated text, its terminator included.
size_t textBytes(const qxSTRSession* s, const uint8_t* text) {
    if (isUcs2(s))
        return size_t(ucs2TextBytes(text, UINT64_MAX >> 1)) + 2;
    return std::strlen(reinterpret_cast<const char*>(text)) + 1;
}

// Writes recoded text into the caller's target: within its size, with a
// terminator when asked; `dstBytes` gets the bytes of the text.
uint32_t emit(const Bytes& text, void* dst, uint32_t dstSize, uint32_t flags,
              qxSTRXlateStats* st) {
    auto* d = static_cast<uint8_t*>(dst);
    size_t limit = dstSize;
    if ((flags & XLATE_TERMINATE) && limit > 0)
        --limit;
    size_t fit = std::min(text.size(), limit);
    if (d && fit)
        std::memcpy(d, text.data(), fit);
    if (d && (flags & XLATE_TERMINATE) && dstSize > 0)
        d[fit] = 0;
    if (st)
        st->dstBytes = uint32_t(text.size());
    return fit < text.size() || ((flags & XLATE_TERMINATE) && dstSize == 0) ? QXSTR_E_TOO_SMALL
                                                                            : 0;
}

std::atomic<bool> gThroughCodePage{false};
std::atomic<uint64_t> gDirectDecodes{0};

// What a direct decode gave: characters written (each one of the code-page
// text), and the code-page bytes they came from.
struct Direct {
    uint64_t chars = 0, codePageBytes = 0;
};

// Decodes terminated `text` with `run` (a recoder) straight into UCS-2,
// through the engine's map of the code page of `cp` into `side`; false
// (having written no more than the code-page path writes the same way)
// when the code-page path must decide.
template <class Rows, class Run>
[[gnu::flatten]] bool decodeDirect(qxSTRSession* side, qxSTRSession* cp, const uint8_t* text, void* dst,
                  uint32_t dstSize, uint32_t flags, Run run, Direct& result) {
    if (!dst || gThroughCodePage.load(std::memory_order_relaxed))
        return false;
    PlainDbcsDecoding plain;
    if (!plainDbcsDecoding(side, cp, flags, plain))
        return false;
    const bool unlimited = dstSize == 0xFFFFFFFFu;
    const bool terminate = flags & XLATE_TERMINATE;
    if (terminate && !unlimited && dstSize < 2)
        return false;
    uint64_t room = unlimited ? std::numeric_limits<uint64_t>::max() : dstSize - (terminate ? 2 : 0);
    // At most a unit per code-page byte, which are at most the text's bytes and one more.
    room = std::min<uint64_t>(room, 2 * (std::strlen(reinterpret_cast<const char*>(text)) + 2));
    auto* d = static_cast<uint8_t*>(dst);
    Ucs2Text<Rows> out{plain.length, plain.unit, plainRowCells(plain, Rows::kSet, Rows::pairOf), d,
                       d + (room & ~uint64_t(1))};
    run(out);
    if (out.bad || out.lead)
        return false;
    if (terminate)
        wr16(out.d, 0);
    result.chars = uint64_t(out.d - d) / 2;
    result.codePageBytes = out.byteBytes + 2 * (result.chars - out.byteChars);
    gDirectDecodes.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint32_t japaneseConvert(const Module& m, qxSTRSession* target, qxSTRSession* source, void* dst,
                         uint32_t dstSize, void* src, int32_t srcLength, int32_t mode,
                         uint32_t flags, qxSTRXlateStats* stats) {
    qxSTRXlateStats local{};
    qxSTRXlateStats* st = stats ? stats : &local;
    qxSTRSession* cp = auxSession(target, m.codePageKey);
    qxSTRSession* side = auxSession(target, m.sideKey);
    if (isCoding(m, source->csid) && target->csid == m.side) {
        if (!cp || !side)
            return QXSTR_E_BAD_TABLE;
        Bytes copy;
        const uint8_t* text = terminatedSource(source, src, srcLength, mode, copy);
        if (side->csid == QXSTR_CSID_VMBCS)
            side->defaultGroup = 1;
        side->substitute = target->substitute;
        Direct direct;
        uint32_t consumed = 0;
        const int form = source->csid == 3300 ? 1 : 0;
        auto run = [&](auto& out) {
            if (source->csid == 3301)
                decodeEuc(text, out);
            else
                consumed = uint32_t(decodeJis(text, form, out) - text);
        };
        if (side->csid == QXSTR_CSID_UCS2 &&
            decodeDirect<JisRows>(side, cp, text, dst, dstSize, flags, run, direct)) {
            // Counted as the engine counts the Shift-JIS text, but for the
            // bytes of JIS text, which are its own.
            st->resultFlags = 0;
            st->srcChars += uint32_t(direct.chars);
            st->convChars += uint32_t(direct.chars);
            st->dstBytes += uint32_t(2 * direct.chars);
            st->srcBytes += source->csid == 3301 ? uint32_t(direct.codePageBytes) : consumed;
            return 0;
        }
        Bytes sjis = source->csid == 3301 ? EucToSjis(text) : JisToSjis(text, consumed, form);
        sjis.push_back(0);
        uint32_t before = st->srcBytes;
        uint32_t r = subConvert(m, target, side, cp, dst, dstSize, sjis.data(), -1, mode, flags, st);
        if (source->csid != 3301)
            st->srcBytes = before + consumed;
        return r;
    }
    if (isCoding(m, target->csid) && source->csid == m.side) {
        if (!cp || !side)
            return QXSTR_E_BAD_TABLE;
        Bytes copy;
        const uint8_t* text = terminatedSource(source, src, srcLength, mode, copy);
        Bytes sjis(textBytes(source, text) * 2 + 8, 0);
        if (side->csid == QXSTR_CSID_VMBCS)
            side->defaultGroup = m.group;
        cp->substitute = target->substitute;
        uint32_t r = subConvert(m, target, cp, side, sjis.data(), uint32_t(sjis.size()),
                                const_cast<uint8_t*>(text), -1, mode,
                                (flags | XLATE_TERMINATE) & ~uint32_t(XLATE_PAD), st);
        if (r)
            return r;
        Bytes out = target->csid == 3301   ? SjisToEuc(sjis.data())
                    : target->csid == 3300 ? SjisToJis(sjis.data(), st, 1)
                                           : SjisToJis(sjis.data(), st, 0);
        return emit(out, dst, dstSize, flags, st);
    }
    return 0;
}

uint32_t throughCodePage(const Module& m, qxSTRSession* target, qxSTRSession* source, void* dst,
                         uint32_t dstSize, void* src, int32_t srcLength, int32_t mode,
                         uint32_t flags, qxSTRXlateStats* stats) {
    qxSTRSession* cp = auxSession(target, m.codePageKey);
    qxSTRSession* side = auxSession(target, m.sideKey);
    const bool korean = m.codePage == 24;
    if (isCoding(m, source->csid) && target->csid == m.side) {
        if (!cp || !side)
            return QXSTR_E_BAD_TABLE;
        Bytes copy;
        const uint8_t* text = terminatedSource(source, src, srcLength, mode, copy);
        if (side->csid == QXSTR_CSID_VMBCS)
            side->defaultGroup = 1;
        side->substitute = target->substitute;
        Direct direct;
        if (korean && side->csid == QXSTR_CSID_UCS2 &&
            decodeDirect<KsRows>(side, cp, text, dst, dstSize, XLATE_TERMINATE,
                                 [&](auto& out) { decodeKrIso(text, out); }, direct))
            return 0;
        Bytes euc;
        if (korean) {
            euc = KrIsoToEuc(text);
            euc.push_back(0);
            text = euc.data();
        }
        qxSTRXlateStats local{};
        uint32_t r = subConvert(m, target, side, cp, dst, dstSize, const_cast<uint8_t*>(text), -1, 0,
                                XLATE_TERMINATE, &local);
        // Taiwanese EUC reads as code page 950 text whatever that finds.
        return korean ? r : (r == QXSTR_E_TOO_SMALL ? r : 0);
    }
    if (isCoding(m, target->csid) && source->csid == m.side) {
        if (!cp || !side)
            return QXSTR_E_BAD_TABLE;
        if (side->csid == QXSTR_CSID_VMBCS)
            side->defaultGroup = m.group;
        cp->substitute = target->substitute;
        Bytes copy;
        const uint8_t* text = terminatedSource(source, src, srcLength, mode, copy);
        qxSTRXlateStats local{};
        if (!korean)
            return subConvert(m, target, cp, side, dst, dstSize, const_cast<uint8_t*>(text), -1, 0,
                              XLATE_TERMINATE, &local);
        Bytes euc(textBytes(source, text) * 5 + 6, 0);
        uint32_t r = subConvert(m, target, cp, side, euc.data(), uint32_t(euc.size()),
                                const_cast<uint8_t*>(text), -1, 0, XLATE_TERMINATE, &local);
        if (r)
            return r;
        return emit(KrEucToIso(euc.data()), dst, dstSize, flags | XLATE_TERMINATE, stats);
    }
    return 0;
}

} // namespace

void asianDecodeThroughCodePage(bool on) {
    gThroughCodePage = on;
}
uint64_t asianDirectDecodes() {
    return gDirectDecodes.load();
}

#define ASIAN_MODULE(name, index, convert)                                                       \
    uint32_t name##Init(qxSTRSession* s, uint32_t, qxSTRConverter*) {                           \
        return openAux(s, kModules[index]);                                                    \
    }                                                                                           \
    uint32_t name##Cleanup(qxSTRSession* s, uint32_t) {                                         \
        closeAux(s, kModules[index]);                                                          \
        return 0;                                                                               \
    }                                                                                           \
    uint32_t name##Convert(qxSTRSession* t, qxSTRSession* s, void* d, uint32_t n, void* src,    \
                           int32_t len, int32_t mode, uint32_t flags, qxSTRXlateStats* st,      \
                           uint32_t) {                                                          \
        return convert(kModules[index], t, s, d, n, src, len, mode, flags, st);                \
    }
ASIAN_MODULE(jisUcs2, kJisUcs2, japaneseConvert)
ASIAN_MODULE(eucUcs2, kEucUcs2, japaneseConvert)
ASIAN_MODULE(jisVmbcs, kJisVmbcs, japaneseConvert)
ASIAN_MODULE(eucVmbcs, kEucVmbcs, japaneseConvert)
ASIAN_MODULE(taiwanUcs2, kTwUcs2, throughCodePage)
ASIAN_MODULE(taiwanVmbcs, kTwVmbcs, throughCodePage)
ASIAN_MODULE(koreanUcs2, kKrUcs2, throughCodePage)
ASIAN_MODULE(koreanVmbcs, kKrVmbcs, throughCodePage)
#undef ASIAN_MODULE

} // namespace strlib
