// The progress bar ("msctls_progress32"): a sunken box filled from the left
// (or the bottom with PBS_VERTICAL) in proportion to pos within the range,
// in blocks unless PBS_SMOOTH.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

#include <algorithm>

namespace platform::user {

namespace {

struct ProgressState {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT_BAR;
    static constexpr COLORREF CLR_DEFAULT_BAR = 0xFF000000u;
};

void Paint(HWND hwnd, HDC dc, ProgressState* s) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillSysColor(dc, r, COLOR_BTNFACE);
    DrawEdge3D(dc, r, Edge::Sunken);
    InflateRect(&r, -1, -1);
    int range = s->high - s->low;
    if (range <= 0)
        return;
    DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    bool vertical = (style & PBS_VERTICAL) != 0;
    int len = vertical ? RectHeight(r) : RectWidth(r);
    int filled = int(long(len) * (s->pos - s->low) / range);
    HBRUSH brush = s->bar == ProgressState::CLR_DEFAULT_BAR ? GetSysColorBrush(COLOR_HIGHLIGHT)
                                                            : CreateSolidBrush(s->bar);
    if (style & PBS_SMOOTH) {
        RECT f = vertical ? RECT{r.left, r.bottom - filled, r.right, r.bottom}
                          : RECT{r.left, r.top, r.left + filled, r.bottom};
        FillRect(dc, &f, brush);
    } else {
        int breadth = vertical ? RectWidth(r) : RectHeight(r);
        int block = std::max(2, breadth * 2 / 3);
        for (int at = 0; at < filled; at += block + 2) {
            int end = std::min(at + block, len);
            RECT f = vertical ? RECT{r.left, r.bottom - end, r.right, r.bottom - at}
                              : RECT{r.left + at, r.top, r.left + end, r.bottom};
            FillRect(dc, &f, brush);
        }
    }
    if (s->bar != ProgressState::CLR_DEFAULT_BAR)
        DeleteObject(brush);
}

int SetPos(HWND hwnd, ProgressState* s, int pos) {
    int old = s->pos;
    s->pos = std::clamp(pos, s->low, std::max(s->low, s->high));
    if (s->pos != old)
        InvalidateRect(hwnd, nullptr, FALSE);
    return old;
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ProgressState* s = ControlStateFor<ProgressState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(hwnd, dc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        LRESULT old = MAKELRESULT(WORD(s->low), WORD(s->high));
        if (msg == PBM_SETRANGE) {
            s->low = LOWORD(lParam);
            s->high = HIWORD(lParam);
        } else {
            s->low = int(wParam);
            s->high = int(lParam);
        }
        SetPos(hwnd, s, s->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case PBM_GETRANGE: {
        if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
            r->iLow = s->low;
            r->iHigh = s->high;
        }
        return wParam ? s->low : s->high;
    }
    case PBM_SETPOS:
        return SetPos(hwnd, s, int(wParam));
    case PBM_GETPOS:
        return s->pos;
    case PBM_DELTAPOS:
        return SetPos(hwnd, s, s->pos + int(wParam));
    case PBM_SETSTEP: {
        int old = s->step;
        s->step = int(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Stepping past the end wraps to the start, as the classic bar does.
        int next = s->pos + s->step;
        if (next > s->high)
            next = s->low + (next - s->high);
        if (next < s->low)
            next = s->high - (s->low - next);
        return SetPos(hwnd, s, next);
    }
    case PBM_SETBARCOLOR: {
        COLORREF old = s->bar;
        s->bar = COLORREF(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return LRESULT(old);
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterProgressClass() {
    RegisterControlClass("msctls_progress32", ProgressProc, CS_HREDRAW | CS_VREDRAW);
}

} // namespace platform::user
