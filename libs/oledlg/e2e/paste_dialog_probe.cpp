// Paste Special on the real display, for the end-to-end check: once the
// dialog is up it reports where it stands and which colours two points of
// it must show, then waits for the user (the test's keys) to close it.
#include "libs/oledlg/fake_data_object.h"

#include "platform/user/display.h"

#include <cstdio>

namespace {

void Report(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND dlg = GetActiveWindow();
    RECT r{};
    GetWindowRect(dlg, &r);
    PlatPresentNow();
    COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION), face = GetSysColor(COLOR_BTNFACE);
    std::printf("SHOWN %ld %ld %ld %ld caption %d,%d,%d at %ld %ld face %d,%d,%d at %ld %ld\n",
                long(r.left), long(r.top), long(r.right), long(r.bottom), GetRValue(caption),
                GetGValue(caption), GetBValue(caption), long(r.right - 60), long(r.top + 8),
                GetRValue(face), GetGValue(face), GetBValue(face), long(r.left + 6),
                long(r.bottom - 6));
    std::fflush(stdout);
}

} // namespace

int main() {
    if (platform::user::CurrentDisplay().isHeadless()) {
        std::printf("NO-DISPLAY\n");
        return 1;
    }
    if (OleUIInitialize("en") != 0) {
        std::printf("NO-RESOURCES\n");
        return 1;
    }
    oledlg::testing::FakeData data;
    data.offer(CF_TEXT);
    PasteEntry entries[] = {
        {{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         "Text",
         "plain text",
         OLEUIPASTE_PASTE,
         0},
    };
    PasteSpecialRequest r{};
    r.header.cbStruct = sizeof r;
    r.dataObject = &data;
    r.entries = entries;
    r.entryCount = 1;
    SetTimer(nullptr, 0, 500, Report);
    UINT result = OleUIPasteSpecial(&r);
    std::printf("RESULT %u\n", result);
    std::fflush(stdout);
    OleUIUnInitialize();
    return result == OLEUI_CANCEL ? 0 : 1;
}
