// Converter modules 14 (UTF-7) and 15 (UTF-8) against UCS-2. Bound to a
// translation table between the format and UCS-2, they replace the engine
// for every conversion into that table's target session; the direction
// follows the source session (the format decodes, anything else is taken as
// UCS-2 and encodes).
//
// UTF-8 input must be well formed: overlong forms, encoded surrogates,
// stray or missing continuation bytes and sequences cut by the end of the
// source stop the conversion with 1536, keeping what was converted before.
// Characters beyond the 16-bit range become U+FFFD. On output a lone
// surrogate becomes U+FFFD too, never a three-byte surrogate form.
#include "strlib_internal.h"

#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace strlib {
namespace {

constexpr uint16_t kReplacement = 0xFFFD;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Io {
    const uint8_t* sp;
    const uint8_t* send; // where the source ends; a null before it ends it too
    uint8_t* dp;
    uint64_t room;
    uint64_t written = 0; // produced, including what did not fit
    bool full = false;    // something did not fit: nothing more is written

    bool srcDone(size_t unitSize) const { return uint64_t(send - sp) < unitSize; }
    // Past the first miss nothing is written, so the output stays a prefix
    // of whole characters, but the count goes on to give the size needed.
    void put(const uint8_t* b, size_t n) {
        written += n;
        if (full || n > room) {
            full = true;
            return;
        }
        std::memcpy(dp, b, n);
        dp += n;
        room -= n;
    }
};

// The source ends at its length (bytes for byte text; UCS-2 units, or bytes
// in the byte-counted mode or with XLATE_SRC_COUNTED) and, unless only the
// length counts, at its first null, so nothing past either is ever read.
Io makeIo(void* dst, uint32_t dstSize, void* src, int32_t srcLength, int32_t mode, uint32_t flags,
          bool ucs2Source) {
    const auto* sp = static_cast<const uint8_t*>(src);
    const bool counted = flags & XLATE_SRC_COUNTED;
    const bool stopsAtNull =
        !counted && (srcLength < 0 || (flags & (XLATE_TERMINATE | XLATE_PAD)));
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (counted && srcLength < 0)
        limit = 0;
    else if (srcLength >= 0)
        limit = ucs2Source && !counted && mode == 0 ? 2 * uint64_t(srcLength) : uint64_t(srcLength);
    uint64_t n = 0;
    if (stopsAtNull) {
        if (!ucs2Source)
            n = srcLength < 0 ? std::strlen(reinterpret_cast<const char*>(sp))
                              : strnlen(reinterpret_cast<const char*>(sp), size_t(limit));
        else
            n = ucs2TextBytes(sp, limit);
    } else {
        n = limit;
    }
    Io io{sp, sp + n, static_cast<uint8_t*>(dst),
          dstSize == 0xFFFFFFFFu ? std::numeric_limits<uint64_t>::max() : dstSize};
    if (!dst)
        io.room = 0;
    return io;
}

void finish(qxSTRXlateStats* stats, uint64_t srcBytes, uint64_t dstBytes, bool fromUcs2) {
    if (!stats)
        return;
    stats->resultFlags = 0;
    stats->srcBytes = uint32_t(srcBytes);
    stats->dstBytes = uint32_t(dstBytes);
    stats->srcChars = uint32_t(fromUcs2 ? srcBytes / 2 : srcBytes);
    stats->convChars = uint32_t(fromUcs2 ? dstBytes : dstBytes / 2);
}

// Length and value of the well-formed sequence at p, or 0 when it is not.
size_t utf8Sequence(const uint8_t* p, uint64_t avail, uint32_t& value) {
    uint8_t b = p[0];
    size_t n;
    uint32_t v;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        value = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // Lead bytes C0 and C1 only start overlong forms and are refused,
        // C0 80 as well: taking it as U+0000 would let a NUL slip past
        // checks made on the encoded text.
        n = 2;
        v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        v = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        v = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if (i >= avail)
            return 0;
        uint8_t c = p[i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF))
            return 0;
        v = v << 6 | (c & 0x3F);
    }
    value = v;
    return n;
}

// Leading bytes of the 16 at p below 0x80 (16: all of them); the 32 bytes
// at d get those bytes widened to units, whatever follows them.
inline unsigned asciiPrefix16(const uint8_t* p, uint8_t* d) {
#ifdef __SSE2__
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i z = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, z));
    unsigned high = unsigned(_mm_movemask_epi8(v));
    return high ? unsigned(__builtin_ctz(high)) : 16;
#else
    unsigned n = 0;
    while (n < 16 && p[n] < 0x80) {
        d[2 * n] = p[n];
        d[2 * n + 1] = 0;
        ++n;
    }
    return n;
#endif
}

// Decodes the characters that start before `stop` into d, which has room
// for a unit per byte up to `stop` (no sequence yields more); a sequence may
// run on to `end`. Stops at an ill-formed sequence and says so.
bool utf8DecodeRoomy(const uint8_t*& p, const uint8_t* stop, const uint8_t* end, uint8_t*& d) {
    while (p < stop) {
        if (*p < 0x80 && stop - p >= 16) {
            unsigned n = asciiPrefix16(p, d);
            p += n;
            d += 2 * n;
            if (n == 16)
                continue;
        } else if (*p < 0x80) {
            d[0] = *p++;
            d[1] = 0;
            d += 2;
            continue;
        }
        uint8_t b = p[0];
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            wr16(d, uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
            d += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
            uint32_t v = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                wr16(d, v);
                p += 3;
                d += 2;
                continue;
            }
        }
        uint32_t v = 0;
        size_t n = utf8Sequence(p, uint64_t(end - p), v);
        if (n == 0)
            return false;
        wr16(d, v > 0xFFFF ? kReplacement : v);
        p += n;
        d += 2;
    }
    return true;
}

uint32_t utf8Decode(Io& io, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    uint32_t r = 0;
    // Stretches where the room is known to suffice go without a check per
    // character; the last few characters of a tight target are checked.
    while (io.dp && !io.full && io.sp < io.send) {
        uint64_t left = uint64_t(io.send - io.sp);
        uint64_t k = std::min<uint64_t>(left, io.room / 2);
        if (k < left && k < 64)
            break;
        uint8_t* d = io.dp;
        bool ok = utf8DecodeRoomy(io.sp, io.sp + k, io.send, d);
        io.written += uint64_t(d - io.dp);
        io.room -= uint64_t(d - io.dp);
        io.dp = d;
        if (!ok) {
            r = QXSTR_E_BADARG;
            break;
        }
    }
    if (r == 0) {
        while (!io.srcDone(1)) {
            uint32_t v = 0;
            size_t n = utf8Sequence(io.sp, uint64_t(io.send - io.sp), v);
            if (n == 0) {
                r = QXSTR_E_BADARG;
                break;
            }
            uint8_t out[2];
            wr16(out, v > 0xFFFF ? kReplacement : v);
            io.put(out, 2);
            io.sp += n;
        }
    }
    if (r == 0 && io.full)
        r = QXSTR_E_TOO_SMALL;
    finish(stats, uint64_t(io.sp - start), io.written, false);
    return r;
}

// The UTF-8 form of one code point into out; its length.
inline size_t utf8Put(uint32_t v, uint8_t* out) {
    if (v < 0x80) {
        out[0] = uint8_t(v);
        return 1;
    }
    if (v < 0x800) {
        out[0] = uint8_t(0xC0 | v >> 6);
        out[1] = uint8_t(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        out[0] = uint8_t(0xE0 | v >> 12);
        out[1] = uint8_t(0x80 | ((v >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | v >> 18);
    out[1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((v >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (v & 0x3F));
    return 4;
}

// The code point of the unit (or surrogate pair) at p; `used` its bytes.
// Half a unit at the end of a byte count is no character: U+FFFD.
inline uint32_t ucs2CodePoint(const uint8_t* p, const uint8_t* end, size_t& used) {
    if (end - p < 2) {
        used = size_t(end - p);
        return kReplacement;
    }
    uint32_t v = rd16(p);
    used = 2;
    if (v >= 0xD800 && v <= 0xDBFF && end - p >= 4) {
        uint32_t low = rd16(p + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            used = 4;
            return (v - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
        }
    }
    return v >= 0xD800 && v <= 0xDFFF ? kReplacement : v;
}

uint32_t utf8Encode(Io& io, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    // A unit never takes more than 3 bytes (a pair takes 4 for 2 units):
    // stretches where the room is known to suffice go without a check per
    // character; the last few characters of a tight target are checked.
    while (io.dp && !io.full && io.sp < io.send) {
        uint64_t left = (uint64_t(io.send - io.sp) + 1) / 2;
        uint64_t k = std::min<uint64_t>(left, io.room / 3);
        if (k < left && k < 64)
            break;
        const uint8_t* p = io.sp;
        const uint8_t* stop = k == left ? io.send : io.sp + 2 * k;
        uint8_t* d = io.dp;
        while (p < stop) {
#ifdef __SSE2__
            if (stop - p >= 16 && p[1] == 0 && p[0] < 0x80) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i high = _mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80)));
                unsigned ascii =
                    unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                unsigned n = ascii == 0xFFFF ? 8 : unsigned(__builtin_ctz(~ascii)) / 2;
                p += 2 * n;
                d += n;
                if (n == 8)
                    continue;
            }
#endif
            size_t used;
            d += utf8Put(ucs2CodePoint(p, io.send, used), d);
            p += used;
        }
        io.written += uint64_t(d - io.dp);
        io.room -= uint64_t(d - io.dp);
        io.dp = d;
        io.sp = p;
    }
    {
        while (!io.srcDone(1)) {
            size_t used;
            uint8_t out[4];
            size_t n = utf8Put(ucs2CodePoint(io.sp, io.send, used), out);
            io.put(out, n);
            io.sp += used;
        }
    }
    finish(stats, uint64_t(io.sp - start), io.written, true);
    return io.full ? QXSTR_E_TOO_SMALL : 0;
}

int base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool utf7Direct(uint16_t u) {
    if (u >= 0x80)
        return false;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    if (std::strchr("'(),-./:? \t\r\n", int(u)) && u != 0)
        return true;
    // Optional direct characters, written directly here.
    return (u >= 0x21 && u <= 0x26) || u == 0x2A || (u >= 0x3B && u <= 0x3E) || u == 0x40 ||
           u == 0x5B || (u >= 0x5D && u <= 0x60) || (u >= 0x7B && u <= 0x7D);
}

uint32_t utf7Decode(Io& io, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    bool inRun = false, justOpened = false;
    uint32_t bits = 0, nbits = 0;
    auto emit = [&](uint16_t u) {
        uint8_t out[2];
        wr16(out, u);
        io.put(out, 2);
    };
    while (!io.srcDone(1)) {
        uint8_t c = io.sp[0];
        if (inRun) {
            int v = base64Value(c);
            if (v >= 0) {
                bits = bits << 6 | uint32_t(v);
                nbits += 6;
                justOpened = false;
                if (nbits >= 16) {
                    nbits -= 16;
                    emit(uint16_t(bits >> nbits));
                    bits &= (1u << nbits) - 1;
                }
                ++io.sp;
                continue;
            }
            inRun = false;
            bits = nbits = 0;
            if (c == '-') {
                if (justOpened)
                    emit('+');
                ++io.sp;
                continue;
            }
        }
        if (c == '+') {
            inRun = true;
            justOpened = true;
            ++io.sp;
            continue;
        }
        emit(c);
        ++io.sp;
    }
    finish(stats, uint64_t(io.sp - start), io.written, false);
    return io.full ? QXSTR_E_TOO_SMALL : 0;
}

uint32_t utf7Encode(Io& io, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    bool inRun = false;
    uint32_t bits = 0, nbits = 0;
    for (;;) {
        bool done = io.srcDone(1);
        // Half a unit at the end of a byte count is no character: U+FFFD.
        const bool half = io.send - io.sp == 1;
        uint16_t u = done ? 0 : half ? kReplacement : rd16(io.sp);
        uint8_t out[16];
        size_t n = 0;
        if (done || utf7Direct(u)) {
            if (inRun) {
                if (nbits)
                    out[n++] = uint8_t(kBase64[(bits << (6 - nbits)) & 0x3F]);
                out[n++] = '-';
                inRun = false;
                bits = nbits = 0;
            }
            if (!done)
                out[n++] = uint8_t(u);
        } else if (u == '+' && !inRun) {
            out[n++] = '+';
            out[n++] = '-';
        } else {
            if (!inRun) {
                out[n++] = '+';
                inRun = true;
            }
            bits = bits << 16 | u;
            nbits += 16;
            while (nbits >= 6) {
                nbits -= 6;
                out[n++] = uint8_t(kBase64[(bits >> nbits) & 0x3F]);
            }
            bits &= (1u << nbits) - 1;
        }
        io.put(out, n);
        if (done)
            break;
        io.sp += half ? 1 : 2;
    }
    finish(stats, uint64_t(io.sp - start), io.written, true);
    return io.full ? QXSTR_E_TOO_SMALL : 0;
}

// Room for the terminator is kept back so that it always fits behind a
// conversion that did.
uint32_t convert(qxSTRSession* source, void* dst, uint32_t dstSize, void* src, int32_t srcLength,
                 int32_t mode, uint32_t flags, qxSTRXlateStats* stats, uint16_t format,
                 uint32_t (*decode)(Io&, qxSTRXlateStats*),
                 uint32_t (*encode)(Io&, qxSTRXlateStats*)) {
    if (!src)
        return QXSTR_E_BADARG;
    bool decoding = source->csid == format;
    // Encoding reads the source as UCS-2; a table file may pair this module
    // with other sessions, whose text would be misread past its end.
    if (!decoding && source->csid != QXSTR_CSID_UCS2)
        return QXSTR_E_BADARG;
    Io io = makeIo(dst, dstSize, src, srcLength, mode, flags, !decoding);
    qxSTRXlateStats local{};
    size_t term = decoding ? 2 : 1;
    bool termFits = true;
    if ((flags & XLATE_TERMINATE) && dst && dstSize != 0xFFFFFFFFu) {
        termFits = io.room >= term;
        io.room = termFits ? io.room - term : 0;
        io.full = !termFits;
    }
    uint32_t r = decoding ? decode(io, &local) : encode(io, &local);
    if ((flags & XLATE_TERMINATE) && io.dp && termFits) {
        io.dp[0] = 0;
        if (term == 2)
            io.dp[1] = 0;
    }
    if (!termFits)
        r = QXSTR_E_TOO_SMALL;
    if (stats) {
        stats->resultFlags = 0;
        stats->srcBytes += local.srcBytes;
        stats->dstBytes += local.dstBytes;
        stats->srcChars += local.srcChars;
        stats->convChars += local.convChars;
    }
    return r;
}

} // namespace

// Aligned blocks never cross a page, so reading a whole block that holds
// the null is safe although it goes past the text; the sanitizer would
// still call it an over-read, as it would in the C library's strlen.
__attribute__((no_sanitize_address)) uint64_t ucs2TextBytes(const uint8_t* p, uint64_t limit) {
    limit &= ~uint64_t(1);
    uint64_t n = 0;
#ifdef __SSE2__
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        for (; n < limit && (reinterpret_cast<uintptr_t>(p + n) & 15); n += 2)
            if ((p[n] | p[n + 1]) == 0)
                return n;
        const __m128i zero = _mm_setzero_si128();
        for (; n < limit; n += 16) {
            __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + n));
            unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
            if (m)
                return std::min<uint64_t>(n + unsigned(__builtin_ctz(m)), limit);
        }
        return limit;
    }
#endif
    while (n < limit && (p[n] | p[n + 1]))
        n += 2;
    return n;
}

uint32_t utf8Convert(qxSTRSession*, qxSTRSession* source, void* dst, uint32_t dstSize, void* src,
                     int32_t srcLength, int32_t mode, uint32_t flags, qxSTRXlateStats* stats,
                     uint32_t) {
    return convert(source, dst, dstSize, src, srcLength, mode, flags, stats, QXSTR_CSID_UTF8, utf8Decode,
                   utf8Encode);
}

uint32_t utf7Convert(qxSTRSession*, qxSTRSession* source, void* dst, uint32_t dstSize, void* src,
                     int32_t srcLength, int32_t mode, uint32_t flags, qxSTRXlateStats* stats,
                     uint32_t) {
    return convert(source, dst, dstSize, src, srcLength, mode, flags, stats, QXSTR_CSID_UTF7, utf7Decode,
                   utf7Encode);
}

} // namespace strlib
