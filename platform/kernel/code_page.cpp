// The process code page and the conversions over glibc iconv.
//
// Invalid input never stops a conversion: the offending character (one
// byte, or a lead and trail byte pair, or one UTF-16 unit or pair) is
// skipped and a replacement written in the target encoding. Bytes that
// 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code
// points of the same value, as Windows does, so they survive a round trip.
#include "platform/kernel/code_page.h"

#include "platform/win32/kernel.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <map>
#include <utility>

namespace platform {

namespace {

constexpr UINT kUtf16 = 1200; // internal tag: UTF-16LE, never a process code page

std::atomic<UINT> g_processCodePage{1252};

const char* iconvName(UINT cp) {
    switch (cp) {
    case 437:
        return "CP437";
    case 850:
        return "CP850";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1252:
        return "CP1252";
    case 20127:
        return "ASCII";
    case 65001:
        return "UTF-8";
    case kUtf16:
        return "UTF-16LE";
    default:
        return nullptr;
    }
}

UINT effective(UINT cp) {
    if (cp == CP_ACP)
        return processCodePage();
    if (cp == CP_OEMCP)
        return GetOEMCP();
    return cp;
}

// One descriptor per direction and thread: iconv_t keeps state.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : m_open)
            iconv_close(cd);
    }
    iconv_t get(UINT from, UINT to) {
        auto key = std::make_pair(from, to);
        auto it = m_open.find(key);
        if (it != m_open.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
            return it->second;
        }
        iconv_t cd = iconv_open(iconvName(to), iconvName(from));
        if (cd == iconv_t(-1))
            return cd;
        m_open.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<UINT, UINT>, iconv_t> m_open;
};

// The cache goes with its thread, but code may still convert names after
// that (static destructors at exit run after the main thread's cache is
// gone): then each conversion opens and closes its own descriptor.
struct CacheSlot {
    IconvCache* cache = nullptr;
    bool gone = false;
};
thread_local CacheSlot t_slot; // trivially destructible: readable to the end
struct SlotReaper {
    ~SlotReaper() {
        delete t_slot.cache;
        t_slot.cache = nullptr;
        t_slot.gone = true;
    }
};
thread_local SlotReaper t_reaper;

class Descriptor {
public:
    Descriptor(UINT from, UINT to) {
        if (!t_slot.gone) {
            (void)&t_reaper; // constructs it, so the cache is freed with the thread
            if (!t_slot.cache)
                t_slot.cache = new IconvCache;
            m_cd = t_slot.cache->get(from, to);
        } else {
            m_cd = iconv_open(iconvName(to), iconvName(from));
            m_owned = true;
        }
    }
    ~Descriptor() {
        if (m_owned && m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd = iconv_t(-1);
    bool m_owned = false;
};

// Bytes of the character at `p` that could not be converted.
size_t invalidLength(UINT from, const unsigned char* p, size_t left) {
    if (from == kUtf16) {
        if (left < 2)
            return left;
        unsigned unit = p[0] | (p[1] << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
            unsigned next = p[2] | (p[3] << 8);
            if (next >= 0xDC00 && next < 0xE000)
                return 4;
        }
        return 2;
    }
    if (from == CP_UTF8) {
        size_t len = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 1;
        if (p[0] > 0xF4 || len > left)
            return 1;
        for (size_t i = 1; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return 1;
        return len;
    }
    if (isDoubleByteCodePage(from) && isLeadByte(from, p[0]) && left >= 2)
        return 2;
    return 1;
}

// The code points that 1252 leaves undefined map to the bytes of the same
// value and back.
bool undefinedIn1252(char32_t c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// The one code point of an unconvertible UTF-8 or UTF-16 character, or 0.
char32_t codePointAt(UINT from, const unsigned char* p, size_t len) {
    if (from == kUtf16 && len == 2)
        return char32_t(p[0] | (p[1] << 8));
    if (from == CP_UTF8 && len == 2)
        return char32_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
    return 0;
}

void appendCodePoint(UINT to, char32_t c, std::string& out) {
    if (to == kUtf16) {
        out.push_back(char(c & 0xFF));
        out.push_back(char((c >> 8) & 0xFF));
    } else if (to == CP_UTF8) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

struct Conversion {
    std::string bytes;
    bool replaced = false; // some input had no counterpart
};

// Converts `in` from one encoding to another. `replacement` is what a
// character without a counterpart becomes when the target is a code page.
bool convert(UINT from, UINT to, std::string_view in, std::string_view replacement,
             Conversion& result) {
    const Descriptor descriptor(from, to);
    iconv_t cd = descriptor.get();
    if (cd == iconv_t(-1))
        return false;
    std::string& out = result.bytes;
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, size_t(dst - buffer));
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a character cut off at the end).
        auto* p = reinterpret_cast<const unsigned char*>(src);
        size_t skip = invalidLength(from, p, srcLeft);
        if (from == 1252 && skip == 1 && (to == kUtf16 || to == CP_UTF8)) {
            appendCodePoint(to, char32_t(p[0]), out);
        } else if (to == 1252 && undefinedIn1252(codePointAt(from, p, skip))) {
            out.push_back(char(codePointAt(from, p, skip)));
        } else {
            result.replaced = true;
            if (to == kUtf16 || to == CP_UTF8)
                appendCodePoint(to, U'\uFFFD', out);
            else
                out.append(replacement);
        }
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, size_t(dst - buffer));
    return true;
}

std::string convertOrCopy(UINT from, UINT to, std::string_view in) {
    if (from == to || !iconvName(from) || !iconvName(to))
        return std::string(in);
    Conversion c;
    if (!convert(from, to, in, "?", c))
        return std::string(in);
    return std::move(c.bytes);
}

} // namespace

void setProcessCodePage(UINT codePage) {
    if (isSupportedCodePage(codePage) && codePage != CP_UTF8)
        g_processCodePage = codePage;
}

UINT processCodePage() {
    return g_processCodePage;
}

UINT codePageForLanguage(std::string_view code) {
    if (code.size() < 2)
        return 1252;
    char a = char(code[0] & ~0x20), b = char(code[1] & ~0x20);
    auto is = [&](const char* s) { return a == s[0] && b == s[1]; };
    if (is("JA") || is("JP"))
        return 932;
    if (is("KO") || is("KR"))
        return 949;
    if (is("ZH") || is("CN") || is("SC"))
        return 936;
    if (is("TW") || is("ZT") || is("TC"))
        return 950;
    return 1252;
}

bool isSupportedCodePage(UINT cp) {
    return cp != kUtf16 && iconvName(cp) != nullptr;
}

bool isDoubleByteCodePage(UINT cp) {
    return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

bool isLeadByte(UINT cp, BYTE b) {
    switch (cp) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

std::string toUtf8(std::string_view text, UINT codePage) {
    return convertOrCopy(effective(codePage), CP_UTF8, text);
}

std::string fromUtf8(std::string_view utf8, UINT codePage) {
    return convertOrCopy(CP_UTF8, effective(codePage), utf8);
}

bool fromUtf8Exact(std::string_view utf8, std::string& out, UINT codePage) {
    UINT cp = effective(codePage);
    if (cp == CP_UTF8) {
        Conversion check;
        if (!convert(CP_UTF8, kUtf16, utf8, "", check) || check.replaced)
            return false;
        out.assign(utf8);
        return true;
    }
    Conversion c;
    if (!iconvName(cp) || !convert(CP_UTF8, cp, utf8, "?", c) || c.replaced)
        return false;
    out = std::move(c.bytes);
    return true;
}

bool isDesktopUtf8(std::string_view text) {
    if (isDoubleByteCodePage(processCodePage()))
        return false;
    bool beyondAscii = false;
    for (size_t i = 0; i < text.size();) {
        BYTE b = BYTE(text[i]);
        int more = b < 0x80            ? 0
                   : (b & 0xE0) == 0xC0 ? 1
                   : (b & 0xF0) == 0xE0 ? 2
                   : (b & 0xF8) == 0xF0 ? 3
                                        : -1;
        if (more < 0 || (more == 1 && b < 0xC2) || (more > 0 && i + size_t(more) >= text.size()))
            return false;
        for (int k = 1; k <= more; ++k)
            if ((BYTE(text[i + size_t(k)]) & 0xC0) != 0x80)
                return false;
        beyondAscii = beyondAscii || more > 0;
        i += size_t(more) + 1;
    }
    return beyondAscii;
}

std::string nativeName(std::string_view utf8) {
    std::string out;
    if (fromUtf8Exact(utf8, out))
        return out;
    return std::string(utf8);
}

std::string hostName(std::string_view native) {
    if (isDesktopUtf8(native))
        return std::string(native);
    return toUtf8(native);
}

std::u16string toUtf16(std::string_view text, UINT codePage) {
    UINT cp = effective(codePage);
    Conversion c;
    if (!iconvName(cp) || !convert(cp, kUtf16, text, "", c))
        return {};
    std::u16string out(c.bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(uint8_t(c.bytes[2 * i]) | (uint8_t(c.bytes[2 * i + 1]) << 8));
    return out;
}

std::string fromUtf16(std::u16string_view text, UINT codePage) {
    UINT cp = effective(codePage);
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t u : text) {
        in.push_back(char(u & 0xFF));
        in.push_back(char(u >> 8));
    }
    Conversion c;
    if (!iconvName(cp) || !convert(kUtf16, cp, in, "?", c))
        return {};
    return std::move(c.bytes);
}

void writeStderr(std::string_view text) {
    std::string utf8 = toUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

} // namespace platform

// ---------------------------------------------------------------------------
// Win32 calls

using platform::processCodePage;

UINT GetACP() {
    return processCodePage();
}

UINT GetOEMCP() {
    UINT cp = processCodePage();
    return cp == 1252 ? 437 : cp;
}

BOOL IsDBCSLeadByte(BYTE c) {
    return platform::isLeadByte(processCodePage(), c);
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c) {
    return platform::isLeadByte(platform::effective(codePage), c);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wideChar, int wideCharLength) {
    UINT cp = platform::effective(codePage);
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideCharLength < 0 ||
        (wideCharLength > 0 && !wideChar) || !platform::isSupportedCodePage(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : size_t(multiByteLength);
    platform::Conversion c;
    if (!platform::convert(cp, platform::kUtf16, std::string_view(multiByte, length), "", c)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (c.replaced && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    int needed = int(c.bytes.size() / 2);
    if (wideCharLength == 0)
        return needed;
    if (needed > wideCharLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i)
        wideChar[i] = char16_t(uint8_t(c.bytes[2 * i]) | (uint8_t(c.bytes[2 * i + 1]) << 8));
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wideChar, int wideCharLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    UINT cp = platform::effective(codePage);
    if (!wideChar || wideCharLength == 0 || wideCharLength < -1 || multiByteLength < 0 ||
        (multiByteLength > 0 && !multiByte) || !platform::isSupportedCodePage(cp) ||
        (cp == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = wideCharLength;
    if (wideCharLength == -1) {
        length = 0;
        while (wideChar[length])
            ++length;
        ++length;
    }
    std::string in;
    in.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        in.push_back(char(wideChar[i] & 0xFF));
        in.push_back(char(wideChar[i] >> 8));
    }
    std::string replacement = defaultChar ? std::string(defaultChar) : std::string("?");
    platform::Conversion c;
    if (!platform::convert(platform::kUtf16, cp, in, replacement, c)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = c.replaced ? TRUE : FALSE;
    int needed = int(c.bytes.size());
    if (multiByteLength == 0)
        return needed;
    if (needed > multiByteLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByte, c.bytes.data(), size_t(needed));
    return needed;
}
