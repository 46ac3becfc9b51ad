// The tool machine: event mapping, row selection and dispatch, the registry
// and tool switching, and the move and object-action tools.
#include "objects/core/tool_machine.h"

#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_window.h"


#include <cmath>
#include <cstdlib>

namespace {

// A table of these rows ends at key 0, the mark TrkTableLookup stops at, so 0 itself can't be
// looked up. The lookup compares key, returns value and doesn't read spare.
struct KeyRow {
    int32_t key; // modifiers in the high word
    int16_t value;
    int32_t spare;
};

// Packs both parts so that one integer compare tests them together: K(4, 38) is 4 * 65536 + 38 =
// 262182.
constexpr int32_t K(int mods, int code) {
    return (mods << 16) | code;
}

// Rows with modifier bit 1 can match WM_CHAR only, since TrkMapEvent clears that bit for
// WM_KEYDOWN. The values are the event numbers that the state tables list.
const KeyRow kKeyTable[] = {
    {K(0, 38), 4, 0},  {K(0, 40), 4, 0},  {K(0, 37), 4, 0}, {K(0, 39), 4, 0},  {K(4, 38), 4, 0},
    {K(4, 40), 4, 0},  {K(4, 37), 4, 0},  {K(4, 39), 4, 0}, {K(1, 32), 5, 0},  {K(5, 32), 5, 0},
    {K(1, 27), 7, 0},  {K(1, 13), 6, 0},  {K(5, 13), 6, 0}, {K(0, 9), 6, 0},   {K(4, 9), 6, 0},
    {K(1, 46), 8, 0},  {K(0, 16), 15, 0}, {K(8, 19), 7, 0}, {0, 0, 0},
};
const KeyRow kKeyUpTable[] = {{K(0, 16), 15, 0}, {K(0, 46), 6, 0}, {K(4, 46), 6, 0}, {0, 0, 0}};
const KeyRow kButtonTable[] = {{513, 513, 0}, {514, 514, 0}, {516, 516, 0},
                               {517, 517, 0}, {515, 515, 0}, {518, 518, 0}, {0, 0, 0}};

// The registry shared by all views. TrkInitViewTools copies it into a view, and TrkDispatch then
// reads the view's copy, so a later registration doesn't alter the rows a view already holds.
TrkToolEntry g_tools[TRK_TOOL_COUNT];
// Set while the tool being switched away hears event 16: the switch, not
// the old tool's end, names the tool that follows.
int g_switching = 0;

// The one-row template of TrkInstallTempTool: whatever the event, the action
// runs in the idle state.
TrkStateRow g_tempTable[] = {{TRK_EV_START, 3, 3, nullptr, 0, 0, 0}, {0, 0, 0, nullptr, 0, 0, 0}};

// Holds just the end row, so firstRowOf finds no state in it and TrkDispatch returns at once: a
// tool with this table ignores its input.
const TrkStateRow kEmptyTable[] = {{0, 0, 0, nullptr, 0, 0, 0}};

GRParam P(const void* p) {
    return reinterpret_cast<GRParam>(p);
}

const TrkStateRow* viewTable(const ViewContext* view, WORD tool) {
    if (tool >= TRK_TOOL_COUNT)
        return nullptr;
    return view->tools[tool].table;
}

bool isEnd(const TrkStateRow* row) {
    return row->event == 0 && row->state == 0 && row->action == nullptr;
}

// The rows of one state must stand together in a table: TrkDispatch starts at the row found here
// and stops at the first row of another state, so a stray row further down would not be reached.
const TrkStateRow* firstRowOf(const TrkStateRow* table, int16_t state) {
    if (table == nullptr)
        return nullptr;
    for (const TrkStateRow* r = table; !isEnd(r); ++r)
        if (r->state == state)
            return r;
    return nullptr;
}

// The first row of a state speaks for the whole state; a text mode set on a later row has no
// effect here.
bool takesText(const TrkStateRow* first) {
    return first && (first->inputMode & TRK_MODE_TEXT);
}

void saveInput(ViewContext* view, UINT message, WPARAM wParam, LPARAM lParam) {
    view->saved = TrkInputRecord{message, wParam, lParam};
}

// The move tool (3).

bool snapping(const ViewContext* view) {
    return view->snapOn != 0 && !view->shiftDown;
}

// Forces the offset onto the constraint line by keeping one axis and deriving the other. At 45
// degrees the line's step is (70, 70), so m is 1 and an offset of (10, 3) becomes (10, 10).
void constrainOffset(const ViewContext* view, GRPoint* offset) {
    if (!view->constrainMoves)
        return;
    double a = view->constraint.angle;
    double dx = 100.0 * std::cos(a);
    double dy = 100.0 * std::sin(a);
    GRPoint second{view->constraint.x + static_cast<int32_t>(dx),
                   view->constraint.y + static_cast<int32_t>(dy)};
    int32_t lx = second.x - view->constraint.x;
    int32_t ly = second.y - view->constraint.y;
    // A vertical line has no slope; leaving here avoids a division by zero and keeps only the y
    // part.
    if (lx == 0) {
        offset->x = 0;
        return;
    }
    double m = static_cast<double>(ly) / lx;
    // On a steep line y leads and x is derived, so a small sideways move of the mouse isn't
    // multiplied into a large jump along y.
    if (std::fabs(m) > 1)
        offset->x = static_cast<int32_t>(offset->y / m);
    else
        offset->y = static_cast<int32_t>(m * offset->x);
}

// Snaps two opposite edges on one axis and returns the correction of smaller size. If edges 12 and
// 39 snap to 10 and 40, the corrections are -2 and 1 and the answer is 1; on a tie the second edge
// wins.
int32_t smallerCorrection(GRContext* context, int32_t a, int32_t b, bool xAxis) {
    GRPoint pa{xAxis ? a : 0, xAxis ? 0 : a};
    GRPoint pb{xAxis ? b : 0, xAxis ? 0 : b};
    GRPoint sa{}, sb{};
    GRSnapToGrid(context, pa, &sa);
    GRSnapToGrid(context, pb, &sb);
    int32_t ca = xAxis ? sa.x - a : sa.y - a;
    int32_t cb = xAxis ? sb.x - b : sb.y - b;
    return std::abs(ca) < std::abs(cb) ? ca : cb;
}

// The correction that puts the moved ghost bounds on the grid.
GRPoint snapCorrection(GRContext* context, GRPoint raw) {
    ViewContext* view = context->view;
    GRPoint c{};
    GRObject* ghosts = view->dragGroupCurrent;
    if (ghosts == nullptr)
        return c;
    GRRect b{};
    GRObjBounds(context, ghosts, &b);
    // An axis without grid spacing keeps a correction of 0, so a grid can act on one axis alone.
    if (view->gridSpacing.x != 0)
        c.x = smallerCorrection(context, b.left + raw.x, b.right + raw.x, true);
    if (view->gridSpacing.y != 0)
        c.y = smallerCorrection(context, b.top + raw.y, b.bottom + raw.y, false);
    return c;
}

// The offset of one drag step from `from`; the new correction goes to *correction.
GRPoint moveOffset(GRContext* context, GRPoint from, GRPoint appliedCorrection,
                   GRPoint* correction) {
    ViewContext* view = context->view;
    GRPoint offset{};
    if (!snapping(view)) {
        offset = GRPoint{view->constrained.x - from.x, view->constrained.y - from.y};
        constrainOffset(view, &offset);
        *correction = appliedCorrection;
    } else {
        GRPoint raw{view->mouseLog.x - from.x, view->mouseLog.y - from.y};
        GRPoint c = snapCorrection(context, raw);
        // The correction of the step before is taken back, so corrections replace one another
        // instead of adding up over a drag. With raw 7, a new correction of 3 and an applied one
        // of 2, the step is 8.
        offset = GRPoint{raw.x + c.x - appliedCorrection.x, raw.y + c.y - appliedCorrection.y};
        *correction = c;
    }
    return offset;
}

void hideMarker(GRContext* context) {
    ViewContext* view = context->view;
    if (view->markerShown)
        ViewHideMarker(context, view->markerKind, view->markerPoint);
}

void dropGhosts(GRContext* context) {
    TrkDropGhosts(context);
}

// Answer 2 makes TrkDispatch send a cancel to the same tool. Answer 1 keeps the next state of the
// row.
int16_t moveBegin(GRContext* context) {
    ViewContext* view = context->view;
    if (context->activeSel == nullptr)
        return 2;
    view->currentHandle = 0;
    GRObject* ghost = GRMakeDragGhost(context, context->activeSel, GR_DRAG_MOVE, nullptr);
    if (ghost == nullptr) {
        GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, view->currentTool, nullptr);
        // If this changes the current tool, TrkDispatch sees the new number and leaves its loop
        // without reading the answer below.
        TrkEndTool(context);
        return 2;
    }
    // A non-null dragGroupCurrent is the sign of a ghost on screen for moveDrag, TrkRedrawGhosts
    // and TrkDropGhosts, so it is set along with the first drawing.
    view->dragGroupCurrent = &view->dragGroup;
    GRDrawDragGhost(context, view->dragGroupCurrent);
    view->lastPoint = view->pressPoint;
    view->snapCorrection = GRPoint{};
    return 1;
}

// A keyboard move has no press point, so one is chosen: of the eight handle positions of each
// selected object, the one nearest the middle of the window. No ghost is made here; moveDrag makes
// it on the first step.
int16_t moveKeyStart(GRContext* context) {
    ViewContext* view = context->view;
    if (context->activeSel == nullptr)
        return 2;
    if (GRNotifyView(context, TRK_NOTIFY_MAY_MOVE, 1, GRDragGroupLast(context)) == 0)
        return 2;
    GRPoint centre[1] = {{view->clientSize.x / 2, view->clientSize.y / 2}};
    ViewDPtoLP(view, centre, 1);
    GRPoint best = centre[0];
    // Negative means no distance measured yet. As later candidates must be strictly nearer, the
    // first of equal ones wins.
    double bestDist = -1;
    for (GRObject* o = GRFrontSelected(context); o; o = GRNextSelected(o, 1)) {
        GRRect b{};
        GRObjBounds(context, o, &b);
        for (int h = 1; h <= 8; ++h) {
            GRPoint p{};
            SelHandlePos(h, &b, &p);
            double d = std::hypot(double(p.x - centre[0].x), double(p.y - centre[0].y));
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = p;
            }
        }
    }
    // The chosen point stands in for the mouse. It has to be stored before TrkUpdatePoints runs,
    // because the start points below are read from view->constrained after that call.
    view->mouseLog = best;
    TrkUpdatePoints(context);
    view->pressPoint = view->constrained;
    view->lastPoint = view->constrained;
    view->bandLast = view->constrained;
    view->reference = view->constrained;
    ViewShowMarker(context, 1, view->constrained);
    return 1;
}

int16_t moveDrag(GRContext* context) {
    ViewContext* view = context->view;
    // After moveKeyStart there is no ghost yet, so the first step makes and draws it before
    // anything is moved.
    if (view->dragGroupCurrent == nullptr) {
        GRObject* ghost = context->activeSel
                              ? GRMakeDragGhost(context, context->activeSel, GR_DRAG_MOVE, nullptr)
                              : nullptr;
        if (ghost == nullptr)
            return 2;
        view->dragGroupCurrent = &view->dragGroup;
        GRDrawDragGhost(context, view->dragGroupCurrent);
    }
    GRPoint correction{};
    GRPoint offset = moveOffset(context, view->lastPoint, view->snapCorrection, &correction);
    if (offset.x != 0 || offset.y != 0) {
        // Drawing a ghost a second time erases it, so the order is draw, move, draw: the first
        // call must still find the old position, or a trail would stay on screen.
        GRDrawDragGhost(context, view->dragGroupCurrent);
        GRMoveGhost(context, view->dragGroupCurrent, offset);
        GRDrawDragGhost(context, view->dragGroupCurrent);
        GRNotifyView(context, TRK_NOTIFY_DRAGGED, TrkCurrentRowState(view) == 6 ? 1 : 0,
                     view->dragGroupCurrent);
    }
    // Without snapping the last point advances by the offset really applied, not to the mouse.
    // From (100, 100) with the mouse at (110, 103) and a 45 degree constraint, the offset is (10,
    // 10) and the last point becomes (110, 110); a repeat at the same place then gives (0, 0).
    if (snapping(view))
        view->lastPoint = view->mouseLog;
    else
        view->lastPoint = GRPoint{view->lastPoint.x + offset.x, view->lastPoint.y + offset.y};
    view->snapCorrection = correction;
    return 1;
}

constexpr TrkAction moveRedraw = TrkRedrawGhosts;

int16_t moveFinish(GRContext* context) {
    ViewContext* view = context->view;
    // The ghosts go first, while the pixels beneath them are unchanged; once the object is
    // redrawn, drawing them again would no longer erase them.
    dropGhosts(context);
    if (context->activeSel) {
        GRPoint correction{};
        GRPoint offset = moveOffset(context, view->pressPoint, GRPoint{}, &correction);
        if (snapping(view))
            offset = GRPoint{view->mouseLog.x - view->pressPoint.x + correction.x,
                             view->mouseLog.y - view->pressPoint.y + correction.y};
        if (offset.x != 0 || offset.y != 0)
            GRMove(context->activeSel, offset.x, offset.y);
        // The notification goes out even for a zero offset. The record lives on this stack frame,
        // so a receiver must copy what it wants to keep.
        TrkMoveResult result{view->currentHandle, context->activeSel};
        GRNotifyView(context, TRK_NOTIFY_MOVED, P(&result), context->activeSel);
    }
    hideMarker(context);
    context->consumed = true;
    return 1;
}

// Only ghosts were moved during the drag, so dropping them is enough to leave the selected objects
// where they were.
int16_t moveCancel(GRContext* context) {
    dropGhosts(context);
    hideMarker(context);
    GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
    return 1;
}

constexpr int16_t M2 = 2;
// State 3 waits, 7 follows the mouse and 6 the keyboard. An arrow key in state 3 runs
// moveKeyStart, enters 6 and is replayed, so that same key press also makes the first moveDrag
// step. A button press in state 6 finishes the move and is then passed to the tool that follows.
const TrkStateRow kMoveTable[] = {
    {1, 3, 3, moveBegin, 0, TRK_ROW_REPLAY, M2},
    {514, 3, 5, moveCancel, 0, 0, M2},
    {11, 3, 7, moveBegin, 0, 0, M2},
    {4, 3, 6, moveKeyStart, 0, TRK_ROW_REPLAY, M2},
    {7, 3, 5, moveCancel, 0, 0, M2},
    {6, 3, 5, moveCancel, 0, 0, M2},
    {2, 3, 3, moveRedraw, 0, 0, M2},
    {16, 3, 5, moveCancel, 0, 0, M2},
    {11, 7, 7, moveDrag, 0, 0, M2},
    {15, 7, 7, moveDrag, 0, 0, M2},
    {514, 7, 5, moveFinish, 0, 0, M2},
    {6, 7, 5, moveFinish, 0, 0, M2},
    {5, 7, 5, moveFinish, 0, 0, M2},
    {10, 7, 5, moveFinish, 0, 0, M2},
    {9, 7, 5, moveFinish, 0, 0, M2},
    {7, 7, 5, moveCancel, 0, 0, M2},
    {2, 7, 7, moveRedraw, 0, 0, M2},
    {16, 7, 5, moveFinish, 0, 0, M2},
    {4, 6, 6, moveDrag, 1, 0, M2},
    {15, 6, 6, moveDrag, 1, 0, M2},
    {5, 6, 5, moveFinish, 1, 0, M2},
    {6, 6, 5, moveFinish, 1, 0, M2},
    {10, 6, 5, moveFinish, 1, 0, M2},
    {9, 6, 5, moveFinish, 1, 0, M2},
    {7, 6, 5, moveCancel, 1, 0, M2},
    {513, 6, 5, moveFinish, 1, TRK_ROW_REDISPATCH, M2},
    {516, 6, 5, moveFinish, 1, TRK_ROW_REDISPATCH, M2},
    {2, 6, 6, moveRedraw, 1, 0, M2},
    {16, 6, 5, moveFinish, 1, 0, M2},
    {0, 0, 0, nullptr, 0, 0, 0},
};

// The object-action tool (21).

int16_t actionAsk(GRContext* context, GRParam kind) {
    ViewContext* view = context->view;
    return GRToolAction(view->lastHit, kind, view->mouseLog) != 0 ? 1 : 0;
}
// Answer 7 overrides the row's next state 3 and enters the drag state directly, but only if the
// object accepts kind 1. The answers to the later kinds 2, 3 and 4 are ignored.
int16_t actionStart(GRContext* context) {
    return actionAsk(context, 1) ? 7 : 2;
}
int16_t actionDrag(GRContext* context) {
    actionAsk(context, 2);
    return 1;
}
int16_t actionDone(GRContext* context) {
    actionAsk(context, 3);
    return 1;
}
int16_t actionCancel(GRContext* context) {
    actionAsk(context, 4);
    GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
    return 1;
}
const TrkStateRow kActionTable[] = {
    {1, 3, 3, actionStart, 0, TRK_ROW_REPLAY, 0}, {11, 7, 7, actionDrag, 0, 0, 0},
    {514, 7, 5, actionDone, 0, 0, 0},             {7, 7, 5, actionCancel, 0, 0, 0},
    {16, 7, 5, actionDone, 0, 0, 0},              {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

// Answers 3 on a miss, which TrkMapEvent compares with TRK_EV_NONE. The table comes as a plain
// pointer and must end with a row of key 0.
int16_t TrkTableLookup(const void* table, int32_t key) {
    for (const KeyRow* r = static_cast<const KeyRow*>(table); r->key != 0; ++r)
        if (r->key == key)
            return r->value;
    return 3;
}

// While an action runs, toolState already holds the next state, so the state the event arrived in
// has to come from the row. moveDrag uses this to tell a keyboard step from a mouse step.
int16_t TrkCurrentRowState(const ViewContext* view) {
    return view->currentRow ? view->currentRow->state : static_cast<int16_t>(view->toolState);
}

int16_t TrkMapEvent(GRContext* context, const TrkStateRow* first, UINT message, WPARAM wParam,
                    LPARAM lParam) {
    ViewContext* view = context->view;
    // Message 0 marks an internal event whose code is in wParam. It returns before saveInput, so
    // the last real window message stays available for a replay.
    if (message == 0) {
        switch (wParam) {
        case TRK_IN_START:
            return TRK_EV_START;
        case TRK_IN_INTERRUPTED:
            return TRK_EV_ACCEPT;
        case TRK_IN_REDRAW:
            return TRK_EV_REDRAW;
        case TRK_IN_SWITCH:
            return TRK_EV_SWITCH;
        case TRK_IN_CANCEL:
            return TRK_EV_CANCEL;
        default:
            return TRK_EV_NONE;
        }
    }
    int16_t event = TRK_EV_NONE;
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) {
        WORD mods = TrkKeyFlags(lParam);
        WORD key = static_cast<WORD>(wParam);
        view->modifiers = mods;
        view->keyCode = key;
        const TrkStateRow* row = view->currentRow;
        // Shift going down or up during a constrained drag is turned into a mouse move at the
        // present position, so the drag responds at once instead of at the next real move. State 6
        // is left out because the mouse doesn't lead there.
        if (row && (row->inputMode & TRK_MODE_CONSTRAIN) && key == VK_SHIFT &&
            message != WM_CHAR && view->toolState != 6) {
            DWORD pos = GetMessagePos();
            // The casts to int16_t keep the sign: on a monitor left of the primary one, a low word
            // of 0xFFF6 means -10, not 65526.
            POINT pt{static_cast<int16_t>(LOWORD(pos)), static_cast<int16_t>(HIWORD(pos))};
            if (view->window)
                ScreenToClient(view->window, &pt);
            LPARAM lp = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
            view->input = TrkInputRecord{WM_MOUSEMOVE, MK_LBUTTON, lp};
            saveInput(view, WM_MOUSEMOVE, MK_LBUTTON, lp);
            return TRK_EV_DRAG;
        }
        // Keeps bits 1, 4, 8 and 16. Others, such as the repeat bit 0x40 tested below, would keep
        // a key from matching its table row.
        WORD lookupMods = mods & 0x1D;
        if (message == WM_KEYUP) {
            view->repeatCount = 0;
            event = TrkTableLookup(kKeyUpTable, K(lookupMods, key));
            if (event == TRK_EV_NONE && key != VK_CONTROL && key != VK_MENU && takesText(first))
                event = TRK_EV_KEY;
        } else {
            bool counts = true;
            if (message == WM_KEYDOWN) {
                // Keys that type a character arrive again as WM_CHAR, so WM_KEYDOWN counts only
                // for those TrkNavKey accepts; otherwise one press could give two events.
                counts = TrkNavKey(key) != 0;
                lookupMods &= static_cast<WORD>(~1);
                view->modifiers &= static_cast<WORD>(~1);
                if (view->modifiers & 0x40)
                    ++view->repeatCount;
                else
                    view->repeatCount = 0;
            } else {
                WORD ch = key;
                if (mods & 0x08) {
                    if (ch == 127)
                        ch = 8;
                    // With bits 8 and 16 both set, the two are dropped and the character is looked
                    // up without them. With bit 8 alone a control code becomes its letter: 1 turns
                    // into 65, 'A'.
                    if (mods & 0x10)
                        lookupMods &= static_cast<WORD>(~0x18);
                    else if (ch < 32)
                        ch = static_cast<WORD>(ch + 64);
                }
                view->translatedChar = ch;
                key = ch;
            }
            if (!counts) {
                // A state that takes text skips kKeyTable, so arrows and Enter reach it as keys or
                // characters and not as move or accept events.
                event = TRK_EV_NONE;
            } else if (takesText(first)) {
                event = (view->modifiers & 1) ? TRK_EV_CHAR : TRK_EV_KEY;
            } else {
                event = TrkTableLookup(kKeyTable, K(lookupMods, key));
                if (event == TRK_EV_NONE)
                    event = (key == VK_CONTROL || key == VK_MENU) ? TRK_EV_NONE : TRK_EV_KEY;
            }
        }
    } else if (message == WM_MOUSEMOVE) {
        // With both buttons down the left one decides.
        event = (wParam & MK_LBUTTON) ? TRK_EV_DRAG
                : (wParam & MK_RBUTTON) ? TRK_EV_RDRAG
                                        : TRK_EV_HOVER;
    } else if (message >= WM_LBUTTONDOWN && message <= WM_RBUTTONDBLCLK) {
        event = TrkTableLookup(kButtonTable, static_cast<int32_t>(message));
    }
    // Saved even when no event resulted, so a replay repeats the latest window message and not the
    // latest one that had a row.
    saveInput(view, message, wParam, lParam);
    return event;
}

void TrkReleaseCapture(ViewContext* view) {
    if (view->window && GetCapture() == view->window)
        ReleaseCapture();
}

// Finds the row for the tool, state and event, runs its action and settles the next state.
// Afterwards it ends a finished tool and passes the input on if the row's flags ask for it.
// Actions can re-enter it by switching tools.
void TrkDispatch(GRContext* context, UINT message, WPARAM wParam, LPARAM lParam) {
    if (context == nullptr || context->view == nullptr)
        return;
    ViewContext* view = context->view;
    WORD entryTool = view->currentTool;
    const TrkStateRow* row = nullptr;
    TrkInputRecord in{message, wParam, lParam};
    // Goes round again only after answer 2, with the input replaced by a cancel. An action on a
    // cancel row must therefore not answer 2 itself, or the loop could repeat without end.
    for (;;) {
        const TrkStateRow* first =
            firstRowOf(viewTable(view, view->currentTool), static_cast<int16_t>(view->toolState));
        if (first == nullptr)
            return;
        if (in.message != 0)
            view->input = in;
        int16_t event = TrkMapEvent(context, first, in.message, in.wParam, in.lParam);
        if (event == TRK_EV_NONE)
            return;
        row = nullptr;
        for (const TrkStateRow* r = first; !isEnd(r) && r->state == first->state; ++r)
            if (r->event == event) {
                row = r;
                break;
            }
        if (row == nullptr)
            return;
        view->currentRow = row;
        // Rows with these flags may send input through here again, so TrkInput is left to that
        // later pass.
        if (!(row->flags & (TRK_ROW_REDISPATCH | TRK_ROW_REPLAY)))
            TrkInput(context, event);
        if (row->keepMarker == 0)
            hideMarker(context);
        WORD toolBefore = view->currentTool;
        // Set before the action runs, so that a tool switch made inside it finds the rows of the
        // new state.
        view->toolState = static_cast<WORD>(row->next);
        int16_t answer = row->action ? row->action(context) : 1;
        // TrkSelectTool has already set state and row for the new tool; writing the old row's next
        // state now would overwrite them.
        if (view->currentTool != toolBefore)
            break;
        if (answer == 1) {
            // Written again because the action may have changed the state through a nested
            // dispatch.
            view->toolState = static_cast<WORD>(row->next);
            break;
        }
        if (answer == 2) {
            TrkReleaseCapture(view);
            in = TrkInputRecord{0, TRK_IN_CANCEL, 0};
            continue;
        }
        // Any other answer is itself the next state, as with the 7 from actionStart.
        view->toolState = static_cast<WORD>(answer);
        break;
    }
    // During a switch TrkSelectTool picks the next tool itself; ending the old tool here as well
    // would start a second switch inside the first.
    if (view->toolState == TRK_STATE_ENDED && g_switching == 0) {
        if (!view->mouseCaptured)
            TrkReleaseCapture(view);
        TrkEndTool(context);
    }
    if (row == nullptr)
        return;
    if (row->flags & (TRK_ROW_REDISPATCH | TRK_ROW_REDISPATCH_2)) {
        // Input is passed on only if another tool is now current; the same tool would otherwise
        // get it twice. A new tool with its option set isn't given a right button press.
        WORD now = view->currentTool;
        if (now != entryTool && !(view->tools[now].option && message == WM_RBUTTONDOWN))
            TrkDispatch(context, message, wParam, lParam);
    } else if (row->flags & TRK_ROW_REPLAY) {
        // The start event carries no message, so the saved one is sent instead. For a move begun
        // by a drag, moveBegin runs first and the saved mouse move then arrives as the first drag
        // event.
        TrkInputRecord s = view->saved;
        if (s.message != 0)
            TrkDispatch(context, s.message, s.wParam, s.lParam);
    }
}

void TrkDropGhosts(GRContext* context) {
    ViewContext* view = context->view;
    if (view->dragGroupCurrent) {
        GRDrawDragGhost(context, view->dragGroupCurrent);
        GRFreeDragGhost(context, view->dragGroupCurrent);
    }
    // Cleared so that a second call does nothing; drawing once more would put the erased ghost
    // back on screen.
    view->dragGroupCurrent = nullptr;
}

int16_t TrkRedrawGhosts(GRContext* context) {
    // One drawing is right only where a paint has wiped the ghost; over a ghost still visible it
    // would erase it.
    if (context->view->dragGroupCurrent)
        GRDrawDragGhost(context, context->view->dragGroupCurrent);
    return 1;
}

int TrkRegisterTool(WORD tool, const TrkStateRow* table, uint32_t stays, uint32_t word2) {
    if (tool >= TRK_TOOL_COUNT)
        return 0;
    // Replaces the whole entry, so registering a tool again also resets its option and hook.
    g_tools[tool] = TrkToolEntry{table, stays, 0, word2, nullptr};
    return 1;
}

const TrkStateRow* TrkToolTable(WORD tool) {
    return tool < TRK_TOOL_COUNT ? g_tools[tool].table : nullptr;
}

// Takes the registry as it stands, so the tools must be registered before a view is set up.
void TrkInitViewTools(ViewContext* view) {
    for (int i = 0; i < TRK_TOOL_COUNT; ++i)
        view->tools[i] = g_tools[i];
    view->currentTool = TRK_TOOL_POINTER;
    view->newTool = TRK_TOOL_POINTER;
    view->previousTool = 0;
    view->toolState = TRK_STATE_IDLE;
    view->currentRow = g_tools[TRK_TOOL_POINTER].table;
}

WORD TrkSelectTool(GRContext* context, WORD tool) {
    ViewContext* view = context->view;
    // An unknown or unregistered tool becomes the empty tool instead of failing; TrkStartTool
    // notices this by comparing the number returned.
    if (tool >= TRK_TOOL_COUNT || g_tools[tool].table == nullptr)
        tool = TRK_TOOL_EMPTY;
    WORD previous = view->currentTool;
    view->previousTool = previous;
    if (tool != previous) {
        // The wanted tool's number travels in the object argument, so a receiver must cast it back
        // and not follow it as a pointer. Answering with the number of a registered tool diverts
        // the switch to that tool.
        GRParam answer = GRNotifyView(context, TRK_NOTIFY_TOOL_CHANGE, previous,
                                      reinterpret_cast<GRObject*>(static_cast<GRParam>(tool)));
        if (answer > 0 && answer < TRK_TOOL_COUNT && g_tools[answer].table)
            tool = static_cast<WORD>(answer);
        ++g_switching;
        // Sent while the old tool is still current, so its own rows handle the event and can drop
        // ghosts or finish the move.
        TrkDispatch(context, 0, TRK_IN_SWITCH, 0);
        --g_switching;
    }
    view->currentTool = tool;
    view->newTool = tool;
    // Reached for the same tool too, so selecting the current tool again puts it back in the idle
    // state without a switch event.
    view->toolState = TRK_STATE_IDLE;
    view->currentRow = g_tools[tool].table ? g_tools[tool].table : kEmptyTable;
    return tool;
}

int TrkStartTool(GRContext* context, WORD tool) {
    if (context == nullptr || context->view == nullptr)
        return 0;
    WORD made = TrkSelectTool(context, tool);
    // When the switch was diverted, the start event isn't sent, yet the other tool stays selected.
    if (made != tool)
        return 0;
    TrkDispatch(context, 0, TRK_IN_START, 0);
    return 1;
}

int TrkStartTool6(GRContext* context, void* data) {
    if (!TrkStartTool(context, 6))
        return 0;
    context->toolData = data;
    return 1;
}

// A tool whose stays value is set in this view is selected again and returns to idle; otherwise
// the pointer takes over.
void TrkEndTool(GRContext* context) {
    ViewContext* view = context->view;
    WORD tool = view->currentTool;
    TrkSelectTool(context, tool < TRK_TOOL_COUNT && view->tools[tool].stays ? tool
                                                                            : TRK_TOOL_POINTER);
}

int TrkCancel(GRContext* context) {
    TrkDispatch(context, 0, TRK_IN_CANCEL, 0);
    return 0;
}

void TrkSetToolOption(GRContext* context, WORD tool, uint32_t value) {
    if (tool >= TRK_TOOL_COUNT)
        return;
    // With a view the option changes for that view alone; without one it goes into the registry
    // and reaches views set up later.
    if (context && context->view)
        context->view->tools[tool].option = value;
    else
        g_tools[tool].option = value;
}

void TrkSetStays(GRContext* context, WORD tool, uint32_t value) {
    if (context && context->view && tool < TRK_TOOL_COUNT)
        context->view->tools[tool].stays = value;
}

void TrkSetCurrentStays(GRContext* context, uint32_t value) {
    if (context && context->view)
        TrkSetStays(context, context->view->currentTool, value);
}

uint32_t TrkGetToolWord(WORD tool) {
    return tool < TRK_TOOL_COUNT ? g_tools[tool].word2 : 0;
}

void TrkSetToolWord(WORD tool, uint32_t value) {
    if (tool < TRK_TOOL_COUNT)
        g_tools[tool].word2 = value;
}

void TrkInstallTempTool(GRContext* context, WORD tool, uint32_t option, TrkHookProc hook,
                        TrkAction action) {
    if (tool >= TRK_TOOL_COUNT)
        return;
    // One template row serves all tools installed this way, so a new install replaces the action
    // of the one before.
    g_tempTable[0].action = action;
    g_tools[tool].table = g_tempTable;
    // Both places need the table: TrkSelectTool checks the registry before it accepts the tool,
    // while TrkDispatch reads the rows from the view. The context must have a view here.
    context->view->tools[tool] = TrkToolEntry{g_tempTable, 0, option, 0, hook};
    TrkSelectTool(context, tool);
}

int32_t TrkCallToolHook(ViewContext* view, int32_t event, GRParam p1, GRParam p2, GRParam p3) {
    WORD tool = view->currentTool;
    // Without a hook the answer is 2, so a caller can't tell a missing hook from one that returns
    // 2.
    if (tool >= TRK_TOOL_COUNT || view->tools[tool].hook == nullptr)
        return 2;
    return view->tools[tool].hook(event, view->editObject, p1, p2, p3);
}

GRParam GRToolAction(GRObject* object, GRParam kind, GRPoint point) {
    if (object == nullptr)
        return 0;
    // The point is passed by the address of this function's own copy, so it is valid only during
    // the call.
    return GRSendMsg(GRM_TOOLACTION, object->context, object, kind, P(&point));
}

void TrkRegisterSelectionTools(); // the selection, band, resize and rotate tools

// Must run before TrkInitViewTools for a view to receive these tables. The last call hands
// TrkDispatch to the view code.
void TrkRegisterCoreTools() {
    TrkRegisterTool(TRK_TOOL_EMPTY, kEmptyTable, 0, 0);
    TrkRegisterTool(TRK_TOOL_MOVE, kMoveTable, 0, 0);
    TrkRegisterTool(TRK_TOOL_ACTION, kActionTable, 0, 0);
    TrkRegisterSelectionTools();
    ViewSetToolDispatch(TrkDispatch);
}
