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

namespace strlib {
namespace {

constexpr uint16_t kReplacement = 0xFFFD;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Io {
    const uint8_t* sp;
    const uint8_t* send; // null: runs to its null
    uint8_t* dp;
    uint64_t room;
    uint64_t written = 0;

    bool srcDone(size_t unitSize) const {
        if (send)
            return uint64_t(send - sp) < unitSize;
        return unitSize == 2 ? (sp[0] == 0 && sp[1] == 0) : sp[0] == 0;
    }
    bool put(const uint8_t* b, size_t n) {
        if (n > room)
            return false;
        if (dp) {
            std::memcpy(dp, b, n);
            dp += n;
        }
        room -= n;
        written += n;
        return true;
    }
};

Io makeIo(void* dst, uint32_t dstSize, void* src, int32_t srcLength, uint32_t flags) {
    Io io{static_cast<const uint8_t*>(src), nullptr, static_cast<uint8_t*>(dst),
          dstSize == 0xFFFFFFFFu ? std::numeric_limits<uint64_t>::max() : dstSize};
    if (flags & XLATE_SRC_COUNTED)
        io.send = io.sp + (srcLength < 0 ? 0 : srcLength);
    if (!dst)
        io.room = 0;
    return io;
}

void terminate(Io& io, uint32_t flags, size_t width) {
    static const uint8_t zeros[2] = {0, 0};
    if ((flags & XLATE_TERMINATE) && io.dp && io.room >= width)
        std::memcpy(io.dp, zeros, width);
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
size_t utf8Sequence(const uint8_t* p, uint64_t avail, bool counted, uint32_t& value) {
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
        if (counted && i >= avail)
            return 0;
        uint8_t c = p[i]; // a terminated source stops at its null, which fails here
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF))
            return 0;
        v = v << 6 | (c & 0x3F);
    }
    value = v;
    return n;
}

uint32_t utf8Decode(Io& io, uint32_t flags, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    uint32_t r = 0;
    for (;;) {
        // ASCII runs go straight through.
        if (io.dp) {
            const uint8_t* stop = io.send ? io.send : io.sp + io.room / 2;
            uint64_t fit = io.room / 2;
            if (uint64_t(stop - io.sp) > fit)
                stop = io.sp + fit;
            const uint8_t* p = io.sp;
            uint8_t* d = io.dp;
            while (p < stop && *p < 0x80 && (*p || io.send)) {
                d[0] = *p++;
                d[1] = 0;
                d += 2;
            }
            uint64_t n = uint64_t(p - io.sp);
            io.sp = p;
            io.dp = d;
            io.room -= 2 * n;
            io.written += 2 * n;
        }
        if (io.srcDone(1))
            break;
        uint32_t v = 0;
        uint64_t avail = io.send ? uint64_t(io.send - io.sp) : 4;
        size_t n = utf8Sequence(io.sp, avail, io.send != nullptr, v);
        if (n == 0) {
            r = QXSTR_E_BADARG;
            break;
        }
        uint16_t u = v > 0xFFFF ? kReplacement : uint16_t(v);
        uint8_t out[2];
        wr16(out, u);
        if (!io.put(out, 2)) {
            r = QXSTR_E_TOO_SMALL;
            break;
        }
        io.sp += n;
    }
    if (r != QXSTR_E_TOO_SMALL)
        terminate(io, flags, 2);
    finish(stats, uint64_t(io.sp - start), io.written, false);
    return r;
}

uint32_t utf8Encode(Io& io, uint32_t flags, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    uint32_t r = 0;
    while (!io.srcDone(2)) {
        uint32_t v = rd16(io.sp);
        size_t used = 2;
        if (v >= 0xD800 && v <= 0xDBFF && !(io.send ? uint64_t(io.send - io.sp) < 4 : false)) {
            uint32_t low = rd16(io.sp + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                v = (v - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                used = 4;
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF)
            v = kReplacement;
        uint8_t out[4];
        size_t n;
        if (v < 0x80) {
            out[0] = uint8_t(v);
            n = 1;
        } else if (v < 0x800) {
            out[0] = uint8_t(0xC0 | v >> 6);
            out[1] = uint8_t(0x80 | (v & 0x3F));
            n = 2;
        } else if (v < 0x10000) {
            out[0] = uint8_t(0xE0 | v >> 12);
            out[1] = uint8_t(0x80 | ((v >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (v & 0x3F));
            n = 3;
        } else {
            out[0] = uint8_t(0xF0 | v >> 18);
            out[1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
            out[2] = uint8_t(0x80 | ((v >> 6) & 0x3F));
            out[3] = uint8_t(0x80 | (v & 0x3F));
            n = 4;
        }
        if (!io.put(out, n)) {
            r = QXSTR_E_TOO_SMALL;
            break;
        }
        io.sp += used;
    }
    if (r == 0) {
        if ((flags & XLATE_TERMINATE) && io.dp && io.room < 1)
            r = QXSTR_E_TOO_SMALL;
        terminate(io, flags, 1);
    }
    finish(stats, uint64_t(io.sp - start), io.written, true);
    return r;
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

uint32_t utf7Decode(Io& io, uint32_t flags, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    uint32_t r = 0;
    bool inRun = false, justOpened = false;
    uint32_t bits = 0, nbits = 0;
    auto emit = [&](uint16_t u) {
        uint8_t out[2];
        wr16(out, u);
        return io.put(out, 2);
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
                    if (!emit(uint16_t(bits >> nbits))) {
                        r = QXSTR_E_TOO_SMALL;
                        break;
                    }
                    bits &= (1u << nbits) - 1;
                }
                ++io.sp;
                continue;
            }
            inRun = false;
            bits = nbits = 0;
            if (c == '-') {
                if (justOpened && !emit('+')) {
                    r = QXSTR_E_TOO_SMALL;
                    break;
                }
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
        if (!emit(c)) {
            r = QXSTR_E_TOO_SMALL;
            break;
        }
        ++io.sp;
    }
    if (r == 0)
        terminate(io, flags, 2);
    finish(stats, uint64_t(io.sp - start), io.written, false);
    return r;
}

uint32_t utf7Encode(Io& io, uint32_t flags, qxSTRXlateStats* stats) {
    const uint8_t* start = io.sp;
    uint32_t r = 0;
    bool inRun = false;
    uint32_t bits = 0, nbits = 0;
    for (;;) {
        bool done = io.srcDone(2);
        uint16_t u = done ? 0 : rd16(io.sp);
        uint8_t out[16];
        size_t n = 0;
        uint32_t b = bits, nb = nbits;
        bool run = inRun;
        if (done || utf7Direct(u)) {
            if (run) {
                if (nb)
                    out[n++] = uint8_t(kBase64[(b << (6 - nb)) & 0x3F]);
                out[n++] = '-';
                run = false;
                b = nb = 0;
            }
            if (!done)
                out[n++] = uint8_t(u);
        } else if (u == '+' && !run) {
            out[n++] = '+';
            out[n++] = '-';
        } else {
            if (!run) {
                out[n++] = '+';
                run = true;
            }
            b = b << 16 | u;
            nb += 16;
            while (nb >= 6) {
                nb -= 6;
                out[n++] = uint8_t(kBase64[(b >> nb) & 0x3F]);
            }
            b &= (1u << nb) - 1;
        }
        if (!io.put(out, n)) {
            r = QXSTR_E_TOO_SMALL;
            break;
        }
        inRun = run;
        bits = b;
        nbits = nb;
        if (done)
            break;
        io.sp += 2;
    }
    if (r == 0) {
        if ((flags & XLATE_TERMINATE) && io.dp && io.room < 1)
            r = QXSTR_E_TOO_SMALL;
        terminate(io, flags, 1);
    }
    finish(stats, uint64_t(io.sp - start), io.written, true);
    return r;
}

// Room for the terminator is kept back so that it always fits behind a
// conversion that did.
uint32_t convert(qxSTRSession* source, void* dst, uint32_t dstSize, void* src, int32_t srcLength,
                 uint32_t flags, qxSTRXlateStats* stats, uint16_t format,
                 uint32_t (*decode)(Io&, uint32_t, qxSTRXlateStats*),
                 uint32_t (*encode)(Io&, uint32_t, qxSTRXlateStats*)) {
    if (!src)
        return QXSTR_E_BADARG;
    Io io = makeIo(dst, dstSize, src, srcLength, flags);
    qxSTRXlateStats local{};
    bool decoding = source->csid == format;
    size_t term = decoding ? 2 : 1;
    bool reserve = (flags & XLATE_TERMINATE) && dst && dstSize != 0xFFFFFFFFu;
    if (reserve) {
        if (io.room < term)
            return QXSTR_E_TOO_SMALL;
        io.room -= term;
    }
    uint32_t r = decoding ? decode(io, flags & ~uint32_t(XLATE_TERMINATE), &local)
                          : encode(io, flags & ~uint32_t(XLATE_TERMINATE), &local);
    if ((flags & XLATE_TERMINATE) && io.dp) {
        io.dp[0] = 0;
        if (term == 2)
            io.dp[1] = 0;
    }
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

uint32_t utf8Convert(qxSTRSession*, qxSTRSession* source, void* dst, uint32_t dstSize, void* src,
                     int32_t srcLength, int32_t, uint32_t flags, qxSTRXlateStats* stats, uint32_t) {
    return convert(source, dst, dstSize, src, srcLength, flags, stats, QXSTR_CSID_UTF8, utf8Decode,
                   utf8Encode);
}

uint32_t utf7Convert(qxSTRSession*, qxSTRSession* source, void* dst, uint32_t dstSize, void* src,
                     int32_t srcLength, int32_t, uint32_t flags, qxSTRXlateStats* stats, uint32_t) {
    return convert(source, dst, dstSize, src, srcLength, flags, stats, QXSTR_CSID_UTF7, utf7Decode,
                   utf7Encode);
}

} // namespace strlib
