// STATIC and the progress bar: notifications, images, and the PBM_ range
// and step rules.
#include "platform/user/control_test_support.h"

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

class StaticTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    HWND Child(const char* cls, DWORD style, const char* text = "") {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 20, parent,
                               reinterpret_cast<HMENU>(UINT_PTR(8)), nullptr, nullptr);
    }
    int Count(WORD code) {
        int n = 0;
        for (const auto& s : Log())
            if (s.hwnd == parent && s.msg == WM_COMMAND && HIWORD(s.wParam) == code)
                ++n;
        return n;
    }
    HWND parent = nullptr;
};

TEST_F(StaticTest, ClicksReachTheParentOnlyWithNotify) {
    for (DWORD notify : {DWORD(0), DWORD(SS_NOTIFY)}) {
        HWND s = Child("STATIC", SS_LEFT | notify, "Label");
        RECT r;
        GetWindowRect(s, &r);
        Log().clear();
        headless::MoveMouse(POINT{r.left + 5, r.top + 5});
        headless::MouseDown();
        headless::PumpMessages();
        headless::MouseUp();
        headless::PumpMessages();
        EXPECT_EQ(Count(STN_CLICKED), notify ? 1 : 0);
        EXPECT_EQ(SendMessageA(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
        DestroyWindow(s);
    }
}

TEST_F(StaticTest, ImagesAreSwappedAndTextIsKept) {
    HWND icon = Child("STATIC", SS_ICON);
    HICON a = LoadIconA(nullptr, IDI_QUESTION);
    EXPECT_EQ(SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(a), 0), 0);
    EXPECT_EQ(SendMessageA(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(a));
    HBITMAP bmp = CreateBitmap(4, 4, 1, 32, nullptr);
    HWND pic = Child("STATIC", SS_BITMAP);
    SendMessageA(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
    EXPECT_EQ(SendMessageA(pic, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bmp));
    HWND text = Child("STATIC", SS_CENTER, "Centre");
    SetWindowTextA(text, "Other");
    char buf[16];
    GetWindowTextA(text, buf, sizeof buf);
    EXPECT_STREQ(buf, "Other");
    DestroyWindow(pic);
    DeleteObject(bmp);
}

TEST_F(StaticTest, ProgressRangePositionAndStep) {
    HWND p = Child(PROGRESS_CLASSA, 0);
    EXPECT_EQ(SendMessageA(p, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(p, PBM_GETRANGE, FALSE, 0), 100);
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        int pos;
    } cases[] = {
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_DELTAPOS, 15, 0, 40, 55},
        {PBM_SETPOS, 500, 0, 55, 100}, // clamped to the range
        {PBM_SETRANGE32, 10, 20, MAKELRESULT(0, 100), 20},
        {PBM_SETSTEP, 4, 0, 10, 20},
        {PBM_STEPIT, 0, 0, 20, 14}, // past the end starts again
        {PBM_STEPIT, 0, 0, 14, 18},
        {PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELRESULT(10, 20), 18},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageA(p, c.msg, c.w, c.l), c.result) << c.msg;
        EXPECT_EQ(SendMessageA(p, PBM_GETPOS, 0, 0), c.pos) << c.msg;
    }
    PBRANGE range{};
    SendMessageA(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 50);
}

} // namespace
} // namespace platform::user
