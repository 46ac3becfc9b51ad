// The crop dialog on the headless screen, from the English resources: the
// picture shown whole and centred or scaled into the area, and the crop
// dragged by its edges and corners or moved, all through injected mouse
// input, with what is left on screen equal to a fresh paint.
#include "objects/classes/bitmap_crop.h"

#include "objects/classes/bitmap_test_support.h"

#include "objects/core/object_api.h"

#include "shell/dialog_framework.h"
#include "shell/error_queue.h"

#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace bmptest;
namespace hl = platform::user::headless;

namespace {

// None of the three channels is near its own inverse (the whole inverts to 0xCF9F3F), so a pixel
// under a handle cannot be mistaken for bare picture.
constexpr uint32_t kPicture = 0x3060C0;

// The dialog call blocks until the dialog ends, so a test queues its steps first with answerWith;
// they run from inside the dialog's loop, and the results are checked after the call returns.
class CropDialogTest : public BitmapTest {
protected:
    using Step = std::function<void(HWND)>;
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        // Loaded once for the suite. PGT_ROOT names the directory, with the current one as the
        // fallback.
        s_resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        BitmapTest::SetUp();
        ASSERT_NE(s_resources, nullptr) << "the English resource library VWRESEN.DLL is missing";
        ErrSetModules(s_resources, nullptr);
    }
    void TearDown() override {
        // The handler set by answerWith holds this fixture's pointer, so it has to go before the
        // fixture does.
        hl::SetIdleHandler(nullptr);
        ErrSetModules(nullptr, nullptr);
        BitmapTest::TearDown();
    }

    // A one-coloured picture of w x h pixels with its crop.
    GRObject* picture(int w, int h, GRRect crop) {
        const Dib d = makeDib(w, h, 24, [](int, int) { return kPicture; });
        BITMAPINFOHEADER header{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
        // Page coordinates run upward, so top is 1000 and bottom 0.
        GRRect place{0, 1000, 1000, 0};
        GRObject* o = GRBmpCreate(&m_ctx, &place, &header, d.rows.data(), "EMBEDDED");
        // In a crop's GRRect, right and bottom carry width and height, not edges.
        if (o)
            GRBmpSetCrop(o, crop.left, crop.top, crop.right, crop.bottom);
        return o;
    }

    // Each time the dialog's loop runs dry the next step acts on it;
    // running out of steps stops the loop instead of hanging.
    void answerWith(std::vector<Step> steps) {
        m_steps = std::move(steps);
        m_next = 0;
        hl::SetIdleHandler([this] {
            if (m_next >= m_steps.size())
                return false;
            // The index moves on before the step runs, so a step that itself lets the loop run dry
            // gets the next step and not itself again.
            m_steps[m_next++](GetActiveWindow());
            return true;
        });
    }

    static GRCropDlgParam* param(HWND d) {
        return reinterpret_cast<GRCropDlgParam*>(UIGetDialogParam(d));
    }
    static RECT crop(HWND d) {
        RECT r{};
        GRCropGetRect(param(d)->index, &r);
        return r;
    }
    // Injected mouse input takes screen coordinates, while the crop is held in client coordinates.
    static POINT screen(HWND d, POINT p) {
        ClientToScreen(d, &p);
        return p;
    }
    static void click(HWND d, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(d, id), &r);
        hl::Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    static std::vector<uint32_t> client(HWND d) {
        auto s = hl::CaptureWindow(d, true);
        std::vector<uint32_t> out;
        // Rows are found through the stride, which may exceed the width, and the top byte is
        // masked off because it is not part of the colour.
        for (int y = 0; y < s->height(); ++y)
            for (int x = 0; x < s->width(); ++x)
                out.push_back(s->pixels()[y * s->stridePixels() + x] & 0xFFFFFF);
        return out;
    }
    // What the screen shows now against the dialog painted afresh.
    static void expectSameAsFreshPaint(HWND d) {
        // The screen has to be captured before it is invalidated. UpdateWindow then paints at
        // once, so the second capture shows the crop drawn from nothing, and an inversion left
        // unpaired by the drag appears as a difference.
        const std::vector<uint32_t> shown = client(d);
        InvalidateRect(d, nullptr, TRUE);
        UpdateWindow(d);
        EXPECT_TRUE(shown == client(d)) << "the drag left marks a fresh paint does not show";
    }

    static inline HMODULE s_resources = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

TEST_F(CropDialogTest, DragsEdgesCornersAndTheWholeCropWithinThePicture) {
    // The moves are all counted from the press point, not from one another, and want uses x, y,
    // width and height like crop.
    struct Case {
        const char* name;
        GRRect crop;               // x, y, width, height
        double fx, fy;             // where the press lands on the crop, 0..1 of each side
        std::vector<POINT> moves;  // from the press point, one per input step
        int button;                // 1 OK, 2 Cancel
        GRRect want;
    };
    const GRRect c{10, 10, 60, 40};
    const Case cases[] = {
        {"OK without a drag", c, 0, 0, {}, 1, c},
        {"bottom-right corner", c, 1, 1, {{20, 10}}, 1, {10, 10, 80, 50}},
        {"top-left corner stops at the picture", c, 0, 0, {{-50, -50}}, 1, {0, 0, 70, 50}},
        {"inside moves the crop", c, 0.5, 0.5, {{15, 5}}, 1, {25, 15, 60, 40}},
        {"moved past the edge stays inside", c, 0.5, 0.5, {{500, 500}}, 1, {60, 40, 60, 40}},
        {"too narrow keeps the last good width", c, 0, 0.5, {{30, 0}, {58, 0}}, 1,
         {40, 10, 30, 40}},
        {"a crop narrower than the grab takes the nearer edges", {50, 30, 6, 6}, 1, 1,
         {{20, 10}}, 1, {50, 30, 26, 16}},
        {"Cancel answers nothing", c, 1, 1, {{20, 10}}, 2, {-1, -1, -1, -1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GRObject* o = picture(120, 80, k.crop);
        ASSERT_NE(o, nullptr);
        // Set by the first step and read by the later ones, so it lives outside them and is
        // captured by reference.
        POINT press{};
        std::vector<Step> steps;
        steps.push_back([&](HWND d) {
            // Smaller than the area: one to one, centred in control 10.
            GRCropDlgParam* p = param(d);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->scale, 1.0);
            const GRImageEntry* e = GRImageAt(p->index);
            EXPECT_EQ(e->width, 120);
            EXPECT_EQ(e->height, 80);
            RECT area{};
            HWND marker = GetDlgItem(d, GR_CROP_AREA_ID);
            GetClientRect(marker, &area);
            MapWindowPoints(marker, d, reinterpret_cast<POINT*>(&area), 2);
            // Half of 120 is 60 and half of 80 is 40. One pixel of slack covers the integer
            // halving in the centring.
            EXPECT_LE(std::abs(e->x + 60 - (area.left + area.right) / 2), 1);
            EXPECT_LE(std::abs(e->y + 40 - (area.top + area.bottom) / 2), 1);
            // The picture is on screen, a handle inverts it.
            EXPECT_EQ(hl::ClientPixel(d, e->x + 2, e->y + 78), kPicture);
            const RECT r = crop(d);
            // A handle is centred on the corner, so the corner pixel is inverted. This holds for
            // the 6 x 6 crop too: at 96 dots per inch three handles overlap there, and an odd
            // number of inversions still shows as inverted.
            EXPECT_EQ(hl::ClientPixel(d, r.right, r.bottom), ~kPicture & 0xFFFFFF);
            if (k.moves.empty())
                return;
            // Fractions 0.5, 0.5 on the 60 x 40 crop press 30 right and 20 below its corner, the
            // exact centre, so a move does not add a jump of its own.
            press = POINT{LONG(r.left + k.fx * (r.right - r.left)),
                          LONG(r.top + k.fy * (r.bottom - r.top))};
            hl::MoveMouse(screen(d, press));
            hl::MouseDown();
        });
        // The loop index is captured by value because it has changed by the time the step runs.
        // The button is released on the last move alone, which makes several moves one drag.
        for (size_t i = 0; i < k.moves.size(); ++i)
            steps.push_back([&, i](HWND d) {
                hl::MoveMouse(screen(d, {press.x + k.moves[i].x, press.y + k.moves[i].y}));
                if (i + 1 == k.moves.size())
                    hl::MouseUp();
            });
        steps.push_back([&](HWND d) {
            if (!k.moves.empty()) {
                // Ending the drag must also have given the mouse back.
                EXPECT_EQ(GetCapture(), nullptr);
                expectSameAsFreshPaint(d);
            }
            click(d, k.button);
        });
        answerWith(steps);
        // The -1 values show whether out was written: Cancel has to leave them standing.
        GRRect out{-1, -1, -1, -1};
        EXPECT_EQ(GRBmpCropDialog(o, &out), k.button == 1 ? 1 : 0);
        // Proves that the dialog ended through its button and not because the loop stopped before
        // the steps were used up.
        EXPECT_EQ(m_next, steps.size());
        // In the too narrow case the left edge goes from 10 to 40, leaving 30, then to 68, which
        // would leave 2 and is refused; the answer stays 40, 10, 30, 40. In the 6 x 6 case the
        // press at 56,36 takes right and bottom, so 20,10 makes it 26 x 16.
        EXPECT_EQ(out.left, k.want.left);
        EXPECT_EQ(out.top, k.want.top);
        EXPECT_EQ(out.right, k.want.right);
        EXPECT_EQ(out.bottom, k.want.bottom);
        // The object itself keeps its crop; only the working copy is gone.
        GRRect own{};
        GRBmpGetCrop(o, &own);
        EXPECT_EQ(own.left, k.crop.left);
        EXPECT_EQ(own.right, k.crop.right);
        // The object is alone in the context again, so the working copy was taken off the list.
        EXPECT_EQ(m_ctx.head, o);
        EXPECT_EQ(o->next, nullptr);
        GRDeleteObject(o);
    }
}

TEST_F(CropDialogTest, ALargePictureIsScaledIntoTheAreaAndTheAnswerBackToImagePixels) {
    GRObject* o = picture(2000, 1000, {100, 50, 1000, 500});
    ASSERT_NE(o, nullptr);
    // Filled in by the first step, since the area's size is known only once the dialog is up, and
    // used for the expected answer afterwards.
    double scale = 0;
    std::vector<Step> steps;
    steps.push_back([&](HWND d) {
        GRCropDlgParam* p = param(d);
        ASSERT_NE(p, nullptr);
        RECT area{};
        GetClientRect(GetDlgItem(d, GR_CROP_AREA_ID), &area);
        // The same fit as the dialog's, with 8 pixels kept back each way. A client rectangle
        // starts at 0,0, so right and bottom are its size.
        scale = std::min((area.right - 8) / 2000.0, (area.bottom - 8) / 1000.0);
        EXPECT_DOUBLE_EQ(p->scale, scale);
        const GRImageEntry* e = GRImageAt(p->index);
        EXPECT_EQ(e->width, int(2000 * scale));
        EXPECT_EQ(e->height, int(1000 * scale));
        // The bottom-right corner 20 dialog pixels out.
        const RECT r = crop(d);
        hl::MoveMouse(screen(d, {r.right, r.bottom}));
        hl::MouseDown();
    });
    steps.push_back([&](HWND d) {
        // The button is down but nothing has moved yet, so this is still the starting crop.
        const RECT r = crop(d);
        hl::MoveMouse(screen(d, {r.right + 20, r.bottom + 20}));
        hl::MouseUp();
    });
    steps.push_back([&](HWND d) {
        expectSameAsFreshPaint(d);
        hl::PressKey(VK_RETURN);
    });
    answerWith(steps);
    GRRect out{};
    ASSERT_EQ(GRBmpCropDialog(o, &out), 1);
    ASSERT_GT(scale, 0);
    // Scaling down and back both truncate. At a scale of 0.2 this allows 6 image pixels, against a
    // drag of 20 / 0.2 = 100.
    const double slack = 1 / scale + 1; // one dialog pixel in image pixels
    EXPECT_NEAR(out.left, 100, slack);
    EXPECT_NEAR(out.top, 50, slack);
    EXPECT_NEAR(out.right, 1000 + 20 / scale, slack);
    EXPECT_NEAR(out.bottom, 500 + 20 / scale, slack);
}

TEST_F(CropDialogTest, LosingTheMouseMidDragEndsTheDragWhereItStands) {
    GRObject* o = picture(120, 80, {10, 10, 60, 40});
    ASSERT_NE(o, nullptr);
    POINT corner{};
    answerWith({
        [&](HWND d) {
            const RECT r = crop(d);
            corner = POINT{r.right, r.bottom};
            hl::MoveMouse(screen(d, corner));
            hl::MouseDown();
        },
        [&](HWND d) { hl::MoveMouse(screen(d, {corner.x + 20, corner.y + 10})); },
        [&](HWND d) {
            // Another window takes the mouse: the drag ends, its frame goes.
            ReleaseCapture();
            // The capture message is handled inside ReleaseCapture, so the state is idle as soon
            // as it returns.
            EXPECT_EQ(param(d)->dragState, 0);
            expectSameAsFreshPaint(d);
            // This move goes further than the last one; were the drag still on, the crop would
            // grow to 100 x 70.
            hl::MoveMouse(screen(d, {corner.x + 40, corner.y + 30}));
            hl::MouseUp();
        },
        [&](HWND d) {
            const RECT r = crop(d);
            EXPECT_EQ(r.right - r.left, 80) << "a move after the drag ended still dragged";
            click(d, IDOK);
        },
    });
    GRRect out{};
    ASSERT_EQ(GRBmpCropDialog(o, &out), 1);
    // 60 + 20 and 40 + 10: the crop keeps the size it had when the mouse was lost.
    EXPECT_EQ(out.right, 80);
    EXPECT_EQ(out.bottom, 50);
}

TEST_F(CropDialogTest, OnlyBitmapsOpenTheDialog) {
    GRStyleBlock style{};
    GRRect r{0, 100, 100, 0};
    GRObject* shape = GRShapeCreate(&m_ctx, &r, &style);
    ASSERT_NE(shape, nullptr);
    bool shown = false;
    // Should a dialog open after all, this closes it with OK, so the test fails on its checks
    // instead of hanging.
    hl::SetIdleHandler([&] {
        shown = true;
        EndDialog(GetActiveWindow(), 1);
        return true;
    });
    GRRect out{-1, -1, -1, -1};
    EXPECT_EQ(GRBmpCropDialog(shape, &out), 0);
    EXPECT_EQ(GRBmpCropDialog(nullptr, &out), 0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(out.left, -1);
}

} // namespace
