// Painting a text block through the engine into a memory DC: a title and
// bulleted points at level 2 over a grey page, checked by pixel. Text and
// bullets share one colour table; bullets go through the graphics port.
#include "text_objects_test_fixture.h"

#include "objects/core/object_edit.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/port_text_fixture.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/port/text_path.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/code_page_record.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "text/engine/layout_boxes.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace textobjtest;

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr uint32_t kColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                 0xFFFFFF, 0x808080, 0x00FFFF, 0x000000};

struct LineInfo {
    RECT rect;
    int paraStart;
};

int collect(void* data, TEStyle*, const RECT& rect, int paraStart) {
    static_cast<std::vector<LineInfo>*>(data)->push_back({rect, paraStart});
    return 1;
}

class TextBlockPaint : public TextBlock {
protected:
    void SetUp() override {
        TextBlock::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight, kGrey);
        HDC c = m_canvas->dc();
        // Measured on the display at the text device resolution, one
        // logical unit a pixel.
        m_textDC = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        GPTextXform xform = FontDefaultTextXform(GetDeviceCaps(c, LOGPIXELSX));
        m_gp = GPCreate(m_heap, c, c, kColours, 8, nullptr, m_textDC, &xform);
        ASSERT_NE(m_gp, nullptr);
        GPSetDC(m_gp, c);
        m_view.port = m_gp;
        ViewSetDC(&m_view, c);
        // Logical units with y upward: (x, y) lands on pixel (x, height - y).
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kHeight, nullptr);
        TEPortRelease(&m_port);
        m_port.primaryDC = c;
        m_port.fixed = nullptr;
        m_port.colours = reinterpret_cast<const COLORREF*>(kColours);
        m_port.colourCount = 8;
        m_port.graphics = m_gp;
    }
    void TearDown() override {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        TEPortRelease(&m_port);
        m_port.primaryDC = m_dc;
        m_port.graphics = nullptr;
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_gp);
        if (m_textDC)
            DeleteDC(m_textDC);
        m_canvas.reset();
        TextBlock::TearDown();
    }
    static bool dark(uint32_t p) {
        return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
    }
    long darkIn(const testkit::Image& img, RECT r) const {
        long n = 0;
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(kHeight, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(kWidth, r.right); ++x)
                n += dark(img.at(x, y));
        return n;
    }
    std::unique_ptr<gditest::Canvas> m_canvas;
    HDC m_textDC = nullptr;
    GPPort* m_gp = nullptr;
};

TEST_F(TextBlockPaint, TheFrameSetsThePortsUnderlineOffsetFromThePreference) {
    testkit::TempRegistry registry;
    PrefResetRegistryCaches();
    HKEY key = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &key));
    RegCloseKey(key);
    ASSERT_TRUE(PrefPlayerKeySetDword(nullptr, "Constant Underline", 6));
    ASSERT_EQ(PrefLoad(), 1);
    GPSetUnderlineOffset(m_gp, 99);
    GRRect r{20, 140, 220, 100};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(GPGetUnderlineOffset(m_gp), 6);
    PrefFree();
    PrefResetRegistryCaches();
}

TEST_F(TextBlockPaint, TitleAndBulletedPoints) {
    GRStyleBlock style{GR_DEFAULT_FLAG_WORD, GRLineAttr{0, 1, 8, 0}, GRFillAttr{4, 4, 0}, 0, 0};
    GRRect r{20, 140, 220, 100};
    GRObject* o = TBCreate(&m_ctx, &r, &style);
    ASSERT_NE(o, nullptr);
    const char16_t text[] = u"Title<=<Level2>Point one<=Point two";
    TBReplaceText(&m_ctx, o, text, sizeof text / 2 - 1);
    TBFindLevelStyles(TBOf(o));
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 300, reinterpret_cast<GRParam>("DejaVu Sans")), 1);
    TBOf(o)->level = 6;
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 300, reinterpret_cast<GRParam>("DejaVu Sans")), 1);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 310, 16), 1);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 321, 5), 1);  // level 2 bullet
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 411, 16), 1); // its bullet lead
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    EXPECT_GE(b.top - b.bottom, 40); // three lines: the frame grew
    ASSERT_EQ(GRObjSendMsg(GRM_PAINT, o, 0, 0), 1);

    std::vector<LineInfo> lines;
    TEEnumLines(TBGetEngine(o), 2, 1, collect, &lines);
    ASSERT_EQ(lines.size(), 3u);
    testkit::Image img = m_canvas->image();
    auto device = [](const RECT& r, LONG left, LONG right) {
        return RECT{left, kHeight - r.top, right, kHeight - r.bottom};
    };
    // The title has text and no bullet: its first pixels are the "T".
    EXPECT_GT(darkIn(img, device(lines[0].rect, lines[0].rect.left, lines[0].rect.right)), 20);
    // Each point has its bullet left of its text and a gap between them.
    TELine* first = TELineFirst(*TBGetEngine(o));
    ASSERT_NE(first, nullptr);
    TELine* point = TELineNext(first);
    for (int i = 1; i <= 2; ++i, point = point ? TELineNext(point) : nullptr) {
        ASSERT_NE(point, nullptr);
        ASSERT_GT(point->bulletIndent, 4);
        LONG x0 = lines[i].rect.left;
        EXPECT_GT(darkIn(img, device(lines[i].rect, x0, x0 + point->bulletIndent - 4)), 3) << i;
        EXPECT_EQ(
            darkIn(img, device(lines[i].rect, x0 + point->bulletIndent + 1, x0 + point->x - 1)), 0)
            << i;
        EXPECT_GT(darkIn(img, device(lines[i].rect, x0 + point->x, lines[i].rect.right)), 20) << i;
    }
    EXPECT_EQ(first->bulletIndent, 0);
    // Nothing outside the frame is touched.
    RECT box{};
    m_canvas->count(kGrey, &box);
    EXPECT_GE(box.left, b.left);
    EXPECT_LE(box.right, b.right + 1);
    EXPECT_GE(box.top, kHeight - b.top);
    EXPECT_LE(box.bottom, kHeight - b.bottom + 1);
}

// Attribute 64 chooses the styles the next ones act on (6 every style, 1
// the title's, Level1); ids ending in 1 address the points' level 2.
TEST_F(TextBlockPaint, ATitledBulletedBlockPaintsItsLevelsOverThePage) {
    // Hollow and without a line: only the ink covers the page.
    GRStyleBlock style{GR_DEFAULT_FLAG_WORD, GRLineAttr{0, 1, 8, 0}, GRFillAttr{4, 4, 15}, 0, 0};
    GRRect r{10, 150, 230, 20};
    GRObject* o = TBCreate(&m_ctx, &r, &style);
    ASSERT_NE(o, nullptr);
    const char16_t text[] = u"Title<=<Level2>First point<=Second point<=Third";
    TBReplaceText(&m_ctx, o, text, sizeof text / 2 - 1);
    TBFindLevelStyles(TBOf(o));
    const std::pair<WORD, GRParam> attrs[] = {
        {64, 6},   {300, reinterpret_cast<GRParam>("DejaVu Sans")},
        {310, 14}, {350, 0}, // every style: black points
        {64, 1},   {310, 24},
        {350, 3}, // the title: larger and blue
        {321, 5},  {361, 1},
        {411, 8}, // the points' red bullet and its lead
    };
    for (const auto& [id, value] : attrs)
        ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, id, value), 1) << id;
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    ASSERT_EQ(GRObjSendMsg(GRM_PAINT, o, 0, 0), 1);

    std::vector<LineInfo> lines;
    TEEnumLines(TBGetEngine(o), 2, 1, collect, &lines);
    ASSERT_EQ(lines.size(), 4u);
    RECT frame{};
    TEGetBounds(TBGetEngine(o), &frame);
    testkit::Image img = m_canvas->image();
    auto count = [&](RECT d, auto&& test) {
        long n = 0;
        for (int y = std::max<LONG>(0, d.top); y < std::min<LONG>(kHeight, d.bottom); ++y)
            for (int x = std::max<LONG>(0, d.left); x < std::min<LONG>(kWidth, d.right); ++x)
                n += test(img.at(x, y));
        return n;
    };
    auto rgb = [](uint32_t p) {
        return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    };
    auto blue = [&](uint32_t p) {
        auto c = rgb(p);
        return c[2] > 200 && c[0] < 60 && c[1] < 60;
    };
    auto red = [&](uint32_t p) {
        auto c = rgb(p);
        return c[0] > 200 && c[1] < 60 && c[2] < 60;
    };
    auto grey = [](uint32_t p) { return (p & 0xFFFFFF) == 0x808080; };
    auto device = [](const RECT& r) {
        return RECT{r.left, kHeight - r.top, r.right, kHeight - r.bottom};
    };

    // The title takes its level's size and colour, not the points'.
    const RECT title = device(lines[0].rect);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GT(lines[0].rect.top - lines[0].rect.bottom,
                  lines[i].rect.top - lines[i].rect.bottom + 4)
            << i;
    EXPECT_GT(count(title, blue), 30);
    EXPECT_EQ(darkIn(img, title), 0);
    EXPECT_EQ(count(title, red), 0) << "no bullet at level 1";

    // Each point: a red bullet left of its text, above the baseline, and
    // black text after it.
    TELine* point = TELineNext(TELineFirst(*TBGetEngine(o)));
    for (size_t i = 1; i < lines.size(); ++i, point = point ? TELineNext(point) : nullptr) {
        ASSERT_NE(point, nullptr);
        const RECT line = device(lines[i].rect);
        const LONG textX = lines[i].rect.left + point->x;
        const RECT before{line.left, line.top, textX, line.bottom};
        EXPECT_GT(count(before, red), 6) << i;
        EXPECT_EQ(count(RECT{textX, line.top, line.right, line.bottom}, red), 0) << i;
        EXPECT_GT(darkIn(img, RECT{textX, line.top, line.right, line.bottom}), 20) << i;
        // Device row of the baseline: the engine's lines measure down from
        // the frame's top, the page up.
        const LONG baseline = kHeight - (frame.top - point->baseline);
        LONG topRed = kHeight, bottomRed = -1;
        for (int y = std::max<LONG>(0, line.top); y < std::min<LONG>(kHeight, line.bottom); ++y)
            for (int x = before.left; x < before.right; ++x)
                if (red(img.at(x, y))) {
                    topRed = std::min<LONG>(topRed, y);
                    bottomRed = std::max<LONG>(bottomRed, y);
                }
        EXPECT_LE(bottomRed, baseline) << i << ": the bullet sits on or above the baseline";
        EXPECT_LT(topRed, baseline - 3) << i << ": and reaches up into the line";
        // Between the bullet and the text lies the lead, and the page.
        LONG redRight = before.left;
        for (int y = std::max<LONG>(0, line.top); y < std::min<LONG>(kHeight, line.bottom); ++y)
            for (int x = before.left; x < before.right; ++x)
                if (red(img.at(x, y)))
                    redRight = std::max<LONG>(redRight, x);
        const RECT lead{redRight + 2, line.top, textX - 1, line.bottom};
        ASSERT_GT(lead.right - lead.left, 3) << i;
        EXPECT_EQ(count(lead, grey), (lead.right - lead.left) * (lead.bottom - lead.top)) << i;
    }

    // No box behind the text: inside the frame the page shows wherever
    // there is no ink, right of the lines and between them too.
    const RECT inside = device(RECT{b.left, b.top, b.right, b.bottom});
    EXPECT_EQ(count(inside, [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }), 0);
    const RECT right{inside.right - 40, inside.top, inside.right - 1, inside.bottom};
    EXPECT_EQ(count(right, grey), (right.right - right.left) * (right.bottom - right.top));

    EXPECT_TRUE(testkit::matchesReference(img, __FILE__, "text_block/titled_bullets.png"));
}

TEST_F(TextBlockPaint, AnEditedBlockPaintsItsEditArea) {
    // No frame line, a hollow fill: unedited, only the text shows.
    GRStyleBlock style{GR_DEFAULT_FLAG_WORD, GRLineAttr{0, 1, 8, 0}, GRFillAttr{4, 4, 15}, 0, 0};
    GRRect r{40, 120, 200, 60};
    GRObject* o = TBCreate(&m_ctx, &r, &style);
    ASSERT_NE(o, nullptr);
    GRObjSendMsg(GRM_SETATTR, o, 310, 16);
    TBReplaceText(&m_ctx, o, u"Edit", 4);
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    TBBeginEdit(o, 2);
    ASSERT_EQ(TBIsEditing(o), 1);
    m_canvas->clear(kGrey);
    ASSERT_EQ(GRObjSendMsg(GRM_PAINT, o, 0, 0), 1);
    const GRRect& e = TBOf(o)->editRect;
    // Inside the edit area, away from the text, the fill colour (white).
    COLORREF inside = m_canvas->at((e.left + e.right) / 2, kHeight - e.bottom - 3);
    EXPECT_EQ(inside, RGB(255, 255, 255));
    // Outside it the canvas is untouched.
    EXPECT_EQ(m_canvas->at(e.left - 10, kHeight - e.bottom + 10), kGrey);
    TBEndEdit(&m_ctx);
}

TEST_F(TextBlockPaint, TextShapeDrawsItsSymbolAroundTheText) {
    ASSERT_EQ(TBShapeRegister(), 1);
    GRRect r{60, 110, 180, 50};
    GRObject* o = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
    ASSERT_NE(o, nullptr);
    TBShapeOf(o)->symbol = 1;           // the ellipse
    GRObjSendMsg(GRM_SETATTR, o, 1, 0); // black outline
    GRObjSendMsg(GRM_SETATTR, o, 2, 3);
    GRObjSendMsg(GRM_SETATTR, o, 64, 6);
    GRObjSendMsg(GRM_SETATTR, o, 310, 12);
    GRRect frame{};
    double angle = 1;
    TBShapeFrame(&m_ctx, o, &frame, &angle);
    EXPECT_EQ(angle, 0.0);
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    // The symbol reaches beyond the text area on every side.
    EXPECT_LT(b.left, frame.left);
    EXPECT_GT(b.right, frame.right);
    ASSERT_EQ(GRObjSendMsg(GRM_PAINT, o, 0, 0), 1);
    ASSERT_GT(b.bottom, 0);
    ASSERT_LT(b.top, kHeight);
    testkit::Image img = m_canvas->image();
    // The outline passes through the middle of each side of its bounds.
    int midY = kHeight - (b.top + b.bottom) / 2;
    int midX = (b.left + b.right) / 2;
    EXPECT_GT(darkIn(img, RECT{b.left - 1, midY - 3, b.left + 4, midY + 3}), 0);
    EXPECT_GT(darkIn(img, RECT{b.right - 4, midY - 3, b.right + 1, midY + 3}), 0);
    EXPECT_GT(darkIn(img, RECT{midX - 3, kHeight - b.top - 1, midX + 3, kHeight - b.top + 4}), 0);
    // The corners of the bounds lie outside an ellipse.
    EXPECT_EQ(darkIn(img, RECT{b.left, kHeight - b.top, b.left + 8, kHeight - b.top + 8}), 0);
}

// A text shape's drag ghost is the outline of its symbol's bounds, turned
// by the ghost's rotation about their centre.
TEST_F(TextBlockPaint, ATextShapesGhostIsItsBoundsTurnedByTheGhostAngle) {
    ASSERT_EQ(TBShapeRegister(), 1);
    GRRect r{30, 90, 210, 70};
    GRObject* o = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
    ASSERT_NE(o, nullptr);
    TBShapeOf(o)->symbol = 1; // the ellipse
    // The view's feedback line, as a view sets it up.
    static GRLineAttr feedback{0xFFFE, 255, 0xE1, 0};
    m_view.feedbackLine = &feedback;
    GRObjSendMsg(GRM_SETATTR, o, 64, 6);
    GRObjSendMsg(GRM_SETATTR, o, 310, 8);
    GRParam flag = 0;
    auto* g = reinterpret_cast<GRObject*>(
        GRObjSendMsg(GRM_MAKEGHOST, o, 0, reinterpret_cast<GRParam>(&flag)));
    ASSERT_NE(TBShapeOf(g), nullptr);
    GRRect b{};
    GRObjBounds(&m_ctx, g, &b);
    ASSERT_GT(b.bottom, 0);
    ASSERT_LT(b.top, kHeight);
    ASSERT_GT(b.right - b.left, 3 * (b.top - b.bottom));
    int cx = (b.left + b.right) / 2, cy = kHeight - (b.top + b.bottom) / 2;
    int halfW = (b.right - b.left) / 2, halfH = (b.top - b.bottom) / 2;
    auto changed = [&](const testkit::Image& img, int x, int y) {
        long n = 0;
        for (int j = y - 2; j <= y + 2; ++j)
            for (int i = x - 2; i <= x + 2; ++i)
                n += i >= 0 && j >= 0 && i < kWidth && j < kHeight &&
                     (img.at(i, j) & 0xFFFFFF) != 0x808080;
        return n;
    };
    // Away from the handles: a quarter along the long sides.
    int quarterX = b.left + halfW / 2;
    ASSERT_EQ(GRDrawDragGhost(&m_ctx, g), 1);
    testkit::Image flat = m_canvas->image();
    EXPECT_GT(changed(flat, quarterX, kHeight - b.top), 0);
    EXPECT_EQ(changed(flat, cx + halfH, cy - halfW / 2), 0);

    m_canvas->clear(kGrey);
    double quarter = 1.5707963267948966;
    GRObjSendMsg(GRM_ROTATEGHOST, g, 0, reinterpret_cast<GRParam>(&quarter));
    ASSERT_EQ(GRDrawDragGhost(&m_ctx, g), 1);
    testkit::Image turned = m_canvas->image();
    // Upright now: the long sides stand at the centre plus and minus half
    // the height.
    EXPECT_EQ(changed(turned, quarterX, kHeight - b.top), 0);
    EXPECT_GT(changed(turned, cx + halfH, cy - halfW / 2), 0);
    EXPECT_GT(changed(turned, cx - halfH, cy + halfW / 2), 0);
    GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
    m_view.feedbackLine = nullptr;
}

// A graduated fill of the shape's own fill reports its band colours.
TEST_F(TextBlockPaint, ATextShapesGradientColoursAreCollected) {
    ASSERT_EQ(TBShapeRegister(), 1);
    GRRect r{60, 110, 180, 50};
    GRObject* o = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
    ASSERT_NE(o, nullptr);
    const struct {
        GRFillAttr fill;
        GRParam answer;
        bool bands;
    } cases[] = {
        {{1, 2, 17}, 1, true}, // blue to green
        {{1, 2, 32}, 1, true},
        {{1, 1, 17}, 0, false}, // one colour: nothing to step between
        {{1, 2, 16}, 0, false}, // solid
    };
    for (const auto& c : cases) {
        TBShapeOf(o)->fill = c.fill;
        auto usage = std::make_unique<GRColorUsage>();
        usage->mode = 2;
        EXPECT_EQ(
            GRSendMsg(GRM_COLLECTCOLORS, &m_ctx, o, 0, reinterpret_cast<GRParam>(usage.get())),
            c.answer)
            << int(c.fill.type);
        EXPECT_EQ(usage->colourCount > 2, c.bands) << int(c.fill.type);
    }
}

// Text the graphics port draws itself needs the string library for its
// conversions and the display's fonts: a private registry points the
// components at the build's root, and the port is made again once the
// fonts are known.
class TextBlockPathPaint : public TextBlockPaint {
protected:
    void SetUp() override {
        TextBlockPaint::SetUp();
        PrefResetRegistryCaches();
        ASSERT_EQ(PrefCreateRecord(), 1);
        ASSERT_NO_FATAL_FAILURE(useInstallRootCopy(m_install));
        ASSERT_EQ(IntlCreateFor(850), 1);
        HDC screen = GetDC(nullptr);
        FontInit(nullptr, m_heap, screen);
        ReleaseDC(nullptr, screen);
        GPDestroy(m_gp);
        HDC c = m_canvas->dc();
        GPTextXform xform = FontDefaultTextXform(GetDeviceCaps(c, LOGPIXELSX));
        m_gp = GPCreate(m_heap, c, c, kColours, 8, nullptr, m_textDC, &xform);
        ASSERT_NE(m_gp, nullptr);
        GPSetDC(m_gp, c);
        m_view.port = m_gp;
        m_port.graphics = m_gp;
    }
    void TearDown() override {
        TextBlockPaint::TearDown();
        FontTerm();
        IntlCloseSessions();
        AppSetLibraryLoader(nullptr);
        PrefFreeRecord();
        PrefResetRegistryCaches();
    }

    // A block of black DejaVu Sans on one line, given the U below as
    // record 85, sized by its bounds and painted.
    GRObject* paintOnPath(const char16_t* text, size_t count) {
        GRStyleBlock style{GR_DEFAULT_FLAG_WORD, GRLineAttr{0, 1, 8, 0}, GRFillAttr{4, 4, 15}, 0,
                           0};
        GRRect r{40, 140, 200, 110};
        GRObject* o = TBCreate(&m_ctx, &r, &style);
        if (!o)
            return nullptr;
        TBReplaceText(&m_ctx, o, text, count);
        TBFindLevelStyles(TBOf(o));
        TBOf(o)->level = 6;
        GRObjSendMsg(GRM_SETATTR, o, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
        GRObjSendMsg(GRM_SETATTR, o, 310, 14);
        GRObjSendMsg(GRM_SETATTR, o, 350, 0);
        TBSetWrapWidth(&m_ctx, o, 0); // one line, as a path's text is kept
        const std::string rec = uPathRecord();
        if (TBSetPath(o, reinterpret_cast<const BYTE*>(rec.data()), DWORD(rec.size())) != 1)
            return nullptr;
        GRRect b{};
        GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
        GRObjSendMsg(GRM_PAINT, o, 0, 0);
        return o;
    }

    // A U of three Bezier segments in record 85's file form: down the left
    // side, around the bottom, up the right side.
    static constexpr int kPoints[10][2] = {{40, 140}, {40, 110}, {40, 70},  {40, 40},   {40, 10},
                                           {200, 10}, {200, 40}, {200, 70}, {200, 110}, {200, 140}};
    static std::string uPathRecord() {
        std::string d;
        le16(d, 3);
        le32(d, 0); // a start factor of 0
        le32(d, 0);
        le32(d, 0);
        for (const auto& p : kPoints)
            classtest::pt(d, p[0], p[1]);
        d.append(22 + 24 * 3 - d.size(), '\0');
        return d;
    }
    // The point at t on segment s and the unit normal to the left of the
    // direction of travel there.
    struct Sample {
        double x, y, nx, ny;
    };
    static Sample at(int s, double t) {
        const int(*p)[2] = kPoints + 3 * s;
        const double u = 1 - t;
        const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
        const double d[4] = {-3 * u * u, 3 * u * u - 6 * u * t, 6 * u * t - 3 * t * t, 3 * t * t};
        Sample r{0, 0, 0, 0};
        double dx = 0, dy = 0;
        for (int i = 0; i < 4; ++i) {
            r.x += b[i] * p[i][0];
            r.y += b[i] * p[i][1];
            dx += d[i] * p[i][0];
            dy += d[i] * p[i][1];
        }
        const double len = std::hypot(dx, dy);
        r.nx = -dy / len;
        r.ny = dx / len;
        return r;
    }

    testkit::TempRegistry m_registry;
    testkit::TempDir m_install;
};

TEST_F(TextBlockPathPaint, TextOnAPathIsDrawnAlongItsPathNotInLines) {
    // Shorter than the path: no character goes around it again.
    const char16_t text[] = u"Words go down the side, around the bottom and up";
    GRObject* o = paintOnPath(text, sizeof text / 2 - 1);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(TELineNext(TELineFirst(*TBGetEngine(o))), nullptr) << "one line";
    RECT frame{};
    TEGetBounds(TBGetEngine(o), &frame);
    const LONG h = frame.top - frame.bottom;
    ASSERT_GT(h, 8);
    testkit::Image img = m_canvas->image();
    std::vector<POINT> ink; // logical, y up
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (dark(img.at(x, y)))
                ink.push_back(POINT{x, kHeight - y});
    ASSERT_GT(ink.size(), 200u);
    auto inkNear = [&](double cx, double cy, double radius) {
        long n = 0;
        for (const POINT& p : ink)
            n += std::hypot(p.x - cx, p.y - cy) <= radius;
        return n;
    };

    // Every stretch of the path carries text on its inside: the characters
    // stand on the path, their bodies to the left of the way it runs.
    std::vector<Sample> samples;
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 50; ++i)
            samples.push_back(at(s, i / 50.0));
    const LONG width = frame.right - frame.left;
    int inside = 0, outside = 0;
    double along = 0;
    for (size_t i = 0; i < samples.size(); i += 5) {
        const Sample& q = samples[i];
        if (i)
            along += std::hypot(q.x - samples[i - 5].x, q.y - samples[i - 5].y);
        if (along > width - h)
            break; // past the text's end
        const long in = inkNear(q.x + q.nx * h / 2, q.y + q.ny * h / 2, h / 2.0);
        const long out = inkNear(q.x - q.nx * h / 2, q.y - q.ny * h / 2, h / 2.0);
        EXPECT_GT(in, 0) << "segment " << i / 50 << " t " << double(i % 50) / 50;
        inside += in;
        outside += out;
    }
    EXPECT_GT(inside, 4 * outside) << "the characters are not mirrored across the path";

    // Nothing lies away from the path: not in the empty middle of the U
    // and not in the line where the text would stand without its path.
    long far = 0;
    for (const POINT& p : ink) {
        double nearest = 1e9;
        for (const Sample& q : samples)
            nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
        far += nearest > h * 1.2;
    }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(inkNear(120, 85, 30), 0);
    const RECT line =
        RECT{frame.left + 2 * h, kHeight - frame.top, frame.left + 5 * h, kHeight - frame.bottom};
    EXPECT_EQ(darkIn(img, line), 0) << "the line's own text is not drawn as well";

    // Down the left side the characters are stacked: a tall, narrow column
    // of ink between the path and its inside.
    RECT column{kWidth, kHeight, -1, -1};
    for (const POINT& p : ink)
        if (p.y > 60 && p.y < 130 && p.x < 40 + 2 * h) {
            column.left = std::min(column.left, p.x);
            column.right = std::max(column.right, p.x);
            column.bottom = std::min(column.bottom, p.y);
            column.top = std::max(column.top, p.y);
        }
    EXPECT_GT(column.top - column.bottom, 55);
    EXPECT_LE(column.right - column.left, h + 2);
    EXPECT_GE(column.left, 40 - h / 2);

    EXPECT_TRUE(testkit::matchesReference(img, __FILE__, "text_block/path_text.png"));
}

// The characters of the layout's runs, laid out along the path from where
// each run starts in its line, stand on the path and turn with it.
TEST_F(TextBlockPathPaint, RunsAreLaidOutAlongThePathFromTheirPlaceInTheLine) {
    const char16_t text[] = u"Down the side";
    GRObject* o = paintOnPath(text, sizeof text / 2 - 1);
    ASSERT_NE(o, nullptr);
    TEText* engine = TBGetEngine(o);
    std::vector<uint8_t> info(TEGetLayoutInfoSize(engine));
    ASSERT_GT(info.size(), 42u);
    ASSERT_EQ(TEGetLayoutInfo(engine, info.data()), info.size());
    auto get32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
    const uint8_t* run = nullptr;
    for (size_t at = 42; at + 4 <= info.size() && !run;) {
        const uint32_t kind = get32(info.data() + at);
        if (kind == 4)
            run = info.data() + at;
        else if (kind == 2 || kind == 3)
            at += kind == 2 ? 50 : 10;
        else
            break;
    }
    ASSERT_NE(run, nullptr) << "no run record";
    ASSERT_EQ(get32(run + 45), 13u);

    std::vector<FontPathLayoutEntry> out(20);
    ASSERT_EQ(TBPathCharLayout(o, run, out.data(), WORD(out.size())), 13);
    // The left side of the U runs straight down from (40, 140) to (40, 40).
    EXPECT_NEAR(out[0].x, 40, 1);
    EXPECT_NEAR(out[0].y, 140, 1);
    for (int i = 1; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(out[i].y, out[i - 1].y) << "each character further along";
        if (out[i].y > 45) {
            EXPECT_NEAR(out[i].x, 40, 1);
            EXPECT_NEAR(out[i].direction, 1.5 * M_PI, 0.05);
        }
    }
    EXPECT_EQ(TBPathCharLayout(o, run, out.data(), 4), 4) << "no more than there is room for";

    // A run further right in the line starts as far along the path.
    RECT frame{};
    TEGetBounds(engine, &frame);
    struct Case {
        int offset;
        int y;
    } cases[] = {{0, 140}, {30, 110}, {75, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> moved(run, run + 49 + 13);
        const int x = frame.left + c.offset;
        moved[4] = uint8_t(x), moved[5] = uint8_t(x >> 8);
        ASSERT_EQ(TBPathCharLayout(o, moved.data(), out.data(), 1), 1);
        EXPECT_NEAR(out[0].x, 40, 1);
        EXPECT_NEAR(out[0].y, c.y, 2);
    }

    std::vector<uint8_t> line(run, run + 49 + 13);
    line[0] = 3;
    EXPECT_EQ(TBPathCharLayout(o, line.data(), out.data(), 20), 0) << "not a run record";
    TBSetPath(o, nullptr, 0);
    EXPECT_EQ(TBPathCharLayout(o, run, out.data(), 20), 0) << "no path";
}

} // namespace
