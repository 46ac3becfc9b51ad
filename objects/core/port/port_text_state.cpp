// The port text state: its record, the process-wide current port, the font
// cache with its replacement rule, the DC slots, the text position and the
// table of text calls. Matching and measuring live in font_matching.cpp,
// output in text_output.cpp.
//
// Invariants: the cache holds at most FONT_CACHE_MAX entries, its head is the
// current font; an entry's use count is the number of DC slots holding a font
// made from it, and only entries with use count 0 are ever removed by a
// lookup. A slot's font is deleted only after stock ANSI_FIXED_FONT (or its
// replacement) was selected in its place.
#include "objects/core/port/port_text_state.h"

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/text_output.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/preferences.h"
#include "shell/string_utils.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Holds the text side of a port and the calls that act on it. Calls that take a port make it
// current first; the cache, width-buffer and slot helpers take no port and work on these two
// globals. Choosing a face, size or style goes through FontCacheLookup, which brings a matching
// entry to the front or builds one from the text DC's font list. The text position is kept in
// device units of the text mapping and converted on the way in and out. Teardown runs from
// dependents to owners: DC slots, then cache entries, then the font lists those entries point
// into.
GPPort* gCurPort = nullptr;
FontTextState* gCurTextState = nullptr;

namespace {

// The seven default faces (strings 8951-8957), used when the language
// resource library does not carry them.
const char* const kFallbackFaces[7] = {"Helvetica", "Times New Roman", "Courier New", "Arial",
                                       "Symbol",    "Times New Roman", "Helvetica"};
char g_defaultFaces[7][FONT_FACE_MAX + 1];
// Owned here and borrowed by text states. Comparing a state's deviceFonts with this pointer is
// what decides whether the state frees its list.
FontListEntry* g_sharedDefaultList = nullptr;

// Keeps the low 16 bits and reads them as signed, so values wrap instead of saturating: 40000
// becomes -25536.
SHORT cut16(int64_t v) {
    return SHORT(int16_t(uint16_t(uint64_t(v) & 0xFFFF)));
}

// Multiplies before dividing, in 64 bits, so precision is lost only once, by truncation toward
// zero. A zero extent gives 0 rather than a division fault, which lets a zeroed transform pass
// through the mapping calls.
int64_t scale(int64_t v, int32_t num, int32_t den) {
    return den == 0 ? 0 : v * num / den;
}

// Besides fetching the state this switches the current port, even when the result is null. A null
// port clears both globals.
FontTextState* stateOf(GPPort* port) {
    GPMakeCurrent(port);
    return gCurTextState;
}

// The pair table is a separate allocation, so it is freed while the entry can still be read.
// textFace is left alone because the entry only refers to it.
void freeEntry(MMHeap, FontCacheEntry* e) {
    if (e->pairs)
        MMHeapFree(e->pairs);
    MMHeapFree(e);
}

void copyFace(char* out, const char* face) {
    StrCopyN(out, face, FONT_FACE_MAX);
}

// Converts native text to internal text; the unit count is the length of
// the converted text.
std::vector<WCHAR> nativeToText(const char* text, WORD count, WORD* units) {
    // The extra zeroed unit keeps the buffer terminated and data() usable when count is 0. When
    // the text is missing or fails to convert, the unit count stays 0 and callers see empty text.
    std::vector<WCHAR> out(size_t(count) + 1, 0);
    *units = 0;
    if (!text || count == 0)
        return out;
    if (IntlNativeToTextN(out.data(), out.size(), text, count) != 0)
        return out;
    // Multi-byte input can give fewer units than bytes: if 4 bytes convert to 2 characters, the
    // scan stops at index 2 and reports 2.
    WORD n = 0;
    while (n < count && out[n])
        ++n;
    *units = n;
    return out;
}

} // namespace

// ---- Text mapping --------------------------------------------------------

GPTextXform FontDefaultTextXform(int32_t logicalPerInch) {
    GPTextXform x{};
    x.windowExtX = logicalPerInch;
    x.windowExtY = logicalPerInch;
    x.viewportExtX = FONT_TEXT_DEVICE_DPI;
    // The negative extent flips y, so logical y grows upward while device y grows downward.
    // FontXformYInverted reports 1 for this mapping.
    x.viewportExtY = -FONT_TEXT_DEVICE_DPI;
    return x;
}

// Inverted when exactly one of the two extents is negative; two negative extents cancel out.
DWORD FontXformYInverted(const GPTextXform& x) {
    return ((x.windowExtY < 0) != (x.viewportExtY < 0)) ? 1 : 0;
}

// Takes off the window origin, scales, then adds the viewport origin, and cuts to 16 bits only
// after the sum. With window extents 1200, viewport extents 600 and -600 and zero origins, (2400,
// 1200) maps to (1200, -600).
POINT FontLPtoDP(const GPTextXform& x, POINT p) {
    return POINT{
        cut16(scale(int64_t(p.x) - x.windowOrgX, x.viewportExtX, x.windowExtX) + x.viewportOrgX),
        cut16(scale(int64_t(p.y) - x.windowOrgY, x.viewportExtY, x.windowExtY) + x.viewportOrgY)};
}

POINT FontDPtoLP(const GPTextXform& x, POINT p) {
    int64_t dx = cut16(int64_t(p.x) - x.viewportOrgX);
    int64_t dy = cut16(int64_t(p.y) - x.viewportOrgY);
    return POINT{cut16(x.windowOrgX + scale(dx, x.windowExtX, x.viewportExtX)),
                 cut16(x.windowOrgY + scale(dy, x.windowExtY, x.viewportExtY))};
}

// The length conversions ignore origins and return magnitudes, so opposite extent signs do not
// turn a length negative. The sign of the input is lost as well; a caller that needs it has to put
// it back, as GPGetTextAdvance does.
SHORT FontWidthLPtoDP(const GPTextXform& x, int32_t w) {
    return cut16(std::llabs(scale(w, x.viewportExtX, x.windowExtX)));
}
SHORT FontHeightLPtoDP(const GPTextXform& x, int32_t h) {
    return cut16(std::llabs(scale(h, x.viewportExtY, x.windowExtY)));
}
SHORT FontWidthDPtoLP(const GPTextXform& x, int32_t w) {
    return cut16(std::llabs(scale(w, x.windowExtX, x.viewportExtX)));
}
SHORT FontHeightDPtoLP(const GPTextXform& x, int32_t h) {
    return cut16(std::llabs(scale(h, x.windowExtY, x.viewportExtY)));
}

// ---- Current port, cache, width buffer -----------------------------------

void GPMakeCurrent(GPPort* port) {
    // The state pointer is a copy taken now. Whoever changes port->textState must call this again,
    // as FontTextStateCreate does after attaching the state and after a failure.
    gCurPort = port;
    gCurTextState = port ? port->textState : nullptr;
}

// An index out of range gives an empty string, not null. The valid entries are empty as well until
// FontInit has filled them.
const char* FontDefaultFaceName(int index) {
    return index >= 0 && index < 7 ? g_defaultFaces[index] : "";
}

FontListEntry* FontSharedDefaultList() {
    return g_sharedDefaultList;
}

// Makes the requested font the head of the current port's cache, by moving a hit to the front or
// adding a new entry. Returns 0 without a face, a current port or a text state, when no entry can
// be freed, when nothing matches or when memory runs out. An eviction made before a later failure
// is not undone.
int FontCacheLookup(const char* face, SHORT size, BYTE style) {
    FontTextState* ts = gCurTextState;
    if (!face || !ts || !gCurPort)
        return 0;
    // Entries keep 31 characters; compare only those so that a longer name
    // finds its entry again instead of making a new one every time.
    char key[FONT_FACE_MAX + 1];
    copyFace(key, face);
    FontCacheEntry* prev = nullptr;
    for (FontCacheEntry* e = ts->cache; e; prev = e, e = e->next) {
        if (e->size == size && e->style == style && std::strcmp(e->face, key) == 0) {
            // With no predecessor the hit is already the head and needs no relinking. Otherwise A,
            // B, C with a hit on C becomes C, A, B, which keeps the least recently used entries at
            // the tail, where eviction starts.
            if (prev) {
                prev->next = e->next;
                e->next = ts->cache;
                ts->cache = e;
            }
            return 1;
        }
    }
    if (ts->cacheCount >= FONT_CACHE_MAX) {
        // Candidates are positions 15, 14, 13, 12; only three slots hold
        // fonts, so one of the four is free.
        FontCacheEntry* at[FONT_CACHE_MAX + 1] = {};
        // The array is filled from index 1, so at[pos] is the entry at list position pos and
        // at[pos - 1] is the predecessor to relink in the singly linked list.
        int n = 0;
        for (FontCacheEntry* e = ts->cache; e && n < FONT_CACHE_MAX; e = e->next)
            at[++n] = e;
        for (int pos = n; pos >= n - 3 && pos >= 1; --pos) {
            FontCacheEntry* victim = at[pos];
            if (victim->useCount != 0)
                continue;
            if (pos == 1)
                ts->cache = victim->next;
            else
                at[pos - 1]->next = victim->next;
            freeEntry(gCurPort->heap, victim);
            --ts->cacheCount;
            break;
        }
        // None of the candidates could go, so the request fails rather than letting the cache
        // outgrow its limit.
        if (ts->cacheCount >= FONT_CACHE_MAX)
            return 0;
    }
    // Matching comes before allocation, so a face without a match leaves nothing to free.
    FontListEntry* match = FontMatchTextDC(key);
    if (!match)
        return 0;
    auto* e = static_cast<FontCacheEntry*>(MMHeapAlloc(gCurPort->heap, sizeof(FontCacheEntry), 1));
    if (!e)
        return 0;
    copyFace(e->face, key);
    e->size = size;
    e->style = style;
    // No DC slot holds a font made from this entry yet and nothing has been measured, so the use
    // count and both validity flags start at 0.
    e->useCount = 0;
    e->metricsValid = 0;
    e->widthsValid = 0;
    e->pairCount = -1;
    e->pairs = nullptr;
    e->textFace = match;
    e->next = ts->cache;
    ts->cache = e;
    ++ts->cacheCount;
    return 1;
}

// Frees entries without looking at their use counts. The slots must be released first, or
// slot.entry would point at freed memory that releaseSlot later decrements; the callers here run
// releaseAll before this.
void FontCacheFlush() {
    FontTextState* ts = gCurTextState;
    if (!ts)
        return;
    while (FontCacheEntry* e = ts->cache) {
        ts->cache = e->next;
        freeEntry(gCurPort ? gCurPort->heap : nullptr, e);
    }
    ts->cacheCount = 0;
}

// Returns a shared scratch array of at least n elements, or null. A larger request frees the old
// array without copying it, so pointers from earlier calls must not be kept. The contents are
// whatever the last user left.
int32_t* FontWidthBuffer(WORD n) {
    FontTextState* ts = gCurTextState;
    if (!ts || !gCurPort)
        return nullptr;
    if (ts->widthCapacity >= n && ts->widthBuffer)
        return ts->widthBuffer;
    if (ts->widthBuffer)
        MMHeapFree(ts->widthBuffer);
    ts->widthBuffer = nullptr;
    // Rounds up to a multiple of 32, so small increases do not reallocate: 33 becomes 64. A
    // request for 0 elements still gets 32.
    DWORD cap = (DWORD(n) + 31) / 32 * 32;
    if (cap == 0)
        cap = 32;
    // 0xFFE0 is 65504, the largest multiple of 32 that fits a WORD. A request for 65505 rounds up
    // to 65536 and is refused.
    if (cap > 0xFFE0) { // the capacity is 16-bit
        ts->widthCapacity = 0;
        return nullptr;
    }
    ts->widthBuffer = static_cast<int32_t*>(MMHeapAlloc(gCurPort->heap, cap * sizeof(int32_t), 0));
    ts->widthCapacity = ts->widthBuffer ? WORD(cap) : 0;
    return ts->widthBuffer;
}

// ---- Releasing DC fonts ---------------------------------------------------

namespace {

// Empties a slot and gives back its use of the cache entry, which makes that entry evictable
// again. A null dc skips the selection and is for slots whose DC needs no font swapped out.
void releaseSlot(HDC dc, FontDCSlot& slot) {
    if (dc)
        SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    DeleteObject(slot.font);
    if (slot.entry)
        --slot.entry->useCount;
    slot.entry = nullptr;
    slot.font = nullptr;
    slot.savedFont = nullptr;
}

// Releases at most one slot per call, testing the text, primary and alternate roles in that order.
// A role whose slot is empty is passed over, so a shared DC falls through to its next filled slot.
void releaseFontOf(HDC dc) {
    FontTextState* ts = gCurTextState;
    GPPort* port = gCurPort;
    if (!ts || !port || !dc)
        return;
    if (dc == port->textDC && ts->textSlot.font)
        releaseSlot(dc, ts->textSlot);
    else if (dc == port->primaryDC && ts->primarySlot.font)
        releaseSlot(dc, ts->primarySlot);
    else if (dc == port->altDC && ts->altSlot.font)
        releaseSlot(dc, ts->altSlot);
}

// Needs a current port with a text state, since neither global is tested here; callers get both
// through stateOf first.
void releaseAll() {
    GPPort* port = gCurPort;
    releaseFontOf(port->textDC);
    releaseFontOf(port->primaryDC);
    releaseFontOf(port->altDC);
    // A DC shared by two roles: the first call released only one slot.
    FontTextState* ts = gCurTextState;
    for (FontDCSlot* s : {&ts->textSlot, &ts->primarySlot, &ts->altSlot})
        if (s->font)
            releaseSlot(nullptr, *s);
}

// Runs before a state's own device list is freed or replaced, so that text-font entries carry no
// link over from the old list.
void clearLinks(FontTextState* ts) {
    for (FontListEntry* e = ts->textFonts; e; e = e->next)
        e->link = nullptr;
}

// The shared default list is only let go of, not freed, because other ports may be using it. The
// pointer ends up null either way.
void freeOwnDeviceFonts(FontTextState* ts) {
    if (ts->deviceFonts && ts->deviceFonts != g_sharedDefaultList)
        FontFreeList(ts->deviceFonts);
    ts->deviceFonts = nullptr;
}

} // namespace

void FontReleaseDC(GPPort* port, int which) {
    if (!stateOf(port))
        return;
    switch (which) {
    case FONT_DC_PRIMARY:
        releaseFontOf(port->primaryDC);
        break;
    case FONT_DC_TEXT:
        releaseFontOf(port->textDC);
        break;
    case FONT_DC_ALTERNATE:
        releaseFontOf(port->altDC);
        break;
    default:
        break;
    }
}

void FontReleaseAltDC(GPPort* port) {
    FontReleaseDC(port, FONT_DC_ALTERNATE);
}

void FontReleasePrimary(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    // If the primary DC also serves as the text DC, this call empties the text slot first, because
    // that role is tested first. The check that follows then takes care of the primary slot.
    releaseFontOf(port->primaryDC);
    if (ts->primarySlot.font) // the primary DC is also the text DC
        releaseSlot(port->primaryDC, ts->primarySlot);
    if (ts->deviceFonts != g_sharedDefaultList) {
        clearLinks(ts);
        freeOwnDeviceFonts(ts);
    }
}

void FontReadDeviceFonts(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    int tech = GetDeviceCaps(port->primaryDC, TECHNOLOGY);
    int refTech = GetDeviceCaps(port->refDC, TECHNOLOGY);
    // A metafile target or a raster-display reference uses the shared list and needs no
    // enumeration. Any other pairing, such as a printer as both, gets a list of its own read from
    // the primary DC.
    if (tech == DT_METAFILE || refTech == DT_RASDISPLAY) {
        if (ts->deviceFonts != g_sharedDefaultList) {
            clearLinks(ts);
            freeOwnDeviceFonts(ts);
        }
        ts->deviceFonts = g_sharedDefaultList;
        // A metafile DC records calls rather than rendering them, so it is not taken as the glyph
        // DC; the previous one stays.
        if (tech != DT_METAFILE)
            ts->glyphDC = port->primaryDC;
        return;
    }
    clearLinks(ts);
    freeOwnDeviceFonts(ts);
    ts->deviceFonts = FontEnumDevice(ts->instance, port->heap, port->primaryDC, FONT_ENUM_DEVICE);
}

void FontRebindTextDC(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    // The order follows the references: slots count uses in cache entries, and cache entries point
    // into textFonts. Afterwards the cache is empty, so a font has to be selected again, and the
    // null list makes FontBindTextDC enumerate afresh.
    releaseAll();
    FontCacheFlush();
    clearLinks(ts);
    FontFreeList(ts->textFonts);
    ts->textFonts = nullptr;
    ts->defaultTextFont = nullptr;
}

void FontBindTextDC(GPPort* port, const GPTextXform* xform) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    // A null transform keeps the mapping already in the state; the position is reset in both
    // cases.
    if (xform)
        ts->xform = *xform;
    ts->yInverted = FontXformYInverted(ts->xform);
    ts->posX = ts->posY = 0;
    ts->pendingAdvance = 0;
    ts->driverVersion = SHORT(GetDeviceCaps(port->textDC, DRIVERVERSION));
    // An existing list is kept, so moving to a different text DC takes FontRebindTextDC first, or
    // the old DC's fonts stay in use.
    if (!ts->textFonts)
        ts->textFonts = FontEnumDevice(ts->instance, port->heap, port->textDC, FONT_ENUM_TEXT_DC);
}

void FontSetTextXform(GPPort* port, const GPTextXform* xform) {
    FontTextState* ts = stateOf(port);
    if (!ts || !xform)
        return;
    // Fonts and cached measurements go first, so nothing made under the old mapping outlives it.
    // The position is reset below because it is stored in device units of that mapping. The caller
    // must select a font again.
    releaseAll();
    FontCacheFlush();
    ts->xform = *xform;
    ts->yInverted = FontXformYInverted(ts->xform);
    ts->posX = ts->posY = 0;
    ts->pendingAdvance = 0;
}

// ---- Lifecycle -----------------------------------------------------------

int FontInit(HINSTANCE instance, MMHeap heap, HDC dc) {
    for (int i = 0; i < 7; ++i) {
        char buffer[FONT_FACE_MAX + 1] = {};
        HMODULE res = ErrResourceModule();
        // LoadStringA returns the number of characters copied, so 0 covers a missing string.
        // Either name then passes through PrefMapFaceName, so a configured substitute applies to
        // the fallback faces as well.
        if (!res || LoadStringA(res, FONT_FACE_STRING_FIRST + UINT(i), buffer, FONT_FACE_MAX) <= 0)
            copyFace(buffer, kFallbackFaces[i]);
        PrefMapFaceName(buffer, g_defaultFaces[i], FONT_FACE_MAX + 1);
    }
    if (g_sharedDefaultList)
        FontFreeList(g_sharedDefaultList);
    g_sharedDefaultList = FontEnumDevice(instance, heap, dc, FONT_ENUM_DEVICE);
    // The result tells whether the DC offers at least one device font, not whether the set-up
    // worked: with 0 the default faces and the list are still in place.
    for (FontListEntry* e = g_sharedDefaultList; e; e = e->next)
        if (e->type & DEVICE_FONTTYPE)
            return 1;
    return 0;
}

// Call this after the text states that borrow the shared list are destroyed. Once the global is
// null, freeOwnDeviceFonts can no longer recognise the borrowed pointer and would free the list a
// second time.
void FontTerm() {
    FontMapUnbind();
    if (g_sharedDefaultList)
        FontFreeList(g_sharedDefaultList);
    g_sharedDefaultList = nullptr;
}

FontTextState* FontTextStateCreate(GPPort* port, HINSTANCE instance, const GPTextXform* xform) {
    if (!port)
        return nullptr;
    auto* ts = static_cast<FontTextState*>(MMHeapAlloc(port->heap, sizeof(FontTextState), 1));
    // The state is attached and made current before it is filled in, because FontWidthBuffer below
    // finds it through the globals.
    port->textState = ts;
    GPMakeCurrent(port);
    if (!ts)
        return nullptr;
    ts->instance = instance;
    if (xform)
        ts->xform = *xform;
    ts->yInverted = FontXformYInverted(ts->xform);
    AppTextInitHook();
    ts->faceMaps = nullptr;
    ts->widthBuffer = nullptr;
    ts->widthCapacity = 0;
    // Undoes a partial creation. The last GPMakeCurrent matters: it replaces the global pointer to
    // the freed state with null.
    auto fail = [&]() -> FontTextState* {
        if (ts->widthBuffer)
            MMHeapFree(ts->widthBuffer);
        FontFreeList(ts->textFonts);
        MMHeapFree(ts);
        port->textState = nullptr;
        GPMakeCurrent(port);
        return nullptr;
    };
    if (!FontWidthBuffer(32))
        return fail();
    ts->kerning = 1;
    ts->angle = 0;
    ts->driverVersion = SHORT(GetDeviceCaps(port->textDC, DRIVERVERSION));
    TEXTMETRICA sys{};
    FontSystemMetrics(&sys);
    ts->defaultFace.type = RASTER_FONTTYPE;
    ts->defaultFace.charSet = sys.tmCharSet;
    ts->defaultFace.pitchAndFamily = sys.tmPitchAndFamily;
    // Entry 0 is empty when FontInit has not run, and the built-in name is mapped instead.
    PrefMapFaceName(g_defaultFaces[0][0] ? g_defaultFaces[0] : kFallbackFaces[0],
                    ts->defaultFace.face, sizeof ts->defaultFace.face);
    ts->textFonts = FontEnumDevice(instance, port->heap, port->textDC, FONT_ENUM_TEXT_DC);
    // Without text fonts no lookup could find a match, so creation fails here.
    if (!ts->textFonts)
        return fail();
    ts->cache = nullptr;
    ts->cacheCount = 0;
    ts->posX = ts->posY = 0;
    ts->pendingAdvance = 0;
    ts->textSlot = FontDCSlot{};
    ts->primarySlot = FontDCSlot{};
    ts->altSlot = FontDCSlot{};
    // Stays null until FontReadDeviceFonts chooses the shared list or reads the primary DC's own.
    ts->deviceFonts = nullptr;
    ts->scriptMode = 0;
    ts->textShadow = FontShadow{};
    ts->bulletShadow = FontShadow{};
    ts->textColor = 0;
    ts->underlineOffset = 0;
    return ts;
}

// Must run while the port's DCs still exist, since releasing a slot selects a stock font into its
// DC.
void FontTextStateDestroy(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    while (FontMapRecord* r = ts->faceMaps) {
        ts->faceMaps = r->next;
        MMHeapFree(r);
    }
    if (ts->widthBuffer)
        MMHeapFree(ts->widthBuffer);
    ts->widthBuffer = nullptr;
    // Releasing slots writes to cache entries, so it comes before the flush, and the font lists go
    // last.
    releaseAll();
    FontCacheFlush();
    FontFreeList(ts->textFonts);
    freeOwnDeviceFonts(ts);
    MMHeapFree(ts);
    port->textState = nullptr;
    gCurTextState = nullptr;
    gCurPort = nullptr; // the port goes next; nothing may reach it through here
}

// ---- Font selection and attributes ---------------------------------------

int FontSelect(GPPort* port, const char* face, SHORT size, BYTE style, DWORD color) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return 0;
    // The colour is stored even if the lookup then fails and the previous font stays current.
    ts->textColor = color;
    return FontCacheLookup(face, size, style);
}

int GPSetFontStyle(GPPort* port, BYTE style) {
    FontTextState* ts = stateOf(port);
    if (!ts || !ts->cache)
        return 0;
    // The name is copied out so that it does not depend on an entry while the lookup reorders the
    // cache.
    char face[FONT_FACE_MAX + 1];
    copyFace(face, ts->cache->face);
    return FontCacheLookup(face, ts->cache->size, style);
}

// Needs a font already selected and does not edit its entry. Going from 12 to 14 puts an entry for
// 14 in front and leaves the one for 12 second, so switching back is a hit.
int GPSetFontSize(GPPort* port, SHORT size) {
    FontTextState* ts = stateOf(port);
    if (!ts || !ts->cache)
        return 0;
    char face[FONT_FACE_MAX + 1];
    copyFace(face, ts->cache->face);
    return FontCacheLookup(face, size, ts->cache->style);
}

int GPSetFontName(GPPort* port, const char* face) {
    FontTextState* ts = stateOf(port);
    if (!ts || !ts->cache)
        return 0;
    return FontCacheLookup(face, ts->cache->size, ts->cache->style);
}

// The pointer leads into the cache entry and lasts only until that entry is evicted or flushed.
const char* GPGetFontName(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts && ts->cache ? ts->cache->face : nullptr;
}

SHORT GPGetFontSize(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts && ts->cache ? ts->cache->size : 0;
}

BYTE GPGetFontStyle(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts && ts->cache ? ts->cache->style : 0;
}

// Describes the font matched on the text DC, which may differ from the face that was asked for.
BYTE GPGetFontPitchFamily(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts && ts->cache && ts->cache->textFace ? ts->cache->textFace->pitchAndFamily : 0;
}

const FontMetrics* GPGetFontMetrics(GPPort* port) {
    if (!stateOf(port))
        return nullptr;
    return FontGetMetrics();
}

// Counts from 0 in list order and returns null past the end. The name belongs to the list and goes
// with it in FontRebindTextDC.
const char* GPGetNthFontName(GPPort* port, SHORT n) {
    FontTextState* ts = stateOf(port);
    if (!ts || n < 0)
        return nullptr;
    FontListEntry* e = ts->textFonts;
    for (; e && n > 0; --n)
        e = e->next;
    return e ? e->face : nullptr;
}

int GPGetDefaultFace(GPPort* port, BYTE pitchAndFamily, char* buffer, WORD length) {
    GPMakeCurrent(port);
    if (!buffer || length == 0)
        return 0;
    // The high four bits are the font family, and 1 is FF_ROMAN: 0x12 picks entry 5, while 0x22, a
    // swiss face, picks entry 6.
    const char* face = (pitchAndFamily >> 4) == 1 ? g_defaultFaces[5] : g_defaultFaces[6];
    StrCopyN(buffer, face, WORD(length - 1));
    buffer[length - 1] = '\0';
    return 1;
}

DWORD GPGetTextColor(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts ? ts->textColor : 0;
}

int GPSetTextColor(GPPort* port, DWORD color) {
    if (FontTextState* ts = stateOf(port))
        ts->textColor = color;
    return 1;
}

DWORD GPGetKerning(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts ? ts->kerning : 0;
}

// Like the other setters that return the state, this gives null when the port has no text state
// and nothing was stored.
FontTextState* GPSetKerning(GPPort* port, DWORD flag) {
    FontTextState* ts = stateOf(port);
    if (ts)
        ts->kerning = flag;
    return ts;
}

SHORT GPGetTextAngle(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts ? ts->angle : 0;
}

FontTextState* GPSetTextAngle(GPPort* port, SHORT angle) {
    FontTextState* ts = stateOf(port);
    if (ts)
        ts->angle = angle;
    return ts;
}

int32_t GPGetUnderlineOffset(GPPort* port) {
    FontTextState* ts = stateOf(port);
    return ts ? ts->underlineOffset : 0;
}

int GPSetUnderlineOffset(GPPort* port, int32_t offset) {
    if (FontTextState* ts = stateOf(port))
        ts->underlineOffset = offset;
    return 1;
}

FontTextState* GPSetTextScript(GPPort* port, DWORD mode) {
    FontTextState* ts = stateOf(port);
    if (ts)
        ts->scriptMode = mode;
    return ts;
}

FontTextState* GPSetTextShadow(GPPort* port, SHORT direction, SHORT depth, DWORD color) {
    FontTextState* ts = stateOf(port);
    if (ts)
        ts->textShadow = FontShadow{direction, depth, color};
    return ts;
}

FontTextState* GPSetBulletShadow(GPPort* port, SHORT direction, SHORT depth, DWORD color) {
    FontTextState* ts = stateOf(port);
    if (ts)
        ts->bulletShadow = FontShadow{direction, depth, color};
    return ts;
}

// Each output pointer may be null. Without a text state the result is 0 and the outputs are left
// untouched.
int GPGetBulletShadow(GPPort* port, SHORT* direction, SHORT* depth, DWORD* color) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return 0;
    if (direction)
        *direction = ts->bulletShadow.direction;
    if (depth)
        *depth = ts->bulletShadow.depth;
    if (color)
        *color = ts->bulletShadow.color;
    return 1;
}

// ---- Text position -------------------------------------------------------

void GPSetTextPos(GPPort* port, POINT p) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    // An absolute move discards any advance still pending, so a later GPAdvanceTextPos does not
    // shift the new position.
    POINT d = FontLPtoDP(ts->xform, p);
    ts->posX = d.x;
    ts->posY = d.y;
    ts->pendingAdvance = 0;
}

// Rounding can make this differ from what was set: with extents 1200 to 600, logical x 2401 is
// stored as 1200 and comes back as 2400.
void GPGetTextPos(GPPort* port, POINT* out) {
    FontTextState* ts = stateOf(port);
    if (!ts || !out)
        return;
    *out = FontDPtoLP(ts->xform, POINT{ts->posX, ts->posY});
}

void GPAdvanceTextPos(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return;
    // Commits the collected advance and clears it, so a second call does not move again. Only x
    // changes.
    ts->posX = cut16(int64_t(ts->posX) + ts->pendingAdvance);
    ts->pendingAdvance = 0;
}

// Collects widths without moving the position until GPAdvanceTextPos. The result is this call's
// device width, not the running total.
SHORT GPAddTextAdvance(GPPort* port, int32_t logicalWidth) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return 0;
    SHORT d = FontWidthLPtoDP(ts->xform, logicalWidth);
    ts->pendingAdvance = cut16(int32_t(ts->pendingAdvance) + d);
    return d;
}

int32_t GPGetTextAdvance(GPPort* port) {
    FontTextState* ts = stateOf(port);
    if (!ts)
        return 0;
    // The conversion returns a magnitude, so the sign is restored below: with extents 1200 to 600,
    // a pending -50 gives 100 and then -100.
    SHORT w = FontWidthDPtoLP(ts->xform, ts->pendingAdvance);
    return ts->pendingAdvance < 0 ? -w : w;
}

// ---- Output and measurement ----------------------------------------------

int GPTextOut(GPPort* port, const char* text, WORD count) {
    if (!stateOf(port))
        return 0;
    WORD units = 0;
    std::vector<WCHAR> t = nativeToText(text, count, &units);
    // FontTextOut takes no port, so the right one is made current directly before the call. Its
    // result is dropped and 0 is returned in every case; GPTextOutW passes the result on.
    GPMakeCurrent(port);
    FontTextOut(t.data(), units);
    return 0;
}

int GPTextOutAt(GPPort* port, const char* text, WORD count, POINT p) {
    // The position must be set first, since the output call takes no point of its own.
    GPSetTextPos(port, p);
    return GPTextOut(port, text, count);
}

int GPTextOutW(GPPort* port, const WCHAR* text, WORD count) {
    if (!port || !stateOf(port))
        return 0;
    return FontTextOut(text, count);
}

int GPTextOutAtW(GPPort* port, const WCHAR* text, WORD count, POINT p) {
    GPSetTextPos(port, p);
    return GPTextOutW(port, text, count);
}

int GPMeasureText(GPPort* port, const char* text, WORD count) {
    if (!stateOf(port))
        return 0;
    WORD units = 0;
    std::vector<WCHAR> t = nativeToText(text, count, &units);
    GPMakeCurrent(port);
    FontMeasure(t.data(), units, nullptr);
    return 0;
}

int GPMeasureTextW(GPPort* port, const WCHAR* text, WORD count) {
    if (!stateOf(port))
        return 0;
    FontMeasure(text, count, nullptr);
    return 0;
}

int GPMeasureTextAtW(GPPort* port, const WCHAR* text, WORD count, POINT p) {
    GPSetTextPos(port, p);
    return GPMeasureTextW(port, text, count);
}

int GPGetCharWidths(GPPort* port, const WCHAR* text, WORD count, SHORT* out) {
    if (!stateOf(port) || !out)
        return 0;
    int32_t* widths = FontWidthBuffer(count);
    if (!widths) {
        // When no buffer is available the whole output is filled with -1, which callers must check
        // for, as the return value is 0 on success too.
        for (WORD i = 0; i < count; ++i)
            out[i] = -1;
        return 0;
    }
    // The scratch buffer still holds widths from earlier calls, so the part in use is cleared
    // before measuring.
    for (WORD i = 0; i < count; ++i)
        widths[i] = 0;
    FontMeasure(text, count, widths);
    for (WORD i = 0; i < count; ++i)
        out[i] = cut16(widths[i]);
    return 0;
}

// Binding means no more than making the port current; the second argument has no effect.
FontTextState* GPBindText(GPPort* port, DWORD) {
    return stateOf(port);
}

FontTextState* GPGetTextState(GPPort* port) {
    return stateOf(port);
}
