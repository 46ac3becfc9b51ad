// A picture of a dialog holding every control, compared with the reference
// in testdata/dialog_every_control.png.
//
// Tolerance: a pixel counts as different when any colour channel is off by
// more than 64; up to 0.5% of the pixels may differ. That absorbs the
// anti-aliased edges of glyphs when the font files change, and still
// catches a missing, moved or wrongly coloured control (each covers well
// over 0.5% of the dialog). Without a reference the test writes the picture
// next to the test binary and fails, so that someone looks at it before it
// is checked in.
#include "platform/testkit/png_snapshot.h"
#include "platform/user/control_test_support.h"
#include "platform/user/demo/controls_showcase.h"

#include <cstdlib>
#include <filesystem>

namespace platform::user {
namespace {

INT_PTR ShowcaseProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        showcase::Fill(dlg);
        return FALSE; // no focus: no focus rectangle or caret in the picture
    }
    if (msg == WM_DRAWITEM && wParam == UINT(showcase::kOwnerDraw)) {
        showcase::DrawOwnerButton(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return FALSE;
}

long Differing(const testkit::Image& a, const testkit::Image& b) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        uint32_t p = a.pixels[i], q = b.pixels[i];
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 64) {
                ++n;
                break;
            }
    }
    return n;
}

class DialogSnapshot : public testing::ControlTest {};

TEST_F(DialogSnapshot, EveryControlLooksAsRecorded) {
    DialogTemplateBuilder t = showcase::Template();
    HWND dlg = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, ShowcaseProc, 0);
    ASSERT_NE(dlg, nullptr);
    SetFocus(nullptr);
    headless::PumpMessages();
    RedrawWindow(dlg, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testkit::Image shot = testkit::snapshot(*headless::CaptureWindow(dlg, false));
    std::filesystem::path reference =
        std::filesystem::path(__FILE__).parent_path() / "testdata" / "dialog_every_control.png";
    auto expected = testkit::readPng(reference.string());
    if (!expected) {
        testkit::writePng("dialog_every_control.png", shot);
        FAIL() << "no reference picture; wrote dialog_every_control.png in "
               << std::filesystem::current_path() << " to be looked at and checked in";
    }
    long diff = Differing(shot, *expected);
    ASSERT_GE(diff, 0) << "size " << shot.width << "x" << shot.height << " against "
                       << expected->width << "x" << expected->height;
    if (diff > long(shot.pixels.size() / 200))
        testkit::writePng("dialog_every_control.actual.png", shot);
    EXPECT_LE(diff, long(shot.pixels.size() / 200));
}

} // namespace
} // namespace platform::user
