// The table object: building, reading and writing, attributes, layout,
// copying and the class procedure. Painting, hit testing, the selection
// and row and column editing are in table_paint.cpp.
#include "objects/classes/table_internal.h"
#include "objects/classes/table_object.h"

#include "objects/classes/object_classes.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/property_lists.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"
#include "shell/sort_list_atoms.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using grtable::cellAt;
using grtable::cellCount;
using grtable::cornerBox;
using grtable::destroyBlock;

// Keeps a table as one object whose cells own separate text block objects, which stand in no
// context list and so live and die with the table. GRTableProc takes the messages and passes the
// longer work to the helpers above it. A table is filled either by GRTableCreate or by readTable,
// and both go through GRTableBuild, which takes over the arrays it is given. Reading only marks
// the layout as pending; the next request for bounds runs GRTableLayout, which measures the
// blocks, places them and derives the corners from them. The text hooks and the layout guard are
// shared by all tables.
template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Stays null until GRTableSetTextOps is called, so each use tests both the table of hooks and the
// hook itself. Without them word wrap is not set and the layout measures a cell by its frame
// instead of its text.
const GRTableTextOps* g_textOps = nullptr;
// One flag serves all tables: while a layout runs, a nested GRTableLayout call returns 0,
// whichever table it names. The early returns of that function come before the flag is set; a new
// one placed later must clear it, or no table would be laid out again.
bool g_layoutRunning = false;

// Keeps reading and every operation on cells within a sane grid.
constexpr int kMaxCells = 16384;

// Default cell style: line 260, width 1, style 7; fill 287/292, type 16.
constexpr GRLineAttr kCellLine{260, 1, 7, 0};

// Null means either that n was not positive or that the heap had no room, so a caller that allows
// a count of zero must test count and pointer together, as cloneTable does. The result belongs to
// the caller until a table takes it over.
int16_t* newValues(GRContext* context, int n, const int16_t* from = nullptr) {
    if (n <= 0)
        return nullptr;
    auto* out = static_cast<int16_t*>(MMHeapAlloc(context->heap, size_t(n) * 2, 1));
    if (out && from)
        std::memcpy(out, from, size_t(n) * 2);
    return out;
}

// The copy is shallow: block pointers come along with the rest, and must be cleared before the new
// array goes to a table, or two tables would destroy the same text.
GRTableCell* newCells(GRContext* context, int n, const GRTableCell* from = nullptr) {
    if (n <= 0)
        return nullptr;
    auto* out = static_cast<GRTableCell*>(MMHeapAlloc(context->heap, size_t(n) * sizeof(GRTableCell), 1));
    if (out && from)
        std::memcpy(out, from, size_t(n) * sizeof(GRTableCell));
    return out;
}

void freeMem(void* p) {
    if (p)
        MMHeapFree(p);
}

void postNoMemory() {
    ErrPost(0, GR_ERR_NO_MEMORY);
}

void wordWrap(GRObject* block) {
    if (g_textOps && g_textOps->setWordWrap)
        g_textOps->setWordWrap(block, 1);
}

// Takes a text block out of the context's list for a cell.
void adoptBlock(GRContext* context, GRObject* block) {
    // The context must be the one whose list holds the block, which is why callers prefer the
    // block's own context. From here on the list no longer releases the block; only freeTable,
    // destroyBlock or a new owner can.
    GRRemoveObject(context, block);
    if (GRPropHas(block, GR_PROP_CONNECTOR_LINKS))
        GRPropRemove(block, GR_PROP_CONNECTOR_LINKS);
}

// Style takes only the low four bits of the value and keeps its own high four: 0x37 set to 5
// becomes 0x35. Colour and width are cut to their field's size, and an id other than these three
// changes nothing.
void setBorderValue(GRLineAttr& line, WORD id, GRParam value) {
    switch (id) {
    case 1:
        line.colour = static_cast<WORD>(value);
        break;
    case 2:
        line.width = static_cast<BYTE>(value);
        break;
    case 5:
        line.style = static_cast<BYTE>((line.style & 0xF0) | (value & 0x0F));
        break;
    default:
        break;
    }
}

// One side of a cell and the side it shares with its neighbour.
void setSide(GRClassTable* t, int col, int row, int side, WORD id, GRParam value) {
    // An inner edge is stored twice, once in each cell that touches it, and both records must
    // agree. In a table of three columns, the right side of column 1 also sets the left side of
    // column 2, while the right side of column 2 has no neighbour. The position is not checked
    // here.
    setBorderValue(cellAt(t, col, row)->borders[side], id, value);
    switch (side) {
    case GR_SIDE_TOP:
        if (row > 0)
            setBorderValue(cellAt(t, col, row - 1)->borders[GR_SIDE_BOTTOM], id, value);
        break;
    case GR_SIDE_BOTTOM:
        if (row + 1 < t->rows)
            setBorderValue(cellAt(t, col, row + 1)->borders[GR_SIDE_TOP], id, value);
        break;
    case GR_SIDE_LEFT:
        if (col > 0)
            setBorderValue(cellAt(t, col - 1, row)->borders[GR_SIDE_RIGHT], id, value);
        break;
    case GR_SIDE_RIGHT:
        if (col + 1 < t->cols)
            setBorderValue(cellAt(t, col + 1, row)->borders[GR_SIDE_LEFT], id, value);
        break;
    default:
        break;
    }
}

// All four limits are inclusive, so loops over a range run with <=.
struct CellRange {
    int left, top, right, bottom;
};

CellRange targetRange(const GRClassTable* t) {
    // The two ends of a selection may come in either order: curCol 3 with otherCol 1 gives left 1
    // and right 3. Clamping keeps the range inside the grid if the stored ends lie beyond it, and
    // needs at least one row and column, which applyCellRule makes sure of first. With whole equal
    // to 1, or outside active mode, the range is the entire grid.
    if (t->whole != 1 && (t->mode & GR_TABLE_ACTIVE)) {
        CellRange r{std::min(t->curCol, t->otherCol), std::min(t->curRow, t->otherRow),
                    std::max(t->curCol, t->otherCol), std::max(t->curRow, t->otherRow)};
        r.left = std::clamp(r.left, 0, t->cols - 1);
        r.right = std::clamp(r.right, 0, t->cols - 1);
        r.top = std::clamp(r.top, 0, t->rows - 1);
        r.bottom = std::clamp(r.bottom, 0, t->rows - 1);
        return r;
    }
    return CellRange{0, 0, t->cols - 1, t->rows - 1};
}

bool isOutlineCode(WORD mask) {
    // A single bit asks for the rim of the range, a combination for the sides of each cell in it.
    // Mask 32 therefore sets only the outer top and bottom, while mask 3 sets the top and bottom
    // of every cell in the range.
    switch (mask) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        return true;
    default:
        return false;
    }
}

void setCellAttr(GRClassTable* t, int col, int row, WORD id, GRParam value) {
    if (GRObject* block = cellAt(t, col, row)->block)
        GRSetAttr(block, id, value);
}

// The attribute over the outline of the range, one edge at a time.
void setOutline(GRClassTable* t, const CellRange& r, WORD id, GRParam value) {
    WORD code = t->borderMask;
    // The group codes are spelled out as edge bits: 16 becomes all four, 32 top and bottom, 64
    // left and right. Codes 1 to 8 already are a single edge.
    WORD edges = code == 16 ? 15 : code == 32 ? 3 : code == 64 ? 12 : code;
    for (int e = 0; e < 4; ++e) {
        WORD bit = static_cast<WORD>(1 << e);
        if (!(edges & bit))
            continue;
        // The mask is narrowed to the edge in hand while the blocks and borders are set. It is
        // also attribute 653, so the caller's value is put back after the loop.
        t->borderMask = bit;
        int side = e; // 1 top, 2 bottom, 4 left, 8 right match the side order
        if (e < 2) {
            int row = e == 0 ? r.top : r.bottom;
            for (int c = r.left; c <= r.right; ++c) {
                setCellAttr(t, c, row, id, value);
                setSide(t, c, row, side, id, value);
            }
        } else {
            int col = e == 2 ? r.left : r.right;
            for (int rr = r.top; rr <= r.bottom; ++rr) {
                setCellAttr(t, col, rr, id, value);
                setSide(t, col, rr, side, id, value);
            }
        }
    }
    t->borderMask = code;
}

void applyCellRule(GRClassTable* t, WORD id, GRParam value) {
    // Attribute 44 is held at 0 in every block by GRTableBuild and GRTableAttachCell, so a setting
    // for the whole table is dropped. The test for an empty grid has to come before targetRange,
    // which cannot clamp to a grid of no cells.
    if (id == 44 || cellCount(t) == 0)
        return;
    CellRange r = targetRange(t);
    bool border = id == 1 || id == 2 || id == 5;
    if (border && isOutlineCode(t->borderMask)) {
        setOutline(t, r, id, value);
        return;
    }
    for (int row = r.top; row <= r.bottom; ++row)
        for (int col = r.left; col <= r.right; ++col) {
            // The block gets the attribute whether or not it is a border one; the cell's own
            // border records change only for ids 1, 2 and 5.
            setCellAttr(t, col, row, id, value);
            if (!border)
                continue;
            // Bit n of the mask stands for side n, so mask 5 sets top and left.
            for (int side = 0; side < 4; ++side)
                if (t->borderMask & (1 << side))
                    setSide(t, col, row, side, id, value);
        }
}

// The text block keeps attribute 116 as six bytes of host data, passed by
// address: the cell word is their first 32-bit value.
void giveCellWord(GRObject* block, WORD word) {
    // The low byte goes first: 0x1234 becomes 34 12 00 00 00 00. The array is a local, so its
    // address is good only during the call.
    BYTE data[6] = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), 0, 0, 0, 0};
    GRSetAttr(block, 116, reinterpret_cast<GRParam>(data));
}

void markChanged(GRObject* object) {
    object->state |= GR_STATE_REPAINT;
    object->state2 |= GR_STATE2_STALE;
}

// The cell named by a request, or the current cell.
GRTableCell* requestCell(GRClassTable* t, const GRTableCellReq* req) {
    // A null request, or one with useCurrent set, means the current cell. The bounds are checked
    // for both sources, since the stored current cell is not taken on trust to lie in the grid;
    // null tells the caller to answer 0.
    if (cellCount(t) == 0)
        return nullptr;
    int col = t->curCol, row = t->curRow;
    if (req && !req->useCurrent) {
        col = req->col;
        row = req->row;
    }
    if (col < 0 || row < 0 || col >= t->cols || row >= t->rows)
        return nullptr;
    return cellAt(t, col, row);
}

int getAttr(GRClassTable* t, WORD id, void* out) {
    // The id decides what out must point to: a 32-bit integer for most, a whole line or fill
    // record for 8 and 15, and for 652 a request that is read for the cell and then written with
    // its value. An id not known here leaves out untouched.
    if (out == nullptr)
        return 0;
    auto put32 = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return 1;
    };
    switch (id) {
    case 1:
    case 2:
    case 5: {
        // As every class answers a line attribute: the current cell's top
        // border (GRTableCellBorders gives a cell's records).
        GRTableCell* cell = requestCell(t, nullptr);
        if (cell == nullptr)
            return 0;
        return GRGetLineFillAttr(id, nullptr, &cell->borders[GR_SIDE_TOP], nullptr, out);
    }
    case 8:
        std::memcpy(out, &t->line, sizeof t->line);
        return 1;
    case 15:
        std::memcpy(out, &t->fill, sizeof t->fill);
        return 1;
    case 46:
        return put32(t->flagWord);
    case 110:
        return put32(t->line.colour);
    case 111:
        return put32(t->line.width);
    case 112:
        return put32(t->line.style & 0x0F);
    case 113:
        return put32(t->fill.colour1);
    case 114:
        return put32(t->fill.colour2);
    case 115:
        return put32(t->fill.type);
    case 117:
        // The shadow number sits above the two lowest bits of style, so 5 is stored as 20 and
        // shifted back here.
        return put32((t->style & GR_TABLE_SHADOW_MASK) >> 2);
    case 651:
        return put32(t->fixedSizes);
    case 652: {
        auto* req = static_cast<GRTableCellReq*>(out);
        GRTableCell* cell = requestCell(t, req);
        if (cell == nullptr)
            return 0;
        req->value = cell->word;
        return 1;
    }
    case 653:
        return put32(t->borderMask);
    case 654:
        return put32(t->tableWord);
    default:
        return 0;
    }
}

int setAttr(GRContext* context, GRObject* object, GRClassTable* t, WORD id, GRParam value) {
    switch (id) {
    case 42:
        // Clears bits 2 and 3 and ignores the value passed in.
        t->flagWord &= static_cast<WORD>(~0x000C);
        return 1;
    case 110:
        t->line.colour = static_cast<WORD>(value);
        return 1;
    case 111:
        t->line.width = static_cast<BYTE>(value);
        return 1;
    case 112:
        t->line.style = static_cast<BYTE>((t->line.style & 0xF0) | (value & 0x0F));
        return 1;
    case 113:
        t->fill.colour1 = static_cast<WORD>(value);
        return 1;
    case 114:
        t->fill.colour2 = static_cast<WORD>(value);
        return 1;
    case 115:
        t->fill.type = static_cast<BYTE>(value);
        return 1;
    case 117: {
        bool shown = object->state & GR_STATE_HANDLES;
        // The handles come down while the old style is still in force and go up again under the
        // new one, so hiding and showing each match what is on the screen.
        if (shown)
            SelHideMarks(context, object, GR_MARK_HANDLES);
        t->style = static_cast<BYTE>((t->style & ~GR_TABLE_SHADOW_MASK) | ((value & 7) << 2));
        if (shown)
            SelShowMarks(context, object, GR_MARK_HANDLES);
        return 1;
    }
    case 125:
        t->rowSpacing = static_cast<int16_t>(value);
        // This bit tells GRTableLayout to keep the spacings as they are. It covers both
        // directions: once the row spacing is set, the column spacing is no longer derived from
        // the widest border either.
        t->spacingFlags |= 1;
        return 1;
    case 126:
        t->colSpacing = static_cast<int16_t>(value);
        t->spacingFlags |= 1;
        return 1;
    case 127:
        // The value points to one 16-bit height for each row, and the full count is read from it.
        // Only the stored sizes change here; the cells move at the next layout.
        if (value && t->rowHeights)
            std::memcpy(t->rowHeights, asPtr<const int16_t>(value), size_t(t->rows) * 2);
        return 1;
    case 128:
        if (value && t->colWidths)
            std::memcpy(t->colWidths, asPtr<const int16_t>(value), size_t(t->cols) * 2);
        return 1;
    case 170:
    case 171:
        // These two reach every cell, whereas the default case keeps to the selected range.
        for (int i = 0; i < cellCount(t); ++i)
            if (t->cells[i].block)
                GRSetAttr(t->cells[i].block, id, value);
        return 1;
    case 651:
        t->fixedSizes = static_cast<int32_t>(value);
        return 1;
    case 652: {
        auto* req = asPtr<const GRTableCellReq>(value);
        GRTableCell* cell = requestCell(t, req);
        if (cell == nullptr)
            return 0;
        // The word is kept in the cell and repeated in its block, so both have to change together.
        cell->word = static_cast<WORD>(req->value);
        if (cell->block)
            giveCellWord(cell->block, cell->word);
        return 1;
    }
    case 653:
        t->borderMask = static_cast<WORD>(value);
        return 1;
    case 654:
        t->tableWord = static_cast<WORD>(value);
        return 1;
    case 1201:
    case 1207:
    case 1208:
        return 0; // taken by nothing the table stores
    default:
        // Ids not listed above are taken as cell attributes. The answer is 1 even if the grid is
        // empty or no block took the value.
        applyCellRule(t, id, value);
        return 1;
    }
}

// These are the ids reported for GRM_ATTRIDS and the only ones GRM_SETATTRS accepts. Their count
// also appears as the number 7 in two returns of GRTableProc, so adding an id means changing those
// as well.
constexpr WORD kAttrIds[7] = {110, 112, 111, 113, 114, 115, 117};

bool inAttrList(WORD id) {
    return std::find(std::begin(kAttrIds), std::end(kAttrIds), id) != std::end(kAttrIds);
}

GRRect blockBounds(GRContext* context, GRObject* block) {
    GRRect r{};
    GRObjBounds(context, block, &r);
    return r;
}


void geomBounds(GRContext* context, GRClassTable* t, GRRect* out) {
    // The box runs from the top left of the first cell to the bottom right of the last, which
    // holds because cells are stored row by row from the top. If either block is absent, as in a
    // ghost, which has no cells, the stored corners answer instead.
    if (cellCount(t) == 0 || t->cells[0].block == nullptr ||
        t->cells[cellCount(t) - 1].block == nullptr) {
        *out = cornerBox(t->corners);
        return;
    }
    GRRect a = blockBounds(context, t->cells[0].block);
    GRRect b = blockBounds(context, t->cells[cellCount(t) - 1].block);
    *out = GRRect{a.left, a.top, b.right, b.bottom};
}

void freeTable(GRContext* context, GRClassTable* t) {
    // The blocks go first, because cellCount reads 0 once the cell array is gone and they could no
    // longer be reached. Clearing the pointers lets a later call find nothing to free.
    for (int i = 0; i < cellCount(t); ++i) {
        destroyBlock(context, t->cells[i].block);
        t->cells[i].block = nullptr;
    }
    freeMem(t->cells);
    freeMem(t->rowHeights);
    freeMem(t->colWidths);
    freeMem(t->colWords);
    t->cells = nullptr;
    t->rowHeights = t->colWidths = t->colWords = nullptr;
}

GRParam fitRect(GRContext* context, GRObject* object, GRClassTable* t, GRParam p1, GRParam p2) {
    // The ghost's corners are its source's, copied when it was made.
    (void)object;
    // A rectangle, if given, replaces the corners before the box is taken from them, so the
    // handle's anchor is worked out from the new frame. Without a view, or when TrkHandleAnchor
    // answers 0, the corners are not scaled further.
    if (p1)
        DrawRectToPoints(asPtr<const GRRect>(p1), t->corners);
    ViewContext* view = context ? context->view : nullptr;
    GRPoint offset = p2 ? *asPtr<GRPoint>(p2) : GRPoint{};
    GRRect box = cornerBox(t->corners);
    GRPoint anchor{}, reference{}, target{};
    if (view && TrkHandleAnchor(context, &box, &offset, &anchor, &reference, &target))
        DrawScalePoints(t->corners, 4, t->corners, anchor, reference, target);
    return 1;
}

GRParam makeGhost(GRContext* context, GRClassTable* t, GRParam p2) {
    void* data = nullptr;
    GRObject* ghost =
        GRNewDragObject(context, GR_TABLE_CLASS, static_cast<WORD>(sizeof(GRClassTable)), &data);
    if (ghost == nullptr)
        return 0;
    auto* g = static_cast<GRClassTable*>(data);
    *g = *t;
    g->line.width = 255;
    // The structure copy above left the ghost pointing at the source's storage. It gives up the
    // cells and gets its own copies of the size arrays, since destroying the ghost would otherwise
    // free what the source still uses. With no cells, moving it changes only its corners.
    g->cells = nullptr;
    g->rowHeights = newValues(context, t->rows, t->rowHeights);
    g->colWidths = newValues(context, t->cols, t->colWidths);
    g->colWords = newValues(context, t->cols, t->colWords);
    if (auto* flag = asPtr<GRParam>(p2))
        *flag = 0;
    return reinterpret_cast<GRParam>(ghost);
}

GRParam scaleTable(GRContext* context, GRObject* object, GRClassTable* t, const GRPoint* three) {
    if (three == nullptr)
        return 0;
    DrawScalePoints(t->corners, 4, t->corners, three[0], three[1], three[2]);
    for (int i = 0; i < cellCount(t); ++i)
        if (t->cells[i].block)
            GRScaleBy(context, t->cells[i].block, three[0], three[1], three[2]);
    // GRTableLayout never goes below the sizes already stored, so without clearing them a table
    // could be scaled up but not down.
    std::fill(t->rowHeights, t->rowHeights + t->rows, int16_t{0});
    std::fill(t->colWidths, t->colWidths + t->cols, int16_t{0});
    // The layout starts from the first block and may leave the table's top left slightly off. If
    // it should be at (100, 500) and comes out at (102, 498), the table is moved by (-2, 2).
    // Sending GRM_MOVE shifts the corners and the blocks together.
    GRPoint remembered = t->corners[3];
    GRTableLayout(object, 1, 3);
    GRRect b{};
    geomBounds(context, t, &b);
    GRPoint d{remembered.x - b.left, remembered.y - b.top};
    if (d.x || d.y)
        GRSendMsg(GRM_MOVE, context, object, reinterpret_cast<GRParam>(&d), 0);
    markChanged(object);
    return 1;
}

// Every cell's text block copied by the request's own message.
GRObject* cloneTable(GRContext* context, GRObject* object, GRClassTable* t, UINT message,
                     GRParam p1, GRParam p2) {
    GRTableCreateBlock block{};
    // The create block borrows the source's arrays, so each one is replaced with a copy below.
    // GRTableBuild would otherwise make the new table a second owner of them.
    GRTableGetCreateBlock(object, &block);
    int n = cellCount(t);
    block.rowHeights = newValues(context, t->rows, t->rowHeights);
    block.colWidths = newValues(context, t->cols, t->colWidths);
    block.colWords = newValues(context, t->cols, t->colWords);
    block.cells = newCells(context, n, t->cells);
    block.shapeBytes[0] = static_cast<BYTE>(t->tableWord);
    // A null array counts as a failure only where its count is not zero. Nothing owns the copies
    // yet, so they are freed by hand, and freeMem accepts those that were not made.
    if ((t->rows && !block.rowHeights) || (t->cols && (!block.colWidths || !block.colWords)) ||
        (n && !block.cells)) {
        freeMem(block.rowHeights);
        freeMem(block.colWidths);
        freeMem(block.colWords);
        freeMem(block.cells);
        postNoMemory();
        return nullptr;
    }
    // The copied cells still name the source's text blocks; clearing them keeps the new table from
    // destroying those if a later step fails.
    for (int i = 0; i < n; ++i)
        block.cells[i].block = nullptr;
    GRObject* copy = GRTableCreate(context, t->corners, &block, 0);
    GRClassTable* c = GRTableOf(copy);
    if (c == nullptr) {
        postNoMemory();
        return nullptr;
    }
    // The create block has no place for these fields, or carries them only in part: of tableWord
    // it holds just the low byte.
    c->bounds = t->bounds;
    c->fixedSizes = t->fixedSizes;
    c->tableWord = t->tableWord;
    c->spacingFlags = t->spacingFlags;
    c->defRowHeight = t->defRowHeight;
    for (int i = 0; i < n; ++i) {
        GRObject* source = t->cells[i].block;
        if (source == nullptr)
            continue;
        GRObject* made = nullptr;
        // The two copy messages are passed on to each block with both parameters, so the text goes
        // wherever the table's own request sends it; a plain clone uses p1 as a 16-bit value.
        if (message == GRM_COPYINTO || message == GRM_COPYINTOEX) {
            made = reinterpret_cast<GRObject*>(GRSendMsg(message, context, source, p1, p2));
        } else {
            made = GRClone(context, source, static_cast<WORD>(p1));
        }
        if (made == nullptr) {
            // Destroying the copy also releases its arrays and the blocks attached so far, so the
            // caller gets either a full table or nothing.
            GRDestroyObject(context, &context->head, copy);
            postNoMemory();
            return nullptr;
        }
        if (message != GRM_COPYINTO)
            wordWrap(made);
        if (message == GRM_COPYINTOEX || message == GRM_CLONE) {
            GRSetAttr(made, 129, 1);
            GRSetAttr(made, 130, 1);
        }
        // The new block may stand in another context's list than the source, and it has to be
        // removed from the one that holds it.
        GRContext* madeIn = made->context ? made->context : context;
        adoptBlock(madeIn, made);
        c->cells[i].block = made;
    }
    markChanged(copy);
    return copy;
}

// Reads the low byte first, so bytes 34 12 give 0x1234 whatever the alignment of p.
WORD rd16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Reads the table record into a block of fields; 0 or an error code.
struct ReadTable {
    // The arrays stay in vectors until the whole record has been read, and the pointers in block
    // stay null. A failed read thus leaves no heap memory to release.
    GRTableCreateBlock block{};
    WORD tableWord = 0;
    std::vector<int16_t> heights, widths, words;
    std::vector<GRTableCell> cells;
};

int readRecord(GRContext* context, IOStream* stream, ReadTable& out) {
    DWORD version = IOGetVersion(stream);
    DWORD recLen = 0;
    if (int err = IOGetRecLen(stream, &recLen))
        return err;
    // The remaining length is counted from here, so the old header and the line and colour records
    // read below use up part of recLen.
    DWORD base = IOTell(stream);
    if (version < IO_VERSION_10) {
        if (int old = GRReadOldHeader(stream))
            return old;
    }
    GRTableCreateBlock& b = out.block;
    if (int err = GRReadLineRec(context, stream, &b.line))
        return err;
    if (int err = GRReadColorRec(context, stream, &b.fill))
        return err;
    if (int err = GRReadLineRec(context, stream, &b.grid))
        return err;
    auto left = [&]() -> DWORD {
        // Reading past the end gives 0; a plain unsigned subtraction would wrap to a huge
        // remainder and let every length test pass.
        DWORD used = IOTell(stream) - base;
        return used <= recLen ? recLen - used : 0;
    };
    if (left() < 14 + 16)
        return IO_ERR_BAD_LENGTH;
    BYTE head[14];
    if (int err = IOReadData(stream, 14, head))
        return err;
    out.tableWord = head[0];
    b.style = head[2];
    b.rows = static_cast<int16_t>(rd16(head + 4));
    b.cols = static_cast<int16_t>(rd16(head + 6));
    b.rowSpacing = static_cast<int16_t>(rd16(head + 8));
    b.colSpacing = static_cast<int16_t>(rd16(head + 10));
    // The product is formed as int, since two 16-bit counts can exceed 16 bits. A grid of 128 by
    // 128 is exactly the limit and passes, while 129 by 128 makes 16512 cells and is refused.
    if (b.rows < 1 || b.cols < 1 || int(b.rows) * b.cols > kMaxCells)
        return IO_ERR_BAD_LENGTH;
    // The major number is in the high half of the version and the minor in the low half, so
    // 0x000A0003 and anything later counts as the newer form.
    bool v103 = (version >> 16) > 10 || ((version >> 16) == 10 && (version & 0xFFFF) >= 3);
    // The newer cell holds 8 bytes of fields and four borders of 5 bytes each, which makes 28. The
    // older one has 12 bytes and no borders.
    DWORD cellSize = v103 ? 28 : 12;
    DWORD n = DWORD(b.rows) * DWORD(b.cols);
    // Checked before any array is sized, so the counts cannot ask for more than the record holds.
    // Two rows and three columns in the newer form need 16 + 4 + 12 + 168 = 200 bytes. Each column
    // counts 4 because it has both a width and a word.
    if (left() < 16 + 2 * DWORD(b.rows) + 4 * DWORD(b.cols) + cellSize * n)
        return IO_ERR_BAD_LENGTH;
    BYTE pts[16];
    if (int err = IOReadData(stream, 16, pts))
        return err;
    for (int i = 0; i < 4; ++i)
        b.corners[i] = GRPoint{static_cast<int16_t>(rd16(pts + i * 4)),
                               static_cast<int16_t>(rd16(pts + i * 4 + 2))};
    auto readValues = [&](std::vector<int16_t>& v, int count) -> int {
        v.resize(size_t(count));
        std::vector<BYTE> raw(size_t(count) * 2);
        // The cast to WORD loses nothing: kMaxCells limits a count to 16384, which is 32768 bytes.
        if (int err = IOReadData(stream, static_cast<WORD>(raw.size()), raw.data()))
            return err;
        for (int i = 0; i < count; ++i)
            v[size_t(i)] = static_cast<int16_t>(rd16(raw.data() + i * 2));
        return 0;
    };
    if (int err = readValues(out.heights, b.rows))
        return err;
    if (int err = readValues(out.widths, b.cols))
        return err;
    if (int err = readValues(out.words, b.cols))
        return err;
    out.cells.assign(n, GRTableCell{});
    for (DWORD i = 0; i < n; ++i) {
        BYTE raw[28];
        if (int err = IOReadData(stream, static_cast<WORD>(cellSize), raw))
            return err;
        GRTableCell& c = out.cells[i];
        c.word = rd16(raw);
        if (v103) {
            c.flags = rd16(raw + 6);
            for (int s = 0; s < 4; ++s)
                std::memcpy(&c.borders[s], raw + 8 + s * 5, 5);
        } else {
            c.flags = rd16(raw + 10);
        }
        c.block = nullptr;
        // Whatever mode was stored, each cell starts in mode 1; the other flags are kept.
        c.flags = static_cast<WORD>((c.flags & ~GR_CELL_MODE_MASK) | (1 << 1));
    }
    return 0;
}

// The records after the table: cell text blocks, colour indices and extra
// records, up to and including record 81.
void readCells(GRContext* context, GRObject* object, GRClassTable* t, IOStream* stream,
               bool oldBorders) {
    // next counts cells in stored order, and last remembers the block that a colour index record
    // applies to. The loop is limited to 65536 records, so a stream with no end record still comes
    // to a stop.
    int next = 0;
    GRObject* last = nullptr;
    for (int guard = 0; guard < kMaxCells * 4; ++guard) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0 || type == IO_TYPE_NONE || type == IO_TYPE_FAILED)
            return;
        if (type == GR_REC_TABLE_END) {
            IOSkipRec(stream);
            return;
        }
        DWORD before = IOTell(stream);
        WORD classId = GRClassFromRecType(type);
        if (classId == GR_CLASS_TEXTBLOCK) {
            GRObject* block = GRReadObject(context, stream, type);
            if (block) {
                last = block;
                if (next < cellCount(t)) {
                    // Attaching takes the block out of the context's list, where it was put by
                    // reading. The word comes from the table record, so it is handed to the block
                    // only now.
                    GRTableAttachCell(object, next, block);
                    GRTableCell* cell = &t->cells[next];
                    giveCellWord(block, cell->word);
                    // Older records carry no borders, so all four sides take the line of the
                    // cell's own text block.
                    if (oldBorders)
                        if (GRClassShape* s = GRShapeOf(block))
                            for (GRLineAttr& side : cell->borders)
                                side = s->style.line;
                } else {
                    // More text blocks than cells: not the table's.
                    GRDestroyObject(context, &context->head, block);
                    last = nullptr;
                }
            }
            // A block that failed still takes its cell, so the rest stay in step.
            ++next;
        } else if (classId != 0) {
            // Another object inside the table: damage; the record is passed.
            IOSkipRec(stream);
        } else if (type == GR_REC_COLOR_INDICES) {
            if (last)
                GRReadColorIndices(last, stream);
            else
                IOSkipRec(stream);
        } else {
            GRReadExtraRec(stream, context, object);
        }
        WORD now = 0;
        // Guards against a reader that consumed nothing: if position and type are unchanged, the
        // record is skipped, and if even that does not advance, reading stops. Without it the loop
        // would meet the same record again and again.
        if (IOTell(stream) == before && IOGetRecType(stream, &now) == 0 && now == type &&
            (IOSkipRec(stream) != 0 || IOTell(stream) == before))
            return;
    }
}

GRParam readTable(GRContext* context, GRObject* object, IOStream* stream) {
    ReadTable in;
    int failure = IOCatchErrJump(stream, [&] { return readRecord(context, stream, in); });
    GRTableCreateBlock& b = in.block;
    // A frame whose opposite corners 0 and 2 coincide is refused like a damaged record. The object
    // is destroyed on every failure here, so after a result of 0 the caller must no longer use it.
    if (failure != 0 || (b.corners[0].x == b.corners[2].x && b.corners[0].y == b.corners[2].y)) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    b.flagWord = GR_DEFAULT_FLAG_WORD;
    b.shapeBytes[0] = static_cast<BYTE>(in.tableWord);
    int n = b.rows * b.cols;
    b.rowHeights = newValues(context, b.rows, in.heights.data());
    b.colWidths = newValues(context, b.cols, in.widths.data());
    b.colWords = newValues(context, b.cols, in.words.data());
    b.cells = newCells(context, n, in.cells.data());
    GRClassTable* t = GRTableOf(object);
    // The table does not own these arrays before GRTableBuild runs, so destroying the object would
    // not free them.
    if (!b.rowHeights || !b.colWidths || !b.colWords || !b.cells) {
        freeMem(b.rowHeights);
        freeMem(b.colWidths);
        freeMem(b.colWords);
        freeMem(b.cells);
        postNoMemory();
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    // GRTableBuild keeps one bit of mode and leaves several fields alone, so they have to be zero
    // beforehand. It runs without text because the blocks follow as records of their own.
    std::memset(t, 0, sizeof *t);
    GRTableBuild(context, object, b.corners, &b, 0);
    t->tableWord = in.tableWord;
    DWORD version = IOGetVersion(stream);
    bool v103 = (version >> 16) > 10 || ((version >> 16) == 10 && (version & 0xFFFF) >= 3);
    readCells(context, object, t, stream, !v103);
    // The blocks are in place but not measured yet; the next GRM_GETBOUNDS does the layout.
    t->mode |= GR_TABLE_LAYOUT_PENDING;
    markChanged(object);
    return reinterpret_cast<GRParam>(object);
}

void put16(std::vector<BYTE>& out, int32_t v) {
    out.push_back(static_cast<BYTE>(v));
    // The value goes through an unsigned type before the shift, so a negative one keeps its bit
    // pattern: -2 is written as FE FF.
    out.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> 8));
}

} // namespace

void GRTableSetTextOps(const GRTableTextOps* ops) {
    // Only the pointer is kept, so the hooks must outlive their use by any table.
    g_textOps = ops;
}

const GRTableTextOps* GRTableTextOpsOf() {
    return g_textOps;
}

GRClassTable* GRTableOf(GRObject* object) {
    // Null for an object of another class as well as for no object, which lets the public
    // functions use this as their only type check.
    if (object == nullptr || object->classId != GR_TABLE_CLASS)
        return nullptr;
    return static_cast<GRClassTable*>(GRInstData(GR_TABLE_CLASS, object));
}

int GRTableBuild(GRContext* context, GRObject* object, const GRPoint corners[4],
                 const GRTableCreateBlock* b, int withText) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || b == nullptr)
        return 0;
    t->flagWord = b->flagWord;
    t->line = b->line;
    t->fill = b->fill;
    t->tableWord = b->shapeBytes[0];
    t->shapeBytes[0] = t->shapeBytes[1] = 0;
    std::copy(corners, corners + 4, t->corners);
    t->style = b->style;
    t->grid = b->grid;
    t->rows = b->rows;
    t->cols = b->cols;
    t->rowSpacing = b->rowSpacing;
    t->colSpacing = b->colSpacing;
    // The four arrays are taken over, not copied, and freeTable later gives them to MMHeapFree.
    // They must therefore come from that heap and belong to nobody else. With withText set, cells
    // must hold rows times cols entries, since they are written without a test.
    t->rowHeights = b->rowHeights;
    t->colWidths = b->colWidths;
    t->colWords = b->colWords;
    t->cells = b->cells;
    t->mode &= 0x80;
    // All four sides, so a border attribute reaches every edge of each cell in range until
    // attribute 653 says otherwise.
    t->borderMask = 15;
    t->fixedSizes = (t->style & GR_TABLE_FIXED_STYLE) ? 1 : 0;
    t->curCol = t->curRow = t->otherCol = t->otherRow = 0;
    t->selLeft = t->selTop = t->selRight = t->selBottom = 0;
    if (!withText)
        return 1;
    GRStyleBlock style{};
    style.flags = GR_DEFAULT_FLAG_WORD;
    style.line = kCellLine;
    style.fill = GRFillAttr{287, 292, 16};
    char face[32] = "Arial";
    if (b->fontAtom > 0)
        UtilAtomCopyName(static_cast<WORD>(b->fontAtom), face);
    char mapped[32] = {};
    PrefMapFaceName(face, mapped, sizeof mapped);
    // If the mapping gives no name, the face asked for is used as it stands.
    if (mapped[0] == 0)
        std::strcpy(mapped, face);
    // Corner 3 is the top left, and y grows upward, so rows go down by subtraction. From (100,
    // 500), with width 50, height 20, column spacing 3 and row spacing 2, the first cell covers
    // 100 to 150 and 500 to 480; the next column starts at 153 and the next row at 478.
    int32_t top = corners[3].y;
    for (int r = 0; r < t->rows; ++r) {
        int32_t left = corners[3].x;
        int32_t h = t->rowHeights ? t->rowHeights[r] : 0;
        for (int c = 0; c < t->cols; ++c) {
            int32_t w = t->colWidths ? t->colWidths[c] : 0;
            GRRect rect{left, top, left + w, top - h};
            GRObject* block = GRCreateObject(context, GR_CLASS_TEXTBLOCK,
                                             reinterpret_cast<GRParam>(&rect),
                                             reinterpret_cast<GRParam>(&style));
            // Destroying the table takes the blocks made so far with it, so the unfilled cells
            // must already hold null.
            if (block == nullptr) {
                GRDestroyObject(context, &context->head, object);
                return 0;
            }
            wordWrap(block);
            static const struct {
                WORD id;
                int32_t value;
            } kInit[] = {{360, 286}, {500, 303}, {10, 289}, {50, 1},   {44, 0},   {129, 1},
                         {130, 1},   {64, 6},    {350, 283}, {470, 303}, {49, 0},  {29, 12},
                         {420, 0},   {608, 1},   {380, 75}, {340, 75}, {330, 75}};
            for (const auto& a : kInit)
                GRSetAttr(block, a.id, a.value);
            GRSetAttr(block, 300, reinterpret_cast<GRParam>(mapped));
            // Without a given size the text takes 0.8 of the row height, cut to a whole number: a
            // height of 24 gives 19.
            GRSetAttr(block, 310, b->fontSize ? b->fontSize : static_cast<int32_t>(h * 0.8));
            adoptBlock(context, block);
            GRTableCell* cell = cellAt(t, c, r);
            cell->block = block;
            cell->flags &= static_cast<WORD>(~GR_CELL_SEL_SHOWN);
            for (GRLineAttr& side : cell->borders)
                side = kCellLine;
            left += w + t->colSpacing;
        }
        top -= h + t->rowSpacing;
    }
    // The corners are taken from the blocks as made, which need not match the rectangles asked
    // for.
    GRTableSetCorners(object);
    return 1;
}

GRObject* GRTableCreate(GRContext* context, const GRPoint corners[4],
                        const GRTableCreateBlock* block, int withText) {
    if (context == nullptr || corners == nullptr || block == nullptr)
        return nullptr;
    GRObject* object = GRNewObject(context, GR_TABLE_CLASS);
    if (object == nullptr)
        return nullptr;
    // GRTableBuild does not set every field; spacingFlags, whole and bounds, for example, keep
    // what was there.
    std::memset(GRTableOf(object), 0, sizeof(GRClassTable));
    // When a text block could not be made, GRTableBuild has already destroyed the object, so it
    // must not be destroyed again here.
    if (!GRTableBuild(context, object, corners, block, withText))
        return nullptr;
    markChanged(object);
    return object;
}

void GRTableSetCorners(GRObject* object) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || cellCount(t) == 0 || t->cells[0].block == nullptr ||
        t->cells[cellCount(t) - 1].block == nullptr)
        return;
    GRContext* context = object->context;
    GRRect a = blockBounds(context, t->cells[0].block);
    GRRect b = blockBounds(context, t->cells[cellCount(t) - 1].block);
    // The corners run from bottom left (0) through bottom right (1) and top right (2) to top left
    // (3). Other code depends on this order: the ghost is drawn from 3 to 1, and the test for a
    // collapsed table compares 0 with 2.
    t->corners[3] = {a.left, a.top};
    t->corners[1] = {b.right, b.bottom};
    t->corners[0] = {a.left, b.bottom};
    t->corners[2] = {b.right, a.top};
    object->state2 |= GR_STATE2_STALE;
}

const GRLineAttr* GRTableCellBorders(GRObject* table, const GRTableCellReq* req) {
    GRClassTable* t = GRTableOf(table);
    GRTableCell* cell = t ? requestCell(t, req) : nullptr;
    // The result points at the four records inside the live cell, in side order, so it is good
    // only as long as the cell array stays in place.
    return cell ? cell->borders : nullptr;
}

GRObject* GRTableCellText(GRObject* table, int col, int row) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || cellCount(t) == 0 || col < 0 || row < 0 || col >= t->cols ||
        row >= t->rows)
        return nullptr;
    return cellAt(t, col, row)->block;
}

void GRTableGetSize(GRObject* table, int* cols, int* rows) {
    GRClassTable* t = GRTableOf(table);
    if (cols)
        *cols = t ? t->cols : 0;
    if (rows)
        *rows = t ? t->rows : 0;
}

const int16_t* GRTableColWidths(GRObject* table) {
    GRClassTable* t = GRTableOf(table);
    return t ? t->colWidths : nullptr;
}

const int16_t* GRTableRowHeights(GRObject* table) {
    GRClassTable* t = GRTableOf(table);
    return t ? t->rowHeights : nullptr;
}

void GRTableGetCurrent(GRObject* table, int* col, int* row) {
    GRClassTable* t = GRTableOf(table);
    if (col)
        *col = t ? t->curCol : 0;
    if (row)
        *row = t ? t->curRow : 0;
}

int GRTableGetMode(GRObject* table) {
    GRClassTable* t = GRTableOf(table);
    return t ? (t->mode & GR_TABLE_MODE_MASK) : 0;
}

void GRTableSetMode(GRObject* table, int mode) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr)
        return;
    t->mode = static_cast<BYTE>((t->mode & ~GR_TABLE_MODE_MASK) | (mode & GR_TABLE_MODE_MASK));
    // Leaving active mode sets the two selection ends to the first and last cell, so the stored
    // selection covers the entire grid again.
    if (!(mode & GR_TABLE_ACTIVE)) {
        t->curCol = t->curRow = 0;
        t->otherCol = static_cast<int16_t>(t->cols - 1);
        t->otherRow = static_cast<int16_t>(t->rows - 1);
        t->selLeft = 0;
        t->selTop = 0;
        t->selRight = t->cols - 1;
        t->selBottom = t->rows - 1;
    }
}

int GRTableAttachCell(GRObject* table, int index, GRObject* block) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || block == nullptr || index < 0 || index >= cellCount(t))
        return 0;
    GRContext* context = block->context ? block->context : table->context;
    // The index counts row by row: in three columns, 7 is column 1 of row 2. A block already in
    // the cell is overwritten without being destroyed, so a caller that replaces one must save the
    // old pointer first, as GRTableReplaceCell does.
    t->cells[index].block = block;
    wordWrap(block);
    adoptBlock(context, block);
    GRSetAttr(block, 129, 1);
    GRSetAttr(block, 130, 1);
    GRSetAttr(block, 44, 0);
    return 1;
}

int GRTableReplaceCell(GRObject* table, int col, int row, GRObject* block) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || cellCount(t) == 0 || col < 0 || row < 0 || col >= t->cols ||
        row >= t->rows)
        return 0;
    GRTableCell* cell = cellAt(t, col, row);
    GRObject* old = cell->block;
    // The new block goes in before the old one is destroyed, so a refused block leaves the cell as
    // it was. Passing the block that is already there must not destroy it, hence the comparison
    // below.
    if (!GRTableAttachCell(table, col + row * t->cols, block))
        return 0;
    if (old && old != block)
        destroyBlock(table->context, old);
    return 1;
}

void GRTableSetWhole(GRObject* table, int value) {
    if (GRClassTable* t = GRTableOf(table))
        t->whole = value;
}

int GRTableDefRowHeight(GRObject* table) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || cellCount(t) == 0 || t->cells[0].block == nullptr)
        return 0;
    GRRect r = blockBounds(table->context, t->cells[0].block);
    // Measured from the first cell's block, not taken from rowHeights, and stored so that a copy
    // of the table can carry it.
    t->defRowHeight = r.top - r.bottom;
    return t->defRowHeight;
}

int GRTableSetCellWord(GRObject* table, int col, int row, WORD word) {
    // The final 0 makes the request use the given position instead of the current cell. Going
    // through attribute 652 updates the cell's text block too.
    GRTableCellReq req{static_cast<int16_t>(col), static_cast<int16_t>(row), word, 0};
    GRClassTable* t = GRTableOf(table);
    return t ? setAttr(table->context, table, t, 652, reinterpret_cast<GRParam>(&req)) : 0;
}

int GRTableGetCellMode(GRObject* table, int col, int row) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || cellCount(t) == 0 || col < 0 || row < 0 || col >= t->cols ||
        row >= t->rows)
        return 0;
    return (cellAt(t, col, row)->flags & GR_CELL_MODE_MASK) >> 1;
}

int GRTableSetCellMode(GRObject* table, int col, int row, int mode) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || cellCount(t) == 0 || col < 0 || row < 0 || col >= t->cols ||
        row >= t->rows)
        return 0;
    WORD& f = cellAt(t, col, row)->flags;
    // The mode takes two bits starting at bit 1, so mode 3 is stored as 6, and a larger number is
    // cut to its low two bits.
    f = static_cast<WORD>((f & ~GR_CELL_MODE_MASK) | ((mode & 3) << 1));
    return 1;
}

int GRTableRelayout(GRObject* table, int flags) {
    return GRTableLayout(table, 1, flags);
}

int GRTableLayout(GRObject* object, int force, int flags) {
    GRClassTable* t = GRTableOf(object);
    // The messages sent to the blocks below may lead back here, and a second pass would work on
    // half-placed cells.
    if (t == nullptr || g_layoutRunning)
        return 0;
    // Cleared before the tests that give up, so a table that cannot be laid out is not tried again
    // at each request for bounds.
    t->mode &= static_cast<BYTE>(~GR_TABLE_LAYOUT_PENDING);
    int n = cellCount(t);
    if (n == 0)
        return 0;
    for (int i = 0; i < n; ++i)
        if (t->cells[i].block == nullptr)
            return 0; // a grid with a lost cell keeps its geometry
    g_layoutRunning = true;
    GRContext* context = object->context;
    ViewContext* view = context ? context->view : nullptr;
    // The work is done in 32 bits and starts from the stored sizes, so rows and columns can grow
    // here but not shrink.
    std::vector<int32_t> widths(t->colWidths, t->colWidths + t->cols);
    std::vector<int32_t> heights(t->rowHeights, t->rowHeights + t->rows);
    std::vector<GRRect> frames(static_cast<size_t>(n));
    bool changed = false;
    int32_t widest = 0;
    for (int r = 0; r < t->rows; ++r)
        for (int c = 0; c < t->cols; ++c) {
            GRObject* block = cellAt(t, c, r)->block;
            GRClassShape* s = GRShapeOf(block);
            int32_t size = 0;
            if (g_textOps && g_textOps->levelAttr)
                g_textOps->levelAttr(block, 1, 310, &size);
            GRRect f{};
            if (s) {
                // The line is set to width 0 for the measurement so that the bounds describe the
                // cell without its border, then put back. The stale flag is needed both times:
                // first to drop the bounds that include the line, then to drop those measured
                // without it.
                GRLineAttr saved = s->style.line;
                s->style.line.width = 0;
                s->style.line.style = static_cast<BYTE>((s->style.line.style & 0xF0) | 8);
                block->state2 |= GR_STATE2_STALE;
                f = blockBounds(context, block);
                s->style.line = saved;
                block->state2 |= GR_STATE2_STALE;
                // A gap has to hold the borders of the two cells that meet in it, hence twice the
                // width; the widest in the table decides for all gaps.
                int32_t w2 = 2 * GRLineWidth(view, saved.width);
                widest = std::max(widest, w2);
            }
            frames[size_t(c + r * t->cols)] = f;
            // After the bounds: they bring the block's text layout up to date.
            GRRect e{};
            bool hasText = g_textOps && g_textOps->textBounds && g_textOps->textBounds(block, &e);
            if (!hasText)
                e = f;
            // Text that sticks out of its frame calls for new placing even if the stored sizes
            // would do.
            if (e.left < f.left || e.right > f.right || e.top > f.top || e.bottom < f.bottom)
                changed = true;
            int32_t fh = f.top - f.bottom, eh = e.top - e.bottom, ew = e.right - e.left;
            // Bit 0 of flags picks the larger of frame and text height, otherwise the smaller:
            // frame 20 and text 26 give 26 with it and 20 without. Bit 1 does the same for the
            // width, but compares the text with attribute 310 and not with the frame.
            int32_t h = (flags & 1) ? std::max(fh, eh) : std::min(fh, eh);
            int32_t w = (flags & 2) ? std::max(size, ew) : std::min(size, ew);
            if (t->colWidths[c] < w || t->rowHeights[r] < h)
                changed = true;
            widths[size_t(c)] = std::max({widths[size_t(c)], int32_t(t->colWidths[c]), w});
            heights[size_t(r)] = std::max({heights[size_t(r)], int32_t(t->rowHeights[r]), h});
            // The frame to the left was measured just before, so the actual gap can be compared
            // with the spacing. Row gaps are compared in the first column only.
            if (c > 0 && f.left - frames[size_t(c - 1 + r * t->cols)].right != t->colSpacing)
                changed = true;
            if (c == 0 && r > 0 && frames[size_t((r - 1) * t->cols)].bottom - f.top != t->rowSpacing)
                changed = true;
        }
    t->widestBorder = static_cast<int16_t>(widest);
    if (changed || force) {
        // Until a spacing has been set explicitly, both follow the widest border, so adjoining
        // borders do not overlap.
        if (!(t->spacingFlags & 1)) {
            t->colSpacing = static_cast<int16_t>(widest);
            t->rowSpacing = static_cast<int16_t>(widest);
        }
        // Equalise: sizes within 1% of the largest become the largest.
        auto equalise = [](std::vector<int32_t>& v) {
            if (v.empty())
                return;
            auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            // The smallest value decides for the whole list: 300 and 298 differ by less than 3 and
            // both become 300, while 300, 299 and 290 all stay as they are.
            if (*hi * 0.01 > *hi - *lo)
                std::fill(v.begin(), v.end(), *hi);
        };
        equalise(heights);
        equalise(widths);
        GRClassShape* s0 = GRShapeOf(t->cells[0].block);
        // The first block's own corner fixes the table in place, so a layout grows it to the right
        // and downward.
        GRPoint origin = s0 ? s0->corners[3] : t->corners[3];
        int32_t top = origin.y;
        for (int r = 0; r < t->rows; ++r) {
            int32_t left = origin.x;
            for (int c = 0; c < t->cols; ++c) {
                GRRect rect{left, top, left + widths[size_t(c)], top - heights[size_t(r)]};
                GRObjSendMsg(GRM_SETGEOM, cellAt(t, c, r)->block, 3,
                             reinterpret_cast<GRParam>(&rect));
                cellAt(t, c, r)->block->state2 |= GR_STATE2_STALE;
                left += widths[size_t(c)] + t->colSpacing;
            }
            top -= heights[size_t(r)] + t->rowSpacing;
        }
        // The stored sizes have 16 bits, and without the clamp a larger one would wrap to a wrong,
        // even negative, value.
        for (int c = 0; c < t->cols; ++c)
            t->colWidths[c] = static_cast<int16_t>(std::clamp<int32_t>(widths[size_t(c)], -32768, 32767));
        for (int r = 0; r < t->rows; ++r)
            t->rowHeights[r] = static_cast<int16_t>(std::clamp<int32_t>(heights[size_t(r)], -32768, 32767));
        // The blocks have moved, so the table's corners must be taken from them again before it is
        // redrawn.
        GRTableSetCorners(object);
        if (context && context->view)
            ViewInvalidate(context, object);
    }
    g_layoutRunning = false;
    // Tells whether the measurements called for a change; a forced layout that found everything in
    // place also returns 0.
    return changed ? 1 : 0;
}

GRRect* GRTableBounds(GRContext* context, GRObject* object, GRRect* out) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr || out == nullptr)
        return out;
    GRRect r{};
    geomBounds(context, t, &r);
    // The painted extent is the cell area widened by the line on each side and then by the shadow.
    // The result is also kept in the table, so calling this changes the object.
    int32_t w = GRLineWidth(context ? context->view : nullptr, t->line.width);
    r.left -= w;
    r.right += w;
    r.top += w;
    r.bottom -= w;
    GRExtendByShadow(context, (t->style & GR_TABLE_SHADOW_MASK) >> 2, &r);
    t->bounds = r;
    *out = r;
    return out;
}

void GRTableGetCreateBlock(GRObject* table, GRTableCreateBlock* out) {
    GRClassTable* t = GRTableOf(table);
    if (t == nullptr || out == nullptr)
        return;
    *out = GRTableCreateBlock{};
    out->flagWord = t->flagWord;
    out->line = t->line;
    out->fill = t->fill;
    out->shapeBytes[0] = t->shapeBytes[0];
    out->shapeBytes[1] = t->shapeBytes[1];
    std::copy(t->corners, t->corners + 4, out->corners);
    out->style = t->style;
    out->grid = t->grid;
    out->rows = t->rows;
    out->cols = t->cols;
    out->rowSpacing = t->rowSpacing;
    out->colSpacing = t->colSpacing;
    // The arrays are lent, not copied. They must be replaced with copies before the block goes to
    // GRTableCreate, or both tables would free them.
    out->rowHeights = t->rowHeights;
    out->colWidths = t->colWidths;
    out->colWords = t->colWords;
    out->cells = t->cells;
    out->fontSize = 0;
    out->fontAtom = 0;
}

GRObject* GRTableCopyCellText(GRContext* context, GRObject* block) {
    if (block == nullptr)
        return nullptr;
    GRObject* copy = GRClone(context, block, 0);
    if (copy == nullptr)
        return nullptr;
    wordWrap(copy);
    GRSetAttr(copy, 129, 1);
    GRSetAttr(copy, 130, 1);
    // The copy leaves the context's list here, so the caller owns it and has to attach it to a
    // cell or destroy it.
    adoptBlock(copy->context ? copy->context : context, copy);
    return copy;
}

int GRTableWrite(GRObject* object, IOStream* stream) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr)
        return IO_ERR_USAGE;
    GRContext* context = object->context;
    DWORD version = IOGetVersion(stream);
    bool v10 = version >= IO_VERSION_10;
    bool v103 = (version >> 16) > 10 || ((version >> 16) == 10 && (version & 0xFFFF) >= 3);
    std::vector<BYTE> d;
    // The body is built in memory first, because its length decides the form of the record. The
    // first 14 bytes must match readRecord: tableWord at 0, style at 2, rows at 4, columns at 6
    // and the spacings at 8 and 10.
    d.push_back(static_cast<BYTE>(t->tableWord));
    d.push_back(0);
    put16(d, t->style);
    put16(d, t->rows);
    put16(d, t->cols);
    put16(d, t->rowSpacing);
    put16(d, t->colSpacing);
    put16(d, 0);
    for (const GRPoint& c : t->corners) {
        put16(d, c.x);
        put16(d, c.y);
    }
    for (int r = 0; r < t->rows; ++r)
        put16(d, t->rowHeights ? t->rowHeights[r] : 0);
    for (int c = 0; c < t->cols; ++c)
        put16(d, t->colWidths ? t->colWidths[c] : 0);
    for (int c = 0; c < t->cols; ++c)
        put16(d, t->colWords ? t->colWords[c] : 0);
    for (int i = 0; i < cellCount(t); ++i) {
        const GRTableCell& c = t->cells[i];
        // The flags stand at byte 6 in the newer form, followed by the borders, and at byte 10 in
        // the older one; readRecord expects 28 and 12 bytes for each cell.
        put16(d, c.word);
        put16(d, 0);
        put16(d, 0);
        if (v103) {
            put16(d, c.flags);
            for (const GRLineAttr& side : c.borders) {
                const BYTE* p = reinterpret_cast<const BYTE*>(&side);
                d.insert(d.end(), p, p + 5);
            }
        } else {
            put16(d, 0);
            put16(d, 0);
            put16(d, c.flags);
        }
    }
    // The long form only for a table too large for a short record.
    BOOL longForm = d.size() + 32 > 0x7FFF ? TRUE : FALSE;
    DWORD at = IOBeginRec(stream, longForm);
    int err = v10 ? 0 : GRWriteOldHeader(stream, GR_TABLE_CLASS);
    if (!err)
        err = GRWriteLineRec(context, stream, &t->line);
    if (!err)
        err = GRWriteColorRec(context, stream, &t->fill);
    if (!err)
        err = GRWriteLineRec(context, stream, &t->grid);
    // IOWrite takes its length as a WORD, so a long body goes out in pieces: 40000 bytes become
    // 16384, 16384 and 7232. The first error stops this loop and all later steps.
    for (size_t off = 0; !err && off < d.size(); off += 0x4000)
        err = IOWrite(stream, static_cast<WORD>(std::min<size_t>(0x4000, d.size() - off)),
                      d.data() + off);
    if (!err)
        err = IOEndRec(stream, at, v10 ? GR_REC_TABLE10 : GR_REC_TABLE, longForm);
    for (int i = 0; !err && i < cellCount(t); ++i)
        if (t->cells[i].block)
            err = GRWriteToFile(t->cells[i].block, stream, 0);
    // readCells takes records until it meets this one, so it must follow the last text block.
    if (!err)
        err = IOWriteRec(stream, GR_REC_TABLE_END, 0, nullptr);
    return err;
}

GRParam GRTableProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassTable* t = GRTableOf(object);
    if (t == nullptr) {
        // The attribute ids can be asked for without any table, so this answer comes before the
        // object is needed. A null p1 asks only for the count.
        if (message == GRM_ATTRIDS) {
            if (auto* out = asPtr<WORD>(p1))
                std::copy(std::begin(kAttrIds), std::end(kAttrIds), out);
            return 7;
        }
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    }
    if (context && context->view && context->view->toolState == 14)
        return 0;
    switch (message) {
    case GRM_PAINT:
        GRTablePaint(context, object, t);
        return 1;
    case GRM_GETBOUNDS:
        // A layout put off by reading or by GRM_LAYOUTSTALE is done here, before the bounds are
        // taken, because placing the cells can change them. Without force, cells already in place
        // are not moved.
        if (t->mode & GR_TABLE_LAYOUT_PENDING)
            GRTableLayout(object, 0, 3);
        GRTableBounds(context, object, asPtr<GRRect>(p1));
        return 1;
    case GRM_GETGEOMBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            geomBounds(context, t, out);
        return 1;
    case GRM_HITTEST:
        return GRTableHitTest(context, object, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_NEXTHANDLE:
        // Bits 4 to 12 of flagWord are nine flags that tell SelNextHandle about the handles.
        return SelNextHandle(static_cast<int>(p1), static_cast<int>(p2), (t->flagWord >> 4) & 0x1FF);
    case GRM_HANDLEPOS: {
        auto* out = asPtr<GRPoint>(p2);
        if (out == nullptr)
            return 0;
        GRRect box = cornerBox(t->corners);
        // Handle 0 is answered with position 9 on the plain box; the others lie on the box widened
        // by the line.
        if (p1 == 0) {
            SelHandlePos(9, &box, out);
            return 1;
        }
        GRRect wide = box;
        GRInflateByLine(context, t->line.width, &wide);
        SelHandlePos(static_cast<int>(p1), &wide, out);
        return 1;
    }
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        GRTableShowHandles(context, object, message == GRM_SHOWHANDLES);
        return 1;
    case GRM_DESTROY:
    case GRM_FREE:
        // The handles are hidden while the table still has its cells and corners. The default
        // procedure comes last, because the instance data is still needed to free the blocks and
        // arrays.
        if (object->state & GR_STATE_HANDLES)
            SelHideMarks(context, object, GR_MARK_HANDLES);
        freeTable(context, t);
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_MAKEGHOST:
        return makeGhost(context, t, p2);
    case GRM_DRAWGHOST: {
        HDC dc = ViewGetDC(context ? context->view : nullptr);
        if (dc)
            Rectangle(dc, t->corners[3].x, t->corners[3].y, t->corners[1].x, t->corners[1].y);
        return 1;
    }
    case GRM_MOVE:
    case GRM_MOVEGHOST: {
        GRPoint d = p1 ? *asPtr<GRPoint>(p1) : GRPoint{};
        // Corners and blocks must shift by the same amount, or the frame and the text would come
        // apart.
        DrawOffsetPoints(t->corners, 4, d);
        for (int i = 0; i < cellCount(t); ++i)
            if (t->cells[i].block)
                GRMoveBy(context, t->cells[i].block, d);
        return 1;
    }
    case GRM_FITRECT:
        return fitRect(context, object, t, p1, p2);
    case GRM_CLONE:
    case GRM_COPYINTO:
    case GRM_COPYINTOEX:
        return reinterpret_cast<GRParam>(cloneTable(context, object, t, message, p1, p2));
    case GRM_GETATTR:
        return getAttr(t, static_cast<WORD>(p1), asPtr<void>(p2));
    case GRM_SETATTR:
        markChanged(object);
        return setAttr(context, object, t, static_cast<WORD>(p1), p2);
    case GRM_GETSTYLE:
        if (auto* out = asPtr<BYTE>(p1)) {
            // The style is packed into 12 bytes: flagWord at 0, line at 2, fill at 7. GRM_SETSTYLE
            // has to use the same offsets.
            std::memcpy(out, &t->flagWord, 2);
            std::memcpy(out + 2, &t->line, 5);
            std::memcpy(out + 7, &t->fill, 5);
        }
        return 1;
    case GRM_SETSTYLE:
        if (const auto* in = asPtr<const BYTE>(p1)) {
            std::memcpy(&t->flagWord, in, 2);
            std::memcpy(&t->line, in + 2, 5);
            std::memcpy(&t->fill, in + 7, 5);
        }
        return 1;
    case GRM_GETGEOM:
        switch (p1) {
        case 2:
        case 14:
            if (p2)
                std::copy(t->corners, t->corners + 4, asPtr<GRPoint>(p2));
            return 1;
        case 3:
            if (p2)
                *asPtr<GRRect>(p2) = cornerBox(t->corners);
            return 1;
        case 13:
            if (p2)
                *asPtr<int32_t>(p2) = 4;
            return 1;
        case 15:
            if (p2)
                *asPtr<double>(p2) = 0.0;
            return 1;
        default:
            return 0;
        }
    case GRM_SETGEOM:
        if (p1 != 3)
            return 0;
        return GRTableProc(GRM_SETFRAME, context, object, p2, 0);
    case GRM_GETFRAME:
        if (auto* out = asPtr<GRRect>(p1))
            *out = cornerBox(t->corners);
        return 1;
    case GRM_SETFRAME: {
        if (p1 == 0)
            return 0;
        GRRect r = *asPtr<const GRRect>(p1);
        // An empty width or height becomes one unit, so the frame does not collapse to a line or a
        // point.
        if (r.right == r.left)
            r.right += 1;
        if (r.top == r.bottom)
            r.top += 1;
        DrawRectToPoints(&r, t->corners);
        return 1;
    }
    case GRM_ALIGN: {
        GRRect box = cornerBox(t->corners);
        GRPoint d{};
        if (p2 == 0)
            return 0;
        DrawAlignOffset(context, &box, asPtr<const GRRect>(p2), static_cast<BYTE>(p1), &d);
        // A table that is already aligned is left alone, and the 0 tells the caller that nothing
        // moved.
        if (d.x == 0 && d.y == 0)
            return 0;
        GRMove(object, d.x, d.y);
        return 1;
    }
    case GRM_DATASIZE:
        // A collapsed table has size 0, by the same test that makes readTable refuse one.
        // Otherwise the size is that of the newer form, where 62 is 30 bytes of head and corners
        // plus the 32 that GRTableWrite also adds: two rows and three columns give 168 + 12 + 4 +
        // 62 = 246.
        if (t->corners[0].x == t->corners[2].x && t->corners[0].y == t->corners[2].y)
            return 0;
        return 28 * cellCount(t) + 4 * t->cols + 2 * t->rows + 62;
    case GRM_SCALE:
        return scaleTable(context, object, t, asPtr<const GRPoint>(p1));
    case GRM_GETCOLORS: {
        // The colours are four 16-bit values, 8 bytes in all, and a null p1 asks only for that
        // size. GRM_SETCOLORS expects the same order and ignores any other size.
        auto* out = asPtr<WORD>(p1);
        if (out == nullptr)
            return 8;
        const ViewContext* view = context ? context->view : nullptr;
        out[0] = ViewMapColor(view, t->line.colour);
        out[1] = ViewMapColor(view, t->fill.colour1);
        out[2] = ViewMapColor(view, t->fill.colour2);
        out[3] = ViewMapColor(view, t->grid.colour);
        return 8;
    }
    case GRM_SETCOLORS:
        if (p2 == 8 && p1) {
            const auto* in = asPtr<const WORD>(p1);
            t->line.colour = in[0];
            t->fill.colour1 = in[1];
            t->fill.colour2 = in[2];
            t->grid.colour = in[3];
        }
        return 1;
    case GRM_READ:
        return readTable(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return GRTableWrite(object, asPtr<IOStream>(p1));
    case GRM_LAYOUTSTALE:
        // Only marked here, so several changes in a row cost one layout at the next request for
        // bounds.
        t->mode |= GR_TABLE_LAYOUT_PENDING;
        object->state2 |= GR_STATE2_STALE;
        return 1;
    case GRM_COLLECTCOLORS:
        return GRTableCollectColors(context, object, asPtr<GRColorUsage>(p2));
    case GRM_HITREGION: {
        GRRect b{};
        GRTableBounds(context, object, &b);
        GRPoint pts[2] = {{b.left, b.top}, {b.right, b.bottom}};
        if (context && context->view)
            ViewLPtoDPRect(context->view, pts);
        // Mapping to device units can turn the y axis round, so the edges are sorted again for the
        // RECT. The region returned is a new one that the caller has to delete.
        RECT r{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
               std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y)};
        return reinterpret_cast<GRParam>(CreateRectRgnIndirect(&r));
    }
    case GRM_ATTRIDS:
        if (auto* out = asPtr<WORD>(p1))
            std::copy(std::begin(kAttrIds), std::end(kAttrIds), out);
        return 7;
    case GRM_GETATTRS:
    case GRM_SETATTRS: {
        const auto* req = asPtr<const GRAttrListReq>(p1);
        auto* values = asPtr<int32_t>(p2);
        if (req == nullptr || values == nullptr)
            return 0;
        // An id outside kAttrIds is passed over when setting, and an unknown one leaves its slot
        // as it was when getting. Neither changes the answer of 1, so the caller cannot tell from
        // it that an id was skipped.
        for (WORD i = 0; i < req->count; ++i) {
            WORD id = req->ids[i];
            if (message == GRM_GETATTRS)
                getAttr(t, id, &values[i]);
            else if (inAttrList(id))
                setAttr(context, object, t, id, values[i]);
        }
        if (message == GRM_SETATTRS)
            markChanged(object);
        return 1;
    }
    case GRM_SETTEXTATTR:
        for (int i = 0; i < cellCount(t); ++i)
            if (t->cells[i].block)
                GRObjSendMsg(message, t->cells[i].block, p1, p2);
        return 1;
    case GRM_GETTEXTATTR:
        // The first cell that answers speaks for the whole table, even if other cells differ.
        for (int i = 0; i < cellCount(t); ++i)
            if (t->cells[i].block && GRObjSendMsg(message, t->cells[i].block, p1, p2))
                return 1;
        return 0;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

namespace {

// The table tools are placeholders the host may choose: while one of them
// is current the view takes no input.
const TrkStateRow kTableToolTable[] = {{0, 0, 0, nullptr, 0, 0, 0}};

} // namespace

int GRTableRegister() {
    // Each table tool gets a table with nothing but the closing row, so it can be current without
    // running any action here. The class is registered with the size of its instance data, which
    // GRNewObject and GRTableOf depend on.
    for (WORD tool = GR_TABLE_TOOL_FIRST; tool <= GR_TABLE_TOOL_LAST; ++tool)
        TrkRegisterTool(tool, kTableToolTable, 0, 0);
    return GRRegisterClass(GR_TABLE_CLASS, GRTableProc, 0, static_cast<WORD>(sizeof(GRClassTable)));
}
