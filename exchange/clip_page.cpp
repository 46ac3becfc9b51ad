/*
 * Renders a page area, or one object of it, into a new bitmap through a memory DC that maps y-up
 * logical units to pixels. ClipPageToBitmap either fits the area into the bitmap with its aspect
 * kept, or draws the source at the target's size and copies the area's pixels out. A mask changes
 * the document's colours and the view's gradient setting while it draws and puts them back
 * afterwards. The returned bitmap belongs to the caller, who must delete it.
 */
#include "exchange/clip_page.h"

#include "presentation/colour_library.h"
#include "presentation/page_drawing.h"
#include "presentation/presentation.h"

#include "objects/core/view_context.h"
#include "objects/core/view_props.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kPageBackground = 292;
// Drawn in mask mode (the object in black whatever its colours).
constexpr WORD kDrawMask = 0x10;

// Maps the logical rectangle (y up) onto (0, 0)-(w, h) of the DC.
void MapOnto(HDC dc, const GRRect& logical, int w, int h) {
    // The mode comes first: Windows ignores extent changes in the fixed mapping modes. With y up,
    // bottom minus top is negative, which turns the picture the right way round on the y-down
    // device.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, logical.left, logical.top, nullptr);
    SetWindowExtEx(dc, logical.right - logical.left, logical.bottom - logical.top, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, w, h, nullptr);
}

// The largest rectangle of the area's aspect centred in w x h, as the
// logical rectangle that maps onto the whole bitmap.
GRRect FitAspect(const GRRect& area, int w, int h) {
    double aw = std::abs(double(area.right - area.left)), ah = std::abs(double(area.top - area.bottom));
    if (aw <= 0 || ah <= 0 || w <= 0 || h <= 0)
        return area;
    // The tighter direction sets the scale. An area of 400 x 100 units in 80 x 60 pixels gives
    // min(0.2, 0.6) = 0.2, so the bitmap spans 400 x 300 units and the area fills the middle 20
    // rows.
    double scale = std::min(w / aw, h / ah); // pixels per unit
    double lw = w / scale, lh = h / scale;   // logical size of the bitmap
    double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
    // The signs keep the direction of each axis, so a flipped area stays flipped.
    double sx = area.right >= area.left ? 1 : -1, sy = area.top >= area.bottom ? 1 : -1;
    return GRRect{int32_t(cx - sx * lw / 2), int32_t(cy + sy * lh / 2), int32_t(cx + sx * lw / 2),
                  int32_t(cy - sy * lh / 2)};
}

// Smoothed edges leave greys in a mask: whatever the object touched is black.
void Threshold(HBITMAP bitmap) {
    BITMAP bm{};
    // The loop below reads one 32-bit value per pixel; bitmaps of another depth are left as drawn.
    if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmBitsPixel != 32)
        return;
    std::vector<uint32_t> px(size_t(bm.bmWidth) * size_t(bm.bmHeight));
    LONG bytes = LONG(px.size() * 4);
    if (GetBitmapBits(bitmap, bytes, px.data()) != bytes)
        return;
    // Only pure white survives; a grey such as 0x808080 becomes 0, and the top byte is kept in
    // both cases.
    for (uint32_t& p : px)
        p = (p & 0xFFFFFF) == 0xFFFFFF ? p : (p & 0xFF000000);
    SetBitmapBits(bitmap, DWORD(bytes), px.data());
}

// For failed contexts and bitmaps only; bad arguments return null without posting an error.
HBITMAP Fail() {
    ErrPost(0, CLIP_ERR_NO_MEMORY);
    return nullptr;
}

} // namespace

int ClipRectInside(const GRRect* outer, const GRRect* inner) {
    if (!outer || !inner)
        return 0;
    // Taking the smaller and larger edge makes the test independent of direction: {20, 10, 10, 90}
    // lies inside {0, 100, 100, 0}.
    auto lo = [](int32_t a, int32_t b) { return std::min(a, b); };
    auto hi = [](int32_t a, int32_t b) { return std::max(a, b); };
    return lo(inner->left, inner->right) >= lo(outer->left, outer->right) &&
                   hi(inner->left, inner->right) <= hi(outer->left, outer->right) &&
                   lo(inner->top, inner->bottom) >= lo(outer->top, outer->bottom) &&
                   hi(inner->top, inner->bottom) <= hi(outer->top, outer->bottom)
               ? 1
               : 0;
}

HBITMAP ClipPageToBitmap(PrsPage* page, GRObject* object, const GRRect* area, int width, int height,
                         int mask, int black, HPALETTE palette, const GRRect* source,
                         const RECT* target) {
    if (!page || !area || width <= 0 || height <= 0)
        return nullptr;
    // If one of these conditions fails, source and target are both ignored and the area alone is
    // fitted into width x height.
    bool cut = source && target && ClipRectInside(source, area) && target->right > target->left &&
               target->bottom > target->top;
    const int bw = cut ? int(target->right - target->left) : width;
    const int bh = cut ? int(target->bottom - target->top) : height;

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield
    // another one. Without a cut, result and bitmap are the same handle, so the cleanup must not
    // delete it twice.
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(screen, bw, bh) : nullptr;
    HBITMAP result = cut && bitmap ? CreateCompatibleBitmap(screen, width, height) : bitmap;
    ReleaseDC(nullptr, screen);
    if (!dc || !bitmap || !result) {
        if (result && result != bitmap)
            DeleteObject(result);
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return Fail();
    }
    HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette)
        RealizePalette(dc);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

    PrsDoc* doc = page->doc;
    ClrLib* colours = doc ? doc->colours : nullptr;
    // Mask takes precedence over black, and black over the page background.
    COLORREF fill = mask ? RGB(255, 255, 255) : black ? RGB(0, 0, 0)
                   : colours ? COLORREF(ClrGetDrawColor(colours, kPageBackground))
                             : RGB(255, 255, 255);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, bw, bh};
    FillRect(dc, &all, brush);
    DeleteObject(brush);

    void* savedColours = nullptr;
    int32_t gradients = 1;
    if (mask) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        // R2_BLACK makes pens and brushes write black whatever their colour.
        SetROP2(dc, R2_BLACK);
        if (doc && doc->view) {
            ViewGetProp(doc->view, VIEW_PROP_GRADIENTS, &gradients);
            ViewSetProp(doc->view, VIEW_PROP_GRADIENTS, 0);
        }
        if (colours) {
            // The colour library belongs to the document, not to this call, so the saved state has
            // to be restored below, or later drawings would come out black.
            savedColours = ClrSaveAndBlacken(colours);
            if (doc->port)
                ClrRealizeColors(doc->port, colours, 1);
        }
    }

    int saved = SaveDC(dc);
    MapOnto(dc, cut ? *source : FitAspect(*area, bw, bh), bw, bh);
    PrsPageDrawEx(page, object ? object : PRS_DRAW_PAGE, dc, WORD(PRS_DRAW_FLAG19 | (mask ? kDrawMask : 0)),
                  0, 1);
    // The area's device rectangle under the same mapping: what is cut out.
    POINT corner[2] = {{area->left, area->top}, {area->right, area->bottom}};
    // Must run before RestoreDC, while the drawing's mapping is still in force. Afterwards the DC
    // is back in plain pixels, which the BitBlt below relies on for its source position.
    LPtoDP(dc, corner, 2);
    RestoreDC(dc, saved);

    if (mask) {
        if (doc && doc->view)
            ViewSetProp(doc->view, VIEW_PROP_GRADIENTS, gradients);
        if (colours && savedColours) {
            ClrRestore(colours, savedColours);
            if (doc->port)
                ClrRealizeColors(doc->port, colours, 1);
        }
    }

    // Done before the cut, so the copied pixels are already pure black and white.
    if (mask)
        Threshold(bitmap);
    if (cut) {
        HDC second = CreateCompatibleDC(dc);
        if (second) {
            HGDIOBJ old = SelectObject(second, result);
            // The result starts as the fill: an area partly off the target stays clean.
            HBRUSH b = CreateSolidBrush(fill);
            RECT r{0, 0, width, height};
            FillRect(second, &r, b);
            DeleteObject(b);
            // The smaller coordinates give the top left corner even when the area is given
            // flipped.
            BitBlt(second, 0, 0, width, height, dc, std::min(corner[0].x, corner[1].x),
                   std::min(corner[0].y, corner[1].y), SRCCOPY);
            SelectObject(second, old);
            DeleteDC(second);
        } else {
            // The normal cleanup still runs after this, and the null result then posts the error
            // at the end.
            DeleteObject(result);
            result = nullptr;
        }
    }
    // A bitmap can be selected into only one DC at a time and cannot be deleted while selected, so
    // it is taken out before it is returned or deleted.
    SelectObject(dc, oldBitmap);
    if (oldPalette)
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteDC(dc);
    // After a cut this was only the intermediate drawing; otherwise it is the result itself.
    if (cut)
        DeleteObject(bitmap);
    return result ? result : Fail();
}

// Null source and target rule out a cut, so the area is fitted by its aspect.
HBITMAP ClipPageToBitmapPlain(PrsPage* page, GRObject* object, const GRRect* area, int width,
                              int height, int mask, int black, HPALETTE palette) {
    return ClipPageToBitmap(page, object, area, width, height, mask, black, palette, nullptr, nullptr);
}
