// Font matching on the current port: enumerating the faces of a DC into a
// name-ordered list, choosing the default faces, replacing a face a device
// lacks (same name, "Font Mapping" substitute, the font mapper's PANOSE
// match, same pitch and family, default face), creating fonts and selecting
// them into the text DC and the drawing DC, and reading a cache entry's
// metrics, 256 widths and kerning pairs once.
//
// A slot is taken as "selected" only while its font really is the DC's font:
// the text DC may also be the primary DC, and the other slot's selection
// replaces it.
#include "objects/core/port/font_matching.h"

#include "objects/core/port/graphics_port.h"
#include "platform/fntmap/fntmap.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "shell/scoped_handles.h"
#include "shell/string_utils.h"

#include <cstring>
#include <strings.h>

namespace {

// State handed through EnumFontFamiliesA's LPARAM. The list under head stays sorted by face name
// while enumProc inserts into it; pass decides which kinds of font are let in, and failed records
// an allocation failure so that FontEnumDevice does not start another pass.
struct EnumContext {
    FontListEntry* head;
    MMHeap heap;
    int pass;
    bool failed;
};

// Byte order over the listed name's length including its NUL (at most 32).
int compareListed(const char* listed, const char* name) {
    return std::strncmp(listed, name, 32);
}

bool sameName(const char* listed, const char* name) {
    return std::strncmp(listed, name, 32) == 0;
}

// Called by GDI for each font family; returning 1 goes on, returning 0 stops. TrueType faces pass
// at once. Of the others, pass 1 takes those whose type is exactly DEVICE_FONTTYPE, pass 2 adds
// those without the raster bit, and pass 3 takes raster fonts too.
int enumProc(const LOGFONTA* lf, const TEXTMETRICA*, DWORD type, LPARAM data) {
    auto* ctx = reinterpret_cast<EnumContext*>(data);
    if (!(type & TRUETYPE_FONTTYPE)) {
        if (ctx->pass < 3 && (type & RASTER_FONTTYPE))
            return 1;
        if (ctx->pass == 1 && type != DEVICE_FONTTYPE)
            return 1;
    }
    // A leading '@' marks the Windows variant of a face for vertical writing. For this language it
    // stays out of the list, and FontCreate adds the '@' itself when the angle calls for it.
    if (IntlGetLanguageId() == 30 && lf->lfFaceName[0] == '@')
        return 1;
    char name[32] = {};
    StrCopyN(name, lf->lfFaceName, 31);
    FontListEntry* prev = nullptr;
    FontListEntry* at = ctx->head;
    for (; at; prev = at, at = at->next) {
        int c = compareListed(at->face, name);
        // A face already listed keeps its first entry, so names in the list are unique. The walk
        // stops at the first greater name, which leaves prev and at on either side of the
        // insertion point.
        if (c == 0)
            return 1;
        if (c > 0)
            break;
    }
    auto* e = static_cast<FontListEntry*>(MMHeapAlloc(ctx->heap, sizeof(FontListEntry), 1));
    if (!e) {
        ctx->failed = true;
        return 0;
    }
    // TrueType faces are stored as device fonts: type 4 becomes (4 & ~4) | 2 = 2. Later code
    // therefore tells raster from non-raster by RASTER_FONTTYPE and does not see the TrueType bit.
    e->type =
        WORD(type & TRUETYPE_FONTTYPE ? ((type & ~TRUETYPE_FONTTYPE) | DEVICE_FONTTYPE) : type);
    e->charSet = lf->lfCharSet;
    e->pitchAndFamily = lf->lfPitchAndFamily;
    std::memcpy(e->face, name, sizeof e->face);
    e->link = nullptr;
    e->next = at;
    if (prev)
        prev->next = e;
    else
        ctx->head = e;
    return 1;
}

// An empty default name matches nothing, so an unset default cannot win a score.
bool isFace(const FontListEntry* e, int index) {
    const char* f = FontDefaultFaceName(index);
    return f[0] && std::strcmp(e->face, f) == 0;
}

// Scores each entry and moves the best one to the head, the others keeping their order. Named
// defaults 0 to 2 beat a variable-pitch swiss (0x22) or roman (0x12) face in the system character
// set, and these beat named defaults 3 and 4. This breaks the name order, so it must run after the
// enumeration has finished inserting.
void moveDefaultToFront(FontListEntry** head, const TEXTMETRICA& sys) {
    FontListEntry* best = nullptr;
    FontListEntry* bestPrev = nullptr;
    int bestScore = 0;
    FontListEntry* prev = nullptr;
    for (FontListEntry* e = *head; e; prev = e, e = e->next) {
        bool vector = !(e->type & RASTER_FONTTYPE);
        int s = 0;
        if (isFace(e, 0))
            s = 7;
        else if (isFace(e, 1))
            s = 6;
        else if (isFace(e, 2))
            s = 5;
        else if (vector && e->pitchAndFamily == 0x22 && e->charSet == sys.tmCharSet)
            s = 4;
        else if (vector && e->pitchAndFamily == 0x12 && e->charSet == sys.tmCharSet)
            s = 3;
        else if (isFace(e, 3))
            s = 2;
        else if (isFace(e, 4))
            s = 1;
        // Strictly greater, so among equal scores the entry that comes first by name wins.
        if (s > bestScore) {
            bestScore = s;
            best = e;
            bestPrev = prev;
        }
        if (s == 7)
            break;
    }
    // A null bestPrev means that nothing scored or that the best entry is already the head; either
    // way there is nothing to move.
    if (!best || !bestPrev)
        return;
    bestPrev->next = best->next;
    best->next = *head;
    *head = best;
}

// Picks the default without reordering the list, unlike moveDefaultToFront. Raster faces can score
// here too, and when nothing scores the first entry by name is taken.
FontListEntry* chooseTextDefault(FontListEntry* head, const TEXTMETRICA& sys) {
    FontListEntry* best = nullptr;
    int bestScore = 0;
    for (FontListEntry* e = head; e; e = e->next) {
        int s = 0;
        if (isFace(e, 0))
            s = 5;
        else if (isFace(e, 1))
            s = 4;
        else if (isFace(e, 2))
            s = 3;
        else if (e->pitchAndFamily == 0x22 && e->charSet == sys.tmCharSet)
            s = 2;
        else if (e->pitchAndFamily == 0x12 && e->charSet == sys.tmCharSet)
            s = 1;
        if (s > bestScore) {
            bestScore = s;
            best = e;
        }
        if (s >= 4)
            break;
    }
    return best ? best : head;
}

FontListEntry* findCaseless(FontListEntry* list, const char* face) {
    for (FontListEntry* e = list; e; e = e->next)
        if (strcasecmp(e->face, face) == 0)
            return e;
    return nullptr;
}

// ---- The font mapper binding (process-wide) ------------------------------

struct Mapper {
    // The module and the entry points are set together or not at all; session is opened
    // separately, and 0 means that none is open.
    HMODULE module = nullptr;
    FNTMAPOpenProc open = nullptr;
    FNTMAPCloseProc close = nullptr;
    FNTMAPSetPrefsProc setPrefs = nullptr;
    FNTMAPPackProc pack = nullptr;
    FNTMAPFreeProc free = nullptr;
    FNTMAPMapProc map = nullptr;
    FNTMAPUnpackProc unpack = nullptr;
    uint32_t session = 0;
};
Mapper g_mapper;

template <typename T> T bindEntry(HMODULE m, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

void traceMatch(const char* how, const char* name, const char* substitute) {
    if (DbgGetSwitch("PGDB_FONTMATCH"))
        DbgTrace("Font match (%s) name: '%s' substitute: '%s'\r\n", how, name, substitute);
}

bool slotSelected(HDC dc, const FontDCSlot& slot) {
    return slot.font && GetCurrentObject(dc, OBJ_FONT) == slot.font;
}

// Makes the text DC hold the font of the current cache entry before anything is measured. Callers
// must have checked gCurTextState and its cache entry first, since neither is tested here.
void ensureTextDC() {
    FontTextState* ts = gCurTextState;
    if (ts->textSlot.entry != ts->cache || !slotSelected(gCurPort->textDC, ts->textSlot))
        FontSelectTextDC();
}

} // namespace

FontListEntry* FontEnumDevice(HINSTANCE, MMHeap heap, HDC dc, int mode) {
    EnumContext ctx{nullptr, heap, 1, false};
    // Device lists and plotters start at pass 2, so vector fonts compete with TrueType and device
    // fonts from the start. Other lists see them only when pass 1 found nothing.
    if (mode == FONT_ENUM_DEVICE || GetDeviceCaps(dc, TECHNOLOGY) == DT_PLOTTER)
        ctx.pass = 2;
    for (;;) {
        EnumFontFamiliesA(dc, nullptr, enumProc, reinterpret_cast<LPARAM>(&ctx));
        // Retries with a looser pass only while the list is empty. A failed allocation ends the
        // loop, and the entries gathered so far are still returned.
        if (ctx.head || ctx.failed || ctx.pass >= 3)
            break;
        ++ctx.pass;
    }
    TEXTMETRICA sys{};
    FontSystemMetrics(&sys);
    // A device list carries its default as its head, which is what FontMatchDevice falls back on.
    // A text list stays in name order, and its default is recorded in the text state instead.
    if (mode == FONT_ENUM_DEVICE) {
        if (ctx.head)
            moveDefaultToFront(&ctx.head, sys);
    } else if (gCurTextState) {
        gCurTextState->defaultTextFont = ctx.head ? chooseTextDefault(ctx.head, sys) : nullptr;
    }
    return ctx.head;
}

// The next pointer is read before the block is freed. Entries may still be referenced from outside
// the list, by defaultTextFont or by the link that FontMatchDevice stores in a text entry, so
// those references must not be used afterwards.
void FontFreeList(FontListEntry* list) {
    while (list) {
        FontListEntry* next = list->next;
        MMHeapFree(list);
        list = next;
    }
}

void FontSystemMetrics(TEXTMETRICA* out) {
    HDC dc = GetDC(nullptr);
    *out = TEXTMETRICA{};
    if (dc) {
        // The old font goes back before the DC is released. The system font is a stock object and
        // needs no deletion. If no screen DC is available the metrics stay zero, apart from the
        // pitch and family set below.
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        GetTextMetricsA(dc, out);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    WORD lang = IntlGetLanguageId();
    if (lang == 31 || lang == 32)
        out->tmPitchAndFamily = 0x31;
    else if (lang == 33)
        out->tmPitchAndFamily = 0x12;
}

// Looks up the substitute for a face and remembers the answer in the text state, an empty one
// included, so the preferences are read once per name while its record stays listed. The returned
// text belongs to the record; callers must test for both null and an empty string.
const char* FontMapLookup(const char* face) {
    FontTextState* ts = gCurTextState;
    if (!ts || !face)
        return nullptr;
    // Records keep 31 characters; compare those so a long name finds its
    // record and the list stays bounded by the distinct names.
    char key[FONT_FACE_MAX + 1] = {};
    StrCopyN(key, face, FONT_FACE_MAX);
    for (FontMapRecord* r = ts->faceMaps; r; r = r->next)
        if (std::strcmp(r->face, key) == 0)
            return r->substitute;
    auto* r = static_cast<FontMapRecord*>(MMHeapAlloc(gCurPort->heap, sizeof(FontMapRecord), 1));
    if (!r)
        return nullptr;
    std::memcpy(r->face, key, sizeof r->face);
    PrefGetFontMapping(r->face, r->substitute, sizeof r->substitute);
    r->next = ts->faceMaps;
    ts->faceMaps = r;
    return r->substitute;
}

// Works in two stages, loading the library and then opening a session. Each stage is skipped once
// it has succeeded and tried again on the next call if it failed. Returns 1 only with both in
// place.
int FontMapBind() {
    if (!g_mapper.module) {
        HMODULE m = AppLoadComponentLibrary(FONT_MAPPER_COMPONENT, FONT_MAPPER_FILE);
        if (!m)
            return 0;
        // The entries are gathered in a local and copied to g_mapper only when complete, so a
        // failed bind leaves the shared state unbound.
        Mapper b;
        b.module = m;
        b.open = bindEntry<FNTMAPOpenProc>(m, "rcFNTMAPOpenMappingSession");
        b.close = bindEntry<FNTMAPCloseProc>(m, "rcFNTMAPCloseMappingSession");
        b.setPrefs = bindEntry<FNTMAPSetPrefsProc>(m, "rcFNTMAPSetPreferences");
        b.pack = bindEntry<FNTMAPPackProc>(m, "rcFNTMAPPackList");
        b.free = bindEntry<FNTMAPFreeProc>(m, "rcFNTMAPFreeList");
        b.map = bindEntry<FNTMAPMapProc>(m, "hFNTMAPMapRequest");
        b.unpack = bindEntry<FNTMAPUnpackProc>(m, "wFNTMAPUnpackList");
        // A library without every entry is not the mapper: calling a null
        // entry would crash.
        if (!b.open || !b.close || !b.setPrefs || !b.pack || !b.free || !b.map || !b.unpack) {
            FreeLibrary(m);
            return 0;
        }
        g_mapper = b;
    }
    if (!g_mapper.session) {
        // The fallback face is taken from the text state that is current when the session opens.
        // The session is shared by the whole process, and later changes of the default face do not
        // reach it.
        const char* face = gCurTextState && gCurTextState->defaultTextFont
                               ? gCurTextState->defaultTextFont->face
                               : "";
        uint32_t session = 0;
        if (uint16_t(g_mapper.open(&session, 0, 0, face, 0, 0)) != 0 || !session)
            return 0;
        g_mapper.session = session;
        g_mapper.setPrefs(session, FNTMAP_PREF_FALLBACK_FACE, face, FNTMAP_KIND_FACE_NAMES);
    }
    return 1;
}

// The session must be closed while the library is still loaded, because close points into it.
// Resetting g_mapper drops the stale entry points and lets a later FontMapBind load the library
// again.
void FontMapUnbind() {
    if (g_mapper.session && g_mapper.close)
        g_mapper.close(g_mapper.session, 18);
    g_mapper.session = 0;
    if (g_mapper.module)
        FreeLibrary(g_mapper.module);
    g_mapper = Mapper{};
}

// Packs the wanted name and the list's names into two mapper lists, asks for the best match and
// turns the answer back into an entry of the given list. The result is owned by that list. Null
// means no mapper, a failed call, or an answer that is not in the list.
FontListEntry* FontMatchPanose(const char* face, FontListEntry* list) {
    if (!face || !list || !FontMapBind())
        return nullptr;
    const Mapper& m = g_mapper;
    uint32_t request = 0;
    if (uint16_t(m.pack(m.session, &request, 1, face, FNTMAP_KIND_FACE_NAMES)) != 0)
        return nullptr;
    // One handle is passed for every face, so the names gather in a single list. It is still 0 if
    // the first call fails, hence the test before it is freed.
    uint32_t available = 0;
    for (FontListEntry* e = list; e; e = e->next) {
        if (uint16_t(m.pack(m.session, &available, 1, e->face, FNTMAP_KIND_FACE_NAMES)) != 0) {
            m.free(m.session, request);
            if (available)
                m.free(m.session, available);
            return nullptr;
        }
    }
    uint32_t result = m.map(m.session, available, request, 2, 2, 0);
    if (!result) {
        m.free(m.session, request);
        m.free(m.session, available);
        return nullptr;
    }
    char name[FNTMAP_NAME_MAX] = {};
    m.unpack(m.session, result, 0, 1, name, FNTMAP_KIND_FACE_NAMES);
    // Ends the name whatever unpack wrote. It is a local copy, so the mapper lists can be freed
    // before the search below.
    name[FNTMAP_NAME_MAX - 1] = '\0';
    m.free(m.session, request);
    m.free(m.session, available);
    m.free(m.session, result);
    for (FontListEntry* e = list; e; e = e->next)
        if (std::strncmp(e->face, name, 32) == 0)
            return e;
    return nullptr;
}

// Tries the exact name, then the configured substitute, then the PANOSE match, and ends with the
// default text face. The result is null if there is no text state, no name, or no default either.
FontListEntry* FontMatchTextDC(const char* face) {
    FontTextState* ts = gCurTextState;
    if (!ts || !face)
        return nullptr;
    for (FontListEntry* e = ts->textFonts; e; e = e->next)
        if (sameName(e->face, face))
            return e;
    const char* sub = FontMapLookup(face);
    if (sub && sub[0]) {
        if (FontListEntry* e = findCaseless(ts->textFonts, sub)) {
            traceMatch("INI file", face, sub);
            return e;
        }
    }
    if (FontListEntry* e = FontMatchPanose(face, ts->textFonts)) {
        traceMatch("Panose", face, e->face);
        return e;
    }
    return ts->defaultTextFont;
}

FontListEntry* FontMatchDevice(FontListEntry* entry) {
    FontTextState* ts = gCurTextState;
    if (!ts || !entry)
        return nullptr;
    // A link from an earlier match is reused without searching again. It points into deviceFonts,
    // so it holds only as long as that list does.
    if (entry->link)
        return entry->link;
    for (FontListEntry* e = ts->deviceFonts; e; e = e->next)
        if (std::strcmp(e->face, entry->face) == 0)
            return entry->link = e;
    const char* sub = FontMapLookup(entry->face);
    if (sub && sub[0]) {
        if (FontListEntry* e = findCaseless(ts->deviceFonts, sub)) {
            traceMatch("INI file", entry->face, sub);
            return entry->link = e;
        }
    }
    if (FontListEntry* e = FontMatchPanose(entry->face, ts->deviceFonts)) {
        traceMatch("Panose", entry->face, e->face);
        return e;
    }
    // The whole byte must agree: 0x22 matches 0x22 but not 0x21. Since FontEnumDevice puts a
    // device list's default first, the default wins here if it qualifies.
    for (FontListEntry* e = ts->deviceFonts; e; e = e->next)
        if (e->pitchAndFamily == entry->pitchAndFamily)
            return entry->link = e;
    // The head is the last resort. With an empty device list this is null, and the next call
    // searches again.
    return entry->link = ts->deviceFonts;
}

// Builds a GDI font from a listed face. The caller owns the result and must delete it once it is
// no longer selected; null comes back for a null entry or when GDI fails.
HFONT FontCreate(const FontListEntry* entry, SHORT size, BYTE style, SHORT angle) {
    if (!entry)
        return nullptr;
    LOGFONTA lf{};
    lf.lfCharSet = entry->charSet;
    lf.lfPitchAndFamily = entry->pitchAndFamily;
    char face[LF_FACESIZE] = {};
    StrCopyN(face, entry->face, LF_FACESIZE - 1);
    WORD lang = IntlGetLanguageId();
    auto prefixAt = [&] {
        if (face[0] == '@')
            return;
        // Moves 30 bytes up by one to make room for the '@'. A name of 31 characters loses its
        // last one, so the terminator still fits.
        std::memmove(face + 1, face, LF_FACESIZE - 2);
        face[0] = '@';
        face[LF_FACESIZE - 1] = '\0';
    };
    if (lang == 30) {
        if (entry->charSet == SHIFTJIS_CHARSET && angle == 2700)
            prefixAt();
    } else if (lang >= 31 && lang <= 33) {
        TEXTMETRICA sys{};
        FontSystemMetrics(&sys);
        // As an unsigned word a negative angle falls outside the range: -900 becomes 64636. An
        // angle close to 270 degrees, such as 2680 in tenths, is snapped to exactly 2700.
        WORD a = WORD(angle);
        if (entry->charSet == sys.tmCharSet && a >= 2650 && a <= 2750) {
            angle = 2700;
            prefixAt();
        }
    }
    std::memcpy(lf.lfFaceName, face, LF_FACESIZE);
    // A negative height asks GDI for the character height, without internal leading; a positive
    // one would mean the cell height.
    lf.lfHeight = -size;
    lf.lfWidth = 0;
    lf.lfWeight = (style & FONT_STYLE_BOLD) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & FONT_STYLE_ITALIC) ? 1 : 0;
    // With the constant underline preference set, the font is created without an underline even if
    // the style asks for one.
    lf.lfUnderline = PrefGetLong(PREF_CONSTANT_UNDERLINE) != 0 ? 0 : ((style & FONT_STYLE_UNDERLINE) ? 1 : 0);
    lf.lfStrikeOut = (style & FONT_STYLE_STRIKEOUT) ? 1 : 0;
    lf.lfOutPrecision = OUT_OUTLINE_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    FontSetAngle(lf, angle, gCurPort ? gCurPort->refDC : nullptr);
    return CreateFontIndirectA(&lf);
}

// Angles are in tenths of a degree. An angle of 900 gives escapement and orientation -900 on
// ordinary devices, but escapement 900 and orientation -900 on a plotter. A null refDC counts as
// an ordinary device.
void FontSetAngle(LOGFONTA& lf, SHORT angle, HDC refDC) {
    if (refDC && GetDeviceCaps(refDC, TECHNOLOGY) == DT_PLOTTER) {
        lf.lfEscapement = angle;
        lf.lfOrientation = -angle;
        lf.lfClipPrecision = 0;
    } else {
        lf.lfEscapement = -angle;
        lf.lfOrientation = -angle;
        lf.lfClipPrecision = CLIP_LH_ANGLES;
    }
}

// Creates the measuring font at device height and angle 0, whatever angle the text is drawn at. On
// failure the slot keeps its previous entry and font.
void FontSelectTextDC() {
    FontTextState* ts = gCurTextState;
    if (!ts || !ts->cache)
        return;
    FontCacheEntry* h = ts->cache;
    SHORT height = FontHeightLPtoDP(ts->xform, h->size);
    // A height of 0 would make GDI choose its own default size, so very small text is held at one
    // unit.
    if (height < 1)
        height = 1;
    HFONT font = FontCreate(h->textFace, height, h->style, 0);
    if (!font) {
        ErrPost(0, FONT_ERR_NO_FONT);
        return;
    }
    HGDIOBJ old = SelectObject(gCurPort->textDC, font);
    if (!old) {
        DeleteObject(font);
        ErrPost(0, FONT_ERR_NO_FONT);
        return;
    }
    // The first selection keeps the DC's original font. Later ones delete the slot's own font,
    // which is possible only now that the new font has taken its place in the DC. The use count
    // moves from the old entry to the new one and stays balanced when both are the same.
    if (!ts->textSlot.savedFont && !ts->textSlot.font) {
        ts->textSlot.savedFont = static_cast<HFONT>(old);
    } else if (ts->textSlot.font) {
        DeleteObject(ts->textSlot.font);
        if (ts->textSlot.entry)
            --ts->textSlot.entry->useCount;
    }
    ts->textSlot.entry = h;
    ts->textSlot.font = font;
    ++h->useCount;
}

void FontSelectDrawDC() {
    FontTextState* ts = gCurTextState;
    GPPort* port = gCurPort;
    if (!ts || !ts->cache || !port->currentDC)
        return;
    HDC dc = port->currentDC;
    FontDCSlot& slot = dc == port->primaryDC ? ts->primarySlot : ts->altSlot;
    // The angle is part of the test because rotation is built into the font: the same cache entry
    // at another angle needs a new one.
    if (slot.entry == ts->cache && slot.angle == ts->angle && slotSelected(dc, slot))
        return;
    FontListEntry* face = FontMatchDevice(ts->cache->textFace);
    if (!face) {
        ErrPost(0, FONT_ERR_NO_FONT);
        return;
    }
    // Uses the matched device face and the entry's size as it stands, whereas FontSelectTextDC
    // converts the size to device units first.
    HFONT font = FontCreate(face, ts->cache->size, ts->cache->style, ts->angle);
    if (!font || !SelectObject(dc, font)) {
        if (font)
            DeleteObject(font);
        ErrPost(0, FONT_ERR_NO_FONT);
        return;
    }
    if (!slot.savedFont && !slot.font) {
        // The stock font is saved rather than the one just replaced. When this DC is also the text
        // DC, the replaced font may belong to the text slot, which deletes it later.
        slot.savedFont = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    } else if (slot.font) {
        DeleteObject(slot.font);
        if (slot.entry)
            --slot.entry->useCount;
    }
    slot.entry = ts->cache;
    slot.font = font;
    slot.angle = ts->angle;
    ++ts->cache->useCount;
}

// Fills the entry's 256 widths in text DC units. Returns 0 without a cache entry or when the text
// metrics cannot be read; in the latter case widthsValid stays unset and the next FontCharWidth
// measures again.
int FontReadWidths() {
    FontTextState* ts = gCurTextState;
    FontCacheEntry* h = ts ? ts->cache : nullptr;
    if (!h)
        return 0;
    ensureTextDC();
    HDC dc = gCurPort->textDC;
    INT w[256] = {};
    bool ok = WORD(ts->driverVersion) >= 0x200 && GetCharWidthA(dc, 0, 255, w);
    if (!ok) {
        // Measures one character at a time when the driver version is below 0x200 or the bulk call
        // fails.
        for (int c = 0; c < 256; ++c) {
            char ch = char(c);
            SIZE s{};
            GetTextExtentPointA(dc, &ch, 1, &s);
            w[c] = s.cx;
        }
    }
    for (int c = 0; c < 256; ++c)
        h->widths[c] = SHORT(w[c]);
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(dc, &tm))
        return 0;
    const char dbcs[2] = {char(0xE7), char(0xC4)};
    SIZE s{};
    GetTextExtentPointA(dc, dbcs, 2, &s);
    h->dbcsWidth = SHORT(s.cx);
    h->widthsValid = 1;
    return 1;
}

// Reads the whole width table on first use. The result is in text DC units, so callers that want
// logical units must convert it, as FontGetMetrics does.
SHORT FontCharWidth(BYTE ch) {
    FontTextState* ts = gCurTextState;
    if (!ts || !ts->cache)
        return 0;
    if (!ts->cache->widthsValid)
        FontReadWidths();
    return ts->cache->widths[ch];
}

// Converts the text DC's metrics to logical units once per cache entry. The pointer leads into the
// entry itself and must not outlive it.
const FontMetrics* FontGetMetrics() {
    FontTextState* ts = gCurTextState;
    FontCacheEntry* h = ts ? ts->cache : nullptr;
    if (!h)
        return nullptr;
    if (h->metricsValid)
        return &h->metrics;
    ensureTextDC();
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(gCurPort->textDC, &tm))
        return nullptr;
    FontMetrics& m = h->metrics;
    m.externalLeading = FontHeightDPtoLP(ts->xform, tm.tmExternalLeading);
    m.internalLeading = FontHeightDPtoLP(ts->xform, tm.tmInternalLeading);
    m.ascent = FontHeightDPtoLP(ts->xform, tm.tmAscent);
    m.descent = FontHeightDPtoLP(ts->xform, tm.tmDescent);
    m.breakChar = SHORT(tm.tmBreakChar);
    m.breakWidth = FontWidthDPtoLP(ts->xform, FontCharWidth(tm.tmBreakChar));
    // Without internal leading the external leading is added to the ascent: ascent 10 and external
    // leading 2 give 12. externalLeading keeps its own value, so adding it again would count it
    // twice.
    if (m.internalLeading == 0)
        m.ascent = SHORT(m.ascent + m.externalLeading);
    h->metricsValid = 1;
    return &m;
}

namespace {

uint16_t pairKey(BYTE first, BYTE second) {
    // The second character is the high byte: 'A' (65) followed by 'V' (86) gives 65 + 256 * 86 =
    // 22081. The largest key, 65535, still fits. sortPairs and FontKernAmount must share this
    // order.
    return uint16_t(first + 256 * second);
}

// Insertion sort by key: the device hands pairs in any order, and the
// search halves over them.
void sortPairs(FontKernPair* p, int n) {
    for (int i = 1; i < n; ++i) {
        FontKernPair v = p[i];
        int j = i - 1;
        while (j >= 0 && pairKey(p[j].first, p[j].second) > pairKey(v.first, v.second)) {
            p[j + 1] = p[j];
            --j;
        }
        p[j + 1] = v;
    }
}

} // namespace

// Replaces the kerning pairs of the current cache entry. The old map and pairs are dropped first,
// so every early return after that leaves an entry without pairs rather than with stale ones.
void FontReadKerning() {
    FontTextState* ts = gCurTextState;
    FontCacheEntry* h = ts ? ts->cache : nullptr;
    if (!h)
        return;
    std::memset(h->firstCharMap, 0, sizeof h->firstCharMap);
    if (h->pairs)
        MMHeapFree(h->pairs);
    h->pairs = nullptr;
    ensureTextDC();
    HDC dc = gCurPort->textDC;
    DWORD n = GetKerningPairs(dc, 0, nullptr);
    // pairCount is a SHORT, so a larger count would turn negative.
    if (n > 0x7FFF)
        n = 0x7FFF;
    h->pairCount = SHORT(n);
    if (n == 0)
        return;
    ScopedHeapBlock block(MMHeapAlloc(gCurPort->heap, n * sizeof(KERNINGPAIR), 1));
    auto* tmp = block.get<KERNINGPAIR>();
    if (!tmp) {
        h->pairCount = 0;
        return;
    }
    // The second call may deliver fewer pairs than were announced, so everything below goes by
    // got.
    DWORD got = GetKerningPairs(dc, n, tmp);
    if (got > n)
        got = n;
    h->pairCount = SHORT(got);
    h->pairs =
        got ? static_cast<FontKernPair*>(MMHeapAlloc(gCurPort->heap, got * sizeof(FontKernPair), 0))
            : nullptr;
    if (!h->pairs) {
        h->pairCount = 0;
        return;
    }
    for (DWORD i = 0; i < got; ++i) {
        FontKernPair& p = h->pairs[i];
        p.first = BYTE(tmp[i].wFirst & 0xFF);
        p.second = BYTE(tmp[i].wSecond & 0xFF);
        p.amount = SHORT(tmp[i].iKernAmount);
        // One bit per possible first character: 'A' (65) sets bit 1 of byte 8. A clear bit tells
        // that no pair starts with that character.
        h->firstCharMap[p.first >> 3] |= BYTE(1u << (p.first & 7));
    }
    // FontKernAmount halves over this array, so it must be sorted before the first lookup.
    sortPairs(h->pairs, h->pairCount);
}

// Binary search for a pair; 0 means that the pair has no kerning or that no pairs are loaded. It
// does not load them itself, so FontReadKerning must have run for this entry. With keys 100, 200
// and 300, a search for 300 tries index 1, then finds it at index 2.
SHORT FontKernAmount(BYTE c1, BYTE c2) {
    FontTextState* ts = gCurTextState;
    FontCacheEntry* h = ts ? ts->cache : nullptr;
    if (!h || h->pairCount <= 0 || !h->pairs)
        return 0;
    uint16_t key = pairKey(c1, c2);
    int lo = 0, hi = h->pairCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint16_t k = pairKey(h->pairs[mid].first, h->pairs[mid].second);
        if (key < k)
            hi = mid - 1;
        else if (key > k)
            lo = mid + 1;
        else
            return h->pairs[mid].amount;
    }
    return 0;
}
