// The text tool: drawing a new text block with a rubber band, clicking into
// an existing one, and the mouse selection and keys while a block is edited.
//
// The tool is a table of rows (event, state, next state, action). The
// view's tool state word holds the machine's state:
//
//   3 idle --513/5 TBToolStart--> 7 drawing a frame --514/6 TBToolCreate--> 11
//   3 idle --513 on a text block, TBToolStart-------------------------------> 11
//   3 idle --6 TBToolCreateHere---------------------------------------------> 11
//   11 editing --513 TBToolClick--> 12 selecting --514 TBToolRelease--> 11
//   11 editing --515 TBToolWordClick--> 13 selecting words --514--> 11
//   any --7/16 cancel or TBEndEdit--> 5 end of tool
//
// An action answers 1 (take the row's next state), 2 (abort: the abort
// event is fed from the row's state) or the state to go to. The caller owns
// one TBToolTracker per view and maps window input to events; nothing else
// of a tool framework is needed here.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "platform/win32.h"

#include <unordered_map>
#include <vector>

#include <algorithm>
#include <cstdlib>

namespace {

// Depth of the TBToolClick calls in progress. Above 1 a click has arrived while another was still
// being handled, and it then counts as a click into the edited block.
int g_clickNesting = 0;

GRParam notify(GRContext* context, UINT code, GRParam argument, GRObject* object) {
    if (context == nullptr || context->view == nullptr)
        return 0;
    return ViewNotify(context->view, context, code, argument, object);
}

POINT enginePoint(GRPoint p) {
    return POINT{p.x, p.y};
}

bool shiftDown(const TBToolTracker* t) {
    return t->input.modifiers & 4;
}

GRObject* editedText(GRContext* context) {
    GRObject* edited = context && context->view ? context->view->editObject : nullptr;
    return TBOf(edited) ? edited : nullptr;
}

void releaseCapture(ViewContext* view) {
    // ReleaseCapture frees the capture whichever window of the thread holds it, so the view's own
    // window is checked first; the flag is cleared either way.
    if (view->window && GetCapture() == view->window)
        ReleaseCapture();
    view->mouseCaptured = false;
}

// The rubber band is an XOR rectangle: drawing it again takes it away.
void bandPaint(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    // Left, top, right, bottom with y growing upwards. The extra unit on the right and below gives
    // a band of no size something to draw: both points at 10, 10 make {10, 10, 11, 9}.
    const GRRect band{std::min(t->anchor.x, t->current.x), std::max(t->anchor.y, t->current.y),
                      std::max(t->anchor.x, t->current.x) + 1,
                      std::min(t->anchor.y, t->current.y) - 1};
    // RestoreDC undoes what the XOR setup changes in the device context, but it cannot reach the
    // view's own xorActive, which is therefore cleared separately.
    int saved = SaveDC(dc);
    ViewBeginXor(view);
    SelDrawFrame(context, &band);
    RestoreDC(dc, saved);
    view->xorActive = false;
    t->bandShown = !t->bandShown;
}

// Has to run before anchor or current change, because the XOR takes the band away only if the same
// rectangle is drawn again.
void bandErase(GRContext* context, TBToolTracker* t) {
    if (t->bandShown)
        bandPaint(context, t);
}

// Moves the mouse pointer to a logical point of the view's window.
void warpTo(ViewContext* view, GRPoint p) {
    if (view->window == nullptr)
        return;
    ViewLPtoDP(view, &p, 1);
    POINT screen{p.x, p.y};
    ClientToScreen(view->window, &screen);
    SetCursorPos(static_cast<int>(screen.x), static_cast<int>(screen.y));
}

int toolCancel(GRContext* context, TBToolTracker* t) {
    if (context->view->toolState != TB_TOOL_IDLE)
        bandErase(context, t);
    notify(context, VIEW_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
    return 1;
}

} // namespace

// On an existing text block the answer is the editing state, which overrides the row's next state;
// anywhere else the first band is drawn and the row leads on to framing.
int TBToolStart(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    t->anchor = t->current = t->input.point;
    GRObject* hit = TBPickText(context, t->input.point, context->head);
    view->lastHit = hit;
    if (hit && hit->classId == GR_CLASS_TEXTBLOCK) {
        TBToolClickReport report{t->input.event, hit->classId, t->input.message, t->viewMode};
        notify(context, TB_NOTIFY_TOOL_CLICKED_BLOCK, reinterpret_cast<GRParam>(&report), hit);
        if (TBBeginEditing(context, hit)) {
            view->editObject = hit;
            TBSetEditCaret(context, hit, t->input.point);
        }
        t->hostObject = hit;
        releaseCapture(view);
        return TB_TOOL_EDIT;
    }
    notify(context, TB_NOTIFY_BAND_STARTS, t->input.message, nullptr);
    bandPaint(context, t);
    return 1;
}

int TBToolTrack(GRContext* context, TBToolTracker* t) {
    // Erase, move, draw: the old rectangle must go while current still holds its corner.
    bandErase(context, t);
    t->current = t->input.point;
    bandPaint(context, t);
    return 1;
}

int TBToolRedraw(GRContext* context, TBToolTracker* t) {
    // After a repaint the band is gone from the screen: draw it once more.
    t->bandShown = false;
    bandPaint(context, t);
    return 1;
}

int TBToolWarp(GRContext* context, TBToolTracker* t) {
    warpTo(context->view, t->input.point);
    return 1;
}

int TBToolTrackWarp(GRContext* context, TBToolTracker* t) {
    warpTo(context->view, t->input.point);
    return TBToolTrack(context, t);
}

int TBToolCreate(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    releaseCapture(view);
    bandErase(context, t);
    GRPoint a = t->anchor, c = t->current;
    GRStyleBlock style{};
    GRShapeDefaultStyle(context, &style);
    GRRect r{std::min(a.x, c.x), std::max(a.y, c.y), std::max(a.x, c.x), std::min(a.y, c.y)};
    // A band of less than three device pixels is a click: the block grows
    // from the point as text is typed.
    int32_t three = std::max<int32_t>(1, ViewDevToLogDist(view, 3));
    // One short side is enough: with a limit of 30, a band 200 wide and 10 high becomes a frame of
    // no size at the anchor.
    if (r.right - r.left < three || r.top - r.bottom < three)
        r = GRRect{a.x, a.y, a.x, a.y};
    GRObject* block = TBCreate(context, &r, &style);
    if (block == nullptr)
        return TB_TOOL_END;
    // Set before the notification and TBBeginEditing, so that whatever they call already finds the
    // new block as the edited one.
    view->editObject = block;
    view->toolState = TB_TOOL_EDIT;
    t->hostObject = block;
    notify(context, TB_NOTIFY_BLOCK_MADE, view->currentTool, block);
    GRClassTextBlock* tb = TBOf(block);
    TBFindLevelStyles(tb);
    tb->level = 1;
    SelAddObject(context, block);
    TBBeginEditing(context, block);
    return 1;
}

int TBToolCreateHere(GRContext* context, TBToolTracker* t) {
    // Equal points make a band of no size, which TBToolCreate takes as a click.
    t->anchor = t->current = t->input.point;
    return TBToolCreate(context, t);
}

int TBToolClick(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    ++g_clickNesting;
    GRPoint p = t->input.point;
    GRObject* edited = editedText(context);
    if (edited)
        TBOf(edited)->dragPoint = p;
    t->autoScroll = false;
    // Two picks: the first looks in the host object, if there is one, and the second through the
    // view's whole list. They can differ when something else lies at the point, such as a table.
    GRObject* first = TBPickText(context, p, t->hostObject ? t->hostObject : context->head);
    GRObject* under = TBPickText(context, p, context->head);
    bool inEdited = edited && first == edited;
    // A table at the point takes the click away from the edited block, unless that block is also
    // the view's last hit and the view mode is not 5.
    if (inEdited && under && under->classId == GR_CLASS_TABLE)
        inEdited = edited == view->lastHit && t->viewMode != 5;
    int result = 1;
    if (edited && (inEdited || g_clickNesting > 1)) {
        GRClassTextBlock* tb = TBOf(edited);
        TEShowCaret(tb->text, 0);
        TBStartSelect(edited, enginePoint(p), shiftDown(t) ? 0 : 1);
        TBReportCaretStyle(context, edited);
        TBSetTypedFlag(0);
        TBReportSelAttrs(edited);
        if (view->window) {
            // With the capture, moves and the button release arrive even from outside the window;
            // TBToolRelease gives it back.
            SetCapture(view->window);
            view->mouseCaptured = true;
        }
    } else if (under && under != edited && GRIsText(under) && under->classId != GR_CLASS_BUTTON) {
        notify(context, TB_NOTIFY_UNUSED_KEY, reinterpret_cast<GRParam>(under), under);
        TBSetEditCaret(context, under, p);
    } else {
        // Outside any text: the edit ends and the selection tool is to
        // take the same input.
        TBEndEdit(context);
        releaseCapture(view);
        t->handedOver = true;
        result = TB_TOOL_END;
    }
    // There is no return between the increment and this line, so each path comes through here and
    // the count stays balanced.
    --g_clickNesting;
    return result;
}

int TBToolDrag(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    GRObject* edited = editedText(context);
    if (edited == nullptr)
        return 1;
    GRClassTextBlock* tb = TBOf(edited);
    GRPoint p = t->input.point;
    int32_t margin = ViewDevToLogDist(view, 3);
    TEShowCaret(tb->text, 0);
    // Mouse messages can arrive without movement; comparing with the last point keeps the
    // selection from being worked out and reported again.
    if (p.x != tb->dragPoint.x || p.y != tb->dragPoint.y) {
        if (TEGetDragState() == 1)
            TETrackParaDrag(tb->text, enginePoint(p));
        else
            TEMoveCaretToPoint(tb->text, 0, enginePoint(p));
        tb->dragPoint = p;
        TBReportSelAttrs(edited);
    }
    // The tolerance is three device pixels in logical units on each side. In view modes 5 and 6
    // the right side is not tested, so moving out there starts no scrolling.
    const GRRect& m = tb->editMax;
    bool wideModes = t->viewMode == 5 || t->viewMode == 6;
    bool outside = (p.x > m.right + margin && !wideModes) || p.x < m.left - margin ||
                   p.y < m.bottom - margin || p.y > m.top + margin;
    if (outside && !t->autoScroll) {
        // Stays set when the mouse comes back inside, so the start is reported once per drag and
        // TBToolRelease can send the matching end.
        t->autoScroll = true;
        notify(context, TB_NOTIFY_AUTOSCROLL_STARTS, reinterpret_cast<GRParam>(&p), edited);
    }
    return 1;
}

int TBToolRelease(GRContext* context, TBToolTracker* t) {
    ViewContext* view = context->view;
    GRPoint p = t->input.point;
    if (t->autoScroll) {
        t->autoScroll = false;
        notify(context, TB_NOTIFY_AUTOSCROLL_ENDS, reinterpret_cast<GRParam>(&p), nullptr);
    }
    if (GRObject* edited = editedText(context)) {
        GRClassTextBlock* tb = TBOf(edited);
        if (TEGetDragState() == 1) {
            // The block counts as modified only if the drop succeeds. The drag state is reset in
            // both cases, or the next mouse move would go on dragging the paragraph.
            if (TEDropParaDrag(tb->text))
                tb->modified = 1;
            TESetDragState(tb->text, 0);
        }
        TEShowCaret(tb->text, 1);
        TBReportCaretLevel(context);
        notify(context, TB_NOTIFY_SELECTION_ENDED, 0, edited);
    }
    releaseCapture(view);
    return 1;
}

int TBToolWordClick(GRContext* context, TBToolTracker* t) {
    GRObject* edited = editedText(context);
    if (edited == nullptr)
        return 1;
    GRClassTextBlock* tb = TBOf(edited);
    GRPoint p = t->input.point;
    TESelectAtPoint(tb->text, 3, enginePoint(p), shiftDown(t) ? 0 : 1);
    TBSetTypedFlag(0);
    TBReportSelAttrs(edited);
    tb->dragPoint = p;
    TEShowCaret(tb->text, 1);
    TBReportCaretStyle(context, edited);
    return 1;
}

int TBToolWordDrag(GRContext* context, TBToolTracker* t) {
    GRObject* edited = editedText(context);
    if (edited == nullptr)
        return 1;
    GRClassTextBlock* tb = TBOf(edited);
    GRPoint p = t->input.point;
    if (p.x != tb->dragPoint.x || p.y != tb->dragPoint.y) {
        TESelectAtPoint(tb->text, 3, enginePoint(p), 0);
        tb->dragPoint = p;
        TBReportSelAttrs(edited);
    }
    TEShowCaret(tb->text, 1);
    return 1;
}

int TBToolRightClick(GRContext* context, TBToolTracker* t) {
    if (GRObject* edited = editedText(context)) {
        GRPoint p = t->input.point;
        notify(context, TB_NOTIFY_RIGHT_BUTTON, reinterpret_cast<GRParam>(&p), edited);
    }
    return 1;
}

namespace {

int toolKey(GRContext* context, TBToolTracker* t) {
    return TBToolKey(context, &t->input, t->tabNavigation ? 1 : 0);
}

int toolEndEdit(GRContext* context, TBToolTracker*) {
    return TBEndEdit(context);
}

constexpr WORD kIdle = TB_TOOL_IDLE, kEnd = TB_TOOL_END, kFrame = TB_TOOL_FRAME,
               kEdit = TB_TOOL_EDIT, kSelect = TB_TOOL_SELECT, kWords = TB_TOOL_WORDS;

// Rows are found by event and state, and no pair occurs twice, so their order does not matter. 513
// to 516 are the Win32 messages for left button down, up and double click and right button down.
// The row without an action ends the table and must stay last; the last column is passed to the
// tool machine as the constraint.
const TBToolRow kRows[] = {
    {4, kIdle, kIdle, TBToolWarp, 0},
    {513, kIdle, kFrame, TBToolStart, 1},
    {5, kIdle, kFrame, TBToolStart, 1},
    {6, kIdle, kEdit, TBToolCreateHere, 1},
    {7, kIdle, kEnd, toolCancel, 1},
    {16, kIdle, kEnd, toolCancel, 1},
    {11, kFrame, kFrame, TBToolTrack, 1},
    {17, kFrame, kFrame, TBToolTrack, 1},
    {4, kFrame, kFrame, TBToolTrackWarp, 1},
    {15, kFrame, kFrame, TBToolTrack, 1},
    {514, kFrame, kEdit, TBToolCreate, 1},
    {6, kFrame, kEdit, TBToolCreate, 1},
    {7, kFrame, kEnd, toolCancel, 1},
    {2, kFrame, kFrame, TBToolRedraw, 1},
    {16, kFrame, kEnd, toolCancel, 1},
    {513, kEdit, kSelect, TBToolClick, 0x101},
    {515, kEdit, kWords, TBToolWordClick, 0x101},
    {516, kEdit, kEdit, TBToolRightClick, 1},
    {9, kEdit, kEdit, toolKey, 0x101},
    {10, kEdit, kEdit, toolKey, 0x101},
    {7, kEdit, kEnd, toolEndEdit, 0x101},
    {16, kEdit, kEnd, toolEndEdit, 0x101},
    {11, kSelect, kSelect, TBToolDrag, 1},
    {514, kSelect, kEdit, TBToolRelease, 1},
    {7, kSelect, kEnd, toolEndEdit, 1},
    {16, kSelect, kEnd, toolEndEdit, 1},
    {11, kWords, kWords, TBToolWordDrag, 1},
    {514, kWords, kEdit, TBToolRelease, 1},
    {7, kWords, kEnd, toolEndEdit, 1},
    {16, kWords, kEnd, toolEndEdit, 1},
    {0, 0, 0, nullptr, 0},
};

const TBToolRow* findRow(WORD event, WORD state) {
    for (const TBToolRow* row = kRows; row->action; ++row)
        if (row->event == event && row->state == state)
            return row;
    return nullptr;
}

} // namespace

const TBToolRow* TBToolTable() {
    return kRows;
}

// Runs one event through the table. An event that has no row in the present state leaves that
// state as it is, so a caller need not filter its input first.
WORD TBToolFeed(GRContext* context, TBToolTracker* tracker, const TBToolInput& input) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr || tracker == nullptr)
        return TB_TOOL_END;
    tracker->input = input;
    const TBToolRow* row = findRow(input.event, view->toolState);
    if (row == nullptr)
        return view->toolState;
    int result = row->action(context, tracker);
    if (result == 2) {
        releaseCapture(view);
        // The action may have changed the state already, so it is set back to the row's before
        // event 7 is looked up. Each working state in the table has a row for 7.
        view->toolState = row->state;
        TBToolInput abort = input;
        abort.event = 7;
        return TBToolFeed(context, tracker, abort);
    }
    // Overwrites any state the action set itself. TBToolStart in idle shows both forms: 1 leads to
    // 7 by the row, while 11 is taken as the state. No state in the table is numbered 1 or 2, so
    // the answers stay distinct.
    view->toolState = result == 1 ? row->next : static_cast<WORD>(result);
    return view->toolState;
}

// The text tool on the view's tool machine: every row runs through one
// bridge that hands the matching text-tool action the view's input and the
// view's own tracker.
namespace {

// Keyed by the view's address and filled on first use. References into an unordered_map stay good
// when other entries are added, so a tracker can be held while another view gets its own.
std::unordered_map<const ViewContext*, TBToolTracker>& viewTrackers() {
    static std::unordered_map<const ViewContext*, TBToolTracker> trackers;
    return trackers;
}

int16_t toolBridge(GRContext* context) {
    ViewContext* view = context->view;
    const TrkStateRow* current = view->currentRow;
    if (current == nullptr)
        return 1;
    // The machine's rows for this tool all share the one bridge, so the text row is found again
    // from the event and state of the current row.
    const TBToolRow* row = findRow(static_cast<WORD>(current->event),
                                   static_cast<WORD>(current->state));
    if (row == nullptr)
        return 1;
    TBToolTracker& t = viewTrackers()[view];
    // The range takes in WM_KEYUP as well. Keys use the modifiers stored in the view, cut to the
    // bits of 0x1D, which keep the Shift bit 4; mouse input uses the present key state. WM_CHAR
    // passes its character and key 0, other messages the key code and character 0.
    bool keyInput = view->input.message >= WM_KEYDOWN && view->input.message <= WM_CHAR;
    WORD modifiers = keyInput ? static_cast<WORD>(view->modifiers & 0x1D) : TrkKeyState();
    UINT key = view->input.message == WM_CHAR ? 0 : view->keyCode;
    int character = view->input.message == WM_CHAR ? view->translatedChar : 0;
    t.input = TBToolInput{static_cast<WORD>(current->event), view->input.message, key, character,
                          modifiers, view->constrained};
    // The actions read the state the row ran in, as they do when fed
    // directly; what follows is decided by their answer alone.
    WORD next = view->toolState;
    view->toolState = static_cast<WORD>(current->state);
    int answer = row->action(context, &t);
    // A state written by the action itself, as in TBToolCreate, is dropped here; the returned
    // answer carries the decision.
    view->toolState = next;
    return static_cast<int16_t>(answer);
}

// Built once on the first call and not changed afterwards, so the pointer given to TrkRegisterTool
// stays valid while the program runs.
std::vector<TrkStateRow>& registryRows() {
    static std::vector<TrkStateRow> rows = [] {
        std::vector<TrkStateRow> r;
        for (const TBToolRow* row = kRows; row->action; ++row)
            r.push_back(TrkStateRow{static_cast<int16_t>(row->event),
                                    static_cast<int16_t>(row->state),
                                    static_cast<int16_t>(row->next), toolBridge, 0, 0,
                                    static_cast<int16_t>(row->constraint)});
        r.push_back(TrkStateRow{0, 0, 0, nullptr, 0, 0, 0});
        return r;
    }();
    return rows;
}

} // namespace

void TBRegisterTool() {
    TrkRegisterTool(GR_TOOL_TEXT, registryRows().data(), 0, 0);
}

// Belongs to the end of a view's life: if the entry stayed, a later view at the same address would
// start with the old anchor, host object and flags.
void TBForgetViewTool(const ViewContext* view) {
    viewTrackers().erase(view);
}
