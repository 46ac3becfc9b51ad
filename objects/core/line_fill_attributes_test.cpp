// Line and fill records and the style flag word by attribute id, line
// widths, colour maps and gradient pairs.
#include "objects/core/object_api.h"
#include "objects/core/object_test_fixture.h"

namespace {

TEST(LineFillAttributes, StyleByteFieldsAreSetInPlace) {
    GRLineAttr line{7, 2, 0xE1, 0x55};
    struct Step {
        WORD id;
        GRParam value;
        BYTE style;
    };
    for (Step s : {Step{5, 3, 0xE3}, Step{4, 1, 0xD3}, Step{3, 0, 0x13}, Step{5, 0x1F, 0x1F}}) {
        ASSERT_EQ(GRSetLineFillAttr(s.id, nullptr, &line, nullptr, s.value), 1);
        EXPECT_EQ(line.style, s.style) << s.id;
    }
    EXPECT_EQ(line.extra, 0x55);
    ASSERT_EQ(GRSetLineFillAttr(6, nullptr, &line, nullptr, 0x42), 1);
    EXPECT_EQ(line.style, 0x42);
    EXPECT_EQ(line.extra, 0); // the whole byte clears the fifth one
}

TEST(LineFillAttributes, EveryIdReadsBackWhatWasSet) {
    GRLineAttr line{};
    GRFillAttr fill{};
    WORD flags = 0;
    struct Case {
        WORD id;
        GRParam set;
        int32_t get;
    };
    for (Case c :
         {Case{1, 300, 300}, Case{2, 12, 12}, Case{3, 2, 2}, Case{4, 3, 3}, Case{5, 9, 9},
          Case{9, 500, 500}, Case{10, 2, 2}, Case{13, 17, 17}, Case{42, 2, 2},
          Case{43, 0x1FF, 0x1FF}, Case{44, 3, 1}, Case{44, 5, 5}, Case{45, 0x2FF0, 0x2FF0}}) {
        ASSERT_EQ(GRSetLineFillAttr(c.id, &fill, &line, &flags, c.set), 1) << c.id;
        int32_t got = -1;
        ASSERT_EQ(GRGetLineFillAttr(c.id, &fill, &line, &flags, &got), 1) << c.id;
        EXPECT_EQ(got, c.get) << c.id;
    }
    WORD word = 0x1234;
    ASSERT_EQ(GRSetLineFillAttr(46, &fill, &line, &flags, reinterpret_cast<GRParam>(&word)), 1);
    EXPECT_EQ(flags, 0x1234);

    GRLineAttr record{9, 3, 0x05, 0};
    ASSERT_EQ(GRSetLineFillAttr(8, &fill, &line, &flags, reinterpret_cast<GRParam>(&record)), 1);
    GRLineAttr back{};
    ASSERT_EQ(GRGetLineFillAttr(8, &fill, &line, &flags, &back), 1);
    EXPECT_EQ(back.colour, 9);
    EXPECT_EQ(back.style, 0x05);
}

TEST(LineFillAttributes, UnknownIdsAndMissingRecordsAreRefused) {
    GRLineAttr line{};
    int32_t out = 0;
    for (WORD id : {WORD{0}, WORD{7}, WORD{11}, WORD{47}, WORD{1000}}) {
        EXPECT_EQ(GRSetLineFillAttr(id, nullptr, &line, nullptr, 1), 0) << id;
        EXPECT_EQ(GRGetLineFillAttr(id, nullptr, &line, nullptr, &out), 0) << id;
    }
    EXPECT_EQ(GRSetLineFillAttr(9, nullptr, &line, nullptr, 1), 0);  // no fill record
    EXPECT_EQ(GRSetLineFillAttr(45, nullptr, &line, nullptr, 1), 0); // no flag word
}

TEST(LineFillAttributes, ListsTouchOnlyTheNineIds) {
    WORD ids[GR_LINE_FILL_ID_COUNT];
    ASSERT_EQ(GRLineFillAttrIds(ids), 9);
    EXPECT_EQ((std::vector<WORD>(ids, ids + 9)), (std::vector<WORD>{3, 4, 6, 1, 5, 2, 9, 10, 13}));
    EXPECT_EQ(GRIsLineFillAttr(1000), 0);
    EXPECT_EQ(GRIsLineFillAttr(45), 0);

    GRLineAttr line{};
    GRFillAttr fill{};
    const WORD setIds[] = {1, 8, 45, 13};
    const int32_t values[] = {5, 1, 0x77, 16};
    GRSetLineFillAttrs(4, &fill, &line, setIds, values);
    EXPECT_EQ(line.colour, 5);
    EXPECT_EQ(fill.type, 16);
    int32_t out[4] = {-1, -1, -1, -1};
    GRGetLineFillAttrs(4, &fill, &line, setIds, out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], -1); // a record id cannot land in a value slot
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(out[3], 16);
}

TEST(LineFillAttributes, LineWidthsAndInflation) {
    ViewContext view{};
    view.lineUnit = 12;
    EXPECT_EQ(GRLineWidth(&view, 255), 12);
    EXPECT_EQ(GRLineWidth(&view, 0), 12);
    EXPECT_EQ(GRLineWidth(&view, 3), 36);
    EXPECT_EQ(GRHasLineWidth(&view, 254), 1);
    EXPECT_EQ(GRHasLineWidth(&view, 255), 0);

    GRContext ctx{};
    ctx.view = &view;
    GRRect r{0, 100, 100, 0};
    EXPECT_EQ(GRInflateByLine(&ctx, 3, &r), 18);
    EXPECT_EQ(r.left, -18);
    EXPECT_EQ(r.top, 118);
    EXPECT_EQ(r.right, 118);
    EXPECT_EQ(r.bottom, -18);
    GRRect same{0, 1, 1, 0};
    EXPECT_EQ(GRInflateByLine(&ctx, 255, &same), 0);
    EXPECT_EQ(same.top, 1);
}

TEST(ColourHelpers, MapIndexAndGradientPairs) {
    const WORD map[] = {2, 40, 41};
    EXPECT_EQ(GRMapIndex(map, 0), 40);
    EXPECT_EQ(GRMapIndex(map, 1), 41);
    EXPECT_EQ(GRMapIndex(map, 2), 2);
    EXPECT_EQ(GRMapIndex(nullptr, 9), 9);

    auto usage = std::make_unique<GRColorUsage>();
    GRAddColorPair(usage.get(), 5, 5);
    EXPECT_EQ(usage->pairCount, 1);
    GRAddColorPair(usage.get(), 7, 7); // equal colours count as found
    EXPECT_EQ(usage->pairCount, 1);
    GRAddColorPair(usage.get(), 1, 2);
    GRAddColorPair(usage.get(), 1, 2);
    GRAddColorPair(usage.get(), 2, 1);
    EXPECT_EQ(usage->pairCount, 3);
    for (int i = 0; i < 60; ++i)
        GRAddColorPair(usage.get(), 100 + i, 0);
    EXPECT_EQ(usage->pairCount, 63); // counting goes on past the 50 slots
    EXPECT_EQ(usage->pairs[49][0], 100 + 46);
}

} // namespace
