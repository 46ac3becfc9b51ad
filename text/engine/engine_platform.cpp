// The engine's platform layer over the DC-backed port stand-in.
//
// The port keeps one font, made from the last selection and put into the
// port's current DC on demand: the DC changes whenever off-screen drawing
// starts or ends. Text is drawn on its baseline at the text position plus
// the pending advance; every output and measurement adds its width to the
// pending advance, a new text position clears it.
#include "engine_platform.h"

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/list_numbering.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/port/text_path.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// ---- Port stand-in --------------------------------------------------------

HDC TEPortDC(TEPort* port) {
    // A null port gives a null DC, which callers test before drawing. The alternate DC wins when
    // it exists and its flag is set, so a flag left on without a DC still falls back to the
    // primary one.
    if (!port)
        return nullptr;
    return port->useAlt && port->altDC ? port->altDC : port->primaryDC;
}

// A colour is either direct, with its RGB in the low 24 bits, or an index into the port's colour
// table. An index at or past colourCount, or a missing table, gives -1, and callers choose what
// that means: DrawNative draws black, FillWithColour posts an error and fills nothing.
int32_t TEPortColorToRGB(const TEPort* port, uint32_t colour) {
    if (colour & kTEColorDirect)
        return static_cast<int32_t>(colour & 0xFFFFFF);
    if (!port || !port->colours || colour >= static_cast<uint32_t>(port->colourCount))
        return -1;
    return static_cast<int32_t>(port->colours[colour] & 0xFFFFFF);
}

namespace {

// Puts back the font the DC held before FontDC selected ours. This has to run before our font or
// that DC is deleted, since GDI does not expect a selected object to be deleted. With nothing
// selected it just clears the two fields.
void DropFontFromDC(TEPort* port) {
    if (port->fontDC && port->savedFont)
        SelectObject(port->fontDC, port->savedFont);
    port->fontDC = nullptr;
    port->savedFont = nullptr;
}

// The font leaves its DC first and is deleted after that. The selection itself (face, size, style)
// stays in the port, so the next FontDC call makes the font again from it.
void DropFont(TEPort* port) {
    DropFontFromDC(port);
    if (port->font)
        DeleteObject(port->font);
    port->font = nullptr;
}

// Plain ASCII text is the same bytes in every code page: it is narrowed
// into `out` (room for count + 1) without a conversion. False, with `out`
// left unfinished, when a unit is not plain ASCII.
bool AsciiToNative(char* out, const char16_t* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A zero unit is refused along with the non-ASCII ones, because the result is a
        // zero-terminated string that it would cut short.
        if (text[i] == 0 || text[i] >= 0x80)
            return false;
        out[i] = static_cast<char>(text[i]);
    }
    out[count] = 0;
    return true;
}

// The port's font in its current DC; null without a selection or a DC.
HDC FontDC(TEPort* port) {
    HDC dc = TEPortDC(port);
    if (!port || !dc || !port->hasFont)
        return nullptr;
    if (!port->font) {
        // Turned as the graphics port turns its text, so that the letters
        // run along the lines the frame turns.
        LOGFONTA turn{};
        // The angle is worked out against the graphics port's reference DC when there is one, else
        // against the DC about to be drawn into.
        HDC ref = port->graphics ? GPGetRefDC(port->graphics) : nullptr;
        FontSetAngle(turn, port->angle, ref ? ref : dc);
        int weight = (port->style & 0x20) ? FW_BOLD : FW_NORMAL;
        // A negative height asks GDI for a character height rather than a cell height, so the sign
        // of the stored size does not matter. The style bits used here are 0x20 bold, 0x01 italic,
        // 0x02 underline and 0x10 strikeout.
        port->font = CreateFontA(-std::abs(port->size), 0, turn.lfEscapement, turn.lfOrientation,
                                 weight, port->style & 0x01, (port->style & 0x02) ? 1 : 0,
                                 (port->style & 0x10) ? 1 : 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 turn.lfClipPrecision, DEFAULT_QUALITY, DEFAULT_PITCH, port->face);
        if (!port->font)
            return nullptr;
    }
    // The font sits in one DC at a time. When drawing has moved to another DC, the old one gets
    // its own font back before savedFont is overwritten; in the other order that handle would be
    // lost.
    if (port->fontDC != dc) {
        DropFontFromDC(port);
        port->savedFont = SelectObject(dc, port->font);
        port->fontDC = dc;
    }
    return dc;
}

// What a port's font is made from (see FontDC) and the DC's mapping scale
// (device units for 2^20 logical ones); zero-filled, compared bytewise.
struct WidthKey {
    char face[LF_FACESIZE];
    int16_t size;
    int16_t angle;
    uint8_t style;
    // The same logical font measures differently under another mapping, so the scale is part of
    // the key.
    SIZE scale;
};

// Widths of the first 256 units in a few recent fonts, shared by every
// port of the thread (each text block has its own); -1 where not measured.
struct WidthTables {
    struct Entry {
        WidthKey key;
        bool used;
        int16_t widths[256];
    } entries[4];
    unsigned next;
};
thread_local WidthTables tWidths{};

// The width table of the port's font in `dc`; null for fixed metrics.
int16_t* WidthTable(TEPort* port, HDC dc) {
    // The caller has to run FontDC first: without a made font there is nothing to key the table
    // on, and UnitWidth then measures without a cache.
    if (port->fixed || !dc || !port->font)
        return nullptr;
    // Subtracting the two mapped points cancels the origins, leaving the scale alone. The long
    // distance keeps fractional scales apart: a one-to-one mapping gives 1048576, and one half as
    // large gives 524288.
    POINT probe[2] = {{0, 0}, {1 << 20, 1 << 20}};
    LPtoDP(dc, probe, 2);
    WidthKey key{};
    std::memcpy(key.face, port->face, sizeof key.face);
    key.size = port->size;
    key.angle = port->angle;
    key.style = port->style;
    key.scale = SIZE{probe[1].x - probe[0].x, probe[1].y - probe[0].y};
    for (auto& e : tWidths.entries)
        if (e.used && std::memcmp(&e.key, &key, sizeof key) == 0)
            return e.widths;
    // The entries are replaced in turn, so a fifth font overwrites the first. A returned table is
    // therefore good until later lookups reuse its entry; callers here fetch it anew for each call
    // and do not store it.
    auto& e = tWidths.entries[tWidths.next++ % std::size(tWidths.entries)];
    e.key = key;
    e.used = true;
    std::fill(std::begin(e.widths), std::end(e.widths), int16_t(-1));
    return e.widths;
}

// Width of one unit in the font already selected in the DC, or -1 when GDI cannot measure it. With
// fixed metrics the DC is not touched and may be null.
int16_t UnitWidth(TEPort* port, HDC dc, char16_t u, int16_t* table = nullptr) {
    if (port->fixed) {
        // A zero in the fixed table means that the unit has no width of its own and takes the
        // default width.
        if (u < 128 && port->fixed->widths[u])
            return port->fixed->widths[u];
        return port->fixed->width;
    }
    if (table && u < 256 && table[u] >= 0)
        return table[u];
    char bytes[8];
    // The unit is measured in its native form, which decides the GDI call: one byte goes through
    // the character width, more bytes through the text extent.
    size_t n = TEToNative(bytes, sizeof bytes, &u, 1);
    if (n == 0)
        return 0;
    if (n == 1) {
        INT w = 0;
        if (!GetCharWidth32A(dc, static_cast<BYTE>(bytes[0]), static_cast<BYTE>(bytes[0]), &w))
            return -1;
        // Only a width that fits the table is stored. A failed measurement leaves the -1 in place,
        // so the next call tries again.
        if (table && u < 256 && w >= 0 && w <= INT16_MAX)
            table[u] = static_cast<int16_t>(w);
        return static_cast<int16_t>(w);
    }
    SIZE s{};
    if (!GetTextExtentPoint32A(dc, bytes, static_cast<int>(n), &s))
        return -1;
    return static_cast<int16_t>(s.cx);
}

// Adds up single unit widths without changing the pending advance; callers that want the text
// position to move add the result themselves. The port must not be null.
int32_t MeasureUnits(TEPort* port, const char16_t* text, uint16_t count) {
    HDC dc = port->fixed ? nullptr : FontDC(port);
    if (!port->fixed && !dc)
        return 0;
    int16_t* table = WidthTable(port, dc);
    int32_t sum = 0;
    // A unit that could not be measured returns -1 and counts as zero, so that it does not shorten
    // the sum.
    for (uint16_t i = 0; i < count; ++i)
        sum += std::max<int16_t>(0, UnitWidth(port, dc, text[i], table));
    return sum;
}

// Where text drawn now starts: the text position moved along the text
// angle by the pending advance.
POINT DrawPoint(const TEPort* port) {
    POINT p = port->pos;
    if (!port->angle) {
        p.x += port->advance;
        return p;
    }
    // Angles are in tenths of a degree, and 572.9577952 is 1800 divided by pi. With position (10,
    // 20), advance 50 and angle 900, the cosine term rounds to 0 and the sine term to 50, so
    // drawing starts at (10, 70).
    double a = port->angle / 572.9577952;
    p.x += static_cast<LONG>(std::lround(port->advance * std::cos(a)));
    p.y += static_cast<LONG>(std::lround(port->advance * std::sin(a)));
    return p;
}

// Draws at the pending position but does not move it: the caller adds the width afterwards. The
// alignment is put back, while the text colour and background mode stay set in the DC.
void DrawNative(TEPort* port, HDC dc, const char* bytes, int n) {
    POINT at = DrawPoint(port);
    // A colour that cannot be resolved gives black here, so the text still appears.
    int32_t rgb = TEPortColorToRGB(port, port->colour);
    SetTextColor(dc, static_cast<COLORREF>(rgb < 0 ? 0 : rgb));
    SetBkMode(dc, TRANSPARENT);
    UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    TextOutA(dc, at.x, at.y, bytes, n);
    SetTextAlign(dc, oldAlign);
}

} // namespace

void TEPortRelease(TEPort* port) {
    if (port)
        DropFont(port);
}

// ---- Platform record ------------------------------------------------------

namespace {

// One pair of tables serves all platform records, with `records` counting the users. The blocks
// stay locked while loaded, which keeps the pointers in `sets` valid between calls.
struct KinsokuState {
    int records = 0;
    bool loaded = false;
    HGLOBAL blocks[2] = {};
    char16_t* sets[2] = {};
};

KinsokuState gKinsoku;

// Room for 160 units and a terminator.
constexpr size_t kKinsokuUnits = 161;

// Fills both tables from the preferences. On false one block may already be allocated or locked
// and `loaded` is still off, so the caller must run UnloadKinsoku to release what was obtained.
bool LoadKinsoku() {
    for (int i = 0; i < 2; ++i) {
        gKinsoku.blocks[i] = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kKinsokuUnits * 2);
        if (!gKinsoku.blocks[i])
            return false;
        gKinsoku.sets[i] = static_cast<char16_t*>(GlobalLock(gKinsoku.blocks[i]));
        if (!gKinsoku.sets[i])
            return false;
    }
    char begin[161] = {};
    char end[161] = {};
    PrefGetKinsoku(begin, end);
    const char* text[2] = {begin, end};
    for (int i = 0; i < 2; ++i) {
        // The length is capped at 160 so that the converted text and its terminator fit the block.
        // An empty setting skips the conversion and leaves the zero-filled block as an empty
        // string.
        size_t bytes = strnlen(text[i], 160);
        if (bytes && IntlNativeToTextN(reinterpret_cast<WCHAR*>(gKinsoku.sets[i]), kKinsokuUnits,
                                       text[i], static_cast<WORD>(bytes)) != 0) {
            // Without the code-page library: single bytes as they stand.
            for (size_t k = 0; k < bytes; ++k)
                gKinsoku.sets[i][k] = static_cast<unsigned char>(text[i][k]);
        }
        // Ends the table whatever the conversion wrote, since readers get a bare pointer with no
        // length.
        gKinsoku.sets[i][kKinsokuUnits - 1] = 0;
    }
    gKinsoku.loaded = true;
    return true;
}

// Copes with a half-finished load: each block is unlocked only if its lock succeeded, then freed.
// Clearing the fields makes a second call harmless.
void UnloadKinsoku() {
    for (int i = 0; i < 2; ++i) {
        if (gKinsoku.blocks[i]) {
            if (gKinsoku.sets[i])
                GlobalUnlock(gKinsoku.blocks[i]);
            GlobalFree(gKinsoku.blocks[i]);
        }
        gKinsoku.blocks[i] = nullptr;
        gKinsoku.sets[i] = nullptr;
    }
    gKinsoku.loaded = false;
}

} // namespace

TEPlatformInfo* TEPlatformCopy(const TEPlatformInfo& info) {
    // The record is counted before anything can fail, so that the failure path below can undo it
    // through TEPlatformFree.
    ++gKinsoku.records;
    // Failing to load the tables does not fail the copy. The partial load is undone, the getters
    // return null, and the next copy tries again.
    if (!gKinsoku.loaded && !LoadKinsoku())
        UnloadKinsoku();
    auto* copy = static_cast<TEPlatformInfo*>(MMHeapAlloc(info.heap, sizeof(TEPlatformInfo), 0));
    if (!copy) {
        // A record that was never made does not count.
        TEPlatformFree(nullptr);
        return nullptr;
    }
    *copy = info;
    return copy;
}

// Also called with null to take back a count. If the very first copy cannot be allocated, the
// count is 1 on entry, the tables are unloaded, and the count returns to 0.
void TEPlatformFree(TEPlatformInfo* copy) {
    if (gKinsoku.records == 1 && gKinsoku.loaded)
        UnloadKinsoku();
    if (gKinsoku.records > 0)
        --gKinsoku.records;
    if (copy)
        MMHeapFree(copy);
}

// Null while the tables are not loaded. The pointer is into the shared block, so it must not be
// kept past the release of the last record.
const char16_t* TEGetKinsokuBegin() {
    return gKinsoku.loaded ? gKinsoku.sets[0] : nullptr;
}

const char16_t* TEGetKinsokuEnd() {
    return gKinsoku.loaded ? gKinsoku.sets[1] : nullptr;
}

bool TEKinsokuLoaded() {
    return gKinsoku.loaded;
}

int TEPlatformRecordCount() {
    return gKinsoku.records;
}

// ---- Caret ----------------------------------------------------------------

void TECaretMoved(HWND, int, int) {}

namespace {

// Windows keeps one caret per message queue, so showing or hiding it makes sense only when the
// focus is in a window of the same thread as ours. No focus, or no focus window in the record,
// counts as false.
bool FocusOnOurThread(const TEPlatformInfo& info) {
    HWND focus = GetFocus();
    if (!focus || !info.focusWindow)
        return false;
    return GetWindowThreadProcessId(focus, nullptr) ==
           GetWindowThreadProcessId(info.focusWindow, nullptr);
}

} // namespace

void TECaretShow(const TEPlatformInfo& info, int flag) {
    if (!FocusOnOurThread(info))
        return;
    // Hiding is cumulative in Windows: two hides need two shows before the caret is visible again,
    // so callers have to keep their calls paired.
    if (flag) {
        ShowCaret(info.caretWindow);
    } else {
        HideCaret(info.caretWindow);
        TECaretMoved(info.caretWindow, -1, -1);
    }
}

// Works in device units so that the caret's minimum sizes are whole pixels at any zoom. Without a
// DC the rectangle is taken as being in device units already.
void TECaretPlace(const TEPlatformInfo& info, const RECT& rect, int insertMode) {
    HDC dc = TEPortDC(info.port);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    if (dc)
        LPtoDP(dc, corners, 2);
    // A rectangle that maps to no width still gets one device unit. Doubled below in insert mode,
    // an empty rectangle becomes a caret two units wide.
    if (corners[1].x == corners[0].x)
        corners[1].x = corners[0].x + 1;
    // Outside insert mode the caret is a bar two device units high, starting at the rectangle's
    // bottom edge and as wide as the rectangle.
    if (!insertMode) {
        corners[0].y = corners[1].y;
        corners[1].y = corners[0].y + 2;
    }
    POINT device[2] = {corners[0], corners[1]};
    if (dc)
        DPtoLP(dc, corners, 2);
    int width = static_cast<int>(device[1].x - device[0].x);
    if (insertMode)
        width *= 2;
    int height = static_cast<int>(std::abs(device[1].y - device[0].y));
    // A thread's caret belongs to the window with the focus, so it is left alone when neither of
    // our windows has it. CreateCaret replaces any earlier caret and leaves the new one hidden
    // until ShowCaret.
    HWND focus = GetFocus();
    if (focus && (focus == info.focusWindow || focus == info.caretWindow)) {
        CreateCaret(info.caretWindow, nullptr, width, height);
        // The caret's top-left: the rectangle's left edge, its upper device edge.
        SetCaretPos(static_cast<int>(device[0].x),
                    static_cast<int>(std::min(device[0].y, device[1].y)));
    }
    // The new place is reported even when the focus is elsewhere and no caret was made.
    TECaretMoved(info.caretWindow, static_cast<int>(device[0].x), static_cast<int>(device[0].y));
}

// ---- Clearing, inverting and off-screen drawing ---------------------------

namespace {

// Mappings with an upward y axis turn top and bottom around, and callers may pass corners in
// either order. The GDI calls below expect left before right and top before bottom.
RECT Normalized(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// An unresolved colour or a failed brush posts an error and leaves the area as it was. The
// rectangle is in the DC's logical units.
void FillWithColour(const TEPlatformInfo& info, HDC dc, const RECT& rect, uint32_t colour) {
    int32_t rgb = TEPortColorToRGB(info.port, colour);
    HBRUSH brush = rgb < 0 ? nullptr : CreateSolidBrush(static_cast<COLORREF>(rgb));
    if (!brush) {
        ErrPost(0, kTEErrDrawing);
        return;
    }
    COLORREF oldText = SetTextColor(dc, static_cast<COLORREF>(rgb));
    COLORREF oldBack = SetBkColor(dc, static_cast<COLORREF>(rgb));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    RECT r = Normalized(rect);
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    // The old brush goes back before ours is deleted, since a brush still selected in a DC should
    // not be deleted.
    SelectObject(dc, oldBrush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    DeleteObject(brush);
}

// Device rectangle of a logical one, normalised.
RECT ToDevice(HDC dc, const RECT& rect) {
    POINT p[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    LPtoDP(dc, p, 2);
    return Normalized(RECT{p[0].x, p[0].y, p[1].x, p[1].y});
}

// The memory DC gets its original bitmap back before ours is deleted. The sizes return to zero so
// that they describe no bitmap, and DetachMemDC relies on this running before DeleteDC.
void DropBitmap(TEOffscreen* off) {
    if (!off->bitmap)
        return;
    SelectObject(off->memDC, off->previous);
    DeleteObject(off->bitmap);
    off->bitmap = nullptr;
    off->bitmapWidth = off->bitmapHeight = 0;
}

// Undoes everything that refers to the memory DC before deleting it: first our font, then the
// port's alternate DC, then the bitmap. If the port kept the handle, TEPortDC could go on
// returning a deleted DC. The port may be null.
void DetachMemDC(TEPort* port, TEOffscreen* off) {
    if (!off->memDC)
        return;
    if (port) {
        if (port->fontDC == off->memDC)
            DropFontFromDC(port);
        if (port->altDC == off->memDC) {
            port->altDC = nullptr;
            port->useAlt = false;
        }
    }
    DropBitmap(off);
    DeleteDC(off->memDC);
    off->memDC = nullptr;
    off->screenDC = nullptr;
}

// What a memory DC made for the lines would draw with, set on the screen
// DC: its own state is kept in `off` for EndInPlace.
bool BeginInPlace(TEPort* port, TEOffscreen* off, const RECT& device) {
    HDC dc = port->primaryDC;
    auto& s = off->saved;
    // Both regions are made once and reused for later lines; TEOffscreenFree deletes them.
    if (!s.clip)
        s.clip = CreateRectRgn(0, 0, 0, 0);
    if (off->area)
        SetRectRgn(off->area, device.left, device.top, device.right, device.bottom);
    else
        off->area = CreateRectRgn(device.left, device.top, device.right, device.bottom);
    // This is tested before any DC state changes, so on false the caller can go on with the bitmap
    // without having to restore anything.
    if (!s.clip || !off->area)
        return false;
    // GetClipRgn returns 1 when the DC has a clip region. It is remembered so that EndInPlace can
    // tell restoring a region from removing ours. Clip regions are in device units, hence the
    // device rectangle.
    s.hadClip = GetClipRgn(dc, s.clip) == 1;
    ExtSelectClipRgn(dc, off->area, s.hadClip ? RGN_AND : RGN_COPY);
    s.rop2 = SetROP2(dc, R2_COPYPEN);
    s.bkMode = SetBkMode(dc, TRANSPARENT);
    s.charExtra = SetTextCharacterExtra(dc, 0);
    s.polyFill = SetPolyFillMode(dc, ALTERNATE);
    s.stretch = SetStretchBltMode(dc, BLACKONWHITE);
    s.arcDirection = SetArcDirection(dc, AD_COUNTERCLOCKWISE);
    s.textAlign = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    // The text colour is only saved, because each text output sets its own.
    s.textColor = GetTextColor(dc);
    s.bkColor = SetBkColor(dc, RGB(255, 255, 255));
    // Patterns line up with the widened corner, the memory bitmap's origin.
    SetBrushOrgEx(dc, device.left - 1, device.top - 1, &s.brushOrg);
    off->inPlace = true;
    off->drawing = true;
    // With the flag off TEPortDC returns the primary DC, so drawing goes straight to the screen
    // within the clip just set.
    port->useAlt = false;
    return true;
}

// The counterpart of BeginInPlace. The font leaves the DC and the saved settings go back; without
// a port there is no DC to restore and only the flags are cleared.
void EndInPlace(TEPort* port, TEOffscreen* off) {
    HDC dc = port ? port->primaryDC : nullptr;
    if (port && port->fontDC == dc)
        DropFontFromDC(port);
    auto& s = off->saved;
    if (dc) {
        // Selecting a null region removes clipping altogether, which is right when the DC had none
        // to begin with.
        SelectClipRgn(dc, s.hadClip ? s.clip : nullptr);
        SetROP2(dc, s.rop2);
        SetBkMode(dc, s.bkMode);
        SetTextCharacterExtra(dc, s.charExtra);
        SetPolyFillMode(dc, s.polyFill);
        SetStretchBltMode(dc, s.stretch);
        SetArcDirection(dc, s.arcDirection);
        SetTextAlign(dc, s.textAlign);
        SetTextColor(dc, s.textColor);
        SetBkColor(dc, s.bkColor);
        SetBrushOrgEx(dc, s.brushOrg.x, s.brushOrg.y, nullptr);
    }
    off->inPlace = false;
    off->drawing = false;
}

} // namespace

// A caller's erase procedure takes precedence over the colour and is called even when the port has
// no DC; the plain fill needs one.
void TEEraseRect(const TEPlatformInfo& info, TEEraseProc erase, const RECT& rect, uint32_t colour) {
    HDC dc = TEPortDC(info.port);
    if (erase) {
        erase(info.caretWindow, dc, &rect);
        return;
    }
    if (dc)
        FillWithColour(info, dc, rect, colour);
}

void TEInvertRect(const TEPlatformInfo& info, const RECT& rect) {
    if (HDC dc = TEPortDC(info.port)) {
        // Inverting the same rectangle twice brings the pixels back, so a selection is removed by
        // the same call that showed it.
        RECT r = Normalized(rect);
        InvertRect(dc, &r);
    }
}

// Starts drawing a line off screen, or in place under a clip. Callers keep the returned pointer
// for TEOffscreenEnd and TEOffscreenFree: it is `off`, or a new block when `off` was null. Drawing
// works after a failure too, because the area is erased directly and useAlt stays off, which sends
// output to the screen.
TEOffscreen* TEOffscreenBegin(const TEPlatformInfo& info, TEEraseProc erase, TEOffscreen* off,
                              const RECT& rect, uint32_t colour, bool inPlace) {
    TEPort* port = info.port;
    if (!off) {
        void* block = MMHeapAlloc(info.heap, sizeof(TEOffscreen), 0);
        if (!block) {
            TEEraseRect(info, erase, rect, colour);
            return nullptr;
        }
        // The block is raw heap memory, so the object is constructed in it; TEOffscreenFree calls
        // the destructor by hand to match.
        off = new (block) TEOffscreen{};
    }
    if (!port)
        return off;
    // A drawing still open is finished first, so its content reaches the screen before the bitmap
    // and the saved state are used again.
    if (port->useAlt || off->inPlace)
        TEOffscreenEnd(info, off);
    HDC screen = port->primaryDC;
    // Drawing in place is limited to raster displays; other devices go through the bitmap. This
    // path returns before the erase below, so neither `erase` nor `colour` is used and the old
    // content stays.
    if (inPlace && screen && GetDeviceCaps(screen, TECHNOLOGY) == DT_RASDISPLAY &&
        BeginInPlace(port, off, ToDevice(screen, rect)))
        return off;
    // The memory DC is kept from line to line while the screen DC stays the same. Another screen
    // DC means new device properties, so everything made for the old one is dropped.
    if (off->screenDC != screen || !off->memDC) {
        DetachMemDC(port, off);
        off->memDC = CreateCompatibleDC(screen);
        if (!off->memDC) {
            TEEraseRect(info, erase, rect, colour);
            ErrPost(0, kTEErrDrawing);
            return off;
        }
        off->screenDC = screen;
        // The mapping mode comes before the extents, because GDI ignores extent changes in the
        // fixed mapping modes.
        SetMapMode(off->memDC, GetMapMode(screen));
        SetBkMode(off->memDC, TRANSPARENT);
        port->altDC = off->memDC;
    }
    RECT device = ToDevice(screen, rect);
    // A margin of one device unit on every side gives strokes and glyph edges at the border
    // somewhere to land. It is not copied to the screen.
    RECT widened{device.left - 1, device.top - 1, device.right + 1, device.bottom + 1};
    // Same mapping as the screen, shifted so the widened corner is the
    // bitmap's origin.
    SIZE ext;
    POINT org;
    GetWindowExtEx(screen, &ext);
    SetWindowExtEx(off->memDC, ext.cx, ext.cy, nullptr);
    GetViewportExtEx(screen, &ext);
    SetViewportExtEx(off->memDC, ext.cx, ext.cy, nullptr);
    GetWindowOrgEx(screen, &org);
    SetWindowOrgEx(off->memDC, org.x, org.y, nullptr);
    GetViewportOrgEx(screen, &org);
    // The shift places the area at (1, 1) of the bitmap, where TEOffscreenEnd copies from. With
    // device corner (100, 40) and a screen origin of 0, the widened corner is (99, 39), the origin
    // becomes (-99, -39), and screen point (100, 40) falls on (1, 1).
    SetViewportOrgEx(off->memDC, org.x - widened.left, org.y - widened.top, nullptr);

    // One bitmap serves line after line: only what the erase below covers
    // is copied to the screen, so what earlier lines left needs no clearing.
    int width = widened.right - widened.left;
    int height = widened.bottom - widened.top;
    if (!off->bitmap || off->bitmapWidth < width || off->bitmapHeight < height) {
        // The bitmap only grows while it is reused: holding 300 by 20 and needing 200 by 30 makes
        // one of 300 by 30. Lines of alternating shapes then do not force a new bitmap each time.
        width = std::max(width, off->bitmapWidth);
        height = std::max(height, off->bitmapHeight);
        DropBitmap(off);
        // Made compatible with the screen, not with the memory DC: a new memory DC holds a
        // monochrome bitmap, and one compatible with it would have no colour.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        if (!bitmap) {
            TEEraseRect(info, erase, rect, colour);
            ErrPost(0, kTEErrDrawing);
            return off;
        }
        off->bitmap = bitmap;
        off->bitmapWidth = width;
        off->bitmapHeight = height;
        off->previous = SelectObject(off->memDC, bitmap);
    }
    off->drawing = true;
    // The place and size to copy back are those of the area without its margin, in device units.
    off->x = static_cast<int16_t>(device.left);
    off->y = static_cast<int16_t>(device.top);
    off->width = static_cast<int16_t>(device.right - device.left);
    off->height = static_cast<int16_t>(device.bottom - device.top);
    // The background is painted into the memory DC through the same logical rectangle, which works
    // because the mapping was copied above.
    if (erase) {
        erase(info.caretWindow, off->memDC, &rect);
    } else {
        FillWithColour(info, off->memDC, rect, colour);
    }
    // Set last, once DC, bitmap and background are ready. From here TEPortDC returns the memory
    // DC, and FontDC moves the font over at the next output.
    port->useAlt = true;
    return off;
}

// Copies the finished line to the screen, or ends the in-place state. Without an open drawing it
// does nothing, so it may be called again. The memory DC and bitmap are kept for the next line.
TEOffscreen* TEOffscreenEnd(const TEPlatformInfo& info, TEOffscreen* off) {
    if (!off || !off->drawing)
        return off;
    TEPort* port = info.port;
    if (off->inPlace) {
        EndInPlace(port, off);
        return off;
    }
    // The font is taken out of the memory DC now, since the next output goes to the screen DC.
    if (port && port->fontDC == off->memDC)
        DropFontFromDC(port);
    HDC screen = off->screenDC;
    // Device units on both sides: the mappings differ by the bitmap's offset.
    int savedScreen = SaveDC(screen);
    int savedMem = SaveDC(off->memDC);
    for (HDC dc : {screen, off->memDC}) {
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
    }
    // The source starts at (1, 1) to skip the margin. The screen's own clip region still applies
    // to the copy.
    BitBlt(screen, off->x, off->y, off->width, off->height, off->memDC, 1, 1, SRCCOPY);
    RestoreDC(off->memDC, savedMem);
    RestoreDC(screen, savedScreen);
    off->drawing = false;
    if (port)
        port->useAlt = false;
    return off;
}

// Ends an open drawing first, which may still copy to the screen and needs the saved clip region,
// then releases the DC and bitmap, and the regions last. The pointer is invalid afterwards.
void TEOffscreenFree(const TEPlatformInfo& info, TEOffscreen* off) {
    if (!off)
        return;
    TEOffscreenEnd(info, off);
    DetachMemDC(info.port, off);
    for (HRGN r : {off->area, off->saved.clip})
        if (r)
            DeleteObject(r);
    off->~TEOffscreen();
    MMHeapFree(off);
}

// ---- Forwarders -----------------------------------------------------------

namespace {

// Bullet kinds: numbered ("N1N" and a style), symbol ("\" and a number),
// none.
bool BulletNumbered(std::u16string_view b) {
    return !b.empty() && b[0] == u'N';
}

// An empty string, a leading zero unit, or a backslash followed by the digit 0 all mean that there
// is no bullet.
bool NoBullet(std::u16string_view b) {
    return b.empty() || b[0] == 0 || b == u"\\0";
}

std::string NumberText(uint16_t number) {
    return std::to_string(number) + ".";
}

// Turns each byte into one unit, which is enough for the digits and full stop that NumberText
// produces.
int32_t NativeWidth(TEPort* port, const std::string& text) {
    std::u16string units(text.begin(), text.end());
    return MeasureUnits(port, units.data(), static_cast<uint16_t>(units.size()));
}

int32_t EmWidth(TEPort* port) {
    char16_t m = u'M';
    return MeasureUnits(port, &m, 1);
}

// The bullet string as the port calls take it: native bytes, at most 15.
struct NativeBullet {
    explicit NativeBullet(std::u16string_view b) {
        TEToNative(text, sizeof text, b.data(), b.size());
    }
    char text[16];
};

// For one bullet call the graphics port takes the stand-in's font, text
// angle, position and pending advance, and draws into the DC the engine
// draws into now (the screen's or the off-screen bitmap's), attached as the
// port's alternate DC when it is not the port's current one.
class GraphicsBracket {
public:
    // The port must have a graphics port. If that one already draws into the engine's DC nothing
    // is switched, and the destructor then has no DC to hand back.
    explicit GraphicsBracket(TEPort* port) : m_port(port), m_gp(port->graphics) {
        HDC dc = TEPortDC(port);
        if (dc && GPGetDC(m_gp) != dc) {
            // The alternate DC and whether it was in use are noted before they are replaced, so
            // that the destructor can restore both.
            m_savedAlt = m_gp->altDC;
            m_savedUseAlt = m_gp->altDC && m_gp->currentDC == m_gp->altDC;
            // Cached pens and brushes are let go before the DC changes, so that none stays
            // selected in the DC being left.
            PBCRelease(m_gp);
            GPSetAltDC(m_gp, dc);
            GPUseAltDC(m_gp, 1);
            m_switched = true;
        }
        // False without a selection or when the graphics port cannot select the font; callers
        // check hasFont before measuring or drawing.
        m_hasFont = port->hasFont &&
                    FontSelect(m_gp, port->face, port->size, port->style, port->colour) == 1;
        GPSetTextAngle(m_gp, port->angle);
        GPSetTextPos(m_gp, port->pos);
        GPAddTextAdvance(m_gp, port->advance);
    }
    ~GraphicsBracket() {
        // The port's output leaves its own font in the DC: the stand-in
        // selects its font again before it draws next.
        DropFontFromDC(m_port);
        if (!m_switched)
            return;
        // Pens and brushes leave the borrowed DC before it is handed back.
        PBCRelease(m_gp);
        GPUseAltDC(m_gp, m_savedUseAlt ? 1 : 0);
        GPSetAltDC(m_gp, m_savedAlt);
    }
    GraphicsBracket(const GraphicsBracket&) = delete;
    GraphicsBracket& operator=(const GraphicsBracket&) = delete;

    bool hasFont() const { return m_hasFont; }
    GPPort* port() const { return m_gp; }

private:
    TEPort* m_port;
    GPPort* m_gp;
    HDC m_savedAlt = nullptr;
    bool m_savedUseAlt = false;
    bool m_switched = false;
    bool m_hasFont = false;
};

} // namespace

// Gives the bullet's width without moving the port's pending advance. No port, no bullet or no
// font gives 0.
int16_t TEBulletWidth(const TEPlatformInfo& info, std::u16string_view bullet, int16_t size,
                      uint16_t number) {
    TEPort* port = info.port;
    if (!port || NoBullet(bullet))
        return 0;
    if (port->graphics) {
        GraphicsBracket gp(port);
        NativeBullet native(bullet);
        return gp.hasFont() ? static_cast<int16_t>(GPBulletWidth(gp.port(), native.text, size,
                                                                 static_cast<int16_t>(number)))
                            : 0;
    }
    // Measuring without a port: the port's widths over the stand-in's metrics.
    if (BulletNumbered(bullet))
        return static_cast<int16_t>(NativeWidth(port, NumberText(number)) + EmWidth(port) / 4);
    // A symbol's size is a percentage of the M width: size 150 with an M of 12 gives 18.
    return static_cast<int16_t>(size * EmWidth(port) / 100);
}

// Returns 1 when there is nothing to draw, which is not a failure, and 0 when there is no graphics
// port or no font. Otherwise the graphics port's own result is passed on.
int TEDrawBullet(const TEPlatformInfo& info, std::u16string_view bullet, int16_t size,
                 uint32_t colour, uint16_t number) {
    TEPort* port = info.port;
    if (!port || NoBullet(bullet))
        return 1;
    if (!port->graphics)
        return 0;
    GraphicsBracket gp(port);
    if (!gp.hasFont())
        return 0;
    NativeBullet native(bullet);
    // The graphics port keeps its own pending advance. Only the change made by the bullet is
    // carried back, so the text that follows starts after it.
    const int32_t before = GPGetTextAdvance(gp.port());
    int r = GPDrawBullet(gp.port(), native.text, colour, size, static_cast<int16_t>(number));
    port->advance += GPGetTextAdvance(gp.port()) - before;
    return r;
}

double TEPathStartFactor(const TEPathText& path) {
    // The two fields are the low and high halves of one double. Going through uint32_t stops a
    // negative low half from spreading its sign into the high one. For example, value1 0 and
    // value2 0x3FE00000 give 0.5.
    const uint64_t bits = uint64_t{static_cast<uint32_t>(path.value1)} |
                          uint64_t{static_cast<uint32_t>(path.value2)} << 32;
    const double f = std::bit_cast<double>(bits);
    // Arbitrary bits can form an infinity, a NaN or a huge number, so anything not within -1 to 1
    // is replaced by 0.
    return std::isfinite(f) && std::fabs(f) <= 1.0 ? f : 0.0;
}

namespace {

// The path's points in the form of the port's path routines; the list
// must outlive any record made from it.
struct PortPathPoints {
    explicit PortPathPoints(const TEPathText& path) {
        if (path.points && path.count) {
            // A count of n curves takes 3n + 1 points, as neighbouring curves share an end point:
            // 2 curves need 7. The source array must hold that many.
            points.resize(size_t(path.count) * 3 + 1);
            for (size_t i = 0; i < points.size(); ++i)
                points[i] = POINT{path.points[i].x, path.points[i].y};
        }
        list.count = points.empty() ? 0 : path.count;
        list.startFactor = TEPathStartFactor(path);
        // The list points into this object's own vector. A copied object would still refer to the
        // original's points, so the object should stay where it was built.
        list.points = points.data();
    }
    std::vector<POINT> points;
    FontPathPoints list{};
};

} // namespace

RECT TEPathBounds(const TEPathText& path, int16_t height) {
    PortPathPoints pts(path);
    RECT r{};
    // A negative height is treated as 0 before it becomes unsigned, where it would otherwise turn
    // into a very large value.
    FontPathBoundsPts(&pts.list, static_cast<WORD>(std::max<int16_t>(height, 0)), &r);
    return r;
}

// Keeps the points together with the record made from them. The graphics port is remembered
// because freeing needs it and because TEPathTextOut compares it.
struct TEPathRecord {
    explicit TEPathRecord(const TEPathText& path) : pts(path) {}
    PortPathPoints pts;
    GPPort* graphics = nullptr;
    FontPathRecord* record = nullptr;
};

void TEPathRecordFree::operator()(TEPathRecord* r) const {
    // The port's record goes first, while the points it was made from still exist; deleting the
    // holder then releases those.
    if (r && r->record)
        FontPathFree(r->graphics, r->record);
    std::default_delete<TEPathRecord>()(r);
}

TEPathHandle TEPathCreate(const TEPlatformInfo& info, const TEPathText& path) {
    TEPort* port = info.port;
    if (!port || !port->graphics || !path.points || path.count == 0)
        return nullptr;
    // The handle takes ownership at once, so the early return below also frees the holder.
    TEPathHandle h(std::make_unique<TEPathRecord>(path).release());
    h->graphics = port->graphics;
    h->record = FontPathCreate(port->graphics, &h->pts.list);
    if (!h->record)
        return nullptr;
    // Drawing looks characters up in the length table.
    FontPathLength(h->record);
    return h;
}

int TEPathTextOut(const TEPlatformInfo& info, const char16_t* text, uint16_t count,
                  TEPathRecord* record, int16_t slack) {
    TEPort* port = info.port;
    // A record is usable only with the graphics port it was made for. After the port has been
    // given another one the call returns 0 and the caller has to create the path again.
    if (!port || !record || !record->record || record->graphics != port->graphics)
        return 0;
    // Read before the bracket is set up, because its constructor already replaces the graphics
    // port's angle.
    const SHORT angle = GPGetTextAngle(port->graphics);
    int32_t taken = 0;
    {
        GraphicsBracket gp(port);
        if (!gp.hasFont())
            return 0;
        const int32_t before = GPGetTextAdvance(gp.port());
        FontPathTextOut(gp.port(), reinterpret_cast<const WCHAR*>(text), count, record->record,
                        slack);
        // Taken while the bracket is still open, as the change against `before` is what this text
        // used.
        taken = GPGetTextAdvance(gp.port()) - before;
    }
    // Each character turned the port's text; other text drawn through the
    // port keeps its own angle.
    GPSetTextAngle(port->graphics, angle);
    port->advance += taken;
    return 1;
}

// Draws a line by inverting what lies under it, so drawing the same line again removes it.
int TEXorLine(const TEPlatformInfo& info, int x1, int y1, int x2, int y2) {
    HDC dc = TEPortDC(info.port);
    if (!dc)
        return 0;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    int rop = SetROP2(dc, R2_XORPEN);
    MoveToEx(dc, static_cast<uint16_t>(x1), static_cast<uint16_t>(y1), nullptr);
    LineTo(dc, static_cast<uint16_t>(x2), static_cast<uint16_t>(y2));
    SetROP2(dc, rop);
    // The pen is taken out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    return 1;
}

int TETextOut(const TEPlatformInfo& info, const char16_t* text, uint16_t count) {
    return TETextOutMeasured(info, text, count, -1);
}

// A negative `advance` means that the width is not known and is measured here. A caller that
// already has it passes it in and saves measuring every unit a second time.
int TETextOutMeasured(const TEPlatformInfo& info, const char16_t* text, uint16_t count,
                      int32_t advance) {
    TEPort* port = info.port;
    HDC dc = port ? FontDC(port) : nullptr;
    if (!dc)
        return 0;
    char line[256];
    std::string bytes;
    const char* native = line;
    size_t n = count;
    // Up to 255 plain ASCII units fit the stack buffer with their terminator, so common text needs
    // no allocation. Anything else gets two bytes per unit and one for the terminator.
    if (count >= sizeof line || !AsciiToNative(line, text, count)) {
        bytes.assign(static_cast<size_t>(count) * 2 + 1, '\0');
        n = TEToNative(bytes.data(), bytes.size(), text, count);
        native = bytes.data();
    }
    DrawNative(port, dc, native, static_cast<int>(n));
    // Added after the drawing, since DrawNative starts at the pending advance. The measurement is
    // over the units, not the native bytes, so it agrees with TEMeasureText.
    port->advance += advance >= 0 ? advance : MeasureUnits(port, text, count);
    return 1;
}

// Despite drawing nothing, this moves the pending advance, just as output of the same text would.
// Use TECharWidths to measure without that effect.
int TEMeasureText(const TEPlatformInfo& info, const char16_t* text, uint16_t count) {
    if (!info.port)
        return 0;
    int32_t w = MeasureUnits(info.port, text, count);
    info.port->advance += w;
    return w;
}

// Writes `count` widths and leaves the pending advance alone. When the port cannot measure, every
// width is -1 and the result is 0; a result of 1 can still come with -1 for a single unit that
// failed.
int TECharWidths(const TEPlatformInfo& info, const char16_t* text, uint16_t count, int16_t* out) {
    TEPort* port = info.port;
    HDC dc = port && !port->fixed ? FontDC(port) : nullptr;
    bool can = port && (port->fixed || dc);
    int16_t* table = can ? WidthTable(port, dc) : nullptr;
    for (uint16_t i = 0; i < count; ++i)
        out[i] = can ? UnitWidth(port, dc, text[i], table) : int16_t(-1);
    return can ? 1 : 0;
}

int32_t TEGetTextAdvance(const TEPlatformInfo& info) {
    return info.port ? info.port->advance : 0;
}

int16_t TEAddTextAdvance(const TEPlatformInfo& info, int32_t width) {
    if (!info.port)
        return 0;
    info.port->advance += width;
    return static_cast<int16_t>(width);
}

POINT TEGetTextPos(const TEPlatformInfo& info) {
    return info.port ? info.port->pos : POINT{0, 0};
}

// Turns the point around the anchor and makes it the text position. A null point stands for (0,
// 0).
void TESetTextPosRotated(const TEPlatformInfo& info, const POINT* point, POINT anchor,
                         int16_t angle) {
    TEPort* port = info.port;
    if (!port)
        return;
    POINT p = point ? *point : POINT{0, 0};
    if (angle) {
        // The angle is in tenths of a degree, as in DrawPoint. With anchor (100, 100), point (110,
        // 100) and angle 900, dx is 10 and dy 0, so the point moves to (100, 110).
        double a = angle / 572.9577952;
        double dx = p.x - anchor.x, dy = p.y - anchor.y;
        p.x = anchor.x + static_cast<LONG>(std::lround(dx * std::cos(a) - dy * std::sin(a)));
        p.y = anchor.y + static_cast<LONG>(std::lround(dx * std::sin(a) + dy * std::cos(a)));
    }
    // The angle is built into the font, so a new one needs a new font. An unchanged angle keeps
    // the font, which matters because this runs for each new text position.
    if (angle != port->angle) {
        DropFont(port);
        port->angle = angle;
    }
    port->pos = p;
    port->advance = 0;
}

// On 0 the contents of `out` must not be relied on. Fixed metrics answer without any DC.
int TEGetFontMetrics(const TEPlatformInfo& info, TEFontMetrics& out) {
    TEPort* port = info.port;
    if (!port || !port->hasFont)
        return 0;
    if (port->fixed) {
        out.breakChar = 32;
        out.breakWidth = UnitWidth(port, nullptr, u' ');
        out.ascent = port->fixed->ascent;
        out.descent = port->fixed->descent;
        return 1;
    }
    HDC dc = FontDC(port);
    TEXTMETRICA tm{};
    if (!dc || !GetTextMetricsA(dc, &tm))
        return 0;
    // A font that names no break character gets the space.
    out.breakChar = tm.tmBreakChar ? tm.tmBreakChar : 32;
    // Through the font's width table, as the text's own widths are.
    out.breakWidth = UnitWidth(port, dc, out.breakChar, WidthTable(port, dc));
    out.ascent = static_cast<int16_t>(tm.tmAscent);
    out.descent = static_cast<int16_t>(tm.tmDescent);
    return 1;
}

void TESetTextShadow(const TEPlatformInfo& info, int16_t direction, int16_t width,
                     uint32_t colour) {
    if (TEPort* port = info.port) {
        port->textShadow[0] = direction;
        port->textShadow[1] = width;
        port->textShadow[2] = static_cast<int16_t>(colour);
    }
}

void TESetBulletShadow(const TEPlatformInfo& info, int16_t direction, int16_t width,
                       uint32_t colour) {
    if (TEPort* port = info.port) {
        port->bulletShadow[0] = direction;
        port->bulletShadow[1] = width;
        port->bulletShadow[2] = static_cast<int16_t>(colour);
    }
}

void TESetTextScript(const TEPlatformInfo& info, uint32_t mode) {
    if (info.port)
        info.port->script = mode;
}

// Records the selection; the GDI font itself is made by FontDC at first use, so a result of 1 does
// not mean that the font exists. `kept` tells the caller whether the previous font is still in
// force.
int TEPortFontSelect(const TEPlatformInfo& info, std::u16string_view face, int16_t size,
                     uint8_t emphasis, uint32_t colour, bool* kept) {
    TEPort* port = info.port;
    if (kept)
        *kept = false;
    if (!port)
        return 0;
    char native[80];
    // Every run selects its font, usually by a plain ASCII name, else by
    // the name converted last time.
    if (face.size() >= LF_FACESIZE || !AsciiToNative(native, face.data(), face.size())) {
        if (face.size() == port->convertedLength &&
            std::equal(face.begin(), face.end(), port->convertedFace)) {
            std::memcpy(native, port->convertedNative, LF_FACESIZE);
        } else {
            TEToNative(native, sizeof native, face.data(), face.size());
            // Names that do not fit the stored copy are converted every time. The stored units and
            // their converted form are replaced together, so that they stay a matching pair.
            if (face.size() <= std::size(port->convertedFace)) {
                std::copy(face.begin(), face.end(), port->convertedFace);
                port->convertedLength = face.size();
                std::memcpy(port->convertedNative, native, LF_FACESIZE);
            }
        }
    }
    // Cut to what a GDI face name can hold before the comparison, because port->face was cut the
    // same way and a long name would otherwise never match.
    native[LF_FACESIZE - 1] = 0;
    // The colour is not part of the font, so it is stored before the early return; a change of
    // colour alone keeps the font.
    port->colour = colour;
    if (port->hasFont && port->size == size && port->style == emphasis &&
        strncmp(port->face, native, LF_FACESIZE) == 0) {
        if (kept)
            *kept = true;
        return 1;
    }
    DropFont(port);
    std::memcpy(port->face, native, LF_FACESIZE);
    port->face[LF_FACESIZE - 1] = 0;
    port->size = size;
    port->style = emphasis;
    port->hasFont = true;
    return 1;
}

// ---- Memory and string helpers --------------------------------------------

void* TEHeapAlloc(MMHeap heap, uint16_t size) {
    return MMHeapAlloc(heap, size, 0);
}

// Allocates a cell on the heap that holds the heap's own handle. It is null when the allocation
// fails and is released with TEHeapFree.
MMHeap* TEHeapHolderAlloc(MMHeap heap) {
    auto* holder = static_cast<MMHeap*>(MMHeapAlloc(heap, sizeof(MMHeap), 0));
    if (holder)
        *holder = heap;
    return holder;
}

void TEHeapFree(void* block) {
    if (block)
        MMHeapFree(block);
}

void TECopyUnits(char16_t* to, const char16_t* from, uint16_t n) {
    // The ranges may overlap, for instance when text is shifted within one buffer. The count is in
    // units, not bytes.
    std::memmove(to, from, static_cast<size_t>(n) * sizeof(char16_t));
}

// Searches exactly n units and does not stop at a zero unit, so a zero can be searched for as
// well. Null when the unit is absent.
const char16_t* TEFindUnit(const char16_t* text, uint16_t n, char16_t unit) {
    for (uint16_t i = 0; i < n; ++i)
        if (text[i] == unit)
            return text + i;
    return nullptr;
}

// Writes the digits and a terminator and returns the length without it. The buffer needs 12 units
// for decimal and 33 for base 2. A base outside 2 to 36 is treated as 10.
int TEIntToText(int32_t value, char16_t* out, int base) {
    if (base < 2 || base > 36)
        base = 10;
    int n = 0;
    // Only decimal has a minus sign; other bases show the 32-bit pattern, so -1 in base 16 gives
    // ffffffff.
    bool negative = base == 10 && value < 0;
    // Negating in unsigned arithmetic also works for the lowest value: -2147483648 becomes
    // 2147483648, which does not fit a signed 32-bit integer.
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The body runs at least once so that 0 gives one digit. Digits come out lowest first and are
    // reversed below, after the sign has been appended.
    do {
        uint32_t d = v % static_cast<uint32_t>(base);
        out[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        v /= static_cast<uint32_t>(base);
    } while (v);
    if (negative)
        out[n++] = u'-';
    std::reverse(out, out + n);
    out[n] = 0;
    return n;
}

int TEDecimalToText(int32_t value, char16_t* out) {
    return TEIntToText(value, out, 10);
}

// Converts a count of characters to bytes: a double-byte character followed by a letter, with n 2,
// gives 3. It stops early at the terminator.
size_t TEMbcsByteLen(const char* text, size_t n) {
    size_t bytes = 0;
    for (size_t i = 0; i < n && text[bytes]; ++i) {
        // A lead byte directly before the terminator counts as one byte, so that the walk cannot
        // step over the end.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[bytes])) && text[bytes + 1])
            bytes += 2;
        else
            bytes += 1;
    }
    return bytes;
}

// The sum does not depend on the order of the units, so equal sums do not prove equal texts: "ab"
// and "ba" both give 195. A null text gives 0.
uint32_t TEUnitSum(const char16_t* text) {
    uint32_t sum = 0;
    for (; text && *text; ++text)
        sum += *text;
    return sum;
}

bool TEValuesEqual30(const int32_t* a, const int32_t* b) {
    return std::equal(a, a + 30, b);
}

void TEValuesClear30(int32_t* a) {
    std::fill(a, a + 30, 0);
}

// Returns the bytes written without the terminator. `out` is terminated whenever size is not 0;
// with size 0 nothing is written.
size_t TEToNative(char* out, size_t size, const char16_t* text, size_t count) {
    if (!size)
        return 0;
    out[0] = 0;
    if (!count)
        return 0;
    // Room for two bytes per unit, then cut to whole characters within size.
    std::string wide(count * 2 + 2, '\0');
    // The conversion takes a 16-bit count, so longer text goes to the fallback below instead of
    // being passed with a shortened count.
    bool ok = count <= 0xFFFF &&
              IntlTextToNativeN(wide.data(), wide.size(), reinterpret_cast<const WCHAR*>(text),
                                static_cast<WORD>(count)) == 0;
    size_t n = 0;
    if (ok) {
        n = strnlen(wide.c_str(), wide.size());
    } else {
        // Without a conversion, units below 0x100 keep their value as one byte and the others
        // become question marks.
        for (size_t i = 0; i < count; ++i)
            wide[n++] = text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    }
    size_t taken = 0;
    while (taken < n) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(wide[taken])) && taken + 1 < n ? 2 : 1;
        // A character that does not fit whole is left out. With size 4 and two double-byte
        // characters, the first takes 2 bytes, the second would reach 4 against a limit of 3, and
        // the result is 2 bytes.
        if (taken + step > size - 1)
            break;
        taken += step;
    }
    std::memcpy(out, wide.data(), taken);
    out[taken] = 0;
    return taken;
}
