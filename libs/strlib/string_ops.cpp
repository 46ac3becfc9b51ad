// Character classes and the standard string functions made aware of the
// session's character set: UCS-2 sessions work on 16-bit units, all others on
// bytes, with the characters of the multi-byte and double-byte sets walked
// whole where a length is counted in characters.
//
// Every call that writes takes the byte size of its target and never writes
// past it; output that does not fit gives QXSTR_E_TOO_SMALL.
#include "strlib_internal.h"

#include <clocale>
#include <cstdlib>
#include <mutex>

namespace strlib {
namespace {

// ASCII classes by the C locale's rules, whatever locale the process runs in.
bool aUpper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
bool aLower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}
bool aDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}
bool aAlpha(uint32_t c) {
    return aUpper(c) || aLower(c);
}
bool aSpace(uint32_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool aCntrl(uint32_t c) {
    return c < 32 || c == 127;
}
bool aPunct(uint32_t c) {
    return c > 32 && c < 127 && !aAlpha(c) && !aDigit(c);
}
bool aXdigit(uint32_t c) {
    return aDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum Class { kAlpha, kAlnum, kUpper, kLower, kDigit, kSpace, kPunct, kXdigit, kCntrl, kAscii };

// The character's value and whether it counts as ASCII in the session.
uint32_t charValue(const qxSTRSession* s, const uint8_t* p, bool& ascii) {
    if (isUcs2(s)) {
        uint32_t u = unitOf(p);
        ascii = u < 128;
        return u;
    }
    uint32_t b = p[0];
    ascii = s->csid == QXSTR_CSID_VMBCS ? (b >= 21 && b <= 127) : b < 128;
    return b;
}

bool asciiClass(Class k, uint32_t c) {
    switch (k) {
    case kAlpha:
        return aAlpha(c);
    case kAlnum:
        return aAlpha(c) || aDigit(c);
    case kUpper:
        return aUpper(c);
    case kLower:
        return aLower(c);
    case kDigit:
        return aDigit(c);
    case kSpace:
        return aSpace(c);
    case kPunct:
        return aPunct(c);
    case kXdigit:
        return aXdigit(c);
    case kCntrl:
        return aCntrl(c);
    case kAscii:
        return true;
    }
    return false;
}

bool ucs2Class(Class k, uint32_t unit, uint32_t prop) {
    switch (k) {
    case kAlpha:
        return prop == 1 || prop == 2;
    case kAlnum:
        return prop == 1 || prop == 2 || prop == 7;
    case kUpper:
        return prop == 1;
    case kLower:
        return prop == 2;
    case kDigit:
        return prop == 7;
    case kSpace:
        return prop == 16;
    case kPunct:
        return prop == 3 || prop == 5 || prop == 6 || (prop >= 9 && prop <= 12);
    case kCntrl:
        return unit >= 0x80 && unit <= 0x9F;
    default:
        return false;
    }
}

bool byteClass(Class k, uint32_t bits) {
    switch (k) {
    case kAlpha:
        return bits & 0x4200;
    case kAlnum:
        return bits & 0x4600;
    case kUpper:
        return bits & 0x4000;
    case kLower:
        return bits & 0x0200;
    case kDigit:
        return bits & 0x0400;
    case kSpace:
        return bits & 0x1000;
    case kPunct:
        return bits & 0x0819;
    default:
        return false; // no byte of 0x80 or above is a control character here
    }
}

uint32_t classTest(const qxSTRSession* s, const void* ch, Class k) {
    if (!s || !ch)
        return 0;
    const auto* p = static_cast<const uint8_t*>(ch);
    bool ascii = false;
    uint32_t c = charValue(s, p, ascii);
    bool in;
    if (ascii)
        in = asciiClass(k, c);
    else if (k == kAscii || k == kXdigit)
        in = false;
    else if (isUcs2(s))
        in = ucs2Class(k, c, k == kCntrl ? 0 : qxSTRIGetProps(s, p));
    else
        in = k != kCntrl && byteClass(k, qxSTRIGetProps(s, p));
    return in ? QXSTR_E_IS_CLASS : 0;
}

// Unit-width views of the text: 2 for UCS-2 sessions, 1 for the rest.
size_t widthOf(const qxSTRSession* s) {
    return isUcs2(s) ? 2 : 1;
}
uint32_t get(const uint8_t* p, size_t i, size_t w) {
    return w == 2 ? unitOf(p, i) : p[i];
}
void put(uint8_t* p, size_t i, size_t w, uint32_t v) {
    if (w == 2)
        wr16(p + 2 * i, v);
    else
        p[i] = uint8_t(v);
}
size_t unitLen(const uint8_t* p, size_t w) {
    size_t n = 0;
    while (get(p, n, w))
        ++n;
    return n;
}
bool inSet(const uint8_t* set, size_t w, uint32_t c) {
    for (size_t i = 0; get(set, i, w); ++i)
        if (get(set, i, w) == c)
            return true;
    return false;
}

// Copies `n` units and a terminator into a target of `size` bytes at unit
// offset `at`; what does not fit is cut (still terminated when a unit of
// room is left) and reported.
uint32_t copyTerminated(uint8_t* dst, uint32_t size, size_t at, const uint8_t* src, size_t n,
                        size_t w) {
    size_t room = size / w;
    if (at >= room)
        return QXSTR_E_TOO_SMALL;
    size_t fit = std::min(n, room - 1 - at);
    std::memmove(dst + at * w, src, fit * w);
    put(dst, at + fit, w, 0);
    return fit < n ? QXSTR_E_TOO_SMALL : 0;
}

std::mutex g_tokenLock;
uint8_t* g_tokenNext = nullptr;

// Narrows a number's text into `buf` (255 characters at most): UCS-2 units
// go through the half-width table when they are 0x2000 or above, and the
// text ends at the first unit still outside ASCII.
size_t narrow(const qxSTRSession* s, const uint8_t* text, char (&buf)[256]) {
    size_t n = 0;
    if (isUcs2(s)) {
        const uint8_t* half = slotTable(s, 7);
        for (; n < 255; ++n) {
            uint32_t u = unitOf(text, n);
            if (u >= 0x2000 && half)
                u = qxSTRIToXTableLookup(s, text + 2 * n, half);
            if (u == 0 || u >= 128)
                break;
            buf[n] = char(u);
        }
    } else {
        for (; n < 255 && text[n]; ++n)
            buf[n] = char(text[n]);
    }
    buf[n] = 0;
    return n;
}

uint32_t mapCase(const qxSTRSession* s, uint8_t* p, bool upper) {
    bool ascii = false;
    uint32_t c = charValue(s, p, ascii);
    if (ascii || (!isUcs2(s) && c < 0x80)) {
        if (upper && aLower(c))
            return c - 32;
        if (!upper && aUpper(c))
            return c + 32;
        return c;
    }
    return qxSTRIToXTableLookup(s, p, slotTable(s, upper ? 9 : 10));
}

} // namespace
} // namespace strlib

using namespace strlib;

#define QXSTR_CLASS(name, k)                                                                    \
    QXSTR_EXPORT uint32_t name(const qxSTRSession* s, const void* ch) {                         \
        return classTest(s, ch, k);                                                            \
    }
QXSTR_CLASS(qxSTRIsalpha, kAlpha)
QXSTR_CLASS(qxSTRIsalnum, kAlnum)
QXSTR_CLASS(qxSTRIsupper, kUpper)
QXSTR_CLASS(qxSTRIslower, kLower)
QXSTR_CLASS(qxSTRIsdigit, kDigit)
QXSTR_CLASS(qxSTRIsspace, kSpace)
QXSTR_CLASS(qxSTRIspunct, kPunct)
QXSTR_CLASS(qxSTRIsxdigit, kXdigit)
QXSTR_CLASS(qxSTRIscntrl, kCntrl)
QXSTR_CLASS(qxSTRIsascii, kAscii)
#undef QXSTR_CLASS

QXSTR_EXPORT uint32_t qxSTRIsforcebrk(const qxSTRSession* s, const void* ch) {
    if (!s || !ch)
        return 0;
    const auto* p = static_cast<const uint8_t*>(ch);
    bool ascii = false;
    uint32_t c = charValue(s, p, ascii);
    if (ascii)
        return 0;
    // Byte sets mark their ideographs in the property table: their bytes
    // read as a number say nothing (an accented letter and the letter after
    // it would look like one).
    if (!isUcs2(s))
        return (qxSTRIGetProps(s, p) & kPropIdeograph) ? QXSTR_E_IS_CLASS : 0;
    return c >= 0x3400 && c <= 0x9FFF ? QXSTR_E_IS_CLASS : 0;
}

QXSTR_EXPORT uint32_t qxSTRIsleadbyte(const qxSTRSession* s, const void* ch) {
    if (!s || !ch)
        return 0;
    const auto* p = static_cast<const uint8_t*>(ch);
    if (uint8_t g = dbcsGroup(s->csid))
        return VNLINT_is_leadbyte(p, slotTable(s, 2), g) ? QXSTR_E_IS_CLASS : 0;
    if (s->csid == QXSTR_CSID_VMBCS && s->defaultGroup >= 0x10 && s->defaultGroup <= 0x17 &&
        isTextByte(p[0]))
        return VNLINT_is_leadbyte(p, slotTable(s, 2), s->defaultGroup) ? QXSTR_E_IS_CLASS : 0;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRnLenBytes(const qxSTRSession* s, const void* text, int32_t n,
                                     int32_t* out) {
    if (!s || !text || !out || n < 0)
        return QXSTR_E_BADARG;
    const auto* p = static_cast<const uint8_t*>(text);
    if (isUcs2(s)) {
        *out = 2 * n;
    } else if (isMultiByte(s)) {
        // A zero byte counts as a one-byte character: the caller's count
        // says how far the text goes.
        int32_t bytes = 0;
        for (int32_t i = 0; i < n; ++i)
            bytes += int32_t(p[bytes] ? charSpan(s, p + bytes) : 1);
        *out = bytes;
    } else {
        *out = n;
    }
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRSizeofNull(const qxSTRSession* s, int16_t* out) {
    if (!s || !out)
        return QXSTR_E_BADARG;
    *out = int16_t(widthOf(s));
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRTerm(const qxSTRSession* s, void* p, uint32_t size) {
    if (!s || !p)
        return QXSTR_E_BADARG;
    // A 16-bit zero ends text of either width; a byte session's one-byte
    // target still takes its terminator.
    if (size >= 2)
        wr16(static_cast<uint8_t*>(p), 0);
    else if (size == 1 && !isUcs2(s))
        *static_cast<uint8_t*>(p) = 0;
    else
        return QXSTR_E_TOO_SMALL;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRCpy(const qxSTRSession* s, void* dst, uint32_t size, const void* src) {
    if (!s || !dst || !src)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    const auto* sp = static_cast<const uint8_t*>(src);
    return copyTerminated(static_cast<uint8_t*>(dst), size, 0, sp, unitLen(sp, w), w);
}

QXSTR_EXPORT uint32_t qxSTRCat(const qxSTRSession* s, void* dst, uint32_t size, const void* src) {
    return qxSTRnCat(s, dst, size, src, -1);
}

QXSTR_EXPORT uint32_t qxSTRnCpy(const qxSTRSession* s, void* dst, uint32_t size, const void* src,
                                uint32_t n) {
    if (!s || !dst || !src)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    auto* d = static_cast<uint8_t*>(dst);
    const auto* sp = static_cast<const uint8_t*>(src);
    size_t room = size / w, len = 0;
    while (len < n && get(sp, len, w))
        ++len;
    size_t fill = std::min<size_t>(n, room);
    std::memmove(d, sp, std::min(len, fill) * w);
    for (size_t i = len; i < fill; ++i)
        put(d, i, w, 0);
    return fill < n ? QXSTR_E_TOO_SMALL : 0;
}

QXSTR_EXPORT uint32_t qxSTRnCat(const qxSTRSession* s, void* dst, uint32_t size, const void* src,
                                uint32_t n) {
    if (!s || !dst || !src)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    auto* d = static_cast<uint8_t*>(dst);
    const auto* sp = static_cast<const uint8_t*>(src);
    size_t room = size / w, at = 0;
    while (at < room && get(d, at, w))
        ++at;
    if (at == room)
        return QXSTR_E_BADARG; // the target holds no terminated text
    size_t len = 0;
    while (len < n && get(sp, len, w))
        ++len;
    return copyTerminated(d, size, at, sp, len, w);
}

QXSTR_EXPORT uint32_t qxSTRChr(const qxSTRSession* s, const void** cursor, uint32_t ch) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    const auto* p = static_cast<const uint8_t*>(*cursor);
    for (size_t i = 0;; ++i) {
        uint32_t c = get(p, i, w);
        if (c == ch) {
            *cursor = p + i * w;
            return 0;
        }
        if (c == 0)
            break;
    }
    *cursor = nullptr;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRrChr(const qxSTRSession* s, const void** cursor, uint32_t ch) {
    if (!s || !cursor || !*cursor)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    const auto* p = static_cast<const uint8_t*>(*cursor);
    const uint8_t* hit = nullptr;
    for (size_t i = 0;; ++i) {
        uint32_t c = get(p, i, w);
        if (c == ch)
            hit = p + i * w;
        if (c == 0)
            break;
    }
    *cursor = hit;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRStr(const qxSTRSession* s, const void** cursor, const void* needle) {
    if (!s || !cursor || !*cursor || !needle)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    const auto* p = static_cast<const uint8_t*>(*cursor);
    const auto* q = static_cast<const uint8_t*>(needle);
    size_t n = unitLen(q, w), len = unitLen(p, w);
    *cursor = nullptr;
    for (size_t i = 0; i + n <= len; ++i)
        if (std::memcmp(p + i * w, q, n * w) == 0) {
            *cursor = p + i * w;
            break;
        }
    return 0;
}

namespace {

// Length of the leading run of characters in (or not in) the set.
uint32_t span(const qxSTRSession* s, const void* text, const void* set, bool in, int32_t* out) {
    if (!s || !text || !set || !out)
        return QXSTR_E_BADARG;
    size_t w = widthOf(s);
    const auto* p = static_cast<const uint8_t*>(text);
    const auto* chars = static_cast<const uint8_t*>(set);
    int32_t n = 0;
    while (get(p, size_t(n), w) && inSet(chars, w, get(p, size_t(n), w)) == in)
        ++n;
    *out = n;
    return 0;
}

} // namespace

QXSTR_EXPORT uint32_t qxSTRSpn(const qxSTRSession* s, const void* text, const void* set,
                               int32_t* out) {
    return span(s, text, set, true, out);
}

QXSTR_EXPORT uint32_t qxSTRcSpn(const qxSTRSession* s, const void* text, const void* set,
                                int32_t* out) {
    return span(s, text, set, false, out);
}

QXSTR_EXPORT uint32_t qxSTRPbrk(const qxSTRSession* s, const void** cursor, const void* set) {
    if (!s || !cursor || !*cursor || !set)
        return QXSTR_E_BADARG;
    int32_t n = 0;
    qxSTRcSpn(s, *cursor, set, &n);
    const auto* p = static_cast<const uint8_t*>(*cursor) + size_t(n) * widthOf(s);
    *cursor = get(p, 0, widthOf(s)) ? p : nullptr;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRTok(const qxSTRSession* s, void** cursor, const void* delims) {
    if (!s || !cursor || !delims)
        return QXSTR_E_BADARG;
    std::lock_guard<std::mutex> lock(g_tokenLock);
    size_t w = widthOf(s);
    const auto* set = static_cast<const uint8_t*>(delims);
    uint8_t* p = *cursor ? static_cast<uint8_t*>(*cursor) : g_tokenNext;
    if (!p)
        return QXSTR_E_UNKNOWN_CSID;
    while (get(p, 0, w) && inSet(set, w, get(p, 0, w)))
        p += w;
    if (!get(p, 0, w)) {
        g_tokenNext = nullptr;
        *cursor = nullptr;
        return QXSTR_E_UNKNOWN_CSID;
    }
    uint8_t* token = p;
    while (get(p, 0, w) && !inSet(set, w, get(p, 0, w)))
        p += w;
    if (get(p, 0, w)) {
        put(p, 0, w, 0);
        g_tokenNext = p + w;
    } else {
        g_tokenNext = p;
    }
    *cursor = token;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRStrToUl(const qxSTRSession* s, const void* text, const void** end,
                                   int32_t base, uint32_t* out) {
    if (!s || !text || !out)
        return QXSTR_E_BADARG;
    char buf[256];
    narrow(s, static_cast<const uint8_t*>(text), buf);
    char* stop = buf;
    unsigned long v = std::strtoul(buf, &stop, base);
    *out = uint32_t(v);
    if (end)
        *end = static_cast<const uint8_t*>(text) + size_t(stop - buf) * widthOf(s);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRAtol(const qxSTRSession* s, const void* text, int32_t* out) {
    if (!s || !text || !out)
        return QXSTR_E_BADARG;
    char buf[256];
    narrow(s, static_cast<const uint8_t*>(text), buf);
    *out = int32_t(std::strtol(buf, nullptr, 10));
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRAtoi(const qxSTRSession* s, const void* text, int32_t* out) {
    return qxSTRAtol(s, text, out);
}

QXSTR_EXPORT uint32_t qxSTRAtof(const qxSTRSession* s, const void* text, double* out,
                                const void* separator) {
    if (!s || !text || !out)
        return QXSTR_E_BADARG;
    char buf[256];
    size_t n = narrow(s, static_cast<const uint8_t*>(text), buf);
    if (separator) {
        uint32_t sep = get(static_cast<const uint8_t*>(separator), 0, widthOf(s));
        const char point = std::localeconv()->decimal_point[0];
        for (size_t i = 0; i < n; ++i)
            if (uint8_t(buf[i]) == sep)
                buf[i] = point;
    }
    *out = std::strtod(buf, nullptr);
    return 0;
}

namespace {

// Maps each UCS-2 unit of `src` into `dst` (the two may be the same) through
// the table of `type`; units below `from` and units the table lacks stay.
uint32_t mapWidth(const qxSTRSession* s, void* dst, uint32_t size, const void* src, int type,
                  uint32_t from) {
    if (!s || !dst || !src)
        return QXSTR_E_BADARG;
    if (!isUcs2(s))
        return qxSTRCpy(s, dst, size, src);
    const uint8_t* table = slotTable(s, type);
    const auto* sp = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    size_t n = unitLen(sp, 2), room = size / 2;
    if (room == 0)
        return QXSTR_E_TOO_SMALL;
    size_t fit = std::min(n, room - 1);
    for (size_t i = 0; i < fit; ++i) {
        uint32_t u = unitOf(sp, i);
        if (u >= from && table)
            u = qxSTRIToXTableLookup(s, sp + 2 * i, table);
        wr16(d + 2 * i, u);
    }
    wr16(d + 2 * fit, 0);
    return fit < n ? QXSTR_E_TOO_SMALL : 0;
}

} // namespace

QXSTR_EXPORT uint32_t qxSTRHalf(const qxSTRSession* s, void* dst, uint32_t size, const void* src) {
    return mapWidth(s, dst, size, src, 7, 0x2000);
}

QXSTR_EXPORT uint32_t qxSTRFull(const qxSTRSession* s, void* dst, uint32_t size, const void* src) {
    return mapWidth(s, dst, size, src, 8, 0);
}

QXSTR_EXPORT uint32_t qxSTRConv(const qxSTRSession* s, void* dst, uint32_t size, const void* src,
                                uint32_t flags) {
    if (!s || !dst || !src)
        return QXSTR_E_BADARG;
    uint32_t e = flags & 0x04   ? qxSTRHalf(s, dst, size, src)
                 : flags & 0x08 ? qxSTRFull(s, dst, size, src)
                                : qxSTRCpy(s, dst, size, src);
    size_t w = widthOf(s);
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; get(d, i, w); ++i) {
        uint8_t* p = d + i * w;
        if (flags & 0x03) {
            uint32_t c = mapCase(s, p, flags & 0x01);
            put(p, 0, w, w == 1 ? (c & 0xFF) : c);
        }
        if ((flags & 0x10) && get(p, 0, w) >= 0x80)
            put(p, 0, w, qxSTRIStripAccLookup(s, p));
    }
    return e;
}

QXSTR_EXPORT uint32_t qxSTRComposeKey(const qxSTRSession* s, const void* input, void* out,
                                      uint32_t size, int32_t kind) {
    if (!s || !input || !out)
        return QXSTR_E_BADARG;
    if (!isUcs2(s))
        return QXSTR_E_BADARG;
    const auto* in = static_cast<const uint8_t*>(input);
    size_t n = unitLen(in, 2);
    uint32_t composed = 0;
    if (kind == 1) {
        if (n != 1 && n != 2)
            return QXSTR_E_COMPOSE_INVALID;
        const uint8_t* table = slotTable(s, 6);
        if (!table)
            return QXSTR_E_BAD_TABLE;
        uint8_t key[6] = {in[0], in[1], 0xFF, 0xFF, 0, 0};
        if (n == 2)
            std::memcpy(key + 2, in + 2, 2);
        const uint8_t* p = key;
        uint8_t value[8] = {};
        uint32_t len = sizeof value, status = 0;
        VNLINT_lookup(&p, 2, table, value, &len, &status, s, kLookupJoin);
        if (status > kStatusJoined || len < 2)
            return QXSTR_E_COMPOSE_INVALID;
        composed = rd16(value);
        if (composed == 0xFFFF)
            return QXSTR_E_COMPOSE_INCOMPLETE;
    } else if (kind == 2) {
        if (n < 1 || n > 4)
            return QXSTR_E_COMPOSE_INVALID;
        for (size_t i = 0; i < n; ++i) {
            if (!qxSTRIsxdigit(s, in + 2 * i))
                return QXSTR_E_COMPOSE_INVALID;
            uint32_t c = unitOf(in, i);
            composed = composed * 16 + (aDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (n < 4)
            return QXSTR_E_COMPOSE_INCOMPLETE;
    } else {
        return QXSTR_E_COMPOSE_INVALID;
    }
    if (size < 4)
        return QXSTR_E_TOO_SMALL;
    auto* o = static_cast<uint8_t*>(out);
    wr16(o, composed);
    wr16(o + 2, 0);
    return 0;
}
