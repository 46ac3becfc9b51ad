// Profile files and the Windows and OS/2 profile calls over them.
#include "platform/kernel/profile_store.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/registry_store.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace platform {

namespace {

const char* fileNameOf(ProfileFile f) {
    switch (f) {
    case ProfileFile::Windows:
        return "win.ini";
    case ProfileFile::OS2User:
        return "user.ini";
    default:
        return "system.ini";
    }
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

bool plainText(const ProfileStore::Bytes& v) {
    if (v.empty() || v.back() != 0)
        return false;
    if (v.size() == 1)
        return true;
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] < 0x20 || v[i] == 0x7F)
            return false;
    if (v.front() == ' ' || v.front() == '\t' || v[v.size() - 2] == ' ' || v[v.size() - 2] == '\t')
        return false;
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size() - 1)
               .rfind("hex:", 0) != 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Names that the file format could not hold.
bool storableName(std::string_view name, bool isKey) {
    if (name.empty() || trim(name) != name)
        return false;
    for (char c : name)
        if (uint8_t(c) < 0x20 || c == ']' || (isKey && (c == '=' || c == '[')))
            return false;
    return !isKey || name[0] != ';';
}

} // namespace

ProfileStore& ProfileStore::forFile(ProfileFile file) {
    static ProfileStore windows(ProfileFile::Windows);
    static ProfileStore user(ProfileFile::OS2User);
    static ProfileStore system(ProfileFile::OS2System);
    switch (file) {
    case ProfileFile::Windows:
        return windows;
    case ProfileFile::OS2User:
        return user;
    default:
        return system;
    }
}

void ProfileStore::resetAll() {
    for (ProfileFile f : {ProfileFile::Windows, ProfileFile::OS2User, ProfileFile::OS2System}) {
        ProfileStore& s = forFile(f);
        std::lock_guard lock(s.m_mutex);
        s.m_loaded = false;
        s.m_sections.clear();
        s.m_original.clear();
        s.m_needsBackup = s.m_unreadable = false;
    }
}

std::string ProfileStore::filePath() const {
    std::string dir = configDirectory();
    return dir.empty() ? std::string() : dir + "/" + fileNameOf(m_file);
}

void ProfileStore::loadIfNeeded() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_loadedFrom = filePath();
    m_sections.clear();
    std::string text;
    if (int error = readWholeFile(m_loadedFrom, text)) {
        if (error != ENOENT) {
            std::fprintf(stderr, "pgtview: cannot read the profile %s: %s; it is left as it is\n",
                         m_loadedFrom.c_str(), std::strerror(error));
            m_unreadable = true;
        }
        return;
    }
    std::string damage;
    m_sections = parse(text, damage);
    if (!damage.empty()) {
        std::fprintf(stderr,
                     "pgtview: the profile %s is damaged (%s); the entries before that line "
                     "are used, and the file is kept as %s.bak when next written\n",
                     m_loadedFrom.c_str(), damage.c_str(), m_loadedFrom.c_str());
        m_needsBackup = true;
        m_original = std::move(text);
    }
}

bool ProfileStore::save() {
    if (m_unreadable)
        return false;
    if (m_needsBackup) {
        if (!writeFileAtomically(m_loadedFrom + ".bak", m_original))
            return false;
        m_needsBackup = false;
        m_original.clear();
    }
    return writeFileAtomically(m_loadedFrom, serialise(m_sections));
}

ProfileStore::Section* ProfileStore::findSection(std::string_view name) {
    for (Section& s : m_sections)
        if (registryNameEquals(s.name, name))
            return &s;
    return nullptr;
}

std::optional<ProfileStore::Bytes> ProfileStore::get(std::string_view section,
                                                     std::string_view key) {
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    if (Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (registryNameEquals(e.key, key))
                return e.value;
    return std::nullopt;
}

std::vector<std::string> ProfileStore::sectionNames() {
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    std::vector<std::string> names;
    for (const Section& s : m_sections)
        names.push_back(s.name);
    return names;
}

std::optional<std::vector<std::string>> ProfileStore::keyNames(std::string_view section) {
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    std::vector<std::string> names;
    for (const Entry& e : s->entries)
        names.push_back(e.key);
    return names;
}

bool ProfileStore::set(std::string_view section, std::string_view key, const Bytes& value) {
    if (!storableName(section, false) || !storableName(key, true))
        return false;
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    Section* s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{std::string(section), {}});
        s = &m_sections.back();
    }
    bool found = false;
    for (Entry& e : s->entries) {
        if (registryNameEquals(e.key, key)) {
            e.value = value;
            found = true;
            break;
        }
    }
    if (!found)
        s->entries.push_back(Entry{std::string(key), value});
    return save();
}

bool ProfileStore::remove(std::string_view section, std::string_view key) {
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    Section* s = findSection(section);
    if (!s)
        return true;
    std::erase_if(s->entries, [&](const Entry& e) { return registryNameEquals(e.key, key); });
    return save();
}

bool ProfileStore::removeSection(std::string_view section) {
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    std::erase_if(m_sections,
                  [&](const Section& s) { return registryNameEquals(s.name, section); });
    return save();
}

std::string ProfileStore::serialise(const std::vector<Section>& sections) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const Section& s : sections) {
        if (!out.empty())
            out += '\n';
        out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries) {
            out += e.key + "=";
            if (plainText(e.value)) {
                out.append(reinterpret_cast<const char*>(e.value.data()), e.value.size() - 1);
            } else {
                out += "hex:";
                for (uint8_t b : e.value) {
                    out += digits[b >> 4];
                    out += digits[b & 15];
                }
            }
            out += '\n';
        }
    }
    return out;
}

std::vector<ProfileStore::Section> ProfileStore::parse(std::string_view text, std::string& damage) {
    damage.clear();
    std::vector<Section> sections;
    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string line = trim(raw);
        if (line.empty() || line[0] == ';')
            continue;
        auto fail = [&](const char* why) {
            damage = "line " + std::to_string(lineNumber) + ": " + why;
            return sections;
        };
        if (line.find('\0') != std::string::npos)
            return fail("a NUL byte");
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3)
                return fail("bad section line");
            std::string name = line.substr(1, line.size() - 2);
            if (!storableName(name, false))
                return fail("bad section name");
            sections.push_back(Section{name, {}});
            continue;
        }
        size_t eq = line.find('=');
        if (sections.empty())
            return fail("an entry outside a section");
        if (eq == std::string::npos)
            return fail("no '='");
        std::string key = trim(line.substr(0, eq));
        if (!storableName(key, true))
            return fail("bad key");
        std::string value = trim(line.substr(eq + 1));
        Bytes bytes;
        if (value.rfind("hex:", 0) == 0) {
            std::string_view hex(value);
            hex.remove_prefix(4);
            if (hex.size() % 2)
                return fail("odd hex data");
            for (size_t i = 0; i < hex.size(); i += 2) {
                int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
                if (hi < 0 || lo < 0)
                    return fail("bad hex data");
                bytes.push_back(uint8_t(hi << 4 | lo));
            }
        } else {
            bytes.assign(value.begin(), value.end());
            bytes.push_back(0);
        }
        auto& entries = sections.back().entries;
        bool replaced = false;
        for (Entry& e : entries)
            if (registryNameEquals(e.key, key)) {
                e.value = bytes;
                replaced = true;
            }
        if (!replaced)
            entries.push_back(Entry{key, std::move(bytes)});
    }
    return sections;
}

// --- the "intl" section from the locale --------------------------------------

namespace {

struct LocaleName {
    std::string language;  // "de"
    std::string territory; // "DE"
};

LocaleName userLocaleName() {
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    LocaleName result;
    if (!name)
        return result;
    std::string_view n(name);
    n = n.substr(0, n.find_first_of(".@"));
    size_t us = n.find('_');
    result.language = std::string(n.substr(0, us));
    if (us != std::string_view::npos)
        result.territory = std::string(n.substr(us + 1));
    if (result.language == "C" || result.language == "POSIX")
        result.language.clear();
    return result;
}

std::string languageCode(const LocaleName& l) {
    struct Map {
        const char* language;
        const char* territory; // null: any
        const char* code;
    };
    static const Map kMap[] = {
        {"en", "GB", "eng"},    {"en", nullptr, "enu"}, {"fr", "CA", "frc"},
        {"fr", nullptr, "fra"}, {"de", nullptr, "deu"}, {"it", nullptr, "ita"},
        {"es", nullptr, "esp"}, {"nl", nullptr, "nld"}, {"nb", nullptr, "nor"},
        {"nn", nullptr, "nor"}, {"no", nullptr, "nor"}, {"sv", nullptr, "sve"},
        {"da", nullptr, "dan"}, {"pt", nullptr, "ptg"}, {"fi", nullptr, "fin"},
        {"ja", nullptr, "jpn"}, {"ko", nullptr, "kor"}, {"zh", "TW", "cht"},
        {"zh", "HK", "cht"},    {"zh", nullptr, "chs"},
    };
    for (const Map& m : kMap)
        if (l.language == m.language && (!m.territory || l.territory == m.territory))
            return m.code;
    return "enu";
}

// Text of the locale in the process code page, or `fallback` when the code
// page cannot hold it.
std::string localeText(const char* utf8, const char* fallback = " ") {
    std::string out;
    if (fromUtf8Exact(utf8 ? utf8 : "", out))
        return out;
    return fallback;
}

// Win32 picture of a strftime date format.
std::string datePicture(std::string_view fmt, int& order, std::string& separator) {
    std::string out;
    order = -1;
    separator.clear();
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            if (separator.empty() && !std::isalnum(uint8_t(fmt[i])) && fmt[i] != ' ')
                separator = fmt[i];
            continue;
        }
        char c = fmt[++i];
        switch (c) {
        case 'm':
            out += "MM";
            order = order < 0 ? 0 : order;
            break;
        case 'd':
            out += "dd";
            order = order < 0 ? 1 : order;
            break;
        case 'e':
            out += "d";
            order = order < 0 ? 1 : order;
            break;
        case 'y':
            out += "yy";
            order = order < 0 ? 2 : order;
            break;
        case 'Y':
            out += "yyyy";
            order = order < 0 ? 2 : order;
            break;
        case 'b':
            out += "MMM";
            order = order < 0 ? 0 : order;
            break;
        case 'D':
            return datePicture("%m/%d/%y", order, separator);
        case 'F':
            return datePicture("%Y-%m-%d", order, separator);
        default:
            break;
        }
    }
    if (order < 0)
        order = 0;
    if (separator.empty())
        separator = "/";
    return out;
}

} // namespace

std::optional<std::string> intlProfileValue(std::string_view key) {
    locale_t loc = newlocale(LC_ALL_MASK, "", nullptr);
    if (!loc)
        loc = newlocale(LC_ALL_MASK, "C", nullptr);
    if (!loc)
        return std::nullopt;
    auto info = [&](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
    auto is = [&](const char* name) { return registryNameEquals(key, name); };
    LocaleName name = userLocaleName();
    bool posix = name.language.empty();
    std::optional<std::string> r;
    std::string decimal = localeText(info(RADIXCHAR).c_str(), ".");
    if (is("sDecimal")) {
        r = decimal.empty() ? "." : decimal;
    } else if (is("sThousand")) {
        std::string t = localeText(info(THOUSEP).c_str());
        r = t.empty() && posix ? "," : t;
    } else if (is("sList")) {
        r = decimal == "," ? ";" : ",";
    } else if (is("iCountry")) {
        std::string prefix = info(_NL_TELEPHONE_INT_PREFIX);
        r = prefix.empty() ? "1" : prefix;
    } else if (is("sCountry")) {
        std::string country = localeText(info(_NL_ADDRESS_COUNTRY_NAME).c_str(), "");
        r = country.empty() ? "United States" : country;
    } else if (is("sLanguage")) {
        r = languageCode(name);
    } else if (is("sShortDate") || is("iDate") || is("sDate")) {
        int order;
        std::string separator;
        std::string picture = datePicture(info(D_FMT), order, separator);
        r = is("sShortDate") ? picture : is("iDate") ? std::to_string(order) : separator;
    } else if (is("sTime") || is("iTime") || is("iTLZero")) {
        std::string t = info(T_FMT);
        if (t == "%r")
            t = info(T_FMT_AMPM);
        bool twelve = t.find("%I") != std::string::npos || t.find("%l") != std::string::npos;
        bool lead = t.find("%H") != std::string::npos || t.find("%I") != std::string::npos;
        std::string separator = ":";
        size_t h = t.find_first_of("HIkl");
        if (h != std::string::npos && h + 1 < t.size() && t[h + 1] != '%')
            separator = t.substr(h + 1, 1);
        r = is("sTime") ? separator : is("iTime") ? (twelve ? "0" : "1") : (lead ? "1" : "0");
    } else if (is("s1159")) {
        r = localeText(info(AM_STR).c_str(), "AM");
    } else if (is("s2359")) {
        r = localeText(info(PM_STR).c_str(), "PM");
    } else if (is("sCurrency")) {
        std::string c = info(CRNCYSTR);
        if (!c.empty() && (c[0] == '-' || c[0] == '+' || c[0] == '.'))
            c.erase(0, 1);
        r = c.empty() ? "$" : localeText(c.c_str(), "$");
    } else if (is("iCurrDigits")) {
        int digits = uint8_t(nl_langinfo_l(__FRAC_DIGITS, loc)[0]);
        r = std::to_string(digits == CHAR_MAX || digits > 9 ? 2 : digits);
    } else if (is("iCurrency")) {
        int precedes = nl_langinfo_l(__P_CS_PRECEDES, loc)[0];
        int space = nl_langinfo_l(__P_SEP_BY_SPACE, loc)[0];
        if (precedes == CHAR_MAX)
            precedes = 1;
        r = std::to_string((precedes ? 0 : 1) + (space == 1 ? 2 : 0));
    } else if (is("iNegCurr")) {
        r = "0";
    } else if (is("iDigits")) {
        r = "2";
    } else if (is("iLZero")) {
        r = "1";
    } else if (is("iMeasure")) {
        int m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc)[0];
        r = m == 2 || (posix && m != 1) ? "1" : "0";
    }
    freelocale(loc);
    return r;
}

} // namespace platform

// ---------------------------------------------------------------------------
// Windows and OS/2 calls

using namespace platform;

namespace {

ProfileStore::Bytes textBytes(const char* text) {
    ProfileStore::Bytes b(text, text + std::strlen(text));
    b.push_back(0);
    return b;
}

std::string bytesText(const ProfileStore::Bytes& b) {
    auto nul = std::find(b.begin(), b.end(), uint8_t(0));
    return std::string(b.begin(), nul);
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    list += '\0';
    return list;
}

// The Win32 rules for a string (cut to size - 1) and a list (cut to size - 2,
// ended by two NULs).
DWORD copyProfileText(const std::string& text, bool isList, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    if (!isList) {
        size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return DWORD(n);
    }
    // text ends with its own double NUL.
    if (text.size() <= size) {
        std::memcpy(buffer, text.data(), text.size());
        return DWORD(text.size() - 1);
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

LONG parseProfileInt(const std::string& text, LONG fallback) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return fallback;
    char* end;
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return 0;
    return LONG(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

bool profilesOf(HINI ini, bool writing, std::vector<ProfileStore*>& out) {
    if (ini == HINI_USERPROFILE)
        out = {&ProfileStore::forFile(ProfileFile::OS2User)};
    else if (ini == HINI_SYSTEMPROFILE)
        out = {&ProfileStore::forFile(ProfileFile::OS2System)};
    else if (ini == HINI_PROFILE)
        out = writing ? std::vector<ProfileStore*>{&ProfileStore::forFile(ProfileFile::OS2User)}
                      : std::vector<ProfileStore*>{&ProfileStore::forFile(ProfileFile::OS2User),
                                                   &ProfileStore::forFile(ProfileFile::OS2System)};
    else
        return false;
    return true;
}

// The bytes a query answers with: a value, or a name list for a null app or
// key (the lists of several profiles joined without repeats).
std::optional<ProfileStore::Bytes> prfLookup(HINI ini, PCSZ app, PCSZ key, bool& isList) {
    std::vector<ProfileStore*> stores;
    isList = !app || !key;
    if (!profilesOf(ini, false, stores))
        return std::nullopt;
    if (!isList) {
        for (ProfileStore* s : stores)
            if (auto v = s->get(app, key))
                return v;
        return std::nullopt;
    }
    std::vector<std::string> names;
    bool any = false;
    for (ProfileStore* s : stores) {
        std::vector<std::string> part;
        if (!app) {
            part = s->sectionNames();
            any = true;
        } else if (auto k = s->keyNames(app)) {
            part = *k;
            any = true;
        }
        for (const std::string& n : part)
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& m) { return registryNameEquals(m, n); }))
                names.push_back(n);
    }
    if (!any)
        return std::nullopt;
    std::string list = nameList(names);
    return ProfileStore::Bytes(list.begin(), list.end());
}

} // namespace

DWORD GetProfileStringA(LPCSTR app, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size) {
    ProfileStore& store = ProfileStore::forFile(ProfileFile::Windows);
    if (!app)
        return copyProfileText(nameList(store.sectionNames()), true, buffer, size);
    if (!key) {
        auto keys = store.keyNames(app);
        if (!keys && registryNameEquals(app, "intl"))
            keys.emplace();
        return copyProfileText(nameList(keys ? *keys : std::vector<std::string>()), true, buffer,
                               size);
    }
    if (auto v = store.get(app, key))
        return copyProfileText(bytesText(*v), false, buffer, size);
    if (registryNameEquals(app, "intl"))
        if (auto v = intlProfileValue(key))
            return copyProfileText(*v, false, buffer, size);
    std::string fallback = defaultText ? defaultText : "";
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.pop_back();
    return copyProfileText(fallback, false, buffer, size);
}

UINT GetProfileIntA(LPCSTR app, LPCSTR key, INT defaultValue) {
    if (!app || !key)
        return UINT(defaultValue);
    ProfileStore& store = ProfileStore::forFile(ProfileFile::Windows);
    if (auto v = store.get(app, key))
        return UINT(parseProfileInt(bytesText(*v), defaultValue));
    if (registryNameEquals(app, "intl"))
        if (auto v = intlProfileValue(key))
            return UINT(parseProfileInt(*v, defaultValue));
    return UINT(defaultValue);
}

BOOL WriteProfileStringA(LPCSTR app, LPCSTR key, LPCSTR text) {
    if (!app) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ProfileStore& store = ProfileStore::forFile(ProfileFile::Windows);
    bool ok = !key    ? store.removeSection(app)
              : !text ? store.remove(app, key)
                      : store.set(app, key, textBytes(text));
    if (!ok)
        SetLastError(ERROR_CANTWRITE);
    return ok ? TRUE : FALSE;
}

ULONG PrfQueryProfileString(HINI ini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG bufferMax) {
    bool isList;
    std::optional<ProfileStore::Bytes> v = prfLookup(ini, app, key, isList);
    auto* out = static_cast<char*>(buffer);
    if (!out || bufferMax == 0)
        return 0;
    if (v) {
        if (isList) {
            std::string list(v->begin(), v->end());
            return copyProfileText(list, true, out, bufferMax) + 1;
        }
        return copyProfileText(bytesText(*v), false, out, bufferMax) + 1;
    }
    if (!defaultText) {
        out[0] = '\0';
        return 0;
    }
    return copyProfileText(defaultText, false, out, bufferMax) + 1;
}

LONG PrfQueryProfileInt(HINI ini, PCSZ app, PCSZ key, LONG defaultValue) {
    bool isList;
    if (!app || !key)
        return defaultValue;
    std::optional<ProfileStore::Bytes> v = prfLookup(ini, app, key, isList);
    return v ? parseProfileInt(bytesText(*v), defaultValue) : defaultValue;
}

BOOL PrfQueryProfileData(HINI ini, PCSZ app, PCSZ key, PVOID buffer, PULONG length) {
    if (!length)
        return FALSE;
    bool isList;
    std::optional<ProfileStore::Bytes> v = prfLookup(ini, app, key, isList);
    if (!v) {
        *length = 0;
        return FALSE;
    }
    ULONG n = std::min<ULONG>(*length, ULONG(v->size()));
    if (buffer && n)
        std::memcpy(buffer, v->data(), n);
    *length = buffer ? n : 0;
    if (!buffer || n < v->size()) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    return TRUE;
}

BOOL PrfQueryProfileSize(HINI ini, PCSZ app, PCSZ key, PULONG size) {
    if (!size)
        return FALSE;
    bool isList;
    std::optional<ProfileStore::Bytes> v = prfLookup(ini, app, key, isList);
    *size = v ? ULONG(v->size()) : 0;
    return v ? TRUE : FALSE;
}

namespace {

BOOL prfWrite(HINI ini, PCSZ app, PCSZ key, const ProfileStore::Bytes* data) {
    std::vector<ProfileStore*> stores;
    if (!app || !profilesOf(ini, true, stores)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ProfileStore& store = *stores.front();
    bool ok = !key    ? store.removeSection(app)
              : !data ? store.remove(app, key)
                      : store.set(app, key, *data);
    if (!ok)
        SetLastError(ERROR_CANTWRITE);
    return ok ? TRUE : FALSE;
}

} // namespace

BOOL PrfWriteProfileString(HINI ini, PCSZ app, PCSZ key, PCSZ text) {
    if (!text)
        return prfWrite(ini, app, key, nullptr);
    ProfileStore::Bytes b = textBytes(text);
    return prfWrite(ini, app, key, &b);
}

BOOL PrfWriteProfileData(HINI ini, PCSZ app, PCSZ key, PVOID data, ULONG length) {
    if (!data)
        return prfWrite(ini, app, key, nullptr);
    auto* p = static_cast<const uint8_t*>(data);
    ProfileStore::Bytes b(p, p + length);
    return prfWrite(ini, app, key, &b);
}
