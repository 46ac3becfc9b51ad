// The text block's frame, geometry and painting: the engine's frame kept in
// step with the corners (anchor point, wrap width, rotation), the frame
// grown to the laid-out text, bounds, scaling, rotation, painting, hit
// testing, the engine bracket and the replacement of the whole text.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"

#include "objects/core/port/port_text_state.h"

#include "shell/coord_transform.h"
#include "shell/geometry_utils.h"
#include "shell/preferences.h"

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdlib>

namespace {

// Degrees in one radian. Rotations are stored in tenths of a degree, so angle * kDegrees * 10
// turns radians into stored units, and rotation / 10.0 / kDegrees turns them back.
constexpr double kDegrees = 57.2957795128;
constexpr int kNoLineStyle = 8;

// The sum is taken in 64 bits so that two large coordinates cannot overflow; the halves truncate
// towards zero, so -3 and 0 give -1.
GRPoint mid(GRPoint a, GRPoint b) {
    return GRPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                   static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// While a text block paints, the DC the page is painted into. The engine
// redraws lines through an off-screen bitmap it clears first; on a page the
// bitmap starts as a copy of what the page shows beneath instead (its
// background and the frame's fill, none when hollow), so that the text
// lands over the page rather than in an opaque box of the background colour.
HDC gPageDC = nullptr;

// Maps a logical rectangle to device units. The corners are sorted afterwards because a mapping
// with y upwards swaps top and bottom, and the caller subtracts them to get a size.
RECT deviceRect(HDC dc, const RECT& r) {
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    LPtoDP(dc, p, 2);
    return RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                std::max(p[0].y, p[1].y)};
}

// Installed by TBPaint as the engine's erase callback for the length of one draw. The rectangle
// arrives in logical units, and outside a TBPaint call gPageDC is null, which makes this do
// nothing.
void copyPageBeneath(HWND, HDC dc, const RECT* rect) {
    // On the page itself there is nothing to clear: it was painted beneath.
    if (!gPageDC || !dc || !rect || dc == gPageDC)
        return;
    // Both conversions must come before the mapping modes are reset below, since each depends on
    // its DC's current mapping.
    RECT from = deviceRect(gPageDC, *rect);
    RECT to = deviceRect(dc, *rect);
    int savedPage = SaveDC(gPageDC);
    int savedDC = SaveDC(dc);
    // With MM_TEXT and zero origins, logical units equal device pixels on both DCs, so the device
    // rectangles can be used directly and BitBlt copies pixel for pixel.
    for (HDC d : {gPageDC, dc}) {
        SetMapMode(d, MM_TEXT);
        SetWindowOrgEx(d, 0, 0, nullptr);
        SetViewportOrgEx(d, 0, 0, nullptr);
    }
    // The size comes from the destination; the source rectangle contributes only its upper left
    // corner.
    BitBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, gPageDC, from.left,
           from.top, SRCCOPY);
    RestoreDC(dc, savedDC);
    RestoreDC(gPageDC, savedPage);
}

// Rotates the points in place about the centre, angle in radians. The centre is passed by value,
// so it stays fixed even if the caller takes it from the array being rewritten.
void rotatePoints(GRPoint* points, int n, GRPoint centre, double angle) {
    std::vector<POINT> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = POINT{points[i].x, points[i].y};
    GeoRotatePoints(POINT{centre.x, centre.y}, angle, static_cast<WORD>(n), in.data(), out.data());
    for (int i = 0; i < n; ++i)
        points[i] = GRPoint{out[i].x, out[i].y};
}

GRRect textBounds(GRClassTextBlock* tb) {
    RECT r{0, 0, 0, 0};
    TEGetBounds(tb->text, &r);
    return GRRect{r.left, r.top, r.right, r.bottom};
}

} // namespace

// Derives the anchor and frame size from the shape's corners and hands rotation and anchor to the
// engine. It works on a copy of the corners and never writes them back, so call it after any step
// that moves corners, rotation or anchor modes.
void TBUpdateFrame(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || tb->text == nullptr)
        return;
    TESetRotation(tb->text, tb->rotation);
    GRPoint c[4] = {s->corners[0], s->corners[1], s->corners[2], s->corners[3]};
    ViewContext* view = viewOf(context);
    if (tb->wrapMode == 0 && tb->rotation == 0 && GRHasLineWidth(view, s->style.line.width)) {
        POINT p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = POINT{c[i].x, c[i].y};
        RECT b;
        GeoBoundPoints(p, 4, &b);
        int32_t half = GRLineWidth(view, s->style.line.width) / 2;
        // Logical rectangles here keep top >= bottom.
        GRRect r{std::min(b.left, b.right) + half, std::max(b.top, b.bottom) - half,
                 std::max(b.left, b.right) - half, std::min(b.top, b.bottom) + half};
        DrawRectToPoints(&r, c);
    }
    // c[0] (left, bottom), c[1] (right, bottom), c[2] (right, top), c[3] (left, top).
    static const int kPick[3][3][2] = {
        {{2, 2}, {3, 3}, {2, 3}},
        {{1, 1}, {0, 0}, {0, 1}},
        {{1, 2}, {3, 0}, {0, 2}},
    };
    // The table row is the vertical anchor (0 top, 1 bottom, 2 middle) and the column the
    // horizontal one (0 right, 1 left, 2 centre). Values out of range fall back to top and left,
    // which also keeps the table index valid.
    int v = tb->vAnchor >= 0 && tb->vAnchor <= 2 ? tb->vAnchor : 0;
    int h = tb->hAnchor >= 0 && tb->hAnchor <= 2 ? tb->hAnchor : 1;
    // Averaging a corner with itself gives that corner, and averaging two gives an edge's middle
    // or the centre: v = 0, h = 2 picks corners 2 and 3, the middle of the top edge.
    tb->anchor = mid(c[kPick[v][h][0]], c[kPick[v][h][1]]);
    // Measured on the local copy, so the line inset above is already taken off. TBFitFrame
    // compares both values with the text bounds to decide whether the frame must grow.
    tb->frameWidth = c[2].x - c[3].x;
    tb->frameHeight = c[2].y - c[1].y;
    // Underlines the port draws itself sit at the distance the user chose.
    if (view && view->port)
        GPSetUnderlineOffset(view->port, static_cast<int32_t>(PrefGetLong(PREF_CONSTANT_UNDERLINE)));
    TESetAnchorPoint(tb->text, POINT{tb->anchor.x, tb->anchor.y});
}

// Sets the wrap width and switches wrapping on or off as needed. -1 means the length of the
// frame's bottom edge, -2 the present text width, 0 no wrapping, and other values are taken as a
// width.
void TBSetWrapWidth(GRContext* context, GRObject* object, int32_t w) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || tb->text == nullptr)
        return;
    // A non-zero count is what makes the next TBUpdateLayout refit the frame.
    ++tb->changes;
    if (w == -1) {
        w = DrawDistance(s->corners[0], s->corners[1]);
    } else if (w == -2) {
        GRRect t = textBounds(tb);
        w = t.right - t.left;
    }
    if (w == 0 && tb->wrapMode) {
        tb->wrapMode = 0;
        intptr_t quad = 0;
        if (tb->levels[0])
            TEGetStyleAttr(tb->levels[0], &quad, kTEQuadmode);
        // The text's alignment decides which side stays put once wrapping is off: 0 and 4 anchor
        // left (1), 1 anchors right (0), and 2 anchors at the centre (2).
        tb->hAnchor = (quad == 0 || quad == 4) ? 1 : quad == 1 ? 0 : quad == 2 ? 2 : 0;
        GRRect t = textBounds(tb);
        // The corners take the text's bounds before TBUpdateFrame runs, because that call computes
        // the new anchor from them using the hAnchor just chosen.
        DrawRectToPoints(&t, s->corners);
        TBUpdateFrame(context, object);
        TESetHAnchor(tb->text, tb->hAnchor);
        // A zero width makes the width test in TBFitFrame succeed for any text with a positive
        // width, so the frame is rebuilt round the unwrapped text.
        tb->frameWidth = 0;
    } else if (w != 0 && !tb->wrapMode) {
        tb->wrapMode = 1;
        // When wrapping is switched on again the remembered width takes precedence over the
        // argument: with 3000 remembered, a call with 2000 wraps at 3000.
        if (tb->lastWrapWidth)
            w = tb->lastWrapWidth;
        tb->hAnchor = 1;
        TESetHAnchor(tb->text, 1);
        TBUpdateFrame(context, object);
    }
    tb->wrapWidth = w;
    // Zero is not remembered, so the last real width survives while wrapping is off.
    if (w)
        tb->lastWrapWidth = w;
    // The engine keeps 16-bit widths; 0x7FFF stands for unlimited.
    TESetMinWidth(tb->text, static_cast<int16_t>(std::clamp<int32_t>(w, 0, 0x7FFF)));
}

// Grows the corners until they hold the laid-out text, and leaves them alone when the text already
// fits. Bounds t are the bare text and serve for the comparisons; r is t widened by the line and
// is what the corners receive.
void TBFitFrame(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || tb->text == nullptr)
        return;
    bool editing = (tb->state & TB_STATE_EDITING) != 0;
    // Each pass can only widen the frame, so two passes settle it.
    for (int pass = 0; pass < 2; ++pass) {
        GRRect t = textBounds(tb);
        GRRect r = t;
        const GRRect& e = tb->editRect;
        // An edit rectangle of all zeros counts as unset. Otherwise the frame is stretched
        // vertically to cover it as well; since top >= bottom here, the smaller bottom and the
        // larger top win.
        if (editing && (e.left || e.top || e.right || e.bottom)) {
            if (e.bottom < r.bottom)
                r.bottom = e.bottom;
            if (e.top > r.top)
                r.top = e.top;
        }
        GRInflateByLine(context, s->style.line.width, &r);
        // Tenths of a degree to radians: 900 becomes 90 degrees, about 1.5708.
        double angle = tb->rotation / 10.0 / kDegrees;
        bool again = false;
        if (tb->frameWidth < t.right - t.left) {
            // Text on a path covers the area along the path, not its lines.
            GRRect alongPath{};
            if (tb->pathText && tb->rotation == 0 && !editing && TBPathBounds(object, &alongPath)) {
                DrawRectToPoints(&alongPath, s->corners);
            } else {
                // The corners are laid out upright first and then turned about the anchor. During
                // editing the frame stays upright.
                DrawRectToPoints(&r, s->corners);
                if (tb->rotation && !editing)
                    rotatePoints(s->corners, 4, tb->anchor, angle);
            }
            if (tb->wrapMode) {
                tb->frameWidth = t.right - t.left;
                // frameWidth already equals the text width, so this call only passes the new width
                // on; wrapMode is set, so neither switching branch runs. The text may then break
                // differently, hence the second pass with fresh bounds.
                TBSetWrapWidth(context, object, tb->frameWidth);
                again = true;
            }
        }
        // Height is checked only when no further pass is due, because a new wrap width can change
        // the number of lines.
        if (!again && tb->frameHeight < t.top - t.bottom) {
            DrawRectToPoints(&r, s->corners);
            if (tb->rotation && !editing)
                rotatePoints(s->corners, 4, tb->anchor, angle);
            tb->frameHeight = t.top - t.bottom;
        }
        if (!again)
            break;
    }
    // Cleared after the loop because TBSetWrapWidth counts a change of its own; clearing earlier
    // would leave the block marked for another fit.
    tb->changes = 0;
    TBUpdateFrame(context, object);
}

// Refits only when changes have been counted since the last fit, so it is cheap to call
// repeatedly.
void TBUpdateLayout(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->changes == 0)
        return;
    GRMarkChanged(context, object, 1);
    TBFitFrame(context, object);
}

// Shrinks the frame to its anchor point so that the next TBFitFrame rebuilds it. It does not raise
// the change count, so TBUpdateLayout refits only if something else has counted a change.
void TBCollapseFrame(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr)
        return;
    for (GRPoint& c : s->corners)
        c = tb->anchor;
    tb->frameWidth = 0;
}

// More than a query: it brings a stale layout up to date, may refit the frame and rewrite the
// corners, and refreshes boundsCache, which TBHitTest relies on.
GRParam TBGetBounds(GRContext* context, GRObject* object, GRRect* out) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr)
        return 0;
    if (tb->layoutFlags & TB_LAYOUT_STALE) {
        if (tb->pathText)
            TESetPathText(tb->text, tb->pathText);
        // Reapplying the stored width also counts a change, so outside editing the TBUpdateLayout
        // call below is sure to refit.
        TBSetWrapWidth(context, object, tb->wrapWidth);
        tb->layoutFlags &= static_cast<BYTE>(~TB_LAYOUT_STALE);
    }
    GRParam result = 1;
    if (tb->state & TB_STATE_EDITING) {
        GRRect r = tb->editRect;
        ViewContext* view = viewOf(context);
        bool outside = (s->flags & GR_SHAPE_LINE_OUTSIDE) && s->style.roundness == 0 &&
                       (s->style.line.style & 0x0F) != kNoLineStyle;
        if (outside && GRHasLineWidth(view, s->style.line.width)) {
            // A square line drawn outside the edit area lies wholly beyond it.
            int32_t full = GRLineWidth(view, s->style.line.width);
            // The whole line width is added on each side, with top going up and bottom down: a
            // line of 20 turns top 500, bottom 100 into 520 and 80.
            r = GRRect{r.left - full, r.top + full, r.right + full, r.bottom - full};
        } else {
            GRInflateByLine(context, s->style.line.width, &r);
        }
        if (out)
            *out = r;
    } else {
        TBUpdateLayout(context, object);
        GRRect r{};
        if (tb->pathText && TBPathBounds(object, &r)) {
            // The text runs along the path: the frame is what it covers.
            GRInflateByLine(context, s->style.line.width, &r);
            DrawRectToPoints(&r, s->corners);
            result = 1;
        } else {
            result = GRShapeProc(GRM_GETBOUNDS, context, object, reinterpret_cast<GRParam>(&r), 0);
        }
        if (out)
            *out = r;
    }
    // The cache is built from the corners rather than from the rectangle returned, so during
    // editing the two can differ.
    POINT p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = POINT{s->corners[i].x, s->corners[i].y};
    RECT b;
    GeoBoundPoints(p, 4, &b);
    tb->boundsCache = GRRect{b.left, b.top, b.right, b.bottom};
    return result;
}

// Scales the frame through the shape handler, then the fonts by the ratio of sizes before and
// after. For GRM_SCALE, p1 points to three points: the fixed origin, a reference point and where
// that point goes.
GRParam TBScale(GRContext* context, GRObject* object, UINT message, GRParam p1, GRParam p2) {
    GRClassShape* s = GRShapeOf(object);
    GRClassTextBlock* tb = TBOf(object);
    if (s == nullptr || tb == nullptr)
        return 0;
    // The old size has to be measured before GRShapeProc runs, since that call may move the
    // corners.
    int32_t oldSize = 0;
    if (message == GRM_SCALE && p1) {
        const auto* pts = reinterpret_cast<const GRPoint*>(p1);
        oldSize = DrawDistance(pts[0], pts[1]);
    } else {
        oldSize = std::abs(DrawDistance(s->corners[0], s->corners[3]));
    }
    GRParam r = GRShapeProc(message, context, object, p1, p2);
    int32_t newSize = 0;
    if (message == GRM_SCALE && p1) {
        const auto* pts = reinterpret_cast<const GRPoint*>(p1);
        newSize = DrawDistance(pts[0], pts[2]);
        TBPathScale(object, pts);
        // Keep the corner order of an unmirrored frame.
        if ((pts[1].x - pts[0].x) * int64_t(pts[2].x - pts[0].x) < 0) {
            std::swap(s->corners[0], s->corners[1]);
            std::swap(s->corners[2], s->corners[3]);
        }
        if ((pts[1].y - pts[0].y) * int64_t(pts[2].y - pts[0].y) < 0) {
            std::swap(s->corners[0], s->corners[3]);
            std::swap(s->corners[1], s->corners[2]);
        }
    }
    TBUpdateFrame(context, object);
    // A handle drag has no scale points, so the new size is the left edge's length, matching how
    // the old size was measured.
    if (message == GRM_DRAGHANDLE)
        newSize = DrawDistance(s->corners[0], s->corners[3]);
    TBScaleFonts(context, object, oldSize, newSize);
    return r;
}

// The option lives in the view's class data slot, with the number stored in the pointer itself; it
// applies to the view's text blocks as a whole and must not be dereferenced.
int TBScaleFontsOption(const GRContext* context) {
    return context && context->view && context->view->classData[GR_CLASS_TEXTBLOCK] ? 1 : 0;
}

void TBSetScaleFontsOption(GRContext* context, int on) {
    if (context && context->view)
        context->view->classData[GR_CLASS_TEXTBLOCK] =
            reinterpret_cast<void*>(intptr_t(on ? 1 : 0));
}

// Adds an angle in radians to a rotation in tenths of a degree, rounding the step to whole
// degrees. For 0.3 the step is 172 tenths, rounded to 170; added to 3500 that gives 3670, which
// wraps to 70.
int16_t TBRotationAfter(int16_t rotation, double angle) {
    int t = static_cast<int16_t>(std::trunc(angle * kDegrees * 10 + 0.5));
    t = t < 0 ? (t - 5) / 10 * 10 : (t + 5) / 10 * 10;
    int r = rotation + t;
    if (r > 3600)
        r -= 3600;
    if (r < 0)
        r += 3600;
    // Exactly 3600 gets past the wrap above and becomes 0 here, as does anything under one degree.
    if (r < 10 || r >= 3600)
        r = 0;
    return static_cast<int16_t>(r);
}

GRParam TBRotate(GRContext* context, GRObject* object, UINT message, const GRPoint* centre,
                 double angle) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || centre == nullptr)
        return 0;
    double passed = angle;
    // Outside editing the angle is rounded to tenths of a degree before the shape sees it, and
    // only GRM_ROTATE changes the stored rotation. During editing the angle goes through untouched
    // and the rotation stays.
    if (!(tb->state & TB_STATE_EDITING)) {
        int16_t t = static_cast<int16_t>(std::trunc(angle * kDegrees * 10 + 0.5));
        passed = t / (kDegrees * 10);
        if (message == GRM_ROTATE)
            tb->rotation = TBRotationAfter(tb->rotation, angle);
    }
    // The angle is passed by address of a local, so the pointer is valid only during this call.
    GRParam r = GRShapeProc(message, context, object, reinterpret_cast<GRParam>(centre),
                            reinterpret_cast<GRParam>(&passed));
    if (message == GRM_ROTATE) {
        GRClassShape* s = GRShapeOf(object);
        if (tb->pathText && s) {
            // A path carries the rotation in its points.
            TBPathRotate(object, mid(s->corners[0], s->corners[2]), tb->rotation / 10.0 / kDegrees);
            // Zeroed once the path's points hold the turn, and before TBUpdateFrame passes the
            // rotation to the engine; otherwise the text would be turned twice.
            tb->rotation = 0;
        }
        TBUpdateFrame(context, object);
    }
    return r;
}

// Draws the edit frames if editing, then lets the engine draw with its port, erase callback and
// the view's tool state temporarily replaced. Everything replaced is put back at the end, so an
// early return must not be added in between.
void TBPaint(GRContext* context, GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    ViewContext* view = viewOf(context);
    GRClassShape* s = GRShapeOf(object);
    if ((tb->state & TB_STATE_EDITING) && view && view->deviceTech != VIEW_DEVICE_METAFILE && s) {
        object->bounds = tb->editRect;
        TBDrawEditFrame(context, object, &tb->editRect, s->style.fill.colour1, 1, 0);
        object->state2 |= GR_STATE2_STALE;
        RECT t{};
        TEGetBounds(tb->text, &t);
        GRRect frame{t.left, t.top, t.right, t.bottom};
        const GRRect& e = tb->editRect;
        // The second frame follows the text, but for wrapped text it becomes the edit rectangle as
        // soon as that sticks out on any side.
        if (tb->wrapMode && (e.left < frame.left || e.right > frame.right || e.top > frame.top ||
                             e.bottom < frame.bottom))
            frame = e;
        TBDrawEditFrame(context, object, &frame, s->style.fill.colour1, 0, 2);
    }
    WORD saved = view ? view->toolState : 0;
    if (view)
        view->toolState = TB_VIEW_SUPPRESS;
    // The engine draws into the DC the view paints into now.
    auto* textContext = context ? static_cast<TEContext*>(context->textContext) : nullptr;
    // The context's own text environment comes first, with the view's as the fallback. Without
    // either, the text is drawn with no redirection.
    TEEnv* env = textContext ? textContext->env : nullptr;
    if (!env && view)
        env = static_cast<TEEnv*>(view->textEnv);
    TEPort* port = env && env->platform ? env->platform->port : nullptr;
    HDC before = port ? port->primaryDC : nullptr;
    if (port && view && view->dc)
        port->primaryDC = view->dc;
    // The outer values are kept rather than reset to null, so a paint nested inside another hands
    // the page DC and callback back to the outer one.
    HDC outerPage = gPageDC;
    TEEraseProc outerErase = env ? env->erase : nullptr;
    bool outerRestores = env && env->eraseRestoresScreen;
    if (env && port && port->primaryDC) {
        gPageDC = port->primaryDC;
        env->erase = copyPageBeneath;
        // What lies beneath is the page itself: lines go straight onto it.
        env->eraseRestoresScreen = true;
    }
    TEDraw(tb->text, 0);
    if (env) {
        env->erase = outerErase;
        env->eraseRestoresScreen = outerRestores;
        gPageDC = outerPage;
    }
    if (port)
        port->primaryDC = before;
    if (view)
        view->toolState = saved;
}

// Returns a handle number, -2 for a hit on the block's body, the outline test's result, or 0 for a
// miss. Handles are tested first, so they win over the body they overlap.
GRParam TBHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || pick == nullptr)
        return 0;
    // Nine bits of the style flags, starting at bit 4, go to the handle test as its mask: flags
    // 0x1230 give 0x123.
    DWORD mask = (s->style.flags >> 4) & 0x1FF;
    if (int h = SelHitHandle(context, &tb->boundsCache, pick, mask))
        return h;
    if (context && context->view)
        context->view->currentHandle = 0;
    if (handlesOnly)
        return 0;
    int32_t width = GRLineWidth(viewOf(context), s->style.line.width);
    if (tb->state & TB_STATE_EDITING) {
        // During editing the view's mouse position is tested against the edit rectangle, not the
        // pick rectangle against the corners.
        GRPoint m = context && context->view ? context->view->mouseLog : GRPoint{0, 0};
        return TBPtInRect(&tb->editRect, m) ? -2 : 0;
    }
    if (DrawHitPolygon(context, s->corners, 4, pick, width))
        return -2;
    return DrawHitPolyline(context, s->corners, 4, pick, width, 1);
}

// Prepares the engine for an operation and restores it afterwards, as the flag bits ask. The steps
// run in the order written, whatever the bits: 0x2A saves the selection, hides the caret and
// deactivates; 0x51 restores the selection, activates and shows the caret.
int TBEngineBracket(GRObject* object, TEText** out, DWORD flags) {
    TEText* text = TBGetEngine(object);
    if (text == nullptr)
        return 0;
    int result = 0;
    if ((flags & 4) && out)
        *out = text;
    if (flags & 0x20) {
        TEOrientSel(text, 0);
        TEPushSel(text);
    }
    if (flags & 8)
        TEShowCaret(text, 0);
    if (flags & 2) {
        // The active state must be read before deactivating; it is the return value, so the caller
        // can tell whether to activate again. Without bit 2 the result is 0.
        result = TEIsActive(text);
        TEDeactivate(text);
    }
    if (flags & 0x40)
        TEPopSel(text);
    if (flags & 1)
        TEActivate(text);
    if (flags & 0x10)
        TEShowCaret(text, 1);
    return result;
}

namespace {

template <typename Replace>
int replaceText(GRObject* object, GRParam p2, bool hasText, Replace replace) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    uint32_t count = static_cast<uint32_t>(p2 & 0xFFFF);
    uint32_t flags = static_cast<uint32_t>(p2) & 0xFFFF0000u;
    int result = 0;
    if (flags == 0) {
        TEMoveCaret(tb->text, 7, 0, 1);
        result = TEDelete(tb->text, 7, 1);
    } else if (flags & 0x10000) {
        TEPushSel(tb->text);
    } else if (flags & 0x20000) {
        // Leaves the text untouched and returns the high word of the flags, so 0x20000 yields 2.
        return static_cast<int>(flags >> 16);
    }
    // With 0x10000 set the block counts as changed even when there is no text to insert; otherwise
    // both a text and a non-zero count are needed.
    if ((count && hasText) || (flags & 0x10000)) {
        if (hasText)
            replace(tb->text, count);
        ++tb->changes;
        tb->modified = 1;
    }
    // Pairs with the push above under the same flag, and nothing returns in between, so the
    // selection stack stays balanced.
    if (flags & 0x10000) {
        TEPopSel(tb->text);
        TEOrientSel(tb->text, 3);
        TEOrientSel(tb->text, 0);
    }
    return result;
}

} // namespace

// The lambda captures the text by reference, which is fine because replaceText calls it before
// returning and does not keep it.
int TBReplaceTextMb(GRContext*, GRObject* object, const char* text, GRParam p2) {
    return replaceText(object, p2, text != nullptr,
                       [&](TEText* t, uint32_t n) { TEReplaceTextMb(t, 0, text, n); });
}

int TBReplaceText(GRContext*, GRObject* object, const char16_t* text, GRParam p2) {
    return replaceText(object, p2, text != nullptr,
                       [&](TEText* t, uint32_t n) { TEReplaceText(t, 0, text, n); });
}
