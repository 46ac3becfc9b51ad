// String and number utilities of the shell.
//
// Everything here works on caller-owned, terminated buffers. Double-byte
// characters follow the process code page (IsDBCSLeadByte): a lead byte
// always travels with the byte after it, and a lead byte just before the
// terminator counts alone so that no walk steps past the end.
#include "shell/string_utils.h"

#include "platform/win32.h"
#include "shell/preferences.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool isLead(const char* p) {
    return IsDBCSLeadByte(BYTE(*p)) && p[1] != '\0';
}

bool isBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The separator of the formatting routines; a zero would cut the text.
char formatSeparator() {
    char sep = PrefGetChar(PREF_DECIMAL_SEPARATOR);
    return (sep == 0 || sep == char(-1)) ? '.' : sep;
}

// Lays out `digits` with the decimal point at position p (as _fcvt and
// _ecvt give it), dropping a separator that no digit follows.
char* layoutDigits(const char* digits, int p, bool negative, char sep, bool trimZeros,
                   char* out) {
    char* o = out;
    if (negative)
        *o++ = '-';
    size_t n = strlen(digits);
    char* sepAt = nullptr;
    if (p <= 0) {
        *o++ = '0';
        sepAt = o;
        *o++ = sep;
        for (int i = 0; i < -p; ++i)
            *o++ = '0';
        memcpy(o, digits, n);
        o += n;
    } else {
        size_t whole = size_t(p);
        for (size_t i = 0; i < whole; ++i)
            *o++ = i < n ? digits[i] : '0';
        sepAt = o;
        *o++ = sep;
        if (whole < n) {
            memcpy(o, digits + whole, n - whole);
            o += n - whole;
        }
    }
    if (trimZeros)
        while (o > sepAt + 1 && o[-1] == '0')
            --o;
    if (o == sepAt + 1)
        o = sepAt;
    *o = '\0';
    return out;
}

} // namespace

char* StrCopyN(char* dest, const char* src, WORD n) {
    WORD i = 0;
    for (; i < n; ++i) {
        dest[i] = src[i];
        if (src[i] == '\0')
            return dest;
    }
    dest[i] = '\0';
    return dest;
}

char* StrDefaultIfEmpty(LONG_PTR, LONG_PTR, const char* def, char* buf, WORD size) {
    if (buf[0] == '\0')
        StrCopyN(buf, def, size);
    return nullptr;
}

char* StrFromUlong(ULONG value, char* out) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = tmp[--n];
    *out = '\0';
    return out;
}

char* StrFromInt(LONG value, char* out) {
    if (value < 0) {
        *out++ = '-';
        // Through 64 bits so that the most negative value negates exactly.
        return StrFromUlong(ULONG(-int64_t(value)), out);
    }
    return StrFromUlong(ULONG(value), out);
}

int StrToInt(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint32_t v = 0; // wraps like the 32-bit original instead of overflowing
    while (*text >= '0' && *text <= '9')
        v = v * 10 + uint32_t(*text++ - '0');
    return int(negative ? 0u - v : v);
}

LONG StrToLong(const char* text) {
    char buf[128];
    StrCopyN(buf, text, 127);
    return LONG(strtol(buf, nullptr, 10));
}

ULONG StrHexToUl(const char* text, const char** end) {
    char buf[128];
    StrCopyN(buf, text, 127);
    char* stop = buf;
    ULONG v = ULONG(strtoul(buf, &stop, 16));
    if (end)
        *end = text + (stop - buf);
    return v;
}

const char* StrSkipNumber(const char* text) {
    if (*text == '+' || *text == '-')
        ++text;
    if (!(*text >= '0' && *text <= '9'))
        return nullptr;
    while (*text >= '0' && *text <= '9')
        ++text;
    return text;
}

const char* StrFindOtherByte(const void* data, WORD length, BYTE byte) {
    const char* p = static_cast<const char*>(data);
    for (WORD i = 0; i < length; ++i)
        if (BYTE(p[i]) != byte)
            return p + i;
    return nullptr;
}

WORD StrCharsToBytes(const char* text, WORD count) {
    const char* p = text;
    for (WORD i = 0; i < count && *p != '\0'; ++i)
        p += isLead(p) ? 2 : 1;
    return WORD(p - text);
}

WORD StrCharCount(const char* text) {
    WORD n = 0;
    for (const char* p = text; *p != '\0'; p += isLead(p) ? 2 : 1)
        ++n;
    return n;
}

int StrIsLeadByteAt(const char* text, WORD index) {
    const char* p = text;
    const char* target = text + index;
    while (*p != '\0' && p < target)
        p += isLead(p) ? 2 : 1;
    return (p == target && *p != '\0' && isLead(p)) ? 1 : 0;
}

char* StrTrimRight(char* text) {
    char* end = text + strlen(text);
    while (end > text && isBlankOrTab(end[-1]))
        --end;
    *end = '\0';
    return end > text ? end - 1 : text;
}

int StrReplaceSuffix(char* text, const char* suffix, const char* newSuffix) {
    size_t n = strlen(text), ns = strlen(suffix), nn = strlen(newSuffix);
    if (n < ns || n < nn)
        return -1;
    if (strcasecmp(text + n - ns, suffix) != 0)
        return 0;
    memcpy(text + n - nn, newSuffix, nn);
    return 1;
}

int StrInCommaList(const char* text, const char* list) {
    const char* item = list;
    for (;;) {
        const char* end = item;
        while (*end != '\0' && *end != ',')
            end += isLead(end) ? 2 : 1;
        size_t len = size_t(end - item);
        if (len != 0) {
            if (strncasecmp(text, item, len) == 0)
                return 1;
            if (isLead(text) && strncmp(text, item, len) == 0)
                return 1;
        }
        if (*end == '\0')
            return 0;
        item = end + 1;
        while (*item == ' ')
            ++item;
    }
}

int StrIsNumberLocale(const char* text, char separator) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (isBlankOrTab(*p))
        ++p;
    if (*p == '\0')
        return 0;
    if (*p == '+' || *p == '-') {
        ++p;
        if (*p == '\0')
            return 0;
    }
    int digits = 0;
    while (isdigit(BYTE(*p))) {
        ++p;
        ++digits;
    }
    if (separator != '\0' && *p == separator) {
        ++p;
        int after = 0;
        while (isdigit(BYTE(*p))) {
            ++p;
            ++after;
        }
        if (digits == 0 && after == 0)
            return 0;
        digits += after;
    }
    if (digits == 0)
        return 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        int expDigits = 0, expValue = 0;
        while (isdigit(BYTE(*p))) {
            if (expValue < 100)
                expValue = expValue * 10 + (*p - '0');
            ++p;
            ++expDigits;
        }
        if (expDigits == 0 || expValue >= 100)
            return 0;
    }
    while (isBlankOrTab(*p))
        ++p;
    return *p == '\0' ? 1 : 0;
}

int StrToDoubleLocale(char* text, double* out) {
    char sep = PrefGetChar(PREF_DECIMAL_SEPARATOR);
    if (sep == 0 || sep == char(-1))
        sep = '.';
    if (!StrIsNumberLocale(text, sep))
        return 0;
    for (char* p = text; *p; ++p)
        if (*p == sep)
            *p = '.';
    *out = atof(text);
    for (char* p = text; *p; ++p)
        if (*p == '.')
            *p = sep;
    return 1;
}

char* StrFormatFixed(double value, int decimals, char* out) {
    out[0] = '\0';
    if (value == STR_NO_VALUE)
        return out;
    char digits[400];
    int p = 0, sign = 0;
    if (fcvt_r(value, decimals, &p, &sign, digits, sizeof digits) != 0)
        return out;
    return layoutDigits(digits, p, sign != 0, formatSeparator(), false, out);
}

char* StrFormatExp(double value, int decimals, char* out) {
    out[0] = '\0';
    if (value == STR_NO_VALUE)
        return out;
    char digits[32];
    int p = 0, sign = 0;
    if (ecvt_r(value, 15, &p, &sign, digits, sizeof digits) != 0)
        return out;
    int exponent = value != 0.0 ? p - 1 : 0;
    char* o = out;
    if (sign)
        *o++ = '-';
    *o++ = digits[0];
    if (decimals > 0) {
        *o++ = formatSeparator();
        for (int i = 1; i <= decimals && i < 15; ++i)
            *o++ = digits[i];
    }
    *o++ = 'E';
    *o++ = exponent < 0 ? '-' : '+';
    StrFromInt(exponent < 0 ? -exponent : exponent, o);
    return out;
}

char* StrFormatAuto(double value, int width, char* out) {
    out[0] = '\0';
    if (value == STR_NO_VALUE)
        return out;
    char digits[32];
    int p = 0, sign = 0;
    if (ecvt_r(value, 15, &p, &sign, digits, sizeof digits) != 0)
        return out;
    int s = sign ? 1 : 0;
    if (width - s < p || p < s - width + 2)
        return StrFormatExp(value, 1, out);
    return layoutDigits(digits, p, s != 0, formatSeparator(), true, out);
}

const WCHAR* StrWChr(const WCHAR* s, WCHAR unit) {
    for (;; ++s) {
        if (*s == unit)
            return s;
        if (*s == 0)
            return nullptr;
    }
}

int StrWCmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

SHORT StrWnCmp(const WCHAR* a, const WCHAR* b, WORD n) {
    for (WORD i = 0; i < n; ++i) {
        if (a[i] == 0 || b[i] == 0)
            return 0;
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

WCHAR* StrWCpy(WCHAR* dest, const WCHAR* src) {
    WCHAR* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

WCHAR* StrWnCpy(WCHAR* dest, const WCHAR* src, WORD n) {
    WORD i = 0;
    for (; i < n && src[i] != 0; ++i)
        dest[i] = src[i];
    for (; i < n; ++i)
        dest[i] = 0;
    return dest;
}

WCHAR* StrWCat(WCHAR* dest, const WCHAR* src) {
    StrWCpy(dest + StrWLen(dest), src);
    return dest;
}

int StrWLen(const WCHAR* s) {
    if (s == nullptr)
        return 0;
    int n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

LONG StrWAtol(const WCHAR* s) {
    char buf[257];
    int i = 0;
    for (; i < 256 && s[i] != 0; ++i)
        buf[i] = char(s[i] & 0xFF);
    buf[i] = '\0';
    return LONG(strtol(buf, nullptr, 10));
}
