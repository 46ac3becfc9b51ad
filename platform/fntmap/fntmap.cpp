// The font mapper: sessions, name lists and the likeness of faces.
//
// A face name is resolved through fontconfig to a font file; FreeType reads
// its OS/2 table (PANOSE digits, weight and width classes, family class) and
// its pitch. A name that fontconfig only answers with its generic default
// ("sans-serif" and the like) has no traits and matches nothing: the caller
// then falls back to its own pitch-and-family rule. Traits are cached per
// name for the life of the process.
//
// Likeness is 100 minus a distance: with PANOSE on both sides, a weighted sum
// of digit differences (proportion, that is monospaced or not, weighs most);
// otherwise the OS/2 weight, width, family class and pitch. A map request
// ranks every available face by likeness, best first; of equally alike
// faces the session's preferred face comes first, then the offer order.
#include "platform/fntmap/fntmap.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr uint32_t kMaxLists = 4096;
constexpr uint32_t kMaxNames = 4096;
constexpr size_t kMaxFaceLength = 255;

struct Traits {
    bool known = false;
    bool panose = false; // digits present (family kind not 0)
    uint8_t digits[10] = {};
    int weightClass = 400;
    int widthClass = 5;
    int familyClass = 0; // high byte of sFamilyClass, 0 unclassified
    int generic = 0;     // serif, sans-serif or monospace as fontconfig files it
    bool fixedPitch = false;
};

struct Session {
    std::string fallback;
    std::map<uint32_t, std::vector<std::string>> lists;
    uint32_t nextList = 1;
};

std::mutex g_lock;
std::map<uint32_t, Session> g_sessions;
uint32_t g_nextSession = 1;
std::map<std::string, Traits> g_traits;
FT_Library g_ft = nullptr;

// Generic classes fontconfig files faces under.
enum Generic { kNoGeneric, kSerif, kSans, kMono };

Generic genericOf(const char* family) {
    if (strcasecmp(family, "serif") == 0)
        return kSerif;
    if (strcasecmp(family, "sans-serif") == 0 || strcasecmp(family, "sans") == 0)
        return kSans;
    if (strcasecmp(family, "monospace") == 0 || strcasecmp(family, "mono") == 0)
        return kMono;
    return kNoGeneric;
}

// The family list fontconfig makes of a name (the name, its aliases, the
// generic families and their members).
std::vector<std::string> substitutedFamilies(const std::string& name, FcPattern** out) {
    std::vector<std::string> families;
    FcPattern* pat = FcPatternCreate();
    if (!pat)
        return families;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcChar8* f = nullptr;
    for (int i = 0; FcPatternGetString(pat, FC_FAMILY, i, &f) == FcResultMatch; ++i)
        families.emplace_back(reinterpret_cast<const char*>(f));
    if (out)
        *out = pat;
    else
        FcPatternDestroy(pat);
    return families;
}

// What fontconfig makes of a name it knows nothing about: a known name's
// list differs from it after the name itself.
const std::vector<std::string>& unknownTail() {
    static const std::vector<std::string> tail = [] {
        std::vector<std::string> f = substitutedFamilies("pgt-fntmap-no-such-face", nullptr);
        if (!f.empty())
            f.erase(f.begin());
        return f;
    }();
    return tail;
}

// The file fontconfig picks for a face name and the face's generic class;
// false when fontconfig treats the name as unknown.
bool resolve(const std::string& name, std::string* file, int* index, Generic* generic) {
    FcPattern* pat = nullptr;
    std::vector<std::string> families = substitutedFamilies(name, &pat);
    if (!pat)
        return false;
    *generic = kNoGeneric;
    for (const std::string& f : families)
        if ((*generic = genericOf(f.c_str())) != kNoGeneric)
            break;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    bool ok = false;
    if (match) {
        FcChar8* family = nullptr;
        FcChar8* path = nullptr;
        int idx = 0;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &idx);
            bool exact = strcasecmp(reinterpret_cast<const char*>(family), name.c_str()) == 0;
            bool aliased =
                families.size() > 1 && !std::equal(families.begin() + 1, families.end(),
                                                   unknownTail().begin(), unknownTail().end());
            if (exact || aliased) {
                *file = reinterpret_cast<const char*>(path);
                *index = idx;
                ok = true;
            }
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return ok;
}

Traits readTraits(const std::string& name) {
    Traits t;
    std::string file;
    int index = 0;
    Generic generic = kNoGeneric;
    if (!resolve(name, &file, &index, &generic))
        return t;
    t.generic = generic;
    if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
        g_ft = nullptr;
        return t;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(g_ft, file.c_str(), index, &face) != 0)
        return t;
    t.known = true;
    t.fixedPitch = FT_IS_FIXED_WIDTH(face) != 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        std::memcpy(t.digits, os2->panose, 10);
        t.panose = t.digits[0] != 0;
        t.weightClass = os2->usWeightClass;
        t.widthClass = os2->usWidthClass;
        t.familyClass = (os2->sFamilyClass >> 8) & 0xFF;
    } else {
        t.weightClass = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    }
    FT_Done_Face(face);
    return t;
}

const Traits& traitsOf(const std::string& name) {
    auto it = g_traits.find(name);
    if (it == g_traits.end())
        it = g_traits.emplace(name, readTraits(name)).first;
    return it->second;
}

int digitDistance(uint8_t a, uint8_t b) {
    if (a <= 1 || b <= 1) // "any" or "no fit": no evidence either way
        return 1;
    return a > b ? a - b : b - a;
}

// Weights of the ten PANOSE digits; the family kind is compared apart.
constexpr int kDigitWeight[10] = {0, 3, 4, 0, 2, 1, 1, 2, 1, 1};

int panoseDistance(const Traits& a, const Traits& b) {
    int d = a.digits[0] == b.digits[0] ? 0 : 40;
    for (int i = 1; i < 10; ++i)
        d += kDigitWeight[i] * digitDistance(a.digits[i], b.digits[i]);
    // Proportion: 9 is monospaced. Mixing the two breaks layouts.
    bool monoA = a.digits[3] == 9, monoB = b.digits[3] == 9;
    d += monoA != monoB ? 30 : 2 * digitDistance(a.digits[3], b.digits[3]);
    return d;
}

int os2Distance(const Traits& a, const Traits& b) {
    int d = std::abs(a.weightClass - b.weightClass) / 100 * 4;
    d += std::abs(a.widthClass - b.widthClass) * 3;
    d += a.generic != b.generic ? 12 : 0;
    if (a.familyClass && b.familyClass && a.familyClass != b.familyClass)
        d += 6;
    d += a.fixedPitch != b.fixedPitch ? 30 : 0;
    return d;
}

// -1: no likeness can be given.
int likeness(const Traits& req, const Traits& cand, uint32_t how, uint32_t fallback) {
    if (!req.known || !cand.known)
        return -1;
    int d;
    if (how != 1 && req.panose && cand.panose)
        d = panoseDistance(req, cand);
    else if (how == 1 || fallback != 0)
        d = os2Distance(req, cand);
    else
        return -1;
    return 100 - std::min(d, 100);
}

Session* sessionOf(uint32_t id) {
    auto it = g_sessions.find(id);
    return it == g_sessions.end() ? nullptr : &it->second;
}

std::vector<std::string>* listOf(Session* s, uint32_t id) {
    auto it = s->lists.find(id);
    return it == s->lists.end() ? nullptr : &it->second;
}

uint32_t newList(Session* s, std::vector<std::string> names) {
    if (s->lists.size() >= kMaxLists)
        return 0;
    uint32_t id = s->nextList++;
    if (id == 0)
        id = s->nextList++;
    s->lists.emplace(id, std::move(names));
    return id;
}

bool validName(const char* face) {
    return face && face[0] && strnlen(face, kMaxFaceLength + 1) <= kMaxFaceLength;
}

// Unloading the library lets go of FreeType (the player loads it once, tests
// load and unload it many times).
__attribute__((destructor)) void releaseFreeType() {
    if (g_ft)
        FT_Done_FreeType(g_ft);
    g_ft = nullptr;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t rcFNTMAPOpenMappingSession(uint32_t* session,
                                                                           uint32_t, uint32_t,
                                                                           const char* defaultFace,
                                                                           uint32_t, uint32_t) {
    if (!session)
        return FNTMAP_E_BADARG;
    std::lock_guard<std::mutex> lock(g_lock);
    if (!FcInit())
        return FNTMAP_E_NOMEMORY;
    uint32_t id = g_nextSession++;
    if (id == 0)
        id = g_nextSession++;
    Session s;
    if (validName(defaultFace))
        s.fallback = defaultFace;
    g_sessions.emplace(id, std::move(s));
    *session = id;
    return FNTMAP_OK;
}

__attribute__((visibility("default"))) uint32_t rcFNTMAPCloseMappingSession(uint32_t session,
                                                                            uint32_t) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_sessions.erase(session) ? FNTMAP_OK : FNTMAP_E_SESSION;
}

__attribute__((visibility("default"))) uint32_t
rcFNTMAPSetPreferences(uint32_t session, uint32_t what, const char* face, uint32_t) {
    std::lock_guard<std::mutex> lock(g_lock);
    Session* s = sessionOf(session);
    if (!s)
        return FNTMAP_E_SESSION;
    if (what != FNTMAP_PREF_FALLBACK_FACE)
        return FNTMAP_E_BADARG;
    s->fallback = validName(face) ? face : "";
    return FNTMAP_OK;
}

__attribute__((visibility("default"))) uint32_t
rcFNTMAPPackList(uint32_t session, uint32_t* list, uint32_t count, const char* face, uint32_t) {
    if (!list || count != 1 || !validName(face))
        return FNTMAP_E_BADARG;
    std::lock_guard<std::mutex> lock(g_lock);
    Session* s = sessionOf(session);
    if (!s)
        return FNTMAP_E_SESSION;
    if (*list == 0) {
        uint32_t id = newList(s, {face});
        if (!id)
            return FNTMAP_E_LIMIT;
        *list = id;
        return FNTMAP_OK;
    }
    std::vector<std::string>* names = listOf(s, *list);
    if (!names)
        return FNTMAP_E_LIST;
    if (names->size() >= kMaxNames)
        return FNTMAP_E_LIMIT;
    names->push_back(face);
    return FNTMAP_OK;
}

__attribute__((visibility("default"))) uint32_t rcFNTMAPFreeList(uint32_t session, uint32_t list) {
    std::lock_guard<std::mutex> lock(g_lock);
    Session* s = sessionOf(session);
    if (!s)
        return FNTMAP_E_SESSION;
    return s->lists.erase(list) ? FNTMAP_OK : FNTMAP_E_LIST;
}

__attribute__((visibility("default"))) uint32_t
hFNTMAPMapRequest(uint32_t session, uint32_t available, uint32_t request, uint32_t how,
                  uint32_t fallback, uint32_t minimum) {
    std::lock_guard<std::mutex> lock(g_lock);
    Session* s = sessionOf(session);
    if (!s)
        return 0;
    std::vector<std::string>* avail = listOf(s, available);
    std::vector<std::string>* req = listOf(s, request);
    if (!avail || !req || req->empty() || avail->empty())
        return 0;
    const Traits wanted = traitsOf(req->front());
    struct Ranked {
        int score;
        size_t order;
    };
    std::vector<Ranked> ranked;
    for (size_t i = 0; i < avail->size(); ++i) {
        int l = likeness(wanted, traitsOf((*avail)[i]), how, fallback);
        if (l >= 0 && uint32_t(l) >= minimum)
            ranked.push_back({l, i});
    }
    if (ranked.empty())
        return 0;
    // Equal likeness: the session's preferred face first, then offer order.
    auto preferred = [&](const Ranked& r) {
        return !s->fallback.empty() &&
               strcasecmp((*avail)[r.order].c_str(), s->fallback.c_str()) == 0;
    };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return preferred(a) && !preferred(b);
    });
    std::vector<std::string> names;
    names.reserve(ranked.size());
    for (const Ranked& r : ranked)
        names.push_back((*avail)[r.order]);
    return newList(s, std::move(names));
}

__attribute__((visibility("default"))) uint32_t wFNTMAPUnpackList(uint32_t session, uint32_t list,
                                                                  uint32_t index, uint32_t count,
                                                                  char* buffer, uint32_t) {
    if (!buffer || count != 1)
        return FNTMAP_E_BADARG;
    buffer[0] = '\0';
    std::lock_guard<std::mutex> lock(g_lock);
    Session* s = sessionOf(session);
    if (!s)
        return FNTMAP_E_SESSION;
    std::vector<std::string>* names = listOf(s, list);
    if (!names)
        return FNTMAP_E_LIST;
    if (index >= names->size())
        return FNTMAP_E_INDEX;
    const std::string& n = (*names)[index];
    size_t len = std::min(n.size(), size_t(FNTMAP_NAME_MAX - 1));
    std::memcpy(buffer, n.data(), len);
    buffer[len] = '\0';
    return FNTMAP_OK;
}

} // extern "C"
