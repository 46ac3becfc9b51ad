// String sessions: opening a session for a character set, country and
// language picks one table per type from the table file; closing unbinds
// their converter modules (the tables themselves stay in shared memory).
// Also the code page <-> CSID map and the country and language maps that
// choose tables.
#include "strlib_internal.h"

#include <algorithm>
#include <new>

namespace strlib {
namespace {

// Slot order of the table types in the session record.
constexpr int kSlotTypes[kQxTableSlots] = {2, 3,  1,  4,  16, 5,  6,  7,  8,
                                           9, 10, 11, 12, 13, 14, 15, 17, 18};
// The substitute for a UCS-2 session has to be two bytes per unit, hence a separate array from the
// byte form below.
const uint8_t kWideQuestion[4] = {'?', 0, 0, 0};
const char kQuestion[2] = {'?', 0};

// A telephone-style country number and the two letters stored in table records. "**" stands for
// any country.
struct CountryIso {
    uint16_t number;
    char iso[3];
};
// Must stay sorted by number, because the lookup is a binary search. Repeated numbers such as 33
// are allowed as the search lands on the first of them.
constexpr CountryIso kCountries[] = {
    {1, "US"},   {2, "CA"},   {7, "RU"},   {20, "**"},  {27, "GB"},  {30, "**"},  {31, "NL"},
    {32, "**"},  {33, "FR"},  {33, "FR"},  {33, "FR"},  {34, "ES"},  {36, "HU"},  {38, "YU"},
    {39, "IT"},  {39, "IT"},  {39, "IT"},  {40, "RO"},  {41, "**"},  {41, "**"},  {42, "CZ"},
    {43, "**"},  {44, "GB"},  {45, "DK"},  {46, "SE"},  {47, "NO"},  {48, "PL"},  {49, "DE"},
    {51, "**"},  {52, "ES"},  {53, "US"},  {54, "ES"},  {55, "PT"},  {56, "ES"},  {57, "ES"},
    {58, "ES"},  {60, "**"},  {61, "GB"},  {62, "**"},  {63, "**"},  {64, "**"},  {65, "SG"},
    {66, "TH"},  {81, "JP"},  {82, "KR"},  {86, "CN"},  {90, "TR"},  {91, "**"},  {92, "**"},
    {94, "**"},  {98, "**"},  {212, "**"}, {213, "**"}, {216, "**"}, {218, "**"}, {221, "**"},
    {225, "**"}, {231, "**"}, {234, "**"}, {237, "**"}, {241, "**"}, {251, "**"}, {254, "**"},
    {264, "**"}, {265, "**"}, {297, "**"}, {351, "PT"}, {352, "**"}, {353, "GB"}, {354, "IS"},
    {357, "**"}, {358, "FI"}, {359, "BG"}, {381, "SP"}, {385, "HR"}, {386, "SI"}, {387, "HR"},
    {389, "HR"}, {421, "CZ"}, {422, "SK"}, {501, "**"}, {502, "**"}, {503, "**"}, {504, "ES"},
    {505, "ES"}, {506, "ES"}, {507, "ES"}, {509, "ES"}, {591, "ES"}, {592, "ES"}, {593, "ES"},
    {595, "ES"}, {596, "ES"}, {597, "**"}, {598, "ES"}, {599, "**"}, {670, "**"}, {671, "**"},
    {675, "**"}, {679, "**"}, {684, "US"}, {687, "**"}, {689, "**"}, {852, "HK"}, {886, "TW"},
    {962, "**"}, {964, "**"}, {965, "**"}, {966, "**"}, {967, "**"}, {968, "**"}, {971, "**"},
    {972, "**"}, {973, "**"}, {974, "**"},
};
// The row count is pinned, so a row dropped or added by accident stops the build; change it
// together with the table.
static_assert(std::size(kCountries) == 115);

struct LangIso {
    uint8_t primary, sub;
    char country[3], language[3];
};
// The row with sub 0 is the fallback for its primary language, and the very first row is the
// fallback for everything else, so neither may be moved or removed lightly.
constexpr LangIso kLanguages[] = {
    {0, 0, "US", "en"},  {1, 0, "SA", "ar"},  {2, 0, "BG", "bg"},  {3, 0, "ES", "ca"},
    {4, 0, "TW", "zh"},  {4, 1, "TW", "zh"},  {4, 2, "CN", "zh"},  {4, 3, "HK", "zh"},
    {4, 4, "SG", "zh"},  {5, 0, "CZ", "cs"},  {6, 0, "DK", "da"},  {7, 0, "DE", "de"},
    {7, 1, "DE", "de"},  {7, 2, "CH", "de"},  {7, 3, "AT", "de"},  {8, 0, "GR", "el"},
    {9, 0, "US", "en"},  {9, 1, "US", "en"},  {9, 2, "GB", "en"},  {9, 3, "AU", "en"},
    {9, 4, "CA", "en"},  {9, 5, "NZ", "en"},  {9, 6, "IE", "en"},  {10, 0, "ES", "es"},
    {10, 1, "ES", "es"}, {10, 2, "MX", "es"}, {10, 3, "ES", "e2"}, {11, 0, "FI", "fi"},
    {12, 0, "FR", "fr"}, {12, 1, "FR", "fr"}, {12, 2, "BE", "fr"}, {12, 3, "CA", "fr"},
    {12, 4, "CH", "fr"}, {13, 0, "IL", "iw"}, {14, 0, "HU", "hu"}, {15, 0, "IS", "is"},
    {16, 0, "IT", "it"}, {16, 1, "IT", "it"}, {16, 2, "CH", "it"}, {17, 0, "JP", "ja"},
    {18, 0, "KR", "ko"}, {19, 0, "NL", "nl"}, {19, 1, "NL", "nl"}, {19, 2, "BE", "nl"},
    {20, 0, "NO", "no"}, {21, 0, "PL", "pl"}, {22, 0, "PT", "pt"}, {22, 1, "PT", "pt"},
    {22, 2, "BR", "pt"}, {23, 0, "IT", "rm"}, {24, 0, "RO", "ro"}, {25, 0, "RU", "ru"},
    {26, 0, "HR", "hr"}, {27, 0, "SK", "sk"}, {28, 0, "AL", "sq"}, {29, 0, "SE", "sv"},
    {30, 0, "TH", "th"}, {31, 0, "TR", "tr"}, {32, 0, "PK", "ur"}, {33, 0, "ID", "en"},
    {34, 0, "UA", "uk"}, {35, 0, "BY", "be"}, {36, 0, "SI", "sl"}, {37, 0, "EE", "et"},
    {38, 0, "LV", "lv"}, {39, 0, "LT", "lt"}, {41, 0, "IR", "fa"}, {45, 0, "ES", "eu"},
    {54, 0, "ZA", "af"},
};

// Splits a language id into a primary part (low six bits) and a sub part (bits 10 and up), then
// tries the exact pair, the primary with sub 0, and finally the first row, so there is always an
// answer. 0x0C07 gives primary 7 and sub 3, hence AT and de; 0x0828 gives primary 40, which has no
// row, hence US and en.
const LangIso& languageOf(uint16_t id) {
    uint32_t primary = id & 0x3F, sub = id >> 10;
    // Out-of-range parts are treated as 0 instead of failing: 0x2009 has sub 8, so it is looked up
    // as plain primary 9.
    if (primary >= 55)
        primary = 0;
    if (sub >= 8)
        sub = 0;
    auto find = [](uint32_t p, uint32_t s) -> const LangIso* {
        for (const LangIso& l : kLanguages)
            if (l.primary == p && l.sub == s)
                return &l;
        return nullptr;
    };
    if (const LangIso* l = find(primary, sub))
        return *l;
    if (const LangIso* l = find(primary, 0))
        return *l;
    return kLanguages[0];
}

struct CodePageCsid {
    uint16_t cp, csid;
};
// Order matters for the way back from CSID to code page, which takes the first row that matches:
// 27 gives 936, not 1381 or 1386, and 18 gives 932, not 942.
constexpr CodePageCsid kCodePages[] = {
    {37, 64},    {256, 3237},  {259, 3238},  {273, 65},    {274, 3239},  {275, 3240},  {277, 76},
    {278, 66},   {280, 67},    {281, 3241},  {282, 3242},  {284, 68},    {285, 69},    {290, 70},
    {297, 71},   {361, 3243},  {382, 3245},  {383, 3246},  {384, 3247},  {385, 3248},  {386, 3249},
    {387, 3250}, {388, 3251},  {389, 3252},  {390, 3253},  {391, 3254},  {392, 3255},  {393, 3256},
    {394, 3257}, {395, 3258},  {423, 3259},  {424, 3260},  {437, 8},     {500, 72},    {737, 3296},
    {775, 3297}, {803, 3261},  {813, 38},    {819, 32},    {850, 9},     {851, 1},     {852, 2},
    {853, 3},    {855, 10},    {856, 3072},  {857, 4},     {860, 11},    {861, 12},    {862, 5},
    {863, 13},   {864, 6},     {865, 14},    {866, 7},     {869, 15},    {870, 3262},  {871, 3263},
    {874, 144},  {875, 3264},  {880, 3265},  {891, 19},    {899, 17},    {905, 3266},  {912, 33},
    {915, 36},   {916, 39},    {920, 40},    {921, 87},    {930, 73},    {931, 74},    {932, 18},
    {934, 3282}, {935, 3274},  {936, 27},    {937, 3273},  {938, 3269},  {939, 75},    {942, 18},
    {944, 3281}, {948, 3268},  {949, 24},    {950, 26},    {1002, 3232}, {1003, 3233}, {1004, 3073},
    {1008, 37},  {1025, 3234}, {1026, 3235}, {1028, 3236}, {1047, 77},   {1200, 160},  {1250, 80},
    {1251, 81},  {1252, 82},   {1253, 83},   {1254, 84},   {1255, 85},   {1256, 86},   {1257, 87},
    {1381, 27},  {1386, 27},
};
static_assert(std::size(kCodePages) == 100);

} // namespace

// Turns a table type into its index in the session's array; the two differ, as type 1 sits at
// index 2 and type 16 at index 4. A type without a slot gives -1.
int slotOf(int type) {
    for (int i = 0; i < kQxTableSlots; ++i)
        if (kSlotTypes[i] == type)
            return i;
    return -1;
}

// Returns a reference so callers can fill or clear the slot in place. The type is not checked
// here: it must be 1 to 18, or the index would be -1.
const uint8_t*& slot(qxSTRSession* s, int type) {
    return s->tables[slotOf(type)];
}

// Gives the prefix byte that marks a double-byte character of this set in multi-byte text, or 0
// when the set is not double-byte. By the code page map, 18 is code page 932, 24 is 949, 26 is 950
// and 27 is 936.
uint8_t dbcsGroup(uint16_t csid) {
    switch (csid) {
    case 18:
    case 97:
        return 0x10;
    case 24:
    case 61445:
        return 0x11;
    case 26:
    case 61441:
    case 61442:
        return 0x12;
    case 27:
    case 61443:
    case 61444:
    case 61446:
        return 0x13;
    default:
        return 0;
    }
}

// Opens a session tied to no country or language. Passing "**" for both means the open call never
// tries to read a country number.
uint32_t openSession(qxSTRSession** out, uint16_t csid) {
    static const char any[3] = "**";
    return qxSTROpenStrSession(out, any, any, csid);
}

} // namespace strlib

using namespace strlib;

// Only the low 16 bits of the number count. Null or an unlisted number gives null, while a listed
// country without letters of its own gives "**", so callers can tell the two apart.
QXSTR_EXPORT const char* qxSTRIPlatformCtry2ISO(const uint32_t* country) {
    if (!country)
        return nullptr;
    uint16_t n = uint16_t(*country & 0xFFFF);
    auto it = std::lower_bound(std::begin(kCountries), std::end(kCountries), n,
                               [](const CountryIso& c, uint16_t v) { return c.number < v; });
    // The search stops at the first number not below the wanted one, which may be a different
    // country: 100 lands on 212. Hence the equality test.
    return it != std::end(kCountries) && it->number == n ? it->iso : nullptr;
}

// Hands the argument back untouched, so a language must already be in its two-letter form.
QXSTR_EXPORT const void* qxSTRIPlatformLang2ISO(const void* language) {
    return language;
}

// Closes nothing and reports success; sessions are ended one at a time through
// qxSTRCloseStrSession.
QXSTR_EXPORT uint32_t qxSTRICloseAllOpenStrSessions() {
    return 0;
}

// Works in two passes: it first collects header records in the slots, then replaces each with its
// loaded table. Until the second pass nothing is bound, so an early failure only frees the record.
// The caller owns the session, and *out stays null on every failure.
QXSTR_EXPORT uint32_t qxSTROpenStrSession(qxSTRSession** out, const void* country,
                                          const void* language, uint16_t csid) {
    if (!out)
        return QXSTR_E_BADARG;
    *out = nullptr;
    // Zeroed memory matters: empty slots and a null converter are what let a half-opened session
    // go through the normal close.
    auto* s = static_cast<qxSTRSession*>(std::calloc(1, sizeof(qxSTRSession)));
    if (!s)
        return QXSTR_E_NO_MEMORY;
    HeaderBlock headers;
    if (uint32_t e = getHeaders(headers)) {
        std::free(s);
        return e;
    }

    char ctry[3] = "**", lang[3] = "**";
    // In this mode language is not a pointer but an id carried in the pointer's value, so it must
    // not be dereferenced.
    if (country == QXSTR_COUNTRY_FROM_LANGID) {
        const LangIso& l = languageOf(uint16_t(reinterpret_cast<uintptr_t>(language)));
        std::memcpy(ctry, l.country, 2);
        std::memcpy(lang, l.language, 2);
    } else {
        const char* cp = static_cast<const char*>(country);
        uint32_t number = 0;
        // "**" has to be recognised before the argument is read as a number, because four bytes
        // are copied below and the text form need not be that long.
        bool anyCountry = !cp || std::strncmp(cp, "**", 2) == 0;
        if (!anyCountry) {
            std::memcpy(&number, country, sizeof number);
            if (const char* iso = qxSTRIPlatformCtry2ISO(&number))
                std::memcpy(ctry, iso, 2);
        }
        if (language)
            std::memcpy(lang, language, 2);
        // These rules come after the caller's language was copied and override it: country 86 with
        // "en" still becomes CN and zh. For 886 the country letters are set as well.
        if (!anyCountry) {
            if (number == 886 || number == 88) {
                std::memcpy(lang, "zh", 2);
                std::memcpy(ctry, "TW", 2);
            } else if (number == 82) {
                std::memcpy(lang, "ko", 2);
            } else if (number == 86) {
                std::memcpy(lang, "zh", 2);
            }
        }
    }
    // An alias; from here on, and in the record itself, the session is a CSID 27 one.
    if (csid == 3272)
        csid = 27;
    std::memcpy(s->country, ctry, 2);
    std::memcpy(s->language, lang, 2);
    s->csid = csid;
    // A substitute must have the session's own unit width, or a UCS-2 reader would take one good
    // byte and one stray one.
    s->substitute = csid == QXSTR_CSID_UCS2 ? static_cast<const void*>(kWideQuestion) : kQuestion;
    s->defaultGroup = csid == QXSTR_CSID_VMBCS ? 1 : 0;

    std::vector<const uint8_t*> found;
    bool anyCountry = std::strncmp(ctry, "**", 2) == 0;
    bool anyLanguage = std::strncmp(lang, "**", 2) == 0;
    for (int cls = 2; cls <= 18; ++cls) {
        SearchArgs a;
        a.cls = uint16_t(cls);
        a.csid = csid;
        a.country = ctry;
        a.language = lang;
        uint32_t e = searchHeaders(a, found);
        if (e == QXSTR_E_NO_SIGNATURE)
            break;
        // A session opened for any country or language may only take tables marked "**" at offsets
        // 40 and 64. Otherwise the first record found could bring in the rules of one particular
        // country.
        std::erase_if(found, [&](const uint8_t* rec) {
            return (anyCountry && std::strncmp(reinterpret_cast<const char*>(rec + 40), "**", 2)) ||
                   (anyLanguage && std::strncmp(reinterpret_cast<const char*>(rec + 64), "**", 2));
        });
        // The first remaining record wins. A type without one leaves its slot null, which is
        // normal and not an error.
        if (!found.empty())
            slot(s, cls) = found.front();
    }
    SearchArgs a;
    a.cls = 1;
    a.csid = kNoCsid;
    a.version = 0xFFFF;
    if (searchHeaders(a, found) == 0)
        slot(s, 1) = found.front();
    // A set no translation table serves could never convert: refuse it here
    // rather than at the first conversion.
    SearchArgs served;
    served.cls = 1;
    served.csid = csid;
    // Only a clear "not found" refuses the set. The slots still hold header records with nothing
    // bound, so a plain free is enough.
    if (csid != QXSTR_CSID_ANY && searchHeaders(served, found) == QXSTR_E_NOT_FOUND) {
        std::free(s);
        return QXSTR_E_UNKNOWN_CSID;
    }

    for (int type = 1; type <= 18; ++type) {
        const uint8_t*& t = slot(s, type);
        if (!t)
            continue;
        const uint8_t* rec = t;
        // The slot is emptied before loading, so that a failed load does not leave a header record
        // where a table is expected.
        t = nullptr;
        uint32_t e = loadTable(rec, &t);
        // Only types 1 and 4 bind under a number of their own, which are the two that closing
        // unbinds; the rest pass 0.
        if (!e)
            e = moduleBind(s, t, type == 1 ? 1 : type == 4 ? 4 : 0);
        if (e) {
            // From this pass on modules may be bound, so failure goes through the full close
            // instead of a free.
            qxSTRCloseStrSession(s);
            return e;
        }
    }
    // Has to wait until the tables are in place, since it is worked out from them; changing type
    // 4, 5 or 16 later runs it again.
    deriveCollation(s);
    *out = s;
    return 0;
}

// Accepts null. The converter's close callback runs first, while the session and its tables are
// still whole; then come the modules and attachments, and the converter is freed before the
// session that points to it.
QXSTR_EXPORT uint32_t qxSTRCloseStrSession(qxSTRSession* s) {
    if (!s)
        return 0;
    if (s->converter && s->converter->onClose)
        s->converter->onClose(s, s->converter->onCloseArg);
    moduleUnbind(s, 1);
    moduleUnbind(s, 4);
    attachReleaseAll(s);
    std::free(s->converter);
    std::free(s);
    return 0;
}

// Direction 2 goes from CSID to code page and needs only the map. Any other value goes from code
// page to CSID and also demands a translation table, so a listed code page can still fail. The two
// directions need not round-trip: 1386 gives 27, but 27 gives 936.
QXSTR_EXPORT uint32_t qxSTRCsidConv(uint16_t* csid, uint16_t* codePage, int32_t direction) {
    if (!csid || !codePage)
        return QXSTR_E_BADARG;
    if (direction == 2) {
        for (const CodePageCsid& c : kCodePages)
            if (c.csid == *csid) {
                *codePage = c.cp;
                return 0;
            }
        return QXSTR_E_UNKNOWN_CSID;
    }
    const CodePageCsid* hit = nullptr;
    for (const CodePageCsid& c : kCodePages)
        if (c.cp == *codePage) {
            hit = &c;
            break;
        }
    if (!hit) {
        *csid = QXSTR_CSID_NAMES;
        return QXSTR_E_UNKNOWN_CSID;
    }
    std::vector<const uint8_t*> found;
    uint32_t e = searchTranslation(hit->csid, QXSTR_CSID_UCS2, found);
    // A set without a table for UCS-2 still counts if one links it to the multi-byte set; the
    // second search then decides the result.
    if (e)
        e = searchTranslation(hit->csid, QXSTR_CSID_VMBCS, found);
    *csid = e ? QXSTR_CSID_NAMES : hit->csid;
    return e;
}

// Lists translation tables (kind 1) or class 4 tables (kind 2) for the session's set, or for any
// set without a session. The caller releases the array with qxSTRFreeTableList; the references in
// it point at header records and are not copies.
QXSTR_EXPORT uint32_t qxSTRGetTableList(qxSTRSession* s, int32_t kind, qxSTRTableListEntry** out) {
    if (!out)
        return QXSTR_E_BADARG;
    *out = nullptr;
    SearchArgs a;
    if (kind == 1) {
        a.cls = 1;
        a.version = 0xFFFF;
    } else if (kind == 2) {
        a.cls = 4;
    } else {
        return QXSTR_E_BAD_TABLE;
    }
    a.csid = s ? s->csid : QXSTR_CSID_ANY;
    std::vector<const uint8_t*> found;
    uint32_t e = searchHeaders(a, found);
    // Finding nothing is not a failure: the caller gets a list holding just its end marker.
    if (e && e != QXSTR_E_NOT_FOUND)
        return e;
    // The extra zeroed entry ends the list, recognisable by its null reference.
    auto* list = static_cast<qxSTRTableListEntry*>(
        std::calloc(found.size() + 1, sizeof(qxSTRTableListEntry)));
    if (!list)
        return QXSTR_E_NO_MEMORY;
    qxSTRSession* names = nullptr;
    // The result is not checked on purpose of fallback: if this fails, names stays null and the
    // names are copied unconverted.
    if (s && !found.empty())
        openSession(&names, QXSTR_CSID_NAMES);
    for (size_t i = 0; i < found.size(); ++i) {
        const uint8_t* rec = found[i];
        const char* name = reinterpret_cast<const char*>(rec + 2);
        if (kind == 1) {
            // A translation record carries two names, at offsets 2 and 108. The first is used when
            // the record's own set is the session's; without a session, when it is the multi-byte
            // set or UCS-2.
            bool firstName =
                s ? s->csid == tableCsid(rec)
                  : (tableCsid(rec) == QXSTR_CSID_VMBCS || tableCsid(rec) == QXSTR_CSID_UCS2);
            if (!firstName)
                name = reinterpret_cast<const char*>(rec + 108);
        }
        // One byte more than the 32-byte field, so a name that fills it is still terminated.
        char plain[33] = {};
        std::memcpy(plain, name, 32);
        list[i].reference = rec;
        // Names are ASCII; a set the names can't be converted into gets
        // them as they are.
        if (!names || qxSTRnCpyXlate(s, names, list[i].name, sizeof list[i].name, plain, -1,
                                     XLATE_TERMINATE) != 0)
            std::memcpy(list[i].name, plain, sizeof plain);
    }
    qxSTRCloseStrSession(names);
    *out = list;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRFreeTableList(qxSTRTableListEntry* list) {
    std::free(list);
    return 0;
}

// Needs no session. The second set exists only for class 1 tables and is 0 otherwise. Clearing the
// structure first leaves the two-letter codes terminated.
QXSTR_EXPORT uint32_t qxSTRGetTableInfo(qxSTRSession*, const void* reference, qxSTRTableInfo* out) {
    const uint8_t* rec = headerRecordOf(reference);
    if (!rec || !out || !hasSignature(rec))
        return QXSTR_E_BADARG;
    std::memset(out, 0, sizeof *out);
    out->charset = tableCsid(rec);
    out->charset2 = tableClass(rec) == 1 ? tableCsid2(rec) : 0;
    std::memcpy(out->country, rec + 40, 2);
    std::memcpy(out->language, rec + 64, 2);
    out->version = tableVersion(rec);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRSetTable(qxSTRSession* s, const void* reference) {
    const uint8_t* rec = headerRecordOf(reference);
    if (!s || !rec)
        return QXSTR_E_BADARG;
    const uint8_t* t = nullptr;
    // Loading comes before unbinding, so a table that fails to load leaves the session as it was.
    if (uint32_t e = loadTable(rec, &t))
        return e;
    // Class 1 goes to slot 1, and anything else is placed in slot 4.
    int type = tableClass(t) == 1 ? 1 : 4;
    moduleUnbind(s, type);
    slot(s, type) = t;
    uint32_t e = moduleBind(s, t, type);
    if (type == 4)
        deriveCollation(s);
    return e;
}

// A type outside 1 to 18 has no slot, so it is refused before the lookup. Success with a null
// table means the slot is empty.
QXSTR_EXPORT uint32_t VNL_get_info_table(qxSTRSession* s, int32_t type, const uint8_t** out) {
    if (type < 1 || type > 18 || !s) {
        if (out)
            *out = nullptr;
        return QXSTR_E_BADARG;
    }
    *out = slot(s, type);
    return 0;
}

// Stores the pointer as given, without loading it or binding a module, so the caller must keep the
// table alive while the session uses it. Types 4, 5 and 16 feed the collation data, which is
// therefore derived again.
QXSTR_EXPORT uint32_t VNL_set_info_table(qxSTRSession* s, int32_t type, const uint8_t* table) {
    if (type < 1 || type > 18 || !s)
        return QXSTR_E_BADARG;
    slot(s, type) = table;
    if (type == 4 || type == 5 || type == 16)
        deriveCollation(s);
    return 0;
}
