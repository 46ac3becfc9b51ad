#include "platform/testkit/xclip.h"
#include "platform/user/display.h"
#include "platform/win32.h"
#include "platform/win32/ole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

HGLOBAL textBlock(const char* text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(GlobalLock(h)), text);
    GlobalUnlock(h);
    return h;
}

TEST(DesktopClipboard, TextRoundTripsThroughTheDesktopClipboard) {
    ASSERT_NO_FATAL_FAILURE(testkit::UseDesktopClipboard());

    // Ours to the desktop.
    UINT own = RegisterClipboardFormatA("Desktop Clipboard Test");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, textBlock("Copied by the player"));
    SetClipboardData(own, textBlock("private"));
    CloseClipboard();
    auto pasted = testkit::XclipReadClipboard();
    ASSERT_TRUE(pasted) << "xclip could not read the clipboard";
    EXPECT_EQ(*pasted, "Copied by the player");
    EXPECT_TRUE(IsClipboardFormatAvailable(own)) << "the desktop still holds our copy";

    // Another program's copy replaces ours.
    pid_t owner = testkit::XclipOwnClipboard("From the desktop");
    ASSERT_GT(owner, 0) << "xclip could not take the clipboard";
    std::string got;
    for (int i = 0; i < 100 && got != "From the desktop"; ++i) {
        usleep(50000);
        ASSERT_TRUE(OpenClipboard(nullptr));
        if (HANDLE h = GetClipboardData(CF_TEXT)) {
            got = static_cast<const char*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    EXPECT_EQ(got, "From the desktop");
    EXPECT_FALSE(IsClipboardFormatAvailable(own)) << "another program's copy replaces ours";
    testkit::XclipRelease(owner);

    platform::user::SetCurrentDisplay(platform::user::CreateHeadlessDisplay(1024, 768));
}

} // namespace
