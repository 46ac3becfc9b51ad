// Coordinate transforms.
//
// Point mapping between rectangles is plain integer arithmetic (products
// in 64 bits, so large pages do not overflow; divisions truncate toward
// zero). Logical <-> device goes through the device context when there is
// one, else through the stored mapping with the same arithmetic.
#include "shell/coord_transform.h"

#include "shell/app_environment.h"
#include "shell/memory_manager.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

void applyIfDC(const XfTransform* xf) {
    if (xf->dc != nullptr)
        XfApplyMapping(xf->dc, &xf->mapping);
}

LONG mapAxis(LONG v, LONG fromOrg, LONG fromExt, LONG toOrg, LONG toExt) {
    if (fromExt == 0)
        return v;
    return LONG(toOrg + int64_t(v - fromOrg) * toExt / fromExt);
}

void logToDev(const XfTransform* xf, int count, POINT* p) {
    if (xf->dc != nullptr) {
        LPtoDP(xf->dc, p, count);
        return;
    }
    const XfMapping& m = xf->mapping;
    for (int i = 0; i < count; ++i) {
        p[i].x = mapAxis(p[i].x, m.windowOrgX, m.windowExtX, m.viewportOrgX, m.viewportExtX);
        p[i].y = mapAxis(p[i].y, m.windowOrgY, m.windowExtY, m.viewportOrgY, m.viewportExtY);
    }
}

void devToLog(const XfTransform* xf, int count, POINT* p) {
    if (xf->dc != nullptr) {
        DPtoLP(xf->dc, p, count);
        return;
    }
    const XfMapping& m = xf->mapping;
    for (int i = 0; i < count; ++i) {
        p[i].x = mapAxis(p[i].x, m.viewportOrgX, m.viewportExtX, m.windowOrgX, m.windowExtX);
        p[i].y = mapAxis(p[i].y, m.viewportOrgY, m.viewportExtY, m.windowOrgY, m.windowExtY);
    }
}

using PointMapper = void (*)(const XfTransform*, int, POINT*);

void mapVector(const XfTransform* xf, POINT* v, PointMapper mapper) {
    POINT pts[2] = {{0, 0}, *v};
    mapper(xf, 2, pts);
    v->x = pts[1].x - pts[0].x;
    v->y = pts[1].y - pts[0].y;
}

struct ZoomSettings {
    RECT a = {}, b = {};
    LONG frameOnly = 0;
    LONG duration = 10;
    LONG steps = 25;
    LONG trail = 4;
    LONG floor = 3;
    bool calibrate = true;
};
ZoomSettings g_zoom;
constexpr int kZoomFrames = 31;

DWORD systemNow(void*) {
    return GetTickCount();
}

// Gives the processor away instead of spinning; the caller reads the clock
// again, so waking early or late only moves the next frame.
void systemSleep(void*, DWORD ms) {
    Sleep(ms);
}

constexpr UIZoomClock kSystemClock{systemNow, systemSleep, nullptr};
UIZoomClock g_zoomClock = kSystemClock;

void zoomDraw(HDC dc, const RECT& r) {
    if (g_zoom.frameOnly) {
        PatBlt(dc, r.left, r.top, r.right - r.left, 1, PATINVERT);
        PatBlt(dc, r.left, r.bottom - 1, r.right - r.left, 1, PATINVERT);
        PatBlt(dc, r.left, r.top, 1, r.bottom - r.top, PATINVERT);
        PatBlt(dc, r.right - 1, r.top, 1, r.bottom - r.top, PATINVERT);
    } else {
        PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATINVERT);
    }
}

} // namespace

XfTransform* XfCreate(HDC dc, LONG xResolution, LONG yResolution) {
    auto* xf = static_cast<XfTransform*>(MMAlloc(sizeof(XfTransform), 1));
    if (xf == nullptr)
        return nullptr;
    xf->logical = {0, 0, 1000, 1000};
    xf->page = {0, 0, 1000, 1000};
    xf->mapping = {0, 0, 1, 1, 0, 0, 1, 1};
    xf->xResolution = xResolution;
    xf->yResolution = yResolution;
    xf->dc = dc;
    if (dc != nullptr)
        SetMapMode(dc, MM_ANISOTROPIC);
    return xf;
}

void XfDestroy(XfTransform* xf) {
    MMFree(xf);
}

const RECT* XfSetRects(XfTransform* xf, const RECT* logical, const RECT* page) {
    xf->logical = *logical;
    xf->page = *page;
    return &xf->page;
}

const RECT* XfSetDeviceRect(XfTransform* xf, const RECT* device) {
    xf->device = *device;
    return &xf->device;
}

void XfSetDC(XfTransform* xf, HDC dc) {
    xf->dc = dc;
}

void XfGetMapping(const XfTransform* xf, XfMapping* out) {
    *out = xf->mapping;
}

const XfMapping* XfSetMapping(XfTransform* xf, const XfMapping* mapping) {
    xf->mapping = *mapping;
    if (xf->dc == nullptr)
        return nullptr;
    XfApplyMapping(xf->dc, &xf->mapping);
    return &xf->mapping;
}

void XfApplyMapping(HDC dc, const XfMapping* m) {
    SetViewportExtEx(dc, m->viewportExtX, m->viewportExtY, nullptr);
    SetViewportOrgEx(dc, m->viewportOrgX, m->viewportOrgY, nullptr);
    SetWindowExtEx(dc, m->windowExtX, m->windowExtY, nullptr);
    SetWindowOrgEx(dc, m->windowOrgX, m->windowOrgY, nullptr);
}

namespace {
// A page far narrower than the device fits to extents beyond any device:
// they are held where sums of two of them still fit a LONG.
LONG clampedExtent(double v) {
    constexpr double kLimit = 0x3FFFFFFF;
    return LONG(std::clamp(v, -kLimit, kLimit));
}
LONG half(long long v) {
    return LONG(v / 2);
}
} // namespace

void XfFitRect(XfTransform* xf, const RECT* L, const RECT* D, RECT* U) {
    *U = *D;
    xf->device = *D;
    double lw = double(L->right) - L->left, lh = double(L->top) - L->bottom;
    if (lw == 0 || lh == 0 || D->right == D->left || D->top == D->bottom)
        return;
    if (xf->xResolution == 0 || xf->yResolution == 0)
        return;
    double dw = double(D->right - D->left) / xf->xResolution;
    double dh = double(D->top - D->bottom) / xf->yResolution;
    LONG usedW, usedH;
    if (lw / lh < std::fabs(dw / dh)) {
        usedH = clampedExtent(dh * xf->yResolution);
        usedW = clampedExtent((lw * std::fabs(dh) / lh) * xf->xResolution);
        U->left = half((long long)D->left + D->right - usedW);
        U->right = half((long long)D->left + D->right + usedW);
    } else {
        usedW = clampedExtent(dw * xf->xResolution);
        usedH = clampedExtent((dw * lh / lw) * xf->yResolution);
        if (D->bottom > D->top)
            usedH = -usedH;
        U->bottom = half((long long)D->top + D->bottom - usedH);
        U->top = half((long long)D->top + D->bottom + usedH);
    }
    xf->mapping = {L->left, L->bottom, LONG(lw), LONG(lh), U->left, U->bottom, usedW, usedH};
    applyIfDC(xf);
}

void XfMapTrueSize(XfTransform* xf, const RECT* D) {
    xf->device = *D;
    const RECT& L = xf->logical;
    if (L.right == L.left || L.top == L.bottom)
        return;
    const RECT& p = xf->page;
    xf->mapping = {L.left,
                   L.bottom,
                   L.right - L.left,
                   L.top - L.bottom,
                   D->left,
                   D->bottom,
                   LONG(int64_t(p.right - p.left) * xf->xResolution / 254),
                   LONG(int64_t(p.top - p.bottom) * xf->yResolution / -254)};
    applyIfDC(xf);
}

void XfOffsetMapping(const XfTransform* xf, SHORT dx, SHORT dy, XfMapping* out) {
    *out = xf->mapping;
    out->viewportOrgX += dx;
    out->viewportOrgY += dy;
}

void XfZoomMapping(const XfTransform* xf, double scale, POINT c, XfMapping* out) {
    *out = xf->mapping;
    if (scale == 0 || !std::isfinite(scale))
        return;
    LONG w = LONG(out->windowExtX / scale), h = LONG(out->windowExtY / scale);
    out->windowOrgX = c.x - w / 2;
    out->windowOrgY = c.y - h / 2;
    out->windowExtX = w;
    out->windowExtY = h;
    out->viewportOrgX = (xf->device.left + xf->device.right - out->viewportExtX) / 2;
    out->viewportOrgY = (xf->device.top + xf->device.bottom - out->viewportExtY) / 2;
}

BOOL XfGetZoom(const XfTransform* xf, double* zoom) {
    POINT pts[2] = {{xf->logical.left, xf->logical.top}, {xf->logical.right, xf->logical.bottom}};
    BOOL ok = TRUE;
    if (xf->dc != nullptr)
        ok = LPtoDP(xf->dc, pts, 2);
    else
        logToDev(xf, 2, pts);
    LONG pageWidth = xf->page.right - xf->page.left;
    double width = double(pts[1].x - pts[0].x);
    *zoom = (xf->xResolution && pageWidth) ? width / xf->xResolution * 254 / pageWidth : 0;
    return ok;
}

void XfMapPoints(int count, POINT* points, const RECT* s, const RECT* d) {
    LONG sw = s->right - s->left, sh = s->top - s->bottom;
    for (int i = 0; i < count; ++i) {
        if (sw != 0)
            points[i].x = LONG(d->left + int64_t(points[i].x - s->left) * (d->right - d->left) / sw);
        if (sh != 0)
            points[i].y =
                LONG(d->bottom + int64_t(points[i].y - s->bottom) * (d->top - d->bottom) / sh);
    }
}

void XfPtsSrcToDst(const XfTransform* xf, int count, POINT* points) {
    XfMapPoints(count, points, &xf->logical, &xf->page);
}

void XfPtsDstToSrc(const XfTransform* xf, int count, POINT* points) {
    XfMapPoints(count, points, &xf->page, &xf->logical);
}

void XfPtsLogToDev(const XfTransform* xf, int count, POINT* points) {
    logToDev(xf, count, points);
}

void XfPtsDevToLog(const XfTransform* xf, int count, POINT* points) {
    devToLog(xf, count, points);
}

void XfPtsDstToDev(const XfTransform* xf, int count, POINT* points) {
    XfPtsDstToSrc(xf, count, points);
    logToDev(xf, count, points);
}

void XfPtsDevToDst(const XfTransform* xf, int count, POINT* points) {
    devToLog(xf, count, points);
    XfPtsSrcToDst(xf, count, points);
}

void XfVecSrcToDst(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsSrcToDst); }
void XfVecDstToSrc(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsDstToSrc); }
void XfVecLogToDev(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsLogToDev); }
void XfVecDevToLog(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsDevToLog); }
void XfVecDstToDev(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsDstToDev); }
void XfVecDevToDst(const XfTransform* xf, POINT* v) { mapVector(xf, v, XfPtsDevToDst); }

void XfMapExtent(SIZE* size, const RECT* s, const RECT* d) {
    POINT pts[2] = {{0, 0}, {size->cx, size->cy}};
    XfMapPoints(2, pts, s, d);
    size->cx = std::labs(pts[1].x - pts[0].x);
    size->cy = std::labs(pts[1].y - pts[0].y);
}

void XfDevDeltaToLogical(const XfTransform* xf, const POINT* p, POINT* out) {
    POINT v = {p->x - xf->mapping.viewportOrgX, p->y - xf->mapping.viewportOrgY};
    LONG screenW = g_uiMetrics.screenWidth ? g_uiMetrics.screenWidth : GetSystemMetrics(SM_CXSCREEN);
    LONG screenH =
        g_uiMetrics.screenHeight ? g_uiMetrics.screenHeight : GetSystemMetrics(SM_CYSCREEN);
    if (std::labs(v.x) <= screenW && std::labs(v.y) <= screenH) {
        XfVecDevToLog(xf, &v);
        *out = v;
    } else {
        *out = {0, 0};
    }
}

void XfScreenDeltaToLogical(const RECT* logical, POINT* offset) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    LONG dpiX = g_uiMetrics.pixelsPerInchX ? g_uiMetrics.pixelsPerInchX : 96;
    LONG dpiY = g_uiMetrics.pixelsPerInchY ? g_uiMetrics.pixelsPerInchY : 96;
    XfTransform* xf = XfCreate(dc, dpiX, dpiY);
    if (xf != nullptr) {
        RECT device = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, used;
        XfFitRect(xf, logical, &device, &used);
        POINT pts[2] = {{0, 0}, *offset};
        XfPtsDevToLog(xf, 2, pts);
        offset->x = std::labs(pts[1].x - pts[0].x);
        offset->y = std::labs(pts[1].y - pts[0].y);
        XfDestroy(xf);
    }
    if (dc)
        DeleteDC(dc);
}

double GeoSin(double angle) {
    return std::sin(angle);
}

double GeoCos(double angle) {
    return std::cos(angle);
}

int GeoRotatePoints(POINT c, double a, WORD count, const POINT* in, POINT* out) {
    double s = std::sin(a), k = std::cos(a);
    for (WORD i = 0; i < count; ++i) {
        double dx = in[i].x - c.x, dy = in[i].y - c.y;
        // Rounded half up with floor: cutting toward zero would move points
        // left of or below the centre even for a rotation by 0.
        out[i].x = c.x + LONG(std::floor(0.5 + dx * k - dy * s));
        out[i].y = c.y + LONG(std::floor(0.5 + dx * s + dy * k));
    }
    return 1;
}

void UIZoomRectSet(WORD kind, const void* value) {
    auto number = [&] { return value ? *static_cast<const LONG*>(value) : 0; };
    switch (kind) {
    case 1: g_zoom.a = *static_cast<const RECT*>(value); break;
    case 2: g_zoom.b = *static_cast<const RECT*>(value); break;
    case 3: g_zoom.frameOnly = number(); break;
    case 4: g_zoom.duration = number(); break;
    case 5: g_zoom.steps = number(); break;
    case 6: g_zoom.trail = number(); break;
    case 7:
        g_zoom.steps = 25;
        g_zoom.trail = 4;
        g_zoom.floor = 3;
        g_zoom.duration = 10;
        g_zoom.frameOnly = 0;
        break;
    default: break;
    }
    // Keep the frames within the animation's table.
    if (g_zoom.steps < 0)
        g_zoom.steps = 0;
    if (g_zoom.trail < 0)
        g_zoom.trail = 0;
    if (g_zoom.steps + 2 > kZoomFrames)
        g_zoom.steps = kZoomFrames - 2;
    if (g_zoom.steps + g_zoom.trail + 2 > kZoomFrames)
        g_zoom.trail = kZoomFrames - 2 - g_zoom.steps;
}

int UIZoomRectAnimate(int direction) {
    const RECT from = direction == 1 ? g_zoom.a : g_zoom.b;
    const RECT to = direction == 1 ? g_zoom.b : g_zoom.a;
    const int n = int(g_zoom.steps), trail = int(g_zoom.trail);
    struct Frame {
        bool drawn;
        RECT rect;
        DWORD deadline;
    } frames[kZoomFrames] = {};
    auto between = [&](LONG a, LONG b, int k) { return LONG(a + int64_t(b - a) * k / (n + 1)); };
    for (int k = 0; k <= n + 1; ++k)
        frames[k].rect = {between(from.left, to.left, k), between(from.top, to.top, k),
                          between(from.right, to.right, k), between(from.bottom, to.bottom, k)};
    ScopedWindowDC screen(nullptr);
    HDC dc = screen.get();
    if (dc == nullptr)
        return 0;
    ScopedSelect brush(dc, GetStockObject(GRAY_BRUSH));
    DWORD interval = DWORD(g_zoom.duration) * 30u / DWORD(n + trail + 1);
    const UIZoomClock clock = g_zoomClock;
    // Deadlines are plain sums, so start only when the counter cannot wrap
    // during the animation.
    DWORD tick = clock.now(clock.context);
    while (tick >= 0xFFFFF82Fu) {
        clock.sleep(clock.context, DWORD(0u - tick));
        tick = clock.now(clock.context);
    }
    const int last = n + trail + 1;
    for (int i = 0; i <= last; ++i)
        frames[i].deadline = tick + DWORD(5 + i) * interval;
    int drawn = 0;
    for (int j = 0; j <= last; ++j) {
        DWORD now = clock.now(clock.context);
        if (j <= n + 1 && !(g_zoom.calibrate && now > frames[j].deadline)) {
            zoomDraw(dc, frames[j].rect);
            frames[j].drawn = true;
            ++drawn;
        }
        if (j >= trail && frames[j - trail].drawn)
            zoomDraw(dc, frames[j - trail].rect);
        while ((now = clock.now(clock.context)) < frames[j].deadline)
            clock.sleep(clock.context, frames[j].deadline - now);
    }
    if (g_zoom.calibrate) {
        g_zoom.calibrate = false;
        g_zoom.floor = std::max<LONG>(g_zoom.floor, drawn);
        if (drawn < n + 2)
            g_zoom.steps = std::min<LONG>(g_zoom.floor, 25);
        UIZoomRectSet(0, nullptr);
    }
    return drawn;
}

void UIZoomRectSetClock(const UIZoomClock* clock) {
    g_zoomClock = clock && clock->now && clock->sleep ? *clock : kSystemClock;
}

void UIZoomRectCalibrateNext() {
    g_zoom.calibrate = true;
}
