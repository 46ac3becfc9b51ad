// The preferences record.
//
// One table lists every value the player keeps: its getter kind and id,
// its registry name, default, size and whether the write-back writes it.
// Bit fields share a registry word ("Preference Flags", "Startup Flags",
// "Utilities Flags") and are merged into it on setting. The record is read
// once at start-up; setters mark change bits and only PrefWrite (no caller
// in the player) puts values back. Without a record the getters answer the
// table's defaults. International values come from the user's locale.
#include "shell/preferences.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/registry_paths.h"
#include "shell/string_utils.h"

#include <bitset>
#include <cstring>
#include <string>

namespace {

enum class Kind { Flag, Short, Long, String };
enum Word { kNoWord = -1, kPreferenceFlags, kStartupFlags, kUtilitiesFlags, kWordCount };

constexpr const char* kWordNames[kWordCount] = {"Preference Flags", "Startup Flags",
                                                "Utilities Flags"};
constexpr DWORD kWordDefaults[kWordCount] = {2, 0, 21};

struct Entry {
    Kind kind;
    PrefId id;
    const char* name; // null: not read from the registry
    DWORD def;
    const char* defText;
    WORD size; // strings: bytes of the field; numbers: 0 for 32 bits, 1 or 2 bytes kept
    bool written;
    Word word;  // bit fields: their registry word
    DWORD mask; // bit fields: the bits within it
    bool settable;
};

constexpr WORD kDir = 256;

// Flags, shorts, longs and strings, in the order of the registry reads.
constexpr Entry kEntries[] = {
    {Kind::Flag, 33, nullptr, 0, nullptr, 0, true, kPreferenceFlags, 0x10, true},
    {Kind::Flag, 34, "File Replace", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 48, "Scale CGM", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 51, "Use Color Library", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 52, "Enter Key in Data Window", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 56, "Use Black & White Palette", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 57, "Keep Overrides", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 85, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x40, true},
    {Kind::Flag, 86, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x80, true},
    {Kind::Flag, 87, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x100, true},
    {Kind::Flag, 90, "Skip Welcome", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 91, "Automatic Tour", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 96, "Keep Metafile Size", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 97, "Show Draw Ruler", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 98, "Hide Toolbox", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 101, "Choose True Colors", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 102, "Choose Draw Colors", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 104, "Show Outliner Thumbnails", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 107, "Show Text Ruler", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 112, "White Outliner", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 121, "AutoSaveEnabled", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 122, "LastOpenEnabled", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 127, "Save Sorter Bitmaps", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Flag, 128, "Skip_Preload", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Flag, 136, nullptr, 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Flag, 138, "Disable Missing Link Message", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Flag, 140, "icon_desc", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 142, "Save One Page Warning", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, PREF_ALLOW_TOUR_EDITING, "Allow Tour Editing", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Flag, 149, "Show Startup Informational Dialog", 1, nullptr, 0, true, kNoWord, 0, true},

    {Kind::Short, 30, nullptr, 0, nullptr, 0, true, kPreferenceFlags, 0x3, true},
    {Kind::Short, 31, nullptr, 0, nullptr, 0, true, kPreferenceFlags, 0x4, true},
    {Kind::Short, 50, nullptr, 0, nullptr, 0, true, kStartupFlags, 0x3, true},
    {Kind::Short, 80, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x3, true},
    {Kind::Short, 81, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x4, true},
    {Kind::Short, 82, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x8, true},
    {Kind::Short, 83, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x10, true},
    {Kind::Short, 100, nullptr, 0, nullptr, 0, true, kUtilitiesFlags, 0x200, true},
    {Kind::Short, 141, "Status Bar Mode", 0, nullptr, 0, true, kNoWord, 0, true},

    {Kind::Long, 15, "SpellOptions", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 16, "LanguageCurrent", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 17, nullptr, 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 18, nullptr, 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 53, "Current Dictionary", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 77, "My Movie Type", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 78, "My Sound Type", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 88, "Cached Masters", 2, nullptr, 2, true, kNoWord, 0, true},
    {Kind::Long, 99, "File AutoSave", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 103, "Outliner Thumbnail Size", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 106, "LastOpenCount", 5, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 109, "Speaker Note Size", 20, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 110, "Speaker Note Bullet", 1, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 111, "Speaker Note Emphasis", 0, nullptr, 2, true, kNoWord, 0, true},
    {Kind::Long, 114, "Outliner Print Size", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 115, "Usage Logging", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 116, "Shadow Color Low", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 117, "Shadow Color Hi", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 118, "Shadow BColor Low", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 119, "Shadow BColor Hi", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 120, "Shadow Pattern", 16, nullptr, 1, false, kNoWord, 0, false},
    {Kind::Long, 124, "Startup View", 0, nullptr, 1, true, kNoWord, 0, true},
    {Kind::Long, 125, "IconBar Icon Size", 2, nullptr, 1, true, kNoWord, 0, true},
    {Kind::Long, 139, nullptr, 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, 143, nullptr, 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 145, "GuidePal Remind Time", 0, nullptr, 0, true, kNoWord, 0, true},
    {Kind::Long, PREF_LANGUAGE_GROUP, "Pre VMBCS Opt Group", 1, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, PREF_CONSTANT_UNDERLINE, "Constant Underline", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 151, "UseTextOut", 0, nullptr, 0, false, kNoWord, 0, false},
    {Kind::Long, 153, "Number of Undos", 5, nullptr, 0, true, kNoWord, 0, true},

    {Kind::String, 2, "File Name", 0, "pres", 8, true, kNoWord, 0, true},
    {Kind::String, 20, "Media Directory", 0, "", kDir, false, kNoWord, 0, false},
    {Kind::String, 40, "Working Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 41, "Template Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 42, "Backup Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 45, "Tour Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 46, "Last File Open", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 47, "Masterset file", 0, "buttons.mas", kDir, true, kNoWord, 0, true},
    {Kind::String, PREF_PERSONAL_DIR, "Personal Directory", 0, "", kDir, false, kNoWord, 0, false},
    {Kind::String, 54, "Resource DLL", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 55, "Icon DLL", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 58, "My Movie Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 59, "My Sound Directory", 0, "", kDir, true, kNoWord, 0, true},
    {Kind::String, 89, "Default Outline Master", 0, "", 80, false, kNoWord, 0, false},
    {Kind::String, 108, "Speaker Note Face", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 113, "Outliner Print Face", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 126, nullptr, 0, "", 41, false, kNoWord, 0, true},
    {Kind::String, 128, "DocTessary Field 1", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 129, "DocTessary Field 2", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 130, "DocTessary Field 3", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 131, "DocTessary Field 4", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 132, "DocTessary Field 5", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 133, "DocTessary Field 6", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 134, "DocTessary Field 7", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 135, "DocTessary Field 8", 0, "", 32, true, kNoWord, 0, true},
    {Kind::String, 137, "Scan Speed", 0, "", 6, true, kNoWord, 0, true},
    {Kind::String, 148, "DemoReel Directory", 0, "", kDir, false, kNoWord, 0, false},
    {Kind::String, 152, "UILang", 0, "", 4, false, kNoWord, 0, false},
};
constexpr int kEntryCount = int(sizeof kEntries / sizeof kEntries[0]);
constexpr int kListSize = 256;
constexpr int kListNameMax = 80;

struct PrefRecord {
    DWORD words[kWordCount];
    DWORD values[kEntryCount]; // flags, shorts and longs by entry
    char text[kEntryCount][kDir];
    char importList[kListSize];
    char exportList[kListSize];
};

PrefRecord* g_record = nullptr;
// One change bit per entry and one per registry word.
std::bitset<kEntryCount + kWordCount> g_changed;
char g_fileBuffer[kDir];
char g_helpPath[kDir];

const Entry* find(Kind kind, PrefId id) {
    for (const Entry& e : kEntries)
        if (e.kind == kind && e.id == id)
            return &e;
    return nullptr;
}

int indexOf(const Entry* e) {
    return int(e - kEntries);
}

DWORD keep(const Entry& e, DWORD v) {
    if (e.kind == Kind::Long && e.size == 1)
        return v & 0xFF;
    if (e.kind == Kind::Long && e.size == 2)
        return v & 0xFFFF;
    return v;
}

// The lowest bit of a mask, to shift a bit field into place.
int shiftOf(DWORD mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

DWORD wordOf(Word w) {
    return g_record ? g_record->words[w] : kWordDefaults[w];
}

DWORD numberOf(const Entry& e) {
    if (e.word != kNoWord)
        return (wordOf(e.word) & e.mask) >> shiftOf(e.mask);
    return g_record ? g_record->values[indexOf(&e)] : e.def;
}

// International values from the user's locale (the "intl" profile section
// answers from it), read once.
struct Intl {
    bool loaded = false;
    WORD dateOrder = 0, clock24 = 0, hourLeadingZero = 0, currencyPlacement = 0;
    WORD leadingZero = 0, metric = 0;
    char dateSep = '/', timeSep = ':', thousandSep = ',', decimalSep = '.';
    char am[5] = "", pm[5] = "", country[33] = "", currency[11] = "";
    DWORD countryCode = 0, currencyDigits = 0;
};
Intl g_intl;

const Intl& intl() {
    Intl& i = g_intl;
    if (i.loaded)
        return i;
    auto text = [](const char* key, const char* def, char* out, DWORD size) {
        GetProfileStringA("intl", key, def, out, size);
    };
    auto ch = [&](const char* key, char def) {
        char buf[8];
        text(key, "", buf, sizeof buf);
        return buf[0] ? buf[0] : def;
    };
    i.dateOrder = WORD(GetProfileIntA("intl", "iDate", 0) & 3);
    i.clock24 = WORD(GetProfileIntA("intl", "iTime", 0) & 1);
    i.hourLeadingZero = WORD(GetProfileIntA("intl", "iTLZero", 0) & 1);
    i.currencyPlacement = WORD(GetProfileIntA("intl", "iCurrency", 0) & 3);
    i.leadingZero = WORD(GetProfileIntA("intl", "iLZero", 0) & 1);
    i.metric = WORD(GetProfileIntA("intl", "iMeasure", 0) == 0 ? 1 : 0);
    i.dateSep = ch("sDate", '/');
    i.timeSep = ch("sTime", ':');
    i.thousandSep = ch("sThousand", ',');
    i.decimalSep = ch("sDecimal", '.');
    text("s1159", "", i.am, sizeof i.am);
    text("s2359", "", i.pm, sizeof i.pm);
    text("sCountry", "", i.country, sizeof i.country);
    text("sCurrency", "", i.currency, sizeof i.currency);
    i.countryCode = GetProfileIntA("intl", "iCountry", 1);
    i.currencyDigits = GetProfileIntA("intl", "iCurrDigits", 2);
    i.loaded = true;
    return i;
}

bool isIntlShort(PrefId id) {
    return id == PREF_DATE_ORDER || id == PREF_CLOCK_24 || id == PREF_HOUR_LEADING_ZERO ||
           id == PREF_CURRENCY_PLACEMENT || id == PREF_LEADING_ZERO || id == PREF_METRIC;
}

const char* recentSubKey(int list) {
    static const char* const kLists[] = {"Last 5 Files", "Last 5 Create Named Chart Directories",
                                         "Last 5 Add Bitmap Directories",
                                         "Last 5 Add Movie Directories",
                                         "Last 5 Add Sound Directories"};
    return (list >= 0 && list < 5) ? kLists[list] : nullptr;
}

// Reads the value names of a sub-key into a list of NUL-terminated names
// ended by an empty one; names that do not fit are left out.
DWORD readList(HKEY key, const char* subKey, char* list) {
    memset(list, 0, kListSize);
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, subKey, 0, KEY_READ, &sub) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0, at = 0;
    for (DWORD i = 0;; ++i) {
        char name[kListNameMax + 1];
        DWORD len = sizeof name;
        if (RegEnumValueA(sub, i, name, &len, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        if (len == 0)
            break;
        if (at + len + 2 > kListSize)
            break; // keeps the ending empty name
        memcpy(list + at, name, len + 1);
        at += len + 1;
        ++count;
    }
    RegCloseKey(sub);
    return count;
}

const char* listName(const char* list, int n) {
    if (list == nullptr || n < 0)
        return nullptr;
    const char* p = list;
    for (int i = 0; i < n; ++i) {
        if (*p == '\0')
            return nullptr;
        p += strlen(p) + 1;
    }
    return *p ? p : nullptr;
}

const char* listFile(const char* subKey, const char* name) {
    g_fileBuffer[0] = '\0';
    if (name == nullptr || name[0] == '\0')
        return g_fileBuffer;
    PrefReadPlayerString(subKey, name, "", g_fileBuffer, sizeof g_fileBuffer);
    return g_fileBuffer;
}

void readSubKeyValue(const char* subKey, const char* name, const char* def, char* out,
                     DWORD size) {
    if (size == 0)
        return;
    PrefReadPlayerString(subKey, name, def, out, WORD(size > 0xFFFF ? 0xFFFF : size));
}

} // namespace

int PrefCreateRecord() {
    if (g_record == nullptr)
        g_record = static_cast<PrefRecord*>(MMAlloc(sizeof(PrefRecord), 1));
    return g_record != nullptr ? 1 : 0;
}

void PrefFreeRecord() {
    MMFree(g_record);
    g_record = nullptr;
    g_changed.reset();
}

void PrefFree() {
    PrefFreeRecord();
}

int PrefGetFlag(PrefId id) {
    const Entry* e = find(Kind::Flag, id);
    return e ? int(numberOf(*e) ? 1 : 0) : -1;
}

WORD PrefGetShort(PrefId id) {
    if (isIntlShort(id)) {
        const Intl& i = intl();
        switch (id) {
        case PREF_DATE_ORDER: return i.dateOrder;
        case PREF_CLOCK_24: return i.clock24;
        case PREF_HOUR_LEADING_ZERO: return i.hourLeadingZero;
        case PREF_CURRENCY_PLACEMENT: return i.currencyPlacement;
        case PREF_LEADING_ZERO: return i.leadingZero;
        default: return i.metric;
        }
    }
    const Entry* e = find(Kind::Short, id);
    return e ? WORD(numberOf(*e)) : WORD(0xFFFF);
}

DWORD PrefGetLong(PrefId id) {
    if (id == PREF_COUNTRY_CODE)
        return intl().countryCode;
    if (id == PREF_CURRENCY_DIGITS)
        return intl().currencyDigits & 0xFF;
    const Entry* e = find(Kind::Long, id);
    return e ? numberOf(*e) : 0xFFFFFFFFu;
}

char PrefGetChar(PrefId id) {
    const Intl& i = intl();
    switch (id) {
    case PREF_DATE_SEPARATOR: return i.dateSep;
    case PREF_TIME_SEPARATOR: return i.timeSep;
    case PREF_THOUSANDS_SEPARATOR: return i.thousandSep;
    case PREF_DECIMAL_SEPARATOR: return i.decimalSep;
    default: return char(-1);
    }
}

const char* PrefGetString(PrefId id) {
    switch (id) {
    case PREF_COUNTRY: return intl().country;
    case PREF_AM_TEXT: return intl().am;
    case PREF_PM_TEXT: return intl().pm;
    case PREF_CURRENCY: return intl().currency;
    default: break;
    }
    const Entry* e = find(Kind::String, id);
    if (e == nullptr)
        return nullptr;
    return g_record ? g_record->text[indexOf(e)] : e->defText;
}

namespace {

int setNumber(const Entry* e, DWORD value) {
    if (e == nullptr || !e->settable)
        return 0;
    if (g_record == nullptr)
        return 1; // nothing to hold the value
    if (e->word != kNoWord) {
        DWORD& w = g_record->words[e->word];
        DWORD merged = (w & ~e->mask) | ((value << shiftOf(e->mask)) & e->mask);
        if (merged != w)
            g_changed.set(size_t(kEntryCount + e->word));
        w = merged;
        return 1;
    }
    DWORD& v = g_record->values[indexOf(e)];
    value = keep(*e, value);
    if (value != v)
        g_changed.set(size_t(indexOf(e)));
    v = value;
    return 1;
}

} // namespace

int PrefSetFlag(PrefId id, int value) {
    return setNumber(find(Kind::Flag, id), value ? 1 : 0);
}

int PrefSetShort(PrefId id, WORD value) {
    if (isIntlShort(id))
        return 1;
    return setNumber(find(Kind::Short, id), value);
}

int PrefSetLong(PrefId id, DWORD value) {
    if (id == PREF_COUNTRY_CODE || id == PREF_CURRENCY_DIGITS)
        return 1;
    return setNumber(find(Kind::Long, id), value);
}

int PrefSetString(PrefId id, const char* text) {
    if (id == PREF_AM_TEXT || id == PREF_PM_TEXT || id == PREF_CURRENCY)
        return 1;
    const Entry* e = find(Kind::String, id);
    if (e == nullptr || !e->settable || text == nullptr)
        return 0;
    if (g_record == nullptr)
        return 1;
    char* field = g_record->text[indexOf(e)];
    char copy[kDir];
    StrCopyN(copy, text, WORD(e->size - 1 - (e->size == kDir ? 1 : 0)));
    if (strcmp(copy, field) != 0)
        g_changed.set(size_t(indexOf(e)));
    strcpy(field, copy);
    return 1;
}

int PrefLoad() {
    HKEY key = PrefOpenPlayerKey(nullptr, KEY_READ);
    if (key == nullptr)
        return 0;
    if (!PrefCreateRecord()) {
        RegCloseKey(key);
        return 0;
    }
    for (int w = 0; w < kWordCount; ++w)
        g_record->words[w] = PrefKeyReadDword(key, kWordNames[w], kWordDefaults[w]);
    for (int i = 0; i < kEntryCount; ++i) {
        const Entry& e = kEntries[i];
        if (e.kind == Kind::String) {
            char* field = g_record->text[i];
            if (e.name)
                PrefKeyReadString(key, e.name, e.defText, field, e.size);
            else
                StrCopyN(field, e.defText, WORD(e.size - 1));
        } else if (e.word == kNoWord) {
            g_record->values[i] = e.name ? keep(e, PrefKeyReadDword(key, e.name, e.def)) : e.def;
        }
    }
    RegCloseKey(key);
    HKEY root = PrefOpenPlayerKey(nullptr, KEY_READ);
    DWORD imports = root ? readList(root, "Import Files", g_record->importList) : 0;
    DWORD exports = root ? readList(root, "Export Files", g_record->exportList) : 0;
    if (root)
        RegCloseKey(root);
    g_record->values[indexOf(find(Kind::Long, 17))] = imports;
    g_record->values[indexOf(find(Kind::Long, 18))] = exports;
    g_changed.reset();
    return 1;
}

int PrefWrite() {
    if (g_record == nullptr)
        return 0;
    HKEY key = PrefOpenPlayerKey(nullptr, KEY_WRITE);
    if (key == nullptr)
        return 0;
    for (int w = 0; w < kWordCount; ++w)
        PrefKeyWriteDword(key, kWordNames[w], g_record->words[w],
                          g_changed.test(size_t(kEntryCount + w)));
    for (int i = 0; i < kEntryCount; ++i) {
        const Entry& e = kEntries[i];
        if (!e.written || e.word != kNoWord)
            continue;
        const char* name = e.name ? e.name : (e.id == 139 ? "Speaker Font Effect" : nullptr);
        if (name == nullptr)
            continue;
        bool changed = g_changed.test(size_t(i));
        if (e.kind == Kind::String)
            PrefKeyWriteString(key, name, g_record->text[i], changed);
        else
            PrefKeyWriteDword(key, name, g_record->values[i], changed);
    }
    RegCloseKey(key);
    g_changed.reset();
    return 1;
}

int PrefReadRecentFile(int list, int n, int last, char* buffer, DWORD size, HKEY* key) {
    const char* sub = recentSubKey(list);
    if (sub == nullptr || key == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    if (n == last && *key == nullptr)
        *key = PrefOpenPlayerKey(sub, KEY_READ);
    int ok = 0;
    if (*key != nullptr) {
        std::string name = "LastOpen" + std::to_string(n + 1);
        DWORD len = size, type = 0;
        if (RegQueryValueExA(*key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                             &len) == ERROR_SUCCESS &&
            type == REG_SZ)
            ok = 1;
        else
            buffer[0] = '\0';
        buffer[size - 1] = '\0';
    }
    if (n == 0 && *key != nullptr) {
        RegCloseKey(*key);
        *key = nullptr;
    }
    return ok;
}

int PrefWriteRecentFile(int list, int n, int last, const char* text, HKEY* key) {
    const char* sub = recentSubKey(list);
    if (sub == nullptr || key == nullptr || text == nullptr)
        return 0;
    if (*key == nullptr) {
        std::string path = std::string(PREF_PLAYER_KEY) + "\\" + sub;
        PrefRegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), key);
    }
    int ok = 0;
    if (*key != nullptr) {
        std::string name = "LastOpen" + std::to_string(n + 1);
        ok = RegSetValueExA(*key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            DWORD(strlen(text) + 1)) == ERROR_SUCCESS;
    }
    if (n == last && *key != nullptr) {
        RegCloseKey(*key);
        *key = nullptr;
    }
    return ok;
}

void PrefMapFaceName(const char* face, char* out, DWORD size) {
    if (size == 0)
        return;
    WORD lang = IntlGetLanguageId();
    DWORD limit = size - 1 < 32 ? size - 1 : 32;
    if (lang >= 30 && lang <= 33) {
        char buf[kDir];
        PrefReadPlayerString("Font Mapping", face, face, buf, sizeof buf);
        StrCopyN(out, buf, WORD(limit));
    } else {
        StrCopyN(out, face, WORD(limit));
    }
}

int PrefGetFontMapping(const char* face, char* out, DWORD size) {
    if (size == 0)
        return 0;
    char buf[kDir];
    PrefReadPlayerString("Font Mapping", face, "", buf, sizeof buf);
    DWORD limit = size - 1 < 32 ? size - 1 : 32;
    StrCopyN(out, buf, WORD(limit));
    return strlen(buf) > limit ? 1 : 0;
}

void PrefGetKinsoku(char* begin, char* end) {
    readSubKeyValue("Kinsoku", "Begin Kinsoku", "", begin, 160);
    readSubKeyValue("Kinsoku", "End Kinsoku", "", end, 160);
}

int PrefGetDictFile(const char* name, char* out, DWORD size) {
    readSubKeyValue("Dictionary Files", name, "", out, size);
    return size ? int(strlen(out)) : 0;
}

int PrefGetIconBarInfo(const char* name, char* out, DWORD size) {
    readSubKeyValue("Icon Bar Information", name, "", out, size);
    return size ? int(strlen(out)) : 0;
}

int PrefSetIconBarInfo(const char* name, const char* text) {
    std::string path = std::string(PREF_PLAYER_KEY) + "\\Icon Bar Information";
    HKEY key = nullptr;
    if (!PrefRegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key))
        return 0;
    RegCloseKey(key);
    return PrefPlayerKeySetString("Icon Bar Information", name, text);
}

const char* PrefGetImportName(int n) {
    return g_record ? listName(g_record->importList, n) : nullptr;
}

const char* PrefGetExportName(int n) {
    return g_record ? listName(g_record->exportList, n) : nullptr;
}

const char* PrefGetImportFile(int n) {
    return listFile("Import Files", PrefGetImportName(n));
}

const char* PrefGetExportFile(int n) {
    return listFile("Export Files", PrefGetExportName(n));
}

int PrefLinkErrorsDisabled() {
    char buf[16] = "";
    DWORD size = sizeof buf;
    if (!PrefRegGetString(HKEY_CURRENT_USER, "SOFTWARE\\Varlo\\Components\\Chart\\2.0",
                          "DisableLinkErrors", buf, &size))
        return 0;
    return (buf[0] == 'y' || buf[0] == 'Y') ? 1 : 0;
}

const char* PrefGetHelpPath(const char* name) {
    char dir[kDir] = "";
    DWORD size = sizeof dir - 1;
    if (name == nullptr ||
        !PrefRegGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varlo\\Components\\Help", name, dir,
                          &size))
        return nullptr;
    dir[kDir - 1] = '\0';
    StrCopyN(g_helpPath, dir, kDir - 1);
    PathAppend(g_helpPath, name);
    return PathExists(g_helpPath) ? g_helpPath : nullptr;
}

const char* PrefGetDefaultMaster() {
    if (g_record == nullptr)
        return nullptr;
    char* field = g_record->text[indexOf(find(Kind::String, 89))];
    if (field[0] == '\0')
        LoadStringA(ErrResourceModule(), 9066, field, 80);
    return field;
}

void PrefReloadIntl() {
    g_intl = Intl();
}

const char* PrefPlayerKeyName() {
    return PREF_PLAYER_KEY;
}

const char* PrefProductName() {
    return "Presentation Player";
}
