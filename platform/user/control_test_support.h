// What the dialog and control tests add to the window test support: a
// keyboard with nothing held and Caps Lock off, whatever an earlier test
// in the same program left behind.
#pragma once

#include "platform/user/window_test_support.h"

namespace platform::user::testing {

inline void StartWithPlainKeyboard() {
    InputReset();
    if (GetKeyState(VK_CAPITAL) & 1) {
        headless::PressKey(VK_CAPITAL);
        headless::PumpMessages();
    }
}

// WindowTest with a plain keyboard.
class ControlTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        StartWithPlainKeyboard();
    }
};

} // namespace platform::user::testing
