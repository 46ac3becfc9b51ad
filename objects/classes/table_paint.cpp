// The table drawn cell by cell, its hit test, the active table's handles,
// grid guides and cell selection, and row and column editing.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"
#include "objects/classes/table_internal.h"
#include "objects/classes/table_object.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "shell/debug_trace.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

using grtable::cellAt;
using grtable::cellCount;
using grtable::cornerBox;
using grtable::destroyBlock;

// The guard used before cellAt, which is then called with a column and row known to be inside. A
// table without cells has no valid position, not even (0, 0).
bool inGrid(const GRClassTable* t, int col, int row) {
    return cellCount(t) > 0 && col >= 0 && row >= 0 && col < t->cols && row < t->rows;
}

// The box of the block's own corners, without asking for its bounds. An object that is no shape
// gives an all-zero box.
GRRect frameOf(GRObject* block) {
    GRClassShape* s = GRShapeOf(block);
    return s ? cornerBox(s->corners) : GRRect{};
}

GRRect boundsOf(GRContext* context, GRObject* block) {
    GRRect r{};
    if (block)
        GRObjBounds(context, block, &r);
    return r;
}

// With y growing upward, bottom is the smaller value. Boxes that merely touch count as
// overlapping, so a cell on the edge of the clip area is still painted.
bool overlaps(const GRRect& a, const GRRect& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// The text side of a cell is reached through this table of functions. Callers test both the table
// and the entry they need, so tables still paint and react without it.
const GRTableTextOps* ops() {
    return GRTableTextOpsOf();
}

// What a view keeps for tables: the table-edit word and the last hit cell.
struct TableViewState {
    // While this is not zero, the hit test skips the handles and the bands around a selected
    // table.
    WORD editWord = 0;
    // Row and column stay at -1 until the first hit. A hit on a boundary updates just one of the
    // two, so they need not describe the same hit.
    int16_t hitRow = -1;
    int16_t hitCol = -1;
    BYTE hitKind = 0;
};

// The first use of a view creates its entry with the defaults. A returned reference stays valid
// when other views are added, since map entries do not move.
TableViewState& viewState(const ViewContext* view) {
    static std::map<const ViewContext*, TableViewState> states;
    return states[view];
}

// Each edge moves half of its distance toward the gap's edge.
GRRect halfway(const GRRect& frame, const GRRect& gap) {
    // Two neighbours with edges at 100 and 104 both move to 102 and meet there. With an odd gap
    // the halves are cut down: from 100 and 103 they move to 101 and 102.
    return GRRect{frame.left - (frame.left - gap.left) / 2, frame.top + (gap.top - frame.top) / 2,
                  frame.right + (gap.right - frame.right) / 2,
                  frame.bottom - (frame.bottom - gap.bottom) / 2};
}

// Paints the shadow and fill of one cell. The block's line is not drawn as a border here;
// drawBorders does that afterwards from the cell's own four sides.
void paintCell(GRContext* context, GRObject* block, const GRRect& gap) {
    GRClassShape* s = GRShapeOf(block);
    ViewContext* view = context->view;
    HDC dc = ViewGetDC(view);
    if (s == nullptr || dc == nullptr)
        return;
    if (s->flags & GR_SHAPE_SHADOW_MASK)
        GRShapePaintShadow(context, block, s);
    GRLineAttr& line = s->style.line;
    GRFillAttr& fill = s->style.fill;
    // The low four bits carry the line style. The value 8 stands for no line, and 7 is handled
    // apart below.
    BYTE nibble = line.style & 0x0F;
    if (nibble == 8 && fill.type == 15)
        return;
    bool graduated = fill.type >= 17 && fill.type <= 32;
    bool wide = GRHasLineWidth(view, line.width) && nibble != 8;
    // Style 7 counts as wide only when the shape keeps its line outside, whatever its width.
    if (nibble == 7)
        wide = (s->flags & GR_SHAPE_LINE_OUTSIDE) != 0;
    // Where the device can show gradients, the whole shape painter does the work. The shadow bits
    // are taken out for that call, as the shadow has already been painted, and are put back right
    // after.
    if (graduated && GRClassGradients(view) && view->deviceTech != 0) {
        BYTE flags = s->flags;
        s->flags &= static_cast<BYTE>(~GR_SHAPE_SHADOW_MASK);
        GRShapePaint(context, block, 0);
        s->flags = flags;
        return;
    }
    // Without a fill, a wide line leaves nothing to paint here.
    if (!graduated && wide && fill.type == 15)
        return;
    // line and fill refer into the shape itself, so the changes below alter the block. The saved
    // copy is put back at the end; a return added between here and there would leave the cell with
    // the wrong style.
    GRStyleBlock saved = s->style;
    // A wide line takes on the first fill colour, so it cannot show beside the border that is
    // drawn later.
    if (wide) {
        line.style = static_cast<BYTE>((line.style & 0xF0) | 7);
        line.width = 255;
        line.colour = fill.colour1;
    }
    // A gradient that got this far cannot be shown on this device and is painted as fill type 16.
    if (graduated)
        fill.type = 16;
    if (wide)
        GRSelectLineFill(view, 0, 0, nullptr, 4);
    else
        GRSelectLineFill(view, 1, 0, &line, 0);
    GRSelectLineFill(view, 4, 0, &fill, 0);
    const GRPoint* c = s->corners;
    // The plain case of no line, square corners and no rotation. Corner 3 is top left and corner 1
    // bottom right. Rectangle leaves out its right and bottom edges, so both are moved out by one
    // device pixel; downward is minus.
    if (nibble == 8 && s->style.roundness == 0 && !(s->flags & GR_SHAPE_ROTATED)) {
        int32_t px = GRClassDevToLog(view, 1);
        Rectangle(dc, c[3].x, c[3].y, c[1].x + px, c[1].y - px);
    } else if (s->flags & GR_SHAPE_LINE_OUTSIDE) {
        // Lines outside the frame run through the middle of the gap, so the fill has to reach that
        // far. Otherwise a strip of background would show between fill and border.
        GRRect r = halfway(cornerBox(c), gap);
        GRPoint pts[4];
        DrawRectToPoints(&r, pts);
        GRShapeDrawOutline(context, pts, s->style.roundness, s->flags & GR_SHAPE_ROTATED);
    } else {
        GRShapeDrawOutline(context, c, s->style.roundness,
                           wide ? 1 : (s->flags & GR_SHAPE_ROTATED));
    }
    s->style = saved;
}

// The upper four bits of the style are ignored, so sides that differ only there are still drawn as
// one outline.
bool sameLine(const GRLineAttr& a, const GRLineAttr& b) {
    return a.colour == b.colour && a.width == b.width && (a.style & 0x0F) == (b.style & 0x0F);
}

void drawBorders(GRContext* context, GRTableCell* cell, const GRRect& gap) {
    ViewContext* view = context->view;
    if (view == nullptr || view->port == nullptr)
        return;
    GRClassShape* s = GRShapeOf(cell->block);
    GRRect r = frameOf(cell->block);
    // The same widening as for the fill in paintCell, which puts the border on the edge of the
    // fill.
    if (s && (s->flags & GR_SHAPE_LINE_OUTSIDE))
        r = halfway(r, gap);
    POINT tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
    const GRLineAttr* b = cell->borders;
    // Four equal sides are drawn as one closed outline, so the corners join and the pen is
    // selected once. Otherwise each side is a line of its own.
    if (sameLine(b[0], b[1]) && sameLine(b[0], b[2]) && sameLine(b[0], b[3])) {
        if ((b[0].style & 0x0F) == 8)
            return;
        GRSelectLineFill(view, 1, 0, &b[0], 0);
        POINT pts[4] = {tl, tr, br, bl};
        PBCStyledPolyline(view->port, pts, 4, 1);
        return;
    }
    struct Side {
        int index;
        POINT a, b;
    } sides[] = {{GR_SIDE_TOP, tl, tr},
                 {GR_SIDE_RIGHT, tr, br},
                 {GR_SIDE_BOTTOM, br, bl},
                 {GR_SIDE_LEFT, tl, bl}};
    for (const Side& side : sides) {
        // A side with style 8 is left open while the others are still drawn.
        if ((b[side.index].style & 0x0F) == 8)
            continue;
        GRSelectLineFill(view, 1, 0, &b[side.index], 0);
        POINT pts[2] = {side.a, side.b};
        PBCStyledPolyline(view->port, pts, 2, 0);
    }
}

// The gap around cell (col, row): out to the neighbouring frames, or to the
// table's edges at the grid's edges.
GRRect gapOf(GRClassTable* t, int col, int row, const GRRect& table) {
    // Starts from the table's own edges, which stay in force wherever there is no neighbour. The
    // top of the gap is the bottom of the cell above, because y grows upward.
    GRRect g = table;
    if (col > 0)
        g.left = frameOf(cellAt(t, col - 1, row)->block).right;
    if (row > 0)
        g.top = frameOf(cellAt(t, col, row - 1)->block).bottom;
    if (col + 1 < t->cols)
        g.right = frameOf(cellAt(t, col + 1, row)->block).left;
    if (row + 1 < t->rows)
        g.bottom = frameOf(cellAt(t, col, row + 1)->block).top;
    return g;
}

bool g_inTable = false;

// The pen and raster mode of handle edges and guides: a one-pixel solid
// light grey in NOT XOR.
struct GuidePen {
    HDC dc;
    HPEN pen, oldPen;
    HBRUSH brush, oldBrush;
    int oldRop;
    // Selects pen, brush and raster mode for the lifetime of the object. In this mode, drawing the
    // same thing a second time takes it away again, which is how guides are hidden.
    explicit GuidePen(HDC d) : dc(d) {
        pen = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
        brush = CreateSolidBrush(RGB(192, 192, 192));
        oldPen = static_cast<HPEN>(SelectObject(dc, pen));
        oldBrush = static_cast<HBRUSH>(SelectObject(dc, brush));
        oldRop = SetROP2(dc, R2_NOTXORPEN);
    }
    // The old pen and brush go back into the context before the new ones are deleted, since GDI
    // objects must not be deleted while selected.
    ~GuidePen() {
        SetROP2(dc, oldRop);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
};

// Black in NOT XOR mode turns each pixel into its opposite, so a second call with the same
// rectangle restores the picture. Callers rely on this to hide a selection.
void invertRect(GRContext* context, GRRect r) {
    HDC dc = ViewGetDC(context->view);
    if (dc == nullptr)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    int rop = SetROP2(dc, R2_NOTXORPEN);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SetROP2(dc, rop);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

// The two cells may be given in any order. With a = (2, 0) and b = (0, 1), the left edge comes
// from b and the top edge from a.
GRRect rangeRect(GRContext* context, GRClassTable* t, GRPoint a, GRPoint b) {
    GRRect ra = boundsOf(context, cellAt(t, a.x, a.y)->block);
    GRRect rb = boundsOf(context, cellAt(t, b.x, b.y)->block);
    return GRRect{std::min(ra.left, rb.left), std::max(ra.top, rb.top),
                  std::max(ra.right, rb.right), std::min(ra.bottom, rb.bottom)};
}

// Inverts what lies in one rectangle but not the other (the strips
// between them), as XOR does when both are drawn.
void invertDifference(GRContext* context, const GRRect& a, const GRRect& b) {
    // The part both rectangles share is inverted twice and so stays as it was, while the parts
    // belonging to one of them change.
    invertRect(context, a);
    invertRect(context, b);
    GRRect both{std::max(a.left, b.left), std::min(a.top, b.top), std::min(a.right, b.right),
                std::max(a.bottom, b.bottom)};
    if (both.left < both.right && both.bottom < both.top) {
        invertRect(context, both);
        invertRect(context, both);
    }
}

// Works from the current and other cell as stored, so it has to run before either changes. A range
// is hidden by inverting the same cells once more, a single cell by turning its caret off.
void removeFeedback(GRObject* object, GRClassTable* t) {
    if ((t->mode & GR_TABLE_SHOW_MASK) == GR_TABLE_SHOW_RANGE)
        GRTableInvertRange(object, t, GRPoint{t->curCol, t->curRow},
                           GRPoint{t->otherCol, t->otherRow}, nullptr);
    else
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, 0);
}

// The counterpart of removeFeedback, to be called once the new cells are stored. One cell gets a
// caret, several are inverted.
void showFeedback(GRObject* object, GRClassTable* t) {
    if (t->curCol == t->otherCol && t->curRow == t->otherRow)
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, 1);
    else
        GRTableInvertRange(object, t, GRPoint{t->curCol, t->curRow},
                           GRPoint{t->otherCol, t->otherRow}, nullptr);
}

// Ends an edit that began with hideForEdit. The handles come back at the new place, and the view
// is told to repaint.
void editDone(GRObject* object, bool shown) {
    GRContext* context = object->context;
    object->state |= GR_STATE_REPAINT;
    object->state2 |= GR_STATE2_STALE;
    if (shown)
        SelShowMarks(context, object, GR_MARK_HANDLES);
    if (context && context->view)
        ViewInvalidate(context, object);
}

// The handles have to be hidden while the table still has its old size, since they are erased by
// inverting the same places again. The result goes to editDone, so handles that were not shown
// stay hidden.
bool hideForEdit(GRObject* object) {
    bool shown = object->state & GR_STATE_HANDLES;
    if (shown)
        SelHideMarks(object->context, object, GR_MARK_HANDLES);
    return shown;
}

// The copy keeps the look of the block but loses its text. It is then taken out of the context's
// list, because a cell's block belongs to its table. A missing block gives null, which makes the
// insertion fail.
GRObject* emptyCopy(GRContext* context, GRObject* block) {
    if (block == nullptr)
        return nullptr;
    GRObject* copy = GRDuplicate(context, block, 0);
    if (copy == nullptr)
        return nullptr;
    if (ops() && ops()->setText)
        ops()->setText(copy, "", 0);
    GRRemoveObject(copy->context ? copy->context : context, copy);
    return copy;
}

// Returns a new array with room for one more entry; the old one is left for the caller to free.
// Putting 5 at position 1 of 10, 20, 30 gives 10, 5, 20, 30.
int16_t* grown(GRContext* context, const int16_t* old, int n, int at, int16_t value) {
    auto* out = static_cast<int16_t*>(MMHeapAlloc(context->heap, size_t(n + 1) * 2, 1));
    if (out == nullptr)
        return nullptr;
    for (int i = 0, j = 0; i <= n; ++i)
        out[i] = i == at ? value : old[j++];
    return out;
}

// A missing block or a move by nothing is passed over, so callers need not check either.
void moveBlock(GRContext* context, GRObject* block, int32_t dx, int32_t dy) {
    if (block && (dx || dy))
        GRMoveBy(context, block, GRPoint{dx, dy});
}

} // namespace

void GRTablePaint(GRContext* context, GRObject* object, GRClassTable* t) {
    ViewContext* view = context ? context->view : nullptr;
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return;
    // A waiting layout has to be done first, because bounds, gaps and frames below are all taken
    // from the placed blocks.
    if (t->mode & GR_TABLE_LAYOUT_PENDING)
        GRTableLayout(object, 0, t->fixedSizes ? 0 : 3);
    GRRect bounds{};
    GRTableBounds(context, object, &bounds);
    GRRect area = bounds;
    bool all = true;
    // A metafile gets the whole table. On other devices the clip area decides which cells are
    // worth painting, and if it cannot be read, all of them are.
    if (view->deviceTech != VIEW_DEVICE_METAFILE) {
        RECT clip{};
        if (GetClipBox(dc, &clip) != ERROR) {
            // Because the mapping may turn the y axis over, the sides are sorted instead of
            // relying on the order GDI returns them in.
            area = GRRect{std::min(clip.left, clip.right), std::max(clip.top, clip.bottom),
                          std::max(clip.left, clip.right), std::min(clip.top, clip.bottom)};
            // When the clip area lies outside the table on all four sides, the test of each cell
            // can be skipped.
            all = area.left > bounds.left && area.right < bounds.right && area.top < bounds.top &&
                  area.bottom > bounds.bottom;
        }
    }
    // The table is no shape itself, so a temporary one with its line, fill and corners is handed
    // to the shadow painter. It comes before the cells, which then cover it.
    if (t->style & GR_TABLE_SHADOW_MASK) {
        GRClassShape frame{};
        frame.style.flags = t->flagWord;
        frame.style.line = t->line;
        frame.style.fill = t->fill;
        GRRect box{};
        GRSendMsg(GRM_GETGEOMBOUNDS, context, object, reinterpret_cast<GRParam>(&box), 0);
        DrawRectToPoints(&box, frame.corners);
        frame.flags = static_cast<BYTE>(t->style & (GR_TABLE_POLYGON | GR_TABLE_SHADOW_MASK));
        GRShapePaintShadow(context, object, &frame);
    }
    g_inTable = true;
    // The host may paint the table itself. An answer other than zero skips the cells, but the
    // shadow is already on the device by then.
    if (GRClassAskHost(view) &&
        ViewNotify(view, context, GR_NOTIFY_PAINT_OBJECT, reinterpret_cast<GRParam>(view->hostData),
                   object) != 0) {
        view->paintResult = VIEW_PAINT_BY_HOST;
        g_inTable = false;
        return;
    }
    GRRect table{};
    // These edges limit the gaps of the outermost cells. They are the table's geometric box, not
    // the bounds used for clipping.
    GRSendMsg(GRM_GETGEOMBOUNDS, context, object, reinterpret_cast<GRParam>(&table), 0);
    for (int r = 0; r < t->rows && t->cells; ++r)
        for (int c = 0; c < t->cols; ++c) {
            GRTableCell* cell = cellAt(t, c, r);
            // A cell whose block could not be read has no block; it is left blank, without
            // borders.
            if (cell->block == nullptr)
                continue;
            if (!all && !overlaps(boundsOf(context, cell->block), area))
                continue;
            GRRect gap = gapOf(t, c, r, table);
            // Fill first, then text, then borders. In another order the fill would cover the text,
            // or the text could cover the lines.
            paintCell(context, cell->block, gap);
            if (ops() && ops()->paintText)
                ops()->paintText(context, cell->block);
            drawBorders(context, cell, gap);
        }
    g_inTable = false;
    if (DbgGetFlags() & 0xFF00)
        GRTableDebugDump(t);
}

// Tests run from the outside in: handles, bands around a selected table, row and column
// boundaries, then cells. The first match wins, so a point near a boundary answers as the boundary
// although it may also lie in a cell.
GRParam GRTableHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly) {
    GRClassTable* t = GRTableOf(object);
    ViewContext* view = context ? context->view : nullptr;
    if (t == nullptr || view == nullptr)
        return 0;
    TableViewState& vs = viewState(view);
    // Half the handle size in logical units, at least 1, so that a strongly zoomed view still has
    // something to hit.
    int32_t h = std::max(1, ViewDevToLogDist(view, view->handleSize.x) / 2);
    GRRect bounds{};
    GRObjBounds(context, object, &bounds);
    GRPoint m = view->mouseLog;
    bool active = t->mode & GR_TABLE_ACTIVE;
    if (vs.editWord == 0) {
        // Nine bits of the flag word, one for each handle that may be used; handle n has bit n -
        // 1.
        DWORD mask = (t->flagWord >> 4) & 0x1FF;
        int hit = 0;
        if (ops() && ops()->hitHandle)
            hit = ops()->hitHandle(context, &bounds, m, mask, h) ? view->currentHandle : 0;
        else if (pick)
            hit = SelHitHandle(context, &bounds, pick, mask) ? view->currentHandle : 0;
        // Odd numbers are the corners. An active table answers only to those, which keeps its
        // edges free for the column and row boundaries.
        bool corner = hit == 1 || hit == 3 || hit == 5 || hit == 7;
        if (hit && (!active || corner))
            return hit;
    }
    // Clears a handle found above but not accepted. It also tells equal answers apart: 1 with the
    // view's handle set is the top left handle, 1 with the handle at 0 is the band above the
    // table.
    view->currentHandle = 0;
    if (handlesOnly)
        return 0;
    bool bands = vs.editWord == 0 && GRIsSelected(object);
    if (bands) {
        // The band is one full handle wide. With 8-pixel handles at one unit per pixel, h is 4 and
        // the band reaches 8 units beyond the table.
        int32_t w = 2 * h;
        bool inX = m.x >= bounds.left && m.x <= bounds.right;
        bool inY = m.y >= bounds.bottom && m.y <= bounds.top;
        if (inX && m.y > bounds.top && m.y <= bounds.top + w)
            return 1;
        if (inX && m.y < bounds.bottom && m.y >= bounds.bottom - w)
            return 2;
        if (inY && m.x > bounds.right && m.x <= bounds.right + w)
            return 3;
        if (inY && m.x < bounds.left && m.x >= bounds.left - w)
            return 4;
    }
    if (active && cellCount(t) > 0) {
        // The reach around a boundary is half as large when the bands are not in use: for h = 4 it
        // is 2 with bands and 1 without.
        int32_t q = bands ? (2 * h) / 4 : h / 4;
        for (int r = 0; r < t->rows; ++r) {
            // The frames of the first column stand for the whole row. The bottom of the last row
            // counts as a boundary too.
            int32_t edge = frameOf(cellAt(t, 0, r)->block).bottom;
            if (m.x >= bounds.left && m.x <= bounds.right && m.y >= edge - q && m.y <= edge + q) {
                vs.hitRow = static_cast<int16_t>(r);
                return -3;
            }
        }
        for (int c = 0; c < t->cols; ++c) {
            int32_t edge = frameOf(cellAt(t, c, 0)->block).right;
            if (m.y >= bounds.bottom && m.y <= bounds.top && m.x >= edge - q && m.x <= edge + q) {
                vs.hitCol = static_cast<int16_t>(c);
                return -4;
            }
        }
    }
    // Bounds are used here and not frames, and the first cell in row order that contains the point
    // is taken. In a table of three columns, i = 4 is row 1, column 1.
    for (int i = 0; i < cellCount(t); ++i) {
        GRObject* block = t->cells[i].block;
        if (block == nullptr)
            continue;
        GRRect b = boundsOf(context, block);
        if (DrawPtInRect(&b, m)) {
            view->lastHit = block;
            vs.hitRow = static_cast<int16_t>(i / t->cols);
            vs.hitCol = static_cast<int16_t>(i % t->cols);
            vs.hitKind = 4;
            return -2;
        }
    }
    return 0;
}

// Runs no test of its own but reports what the last hit test stored for this view. A miss does not
// clear it, so the caller has to look at the hit test's answer first.
int GRTableViewHit(const ViewContext* view, int* col, int* row) {
    const TableViewState& vs = viewState(view);
    if (col)
        *col = vs.hitCol;
    if (row)
        *row = vs.hitRow;
    return vs.hitKind;
}

void GRTableSetEditWord(const ViewContext* view, WORD value) {
    viewState(view).editWord = value;
}

// Handles and edges are drawn by inverting, so the same call with the same rectangle shows them
// and takes them away.
void GRTableDrawHandles(GRContext* context, GRClassTable* t, const GRRect* rect, const GRRect*,
                        int draw) {
    ViewContext* view = context->view;
    HDC dc = ViewGetDC(view);
    if (dc == nullptr || rect == nullptr)
        return;
    int32_t hs = std::max(1, ViewDevToLogDist(view, view->handleSize.x));
    int32_t w = rect->right - rect->left, hgt = rect->top - rect->bottom;
    DWORD mask = (t->flagWord >> 4) & 0x1FF;
    // A table no larger than one handle gets a single square in its middle, as separate handles
    // would overlap and cancel each other out.
    if (w <= hs && hgt <= hs) {
        GRPoint c{rect->left + w / 2, rect->bottom + hgt / 2};
        PatBlt(dc, c.x - hs / 2, c.y + hs / 2, hs, -hs, DSTINVERT);
        return;
    }
    GRPoint p[9] = {};
    // Positions count from 1 to match the handle numbers; entry 0 is not used.
    for (int n = 1; n <= 8; ++n) {
        if (ops() && ops()->handlePos)
            ops()->handlePos(n, rect, &p[n], hs / 2);
        else
            SelHandlePos(n, rect, &p[n]);
    }
    // Corners only, to match the hit test of an active table. The height is negative because the
    // square is drawn downward from its top.
    for (int n : {1, 3, 5, 7})
        if (mask & (1u << (n - 1)))
            PatBlt(dc, p[n].x - hs / 2, p[n].y + hs / 2, hs, -hs, DSTINVERT);
    if (!draw)
        return;
    GuidePen pen(dc);
    // Adding 1 at the right and bottom makes room for the edges that Rectangle leaves out; without
    // it a line with equal coordinates would have no extent.
    auto edge = [&](GRPoint a, GRPoint b) {
        Rectangle(dc, std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x) + 1,
                  std::min(a.y, b.y) - 1);
    };
    // The lines start and end half a handle away from the corners, so they do not run through the
    // inverted squares.
    int32_t half = hs / 2;
    edge({p[1].x + half, p[1].y}, {p[3].x - half, p[3].y});
    edge({p[3].x, p[3].y - half}, {p[5].x, p[5].y + half});
    edge({p[7].x + half, p[7].y}, {p[5].x - half, p[5].y});
    edge({p[1].x, p[1].y - half}, {p[7].x, p[7].y + half});
}

void GRTableDrawGuides(GRContext* context, GRClassTable* t) {
    HDC dc = ViewGetDC(context->view);
    if (dc == nullptr || cellCount(t) == 0)
        return;
    GRRect box{};
    GRObject* object = nullptr;
    (void)object;
    // From the top left of the first cell to the bottom right of the last, so the guides end at
    // the cells and not at the table's edges.
    box = GRRect{frameOf(t->cells[0].block).left, frameOf(t->cells[0].block).top,
                 frameOf(t->cells[cellCount(t) - 1].block).right,
                 frameOf(t->cells[cellCount(t) - 1].block).bottom};
    GuidePen pen(dc);
    for (int c = 0; c + 1 < t->cols; ++c) {
        // Guides run through the middle of the gap: between a right edge at 100 and a left edge at
        // 104 the line is at 102. A table of one column gets none.
        int32_t x = (frameOf(cellAt(t, c, 0)->block).right + frameOf(cellAt(t, c + 1, 0)->block).left) / 2;
        MoveToEx(dc, x, box.top, nullptr);
        LineTo(dc, x, box.bottom);
    }
    for (int r = 0; r + 1 < t->rows; ++r) {
        int32_t y = (frameOf(cellAt(t, 0, r)->block).bottom + frameOf(cellAt(t, 0, r + 1)->block).top) / 2;
        MoveToEx(dc, box.left, y, nullptr);
        LineTo(dc, box.right, y);
    }
}

// Called for showing and for hiding alike. Most of it inverts, so show matters only for the caret
// and for what is reset at the end.
void GRTableShowHandles(GRContext* context, GRObject* object, int show) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || context == nullptr)
        return;
    GRRect b{};
    GRObjBounds(context, object, &b);
    if (!(t->mode & GR_TABLE_ACTIVE)) {
        // The top three bits of the flag word choose the kind of marks for a table that is not
        // active. Values other than 1, 2 and 3 draw nothing.
        int style = t->flagWord >> 13;
        if (style == 3)
            TrkCornerMarks(context, &b);
        else if (style == 1 || style == 2)
            SelDrawHandles(context, t->flagWord, &b, 0, nullptr, nullptr);
        return;
    }
    GRTableDrawHandles(context, t, &b, nullptr, 1);
    GRTableDrawGuides(context, t);
    // A table with no feedback yet is treated like one with a caret, and its mode is set to that
    // so the next call takes the same path.
    if ((t->mode & GR_TABLE_SHOW_MASK) == GR_TABLE_SHOW_TEXT ||
        (t->mode & GR_TABLE_SHOW_MASK) == 0) {
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, show);
        t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_SHOW_MASK) | GR_TABLE_SHOW_TEXT);
    } else {
        GRTableInvertRange(object, t, GRPoint{t->curCol, t->curRow},
                           GRPoint{t->otherCol, t->otherRow}, nullptr);
    }
    // Hiding gives up a selected range and returns to the current cell. This has to follow the
    // inversion above, which needs the far corner to erase the right cells.
    if (!show) {
        t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_SHOW_MASK) | GR_TABLE_SHOW_TEXT);
        t->otherCol = t->curCol;
        t->otherRow = t->curRow;
    }
}

void GRTableInvertRange(GRObject* object, GRClassTable* t, GRPoint anchor, GRPoint other,
                        const GRPoint* previous) {
    GRContext* context = object->context;
    if (context == nullptr || !inGrid(t, anchor.x, anchor.y) || !inGrid(t, other.x, other.y))
        return;
    GRRect now = rangeRect(context, t, anchor, other);
    // When a selection is being changed, only the cells gained or lost are inverted, which avoids
    // flicker. Without a valid earlier corner the whole range is inverted.
    if (previous && inGrid(t, previous->x, previous->y))
        invertDifference(context, rangeRect(context, t, anchor, *previous), now);
    else
        invertRect(context, now);
    // Noted so that removeFeedback and GRTableShowHandles know to invert the cells again instead
    // of turning off a caret.
    t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_SHOW_MASK) | GR_TABLE_SHOW_RANGE);
}

void GRTableToggleCellSel(GRObject* object, GRClassTable* t, GRPoint cell, int on) {
    (void)object;
    if (!inGrid(t, cell.x, cell.y))
        return;
    GRTableCell* c = cellAt(t, cell.x, cell.y);
    // The flag remembers whether the caret is showing, so asking twice for the same state does
    // nothing.
    bool shown = c->flags & GR_CELL_SEL_SHOWN;
    // Turning the caret on needs both of these mode bits. Turning it off does not, so a caret can
    // still be removed after the mode has changed.
    if (on && !shown && (t->mode & 0x06) == 0x06) {
        if (ops() && ops()->showCaret)
            ops()->showCaret(c->block, 1);
        c->flags |= GR_CELL_SEL_SHOWN;
    } else if (!on && shown) {
        if (ops() && ops()->showCaret)
            ops()->showCaret(c->block, 0);
        c->flags &= static_cast<WORD>(~GR_CELL_SEL_SHOWN);
    }
}

GRParam GRTableCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || usage == nullptr)
        return 0;
    if (usage->mode == 1) {
        // Colour numbers beyond the library have no entry in the usage array and must be left out.
        for (WORD c : {t->line.colour, t->fill.colour1, t->fill.colour2})
            if (c < GR_COLOR_LIB_SIZE)
                usage->used[c] = 1;
    }
    for (int i = 0; i < cellCount(t); ++i) {
        GRClassShape* s = GRShapeOf(t->cells[i].block);
        // The loop is for gradient cells, types 17 to 32, which need both of their colours; cells
        // with other fills are passed over.
        if (s == nullptr || s->style.fill.type < 17 || s->style.fill.type > 32)
            continue;
        GRShapeCollectColors(context, t->cells[i].block, usage);
        GRAddColorPair(usage, s->style.fill.colour1, s->style.fill.colour2);
    }
    return 0;
}

void GRTableDebugDump(const GRClassTable* t) {
    DbgTrace("*******************   Table Debug Output *********************\n");
    DbgTrace("\tpts[0]=(%d, %d); pts[1]=(%d, %d)\n", t->corners[0].x, t->corners[0].y,
             t->corners[1].x, t->corners[1].y);
    DbgTrace("\trow_spacing=%d, col_spacing=%d\n", t->rowSpacing, t->colSpacing);
    DbgTrace("\tbounds=(left=%d, top=%d, right=%d, bottom=%d)\n", t->bounds.left, t->bounds.top,
             t->bounds.right, t->bounds.bottom);
    DbgTrace("\tdef_row_height=%d\n", t->defRowHeight);
    for (int r = 0; r < t->rows && t->rowHeights; ++r)
        DbgTrace("\t\trow=%d; row_height=%d\n", r, t->rowHeights[r]);
    for (int c = 0; c < t->cols && t->colWidths; ++c)
        DbgTrace("\t\tcol=%d; col_width=%d\n", c, t->colWidths[c]);
    DbgTrace("\n\n");
}

// ---- Selection ----

int GRTableBeginCellEdit(GRObject* object, int col, int row) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || !inGrid(t, col, row))
        return 0;
    GRContext* context = object->context;
    ViewContext* view = context ? context->view : nullptr;
    if (view)
        view->flag51 = true;
    GRObject* block = cellAt(t, col, row)->block;
    if (block) {
        GRSetAttr(block, 106, 0);
        GRSetAttr(block, 105, 1);
        GRSetAttr(block, 103, 0);
        GRSetAttr(block, 44, 0);
    }
    if (!(t->mode & GR_TABLE_ACTIVE)) {
        // The plain handles have to go before the mode changes. GRTableShowHandles picks its
        // drawing by the active bit and would otherwise not erase what is on the screen.
        bool shown = object->state & GR_STATE_HANDLES;
        if (shown)
            SelHideMarks(context, object, GR_MARK_HANDLES);
        t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_MODE_MASK) | 6);
        object->state2 |= GR_STATE2_STALE;
        GRRect b{};
        GRObjBounds(context, object, &b);
        SelSetMarks(context, object, GR_MARK_HANDLES);
        if (view && ViewGetDC(view)) {
            GRTableDrawHandles(context, t, &b, nullptr, 1);
            GRTableDrawGuides(context, t);
        }
    } else {
        // Runs before the current cell is overwritten, because it finds what to erase from the old
        // values.
        removeFeedback(object, t);
    }
    t->curCol = t->otherCol = static_cast<int16_t>(col);
    t->curRow = t->otherRow = static_cast<int16_t>(row);
    t->selLeft = t->selRight = col;
    t->selTop = t->selBottom = row;
    t->mode |= GR_TABLE_EDITING;
    // The caret is placed at the start of the text before editing begins.
    if (block && ops()) {
        if (ops()->caretTo)
            ops()->caretTo(block, 0);
        if (ops()->beginEdit)
            ops()->beginEdit(block, 1);
    }
    return 1;
}

// Both corners are checked before anything is changed, so a refused call leaves the selection as
// it was. Right and bottom are the last selected column and row, not one past them.
int GRTableSelectRange(GRObject* object, const GRRect* cells) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cells == nullptr || !inGrid(t, cells->left, cells->top) ||
        !inGrid(t, cells->right, cells->bottom))
        return 0;
    bool active = t->mode & GR_TABLE_ACTIVE;
    // Old feedback is erased with the old cells, new feedback is drawn with the new ones; the
    // assignments have to stay in between.
    if (active)
        removeFeedback(object, t);
    t->selLeft = cells->left;
    t->selTop = cells->top;
    t->selRight = cells->right;
    t->selBottom = cells->bottom;
    t->curCol = static_cast<int16_t>(cells->left);
    t->curRow = static_cast<int16_t>(cells->top);
    t->otherCol = static_cast<int16_t>(cells->right);
    t->otherRow = static_cast<int16_t>(cells->bottom);
    if (active)
        showFeedback(object, t);
    return 1;
}

// Moves the far corner of the selection while the current cell stays in place as the anchor. Steps
// stop at the edge of the grid and still return 1; an unknown direction returns 0 before anything
// has changed.
int GRTableMoveSelection(GRObject* object, int direction) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0)
        return 0;
    GRPoint before{t->otherCol, t->otherRow};
    int col = t->otherCol, row = t->otherRow;
    switch (direction) {
    case 1:
        col = std::max(0, col - 1);
        break;
    case 2:
        col = std::min(t->cols - 1, col + 1);
        break;
    case 3:
        row = std::max(0, row - 1);
        break;
    case 4:
        row = std::min(t->rows - 1, row + 1);
        break;
    case 5:
        col = 0;
        row = 0;
        break;
    case 6:
        col = t->cols - 1;
        row = t->rows - 1;
        break;
    // Directions 7 and 8 go to the start and end of the same row, unlike 5 and 6, which also
    // change the row.
    case 7:
        col = 0;
        break;
    case 8:
        col = t->cols - 1;
        break;
    default:
        return 0;
    }
    bool active = t->mode & GR_TABLE_ACTIVE;
    bool wasRange = (t->mode & GR_TABLE_SHOW_MASK) == GR_TABLE_SHOW_RANGE;
    // The first step away from a single cell takes the caret off before the range is shown.
    if (active && !wasRange)
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, 0);
    t->otherCol = static_cast<int16_t>(col);
    t->otherRow = static_cast<int16_t>(row);
    if (active) {
        GRPoint anchor{t->curCol, t->curRow}, other{col, row};
        // With a range already on the screen, the earlier corner is passed on so that just the
        // difference is inverted. If the step was stopped at the edge, both ranges are equal and
        // nothing changes.
        if (wasRange)
            GRTableInvertRange(object, t, anchor, other, &before);
        else
            GRTableInvertRange(object, t, anchor, other, nullptr);
    }
    // The stored selection is put in order, since the far corner may lie to the left of or above
    // the current cell.
    GRRect r{};
    GRTableSelRange(object, &r);
    t->selLeft = r.left;
    t->selTop = r.top;
    t->selRight = r.right;
    t->selBottom = r.bottom;
    return 1;
}

// Reduces the selection to one cell and puts the caret at the start or end of its text. The screen
// is touched only if show is set.
int GRTableSetCurrentCell(GRObject* object, int col, int row, int atEnd, int show) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || !inGrid(t, col, row))
        return 0;
    if (show)
        removeFeedback(object, t);
    t->curCol = t->otherCol = static_cast<int16_t>(col);
    t->curRow = t->otherRow = static_cast<int16_t>(row);
    GRObject* block = cellAt(t, col, row)->block;
    if (block && ops() && ops()->caretTo)
        ops()->caretTo(block, atEnd ? 1 : 0);
    if (show)
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, 1);
    // Also ends range mode when nothing was shown, so a later removeFeedback does not invert
    // cells.
    t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_SHOW_MASK) | GR_TABLE_SHOW_TEXT);
    return 1;
}

// Draws the feedback without removing any first. For a range this inverts, so it suits a table
// that has just been repainted; over a range still visible it would erase it.
void GRTableRedrawSelection(GRObject* object) {
    GRClassTable* t = GRTableOf(object);
    if (t && (t->mode & GR_TABLE_ACTIVE))
        showFeedback(object, t);
}

void GRTableToggleSelection(GRObject* object, int on) {
    if (GRClassTable* t = GRTableOf(object))
        GRTableToggleCellSel(object, t, GRPoint{t->curCol, t->curRow}, on);
}

// Puts the two corners in order. With the current cell at (2, 0) and the other at (0, 1), the
// result is left 0, top 0, right 2, bottom 1. Without a table the caller's rectangle is returned
// unchanged.
GRRect* GRTableSelRange(GRObject* object, GRRect* out) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || out == nullptr)
        return out;
    *out = GRRect{std::min(t->curCol, t->otherCol), std::min(t->curRow, t->otherRow),
                  std::max(t->curCol, t->otherCol), std::max(t->curRow, t->otherRow)};
    return out;
}

// Stores the corner without drawing, and ignores a position outside the grid.
void GRTableSetOtherCorner(GRObject* object, int col, int row) {
    GRClassTable* t = GRTableOf(object);
    if (t && inGrid(t, col, row)) {
        t->otherCol = static_cast<int16_t>(col);
        t->otherRow = static_cast<int16_t>(row);
    }
}

void GRTableGetOtherCorner(GRObject* object, int* col, int* row) {
    GRClassTable* t = GRTableOf(object);
    if (col)
        *col = t ? t->otherCol : 0;
    if (row)
        *row = t ? t->otherRow : 0;
}

// Clears the flags alone and tells no block to hide its caret.
void GRTableClearCellSel(GRObject* object) {
    GRClassTable* t = GRTableOf(object);
    for (int i = 0; t && i < cellCount(t); ++i)
        t->cells[i].flags &= static_cast<WORD>(~GR_CELL_SEL_SHOWN);
}

// Adds up stored sizes from the top left corner, without looking at the blocks. With widths 60 and
// 80 and a spacing of 2, column 1 runs from 62 to 142 to the right of that corner. Rows are
// subtracted, as y falls downward.
GRRect* GRTableCellRect(GRObject* object, int col, int row, GRRect* out) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || out == nullptr || !inGrid(t, col, row))
        return nullptr;
    int32_t x = t->corners[3].x, y = t->corners[3].y;
    for (int c = 0; c < col; ++c)
        x += t->colWidths[c] + t->colSpacing;
    for (int r = 0; r < row; ++r)
        y -= t->rowHeights[r] + t->rowSpacing;
    *out = GRRect{x, y, x + t->colWidths[col], y - t->rowHeights[row]};
    return out;
}

// ---- Row and column editing ----

int GRTableDeleteColumn(GRObject* object, int index) {
    GRClassTable* t = GRTableOf(object);
    // The last remaining column cannot be deleted, so a table keeps at least one.
    if (t == nullptr || cellCount(t) == 0 || index < 0 || index >= t->cols || t->cols <= 1)
        return 0;
    GRContext* context = object->context;
    bool shown = hideForEdit(object);
    // Read now, because the width array is moved up further down while the width is still needed
    // for the blocks.
    int32_t width = t->colWidths[index];
    t->corners[1].x -= width;
    t->corners[2].x -= width;
    int cols = t->cols - 1;
    for (int r = 0; r < t->rows; ++r) {
        destroyBlock(context, cellAt(t, index, r)->block);
        // The columns to the right close the gap, which is the width of the column plus one
        // spacing.
        for (int c = index + 1; c < t->cols; ++c)
            moveBlock(context, cellAt(t, c, r)->block, -(width + t->colSpacing), 0);
    }
    // Moving a column out shifts nearly all cells in a row-by-row array. For two rows of three
    // with column 1 deleted, cells 0, 2, 3 and 5 become 0 to 3.
    std::vector<GRTableCell> kept;
    for (int r = 0; r < t->rows; ++r)
        for (int c = 0; c < t->cols; ++c)
            if (c != index)
                kept.push_back(*cellAt(t, c, r));
    std::copy(kept.begin(), kept.end(), t->cells);
    for (int c = index; c + 1 < t->cols; ++c) {
        t->colWidths[c] = t->colWidths[c + 1];
        t->colWords[c] = t->colWords[c + 1];
    }
    // The count changes only after the loops above, since cellAt needs the old number of columns
    // to find a cell.
    t->cols = static_cast<int16_t>(cols);
    // Keeps both ends of the selection inside the smaller grid; later calls use them as positions
    // without asking again.
    if (t->curCol >= cols)
        t->curCol = static_cast<int16_t>(cols - 1);
    if (t->otherCol >= cols)
        t->otherCol = static_cast<int16_t>(cols - 1);
    GRTableSetCorners(object);
    editDone(object, shown);
    return 1;
}

int GRTableDeleteRow(GRObject* object, int index) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0 || index < 0 || index >= t->rows || t->rows <= 1)
        return 0;
    GRContext* context = object->context;
    bool shown = hideForEdit(object);
    int32_t height = t->rowHeights[index];
    // Corners 0 and 1 are the bottom ones, and a shorter table has its bottom higher up. The top
    // stays in place.
    t->corners[0].y += height;
    t->corners[1].y += height;
    for (int r = index + 1; r < t->rows; ++r)
        for (int c = 0; c < t->cols; ++c)
            moveBlock(context, cellAt(t, c, r)->block, 0, height + t->rowSpacing);
    for (int r = index; r + 1 < t->rows; ++r)
        t->rowHeights[r] = t->rowHeights[r + 1];
    // The blocks are destroyed before the rows below are copied over them; afterwards nothing
    // would point to them any more.
    for (int c = 0; c < t->cols; ++c)
        destroyBlock(context, cellAt(t, c, index)->block);
    for (int r = index; r + 1 < t->rows; ++r)
        for (int c = 0; c < t->cols; ++c)
            *cellAt(t, c, r) = *cellAt(t, c, r + 1);
    // After the copying, the last two rows would name the same blocks. Clearing the last one
    // leaves each block with a single cell.
    for (int c = 0; c < t->cols; ++c)
        *cellAt(t, c, t->rows - 1) = GRTableCell{};
    t->rows = static_cast<int16_t>(t->rows - 1);
    if (t->curRow >= t->rows)
        t->curRow = static_cast<int16_t>(t->rows - 1);
    if (t->otherRow >= t->rows)
        t->otherRow = static_cast<int16_t>(t->rows - 1);
    GRTableSetCorners(object);
    editDone(object, shown);
    return 1;
}

int GRTableInsertColumn(GRObject* object, int after, int width) {
    GRClassTable* t = GRTableOf(object);
    // The new column goes to the right of an existing one, so there is no way to insert before the
    // first. With 4096 rows, a fourth column gives exactly 16384 cells and is still allowed.
    if (t == nullptr || cellCount(t) == 0 || after < 0 || after >= t->cols ||
        (t->cols + 1) * t->rows > 16384)
        return 0;
    GRContext* context = object->context;
    // A width of 0 means the width of the column it is inserted after.
    int32_t w = width ? width : t->colWidths[after];
    int at = after + 1;
    int16_t* widths = grown(context, t->colWidths, t->cols, at, static_cast<int16_t>(w));
    int16_t* words = grown(context, t->colWords, t->cols, at, t->colWords[after]);
    auto* cells = static_cast<GRTableCell*>(
        MMHeapAlloc(context->heap, size_t(t->cols + 1) * t->rows * sizeof(GRTableCell), 1));
    std::vector<GRObject*> made;
    bool ok = widths && words && cells;
    // Arrays and copies are all made before the table is touched. A failure at any point can then
    // free them and return with the table unchanged.
    for (int r = 0; ok && r < t->rows; ++r) {
        GRObject* copy = emptyCopy(context, cellAt(t, after, r)->block);
        ok = copy != nullptr;
        made.push_back(copy);
    }
    if (!ok) {
        for (GRObject* o : made)
            destroyBlock(context, o);
        for (void* p : {static_cast<void*>(widths), static_cast<void*>(words),
                        static_cast<void*>(cells)})
            if (p)
                MMHeapFree(p);
        return 0;
    }
    // Comes after the last possible failure, so a refused insertion never makes the handles blink.
    bool shown = hideForEdit(object);
    t->corners[1].x += w;
    t->corners[2].x += w;
    int cols = t->cols + 1;
    for (int r = 0; r < t->rows; ++r) {
        // c counts in the new grid and src in the old one, which stands still at the new column.
        // Inserting after column 0 of three takes old column 0, the copy, then old columns 1 and
        // 2.
        for (int c = 0, src = 0; c < cols; ++c) {
            if (c == at) {
                // Word and borders come from the neighbour. The copied entry also names the
                // neighbour's block until that is replaced below.
                cells[c + r * cols] = *cellAt(t, after, r);
                GRObject* copy = made[size_t(r)];
                GRRect f = frameOf(cellAt(t, after, r)->block);
                // The copy still lies on top of the block it was made from and is moved right by
                // that block's width and one spacing.
                moveBlock(context, copy, f.right - f.left + t->colSpacing, 0);
                if (width) {
                    GRRect nf = frameOf(copy);
                    // Needed only for a width given by the caller, as the copy already has the
                    // neighbour's. The top edge is stretched from its present length to w, with
                    // the left end held in place.
                    GRScale(copy, GRPoint{nf.left, nf.top}, GRPoint{nf.right, nf.top},
                            GRPoint{nf.left + w, nf.top}, 0);
                }
                cells[c + r * cols].block = copy;
                continue;
            }
            cells[c + r * cols] = *cellAt(t, src, r);
            if (c > at)
                moveBlock(context, cells[c + r * cols].block, w + t->colSpacing, 0);
            ++src;
        }
    }
    // The old arrays were read until here and can be freed now. The blocks they named live on in
    // the new cell array.
    MMHeapFree(t->colWidths);
    MMHeapFree(t->colWords);
    MMHeapFree(t->cells);
    t->colWidths = widths;
    t->colWords = words;
    t->cells = cells;
    t->cols = static_cast<int16_t>(cols);
    GRTableSetCorners(object);
    editDone(object, shown);
    return 1;
}

// The same plan as for columns: prepare everything, then change the table. There is no word array
// for rows, so just the heights and the cells are replaced.
int GRTableInsertRow(GRObject* object, int after, int height) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0 || after < 0 || after >= t->rows ||
        (t->rows + 1) * t->cols > 16384)
        return 0;
    GRContext* context = object->context;
    int32_t h = height ? height : t->rowHeights[after];
    int at = after + 1;
    int16_t* heights = grown(context, t->rowHeights, t->rows, at, static_cast<int16_t>(h));
    auto* cells = static_cast<GRTableCell*>(
        MMHeapAlloc(context->heap, size_t(t->rows + 1) * t->cols * sizeof(GRTableCell), 1));
    std::vector<GRObject*> made;
    bool ok = heights && cells;
    for (int c = 0; ok && c < t->cols; ++c) {
        GRObject* copy = emptyCopy(context, cellAt(t, c, after)->block);
        ok = copy != nullptr;
        made.push_back(copy);
    }
    if (!ok) {
        for (GRObject* o : made)
            destroyBlock(context, o);
        if (heights)
            MMHeapFree(heights);
        if (cells)
            MMHeapFree(cells);
        return 0;
    }
    bool shown = hideForEdit(object);
    // The table grows downward, so its bottom corners move to smaller y values.
    t->corners[0].y -= h;
    t->corners[1].y -= h;
    int rows = t->rows + 1;
    for (int r = 0, src = 0; r < rows; ++r) {
        for (int c = 0; c < t->cols; ++c) {
            GRTableCell& out = cells[c + r * t->cols];
            if (r == at) {
                out = *cellAt(t, c, after);
                GRObject* copy = made[size_t(c)];
                GRRect f = frameOf(cellAt(t, c, after)->block);
                // The copy goes down by the height of the row above and one spacing; downward is
                // negative.
                moveBlock(context, copy, 0, -(f.top - f.bottom + t->rowSpacing));
                if (height) {
                    GRRect nf = frameOf(copy);
                    GRScale(copy, GRPoint{nf.left, nf.top}, GRPoint{nf.left, nf.bottom},
                            GRPoint{nf.left, nf.top - h}, 0);
                }
                out.block = copy;
                continue;
            }
            out = *cellAt(t, c, src);
            if (r > at)
                moveBlock(context, out.block, 0, -(h + t->rowSpacing));
        }
        // The old row advances once for each row taken over and not for the new one.
        if (r != at)
            ++src;
    }
    MMHeapFree(t->rowHeights);
    MMHeapFree(t->cells);
    t->rowHeights = heights;
    t->cells = cells;
    t->rows = static_cast<int16_t>(rows);
    GRTableSetCorners(object);
    editDone(object, shown);
    return 1;
}

int GRTableSwapColumns(GRObject* object, int index) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0 || index < 0 || index + 1 >= t->cols)
        return 0;
    GRContext* context = object->context;
    bool shown = hideForEdit(object);
    // Both widths are read before the swap, because the moves below need to know which column had
    // which.
    int32_t wa = t->colWidths[index], wb = t->colWidths[index + 1];
    std::swap(t->colWidths[index], t->colWidths[index + 1]);
    std::swap(t->colWords[index], t->colWords[index + 1]);
    for (int r = 0; r < t->rows; ++r) {
        GRTableCell* a = cellAt(t, index, r);
        GRTableCell* b = cellAt(t, index + 1, r);
        // Each block moves by the width of the other column and one spacing. With widths 60 and 80
        // and a spacing of 2, the left block starts 82 further right and ends at 142, where the
        // right one ended. The table's corners therefore stay the same.
        moveBlock(context, a->block, wb + t->colSpacing, 0);
        moveBlock(context, b->block, -(wa + t->colSpacing), 0);
        // Whole entries are exchanged, so words, borders and blocks move together.
        std::swap(*a, *b);
    }
    editDone(object, shown);
    return 1;
}

int GRTableSwapRows(GRObject* object, int index) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0 || index < 0 || index + 1 >= t->rows)
        return 0;
    GRContext* context = object->context;
    bool shown = hideForEdit(object);
    int32_t ha = t->rowHeights[index], hb = t->rowHeights[index + 1];
    std::swap(t->rowHeights[index], t->rowHeights[index + 1]);
    for (int c = 0; c < t->cols; ++c) {
        GRTableCell* a = cellAt(t, c, index);
        GRTableCell* b = cellAt(t, c, index + 1);
        // The upper row goes down by the lower one's height and the lower row up by the upper
        // one's. With heights 30 and 40 and a spacing of 2, they move by 42 and 32, and the table
        // keeps its height.
        moveBlock(context, a->block, 0, -(hb + t->rowSpacing));
        moveBlock(context, b->block, 0, ha + t->rowSpacing);
        std::swap(*a, *b);
    }
    editDone(object, shown);
    return 1;
}
