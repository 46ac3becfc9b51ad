// Busy cursor, caption status, units and geometry.
//
// Busy periods nest through a depth: -1 switches them off, 0 is idle and
// n > 0 counts open periods. The cursor in force before the outermost
// begin comes back at the matching end, whatever was set in between.
#include "shell/geometry_utils.h"

#include "platform/kernel/atom_table.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

struct CursorState {
    HCURSOR wait = nullptr;
    HCURSOR arrow = nullptr;
    HCURSOR current = nullptr;
    HCURSOR kept = nullptr;
    LONG depth = 0;
};
CursorState g;

constexpr double kTwoPi = 2 * std::numbers::pi;

void order(LONG& a, LONG& b) {
    if (a > b)
        std::swap(a, b);
}

} // namespace

void UIInitCursors() {
    g.wait = LoadCursorA(nullptr, IDC_WAIT);
    g.arrow = LoadCursorA(nullptr, IDC_ARROW);
    g.current = g.wait;
    UIApplyCursor();
}

HCURSOR UISetCursor(HCURSOR cursor) {
    if (g.depth > 0)
        return g.kept;
    HCURSOR previous = g.current;
    g.current = cursor ? cursor : g.arrow;
    return previous;
}

void UIApplyCursor() {
    SetCursor(g.current);
    POINT p;
    if (GetCursorPos(&p)) {
        SetCursorPos(p.x + 1, p.y);
        SetCursorPos(p.x, p.y);
    }
}

LONG_PTR UIBeginWait(LONG_PTR value) {
    if (g.depth == -1)
        return value;
    if (g.depth == 0) {
        g.kept = g.current;
        g.current = g.wait;
    }
    ++g.depth;
    UIApplyCursor();
    return value;
}

LONG_PTR UIEndWait(LONG_PTR value) {
    if (g.depth <= 0)
        return value;
    if (--g.depth == 0)
        g.current = g.kept;
    UIApplyCursor();
    return value;
}

void UIEnableWaitCursor(int enable) {
    if (enable) {
        g.depth = 0;
        UIApplyCursor();
    } else {
        g.depth = -1;
    }
}

HCURSOR UICurrentCursor() {
    return g.current;
}

LONG UIWaitDepth() {
    return g.depth;
}

void UIShowStatus(const char* text) {
    HWND main = AppMainWindow();
    if (main == nullptr)
        return;
    HDC dc = GetWindowDC(main);
    if (dc == nullptr)
        return;
    SetBkMode(dc, TRANSPARENT);
    RECT r;
    GetWindowRect(main, &r);
    int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
    int borderX = GetSystemMetrics(SM_CXBORDER), borderY = GetSystemMetrics(SM_CYBORDER);
    int button = GetSystemMetrics(SM_CXSIZE);
    r.right -= r.left;
    r.bottom -= r.top;
    r.left = 0;
    r.top = 0;
    if (IsZoomed(main))
        r.right += frameX;
    r.top += frameY;
    r.left += frameX + borderX + button;
    r.right -= frameX + 3 * borderX + 3 * button;
    r.bottom = r.top + g_uiMetrics.captionHeight - 2 * borderY;
    if (text != nullptr) {
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
        HRGN region = CreateRectRgnIndirect(&r);
        SelectClipRgn(dc, region);
        FillRect(dc, &r, brush);
        COLORREF old = SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        TextOutA(dc, r.left + g_uiMetrics.dialogBaseX, r.top, text, int(strlen(text)));
        SetTextColor(dc, old);
        DeleteObject(brush);
        DeleteObject(region);
    }
    ReleaseDC(main, dc);
}

void UIShowStatusAtom(ATOM atom) {
    char name[160];
    if (GlobalGetAtomNameA(atom, name, sizeof name) > 0)
        UIShowStatus(name);
}

void UIShowStatusString(WORD id) {
    char text[160];
    if (LoadStringA(ErrResourceModule(), id, text, sizeof text) > 0)
        UIShowStatus(text);
}

int AppGetPlatform() {
    return 3;
}

LONG UtilByteSum(const void* data, WORD length) {
    const signed char* p = static_cast<const signed char*>(data);
    LONG sum = 0;
    for (WORD i = 0; i < length; ++i)
        sum += p[i];
    return sum;
}

POINT* GeoSetPoint(POINT* point, LONG x, LONG y) {
    point->x = x;
    point->y = y;
    return point;
}

char* StrDoubleAmpersands(const char* text, char* out) {
    char* o = out;
    for (; *text; ++text) {
        if (*text == '&')
            *o++ = '&';
        *o++ = *text;
    }
    *o = '\0';
    return o;
}

void GeoRectSwapY(RECT* rect) {
    std::swap(rect->top, rect->bottom);
}

void GeoFitRectAspect(const RECT* a, const RECT* t, RECT* o) {
    *o = *t;
    LONG aw = a->right - a->left, ah = a->top - a->bottom;
    LONG tw = t->right - t->left, th = t->top - t->bottom;
    if (ah == 0 || th == 0 || aw == 0)
        return; // a flat rectangle has no aspect to keep
    double targetAspect = double(tw) / double(th), aspect = double(aw) / double(ah);
    if (targetAspect > aspect) {
        LONG w = LONG(int64_t(aw) * th / ah);
        o->left = (t->left + t->right - w) / 2;
        o->right = (w + t->left + t->right) / 2;
    } else {
        LONG h = LONG(int64_t(ah) * tw / aw);
        o->bottom = (t->top + t->bottom - h) / 2;
        o->top = (h + t->bottom + t->top) / 2;
    }
}

double GeoWrapAngle(double angle) {
    if (!std::isfinite(angle))
        return angle;
    while (angle <= 0)
        angle += kTwoPi;
    while (angle > kTwoPi)
        angle -= kTwoPi;
    return angle;
}

double GeoWrapAngleSnap(double angle) {
    if (!std::isfinite(angle))
        return angle;
    while (angle < 0)
        angle += kTwoPi;
    while (angle > kTwoPi)
        angle -= kTwoPi;
    if (angle > 6.274458660919586 && angle < 6.291911953439587)
        angle = 0;
    return angle;
}

void GeoPoint16To32(POINT* out, const POINT16* in) {
    out->x = in->x;
    out->y = in->y;
}

void GeoPoint32To16(POINT16* out, const POINT* in) {
    out->x = SHORT(in->x);
    out->y = SHORT(in->y);
}

void GeoRect16To32(RECT* out, const RECT16* in) {
    *out = {in->left, in->top, in->right, in->bottom};
}

void GeoRect32To16(RECT16* out, const RECT* in) {
    *out = {SHORT(in->left), SHORT(in->top), SHORT(in->right), SHORT(in->bottom)};
}

void GeoRectFromStored(RECT* out, const RECT* in) {
    *out = {in->left, in->bottom, in->right, in->top};
}

void GeoRectToStored(RECT* out, const RECT* in) {
    *out = {in->left, in->bottom, in->right, in->top};
}

int GeoPtInRect(const RECT* r, LONG x, LONG y) {
    return (r->left <= x && x <= r->right && r->bottom <= y && y <= r->top) ? 1 : 0;
}

void GeoLoMetricToPixels(int count, POINT* points) {
    for (int i = 0; i < count; ++i) {
        points[i].x = LONG(int64_t(g_uiMetrics.pixelsPerInchX) * points[i].x / 254);
        points[i].y = LONG(int64_t(g_uiMetrics.pixelsPerInchY) * points[i].y / 254);
    }
}

void GeoPixelsToLoMetric(int count, POINT* points) {
    LONG dx = g_uiMetrics.pixelsPerInchX ? g_uiMetrics.pixelsPerInchX : 96;
    LONG dy = g_uiMetrics.pixelsPerInchY ? g_uiMetrics.pixelsPerInchY : 96;
    for (int i = 0; i < count; ++i) {
        points[i].x = LONG(int64_t(points[i].x) * 254 / dx);
        points[i].y = LONG(int64_t(points[i].y) * 254 / dy);
    }
}

void GeoDdaInit(LONG s, LONG e, LONG n, GeoDdaState* st, LONG* value, LONG* error) {
    if (n <= 0)
        n = 1;
    LONG d = e - s, q = d / n, r = d - q * n;
    st->difference = d;
    st->baseStep = q;
    if (d >= 0) {
        st->incrementNegative = 2 * r;
        *error = 2 * r - n;
        st->incrementOtherwise = 2 * r - 2 * n;
        st->stepOtherwise = q + 1;
    } else {
        st->incrementNegative = -2 * r;
        *error = -2 * r - n - 1;
        st->incrementOtherwise = -2 * r - 2 * n;
        st->stepOtherwise = q - 1;
    }
    *value = s;
}

void GeoDdaStep(LONG* value, LONG* error, const GeoDdaState* st) {
    GeoDdaStepInline(value, error, st);
}

void GeoBoundPoints(const POINT* points, int count, RECT* out) {
    *out = {32767, -32767, -32767, 32767};
    for (int i = 0; i < count; ++i) {
        out->left = std::min(out->left, points[i].x);
        out->right = std::max(out->right, points[i].x);
        out->bottom = std::min(out->bottom, points[i].y);
        out->top = std::max(out->top, points[i].y);
    }
}

int GeoWinRectsOverlap(const RECT* a, const RECT* b) {
    return (a->left <= b->right && b->left <= a->right && a->top <= b->bottom &&
            b->top <= a->bottom)
               ? 1
               : 0;
}

int GeoRectsOverlap(const RECT* a, const RECT* b) {
    return (a->left <= b->right && b->left <= a->right && a->bottom <= b->top &&
            b->bottom <= a->top)
               ? 1
               : 0;
}

void GeoRectUnion(RECT* out, const RECT* a, const RECT* b) {
    *out = {std::min(a->left, b->left), std::max(a->top, b->top), std::max(a->right, b->right),
            std::min(a->bottom, b->bottom)};
}

void GeoWinRectNormalize(RECT* r) {
    order(r->top, r->bottom);
    order(r->left, r->right);
}

void GeoRectNormalize(RECT* r) {
    order(r->bottom, r->top);
    order(r->left, r->right);
}
