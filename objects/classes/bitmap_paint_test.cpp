// Painting bitmaps into a memory DC: stretch, palettes, crop, quarter
// turns, mirrors, transparency, inversion, tiling and the placeholder,
// checked by pixel; the screen's bands against the printer's full picture;
// and a page of bitmaps read from records against its reference picture.
#include "objects/classes/bitmap_test_support.h"

#include "objects/core/object_api.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace bmptest;

namespace {

// The colour library: placeholders draw in colour 282.
std::vector<uint32_t> colourLibrary() {
    std::vector<uint32_t> c(GR_COLOR_LIB_SIZE, 0xFFFFFF);
    c[0] = 0x000000;
    c[282] = 0x808080;
    return c;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                   kBlack = 0;

class BitmapPaintTest : public BitmapTest {
protected:
    void SetUp() override {
        BitmapTest::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight);
        m_port = GPCreate(m_heap, dc(), dc(), m_colours.data(), WORD(m_colours.size()), nullptr,
                          nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        m_view.port = m_port;
        ViewSetDC(&m_view, dc());
        // Logical units with y upward: (x, y) lands on pixel (x, height - 1 - y).
        SetMapMode(dc(), MM_ANISOTROPIC);
        SetWindowExtEx(dc(), kWidth, kHeight, nullptr);
        SetViewportExtEx(dc(), kWidth, -kHeight, nullptr);
        SetViewportOrgEx(dc(), 0, kHeight - 1, nullptr);
    }
    void TearDown() override {
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_port);
        m_canvas.reset();
        BitmapTest::TearDown();
    }
    HDC dc() const { return m_canvas->dc(); }
    void paint(GRObject* o) {
        GRObjBounds(&m_ctx, o, &o->bounds);
        GRPaint(&m_ctx, o, 0);
        m_shot = m_canvas->image();
    }
    // The colour at logical (x, y) of the last paint, as 0xRRGGBB.
    uint32_t px(int x, int y) const { return m_shot.at(x, kHeight - 1 - y) & 0xFFFFFF; }
    // A picture placed at (left, top) - (right, bottom), logical units.
    GRObject* place(const Dib& d, int left, int top, int right, int bottom) {
        return readRecord(newForm(headerFor(d, frameAt(left, top, right, bottom, d)), d, true),
                          IO_VERSION_10_4);
    }

    static constexpr int kWidth = 240;
    static constexpr int kHeight = 180;
    std::vector<uint32_t> m_colours = colourLibrary();
    std::unique_ptr<gditest::Canvas> m_canvas;
    GPPort* m_port = nullptr;
    testkit::Image m_shot;
};

// Four columns red, green, blue, white over a top row and a black bottom row.
Dib quadrants() {
    return makeDib(4, 2, 24, [](int x, int y) {
        static constexpr uint32_t top[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        return y == 0 ? top[x] : 0u;
    });
}

TEST_F(BitmapPaintTest, StretchesEveryPixelIntoItsBlock) {
    paint(place(quadrants(), 20, 120, 180, 40)); // 40 x 40 per image pixel
    EXPECT_EQ(px(40, 100), kRed);
    EXPECT_EQ(px(100, 100), kGreen);
    EXPECT_EQ(px(140, 100), kBlue);
    EXPECT_EQ(px(170, 100), kWhite);
    EXPECT_EQ(px(30, 50), kBlack);
    EXPECT_EQ(px(10, 100), kWhite); // outside the placement
    EXPECT_EQ(px(100, 130), kWhite);
}

TEST_F(BitmapPaintTest, PaintsFollowRowsWrittenLaterAndCopiesOutliveTheOriginal) {
    GRObject* original = place(quadrants(), 20, 120, 180, 40);
    paint(original);
    ASSERT_EQ(px(40, 100), kRed);
    // The top row rewritten blue after a paint (the file's rows count from
    // the top).
    const BYTE top[12] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    ASSERT_EQ(GRBmpWriteRows(original, 0, 12, top), 0);
    paint(original);
    EXPECT_EQ(px(40, 100), kBlue);
    EXPECT_EQ(px(30, 50), kBlack);
    GRObject* copy = reinterpret_cast<GRObject*>(GRSendMsg(GRM_CLONE, &m_ctx, original, 0, 0));
    ASSERT_NE(copy, nullptr);
    GRDeleteObject(original);
    m_canvas->clear(RGB(255, 255, 255));
    paint(copy);
    EXPECT_EQ(px(140, 100), kBlue);
    EXPECT_EQ(px(30, 50), kBlack);
    GRDeleteObject(copy);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BitmapPaintTest, PaletteImagesDrawTheirColourTables) {
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        m_canvas->clear(RGB(255, 255, 255));
        const Dib d = makeDib(2, 1, bits, [](int x, int) { return uint32_t(x); });
        GRObject* o = place(d, 0, 60, 100, 10);
        paint(o);
        const RGBQUAD c0 = d.colours[0], c1 = d.colours[1];
        EXPECT_EQ(px(20, 30), uint32_t(c0.rgbRed) << 16 | c0.rgbGreen << 8 | c0.rgbBlue);
        EXPECT_EQ(px(80, 30), uint32_t(c1.rgbRed) << 16 | c1.rgbGreen << 8 | c1.rgbBlue);
        // Brightness lifts the table of palette pictures (not of one-bit ones).
        GRSetAttr(o, 76, bits == 1 ? 0 : 5);
        paint(o);
        auto lift = [&](BYTE v) { return uint32_t(bits == 1 ? v : std::min(255, v + 254)); };
        EXPECT_EQ(px(20, 30), lift(c0.rgbRed) << 16 | lift(c0.rgbGreen) << 8 | lift(c0.rgbBlue));
        GRDeleteObject(o);
    }
}

TEST_F(BitmapPaintTest, CropShowsOnlyThePartCropped) {
    // Top half red, bottom half blue; cropped to its upper half.
    const Dib d = makeDib(10, 10, 24, [](int, int y) { return y < 5 ? 0xFF0000u : 0x0000FFu; });
    GRObject* o = place(d, 10, 110, 110, 10);
    GRBmpSetCrop(o, 0, 0, 10, 5);
    paint(o);
    EXPECT_EQ(px(60, 100), kRed);
    EXPECT_EQ(px(60, 65), kRed);
    EXPECT_EQ(px(60, 55), kWhite); // the placement shrank to the crop
    // The printer path shows the same.
    m_canvas->clear(RGB(255, 255, 255));
    GRBmpPaintImage(dc(), o, GR_PAINT_PRINTER);
    m_shot = m_canvas->image();
    EXPECT_EQ(px(60, 100), kRed);
    EXPECT_EQ(px(60, 65), kRed);
    EXPECT_EQ(px(60, 55), kWhite);
}

TEST_F(BitmapPaintTest, QuarterTurnsAndMirrors) {
    // A 2 x 1 picture: red on the left, blue on the right, placed 100 x 50.
    const Dib d = makeDib(2, 1, 24, [](int x, int) { return x == 0 ? 0xFF0000u : 0x0000FFu; });
    struct Case {
        double radians;
        uint32_t mirror;
        uint32_t top, bottom, left, right;
    };
    const double quarter = M_PI / 2;
    const Case cases[] = {
        {0, 0, 0, 0, kRed, kBlue},         {quarter, 0, kBlue, kRed, 0, 0},
        {-quarter, 0, kRed, kBlue, 0, 0},  {2 * quarter, 0, 0, 0, kBlue, kRed},
        {0, GR_MIRROR_ROWS, 0, 0, kBlue, kRed}, {quarter, GR_MIRROR_FLIP, kRed, kBlue, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radians << " mirror " << c.mirror);
        m_canvas->clear(RGB(255, 255, 255));
        GRObject* o = place(d, 70, 115, 170, 65); // centre (120, 90)
        GRPoint centre{120, 90};
        GRSendMsg(GRM_ROTATE, &m_ctx, o, reinterpret_cast<GRParam>(&centre),
                  reinterpret_cast<GRParam>(&c.radians));
        GRBmpEntry(o)->mirrorBits = c.mirror;
        for (int mode : {GR_PAINT_SCREEN, GR_PAINT_PRINTER}) {
            m_canvas->clear(RGB(255, 255, 255));
            if (mode == GR_PAINT_SCREEN)
                paint(o);
            else {
                GRBmpPaintImage(dc(), o, mode);
                m_shot = m_canvas->image();
            }
            if (c.top) {
                // Turned: 50 wide, 100 high about the centre.
                EXPECT_EQ(px(120, 130), c.top) << mode;
                EXPECT_EQ(px(120, 50), c.bottom) << mode;
                EXPECT_EQ(px(80, 90), kWhite) << mode;
            } else {
                EXPECT_EQ(px(90, 90), c.left) << mode;
                EXPECT_EQ(px(150, 90), c.right) << mode;
                EXPECT_EQ(px(120, 125), kWhite) << mode;
            }
        }
        GRDeleteObject(o);
    }
}

TEST_F(BitmapPaintTest, TransparentAndInvertedMonochrome) {
    // Black on the left half, white on the right, over a green background.
    Dib d = makeDib(8, 1, 1, [](int x, int) { return x < 4 ? 0u : 1u; });
    d.colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    struct Case {
        int transparent, inverted;
        uint32_t left, right;
    };
    for (Case c : {Case{0, 0, kBlack, kWhite}, Case{1, 0, kBlack, kGreen},
                   Case{0, 1, kWhite, kBlack}, Case{1, 1, kGreen, kBlack}}) {
        m_canvas->clear(RGB(0, 255, 0));
        GRObject* o = place(d, 40, 100, 200, 60);
        GRSetAttr(o, 99, c.inverted);
        GRSetAttr(o, 98, c.transparent);
        paint(o);
        EXPECT_EQ(px(60, 80), c.left) << c.transparent << c.inverted;
        EXPECT_EQ(px(180, 80), c.right) << c.transparent << c.inverted;
        GRDeleteObject(o);
    }
}

TEST_F(BitmapPaintTest, TilingFillsTheFrameWithCopies) {
    GRObject* o = place(quadrants(), 0, 21, 40, 1); // 10 x 10 per pixel
    GRImageEntry* e = GRBmpEntry(o);
    e->fillFlags = GR_FILL_TILE;
    e->frame = GRRect{10, 170, 205, 70};
    paint(o);
    // Copies from the frame's corner on; the last column reaches past it.
    EXPECT_EQ(px(15, 165), kRed);
    EXPECT_EQ(px(55, 165), kRed);
    EXPECT_EQ(px(65, 165), kGreen);
    EXPECT_EQ(px(207, 155), kBlack); // the fifth column reaches past the frame
    EXPECT_EQ(px(215, 155), kWhite); // and is the last
    EXPECT_EQ(px(15, 72), kBlack);   // five rows fill the frame's height
    EXPECT_EQ(px(15, 65), kWhite);
    EXPECT_EQ(px(15, 155), kBlack);
    EXPECT_EQ(px(15, 145), kRed);
    EXPECT_EQ(px(5, 165), kWhite);
}

TEST_F(BitmapPaintTest, BandsOfLargePicturesMatchTheFullPicture) {
    // 300 x 250 at 8 bits paints in several bands on the screen.
    const Dib d = makeDib(300, 250, 8, [](int x, int y) { return uint32_t((x / 9 + y / 7) & 0xFF); });
    GRObject* o = place(d, 5, 175, 235, 5);
    paint(o);
    const testkit::Image screen = m_shot;
    m_canvas->clear(RGB(255, 255, 255));
    GRBmpPaintImage(dc(), o, GR_PAINT_PRINTER);
    const testkit::Image printer = m_canvas->image();
    // Both sample nearest pixels; they may round a boundary apart.
    EXPECT_LT(testkit::countDifferences(screen, printer, 0), kWidth * kHeight / 20);
    EXPECT_NE(px(120, 90), kWhite);
}

TEST_F(BitmapPaintTest, MissingImagesPaintAPlaceholder) {
    GRBmpHeaderRec linked;
    linked.kind = GR_BMP_LINKED;
    linked.name = "C:\\PICTURES\\GONE.BMP";
    linked.frame.left = 20;
    linked.frame.top = 150;
    linked.frame.right = 220;
    linked.frame.bottom = 30;
    GRObject* o = readRecord(shortRec(67, bytesOf(GRBmpFormatHeaderRec(linked))), IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    paint(o);
    long marked = 0;
    for (int x = 20; x < 220; ++x)
        marked += px(x, 150) == 0x808080 || px(x, 149) == 0x808080;
    EXPECT_GT(marked, 150); // the frame's top edge
    EXPECT_NE(px(120, 90), kWhite); // the diagonals cross in the middle
}

std::string pageBytes() {
    std::string page;
    const Dib photo = makeDib(64, 48, 24, [](int x, int y) {
        return uint32_t(x * 4) | uint32_t(y * 5) << 8 | uint32_t(255 - x * 2 - y) << 16;
    });
    page += newForm(headerFor(photo, frameAt(5, 175, 105, 100, photo)), photo, true);
    const Dib rings = makeDib(40, 40, 8, [](int x, int y) {
        return uint32_t(((x - 20) * (x - 20) + (y - 20) * (y - 20)) / 16);
    });
    GRBmpHeaderRec r = headerFor(rings, frameAt(115, 175, 235, 100, rings));
    r.frame.rotation = 90;
    r.frame.left = 135;
    r.frame.right = 210;
    r.frame.top = 195;
    r.frame.bottom = 80;
    r.contrast = 2;
    page += newForm(r, rings, true);
    const Dib mono = makeDib(33, 17, 1, [](int x, int y) { return uint32_t((x ^ y) & 1 || x % 5 == 0); });
    GRBmpHeaderRec m = headerFor(mono, frameAt(5, 90, 105, 5, mono));
    m.ropCode = 1;
    page += newForm(m, mono, true);
    const Dib nib = makeDib(9, 9, 4, [](int x, int y) { return uint32_t((x + y) & 15); });
    GRBmpHeaderRec n = headerFor(nib, frameAt(120, 90, 230, 10, nib));
    n.frame.mirrored = 1;
    n.frame.cropLeft = 2;
    n.frame.cropRight = 8;
    n.sharpness = -3;
    page += newForm(n, nib, true);
    return page;
}

TEST_F(BitmapPaintTest, PageMatchesItsReferencePicture) {
    m_canvas->clear(RGB(0, 200, 200));
    int objects = readAll(pageBytes());
    EXPECT_EQ(objects, 4);
    for (GRObject* o : backToFront())
        paint(o);
    auto image = testkit::snapshotDC(dc());
    ASSERT_TRUE(image.has_value());
    if (std::getenv("PGT_UPDATE_SNAPSHOTS")) {
        // The page is also a seed of the object reader's fuzz target.
        std::filesystem::path seed = testkit::referencePath(__FILE__, "fuzz/bitmap_page.bin");
        std::ofstream(seed, std::ios::binary) << char(0) << pageBytes();
        // And the old form of two pictures (first byte: version 9.4).
        const Dib a = stripesDib(70, 70, 8), b = noiseDib(9, 5, 24);
        std::ofstream(testkit::referencePath(__FILE__, "fuzz/bitmap_old_form.bin"),
                      std::ios::binary)
            << char(1) << oldForm(headerFor(a, frameAt(0, 70, 70, 1, a)), a)
            << oldForm(headerFor(b, frameAt(5, 9, 30, 2, b)), b);
    }
    EXPECT_TRUE(testkit::matchesReference(*image, __FILE__, "bitmap_page_reference.png"));
}

} // namespace
