// The caret through the platform layer on a headless window: its size in
// insert and overwrite mode, and nothing done without the focus.
#include "engine_platform.h"
#include "platform/user/window_test_support.h"

namespace {

using platform::user::headless::ClientPixel;
using platform::user::headless::PumpMessages;

class EngineCaret : public platform::user::testing::WindowTest {};

TEST_F(EngineCaret, InsertCaretIsTwoWideOverwriteCaretIsABarUnderTheCharacter) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
    PumpMessages();
    TEPlatformInfo info;
    info.caretWindow = w;
    info.focusWindow = w;
    SetFocus(w);
    TECaretPlace(info, RECT{10, 10, 10, 30}, 1);
    TECaretShow(info, 1);
    EXPECT_EQ(ClientPixel(w, 10, 10), 0u);
    EXPECT_EQ(ClientPixel(w, 11, 29), 0u);
    EXPECT_EQ(ClientPixel(w, 12, 10), 0xFFFFFFu) << "two units wide";
    EXPECT_EQ(ClientPixel(w, 10, 30), 0xFFFFFFu) << "as high as the rectangle";
    TECaretShow(info, 0);
    EXPECT_EQ(ClientPixel(w, 10, 10), 0xFFFFFFu);

    TECaretPlace(info, RECT{20, 10, 28, 30}, 0);
    TECaretShow(info, 1);
    EXPECT_EQ(ClientPixel(w, 20, 30), 0u) << "a bar from the bottom";
    EXPECT_EQ(ClientPixel(w, 27, 31), 0u);
    EXPECT_EQ(ClientPixel(w, 20, 32), 0xFFFFFFu) << "two units high";
    EXPECT_EQ(ClientPixel(w, 20, 29), 0xFFFFFFu);
    TECaretShow(info, 0);
    DestroyCaret();
}

TEST_F(EngineCaret, WithoutTheFocusShowingDoesNothing) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
    PumpMessages();
    TEPlatformInfo info;
    info.caretWindow = w;
    info.focusWindow = w;
    SetFocus(w);
    TECaretPlace(info, RECT{10, 10, 10, 30}, 1);
    SetFocus(nullptr);
    TECaretShow(info, 1);
    EXPECT_EQ(ClientPixel(w, 10, 10), 0xFFFFFFu);
    DestroyCaret();
}

} // namespace
