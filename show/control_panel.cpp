// The control panel: an icon group of four pictures over a corner of the
// show (previous page, go to page, next page, end). Its clicks reach the
// show window as WMU_COMMAND with the show command's id. The items are as
// large as the back arrow picture plus a frame.
#include "show/show_panels.h"

#include "show/show_internal.h"

#include "shell/error_queue.h"

using namespace show_detail;

namespace {

SIZE ItemSize() {
    SIZE size{16 + 4, 16 + 4};
    HBITMAP back = LoadBitmapA(ErrResourceModule(), reinterpret_cast<LPCSTR>(uintptr_t(94)));
    BITMAP bm{};
    if (back && GetObjectA(back, sizeof bm, &bm))
        size = SIZE{bm.bmWidth + 4, std::abs(bm.bmHeight) + 4};
    if (back)
        DeleteObject(back);
    return size;
}

} // namespace

int ShowCreateControlPanel(ShowObj* show) {
    static const struct {
        WORD bitmap;
        WORD command;
    } items[4] = {{94, SHOWCMD_PREV}, {93, SHOWCMD_GOTO}, {95, SHOWCMD_NEXT}, {92, SHOWCMD_CLOSE}};
    if (!IconBoxRegisterClasses(show->instance))
        return 0;
    SIZE s = ItemSize();
    HWND panel = IconGrpCreate(show->window, show->instance, 4, s.cx, s.cy, 4 * s.cx, s.cy);
    if (!panel)
        return 0;
    ShowWindow(panel, SW_HIDE);
    for (int i = 0; i < 4; i++)
        IconGrpAddItem(panel, ErrResourceModule(), ICON_COPY_BITMAP, items[i].bitmap,
                       items[i].command, i * s.cx, 0, s.cx, s.cy);
    show->controlWindow = panel;
    return 1;
}

void ShowPlaceControlPanel(ShowObj* show) {
    if (show->panelPosition > 3)
        show->panelPosition = 0;
    if (!show->controlWindow)
        return;
    SIZE s = ItemSize();
    int x = s.cx, y = s.cy;
    switch (show->panelPosition) {
    case 0:
        x = show->showWidth - 6 * s.cx;
        break;
    case 1:
        x = show->showWidth - 6 * s.cx;
        y = show->showHeight - 2 * s.cy;
        break;
    case 2:
        y = show->showHeight - 2 * s.cy;
        break;
    default:
        break;
    }
    RECT r{};
    GetWindowRect(show->controlWindow, &r);
    MoveWindow(show->controlWindow, x, y, r.right - r.left, r.bottom - r.top, FALSE);
}

void ShowShowControlPanel(ShowObj* show, int visible) {
    if (!show->controlWindow)
        return;
    ShowWindow(show->controlWindow, visible ? SW_SHOWNA : SW_HIDE);
    if (visible) {
        InvalidateRect(show->controlWindow, nullptr, FALSE);
        UpdateWindow(show->controlWindow);
    }
}
