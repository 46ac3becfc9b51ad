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
#include "platform/testkit/reference_picture.h"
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
    EXPECT_TRUE(testkit::matchesReference(shot, __FILE__, "dialog_every_control.png",
                                          {64, long(shot.pixels.size() / 200)}));
}

} // namespace
} // namespace platform::user
