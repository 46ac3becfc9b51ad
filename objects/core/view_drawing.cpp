// Handles, the highlight outline, grid dots and the cross marker, drawn
// through the view's DC (and its port for pens and colours when it has one).
#include "objects/core/view_drawing.h"

#include "objects/core/object_api.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_props.h"

#include <algorithm>
#include <cstdlib>

namespace {

ViewContext* viewOf(const GRContext* context) {
    return context ? context->view : nullptr;
}

// Widens before subtracting, so coordinates at opposite ends of the 32-bit range do not overflow.
int64_t absDiff(int32_t a, int32_t b) {
    return std::llabs(int64_t{a} - b);
}

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Draws in device pixels whatever the mapping; restores the DC after.
class DeviceDrawing {
public:
    // Logical points must be converted before this object exists, because it replaces the mapping
    // that ViewLPtoDP relies on. SaveDC runs ahead of the mapping changes, so the destructor also
    // undoes any pen or raster operation selected in between.
    explicit DeviceDrawing(HDC dc) : m_dc(dc), m_saved(SaveDC(dc)) {
        SetMapMode(dc, MM_TEXT);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetWindowOrgEx(dc, 0, 0, nullptr);
    }
    ~DeviceDrawing() { RestoreDC(m_dc, m_saved); }
    DeviceDrawing(const DeviceDrawing&) = delete;
    DeviceDrawing& operator=(const DeviceDrawing&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

// Asks the port's colour cache first and takes -1 as no answer. The fallback reads the low 24 bits
// as RGB only when bit 0x4000000 is set, so 0x40000FF gives pure red; any other value gives black.
COLORREF dotColour(ViewContext* view, uint32_t value) {
    if (view->port && view->port->cache) {
        int32_t c = PBCColorToRGB(view->port, value);
        if (c != -1)
            return static_cast<COLORREF>(c & 0xFFFFFF);
    }
    return (value & 0x4000000) ? (value & 0xFFFFFF) : 0;
}

// Whether the marker is drawn: not while point editing on a selected curve.
bool markerDrawn(GRContext* context) {
    ViewContext* view = viewOf(context);
    if (!view->pointEditing)
        return true;
    for (GRObject* o = context->head; o; o = o->next)
        if ((o->state & GR_STATE_SELECTED) && o->classId == GR_CLASS_CURVE)
            return false;
    return true;
}

} // namespace

// Converts two points and takes their distance, which cancels the window and viewport origins. At
// 15 logical units per pixel, n = 2 gives 30. Without a DC there is no scale and n comes back
// unchanged.
int32_t ViewDevToLogDist(ViewContext* view, int32_t n) {
    GRPoint p[2] = {{0, n}, {n, 0}};
    ViewDPtoLP(view, p, 2);
    if (ViewGetDC(view) == nullptr)
        return n;
    return clamp32(absDiff(p[1].x, p[0].x));
}

// The absolute difference keeps the result positive even where logical y grows upwards and device
// y downwards.
int32_t ViewDevToLogDistY(ViewContext* view, int32_t n) {
    GRPoint p[2] = {{0, 0}, {0, n}};
    ViewDPtoLP(view, p, 2);
    if (ViewGetDC(view) == nullptr)
        return n;
    return clamp32(absDiff(p[1].y, p[0].y));
}

int32_t ViewLogToDevDist(ViewContext* view, int32_t n) {
    GRPoint p[2] = {{0, n}, {n, 0}};
    ViewLPtoDP(view, p, 2);
    if (ViewGetDC(view) == nullptr)
        return n;
    return clamp32(absDiff(p[1].x, p[0].x));
}

void ViewWidenPixel(GRContext* context, GRRect* rect) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || view->deviceTech == VIEW_DEVICE_METAFILE)
        return;
    // Logical y grows upwards here, so one more pixel at the bottom means a smaller value. At 15
    // units per pixel, right 300 becomes 315 and bottom 100 becomes 85.
    rect->right = clamp32(int64_t{rect->right} + ViewDevToLogDist(view, 1));
    rect->bottom = clamp32(int64_t{rect->bottom} - ViewDevToLogDistY(view, 1));
}

// Caches logical sizes, so it has to run again after the DC's mapping or handleSize changes. A 7
// pixel handle at 15 units per pixel becomes 105, and the slop reaches 52 units to each side of a
// point.
void ViewUpdateHandleMetrics(ViewContext* view) {
    view->handleLogSize = GRPoint{ViewDevToLogDist(view, view->handleSize.x),
                                  ViewDevToLogDistY(view, view->handleSize.y)};
    int32_t hx = view->handleLogSize.x / 2, hy = view->handleLogSize.y / 2;
    view->hitSlop = GRRect{-hx, hy, hx, -hy};
}

void ViewDefaultStyle(GRContext* context, ViewStyleBlock* out) {
    ViewContext* view = viewOf(context);
    *out = ViewStyleBlock{};
    out->flags = 0x2FF0;
    if (view) {
        out->line = view->defaultLine;
        out->fill = view->defaultFill;
    }
}

// With a port, two different indices are equal when they resolve to the same RGB; without one,
// only identical indices match.
int ViewColorsEqual(GRContext* context, const WORD pair[2]) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || view->port == nullptr)
        return pair[0] == pair[1];
    return PBCColorToRGB(view->port, pair[0]) == PBCColorToRGB(view->port, pair[1]);
}

// Handles.

void SelDrawHandle(GRContext* context, GRPoint point, GRPoint size, const GRRect* clip, int style) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    if (clip && !DrawPtInRect(clip, point))
        return;
    GRPoint centre[1] = {point};
    ViewLPtoDP(view, centre, 1);
    // At least one pixel remains, however far the view is zoomed out.
    int w = std::max(1, ViewLogToDevDist(view, size.x));
    int h = std::max(1, ViewLogToDevDist(view, size.y));
    DeviceDrawing device(dc);
    int left = centre[0].x - w / 2, top = centre[0].y - h / 2;
    PatBlt(dc, left, top, w, h, DSTINVERT);
    // The second inversion restores the inside and leaves a ring: at 8 by 8, the inner 4 by 4 is
    // put back. Below 4 pixels the quarter is 0, and the second blit would cancel the whole
    // handle.
    if (style == 2 && w >= 4 && h >= 4)
        PatBlt(dc, left + w / 4, top + h / 4, w - 2 * (w / 4), h - 2 * (h / 4), DSTINVERT);
    // Inverts both diagonals back inside the box. LineTo leaves out its end point, hence the
    // targets one pixel beyond the box.
    if (style == 4) {
        SetROP2(dc, R2_NOT);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, left + w, top + h);
        MoveToEx(dc, left + w - 1, top, nullptr);
        LineTo(dc, left - 1, top + h);
    }
}

void SelDrawHandles(GRContext* context, WORD flags, const GRRect* rect, int32_t rotation,
                    GRPoint* frame, const GRRect* clip) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || rect == nullptr)
        return;
    // Bits 4 to 12 choose handles 1 to 9 and the top three bits hold the style: 0x2FF0 gives mask
    // 0xFF, handles 1 to 8, and style 1.
    DWORD mask = (flags >> 4) & 0x1FF;
    int style = flags >> 13;
    GRPoint corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ViewLPtoDP(view, corners, 2);
    if (corners[0].x == 0 && corners[0].y == 0 && corners[1].x == 0 && corners[1].y == 0)
        return;
    GRPoint size = view->handleLogSize;
    if (style == 2)
        size = GRPoint{size.x / 2, size.y / 2};
    int64_t width = absDiff(rect->right, rect->left), height = absDiff(rect->top, rect->bottom);
    // A rectangle no larger than a handle in both directions gets one handle at its centre,
    // whatever the mask says. Several would overlap there, and overlapping inversions cancel each
    // other.
    if (width <= size.x && height <= size.y) {
        GRPoint centre;
        SelHandlePos(9, rect, &centre);
        SelDrawHandle(context, centre, size, clip, style);
        return;
    }
    GRPoint points[4];
    GRPoint middle;
    SelHandlePos(9, rect, &middle);
    if (rotation != 0)
        DrawRotatedRect(rect, points, rotation * 10, middle);
    else
        DrawRectToPoints(rect, points);
    // Filled only when control gets this far; the earlier returns leave the caller's array
    // untouched.
    if (frame)
        std::copy(points, points + 4, frame);
    for (int handle = 1; handle <= 9; ++handle) {
        if (!(mask & (1u << (handle - 1))))
            continue;
        GRPoint at;
        // Turned handles are derived from the four rotated corners, the others straight from the
        // rectangle.
        if (rotation != 0)
            SelFramePoint(handle, points, 4, &at);
        else
            SelHandlePos(handle, rect, &at);
        SelDrawHandle(context, at, size, clip, style);
    }
}

void SelDrawHighlight(GRContext* context, const GRRect* rect, int style) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr || rect == nullptr)
        return;
    // Works on a copy, so the width and style set below do not reach the view's feedback line.
    GRLineAttr line =
        view->feedbackLine ? *view->feedbackLine : GRLineAttr{0, 255, PBC_LINE_SOLID, 0};
    line.width = static_cast<BYTE>(view->options.xorLineWidth);
    // Replaces the low four bits and keeps the high ones; style 0 selects 9, turning 0x21 into
    // 0x29.
    line.style = static_cast<BYTE>((line.style & 0xF0) | ((style != 0 ? style : 9) & 0x0F));
    const int32_t width = GRHasLineWidth(view, line.width) ? GRLineWidth(view, line.width) : 1;
    // The outline stands off by two pixels plus half the line: at 15 units per pixel and a width
    // of 20, g is 40, so a left of 100 becomes 60 and a top of 500 becomes 540.
    const int64_t g = int64_t{ViewDevToLogDist(view, 2)} + width / 2;
    const int left = clamp32(rect->left - g), top = clamp32(rect->top + g);
    const int right = clamp32(rect->right + g + 2), bottom = clamp32(rect->bottom - g);
    if (view->port && view->port->cache) {
        GRSelectLineFill(view, 1, 0, &line, 3); // XOR, hollow
        // Drawn as lines, which follow the pen's dashes as outlines do not.
        const POINT outline[5] = {
            {left, top}, {right - 1, top}, {right - 1, bottom}, {left, bottom}, {left, top}};
        Polyline(dc, outline, 5);
        return;
    }
    // Without a port there are no line styles: a plain inverted outline.
    int rop = SetROP2(dc, R2_NOT);
    // The hollow brush keeps the interior from being inverted along with the outline.
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    RoundRect(dc, left, top, right, bottom, 0, 0);
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    SetROP2(dc, rop);
}

// Grid.

void ViewDrawGrid(GRContext* context, const GRRect* area) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    // Cleared first so that the snap cannot see the offset of an earlier call. The new offset is
    // the distance from the page corner to its snapped position, and it shifts the dots below.
    view->gridOffset = GRPoint{};
    GRPoint corner{view->pageRect.left, view->pageRect.top}, snapped{};
    GRSnapToGrid(context, corner, &snapped);
    view->gridOffset = GRPoint{snapped.x - corner.x, snapped.y - corner.y};
    int64_t a = int64_t{view->gridSpacing.x} * view->options.gridDots.x;
    int64_t b = int64_t{view->gridSpacing.y} * view->options.gridDots.y;
    // A zero step would divide by zero below and a negative one would never end the loops; the
    // upper limit keeps the narrowing casts exact.
    if (a <= 0 || b <= 0 || a > INT32_MAX || b > INT32_MAX)
        return;
    // Dots less than 5 pixels apart in either direction are not drawn.
    if (ViewLogToDevDist(view, static_cast<int32_t>(a)) < 5 ||
        ViewLogToDevDist(view, static_cast<int32_t>(b)) <= 4)
        return;
    GRLineAttr pen{static_cast<WORD>(view->options.gridColour), 255, PBC_LINE_SOLID, 0};
    GRSelectLineFill(view, 1, 0, &pen, 1);
    COLORREF colour = dotColour(view, view->options.gridColour);
    GRRect r = *area;
    if (r.bottom > r.top)
        std::swap(r.bottom, r.top);
    // Starts on a multiple of the step near the edge, then applies the offset. With a step of 100,
    // left 1040 and offset 20, (1040 - 50) / 100 is 9, so x starts at 880 and the dots at 880 and
    // 980 lie before the area.
    int64_t x0 = a * ((r.left - a / 2) / a) - view->gridOffset.x;
    int64_t y0 = b * ((r.bottom - b / 2) / b) - view->gridOffset.y;
    for (int64_t x = x0; x < r.right; x += a)
        for (int64_t y = y0; y < int64_t{r.top} + b; y += b)
            SetPixel(dc, static_cast<int>(x), static_cast<int>(y), colour);
}

// Marker.

void ViewDrawMarker(GRContext* context, WORD, GRPoint point) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    int32_t lx = ViewDevToLogDist(view, 8), ly = ViewDevToLogDistY(view, 8);
    // A quarter of the arm is about two pixels: at 15 units per pixel, lx is 120 and the pen 30
    // wide.
    HPEN pen = CreatePen(PS_SOLID, std::max(1, lx / 4), RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, clamp32(int64_t{point.x} - lx), point.y, nullptr);
    LineTo(dc, clamp32(int64_t{point.x} + lx), point.y);
    MoveToEx(dc, point.x, clamp32(int64_t{point.y} - ly), nullptr);
    LineTo(dc, point.x, clamp32(int64_t{point.y} + ly));
    // The pen must be out of the DC before it is deleted, as GDI does not delete a selected pen.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Kind and position are recorded even when nothing is drawn; only kind 1 has a cross.
void ViewShowMarker(GRContext* context, WORD kind, GRPoint point) {
    ViewContext* view = viewOf(context);
    if (view == nullptr)
        return;
    view->markerKind = kind;
    view->markerShown = true;
    if (kind == 1 && markerDrawn(context))
        ViewDrawMarker(context, kind, point);
    view->markerPoint = point;
}

// The point must be where the cross was drawn, since markerPoint is neither consulted nor changed.
void ViewHideMarker(GRContext* context, WORD kind, GRPoint point) {
    ViewContext* view = viewOf(context);
    if (view == nullptr)
        return;
    view->markerShown = false;
    if (kind == 1 && markerDrawn(context))
        ViewDrawMarker(context, kind, point);
}

void ViewMoveMarker(GRContext* context, GRPoint point) {
    ViewContext* view = viewOf(context);
    if (view == nullptr)
        return;
    if (view->markerShown && view->markerKind == 1 && markerDrawn(context)) {
        // Repeats the cross at the stored point to take it away, then draws the new one;
        // markerPoint may change only after that. A hidden marker just gets its new position.
        ViewDrawMarker(context, 1, view->markerPoint);
        ViewDrawMarker(context, 1, point);
    }
    view->markerPoint = point;
}

// Moves the stored point without drawing. With a cross on screen, the next ViewMoveMarker would
// redraw at the new point and leave the old cross behind.
void ViewSetMarkerPoint(GRContext* context, GRPoint point) {
    if (ViewContext* view = viewOf(context))
        view->markerPoint = point;
}

void ViewGetDevMouse(const ViewContext* view, GRPoint* out) {
    *out = view ? view->mouseDev : GRPoint{};
}
