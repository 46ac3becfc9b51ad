// The text shape (class 32): a text block whose visible frame is a symbol
// of the shape library. The symbol is drawn, measured and hit-tested in the
// text block's unrotated frame; its attributes come from the symbol's row
// unless the object overrides them; an empty shape can show a placeholder.
//
// Record form: 16 bytes: line record (5), fill record (5), u16 symbol,
// u16 override bits, u16 flags; with flags bit 7 a u16 length n and n bytes
// of placeholder text; then the text block's own record follows.
#include "text/objects/text_objects.h"

#include "objects/classes/shape_library.h"
#include "objects/core/default_class_proc.h"
#include "objects/core/graduated_fills.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "shell/code_page_record.h"
#include "shell/coord_transform.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kDegrees = 57.2957795128;
// The symbol number, not the palette index, that TBShapeInit gives a new shape and whose text area
// shapeInit uses to place the text. TBShapeCreateAt swaps it for the length of one creation.
WORD g_defaultSymbol = 0;

// A drag in progress: the object whose ghost is tracked (its hit tests
// answer 0 meanwhile), and the ghost's rotation and the one it started at.
GRObject* g_ghostSource = nullptr;
// Both angles are in radians. As file-level state they serve one drag at a time: makeGhost sets
// both, and GRM_ROTATEGHOST then changes this one and leaves the base alone.
double g_ghostAngle = 0.0;
double g_ghostBaseAngle = 0.0;

// Maps a position in the shape palette to a symbol number of the library: position 0 is symbol 46,
// position 2 is symbol 23. Files and instances hold the symbol number, so reordering this table
// does not change existing shapes.
const WORD kPalette[53] = {46, 47, 23, 21, 20, 48, 24, 25, 19, 22, 27, 26, 49, 1,  2,  4,  5,  12,
                           9,  14, 15, 28, 29, 30, 31, 32, 33, 34, 36, 11, 37, 6,  17, 13, 44, 41,
                           42, 3,  0,  45, 39, 40, 8,  7,  10, 16, 35, 38, 18, 50, 51, 52, 53};

template <typename T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Gives the text shape's own part of the instance data, or null for a null object or one of
// another class. TBShapeProc uses that null to tell that there is no shape to work on.
GRClassTextShape* shapeOf(GRObject* object) {
    if (object == nullptr || !GRIsKindOf(object, TB_CLASS_TEXTSHAPE))
        return nullptr;
    return static_cast<GRClassTextShape*>(GRInstData(TB_CLASS_TEXTSHAPE, object));
}

GRParam toTextBlock(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    return TBProc(message, context, object, p1, p2);
}

// The request for a library call over the object's unrotated frame.
struct Request {
    GRPoint frame[2];
    ShpRequest request{};
};

// Collects what the shape library needs to draw, measure or hit-test this object. The object must
// be a text shape, since its data is used without a check. TBShapeFrame may redo the text layout
// on the way, so building a request can change the object. The pick rectangle is null except for
// hit tests.
void buildRequest(GRContext* context, GRObject* object, Request& r, const GRRect* pick) {
    GRClassTextShape* ts = shapeOf(object);
    GRRect rect{};
    double angle = 0;
    TBShapeFrame(context, object, &rect, &angle);
    r.frame[0] = {rect.left, rect.top};
    r.frame[1] = {rect.right, rect.bottom};
    r.request.library = 1;
    r.request.index = static_cast<WORD>(ts->symbol);
    // This points into the same Request, so the structure has to stay in place and alive until the
    // library call returns; a copy would still refer to the first one's frame.
    r.request.frame = r.frame;
    r.request.overrides = ts->overrides;
    r.request.owner = object;
    r.request.pick = pick;
    r.request.angle = angle;
    r.request.mirrorX = ts->flags & TS_MIRROR_X ? 1 : 0;
    r.request.mirrorY = ts->flags & TS_MIRROR_Y ? 1 : 0;
}

// The placeholder an empty shape shows unless it has its own.
const char* builtInPlaceholder() {
    const char* text = ErrGetTableStr(2, 622);
    return text ? text : "";
}

// Both bits are needed: the option is on and the shape has no text of its own. While this holds,
// the text block really contains the placeholder's characters, so code that paints, saves or edits
// the text has to ask here first.
bool placeholderShowing(const GRClassTextShape* ts) {
    return (ts->flags & (TS_PLACEHOLDER | TS_EMPTY)) == (TS_PLACEHOLDER | TS_EMPTY);
}

// Answers the attributes the shape keeps itself and returns 1; a 0 tells the caller to try the
// text block. Results are written as 32 bits, except for id 165, which writes a pointer.
int ownGetAttr(GRObject* object, GRClassTextShape* ts, WORD id, void* out) {
    // Pairs an attribute id with its bit in overrides. ownSetAttr has the same table, and the two
    // must agree, or a value set there would still be read from the symbol's row here.
    static const struct {
        WORD id;
        WORD bit;
    } kBits[] = {{1, 0x01}, {2, 0x02}, {5, 0x04}, {9, 0x08}, {10, 0x10}, {13, 0x20}};
    for (const auto& b : kBits) {
        if (b.id != id)
            continue;
        // With the bit set the object's own line and fill records answer; otherwise the symbol's
        // row does. For id 9 the bit is 0x08, so overrides of 0x09 covers ids 1 and 9 and leaves
        // 2, 5, 10 and 13 to the row.
        if (ts->overrides & b.bit)
            return GRGetLineFillAttr(id, &ts->fill, &ts->line, nullptr, out);
        Request r;
        r.request.library = 1;
        r.request.index = static_cast<WORD>(ts->symbol);
        // Starts at zero because the library may write fewer than four bytes, as it does for the
        // WORD and BYTE targets in TBShapeSetDefaults. Id 5 is passed on without a mask.
        int32_t v = 0;
        if (!ShpGetAttr(&r.request, id, &v))
            return 0;
        // The row keeps its own widths; values travel as 32 bits here.
        if (id == 1 || id == 9 || id == 10)
            v &= 0xFFFF;
        else if (id == 2 || id == 13)
            v &= 0xFF;
        *static_cast<int32_t*>(out) = v;
        return 1;
    }
    auto* o = static_cast<int32_t*>(out);
    switch (id) {
    case 108:
        // The object's own shadow value sits in bits 4 to 6 of flags: flags of 0x35 give (0x35 >>
        // 4) & 7 = 3.
        if (ts->overrides & SHP_OVERRIDE_SHADOW)
            *o = (ts->flags >> 4) & 7;
        else
            *o = ShpAttrRow(0)[6];
        return 1;
    case 161:
        *o = ts->flags & TS_PLACEHOLDER ? 1 : 0;
        return 1;
    // The caller gets a borrowed pointer, either to the shape's own placeholder or to the built-in
    // text. The shape's own is freed when 165 is set again or the object's data is freed. Id 165
    // is not among the ids that TBShapeAttrIds lists.
    case 165:
        *reinterpret_cast<const char**>(out) = ts->placeholder ? ts->placeholder : builtInPlaceholder();
        return 1;
    case 166:
        *o = placeholderShowing(ts) ? 1 : 0;
        return 1;
    default:
        (void)object;
        return 0;
    }
}

// Stores the attributes the shape keeps itself and returns 1; a 0 sends the caller on to the text
// block. Ids 165 and 161 also refresh the text on show, while 166 is computed and so cannot be set
// here.
int ownSetAttr(GRContext* context, GRObject* object, GRClassTextShape* ts, WORD id, GRParam value) {
    static const struct {
        WORD id;
        WORD bit;
    } kBits[] = {{1, 0x01}, {2, 0x02}, {5, 0x04}, {9, 0x08}, {10, 0x10}, {13, 0x20}};
    for (const auto& b : kBits) {
        if (b.id != id)
            continue;
        GRSetLineFillAttr(id, &ts->fill, &ts->line, nullptr, value);
        ts->overrides |= b.bit;
        // The text block is told of id 9 as well, because it keeps its own value. shapeRead
        // likewise hands this attribute to the text engine as the background colour.
        if (id == 9)
            TBSetAttr(context, object, 9, value);
        object->state |= GR_STATE_REPAINT;
        return 1;
    }
    switch (id) {
    case 108:
        ts->overrides |= SHP_OVERRIDE_SHADOW;
        // Clears bits 4 to 6 before putting in the low three bits of the value, leaving the other
        // flags alone. A value of 5 is stored as 0x50, and 13 also ends up as 5.
        ts->flags = static_cast<WORD>((ts->flags & ~0x70) | ((value & 7) << 4));
        return 1;
    case 161:
        ts->flags =
            static_cast<WORD>(value ? ts->flags | TS_PLACEHOLDER : ts->flags & ~TS_PLACEHOLDER);
        TBShapeShowPlaceholder(object);
        return 1;
    case 165: {
        const char* text = asPtr<const char>(value);
        if (ts->placeholder) {
            MMHeapFree(ts->placeholder);
            ts->placeholder = nullptr;
        }
        // The flag is dropped before the new text is looked at, so a null or empty text or a
        // failed allocation leaves the shape on the built-in placeholder.
        ts->flags &= static_cast<WORD>(~TS_OWN_PLACEHOLDER);
        if (text && *text) {
            size_t n = std::strlen(text);
            ts->placeholder = static_cast<char*>(MMHeapAlloc(object->context->heap, n + 1, 1));
            if (ts->placeholder) {
                std::memcpy(ts->placeholder, text, n);
                ts->flags |= TS_OWN_PLACEHOLDER;
            }
        }
        TBShapeShowPlaceholder(object);
        return 1;
    }
    // Accepted without storing anything. Returning 1 keeps the id from going on to the text block.
    case 610:
        return 1;
    default:
        return 0;
    }
}

// Reads the shape's record, then the text block's record behind it. The shape's bytes are gathered
// in locals and stored in the instance after the whole record has passed its length checks.
// Returns the object, or 0 once it has been destroyed.
GRParam shapeRead(GRContext* context, GRObject* object, IOStream* stream) {
    GRClassTextShape* ts = shapeOf(object);
    BYTE block[16] = {};
    std::string placeholder;
    int failure = IOCatchErrJump(stream, [&]() -> int {
        DWORD len = 0;
        IOGetRecLen(stream, &len);
        if (len < sizeof block)
            return IO_ERR_BAD_LENGTH;
        if (int err = IOReadData(stream, sizeof block, block))
            return err;
        WORD flags = static_cast<WORD>(block[14] | (block[15] << 8));
        if (flags & TS_OWN_PLACEHOLDER) {
            BYTE n2[2];
            if (len < sizeof block + 2)
                return IO_ERR_BAD_LENGTH;
            if (int err = IOReadData(stream, 2, n2))
                return err;
            WORD n = static_cast<WORD>(n2[0] | (n2[1] << 8));
            // The fixed part, the length word and the text must fit in the record. With n = 10
            // that is 16 + 2 + 10 = 28 bytes, so a record of 27 is refused before the text is
            // read.
            if (sizeof block + 2 + DWORD(n) > len)
                return IO_ERR_BAD_LENGTH;
            placeholder.resize(n);
            if (n)
                if (int err = IOReadData(stream, n, placeholder.data()))
                    return err;
        }
        return 0;
    });
    if (failure) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    // The line record takes bytes 0 to 4 and the fill record bytes 5 to 9, so both structures must
    // be exactly five bytes for these copies to match the file. The words after them are
    // little-endian.
    std::memcpy(&ts->line, block, sizeof ts->line);
    std::memcpy(&ts->fill, block + 5, sizeof ts->fill);
    ts->symbol = block[10] | (block[11] << 8);
    ts->overrides = static_cast<WORD>(block[12] | (block[13] << 8));
    ts->flags = static_cast<WORD>(block[14] | (block[15] << 8));
    // In the file this bit says that text follows; in memory it says that ts->placeholder holds
    // the shape's own copy. It is therefore cleared and set again once the allocation has
    // succeeded.
    ts->flags &= static_cast<WORD>(~TS_OWN_PLACEHOLDER);
    ts->placeholder = nullptr;
    if (!placeholder.empty()) {
        // Cuts the text at its first zero byte, so that the size agrees with the C string: five
        // bytes "ab", zero, "cd" become two. The conversion then works in place on that length.
        placeholder.resize(strnlen(placeholder.c_str(), placeholder.size()));
        IntlConvertWinCp(placeholder.data(), 2);
        ts->placeholder =
            static_cast<char*>(MMHeapAlloc(object->context->heap, placeholder.size() + 1, 1));
        if (ts->placeholder) {
            std::memcpy(ts->placeholder, placeholder.data(), placeholder.size());
            ts->flags |= TS_OWN_PLACEHOLDER;
        }
    }
    // The text block's record comes next; a failure there destroys the object.
    WORD next = 0;
    if (IOGetRecType(stream, &next) != 0 || GRClassFromRecType(next) != GR_CLASS_TEXTBLOCK) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    // The object no longer exists when this returns 0, so it must not be touched or destroyed a
    // second time here.
    if (GRReadFromFile(object, stream, GR_CLASS_TEXTBLOCK) == 0)
        return 0;
    int32_t background = 0;
    ownGetAttr(object, ts, 9, &background);
    TESetBackColor(TBGetEngine(object), static_cast<uint32_t>(background));
    GRShapeOf(object)->style.flags = GR_DEFAULT_FLAG_WORD;
    if (placeholderShowing(ts)) {
        // TBShapeWrite saves the text block empty while a placeholder is on show, so the
        // placeholder has to be put back into the text after loading.
        TBSetText(object, "", 0);
        TBShapeShowPlaceholder(object);
    }
    return reinterpret_cast<GRParam>(object);
}

// Starts the text block with the symbol's text area instead of the full frame, then sets the
// shape's own fields. Without a frame the text block starts from an empty rectangle. Returns 0
// when the text block fails to start.
GRParam shapeInit(GRContext* context, GRObject* object, const GRRect* frame) {
    GRRect rect = frame ? *frame : GRRect{0, 0, 0, 0};
    // The text sits in the default symbol's text area, scaled to the frame.
    ShpRequest q{};
    q.library = 1;
    q.index = g_defaultSymbol;
    GRRect bounds{}, box{};
    // Besides a failed lookup, this turns away symbols with no width or height, which would divide
    // by zero below. The text then gets the whole frame.
    if (frame && ShpGetTextBox(context, &q, &bounds, &box) && bounds.right != bounds.left &&
        bounds.top != bounds.bottom) {
        // Each edge of the text area keeps its scaled distance from the matching edge of the
        // symbol. If the symbol is 1000 wide and the frame 500, sx is 0.5, and a text area
        // starting 100 inside the symbol's left edge starts 50 inside the frame's.
        double sx = double(frame->right - frame->left) / (bounds.right - bounds.left);
        double sy = double(frame->top - frame->bottom) / (bounds.top - bounds.bottom);
        rect = GRRect{int32_t(frame->left + sx * (box.left - bounds.left)),
                      int32_t(frame->top + sy * (box.top - bounds.top)),
                      int32_t(frame->right + sx * (box.right - bounds.right)),
                      int32_t(frame->bottom + sy * (box.bottom - bounds.bottom))};
    }
    GRParam r = toTextBlock(GRM_INIT, context, object, reinterpret_cast<GRParam>(&rect), 0);
    if (r == 0)
        return 0;
    // Must follow the text block's GRM_INIT, because it sets attributes on that block. It also
    // stores g_defaultSymbol, the symbol whose text area was used above.
    TBShapeInit(object, shapeOf(object));
    return r;
}

// ---- Drag ghosts ----
//
// A ghost is a class-32 object on the ghost heap carrying a copy of the
// source's fields; it draws only its bounds (the symbol's, cached in the
// header) and its handles, turned by the ghost angle.

GRParam makeGhost(GRContext* context, GRObject* object, GRParam* outFlag) {
    if (context == nullptr || context->view == nullptr)
        return 0;
    WORD size = GRClassSize(TB_CLASS_TEXTSHAPE);
    void* data = nullptr;
    GRObject* ghost = GRNewDragObject(context, TB_CLASS_TEXTSHAPE, size, &data);
    if (ghost == nullptr)
        return 0;
    // Copies the whole instance, the text block's part included, so pointers in the ghost are
    // still the source's. The placeholder pointer is cleared next so that GRM_FREEDATA on the
    // ghost would not free the source's text.
    std::memcpy(data, object->instance, size);
    GRClassTextShape* g = shapeOf(ghost);
    // The placeholder text stays the source's alone.
    g->placeholder = nullptr;
    g->flags &= static_cast<WORD>(~TS_OWN_PLACEHOLDER);
    // Marks the copy so that bounds requests return the cached rectangle instead of asking the
    // library, and so that GRM_ROTATE is refused.
    g->ghost = 1;
    g_ghostSource = object;
    GRClassTextBlock* tb = TBOf(object);
    g_ghostBaseAngle = tb->rotation ? tb->rotation / 10.0 / kDegrees : 0.0;
    g_ghostAngle = g_ghostBaseAngle;
    Request r;
    buildRequest(context, object, r, nullptr);
    r.request.angle = g_ghostBaseAngle;
    GRRect b{};
    ShpGetBounds(context, &r.request, &b);
    int32_t line = context->view->lineUnit;
    // Draws the right and bottom edges in by one line unit; y grows upwards, so the bottom is
    // raised. With a unit of 15, bounds of (0,400)-(600,0) become (0,400)-(585,15).
    b.right -= line;
    b.bottom += line;
    ghost->bounds = b;
    ghost->state &= static_cast<BYTE>(~GR_STATE_REPAINT);
    ghost->state2 &= static_cast<BYTE>(~GR_STATE2_STALE);
    if (outFlag)
        *outFlag = 0;
    return reinterpret_cast<GRParam>(ghost);
}

GRParam drawGhost(GRContext* context, GRObject* ghost) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return 0;
    const GRRect& b = ghost->bounds;
    SelDrawHandles(context, GRShapeOf(ghost)->style.flags, &b, 0, nullptr, nullptr);
    // The first corner is repeated as the fifth point because a polyline does not close itself.
    POINT outline[5] = {{b.left, b.top},
                        {b.right, b.top},
                        {b.right, b.bottom},
                        {b.left, b.bottom},
                        {b.left, b.top}};
    if (g_ghostAngle != 0.0 || TBOf(ghost)->rotation != 0) {
        // The sums are taken in 64 bits, so that two large coordinates of the same sign cannot
        // overflow before they are halved.
        POINT centre{static_cast<LONG>((int64_t{b.left} + b.right) / 2),
                     static_cast<LONG>((int64_t{b.top} + b.bottom) / 2)};
        POINT turned[5];
        GeoRotatePoints(centre, g_ghostAngle, 5, outline, turned);
        std::copy(turned, turned + 5, outline);
    }
    // A view's port takes precedence over its device context. With neither, the outline is left
    // out and the message still counts as handled.
    if (view->port)
        PBCStyledPolyline(view->port, outline, 5, 1);
    else if (HDC dc = ViewGetDC(view))
        Polyline(dc, outline, 5);
    return 1;
}

// A resize of the ghost: the bounds start from the previous object's and
// follow the dragged handle.
GRParam fitGhost(GRContext* context, GRObject* ghost, const GRRect* rect, const GRPoint* offset) {
    GRRect b{};
    if (ghost->prev)
        GRObjBounds(context, ghost->prev, &b);
    else if (rect)
        b = *rect;
    GRPoint d = offset ? *offset : GRPoint{}, anchor{}, moving{}, dragged{};
    // When no handle can be worked out from the rectangle and offset, the starting bounds are kept
    // unscaled.
    if (rect && TrkHandleAnchor(context, rect, &d, &anchor, &moving, &dragged)) {
        GRPoint in[2] = {{b.left, b.top}, {b.right, b.bottom}};
        GRPoint out[2];
        DrawScalePoints(out, 2, in, anchor, moving, dragged);
        // A handle dragged past its anchor swaps the corners, so they are put in order again with
        // left at or below right and top at or above bottom. Corners (300,0) and (100,200) give
        // (100,200)-(300,0).
        b = GRRect{std::min(out[0].x, out[1].x), std::max(out[0].y, out[1].y),
                   std::max(out[0].x, out[1].x), std::min(out[0].y, out[1].y)};
    }
    ghost->bounds = b;
    return 1;
}

// ---- Alignment and colours ----

GRParam alignShape(GRContext* context, GRObject* object, BYTE flags, const GRRect* target) {
    if (target == nullptr)
        return 0;
    GRRect b{};
    GRObjBounds(context, object, &b);
    GRPoint offset{};
    DrawAlignOffset(context, &b, target, flags, &offset);
    if (offset.x == 0 && offset.y == 0)
        return 0;
    GRMoveBy(context, object, offset);
    return 1;
}

// The band polygon of the gradient, filled with the DC's brush.
void gradientBand(GRContext*, GradWork* work, void*) {
    DrawPtsPolygon(work->dc);
}

// A graduated fill of the object's own record reports the colours of its
// bands, run over the symbol's bounds; 0 when there is no such fill.
int collectGradient(GRContext* context, GRObject* object, GRClassTextShape* ts,
                    GRColorUsage* usage) {
    const GRFillAttr& f = ts->fill;
    // Answers for usage mode 2 and fill types 17 to 32. For the rest, and for two equal colours,
    // the 0 sends TBShapeProc on to the default handler.
    if (usage == nullptr || usage->mode != 2 || f.type < 17 || f.type > 32)
        return 0;
    const WORD pair[2] = {f.colour1, f.colour2};
    if (ViewColorsEqual(context, pair))
        return 0;
    Request r;
    buildRequest(context, object, r, nullptr);
    GradFillReq req{};
    req.colour1 = f.colour1;
    req.colour2 = f.colour2;
    req.fillType = f.type;
    req.bandCount = 64;
    ShpGetBounds(context, &r.request, &req.rect);
    req.collection = usage;
    GradWork work{};
    int result = 0;
    // The value left in result is not used. Returning 1 tells TBShapeProc that the colours are in
    // usage and the default handler need not be asked.
    DrawGradientFill(context, nullptr, &req, &work, gradientBand, nullptr, &result);
    return 1;
}

} // namespace

GRClassTextShape* TBShapeOf(GRObject* object) {
    return shapeOf(object);
}

// The text block class is given as the parent, which is why TBShapeProc can pass on to TBProc
// whatever it does not handle itself.
int TBShapeRegister() {
    return GRRegisterClass(TB_CLASS_TEXTSHAPE, TBShapeProc, GR_CLASS_TEXTBLOCK,
                           static_cast<WORD>(sizeof(GRClassTextShape)));
}

// Positions outside 0 to 52 fall back to the first entry, so both -1 and 53 give symbol 46.
WORD TBShapePaletteSymbol(int index) {
    return index >= 0 && index < 53 ? kPalette[index] : kPalette[0];
}

void TBShapeSetDefaultSymbol(WORD symbol) {
    g_defaultSymbol = symbol;
}

// Gives a new shape its starting state: the default symbol, no overrides, so its attributes come
// from the symbol's row, and marked empty with the placeholder option off. No placeholder shows
// until attribute 161 turns it on.
void TBShapeInit(GRObject* object, GRClassTextShape* ts) {
    if (ts == nullptr)
        return;
    GRContext* context = object->context;
    TBSetAttr(context, object, 420, 1);
    TBSetAttr(context, object, 49, 2);
    GRClassShape* s = GRShapeOf(object);
    s->style.fill.type = 15;
    s->style.line.style = 8;
    ts->flags = static_cast<WORD>((ts->flags & ~TS_PLACEHOLDER) | TS_EMPTY);
    ts->overrides = 0;
    ts->symbol = g_defaultSymbol;
}

// Puts an existing shape back to its symbol's look. Unlike TBShapeInit it keeps the symbol and the
// flags, so mirroring and the placeholder option survive.
void TBShapeSetDefaults(GRObject* object) {
    GRClassTextShape* ts = shapeOf(object);
    if (ts == nullptr)
        return;
    GRContext* context = object->context;
    GRClassShape* s = GRShapeOf(object);
    s->style.fill.type = 15;
    s->style.line.style = 8;
    // The level is put back after the attribute calls, so that the reset does not leave the block
    // at another one.
    WORD level = TBOf(object)->level;
    TBSetAttr(context, object, 64, 6);
    TBSetAttr(context, object, 420, 1);
    TBSetAttr(context, object, 49, 2);
    TBSetAttr(context, object, 460, 0);
    TBSetAttr(context, object, 330, 0);
    TBSetAttr(context, object, 340, 0);
    TBSetAttr(context, object, 310, 250);
    TBOf(object)->level = level;
    ShpRequest q{};
    q.library = 1;
    q.index = static_cast<WORD>(ts->symbol);
    WORD fill1 = 0, fill2 = 0;
    BYTE type = 0;
    ShpGetAttr(&q, 9, &fill1);
    ShpGetAttr(&q, 10, &fill2);
    ShpGetAttr(&q, 13, &type);
    TBSetAttr(context, object, 9, fill1);
    s->style.fill.colour1 = fill1;
    TBSetAttr(context, object, 350, 284);
    // Without override bits ownGetAttr answers from the row, but the records are still filled in
    // because collectGradient reads ts->fill without looking at the bits. The line takes the first
    // fill colour.
    ts->overrides = 0;
    ts->line.colour = fill1;
    ts->fill = GRFillAttr{fill1, fill2, type};
}

// Acts on shapes marked empty alone, so real text is not overwritten. With the option off it
// clears the text, which also removes a placeholder put there earlier; otherwise the shape's own
// placeholder goes before the built-in one.
void TBShapeShowPlaceholder(GRObject* object) {
    GRClassTextShape* ts = shapeOf(object);
    if (ts == nullptr || !(ts->flags & TS_EMPTY))
        return;
    if (!(ts->flags & TS_PLACEHOLDER)) {
        TBSetText(object, "", 0);
        return;
    }
    const char* text =
        (ts->flags & TS_OWN_PLACEHOLDER) && ts->placeholder ? ts->placeholder : builtInPlaceholder();
    TBSetText(object, text, static_cast<uint32_t>(std::strlen(text)));
}

void TBShapeCheckEmpty(GRObject* object) {
    GRClassTextShape* ts = shapeOf(object);
    if (ts == nullptr)
        return;
    // The flag has to be settled first, because TBShapeShowPlaceholder does nothing while TS_EMPTY
    // is clear.
    ts->flags =
        static_cast<WORD>(TBIsTextEmpty(object) ? ts->flags | TS_EMPTY : ts->flags & ~TS_EMPTY);
    TBShapeShowPlaceholder(object);
}

// Works out the frame as it would lie without rotation, and the rotation in radians, from the
// block's turned corners. Either output may be null. If the object lacks the shape or text block
// data, both outputs are left as they were.
void TBShapeFrame(GRContext* context, GRObject* object, GRRect* out, double* angle) {
    GRClassShape* s = GRShapeOf(object);
    GRClassTextBlock* tb = TBOf(object);
    if (s == nullptr || tb == nullptr)
        return;
    // The frame's own bounds would ask this class again (geometry bounds),
    // so only the layout is brought up to date here.
    if (tb->layoutFlags & TB_LAYOUT_STALE) {
        TBSetWrapWidth(context, object, tb->wrapWidth);
        tb->layoutFlags &= static_cast<BYTE>(~TB_LAYOUT_STALE);
    }
    TBUpdateLayout(context, object);
    double a = tb->rotation ? tb->rotation / 10.0 / kDegrees : 0.0;
    POINT p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = POINT{s->corners[i].x, s->corners[i].y};
    RECT b;
    GeoBoundPoints(p, 4, &b);
    if (a != 0.0) {
        // The box around a turned rectangle has the same centre as the rectangle, so turning the
        // corners back about it recovers the frame. A 100 by 40 block turned by 90 degrees has the
        // box (30,70)-(70,-30) with centre (50,20), and turning back gives (0,40)-(100,0).
        POINT centre{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        POINT back[4];
        GeoRotatePoints(centre, -a, 4, p, back);
        GeoBoundPoints(back, 4, &b);
    }
    // Puts the edges in the order used here, with top above bottom, whichever way round the box
    // came back.
    if (out)
        *out = GRRect{std::min(b.left, b.right), std::max(b.top, b.bottom),
                      std::max(b.left, b.right), std::min(b.top, b.bottom)};
    if (angle)
        *angle = a;
}

// Writes the ids of the attributes the shape supports and returns their number; with a null out it
// just counts. The order matters, because mode 2 takes the front part of the list.
int TBShapeAttrIds(WORD* out, int mode) {
    std::vector<WORD> ids;
    auto run = [&](WORD base) {
        for (WORD d = 0; d < 5; ++d)
            ids.push_back(static_cast<WORD>(base + d));
    };
    for (WORD base : {300, 310, 330, 340, 350})
        run(base);
    for (WORD id : {361, 362, 363, 364, 360})
        ids.push_back(id);
    for (WORD base : {370, 380, 390, 400, 410, 420, 430, 440, 450, 460})
        run(base);
    ids.push_back(460);
    for (WORD base : {470, 480, 490, 500})
        run(base);
    ids.push_back(610);
    run(510);
    run(320);
    for (WORD id : {608, 609, 49, 50, 1, 5, 2, 9, 10, 13, 108, 161})
        ids.push_back(id);
    // The list has 124 entries, 460 counted twice. Mode 2 stops at 116, right after id 50, and so
    // leaves out 1, 5, 2, 9, 10, 13, 108 and 161, the ids the shape handles itself. An id added
    // before that point means changing 116 too.
    int n = mode == 2 ? 116 : static_cast<int>(ids.size());
    if (out)
        std::copy(ids.begin(), ids.begin() + n, out);
    return n;
}

namespace {

bool acceptedId(WORD id, int mode) {
    // 1000 is the mark that the list messages write over an id they could not serve, so an entry
    // already marked stays refused.
    if (id == 1000)
        return false;
    // Must have room for the full list of 124 ids, which is written for modes other than 2.
    WORD ids[TS_ATTR_ID_COUNT];
    int n = TBShapeAttrIds(ids, mode);
    for (int i = 0; i < n; ++i)
        if (ids[i] == id)
            return true;
    return false;
}

} // namespace

// Handles the messages in which the symbol, placeholder or ghost plays a part and leaves the
// others to the text block. Several cases do their own work and then still forward, because the
// text block keeps state of its own for the same message.
GRParam TBShapeProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (TBTextSuppressed(context))
        return 0;
    message &= 0xFFFF;
    GRClassTextShape* ts = shapeOf(object);
    // Without a text shape the id list can still be given, as it does not depend on an object;
    // other messages go to the text block.
    if (ts == nullptr) {
        if (message == GRM_ATTRIDS)
            return TBShapeAttrIds(asPtr<WORD>(p1), 0);
        return toTextBlock(message, context, object, p1, p2);
    }
    switch (message) {
    case GRM_MAKEGHOST:
        return makeGhost(context, object, asPtr<GRParam>(p2));
    case GRM_DRAWGHOST:
        return drawGhost(context, object);
    case GRM_MOVEGHOST:
        if (const auto* d = asPtr<const GRPoint>(p1)) {
            object->bounds.left += d->x;
            object->bounds.right += d->x;
            object->bounds.top += d->y;
            object->bounds.bottom += d->y;
        }
        return 1;
    case GRM_FITRECT:
        return fitGhost(context, object, asPtr<const GRRect>(p1), asPtr<const GRPoint>(p2));
    case GRM_ROTATEGHOST:
        // The turn is measured from the start of the drag and does not add up: from a base of 0.5,
        // turns of 0.1 and then 0.2 give 0.7, not 0.8. A null p2 returns the ghost to its starting
        // angle.
        g_ghostAngle = g_ghostBaseAngle + (p2 ? *asPtr<const double>(p2) : 0.0);
        return 1;
    case GRM_ROTATE:
        if (ts->ghost)
            return 0;
        g_ghostAngle = g_ghostBaseAngle = 0.0;
        return toTextBlock(message, context, object, p1, p2);
    case GRM_FREE:
        // Freeing a text shape, be it the ghost or another, ends the drag state, so the source
        // answers hit tests again.
        g_ghostSource = nullptr;
        return toTextBlock(message, context, object, p1, p2);
    case GRM_ALIGN:
        return alignShape(context, object, static_cast<BYTE>(p1), asPtr<const GRRect>(p2));
    case GRM_COLLECTCOLORS:
        if (collectGradient(context, object, ts, asPtr<GRColorUsage>(p2)))
            return 1;
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_PAINT: {
        // The symbol is painted first so that the text lies on top of it. Bit 0 of p1 leaves out a
        // placeholder but not real text.
        Request r;
        buildRequest(context, object, r, nullptr);
        ShpPaint(context, &r.request);
        if (!((p1 & 1) && placeholderShowing(ts)))
            TBPaint(context, object);
        return 1;
    }
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS: {
        GRRect b = object->bounds;
        if (!ts->ghost) {
            Request r;
            buildRequest(context, object, r, nullptr);
            ShpGetBounds(context, &r.request, &b);
        }
        if (auto* out = asPtr<GRRect>(p1))
            *out = b;
        return 1;
    }
    case GRM_HITTEST: {
        if (object == g_ghostSource)
            return 0;
        // The text is tried before the symbol, and its hit wins. With a nonzero p2 the text
        // block's answer is final and the symbol is not tested.
        GRParam hit = toTextBlock(message, context, object, p1, p2);
        if (hit != 0 || p2 != 0)
            return hit;
        Request r;
        buildRequest(context, object, r, asPtr<const GRRect>(p1));
        if (ShpHitTest(context, &r.request)) {
            if (context->view)
                context->view->lastHit = object;
            return -2;
        }
        return 0;
    }
    case GRM_GETATTR:
        if (ownGetAttr(object, ts, static_cast<WORD>(p1), asPtr<void>(p2)))
            return 1;
        return toTextBlock(message, context, object, p1, p2);
    case GRM_SETATTR:
        if (ownSetAttr(context, object, ts, static_cast<WORD>(p1), p2))
            return 1;
        return toTextBlock(message, context, object, p1, p2);
    case GRM_FLIP:
        // A nonzero p2 mirrors in x, zero in y. The bit is toggled, so the same flip twice
        // restores the symbol; the text block is told as well.
        ts->flags ^= p2 ? TS_MIRROR_X : TS_MIRROR_Y;
        return toTextBlock(message, context, object, p1, p2);
    case GRM_INIT:
        return shapeInit(context, object, asPtr<const GRRect>(p1));
    case GRM_COPYFROM: {
        GRClassTextShape* src = shapeOf(asPtr<GRObject>(p1));
        GRParam r = toTextBlock(message, context, object, p1, p2);
        if (src && r) {
            *ts = *src;
            // The structure copy also copied the source's pointer. It is cleared and replaced by a
            // separate copy, or both objects would free the same memory. If that allocation fails
            // the shape falls back to the built-in placeholder.
            ts->placeholder = nullptr;
            if (src->placeholder) {
                size_t n = std::strlen(src->placeholder);
                ts->placeholder = static_cast<char*>(MMHeapAlloc(object->context->heap, n + 1, 1));
                if (ts->placeholder)
                    std::memcpy(ts->placeholder, src->placeholder, n);
                else
                    ts->flags &= static_cast<WORD>(~TS_OWN_PLACEHOLDER);
            }
        }
        return r;
    }
    case GRM_READ:
        return shapeRead(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return TBShapeWrite(object, asPtr<IOStream>(p1));
    case GRM_FREEDATA:
        if (ts->placeholder) {
            MMHeapFree(ts->placeholder);
            ts->placeholder = nullptr;
        }
        return toTextBlock(message, context, object, p1, p2);
    case GRM_RESTYLED:
        if (p1 & 0x10)
            TBShapeCheckEmpty(object);
        return toTextBlock(message, context, object, p1, p2);
    case 85:
        // Takes the placeholder out of the text and clears TS_EMPTY, so that
        // TBShapeShowPlaceholder does not put it straight back. TBShapeCheckEmpty sets the flag
        // again if the text is found empty later.
        if (placeholderShowing(ts)) {
            TBSetText(object, "", 0);
            ts->flags &= static_cast<WORD>(~TS_EMPTY);
        }
        return toTextBlock(message, context, object, p1, p2);
    case GRM_ATTRIDS:
        return TBShapeAttrIds(asPtr<WORD>(p1), 0);
    case GRM_GETATTRS:
    case GRM_SETATTRS: {
        const auto* req = asPtr<GRAttrListReq>(p1);
        if (req == nullptr || p2 == 0)
            return 0;
        GRClassTextBlock* tb = TBOf(object);
        // Saved for the whole list and restored after it, so that working through ids of other
        // levels does not leave the block at a different one.
        WORD saved = tb->level;
        auto* ids = const_cast<WORD*>(req->ids);
        auto* values = asPtr<int32_t>(p2);
        for (WORD i = 0; i < req->count; ++i) {
            WORD id = ids[i];
            if (!acceptedId(id, req->flags)) {
                // The mark is written into the caller's own id list, which is how the caller
                // learns which entries were not served. The rest of the list is still processed.
                ids[i] = 1000;
                continue;
            }
            WORD base = TBLevelAttrId(object, id);
            if (message == GRM_SETATTRS) {
                GRParam value = TBAttrFromList(base, values[i]);
                if (!ownSetAttr(context, object, ts, base, value))
                    TBSetAttr(context, object, base, value);
            } else {
                values[i] = 0;
                // The shape's own attributes are tried before the text block's. If neither knows
                // the id, the value stays 0 and the id is marked.
                if (!ownGetAttr(object, ts, base, &values[i]) &&
                    !TBGetListAttr(context, object, base, &values[i]))
                    ids[i] = 1000;
            }
        }
        tb->level = saved;
        return 1;
    }
    case GRM_HOSTNOTIFY: {
        Request r;
        buildRequest(context, object, r, nullptr);
        // Turns the shape into a group: the symbol becomes the group's objects, and the text is
        // added as a plain text block. If the text cannot be copied, the group is returned without
        // it.
        GRObject* group = ShpToGroup(context, &r.request);
        if (group == nullptr)
            return 0;
        GRObject* text = GRNewObject(context, GR_CLASS_TEXTBLOCK);
        if (text && GRSendToClass(GRM_COPYFROM, text, GR_CLASS_TEXTBLOCK,
                                  reinterpret_cast<GRParam>(object), 0)) {
            // The new block is taken off the context's list before the group takes it as a child,
            // so that it does not belong to both.
            GRRemoveObject(context, text);
            GRGroupAddChild(group, text);
        } else if (text) {
            GRDestroyObject(context, &context->head, text);
        }
        return reinterpret_cast<GRParam>(group);
    }
    default:
        return toTextBlock(message, context, object, p1, p2);
    }
}

// Writes the shape's record followed by the text block's, the order shapeRead expects. Returns 0
// or the first error, and IO_ERR_USAGE for a null stream or an object that is not a text shape.
int TBShapeWrite(GRObject* object, IOStream* stream) {
    GRClassTextShape* ts = shapeOf(object);
    if (ts == nullptr || stream == nullptr)
        return IO_ERR_USAGE;
    std::vector<BYTE> d(16);
    std::memcpy(d.data(), &ts->line, 5);
    std::memcpy(d.data() + 5, &ts->fill, 5);
    auto put = [&](size_t at, uint32_t v) {
        d[at] = static_cast<BYTE>(v);
        d[at + 1] = static_cast<BYTE>(v >> 8);
    };
    put(10, static_cast<uint32_t>(ts->symbol));
    put(12, ts->overrides);
    WORD flags = ts->flags;
    // The bit is worked out afresh from the pointer, so that in the file it is set exactly when a
    // length and text follow the 16 bytes.
    if (ts->placeholder && *ts->placeholder)
        flags |= TS_OWN_PLACEHOLDER;
    else
        flags &= static_cast<WORD>(~TS_OWN_PLACEHOLDER);
    put(14, flags);
    if (flags & TS_OWN_PLACEHOLDER) {
        std::string text = ts->placeholder;
        IntlConvertWinCp(text.data(), 1);
        // Caps the text at 32767 bytes. The largest record is then 16 + 2 + 32767 = 32785 bytes,
        // which fits the 16-bit length passed to IOWriteRec.
        size_t n = std::min<size_t>(text.size(), 0x7FFF);
        d.push_back(static_cast<BYTE>(n));
        d.push_back(static_cast<BYTE>(n >> 8));
        d.insert(d.end(), text.begin(), text.begin() + static_cast<long>(n));
    }
    bool v10 = IOGetVersion(stream) >= IO_VERSION_10;
    // With class 32 this gives record type 1032 from version 10 on and 82 before it.
    WORD type = static_cast<WORD>(v10 ? 1000 + TB_CLASS_TEXTSHAPE : 50 + TB_CLASS_TEXTSHAPE);
    if (int err = IOWriteRec(stream, type, static_cast<WORD>(d.size()), d.data()))
        return err;
    // A placeholder on show is not the object's text.
    bool showing = placeholderShowing(ts);
    std::string saved;
    if (showing)
        TBSetText(object, "", 0);
    // The error is kept until the placeholder is back in the text, so a failed write leaves the
    // shape looking as it did.
    int err = TBWrite(object, stream);
    if (showing)
        TBShapeShowPlaceholder(object);
    return err;
}

// Changes the symbol and keeps the text and overrides. The object is marked for repainting and its
// bounds as out of date, since another symbol can have another extent.
void TBShapeSetIndex(GRObject* object, int index) {
    GRClassTextShape* ts = shapeOf(object);
    if (ts == nullptr)
        return;
    ts->symbol = TBShapePaletteSymbol(index);
    object->state |= GR_STATE_REPAINT;
    object->state2 |= GR_STATE2_STALE;
}

void TBShapeSetDefaultIndex(GRContext*, int index) {
    g_defaultSymbol = TBShapePaletteSymbol(index);
}

WORD TBShapeDefaultSymbol() {
    return g_defaultSymbol;
}

int TBShapeTextBoxAt(GRContext* context, int index, GRRect* bounds, GRRect* box) {
    ShpRequest q{};
    q.library = 1;
    // With TS_BY_SYMBOL set, the low 16 bits are a symbol number and bypass the palette; otherwise
    // index is a palette position. On failure the outputs are still written, with whatever the
    // lookup left in the zeroed rectangles.
    q.index =
        index & TS_BY_SYMBOL ? static_cast<WORD>(index & 0xFFFF) : TBShapePaletteSymbol(index);
    GRRect b{}, t{};
    int ok = ShpGetTextBox(context, &q, &b, &t);
    if (bounds)
        *bounds = b;
    if (box)
        *box = t;
    return ok;
}

// Makes a shape of 1100 by 1100 units with the point as its top left corner: (200,2000) gives the
// frame (200,2000)-(1300,900). A nonzero useDefault leaves the chosen symbol as the default for
// later shapes; otherwise the old default returns, even if creation failed.
GRObject* TBShapeCreateAt(GRContext* context, int index, GRPoint point, int useDefault) {
    if (context == nullptr)
        return nullptr;
    // The text area on init comes from the default symbol, so the symbol is
    // the default while the shape is made.
    WORD saved = g_defaultSymbol;
    g_defaultSymbol = TBShapePaletteSymbol(index);
    GRRect frame{point.x, point.y, point.x + 1100, point.y - 1100};
    GRObject* shape =
        GRCreateObject(context, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&frame), 0);
    if (!useDefault)
        g_defaultSymbol = saved;
    return shape;
}

GRObject* TBShapeCreate(GRContext* context, const GRRect* rect) {
    if (context == nullptr || rect == nullptr)
        return nullptr;
    // The view's minimum object size is its drag threshold in logical units.
    int32_t minX = 0, minY = 0;
    if (ViewContext* view = context->view) {
        minX = ViewDevToLogDist(view, view->dragThreshold.x);
        minY = ViewDevToLogDistY(view, view->dragThreshold.y);
    }
    GRRect r = *rect;
    int32_t width = std::abs(r.right - r.left);
    int32_t height = std::abs(r.top - r.bottom);
    // Both sides must exceed the threshold for the rectangle to count as drawn. With a threshold
    // of 60, one of 500 by 40 is treated as a click: it gives the 1100-unit shape of palette
    // position 0 at the rectangle's top left, not the default symbol. Without a view the
    // thresholds are 0.
    if (width > minX && height > minY)
        return GRCreateObject(context, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
    GRPoint topLeft{std::min(r.left, r.right), std::max(r.top, r.bottom)};
    return TBShapeCreateAt(context, 0, topLeft, 0);
}
