// The bar, line and text arrays and the parts they share.
#include "objects/classes/prim_arrays.h"

#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/graduated_fills.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "shell/coord_transform.h"
#include "shell/debug_trace.h"
#include "shell/geometry_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Message parameters travel as plain integers, so each handler names the type it expects here.
// Nothing checks the type, so the sender and the case label must agree on what p1 and p2 point to.
template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// A null context gives a null view, which lets the drawing and measuring helpers share one test
// for having no view.
ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// A zero-filled copy of n values (zeros when source is null); null for n 0.
int16_t* copyValues(GRContext* context, const int16_t* source, int n, bool* failed) {
    // An empty array is not a failure: null comes back with the flag untouched. A line array of
    // one item asks for count - 1 = 0 gaps this way and is still created.
    if (n <= 0)
        return nullptr;
    auto* out = static_cast<int16_t*>(MMHeapAlloc(context->heap, size_t(n) * sizeof(int16_t), 1));
    // The flag is set on failure but not cleared on success, so a creator can make several copies
    // in a row and test it once at the end.
    if (out == nullptr) {
        *failed = true;
        return nullptr;
    }
    if (source)
        std::memcpy(out, source, size_t(n) * sizeof(int16_t));
    return out;
}

void freeValues(void* p) {
    if (p)
        MMHeapFree(p);
}

// The first word of a list is the number of entries that follow it. A null or empty list copies to
// null.
WORD* copyList(GRContext* context, const WORD* list) {
    WORD* out = nullptr;
    if (list && list[0])
        GRSetWordList(context, &out, 0xFFFF, list[0], list + 1);
    return out;
}

// Value arrays come in two shapes: one entry per item, or a single entry that all items share.
// perItem must match the way the array was allocated, since i is not checked against a length. A
// missing array reads as zero.
int16_t valueAt(const int16_t* values, bool perItem, int i) {
    if (values == nullptr)
        return 0;
    return perItem ? values[i] : values[0];
}

// Logical y grows upwards here, so top is the larger y and bottom the smaller. The points (10, 5)
// and (2, 20) give left 2, top 20, right 10, bottom 5.
GRRect normalised(GRPoint a, GRPoint b) {
    return GRRect{std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x), std::min(a.y, b.y)};
}

// The first rectangle replaces the accumulator instead of being merged with it. Otherwise the
// zero-filled start value would drag the origin into each result. The caller starts with any set
// to false and keeps passing the same variable.
void unite(GRRect& into, const GRRect& r, bool& any) {
    if (!any) {
        into = r;
        any = true;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.right = std::max(into.right, r.right);
    into.top = std::max(into.top, r.top);
    into.bottom = std::min(into.bottom, r.bottom);
}

// With a null buffer the answer is how many ids there are, so a caller can size the buffer and
// then ask again.
int lineFillIds(WORD* out) {
    if (out == nullptr)
        return GR_LINE_FILL_ID_COUNT;
    return GRLineFillAttrIds(out);
}

// Nine bits, 4 to 12 of the flag word, one for each handle that may be used. The flag word 0x2010
// gives the mask 1 here and the style 1 in handleStyle, which reads the two bits above.
DWORD handleMask(WORD flagWord) {
    return (flagWord >> 4) & 0x1FF;
}

// The result is 0 to 3. The code treats 0 as no handles and 3 as corner marks; other values go the
// ordinary handle route.
int handleStyle(WORD flagWord) {
    return (flagWord >> 13) & 3;
}

// Item handles are half the view's logical handle size. The fixed 4 by 4 keeps the callers working
// when there is no view.
GRPoint itemHandleSize(GRContext* context) {
    ViewContext* view = viewOf(context);
    return view ? GRPoint{view->handleLogSize.x / 2, view->handleLogSize.y / 2} : GRPoint{4, 4};
}

// The shared handle drawing of messages 7 and 8: XOR, so both draw.
void drawHandles(GRContext* context, GRObject* object, WORD flagWord) {
    if ((flagWord & GRP_NO_HANDLES) || handleStyle(flagWord) == 0)
        return;
    GRRect b{};
    GRObjBounds(context, object, &b);
    // SHOW and HIDE run this same code, so the bounds and flag word must not change between the
    // two, or the second pass draws elsewhere and leaves the first marks standing.
    if (handleStyle(flagWord) == 3)
        TrkCornerMarks(context, &b);
    else
        SelDrawHandles(context, flagWord, &b, 0, nullptr, nullptr);
}

GRParam handlePos(GRContext* context, GRObject* object, int handle, GRPoint* out) {
    if (out == nullptr)
        return 0;
    GRRect b{};
    GRObjBounds(context, object, &b);
    // Handle 0 is asked for as number 9 of SelHandlePos; other numbers pass through unchanged.
    SelHandlePos(handle == 0 ? 9 : handle, &b, out);
    return 1;
}

GRParam align(GRContext* context, GRObject* object, BYTE flags, const GRRect* target) {
    if (target == nullptr)
        return 0;
    GRRect b{};
    // Alignment measures the geometry bounds, which for bars and lines leave out the line width,
    // so a thick outline does not shift where the object lands.
    GRSendMsg(GRM_GETGEOMBOUNDS, context, object, reinterpret_cast<GRParam>(&b), 0);
    GRPoint d{};
    DrawAlignOffset(context, &b, target, flags, &d);
    // Zero means that nothing moved, either because there was no target or because the object was
    // already in place. The caller can tell this apart from a real move.
    if (d.x == 0 && d.y == 0)
        return 0;
    GRMoveBy(context, object, d);
    return 1;
}

// A drag ghost of the object's bounds: a temporary rectangle's ghost.
GRParam makeGhost(GRContext* context, GRObject* object, GRParam* outFlag) {
    GRRect b{};
    GRObjBounds(context, object, &b);
    GRStyleBlock style{};
    style.flags = GR_DEFAULT_FLAG_WORD;
    if (ViewContext* view = viewOf(context))
        style.line = view->defaultLine;
    style.fill.type = 255;
    // The ghost is made from a real rectangle object that exists just for this call. It has to be
    // destroyed through the context's list afterwards, or it would stay behind as a visible object
    // in the drawing.
    GRObject* shape = GRShapeCreate(context, &b, &style);
    GRObject* ghost = nullptr;
    if (shape) {
        ghost = GRMakeDragGhost(context, shape, 0xFF, nullptr);
        GRDestroyObject(context, &context->head, shape);
    }
    if (outFlag)
        *outFlag = 1;
    return reinterpret_cast<GRParam>(ghost);
}

// Scales a coordinate or a length along x (xAxis) or y.
int16_t scaleCoord(int16_t v, bool xAxis, bool length, const GRPoint* three) {
    return static_cast<int16_t>(
        DrawScaleCoord(v, xAxis ? 1 : 0, length ? 1 : 0, three[0], three[1], three[2]));
}

// Offset components along the positions and across them.
void splitOffset(BYTE flags, GRPoint offset, int32_t* along, int32_t* across) {
    bool swap = flags & GRP_AXIS_Y;
    *along = swap ? offset.y : offset.x;
    *across = swap ? offset.x : offset.y;
}

// The parts of an array that the messages all three answer alike reach.
struct ArrayParts {
    WORD flagWord;
    WORD** marked;
    WORD count;
    BYTE flags;
    int16_t* first;
    int16_t* last;
    // Bars pass their bases, lines their starts and text its values. The count is 1 when the items
    // share one value, so a shared value is moved once and not once per item.
    int16_t* across; // the values across the axis that move with the object
    int acrossCount;
    void* style; // copied as bytes by messages 20 and 21; null: the class's own
    size_t styleSize;
    bool itemHandles; // handles at the marked items instead of the bounds'
};

// Answers the shared messages into *answer; false for the class's own.
bool commonMessage(UINT message, GRContext* context, GRObject* object, const ArrayParts& a,
                   GRParam p1, GRParam p2, GRParam* answer) {
    switch (message) {
    case GRM_NEXTHANDLE:
        *answer = SelNextHandle(static_cast<int>(p1), static_cast<int>(p2), handleMask(a.flagWord));
        return true;
    case GRM_HANDLEPOS:
        *answer = handlePos(context, object, static_cast<int>(p1), asPtr<GRPoint>(p2));
        return true;
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        // With item handles the class draws them itself, because just the class knows where its
        // items lie.
        if (a.itemHandles)
            return false;
        drawHandles(context, object, a.flagWord);
        *answer = 1;
        return true;
    case GRM_MAKEGHOST:
        *answer = makeGhost(context, object, asPtr<GRParam>(p2));
        return true;
    // Moving shifts both end positions by the same amount, so the spacing stays as it was, and
    // gaps need no change because they are relative. A null offset counts as no movement.
    case GRM_MOVE: {
        GRPoint off = p1 ? *asPtr<GRPoint>(p1) : GRPoint{};
        int32_t along = 0, across = 0;
        splitOffset(a.flags, off, &along, &across);
        *a.first = static_cast<int16_t>(*a.first + along);
        *a.last = static_cast<int16_t>(*a.last + along);
        for (int i = 0; a.across && i < a.acrossCount; ++i)
            a.across[i] = static_cast<int16_t>(a.across[i] + across);
        *answer = 1;
        return true;
    }
    // The style is copied as raw bytes, which suits bars and lines. Text passes no style here
    // because its style owns a font name that needs a copy of its own.
    case GRM_GETSTYLE:
    case GRM_SETSTYLE:
        if (a.style == nullptr)
            return false;
        if (p1 && message == GRM_GETSTYLE)
            std::memcpy(asPtr<void>(p1), a.style, a.styleSize);
        else if (p1)
            std::memcpy(a.style, asPtr<const void>(p1), a.styleSize);
        *answer = 1;
        return true;
    case GRM_ALIGN:
        *answer = align(context, object, static_cast<BYTE>(p1), asPtr<const GRRect>(p2));
        return true;
    case GRM_SETWORDLIST:
        *answer = GRSetWordList(context, a.marked, a.count, static_cast<WORD>(p1),
                                asPtr<const WORD>(p2));
        return true;
    default:
        return false;
    }
}

// The one place where item positions are worked out, so drawing, hit testing, handles and
// conversion agree. The gaps array, when present, must hold count - 1 entries.
std::vector<int32_t> positionsOf(int16_t first, int16_t last, WORD count, const int16_t* gaps) {
    std::vector<int32_t> out(count);
    if (count == 0)
        return out;
    // With gaps the positions add up from first and last is ignored: first 100 with gaps 10 and 5
    // gives 100, 110, 115. The test inside the loop stops before reading a gap behind the final
    // item.
    if (gaps) {
        int32_t at = first;
        for (int i = 0; i < count; ++i) {
            out[i] = at;
            if (i + 1 < count)
                at += gaps[i];
        }
        return out;
    }
    GeoDdaState st{};
    LONG value = 0, error = 0;
    // Without gaps the items are spread evenly by integer stepping over count - 1 intervals: 0 to
    // 10 with three items gives 0, 5, 10. A single item uses one interval so that the step is not
    // computed with zero.
    GeoDdaInit(first, last, count > 1 ? count - 1 : 1, &st, &value, &error);
    for (int i = 0; i < count; ++i) {
        out[i] = value;
        GeoDdaStep(&value, &error, &st);
    }
    // The final position is set outright, so it equals last whatever rounding the stepping went
    // through.
    if (count > 1)
        out[count - 1] = last;
    return out;
}

} // namespace

// An index outside the array gives first instead of failing. Each call computes the whole list of
// positions, so a loop over the items is better served by taking that list once, as the code in
// this file does.
int32_t GRPPosition(int16_t first, int16_t last, WORD count, const int16_t* gaps, int i) {
    if (i < 0 || i >= count)
        return first;
    return positionsOf(first, last, count, gaps)[size_t(i)];
}

// No list at all means that each item is marked. That is why an array with item handles but no
// list shows handles on all its items.
int GRPIsMarked(const WORD* marked, int item) {
    return marked == nullptr || GRIdInList(marked, static_cast<WORD>(item)) ? 1 : 0;
}

// Geometry is first computed as if positions lay along x, then turned by swapping the coordinates.
// It must be applied once per point; a second pass would undo it.
void GRPSwapXY(GRPoint* points, int n, BYTE flags) {
    if (!(flags & GRP_AXIS_Y))
        return;
    for (int i = 0; i < n; ++i)
        std::swap(points[i].x, points[i].y);
}

// ---------------------------------------------------------------- bars

namespace {

// The corners run round the bar: base at the position, base at the far side, outer edge at the far
// side, outer edge at the position. For a flat bar corners 0 and 2 are diagonal opposites, so a
// rectangle can be built from those two.
struct Bar {
    GRPoint p[4];
    bool flat;
};

// Turns the stored numbers into corner points for painting, hit testing and conversion. Bars of
// zero height are normally dropped. With skipEmpty false they stay in, so that the index in the
// result equals the item index.
std::vector<Bar> barsOf(const GRClassBarArray* a, bool skipEmpty = true) {
    const GRPBarData& d = a->data;
    std::vector<Bar> bars;
    std::vector<int32_t> pos = positionsOf(d.first, d.last, d.count, nullptr);
    // The width is negated for a y axis, so bars extend downwards from their position. With
    // position 100, width 20, base 0 and height 50 the swapped corners are (0, 100), (0, 80), (50,
    // 80) and (50, 100).
    int32_t w = (d.flags & GRP_AXIS_Y) ? -d.width : d.width;
    for (int i = 0; i < d.count; ++i) {
        int32_t h = d.heights ? d.heights[i] : 0;
        if (h == 0 && skipEmpty)
            continue;
        int32_t base = valueAt(d.bases, d.flags & GRP_PER_ITEM, i);
        int32_t x = pos[size_t(i)];
        Bar b{{{x, base}, {x + w, base}, {x + w, base + h}, {x, base + h}}, d.depth == 0};
        // Depth turns the rectangle into a parallelogram. It shifts either the outer edge along
        // the positions (corners 2 and 3) or the far side along the values (corners 1 and 2). This
        // happens before the swap, so it follows the axis.
        if (d.depth) {
            if (d.flags & GRP_BAR_SLANT_POS) {
                b.p[2].x += d.depth;
                b.p[3].x += d.depth;
            } else {
                b.p[1].y += d.depth;
                b.p[2].y += d.depth;
            }
        }
        GRPSwapXY(b.p, 4, d.flags);
        bars.push_back(b);
    }
    return bars;
}

GRRect barsBounds(const GRClassBarArray* a) {
    const GRPBarData& d = a->data;
    int32_t lo = std::min(d.first, d.last), hi = std::max(d.first, d.last);
    // The width as the bars are drawn: turned with the axis.
    int32_t w = (d.flags & GRP_AXIS_Y) ? -d.width : d.width;
    // Just one side grows by the width, depending on its sign. Positions 0 to 100 with width 20
    // span 0 to 120 along x, while on a y axis they span -20 to 100.
    if (w < 0)
        lo += w;
    else
        hi += w;
    int32_t vlo = 0, vhi = 0;
    bool any = false;
    for (int i = 0; i < d.count; ++i) {
        int32_t base = valueAt(d.bases, d.flags & GRP_PER_ITEM, i);
        int32_t h = d.heights ? d.heights[i] : 0;
        int32_t low = h < 0 ? base + h : base;
        int32_t high = base + std::abs(h);
        vlo = any ? std::min(vlo, low) : low;
        vhi = any ? std::max(vhi, high) : high;
        any = true;
    }
    if (d.depth) {
        bool alongPos = d.flags & GRP_BAR_SLANT_POS;
        // The references pick which span the slant stretches, and its sign picks the end. This
        // mirrors the corner shifts in barsOf, and the two must change together or slanted bars
        // would stick out of their bounds.
        int32_t& low = alongPos ? lo : vlo;
        int32_t& high = alongPos ? hi : vhi;
        if (d.depth > 0)
            high += d.depth;
        else
            low += d.depth;
    }
    // The spans are still in position and value terms here. The swap turns them into page
    // coordinates, and normalising afterwards puts the edges back in order.
    GRPoint c[2] = {{lo, vlo}, {hi, vhi}};
    GRPSwapXY(c, 2, d.flags);
    return normalised(c[0], c[1]);
}

// What the gradient code hands back to barOutline. It points at a bar and a device context of the
// running paint call, so it is good just for the length of that call.
struct BarPaintData {
    const Bar* bar;
    HDC dc;
};

// Draws with whatever pen and brush are selected, so the caller's selection decides whether this
// fills, outlines or both. The widening works on a local rectangle and leaves the bar's corners
// alone.
void drawBarShape(GRContext* context, HDC dc, const Bar& b) {
    if (b.flat) {
        GRRect r = normalised(b.p[0], b.p[2]);
        ViewWidenPixel(context, &r);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
    } else {
        POINT pts[4];
        for (int i = 0; i < 4; ++i)
            pts[i] = POINT{b.p[i].x, b.p[i].y};
        Polygon(dc, pts, 4);
    }
}

// Callback for DrawGradientFill. It draws the bar's shape into the work context when the gradient
// code supplies one, and otherwise into the context barPaint is drawing to.
void barOutline(GRContext* context, GradWork* work, void* data) {
    auto* d = static_cast<BarPaintData*>(data);
    drawBarShape(context, work && work->dc ? work->dc : d->dc, *d->bar);
}

// The range 17 to 32, both ends included, holds the graduated fill types. barPaint falls back to
// type 16 when it cannot draw one of them as a gradient.
bool graduated(BYTE type) {
    return type >= 17 && type <= 32;
}

// Each bar is drawn in up to three steps: the gradient, the shape with the selected pen and brush,
// and a separate outline for wide lines. Before each bar the fill-pass selection must be in force,
// so the steps that change it put it back.
void barPaint(GRContext* context, GRClassBarArray* a) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    GRLineAttr& line = a->style.line;
    GRFillAttr& fill = a->style.fill;
    BYTE nibble = line.style & 0x0F;
    bool grad = graduated(fill.type);
    WORD pair[2] = {fill.colour1, fill.colour2};
    // A gradient needs a graduated type, a view that allows gradients, a non-zero deviceTech and
    // two colours that differ on the device. If one of these is missing the bar is painted with a
    // plain fill.
    bool gradient = grad && GRClassGradients(view) && view->deviceTech != 0 &&
                    !ViewColorsEqual(context, pair);
    // Wide lines are outlined in a pass of their own, except for the line styles 7 and 8, which
    // stay with the pen used by the shape itself.
    bool wide = GRHasLineWidth(view, line.width) && nibble != 8 && nibble != 7;
    BYTE savedType = fill.type;
    // fill refers to the object's own style, so this changes the object for the length of the
    // paint. The saved type is written back at the end, and a return added in between would make
    // the change permanent.
    if (grad && !gradient)
        fill.type = 16;
    // Selects for the shape step. A wide line passes no line attributes here because its outline
    // follows separately, and a gradient passes no fill because the colours are already on the
    // page and a brush would cover them.
    auto selectFillPass = [&] {
        if (wide)
            GRSelectLineFill(view, 0, 0, nullptr, 4);
        else
            GRSelectLineFill(view, 1, 0, &line, 0);
        if (gradient)
            GRSelectLineFill(view, 0, 0, nullptr, 2);
        else
            GRSelectLineFill(view, 4, 0, &fill, 0);
    };
    selectFillPass();
    for (const Bar& b : barsOf(a)) {
        if (gradient) {
            GradFillReq req{};
            req.colour1 = fill.colour1;
            req.colour2 = fill.colour2;
            req.fillType = fill.type;
            req.bandCount = 64;
            // For a slanted bar the two diagonal corners do not span the whole shape, so the
            // rectangle is stretched over all four. A flat bar fills its rectangle exactly and
            // sets rectClip, while a slanted one relies on the outline callback for its shape.
            req.rect = normalised(b.p[0], b.p[2]);
            if (!b.flat)
                for (const GRPoint& p : b.p)
                    req.rect = GRRect{std::min(req.rect.left, p.x), std::max(req.rect.top, p.y),
                                      std::max(req.rect.right, p.x),
                                      std::min(req.rect.bottom, p.y)};
            req.rectClip = b.flat ? 1 : 0;
            BarPaintData data{&b, dc};
            GradWork work{};
            int result = 0;
            DrawGradientFill(context, nullptr, &req, &work, barOutline, &data, &result);
            // The gradient code works with the same view and may leave other tools selected, so
            // the selection is renewed before the shape is drawn.
            selectFillPass();
        }
        drawBarShape(context, dc, b);
        if (wide && view->port) {
            GRSelectLineFill(view, 1, 0, &line, 0);
            POINT pts[4];
            for (int i = 0; i < 4; ++i)
                pts[i] = POINT{b.p[i].x, b.p[i].y};
            // The final argument is 1 for bars and 0 for the open segments of linePaint: four
            // points are given and the outline has to come back to the first.
            PBCStyledPolyline(view->port, pts, 4, 1);
            // Restores the pen part of the fill pass for the next bar. Otherwise the next shape
            // would be drawn with the wide line as well.
            GRSelectLineFill(view, 0, 0, nullptr, 4);
        }
    }
    fill.type = savedType;
}

// Handles win over the body, so a click on a handle that lies over a bar starts a resize. The
// answer is the handle number for a handle, 1 for a bar and 0 for a miss; handlesOnly ends the
// test after the handles.
GRParam barHitTest(GRContext* context, GRObject* object, GRClassBarArray* a, const GRRect* pick,
                   int handlesOnly) {
    ViewContext* view = viewOf(context);
    GRRect b{};
    GRObjBounds(context, object, &b);
    if (pick && SelHitHandle(context, &b, pick, handleMask(a->style.flagWord)))
        return view ? view->currentHandle : 1;
    if (handlesOnly || pick == nullptr)
        return 0;
    // The outline width, plus one device pixel in logical units, is tolerance for slanted bars.
    // Flat bars are tested by plain overlap with their rectangle and do not use it.
    int32_t width = 0;
    if (GRHasLineWidth(view, a->style.line.width))
        width = GRLineWidth(view, a->style.line.width) + GRClassDevToLog(view, 1);
    RECT p{pick->left, pick->top, pick->right, pick->bottom};
    for (const Bar& bar : barsOf(a)) {
        if (bar.flat) {
            GRRect r = normalised(bar.p[0], bar.p[2]);
            RECT rr{r.left, r.top, r.right, r.bottom};
            if (GeoRectsOverlap(&rr, &p))
                return 1;
        } else if (DrawHitPolygon(context, bar.p, 4, pick, width)) {
            return 1;
        }
    }
    return 0;
}

void barItemHandles(GRContext* context, GRClassBarArray* a) {
    const GRPBarData& d = a->data;
    GRPoint size = itemHandleSize(context);
    std::vector<int32_t> pos = positionsOf(d.first, d.last, d.count, nullptr);
    int32_t w = (d.flags & GRP_AXIS_Y) ? -d.width : d.width;
    for (int i = 0; i < d.count; ++i) {
        int32_t h = d.heights ? d.heights[i] : 0;
        // Empty bars are not drawn, so they get no handle even when marked. The unfiltered item
        // index is needed here because it is what the marked list holds.
        if (h == 0 || !GRPIsMarked(a->marked, i))
            continue;
        int32_t base = valueAt(d.bases, d.flags & GRP_PER_ITEM, i);
        // The handle sits at the middle of the bar, and half the depth accounts for the slant.
        // Position 100, width 20, height 50 on base 0 and a depth of 10 along the positions give
        // (115, 25), the centre of the parallelogram.
        GRPoint c{pos[size_t(i)] + w / 2, base + h / 2};
        if (d.depth) {
            if (d.flags & GRP_BAR_SLANT_POS)
                c.x += d.depth / 2;
            else
                c.y += d.depth / 2;
        }
        GRPSwapXY(&c, 1, d.flags);
        SelDrawHandle(context, c, size, nullptr, handleStyle(a->style.flagWord));
    }
}

// Positions scale along the array's axis and values across it. first, last and bases are
// coordinates, width and heights are lengths. three must point to three points, as it is read
// without a test.
void barScale(GRClassBarArray* a, const GRPoint* three) {
    GRPBarData& d = a->data;
    bool posX = !(d.flags & GRP_AXIS_Y);
    d.first = scaleCoord(d.first, posX, false, three);
    d.last = scaleCoord(d.last, posX, false, three);
    d.width = scaleCoord(d.width, posX, true, three);
    for (int i = 0; d.heights && i < d.count; ++i)
        d.heights[i] = scaleCoord(d.heights[i], !posX, true, three);
    // A shared base is one entry, so looping to count would run past the array. The same rule
    // governs allocation in GRPBarCreate, and the two must stay in step.
    int nb = (d.flags & GRP_PER_ITEM) ? d.count : 1;
    for (int i = 0; d.bases && i < nb; ++i)
        d.bases[i] = scaleCoord(d.bases[i], !posX, false, three);
}

void barFree(GRClassBarArray* a) {
    freeValues(a->marked);
    freeValues(a->data.heights);
    freeValues(a->data.bases);
    // Clearing the pointers makes a second call harmless and leaves nothing stale for a message
    // that arrives while the object is being destroyed.
    a->marked = nullptr;
    a->data.heights = a->data.bases = nullptr;
}

// The anchor and drag points of a handle drag, as three scale points.
bool dragPoints(GRContext* context, GRObject* object, GRParam p1, GRPoint three[3]) {
    GRRect b{};
    GRObjBounds(context, object, &b);
    GRPoint offset = p1 ? *asPtr<GRPoint>(p1) : GRPoint{};
    return TrkHandleAnchor(context, &b, &offset, &three[0], &three[1], &three[2]) != 0;
}

} // namespace

// The class check makes this the gate to the instance data: a null or foreign object gives null,
// so callers need just one test before touching the fields.
GRClassBarArray* GRPBarOf(GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_BARARRAY)
        return nullptr;
    return static_cast<GRClassBarArray*>(GRInstData(GR_CLASS_BARARRAY, object));
}

// The caller keeps its arrays, since the object gets copies of its own. A missing heights or bases
// array becomes zeros, which gives later moves and scalings real entries to work on.
GRObject* GRPBarCreate(GRContext* context, const GRPBarData* data, const GRPBarStyle* style) {
    if (context == nullptr || data == nullptr || style == nullptr)
        return nullptr;
    void* instance = nullptr;
    GRObject* object = GRNewObjectSized(context, GR_CLASS_BARARRAY,
                                        static_cast<WORD>(sizeof(GRClassBarArray)), &instance);
    if (object == nullptr)
        return nullptr;
    auto* a = static_cast<GRClassBarArray*>(GRInstData(GR_CLASS_BARARRAY, object));
    a->style = *style;
    // This also copies the caller's array pointers, which must not stay. Both are overwritten
    // below before failed is looked at, so if the object has to be destroyed, barFree meets just
    // its own blocks or null.
    a->data = *data;
    a->marked = nullptr;
    bool failed = false;
    a->data.heights = copyValues(context, data->heights, data->count, &failed);
    a->data.bases =
        copyValues(context, data->bases, (data->flags & GRP_PER_ITEM) ? data->count : 1, &failed);
    if (failed) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    GRSetChanged(context, object, 0);
    return object;
}

// Makes ordinary shapes from the bars: one bar when item is an index, all of them when item is
// negative. The array itself is left as it is, and the answer is how many shapes were made.
int GRPBarToShapes(GRObject* object, int item, GRObject** list) {
    GRClassBarArray* a = GRPBarOf(object);
    if (a == nullptr)
        return 0;
    GRContext* context = object->context;
    std::vector<Bar> all = barsOf(a, false);
    int made = 0;
    for (int i = 0; i < int(all.size()); ++i) {
        // The zero heights are skipped here rather than in barsOf, because item and the heights
        // are both indexed by the original item number.
        if ((item >= 0 && i != item) || (a->data.heights && a->data.heights[i] == 0))
            continue;
        const Bar& b = all[size_t(i)];
        GRObject* o = nullptr;
        if (b.flat) {
            GRRect r = normalised(b.p[0], b.p[2]);
            GRStyleBlock s{};
            s.flags = a->style.flagWord;
            s.line = a->style.line;
            s.fill = a->style.fill;
            o = GRShapeCreate(context, &r, &s);
        } else {
            // A polygon is given as a start point and the points after it, hence corner 0 and a
            // count of 3 for a four-cornered bar.
            o = GRCurveCreate(context, GR_CURVE_POLYGON, b.p[0], 3, b.p + 1, &a->style.fill,
                              &a->style.line);
        }
        if (o == nullptr)
            continue;
        ++made;
        // With a list the new object leaves the context and is hung at the end, which keeps the
        // bars in order. With a null list it stays in the context as a normal object of the
        // drawing.
        if (list) {
            GRRemoveObject(context, o);
            GRObject** tail = list;
            while (*tail)
                tail = &(*tail)->next;
            o->next = nullptr;
            o->prev = nullptr;
            *tail = o;
        }
    }
    return made;
}

GRParam GRPBarProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassBarArray* a = GRPBarOf(object);
    // Attribute ids belong to the class rather than to an object, so they can be asked for without
    // one. Other messages need an object: one of another class goes to the default procedure, none
    // at all gives 0.
    if (a == nullptr) {
        if (message == GRM_ATTRIDS)
            return lineFillIds(asPtr<WORD>(p1));
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    }
    GRPBarData& d = a->data;
    ArrayParts parts{a->style.flagWord, &a->marked, d.count, d.flags, &d.first, &d.last, d.bases,
                     (d.flags & GRP_PER_ITEM) ? d.count : 1, &a->style, sizeof a->style,
                     a->marked || (a->style.flagWord & GRP_ITEM_HANDLES)};
    GRParam answer = 0;
    // Shared messages are settled first. The handle cases further down are therefore reached just
    // when the array has a marked list or the item-handle flag.
    if (commonMessage(message, context, object, parts, p1, p2, &answer))
        return answer;
    switch (message) {
    case GRM_PAINT:
        barPaint(context, a);
        return 1;
    case GRM_GETBOUNDS: {
        auto* out = asPtr<GRRect>(p1);
        if (out == nullptr)
            return 0;
        *out = barsBounds(a);
        // The outline lies partly outside the bars, so the bounds used for redrawing are wider
        // than the geometry bounds used for aligning.
        GRInflateByLine(context, a->style.line.width, out);
        return 1;
    }
    case GRM_GETGEOMBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            *out = barsBounds(a);
        return 1;
    case GRM_HITTEST:
        return barHitTest(context, object, a, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        barItemHandles(context, a);
        return 1;
    // The arrays are freed before the default procedure runs, because the instance data that holds
    // their pointers goes away with the object.
    case GRM_DESTROY:
        barFree(a);
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_DRAGHANDLE: {
        GRPoint three[3];
        if (dragPoints(context, object, p1, three))
            barScale(a, three);
        return 1;
    }
    case GRM_CLONE: {
        // Creating from the object's own data gives the clone separate arrays. The marked list is
        // not part of that data and is copied by itself; if creation failed, GRPBarOf(null) skips
        // it and the answer is 0.
        GRObject* copy = GRPBarCreate(context, &a->data, &a->style);
        if (GRClassBarArray* c = GRPBarOf(copy))
            c->marked = copyList(context, a->marked);
        return reinterpret_cast<GRParam>(copy);
    }
    case GRM_GETATTR:
        return GRGetLineFillAttr(static_cast<WORD>(p1), &a->style.fill, &a->style.line,
                                 &a->style.flagWord, asPtr<void>(p2));
    case GRM_SETATTR:
        return GRSetLineFillAttr(static_cast<WORD>(p1), &a->style.fill, &a->style.line,
                                 &a->style.flagWord, p2);
    // The record handed out carries the object's own array pointers, not copies. They stay the
    // object's property and must not be used once it replaces or frees them.
    case GRM_GETFRAME:
        if (p1)
            *asPtr<GRPBarData>(p1) = a->data;
        return 1;
    // The record is taken as it stands, pointers included, and from then on barFree releases them.
    // A caller should therefore start from GETFRAME and alter the numbers, keeping count and flags
    // in line with the arrays.
    case GRM_SETFRAME:
        if (p1)
            a->data = *asPtr<const GRPBarData>(p1);
        return 1;
    case GRM_SCALE:
        barScale(a, asPtr<const GRPoint>(p1));
        return 1;
    case GRM_ATTRIDS:
        return lineFillIds(asPtr<WORD>(p1));
    case GRM_GETATTRS:
    case GRM_SETATTRS: {
        const auto* req = asPtr<const GRAttrListReq>(p1);
        if (req == nullptr)
            return 0;
        if (message == GRM_GETATTRS)
            GRGetLineFillAttrs(req->count, &a->style.fill, &a->style.line, req->ids,
                               asPtr<int32_t>(p2));
        else
            GRSetLineFillAttrs(req->count, &a->style.fill, &a->style.line, req->ids,
                               asPtr<const int32_t>(p2));
        return 1;
    }
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRPBarRegister() {
    return GRRegisterClass(GR_CLASS_BARARRAY, GRPBarProc, 0,
                           static_cast<WORD>(sizeof(GRClassBarArray)));
}

// Using &= instead of a logical and means that all three registrations run even when an earlier
// one fails. The result is zero if one of them returned zero.
int GRPRegister() {
    int ok = GRPTextRegister();
    ok &= GRPLineRegister();
    ok &= GRPBarRegister();
    return ok;
}

// ---------------------------------------------------------------- lines

namespace {

struct Segment {
    GRPoint s, e;
};

// Bits 1 to 3 of the options, so 0 to 7. Values without a case of their own in segmentsOf are
// drawn at the free angle.
int directionOf(const GRClassLineArray* a) {
    return (a->style.options >> 1) & 7;
}

std::vector<Segment> segmentsOf(const GRClassLineArray* a) {
    const GRPLineData& d = a->data;
    std::vector<Segment> out;
    std::vector<int32_t> pos = positionsOf(d.first, d.last, d.count, d.gaps);
    for (int i = 0; i < d.count; ++i) {
        // step raises each start over the one before it, on top of the shared or own start value.
        // A shared start of 10 with step 5 gives 10, 15, 20.
        int32_t v = valueAt(d.starts, d.flags & GRP_PER_ITEM, i) + i * int32_t{d.step};
        int32_t len = valueAt(d.lengths, d.flags & GRP_LINE_LENGTHS, i);
        GRPoint s{pos[size_t(i)], v};
        // Just the start point is turned with the axis. The directions below are page directions,
        // so GRP_DIR_X runs along x whichever way the positions go.
        GRPSwapXY(&s, 1, d.flags);
        Segment seg{s, s};
        // The length times the sine of 45 degrees, so that a diagonal line has the full length:
        // 100 gives 70 on each axis, with the fraction cut off.
        int32_t q = static_cast<int32_t>(len * 0.7071067811194953);
        switch (directionOf(a)) {
        case GRP_DIR_X:
            seg.e = {s.x + len, s.y};
            break;
        case GRP_DIR_UP_RIGHT:
            seg.e = {s.x + q, s.y + q};
            break;
        case GRP_DIR_Y:
            seg.e = {s.x, s.y + len};
            break;
        case GRP_DIR_UP_LEFT:
            seg.e = {s.x - q, s.y + q};
            break;
        default: {
            // The angle is stored in tenths of a degree and converted to radians. Unlike the fixed
            // directions, the line is centred on its point: length 100 at angle 0 runs from x - 50
            // to x + 50. Halving whole numbers drops a unit from odd lengths, so 5 becomes 2 on
            // each side.
            double angle = d.angle / 10.0 / 57.2957795128;
            auto c = static_cast<int32_t>(len * std::cos(angle));
            auto sn = static_cast<int32_t>(len * std::sin(angle));
            seg.s = {s.x - c / 2, s.y - sn / 2};
            seg.e = {s.x + c / 2, s.y + sn / 2};
            break;
        }
        }
        out.push_back(seg);
    }
    return out;
}

bool markersOn(const GRClassLineArray* a) {
    return (a->style.options & GRP_LINE_MARKERS) && a->style.marker != 0;
}

GRRect lineGeomBounds(const GRClassLineArray* a) {
    GRRect all{};
    // An array without items keeps the zero rectangle, as nothing is united into it.
    bool any = false;
    for (const Segment& s : segmentsOf(a))
        unite(all, normalised(s.s, s.e), any);
    return all;
}

GRRect lineBounds(GRContext* context, const GRClassLineArray* a) {
    ViewContext* view = viewOf(context);
    GRRect r = lineGeomBounds(a);
    int32_t w = GRHasLineWidth(view, a->style.line.width) ? GRLineWidth(view, a->style.line.width)
                                                          : 0;
    // Bounds grow by half the line width, or by half the marker plus one when the marker is larger
    // than the line. Width 4 with marker size 9 gives 5 on each side. Top is raised and bottom
    // lowered because y grows upwards.
    int32_t half = w / 2;
    if (markersOn(a)) {
        int32_t m = GRCurveMarkerSize(context, a->style.marker);
        if (m > w)
            half = m / 2 + 1;
    }
    r.left -= half;
    r.right += half;
    r.top += half;
    r.bottom -= half;
    return r;
}

void linePaint(GRContext* context, GRClassLineArray* a) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    bool wide = GRHasLineWidth(view, a->style.line.width) != 0;
    GRSelectLineFill(view, 1, 0, &a->style.line, 0);
    std::vector<Segment> segs = segmentsOf(a);
    for (const Segment& s : segs) {
        // Wide lines go through the styled polyline and others through plain GDI calls with the
        // selected pen. Both use the same segments, so the ends fall on the same points.
        if (wide && view->port) {
            POINT pts[2] = {{s.s.x, s.s.y}, {s.e.x, s.e.y}};
            PBCStyledPolyline(view->port, pts, 2, 0);
        } else {
            MoveToEx(dc, s.s.x, s.s.y, nullptr);
            LineTo(dc, s.e.x, s.e.y);
        }
    }
    // Markers come after all the segments, so no later line crosses over one. Each sits at the
    // middle of its segment and takes the line's colour.
    if (markersOn(a) && view->port) {
        for (const Segment& s : segs) {
            GRPoint m{};
            DrawMidpoint(s.s, s.e, &m);
            GPDrawMarker(view->port, a->style.marker, POINT{m.x, m.y}, a->style.line.colour);
        }
        if (wide)
            GRSelectLineFill(view, 1, 0, &a->style.line, 0);
    }
}

GRParam lineHitTest(GRContext* context, GRObject* object, GRClassLineArray* a, const GRRect* pick,
                    int handlesOnly) {
    ViewContext* view = viewOf(context);
    GRRect b{};
    GRObjBounds(context, object, &b);
    if (pick && SelHitHandle(context, &b, pick, handleMask(a->style.flagWord)))
        return view ? view->currentHandle : 1;
    if (handlesOnly || pick == nullptr)
        return 0;
    // The tolerance is the line width plus one device pixel in logical units, so thin lines can
    // still be picked at any zoom.
    int32_t width = GRLineWidth(view, a->style.line.width) + GRClassDevToLog(view, 1);
    for (const Segment& s : segmentsOf(a)) {
        GRPoint pts[2] = {s.s, s.e};
        if (DrawHitPolyline(context, pts, 2, pick, width, 0))
            return 1;
    }
    return 0;
}

void lineItemHandles(GRContext* context, GRClassLineArray* a) {
    int style = handleStyle(a->style.flagWord);
    if (style == 0)
        return;
    // After the shift bit 0 asks for a handle at the start and bit 1 for one at the end, so a line
    // can show either or both.
    int which = (a->style.flagWord & GRP_ITEM_HANDLES) >> 2;
    GRPoint size = itemHandleSize(context);
    std::vector<Segment> segs = segmentsOf(a);
    for (int i = 0; i < int(segs.size()); ++i) {
        if (!GRPIsMarked(a->marked, i))
            continue;
        if (which & 1)
            SelDrawHandle(context, segs[size_t(i)].s, size, nullptr, style);
        if (which & 2)
            SelDrawHandle(context, segs[size_t(i)].e, size, nullptr, style);
    }
}

void lineScale(GRClassLineArray* a, const GRPoint* three) {
    GRPLineData& d = a->data;
    bool posX = !(d.flags & GRP_AXIS_Y);
    d.first = scaleCoord(d.first, posX, false, three);
    d.last = scaleCoord(d.last, posX, false, three);
    int ns = (d.flags & GRP_PER_ITEM) ? d.count : 1;
    for (int i = 0; d.starts && i < ns; ++i)
        d.starts[i] = scaleCoord(d.starts[i], !posX, false, three);
    // Lengths have their own flag: starts can differ per line while all share one length, or the
    // other way round. Each loop must use the flag its array was allocated with.
    int nl = (d.flags & GRP_LINE_LENGTHS) ? d.count : 1;
    for (int i = 0; d.lengths && i < nl; ++i)
        d.lengths[i] = scaleCoord(d.lengths[i], !posX, true, three);
    // There is one gap fewer than there are items, and the gaps scale as lengths along the
    // positions.
    for (int i = 0; d.gaps && i + 1 < d.count; ++i)
        d.gaps[i] = scaleCoord(d.gaps[i], posX, true, three);
}

void lineFree(GRClassLineArray* a) {
    freeValues(a->marked);
    freeValues(a->data.starts);
    freeValues(a->data.lengths);
    freeValues(a->data.gaps);
    a->marked = nullptr;
    a->data.starts = a->data.lengths = a->data.gaps = nullptr;
}

// Appends an object taken out of its context's list to a list of objects.
void appendTo(GRObject** list, GRObject* o) {
    if (list == nullptr)
        return;
    // The object leaves its context's list before its links are cleared and reused, since next can
    // hold its place in just one list. A null list leaves it in the context.
    GRRemoveObject(o->context, o);
    GRObject** tail = list;
    while (*tail)
        tail = &(*tail)->next;
    o->next = nullptr;
    o->prev = nullptr;
    *tail = o;
}

} // namespace

GRClassLineArray* GRPLineOf(GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_LINEARRAY)
        return nullptr;
    return static_cast<GRClassLineArray*>(GRInstData(GR_CLASS_LINEARRAY, object));
}

GRObject* GRPLineCreate(GRContext* context, const GRPLineData* data, const GRPLineStyle* style) {
    if (context == nullptr || data == nullptr || style == nullptr)
        return nullptr;
    void* instance = nullptr;
    GRObject* object = GRNewObjectSized(context, GR_CLASS_LINEARRAY,
                                        static_cast<WORD>(sizeof(GRClassLineArray)), &instance);
    if (object == nullptr)
        return nullptr;
    auto* a = static_cast<GRClassLineArray*>(GRInstData(GR_CLASS_LINEARRAY, object));
    a->style = *style;
    a->data = *data;
    a->marked = nullptr;
    bool failed = false;
    int n = data->count;
    a->data.starts = copyValues(context, data->starts, (data->flags & GRP_PER_ITEM) ? n : 1, &failed);
    a->data.lengths =
        copyValues(context, data->lengths, (data->flags & GRP_LINE_LENGTHS) ? n : 1, &failed);
    // Gaps stay null when not given, because a zero-filled array would mean that all the lines lie
    // at one position. The other two arrays are filled with zeros when missing.
    a->data.gaps = data->gaps ? copyValues(context, data->gaps, n - 1, &failed) : nullptr;
    // By now each pointer taken over from the caller has been replaced, so destroying the object
    // frees just its own copies.
    if (failed) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    GRSetChanged(context, object, 0);
    return object;
}

// The result counts objects, not lines: with markers on, each line can yield a curve and a
// separate marker, so three lines can give six. A negative item converts them all.
int GRPLineToCurves(GRObject* object, int item, GRObject** list) {
    GRClassLineArray* a = GRPLineOf(object);
    if (a == nullptr)
        return 0;
    GRContext* context = object->context;
    GRFillAttr fill{a->style.line.colour, a->style.line.colour, 15};
    int made = 0;
    std::vector<Segment> segs = segmentsOf(a);
    for (int i = 0; i < int(segs.size()); ++i) {
        if (item >= 0 && i != item)
            continue;
        if (GRObject* c = GRCurveCreate(context, GR_CURVE_POLYLINE, segs[size_t(i)].s, 1,
                                        &segs[size_t(i)].e, &fill, &a->style.line)) {
            appendTo(list, c);
            ++made;
        }
        if (markersOn(a)) {
            GRPoint m{};
            DrawMidpoint(segs[size_t(i)].s, segs[size_t(i)].e, &m);
            // A marker becomes a polyline of a single point, with no further points, and its
            // markers byte carries the symbol in the low seven bits with the top bit set.
            if (GRObject* c =
                    GRCurveCreate(context, GR_CURVE_POLYLINE, m, 0, nullptr, &fill, &a->style.line)) {
                if (GRClassCurve* cv = GRCurveOf(c))
                    cv->markers = static_cast<BYTE>(0x80 | (a->style.marker & 0x7F));
                appendTo(list, c);
                ++made;
            }
        }
    }
    return made;
}

GRParam GRPLineProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassLineArray* a = GRPLineOf(object);
    if (a == nullptr)
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    GRPLineData& d = a->data;
    ArrayParts parts{a->style.flagWord, &a->marked, d.count, d.flags, &d.first, &d.last, d.starts,
                     (d.flags & GRP_PER_ITEM) ? d.count : 1, &a->style, sizeof a->style,
                     a->marked || (a->style.flagWord & GRP_ITEM_HANDLES)};
    GRParam answer = 0;
    // Lines share movement, style, alignment and bounds handles with the other arrays. What
    // follows is just what depends on segments.
    if (commonMessage(message, context, object, parts, p1, p2, &answer))
        return answer;
    switch (message) {
    case GRM_PAINT:
        linePaint(context, a);
        return 1;
    case GRM_GETBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            *out = lineBounds(context, a);
        return 1;
    case GRM_GETGEOMBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            *out = lineGeomBounds(a);
        return 1;
    case GRM_HITTEST:
        return lineHitTest(context, object, a, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        lineItemHandles(context, a);
        return 1;
    case GRM_DESTROY:
        lineFree(a);
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_DRAGHANDLE: {
        GRPoint three[3];
        if (dragPoints(context, object, p1, three))
            lineScale(a, three);
        return 1;
    }
    case GRM_CLONE: {
        GRObject* copy = GRPLineCreate(context, &a->data, &a->style);
        if (GRClassLineArray* c = GRPLineOf(copy))
            c->marked = copyList(context, a->marked);
        return reinterpret_cast<GRParam>(copy);
    }
    // The fill argument is null because a line array has no fill of its own to read or set.
    case GRM_GETATTR:
        return GRGetLineFillAttr(static_cast<WORD>(p1), nullptr, &a->style.line,
                                 &a->style.flagWord, asPtr<void>(p2));
    case GRM_SETATTR:
        return GRSetLineFillAttr(static_cast<WORD>(p1), nullptr, &a->style.line,
                                 &a->style.flagWord, p2);
    case GRM_GETFRAME:
        if (p1)
            *asPtr<GRPLineData>(p1) = a->data;
        return 1;
    // As with bars, the pointers in the record replace the object's own and are released by
    // lineFree later, so they must be blocks that MMHeapFree can take.
    case GRM_SETFRAME:
        if (p1)
            a->data = *asPtr<const GRPLineData>(p1);
        return 1;
    case GRM_SCALE:
        lineScale(a, asPtr<const GRPoint>(p1));
        return 1;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRPLineRegister() {
    return GRRegisterClass(GR_CLASS_LINEARRAY, GRPLineProc, 0,
                           static_cast<WORD>(sizeof(GRClassLineArray)));
}

// ---------------------------------------------------------------- text

namespace {

// Degrees in one radian. Text angles are kept in tenths of a degree, so they are divided by 10 and
// then by this.
constexpr double kDegrees = 57.2957795128;

// Strings lie one behind another in the order they were added, so the end of the last one is the
// end of the used bytes. "ab" and "cde" have offsets 0 and 3, which gives 3 + 3 + 1 = 7.
int storedLength(const GRClassTextArray* a) {
    if (a->strings == 0 || a->offsets == nullptr || a->text == nullptr)
        return 0;
    int last = a->offsets[a->strings - 1];
    return last + int(std::strlen(a->text + last)) + 1;
}

// The ascent less the internal leading of the array's font, selected.
int32_t selectFont(GRContext* context, GRClassTextArray* a) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || view->port == nullptr)
        return a->data.fontSize;
    GPMakeCurrent(view->port);
    FontSelect(view->port, a->style.face ? a->style.face : "Arial", a->data.fontSize,
               static_cast<BYTE>(a->style.styleBits), a->style.colour);
    const FontMetrics* m = GPGetFontMetrics(view->port);
    return m ? m->ascent - m->internalLeading : a->data.fontSize;
}

// The origin already includes alignment and rotation, while the box includes neither. Code that
// needs the aligned box has to turn the origin back first.
struct TextItem {
    GRRect box;    // unaligned
    GRPoint corner; // the box's first corner
    GRPoint origin; // where the text is drawn
};

// Makes one entry per item, whether or not a string has been added for it yet, so loops that also
// read strings must stop at a->strings too.
std::vector<TextItem> textItems(GRContext* context, GRClassTextArray* a, int32_t h) {
    const GRPTextData& d = a->data;
    std::vector<TextItem> out;
    std::vector<int32_t> pos = positionsOf(d.first, d.last, d.count, d.gaps);
    double angle = d.angle / 10.0 / kDegrees;
    for (int i = 0; i < d.count; ++i) {
        int32_t v = valueAt(d.values, d.flags & GRP_PER_ITEM, i);
        int32_t w = d.widths ? d.widths[i] : 0;
        int32_t x = pos[size_t(i)];
        TextItem t{};
        if (d.flags & GRP_AXIS_Y)
            t.corner = {v, x};
        else
            t.corner = {x, v};
        // The box stands on the corner and reaches up by the text height. The width runs along x
        // whatever the array's axis is, and a missing widths array gives a box of no width.
        t.box = GRRect{t.corner.x, t.corner.y + h, t.corner.x + w, t.corner.y};
        GRRect point{t.corner.x, t.corner.y, t.corner.x, t.corner.y};
        GRPoint off{};
        DrawAlignOffset(context, &point, &t.box, d.align, &off);
        // The alignment offset is subtracted, so an offset of (20, 0) puts the text 20 to the left
        // of its corner. The rotation below then swings this point around the corner, which itself
        // stays in place.
        t.origin = {t.corner.x - off.x, t.corner.y - off.y};
        if (angle != 0) {
            POINT in{t.origin.x, t.origin.y}, r{};
            GeoRotatePoints(POINT{t.corner.x, t.corner.y}, angle, 1, &in, &r);
            t.origin = {r.x, r.y};
        }
        out.push_back(t);
    }
    return out;
}

// The aligned box of an item, turned by the angle about its corner.
std::vector<GRPoint> turnedBox(const TextItem& t, double angle) {
    GRPoint off{t.origin.x - t.corner.x, t.origin.y - t.corner.y};
    if (angle != 0) {
        // The origin was turned already; the box before turning:
        GRRect b = t.box;
        // Turning the origin back by the negative angle recovers the plain alignment offset. The
        // box is shifted by that and all four corners are turned together. Shifting by the turned
        // origin would apply the angle to the offset twice.
        POINT in{t.origin.x, t.origin.y}, r{};
        GeoRotatePoints(POINT{t.corner.x, t.corner.y}, -angle, 1, &in, &r);
        off = {r.x - t.corner.x, r.y - t.corner.y};
        GRRect moved{b.left + off.x, b.top + off.y, b.right + off.x, b.bottom + off.y};
        GRPoint c[4];
        DrawRectToPoints(&moved, c);
        POINT pin[4], pout[4];
        for (int i = 0; i < 4; ++i)
            pin[i] = POINT{c[i].x, c[i].y};
        GeoRotatePoints(POINT{t.corner.x, t.corner.y}, angle, 4, pin, pout);
        std::vector<GRPoint> out;
        for (const POINT& p : pout)
            out.push_back({p.x, p.y});
        return out;
    }
    GRRect moved{t.box.left + off.x, t.box.top + off.y, t.box.right + off.x, t.box.bottom + off.y};
    GRPoint c[4];
    DrawRectToPoints(&moved, c);
    return std::vector<GRPoint>(c, c + 4);
}

GRRect textBounds(GRContext* context, GRClassTextArray* a) {
    // The font comes first because the item height, and with it the bounds, depends on its
    // metrics. A change of font size or face therefore changes the bounds with no stored geometry
    // altered.
    int32_t h = selectFont(context, a);
    double angle = a->data.angle / 10.0 / kDegrees;
    GRRect all{};
    bool any = false;
    for (const TextItem& t : textItems(context, a, h))
        for (const GRPoint& p : turnedBox(t, angle))
            unite(all, GRRect{p.x, p.y, p.x, p.y}, any);
    return all;
}

void textPaint(GRContext* context, GRClassTextArray* a) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || view->port == nullptr)
        return;
    int32_t h = selectFont(context, a);
    GPSetTextAngle(view->port, a->data.angle);
    std::vector<TextItem> items = textItems(context, a, h);
    // The loop stops at the strings added so far, because offsets beyond them do not refer to
    // text. Empty strings are passed over.
    for (int i = 0; i < int(items.size()) && i < a->strings; ++i) {
        const char* s = a->text + a->offsets[i];
        size_t n = std::strlen(s);
        if (n)
            GPTextOutAt(view->port, s, static_cast<WORD>(std::min<size_t>(n, 0xFFFF)),
                        POINT{items[size_t(i)].origin.x, items[size_t(i)].origin.y});
    }
    // The angle belongs to the port and would tilt whatever text is drawn next, so it is set back
    // to zero.
    GPSetTextAngle(view->port, 0);
}

// pick serves just for the handles. The text itself is tested against the view's logical mouse
// position, so a null pick still tests the text, while a missing view ends the test.
GRParam textHitTest(GRContext* context, GRObject* object, GRClassTextArray* a, const GRRect* pick,
                    int handlesOnly) {
    ViewContext* view = viewOf(context);
    GRRect b{};
    GRObjBounds(context, object, &b);
    if (pick && SelHitHandle(context, &b, pick, handleMask(a->style.flagWord)))
        return view ? view->currentHandle : 1;
    if (handlesOnly || view == nullptr)
        return 0;
    int32_t h = selectFont(context, a);
    double angle = a->data.angle / 10.0 / kDegrees;
    for (const TextItem& t : textItems(context, a, h)) {
        POINT in{view->mouseLog.x, view->mouseLog.y}, m = in;
        // Instead of testing against a slanted box, the mouse point is turned back around the
        // item's corner and compared with the upright box. Both must be turned about the same
        // corner and by the same angle.
        if (angle != 0)
            GeoRotatePoints(POINT{t.corner.x, t.corner.y}, -angle, 1, &in, &m);
        std::vector<GRPoint> c = turnedBox(t, 0);
        GRRect box = normalised(c[0], c[2]);
        if (angle != 0) {
            POINT o{t.origin.x, t.origin.y}, r{};
            GeoRotatePoints(POINT{t.corner.x, t.corner.y}, -angle, 1, &o, &r);
            GRPoint off{r.x - t.corner.x, r.y - t.corner.y};
            // For turned text this replaces the box from above: the origin is turned back to find
            // the alignment offset, and the box is shifted by it.
            box = GRRect{t.box.left + off.x, t.box.top + off.y, t.box.right + off.x,
                         t.box.bottom + off.y};
        }
        if (DrawPtInRect(&box, GRPoint{m.x, m.y}))
            return 1;
    }
    return 0;
}

void textItemHandles(GRContext* context, GRClassTextArray* a) {
    int style = handleStyle(a->style.flagWord);
    GRPoint size = itemHandleSize(context);
    int32_t h = selectFont(context, a);
    std::vector<TextItem> items = textItems(context, a, h);
    for (int i = 0; i < int(items.size()) && i < a->strings; ++i)
        if (GRPIsMarked(a->marked, i))
            SelDrawHandle(context, items[size_t(i)].origin, size, nullptr, style);
}

void textScale(GRClassTextArray* a, const GRPoint* three) {
    GRPTextData& d = a->data;
    bool posX = !(d.flags & GRP_AXIS_Y);
    d.first = scaleCoord(d.first, posX, false, three);
    d.last = scaleCoord(d.last, posX, false, three);
    for (int i = 0; d.gaps && i + 1 < d.count; ++i)
        d.gaps[i] = scaleCoord(d.gaps[i], posX, true, three);
    // Widths scale along x even when the positions run along y, because the text box extends in x
    // in both cases.
    for (int i = 0; d.widths && i < d.count; ++i)
        d.widths[i] = scaleCoord(d.widths[i], true, true, three);
    int nv = (d.flags & GRP_PER_ITEM) ? d.count : 1;
    for (int i = 0; d.values && i < nv; ++i)
        d.values[i] = scaleCoord(d.values[i], !posX, false, three);
}

void textFree(GRClassTextArray* a) {
    freeValues(a->marked);
    freeValues(a->data.values);
    freeValues(a->data.widths);
    freeValues(a->data.gaps);
    freeValues(a->offsets);
    freeValues(a->text);
    // The style declares the face as constant, but the array holds a copy of its own made by
    // copyFace, so it is freed here along with the rest.
    freeValues(const_cast<char*>(a->style.face));
    a->marked = nullptr;
    a->data.values = a->data.widths = a->data.gaps = a->offsets = nullptr;
    a->text = nullptr;
    a->style.face = nullptr;
}

const char* copyFace(GRContext* context, const char* face) {
    if (face == nullptr)
        return nullptr;
    // At most 31 characters are kept, which with the terminator fills a GDI face name of 32. One
    // byte more than is copied gets allocated, and the zero fill supplies the terminator.
    size_t n = std::min<size_t>(std::strlen(face), 31);
    auto* out = static_cast<char*>(MMHeapAlloc(context->heap, n + 1, 1));
    if (out)
        std::memcpy(out, face, n);
    return out;
}

// Replaces an owned value array by a copy of n values; 0 when it cannot.
int replaceValues(GRContext* context, int16_t** slot, const int16_t* values, int n) {
    // The copy is made before the old array is freed. A failure thus leaves the object as it was,
    // and values may even point at the array being replaced. Null values give n zeros; n of zero
    // or less frees the array and leaves null.
    bool failed = false;
    int16_t* copy = copyValues(context, values, n, &failed);
    if (failed)
        return 0;
    freeValues(*slot);
    *slot = copy;
    return 1;
}

int resizeBuffer(GRContext* context, GRClassTextArray* a, int bytes) {
    // A request below the bytes in use is raised to them, so asking for 10 with 40 stored gives 40
    // and no string is cut. The upper limit is that of the 16-bit capacity and offsets.
    bytes = std::max(bytes, storedLength(a));
    if (bytes <= 0 || bytes > 0x7FFF)
        return 0;
    auto* buffer = static_cast<char*>(MMHeapAlloc(context->heap, size_t(bytes), 1));
    if (buffer == nullptr)
        return 0;
    // The offsets are created with the first buffer and sized for the item count, with at least
    // one entry. If that fails the new buffer is released and the old text stays untouched.
    if (a->offsets == nullptr) {
        bool failed = false;
        a->offsets = copyValues(context, nullptr, std::max<int>(a->data.count, 1), &failed);
        if (failed) {
            MMHeapFree(buffer);
            return 0;
        }
    }
    if (a->text) {
        // The used length is read from the old text, so it must be copied before that block is
        // freed. Strings keep their distance from the start, which is why the offsets stay valid
        // in the new buffer.
        std::memcpy(buffer, a->text, size_t(storedLength(a)));
        MMHeapFree(a->text);
    }
    a->text = buffer;
    a->data.capacity = static_cast<int16_t>(bytes);
    return 1;
}

} // namespace

GRClassTextArray* GRPTextOf(GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_TEXTARRAY)
        return nullptr;
    return static_cast<GRClassTextArray*>(GRInstData(GR_CLASS_TEXTARRAY, object));
}

// value is a number or an address depending on kind. Arrays are copied, and their length comes
// from the count and flags the object has at that moment, so the caller's array must have that
// many entries.
GRParam GRPTextSetGeom(GRObject* object, int kind, GRParam value) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr)
        return 0;
    GRContext* context = object->context;
    GRPTextData& d = a->data;
    switch (kind) {
    case GRP_GEOM_ANGLE:
        d.angle = static_cast<int16_t>(value);
        return 1;
    case GRP_GEOM_VALUES:
        return replaceValues(context, &d.values, asPtr<const int16_t>(value),
                             (d.flags & GRP_PER_ITEM) ? d.count : 1);
    case GRP_GEOM_WIDTHS:
        return replaceValues(context, &d.widths, asPtr<const int16_t>(value), d.count);
    case GRP_GEOM_CAPACITY:
        return resizeBuffer(context, a, static_cast<int>(value));
    case GRP_GEOM_GAPS:
        // Taking the gaps away returns the array to even spacing between first and last. Without
        // this case a null would be copied as zeros and pile all the items onto one position.
        if (value == 0) {
            freeValues(d.gaps);
            d.gaps = nullptr;
            return 1;
        }
        return replaceValues(context, &d.gaps, asPtr<const int16_t>(value), d.count - 1);
    case GRP_GEOM_FIRST:
        d.first = static_cast<int16_t>(value);
        return 1;
    case GRP_GEOM_LAST:
        d.last = static_cast<int16_t>(value);
        return 1;
    case GRP_GEOM_FONTSIZE:
        d.fontSize = static_cast<int16_t>(value);
        return 1;
    case GRP_GEOM_ALIGN:
        d.align = static_cast<BYTE>(value);
        return 1;
    default:
        return 0;
    }
}

// out must fit the kind: a 16-bit integer for numbers, a pointer variable for arrays and a byte
// for the alignment. Array pointers lead to the object's own storage and lapse when that array is
// replaced or freed.
GRParam GRPTextGetGeom(GRObject* object, int kind, void* out) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || out == nullptr)
        return 0;
    const GRPTextData& d = a->data;
    auto put16 = [out](int16_t v) {
        *static_cast<int16_t*>(out) = v;
        return GRParam{1};
    };
    auto putPtr = [out](const void* p) {
        *static_cast<const void**>(out) = p;
        return GRParam{1};
    };
    switch (kind) {
    case GRP_GEOM_ANGLE:
        return put16(d.angle);
    case GRP_GEOM_VALUES:
        return putPtr(d.values);
    case GRP_GEOM_WIDTHS:
        return putPtr(d.widths);
    case GRP_GEOM_CAPACITY:
        return put16(d.capacity);
    case GRP_GEOM_GAPS:
        return putPtr(d.gaps);
    case GRP_GEOM_FIRST:
        return put16(d.first);
    case GRP_GEOM_LAST:
        return put16(d.last);
    case GRP_GEOM_FONTSIZE:
        return put16(d.fontSize);
    case GRP_GEOM_ALIGN:
        *static_cast<BYTE*>(out) = d.align;
        return 1;
    default:
        return 0;
    }
}

GRObject* GRPTextCreate(GRContext* context, const GRPTextData* data, const GRPTextStyle* style) {
    if (context == nullptr || data == nullptr || style == nullptr)
        return nullptr;
    void* instance = nullptr;
    GRObject* object = GRNewObjectSized(context, GR_CLASS_TEXTARRAY,
                                        static_cast<WORD>(sizeof(GRClassTextArray)), &instance);
    if (object == nullptr)
        return nullptr;
    auto* a = static_cast<GRClassTextArray*>(GRInstData(GR_CLASS_TEXTARRAY, object));
    *a = GRClassTextArray{};
    a->style = *style;
    a->style.face = copyFace(context, style->face);
    a->data = *data;
    // The caller's pointers are cleared before the setters run, because replaceValues frees what a
    // slot holds and would otherwise free the caller's arrays. Capacity starts at zero for the
    // same reason: no buffer exists yet.
    a->data.values = a->data.widths = a->data.gaps = nullptr;
    a->data.capacity = 0;
    bool ok = true;
    if (data->values)
        ok = ok && GRPTextSetGeom(object, GRP_GEOM_VALUES, reinterpret_cast<GRParam>(data->values));
    if (data->widths)
        ok = ok && GRPTextSetGeom(object, GRP_GEOM_WIDTHS, reinterpret_cast<GRParam>(data->widths));
    if (data->gaps)
        ok = ok && GRPTextSetGeom(object, GRP_GEOM_GAPS, reinterpret_cast<GRParam>(data->gaps));
    if (data->capacity > 0)
        ok = ok && GRPTextSetGeom(object, GRP_GEOM_CAPACITY, data->capacity);
    // copyFace returns null both for no name and for no memory, so the second test compares with
    // the request. Destroying the half-built object releases whatever copies were already made.
    if (!ok || (style->face && a->style.face == nullptr)) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    GRSetChanged(context, object, 0);
    return object;
}

// Adds the next string behind those present and answers 0, or -1 when the array already has count
// strings or the buffer cannot grow. Growing may move the text, so pointers from GRPTextNthString
// lapse.
int GRPTextAddString(GRObject* object, const char* string) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || string == nullptr || a->strings >= a->data.count)
        return -1;
    int length = int(std::strlen(string));
    // The first pass may find the buffer missing or too small and enlarge it; the second then
    // stores the string. Two passes suffice because the requested size covers the string.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int at = storedLength(a);
        if (a->text && at + length + 1 <= a->data.capacity) {
            std::memcpy(a->text + at, string, size_t(length) + 1);
            a->offsets[a->strings++] = static_cast<int16_t>(at);
            return 0;
        }
        int wanted = 0;
        // The first string reserves three times its size, so 9 characters ask for 30 bytes. Later
        // growth goes by the average so far: 40 bytes in 4 strings with 6 to come and a capacity
        // of 50 asks for 50 + 1.5 * 10 * 6 = 140.
        if (a->strings == 0) {
            wanted = 3 * (length + 1);
        } else {
            int average = at / a->strings;
            int missing = a->data.count - a->strings;
            wanted = a->data.capacity + int(1.5 * average * missing);
        }
        // An estimate from short strings can be too small for a long one, so the size is raised to
        // what this string needs with its terminator.
        wanted = std::max(wanted, at + length + 1);
        if (!GRPTextSetGeom(object, GRP_GEOM_CAPACITY, wanted))
            return -1;
    }
    return -1;
}

const char* GRPTextNthString(GRObject* object, int n) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || n < 0 || n >= a->strings)
        return nullptr;
    return a->text + a->offsets[n];
}

// A valid item that has no string yet gives an empty text and 0, while a bad argument gives -1.
// The buffer's size is not passed, so it must have room for the whole string and its terminator.
int GRPTextGetString(GRObject* object, char* buffer, int n) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || buffer == nullptr || n < 0 || n > a->data.count)
        return -1;
    const char* s = GRPTextNthString(object, n);
    if (s == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    std::strcpy(buffer, s);
    return int(std::strlen(s));
}

int GRPTextSetString(GRObject* object, int n, const char* string) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || string == nullptr || n < 0 || n >= a->strings)
        return 0;
    // In place: a longer string is cut to the room of the one it replaces,
    // so the strings after it stay as they are.
    char* at = a->text + a->offsets[n];
    // The room is the length of the present text, not that of the first one. "hello" put over
    // "abc" becomes "hel", and once "abc" has been replaced by "x" a later "yz" is cut to "y".
    size_t room = std::strlen(at);
    size_t len = std::min(room, std::strlen(string));
    std::memcpy(at, string, len);
    at[len] = 0;
    return 1;
}

int GRPTextSetNthStrWidth(GRObject*, int, int) {
    DbgTrace("GRPTextSetNthStrWidth not implemented yet!\r\n");
    return 0;
}

// Works for any item below count, even one without a string, as the box comes from the stored
// position, value and width. It selects the array's font on the way.
GRRect* GRPTextNthRect(GRObject* object, GRRect* out, int n) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr || out == nullptr || n < 0 || n >= a->data.count)
        return nullptr;
    GRContext* context = object->context;
    int32_t h = selectFont(context, a);
    std::vector<TextItem> items = textItems(context, a, h);
    std::vector<GRPoint> c = turnedBox(items[size_t(n)], 0);
    *out = normalised(c[0], c[2]);
    return out;
}

int GRPTextGetExtra(GRObject* object, int32_t out[3]) {
    GRClassTextArray* a = GRPTextOf(object);
    // A first value of zero means that nothing is set, and out is then left alone. Storing three
    // values that begin with zero has the same effect as clearing them.
    if (a == nullptr || a->extra[0] == 0)
        return 0;
    std::copy(a->extra, a->extra + 3, out);
    return 1;
}

void GRPTextSetExtra(GRObject* object, const int32_t values[3]) {
    if (GRClassTextArray* a = GRPTextOf(object))
        std::copy(values, values + 3, a->extra);
}

// Makes one text block per string with the array's font, colour and alignment, for a single item
// or, with a negative index, for all. Positions without a string give no block, and the answer is
// how many blocks were made.
int GRPTextToBlocks(GRObject* object, int item, GRObject** list) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr)
        return 0;
    GRContext* context = object->context;
    int32_t h = selectFont(context, a);
    std::vector<TextItem> items = textItems(context, a, h);
    // Anchors from the alignment: the low bits across, the high bits along.
    int across = a->data.align & 3, along = (a->data.align >> 2) & 3;
    // The alignment codes are mapped to the block's own anchor numbers. An alignment of 6 splits
    // into across 2 and along 1, which gives the anchors 0 and 0; codes other than 1 and 2 give 2.
    int32_t hAnchor = across == 1 ? 1 : across == 2 ? 0 : 2;
    int32_t vAnchor = along == 1 ? 0 : along == 2 ? 1 : 2;
    double angle = a->data.angle / 10.0 / kDegrees;
    int made = 0;
    for (int i = 0; i < int(items.size()) && i < a->strings; ++i) {
        if (item >= 0 && i != item)
            continue;
        std::vector<GRPoint> c = turnedBox(items[size_t(i)], 0);
        GRRect box = normalised(c[0], c[2]);
        // Without stored widths the box has none, so it is made one unit wide before a block is
        // created from it.
        if (box.right == box.left)
            box.right += 1;
        GRObject* b = GRCreateObject(context, GR_CLASS_TEXTBLOCK, reinterpret_cast<GRParam>(&box), 0);
        if (b == nullptr)
            continue;
        const struct {
            WORD id;
            GRParam value;
        } attrs[] = {{64, 1},
                     {350, a->style.colour},
                     {300, reinterpret_cast<GRParam>(a->style.face ? a->style.face : "Arial")},
                     {370, a->style.styleBits},
                     {25, a->style.extra},
                     {610, 0},
                     {310, a->data.fontSize},
                     {320, 0},
                     {49, vAnchor},
                     {50, hAnchor}};
        for (const auto& at : attrs)
            GRSetAttr(b, at.id, at.value);
        const char* text = a->text + a->offsets[i];
        GRObjSendMsg(GRM_SETTEXT, b, reinterpret_cast<GRParam>(text),
                     static_cast<GRParam>(std::strlen(text)));
        if (angle != 0) {
            GRPoint corner = items[size_t(i)].corner;
            // The block is created upright and turned last, around the item's corner, the same
            // pivot textItems uses. The angle goes over in radians and by address.
            GRSendMsg(GRM_ROTATE, context, b, reinterpret_cast<GRParam>(&corner),
                      reinterpret_cast<GRParam>(&angle));
        }
        appendTo(list, b);
        ++made;
    }
    return made;
}

GRParam GRPTextProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassTextArray* a = GRPTextOf(object);
    if (a == nullptr)
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    GRPTextData& d = a->data;
    // The null style makes commonMessage decline the style messages, so they reach the cases below
    // that handle the owned face name.
    ArrayParts parts{a->style.flagWord, &a->marked, d.count, d.flags, &d.first, &d.last, d.values,
                     (d.flags & GRP_PER_ITEM) ? d.count : 1, nullptr, 0,
                     a->marked || (a->style.flagWord & GRP_ITEM_HANDLES)};
    GRParam answer = 0;
    if (commonMessage(message, context, object, parts, p1, p2, &answer))
        return answer;
    switch (message) {
    case GRM_PAINT:
        textPaint(context, a);
        return 1;
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            *out = textBounds(context, a);
        return 1;
    case GRM_HITTEST:
        return textHitTest(context, object, a, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        textItemHandles(context, a);
        return 1;
    case GRM_DESTROY:
        textFree(a);
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_DRAGHANDLE: {
        GRPoint three[3];
        if (dragPoints(context, object, p1, three))
            textScale(a, three);
        return 1;
    }
    case GRM_CLONE: {
        // The capacity travels with the data, so the clone gets a buffer as large as this one and
        // the strings added below fit. Strings, marks and the extra values are not part of the
        // data and are copied one after another.
        GRObject* copy = GRPTextCreate(context, &a->data, &a->style);
        GRClassTextArray* c = GRPTextOf(copy);
        if (c == nullptr)
            return 0;
        c->marked = copyList(context, a->marked);
        for (int i = 0; i < a->strings; ++i)
            GRPTextAddString(copy, a->text + a->offsets[i]);
        std::copy(a->extra, a->extra + 3, c->extra);
        return reinterpret_cast<GRParam>(copy);
    }
    case GRM_GETATTR: {
        // Text has no line attributes, so its colour and the low byte of its style bits are lent
        // to a temporary line record that the shared attribute code can read.
        GRLineAttr line{a->style.colour, 0, static_cast<BYTE>(a->style.styleBits), 0};
        return GRGetLineFillAttr(static_cast<WORD>(p1), nullptr, &line, &a->style.flagWord,
                                 asPtr<void>(p2));
    }
    case GRM_SETATTR: {
        GRLineAttr line{a->style.colour, 0, static_cast<BYTE>(a->style.styleBits), 0};
        GRParam r = GRSetLineFillAttr(static_cast<WORD>(p1), nullptr, &line, &a->style.flagWord, p2);
        a->style.colour = line.colour;
        // Just the low byte goes through the line record, so the high byte is kept from the
        // present bits: 0x0102 with a new style of 4 becomes 0x0104.
        a->style.styleBits = static_cast<WORD>((a->style.styleBits & 0xFF00) | line.style);
        return r;
    }
    case GRM_GETSTYLE:
        if (p1)
            *asPtr<GRPTextStyle>(p1) = a->style;
        return 1;
    case GRM_SETSTYLE:
        if (const auto* in = asPtr<const GRPTextStyle>(p1)) {
            // A style fetched with GETSTYLE carries the array's own face pointer. When it comes
            // back unchanged the name is kept; otherwise a copy is made before the old one is
            // freed.
            const char* face = in->face != a->style.face ? copyFace(context, in->face)
                                                         : a->style.face;
            if (face != a->style.face)
                freeValues(const_cast<char*>(a->style.face));
            a->style = *in;
            a->style.face = face;
        }
        return 1;
    case GRM_GETGEOM:
        return GRPTextGetGeom(object, static_cast<int>(p1), asPtr<void>(p2));
    case GRM_SETGEOM:
        return GRPTextSetGeom(object, static_cast<int>(p1), p2);
    case GRM_GETFRAME:
        if (p1)
            *asPtr<GRPTextData>(p1) = a->data;
        return 1;
    case GRM_SETFRAME:
        if (p1) {
            int16_t capacity = a->data.capacity;
            a->data = *asPtr<const GRPTextData>(p1);
            // The buffer is the array's own: its size does not travel.
            a->data.capacity = capacity;
            // When the new count is smaller, the strings beyond it no longer count as present, so
            // loops over strings do not reach past the items.
            a->strings = std::min(a->strings, a->data.count);
        }
        return 1;
    case GRM_SCALE:
        textScale(a, asPtr<const GRPoint>(p1));
        return 1;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRPTextRegister() {
    return GRRegisterClass(GR_CLASS_TEXTARRAY, GRPTextProc, 0,
                           static_cast<WORD>(sizeof(GRClassTextArray)));
}
