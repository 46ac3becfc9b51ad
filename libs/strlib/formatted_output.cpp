// Formatted output into text of the session's set, and the run-length blocks
// of UCS-2 text.
//
// The format engine reads one conversion at a time; numeric conversions go
// to the standard library's snprintf one piece each and are widened for
// UCS-2. The caller says how many arguments follow the format, and a format
// that asks for more is refused before anything is read, so that a wrong
// format can never read past the arguments given. Byte sessions use the same
// engine, with byte strings for "%s".
#include "strlib_internal.h"

#include <cstdarg>
#include <cstdio>

namespace strlib {
namespace {

struct Directive {
    char flag = 0;
    int width = -1;
    int precision = -1;
    char size = 0;
    char conv = 0;
    size_t end = 0; // index of the unit after the conversion
};

bool isConversion(uint32_t c) {
    return c != 0 && c < 128 && std::strchr("diouxXeEfgGpnsc", int(c)) != nullptr;
}

// Parses the conversion after the "%" at `at`; false when the format
// ends inside it or the conversion is not supported.
bool parseDirective(const uint8_t* f, size_t w, size_t at, Directive& conv) {
    auto unit = [&](size_t i) -> uint32_t { return w == 2 ? unitOf(f, i) : f[i]; };
    size_t i = at + 1;
    if (uint32_t c = unit(i); c == ' ' || c == '#' || c == '+' || c == '-') {
        conv.flag = char(c);
        ++i;
    }
    auto number = [&](int& out) {
        bool any = false;
        int v = 0;
        while (unit(i) >= '0' && unit(i) <= '9') {
            v = std::min(v * 10 + int(unit(i) - '0'), 9999);
            ++i;
            any = true;
        }
        if (any)
            out = v;
        return any;
    };
    number(conv.width);
    if (unit(i) == '.') {
        ++i;
        conv.precision = 0;
        number(conv.precision);
    }
    if (uint32_t c = unit(i); c == 'h' || c == 'l' || c == 'L') {
        conv.size = char(c);
        ++i;
    }
    uint32_t c = unit(i);
    if (!isConversion(c))
        return false;
    conv.conv = char(c);
    conv.end = i + 1;
    return true;
}

// Arguments the format takes: one per supported conversion.
int argumentsNeeded(const uint8_t* f, size_t w) {
    auto unit = [&](size_t i) -> uint32_t { return w == 2 ? unitOf(f, i) : f[i]; };
    int n = 0;
    for (size_t i = 0; unit(i);) {
        Directive conv;
        if (unit(i) == '%' && parseDirective(f, w, i, conv)) {
            ++n;
            i = conv.end;
        } else {
            ++i;
        }
    }
    return n;
}

struct Out {
    uint8_t* dst;
    size_t room; // units, without the terminator
    size_t w;
    size_t n = 0; // units produced, also those that did not fit
    void unit(uint32_t c) {
        if (n < room) {
            if (w == 2)
                wr16(dst + 2 * n, c);
            else
                dst[n] = uint8_t(c);
        }
        ++n;
    }
};

void pad(Out& o, int count) {
    for (int i = 0; i < count; ++i)
        o.unit(' ');
}

} // namespace
} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRSprintf(const qxSTRSession* s, int16_t* length, void* target,
                                   uint32_t size, int32_t argCount, const void* format, ...) {
    if (length)
        *length = 0;
    if (!s || !target || !format)
        return QXSTR_E_BADARG;
    const size_t w = isUcs2(s) ? 2 : 1;
    const auto* f = static_cast<const uint8_t*>(format);
    if (size < w)
        return QXSTR_E_TOO_SMALL;
    if (argumentsNeeded(f, w) > argCount)
        return QXSTR_E_BADARG;
    auto unit = [&](size_t i) -> uint32_t { return w == 2 ? unitOf(f, i) : f[i]; };
    Out o{static_cast<uint8_t*>(target), size / w - 1, w};
    va_list ap;
    va_start(ap, format);
    for (size_t i = 0; unit(i);) {
        Directive conv;
        if (unit(i) != '%' || !parseDirective(f, w, i, conv)) {
            o.unit(unit(i));
            ++i;
            continue;
        }
        i = conv.end;
        if (conv.conv == 's' || conv.conv == 'c') {
            const uint8_t* str;
            uint8_t one[4] = {};
            if (conv.conv == 'c') {
                uint32_t c = uint32_t(va_arg(ap, int));
                if (w == 2)
                    wr16(one, c & 0xFFFF);
                else
                    one[0] = uint8_t(c);
                str = one;
            } else {
                str = va_arg(ap, const uint8_t*);
                if (!str)
                    str = one;
            }
            size_t len = 0;
            while (w == 2 ? unitOf(str, len) : str[len])
                ++len;
            size_t cut = conv.precision >= 0 ? std::min(len, size_t(conv.precision)) : len;
            auto copy = [&](size_t n) {
                for (size_t k = 0; k < n; ++k)
                    o.unit(w == 2 ? unitOf(str, k) : str[k]);
            };
            if (conv.width < 0 && conv.precision < 0) {
                copy(len);
            } else if (conv.flag == '-') {
                copy(cut);
                pad(o, conv.width - int(cut));
            } else {
                pad(o, conv.width - int(cut));
                copy(cut);
            }
            continue;
        }
        // A narrow conversion of the same units, formatted alone.
        char narrowFormat[48];
        int k = 0;
        narrowFormat[k++] = '%';
        if (conv.flag)
            narrowFormat[k++] = conv.flag;
        if (conv.width >= 0)
            k += std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), "%d", conv.width);
        if (conv.precision >= 0)
            k += std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), ".%d",
                               conv.precision);
        narrowFormat[k] = 0;
        char piece[256] = {};
        switch (conv.conv) {
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            if (conv.size == 'L') {
                std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), "L%c", conv.conv);
                std::snprintf(piece, sizeof piece, narrowFormat, va_arg(ap, long double));
            } else {
                std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), "%c", conv.conv);
                std::snprintf(piece, sizeof piece, narrowFormat, va_arg(ap, double));
            }
            break;
        case 'p':
            std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), "p");
            std::snprintf(piece, sizeof piece, narrowFormat, va_arg(ap, void*));
            break;
        case 'n':
            // Its own piece is empty: the length it stores is 0.
            if (int* where = va_arg(ap, int*))
                *where = 0;
            break;
        default: {
            int v = va_arg(ap, int);
            std::snprintf(narrowFormat + k, sizeof narrowFormat - size_t(k), "%s%c",
                          conv.size == 'h' ? "h" : "", conv.conv);
            std::snprintf(piece, sizeof piece, narrowFormat, conv.size == 'h' ? int(int16_t(v)) : v);
            break;
        }
        }
        for (size_t p = 0; piece[p]; ++p)
            o.unit(uint8_t(piece[p]));
    }
    va_end(ap);
    size_t written = std::min(o.n, o.room);
    if (w == 2)
        wr16(o.dst + 2 * written, 0);
    else
        o.dst[written] = 0;
    if (length)
        *length = int16_t(std::min<size_t>(written, 0x7FFF));
    if (o.n > o.room)
        return QXSTR_E_TOO_SMALL;
    return o.n == 0 ? QXSTR_E_BADARG : 0;
}

QXSTR_EXPORT uint32_t qxSTRRunLenEncode(uint8_t* block, const void** cursor, uint32_t size,
                                        int16_t* blockLength, int16_t* header) {
    if (!block || !cursor || !*cursor || !blockLength || !header)
        return QXSTR_E_BADARG;
    const auto* p = static_cast<const uint8_t*>(*cursor);
    const size_t u = std::min<size_t>(size / 2, 0x3FFF);
    // The first run of 5 or more units sharing their high byte, or the end.
    size_t i = 0, longRun = SIZE_MAX, longLen = 0, firstLen = 0;
    while (unitOf(p, i)) {
        size_t j = i + 1;
        while (unitOf(p, j) && (unitOf(p, j) >> 8) == (unitOf(p, i) >> 8))
            ++j;
        if (i == 0)
            firstLen = j;
        if (j - i >= 5) {
            longRun = i;
            longLen = j - i;
            break;
        }
        i = j;
    }
    const size_t end = i; // text length when no long run was found
    bool packed = longRun == 0 || (longRun == SIZE_MAX && firstLen > 0 && firstLen == end);
    if (packed) {
        size_t n = std::min(longRun == 0 ? longLen : firstLen, u);
        uint32_t high = unitOf(p) >> 8;
        for (size_t k = 0; k < n; ++k)
            block[k] = p[2 * k];
        *blockLength = int16_t(n);
        *header = int16_t(high << 8 | 1);
        *cursor = p + 2 * n;
        return 0;
    }
    size_t n = std::min(longRun == SIZE_MAX ? end : longRun, u);
    std::memcpy(block, p, 2 * n);
    *blockLength = int16_t(2 * n);
    *header = 0;
    *cursor = p + 2 * n;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRRunLenDecode(void* target, uint32_t size, const uint8_t* block,
                                        int32_t n, int16_t header) {
    if (!target || (n > 0 && !block) || n < 0)
        return QXSTR_E_BADARG;
    auto* t = static_cast<uint8_t*>(target);
    size_t units = (header & 1) ? size_t(n) : 0;
    if (size < 2 * (units + 1))
        return QXSTR_E_TOO_SMALL;
    uint32_t high = uint16_t(header) & 0xFF00;
    for (size_t k = 0; k < units; ++k)
        wr16(t + 2 * k, high | block[k]);
    wr16(t + 2 * units, 0);
    return 0;
}
