// The table (class 21): a grid of rows and columns of cells inside a framed
// rectangle. Every cell owns a text block (class 14) that holds and draws
// its text; the table owns the grid geometry, one border line record per
// cell side, its frame line and fill, and a cell selection.
//
// The cells' text blocks are not in the context's object list: they belong
// to the table alone and are reached only through it. The text layer sits
// beside this one, so what the table needs of a text block beyond the
// object messages (drawing its text, its text bounds, word wrap, the caret,
// editing) goes through GRTableTextOps, which the text layer installs when
// it registers its classes. Without them a table keeps its cells' text
// blocks but draws and measures no text.
//
// Record form (types 71, 80, 1021): [old header before 10.0], frame line,
// fill colour block, grid line, 14 bytes {table word, -, u16 style, rows,
// columns, row spacing, column spacing, -}, four i16 corners, row heights,
// column widths, column words, then the cells (28 bytes each from version
// 10.3, 12 bytes before). The cells' text blocks follow as records 64 up to
// record 81.
#pragma once

#include "objects/core/object_api.h"
#include "objects/core/object_types.h"

#include <cstdint>

struct IOStream;

inline constexpr WORD GR_TABLE_CLASS = 21;
inline constexpr WORD GR_REC_TABLE = 71;
inline constexpr WORD GR_REC_TABLE10 = 1021;
inline constexpr WORD GR_REC_TABLE_END = 81;
inline constexpr WORD GR_REC_LINKDATA = 46;
inline constexpr UINT GR_NOTIFY_PAINT_OBJECT = 1044;
// The table tools (14-16): registered with the class, they take no input.
inline constexpr WORD GR_TABLE_TOOL_FIRST = 14;
inline constexpr WORD GR_TABLE_TOOL_LAST = 16;

// Sides of a cell, as its border records are kept.
enum GRTableSide : int { GR_SIDE_TOP = 0, GR_SIDE_BOTTOM = 1, GR_SIDE_LEFT = 2, GR_SIDE_RIGHT = 3 };

// Mode byte.
inline constexpr BYTE GR_TABLE_ACTIVE = 0x04;       // its cells are worked on
inline constexpr BYTE GR_TABLE_MODE_MASK = 0x0F;
inline constexpr BYTE GR_TABLE_SHOW_MASK = 0x30;    // 1 << 4 text selection, 2 << 4 range
inline constexpr BYTE GR_TABLE_SHOW_TEXT = 0x10;
inline constexpr BYTE GR_TABLE_SHOW_RANGE = 0x20;
inline constexpr BYTE GR_TABLE_LAYOUT_PENDING = 0x40;
inline constexpr BYTE GR_TABLE_EDITING = 0x80;

// Style byte.
inline constexpr BYTE GR_TABLE_POLYGON = 0x01;
inline constexpr BYTE GR_TABLE_SHADOW_MASK = 0x1C;
inline constexpr BYTE GR_TABLE_FIXED_STYLE = 0x20;

// Cell flags.
inline constexpr WORD GR_CELL_SEL_SHOWN = 0x0001;
inline constexpr WORD GR_CELL_MODE_MASK = 0x0006;

struct GRTableCell {
    WORD word;
    GRObject* block; // the cell's text block, or null
    WORD flags;
    GRLineAttr borders[4]; // top, bottom, left, right
};

// Fields 1 to 13 of a table, then the font of new cells.
struct GRTableCreateBlock {
    WORD flagWord;
    GRLineAttr line;
    GRFillAttr fill;
    BYTE shapeBytes[2]; // [0] the table word when made from a block
    GRPoint corners[4];
    BYTE style;
    GRLineAttr grid;
    int16_t rows;
    int16_t cols;
    int16_t rowSpacing;
    int16_t colSpacing;
    int16_t* rowHeights;
    int16_t* colWidths;
    int16_t* colWords;
    GRTableCell* cells;
    int16_t fontSize;
    int16_t fontAtom;
};

struct GRClassTable {
    WORD flagWord;
    GRLineAttr line;
    GRFillAttr fill;
    BYTE shapeBytes[2];
    GRPoint corners[4]; // (left, bottom), (right, bottom), (right, top), (left, top)
    BYTE style;
    GRLineAttr grid;
    int16_t rows;
    int16_t cols;
    int16_t rowSpacing;
    int16_t colSpacing;
    int16_t* rowHeights;
    int16_t* colWidths;
    int16_t* colWords;
    GRTableCell* cells; // rows x cols, row-major
    int16_t curCol, curRow;
    int16_t otherCol, otherRow;
    int32_t selLeft, selTop, selRight, selBottom;
    GRRect bounds;
    int16_t widestBorder;
    BYTE mode;
    BYTE spacingFlags; // bit 0 set explicitly
    int32_t fixedSizes;
    int32_t defRowHeight;
    WORD tableWord;
    WORD borderMask;
    int32_t whole;
};

// Names a cell for attribute 652 (the cell word) and GRTableCellBorders,
// or the current cell with useCurrent.
struct GRTableCellReq {
    int16_t col;
    int16_t row;
    int32_t value;
    int32_t useCurrent;
};

// What the table asks of its cells' text blocks.
struct GRTableTextOps {
    void (*paintText)(GRContext* context, GRObject* block);
    void (*setWordWrap)(GRObject* block, int on);
    // The rectangle the block's text occupies (y upward); 0 without text.
    int (*textBounds)(GRObject* block, GRRect* out);
    int (*levelAttr)(GRObject* block, int level, WORD id, int32_t* out);
    int (*beginEdit)(GRObject* block, int where);
    void (*showCaret)(GRObject* block, int on);
    // The caret to the start (0) or end (1) of the text, selection collapsed.
    void (*caretTo)(GRObject* block, int atEnd);
    int (*setText)(GRObject* block, const char* text, uint32_t length);
    void (*handlePos)(int handle, const GRRect* rect, GRPoint* out, int32_t distance);
    int (*hitHandle)(GRContext* context, const GRRect* rect, GRPoint point, DWORD mask,
                     int32_t distance);
};
void GRTableSetTextOps(const GRTableTextOps* ops);
const GRTableTextOps* GRTableTextOpsOf();

int GRTableRegister();
// Fills a table from a creation block, taking over its arrays; with
// withText every cell gets a new text block. 0 when that fails (the table
// is then destroyed).
int GRTableBuild(GRContext* context, GRObject* object, const GRPoint corners[4],
                 const GRTableCreateBlock* block, int withText);
GRParam GRTableProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRClassTable* GRTableOf(GRObject* object);

GRObject* GRTableCreate(GRContext* context, const GRPoint corners[4],
                        const GRTableCreateBlock* block, int withText);
GRObject* GRTableCellText(GRObject* table, int col, int row);
// The four border records (top, bottom, left, right) of the named cell.
const GRLineAttr* GRTableCellBorders(GRObject* table, const GRTableCellReq* req);
void GRTableGetSize(GRObject* table, int* cols, int* rows);
const int16_t* GRTableColWidths(GRObject* table);
const int16_t* GRTableRowHeights(GRObject* table);
void GRTableGetCurrent(GRObject* table, int* col, int* row);
int GRTableGetMode(GRObject* table);
void GRTableSetMode(GRObject* table, int mode);
int GRTableAttachCell(GRObject* table, int index, GRObject* block);
int GRTableReplaceCell(GRObject* table, int col, int row, GRObject* block);
int GRTableRelayout(GRObject* table, int flags);
void GRTableSetWhole(GRObject* table, int value);
int GRTableLayout(GRObject* table, int force, int flags);
void GRTableSetCorners(GRObject* table);
GRRect* GRTableBounds(GRContext* context, GRObject* table, GRRect* out);
int GRTableDefRowHeight(GRObject* table);
int GRTableSetCellWord(GRObject* table, int col, int row, WORD word);
int GRTableGetCellMode(GRObject* table, int col, int row);
int GRTableSetCellMode(GRObject* table, int col, int row, int mode);
// Writes the record (type 1021 from version 10, else 71) and its cells.
int GRTableWrite(GRObject* table, IOStream* stream);

// Painting, hit testing, selection and editing (table_paint.cpp).
void GRTablePaint(GRContext* context, GRObject* object, GRClassTable* table);
GRParam GRTableHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly);
void GRTableShowHandles(GRContext* context, GRObject* object, int show);
void GRTableDrawHandles(GRContext* context, GRClassTable* table, const GRRect* rect,
                        const GRRect* clip, int draw);
void GRTableDrawGuides(GRContext* context, GRClassTable* table);
void GRTableInvertRange(GRObject* object, GRClassTable* table, GRPoint anchor, GRPoint other,
                        const GRPoint* previous);
void GRTableToggleCellSel(GRObject* object, GRClassTable* table, GRPoint cell, int on);
GRParam GRTableCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage);
void GRTableDebugDump(const GRClassTable* table);

// The cell the view's last table hit test found (kind 4 for a cell) and
// the view's table-edit word (nonzero: no handles, frame bands or cell
// lines are hit).
int GRTableViewHit(const ViewContext* view, int* col, int* row);
void GRTableSetEditWord(const ViewContext* view, WORD value);

int GRTableBeginCellEdit(GRObject* table, int col, int row);
int GRTableSelectRange(GRObject* table, const GRRect* cells); // left col, top row, right, bottom
int GRTableMoveSelection(GRObject* table, int direction);
int GRTableSetCurrentCell(GRObject* table, int col, int row, int atEnd, int show);
void GRTableRedrawSelection(GRObject* table);
void GRTableToggleSelection(GRObject* table, int on);
GRRect* GRTableSelRange(GRObject* table, GRRect* out);
void GRTableSetOtherCorner(GRObject* table, int col, int row);
void GRTableGetOtherCorner(GRObject* table, int* col, int* row);
void GRTableClearCellSel(GRObject* table);
GRRect* GRTableCellRect(GRObject* table, int col, int row, GRRect* out);
int GRTableSwapColumns(GRObject* table, int index);
int GRTableDeleteColumn(GRObject* table, int index);
int GRTableInsertColumn(GRObject* table, int after, int width);
int GRTableSwapRows(GRObject* table, int index);
int GRTableDeleteRow(GRObject* table, int index);
int GRTableInsertRow(GRObject* table, int after, int height);
void GRTableGetCreateBlock(GRObject* table, GRTableCreateBlock* out);
GRObject* GRTableCopyCellText(GRContext* context, GRObject* block);
