// Painting of curves and framed shapes through the view's graphics port:
// pens and brushes come from the port's cache (GRSelectLineFill), styled
// outlines from PBCStyledPolyline, graduated fills from DrawGradientFill,
// markers from the port's marker symbols.
//
// A painter changes attribute fields only for the time of one paint (the
// shadow's colours, a graduated fill drawn solid, line style 7 drawn as
// 10) and restores them before it returns.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/graduated_fills.h"
#include "objects/core/object_api.h"
#include "objects/core/object_geometry.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include <algorithm>
#include <vector>

namespace {

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// The port's own DC comes first, and the view's DC serves when there is no port or the port yields
// none. The result can be null, so each caller tests it before drawing.
HDC dcOf(ViewContext* view) {
    if (view && view->port)
        if (HDC dc = GPGetDC(view->port))
            return dc;
    return ViewGetDC(view);
}

bool graduated(BYTE type) {
    // Both limits belong to the range: 17 and 32 are graduated, while 16, the type the painters
    // put in place of a gradient they draw solid, is not.
    return type >= 17 && type <= 32;
}

const POINT* asPoints(const GRPoint* p) {
    // The cast below only holds while both structures have the same size, so a change to either
    // one stops the build here. The order of the members is not compared.
    static_assert(sizeof(GRPoint) == sizeof(POINT));
    return reinterpret_cast<const POINT*>(p);
}

GRRect bufferBox() {
    const DrawPointBuffer& b = DrawPts();
    // The box starts inside out so that the first point replaces the limits, and y grows upwards.
    // Points (10,20) and (30,5) give left 10, right 30, bottom 5 and top 20. An empty buffer
    // returns the inside-out box unchanged.
    GRRect r{32767, -32767, -32767, 32767};
    for (WORD i = 0; i < b.count; ++i) {
        r.left = std::min(r.left, b.points[i].x);
        r.right = std::max(r.right, b.points[i].x);
        r.bottom = std::min(r.bottom, b.points[i].y);
        r.top = std::max(r.top, b.points[i].y);
    }
    return r;
}

bool coloursEqual(GRContext* context, WORD a, WORD b) {
    const WORD pair[2] = {a, b};
    return ViewColorsEqual(context, pair) != 0;
}

// Curves.

struct CurvePaintData {
    GRClassCurve* curve;
    int32_t dx, dy; // the shadow's offset of the outline
};

// DrawGradientFill calls this back to get the outline. It flattens afresh on each call because the
// shared point buffer may hold other points by then, and it applies the offset afterwards because
// flattening starts from the stored, unshifted curve.
void curveGradOutline(GRContext* context, GradWork* work, void* data) {
    auto* d = static_cast<CurvePaintData*>(data);
    GRCurveFlatten(context, d->curve);
    DrawPtsOffset(d->dx, d->dy);
    DrawPtsPolygon(work->dc);
}

// Draws whatever the shared point buffer holds, so nothing may flatten another outline between
// filling the buffer and this call. The closed flag matters only to the port; the plain fallback
// draws the buffered points as they stand.
void styledOutline(ViewContext* view, HDC dc, bool closed) {
    const DrawPointBuffer& b = DrawPts();
    if (view && view->port)
        PBCStyledPolyline(view->port, asPoints(b.points), b.count, closed ? 1 : 0);
    else if (dc)
        DrawPtsPolyline(dc);
}

// Expects the outline flattened in the shared point buffer and already shifted by (dx, dy). The
// offset is passed as well because the gradient path has to flatten again and the markers are read
// from the unshifted vertices.
void paintBody(GRContext* context, GRObject* object, GRClassCurve* c, int32_t dx, int32_t dy) {
    ViewContext* view = viewOf(context);
    HDC dc = dcOf(view);
    BYTE savedStyle = c->line.style;
    BYTE nibble = c->line.style & 0x0F;
    bool grad = graduated(c->fill.type);
    // Style 8 (no line) and style 7 never count as wide, whatever their width. The test uses the
    // nibble read before the style is replaced below, so the order of these lines matters.
    bool wide = GRHasLineWidth(view, c->line.width) && nibble != 8 && nibble != 7;
    // Only the low four bits hold the line style; the upper four are carried over. A style byte of
    // 0x27 is drawn as 0x2A.
    if (nibble == 7)
        c->line.style = static_cast<BYTE>((c->line.style & 0xF0) | 10);
    if (c->drawState && view)
        ViewBeginXor(view);
    bool closed = (c->curveFlags & GR_CURVE_CLOSED) != 0;
    // An open curve needs the outline pass at once, since it has no polygon to draw. For a closed
    // curve the fill branch below decides, because a thin line can be drawn together with the
    // fill.
    bool outlinePass = !closed;
    bool styled = wide;
    if (closed && dc) {
        // A wide outline is drawn in its own pass after the fill, so the curve's line attributes
        // are selected for the polygon only when the line is not wide.
        if (wide)
            GRSelectLineFill(view, 0, 0, nullptr, 4);
        else
            GRSelectLineFill(view, 1, 0, &c->line, 0);
        // A gradient whose two colours come out equal on this view is painted as a solid fill, as
        // it is when the view has gradients switched off or deviceTech is 0.
        bool gradient = grad && GRClassGradients(view) && view->deviceTech != 0 &&
                        !coloursEqual(context, c->fill.colour1, c->fill.colour2);
        if (gradient && c->segCount > 1) {
            GradFillReq req{};
            req.colour1 = c->fill.colour1;
            req.colour2 = c->fill.colour2;
            req.fillType = c->fill.type;
            req.bandCount = 64;
            // The box is taken while the buffer still holds the shifted outline, so a shadow's
            // gradient covers the shadow's place and not the curve's.
            req.rect = bufferBox();
            CurvePaintData data{c, dx, dy};
            GradWork work{};
            int result = 0;
            DrawGradientFill(context, object, &req, &work, curveGradOutline, &data, &result);
            // The band painters share the point buffer.
            GRCurveFlatten(context, c);
            DrawPtsOffset(dx, dy);
            GRSelectLineFill(view, 0, 0, nullptr, 2);
            // The bands cover only the inside, so the outline pass must follow even for a thin
            // line, and it then goes through the styled path.
            outlinePass = true;
            styled = true;
        } else {
            // The type is changed on a copy, so the curve keeps its graduated type and nothing
            // needs to be put back on this path.
            GRFillAttr fill = c->fill;
            if (grad)
                fill.type = 16;
            GRSelectLineFill(view, 4, 0, &fill, 0);
            DrawPtsPolygon(dc);
            // A thin outline was already drawn by the polygon call with the selected line; drawing
            // it again is needed only when it is wide.
            outlinePass = wide;
        }
    }
    if (outlinePass && dc) {
        GRSelectLineFill(view, 1, 0, &c->line, 0);
        if (styled)
            styledOutline(view, dc, closed);
        else
            DrawPtsPolyline(dc);
    }
    c->line.style = savedStyle;
    if (view)
        view->xorActive = false;
    // Arrowheads and markers are left out while drawState is set, which is when the curve is drawn
    // in XOR.
    if (c->drawState == nullptr && dc) {
        // Only the two points at either end place the arrowheads: they are
        // kept aside from the shared point buffer, not the whole outline.
        const DrawPointBuffer& b = DrawPts();
        GRPoint ends[4];
        int n = std::min<int>(b.count, 4);
        // With ten buffered points, numbers 0, 1, 8 and 9 are kept and n is 4. With three, all
        // three are copied and n is 3, so the receiver must go by n and not assume two separate
        // pairs.
        if (b.count > 4) {
            ends[0] = b.points[0];
            ends[1] = b.points[1];
            ends[2] = b.points[b.count - 2];
            ends[3] = b.points[b.count - 1];
        } else {
            std::copy(b.points, b.points + n, ends);
        }
        GRCurveDrawLineEnds(context, object, ends, n);
        // Markers sit on the stored vertices, moved with the outline.
        if ((c->markers & 0x80) && !closed && GRClassMarkersShown(view) && view->port) {
            auto mark = [&](GRPoint p) {
                GPDrawMarker(view->port, static_cast<BYTE>(c->markers & 0x7F),
                             POINT{p.x + dx, p.y + dy}, c->line.colour);
            };
            if (c->segCount == 0) {
                mark(c->start);
            } else {
                // A vertex at a line end is left to its arrowhead: bit 2 of lineEnds drops the
                // first vertex and bit 1 the last. Five segments with both bits set mark vertices
                // 1 to 4; one segment with both set runs from 1 to 0 and marks nothing.
                int from = (c->lineEnds & 2) ? 1 : 0;
                int to = (c->lineEnds & 1) ? c->segCount - 1 : c->segCount;
                for (int v = from; v <= to; ++v)
                    mark(*GRCurvePointRef(c, v, nullptr, nullptr));
            }
        }
    }
}

// Paints the curve once in shadow colours by changing its own attributes, then puts them back. The
// shared buffer must hold the unshifted outline on entry, since the shadow offset is added to
// whatever is there.
void paintShadow(GRContext* context, GRObject* object, GRClassCurve* c) {
    const GRClassViewOptions* options = GRClassViewOptionsOf(viewOf(context));
    GRLineAttr line = c->line;
    GRFillAttr fill = c->fill;
    BYTE shadow = c->shadow;
    bool closed = (c->curveFlags & GR_CURVE_CLOSED) != 0;
    // A filled closed curve casts its shadow by the fill alone, so its line is switched off. An
    // open or unfilled curve has only its line to show, so the line takes the shadow colour
    // instead.
    if (closed && c->fill.type != 15)
        c->line.style = static_cast<BYTE>((c->line.style & 0xF0) | 8);
    else
        c->line.colour = options->shadowColour1;
    c->fill.colour1 = options->shadowColour1;
    c->fill.colour2 = options->shadowColour2;
    // Type 15 means no fill and has to stay, otherwise an unfilled outline would cast a solid
    // shadow.
    if (c->fill.type != 15)
        c->fill.type = options->shadowFillType;
    GRPoint d{};
    ViewShadowOffset(context, shadow & 7, &d);
    DrawPtsOffset(d.x, d.y);
    c->shadow = 0;
    paintBody(context, object, c, d.x, d.y);
    c->line = line;
    c->fill = fill;
    c->shadow = shadow;
    DrawPtsOffset(-d.x, -d.y);
}

} // namespace

// Gives the larger side of the marker symbol, so a symbol of 12 by 8 yields 12. Without a view or
// a port the size is 0.
int32_t GRCurveMarkerSize(GRContext* context, int markerId) {
    ViewContext* view = viewOf(context);
    if (view == nullptr || view->port == nullptr)
        return 0;
    int32_t w = 0, h = 0;
    GPGetMarkerSize(view->port, static_cast<BYTE>(markerId), &w, &h);
    return std::max(w, h);
}

void GRArrowDraw(GRContext* context, const GRClassCurve* c, GRPoint tip, GRPoint base) {
    ViewContext* view = viewOf(context);
    HDC dc = dcOf(view);
    GRPoint poly[4];
    // The DC is tested first, so no polygon is worked out when there is nothing to draw on. A zero
    // from GRArrowPolygon means no arrowhead, and poly is then not read.
    if (dc == nullptr || !GRArrowPolygon(context, tip, base, poly, c->line.width, c->arrowSize))
        return;
    // The head is filled with the line's colour, and its edge always takes style 10, so a
    // patterned line does not give a patterned arrowhead. The pen is changed on a copy.
    GRFillAttr solid{c->line.colour, c->line.colour, 16};
    GRSelectLineFill(view, 4, 0, &solid, 0);
    GRLineAttr pen = c->line;
    pen.style = static_cast<BYTE>((pen.style & 0xF0) | 10);
    GRSelectLineFill(view, 1, 0, &pen, 0);
    MoveToEx(dc, poly[0].x, poly[0].y, nullptr);
    Polygon(dc, asPoints(poly), 3);
}

// Each end is asked for separately, so a curve may get no arrowhead, one or two. The points may be
// just the few from both ends of the outline, as paintBody passes them.
void GRCurveDrawLineEnds(GRContext* context, GRObject* object, const GRPoint* points, int n) {
    GRClassCurve* c = GRCurveOf(object);
    GRPoint tip{}, base{};
    if (GRLineEndPoints(object, 0, points, n, &tip, &base))
        GRArrowDraw(context, c, tip, base);
    if (GRLineEndPoints(object, 1, points, n, &tip, &base))
        GRArrowDraw(context, c, tip, base);
}

void GRCurvePaint(GRContext* context, GRObject* object) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr)
        return;
    GRCurveFlatten(context, c);
    // The shadow goes first so that the curve covers it. The outline is flattened again afterwards
    // because the shadow's paint has used the shared point buffer.
    if (c->shadow & 7) {
        paintShadow(context, object, c);
        GRCurveFlatten(context, c);
    }
    paintBody(context, object, c, 0, 0);
}

// Runs the same gradient request as the painter, but with the collection attached and no object.
// Returns 1 once the request has run, and 0 when the curve is open, has no gradient of two
// distinct colours, or the usage is not in mode 2.
int GRCurveCollectColors(GRContext* context, GRClassCurve* c, GRColorUsage* usage) {
    if (usage == nullptr || usage->mode != 2 || !(c->curveFlags & GR_CURVE_CLOSED) ||
        !graduated(c->fill.type) || coloursEqual(context, c->fill.colour1, c->fill.colour2))
        return 0;
    GRCurveFlatten(context, c);
    GradFillReq req{};
    req.colour1 = c->fill.colour1;
    req.colour2 = c->fill.colour2;
    req.fillType = c->fill.type;
    req.bandCount = 64;
    req.rect = bufferBox();
    req.collection = usage;
    CurvePaintData data{c, 0, 0};
    GradWork work{};
    int result = 0;
    DrawGradientFill(context, nullptr, &req, &work, curveGradOutline, &data, &result);
    return 1;
}

// Framed shapes.

namespace {

struct ShapePaintData {
    GRClassShape* shape;
    int polygon;
};

// The outline is made from the corners through the context, so unlike the curve's callback it
// needs nothing from the work block.
void shapeGradOutline(GRContext* context, GradWork*, void* data) {
    auto* d = static_cast<ShapePaintData*>(data);
    GRShapeDrawOutline(context, d->shape->corners, d->shape->style.roundness, d->polygon);
}

bool rotated(const GRClassShape* s) {
    return (s->flags & GR_SHAPE_ROTATED) != 0;
}

GradFillReq shapeRequest(GRClassShape* s) {
    GradFillReq req{};
    req.colour1 = s->style.fill.colour1;
    req.colour2 = s->style.fill.colour2;
    req.fillType = s->style.fill.type;
    req.bandCount = 64;
    // Only an unrotated shape with square corners fills its bounding box exactly. A rounded or
    // turned one leaves parts of the box outside its outline, so the box may not stand in for it.
    req.rectClip = (!rotated(s) && s->style.roundness == 0) ? 1 : 0;
    GRRect r{s->corners[0].x, s->corners[0].y, s->corners[0].x, s->corners[0].y};
    for (const GRPoint& p : s->corners) {
        r.left = std::min(r.left, p.x);
        r.right = std::max(r.right, p.x);
        r.bottom = std::min(r.bottom, p.y);
        r.top = std::max(r.top, p.y);
    }
    req.rect = r;
    return req;
}

// 1 when the gradient painted the whole shape, 0 when the outline pass
// must follow.
int paintGradient(GRContext* context, GRObject* object, GRClassShape* s, bool wide) {
    ViewContext* view = viewOf(context);
    GradFillReq req = shapeRequest(s);
    ShapePaintData data{s, (wide || rotated(s)) ? 1 : 0};
    GradWork work{};
    int result = 0;
    DrawGradientFill(context, object, &req, &work, shapeGradOutline, &data, &result);
    GRSelectLineFill(view, 1, 0, &s->style.line, 2);
    // A wide line is left to paintSteps, which draws the styled outline; a thin one is drawn here
    // over the bands, and the shape is finished.
    if (wide)
        return 0;
    GRShapeDrawOutline(context, s->corners, s->style.roundness,
                       (rotated(s) || s->style.roundness != 0) ? 1 : 0);
    return 1;
}

void paintSteps(GRContext* context, GRObject* object, GRClassShape* s) {
    ViewContext* view = viewOf(context);
    HDC dc = dcOf(view);
    if (dc == nullptr)
        return;
    GRLineAttr& line = s->style.line;
    GRFillAttr& fill = s->style.fill;
    BYTE nibble = line.style & 0x0F;
    if (nibble == 8 && fill.type == 15)
        return;
    bool grad = graduated(fill.type);
    if (fill.type == 0 && !grad)
        fill.type = 16;
    bool outside = (s->flags & GR_SHAPE_LINE_OUTSIDE) != 0;
    bool wide = GRHasLineWidth(view, line.width) && nibble != 8;
    // For style 7 the width does not count: a separate outline pass is made exactly when the line
    // lies outside the shape.
    if (nibble == 7)
        wide = outside;
    bool twoPass = wide;
    bool fillPass = true;
    if (grad && GRClassGradients(view) && view->deviceTech != 0 &&
        !coloursEqual(context, fill.colour1, fill.colour2)) {
        if (paintGradient(context, object, s, wide))
            return;
        fillPass = false;
    }
    // The pass is skipped only for an unfilled shape whose outline comes later. An unfilled shape
    // with a thin line still enters, because the same call draws that line.
    if (fillPass && !(!grad && twoPass && fill.type == 15)) {
        // The type is set to solid in the shape itself for the time of the drawing call, so the
        // restore below must stay ahead of every return.
        BYTE savedType = fill.type;
        if (grad)
            fill.type = 16;
        if (twoPass)
            GRSelectLineFill(view, 0, 0, nullptr, 4);
        else
            GRSelectLineFill(view, 1, 0, &line, 0);
        GRSelectLineFill(view, 4, 0, &fill, 0);
        const GRPoint* c = s->corners;
        if (nibble == 8 && s->style.roundness == 0 && !rotated(s) &&
            view->deviceTech != VIEW_DEVICE_METAFILE) {
            // Corner 3 is the upper left and corner 1 the lower right, with y growing upwards. GDI
            // leaves out the right and lower edges, so both are pushed out by one: (0,100) and
            // (200,0) become 0, 100, 201, -1.
            Rectangle(dc, c[3].x, c[3].y, c[1].x + 1, c[1].y - 1);
        } else if (outside) {
            // The fill reaches half a line width beyond the corners so that it meets the line
            // drawn outside them. Width 6 gives h = 3, and a box from (0,0) to (100,50) is filled
            // from (-3,-3) to (103,53).
            int32_t h = GRLineWidth(view, line.width) / 2;
            GRPoint out[4] = {{c[0].x - h, c[0].y - h},
                              {c[1].x + h, c[1].y - h},
                              {c[2].x + h, c[2].y + h},
                              {c[3].x - h, c[3].y + h}};
            GRShapeDrawOutline(context, out, s->style.roundness, 1);
        } else {
            GRShapeDrawOutline(context, c, s->style.roundness, (twoPass || rotated(s)) ? 1 : 0);
        }
        fill.type = savedType;
        if (!twoPass)
            return;
    }
    if (nibble == 8)
        return;
    // A rounded outline is copied out of the shared point buffer; the
    // four corners of the others need no heap.
    std::vector<GRPoint> round;
    GRPoint box[4];
    const GRPoint* pts = box;
    int n = 4;
    if (s->style.roundness != 0) {
        // Flattened for this device, as the fill was: the outline covers it.
        DrawRoundRectPoints(view, s->corners, s->style.roundness);
        DrawPtsEnd();
        round.assign(DrawPts().points, DrawPts().points + DrawPts().count);
        pts = round.data();
        n = static_cast<int>(round.size());
    } else if (rotated(s)) {
        std::copy(s->corners, s->corners + 4, box);
    } else {
        GRPoint c2 = s->corners[1], c4 = s->corners[3];
        // An outside line moves the outline by its whole width, not half. With width 6, a box from
        // (0,0) to (100,50) gives outline corners from (-6,-6) to (106,56).
        int32_t w = outside ? GRLineWidth(view, line.width) : 0;
        box[0] = {c4.x - w, c2.y - w};
        box[1] = {c2.x + w, c2.y - w};
        box[2] = {c2.x + w, c4.y + w};
        box[3] = {c4.x - w, c4.y + w};
    }
    GRSelectLineFill(view, 1, 0, &line, 0);
    if (view->port)
        PBCStyledPolyline(view->port, asPoints(pts), n, 1);
}

} // namespace

void GRShapePaintShadow(GRContext* context, GRObject* object, GRClassShape* s) {
    const GRClassViewOptions* options = GRClassViewOptionsOf(viewOf(context));
    // Style and flags are saved whole because the shadow changes several fields of each.
    // paintSteps has returns in the middle, so saving and restoring here covers them all.
    GRStyleBlock saved = s->style;
    BYTE flags = s->flags;
    s->style.fill.colour1 = options->shadowColour1;
    s->style.fill.colour2 = options->shadowColour2;
    if (s->style.fill.type == 15) {
        s->style.line.colour = options->shadowColour1;
    } else {
        s->style.line.style = static_cast<BYTE>((s->style.line.style & 0xF0) | 8);
        s->style.fill.type = options->shadowFillType;
    }
    GRPoint d{};
    ViewShadowOffset(context, (flags & GR_SHAPE_SHADOW_MASK) >> 2, &d);
    // The shape is drawn from its corners, so the corners themselves are moved and later moved
    // back by the same whole-number offset, which leaves no rounding error.
    DrawOffsetPoints(s->corners, 4, d);
    // Only the shadow bits are cleared; the rotation and outside-line flags still have to shape
    // the shadow.
    s->flags &= static_cast<BYTE>(~GR_SHAPE_SHADOW_MASK);
    paintSteps(context, object, s);
    s->style = saved;
    s->flags = flags;
    DrawOffsetPoints(s->corners, 4, GRPoint{-d.x, -d.y});
}

void GRShapePaint(GRContext* context, GRObject* object, GRParam) {
    GRClassShape* s = GRShapeOf(object);
    if (s == nullptr)
        return;
    if (s->flags & GR_SHAPE_SHADOW_MASK) {
        // A shape with neither line nor fill casts no shadow either.
        if (!((s->style.line.style & 0x0F) == 8 && s->style.fill.type == 15))
            GRShapePaintShadow(context, object, s);
    }
    // The shape is painted after its shadow so that it covers the overlapping part.
    paintSteps(context, object, s);
}

int GRShapeCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage) {
    GRClassShape* s = GRShapeOf(object);
    if (s == nullptr || usage == nullptr || usage->mode != 2 || !graduated(s->style.fill.type) ||
        coloursEqual(context, s->style.fill.colour1, s->style.fill.colour2))
        return 0;
    // The request is the one the painter builds, so the colours are collected for the same box and
    // fill type that are drawn.
    GradFillReq req = shapeRequest(s);
    req.collection = usage;
    ShapePaintData data{s, 1};
    GradWork work{};
    int result = 0;
    DrawGradientFill(context, nullptr, &req, &work, shapeGradOutline, &data, &result);
    return 1;
}
