// Colour, line, point and header blocks inside object records, and what
// writing an object puts in the file.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_test_fixture.h"

#include "shell/record_stream_test_support.h"

using namespace streamtest;

namespace {

class FileFormsTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        m_view.lineUnit = 1;
        m_view.defaultLine = GRLineAttr{1, 2, 0xE1, 0};
        m_view.defaultFill = GRFillAttr{3, 4, 16};
        m_ctx.view = &m_view;
    }
    // Bytes that `write` puts into one record of type 600.
    template <class Write> std::string written(Write&& write, DWORD version = IO_VERSION_10_4) {
        IOStream* s = open("w.pgt", 24);
        EXPECT_NE(s, nullptr);
        if (s == nullptr)
            return {};
        IOSetVersion(s, version);
        write(s);
        IOClose(s, FALSE);
        return readFile(path("w.pgt"));
    }
    // A stream positioned inside one record holding `body`.
    IOStream* reading(const std::string& body) {
        IOStream* s = openBytes(shortRec(600, body));
        WORD type = 0;
        EXPECT_EQ(IOGetRecType(s, &type), 0);
        return s;
    }
    ViewContext m_view{};
    GRContext m_ctx{};
};

TEST_F(FileFormsTest, ColourAndLineBlocksNarrowOrWide) {
    GRFillAttr fill{300, 2, 16};
    GRLineAttr line{0x1234, 255, 0xE5, 0};
    struct Case {
        bool wide;
        std::string colour;
        std::string lineBlock;
    } cases[] = {
        {false, std::string("\x04\x2C\x02\x10", 4), std::string("\x04\x00\x05\x34", 4)},
        {true, std::string("\x06\x2C\x01\x02\x00\x10", 6), std::string("\x05\x00\x05\x34\x12", 5)},
    };
    for (const Case& c : cases) {
        m_view.wideColorBlocks = c.wide;
        EXPECT_EQ(written([&](IOStream* s) { GRWriteColorRec(&m_ctx, s, &fill); }), c.colour);
        EXPECT_EQ(written([&](IOStream* s) { GRWriteLineRec(&m_ctx, s, &line); }), c.lineBlock);
    }
    // The file colour map applies on the way out.
    const WORD map[] = {3, 0, 0, 9};
    m_view.fileColorMap = map;
    m_view.wideColorBlocks = false;
    GRFillAttr mapped{2, 5, 1};
    EXPECT_EQ(written([&](IOStream* s) { GRWriteColorRec(&m_ctx, s, &mapped); }),
              std::string("\x04\x09\x05\x01", 4));
}

TEST_F(FileFormsTest, ReadingBlocksKeepsDefaultsForUnknownSizes) {
    struct LineCase {
        std::string body;
        GRLineAttr expect;
    } lines[] = {
        {std::string("\x04\x00\x05\x07", 4), {7, 255, 0xE5, 0}},
        {std::string("\x05\x03\xF2\x34\x12", 5), {0x1234, 3, 0xE2, 0}},
        {std::string("\x02\x09", 2), {1, 2, 0xE1, 0}}, // unknown size: defaults
    };
    for (const LineCase& c : lines) {
        IOStream* s = reading(c.body);
        GRLineAttr got{};
        EXPECT_EQ(GRReadLineRec(&m_ctx, s, &got), 0);
        EXPECT_EQ(got.colour, c.expect.colour);
        EXPECT_EQ(got.width, c.expect.width);
        EXPECT_EQ(got.style, c.expect.style);
        IOClose(s, TRUE);
    }
    struct FillCase {
        std::string body;
        GRFillAttr expect;
    } fills[] = {
        {std::string("\x04\x2C\x02\x10", 4), {0x2C, 2, 16}},
        {std::string("\x06\x2C\x01\x02\x00\x11", 6), {300, 2, 17}},
        {std::string("\x05\x2C\x01\x02\x00", 5), {3, 4, 16}},
    };
    for (const FillCase& c : fills) {
        IOStream* s = reading(c.body);
        GRFillAttr got{};
        EXPECT_EQ(GRReadColorRec(&m_ctx, s, &got), 0);
        EXPECT_EQ(got.colour1, c.expect.colour1);
        EXPECT_EQ(got.colour2, c.expect.colour2);
        EXPECT_EQ(got.type, c.expect.type);
        IOClose(s, TRUE);
    }
    // A block cut short by the record's end is an error, not garbage.
    IOStream* s = reading(std::string("\x06\x2C", 2));
    GRFillAttr got{};
    EXPECT_NE(GRReadColorRec(&m_ctx, s, &got), 0);
    IOClose(s, TRUE);
}

TEST_F(FileFormsTest, PointsNarrowToSixteenBitsAndWidenBack) {
    const GRPoint points[] = {{1, -2}, {-32768, 32767}, {70000, 3}};
    std::string bytes = written([&](IOStream* s) { EXPECT_EQ(GRWritePoints(s, points, 3), 0); });
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\xFE\xFF", 4));

    IOStream* s = reading(bytes);
    GRPoint back[3] = {};
    ASSERT_EQ(GRReadPoints(s, back, 3), 0);
    EXPECT_EQ(back[0].x, 1);
    EXPECT_EQ(back[0].y, -2);
    EXPECT_EQ(back[1].x, -32768);
    EXPECT_EQ(back[1].y, 32767);
    EXPECT_EQ(back[2].x, static_cast<int16_t>(70000));
    IOClose(s, TRUE);

    BYTE packed[8];
    GRPoint again[2];
    EXPECT_EQ(GRPackPoints(packed, points, 2), packed + 8);
    EXPECT_EQ(GRUnpackPoints(packed, again, 2), packed + 8);
    EXPECT_EQ(again[1].x, -32768);
}

TEST_F(FileFormsTest, OldHeader) {
    EXPECT_EQ(written([](IOStream* s) { GRWriteOldHeader(s, 7); }), std::string("\x03\x07\x00", 3));
    for (auto [body, answer] : {std::pair{std::string("\x03\x07\x01", 3), -1},
                                std::pair{std::string("\x03\x07\x02", 3), 0}}) {
        IOStream* s = reading(body);
        EXPECT_EQ(GRReadOldHeader(s), answer);
        IOClose(s, TRUE);
    }
}

// A class that writes one record and reports two colour indices.
constexpr WORD kWriter = 37;
GRParam writerProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    switch (m) {
    case GRM_WRITE:
        return IOWriteRec(reinterpret_cast<IOStream*>(p1), 600, 1, "w");
    case GRM_GETCOLORS: {
        auto* out = reinterpret_cast<BYTE*>(p1);
        const BYTE indices[4] = {5, 0, 6, 0};
        std::memcpy(out, indices, 4);
        return 4;
    }
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

TEST_F(FileFormsTest, WriteToFileAddsColourIndicesOnlyBeforeVersionTen) {
    ASSERT_EQ(GRRegisterClass(kWriter, writerProc, 0, 0), 1);
    GRObject o{};
    GRInitHeader(&o, kWriter, &m_ctx, nullptr);
    std::string record = shortRec(600, "w");
    EXPECT_EQ(written([&](IOStream* s) { EXPECT_EQ(GRWriteToFile(&o, s, 0), 0); }, 0xA0004),
              record);
    EXPECT_EQ(written([&](IOStream* s) { EXPECT_EQ(GRWriteToFile(&o, s, 0), 0); }, 0x90000),
              record + shortRec(89, std::string("\x05\x00\x06\x00", 4)));
}

} // namespace
