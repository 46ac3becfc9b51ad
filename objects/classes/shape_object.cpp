// The framed shape (class 2): rectangles, rounded rectangles and ellipses
// given by four corner points that may be rotated, with a line record, a
// fill record, a roundness and a drop shadow. The host-drawn frame (class
// 10) and the ellipse (class 15) derive from it. Painting is in
// shape_paint.cpp.
//
// Corners run (left, bottom), (right, bottom), (right, top), (left, top)
// for an unrotated frame; rotation and mirroring move them one by one, so
// corner 1 to corner 2 stays the shape's own bottom edge.
//
// Record form (types 52/1002, frames 60/1010, ellipses 65/1015):
//   [3-byte old header before 10.0] line block, colour block,
//   10.0+: byte roundness, four i16 corner points (17 bytes);
//   older: byte rounded (ignored), byte roundness, u16 1 (ignored),
//          four i16 corner points (20 bytes).
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "shell/coord_transform.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Implements a drawable shape held as four corner points plus a style, driven by messages.
// GRShapeProc takes each message, finds the instance data and either answers it or passes it to
// the default procedure; the frame and ellipse procedures wrap it and change a few answers. Two
// pieces of state steer most geometry: a non-zero roundness sends it through the DrawRoundRect
// outline, and the rotated flag chooses between rectangle and polygon handling. Operations that
// move corners must therefore keep both the corner order and that flag correct.
constexpr double kDegrees = 57.2957795128;
// 18 stands first because setAttrs recognises it only in that place. The number of entries is also
// written out as the answer 13 in both GRM_ATTRIDS branches of GRShapeProc.
constexpr WORD kAttrIds[13] = {18, 3, 4, 6, 1, 5, 2, 9, 10, 13, 108, 19, 20};

template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

bool samePoint(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

// The shadow direction occupies three bits starting at bit 2, as setAttr packs it: direction 3 is
// stored as 12.
int shadowOf(const GRClassShape* s) {
    return (s->flags & GR_SHAPE_SHADOW_MASK) >> 2;
}

// Starts from the first corner and compares the others, so it works for any corner order and any
// rotation. y grows upward, so bottom is the smallest value.
GRRect cornerBox(const GRPoint c[4]) {
    GRRect r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (int i = 1; i < 4; ++i) {
        r.left = std::min(r.left, c[i].x);
        r.right = std::max(r.right, c[i].x);
        r.bottom = std::min(r.bottom, c[i].y);
        r.top = std::max(r.top, c[i].y);
    }
    return r;
}

// The outline: the rounded outline points for a rounded shape, else the
// four corners.
std::vector<GRPoint> outlinePoints(const GRClassShape* s) {
    if (s->style.roundness != 0) {
        // With no view and these arguments the outline is collected as points rather than taken
        // from a device. It is copied out of the buffer that DrawPts() returns, so the result does
        // not depend on later drawing.
        DrawRoundRect(nullptr, s->corners, s->style.roundness, 0, 1);
        DrawPtsEnd();
        const DrawPointBuffer& b = DrawPts();
        return std::vector<GRPoint>(b.points, b.points + b.count);
    }
    return std::vector<GRPoint>(s->corners, s->corners + 4);
}

// Replaces the whole state of the shape. The flag word is overwritten as well, so the shadow
// direction and the outside-line setting are cleared.
void shapeInit(GRClassShape* s, const GRStyleBlock* style, const GRPoint corners[4]) {
    s->style = *style;
    std::copy(corners, corners + 4, s->corners);
    const GRPoint* c = s->corners;
    // Corners (0,0), (10,0), (10,5), (0,5) pass. A shape of zero width, or one whose top edge runs
    // from right to left, counts as rotated and takes the polygon paths.
    bool axisAligned = c[0].y == c[1].y && c[0].x == c[3].x && c[3].x < c[2].x;
    s->flags = axisAligned ? 0 : GR_SHAPE_ROTATED;
}

// Line and fill ids are tried first, then the shape's own, which are written as int32_t. The
// answer is 0 for an unknown id, and nothing is stored here in that case.
int getAttr(GRClassShape* s, WORD id, void* out) {
    if (GRGetLineFillAttr(id, &s->style.fill, &s->style.line, &s->style.flags, out))
        return 1;
    auto value = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return 1;
    };
    switch (id) {
    case 18:
        return value(s->style.rounded);
    case 19:
    case 20:
        return value(s->style.roundness);
    case 108:
        return value(shadowOf(s));
    case 129:
        return value((s->flags & GR_SHAPE_LINE_OUTSIDE) ? 1 : 0);
    default:
        return 0;
    }
}

// Filters the ids of a list in setAttrs; a single GRM_SETATTR goes to setAttr without it. 1000 is
// refused before the line and fill test can accept it.
bool attrSupported(WORD id) {
    if (id == 1000)
        return false;
    return GRIsLineFillAttr(id) || id == 8 || id == 15 || (id >= 42 && id <= 46) || id == 18 ||
           id == 19 || id == 20 || id == 108 || id == 129;
}

int setAttr(GRContext* context, GRObject* object, GRClassShape* s, WORD id, GRParam value) {
    switch (id) {
    case 18:
        s->style.rounded = static_cast<BYTE>(value ? 1 : 0);
        // Turning rounding on gives 50 only if there is no roundness yet; turning it off discards
        // the value. A shape with 30 that is switched off and on again ends with 50.
        if (value == 1 && s->style.roundness == 0)
            s->style.roundness = 50;
        else if (value == 0)
            s->style.roundness = 0;
        return 1;
    case 19:
    case 20:
        // Stored in one byte, so the usable range is 0 to 255. The rounded flag is not touched
        // here.
        s->style.roundness = static_cast<BYTE>(value);
        return 1;
    case 42:
        // The value is ignored; bits 2 and 3 of the style flags are cleared whatever is passed.
        s->style.flags &= static_cast<WORD>(~0x000C);
        return 1;
    case 108: {
        bool shown = object && (object->state & GR_STATE_HANDLES);
        // The handles sit on the bounds, which include the shadow. They are hidden while the old
        // direction is still in force and shown again after the change, so both calls find them at
        // the right place.
        if (shown)
            SelHideMarks(context, object, GR_MARK_HANDLES);
        // Values are reduced to three bits before packing, which keeps them out of the
        // neighbouring flags.
        s->flags = static_cast<BYTE>((s->flags & ~GR_SHAPE_SHADOW_MASK) | ((value & 7) << 2));
        if (shown)
            SelShowMarks(context, object, GR_MARK_HANDLES);
        return 1;
    }
    case 129:
        s->flags = static_cast<BYTE>((value & 1) ? (s->flags | GR_SHAPE_LINE_OUTSIDE)
                                                 : (s->flags & ~GR_SHAPE_LINE_OUTSIDE));
        return 1;
    default:
        return GRSetLineFillAttr(id, &s->style.fill, &s->style.line, &s->style.flags, value);
    }
}

GRParam setAttrs(GRContext* context, GRObject* object, GRClassShape* s, const GRAttrListReq* req,
                 const int32_t* values) {
    if (req == nullptr || req->count == 0)
        return 1;
    WORD first = 0;
    bool skipRoundness = false;
    if (req->ids[0] == 18) {
        first = 1;
        // A leading 18 is compared, not applied. If it differs from the shape's own setting, the
        // roundness ids are skipped: the list 18 = 1, 19 = 80 leaves a square shape square.
        skipRoundness = values[0] != s->style.rounded;
    }
    for (WORD i = first; i < req->count; ++i) {
        // values runs parallel to ids, including the entry for a leading 18, so one index serves
        // both.
        WORD id = req->ids[i];
        if (skipRoundness && (id == 19 || id == 20))
            continue;
        if (attrSupported(id))
            setAttr(context, object, s, id, values[i]);
    }
    return 1;
}

void bounds(GRContext* context, GRObject* object, GRClassShape* s, GRRect* out) {
    GRRect r{};
    // Asked through a message instead of computed here, so the object's own class procedure has
    // the chance to answer.
    GRSendMsg(GRM_GETGEOMBOUNDS, context, object, reinterpret_cast<GRParam>(&r), 0);
    const ViewContext* view = viewOf(context);
    // The outside line applies to square corners only; a rounded shape, or a line style with 8 in
    // its low four bits, takes the ordinary inflation below.
    bool outside = (s->flags & GR_SHAPE_LINE_OUTSIDE) && s->style.roundness == 0 &&
                   (s->style.line.style & 0x0F) != 8;
    if (outside) {
        // The full line width is added on each side, because the line lies entirely outside the
        // corners: a box from 0 to 100 with a width of 20 becomes -20 to 120.
        int32_t w = GRLineWidth(view, s->style.line.width);
        r.left -= w;
        r.right += w;
        r.top += w;
        r.bottom -= w;
    } else {
        GRInflateByLine(context, s->style.line.width, &r);
    }
    // Added last, so the shadow is measured from the box that already includes the line.
    GRExtendByShadow(context, shadowOf(s), &r);
    *out = r;
}

GRParam hitTest(GRContext* context, GRObject* object, GRClassShape* s, const GRRect* pick,
                int handlesOnly) {
    ViewContext* view = viewOf(context);
    // Handles are tried before the outline, so they win where both lie under the pick rectangle.
    // The nine bits from bit 4 of the style flags tell which handles the shape offers.
    if (SelHitHandle(context, &object->bounds, pick, (s->style.flags >> 4) & 0x1FF))
        return view ? view->currentHandle : 1;
    if (view)
        view->currentHandle = 0;
    if (handlesOnly)
        return 0;
    std::vector<GRPoint> outline = outlinePoints(s);
    int32_t w = GRLineWidth(view, s->style.line.width);
    // Fill type 15 is tested as a polyline along the outline; other types are tested as a polygon.
    if (s->style.fill.type == 15)
        return DrawHitPolyline(context, outline.data(), outline.size(), pick, w, 1);
    return DrawHitPolygon(context, outline.data(), outline.size(), pick, w);
}

// The angle, in radians, between a horizontal ray from corner 0 and the edge to corner 1. It is
// derived from the corners and not stored, which is why GRM_FLIP has to restore the corner order.
double rotationAngle(const GRClassShape* s) {
    GRPoint c1 = s->corners[0];
    return DrawVectorAngle(c1, GRPoint{c1.x + 1, c1.y}, s->corners[1]);
}

// Turns the four corners about centre. It leaves the rotated flag to its callers, which set it
// afterwards.
void rotateCorners(GRClassShape* s, GRPoint centre, double angle) {
    POINT in[4], out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = POINT{s->corners[i].x, s->corners[i].y};
    GeoRotatePoints(POINT{centre.x, centre.y}, angle, 4, in, out);
    for (int i = 0; i < 4; ++i)
        s->corners[i] = GRPoint{out[i].x, out[i].y};
}

GRParam rotate(GRObject* object, GRClassShape* s, GRPoint centre, double angle) {
    bool circle = object->classId == GR_CLASS_ELLIPSE &&
                  DrawEqualLegs(s->corners[0], s->corners[1], s->corners[2]);
    GRPoint own{static_cast<int32_t>((int64_t{object->bounds.left} + object->bounds.right) / 2),
                static_cast<int32_t>((int64_t{object->bounds.top} + object->bounds.bottom) / 2)};
    // A circle turned about its own centre looks the same, so nothing is changed and the call
    // still counts as done.
    if (circle && s->style.roundness != 0 && samePoint(own, centre))
        return 1;
    double a0 = rotationAngle(s);
    // The direction the shape would end up with, in whole degrees cut toward zero, and brought up
    // by 360 if negative.
    int t = static_cast<int>((a0 + angle) * kDegrees);
    if (t < 0)
        t += 360;
    double applied = angle;
    // Snaps to a quarter turn when the whole-degree result is one below, on, or one above a
    // multiple of 90. A shape at 30 degrees turned by 61.5 gives t = 91, so the target is 90 and
    // the turn applied is 60 degrees.
    if ((t + 1) % 90 <= 2) {
        double target = ((t + 1) / 90) * 90.0;
        double deg = target - a0 * kDegrees;
        if (deg < 0)
            deg += 360;
        applied = deg / kDegrees;
    }
    // Reached for instance when a small turn of a level shape snaps back to 0; the corners and the
    // flag then stay as they were.
    if (applied == 0)
        return 1;
    // A circle has only its centre moved around the given point. Its corners are shifted, not
    // turned, so it can stay axis-aligned and keep the simpler drawing paths.
    if (circle) {
        POINT in{own.x, own.y}, out{};
        GeoRotatePoints(POINT{centre.x, centre.y}, applied, 1, &in, &out);
        DrawOffsetPoints(s->corners, 4, GRPoint{out.x - own.x, out.y - own.y});
        return 1;
    }
    rotateCorners(s, centre, applied);
    s->flags |= GR_SHAPE_ROTATED;
    return 1;
}

GRObject* toCurve(GRContext* context, GRObject* object, GRClassShape* s, int* flag) {
    GRFillAttr fill = s->style.fill;
    GRLineAttr line = s->style.line;
    double angle = rotationAngle(s);
    if (flag)
        *flag = 1;
    // A level ellipse becomes two Bezier segments. A turned one goes on below and becomes a
    // polygon of its flattened outline, since the Bezier helper works from an upright rectangle.
    if (object->classId == GR_CLASS_ELLIPSE && angle == 0) {
        GRRect box = cornerBox(s->corners);
        GRPoint pts[7];
        GRShapeEllipseBezier(&box, pts);
        return GRCurveCreate(context, GR_CURVE_BEZIER, pts[0], 2, pts + 1, &fill, &line);
    }
    std::vector<GRPoint> outline = outlinePoints(s);
    if (outline.empty())
        return nullptr;
    // The first outline point is the start, so the count passed is one less than the number of
    // points.
    return GRCurveCreate(context, GR_CURVE_POLYGON, outline[0], int(outline.size()) - 1,
                         outline.data() + 1, &fill, &line);
}

// Builds a new region in device coordinates, which the caller owns and must delete. The rounded,
// upright and turned cases each need a different GDI call.
HRGN hitRegion(GRContext* context, GRObject* object, GRClassShape* s) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (s->style.roundness != 0) {
        // The flattened outline the shape's pen follows, so that a fill
        // clipped to the region never shows outside the outline.
        HRGN region = DrawRoundRect(view, s->corners, s->style.roundness, 1, 1);
        DrawPtsEnd();
        return region;
    }
    if (!(s->flags & GR_SHAPE_ROTATED)) {
        GRRect b{};
        GRObjBounds(context, object, &b);
        GRPoint p[2] = {{b.left, b.top}, {b.right, b.bottom}};
        if (view)
            ViewLPtoDPRect(view, p);
        // The conversion to device units may reverse an axis, so both coordinates are put in order
        // before the region is made.
        return CreateRectRgn(std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y),
                             std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y));
    }
    POINT d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = POINT{s->corners[i].x, s->corners[i].y};
    if (dc)
        LPtoDP(dc, d, 4);
    return CreatePolygonRgn(d, 4, ALTERNATE);
}

// Combines the bytes explicitly, so the result does not depend on the machine's byte order.
WORD le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Reads into local values and fills the object only after everything has succeeded. On failure the
// object is destroyed and the answer is 0, so the caller must not use it afterwards.
GRParam readShape(GRContext* context, GRObject* object, IOStream* stream) {
    GRClassShape* s = GRShapeOf(object);
    DWORD version = IOGetVersion(stream);
    GRStyleBlock style{};
    GRPoint corners[4] = {};
    int failure = IOCatchErrJump(stream, [&]() -> int {
        DWORD recLen = 0;
        if (int err = IOGetRecLen(stream, &recLen))
            return err;
        // Taken after the length has been read, so the check below measures the record's content
        // alone.
        DWORD base = IOTell(stream);
        bool v10 = version >= IO_VERSION_10;
        if (!v10) {
            int old = GRReadOldHeader(stream);
            if (old != 0)
                return old;
        }
        if (int err = GRReadLineRec(context, stream, &style.line))
            return err;
        if (int err = GRReadColorRec(context, stream, &style.fill))
            return err;
        WORD size = v10 ? 17 : 20;
        // Compares the bytes already used plus the fixed tail with the record length, so a short
        // record is refused before the tail is read.
        if (IOTell(stream) - base + size > recLen)
            return IO_ERR_BAD_LENGTH;
        BYTE block[20];
        if (int err = IOReadData(stream, size, block))
            return err;
        style.roundness = v10 ? block[0] : block[1];
        // The four points take 16 bytes. One byte precedes them in the newer form and four in the
        // older, which gives the sizes 17 and 20.
        const BYTE* p = block + (v10 ? 1 : 4);
        // The cast to a signed 16-bit value restores negative coordinates: the bytes FF FF become
        // -1.
        for (int i = 0; i < 4; ++i)
            corners[i] = GRPoint{static_cast<int16_t>(le16(p + i * 4)),
                                 static_cast<int16_t>(le16(p + i * 4 + 2))};
        return 0;
    });
    // Equal opposite corners mean a shape without extent, which is treated like a failed read.
    if (failure != 0 || samePoint(corners[0], corners[2])) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    // The record carries neither the style flags nor the rounded setting of the newer form, so the
    // flags take their default and rounded follows from roundness.
    style.flags = GR_DEFAULT_FLAG_WORD;
    style.rounded = style.roundness != 0 ? 1 : 0;
    shapeInit(s, &style, corners);
    return reinterpret_cast<GRParam>(object);
}

// Writes the low 16 bits, low byte first, so -2 becomes FE FF. Coordinates have to lie between
// -32768 and 32767 to come back unchanged from readShape.
void putLe16(std::vector<BYTE>& out, int32_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> 8));
}

// Finds the object a drag ghost stands for in the list entry before it, or null if that is not a
// shape. Ghost steps restart from this object's corners, so they do not build on one another.
GRObject* ghostSource(GRObject* ghost) {
    GRObject* source = ghost->prev;
    return source && GRIsKindOf(source, GR_CLASS_SHAPE) && source != ghost ? source : nullptr;
}

} // namespace

// Moves the two sides that the shadow falls on: 1 right and bottom, 2 left and bottom, 3 right and
// top, 4 left and top. The offset is signed, so the left side and the bottom grow with a negative
// one. Other directions leave the rectangle alone.
void GRExtendByShadow(GRContext* context, int direction, GRRect* r) {
    if (direction < 1 || direction > 4)
        return;
    GRPoint d{};
    ViewShadowOffset(context, direction, &d);
    if (direction == 1 || direction == 3)
        r->right += d.x;
    else
        r->left += d.x;
    if (direction == 1 || direction == 2)
        r->bottom += d.y;
    else
        r->top += d.y;
}

// Accepts derived classes too and returns the part they share, so frames and ellipses use the same
// data. Null means that the object is missing or of another kind.
GRClassShape* GRShapeOf(GRObject* object) {
    if (object == nullptr || !GRIsKindOf(object, GR_CLASS_SHAPE))
        return nullptr;
    return static_cast<GRClassShape*>(GRInstData(GR_CLASS_SHAPE, object));
}

void GRShapeDefaultStyle(GRContext* context, GRStyleBlock* out) {
    // The copy below moves raw bytes between two declarations of the block. This checks their size
    // alone; their fields must also be kept in the same order.
    static_assert(sizeof(ViewStyleBlock) == sizeof(GRStyleBlock));
    ViewStyleBlock block{};
    ViewDefaultStyle(context, &block);
    std::memcpy(out, &block, sizeof block);
}

// Exchanges sides until left is not above right and bottom is not above top, y growing upward.
// Works in place and returns the same pointer.
GRRect* GRShapeNormRect(GRRect* r) {
    if (r->right < r->left)
        std::swap(r->left, r->right);
    if (r->bottom < r->top)
        std::swap(r->top, r->bottom);
    return r;
}

void GRShapeEllipseBezier(const GRRect* r, GRPoint out[7]) {
    int32_t mid = static_cast<int32_t>((int64_t{r->top} + r->bottom) / 2);
    // A Bezier half reaches three quarters of its control height, so two thirds of the full height
    // gives exactly half. With top 300 and bottom 0, mid is 150 and k is 200: the upper controls
    // lie at 350 and the curve peaks at 150 + 150 = 300.
    int32_t k = static_cast<int32_t>((int64_t{r->top} - r->bottom) * 2 / 3);
    out[0] = {r->left, mid};
    out[1] = {r->left, mid + k};
    out[2] = {r->right, mid + k};
    out[3] = {r->right, mid};
    out[4] = {r->right, mid - k};
    out[5] = {r->left, mid - k};
    // Ends where it began, so the two halves form a closed outline.
    out[6] = {r->left, mid};
}

// Null style means the view's defaults. The corners are taken in the order given, and shapeInit
// decides from them whether the shape counts as rotated.
GRObject* GRShapeCreatePts(GRContext* context, const GRPoint corners[4],
                           const GRStyleBlock* style) {
    if (context == nullptr)
        return nullptr;
    GRObject* object = GRNewObject(context, GR_CLASS_SHAPE);
    if (object == nullptr)
        return nullptr;
    GRStyleBlock block{};
    if (style)
        block = *style;
    else
        GRShapeDefaultStyle(context, &block);
    shapeInit(GRShapeOf(object), &block, corners);
    GRSetChanged(context, object, 0);
    return object;
}

GRObject* GRShapeCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style) {
    GRPoint corners[4];
    DrawRectToPoints(rect, corners);
    return GRShapeCreatePts(context, corners, style);
}

GRObject* GRFrameCreate(GRContext* context, GRParam p1, GRParam p2) {
    return GRCreateObject(context, GR_CLASS_FRAME, p1, p2);
}

// Writes the form that readShape reads, choosing the layout by the stream's version. After the
// first error the remaining steps are skipped, so the record is not closed, and that error is
// returned.
int GRShapeWrite(GRObject* object, IOStream* stream) {
    GRClassShape* s = GRShapeOf(object);
    if (s == nullptr)
        return IO_ERR_USAGE;
    GRContext* context = object->context;
    bool v10 = IOGetVersion(stream) >= IO_VERSION_10;
    // Both derived classes are stored with the same content, so the record type alone tells them
    // apart.
    WORD type = object->classId == GR_CLASS_ELLIPSE ? GR_REC_ELLIPSE
                : object->classId == GR_CLASS_FRAME ? GR_REC_FRAME
                                                    : GR_REC_SHAPE;
    DWORD at = IOBeginRec(stream, FALSE);
    int err = v10 ? 0 : GRWriteOldHeader(stream, static_cast<BYTE>(object->classId));
    if (!err)
        err = GRWriteLineRec(context, stream, &s->style.line);
    if (!err)
        err = GRWriteColorRec(context, stream, &s->style.fill);
    std::vector<BYTE> block;
    if (v10) {
        block.push_back(s->style.roundness);
    } else {
        block.push_back(s->style.rounded);
        block.push_back(s->style.roundness);
        // Fills the two bytes that the older form has between the roundness and the points, making
        // 4 bytes before them.
        putLe16(block, 1);
    }
    for (const GRPoint& c : s->corners) {
        putLe16(block, c.x);
        putLe16(block, c.y);
    }
    if (!err)
        err = IOWrite(stream, static_cast<WORD>(block.size()), block.data());
    if (!err)
        err = IOEndRec(stream, at, type, FALSE);
    return err;
}

GRParam GRShapeProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassShape* s = GRShapeOf(object);
    // The attribute list can be asked for without an object. Other messages go to the default
    // procedure if there is an object of some other kind, and answer 0 if there is none.
    if (s == nullptr) {
        if (message == GRM_ATTRIDS) {
            if (auto* out = asPtr<WORD>(p1))
                std::memcpy(out, kAttrIds, sizeof kAttrIds);
            return 13;
        }
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    }
    switch (message) {
    case GRM_PAINT:
        GRShapePaint(context, object, p1);
        return 1;
    case GRM_GETBOUNDS:
        bounds(context, object, s, asPtr<GRRect>(p1));
        return 1;
    case GRM_GETGEOMBOUNDS: {
        auto* out = asPtr<GRRect>(p1);
        // The corners of a turned rounded shape stick out beyond its curve, so the outline itself
        // is measured. In the other cases the corner box is used.
        if ((s->flags & GR_SHAPE_ROTATED) && s->style.roundness != 0) {
            std::vector<GRPoint> outline = outlinePoints(s);
            *out = GRRect{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
            for (GRPoint p : outline) {
                out->left = std::min(out->left, p.x);
                out->right = std::max(out->right, p.x);
                out->bottom = std::min(out->bottom, p.y);
                out->top = std::max(out->top, p.y);
            }
        } else {
            *out = cornerBox(s->corners);
        }
        return 1;
    }
    case GRM_HITTEST:
        return hitTest(context, object, s, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_NEXTHANDLE:
        return SelNextHandle(static_cast<int>(p1), static_cast<int>(p2),
                             (s->style.flags >> 4) & 0x1FF);
    case GRM_HANDLEPOS: {
        auto* out = asPtr<GRPoint>(p2);
        // Positive numbers are handles on the full bounds, line and shadow included. Zero or less
        // asks for the centre, taken from the corners alone so that a shadow does not shift it.
        if (p1 > 0) {
            GRRect b{};
            GRSendMsg(GRM_GETBOUNDS, context, object, reinterpret_cast<GRParam>(&b), 0);
            SelHandlePos(static_cast<int>(p1), &b, out);
        } else {
            GRRect b = cornerBox(s->corners);
            *out = GRPoint{static_cast<int32_t>((int64_t{b.left} + b.right) / 2),
                           static_cast<int32_t>((int64_t{b.top} + b.bottom) / 2)};
        }
        return 1;
    }
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES: {
        // The top three bits of the style flags choose the kind of marks. Values other than 1, 2
        // and 3 draw nothing.
        int style = s->style.flags >> 13;
        if (style == 3)
            TrkCornerMarks(context, asPtr<const GRRect>(p1));
        else if ((style == 1 || style == 2) && p1)
            SelDrawHandles(context, s->style.flags, asPtr<const GRRect>(p1), 0, nullptr, nullptr);
        return 1;
    }
    case GRM_MAKEGHOST: {
        void* data = nullptr;
        // The ghost is of the plain shape class even for an ellipse or frame. An ellipse still
        // drags as one, because its roundness is copied with the rest of the data.
        GRObject* ghost = GRNewDragObject(context, GR_CLASS_SHAPE, sizeof(GRClassShape), &data);
        if (ghost == nullptr)
            return 0;
        auto* g = static_cast<GRClassShape*>(data);
        *g = *s;
        g->style.line.width = 255;
        if (auto* flag = asPtr<GRParam>(p2))
            *flag = 0;
        return reinterpret_cast<GRParam>(ghost);
    }
    case GRM_DRAWGHOST: {
        HDC dc = ViewGetDC(viewOf(context));
        if (dc == nullptr)
            return 0;
        // The test on roundness also covers the ghost of an ellipse, whose class is no longer the
        // ellipse class.
        if (object->classId == GR_CLASS_ELLIPSE || s->style.roundness != 0) {
            DrawRoundRect(viewOf(context), s->corners, s->style.roundness, 0, 0);
            DrawPtsEnd();
        } else if (s->flags & GR_SHAPE_ROTATED) {
            POINT d[4];
            for (int i = 0; i < 4; ++i)
                d[i] = POINT{s->corners[i].x, s->corners[i].y};
            Polygon(dc, d, 4);
        } else {
            // Two opposite corners describe the whole shape only while it is upright, which the
            // branch above has made sure of.
            Rectangle(dc, s->corners[0].x, s->corners[0].y, s->corners[2].x, s->corners[2].y);
        }
        return 1;
    }
    case GRM_MOVE:
    case GRM_MOVEGHOST:
        // The offset is added to the present corners, so successive moves accumulate, unlike the
        // fitting and rotating ghost messages.
        DrawOffsetPoints(s->corners, 4, *asPtr<const GRPoint>(p1));
        return 1;
    case GRM_DRAGHANDLE: {
        GRRect b{};
        GRObjBounds(context, object, &b);
        GRPoint offset = *asPtr<const GRPoint>(p1), anchor{}, moving{}, dragged{};
        // The anchor is the point that stays put while the moving point goes to the dragged one. A
        // handle that yields no anchor leaves the shape unchanged and answers 0.
        if (!TrkHandleAnchor(context, &b, &offset, &anchor, &moving, &dragged))
            return 0;
        GRPoint in[4];
        std::copy(s->corners, s->corners + 4, in);
        DrawScalePoints(s->corners, 4, in, anchor, moving, dragged);
        return 1;
    }
    case GRM_FITRECT: {
        const auto* rect = asPtr<const GRRect>(p1);
        // Returns to the source's corners on each step, so that repeated drag steps do not scale
        // an already scaled shape. The rectangle serves as the start when there is no source.
        if (GRObject* source = ghostSource(object))
            std::copy(GRShapeOf(source)->corners, GRShapeOf(source)->corners + 4, s->corners);
        else if (rect)
            DrawRectToPoints(rect, s->corners);
        GRPoint offset = p2 ? *asPtr<const GRPoint>(p2) : GRPoint{}, anchor{}, moving{}, dragged{};
        if (rect && TrkHandleAnchor(context, rect, &offset, &anchor, &moving, &dragged)) {
            // Scaled from where the drag started, by the offset as the handle
            // allows it (an edge handle keeps one coordinate).
            GRPoint reference = context->view->dragAnchor;
            GRPoint target{reference.x + offset.x, reference.y + offset.y};
            GRPoint in[4];
            std::copy(s->corners, s->corners + 4, in);
            DrawScalePoints(s->corners, 4, in, anchor, reference, target);
        }
        return 1;
    }
    case GRM_GETATTR:
        return getAttr(s, static_cast<WORD>(p1), asPtr<void>(p2));
    case GRM_SETATTR:
        return setAttr(context, object, s, static_cast<WORD>(p1), p2);
    case GRM_GETSTYLE:
        *asPtr<GRStyleBlock>(p1) = s->style;
        return 1;
    case GRM_SETSTYLE:
        s->style = *asPtr<const GRStyleBlock>(p1);
        // Keeps the rule that setAttr follows as well: a shape that is not rounded has no
        // roundness.
        if (s->style.rounded == 0)
            s->style.roundness = 0;
        return 1;
    case GRM_GETGEOM:
        switch (p1) {
        case 2:
            std::copy(s->corners, s->corners + 4, asPtr<GRPoint>(p2));
            return 1;
        case 3:
            *asPtr<GRRect>(p2) = cornerBox(s->corners);
            return 1;
        // Gives the number of points that selector 14 writes, so a caller can size its buffer
        // first. Both compute the outline anew, so the shape must not change in between.
        case 13:
            *asPtr<int32_t>(p2) = static_cast<int32_t>(outlinePoints(s).size());
            return 1;
        case 14: {
            std::vector<GRPoint> outline = outlinePoints(s);
            std::copy(outline.begin(), outline.end(), asPtr<GRPoint>(p2));
            return 1;
        }
        case 15:
            *asPtr<double>(p2) = rotationAngle(s);
            return 1;
        default:
            return 0;
        }
    case GRM_SETGEOM:
        if (p1 != 3)
            return 0;
        return GRShapeProc(GRM_SETFRAME, context, object, p2, 0);
    case GRM_GETFRAME:
        *asPtr<GRRect>(p1) = cornerBox(s->corners);
        return 1;
    case GRM_SETFRAME: {
        GRRect r = *asPtr<const GRRect>(p1);
        // An empty side is widened by one unit, 100 to 100 becoming 100 to 101, so the opposite
        // corners differ and later scaling has an extent to work with.
        if (r.right == r.left)
            r.right += 1;
        if (r.top == r.bottom)
            r.top += 1;
        DrawRectToPoints(&r, s->corners);
        // The new corners are upright, so the flag from an earlier rotation has to go.
        s->flags &= static_cast<BYTE>(~GR_SHAPE_ROTATED);
        return 1;
    }
    case GRM_ALIGN: {
        GRRect b = cornerBox(s->corners);
        GRPoint offset{};
        DrawAlignOffset(context, &b, asPtr<const GRRect>(p2), static_cast<BYTE>(p1), &offset);
        // Answers 0 when the shape is already in place, which lets the caller see that nothing
        // moved.
        if (offset.x == 0 && offset.y == 0)
            return 0;
        DrawOffsetPoints(s->corners, 4, offset);
        return 1;
    }
    case GRM_DATASIZE:
        // A shape without extent reports 0, by the same test on opposite corners with which
        // readShape rejects a record.
        return samePoint(s->corners[0], s->corners[2]) ? 0 : 28;
    case GRM_SCALE: {
        const GRPoint* k = asPtr<const GRPoint>(p1);
        GRPoint in[4];
        std::copy(s->corners, s->corners + 4, in);
        // The three points are the fixed point, a reference point and the place where that
        // reference point should land.
        DrawScalePoints(s->corners, 4, in, k[0], k[1], k[2]);
        return 1;
    }
    case GRM_FLIP: {
        DrawMirrorPoints(*asPtr<const GRPoint>(p1), p2 != 0, 4, s->corners);
        GRPoint* c = s->corners;
        // Mirroring reverses the corner order, and the swaps restore it. Mirrored about x = 0,
        // corners 0 and 1 at (10,0) and (20,0) become (-10,0) and (-20,0); exchanged, they run
        // left to right again and the angle stays 0.
        if (p2) {
            std::swap(c[0], c[1]);
            std::swap(c[2], c[3]);
        } else {
            std::swap(c[0], c[3]);
            std::swap(c[1], c[2]);
        }
        return 1;
    }
    case GRM_ROTATE:
        return rotate(object, s, *asPtr<const GRPoint>(p1), p2 ? *asPtr<const double>(p2) : 0.0);
    case GRM_ROTATEGHOST: {
        // The angle counts from the source's position, not from the previous step. No snapping
        // happens here, so the ghost can differ slightly from the result of GRM_ROTATE.
        double angle = p2 ? *asPtr<const double>(p2) : 0.0;
        if (GRObject* source = ghostSource(object)) {
            std::copy(GRShapeOf(source)->corners, GRShapeOf(source)->corners + 4, s->corners);
        } else if (context && context->activeSel) {
            GRRect b{};
            // Without a source shape the ghost is the bounding box of the active selection, turned
            // as a rectangle.
            GRSendMsg(GRM_GETBOUNDS, context, context->activeSel, reinterpret_cast<GRParam>(&b), 0);
            DrawRectToPoints(&b, s->corners);
        }
        rotateCorners(s, *asPtr<const GRPoint>(p1), angle);
        s->flags |= GR_SHAPE_ROTATED;
        return 1;
    }
    case GRM_GETCOLORS: {
        auto* out = asPtr<WORD>(p1);
        const ViewContext* view = viewOf(context);
        out[0] = ViewMapColor(view, s->style.line.colour);
        out[1] = ViewMapColor(view, s->style.fill.colour1);
        out[2] = ViewMapColor(view, s->style.fill.colour2);
        // The size in bytes of the three colour words written, and the least size that
        // GRM_SETCOLORS accepts before it reads them back.
        return 6;
    }
    case GRM_SETCOLORS:
        if (p2 >= 6) {
            const auto* in = asPtr<const WORD>(p1);
            const ViewContext* view = viewOf(context);
            s->style.line.colour = ViewMapColor(view, in[0]);
            s->style.fill.colour1 = ViewMapColor(view, in[1]);
            s->style.fill.colour2 = ViewMapColor(view, in[2]);
        }
        return 1;
    case GRM_INIT: {
        GRPoint corners[4];
        DrawRectToPoints(asPtr<const GRRect>(p1), corners);
        GRStyleBlock style{};
        if (p2)
            style = *asPtr<const GRStyleBlock>(p2);
        else
            GRShapeDefaultStyle(context, &style);
        shapeInit(s, &style, corners);
        return 1;
    }
    case GRM_COPYFROM: {
        GRClassShape* source = GRShapeOf(asPtr<GRObject>(p1));
        if (source == nullptr)
            return 0;
        *s = *source;
        return 1;
    }
    case GRM_READ:
        return readShape(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return GRParam(GRShapeWrite(object, asPtr<IOStream>(p1)));
    case GRM_TOCURVE:
        return reinterpret_cast<GRParam>(toCurve(context, object, s, asPtr<int>(p2)));
    case GRM_COLLECTCOLORS:
        if (GRShapeCollectColors(context, object, asPtr<GRColorUsage>(p2)))
            return 1;
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_HITREGION: {
        HRGN region = hitRegion(context, object, s);
        // The same handle is stored and returned, so it must be deleted once, not twice.
        if (auto* out = asPtr<HRGN>(p2))
            *out = region;
        return reinterpret_cast<GRParam>(region);
    }
    case GRM_ATTRIDS:
        if (auto* out = asPtr<WORD>(p1))
            std::memcpy(out, kAttrIds, sizeof kAttrIds);
        return 13;
    case GRM_GETATTRS: {
        const auto* req = asPtr<const GRAttrListReq>(p1);
        auto* values = asPtr<int32_t>(p2);
        // Ids that getAttr does not know leave their place in values as the caller set it.
        for (WORD i = 0; req && i < req->count; ++i)
            getAttr(s, req->ids[i], &values[i]);
        return 1;
    }
    case GRM_SETATTRS:
        return setAttrs(context, object, s, asPtr<const GRAttrListReq>(p1),
                        asPtr<const int32_t>(p2));
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

GRParam GRFrameProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_PAINT: {
        GRRect b{};
        if (object)
            GRObjBounds(context, object, &b);
        // The view's host does the drawing, given the bounds; the shape's own painting is not
        // called. Without an object the bounds are zero.
        GRNotifyView(context, 1043, reinterpret_cast<GRParam>(&b), object);
        if (context && context->view && context->view->port)
            PBCRelease(context->view->port);
        return 1;
    }
    case GRM_ROTATE:
    case GRM_ROTATEGHOST:
        // Refuses rotation and leaves the corners alone, so this class does not become rotated
        // through these messages.
        return 0;
    case GRM_INIT: {
        GRParam ok = GRShapeProc(message, context, object, p1, p2);
        GRClassShape* s = GRShapeOf(object);
        // Applied after the base has stored its style, which would otherwise overwrite them. Style
        // 8 also keeps the frame out of the outside-line branch in bounds().
        setAttr(context, object, s, 18, 0);
        setAttr(context, object, s, 5, 8);
        setAttr(context, object, s, 2, 255);
        return ok;
    }
    case GRM_READ:
        return GRShapeProc(message, context, object, p1, p2);
    default:
        return GRShapeProc(message, context, object, p1, p2);
    }
}

GRParam GREllipseProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRParam answer = GRShapeProc(message, context, object, p1, p2);
    // These messages replace the style, so the full roundness has to be set again afterwards. A
    // failed read has already destroyed the object, which is why the answer is checked before it
    // is touched.
    bool makesRound =
        message == GRM_INIT || message == GRM_COPYFROM || (message == GRM_READ && answer != 0);
    if (makesRound && answer != 0 && object) {
        GRClassShape* s = GRShapeOf(object);
        s->style.roundness = 255;
        s->style.rounded = 1;
        GRSetChanged(context, object, 0);
    }
    return answer;
}

int GRShapeRegister() {
    GRShapeRegisterTools(GR_CLASS_SHAPE);
    // This class has no base and declares the instance data. The two derived classes name it as
    // their base and add 0 bytes, which is why GRShapeOf works for them too.
    return GRRegisterClass(GR_CLASS_SHAPE, GRShapeProc, 0, sizeof(GRClassShape));
}

int GRShapeRegisterFrame() {
    GRShapeRegisterTools(GR_CLASS_FRAME);
    return GRRegisterClass(GR_CLASS_FRAME, GRFrameProc, GR_CLASS_SHAPE, 0);
}

int GRShapeRegisterEllipse() {
    GRShapeRegisterTools(GR_CLASS_ELLIPSE);
    return GRRegisterClass(GR_CLASS_ELLIPSE, GREllipseProc, GR_CLASS_SHAPE, 0);
}

void GRShapeDrawOutline(GRContext* context, const GRPoint c[4], int roundness, int polygon) {
    ViewContext* view = viewOf(context);
    // The port's device context is preferred when there is one; otherwise the view's is used.
    HDC dc = view && view->port && GPGetDC(view->port) ? GPGetDC(view->port) : ViewGetDC(view);
    if (dc == nullptr)
        return;
    // A shape without width or height is drawn as a line between opposite corners, since the GDI
    // figure calls need an area. If corners 0 and 3 coincide, this line is the bottom edge.
    if (samePoint(c[0], c[1]) || samePoint(c[0], c[3])) {
        MoveToEx(dc, c[3].x, c[3].y, nullptr);
        LineTo(dc, c[1].x, c[1].y);
        return;
    }
    // Ellipse takes an upright box, so it serves only when the caller has not asked for polygon
    // drawing. With that request even full roundness goes through DrawRoundRect, which works from
    // all four corners.
    if (roundness == 255 && !polygon) {
        Ellipse(dc, c[3].x, c[3].y, c[1].x, c[1].y);
    } else if (roundness != 0) {
        DrawRoundRect(view, c, roundness, 0, polygon);
        DrawPtsEnd();
    } else if (polygon) {
        POINT d[4];
        for (int i = 0; i < 4; ++i)
            d[i] = POINT{c[i].x, c[i].y};
        Polygon(dc, d, 4);
    } else {
        Rectangle(dc, c[3].x, c[3].y, c[1].x, c[1].y);
    }
}
