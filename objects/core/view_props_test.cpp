// View settings by id: defaults of a fresh view, round trips in each width,
// the ids only one side knows, records, flag bits, the pattern brush and
// the saved block.
#include "objects/core/view_context.h"
#include "objects/core/view_props.h"

#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each test its own view, set to the defaults by ViewInitProps and used without a real
// window. The tests go through the id functions and look into m_view directly where an effect,
// such as the brush, has no id of its own.
class ViewPropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory manager is started only if it is not ready yet. A failed start ends SetUp at
        // once, and the test body is then not run.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ViewInitProps(&m_view);
    }
    // The view owns its pattern brush, so one that a test leaves behind is deleted here.
    void TearDown() override {
        if (m_view.patternBrush)
            DeleteObject(m_view.patternBrush);
    }
    // T must have exactly the width ViewGetProp writes for the id: a narrower type would be
    // overrun, and a wider one would be filled only in part.
    template <class T> T get(WORD id) {
        T value{};
        EXPECT_EQ(ViewGetProp(&m_view, id, &value), 1) << id;
        return value;
    }
    ViewContext m_view{};
};

TEST_F(ViewPropsTest, FreshViewDefaults) {
    // 0x01FF has its nine lowest bits set, matching the nine flag ids that read as 1 below; the
    // other three read as 0.
    EXPECT_EQ(get<WORD>(29), 0x01FF);
    EXPECT_EQ(get<int32_t>(10), 0);
    EXPECT_EQ(get<BYTE>(12), 2);
    EXPECT_EQ(get<uint32_t>(34), 0x4FFFFFFu);
    EXPECT_EQ(get<BYTE>(54), 16);
    EXPECT_EQ(get<int16_t>(6), 256);
    EXPECT_EQ(get<WORD>(39), 400);
    EXPECT_EQ(get<int32_t>(5), 255);
    EXPECT_EQ(get<BYTE>(8), 1);
    GRLineAttr line = get<GRLineAttr>(31);
    EXPECT_EQ(line.colour, 0);
    EXPECT_EQ(line.width, 255);
    EXPECT_EQ(line.style, 7);
    GRFillAttr fill = get<GRFillAttr>(32);
    EXPECT_EQ(fill.colour1, 0);
    EXPECT_EQ(fill.colour2, 1);
    EXPECT_EQ(fill.type, 16);
    for (WORD id : {19, 20, 21, 22, 23, 27, 24, 25, 26})
        EXPECT_EQ(get<int32_t>(id), 1) << id;
    for (WORD id : {61, 28, 55})
        EXPECT_EQ(get<int32_t>(id), 0) << id;
}

// Sets each id, reads it into a buffer with a known filling, and checks both the value and how far
// the write went.
TEST_F(ViewPropsTest, ValuesRoundTripInTheirWidths) {
    struct Case {
        WORD id;
        GRParam value;
        size_t width;
        int64_t back; // read back, sign-extended from its width
    } cases[] = {
        {4, 3, 4, 3},
        {5, 2, 4, 2},
        {6, -12, 2, -12},
        {7, 77, 4, 77},
        {8, 2, 1, 2},
        {10, 1, 4, 1},
        {11, 5, 4, 5},
        {12, 1, 1, 1},
        {13, 9, 1, 9},
        {14, 20, 4, 20},
        {15, 30, 4, 30},
        {16, 2, 4, 2},
        {17, 3, 4, 3},
        {18, 0x4000123, 4, 0x4000123},
        {29, 0x0ABC, 2, 0x0ABC},
        {33, 4, 4, 4},
        {35, 0x4000000, 4, 0x4000000},
        {38, -5, 4, -5},
        {39, 250, 2, 250},
        {40, 8, 4, 8},
        {52, 0x4112233, 4, 0x4112233},
        {53, 7, 4, 7},
        {54, 20, 1, 20},
        {56, 2, 4, 2},
        {57, 64, 4, 64},
        {58, 1234567, 8, 1234567},
        {41, 3, 1, 1},
        {42, 1, 1, 1},
        {43, 0xFF, 4, 1},
        {45, 1, 4, 1},
        {22, 0, 4, 0},
        {28, 1, 4, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewSetProp(&m_view, c.id, c.value), 1) << c.id;
        BYTE buffer[16];
        // The filling makes an overlong write visible. The widest value here takes 8 of the 16
        // bytes, so there is always a byte after it to check.
        std::memset(buffer, 0xAA, sizeof buffer);
        ASSERT_EQ(ViewGetProp(&m_view, c.id, buffer), 1) << c.id;
        int64_t got = 0;
        switch (c.width) {
        case 1:
            got = buffer[0];
            break;
        case 2: {
            int16_t v;
            std::memcpy(&v, buffer, 2);
            // Only the shadow distance is signed among the 16-bit ids; the others are widened
            // without sign.
            got = c.id == 6 ? v : uint16_t(v);
            break;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, buffer, 4);
            got = v;
            break;
        }
        default: {
            int64_t v;
            std::memcpy(&v, buffer, 8);
            got = v;
            break;
        }
        }
        // For the on/off ids the value read back differs from the one set, since only bit 0
        // counts: 3 and 0xFF both come back as 1.
        EXPECT_EQ(got, c.back) << c.id;
        EXPECT_EQ(buffer[c.width], 0xAA) << "wrote past its width: " << c.id;
    }
    // The flag bits and the flag word are one store.
    ViewSetProp(&m_view, 29, 0);
    // With the word cleared first, setting one flag id must leave precisely its bit in the word.
    ViewSetProp(&m_view, 20, 1);
    EXPECT_EQ(get<WORD>(29), VIEW_FLAG_PAINT_OBJECTS);
    EXPECT_TRUE(ViewFlag(&m_view, 20));
    EXPECT_FALSE(ViewFlag(&m_view, 21));
}

// Covers ids that can only be set, the one that can only be read, and ids that neither side knows.
TEST_F(ViewPropsTest, OneSidedAndUnknownIds) {
    BYTE buffer[8];
    std::memset(buffer, 0x5C, sizeof buffer);
    for (WORD id : {36, 49, 50, 51, 60, 0, 63, 200})
        EXPECT_EQ(ViewGetProp(&m_view, id, buffer), 0) << id;
    // A refused read must leave the caller's buffer as it was.
    for (BYTE b : buffer)
        EXPECT_EQ(b, 0x5C);
    for (WORD id : {36, 62, 0, 63})
        EXPECT_EQ(ViewSetProp(&m_view, id, 1), 0) << id;
    // The loop above tried to store 1 under id 62; the field must still be 0.
    EXPECT_EQ(m_view.value62, 0);
    // Set-only ids accept 0 as well: it clears the name and the excluded object, and switches the
    // two flags off.
    for (WORD id : {49, 50, 51, 60})
        EXPECT_EQ(ViewSetProp(&m_view, id, 0), 1) << id;
    // Written straight into the view, as no id can set it.
    m_view.value62 = 99;
    EXPECT_EQ(get<GRParam>(62), 99);
}

TEST_F(ViewPropsTest, RecordsStringsAndToggles) {
    // In member order: snap 1, shown 1, value13 3, layer 1, spacing 50 by 60, dots 2 by 3, then
    // the colour. The single ids read below must pick out these same values.
    ViewGridRecord grid{1, 1, 3, 1, 50, 60, 2, 3, 0x4000001};
    ASSERT_EQ(ViewSetProp(&m_view, 9, reinterpret_cast<GRParam>(&grid)), 1);
    EXPECT_EQ(get<int32_t>(10), 1);
    EXPECT_EQ(get<int32_t>(15), 60);
    EXPECT_EQ(get<BYTE>(12), 1);
    ViewGridRecord back = get<ViewGridRecord>(9);
    // Comparing bytes works because the packed record has no padding.
    EXPECT_EQ(std::memcmp(&back, &grid, sizeof grid), 0);

    GRRect frame{1, 20, 30, 4};
    ViewSetProp(&m_view, 48, reinterpret_cast<GRParam>(&frame));
    GRRect f = get<GRRect>(48);
    EXPECT_EQ(f.top, 20);
    EXPECT_EQ(f.right, 30);
    ViewConstraintLine line{0.5, 3, 4};
    ViewSetProp(&m_view, 44, reinterpret_cast<GRParam>(&line));
    EXPECT_EQ(get<ViewConstraintLine>(44).angle, 0.5);
    GRFillAttr fill{5, 6, 20};
    ViewSetProp(&m_view, 32, reinterpret_cast<GRParam>(&fill));
    EXPECT_EQ(m_view.defaultFill.type, 20);
    EXPECT_EQ(ViewSetProp(&m_view, 31, 0), 0); // no record: refused

    std::string longName(200, 'n');
    ViewSetProp(&m_view, 49, reinterpret_cast<GRParam>(longName.c_str()));
    // The long name is cut so that the terminator still fits in the field.
    EXPECT_EQ(std::strlen(m_view.name), VIEW_NAME_SIZE - 1);
    ViewSetProp(&m_view, 49, reinterpret_cast<GRParam>("page"));
    EXPECT_STREQ(m_view.name, "page");

    EXPECT_EQ(get<int32_t>(59), 0);
    ViewSetProp(&m_view, 59, 0); // inverts whatever the value
    EXPECT_EQ(get<int32_t>(59), 1);
    ViewSetProp(&m_view, 59, 1);
    EXPECT_EQ(get<int32_t>(59), 0);
}

TEST_F(ViewPropsTest, CrosshairDrawsOnlyOnAChange) {
    // The handle is not a real window; it only has to be non-null to get past the check in
    // setCrosshair.
    m_view.window = reinterpret_cast<HWND>(1); // no DC: the toggles are counted
    m_view.mouseLog = GRPoint{5, 6};
    // The crosshair is off by default, so this is no change and must not draw. A stray draw would
    // flip crosshairShown to true.
    ViewSetProp(&m_view, 30, 0);
    EXPECT_FALSE(m_view.crosshairShown);
    ViewSetProp(&m_view, 30, 1);
    EXPECT_TRUE(m_view.crosshairShown);
    EXPECT_EQ(m_view.crosshairPoint.x, 5);
    ViewSetProp(&m_view, 30, 1); // unchanged: nothing drawn
    EXPECT_TRUE(m_view.crosshairShown);
    ViewSetProp(&m_view, 30, 0);
    EXPECT_FALSE(m_view.crosshairShown);
    EXPECT_EQ(get<int32_t>(30), 0);
}

// Follows the brush through both ways of changing the bitmap: the property, which makes a new
// brush each time, and the saved block, which keeps it while the bitmap is the same.
TEST_F(ViewPropsTest, PatternBrushFollowsTheBitmapAndTheSavedBlock) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
    ASSERT_NE(bitmap, nullptr);
    ViewSetProp(&m_view, 37, reinterpret_cast<GRParam>(bitmap));
    HBRUSH first = m_view.patternBrush;
    ASSERT_NE(first, nullptr);
    ViewSetProp(&m_view, 37, reinterpret_cast<GRParam>(bitmap));
    EXPECT_NE(m_view.patternBrush, nullptr); // made again, the old one deleted

    ViewPropBlock saved{};
    ViewGetPropBlock(&m_view, &saved);
    HBRUSH kept = m_view.patternBrush;
    // One setting inside the options and one outside them, so that the restore is checked for both
    // parts of the block.
    ViewSetProp(&m_view, 34, 0x4000000);
    ViewSetProp(&m_view, 4, 9);
    ViewSetPropBlock(&m_view, &saved);
    EXPECT_EQ(m_view.patternBrush, kept); // same bitmap: the brush stays
    EXPECT_EQ(get<uint32_t>(34), 0x4FFFFFFu);
    EXPECT_EQ(get<int32_t>(4), 1);

    // Restoring a block without a bitmap must drop the brush, and restoring one with the bitmap
    // must make it again.
    saved.options.patternBitmap = nullptr;
    ViewSetPropBlock(&m_view, &saved);
    EXPECT_EQ(m_view.patternBrush, nullptr);
    saved.options.patternBitmap = bitmap;
    ViewSetPropBlock(&m_view, &saved);
    EXPECT_NE(m_view.patternBrush, nullptr);
    ViewSetProp(&m_view, 37, 0);
    EXPECT_EQ(m_view.patternBrush, nullptr);
    // The view never deletes the bitmap, so the test does, after the brush made from it is gone.
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(ViewRecordFields, FirstByteAndTheValueAfterNineBytes) {
    BYTE record[16];
    for (int i = 0; i < 16; ++i)
        record[i] = BYTE(0xA0 + i);
    uint32_t value = 0;
    ASSERT_EQ(ViewGetRecordField(record, 1, &value), 1);
    EXPECT_EQ(value, 0xA0u);
    ASSERT_EQ(ViewGetRecordField(record, 2, &value), 1);
    // Bytes 9 to 12 hold A9 to AC, and the lowest address gives the lowest byte.
    EXPECT_EQ(value, 0xACABAAA9u);

    ASSERT_EQ(ViewSetRecordField(record, 1, 0x1234), 1);
    ASSERT_EQ(ViewSetRecordField(record, 2, 0x01020304), 1);
    // Only bytes 0 and 9 to 12 differ from the original filling, which shows that the bytes around
    // the fields are left alone.
    const BYTE expected[16] = {0x34, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                               0xA8, 0x04, 0x03, 0x02, 0x01, 0xAD, 0xAE, 0xAF};
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);

    // Unknown field numbers on a full record, then known fields on records too short for them; 12
    // bytes is one short of what field 2 needs.
    struct Case {
        size_t size;
        int field;
    } refused[] = {{16, 0}, {16, 3}, {16, -1}, {0, 1}, {12, 2}, {0, 2}};
    for (const Case& c : refused) {
        // A refused read has to leave this value standing.
        value = 77;
        std::span<BYTE> r(record, c.size);
        EXPECT_EQ(ViewGetRecordField(r, c.field, &value), 0) << c.size << " " << c.field;
        EXPECT_EQ(value, 77u);
        EXPECT_EQ(ViewSetRecordField(r, c.field, 5), 0) << c.size << " " << c.field;
    }
    // None of the refused writes of 5 may have reached the record.
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    EXPECT_EQ(ViewGetRecordField(record, 1, nullptr), 0);
}

} // namespace
