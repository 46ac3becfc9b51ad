// In-place editing of a text block: starting and ending an edit, keys and
// characters, typing under the growth rules, the engine's redraw callback
// and the host reports.
//
// While a block is edited its rotation and path are set aside (restored at
// the end), the engine's text is active with its caret, and the edit
// rectangle follows the laid-out text; the edit maximum rectangle only
// grows. One block per view is the edit object.
#include "text/objects/text_objects.h"

#include "objects/core/object_geometry.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "platform/win32.h"

#include <cstring>
#include <vector>

namespace {

// Degrees per radian. Rotation fields hold tenths of a degree, so a block stored at 900 is turned
// by 900 / 10.0 / kDegrees, about 1.5708 radians.
constexpr double kDegrees = 57.2957795128;

// Module state shared by all views (one thread).
struct EditState {
    // Zero means nothing is waiting. TBRedrawHook sets it in the middle of a text change and
    // sendPending delivers it once the engine call has returned. 106 comes from blocks that keep
    // their height, 105 from those that keep their width.
    int pendingReport = 0; // 105 or 106
    // Frame before and after the change, written together with pendingObject whenever the hook
    // leaves a report waiting.
    GRRect pendingOld{}, pendingNew{};
    GRObject* pendingObject = nullptr;
    bool suspendRedraw = false;
    bool repaintDone = false; // the redraw hook invalidated part of the window
    bool insertMode = true;   // toggled by Insert; off types over the text
    // Run attributes were set at the caret since it last moved: they are
    // what the next character gets, so reading them must not step back.
    bool typed = false;
};
// Outlives a single edit: beginning or ending one does not reset insertMode or typed.
EditState g_edit;

// Without a view the answer is 0, which reads as "not allowed" or "not taken". Code that asks
// permission must therefore check for a host first, as TBBeginEditing does.
GRParam notify(GRContext* context, UINT code, GRParam argument, GRObject* object) {
    if (context == nullptr || context->view == nullptr)
        return 0;
    return ViewNotify(context->view, context, code, argument, object);
}

// Midpoint of the diagonal from corner 0 to corner 2, which stays put when the block turns about
// it. The sum is taken in 64 bits because two large 32-bit coordinates could overflow.
GRPoint centreOf(const GRClassShape* s) {
    return GRPoint{static_cast<int32_t>((int64_t{s->corners[0].x} + s->corners[2].x) / 2),
                   static_cast<int32_t>((int64_t{s->corners[0].y} + s->corners[2].y) / 2)};
}

// The angle is in radians. The message carries the addresses of two locals, so they are valid just
// for the duration of the call and a handler must not keep them.
void rotateBy(GRObject* object, double angle) {
    GRClassShape* s = GRShapeOf(object);
    GRPoint c = centreOf(s);
    GRObjSendMsg(GRM_ROTATE, object, reinterpret_cast<GRParam>(&c),
                 reinterpret_cast<GRParam>(&angle));
}

// Logical y grows upwards, so top takes the largest y and bottom the smallest: corners at y 100
// and 40 give top 100, bottom 40. Starting from a corner instead of zeros keeps the origin out of
// the box.
GRRect cornerBox(const GRClassShape* s) {
    GRRect r{s->corners[0].x, s->corners[0].y, s->corners[0].x, s->corners[0].y};
    for (const GRPoint& p : s->corners) {
        r.left = std::min(r.left, p.x);
        r.right = std::max(r.right, p.x);
        r.top = std::max(r.top, p.y);
        r.bottom = std::min(r.bottom, p.y);
    }
    return r;
}

// Called after the engine has finished a change, so the host is not told while the hook is still
// running. Several hook calls within one change collapse into the last report.
void sendPending(GRContext* context) {
    if (g_edit.pendingReport == 0)
        return;
    GRRect both[2] = {g_edit.pendingOld, g_edit.pendingNew};
    (void)both;
    notify(context, TB_NOTIFY_RECT_CHANGED, g_edit.pendingReport, g_edit.pendingObject);
    g_edit.pendingReport = 0;
}

// The view's window rectangle of a logical rectangle, for invalidating.
RECT deviceRect(ViewContext* view, const GRRect& r) {
    GRPoint p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ViewLPtoDPRect(view, p);
    // The mapping may flip an axis, so the corners are sorted again. One is added because Windows
    // leaves out the right and bottom edges of a RECT: device points (10,50) and (40,20) give
    // {10,20,41,51}.
    return RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x) + 1,
                std::max(p[0].y, p[1].y) + 1};
}

// Empty or inverted logical rectangles are dropped here, so callers may pass strips of no width.
// The background is erased as well when the window repaints.
void invalidate(ViewContext* view, const GRRect& r) {
    if (view == nullptr || view->window == nullptr || r.right <= r.left || r.top <= r.bottom)
        return;
    RECT d = deviceRect(view, r);
    InvalidateRect(view->window, &d, TRUE);
}

} // namespace

// TBToolKey clears this flag at every key event, releases included, so a value set before the next
// key does not survive it.
void TBSetTypedFlag(int typed) {
    g_edit.typed = typed != 0;
}

int TBGetTypedFlag() {
    return g_edit.typed ? 1 : 0;
}

int TBIsEditing(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    return tb && (tb->state & TB_STATE_EDITING) ? 1 : 0;
}

// Works on the view's edit object, so it sends nothing once TBEndEdit has cleared that. It is also
// silent if the attribute cannot be read.
void TBReportCaretLevel(GRContext* context) {
    GRObject* edited = context && context->view ? context->view->editObject : nullptr;
    int32_t level = 0;
    if (TBOf(edited) && TBGetAttr(context, edited, 64, &level))
        notify(context, TB_NOTIFY_CARET_LEVEL, level, edited);
}

// Compares style pointers with the one reported last and stays silent when they match, so it can
// be called after every caret move. A style without a level (0) leaves the block's previous level
// in place.
void TBReportCaretStyle(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    int count = 0;
    TEStyle* style = TEGetSelStyle(tb->text, &count);
    if (style == tb->caretStyle)
        return;
    tb->caretStyle = style;
    if (int level = TBLevelOfStyle(tb, style))
        tb->level = static_cast<WORD>(level);
    notify(context, TB_NOTIFY_EDIT_STATE, 2, object);
}

void TBReportSelAttrs(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TEAttrList list{};
    TEGetSelAttrs(tb->text, TEGetSelRangeCount(tb->text), &list);
    // The size slot holds a pointer to a 16-bit value; a null slot is reported as size 0. The
    // record lives on this stack frame, so the host has to copy what it wants before returning.
    struct {
        const char* font;
        int32_t size;
    } report{reinterpret_cast<const char*>(list.slot[kTEFontName].value),
             list.slot[kTEFontSize].value
                 ? *reinterpret_cast<const int16_t*>(list.slot[kTEFontSize].value)
                 : 0};
    notify(object->context, TB_NOTIFY_SELECTION_ATTRS, reinterpret_cast<GRParam>(&report), object);
}

// Order matters here: the host is asked first, then rotation and path come off, and the upright
// box is measured after that. Answers 1 if the block is already being edited, 0 if it has no
// engine text or the host refuses.
int TBBeginEditing(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || tb->text == nullptr)
        return 0;
    if (tb->state & TB_STATE_EDITING)
        return 1;
    // A view without a host has nobody to refuse.
    bool hasHost = context && context->view && context->view->hostProc;
    // Asked before anything is altered, so a refusal leaves the block as it was.
    if (hasHost && notify(context, TB_NOTIFY_MAY_EDIT, 0, object) == 0)
        return 0;
    tb->modified = 0;
    SelHideMarks(context, object, 0x20);
    bool setAside = false;
    // Stored even when zero; TBEndEditing takes a nonzero value as the sign that the block must be
    // turned back.
    tb->savedRotation = tb->rotation;
    if (tb->rotation) {
        rotateBy(object, -(tb->rotation / 10.0 / kDegrees));
        setAside = true;
        ViewInvalidate(context, object);
    }
    tb->savedPathText = nullptr;
    // The path is removed once a complete copy exists. If the allocation or the read fails, the
    // block keeps its path and the edit goes on with it.
    if (DWORD size = TBPathSize(object)) {
        auto* saved = static_cast<BYTE*>(MMHeapAlloc(context->heap, size, 1));
        if (saved && TBGetPath(object, saved)) {
            tb->savedPathText = saved;
            TBSetPath(object, nullptr, 0);
            TBCollapseFrame(object);
            ++tb->changes;
            TBUpdateLayout(context, object);
            setAside = true;
        } else if (saved) {
            MMHeapFree(saved);
        }
    }
    GRRect r = cornerBox(s);
    // All three start from the same upright box and then part: editRect follows the text, editMax
    // takes in each larger frame, and boundsCache is what the hook compares against for report
    // 105.
    tb->boundsCache = tb->editRect = tb->editMax = r;
    object->bounds = r;
    object->state2 |= GR_STATE2_STALE;
    // Set after the rotation and path changes, because the hook accepts any geometry without
    // checks or drawing until this bit is on.
    tb->state |= TB_STATE_EDITING;
    TESetHostLong(tb->text, 0);
    // The fill covers the whole maximum area; the second call leaves the XOR frame standing at
    // editRect. The hook relies on it being there, since its first drawing step is to draw it
    // again to remove it.
    if (context->view && context->view->deviceTech != VIEW_DEVICE_METAFILE) {
        TBDrawEditFrame(context, object, &tb->editMax, s->style.fill.colour1, 1, 0);
        TBDrawEditFrame(context, object, &tb->editRect, s->style.fill.colour1, 0, 2);
    }
    TEActivate(tb->text);
    TEShowCaret(tb->text, 1);
    // Forgets the last reported style so that the first TBReportCaretStyle of this edit gets
    // through.
    tb->caretStyle = nullptr;
    // The host receives 3 if a rotation or path was set aside and 2 otherwise.
    return static_cast<int>(notify(context, TB_NOTIFY_EDIT_STATE, setAside ? 3 : 2, object)) ? 1
                                                                                             : 1;
}

// With where 1 the caret goes to the start of the text, with 2 to its end; other values leave it
// alone. An edit running on another block is not ended here, so end it first: editObject is simply
// replaced.
int TBBeginEdit(GRObject* object, int where) {
    GRClassTextBlock* tb = TBOf(object);
    GRContext* context = object ? object->context : nullptr;
    if (tb == nullptr || context == nullptr || context->view == nullptr)
        return 0;
    context->view->editObject = object;
    context->view->toolState = 11;
    if (where == 1 || where == 2)
        TEMoveCaret(tb->text, 7, where == 2 ? 1 : 0, 1);
    TBBeginEditing(context, object);
    TBReportSelAttrs(object);
    return 0;
}

// Undoes TBBeginEditing, and does nothing if the block is not being edited. The frame is fitted
// while the block is still upright and without its path; putting those back comes last, as they
// depend on the final size.
void TBEndEditing(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || !(tb->state & TB_STATE_EDITING))
        return;
    TEShowCaret(tb->text, 0);
    TEDeactivate(tb->text);
    // The EDITING bit is still on here. The hook lets this through because it returns at once when
    // the host value differs between the old and new geometry.
    TESetHostLong(tb->text, 1);
    if (tb->wrapMode == 0)
        TBCollapseFrame(object);
    GRMarkChanged(context, object, 1);
    ++tb->changes;
    TBFitFrame(context, object);
    tb->state &= static_cast<BYTE>(~(TB_STATE_EDITING | TB_STATE_TYPING | TB_STATE_NO_FIT));
    SelSetMarks(context, object, 0x20);
    object->state2 |= GR_STATE2_STALE;
    if (tb->savedRotation) {
        int16_t saved = tb->savedRotation;
        tb->savedRotation = 0;
        // Turns about the centre of the box as just fitted, so text added during the edit moves
        // the pivot.
        rotateBy(object, saved / 10.0 / kDegrees);
    } else if (tb->savedPathText) {
        BYTE* saved = tb->savedPathText;
        tb->savedPathText = nullptr;
        // The saved path starts with its point count, low byte first, and the length follows from
        // it: bytes 2 and 0 give n = 2 and 22 + 24 * 2 = 70 bytes.
        WORD n = static_cast<WORD>(saved[0] | (saved[1] << 8));
        TBSetPath(object, saved, 22 + 24 * DWORD(n));
        MMHeapFree(saved);
        GRMarkChanged(context, object, 1);
        TBFitFrame(context, object);
    }
    ViewInvalidate(context, object);
    notify(context, TB_NOTIFY_EDIT_ENDED, 0, context->view ? context->view->lastHit : nullptr);
}

// Answers 1 whether or not anything was being edited. The edit object is cleared after
// TBEndEditing, so the host can still find it during the closing reports.
int TBEndEdit(GRContext* context) {
    if (context == nullptr || context->view == nullptr)
        return 1;
    GRObject* edited = context->view->editObject;
    if (edited && GRIsText(edited))
        TBEndEditing(context, edited);
    context->view->editObject = nullptr;
    // Reset if still 11; a tool chosen by the host during those reports is kept.
    if (context->view->toolState == 11)
        context->view->toolState = 0;
    return 1;
}

// Unlike TBEndEdit, answers 0 when no text block was being edited, so callers can tell whether an
// edit was really closed.
int TBEndEditIfAny(GRContext* context) {
    if (context == nullptr || context->view == nullptr || context->view->editObject == nullptr ||
        !GRIsText(context->view->editObject))
        return 0;
    return TBEndEdit(context);
}

// Run before a deletion or break so that text about to be joined ends up in one style. With a
// range, the first style wins; with a bare caret, the style one step away in the given direction
// is taken over.
void TBUnifyParaStyle(GRObject* object, int forward) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TEText* text = tb->text;
    int count = 0;
    TEStyle* s = TEGetSelStyle(text, &count);
    if (s == nullptr)
        return;
    if (!TEIsSelEmpty(text)) {
        bool same = true;
        for (int i = 1; i < count; ++i)
            same = same && TEGetSelNthStyle(text, i) == s;
        // Nothing to do if the range has a single style, or if it stops at the end of a unit of
        // kind 5.
        if (same || TEGetSelAtUnitEnd(text, 5, 0))
            return;
        TEApplyStyle(text, s, 5);
        return;
    }
    // Peeks at the neighbour by really moving the caret, so the selection is saved and put back
    // even if the move fails. Example: with the caret in style A just before text in style B,
    // forward picks B and applies it at the caret.
    TEPushSel(text);
    TEStyle* other = nullptr;
    if (TEMoveCaret(text, 0, forward ? 1 : 0, 1)) {
        int n = 0;
        other = TEGetSelStyle(text, &n);
    }
    TEPopSel(text);
    if (other && other != s)
        TEApplyStyle(text, other, 5);
}

// Types a character, or a break of kind c if breakFlag is set, then finds out from the hook
// whether the result fits. Answers 1 if it was accepted at once; 0 means the first attempt was
// taken back, even where a second one on a new line followed.
int TBTypeChar(GRContext* context, GRObject* object, int c, int breakFlag) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    TEText* text = tb->text;
    // Kept as a lambda because the same input may be typed a second time after a line break. A
    // character is cut to its low 8 bits, so a negative char value such as -23 arrives as 233.
    auto typeOnce = [&] {
        if (breakFlag)
            TEInsertBreak(text, c);
        else
            TETypeChar(text, static_cast<uint8_t>(c));
    };
    // TYPING turns on the hook's stricter tests for kept width and height. Clearing NO_FIT makes
    // the later test speak about this character and not an earlier one.
    tb->state = static_cast<BYTE>((tb->state | TB_STATE_TYPING) & ~TB_STATE_NO_FIT);
    g_edit.pendingReport = 0;
    typeOnce();
    // The layout tells the redraw hook whether the text still fits.
    RECT bounds{};
    TEGetBounds(text, &bounds);
    ++tb->changes;
    tb->modified = 1;
    // No report needs sending on this path: the hook raises 105 and 106 just for blocks that keep
    // their width or height.
    if ((tb->state & TB_STATE_GROWS_FREELY) &&
        !(tb->state & (TB_STATE_KEEPS_WIDTH | TB_STATE_KEEPS_HEIGHT))) {
        tb->state &= static_cast<BYTE>(~TB_STATE_TYPING);
        return 1;
    }
    sendPending(context);
    if (!(tb->state & TB_STATE_NO_FIT)) {
        tb->state &= static_cast<BYTE>(~TB_STATE_TYPING);
        return 1;
    }
    TEDelete(text, 0, 0);
    // At a kept width the text moves on to a new line: the character is removed, break 2 (the one
    // Ctrl+J inserts) goes in, and the character is typed again. Otherwise there is no room left,
    // so the input is dropped with a beep.
    if (tb->state & TB_STATE_KEEPS_WIDTH) {
        TEInsertBreak(text, 2);
        typeOnce();
    } else {
        MessageBeep(0);
        MessageBeep(0);
    }
    sendPending(context);
    tb->state &= static_cast<BYTE>(~(TB_STATE_TYPING | TB_STATE_NO_FIT));
    return 0;
}

// Called by the engine with the frame before and after a layout change. For a block being edited,
// 0 can mean two things: the size was refused, or strips of the window were invalidated. Just the
// refusal sets TB_STATE_NO_FIT, which is why TBTypeChar tests that bit.
int16_t TBRedrawHook(intptr_t owner, int flag, const TEFrameGeometry& old,
                     const TEFrameGeometry& now, RECT* update) {
    auto* object = reinterpret_cast<GRObject*>(owner);
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr)
        return 0;
    // TESetHostLong switches this value at the start and end of an edit. Such a change is let
    // through without being treated as text growth.
    if (old.hostLong != now.hostLong)
        return 1;
    if (!(tb->state & TB_STATE_EDITING) || g_edit.suspendRedraw)
        return 1;
    GRRect was{old.left, old.top, old.right, old.bottom};
    GRRect is{now.left, now.top, now.right, now.bottom};
    // Same frame and same anchor: returning here spares the XOR frame a needless removal and
    // redraw.
    if (!flag && std::memcmp(&was, &is, sizeof was) == 0 && old.anchorX == now.anchorX &&
        old.anchorY == now.anchorY)
        return 1;
    // A wrapped block does not shrink in height while it widens, and its top does not sink. With
    // editRect from 100 down to 40, a wider frame from 90 down to 55 is treated as 100 down to 40.
    if (tb->wrapMode) {
        if (tb->editRect.right < is.right && tb->editRect.bottom < is.bottom)
            is.bottom = tb->editRect.bottom;
        if (tb->editRect.top > is.top)
            is.top = tb->editRect.top;
    }
    const GRRect& m = tb->editMax;
    // Hands back the old rectangle as the update area and leaves NO_FIT for TBTypeChar to find.
    // Nothing is drawn and editRect stays as it was.
    auto refuse = [&]() -> int16_t {
        if (update)
            *update = RECT{was.left, was.top, was.right, was.bottom};
        tb->state |= TB_STATE_NO_FIT;
        return 0;
    };
    // Sizes are compared, not positions, so a frame that merely shifted passes. With a maximum of
    // 200 by 60, a width of 210 is refused unless the block grows freely.
    int32_t width = is.right - is.left, height = is.top - is.bottom;
    if (!(tb->state & TB_STATE_GROWS_FREELY) &&
        (width > m.right - m.left || height > m.top - m.bottom))
        return refuse();
    if ((tb->state & TB_STATE_KEEPS_HEIGHT) && (tb->state & TB_STATE_TYPING)) {
        if (height > m.top - m.bottom)
            return refuse();
        g_edit.pendingReport = 106;
    }
    // A wider line while typing is refused, which sends TBTypeChar to a new line: a frame going
    // from 120 to 126 wide fails here. Other changes may raise 105, replacing a 106 set just
    // above.
    if (tb->state & TB_STATE_KEEPS_WIDTH) {
        if (width > was.right - was.left && (tb->state & TB_STATE_TYPING))
            return refuse();
        if (is.bottom < tb->boundsCache.bottom || is.bottom > was.bottom ||
            is.top > tb->boundsCache.top)
            g_edit.pendingReport = 105;
    }
    if (g_edit.pendingReport) {
        g_edit.pendingOld = was;
        g_edit.pendingNew = is;
        g_edit.pendingObject = object;
    }
    // Still set from the refusal while TBTypeChar takes the character back and retries; those
    // layouts are accepted without touching the frame on screen.
    if (tb->state & TB_STATE_NO_FIT) {
        if (update)
            *update = RECT{was.left, was.top, was.right, was.bottom};
        return 1;
    }
    GRContext* context = object->context;
    ViewContext* view = context ? context->view : nullptr;
    WORD colour = GRShapeOf(object)->style.fill.colour1;
    bool draws = view && ViewGetDC(view) && view->deviceTech != VIEW_DEVICE_METAFILE;
    int16_t result = 1;
    if (draws) {
        // The frame is XOR: drawing it at the old edit rectangle takes it away.
        TBDrawEditFrame(context, object, &tb->editRect, colour, 0, 2);
        // With the flag set, both the old and new areas are filled whole and the strips left
        // behind are invalidated. Without it, TBEditFillDiff handles just the differences.
        if (flag) {
            TBDrawEditFrame(context, object, &was, colour, 1, 0);
            TBDrawEditFrame(context, object, &is, colour, 1, 0);
            bool any = false;
            auto drop = [&](GRRect strip) {
                if (strip.right <= strip.left || strip.top <= strip.bottom || !view->window)
                    return;
                // Grown by the same margin TBDrawEditFrame adds, or remains of the frame would
                // stay on screen.
                invalidate(view, (tb->state & TB_STATE_EDIT_MARGIN)
                                     ? TBInflateEditRect(context, strip)
                                     : strip);
                any = true;
            };
            // The four strips of the old frame outside the new one: left, right, above, below. If
            // the frame shrinks from 0..200 to 0..150 at the same height, the second strip is
            // 150..200 and the other three come out empty and are skipped.
            drop(GRRect{was.left, was.top, std::min(was.right, is.left), was.bottom});
            drop(GRRect{std::max(was.left, is.right), was.top, was.right, was.bottom});
            drop(GRRect{was.left, was.top, was.right, std::max(was.bottom, is.top)});
            drop(GRRect{was.left, std::min(was.top, is.bottom), was.right, was.bottom});
            if (any) {
                g_edit.repaintDone = true;
                result = 0;
            }
        } else if (TBEditFillDiff(context, object, &was, &is, colour)) {
            g_edit.repaintDone = true;
        }
    }
    if (is.right == 0x7FFF || is.bottom == 0x7FFF)
        notify(object->context, TB_NOTIFY_EDIT_STATE, 4, object);
    // Stored before the frame is drawn again, so that the next call removes it at the place where
    // it was really drawn.
    tb->editRect = is;
    if (draws)
        TBDrawEditFrame(context, object, &tb->editRect, colour, 0, 2);
    // Widens the maximum to take in the new frame and makes it the object's bounds. m refers to
    // editMax itself, which works because each line reads just the side it is about to write.
    if (is.left < m.left || is.right > m.right || is.top > m.top || is.bottom < m.bottom) {
        tb->editMax.left = std::min(m.left, is.left);
        tb->editMax.right = std::max(m.right, is.right);
        tb->editMax.top = std::max(m.top, is.top);
        tb->editMax.bottom = std::min(m.bottom, is.bottom);
        object->bounds = tb->editMax;
        object->state2 |= GR_STATE2_STALE;
        ++tb->changes;
    }
    // Tells the host that the top edge moved; an old top of 0 sends nothing.
    if (is.top != was.top && was.top != 0)
        notify(object->context, TB_NOTIFY_EDIT_STATE, 1, object);
    return result;
}

namespace {

// Key input to the edited block; Tab comes here only in tab-navigation mode.
int editKey(GRContext* context, UINT key, int modifiers, bool tabNavigation) {
    GRObject* object = context && context->view ? context->view->editObject : nullptr;
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    TEText* text = tb->text;
    // Modifier bits: 8 is Ctrl, 4 is Shift. TBToolKey also uses 1 to mark character input.
    bool ctrl = modifiers & 8, shift = modifiers & 4;
    struct Move {
        UINT key;
        // Move unit with Ctrl, move unit without it, and direction. Ctrl+Left looks up 3 and 0, so
        // the caret goes back by unit 3, the same unit Ctrl+Delete removes.
        int ctrlKind, kind, forward;
    } static const kMoves[] = {
        {VK_END, 7, 2, 1},   {VK_HOME, 7, 2, 0}, {VK_LEFT, 3, 0, 0},
        {VK_RIGHT, 3, 0, 1}, {VK_UP, 4, 1, 0},   {VK_DOWN, 4, 1, 1},
    };
    // Hidden while the text or caret changes; each way out below shows it again.
    TEShowCaret(text, 0);
    // Kept out of the table because its direction depends on Shift.
    Move tab{VK_TAB, 3, 0, shift ? 0 : 1};
    const Move* move = key == VK_TAB ? &tab : nullptr;
    for (const Move& m : kMoves)
        if (m.key == key)
            move = &m;
    if (move) {
        // In tab navigation the host is offered the key first, as 9; if it takes it, the caret
        // does not move.
        if (key == VK_TAB && tabNavigation && notify(context, TB_NOTIFY_UNUSED_KEY, 9, object)) {
            TEShowCaret(text, 1);
            return 1;
        }
        int kind = ctrl ? move->ctrlKind : move->kind;
        // Shift extends the selection, except for Tab where it turns back.
        int collapse = shift && key != VK_TAB ? 0 : 1;
        bool moved = false;
        // Bit 1 of state2 blocks Ctrl moves. The caret then counts as not moved, so the key is
        // offered to the host below.
        if (!ctrl || !(tb->state2 & 1))
            moved = TEMoveCaret(text, kind, move->forward, collapse) != 0;
        TEShowCaret(text, 1);
        TBReportCaretLevel(context);
        // A key that could not move the caret goes to the host, for example Right at the end of
        // the text; Tab is offered as the arrow it stands for. If the host takes it, the reports
        // on this block are skipped.
        UINT offered = key == VK_TAB ? UINT(shift ? VK_LEFT : VK_RIGHT) : key;
        if (!moved && notify(context, TB_NOTIFY_UNUSED_KEY, static_cast<GRParam>(offered), object))
            return 1;
        TBReportSelAttrs(object);
        TBScrollCaretIntoView(object, kind == 0);
        TBReportCaretStyle(context, object);
        return 1;
    }
    // Styles are unified forwards first, since the deletion may join the caret's text with what
    // follows. Delete with Shift falls through and just refreshes the reports.
    if (key == VK_DELETE && !shift) {
        TBUnifyParaStyle(object, 1);
        TEDelete(text, ctrl ? 3 : 0, 1);
        TBReportSelAttrs(object);
        sendPending(context);
        tb->modified = 1;
        ++tb->changes;
    }
    TBReportCaretStyle(context, object);
    TEShowCaret(text, 1);
    TBReportCaretLevel(context);
    TBScrollCaretIntoView(object, 0);
    return 1;
}

} // namespace

int TBEditKey(GRContext* context, UINT key, int modifiers) {
    return editKey(context, key, modifiers, false);
}

// Sorts input into key releases, characters and other keys. A 2 comes from TBEditChar and means
// the edit has ended, so the caller must stop treating the block as active.
int TBToolKey(GRContext* context, const TBToolInput* input, int tabNavigation) {
    GRObject* object = context && context->view ? context->view->editObject : nullptr;
    GRClassTextBlock* tb = TBOf(object);
    g_edit.typed = false;
    if (tb == nullptr || tb->text == nullptr || input == nullptr)
        return 1;
    if (input->message == WM_KEYUP) {
        // Acts on release because a held key repeats its press messages but is released once.
        // Insert with Shift or Ctrl does not toggle.
        if (input->key == VK_INSERT && !(input->modifiers & (4 | 8))) {
            g_edit.insertMode = !g_edit.insertMode;
            TEShowCaret(tb->text, 0);
            TESetInsertMode(tb->text, g_edit.insertMode ? 1 : 0);
            TEShowCaret(tb->text, 1);
        }
        return 1;
    }
    bool character = input->modifiers & 1;
    if (!character)
        return editKey(context, input->key, input->modifiers, tabNavigation != 0);
    // In tab navigation a Tab that arrives as a character moves the caret or goes to the host;
    // otherwise TBEditChar would insert it or change the level.
    if (input->character == 9 && tabNavigation)
        return editKey(context, VK_TAB, input->modifiers, true);
    return TBEditChar(context, input->character, input->modifiers);
}

int TBEditChar(GRContext* context, int c, int modifiers) {
    GRObject* object = context && context->view ? context->view->editObject : nullptr;
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    TEText* text = tb->text;
    bool ctrl = modifiers & 8, shift = modifiers & 4;
    TEShowCaret(text, 0);
    if (ctrl) {
        switch (c) {
        // Ctrl+letter reaches a window as a control code: 'J' - '@' is 74 - 64 = 10. The plain
        // letters are accepted as well, for callers that pass the key itself. Ctrl+Enter also
        // produces 10 and so lands here.
        case 'J' - '@':
        case 'J':
        case 'j':
            TBUnifyParaStyle(object, 1);
            TBTypeChar(context, object, 2, 1);
            break;
        case 8:
            TEDelete(text, 3, 0);
            break;
        case 'C' - '@':
        case 'C':
        case 'c':
            TBSetRunAttr(object, 420, 1, 1, 0);
            break;
        case 'R' - '@':
        case 'R':
        case 'r':
            TBSetRunAttr(object, 420, 2, 1, 0);
            break;
        case 'L' - '@':
        case 'L':
        case 'l':
            TBSetRunAttr(object, 420, 3, 1, 0);
            break;
        case '[':
        case ']':
            TBShiftLevel(tb, c == '[' ? -1 : 1);
            TBReportCaretStyle(context, object);
            break;
        default:
            break;
        }
        TEShowCaret(text, 1);
        return 1;
    }
    int result = 1;
    switch (c) {
    // Looks backwards for the style, because Backspace joins the caret's text with what stands
    // before it.
    case 8:
        TBUnifyParaStyle(object, 0);
        TEDelete(text, 0, 0);
        TBReportSelAttrs(object);
        break;
    case 10:
    case 13:
        // Shift+Enter closes the edit like Escape does; both keep the typed text. They return at
        // once, as the caret must not be shown again on a deactivated text.
        if (shift) {
            TBEndEdit(context);
            return 2;
        }
        if (!TEIsSelEmpty(text))
            TBUnifyParaStyle(object, 1);
        TBTypeChar(context, object, 1, 1);
        break;
    case 9: {
        // With a bare caret, Tab changes the paragraph's level, and Shift+Tab goes the other way.
        // With a range selected it types break 3 instead.
        bool caretInPara = TEIsSelEmpty(text) || TEGetTextLength(text) == 0;
        if (caretInPara) {
            TBShiftLevel(tb, shift ? -1 : 1);
            notify(context, TB_NOTIFY_EDIT_STATE, 2, object);
        } else {
            TBUnifyParaStyle(object, 1);
            TBTypeChar(context, object, 3, 1);
        }
        break;
    }
    case 27:
        TBEndEdit(context);
        return 2;
    default:
        TBTypeChar(context, object, c, 0);
        break;
    }
    TEShowCaret(text, 1);
    RECT b{};
    TEGetBounds(text, &b);
    // The host is first given the text's new bottom; if it answers nonzero, a second report
    // follows with the character that was typed.
    if (notify(context, TB_NOTIFY_ASK_BOTTOM_MOVED, b.bottom, object))
        notify(context, TB_NOTIFY_BOTTOM_MOVED, c, object);
    TBReportCaretLevel(context);
    TBScrollCaretIntoView(object, 1);
    tb->modified = 1;
    ++tb->changes;
    return result;
}

// Leaves room for half a handle, rounded up, plus one pixel on each side. With 7-pixel handles and
// one unit per pixel that is 4 + 1 = 5. Top is raised and bottom lowered because y grows upwards;
// without a view the rectangle comes back unchanged.
GRRect TBInflateEditRect(GRContext* context, const GRRect& r) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return r;
    int32_t p = ViewDevToLogDist(view, 1);
    int32_t dx = ViewDevToLogDist(view, (view->handleSize.x + 1) / 2) + p;
    int32_t dy = ViewDevToLogDist(view, (view->handleSize.y + 1) / 2) + p;
    return GRRect{r.left - dx, r.top + dy, r.right + dx, r.bottom - dy};
}

// Two separate jobs: fill paints the area in the given colour, mode 2 draws the dotted XOR frame,
// which needs the edit margin bit. Frame calls must come in pairs with the same rectangle and the
// same margin bit, or a stray frame is left behind.
void TBDrawEditFrame(GRContext* context, GRObject* object, const GRRect* rect, WORD colour,
                     int fill, int mode) {
    GRClassTextBlock* tb = TBOf(object);
    ViewContext* view = context ? context->view : nullptr;
    HDC dc = view ? ViewGetDC(view) : nullptr;
    if (tb == nullptr || rect == nullptr || dc == nullptr)
        return;
    int32_t p = ViewDevToLogDist(view, 1);
    GRRect r = (tb->state & TB_STATE_EDIT_MARGIN) ? TBInflateEditRect(context, *rect) : *rect;
    if (fill) {
        GRLineAttr line{colour, 1, 8, 0};
        GRFillAttr brush{colour, colour, 16};
        GRSelectLineFill(view, 1, 0, &line, 0);
        GRSelectLineFill(view, 4, 0, &brush, 0);
        RoundRect(dc, r.left + p, r.top - p, r.right, r.bottom, 0, 0);
    }
    if (mode == 2 && (tb->state & TB_STATE_EDIT_MARGIN)) {
        // The dotted frame in XOR, so that drawing it again takes it away.
        GRLineAttr line{0, 1, 7, 0};
        ViewBeginXor(view);
        GRSelectLineFill(view, 1, 0, &line, 1 | 2);
        RoundRect(dc, r.left + p, r.top - p, r.right - p, r.bottom + p, 0, 0);
        view->xorActive = false;
    }
}

// The object's handle positions on its rectangle grown by d each way; any
// other handle number answers the rectangle's own top-left corner.
void TBHandlePos(int handle, const GRRect* r, GRPoint* out, int32_t d) {
    if (r == nullptr || out == nullptr)
        return;
    if (handle < 0 || handle > 9) {
        *out = {r->left, r->top};
        return;
    }
    GRRect grown{r->left - d, r->top + d, r->right + d, r->bottom - d};
    SelHandlePos(handle, &grown, out);
}

// All four edges count as inside, and bottom is the smaller y. A null rectangle contains no point.
int TBPtInRect(const GRRect* r, GRPoint p) {
    return r && r->left <= p.x && p.x <= r->right && r->bottom <= p.y && p.y <= r->top ? 1 : 0;
}

int TBHitHandle(GRContext* context, const GRRect* rect, GRPoint point, DWORD mask, int32_t d) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr || rect == nullptr)
        return 0;
    int handle = SelHandleFromPoint(context, rect);
    view->currentHandle = static_cast<WORD>(handle);
    // Bit handle - 1 of the mask permits the handle, so handle 3 needs mask value 4. The point
    // must then lie within half a handle of its position on the grown rectangle; half sizes are at
    // least 1, so tiny handles can still be hit.
    if (handle >= 1 && handle <= 9 && (mask & (DWORD{1} << (handle - 1)))) {
        GRPoint at{};
        TBHandlePos(handle, rect, &at, d);
        int32_t hx = std::max<int32_t>(1, view->handleLogSize.x / 2);
        int32_t hy = std::max<int32_t>(1, view->handleLogSize.y / 2);
        if (std::abs(point.x - at.x) <= hx && std::abs(point.y - at.y) <= hy)
            return 1;
    }
    // On a miss no handle stays current; on a hit currentHandle keeps the number for the caller.
    view->currentHandle = 0;
    return 0;
}

// The strips between two edit rectangles: those the text grew into are
// filled, those it left are invalidated so that what lies under them is
// painted again.
int TBEditFillDiff(GRContext* context, GRObject* object, const GRRect* old, const GRRect* now,
                   WORD colour) {
    GRClassTextBlock* tb = TBOf(object);
    ViewContext* view = context ? context->view : nullptr;
    if (tb == nullptr || view == nullptr || old == nullptr || now == nullptr)
        return 0;
    bool invalidated = false;
    auto fill = [&](GRRect r) {
        if (r.right > r.left && r.top > r.bottom)
            TBDrawEditFrame(context, object, &r, colour, 1, 0);
    };
    auto drop = [&](GRRect r) {
        if (r.right <= r.left || r.top <= r.bottom || view->window == nullptr)
            return;
        invalidate(view, (tb->state & TB_STATE_EDIT_MARGIN) ? TBInflateEditRect(context, r) : r);
        invalidated = true;
    };
    const GRRect& o = *old;
    const GRRect& n = *now;
    // If the frame grows from 0..200 by 100..40 to 0..260 by 100..20, the right strip
    // {200,100,260,20} and the lower strip {0,40,260,20} are filled, and nothing is invalidated.
    if (n.left < o.left)
        fill(GRRect{n.left, n.top, o.left, n.bottom});
    else if (n.left > o.left)
        drop(GRRect{o.left, o.top, n.left, o.bottom});
    if (n.right > o.right) {
        fill(GRRect{o.right, n.top, n.right, n.bottom});
    } else if (n.right < o.right) {
        drop(GRRect{n.right, o.top, o.right, o.bottom});
        // When a wrapped block narrows, the area out to the right edge of boundsCache is repainted
        // too, as it can reach further than the old frame.
        if (tb->wrapMode && tb->boundsCache.right > n.right)
            drop(GRRect{n.right, tb->boundsCache.top, tb->boundsCache.right,
                        tb->boundsCache.bottom});
    }
    if (n.top > o.top)
        fill(GRRect{n.left, n.top, n.right, o.top});
    else if (n.top < o.top)
        drop(GRRect{o.left, o.top, o.right, n.top});
    if (n.bottom < o.bottom)
        fill(GRRect{n.left, o.bottom, n.right, n.bottom});
    else if (n.bottom > o.bottom)
        drop(GRRect{o.left, n.bottom, o.right, o.bottom});
    return invalidated ? 1 : 0;
}

int TBCaretPos(HWND window, POINT* out) {
    if (window == nullptr || out == nullptr)
        return 0;
    HDC dc = GetDC(window);
    POINT p{};
    BOOL ok = GetCaretPos(&p);
    // GetCaretPos answers in client coordinates; this converts them by the mapping of the window's
    // DC. A DC fresh from the system has the default mapping, which leaves them as they are.
    if (ok && dc)
        DPtoLP(dc, &p, 1);
    if (dc)
        ReleaseDC(window, dc);
    if (!ok)
        return 0;
    *out = p;
    return 1;
}

// Does not scroll by itself: it tells the host how far the caret lies outside the client area, at
// most once per axis. Distances are positive: with a client width of 400, a caret at 430 reports
// 30 and one at -12 reports 12.
void TBScrollCaretIntoView(GRObject* object, int afterTyping) {
    GRContext* context = object ? object->context : nullptr;
    ViewContext* view = context ? context->view : nullptr;
    POINT p{};
    RECT client{};
    if (view == nullptr || !TBCaretPos(view->window, &p) || !GetClientRect(view->window, &client))
        return;
    auto report = [&](UINT code, int32_t direction, int32_t distance) {
        // Lives for the length of the call, so the host must read it before returning.
        TBScrollReport r{direction, distance};
        notify(context, code, reinterpret_cast<GRParam>(&r), object);
    };
    if (p.x < client.left)
        report(TB_NOTIFY_CARET_OUTSIDE_X, afterTyping ? TB_CARET_LEFT_TYPED : TB_CARET_LEFT, -p.x);
    else if (p.x > client.right)
        report(TB_NOTIFY_CARET_OUTSIDE_X, afterTyping ? TB_CARET_RIGHT_TYPED : TB_CARET_RIGHT,
               p.x - client.right);
    if (p.y > client.bottom)
        report(TB_NOTIFY_CARET_OUTSIDE_Y, TB_CARET_BELOW, p.y - client.bottom);
    else if (p.y < client.top)
        report(TB_NOTIFY_CARET_OUTSIDE_Y, TB_CARET_ABOVE, -p.y);
}

// Moves the caret to the end of the text and goes through TBTypeChar, so the growth rules apply
// and the break may be refused like any typed one.
void TBInsertBreakAtEnd(GRObject* object, int kind) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TEMoveCaret(tb->text, 7, 1, 1);
    TBTypeChar(object->context, object, kind, 1);
    ++tb->changes;
    tb->modified = 1;
    GRSetChanged(object->context, object, 1);
}

// Same deletion as the plain Delete key in editKey, but without its reports to the host.
void TBDeleteForward(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TBUnifyParaStyle(object, 1);
    TEShowCaret(tb->text, 0);
    TEDelete(tb->text, 0, 1);
    TEShowCaret(tb->text, 1);
}

void TBStartSelect(GRObject* object, POINT point, int start) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    // A press on a bullet starts dragging the paragraph, anywhere else it starts a selection; the
    // drag state of 1 or 0 records which one is under way.
    if (TEHitBullet(tb->text, point)) {
        TEBeginParaDrag(tb->text, point, 1, tb->levels[0]);
        TESetDragState(tb->text, 1);
        return;
    }
    TESelectAtPoint(tb->text, 0, point, start);
    TESetDragState(tb->text, 0);
}

// The front-most object from `start` on whose hit test takes the point.
GRObject* TBPickText(GRContext* context, GRPoint point, GRObject* start) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return nullptr;
    // Hit tests use the view's mouse point and record the last hit.
    GRPoint savedMouse = view->mouseLog;
    GRObject* savedHit = view->lastHit;
    view->mouseLog = point;
    int32_t sx = std::max<int32_t>(1, view->handleLogSize.x / 2);
    int32_t sy = std::max<int32_t>(1, view->handleLogSize.y / 2);
    // The pick area reaches half a handle, at least 1 unit, to each side of the point, so a near
    // miss still counts.
    GRRect pick{point.x - sx, point.y + sy, point.x + sx, point.y - sy};
    GRObject* hit = nullptr;
    for (GRObject* o = start; o && hit == nullptr; o = o->next)
        if (GRHitTest(context, o, &pick, 0))
            hit = o;
    // Put back so that a trial pick does not change what the view takes as the mouse position or
    // last hit.
    view->mouseLog = savedMouse;
    view->lastHit = savedHit;
    // The first object hit decides. If it is neither text nor a table the answer is null, even
    // with a text block lying behind it.
    if (hit && GRIsText(hit)) {
        if (TEText* text = TBGetEngine(hit)) {
            RECT bounds{};
            TEGetBounds(text, &bounds);
        }
        return hit;
    }
    return hit && hit->classId == GR_CLASS_TABLE ? hit : nullptr;
}

// The point's coordinates go to the engine unconverted. Style and attributes are reported
// afterwards, since both are read from the new caret position.
void TBSetEditCaret(GRContext* context, GRObject* object, GRPoint point) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TESelectAtPoint(tb->text, 0, POINT{point.x, point.y}, 1);
    TBReportCaretStyle(context, object);
    TBReportSelAttrs(object);
}
