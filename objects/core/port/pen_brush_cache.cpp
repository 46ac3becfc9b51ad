// The pen and brush cache of a graphics port (see pen_brush_cache.h).
//
// Module state shared by all caches: the live-cache count, the 20 shared
// pattern brushes and the set they were made from, the 9 shared dither
// brushes, the realized port, the system palette snapshot, the count of
// pens made and the dashed-line painter's pen-down state. The pattern
// brushes go when the last cache goes; the dither brushes go whenever a
// port detaches from a device.
#include "objects/core/port/pen_brush_cache.h"

#include "objects/core/port/graphics_port.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Not in the platform's escape list; the Win32 value.
constexpr int PBC_ESC_GETSCALINGFACTOR = 14;

// The system style is what CreatePen receives; the pattern word is used when a wide line is dashed
// by hand. PBCDashStep reads it from the top bit down, so 0xF040 means 4 bits on, 5 off, 1 on, 6
// off, then again from the start.
struct LineStyleEntry {
    BYTE systemStyle;
    WORD pattern;
};

// Indexed by line style 0-10; anything above 10 is inside-frame.
constexpr LineStyleEntry kLineStyles[11] = {
    {PS_INSIDEFRAME, 0xFFFF}, // 0
    {PS_DOT, 0xCCCC},         // 1
    {PS_DOT, 0xCCCC},         // 2
    {PS_DASHDOT, 0xF040},     // 3
    {PS_DASHDOTDOT, 0xE110},  // 4
    {PS_DASH, 0xFF00},        // 5
    {PS_DASHDOTDOT, 0xF110},  // 6
    {PS_SOLID, 0xFFFF},       // 7
    {PS_NULL, 0x0000},        // 8
    {PS_SOLID, 0xFFFF},       // 9
    {PS_INSIDEFRAME, 0xFFFF}, // 10
};

// Pattern bitmaps by brush index, most significant bit leftmost, top row
// first. Indices 0-7 are made with the others though no fill type selects
// them; 8-15 are fill types 1-8, 16-19 fill types 33-36.
constexpr BYTE kPatternsNormal[PBC_PATTERN_COUNT][8] = {
    {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // horizontal line
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF}, // vertical line
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, // diagonal
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F}, // other diagonal
    {0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF}, // cross
    {0xF6, 0xF9, 0xF9, 0xF6, 0x6F, 0x9F, 0x9F, 0x6F}, // diagonal cross
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x11, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00}, // fill 1
    {0x00, 0x11, 0x00, 0x44, 0x00, 0x11, 0x00, 0x44},
    {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44},
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55, 0xEE},
    {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB},
    {0xFF, 0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB}, // fill 8
    {0x31, 0xA1, 0xC1, 0xA1, 0x31, 0x38, 0x3C, 0x38}, // fill 33
    {0xEA, 0xDD, 0xAE, 0x57, 0xAA, 0xDD, 0xBA, 0x75},
    {0x7B, 0x03, 0x30, 0xB7, 0xB7, 0x30, 0x03, 0x7B},
    {0xB7, 0xED, 0x57, 0x7F, 0xD7, 0x3F, 0xDB, 0xEE}, // fill 36
};

// The high-resolution set differs only for fill types 1-8.
constexpr BYTE kPatternsHighRes[8][8] = {
    {0x00, 0x00, 0x3C, 0x3C, 0x3C, 0x00, 0x00, 0x00},
    {0x00, 0x06, 0x06, 0x00, 0x00, 0x60, 0x60, 0x00},
    {0x00, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x30, 0x30},
    {0xC3, 0xE7, 0x7E, 0x18, 0x18, 0x7E, 0xE7, 0xC3},
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},
    {0x33, 0x33, 0x3F, 0x3F, 0x33, 0x33, 0x0C, 0x0C},
    {0xFF, 0xFF, 0xFC, 0xFC, 0xFF, 0xFF, 0xCF, 0xCF},
    {0xFF, 0xFF, 0xCF, 0xCF, 0xCF, 0xFF, 0xFF, 0xFF},
};

// A 1 bit shows the second-nearest colour (the DC's background colour).
constexpr BYTE kDither[PBC_DITHER_LEVELS][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x22, 0x00, 0x88, 0x00, 0x22, 0x00, 0x88, 0x00},
    {0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00},
    {0x55, 0x88, 0x55, 0x88, 0x55, 0x88, 0x55, 0x88},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0xAA, 0x77, 0xAA, 0x77, 0xAA, 0x77, 0xAA, 0x77},
    {0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF},
    {0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

struct ModuleState {
    int liveCaches = 0;
    HBRUSH patterns[PBC_PATTERN_COUNT] = {};
    int patternSet = -1; // 0 normal, 1 high resolution, -1 none made
    HBRUSH dithers[PBC_DITHER_LEVELS] = {};
    // Compared by address and not owned. The first PBCBuildPalette or a foreground
    // PBCRealizePalette sets it, and PBCDestroy clears it when that port goes.
    GPPort* realizedPort = nullptr;
    // Set on the first palette query and left set, so later queries get the first snapshot
    // whichever DC they name.
    bool haveSystemPalette = false;
    PALETTEENTRY systemPalette[256] = {};
    // Counts successes; the failure trace in PBCCreatPen prints the number the failed pen would
    // have had.
    int pensMade = 0;
    // The dashed-line painter: one dashed polyline at a time.
    bool penDown = false;
    // Start and latest point of the open dash. They mean something only while penDown is set, and
    // being equal then marks a dash one pixel long.
    POINT dashFirst{};
    POINT dashLast{};
};

ModuleState g;

// Drops the top byte, where table entries carry their mark and requests their direct flag. Compare
// colours through this, or two equal colours with different marks will not match.
constexpr uint32_t rgbOf(uint32_t v) {
    return v & 0xFFFFFF;
}

bool isPatternType(BYTE t) {
    return (t >= 1 && t <= 8) || (t >= 33 && t <= 36);
}

// The brush index a fill type maps to; 6 for types without a brush.
BYTE brushIndexFor(BYTE t) {
    // Type 3 gives index 10 and type 34 gives 17, the rows of kPatternsNormal that belong to them.
    if (t >= 1 && t <= 8)
        return BYTE(t + 7);
    if (t >= 33 && t <= 36)
        return BYTE(t - 17);
    // The hatch types map to the Win32 HS_ values because PBCCreatBrush passes the index straight
    // to CreateHatchBrush.
    switch (t) {
    case 9:
        return HS_VERTICAL;
    case 10:
        return HS_HORIZONTAL;
    case 11:
        return HS_FDIAGONAL;
    case 12:
        return HS_CROSS;
    case 13:
        return HS_BDIAGONAL;
    case 14:
        return HS_DIAGCROSS;
    case PBC_FILL_HOLLOW:
        return PBC_BRUSH_HOLLOW;
    default:
        return PBC_BRUSH_SOLID;
    }
}

// Swaps 9 with 10 and 11 with 13, and turns 0 into solid. A second pass would undo the swaps, so a
// type must go through here once.
BYTE mapOldFill(BYTE t) {
    switch (t) {
    case 0:
        return PBC_FILL_SOLID;
    case 9:
        return 10;
    case 10:
        return 9;
    case 11:
        return 13;
    case 13:
        return 11;
    default:
        return t;
    }
}

// The range check keeps any byte value inside the 11-entry table: style 200 is read as entry 0, a
// solid inside-frame line.
const LineStyleEntry& lineStyle(BYTE style) {
    return kLineStyles[style <= 10 ? style : 0];
}

// Row words for CreateBitmap: the pattern byte, then a zero byte.
HBITMAP makeMonoBitmap(const BYTE rows[8]) {
    // CreateBitmap wants each scan line padded to a 16-bit boundary, so a row of 8 pixels takes
    // two bytes.
    BYTE words[16];
    for (int i = 0; i < 8; ++i) {
        words[2 * i] = rows[i];
        words[2 * i + 1] = 0;
    }
    return CreateBitmap(8, 8, 1, 1, words);
}

HBRUSH makeMonoBrush(const BYTE rows[8]) {
    HBITMAP bitmap = makeMonoBitmap(rows);
    if (!bitmap)
        return nullptr;
    // The brush keeps its own copy of the pattern, so the bitmap can go at once. Being monochrome,
    // the brush paints 0 bits in the DC's text colour and 1 bits in its background colour, which
    // is why the fill code sets both.
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

// Strips the old mark from each entry before putting on the current one, so it can be run any
// number of times. It has to follow a change of the entries or of PBC_F_PLAIN_RGB, since
// PBCResolveColor looks at the mark and not at the flag.
void markTable(PBCCache* cache) {
    PBCColorTable* t = cache->colorTable;
    if (!t)
        return;
    uint32_t mark = (cache->flags & PBC_F_PLAIN_RGB) ? PBC_MARK_PLAIN : 0;
    for (int i = 0; i < t->count; ++i)
        t->entries[i] = rgbOf(t->entries[i]) | mark;
}

// The pen must be out of its DCs by now, as GDI does not delete a selected pen. Pass a null cache
// for a pen that was never selected.
void freePen(PBCCache* cache, PBCPen* pen) {
    if (!pen)
        return;
    // A null-style record holds the stock pen, which is not ours to delete.
    if (pen->systemStyle != PS_NULL && pen->pen)
        DeleteObject(pen->pen);
    if (cache && cache->pen == pen)
        cache->pen = nullptr;
    MMHeapFree(pen);
}

// Deletes just the handles the record owns: hatch brushes and solid brushes made for it. Pattern
// and dither brushes belong to the module state and the hollow brush to the system, so for those
// only the record is freed.
void freeBrush(PBCCache* cache, PBCBrush* brush) {
    if (!brush)
        return;
    if (brush->brush &&
        (brush->deleteOnRelease || (brush->index == PBC_BRUSH_SOLID && !brush->shared)))
        DeleteObject(brush->brush);
    if (cache && cache->brush == brush)
        cache->brush = nullptr;
    MMHeapFree(brush);
}

// Emptying each slot matters as much as deleting: the getters take a non-null slot for a live
// brush.
void deleteBrushes(std::span<HBRUSH> brushes) {
    for (HBRUSH& b : brushes) {
        if (b)
            DeleteObject(b);
        b = nullptr;
    }
}

void deleteDitherBrushes() {
    deleteBrushes(g.dithers);
}

// Resetting the set number together with the slots makes the next PBCPatternBrush call build a
// full set.
void deletePatternBrushes() {
    deleteBrushes(g.patterns);
    g.patternSet = -1;
}

// Pens and brushes go into the DC one way: the cache's current object is
// the one selected, and the object it replaces is freed. A new object the
// DC refuses stays the caller's, and the old one stays selected.
template <typename Object>
int selectCached(GPPort* port, Object* object, HGDIOBJ handle, Object*& current,
                 void (*release)(PBCCache*, Object*)) {
    // Select first, release later: the old object can be deleted only once the DC has let go of
    // it.
    HGDIOBJ old = SelectObject(port->currentDC, handle);
    bool selected = old != nullptr && old != HGDI_ERROR;
    // Only a real object can be refused. With a null object the caller wants the cache emptied, so
    // the release below goes ahead even if selecting the stock object failed.
    if (object && !selected)
        return 0;
    // Selecting the current object again must not free it.
    if (current != object)
        release(port->cache, current);
    current = object;
    return selected ? 1 : 0;
}

// Every DC of the port but `keeping` lets go of the cache's object for a
// stock one. A DC named twice (the current DC is mostly the primary one)
// is done once.
void selectStockEverywhere(GPPort* port, int stock, HDC keeping = nullptr) {
    // The list may hold nulls and repeats. An entry is handled when the search among the entries
    // before it finds no equal, so with primary, null, text, null, primary the fifth is passed
    // over.
    const HDC dcs[] = {port->primaryDC, port->refDC, port->textDC, port->altDC, port->currentDC};
    HGDIOBJ object = GetStockObject(stock);
    for (size_t i = 0; i < std::size(dcs); ++i)
        if (dcs[i] && dcs[i] != keeping && std::find(dcs, dcs + i, dcs[i]) == dcs + i)
            SelectObject(dcs[i], object);
}

// The cache's pen is in the current DC, and a pen made now for the request
// would be made the same: the table and options may have changed since.
bool penHeld(GPPort* port, BYTE style, int32_t width, uint32_t colour) {
    // PBCSetPen's own hit test compares the request alone; this one also resolves the colour again
    // and asks the DC what it holds. A pen made red from entry 5 is not held once entry 5 has
    // turned blue.
    const PBCPen* cur = port->cache->pen;
    return cur && cur->colour == colour && cur->lineStyle == style && cur->width == width &&
           cur->made == PBCPenColor(port->cache, colour) &&
           GetCurrentObject(port->currentDC, OBJ_PEN) == cur->pen;
}

// As penHeld, for the plain solid and hollow fills only: the others hang
// on more of the cache's state than the request.
bool brushHeld(GPPort* port, BYTE t, uint32_t colour1, uint32_t colour2) {
    // Overrides, old fill numbers and dithering all change what a request turns into, so with any
    // of them on the brush is simply made again.
    const PBCCache* cache = port->cache;
    const PBCBrush* cur = cache->brush;
    if (!cur || cur->requestType != t || cur->fillType != t || cur->colour1 != colour1 ||
        cur->colour2 != colour2 || cur->shared || cache->ditherTable ||
        (cache->flags & (PBC_F_OVERRIDE | PBC_F_OLD_FILLS)))
        return false;
    // A solid brush depends on the colour table, so its colour is resolved afresh; a hollow one
    // has no colour to go stale.
    if (t == PBC_FILL_SOLID) {
        if (cur->index != PBC_BRUSH_SOLID || cur->made != PBCResolveColor(cache, colour1))
            return false;
    } else if (t != PBC_FILL_HOLLOW) {
        return false;
    }
    return GetCurrentObject(port->currentDC, OBJ_BRUSH) == cur->brush;
}

// Sends the normal-set bitmap of a pattern fill to a printer that takes
// escape 7777. The driver's record carries a 32-bit address of the bitmap;
// a 64-bit process cannot hand out such an address, so the field holds the
// offset of the bitmap, which travels right behind the 15-byte record.
bool sendPrinterPattern(HDC dc, BYTE fillType) {
    // The fill type must be one isPatternType accepts, as its index selects the row here. The
    // high-resolution set is not used on this path.
    const BYTE* rows = kPatternsNormal[brushIndexFor(fillType)];
    BYTE in[15 + 16] = {};
    size_t o = 0;
    // Writes the low byte first and moves the offset on, so the order of the calls below is the
    // layout of the record.
    auto put16 = [&](WORD v) {
        in[o++] = BYTE(v);
        in[o++] = BYTE(v >> 8);
    };
    in[o++] = 1;
    put16(0);
    put16(75);
    put16(75);
    put16(8);
    put16(8);
    // One byte and five 16-bit values fill bytes 0-10 and this field bytes 11-14, so the bitmap
    // starts at 15.
    const uint32_t offset = 15;
    for (int i = 0; i < 4; ++i)
        in[o++] = BYTE(offset >> (8 * i));
    for (int i = 0; i < 8; ++i) {
        in[15 + 2 * i] = rows[i];
        in[15 + 2 * i + 1] = 0;
    }
    // The escape has to succeed and the driver has to set the result as well; otherwise PBCSetFill
    // falls back to an ordinary brush.
    WORD result = 0;
    int r = Escape(dc, PBC_PRINTER_PATTERN_ESCAPE, int(sizeof in), reinterpret_cast<LPCSTR>(in),
                   &result);
    return r > 0 && result != 0;
}

// Passing a null DC opens a display DC for the length of the query. Once the snapshot is taken the
// argument no longer matters.
const PALETTEENTRY* systemPalette(HDC dc) {
    if (!g.haveSystemPalette) {
        // Zeroed first, so entries the query does not fill read as black instead of stack
        // contents.
        PALETTEENTRY entries[256] = {};
        HDC screen = dc ? nullptr : CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        GetSystemPaletteEntries(dc ? dc : screen, 0, 256, entries);
        if (screen)
            DeleteDC(screen);
        std::memcpy(g.systemPalette, entries, sizeof entries);
        g.haveSystemPalette = true;
    }
    return g.systemPalette;
}

// Leaves out peFlags and puts red in the low byte, the same layout rgbOf yields, so the two can be
// compared directly.
uint32_t entryRGB(const PALETTEENTRY& e) {
    return uint32_t(e.peRed) | (uint32_t(e.peGreen) << 8) | (uint32_t(e.peBlue) << 16);
}

// On a 256-colour display Windows keeps the first ten and last ten entries for its static colours.
// A colour found there can be shown without a place in our palette.
bool isReservedSystemColour(HDC dc, uint32_t rgb) {
    const PALETTEENTRY* sys = systemPalette(dc);
    for (int i = 0; i < 256; ++i)
        if ((i < 10 || i >= 246) && entryRGB(sys[i]) == rgb)
            return true;
    return false;
}

bool paletteHolds(const PBCColorTable* p, uint32_t rgb) {
    for (int i = 0; i < p->count; ++i)
        if (rgbOf(p->entries[i]) == rgb)
            return true;
    return false;
}

// Allocates room for 256 entries whatever the count, because mergePalette fills the table in place
// and PBCBuildPalette compares whole tables. 0x300 is the version CreatePalette requires.
PBCColorTable* newLogPalette() {
    auto* p = static_cast<PBCColorTable*>(MMAlloc(PBCColorTableSize(256), 1));
    if (p)
        p->version = 0x300;
    return p;
}

// Merges the new colours into a copy of the current logical palette;
// appends when it can, else reuses entries the new set does not keep.
PBCColorTable* mergePalette(HDC dc, const PBCColorTable* current, const PBCColorTable* fresh,
                            bool* appended) {
    // The first pass leaves the old entries where they are and adds the missing colours behind
    // them, so existing indices keep their colour. If that runs out of room, a second pass starts
    // over and writes new colours over old ones. The result is a new table the caller owns; null
    // means no memory.
    PBCColorTable* merged = newLogPalette();
    if (!merged)
        return nullptr;
    std::memcpy(merged, current, PBCColorTableSize(current->count));
    *appended = true;
    for (int i = 0; i < fresh->count; ++i) {
        uint32_t c = rgbOf(fresh->entries[i]);
        // Cheap test for the common case of a colour that kept its index; the full search follows
        // for the others.
        if (i < current->count && rgbOf(current->entries[i]) == c)
            continue;
        if (paletteHolds(merged, c))
            continue;
        // Reached only for a colour that is really missing, so a full palette that already holds
        // all the new colours still counts as appended.
        if (merged->count >= PBC_PALETTE_APPEND_MAX) {
            *appended = false;
            break;
        }
        merged->entries[merged->count++] = c;
    }
    if (*appended)
        return merged;

    // Throws away what the first pass added. The clearing wipes the entries past the old count,
    // which would otherwise remain behind the copied part.
    std::memset(merged, 0, PBCColorTableSize(256));
    std::memcpy(merged, current, PBCColorTableSize(current->count));
    bool stays[256] = {};
    bool consumed[256] = {};
    // Pairs each old entry with at most one new colour. If red stands twice in the old palette and
    // once in the new one, the first red stays and the second entry becomes free for reuse.
    for (int j = 0; j < current->count; ++j) {
        uint32_t c = rgbOf(current->entries[j]);
        for (int i = 0; i < fresh->count; ++i)
            if (!consumed[i] && rgbOf(fresh->entries[i]) == c) {
                consumed[i] = true;
                stays[j] = true;
                break;
            }
    }
    // Moves forward only, since entries before it are kept or already rewritten. If entries 0 and
    // 2 stay, the first new colour goes to 1 and the next to 3.
    int next = 0;
    for (int i = 0; i < fresh->count; ++i) {
        if (consumed[i])
            continue;
        uint32_t c = rgbOf(fresh->entries[i]);
        // Black, the system's static colours and colours already in the table need no entry of
        // their own, which leaves more room for the rest.
        if (c == 0 || isReservedSystemColour(dc, c) || paletteHolds(merged, c))
            continue;
        while (next < PBC_PALETTE_APPEND_MAX && stays[next])
            ++next;
        if (next >= PBC_PALETTE_APPEND_MAX)
            break; // no entry left: the rest are dropped
        merged->entries[next] = c;
        stays[next] = true;
        // The chosen entry may lie past the old end, so the count is stretched to take it in.
        if (next >= merged->count)
            merged->count = WORD(next + 1);
    }
    return merged;
}

// Takes our palette out of the DC, which must happen before the palette is deleted.
void restoreStockPalette(HDC dc) {
    if (dc)
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
}

} // namespace

// ---- Introspection -------------------------------------------------------

int PBCLiveCacheCount() {
    return g.liveCaches;
}
int PBCPensMade() {
    return g.pensMade;
}

// The high-resolution table starts at index 8, hence the shift: index 10 reads its row 2. Other
// indices give the normal rows in either set.
const BYTE* PBCPatternRows(int index, int highRes) {
    if (index < 0 || index >= PBC_PATTERN_COUNT)
        return nullptr;
    if (highRes && index >= 8 && index < 16)
        return kPatternsHighRes[index - 8];
    return kPatternsNormal[index];
}

const BYTE* PBCDitherRows(int level) {
    return level >= 0 && level < PBC_DITHER_LEVELS ? kDither[level] : nullptr;
}

BYTE PBCSystemStyle(BYTE style) {
    return lineStyle(style).systemStyle;
}
WORD PBCDashPattern(BYTE style) {
    return lineStyle(style).pattern;
}

// ---- Colours -------------------------------------------------------------

int32_t PBCResolveColor(const PBCCache* cache, uint32_t colour) {
    // A direct colour carries its own RGB and needs neither a cache nor a table.
    if (colour & PBC_DIRECT)
        return int32_t(rgbOf(colour));
    // -1 is the failure value throughout the module; an index equal to the count is already out of
    // range.
    if (!cache || !cache->colorTable || colour >= cache->colorTable->count)
        return -1;
    uint32_t entry = cache->colorTable->entries[colour];
    // Black goes out as plain 0 whatever its mark, so it is not matched through the palette.
    if (rgbOf(entry) == 0)
        return 0;
    if (entry & PBC_MARK_PLAIN_BIT)
        return int32_t(rgbOf(entry));
    // The flag asks GDI to match the colour against the selected logical palette, not just the
    // system colours.
    return int32_t(rgbOf(entry) | PBC_PALETTE_RELATIVE);
}

int32_t PBCColorToRGB(GPPort* port, uint32_t colour) {
    if (!port || !port->cache)
        return -1;
    return PBCResolveColor(port->cache, colour);
}

// Applies the options that affect pens, in this order: the override replaces whatever the lookup
// gave, even a failed one, and monochrome then turns all but white into black.
int32_t PBCPenColor(const PBCCache* cache, uint32_t colour) {
    int32_t c = PBCResolveColor(cache, colour);
    if (cache && (cache->flags & PBC_F_OVERRIDE))
        c = cache->overrideFg;
    // A failed lookup passes through unharmed: the low 24 bits of -1 are 0xFFFFFF, which counts as
    // white here, so callers still see -1.
    if (cache && (cache->flags & PBC_F_MONOCHROME) && rgbOf(uint32_t(c)) != 0xFFFFFF)
        c = 0;
    return c;
}

int PBCSetColorTable(GPPort* port, const uint32_t* entries, int16_t count) {
    if (!port || !entries || !port->cache || count < 0)
        return -1;
    PBCCache* cache = port->cache;
    // An existing block is reused if its current count is large enough. Setting 16 colours and
    // then 256 frees and allocates again, while going from 256 to 16 does not.
    if (cache->colorTable && cache->colorTable->count < count) {
        MMHeapFree(cache->colorTable);
        cache->colorTable = nullptr;
    }
    if (!cache->colorTable) {
        // The old table is already gone at this point, so after a failure the cache has none and
        // table colours resolve to -1.
        cache->colorTable =
            static_cast<PBCColorTable*>(MMHeapAlloc(port->heap, PBCColorTableSize(count), 0));
        if (!cache->colorTable)
            return PBC_ERR_NO_MEMORY;
    }
    cache->colorTable->version = 0x300;
    cache->colorTable->count = WORD(count);
    for (int i = 0; i < count; ++i)
        cache->colorTable->entries[i] = rgbOf(entries[i]);
    markTable(cache);
    return 0;
}

// Changes part of the table in place and keeps its size. Pens and brushes already made keep their
// old colour until they are released or renewed.
int PBCSetColorEntries(GPPort* port, int first, int count, const uint32_t* entries) {
    if (!port || !port->cache || !entries)
        return -1;
    PBCColorTable* t = port->cache->colorTable;
    if (!t || first < 0 || count < 0)
        return -1;
    // Entries past the table's end have nowhere to go.
    int n = std::min(count, int(t->count) - first);
    // With 10 entries, first 8 and count 5, n is 2. A start past the end makes n negative, the
    // loop does nothing and the call still succeeds.
    for (int i = 0; i < n; ++i)
        t->entries[first + i] = rgbOf(entries[i]);
    markTable(port->cache);
    return 0;
}

// ---- Options -------------------------------------------------------------

int PBCSetOption(GPPort* port, int16_t id, intptr_t value) {
    if (!port || !port->cache)
        return -1;
    PBCCache* cache = port->cache;
    // Looks at the low bit alone, so a value of 2 switches the flag off.
    auto setFlag = [&](BYTE flag) {
        if (value & 1)
            cache->flags |= flag;
        else
            cache->flags &= BYTE(~flag);
    };
    // Options that leave the switch by break go on to release the pen and brush; those that return
    // do not, and the current objects stay as they are.
    switch (id) {
    case PBC_OPT_OLD_FILLS:
        setFlag(PBC_F_OLD_FILLS);
        break;
    case PBC_OPT_STYLE_TABLE:
        // The pointer is kept and the table is not copied, so it must stay valid while the option
        // is set. The style size bounds the colour indices looked up in it.
        cache->styleTable = reinterpret_cast<const BYTE*>(value);
        break;
    case PBC_OPT_STYLE_SIZE:
        cache->styleSize = WORD(value);
        return 0;
    case PBC_OPT_COLOR_OVERRIDE:
        setFlag(PBC_F_OVERRIDE);
        break;
    case PBC_OPT_OVERRIDE_FG:
        // Resolved now, against the present table: changing the table later does not change the
        // override colour.
        cache->overrideFg = PBCResolveColor(cache, uint32_t(value));
        break;
    case PBC_OPT_OVERRIDE_BG:
        cache->overrideBg = PBCResolveColor(cache, uint32_t(value));
        break;
    case PBC_OPT_MONOCHROME:
        setFlag(PBC_F_MONOCHROME);
        return 0;
    case PBC_OPT_PLAIN_RGB:
        setFlag(PBC_F_PLAIN_RGB);
        // The flag alone has no effect on lookups; the entries must be marked again for it to
        // count.
        markTable(cache);
        return 0;
    case PBC_OPT_DITHER_TABLE:
        // Also kept by pointer. PBCDitherBrush reads 16 entries of 4 bytes from it, and null turns
        // dithering off.
        cache->ditherTable = reinterpret_cast<const BYTE*>(value);
        return 0;
    default:
        return -1;
    }
    // The current pen and brush were made under the old settings, and PBCSetPen and PBCSetFill
    // compare only the request. Without the release, a repeated request would keep the outdated
    // object.
    PBCRelease(port);
    return 0;
}

int PBCGetOption(GPPort* port, int16_t id, intptr_t* value) {
    if (!port || !port->cache || !value)
        return -1;
    const PBCCache* cache = port->cache;
    switch (id) {
    case PBC_OPT_OLD_FILLS:
        *value = (cache->flags & PBC_F_OLD_FILLS) ? 1 : 0;
        break;
    case PBC_OPT_STYLE_TABLE:
        *value = reinterpret_cast<intptr_t>(cache->styleTable);
        break;
    case PBC_OPT_STYLE_SIZE:
        *value = cache->styleSize;
        break;
    case PBC_OPT_COLOR_OVERRIDE:
        *value = (cache->flags & PBC_F_OVERRIDE) ? 1 : 0;
        break;
    case PBC_OPT_OVERRIDE_FG:
        *value = cache->overrideFg;
        break;
    case PBC_OPT_OVERRIDE_BG:
        *value = cache->overrideBg;
        break;
    case PBC_OPT_MONOCHROME:
        *value = (cache->flags & PBC_F_MONOCHROME) ? 1 : 0;
        break;
    case PBC_OPT_PLAIN_RGB:
        *value = (cache->flags & PBC_F_PLAIN_RGB) ? 1 : 0;
        break;
    // Options without a case here, the dither table among them, are reported as unknown.
    default:
        return -1;
    }
    return 0;
}

// ---- Remembered DC state -------------------------------------------------

int32_t PBCSetTextColor(GPPort* port, uint32_t colour) {
    if (!port || !port->cache)
        return -1;
    PBCCache* cache = port->cache;
    int32_t c = PBCResolveColor(cache, colour);
    if (c == -1)
        return -1;
    // The DC already has this colour. The return value is then the colour itself, while a real
    // change returns the DC's previous one.
    if (c == cache->textColor)
        return c;
    // The requested colour is remembered even if the override goes to the DC, so the test above
    // compares requests with requests.
    cache->textColor = c;
    return int32_t(SetTextColor(port->currentDC,
                                COLORREF((cache->flags & PBC_F_OVERRIDE) ? cache->overrideFg : c)));
}

int32_t PBCSetBackColor(GPPort* port, uint32_t colour) {
    if (!port || !port->cache)
        return -1;
    PBCCache* cache = port->cache;
    int32_t c = PBCResolveColor(cache, colour);
    if (c == -1)
        return -1;
    // The request must resolve even though the override then replaces it. Unlike the text colour,
    // it is the override that is remembered, and the DC is set on each call.
    if (cache->flags & PBC_F_OVERRIDE)
        c = cache->overrideBg;
    cache->backColor = c;
    return int32_t(SetBkColor(port->currentDC, COLORREF(c)));
}

int PBCSetBkMode(GPPort* port, int mode) {
    if (!port || !port->cache)
        return -1;
    SetBkMode(port->currentDC, mode);
    port->cache->bkMode = mode;
    return 0;
}

int PBCSetROP2(GPPort* port, int rop2) {
    if (!port || !port->cache)
        return -1;
    // Zero is not a valid drawing mode, so after a release has reset the memory to 0 the next call
    // reaches the DC.
    if (port->cache->rop2 != rop2) {
        SetROP2(port->currentDC, rop2);
        port->cache->rop2 = rop2;
    }
    return 0;
}

int32_t PBCGetTextColor(GPPort* port) {
    return port && port->cache ? port->cache->textColor : -1;
}
int32_t PBCGetBackColor(GPPort* port) {
    return port && port->cache ? port->cache->backColor : -1;
}
int32_t PBCGetBkMode(GPPort* port) {
    return port && port->cache ? port->cache->bkMode : -1;
}
int32_t PBCGetROP2(GPPort* port) {
    return port && port->cache ? port->cache->rop2 : -1;
}

// ---- Pens ----------------------------------------------------------------

PBCPen* PBCCreatPen(GPPort* port, BYTE style, int32_t width, uint32_t colour) {
    if (!port || !port->cache)
        return nullptr;
    // Fails before anything is allocated, so there is nothing to undo.
    int32_t c = PBCPenColor(port->cache, colour);
    if (c == -1)
        return nullptr;
    auto* pen = static_cast<PBCPen*>(MMHeapAlloc(port->heap, sizeof(PBCPen), 0));
    if (pen) {
        pen->systemStyle = lineStyle(style).systemStyle;
        pen->pen = pen->systemStyle == PS_NULL ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                                               : CreatePen(pen->systemStyle, width, COLORREF(c));
        if (pen->pen) {
            pen->colour = colour;
            pen->lineStyle = style;
            pen->width = width;
            // The resolved colour is kept beside the requested one so that penHeld and
            // isSelectedPen can tell whether the same request would still give the same pen.
            pen->made = c;
            ++g.pensMade;
            return pen;
        }
        MMHeapFree(pen);
    }
    DbgTrace("PBCCreatPen: ERROR CREATING PEN %d\n\r", g.pensMade + 1);
    return nullptr;
}

// On success the cache owns the pen and the previous one is freed; on 0 a non-null pen is still
// the caller's. Null selects the stock null pen and leaves the cache without one.
int PBCSelectPen(GPPort* port, PBCPen* pen) {
    if (!port || !port->cache)
        return 0;
    HGDIOBJ h = pen ? HGDIOBJ(pen->pen) : GetStockObject(NULL_PEN);
    return selectCached(port, pen, h, port->cache->pen, freePen);
}

// Returns 0 when the pen is in place and 1 on failure, the reverse of PBCSelectPen.
int PBCSetPen(GPPort* port, BYTE style, int32_t width, uint32_t colour) {
    if (!port || !port->cache)
        return 1;
    PBCCache* cache = port->cache;
    // Done before the hit test, because a fill set in between has switched the DC to OPAQUE and
    // the gaps of a styled line would be painted.
    if (style != PBC_LINE_NULL)
        PBCSetBkMode(port, TRANSPARENT);
    PBCPen* cur = cache->pen;
    if (cur && cur->colour == colour && cur->lineStyle == style && cur->width == width)
        return 0;
    PBCPen* pen = PBCCreatPen(port, style, width, colour);
    if (!pen)
        return 1;
    if (!PBCSelectPen(port, pen)) {
        // The pen was refused, so the cache still points to the old one; the null cache keeps that
        // pointer untouched.
        freePen(nullptr, pen);
        return 1;
    }
    return 0;
}

// ---- Brushes -------------------------------------------------------------

HBRUSH PBCPatternBrush(int index, int highRes) {
    // The handle returned belongs to the module and must not be deleted by the caller. Only one
    // set exists at a time: asking for the other one replaces all of the brushes.
    if (index < 0 || index >= PBC_PATTERN_COUNT)
        return nullptr;
    int set = highRes ? 1 : 0;
    // An empty slot counts as a miss too, so a brush that could not be made is tried again on the
    // next request.
    if (g.patterns[index] && g.patternSet == set)
        return g.patterns[index];
    deletePatternBrushes();
    for (int i = 0; i < PBC_PATTERN_COUNT; ++i)
        g.patterns[i] = makeMonoBrush(PBCPatternRows(i, set));
    g.patternSet = set;
    return g.patterns[index];
}

// Picks the two table colours closest to the requested one, puts them in the DC as text and
// background colour, and returns a shared brush that mixes them. The brush shows the right colours
// only while the DC keeps that pair.
HBRUSH PBCDitherBrush(GPPort* port, HDC dc, uint32_t colour) {
    if (!port || !port->cache || !port->cache->ditherTable)
        return nullptr;
    PBCCache* cache = port->cache;
    int32_t resolved = PBCResolveColor(cache, colour);
    if (resolved == -1)
        return nullptr;
    uint32_t c = uint32_t(resolved);
    int r = int(c & 0xFF), gr = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
    bool colourIsGrey = r == gr && gr == b;
    const BYTE* t = cache->ditherTable;
    // Table entries are stored blue, green, red, then a spare byte. A negative index stands for no
    // choice yet and is not grey.
    auto isGreyEntry = [&](int i) {
        return i >= 0 && t[4 * i] == t[4 * i + 1] && t[4 * i + 1] == t[4 * i + 2];
    };
    // Larger than any possible distance, which is at most 3 x 255 x 255 = 195075, so the first
    // entry looked at is taken.
    int32_t dNear = 0xFFFFF3, dSecond = 0xFFFFF3;
    int nearest = -1, second = -1;
    for (int i = 0; i < 16; ++i) {
        // For a tinted colour at most one of the two may be grey, because mixing two greys would
        // lose the tint altogether.
        if (!colourIsGrey && isGreyEntry(i) && (isGreyEntry(nearest) || isGreyEntry(second)))
            continue;
        int db = int(t[4 * i]) - b, dg = int(t[4 * i + 1]) - gr, dr = int(t[4 * i + 2]) - r;
        int32_t d = dr * dr + dg * dg + db * db;
        // A new nearest colour pushes the old one down to second place, so dNear is at no time
        // larger than dSecond.
        if (d < std::min(dNear, dSecond)) {
            second = nearest;
            dSecond = dNear;
            nearest = i;
            dNear = d;
        } else if (d < std::max(dNear, dSecond)) {
            second = i;
            dSecond = d;
        }
    }
    if (nearest < 0)
        return nullptr;
    // Happens when the other entries were all passed over as greys. The one colour then serves as
    // both, and the pattern does not show.
    if (second < 0) {
        second = nearest;
        dSecond = dNear;
    }
    auto entryColour = [&](int i) { return RGB(t[4 * i + 2], t[4 * i + 1], t[4 * i]); };
    // The 0 bits of the brush take the text colour and the 1 bits the background, so the nearest
    // colour must be the text colour.
    SetTextColor(dc, entryColour(nearest));
    SetBkColor(dc, entryColour(second));
    // The DC's colours are no longer the remembered ones.
    cache->textColor = -1;
    // Forgetting both makes the next PBCSetTextColor reach the DC instead of taking the colour for
    // already set.
    cache->backColor = -1;
    // The closer the nearest colour, the fewer 1 bits. Squared distances 100 and 300 give 900 /
    // 400 = level 2, equal distances give level 4, the even checkerboard, and an exact match gives
    // level 0.
    int level = (dNear + dSecond) == 0 ? 0 : std::min(8, int(9LL * dNear / (dNear + dSecond)));
    // The brush depends on the level alone, the colours being in the DC, so all ports can share
    // it.
    if (!g.dithers[level])
        g.dithers[level] = makeMonoBrush(kDither[level]);
    return g.dithers[level];
}

PBCBrush* PBCCreatBrush(GPPort* port, BYTE t, uint32_t colour1, uint32_t colour2) {
    if (!port || !port->cache)
        return nullptr;
    PBCCache* cache = port->cache;
    int32_t colour = PBCResolveColor(cache, colour1);
    if (colour == -1)
        return nullptr;
    // The branches below fill in just the fields they need and count on the rest being zero: a
    // null handle at the end means no branch made a brush.
    auto* brush = static_cast<PBCBrush*>(MMHeapAlloc(port->heap, sizeof(PBCBrush), 1));
    if (!brush)
        return nullptr;
    // Kept because the steps below may change the type, while PBCSetFill has to recognise the
    // request as it was made.
    BYTE requested = t;
    bool overridden = false;
    // With the override on, the style table can turn a solid fill into another type according to
    // its colour index, so areas stay distinguishable without their colours. Direct colours have
    // no index and stay solid.
    if ((cache->flags & PBC_F_OVERRIDE) && t == PBC_FILL_SOLID && !(colour1 & PBC_DIRECT) &&
        cache->styleTable && colour1 < cache->styleSize) {
        t = cache->styleTable[colour1];
        colour = cache->overrideFg;
        overridden = true;
    }
    // Comes after the style table, so types taken from that table are mapped as well.
    if ((cache->flags & PBC_F_OLD_FILLS) && t < 17)
        t = mapOldFill(t);
    brush->index = t > 36 ? PBC_BRUSH_SOLID : brushIndexFor(t);
    bool mono = cache->flags & PBC_F_MONOCHROME;
    if (t == PBC_FILL_SOLID) {
        if (cache->ditherTable) {
            // PBCDitherBrush resolves the colour itself, so the override colour is wrapped as a
            // direct one; passing colour1 would bring back the original colour.
            uint32_t value = overridden ? (PBC_DIRECT | rgbOf(uint32_t(colour))) : colour1;
            brush->brush = PBCDitherBrush(port, port->currentDC, value);
            // Tells freeBrush to leave the handle alone, as its index is that of a solid brush,
            // which would otherwise be deleted.
            brush->shared = 1;
        } else {
            brush->brush = CreateSolidBrush(COLORREF(colour));
            brush->made = colour;
        }
    } else if (t == PBC_FILL_HOLLOW) {
        brush->brush = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
    } else if (t >= 9 && t <= 14) {
        COLORREF c = COLORREF(colour);
        // On a monochrome device anything but white is drawn in black, so a light hatch does not
        // vanish.
        if (mono && rgbOf(c) != 0xFFFFFF)
            c = 0;
        brush->brush = CreateHatchBrush(brush->index, c);
        brush->deleteOnRelease = 1;
    } else if (isPatternType(t)) {
        // The handle is borrowed from the shared set and neither flag is set, so releasing the
        // record does not delete it. The colours come later, from PBCSetFill.
        brush->brush = PBCPatternBrush(brush->index, (cache->flags & PBC_F_HIGH_RES) ? 1 : 0);
    }
    if (!brush->brush) {
        MMHeapFree(brush);
        return nullptr;
    }
    brush->colour1 = colour1;
    brush->colour2 = colour2;
    brush->fillType = t;
    brush->requestType = requested;
    return brush;
}

// Ownership passes as in PBCSelectPen: the cache takes the brush on 1, the caller keeps it on 0.
// Null selects the stock hollow brush and empties the cache.
int PBCSelectBrush(GPPort* port, PBCBrush* brush) {
    if (!port || !port->cache)
        return 0;
    HGDIOBJ h = brush ? HGDIOBJ(brush->brush) : GetStockObject(HOLLOW_BRUSH);
    return selectCached(port, brush, h, port->cache->brush, freeBrush);
}

// Returns 0 on success and 2 on failure. Beyond the brush it sets the background mode and, for
// hatches and patterns, the DC colours the brush is painted with.
int PBCSetFill(GPPort* port, BYTE t, uint32_t colour1, uint32_t colour2) {
    if (!port || !port->cache)
        return 2;
    PBCCache* cache = port->cache;
    // Judged by the type as requested, before the style table or the old numbering can change it.
    const bool escape = (cache->flags & PBC_F_PATTERN_ESCAPE) && isPatternType(t);
    PBCBrush* cur = cache->brush;
    // The hit compares the request as given: the mappings may turn two
    // requests into each other's fill types.
    if (cur && cur->requestType == t && cur->colour1 == colour1 && cur->colour2 == colour2) {
        // Needed even on a hit, since PBCSetPen has probably made the DC transparent. The printer
        // pattern is sent again for the same reason: a hit says nothing about the driver's state.
        PBCSetBkMode(port, OPAQUE);
        if (escape)
            sendPrinterPattern(port->currentDC, t);
        return 0;
    }
    // When the driver takes the pattern no brush is made, and the cache's brush stays what it was.
    bool accepted = escape && sendPrinterPattern(port->currentDC, t);
    PBCBrush* brush = nullptr;
    if (!accepted) {
        brush = PBCCreatBrush(port, t, colour1, colour2);
        if (!brush)
            return 2;
        if (!PBCSelectBrush(port, brush)) {
            freeBrush(nullptr, brush);
            return 2;
        }
        PBCSetBkMode(port, OPAQUE);
        // Solid and hollow brushes need no DC colours. For a dithered solid the early return is
        // essential: the colours set below would replace the pair PBCDitherBrush has just chosen.
        if (brush->index == PBC_BRUSH_SOLID || brush->index == PBC_BRUSH_HOLLOW)
            return 0;
    } else {
        PBCSetBkMode(port, OPAQUE);
    }
    // Reduces the pair to black and white: the background is black only for a black colour2, the
    // text white only for a white colour1. Red on yellow becomes black on white, and so does a
    // pair that does not resolve.
    if (cache->flags & PBC_F_MONOCHROME) {
        int32_t c2 = PBCResolveColor(cache, colour2);
        int32_t c1 = PBCResolveColor(cache, colour1);
        PBCSetBackColor(port, c2 != -1 && rgbOf(uint32_t(c2)) == 0 ? colour2 : PBC_WHITE);
        PBCSetTextColor(port, c1 != -1 && rgbOf(uint32_t(c1)) == 0xFFFFFF ? colour1 : PBC_BLACK);
    } else {
        // The 0 bits of a pattern show colour1 and its 1 bits colour2.
        PBCSetBackColor(port, colour2);
        PBCSetTextColor(port, colour1);
    }
    return 0;
}

// ---- Release, detach, device set-up --------------------------------------

namespace {
// Every DC lets go of the cache's pen and brush, but for the current DC's
// when kept; the remembered mode and colours are forgotten all the same.
void releaseKeeping(GPPort* port, bool keepPen, bool keepBrush) {
    PBCCache* cache = port->cache;
    if (cache->pen) {
        // The other DCs let go first, because selecting null just below deletes the pen and GDI
        // refuses that while any DC still holds it. The brush follows the same order.
        selectStockEverywhere(port, NULL_PEN, keepPen ? port->currentDC : nullptr);
        if (!keepPen)
            PBCSelectPen(port, nullptr);
    }
    if (cache->brush) {
        selectStockEverywhere(port, HOLLOW_BRUSH, keepBrush ? port->currentDC : nullptr);
        if (!keepBrush)
            PBCSelectBrush(port, nullptr);
    }
    // None of these values can match a real setting, so the next PBCSetROP2 and PBCSetTextColor
    // calls reach the DC.
    cache->rop2 = 0;
    cache->textColor = -1;
    cache->backColor = -1;
}
} // namespace

int PBCRelease(GPPort* port) {
    if (!port || !port->cache)
        return -1;
    releaseKeeping(port, false, false);
    return 0;
}

// Gives the result of a release followed by setting the pen and fill, but spares objects that
// would come out the same. Failures of the two setters are not reported.
int PBCRenew(GPPort* port, BYTE lineStyle, int32_t width, uint32_t penColour, BYTE fillType,
             uint32_t colour1, uint32_t colour2) {
    if (!port || !port->cache)
        return -1;
    // A kept object stays only in the current DC, as a remade one would.
    releaseKeeping(port, penHeld(port, lineStyle, width, penColour),
                   brushHeld(port, fillType, colour1, colour2));
    // A kept pen or brush is a hit in these calls, a released one is made anew. The fill comes
    // last so that the background mode ends as OPAQUE.
    PBCSetPen(port, lineStyle, width, penColour);
    PBCSetFill(port, fillType, colour1, colour2);
    return 0;
}

void PBCDetach(GPPort* port) {
    if (!port || !port->cache)
        return;
    // Comes before the dither brushes are deleted, since one of them may still be selected in the
    // port's DCs.
    PBCRelease(port);
    if (PBCPaletteInForce(port) && port->currentDC)
        restoreStockPalette(port->currentDC);
    deleteDitherBrushes();
}

// Works out what the attached device can do. Call it once the port has its DCs; until then
// PBCInit's technology of 0 stands.
void PBCSetupDevice(GPPort* port) {
    if (!port || !port->cache)
        return;
    PBCCache* cache = port->cache;
    // Clears only the flags that describe the device; the options set by the caller survive a
    // change of device.
    cache->flags &= BYTE(~(PBC_F_PALETTE_DEVICE | PBC_F_PATTERN_ESCAPE | PBC_F_HIGH_RES));
    if (port->refDC && (GetDeviceCaps(port->refDC, RASTERCAPS) & RC_PALETTE))
        cache->flags |= PBC_F_PALETTE_DEVICE;
    markTable(cache);
    // Also read by PBCStyledPolyline, which treats metafiles differently.
    cache->technology = GetDeviceCaps(port->currentDC, TECHNOLOGY);
    if (cache->technology != DT_RASPRINTER)
        return;
    // QUERYESCSUPPORT takes the number of the escape to ask about as its input.
    int query = PBC_PRINTER_PATTERN_ESCAPE;
    if (Escape(port->currentDC, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query),
               nullptr) > 0)
        cache->flags |= PBC_F_PATTERN_ESCAPE;
    int shift = 0;
    query = PBC_ESC_GETSCALINGFACTOR;
    if (Escape(port->currentDC, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query),
               nullptr) > 0) {
        POINT factor{};
        // The factor is a power-of-two exponent. It is held to 0-31 because shifting an int by
        // more is undefined.
        if (Escape(port->currentDC, PBC_ESC_GETSCALINGFACTOR, 0, nullptr, &factor) > 0)
            shift = std::clamp(int(factor.x), 0, 31);
    }
    // Judges the effective resolution: 600 dpi with exponent 2 gives 150 and counts as high, 300
    // dpi with the same exponent gives 75 and does not.
    if ((GetDeviceCaps(port->refDC, LOGPIXELSX) >> shift) >= 150)
        cache->flags |= PBC_F_HIGH_RES;
}

// ---- Creation and destruction --------------------------------------------

PBCCache* PBCInit(GPPort* port, const uint32_t* colours, int16_t count) {
    if (!port)
        return nullptr;
    if (g.liveCaches == 0)
        for (HBRUSH& b : g.patterns)
            b = nullptr;
    ++g.liveCaches;
    auto* cache = static_cast<PBCCache*>(MMHeapAlloc(port->heap, sizeof(PBCCache), 1));
    if (!cache) {
        --g.liveCaches;
        return nullptr;
    }
    // Must come before the calls below, which all find the cache through the port.
    port->cache = cache;
    cache->dashStep = PBCDashStep;
    PBCSetROP2(port, R2_COPYPEN);
    PBCSetBkMode(port, OPAQUE);
    cache->overrideFg = 0;
    cache->overrideBg = 0xFFFFFF;
    cache->styleTable = nullptr;
    PBCSelectPen(port, nullptr);
    PBCSelectBrush(port, nullptr);
    // With nothing remembered, the two colour calls that follow cannot be skipped as already set.
    cache->textColor = -1;
    cache->backColor = -1;
    PBCSetTextColor(port, PBC_BLACK);
    PBCSetBackColor(port, PBC_WHITE);
    cache->flags = 0;
    if (port->refDC && (GetDeviceCaps(port->refDC, RASTERCAPS) & RC_PALETTE))
        cache->flags |= PBC_F_PALETTE_DEVICE;
    cache->technology = 0;
    // Without colours the cache starts with no table, and only direct colours resolve until
    // PBCSetColorTable is called.
    if (count > 0 && PBCSetColorTable(port, colours, count) != 0) {
        MMHeapFree(cache);
        port->cache = nullptr;
        --g.liveCaches;
        return nullptr;
    }
    return cache;
}

void PBCDestroy(GPPort* port) {
    if (!port || !port->cache)
        return;
    PBCCache* cache = port->cache;
    --g.liveCaches;
    // Has to run while the shared brushes still exist and before the cache is freed, as it takes
    // both out of the DCs.
    PBCRelease(port);
    if (g.liveCaches == 0) {
        deletePatternBrushes();
        deleteDitherBrushes();
    }
    // The palette must leave the DC before it is deleted below.
    restoreStockPalette(port->currentDC);
    if (cache->palette)
        DeleteObject(cache->palette);
    // The colour table came from the port's heap, the logical palette and the map from the general
    // allocator, so each needs its own free function.
    MMHeapFree(cache->colorTable);
    MMFree(cache->logPalette);
    MMFree(cache->paletteMap);
    // A later port may be given this one's address.
    if (g.realizedPort == port)
        g.realizedPort = nullptr;
    MMHeapFree(cache);
    port->cache = nullptr;
}

// ---- Palettes ------------------------------------------------------------

int PBCPaletteInForce(GPPort* port) {
    if (!port || !port->cache)
        return 0;
    const PBCCache* c = port->cache;
    // All three are needed: a device with a palette, a palette built for it, and colours not
    // forced to plain RGB.
    return (c->flags & PBC_F_PALETTE_DEVICE) && c->palette && !(c->flags & PBC_F_PLAIN_RGB) ? 1 : 0;
}

// Builds the port's palette, stores it with its table and takes over paletteMap, which must
// therefore come from MMAlloc. The handle returned still belongs to the cache and must not be
// deleted by the caller.
HPALETTE PBCBuildPalette(GPPort* port, const uint32_t* colours, int count, GRColorUsage* paletteMap,
                         int* changedOut, int* notMergedOut) {
    int changedLocal = 0, notMergedLocal = 0;
    int& changed = changedOut ? *changedOut : changedLocal;
    int& notMerged = notMergedOut ? *notMergedOut : notMergedLocal;
    if (!port || !port->cache || (!colours && count > 0))
        return nullptr;
    PBCCache* cache = port->cache;
    count = std::clamp(count, 0, 256);
    PBCColorTable* log = newLogPalette();
    if (!log)
        return nullptr;
    log->count = WORD(count);
    for (int i = 0; i < count; ++i)
        log->entries[i] = rgbOf(colours[i]);

    // Read before the port may become the realized one below, so the first port to build a palette
    // also reports a change.
    changed = notMerged = (port != g.realizedPort) ? 1 : 0;
    if (!g.realizedPort)
        g.realizedPort = port;

    bool appended = false;
    const bool paletteDevice = cache->flags & PBC_F_PALETTE_DEVICE;
    // Merging keeps as many indices as possible, so pixels already on the screen keep their
    // colour. It makes sense only for the port whose palette is showing; the others simply take
    // the new table.
    if (paletteDevice && port == g.realizedPort && cache->logPalette) {
        PBCColorTable* merged = mergePalette(port->currentDC, cache->logPalette, log, &appended);
        if (merged) {
            MMFree(log);
            log = merged;
            // Covers all 256 entries, which both tables have room for, so a colour added past the
            // old count is noticed too.
            changed = std::memcmp(log, cache->logPalette, PBCColorTableSize(256)) != 0 ? 1 : 0;
        }
    }
    // For the realized port, this stays 0 only if the new colours were appended without moving an
    // old one.
    if (notMerged == 0)
        notMerged = appended ? 0 : 1;

    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(log));
    // On failure the cache is left with no palette, table or map together, instead of a table that
    // describes a missing palette.
    if (!palette) {
        MMFree(log);
        log = nullptr;
        MMFree(paletteMap);
        paletteMap = nullptr;
    }
    // Deleting a palette that is still selected fails, so the stock one goes in first.
    if (cache->palette && cache->palette != palette) {
        restoreStockPalette(port->currentDC);
        DeleteObject(cache->palette);
    }
    cache->palette = palette;
    if (cache->logPalette != log)
        MMFree(cache->logPalette);
    cache->logPalette = log;
    if (cache->paletteMap != paletteMap)
        MMFree(cache->paletteMap);
    cache->paletteMap = paletteMap;
    // Without a hardware palette there are no indices to lose, so nothing needs reporting.
    if (!paletteDevice)
        notMerged = 0;
    return palette;
}

// Returns 1 if a colour of the logical palette was missing from the system palette before this
// call realized anything, otherwise 0. Background 0 realizes as the foreground port; any other
// value realizes behind it.
int PBCRealizePalette(GPPort* port, int background) {
    if (!port || !port->cache || !port->cache->colorTable)
        return 0;
    PBCCache* cache = port->cache;
    markTable(cache);
    if (background == 0)
        g.realizedPort = port;
    int lacking = 0;
    HDC dc = port->currentDC;
    if (PBCPaletteInForce(port) && dc) {
        PALETTEENTRY sys[256] = {};
        GetSystemPaletteEntries(dc, 0, 256, sys);
        if (const PBCColorTable* log = cache->logPalette) {
            // Stops at the first missing colour, as one is enough for the answer.
            for (int i = 0; i < log->count && !lacking; ++i) {
                bool found = false;
                for (const PALETTEENTRY& e : sys)
                    if (entryRGB(e) == rgbOf(log->entries[i])) {
                        found = true;
                        break;
                    }
                lacking = found ? 0 : 1;
            }
        }
        if (background == 0) {
            SelectPalette(dc, cache->palette, FALSE);
            AppSetPaletteNotify(0);
            RealizePalette(dc);
        } else if (SelectPalette(dc, cache->palette, TRUE)) {
            RealizePalette(dc);
            // Pens and brushes are let go, to be made again at the next request now that the
            // palette mapping may have changed.
            PBCRelease(port);
        }
    }
    return lacking;
}

int PBCSetRealizeMode(GPPort* port, BYTE background) {
    if (!port || !port->cache)
        return 0;
    port->cache->realizeMode = background;
    return PBCRealizePalette(port, background);
}

int PBCGetRealizeMode(GPPort* port) {
    return port && port->cache ? port->cache->realizeMode : 0;
}

// Makes a separate palette from the stored table, which the caller has to delete. PBCGetPalette
// returns the cache's own handle, valid until the next build or the cache's end.
HPALETTE PBCCreatePalette(GPPort* port) {
    if (!port || !port->cache || !port->cache->logPalette)
        return nullptr;
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(port->cache->logPalette));
}

HPALETTE PBCGetPalette(GPPort* port) {
    return port && port->cache ? port->cache->palette : nullptr;
}

// Tells apart two cases PBCGetPalette merges: -1 without a cache, 0 with a cache that has no
// palette.
intptr_t PBCQueryPalette(GPPort* port) {
    return port && port->cache ? reinterpret_cast<intptr_t>(port->cache->palette) : -1;
}

PBCColorTable* PBCGetLogPalette(GPPort* port) {
    return port && port->cache ? port->cache->logPalette : nullptr;
}

GRColorUsage* PBCGetPaletteMap(GPPort* port) {
    return port && port->cache ? port->cache->paletteMap : nullptr;
}

// The caller's array must hold as many colours as the stored table, up to 256; its size is not
// checked.
int PBCGetPaletteColors(GPPort* port, uint32_t* colours, int* count) {
    if (!port || !port->cache || !port->cache->logPalette || !colours)
        return 0;
    const PBCColorTable* log = port->cache->logPalette;
    for (int i = 0; i < log->count; ++i)
        colours[i] = rgbOf(log->entries[i]);
    if (count)
        *count = log->count;
    return 1;
}

// ---- Styled polylines ----------------------------------------------------

void PBCDashStep(int x, int y, LPARAM data) {
    // Called for each pixel along a line. A pattern bit lasts several pixels, and a run of 1 bits
    // is only noted here; the line is drawn when the next 0 bit ends it, or when a caller closes
    // it.
    auto* s = reinterpret_cast<PBCDashState*>(data);
    if (--s->countdown != 0)
        return;
    // A bit covers half the pen width plus one pixel: at width 4, three pixels, so the eight 1
    // bits of 0xFF00 make a dash of about 24.
    s->countdown = WORD(s->width / 2 + 1);
    bool on = s->pattern & (0x8000u >> s->bit);
    if (on) {
        if (!g.penDown) {
            MoveToEx(s->dc, x, y, nullptr);
            g.dashFirst = g.dashLast = POINT{x, y};
            g.penDown = true;
        } else {
            g.dashLast = POINT{x, y};
        }
    } else if (g.penDown) {
        // A one-pixel dash is drawn one pixel long, toward where the line goes.
        if (g.dashLast.x == g.dashFirst.x && g.dashLast.y == g.dashFirst.y) {
            // Without this the start and end would be equal, and LineTo draws nothing for a line
            // of no length.
            if (x != g.dashFirst.x)
                g.dashLast.x += x > g.dashFirst.x ? 1 : -1;
            if (y != g.dashFirst.y)
                g.dashLast.y += y > g.dashFirst.y ? 1 : -1;
        }
        LineTo(s->dc, g.dashLast.x, g.dashLast.y);
        g.penDown = false;
    }
    s->bit = WORD((s->bit + 1) & 15);
}

namespace {

// At a corner the open dash is taken on to the corner itself, so the line does not break off
// before it. The pattern position is left alone and runs on into the next segment.
void closeDash(HDC dc, POINT at) {
    if (!g.penDown)
        return;
    LineTo(dc, g.dashLast.x, g.dashLast.y);
    LineTo(dc, at.x, at.y);
    g.penDown = false;
}

// Moves the dash pattern on by `steps` pixels that are not drawn: what
// PBCDashStep does to the countdown and the bit, in one go.
void skipDashSteps(PBCDashState* s, long long steps) {
    // For callers that have ended any open dash, as no pen state is touched here. At width 4 a bit
    // lasts 3 pixels; with countdown 2 and 9 steps, 7 remain after the first tick, giving 3 ticks
    // and a countdown of 2, the same as nine single steps.
    if (steps <= 0)
        return;
    const long long reload = s->width / 2 + 1;
    // Too few steps to reach the next bit; the countdown stays at 1 or more, which PBCDashStep
    // relies on.
    if (steps < s->countdown) {
        s->countdown = WORD(s->countdown - steps);
        return;
    }
    steps -= s->countdown;
    const long long ticks = 1 + steps / reload;
    s->countdown = WORD(reload - steps % reload);
    s->bit = WORD((s->bit + ticks) & 15);
}

// A dash still open where the walk stops ends at its last point.
void endDash(HDC dc) {
    if (!g.penDown)
        return;
    LineTo(dc, g.dashLast.x, g.dashLast.y);
    g.penDown = false;
}

// One segment of a dashed line, stepped only inside `near`: the clip box
// grown by more than a dash and a pen width, so every dash that reaches
// the clip is drawn as a walk along the whole line would draw it. Dashes
// cut at the edge of `near` lie wholly out of sight.
void dashSegment(PBCCache* cache, HDC dc, POINT from, POINT to, PBCDashState* state,
                 const RECT& near) {
    // This first call has no callback and only measures. If steps 400 to 460 of 1000 lie inside,
    // 400 are skipped, 60 walked and 540 skipped, so the pattern enters the next segment in phase.
    platform::LineDDARange range{};
    platform::lineDDAWithin(from.x, from.y, to.x, to.y, near, nullptr, 0, &range);
    if (range.first > 0) {
        endDash(dc);
        skipDashSteps(state, range.first);
    }
    if (range.first < range.end)
        platform::lineDDAWithin(from.x, from.y, to.x, to.y, near, cache->dashStep,
                                reinterpret_cast<LPARAM>(state), nullptr);
    if (range.end < range.length) {
        endDash(dc);
        skipDashSteps(state, range.length - range.end);
    }
}

// The box dashes are stepped in: the clip box grown by the longest dash
// (eight pattern bits of w/2 + 1 pixels each) and the pen's width, with
// room to spare.
RECT dashingBox(HDC dc, int width) {
    RECT box{};
    // An empty box means no part of the line is inside.
    if (GetClipBox(dc, &box) == ERROR)
        return RECT{0, 0, 0, 0};
    // At width 4 this is 16 x 3 + 8 + 4 = 60 pixels, well over the 24 of the longest dash.
    const long long margin = 16LL * (width / 2 + 1) + 2LL * width + 4;
    // Held to half the int range, so the difference of two edges still fits in 32 bits.
    auto grow = [&](long long v, long long by) {
        return LONG(std::clamp(v + by, (long long)INT32_MIN / 2, (long long)INT32_MAX / 2));
    };
    return RECT{
        grow(std::min(box.left, box.right), -margin), grow(std::min(box.top, box.bottom), -margin),
        grow(std::max(box.left, box.right), margin), grow(std::max(box.top, box.bottom), margin)};
}

// The cache's pen is the DC's current pen and is what CreatePen(style,
// width, colour) would make. The record says how its pen was made.
bool isSelectedPen(HDC dc, const PBCPen& pen, int style, int width, COLORREF colour) {
    // A pen keeps the magnitude of its width; INT_MIN has none in an int.
    auto magnitude = [](int v) { return v == INT_MIN ? INT_MAX : std::abs(v); };
    return pen.pen && pen.systemStyle != PS_NULL && UINT(style) == pen.systemStyle &&
           magnitude(width) == magnitude(pen.width) && colour == COLORREF(pen.made) &&
           GetCurrentObject(dc, OBJ_PEN) == pen.pen;
}

} // namespace

// Draws the points with the cache's current pen and then gives that pen up, so each line needs its
// own PBCSetPen first. Thin and solid lines go to GDI; wide styled ones are dashed step by step in
// device pixels. Returns 0 if there is nothing to draw or no visible pen.
int PBCStyledPolyline(GPPort* port, const POINT* points, int n, int closed) {
    if (!port || !port->cache || !points || n < 2)
        return 0;
    PBCCache* cache = port->cache;
    PBCPen* pen = cache->pen;
    if (!pen || pen->systemStyle == PS_NULL)
        return 0;
    HDC dc = port->currentDC;
    const bool metafile = cache->technology == DT_METAFILE;

    int w = pen->width;
    std::vector<POINT> copy;
    const POINT* pts = points;
    bool mapped = false;
    int savedMode = 0;
    POINT vpOrg{}, winOrg{};
    SIZE vpExt{}, winExt{};
    if (!metafile) {
        // Measures the pen width in device pixels. Taking the difference of two converted points
        // cancels the origins.
        POINT probe[2] = {{0, pen->width}, {pen->width, 0}};
        LPtoDP(dc, probe, 2);
        w = std::abs(int(probe[1].x - probe[0].x));
        // A solid pen keeps the logical points: the device then places a
        // smoothed outline to a fraction of a pixel, and the pen's logical
        // width comes out at the same device width.
        const bool keepLogical =
            pen->systemStyle == PS_SOLID || pen->systemStyle == PS_INSIDEFRAME || w == 1;
        // Dashes are counted in device pixels, so for them the points are converted and the DC is
        // switched to one unit per pixel. The conversion must come first, while the old mapping is
        // still in force.
        if (w >= 1 && !keepLogical) {
            copy.assign(points, points + n);
            LPtoDP(dc, copy.data(), n);
            pts = copy.data();
            savedMode = GetMapMode(dc);
            GetViewportOrgEx(dc, &vpOrg);
            GetViewportExtEx(dc, &vpExt);
            GetWindowOrgEx(dc, &winOrg);
            GetWindowExtEx(dc, &winExt);
            SetMapMode(dc, MM_TEXT);
            SetViewportOrgEx(dc, 0, 0, nullptr);
            SetWindowOrgEx(dc, 0, 0, nullptr);
            SetViewportExtEx(dc, vpExt.cx, vpExt.cy, nullptr);
            SetWindowExtEx(dc, winExt.cx, winExt.cy, nullptr);
            mapped = true;
        }
    }
    if (w <= 0)
        w = 1;

    const COLORREF colour = COLORREF(PBCPenColor(cache, pen->colour));
    // At a width of one pixel the system pen draws its own dots and dashes, so such lines take the
    // simple path too.
    const bool solid = pen->systemStyle == PS_SOLID || pen->systemStyle == PS_INSIDEFRAME || w == 1;
    // GDI styles only thin pens, so wide dashes are drawn as separate strokes of an unbroken pen.
    const int style = solid ? int(pen->systemStyle) : int(PS_INSIDEFRAME);
    // Once the DC is in pixels the width must be too; otherwise the pen keeps its logical width
    // and the DC scales it.
    const int width = mapped || metafile ? w : pen->width;
    // Most outlines would make the very pen the cache already has selected:
    // that one draws them, and no pen is made, selected and deleted.
    const bool reuse = !metafile && isSelectedPen(dc, *pen, style, width, colour);
    HPEN made = reuse ? nullptr : CreatePen(style, width, colour);
    HGDIOBJ previous = made ? SelectObject(dc, made) : nullptr;
    int result = 0;
    if (made || reuse) {
        if (solid && closed && n > 2 && !metafile) {
            // One closed figure: its last corner is joined like the others
            // instead of two ends lying over each other.
            HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            result = Polygon(dc, pts, n);
            SelectObject(dc, brush);
            // Polygon does not move the current position. This leaves it at the first corner,
            // where the LineTo of the other closed path also ends.
            MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
        } else if (solid) {
            result = Polyline(dc, pts, n);
            // Two points have no third side to close, and going back would only draw the same line
            // twice.
            if (closed && n > 2) {
                MoveToEx(dc, pts[n - 1].x, pts[n - 1].y, nullptr);
                LineTo(dc, pts[0].x, pts[0].y);
            }
        } else {
            // Starts at the top bit of the pattern with a full countdown. The one state serves all
            // segments, so the pattern runs round corners without starting again.
            PBCDashState state{dc, lineStyle(pen->lineStyle).pattern, WORD(w / 2 + 1), 0,
                               WORD(std::min(w, 0xFFFF))};
            g.penDown = false;
            const RECT near = dashingBox(dc, w);
            for (int i = 0; i + 1 < n; ++i) {
                // Ends a dash left open by the previous segment at the corner they share; on the
                // first pass none is open.
                closeDash(dc, pts[i]);
                dashSegment(cache, dc, pts[i], pts[i + 1], &state, near);
            }
            closeDash(dc, pts[n - 1]);
            if (closed && n > 2) {
                dashSegment(cache, dc, pts[n - 1], pts[0], &state, near);
                closeDash(dc, pts[0]);
            }
            result = 1;
        }
    }
    // In a metafile the stock null pen goes in, not the handle SelectObject returned. Either way
    // the temporary pen is out of the DC before it is deleted.
    if (metafile)
        SelectObject(dc, GetStockObject(NULL_PEN));
    else if (previous && previous != HGDI_ERROR)
        SelectObject(dc, previous);
    if (made)
        DeleteObject(made);
    // Comes after the old pen has been put back, so that the selection here replaces and frees it.
    PBCSelectPen(port, nullptr);
    if (mapped) {
        // The mode goes first, because extents are ignored in fixed modes and setting a mode can
        // reset them. The window extent precedes the viewport extent, as the isotropic mode
        // requires.
        SetMapMode(dc, savedMode);
        SetWindowExtEx(dc, winExt.cx, winExt.cy, nullptr);
        SetViewportExtEx(dc, vpExt.cx, vpExt.cy, nullptr);
        SetWindowOrgEx(dc, winOrg.x, winOrg.y, nullptr);
        SetViewportOrgEx(dc, vpOrg.x, vpOrg.y, nullptr);
    }
    return result;
}
