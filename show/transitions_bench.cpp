// Frames per second each transition sustains at 1920 x 1080: the effect
// plays onto a headless window's DC with a clock that never waits, every
// frame composed onto the screen, so the figure is the work of one frame.
#include "show/transitions.h"

#include "platform/user/headless_display.h"

#include <benchmark/benchmark.h>

namespace {

DWORD g_now = 0;
DWORD Now(void*) {
    return g_now;
}
void Sleep(void*, DWORD ms) {
    g_now += ms;
}
int g_frames = 0;
void Present(void*, HDC) {
    g_frames++;
    PlatPresentNow();
}

void BM_Transition(benchmark::State& state) {
    const WORD code = WORD(state.range(0));
    const int w = 1920, h = 1080;
    platform::user::headless::UseHeadlessScreen(w, h);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TransBench";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "TransBench", "", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                                nullptr, nullptr, nullptr);
    HDC dest = GetDC(hwnd);
    HDC src = CreateCompatibleDC(dest);
    HBITMAP bmp = CreateCompatibleBitmap(dest, w, h);
    HGDIOBJ old = SelectObject(src, bmp);
    PatBlt(src, 0, 0, w, h, WHITENESS);
    TransClock clock{&Now, &Sleep, &Present, nullptr};
    TransSetClock(&clock);
    TransContext ctx;
    ctx.right = w;
    ctx.bottom = h;
    ctx.sourceDC = src;
    ctx.destDC = dest;
    ctx.showWindow = hwnd;
    ctx.showWidth = w;
    ctx.showHeight = h;
    g_frames = 0;
    for (auto _ : state) {
        PatBlt(dest, 0, 0, w, h, BLACKNESS);
        TransRun(&ctx, code, 0);
    }
    state.counters["fps"] = benchmark::Counter(double(g_frames), benchmark::Counter::kIsRate);
    TransSetClock(nullptr);
    SelectObject(src, old);
    DeleteObject(bmp);
    DeleteDC(src);
    ReleaseDC(hwnd, dest);
    DestroyWindow(hwnd);
}

} // namespace

BENCHMARK(BM_Transition)->DenseRange(101, 127)->Unit(benchmark::kMillisecond);
