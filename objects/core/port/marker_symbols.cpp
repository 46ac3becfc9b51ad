// Marker symbols and the marker transform (see marker_symbols.h).
//
// A symbol's parts are transformed one at a time into the point buffer of
// the port's marker state (so drawing allocates nothing): scaled by the
// entry's adjustment, by the marker size (100 table units span it) and the
// stretch, offset to the centre and, for polygons and polylines, rotated.
// A part whose points leave the 16-bit range stops the symbol there.
#include "objects/core/port/marker_symbols.h"

#include "objects/core/port/graphics_port.h"
#include "objects/core/port/port_text_state.h"
#include "shell/coord_transform.h"
#include "shell/gdi_window_helpers.h"
#include "shell/geometry_utils.h"

#include <cmath>
#include <cstdlib>

namespace {

// Turns symbols held as point tables into GDI drawing calls or into a reported size. Drawing and
// measuring both look a definition up by number, send its parts through transformPart and read the
// result from the one point buffer in the port's marker state, so a part must be used before the
// next overwrites it. The transform setters change that state and later calls pick the change up.
// Bullets add an optional shadow and a range left to an installed procedure. Drawing and measuring
// answer 0 when the port has no state.
constexpr double kDegreesPerRadian = 57.2957795128;

GPMarkerState* stateOf(GPPort* port) {
    return port ? port->markers : nullptr;
}

// Transforms one part about c into the state's point buffer; false when a
// point leaves the 16-bit range or the part does not fit the buffer.
bool transformPart(GPMarkerState* s, const GPMarkerPart& part, POINT c, bool rotate,
                   int32_t adjust) {
    // An oversized count has to be refused before the loop writes, because the buffer holds only
    // GP_MARKER_POINTS entries.
    if (part.count < 0 || part.count > GP_MARKER_POINTS)
        return false;
    for (int i = 0; i < part.count; ++i) {
        int32_t bx = part.points[i].x, by = part.points[i].y;
        if (adjust != 0) {
            // Integer division truncates toward zero: an adjust of -20 turns a table x of -42 into
            // 80 * -42 / 100 = -33.
            bx = (adjust + 100) * bx / 100;
            by = (adjust + 100) * by / 100;
        }
        // The offset is truncated before the centre is added, so a symbol keeps its shape wherever
        // it is placed: 8.4 and -8.4 become 8 and -8.
        double x = std::trunc(s->xSize / 100.0 * s->xScale * bx) + c.x;
        double y = std::trunc(s->ySize / 100.0 * s->yScale * by) + c.y;
        // Compared as doubles, before the narrowing to LONG, so that a huge size is caught here
        // and not in the cast.
        if (x < -32767 || x > 32767 || y < -32767 || y > 32767)
            return false;
        s->points[i] = POINT{LONG(x), LONG(y)};
    }
    if (rotate && s->rotation != 0.0)
        GeoRotatePoints(c, s->rotation, WORD(part.count), s->points, s->points);
    return true;
}

// Reads parts[0] unchecked, so callers test partCount first. An ellipse symbol is treated as that
// one part; further parts would be neither drawn nor measured.
bool isEllipse(const GPMarkerDef* def) {
    return def->parts[0].kind == GP_PART_FILLED_ELLIPSE ||
           def->parts[0].kind == GP_PART_HOLLOW_ELLIPSE;
}

void symbolSize(GPPort* port, int n, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    GPMarkerState* s = stateOf(port);
    const GPMarkerDef* def = GPMarkerSymbol(n);
    if (s && def && def->partCount > 0) {
        if (isEllipse(def)) {
            if (transformPart(s, def->parts[0], POINT{0, 0}, false, def->scaleAdjust)) {
                // GPMarkerDraw uses this same difference as the radius, so an ellipse that spans
                // 40 is reported as 20.
                w = std::abs(s->points[1].x - s->points[0].x);
                h = std::abs(s->points[1].y - s->points[0].y);
            }
        } else {
            bool any = false;
            LONG l = 0, t = 0, r = 0, b = 0;
            for (int k = 0; k < def->partCount; ++k) {
                // A failing part ends the loop, but the box gathered from earlier parts is still
                // reported; if the first part fails the size stays 0.
                if (!transformPart(s, def->parts[k], POINT{0, 0}, true, def->scaleAdjust))
                    break;
                RECT box{};
                GeoBoundPoints(s->points, def->parts[k].count, &box);
                // The first box is copied, not merged, since merging with the zeroes would pull
                // the origin into the bounds.
                if (!any) {
                    l = box.left, t = box.top, r = box.right, b = box.bottom;
                    any = true;
                } else {
                    // The box grows upward: top is the largest y.
                    l = std::min(l, box.left), t = std::max(t, box.top);
                    r = std::max(r, box.right), b = std::min(b, box.bottom);
                }
            }
            if (any) {
                w = std::abs(r - l);
                h = std::abs(b - t);
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace

// The port needs its heap, refDC and currentDC before this call, and no marker state yet, as the
// pointer is simply replaced.
GPMarkerState* GPMarkerStateCreate(GPPort* port) {
    if (!port)
        return nullptr;
    auto* s = static_cast<GPMarkerState*>(MMHeapAlloc(port->heap, sizeof(GPMarkerState), 0));
    if (!s)
        return nullptr;
    s->xScale = 1.0;
    s->yScale = 1.0;
    s->rotation = 0.0;
    // A quarter inch across and down, in the current DC's logical units.
    int w = GetDeviceCaps(port->refDC, HORZRES), h = GetDeviceCaps(port->refDC, VERTRES);
    int dpix = GetDeviceCaps(port->refDC, LOGPIXELSX);
    int dpiy = GetDeviceCaps(port->refDC, LOGPIXELSY);
    RECT r{0, 0, w, h};
    // The mapped width over the pixel count is the logical units per pixel; times dots per inch
    // and 0.25 that is a quarter inch. At 96 dpi and one unit per pixel it gives 24.
    UIDevToLogRect(port->currentDC, &r);
    double wl = std::abs(r.right - r.left), hl = std::abs(r.bottom - r.top);
    s->xSize = w > 0 ? int32_t(wl / w * dpix * 0.25) : 0;
    s->ySize = h > 0 ? int32_t(hl / h * dpiy * 0.25) : 0;
    s->bulletProc = nullptr;
    s->bulletData = 0;
    port->markers = s;
    return s;
}

void GPMarkerStateFree(GPPort* port) {
    if (!port || !port->markers)
        return;
    MMHeapFree(port->markers);
    port->markers = nullptr;
}

// For size and scale, value is a pointer to two int32_t, copied before the call returns; for
// rotation it is the number itself. A result of 0 means nothing was changed.
int GPSetMarkerXform(GPPort* port, WORD mode, intptr_t value) {
    GPMarkerState* s = stateOf(port);
    if (!s)
        return 0;
    switch (mode) {
    case GP_MXF_SIZE: {
        const int32_t* v = reinterpret_cast<const int32_t*>(value);
        if (!v)
            return 0;
        s->xSize = v[0];
        s->ySize = v[1];
        return 1;
    }
    case GP_MXF_SCALE: {
        const int32_t* v = reinterpret_cast<const int32_t*>(value);
        if (!v)
            return 0;
        s->xScale = v[0] / 100.0;
        s->yScale = v[1] / 100.0;
        return 1;
    }
    case GP_MXF_ROTATION: {
        int a = int16_t(value);
        // Brings the angle into one turn: 7200 gives 0 and -10 gives 3590. A negative whole turn
        // such as -3600 gives 3600, the same direction as 0.
        a = a >= 0 ? a % 3600 : 3600 - ((-a) % 3600);
        s->rotation = a / 10.0 / kDegreesPerRadian;
        return 1;
    }
    default:
        return 0;
    }
}

// The mode decides what out must have room for: two int32_t for size and scale, one int16_t for
// rotation.
int GPGetMarkerXform(GPPort* port, WORD mode, void* out) {
    GPMarkerState* s = stateOf(port);
    if (!s || !out)
        return 0;
    switch (mode) {
    case GP_MXF_SIZE: {
        auto* v = static_cast<int32_t*>(out);
        v[0] = s->xSize;
        v[1] = s->ySize;
        return 1;
    }
    case GP_MXF_SCALE: {
        auto* v = static_cast<int32_t*>(out);
        v[0] = int32_t(s->xScale * 100);
        v[1] = int32_t(s->yScale * 100);
        return 1;
    }
    case GP_MXF_ROTATION:
        *static_cast<int16_t*>(out) = int16_t(s->rotation * kDegreesPerRadian * 10);
        return 1;
    default:
        return 0;
    }
}

// Parts are drawn in table order, so later ones paint over earlier ones. When a part fails the
// result is 0, yet the parts before it stay on the DC.
int GPMarkerDraw(GPPort* port, int n, POINT p, uint32_t colour) {
    GPMarkerState* s = stateOf(port);
    const GPMarkerDef* def = GPMarkerSymbol(n);
    if (!s || !def || def->partCount <= 0)
        return 0;
    HDC dc = port->currentDC;
    // Markers of one colour in a row keep the pen and brush of the first.
    PBCRenew(port, PBC_LINE_SOLID, 1, colour, PBC_FILL_SOLID, colour, colour);
    if (isEllipse(def)) {
        if (def->parts[0].kind == GP_PART_HOLLOW_ELLIPSE)
            PBCSetFill(port, PBC_FILL_HOLLOW, colour, colour);
        if (!transformPart(s, def->parts[0], p, false, def->scaleAdjust))
            return 0;
        LONG w = s->points[1].x - s->points[0].x, h = s->points[1].y - s->points[0].y;
        // p is the centre and the differences are the radii: a centre x of 100 and w of 20 give a
        // box from 80 to 120.
        Ellipse(dc, p.x - w, p.y + h, p.x + w, p.y - h);
        return 1;
    }
    for (int k = 0; k < def->partCount; ++k) {
        const GPMarkerPart& part = def->parts[k];
        if (!transformPart(s, part, p, true, def->scaleAdjust))
            return 0;
        if (part.kind == GP_PART_FILLED || part.kind == GP_PART_HOLLOW) {
            // One symbol can mix filled and hollow parts, so each closed part selects its own
            // fill; otherwise the previous part's brush would carry over.
            PBCSetFill(port, part.kind == GP_PART_FILLED ? PBC_FILL_SOLID : PBC_FILL_HOLLOW, colour,
                       colour);
            // Outlines with a hole rely on alternate filling.
            int mode = SetPolyFillMode(dc, ALTERNATE);
            Polygon(dc, s->points, part.count);
            if (mode)
                SetPolyFillMode(dc, mode);
        } else {
            Polyline(dc, s->points, part.count);
        }
    }
    return 1;
}

int GPDrawMarker(GPPort* port, BYTE marker, POINT p, uint32_t colour) {
    // Without the range check marker 13 would draw the symbol of bullet 1.
    return marker < GP_PLOT_MARKERS ? GPMarkerDraw(port, marker, p, colour) : 0;
}

void GPGetMarkerSize(GPPort* port, BYTE marker, int32_t* width, int32_t* height) {
    if (marker < GP_PLOT_MARKERS) {
        symbolSize(port, marker, width, height);
        return;
    }
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

void GPGetBulletSize(GPPort* port, BYTE bullet, int32_t* width, int32_t* height) {
    // From 23 up the size is 0, even for a bullet such as 200 that has a table symbol.
    if (bullet < 23) {
        symbolSize(port, bullet + GP_PLOT_MARKERS, width, height);
        return;
    }
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

// Direction picks the signs and depth the distance, whatever the marker size: direction 2 at depth
// 1 moves (100, 100) to (60, 60). Other directions return p unchanged.
POINT GPBulletShadowOffset(POINT p, int direction, int depth) {
    // Depths past 2 keep the deepest offset.
    int d = depth <= 0 ? 20 : depth == 1 ? 40 : 60;
    switch (direction) {
    case 1:
        return POINT{p.x + d, p.y - d};
    case 2:
        return POINT{p.x - d, p.y - d};
    case 3:
        return POINT{p.x + d, p.y + d};
    case 4:
        return POINT{p.x - d, p.y + d};
    default:
        return p;
    }
}

int GPDrawBulletMarker(GPPort* port, BYTE bullet, POINT p, uint32_t colour) {
    GPMarkerState* s = stateOf(port);
    if (!s)
        return 0;
    SHORT direction = 0, depth = 0;
    DWORD shadowColour = 0;
    // The shadow goes first so that the bullet paints over it. Bullets 23 to 123 become symbols 35
    // to 135, which have no entry, so they get no shadow here.
    if (port->textState && GPGetBulletShadow(port, &direction, &depth, &shadowColour) &&
        direction != 0)
        GPMarkerDraw(port, (bullet + GP_PLOT_MARKERS) & 0xFF,
                     GPBulletShadowOffset(p, direction, depth), shadowColour);
    if (bullet >= 23 && bullet < 124) {
        if (!s->bulletProc)
            return 0;
        HDC dc = port->currentDC;
        const int metafile = GetDeviceCaps(dc, TECHNOLOGY) == DT_METAFILE ? 1 : 0;
        s->bulletProc(s->bulletData, dc, colour, bullet, int32_t(s->xSize * s->xScale), p.x, p.y,
                      &s->rotation, metafile);
        // The procedure may leave another DC current in the port; later drawing must go on in the
        // one used here.
        if (port->currentDC != dc)
            port->currentDC = dc;
        return 1;
    }
    return GPMarkerDraw(port, (bullet + GP_PLOT_MARKERS) & 0xFF, p, colour);
}

// Installing a null procedure makes bullets 23 to 123 return 0 again. data is only stored and
// handed back to the procedure.
int GPSetMarkerProc(GPPort* port, GPBulletProc proc, uint32_t data) {
    GPMarkerState* s = stateOf(port);
    if (!s)
        return 0;
    s->bulletProc = proc;
    s->bulletData = data;
    return 1;
}
