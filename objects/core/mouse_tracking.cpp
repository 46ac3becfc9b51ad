// The trackers: the view's mouse, snapped and constrained points before a
// row runs, the arrow-key nudge, and scrolling while the point is at the
// window's edge.
#include "objects/core/object_geometry.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_window.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kTan22_5 = 27146; // tan 22.5 degrees in 1/65536

GRPoint messagePoint(const ViewContext* view) {
    LPARAM lp = view->input.lParam;
    return GRPoint{static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>((lp >> 16) & 0xFFFF)};
}

bool keyDown(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

void captureMouse(ViewContext* view) {
    if (view->window)
        SetCapture(view->window);
}

void pressPoints(ViewContext* view) {
    view->bandLast = view->constrained;
    view->reference = view->constrained;
}

bool waiting(UINT first, UINT last) {
    MSG m{};
    return PeekMessageA(&m, nullptr, first, last, PM_NOREMOVE) != 0;
}

} // namespace

WORD TrkNavKey(WORD vk) {
    if (vk == VK_SHIFT || (vk >= 35 && vk <= 40) || vk == 45 || vk == 46 ||
        (vk >= 112 && vk <= 127))
        return vk;
    return 0;
}

int TrkIsArrowKey(WORD key) {
    return key >= 37 && key <= 40;
}

WORD TrkKeyState() {
    WORD flags = 0;
    if (keyDown(VK_SHIFT))
        flags |= 0x04;
    if (keyDown(VK_CONTROL))
        flags |= 0x08;
    if (keyDown(VK_MENU))
        flags |= 0x10;
    return flags;
}

WORD TrkKeyFlags(LPARAM keyData) {
    DWORD d = static_cast<DWORD>(keyData);
    WORD flags = 2 | TrkKeyState();
    if (!(d & 0x800000))
        flags |= 0x01;
    if (d & 0x80000000u)
        flags |= 0x20;
    if (d & 0x40000000u)
        flags |= 0x40;
    return flags;
}

void TrkConstrainPoint(ViewContext* view, int mode, GRPoint p, GRPoint* out) {
    GRPoint r = view->reference;
    int32_t dx = p.x - r.x, dy = p.y - r.y;
    int32_t ax = std::abs(dx), ay = std::abs(dy);
    if (ax < ay) {
        if (ax < static_cast<int32_t>((int64_t(ay) * kTan22_5 + 32768) >> 16) && mode != 1)
            *out = GRPoint{r.x, p.y};
        else
            *out = GRPoint{r.x + (dx <= 0 ? -ay : ay), p.y};
    } else {
        if (ay < static_cast<int32_t>((int64_t(ax) * kTan22_5 + 32768) >> 16) && mode != 1)
            *out = GRPoint{p.x, r.y};
        else
            *out = GRPoint{p.x, r.y + (dy <= 0 ? -ax : ax)};
    }
}

void TrkUpdatePoints(GRContext* context) {
    ViewContext* view = context->view;
    GRSnapToGrid(context, view->mouseLog, &view->snapped);
    view->constrained = view->snapped;
    view->shiftDown = keyDown(VK_SHIFT);
    int mode = view->currentRow ? (view->currentRow->inputMode & TRK_MODE_CONSTRAIN) : 0;
    if (view->shiftDown && mode != 0)
        TrkConstrainPoint(view, mode, view->snapped, &view->constrained);
}

void TrkMouseFromMessage(GRContext* context) {
    ViewContext* view = context->view;
    view->mouseDev = messagePoint(view);
    GRPoint p[1] = {view->mouseDev};
    ViewDPtoLP(view, p, 1);
    view->mouseLog = p[0];
    TrkUpdatePoints(context);
    TrkAutoScroll(context, view->mouseDev);
}

void TrkSetMousePoint(GRContext* context, GRPoint devicePoint) {
    ViewContext* view = context->view;
    view->mouseDev = devicePoint;
    GRPoint p[1] = {devicePoint};
    ViewDPtoLP(view, p, 1);
    view->mouseLog = p[0];
    TrkUpdatePoints(context);
    ViewShowMarker(context, 1, view->mouseLog);
}

void TrkKeyNudge(GRContext* context, GRPoint k) {
    ViewContext* view = context->view;
    GRPoint step{};
    if (view->snapOn) {
        step = view->gridSpacing;
    } else {
        int32_t n = std::max(1, ViewDevToLogDist(view, 2 * view->handleSize.x + 1));
        int32_t ny = std::max(1, std::abs(ViewDevToLogDistY(view, 2 * view->handleSize.y + 1)));
        step = GRPoint{n, ny};
    }
    GRPoint moved = k;
    switch (view->keyCode) {
    case VK_LEFT:
        moved.x -= step.x;
        break;
    case VK_RIGHT:
        moved.x += step.x;
        break;
    case VK_UP:
        moved.y += step.y;
        break;
    case VK_DOWN:
        moved.y -= step.y;
        break;
    default:
        break;
    }
    view->mouseLog = moved;
    TrkUpdatePoints(context);
    ViewMoveMarker(context, view->constrained);
    GRPoint d[1] = {moved};
    ViewLPtoDP(view, d, 1);
    view->mouseDev = d[0];
    TrkAutoScroll(context, d[0]);
}

void TrkInput(GRContext* context, int16_t event) {
    ViewContext* view = context->view;
    const TrkStateRow* row = view->currentRow;
    if (event > 17) {
        switch (event) {
        case WM_LBUTTONDOWN:
            captureMouse(view);
            TrkMouseFromMessage(context);
            TrkUpdatePoints(context);
            // A press starts the constraint; with Shift already down it must
            // not be drawn towards the last press.
            view->constrained = view->snapped;
            pressPoints(view);
            break;
        case WM_RBUTTONDOWN:
            captureMouse(view);
            TrkMouseFromMessage(context);
            view->snapped = view->constrained;
            pressPoints(view);
            break;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            TrkMouseFromMessage(context);
            break;
        default:
            break;
        }
        return;
    }
    switch (event) {
    case TRK_EV_ARROW:
        if (row && row->keepMarker && !view->markerShown && view->currentTool == TRK_TOOL_RESIZE)
            TrkKeySelectHandle(context);
        TrkKeyNudge(context, view->markerPoint);
        break;
    case TRK_EV_SPACE:
        if (row && row->keepMarker && !view->markerShown) {
            GRPoint c{};
            ViewGetCursorPos(view, &c);
            TrkSetMousePoint(context, c);
        }
        TrkUpdatePoints(context);
        pressPoints(view);
        break;
    case TRK_EV_DELETE:
        view->handleStepMode = 2;
        break;
    case TRK_EV_PREV_HANDLE:
        view->handleStepMode = 3;
        break;
    case TRK_EV_DRAG:
    case TRK_EV_RDRAG:
    case TRK_EV_HOVER:
        TrkMouseFromMessage(context);
        break;
    case TRK_EV_SHIFT:
        if (!view->pointEditing)
            TrkUpdatePoints(context);
        break;
    default:
        break;
    }
}

void TrkClampToClient(ViewContext* view, GRPoint* point) {
    GRPoint r[2] = {{0, 0}, {view->clientSize.x, view->clientSize.y}};
    if (view->window) {
        RECT c{};
        GetClientRect(view->window, &c);
        r[0] = GRPoint{c.left, c.top};
        r[1] = GRPoint{c.right, c.bottom};
    }
    ViewDPtoLPRect(view, r);
    int32_t left = std::min(r[0].x, r[1].x), right = std::max(r[0].x, r[1].x);
    int32_t bottom = std::min(r[0].y, r[1].y), top = std::max(r[0].y, r[1].y);
    point->x = std::clamp(point->x, left, right);
    point->y = std::clamp(point->y, bottom, top);
}

void TrkAutoScroll(GRContext* context, GRPoint p) {
    ViewContext* view = context->view;
    if (view->window == nullptr)
        return;
    RECT c{};
    GetClientRect(view->window, &c);
    int m = GetSystemMetrics(SM_CYCAPTION);
    UINT code = 0;
    GRParam direction = 0;
    if (p.y <= c.top + m) {
        code = TRK_NOTIFY_VSCROLL;
        direction = 1003;
    } else if (p.y >= c.bottom - m) {
        code = TRK_NOTIFY_VSCROLL;
        direction = 1004;
    }
    if (p.x <= c.left + m) {
        code = TRK_NOTIFY_HSCROLL;
        direction = 1001;
    } else if (p.x >= c.right - m) {
        code = TRK_NOTIFY_HSCROLL;
        direction = 1002;
    }
    if (code == 0 || view->autoScrolling)
        return;
    TrkDispatch(context, 0, TRK_IN_REDRAW, 0);
    view->autoScrolling = true;
    if (keyDown(VK_LBUTTON) || keyDown(VK_RBUTTON)) {
        while (GRNotifyView(context, code, direction, nullptr) != 0) {
            if (waiting(WM_MOUSEMOVE, WM_MOUSEMOVE) || waiting(WM_LBUTTONUP, WM_RBUTTONUP))
                break;
        }
    } else {
        bool marker = view->markerShown && view->markerKind == 1;
        if (marker)
            ViewDrawMarker(context, 1, view->markerPoint);
        while (GRNotifyView(context, code, direction, nullptr) != 0) {
            MSG msg{};
            if (!PeekMessageA(&msg, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE))
                break;
            if ((msg.lParam & 0x80000000) ||
                (msg.wParam != 0 && !TrkIsArrowKey(static_cast<WORD>(msg.wParam))))
                break;
        }
        TrkClampToClient(view, &view->markerPoint);
        if (marker)
            ViewDrawMarker(context, 1, view->markerPoint);
    }
    view->autoScrolling = false;
    ViewBeginXor(view);
    TrkDispatch(context, 0, TRK_IN_REDRAW, 0);
    view->xorActive = false;
}

void TrkWarpCursor(GRContext* context, GRPoint q) {
    ViewContext* view = context->view;
    GRPoint c{};
    ViewGetCursorPos(view, &c);
    GRPoint l[1] = {c};
    ViewDPtoLP(view, l, 1);
    if (l[0].x == q.x && l[0].y == q.y)
        return;
    LPARAM keptInput = view->input.lParam;
    GRPoint keptSnap = view->snapped;
    GRPoint d[1] = {q};
    ViewLPtoDP(view, d, 1);
    view->input.lParam =
        MAKELPARAM(static_cast<WORD>(int16_t(d[0].x)), static_cast<WORD>(int16_t(d[0].y)));
    TrkMouseFromMessage(context);
    view->snapped = keptSnap;
    view->input.lParam = keptInput;
    POINT s{view->mouseDev.x, view->mouseDev.y};
    if (view->window)
        ClientToScreen(view->window, &s);
    SetCursorPos(s.x, s.y);
}
