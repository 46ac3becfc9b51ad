// The page-preview window: paints the page in its window words, the whole
// page fitted into the control with its aspect kept, centred and framed,
// over the button face (or light gray). The page is drawn at that size in
// the display's colours, as a show would draw it there.
#include "presentation/page_preview.h"

#include "presentation/master_images.h"
#include "presentation/page_drawing.h"
#include "shell/geometry_utils.h"

#include <algorithm>

namespace {

// The page rectangle fitted into `area` with its aspect kept, centred.
RECT fittedRect(const GRRect& page, const RECT& area) {
    double pw = double(page.right) - page.left, ph = double(page.top) - page.bottom;
    LONG aw = area.right - area.left, ah = area.bottom - area.top;
    if (pw <= 0 || ph <= 0 || aw <= 0 || ah <= 0)
        return RECT{area.left, area.top, area.left, area.top};
    double scale = std::min(aw / pw, ah / ph);
    LONG w = std::max<LONG>(1, LONG(pw * scale + 0.5)), h = std::max<LONG>(1, LONG(ph * scale + 0.5));
    LONG x = area.left + (aw - w) / 2, y = area.top + (ah - h) / 2;
    return RECT{x, y, x + w, y + h};
}

// Draws the page off screen at the size of `r` and copies it there.
void drawFitted(PrsPage* page, HDC dc, const RECT& r) {
    const GRRect& p = page->doc->geometry.print.pageRect;
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, w, h) : nullptr;
    ReleaseDC(nullptr, screen);
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, w, h};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetMapMode(memory, MM_ANISOTROPIC);
    SetWindowOrgEx(memory, p.left, p.top, nullptr);
    SetWindowExtEx(memory, p.right - p.left, p.bottom - p.top, nullptr);
    SetViewportOrgEx(memory, 0, 0, nullptr);
    SetViewportExtEx(memory, w, h, nullptr);
    PrsPageDraw(page, memory, 0, 1);
    SetMapMode(memory, MM_TEXT);
    SetWindowOrgEx(memory, 0, 0, nullptr);
    BitBlt(dc, r.left, r.top, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

} // namespace

void PrsDrawPageFitted(PrsPage* page, HDC dc, const RECT& area) {
    if (!page || !page->doc)
        return;
    RECT inside{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    RECT r = fittedRect(page->doc->geometry.print.pageRect, inside);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    drawFitted(page, dc, r);
    RECT frame{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// Dialogs of the resource module hold the preview as a control; a class of
// that module is made global so that dialogs of any module find it. A class
// already registered for the instance is kept (a second start in a process).
ATOM PrsRegisterSampleClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW;
    if (instance && instance != GetModuleHandleA(nullptr))
        wc.style |= CS_GLOBALCLASS;
    wc.lpfnWndProc = PrsSampleWndProc;
    wc.cbWndExtra = 10;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = PRS_SAMPLE_CLASS;
    WNDCLASSA existing{};
    if (GetClassInfoA(instance, PRS_SAMPLE_CLASS, &existing) &&
        existing.lpfnWndProc == PrsSampleWndProc)
        return 1;
    return RegisterClassA(&wc);
}

LRESULT PrsSampleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH face = AppGetPlatform() == 1 ? GetSysColorBrush(COLOR_BTNFACE)
                                            : static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        FillRect(dc, &client, face);
        auto* doc = reinterpret_cast<PrsDoc*>(GetWindowLongPtrA(window, PRS_SAMPLE_DOC));
        if (doc) {
            auto* page = reinterpret_cast<PrsPage*>(GetWindowLongPtrA(window, PRS_SAMPLE_PAGE));
            if (page) {
                PrsDrawPageFitted(page, dc, client);
            } else if (PrsPage* blank = PrsNewPage(doc, "")) {
                PrsDrawPageFitted(blank, dc, client);
                PrsPageFree(blank);
            }
        }
        EndPaint(window, &ps);
        return 1;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
