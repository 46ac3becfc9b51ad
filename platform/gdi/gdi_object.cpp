// The GDI object table, stock objects, and the calls that dispatch on an
// object's kind (SelectObject, DeleteObject, GetObject, GetObjectType), with
// pen and brush creation.
#include "platform/gdi/gdi_object.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/layered_fill.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pen_brush.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace platform::gdi {

namespace {
// Inlined into every lookup: the call cost more than the lookup.
[[gnu::always_inline]] inline HandleTable<GdiObject>& objects() {
    // Built on first use, so another file's static initialiser can create objects without
    // depending on initialisation order.
    static HandleTable<GdiObject> table(HandleKind::GdiObject);
    return table;
}
} // namespace

HandleTable<GdiObject>& objectTable() {
    return objects();
}

// Ownership passes to the table, and the caller keeps only the handle. Callers set up the object's
// fields first, since it can be looked up from here on.
HGDIOBJ addObject(std::unique_ptr<GdiObject> object) {
    return objects().add(std::move(object));
}

// A null handle fails the table's kind test like any other wrong value.
GdiObject* lookupObject(HGDIOBJ handle) {
    return objects().get(handle);
}

// Counts one more DC slot holding the object. A handle that leads to no object is ignored.
void retainSelection(HGDIOBJ handle) {
    if (GdiObject* o = lookupObject(handle))
        o->addSelection();
}

// The other half of DeleteObject: an object deleted while selected is removed when its last
// selection ends. A pen held by two DCs and then deleted survives the first release and goes with
// the second.
void releaseSelection(HGDIOBJ handle) {
    GdiObject* o = lookupObject(handle);
    if (!o)
        return;
    o->dropSelection();
    if (o->selections() <= 0 && o->deletePending() && !o->isStock())
        objectTable().remove(handle);
}

namespace {

constexpr int kStockCount = 20;

// Marks the object before it gets its handle, so DeleteObject never sees it as an ordinary one.
HGDIOBJ makeStock(std::unique_ptr<GdiObject> o) {
    o->markStock();
    return addObject(std::move(o));
}

HGDIOBJ stockBrush(UINT style, COLORREF color, bool dc = false) {
    auto b = std::make_unique<Brush>();
    b->m_style = style;
    b->m_color = color;
    b->m_dcBrush = dc;
    return makeStock(std::move(b));
}

HGDIOBJ stockPen(UINT style, COLORREF color, bool dc = false) {
    auto p = std::make_unique<Pen>();
    p->m_style = style;
    p->m_color = color;
    p->m_dcPen = dc;
    return makeStock(std::move(p));
}

// The stock objects, indexed by their GetStockObject number. Font slots stay null here and are
// filled on first request.
struct StockObjects {
    std::array<HGDIOBJ, kStockCount> objects{};
    bool fontsAsked = false;
    HBITMAP bitmap = nullptr;
    StockObjects() {
        objects[WHITE_BRUSH] = stockBrush(BS_SOLID, RGB(255, 255, 255));
        objects[LTGRAY_BRUSH] = stockBrush(BS_SOLID, RGB(192, 192, 192));
        objects[GRAY_BRUSH] = stockBrush(BS_SOLID, RGB(128, 128, 128));
        objects[DKGRAY_BRUSH] = stockBrush(BS_SOLID, RGB(64, 64, 64));
        objects[BLACK_BRUSH] = stockBrush(BS_SOLID, RGB(0, 0, 0));
        objects[NULL_BRUSH] = stockBrush(BS_NULL, 0);
        objects[WHITE_PEN] = stockPen(PS_SOLID, RGB(255, 255, 255));
        objects[BLACK_PEN] = stockPen(PS_SOLID, RGB(0, 0, 0));
        objects[NULL_PEN] = stockPen(PS_NULL, 0);
        auto pal = std::make_unique<Palette>();
        pal->m_entries = defaultPaletteEntries();
        objects[DEFAULT_PALETTE] = makeStock(std::move(pal));
        objects[DC_BRUSH] = stockBrush(BS_SOLID, RGB(255, 255, 255), true);
        objects[DC_PEN] = stockPen(PS_SOLID, RGB(0, 0, 0), true);
        // The 1 by 1 bitmap has no GetStockObject index, so it is kept beside the array and handed
        // out by stockBitmap().
        auto bm = std::make_unique<Bitmap>(1, 1, true);
        bm->row(0)[0] = 0;
        bitmap = static_cast<HBITMAP>(makeStock(std::move(bm)));
    }
};

StockObjects& stock() {
    // Made once at the first call; the language makes other threads wait until it is complete.
    static StockObjects s;
    return s;
}

// The fonts are not one unbroken range: the default palette lies between DEVICE_DEFAULT_FONT and
// SYSTEM_FIXED_FONT and must not be taken for one.
bool isFontIndex(int i) {
    return (i >= OEM_FIXED_FONT && i <= DEVICE_DEFAULT_FONT) || i == SYSTEM_FIXED_FONT ||
           i == DEFAULT_GUI_FONT;
}

} // namespace

HBITMAP stockBitmap() {
    return stock().bitmap;
}

// Reports an EXTLOGPEN for pens from ExtCreatePen and a LOGPEN for the rest. Without a buffer it
// answers the size needed.
int Pen::describe(int size, void* out) const {
    if (m_extended) {
        // EXTLOGPEN declares one style entry even when none is used, so the size allows for at
        // least one. A pen with three entries needs the header plus 12 bytes.
        int need = int(offsetof(EXTLOGPEN, elpStyleEntry) +
                       sizeof(DWORD) * std::max<size_t>(1, m_userStyle.size()));
        if (!out)
            return need;
        if (size < int(offsetof(EXTLOGPEN, elpStyleEntry)))
            return 0;
        EXTLOGPEN e{};
        e.elpPenStyle = m_style;
        e.elpWidth = DWORD(m_width);
        e.elpBrushStyle = BS_SOLID;
        e.elpColor = m_color;
        e.elpNumEntries = DWORD(m_userStyle.size());
        // Only the fixed part goes through the local structure. The style entries can outnumber
        // the one it declares, so they are copied separately below.
        int n = std::min(size, int(offsetof(EXTLOGPEN, elpStyleEntry)));
        std::memcpy(out, &e, size_t(n));
        auto* entries = reinterpret_cast<BYTE*>(out) + offsetof(EXTLOGPEN, elpStyleEntry);
        for (size_t i = 0; i < m_userStyle.size(); ++i) {
            // Stops before an entry that would not fit whole, so nothing is written past the
            // caller's size.
            if (offsetof(EXTLOGPEN, elpStyleEntry) + (i + 1) * sizeof(DWORD) > size_t(size))
                break;
            std::memcpy(entries + i * sizeof(DWORD), &m_userStyle[i], sizeof(DWORD));
        }
        return n;
    }
    if (!out)
        return int(sizeof(LOGPEN));
    if (size < int(sizeof(LOGPEN)))
        return 0;
    // The width travels in the point's x; y has no use and is zero.
    LOGPEN p{m_style, POINT{m_width, 0}, m_color};
    std::memcpy(out, &p, sizeof p);
    return int(sizeof p);
}

// All or nothing: a buffer smaller than a LOGBRUSH gets no bytes and the answer is 0.
int Brush::describe(int size, void* out) const {
    if (!out)
        return int(sizeof(LOGBRUSH));
    if (size < int(sizeof(LOGBRUSH)))
        return 0;
    LOGBRUSH b{m_style, m_color, 0};
    // The meaning of lbHatch depends on the style: a hatch number, or the handle of the bitmap a
    // pattern was made from. Other styles report 0. That handle may be stale, since the brush
    // draws from its own copy of the pixels.
    if (m_style == BS_HATCHED)
        b.lbHatch = ULONG_PTR(m_hatch);
    else if (m_style == BS_PATTERN)
        b.lbHatch = reinterpret_cast<ULONG_PTR>(m_sourceBitmap);
    std::memcpy(out, &b, sizeof b);
    return int(sizeof b);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro and Clang through __has_feature, so both are
// tested. The feature test sits in a nested #if because compilers without it could not parse it.
#define PGT_RECYCLE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGT_RECYCLE_BLOCKS 0
#endif
#endif
#ifndef PGT_RECYCLE_BLOCKS
#define PGT_RECYCLE_BLOCKS 1
#endif

// A few freed blocks of one size, handed out again before the heap is asked.
// Not under a sanitizer: reuse would hide a use after DeleteObject.
template <size_t Size> class Recycler {
public:
    void* take(size_t size) {
#if PGT_RECYCLE_BLOCKS
        // Only the exact size is recycled. A derived class that inherits the operator asks for
        // another size and goes to the heap, as a kept block could be too small for it.
        if (size == Size) {
            std::lock_guard hold(m_lock);
            if (m_count > 0)
                return m_blocks[--m_count];
        }
#endif
        return ::operator new(size);
    }
    // Must sort blocks by the same size test as take(), so that every kept block fits the next
    // request. Once 16 are held, further ones go back to the heap.
    void give(void* p, [[maybe_unused]] size_t size) {
#if PGT_RECYCLE_BLOCKS
        if (size == Size) {
            std::lock_guard hold(m_lock);
            if (m_count < kKept) {
                m_blocks[m_count++] = p;
                return;
            }
        }
#endif
        ::operator delete(p);
    }

private:
    static constexpr int kKept = 16;
    // Guards the array and its count only; it is released before the heap is called.
    SpinLock m_lock;
    void* m_blocks[kKept] = {};
    int m_count = 0;
};

// Trivially destroyed: objects may be freed by other statics' destructors.
constinit Recycler<sizeof(Pen)> g_penBlocks;
constinit Recycler<sizeof(Brush)> g_brushBlocks;

} // namespace

void* Pen::operator new(size_t size) {
    return g_penBlocks.take(size);
}
// The form with a size is needed because give() decides by it whether the block may be kept.
void Pen::operator delete(void* p, size_t size) {
    g_penBlocks.give(p, size);
}
void* Brush::operator new(size_t size) {
    return g_brushBlocks.take(size);
}
void Brush::operator delete(void* p, size_t size) {
    g_brushBlocks.give(p, size);
}

} // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ GetStockObject(int index) {
    // Valid indices run from 0 to 19; the bound must stay equal to the length of the array.
    if (index < 0 || index >= kStockCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    StockObjects& s = stock();
    // Fonts are made when first asked for, not with the other stock objects. If createStockFont is
    // null the slot stays null.
    if (isFontIndex(index) && !s.objects[index] && createStockFont) {
        HGDIOBJ f = createStockFont(index);
        if (GdiObject* o = lookupObject(f))
            o->markStock();
        // Remembered, so later requests answer the same handle. A failed creation stores null and
        // is tried again next time.
        s.objects[index] = f;
    }
    // An index within range that has no stock object answers null without setting an error.
    return s.objects[index];
}

DWORD GetObjectType(HGDIOBJ object) {
    // Device contexts are not in the object table, so their handles are tried first.
    if (DeviceContext* dc = DeviceContext::fromHandle(static_cast<HDC>(object)))
        return dc->kind() == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    GdiObject* o = lookupObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind()) {
    case ObjectKind::Pen:
        return OBJ_PEN;
    case ObjectKind::ExtPen:
        return OBJ_EXTPEN;
    case ObjectKind::Brush:
        return OBJ_BRUSH;
    case ObjectKind::Font:
        return OBJ_FONT;
    case ObjectKind::Bitmap:
        return OBJ_BITMAP;
    case ObjectKind::Palette:
        return OBJ_PAL;
    case ObjectKind::Region:
        return OBJ_REGION;
    }
    return 0;
}

// Leaves the layout to the object's own describe(), and a null `out` is passed on because it asks
// for the size needed.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    GdiObject* o = lookupObject(object);
    if (!o || size < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return o->describe(size, out);
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiObject* o = lookupObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object succeeds but does nothing, so the shared handle stays good for its
    // other users.
    if (o->isStock())
        return TRUE;
    // A DC still draws with the object, so it is only marked. The handle keeps working until
    // releaseSelection ends the last selection.
    if (o->selections() > 0) {
        o->markDeletePending();
        return TRUE;
    }
    objectTable().remove(object);
    return TRUE;
}

BOOL UnrealizeObject(HGDIOBJ object) {
    // Brush origins are applied at drawing time and palettes are data, so
    // there is nothing to reset beyond checking the handle.
    if (!lookupObject(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Puts the object in the DC slot for its kind and answers the previous handle. Regions and bitmaps
// follow rules of their own below.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    GdiObject* o = lookupObject(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& st = dc->state();
    auto swap = [&](auto& slot) -> HGDIOBJ {
        using H = std::remove_reference_t<decltype(slot)>;
        HGDIOBJ old = slot;
        // Selecting what is already there must leave the count alone: one slot stands for one
        // selection.
        if (old == object)
            return old;
        o->addSelection();
        slot = static_cast<H>(object);
        // This may free the old object if it was deleted while selected, so the handle answered
        // can already be dead. The slot is changed first, so it never refers to a freed object.
        releaseSelection(old);
        return old;
    };
    switch (o->kind()) {
    case ObjectKind::Pen:
    case ObjectKind::ExtPen:
        return swap(st.pen);
    case ObjectKind::Brush:
        return swap(st.brush);
    case ObjectKind::Font:
        return swap(st.font);
    case ObjectKind::Region:
        // A region fills no slot and its selection is not counted. The answer is SelectClipRgn's
        // integer result in the form of a handle, which must not be used as an object.
        return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case ObjectKind::Palette:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    case ObjectKind::Bitmap: {
        auto* bm = static_cast<Bitmap*>(o);
        if (dc->kind() != DcKind::Memory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (st.bitmap == object)
            return object;
        flushLayers(*dc); // collected figures belong to the old bitmap
        // A bitmap lives in one DC at a time; the stock bitmap may be shared.
        if (bm->m_selectedInto && bm->m_selectedInto != hdc && !bm->isStock()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Must come before swap(), which may free the old bitmap. The owner is compared because a
        // stock bitmap records none.
        if (Bitmap* old = lookupAs<Bitmap>(st.bitmap))
            if (old->m_selectedInto == hdc)
                old->m_selectedInto = nullptr;
        if (!bm->isStock())
            bm->m_selectedInto = hdc;
        // The DC is told of the clip change only after the new bitmap is in the slot.
        HGDIOBJ old = swap(st.bitmap);
        dc->clipChanged();
        return old;
    }
    }
    return nullptr;
}

// Answers the handle without counting a selection, so the caller does not own it. Both pen types
// share one slot, and a type with no slot here is an error.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const DcState& st = dc->state();
    switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return st.pen;
    case OBJ_BRUSH:
        return st.brush;
    case OBJ_FONT:
        return st.font;
    case OBJ_PAL:
        return st.palette;
    case OBJ_BITMAP:
        return st.bitmap;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// ---- Pens ----

HPEN CreatePen(int style, int width, COLORREF color) {
    // Accepts the styles up to PS_INSIDEFRAME, PS_NULL among them. User-defined and alternate
    // styles lie above it and need ExtCreatePen.
    if (style < int(PS_SOLID) || style > int(PS_INSIDEFRAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_unique<Pen>();
    p->m_style = DWORD(style);
    // A negative width means its magnitude; INT_MIN has none in an int.
    p->m_width = width == INT_MIN ? INT_MAX : std::abs(width);
    p->m_color = color;
    return static_cast<HPEN>(addObject(std::move(p)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only x of the width is read; y is ignored.
    return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                  const DWORD* styles) {
    DWORD kind = style & PS_STYLE_MASK;
    // User styles need at least one entry, cosmetic pens must ask for a width of exactly 1, and
    // more than 16 entries are refused whatever the style.
    if (!brush || kind > PS_ALTERNATE || (kind == PS_USERSTYLE && (!styles || styleCount == 0)) ||
        ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) || styleCount > 16) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_unique<Pen>(ObjectKind::ExtPen);
    p->m_extended = true;
    p->m_style = style;
    // A cosmetic pen is stored with width 0 although it had to ask for 1; only geometric pens keep
    // the requested width.
    p->m_width = (style & PS_TYPE_MASK) == PS_GEOMETRIC ? int(width) : 0;
    p->m_color = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
    // A null brush makes a pen that draws nothing, whatever style was asked for. The type, cap and
    // join bits outside the style mask are kept.
    if (brush->lbStyle == BS_NULL)
        p->m_style = (style & ~PS_STYLE_MASK) | PS_NULL;
    // Copied, so the caller may free its array. Entries given with any other style are ignored.
    if (kind == PS_USERSTYLE)
        p->m_userStyle.assign(styles, styles + styleCount);
    return static_cast<HPEN>(addObject(std::move(p)));
}

// ---- Brushes ----

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->m_color = color;
    return static_cast<HBRUSH>(addObject(std::move(b)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_unique<Brush>();
    b->m_style = BS_HATCHED;
    b->m_hatch = hatch;
    b->m_color = color;
    return static_cast<HBRUSH>(addObject(std::move(b)));
}

// Takes a copy of the bitmap's pixels, so later drawing on the bitmap or deleting it does not
// change the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    Bitmap* bm = lookupAs<Bitmap>(bitmap);
    if (!bm || bm->width() <= 0 || bm->height() <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bm->pull();
    auto b = std::make_unique<Brush>();
    b->m_style = BS_PATTERN;
    b->m_patWidth = bm->width();
    b->m_patHeight = bm->height();
    b->m_patMono = bm->mono();
    b->m_sourceBitmap = bitmap;
    b->m_pattern.resize(size_t(bm->width()) * size_t(bm->height()));
    // Rows are stored without gaps, so the row for `y` starts at y * width: in an 8 by 8 pattern,
    // row 3 starts at entry 24.
    for (int y = 0; y < bm->height(); ++y)
        std::memcpy(&b->m_pattern[size_t(y) * bm->width()], bm->row(y),
                    size_t(bm->width()) * sizeof(uint32_t));
    return static_cast<HBRUSH>(addObject(std::move(b)));
}

// Reads a DIB whose pixels directly follow its header and colours. The pixels are decoded at once,
// so the caller may free the memory afterwards. No length is passed, so the memory must hold all
// that the header promises.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    if (!packedDib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* info = static_cast<const BITMAPINFO*>(packedDib);
    DibFormat fmt;
    if (!parseDibHeader(info, usage, nullptr, fmt)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<uint32_t> px;
    const BYTE* bits = static_cast<const BYTE*>(packedDib) + fmt.headerSize;
    if (!decodeDib(fmt, bits,
                   fmt.compression == BI_RGB || fmt.compression == BI_BITFIELDS
                       ? fmt.imageSize()
                       : info->bmiHeader.biSizeImage,
                   px)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_unique<Brush>();
    b->m_style = BS_DIBPATTERNPT;
    b->m_patWidth = fmt.width;
    b->m_patHeight = fmt.height;
    b->m_pattern = std::move(px);
    return static_cast<HBRUSH>(addObject(std::move(b)));
}

// The style decides how lbHatch is read: as a hatch number, a bitmap handle or a pointer to a
// packed DIB. A value that does not match the style would be misread.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL: {
        auto b = std::make_unique<Brush>();
        b->m_style = BS_NULL;
        return static_cast<HBRUSH>(addObject(std::move(b)));
    }
    case BS_HATCHED:
        return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
    case BS_PATTERN8X8:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
    case BS_DIBPATTERN8X8:
        // For DIB patterns lbColor holds no colour but tells how the colour table is to be read.
        return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch),
                                       UINT(brush->lbColor));
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}
