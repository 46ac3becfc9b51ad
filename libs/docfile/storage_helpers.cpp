// Mode words, name conversion and exclusion lists.
#include "libs/docfile/storage_helpers.h"

#include "libs/docfile/file_lock_bytes.h"

#include <cstring>

namespace docfile {

HRESULT CfValidateMode(DWORD m) {
    if ((m & 3) > 2 || (m & 0x70) > 0x40 || (m & 0xFBF8EF8Cu))
        return STG_E_INVALIDFLAG;
    if (m & STGM_PRIORITY)
        return STG_E_INVALIDFUNCTION;
    if (m & STGM_TRANSACTED)
        return STG_E_INVALIDFUNCTION;
    if ((m & STGM_CREATE) && (m & STGM_CONVERT))
        return STG_E_INVALIDFLAG;
    DWORD share = m & 0x70;
    if ((m & 3) != STGM_READ) {
        if (share != STGM_SHARE_EXCLUSIVE)
            return STG_E_INVALIDFLAG;
    } else if (share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE) {
        return STG_E_INVALIDFLAG;
    }
    return S_OK;
}

uint16_t CfModeFromStgm(DWORD m) {
    uint16_t r = 0;
    DWORD share = m & 0x70;
    if (m & STGM_TRANSACTED) {
        r |= CFM_TRANSACTED;
        if (!(m & STGM_PRIORITY) && share != 0x10 && share != 0x20)
            r |= CFM_TRANSACTEDSHARED;
    }
    switch (m & 3) {
    case 0:
        r |= CFM_READ;
        break;
    case 1:
        r |= CFM_WRITE;
        break;
    default:
        r |= CFM_READ | CFM_WRITE;
        break;
    }
    if (share == 0x10)
        r |= CFM_DENYREAD | CFM_DENYWRITE;
    else if (share == 0x20)
        r |= CFM_DENYWRITE;
    else if (share == 0x30)
        r |= CFM_DENYREAD;
    if (m & STGM_PRIORITY)
        r |= CFM_PRIORITY;
    return r;
}

DWORD CfStgmFromMode(uint16_t mode) {
    DWORD r = 0;
    if ((mode & CFM_READ) && (mode & CFM_WRITE))
        r = STGM_READWRITE;
    else if (mode & CFM_WRITE)
        r = STGM_WRITE;
    uint16_t deny = mode & (CFM_DENYREAD | CFM_DENYWRITE);
    r |= deny == (CFM_DENYREAD | CFM_DENYWRITE) ? STGM_SHARE_EXCLUSIVE
         : deny == CFM_DENYREAD                 ? STGM_SHARE_DENY_READ
         : deny == CFM_DENYWRITE                ? STGM_SHARE_DENY_WRITE
                                                : STGM_SHARE_DENY_NONE;
    if (mode & CFM_TRANSACTED)
        r |= STGM_TRANSACTED;
    if (mode & CFM_PRIORITY)
        r |= STGM_PRIORITY;
    return r;
}

HRESULT CfCheckOpenConflict(const std::vector<uint16_t>& openSameName, uint16_t mode,
                            uint16_t parentMode) {
    uint16_t asked = (parentMode & CFM_TRANSACTED) ? CFM_READ : (CFM_READ | CFM_WRITE);
    if (mode & asked & ~parentMode)
        return STG_E_INVALIDFLAG;
    if ((parentMode & (CFM_DENYREAD | CFM_DENYWRITE)) & ~(mode & (CFM_DENYREAD | CFM_DENYWRITE)))
        return STG_E_INVALIDFLAG;
    for (uint16_t other : openSameName) {
        // Deny bits sit two places above the access bits they deny.
        if (((other >> 2) & mode & (CFM_READ | CFM_WRITE)) ||
            ((mode >> 2) & other & (CFM_READ | CFM_WRITE)))
            return STG_E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT CfValidateName(const char* name) {
    if (name == nullptr)
        return STG_E_INVALIDPOINTER;
    size_t n = strnlen(name, 32);
    if (n >= 32)
        return STG_E_INVALIDNAME;
    for (size_t i = 0; i < n; ++i)
        if (std::strchr("\\/:!", name[i]))
            return STG_E_INVALIDNAME;
    return S_OK;
}

CfEntryName cfNameFromNarrow(const char* name) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    while (*p && out.size() < 31) {
        unsigned c = *p;
        unsigned len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len != 0;
        for (unsigned i = 1; ok && i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            // Not UTF-8: the byte stands for itself.
            out.push_back(char16_t(c));
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            if (out.size() + 2 > 31)
                break;
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        p += len;
    }
    return CfEntryName::fromUtf16(out);
}

std::string cfNameToNarrow(std::u16string_view name, size_t limit) {
    std::string out;
    for (size_t i = 0; i < name.size() && name[i] != 0; ++i) {
        uint32_t cp = name[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        char buf[4];
        size_t n;
        if (cp < 0x80) {
            buf[0] = char(cp);
            n = 1;
        } else if (cp < 0x800) {
            buf[0] = char(0xC0 | (cp >> 6));
            buf[1] = char(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            buf[0] = char(0xE0 | (cp >> 12));
            buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = char(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            buf[0] = char(0xF0 | (cp >> 18));
            buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = char(0x80 | (cp & 0x3F));
            n = 4;
        }
        if (out.size() + n + 1 > limit)
            break;
        out.append(buf, n);
    }
    return out;
}

std::vector<CfEntryName> CfSnbToWide(SNB list) {
    std::vector<CfEntryName> out;
    for (; list && *list; ++list)
        out.push_back(cfNameFromNarrow(*list));
    return out;
}

bool CfNameNotExcluded(const CfEntryName& name, const std::vector<CfEntryName>& list) {
    for (const CfEntryName& n : list)
        if (cfCompareNames(n, name) == 0)
            return false;
    return true;
}

char* cfTaskString(const std::string& s) {
    auto* p = static_cast<char*>(cfTaskAlloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

} // namespace docfile
