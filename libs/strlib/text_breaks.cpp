// Moving a text cursor by characters, words and sentences, and finding the
// line-break opportunities, for every character set a session can have.
// Calls move the cursor and return 0, or leave it and return
// QXSTR_E_UNKNOWN_CSID when there is no further position. No walk passes a
// terminator.
#include "strlib_internal.h"

#include <algorithm>

namespace strlib {
namespace {

constexpr uint32_t kNoBreakBefore = 0x2000;
constexpr uint32_t kNoBreakAfter = 0x10;

struct Range {
    uint16_t lo, hi;
};

// Line-break classes of UCS-2, sorted.
constexpr Range kNoBreakBeforeRanges[] = {
    {0x0021, 0x0021}, {0x0025, 0x0025}, {0x0029, 0x0029}, {0x002C, 0x002C}, {0x002E, 0x002E},
    {0x003A, 0x003B}, {0x003E, 0x003F}, {0x005D, 0x005D}, {0x007D, 0x007D}, {0x00A8, 0x00A8},
    {0x00B0, 0x00B0}, {0x00B4, 0x00B4}, {0x00B7, 0x00B7}, {0x02C7, 0x02C7}, {0x02C9, 0x02C9},
    {0x02D9, 0x02DA}, {0x02DD, 0x02DD}, {0x2014, 0x2014}, {0x2016, 0x2016}, {0x2019, 0x2019},
    {0x201D, 0x201D}, {0x2025, 0x2027}, {0x2032, 0x2033}, {0x2103, 0x2103}, {0x2109, 0x2109},
    {0x3001, 0x3003}, {0x3005, 0x3005}, {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D},
    {0x300F, 0x300F}, {0x3011, 0x3011}, {0x3015, 0x3015}, {0x3017, 0x3017}, {0x301E, 0x301E},
    {0x3041, 0x3041}, {0x3043, 0x3043}, {0x3045, 0x3045}, {0x3047, 0x3047}, {0x3049, 0x3049},
    {0x3063, 0x3063}, {0x3083, 0x3083}, {0x3085, 0x3085}, {0x3087, 0x3087}, {0x308E, 0x308E},
    {0x309B, 0x309E}, {0x30A1, 0x30A1}, {0x30A3, 0x30A3}, {0x30A5, 0x30A5}, {0x30A7, 0x30A7},
    {0x30A9, 0x30A9}, {0x30C3, 0x30C3}, {0x30E3, 0x30E3}, {0x30E5, 0x30E5}, {0x30E7, 0x30E7},
    {0x30EE, 0x30EE}, {0x30F5, 0x30F6}, {0x30FB, 0x30FE}, {0xE72D, 0xE733}, {0xE735, 0xE736},
    {0xFE1A, 0xFE1A}, {0xFE30, 0xFE31}, {0xFE33, 0xFE34}, {0xFE36, 0xFE36}, {0xFE38, 0xFE38},
    {0xFE3A, 0xFE3A}, {0xFE3C, 0xFE3C}, {0xFE3E, 0xFE3E}, {0xFE40, 0xFE40}, {0xFE42, 0xFE42},
    {0xFE44, 0xFE44}, {0xFE50, 0xFE52}, {0xFE54, 0xFE57}, {0xFE5A, 0xFE5A}, {0xFE5C, 0xFE5C},
    {0xFE5E, 0xFE5E}, {0xFF01, 0xFF02}, {0xFF05, 0xFF05}, {0xFF07, 0xFF07}, {0xFF09, 0xFF09},
    {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1E, 0xFF1F}, {0xFF3D, 0xFF3D},
    {0xFF5D, 0xFF5E}, {0xFF61, 0xFF61}, {0xFF63, 0xFF65}, {0xFF67, 0xFF70}, {0xFF9E, 0xFF9F},
    {0xFFE0, 0xFFE0},
};
constexpr Range kNoBreakAfterRanges[] = {
    {0x0022, 0x0022}, {0x0024, 0x0024}, {0x0027, 0x0028}, {0x003C, 0x003D}, {0x005B, 0x005B},
    {0x007B, 0x007B}, {0x2018, 0x2018}, {0x201C, 0x201C}, {0x2035, 0x2035}, {0x3008, 0x3008},
    {0x300A, 0x300A}, {0x300C, 0x300C}, {0x300E, 0x300E}, {0x3010, 0x3010}, {0x3014, 0x3014},
    {0x3016, 0x3016}, {0x301D, 0x301D}, {0xE734, 0xE734}, {0xEE37, 0xEE37}, {0xFE35, 0xFE35},
    {0xFE37, 0xFE37}, {0xFE39, 0xFE39}, {0xFE3B, 0xFE3B}, {0xFE3D, 0xFE3D}, {0xFE3F, 0xFE3F},
    {0xFE41, 0xFE41}, {0xFE43, 0xFE43}, {0xFE59, 0xFE59}, {0xFE5B, 0xFE5B}, {0xFE5D, 0xFE5D},
    {0xFF04, 0xFF04}, {0xFF08, 0xFF08}, {0xFF1C, 0xFF1C}, {0xFF3B, 0xFF3B}, {0xFF40, 0xFF40},
    {0xFF5B, 0xFF5B}, {0xFF62, 0xFF62}, {0xFFE5, 0xFFE5},
};
constexpr Range kIdeographic[] = {{0xFF61, 0xFF9F}, {0x3041, 0x3093}, {0x30A1, 0x30F6},
                                  {0x3131, 0x318E}, {0x3400, 0xD7FF}, {0xFF10, 0xFF19},
                                  {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};

template <size_t N>
bool inRanges(const Range (&r)[N], uint32_t u) {
    auto it = std::lower_bound(std::begin(r), std::end(r), u,
                               [](const Range& a, uint32_t v) { return a.hi < v; });
    return it != std::end(r) && it->lo <= u;
}

uint32_t breakClass(uint32_t u) {
    if (inRanges(kNoBreakBeforeRanges, u))
        return kNoBreakBefore;
    if (inRanges(kNoBreakAfterRanges, u))
        return kNoBreakAfter;
    return 0;
}
bool ideographic(uint32_t u) {
    for (const Range& r : kIdeographic)
        if (u >= r.lo && u <= r.hi)
            return true;
    return false;
}

constexpr char kOpening[] = "([{";
constexpr char kClosing[] = "!),-.:;?]}";

bool inAscii(const char* set, uint32_t c) {
    return c != 0 && c < 128 && std::strchr(set, int(c)) != nullptr;
}

// Sentence terminators of UCS-2; a marked one counts only before white space.
struct Terminator {
    uint16_t unit;
    bool marked;
};
constexpr Terminator kTerminators[] = {
    {0x0021, false}, {0x002E, true},  {0x003F, false}, {0x00A1, false}, {0x00BF, false},
    {0x01C3, false}, {0x037E, false}, {0x055C, false}, {0x055E, false}, {0x0589, true},
    {0x061F, false}, {0x06D4, false}, {0x203C, false}, {0x2762, false}, {0x2763, false},
    {0x3002, true},  {0xFE52, true},  {0xFE56, false}, {0xFE57, false}, {0xFF01, false},
    {0xFF0E, false}, {0xFF1F, false}, {0xFF61, true},
};

// Sentence terminators of the multi-byte set, each a whole character.
constexpr const char* kVmbcsTerminators[] = {
    "\x21",         "\x2E",         "\x3F",         "\x01\x13",     "\x01\xAD",
    "\x01\xA8",     "\x04\x9A",     "\x10\xA1",     "\x10\x81\x42", "\x10\x81\x44",
    "\x10\x81\x48", "\x10\x81\x49", "\x11\xA1\xA3", "\x11\xA3\xA1", "\x11\xA3\xAE",
    "\x11\xA3\xBF", "\x12\xA1\x43", "\x12\xA1\x44", "\x12\xA1\x48", "\x12\xA1\x49",
    "\x12\xA1\x4F", "\x12\xA1\x53", "\x12\xA1\x54", "\x13\xA1\xA3", "\x13\xA3\xA1",
    "\x13\xA3\xAE", "\x13\xA3\xBF", "\x13\xA9\x71", "\x13\xA9\x74", "\x13\xA9\x75",
};

// A cursor over the session's text.
struct Text {
    const qxSTRSession* s;
    bool ucs2;
    uint32_t at(const uint8_t* p) const { return ucs2 ? unitOf(p) : p[0]; }
    bool end(const uint8_t* p) const { return at(p) == 0; }
    const uint8_t* next(const uint8_t* p) const {
        if (end(p))
            return p;
        return p + (ucs2 ? 2 : charSpan(s, p));
    }
    bool alnum(const uint8_t* p) const { return !end(p) && qxSTRIsalnum(s, p) != 0; }
    bool forced(const uint8_t* p) const { return !end(p) && qxSTRIsforcebrk(s, p) != 0; }
    bool word(const uint8_t* p) const { return alnum(p) && !forced(p); }
    bool space(const uint8_t* p) const { return !end(p) && qxSTRIsspace(s, p) != 0; }
    uint32_t props(const uint8_t* p) const { return qxSTRIGetProps(s, p); }
};

Text textOf(const qxSTRSession* s) {
    return Text{s, isUcs2(s)};
}

uint32_t moveTo(const void** cursor, const uint8_t* p) {
    if (p == *cursor)
        return QXSTR_E_UNKNOWN_CSID;
    *cursor = p;
    return 0;
}

const uint8_t* prevChar(const qxSTRSession* s, const uint8_t* start, const uint8_t* p) {
    if (p <= start)
        return start;
    if (isUcs2(s))
        return p - 2;
    if (s->csid == QXSTR_CSID_VMBCS) {
        const uint8_t* q = start;
        for (;;) {
            const uint8_t* n = q + (*q ? charSpan(s, q) : 1);
            if (n >= p)
                return q;
            q = n;
        }
    }
    if (uint8_t g = dbcsGroup(s->csid)) {
        if (p - start == 1)
            return p - 1;
        return VNLINT_is_leadbyte(p - 2, slotTable(s, 2), g) ? p - 2 : p - 1;
    }
    return p - 1;
}

// The end of the current sentence: the position behind its terminator and
// the marks that close it, or null.
const uint8_t* sentenceEnd(const qxSTRSession* s, const uint8_t* p, int32_t count, uint32_t flags,
                           uint32_t& error) {
    const Text t = textOf(s);
    const bool pastZero = (flags & 0x10) && count >= 0;
    auto more = [&](const uint8_t* q) { return count != 0 && (pastZero || !t.end(q)); };
    auto step = [&](const uint8_t* q) {
        if (count > 0)
            --count;
        return t.ucs2 || !t.end(q) ? (t.ucs2 ? q + 2 : t.next(q)) : q + 1;
    };
    error = QXSTR_E_UNKNOWN_CSID;
    if (t.ucs2) {
        while (more(p)) {
            uint32_t u = t.at(p);
            auto it = std::find_if(std::begin(kTerminators), std::end(kTerminators),
                                   [&](const Terminator& x) { return x.unit == u; });
            p = step(p);
            if (it == std::end(kTerminators) || (it->marked && !t.space(p)))
                continue;
            while (more(p)) {
                uint32_t v = t.props(p);
                if (v == 0 || v == 1 || v == 2 || v == 7)
                    break;
                p = step(p);
            }
            return more(p) ? p : nullptr;
        }
        return nullptr;
    }
    if (s->csid != QXSTR_CSID_VMBCS) {
        error = QXSTR_E_BADARG;
        return nullptr;
    }
    while (more(p)) {
        const uint8_t* q = step(p);
        bool hit = false;
        for (const char* term : kVmbcsTerminators) {
            size_t n = std::strlen(term);
            if (size_t(q - p) == n && std::memcmp(p, term, n) == 0)
                hit = true;
        }
        p = q;
        if (!hit)
            continue;
        while (more(p) && !t.alnum(p))
            p = step(p);
        return more(p) ? p : nullptr;
    }
    return nullptr;
}

} // namespace
} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRNext(const qxSTRSession* s, const void** cursor) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    return moveTo(cursor, t.next(static_cast<const uint8_t*>(*cursor)));
}

QXSTR_EXPORT uint32_t qxSTRPrev(const qxSTRSession* s, const void** cursor) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    *cursor = static_cast<const uint8_t*>(*cursor) - (isUcs2(s) ? 2 : 1);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRPrevExt(const qxSTRSession* s, const void* start, const void** cursor) {
    if (!s || !start || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const auto* b = static_cast<const uint8_t*>(start);
    return moveTo(cursor, prevChar(s, b, static_cast<const uint8_t*>(*cursor)));
}

QXSTR_EXPORT uint32_t qxSTRnNextWordExt(const qxSTRSession* s, const void** cursor,
                                        int32_t count) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    const auto* p = static_cast<const uint8_t*>(*cursor);
    bool exhausted = false;
    auto counted = [&] {
        if (count == 0) {
            exhausted = true;
            return false;
        }
        if (count > 0)
            --count;
        return true;
    };
    if (t.forced(p)) {
        p = t.next(p);
    } else {
        while (t.word(p) && counted())
            p = t.next(p);
        if (!t.forced(p))
            while (!t.end(p) && !t.word(p) && !t.forced(p) && counted())
                p = t.next(p);
    }
    if (t.end(p) || exhausted)
        return QXSTR_E_UNKNOWN_CSID;
    return moveTo(cursor, p);
}

QXSTR_EXPORT uint32_t qxSTRNextWord(const qxSTRSession* s, const void** cursor) {
    return qxSTRnNextWordExt(s, cursor, -1);
}

QXSTR_EXPORT uint32_t qxSTRPrevWord(const qxSTRSession* s, const void** cursor, const void* start) {
    if (!s || !cursor || !*cursor || !start)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    const auto* b = static_cast<const uint8_t*>(start);
    const auto* p = static_cast<const uint8_t*>(*cursor);
    auto back = [&](const uint8_t* q) { return prevChar(s, b, q); };
    auto nonWord = [&](const uint8_t* q) { return !t.word(q) && !t.forced(q); };
    bool crossed = false;
    if (t.forced(p) && p > b) {
        p = back(p);
        crossed = true; // a forced-break character is a word boundary itself
    } else {
        while (p > b && t.word(p))
            p = back(p);
    }
    while (p > b && nonWord(p)) {
        crossed = true;
        p = back(p);
    }
    if (nonWord(p))
        return QXSTR_E_UNKNOWN_CSID;
    if (t.word(p))
        while (p > b && t.word(back(p)))
            p = back(p);
    if (p == *cursor || !crossed)
        return QXSTR_E_UNKNOWN_CSID;
    *cursor = p;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRnNextSentence(const qxSTRSession* s, const void** cursor,
                                         int32_t count, uint32_t flags) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    uint32_t error = 0;
    const uint8_t* p = sentenceEnd(s, static_cast<const uint8_t*>(*cursor), count, flags, error);
    if (!p)
        return error;
    *cursor = p;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRnEndOfSentence(const qxSTRSession* s, const void** cursor,
                                          int32_t count, uint32_t flags) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    const auto* from = static_cast<const uint8_t*>(*cursor);
    uint32_t error = 0;
    const uint8_t* p = sentenceEnd(s, from, count, flags, error);
    if (p) {
        p = prevChar(s, from, p);
        while (p > from && t.space(p))
            p = prevChar(s, from, p);
        *cursor = p;
        return 0;
    }
    if (error != QXSTR_E_UNKNOWN_CSID)
        return error;
    p = from;
    if (count < 0) {
        if (t.end(p))
            return QXSTR_E_UNKNOWN_CSID;
        while (!t.end(t.next(p)))
            p = t.next(p);
    } else {
        for (int32_t i = 1; i < count; ++i) {
            const uint8_t* n = t.next(p);
            if (n == p)
                return QXSTR_E_UNKNOWN_CSID;
            p = n;
        }
    }
    *cursor = p;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRLineBrk(const qxSTRSession* s, const void** cursor) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    const auto* start = static_cast<const uint8_t*>(*cursor);
    const uint8_t* p = start;
    auto passWord = [&] {
        if (t.forced(p) || !t.alnum(p)) {
            p = t.next(p);
            return;
        }
        while (t.word(p))
            p = t.next(p);
    };
    if (!t.ucs2) {
        while (inAscii(kOpening, t.at(p)))
            p = t.next(p);
        passWord();
        while (inAscii(kClosing, t.at(p)))
            p = t.next(p);
    } else {
        uint32_t u = t.at(p);
        if (u != 0 && (t.props(p) == 0 || ideographic(u))) {
            p = t.next(p);
            while (!t.end(p) && (breakClass(t.at(prevChar(s, start, p))) == kNoBreakAfter ||
                                 breakClass(t.at(p)) == kNoBreakBefore))
                p = t.next(p);
        } else {
            if (t.alnum(p)) {
                passWord();
            } else {
                auto opening = [&](const uint8_t* q) {
                    uint32_t c = t.at(q);
                    return c < 128 ? inAscii(kOpening, c)
                                   : t.props(q) == 10 || breakClass(c) == kNoBreakAfter;
                };
                while (!t.end(p) && opening(p))
                    p = t.next(p);
                if (t.end(p))
                    return QXSTR_E_UNKNOWN_CSID;
                if (t.alnum(p))
                    passWord();
            }
            if (!t.alnum(p) || breakClass(t.at(p))) {
                auto closing = [&](const uint8_t* q) {
                    uint32_t c = t.at(q), v = t.props(q);
                    return c < 128 ? inAscii(kClosing, c)
                                   : v == 11 || v == 9 || breakClass(c) == kNoBreakBefore;
                };
                while (!t.end(p) && closing(p))
                    p = t.next(p);
            }
        }
    }
    if (t.end(p) || p == start)
        return QXSTR_E_UNKNOWN_CSID;
    *cursor = p;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRnLineBrkExt(const qxSTRSession* s, const void** cursor,
                                       int32_t count) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    const Text t = textOf(s);
    const auto* start = static_cast<const uint8_t*>(*cursor);
    const uint8_t* p = start;
    auto left = [&] { return count != 0 && !t.end(p); };
    auto pass = [&] {
        p = t.next(p);
        if (count > 0)
            --count;
    };
    auto spaceOrEnd = [&](const uint8_t* q) { return t.end(q) || t.space(q); };
    bool done = false;
    while (left() && !done) {
        const uint8_t* before = p;
        if (!t.ucs2) {
            while (left() && inAscii(kOpening, t.at(p)))
                pass();
            if (!left())
                break;
            if (t.forced(p)) {
                pass();
            } else if (!t.alnum(p)) {
                if (spaceOrEnd(p)) {
                    done = true;
                } else {
                    pass();
                    done = spaceOrEnd(p);
                }
            } else {
                while (left() && t.word(p))
                    pass();
                done = spaceOrEnd(p);
            }
            while (left() && inAscii(kClosing, t.at(p)))
                pass();
        } else {
            uint32_t u = t.at(p);
            if (t.props(p) != 0 && !ideographic(u)) {
                if (!t.word(p) || breakClass(u)) {
                    if (u < 128 && inAscii(kOpening, u)) {
                        pass();
                        if (left() && t.word(p)) {
                            while (left() && t.word(p))
                                pass();
                            done = true; // a word after an opening ends the scan there
                        }
                    } else if (t.space(p)) {
                        done = true;
                    } else {
                        pass();
                        done = spaceOrEnd(p) || breakClass(u) != kNoBreakAfter;
                    }
                } else {
                    while (left() && t.word(p))
                        pass();
                }
            } else {
                pass();
                while (left() && (breakClass(t.at(prevChar(s, start, p))) == kNoBreakAfter ||
                                  breakClass(t.at(p)) == kNoBreakBefore))
                    pass();
                done = true;
            }
            if (!t.space(p))
                while (left() && (t.at(p) < 128 ? inAscii(kClosing, t.at(p))
                                                : breakClass(t.at(p)) == kNoBreakBefore))
                    pass();
        }
        if (p == before)
            break;
    }
    if (count == 0 || p == start)
        return QXSTR_E_UNKNOWN_CSID;
    *cursor = p;
    return 0;
}
