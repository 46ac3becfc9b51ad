// The view's window procedure and the attachment of contexts to windows.
#include "objects/core/view_window.h"

#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"

#include <algorithm>

namespace {

// Turns the messages of a subclassed window into repainting, hit testing, host notices and tool
// input for one context. ViewAttachWindow stores the context as a window property and puts
// ViewWndProc in front of the window's own procedure. ViewWndProc looks the context up again for
// each message, does its own work and then forwards the message, unless the selected object or the
// consumed flag stops it. The mouse position lives in the ViewContext, and button notices reuse
// the point that the last move or the attachment stored. A view holds one window at a time, so
// attaching detaches the old one first.
constexpr char kContextProp[] = "GRViewContext";
ViewToolDispatchProc g_toolDispatch = nullptr;

void toTools(GRContext* context, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_toolDispatch)
        g_toolDispatch(context, message, wParam, lParam);
}

GRObject* soleSelected(GRContext* context) {
    return GRSelCount(context) == 1 ? GRFrontSelected(context) : nullptr;
}

// Each half is read as signed 16 bits, because a captured mouse can report points left of or above
// the client area: 0x0014FFFB gives x = -5, y = 20.
GRPoint pointOf(LPARAM lParam) {
    return GRPoint{static_cast<int16_t>(lParam & 0xFFFF),
                   static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// The first object under the mouse among candidates, front to back.
GRObject* findUnderMouse(GRContext* context, bool selectedOnly) {
    ViewContext* view = context->view;
    // The mouse point grows into a small logical rectangle, so near misses still count. Logical y
    // grows upward here, so top is the larger value.
    GRRect slop{view->mouseLog.x + view->hitSlop.left, view->mouseLog.y + view->hitSlop.top,
                view->mouseLog.x + view->hitSlop.right, view->mouseLog.y + view->hitSlop.bottom};
    for (GRObject* o = context->head; o; o = o->next) {
        if (selectedOnly && !(o->state & GR_STATE_SELECTED))
            continue;
        if (!(o->capability & GR_CAP_SELECTABLE))
            continue;
        GRRect b;
        GRObjBounds(context, o, &b);
        // Bounds may come with their edges swapped, so they are put in order first: left 40, right
        // 10 becomes 10 to 40. The comparisons below are strict, so rectangles that merely touch
        // still go on to GRHitTest.
        GRRect bn{std::min(b.left, b.right), std::max(b.top, b.bottom), std::max(b.left, b.right),
                  std::min(b.top, b.bottom)};
        if (bn.left > slop.right || slop.left > bn.right || bn.bottom > slop.top ||
            slop.bottom > bn.top)
            continue;
        if (GRHitTest(context, o, &slop, 0) != 0)
            return o;
    }
    return nullptr;
}

void mouseMove(GRContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ViewContext* view = context->view;
    bool crosshair = view->crosshairShown;
    // The shown crosshair is taken off at its old point before crosshairPoint changes; afterwards
    // that position would be lost. It is redrawn at the end only if nothing has shown it again
    // meanwhile.
    if (crosshair)
        ViewDrawCrosshair(view, view->crosshairPoint);
    view->mouseDev = pointOf(lParam);
    GRPoint p[1] = {view->mouseDev};
    ViewDPtoLP(view, p, 1);
    view->mouseLog = p[0];
    view->crosshairPoint = view->mouseLog;
    if (!view->markerShown && view->toolState != 6)
        view->markerPoint = view->mouseLog;
    bool toTool = true;
    // During point editing no object is looked up. The host gets an empty ViewMouseInfo, and the
    // tools still get the move because toTool stays true.
    if (view->pointEditing) {
        ViewMouseInfo info{};
        ViewNotify(view, context, VIEW_NOTIFY_MOUSE_MOVED, reinterpret_cast<GRParam>(&info),
                   nullptr);
    } else {
        // Hit testing can change currentHandle, so the value is saved here, the handle found is
        // read after the searches, and the saved one is put back before the host is told.
        WORD handle = view->currentHandle;
        GRObject* found = findUnderMouse(context, true);
        // Selected objects win only when the search leaves a handle in currentHandle. Otherwise
        // the frontmost selectable object is taken, even over a selected one behind it; if this
        // second search finds nothing, the first result stands.
        if (found == nullptr || view->currentHandle == 0)
            if (GRObject* any = findUnderMouse(context, false))
                found = any;
        WORD foundHandle = view->currentHandle;
        view->currentHandle = handle;
        // The low three bits of the hit byte become hitKind, while value carries the whole byte:
        // 0x09 gives hitKind 1 and value 9. With no object hitKind is forced to 0, but value is
        // still passed as it is.
        ViewMouseInfo info{found ? (view->hitResult & 0x07) : 0, foundHandle, found,
                           view->hitResult};
        ViewNotify(view, context, VIEW_NOTIFY_MOUSE_MOVED, reinterpret_cast<GRParam>(&info), found);
        GRObject* sole = soleSelected(context);
        // The sole selected object sees the move before the tools when the mouse is over it, or
        // anywhere while the mouse is captured. The tools then get the move only if the filter
        // answers 2, or if there is no target at all.
        if ((sole && sole == found) || view->mouseCaptured) {
            GRObject* target = sole ? sole : found;
            toTool =
                target == nullptr || GRFilterWinMsg(target, window, message, wParam, lParam) == 2;
        }
    }
    if (toTool)
        toTools(context, message, wParam, lParam);
    if (crosshair && !view->crosshairShown)
        ViewDrawCrosshair(view, view->crosshairPoint);
}

void paint(GRContext* context, HWND window) {
    ViewContext* view = context->view;
    // The host may set bits here through the pointer it is passed; they are handed on to
    // ViewPaintArea below.
    GRParam flags = 0;
    ViewNotify(view, context, VIEW_NOTIFY_REPAINT, reinterpret_cast<GRParam>(&flags), nullptr);
    PAINTSTRUCT ps{};
    ViewBeginPaint(window, &ps);
    // Nothing is drawn for a minimized or hidden window, but BeginPaint and EndPaint still run
    // around this block. Without them the update region would stay invalid and Windows would keep
    // sending WM_PAINT.
    if (!IsIconic(window) && IsWindowVisible(window)) {
        view->painting = true;
        context->paintingFlag = true;
        RECT client{};
        GetClientRect(window, &client);
        GRPoint whole[2] = {{client.left, client.top}, {client.right, client.bottom}};
        GRPoint area[2] = {{ps.rcPaint.left, ps.rcPaint.top},
                           {ps.rcPaint.right, ps.rcPaint.bottom}};
        view->paintResult = (ps.rcPaint.left == client.left && ps.rcPaint.top == client.top &&
                             ps.rcPaint.right == client.right && ps.rcPaint.bottom == client.bottom)
                                ? VIEW_PAINT_WHOLE
                                : 0;
        ViewDPtoLPRect(view, whole);
        ViewDPtoLPRect(view, area);
        // Device y grows downward and logical y upward, so the corners are sorted again after
        // conversion. With a 100 pixel high client whose origin is at the bottom left, device
        // (10,10)-(20,20) becomes left 10, top 90, right 20, bottom 80.
        GRRect logical{std::min(area[0].x, area[1].x), std::max(area[0].y, area[1].y),
                       std::max(area[0].x, area[1].x), std::min(area[0].y, area[1].y)};
        bool crosshair = view->crosshairShown;
        // Crosshair and marks come off before the objects are painted and go back on afterwards,
        // so that the new picture does not cover or mix with them.
        if (crosshair)
            ViewDrawCrosshair(view, view->crosshairPoint);
        bool marks = ViewFlag(view, VIEW_PROP_DRAW_MARKS);
        if (marks)
            ViewHideAllMarks(context, 1);
        bool tracking = ViewIsTracking(context) != 0;
        ViewPaintArea(context, &logical, 1, flags | 0x4);
        if (marks)
            ViewShowAllMarks(context);
        // The repaint may have wiped the feedback of a running tool, so the tool is asked to draw
        // it again, in XOR mode, over the finished objects.
        if (tracking) {
            ViewBeginXor(view);
            if (!view->suppressFeedback)
                toTools(context, 0, VIEW_INPUT_REDRAW_FEEDBACK, 0);
            view->xorActive = false;
        }
        if (view->markerShown)
            ViewDrawMarker(context, view->markerKind, view->markerPoint);
        if (crosshair && !view->crosshairShown)
            ViewDrawCrosshair(view, view->crosshairPoint);
        context->updateCount = 0;
        view->painting = false;
        context->paintingFlag = false;
    }
    EndPaint(window, &ps);
    ViewUpdateHandleMetrics(view);
}

} // namespace

void ViewSetToolDispatch(ViewToolDispatchProc proc) {
    g_toolDispatch = proc;
}

WNDPROC ViewSubclassWindow(HWND window, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

GRContext* ViewWindowContext(HWND window) {
    return window ? static_cast<GRContext*>(GetPropA(window, kContextProp)) : nullptr;
}

// Does nothing without a view or a window. The new window must be stored before ViewGetCursorPos
// is called, since that converts to client coordinates through view->window.
void ViewAttachWindow(GRContext* context, HWND window) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr || window == nullptr)
        return;
    // Detaching first restores the old procedure. If the same window were subclassed twice,
    // ViewWndProc would be saved as its own predecessor and forwarding would recurse without end.
    if (view->window && view->attachedContext)
        ViewDetachWindow(view->attachedContext, view->window);
    view->window = window;
    ViewGetCursorPos(view, &view->mouseDev);
    GRPoint p[1] = {view->mouseDev};
    ViewDPtoLP(view, p, 1);
    view->mouseLog = p[0];
    // The property goes on before the procedure is swapped, so ViewWndProc can find its context
    // from its first message. ViewDetachWindow undoes the two in reverse order.
    SetPropA(window, kContextProp, context);
    WNDPROC previous = ViewSubclassWindow(window, ViewWndProc);
    // Two copies are kept: ViewWndProc forwards through the context's, and ViewDetachWindow
    // restores the window from the view's.
    context->prevWndProc = previous;
    view->prevWndProc = previous;
    view->attachedContext = context;
    RECT client{};
    GetClientRect(window, &client);
    view->clientSize = GRPoint{client.right - client.left, client.bottom - client.top};
}

void ViewDetachWindow(GRContext* context, HWND window) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return;
    // The window the view recorded takes precedence over the argument, which serves only when none
    // is recorded. With no saved procedure the window is left alone, but the fields are still
    // cleared.
    HWND attached = view->window ? view->window : window;
    if (attached && view->prevWndProc) {
        ViewSubclassWindow(attached, view->prevWndProc);
        RemovePropA(attached, kContextProp);
    }
    view->window = nullptr;
    view->prevWndProc = nullptr;
    context->prevWndProc = nullptr;
    view->attachedContext = nullptr;
}

int GRIsInActiveView(const GRObject* object) {
    if (object == nullptr || object->context == nullptr || object->context->view == nullptr)
        return 0;
    HWND window = object->context->view->window;
    // Contexts can share one view, so a window in the view is not enough; its property must name
    // this object's own context.
    return window && ViewWindowContext(window) == object->context ? 1 : 0;
}

LRESULT ViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    GRContext* context = ViewWindowContext(window);
    if (context == nullptr || context->view == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    ViewContext* view = context->view;
    // Read before the handlers run, because a detach during handling clears context->prevWndProc
    // and the message must still reach the window's own procedure.
    WNDPROC previous = context->prevWndProc;

    // The sole selected object may swallow a message by answering 1. Moves are left out because
    // mouseMove applies its own filter, and the two button presses go on to the switch unfiltered.
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN)
        if (GRObject* sole = soleSelected(context))
            if (GRFilterWinMsg(sole, window, message, wParam, lParam) == 1)
                return 0;

    switch (message) {
    case WM_SIZE:
        if (ViewIsTracking(context))
            toTools(context, 0, VIEW_INPUT_CANCEL, 0);
        view->clientSize = GRPoint{static_cast<int32_t>(lParam & 0xFFFF),
                                   static_cast<int32_t>((lParam >> 16) & 0xFFFF)};
        break;
    case WM_SETFOCUS:
        if (ViewIsTracking(context) && (lParam & 0xFFFF) == 0)
            toTools(context, 0, VIEW_INPUT_CANCEL, 0);
        break;
    case WM_PAINT:
        paint(context, window);
        // The previous procedure receives VIEW_PAINT_WHOLE or 0 as wParam, telling it whether the
        // whole client area was repainted.
        wParam = view->paintResult;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        toTools(context, message, wParam, lParam);
        break;
    case WM_MOUSEMOVE:
        mouseMove(context, window, message, wParam, lParam);
        break;
    case WM_LBUTTONDOWN:
        // The point travels in the argument slot, not as an object.
        ViewNotify(view, context, VIEW_NOTIFY_BUTTON_DOWN,
                   reinterpret_cast<GRParam>(&view->mouseLog), nullptr);
        toTools(context, message, wParam, lParam);
        break;
    case WM_LBUTTONUP:
        if (view->mouseCaptured) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back through this
            // procedure before it returns.
            view->mouseCaptured = false;
            ReleaseCapture();
            ViewNotify(view, context, VIEW_NOTIFY_BUTTON_UP,
                       reinterpret_cast<GRParam>(&view->mouseLog), view->editObject);
        }
        toTools(context, message, wParam, lParam);
        break;
    default:
        break;
    }
    // The flag counts for one message: it is reset here, and that message is not forwarded.
    if (context->consumed) {
        context->consumed = false;
        return 0;
    }
    return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                    : DefWindowProcA(window, message, wParam, lParam);
}

// Without a view or an attached window the result stays in screen coordinates.
void ViewGetCursorPos(ViewContext* view, GRPoint* out) {
    POINT p{};
    GetCursorPos(&p);
    if (view && view->window)
        ScreenToClient(view->window, &p);
    *out = GRPoint{p.x, p.y};
}

void ViewScreenToClient(HWND window, GRPoint* points, int n) {
    for (int i = 0; i < n; ++i) {
        POINT p{points[i].x, points[i].y};
        ScreenToClient(window, &p);
        points[i] = GRPoint{p.x, p.y};
    }
}

HDC ViewBeginPaint(HWND window, PAINTSTRUCT* paint) {
    return BeginPaint(window, paint);
}
