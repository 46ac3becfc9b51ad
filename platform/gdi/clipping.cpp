// Clip regions of a DC and the calls that paint regions. A DC's clip
// region is kept in device units (as SelectClipRgn takes it); the rectangle
// calls take logical units and convert them.
#include "platform/gdi/metafile_recorder.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/pen_brush.h"
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cmath>

using namespace platform::gdi;

namespace {

// Sets ERROR_INVALID_HANDLE when the handle names no DC, so callers just turn null into their own
// failure value.
DeviceContext* dcOf(HDC h) {
    DeviceContext* dc = DeviceContext::fromHandle(h);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// Maps two opposite corners and sorts them, because an axis with a negative scale swaps its ends.
// With scaleY -1 and no offsets, top 10 and bottom 30 map to -10 and -30, which gives top -30 and
// bottom -10.
RECT deviceRect(DeviceContext& dc, int l, int t, int r, int b) {
    POINT a = dc.toDevice(POINT{l, t}), c = dc.toDevice(POINT{r, b});
    return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// The current clip, or the whole target when there is none.
RectRegion currentClip(DeviceContext& dc) {
    if (dc.state().clip)
        return *dc.state().clip;
    // beginDraw is called for the target's bounds alone. It may open a bitmap for drawing, so
    // endDraw must follow; the empty rectangle keeps that from marking a surface dirty.
    PixelTarget t = dc.beginDraw();
    dc.endDraw(RECT{0, 0, 0, 0});
    if (t.valid())
        return RectRegion(t.bounds);
    // A DC with nothing to draw on, such as an Info DC, falls back to the size in its device
    // description.
    return RectRegion(RECT{0, 0, dc.deviceWidth(), dc.deviceHeight()});
}

// The complexity is read first because the region is then moved away. clipChanged has to follow a
// change of state().clip, since deviceClip answers from a cache.
int setClip(DeviceContext& dc, RectRegion r) {
    int kind = r.complexity();
    dc.state().clip = std::move(r);
    dc.clipChanged();
    return kind;
}

// A region given in logical units, in device units.
RectRegion toDeviceRegion(DeviceContext& dc, const RectRegion& logical) {
    // MM_TEXT has scale 1, so the region just shifts as a whole: with viewport origin 5 and window
    // origin 20 it moves by -15.
    if (dc.state().mapMode == MM_TEXT) {
        RectRegion r = logical;
        r.translate(dc.state().viewportOrg.x - dc.state().windowOrg.x,
                    dc.state().viewportOrg.y - dc.state().windowOrg.y);
        return r;
    }
    // Under a scale the rectangles are mapped one by one and united again, as rounding can make
    // neighbours meet or overlap.
    RectRegion out;
    for (int i = 0; i < logical.rectCount(); ++i) {
        RECT r = logical.rect(i);
        out.unite(deviceRect(dc, r.left, r.top, r.right, r.bottom));
    }
    return out;
}

void paintRegion(DeviceContext& dc, const RectRegion& deviceRgn, const BrushPaint& brush,
                 bool useRop2) {
    if (deviceRgn.empty())
        return;
    RECT box = deviceRgn.box();
    RECT clip = dc.deviceClip().box();
    // The mask covers just the overlap of the region's box and the clip's box, so a huge region
    // costs no more than its visible part.
    RECT a{std::max(box.left, clip.left), std::max(box.top, clip.top),
           std::min(box.right, clip.right), std::min(box.bottom, clip.bottom)};
    if (a.left >= a.right || a.top >= a.bottom)
        return;
    CoverageMask m(a);
    for (int i = 0; i < deviceRgn.rectCount(); ++i) {
        RECT r = deviceRgn.rect(i);
        for (int y = std::max(r.top, a.top); y < std::min(r.bottom, a.bottom); ++y)
            m.span(y, r.left, r.right, LayerFill);
    }
    // The raster op lives in the DC state, so it is swapped for R2_COPYPEN around the paint when
    // the caller wants the brush unmixed, then put back.
    int rop2 = dc.state().rop2;
    if (!useRop2)
        dc.state().rop2 = R2_COPYPEN;
    paintCoverage(dc, m, brush, PenPaint{});
    dc.state().rop2 = rop2;
}

// The result points into the Region object itself: GetClipRgn writes through it, while the other
// callers read or copy it.
RectRegion* regionOf(HRGN h) {
    Region* r = lookupAs<Region>(h);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &r->m_rgn;
}

} // namespace

int SelectClipRgn(HDC hdc, HRGN rgn) {
    return ExtSelectClipRgn(hdc, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    // A recording DC logs the call and then still changes its own clip, so later queries see the
    // new one.
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->selectClip(rgn, mode);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return ERROR;
    // A null region means "no clip", which makes sense for RGN_COPY alone: the other modes need a
    // second operand.
    if (!rgn) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        dc->state().clip.reset();
        dc->clipChanged();
        return SIMPLEREGION;
    }
    RectRegion* r = regionOf(rgn);
    if (!r)
        return ERROR;
    if (mode == RGN_COPY)
        return setClip(*dc, *r);
    // Combining happens on a copy, so a mode that combine refuses leaves the DC's clip as it was.
    RectRegion cur = currentClip(*dc);
    if (!cur.combine(*r, mode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    return setClip(*dc, std::move(cur));
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->intersectClip(left, top, right, bottom, false);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return ERROR;
    RECT r = deviceRect(*dc, left, top, right, bottom);
    // With no clip yet the rectangle is stored as it is, even where it passes the target's edge;
    // deviceClip cuts it to the bounds later.
    if (!dc->state().clip)
        return setClip(*dc, RectRegion(r));
    RectRegion cur = *dc->state().clip;
    cur.intersect(r);
    return setClip(*dc, std::move(cur));
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->intersectClip(left, top, right, bottom, true);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return ERROR;
    // Subtracting needs something to start from, so a DC without a clip starts from its whole
    // target.
    RectRegion cur = currentClip(*dc);
    cur.subtract(deviceRect(*dc, left, top, right, bottom));
    return setClip(*dc, std::move(cur));
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->offsetClip(dx, dy);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return ERROR;
    if (!dc->state().clip)
        return SIMPLEREGION;
    RectRegion cur = *dc->state().clip;
    // A distance takes the scale but not the origins: dx 10 at scaleX 0.25 is 2.5, which lround
    // makes 3.
    cur.translate(int(std::lround(dx * dc->scaleX())), int(std::lround(dy * dc->scaleY())));
    return setClip(*dc, std::move(cur));
}

int GetClipBox(HDC hdc, LPRECT box) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !box)
        return ERROR;
    // Unlike the stored clip, deviceClip also takes in the target's bounds and the update region.
    const RectRegion& clip = dc->deviceClip();
    RECT d = clip.box();
    POINT a = dc->toLogical(POINT{d.left, d.top}), b = dc->toLogical(POINT{d.right, d.bottom});
    // Logical boxes keep the mapping's orientation: top > bottom when y grows upward.
    *box = RECT{std::min(a.x, b.x), a.y, std::max(a.x, b.x), b.y};
    if (dc->scaleY() > 0) {
        box->top = std::min(a.y, b.y);
        box->bottom = std::max(a.y, b.y);
    }
    return clip.complexity();
}

// Copies the stored clip, in device units, and returns 1. Without a clip it returns 0 and leaves
// the caller's region alone; a bad handle gives -1.
int GetClipRgn(HDC hdc, HRGN rgn) {
    DeviceContext* dc = dcOf(hdc);
    RectRegion* r = regionOf(rgn);
    if (!dc || !r)
        return -1;
    if (!dc->state().clip)
        return 0;
    *r = *dc->state().clip;
    return 1;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !rect)
        return FALSE;
    return dc->deviceClip().overlaps(
               deviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom))
               ? TRUE
               : FALSE;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    POINT p = dc->toDevice(POINT{x, y});
    return dc->deviceClip().contains(p.x, p.y) ? TRUE : FALSE;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    // While recording, a region paint goes to the recorder and stops there, unlike the clip calls,
    // which also act on the DC.
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->region(DcRecorder::RgnPaint::Fill, rgn, brush, 0, 0);
    DeviceContext* dc = dcOf(hdc);
    RectRegion* r = regionOf(rgn);
    if (!dc || !r || !lookupAs<Brush>(brush))
        return FALSE;
    paintRegion(*dc, toDeviceRegion(*dc, *r), BrushPaint(*dc, brush), false);
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->region(DcRecorder::RgnPaint::Paint, rgn, nullptr, 0, 0);
    DeviceContext* dc = dcOf(hdc);
    RectRegion* r = regionOf(rgn);
    if (!dc || !r)
        return FALSE;
    // Uses the DC's own brush and, through the last argument, its raster op, which FillRgn and
    // FrameRgn leave out.
    paintRegion(*dc, toDeviceRegion(*dc, *r), BrushPaint(*dc, dc->state().brush), true);
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->region(DcRecorder::RgnPaint::Frame, rgn, brush, width, height);
    DeviceContext* dc = dcOf(hdc);
    RectRegion* r = regionOf(rgn);
    if (!dc || !r || !lookupAs<Brush>(brush) || width <= 0 || height <= 0)
        return FALSE;
    RectRegion dev = toDeviceRegion(*dc, *r);
    // Past half the region's size the erosion is empty: no need to go on.
    RECT b = dev.box();
    // A region 10 pixels wide gives the limit 10 / 2 + 1 = 6, so a frame of 8 takes 6 steps. The
    // lower bound 1 keeps a frame visible at small scales.
    int wx = std::clamp(dc->deviceLengthX(width), 1, std::min(4096, int(b.right - b.left) / 2 + 1));
    int wy = std::clamp(int(std::min(std::fabs(height * dc->scaleY()) + 0.5, 1e6)), 1,
                        std::min(4096, int(b.bottom - b.top) / 2 + 1));
    // Frame = region minus its erosion by the frame size.
    RectRegion inner = dev;
    // Step k keeps the pixels whose neighbours k away on both sides lie in the region: for columns
    // 0 to 9 and wx 2, columns 2 to 7 stay. Testing the steps in between gives narrow gaps their
    // frame too.
    for (int k = 1; k <= wx; ++k) {
        RectRegion a = dev, b = dev;
        a.translate(k, 0);
        b.translate(-k, 0);
        inner.intersect(a);
        inner.intersect(b);
    }
    for (int k = 1; k <= wy; ++k) {
        RectRegion a = dev, b = dev;
        a.translate(0, k);
        b.translate(0, -k);
        inner.intersect(a);
        inner.intersect(b);
    }
    dev.subtract(inner);
    paintRegion(*dc, dev, BrushPaint(*dc, brush), false);
    return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->region(DcRecorder::RgnPaint::Invert, rgn, nullptr, 0, 0);
    DeviceContext* dc = dcOf(hdc);
    RectRegion* r = regionOf(rgn);
    if (!dc || !r)
        return FALSE;
    RectRegion dev = toDeviceRegion(*dc, *r);
    // DSTINVERT needs no brush. The rectangles must not overlap, as a pixel inverted twice is back
    // at its old colour.
    for (int i = 0; i < dev.rectCount(); ++i)
        patternRect(*dc, dev.rect(i), DSTINVERT, BrushPaint());
    return TRUE;
}
