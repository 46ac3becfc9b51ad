// The table: records of both cell forms read with their cells' text
// blocks, damaged records, the layout that fits rows to the text, border
// attributes, hit tests, selection, row and column editing, writing, and a
// table drawn through the text engine compared with its reference picture.
#include "objects/classes/prim_arrays.h"
#include "objects/classes/table_object.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"
#include "text/objects/text_objects_test_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace textobjtest;

// One cell as a test describes it. The text does not go into the cell's own entry but into a text
// block record after the table, so the order of the cells decides which block belongs to which
// cell.
struct CellSpec {
    WORD word;
    GRLineAttr border; // all four sides
    std::u16string text;
};

// A table record of rows x cols cells (28-byte cells from 10.3, else 12),
// its cells' text blocks and the end record.
std::string tableBytes(int rows, int cols, const std::vector<CellSpec>& cells, bool v103,
                       int colWidth = 70, int rowHeight = 30, bool withBlocks = true,
                       int extraBlocks = 0) {
    // The fields follow each other without tags, so one added or dropped here shifts all that
    // comes after it, including the corner offset that the damaged-record test works out by hand.
    std::string d = lineBlock(0, 255, 0) + colourBlock(4, 4, 16) + lineBlock(0, 255, 0);
    d += char(9); // table word
    d += char(0);
    le16(d, 0); // style
    // The counts are written as given and not taken from the cell list, so a test can declare 3 x
    // 2 cells and supply only four.
    le16(d, uint16_t(rows));
    le16(d, uint16_t(cols));
    le16(d, 0);
    le16(d, 0);
    le16(d, 0);
    // The corners run bottom left, bottom right, top right, top left. Since y grows upward, the
    // top of the table is at y = 40 and the bottom at y = -100.
    pt(d, 0, -100);
    pt(d, 200, -100);
    pt(d, 200, 40);
    pt(d, 0, 40);
    for (int r = 0; r < rows; ++r)
        le16(d, uint16_t(rowHeight));
    for (int c = 0; c < cols; ++c)
        le16(d, uint16_t(colWidth));
    // The column words are 1, 2, 3 and so on, which lets a test tell whether a word moved or was
    // copied along with its column.
    for (int c = 0; c < cols; ++c)
        le16(d, uint16_t(c + 1));
    for (const CellSpec& cell : cells) {
        le16(d, cell.word);
        // The newer form takes 2 + 4 + 2 bytes and four sides of 5 bytes, 28 in all. The older one
        // takes 2 + 4 + 4 + 2 = 12 and has no room for borders, so the border of the cell
        // description is dropped there.
        if (v103) {
            le32(d, 0);
            le16(d, 0);
            for (int side = 0; side < 4; ++side) {
                le16(d, cell.border.colour);
                d += char(cell.border.width);
                d += char(cell.border.style);
                d += char(0);
            }
        } else {
            le32(d, 0);
            le32(d, 0);
            le16(d, 0);
        }
    }
    std::string out = shortRec(GR_REC_TABLE10, d);
    // The blocks come in cell order. Blocks past the last cell all hold "x", which makes them easy
    // to spot if one ends up in a cell by mistake.
    if (withBlocks)
        for (size_t i = 0; i < cells.size() + size_t(extraBlocks); ++i) {
            std::u16string t = i < cells.size() ? cells[i].text : u"x";
            out += shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(t), uint16_t(t.size()), ""));
        }
    // The end record is written even when the blocks are left out, so a caller that wants to
    // append blocks by hand has to cut it off first.
    out += shortRec(GR_REC_TABLE_END, "");
    return out;
}

// Makes n cells in row order with words counting from 100 and one letter each from A. For a 2 x 2
// table, cell 2 is the first of the second row, with word 102 and text "C".
std::vector<CellSpec> grid(int n, GRLineAttr border = GRLineAttr{0, 1, 0, 0}) {
    std::vector<CellSpec> cells;
    for (int i = 0; i < n; ++i)
        cells.push_back({WORD(100 + i), border, std::u16string(1, char16_t(u'A' + i))});
    return cells;
}

class TableTest : public TextBlock {
protected:
    // The base fixture has to come first because it prepares the context and view used here. The
    // 8-pixel handle size fixes the distances in the hit tests: half a handle is 4 pixels and the
    // band around a selected table is 8.
    void SetUp() override {
        TextBlock::SetUp();
        TBInstallTableCellText();
        ASSERT_EQ(GRTableRegister(), 1);
        m_view.handleSize = {8, 8};
    }
    // The version has to agree with the cell form the bytes were built in, as it tells the reader
    // whether a cell takes 12 or 28 bytes.
    GRObject* readTable(const std::string& bytes, DWORD version = IO_VERSION_10_4) {
        return readRecord(bytes, version);
    }
    GRClassTable* table(GRObject* o) { return GRTableOf(o); }
    GRRect bounds(GRObject* o) {
        GRRect b{};
        GRObjBounds(&m_ctx, o, &b);
        return b;
    }
    // The frame is asked for by message and is not the same as the bounds above. Spacing between
    // cells is measured from frame to frame.
    GRRect frame(GRObject* block) {
        GRRect r{};
        GRObjSendMsg(GRM_GETFRAME, block, reinterpret_cast<GRParam>(&r), 0);
        return r;
    }
    // Places the mouse before sending the message, because the table's hit test takes the point
    // from the view and not from an argument.
    GRParam hitAt(GRObject* o, int x, int y) {
        setMouse(x, y, 1);
        return GRSendMsg(GRM_HITTEST, &m_ctx, o, reinterpret_cast<GRParam>(&m_pick), 0);
    }
};

TEST_F(TableTest, BothCellFormsReadWithTheirTextBlocks) {
    // With the variable set, the test also writes its sample records to disk. They are stored with
    // one leading byte, 0 for the newer form and 1 for the older, ahead of the same bytes the test
    // reads below.
    if (std::getenv("PGT_UPDATE_SNAPSHOTS")) {
        // Seeds of the object reader's fuzz target (first byte: the version).
        std::filesystem::path dir = testkit::referencePath(__FILE__, "fuzz");
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "table_10_4.bin", std::ios::binary)
            << char(0) << tableBytes(2, 2, grid(4, GRLineAttr{3, 2, 0, 0}), true);
        std::ofstream(dir / "table_9_4.bin", std::ios::binary)
            << char(1) << tableBytes(2, 3, grid(6), false);
    }
    for (bool v103 : {false, true}) {
        // The same four cells go through both forms, so the checks on counts, words and texts
        // below hold for either; only the border check differs.
        GRObject* o = readTable(tableBytes(2, 2, grid(4, GRLineAttr{3, 2, 0, 0}), v103),
                                v103 ? IO_VERSION_10_4 : DWORD(0xA0002));
        ASSERT_NE(o, nullptr) << v103;
        GRClassTable* t = table(o);
        EXPECT_EQ(t->rows, 2);
        EXPECT_EQ(t->cols, 2);
        EXPECT_EQ(t->flagWord, GR_DEFAULT_FLAG_WORD);
        EXPECT_EQ(t->tableWord, 9);
        EXPECT_EQ(listLength(), 1) << "cells' blocks belong to the table alone";
        // Cells are stored row by row, so i % 2 is the column and i / 2 the row: i = 2 is column 0
        // of row 1, with text "C" and word 102.
        for (int i = 0; i < 4; ++i) {
            GRObject* block = GRTableCellText(o, i % 2, i / 2);
            ASSERT_NE(block, nullptr) << i;
            EXPECT_EQ(GRTableGetCellMode(o, i % 2, i / 2), 1);
            EXPECT_EQ(plain(block), std::u16string(1, char16_t(u'A' + i)));
            EXPECT_EQ(t->cells[i].word, 100 + i);
        }
        // Before 10.3 the borders come from the blocks' own lines.
        GRLineAttr b = t->cells[3].borders[GR_SIDE_LEFT];
        if (v103) {
            EXPECT_EQ(b.colour, 3);
            EXPECT_EQ(b.width, 2);
        } else {
            // The 12-byte form has no border data to compare with, so the expected colour is taken
            // from the line of the cell's own text block.
            GRClassShape* s = GRShapeOf(t->cells[3].block);
            EXPECT_EQ(b.colour, s->style.line.colour);
        }
        // Destroyed before the next pass, which again expects exactly one object in the list.
        GRDestroyObject(&m_ctx, &m_ctx.head, o);
    }
}

TEST_F(TableTest, DamagedRecordsAreRefusedAndCellsStayInStep) {
    std::string good = tableBytes(2, 2, grid(4), true);
    // One damaged record and whether it should be read at all.
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    } cases[] = {
        {"more cells than the record holds", tableBytes(3, 2, grid(4), true, 70, 30, false), false},
        {"no rows", tableBytes(0, 2, {}, true, 70, 30, false), false},
        {"first and third corners equal",
         [&] {
             std::string b = good;
             // The third corner (bytes after the 14-byte block) becomes the first.
             size_t at = 4 + 5 + 6 + 5 + 14;
             // A 4-byte record header, blocks of 5, 6 and 5 bytes and 14 bytes of table fields put
             // the first corner at offset 34. A corner takes 4 bytes, so the third one is at 34 +
             // 8 = 42. With both equal, the table has no extent.
             b.replace(at + 8, 4, b.substr(at, 4));
             return b;
         }(),
         false},
    };
    for (const Case& k : cases) {
        GRObject* o = readTable(k.bytes);
        EXPECT_EQ(o != nullptr, k.read) << k.name;
        // Empties the list between cases, so whatever one read leaves behind cannot affect the
        // next.
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
    // Blocks beyond the cells are not kept; a damaged block still takes its cell.
    GRObject* o = readTable(tableBytes(1, 2, grid(2), true, 70, 30, true, 2));
    // Two cells are followed by four blocks. A list length of 1 shows that the two spare blocks
    // were not left behind as objects of their own.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(listLength(), 1);
    std::string broken = tableBytes(1, 3, grid(3), true, 70, 30, false);
    std::string end = shortRec(GR_REC_TABLE_END, "");
    // The end record is cut off so that three blocks can be added by hand, the middle one too
    // short to be read.
    broken.resize(broken.size() - end.size());
    broken += shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(u"a"), 1, ""));
    broken += shortRec(GR_REC_TEXTBLOCK10, "\x05");
    broken += shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(u"c"), 1, "")) + end;
    GRObject* t = readTable(broken);
    ASSERT_NE(t, nullptr);
    // The unreadable second block leaves cell 1 without text but still counts as that cell's
    // block. If it were skipped, "c" would land in cell 1 instead of cell 2.
    EXPECT_EQ(GRTableCellText(t, 1, 0), nullptr);
    ASSERT_NE(GRTableCellText(t, 2, 0), nullptr);
    EXPECT_EQ(plain(GRTableCellText(t, 2, 0)), u"c");
}

TEST_F(TableTest, LayoutFitsRowsToTheirTextAndEqualisesNearSizes) {
    std::vector<CellSpec> cells = grid(4);
    // Cell 2 is the first of the second row, so the long text should make row 1 grow and leave row
    // 0 alone.
    cells[2].text = u"one<=two<=three<=four<=five<=six";
    GRObject* o = readTable(tableBytes(2, 2, cells, true, 100, 30));
    ASSERT_NE(o, nullptr);
    bounds(o); // lays out
    GRClassTable* t = table(o);
    EXPECT_EQ(t->rowHeights[0], 40) << "the frame's height";
    EXPECT_GT(t->rowHeights[1], 40) << "grown to the wrapped text";
    GRRect a = frame(GRTableCellText(o, 0, 0)), b = frame(GRTableCellText(o, 1, 0));
    // The gap between two neighbouring frames must equal the spacing the table stores, which ties
    // the placed blocks to the table's own numbers.
    EXPECT_EQ(b.left - a.right, t->colSpacing);
    EXPECT_EQ(t->colSpacing, 2) << "twice the cells' line width";
    int16_t grown = t->rowHeights[1];
    // Laying out again must give the same heights. If each pass added a little, a table would grow
    // whenever it was laid out.
    GRTableRelayout(o, 3);
    EXPECT_EQ(t->rowHeights[1], grown) << "rows never shrink";
    // Explicit spacing stays; heights within 1% of the largest become it.
    GRSetAttr(o, 125, 7);
    GRSetAttr(o, 126, 5);
    // One percent of 400 is 4 and the heights differ by 3, so the smaller one is raised to match
    // the larger.
    int16_t heights[2] = {400, 397};
    GRSetAttr(o, 127, reinterpret_cast<GRParam>(heights));
    GRTableRelayout(o, 3);
    EXPECT_EQ(t->rowSpacing, 7);
    EXPECT_EQ(t->colSpacing, 5);
    EXPECT_EQ(t->rowHeights[0], t->rowHeights[1]);
    // As y grows upward, the bottom of the upper frame is the larger value, and the difference is
    // the row spacing of 7 set above.
    EXPECT_EQ(frame(GRTableCellText(o, 0, 0)).bottom - frame(GRTableCellText(o, 0, 1)).top, 7);
}

TEST_F(TableTest, BorderAttributesFollowTheMask) {
    GRObject* o = readTable(tableBytes(3, 3, grid(9, GRLineAttr{0, 1, 0, 0}), true));
    ASSERT_NE(o, nullptr);
    GRClassTable* t = table(o);
    // Looks a border up directly in the cell array; the 3 is the number of columns in this table.
    auto colour = [&](int c, int r, int side) { return t->cells[c + r * 3].borders[side].colour; };
    // The middle cell selected in an active table.
    GRTableSetMode(o, 6);
    t->curCol = t->otherCol = 1;
    t->curRow = t->otherRow = 1;
    // The mask has to be set before the colour, since it decides which sides the colour reaches.
    // The value 15 has four bits set and covers all four sides.
    GRSetAttr(o, 653, 15);
    GRSetAttr(o, 1, 3);
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(colour(1, 1, side), 3) << side;
    // Two neighbours each store the side they share. Both copies have to change, or the neighbour
    // would draw the old colour over the new one.
    EXPECT_EQ(colour(1, 0, GR_SIDE_BOTTOM), 3) << "the shared side above";
    EXPECT_EQ(colour(0, 1, GR_SIDE_RIGHT), 3) << "the shared side on the left";
    // The neighbour changes on the shared side alone; its far side keeps colour 0.
    EXPECT_EQ(colour(1, 0, GR_SIDE_TOP), 0);
    // Read as any line colour: the current cell's, in a plain value.
    int32_t value = -1;
    EXPECT_EQ(GRGetAttr(o, 1, &value), 1);
    EXPECT_EQ(value & 0xFFFF, 3);
    GRTableCellReq corner{0, 0, 0, 0};
    ASSERT_NE(GRTableCellBorders(o, &corner), nullptr);
    EXPECT_EQ(GRTableCellBorders(o, &corner)[GR_SIDE_TOP].colour, 0);
    // Mask 16 over the whole grid: only the outline changes.
    GRTableSetWhole(o, 1);
    GRSetAttr(o, 653, 16);
    GRSetAttr(o, 1, 5);
    EXPECT_EQ(colour(0, 0, GR_SIDE_TOP), 5);
    EXPECT_EQ(colour(2, 2, GR_SIDE_RIGHT), 5);
    EXPECT_EQ(colour(2, 1, GR_SIDE_RIGHT), 5);
    // This side still has colour 3 from the first step, which shows that the outline mask leaves
    // inner sides as they are.
    EXPECT_EQ(colour(1, 1, GR_SIDE_TOP), 3) << "inside the outline";
    int32_t mask = 0;
    GRGetAttr(o, 653, &mask);
    EXPECT_EQ(mask, 16) << "the outline code comes back";
    // A cell word through its request; the block gets it as attribute 116.
    GRTableCellReq req{2, 2, 77, 0};
    EXPECT_EQ(GRSetAttr(o, 652, reinterpret_cast<GRParam>(&req)), 1);
    // The same request type is used to read: the cell is filled in, and the answer comes back in
    // the value field, which starts at 0 here.
    GRTableCellReq get{2, 2, 0, 0};
    GRGetAttr(o, 652, &get);
    EXPECT_EQ(get.value, 77);
}

TEST_F(TableTest, HitTests) {
    GRObject* o = readTable(tableBytes(2, 2, grid(4), true));
    ASSERT_NE(o, nullptr);
    GRRect b = bounds(o);
    GRClassTable* t = table(o);
    // The edge handles sit at the middle of a side, so these values are used both to hit one and,
    // with 10 added, to miss it.
    int midX = (b.left + b.right) / 2, midY = (b.top + b.bottom) / 2;
    GRRect c0 = bounds(GRTableCellText(o, 0, 0));
    GRRect row0 = frame(GRTableCellText(o, 0, 0));
    GRRect col0 = frame(GRTableCellText(o, 0, 0));
    // One point with the state the table must be in, and the expected answer. Positive answers are
    // handles or the bands around a selected table, negative ones are inside the table.
    struct Case {
        const char* name;
        bool selected, active;
        int x, y;
        GRParam answer;
    } cases[] = {
        {"corner handle", false, false, b.left - 4, b.top + 4, 1},
        {"edge handle", false, false, midX, b.top + 4, 2},
        {"edge handle of an active table", false, true, midX, b.top + 4, 0},
        {"corner handle of an active table", false, true, b.right + 4, b.bottom - 4, 5},
        {"just above a selected table", true, false, midX + 10, b.top + 6, 1},
        {"just below a selected table", true, false, midX + 10, b.bottom - 6, 2},
        {"right of a selected table", true, false, b.right + 6, midY + 10, 3},
        {"left of a selected table", true, false, b.left - 6, midY + 10, 4},
        {"on a row boundary", false, true, c0.left + 10, row0.bottom, -3},
        {"on a column boundary", false, true, col0.right, c0.top - 5, -4},
        {"in a cell", false, false, c0.left + 10, c0.top - 10, -2},
        {"far away", false, false, b.right + 50, b.top + 50, 0},
    };
    for (const Case& k : cases) {
        // Both states are set afresh for each case, since the same point can give different
        // answers. The middle of the top edge gives handle 2 on a plain table and 0 on an active
        // one.
        if (k.selected)
            SelAddObject(&m_ctx, o);
        else if (GRIsSelected(o))
            SelRemoveObject(&m_ctx, o);
        GRTableSetMode(o, k.active ? 6 : 0);
        EXPECT_EQ(hitAt(o, k.x, k.y), k.answer) << k.name;
    }
    // Back to a plain, unselected table, so that neither row or column boundaries nor bands can
    // answer before the cells.
    GRTableSetMode(o, 0);
    SelRemoveObject(&m_ctx, o);
    GRRect c3 = bounds(GRTableCellText(o, 1, 1));
    EXPECT_EQ(hitAt(o, c3.left + 5, c3.top - 5), -2);
    int col = -1, row = -1;
    // The answer -2 only says that some cell was hit. Which one it was is kept with the view and
    // fetched here: column 1, row 1.
    EXPECT_EQ(GRTableViewHit(&m_view, &col, &row), 4);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(m_view.lastHit, GRTableCellText(o, 1, 1));
    (void)t;
}

TEST_F(TableTest, SelectionMovesWithinTheGrid) {
    GRObject* o = readTable(tableBytes(2, 3, grid(6), true));
    ASSERT_NE(o, nullptr);
    GRTableSetMode(o, 0);
    int c = -1, r = -1;
    // The grid has three columns and two rows, so the far corner is (2, 1).
    GRTableGetOtherCorner(o, &c, &r);
    EXPECT_EQ(c, 2) << "an inactive table selects the whole grid";
    EXPECT_EQ(r, 1);
    EXPECT_EQ(GRTableSetCurrentCell(o, 3, 0, 0, 0), 0) << "outside the grid";
    ASSERT_EQ(GRTableSetCurrentCell(o, 1, 0, 0, 0), 1);
    // The steps build on each other, starting at (1, 0). Moving right twice gives (2, 0) both
    // times because the column stops at the edge, and moving down twice stops at row 1 in the same
    // way.
    struct Step {
        int direction, col, row;
    } steps[] = {{2, 2, 0}, {2, 2, 0}, {4, 2, 1}, {4, 2, 1}, {7, 0, 1}, {3, 0, 0},
                 {1, 0, 0}, {6, 2, 1}, {5, 0, 0}, {8, 2, 0}};
    for (const Step& s : steps) {
        ASSERT_EQ(GRTableMoveSelection(o, s.direction), 1);
        GRTableGetOtherCorner(o, &c, &r);
        EXPECT_EQ(c, s.col) << s.direction;
        EXPECT_EQ(r, s.row) << s.direction;
    }
    GRRect range{};
    // The moves shifted the far corner alone. The current cell is still (1, 0) and the far corner
    // ended at (2, 0), so the range covers columns 1 to 2.
    GRTableSelRange(o, &range);
    EXPECT_EQ(range.left, 1);
    EXPECT_EQ(range.right, 2);
    // The right and bottom values count as part of the range, so column 3 lies outside a grid of
    // three columns.
    GRRect bad{0, 0, 3, 1};
    EXPECT_EQ(GRTableSelectRange(o, &bad), 0);
}

TEST_F(TableTest, RowsAndColumnsAreEdited) {
    GRObject* one = readTable(tableBytes(2, 1, grid(2), true));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(GRTableDeleteColumn(one, 0), 0) << "the only column stays";
    // Index 1 is refused as well, being past the last column.
    EXPECT_EQ(GRTableDeleteColumn(one, 1), 0);

    GRObject* o = readTable(tableBytes(2, 3, grid(6), true));
    ASSERT_NE(o, nullptr);
    // Lays the table out first, so the frame positions compared below are final ones.
    bounds(o);
    GRClassTable* t = table(o);
    t->curCol = 2;
    GRRect right = frame(GRTableCellText(o, 2, 0));
    // The rows A B C and D E F become A C and D F.
    ASSERT_EQ(GRTableDeleteColumn(o, 1), 1);
    EXPECT_EQ(t->cols, 2);
    EXPECT_EQ(t->curCol, 1) << "the current cell was in the last column";
    EXPECT_EQ(plain(GRTableCellText(o, 1, 0)), u"C");
    EXPECT_LT(frame(GRTableCellText(o, 1, 0)).left, right.left) << "moved into the gap";

    // The new row goes below row 0, and a height of 0 means that it takes the height of that row.
    // The grid now reads A C, two empty cells, D F.
    ASSERT_EQ(GRTableInsertRow(o, 0, 0), 1);
    EXPECT_EQ(t->rows, 3);
    EXPECT_EQ(plain(GRTableCellText(o, 0, 1)), u"") << "a new row is empty";
    EXPECT_EQ(plain(GRTableCellText(o, 0, 2)), u"D");
    EXPECT_LT(frame(GRTableCellText(o, 0, 2)).top, frame(GRTableCellText(o, 0, 1)).bottom);
    ASSERT_EQ(GRTableInsertColumn(o, 1, 0), 1);
    EXPECT_EQ(t->cols, 3);
    // A new column takes over the word of the column it was inserted after.
    EXPECT_EQ(t->colWords[2], t->colWords[1]);

    GRRect a0 = frame(GRTableCellText(o, 0, 0));
    // A stood in column 0 and C in column 1. After the swap A is found in column 1, and C starts
    // where A used to start.
    ASSERT_EQ(GRTableSwapColumns(o, 0), 1);
    EXPECT_EQ(plain(GRTableCellText(o, 1, 0)), u"A");
    EXPECT_EQ(frame(GRTableCellText(o, 0, 0)).left, a0.left) << "the other block moved over";
    ASSERT_EQ(GRTableSwapRows(o, 0), 1);
    EXPECT_EQ(plain(GRTableCellText(o, 1, 1)), u"A");
    ASSERT_EQ(GRTableDeleteRow(o, 2), 1);
    EXPECT_EQ(t->rows, 2);
    // The list holds the two tables of this test. Had the blocks made for the new row and column
    // stayed in it, the count would be higher.
    EXPECT_EQ(listLength(), 2);
}

TEST_F(TableTest, ClonesAndWrittenRecordsKeepTheCells) {
    GRObject* o = readTable(tableBytes(2, 2, grid(4, GRLineAttr{3, 2, 1, 0}), true));
    ASSERT_NE(o, nullptr);
    GRObject* copy = GRClone(&m_ctx, o, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(plain(GRTableCellText(copy, 1, 1)), u"D");
    // The clone must have blocks of its own, or destroying one table would take the text away from
    // the other.
    EXPECT_NE(GRTableCellText(copy, 1, 1), GRTableCellText(o, 1, 1));
    IOStream* s = open("t.pgt", 24);
    ASSERT_NE(s, nullptr);
    // The version is set before writing, because the cell form that stores borders and is read
    // back below depends on it.
    IOSetVersion(s, IO_VERSION_10_4);
    ASSERT_EQ(GRWriteToFile(o, s, 0), 0);
    IOClose(s, FALSE);
    GRObject* back = readTable(streamtest::readFile(path("t.pgt")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(plain(GRTableCellText(back, 0, 1)), u"C");
    // Cell 2 is column 0 of row 1, the cell whose text "C" was checked above; its border and word
    // have to come back with it.
    EXPECT_EQ(table(back)->cells[2].borders[GR_SIDE_TOP].colour, 3);
    EXPECT_EQ(table(back)->cells[2].word, 102);
}

// Painted through the text engine on a real port.
class TablePaint : public TableTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 160;
    // Replaces the drawing target of the base fixture with a canvas, for the view as well as for
    // the text port, so shapes and text end up in the same picture.
    void SetUp() override {
        TableTest::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight);
        HDC c = m_canvas->dc();
        m_textDC = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        GPTextXform xform = FontDefaultTextXform(GetDeviceCaps(c, LOGPIXELSX));
        m_gp = GPCreate(m_heap, c, c, kColours, 8, nullptr, m_textDC, &xform);
        ASSERT_NE(m_gp, nullptr);
        GPSetDC(m_gp, c);
        m_view.port = m_gp;
        ViewSetDC(&m_view, c);
        // The mapping mode has to be set before the extents, which GDI ignores in the fixed modes.
        // With the viewport turned over, device y is 100 - y, so the table's top at y = 40 lands
        // on pixel row 60.
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kHeight - 60, nullptr);
        TEPortRelease(&m_port);
        m_port.primaryDC = c;
        m_port.fixed = nullptr;
        m_port.colours = reinterpret_cast<const COLORREF*>(kColours);
        m_port.colourCount = 8;
        m_port.graphics = m_gp;
    }
    // Objects go first, while the port and contexts they may use still exist. The text port gets
    // its first context back before the base fixture ends, and the graphics port is destroyed
    // before the two contexts it was made with.
    void TearDown() override {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        TEPortRelease(&m_port);
        m_port.primaryDC = m_dc;
        m_port.graphics = nullptr;
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_gp);
        DeleteDC(m_textDC);
        m_canvas.reset();
        TableTest::TearDown();
    }
    // Colour numbers in lines and fills are positions in this list. The graphics port and the text
    // port both get it, so a number gives the same colour in borders and text.
    static constexpr uint32_t kColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                            0xFFFFFF, 0x808080, 0x00FFFF, 0x800080};
    std::unique_ptr<gditest::Canvas> m_canvas;
    HDC m_textDC = nullptr;
    GPPort* m_gp = nullptr;
};

TEST_F(TablePaint, BordersFillsAndTextMatchTheReferencePicture) {
    std::vector<CellSpec> cells = grid(6, GRLineAttr{0, 1, 0, 0});
    cells[0].text = u"Region";
    cells[1].text = u"Sales";
    cells[2].text = u"Share";
    cells[3].text = u"North";
    cells[4].text = u"120";
    cells[5].text = u"35%";
    GRObject* o = readTable(tableBytes(2, 3, cells, true, 70, 30));
    ASSERT_NE(o, nullptr);
    GRClassTable* t = table(o);
    for (int i = 0; i < 6; ++i) {
        GRObject* block = t->cells[i].block;
        GRObjSendMsg(GRM_SETATTR, block, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
        GRObjSendMsg(GRM_SETATTR, block, 310, 14);
        GRClassShape* s = GRShapeOf(block);
        // Line style 8 draws no line, so the block contributes its fill and text, and what lines
        // the picture shows come from the cells' borders.
        s->style.line.style = 8;
        s->style.fill = GRFillAttr{WORD(i < 3 ? 6 : 4), WORD(i < 3 ? 6 : 4), 16};
    }
    // The header row gets a wide blue bottom border; one cell's sides differ.
    GRTableSetWhole(o, 1);
    // The side between cells 4 and 5 is stored in both of them and drawn once by each, so both
    // copies get the same line. The bottom of cell 5 has style 8 and is left open.
    t->cells[4].borders[GR_SIDE_RIGHT] = GRLineAttr{1, 3, 0, 0};
    t->cells[5].borders[GR_SIDE_LEFT] = GRLineAttr{1, 3, 0, 0};
    t->cells[5].borders[GR_SIDE_BOTTOM] = GRLineAttr{0, 1, 8, 0};
    for (int c = 0; c < 3; ++c) {
        t->cells[c].borders[GR_SIDE_BOTTOM] = GRLineAttr{3, 2, 0, 0};
        t->cells[c + 3].borders[GR_SIDE_TOP] = GRLineAttr{3, 2, 0, 0};
    }
    // Asking for the bounds lays the table out and stores the result in the object before it is
    // painted.
    GRObjBounds(&m_ctx, o, &o->bounds);
    GRPaint(&m_ctx, o, 0);
    auto image = testkit::snapshotDC(m_canvas->dc());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(testkit::matchesReference(*image, __FILE__, "table_reference.png",
                                          testkit::ReferenceTolerance{8, 60}));
}

} // namespace

namespace {

TEST_F(TableTest, TextArrayStringsBecomeTextBlocks) {
    ASSERT_EQ(GRPRegister(), 1);
    int16_t value = 10;
    std::vector<int16_t> widths = {60, 60};
    GRPTextData d{};
    d.count = 2;
    d.first = 0;
    d.last = 100;
    d.values = &value;
    d.widths = widths.data();
    d.fontSize = 12;
    d.align = 8 | 1;
    GRPTextStyle s{GR_DEFAULT_FLAG_WORD, 3, "Arial", 0, 0};
    GRObject* a = GRPTextCreate(&m_ctx, &d, &s);
    ASSERT_NE(a, nullptr);
    GRPTextAddString(a, "low");
    GRPTextAddString(a, "high");
    GRObject* list = nullptr;
    // One block comes back, holding the second of the two strings.
    EXPECT_EQ(GRPTextToBlocks(a, 1, &list), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(plain(list), u"high");
    EXPECT_EQ(list->next, nullptr);
    GRObject* none = nullptr;
    // The block was handed over through the list pointer and is destroyed by the test itself, with
    // an empty list as its head.
    GRDestroyObject(&m_ctx, &none, list);
}

} // namespace
