// The page-preview window: paints the picture of the page in its window
// words, centred and framed, over the button face (or light gray).
#include "presentation/page_preview.h"

#include "presentation/master_images.h"
#include "shell/geometry_utils.h"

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
            LONG w = doc->geometry.pictureWidth, h = doc->geometry.pictureHeight;
            RECT r = client;
            LONG cw = client.right - client.left, ch = client.bottom - client.top;
            if (w < cw) {
                r.left += (cw - w) / 2;
                r.right = r.left + w;
            }
            if (h < ch) {
                r.top += (ch - h) / 2;
                r.bottom = r.top + h;
            }
            if (page) {
                PrsPageDrawPreview(page, dc, r.left, r.top, 0);
            } else if (PrsPage* blank = PrsNewPage(doc, "")) {
                PrsPageDrawPreview(blank, dc, r.left, r.top, 0);
                PrsPageFree(blank);
            } else {
                FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
            }
            RECT frame{r.left, r.top, r.right + 1, r.bottom + 2};
            FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(window, &ps);
        return 1;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
