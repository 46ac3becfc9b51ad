// Frames per second of the fly-ins and of build steps at 1920 x 1080 on
// one core: each effect plays onto a headless window's DC with a clock
// that never waits, every frame composed onto the screen, so the figure is
// the work of one frame. The peer is a whole-screen copy per frame, the
// most a frame can cost the display path.
#include "show/build_images.h"
#include "show/fly_in.h"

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

constexpr int kW = 1920, kH = 1080;

struct Stage {
    HWND hwnd = nullptr;
    HDC dest = nullptr;
    HDC screen = nullptr; // the screen copy
    HBITMAP screenBitmap = nullptr;
    HGDIOBJ screenOld = nullptr;
    TransBuildImages images;
    HBITMAP image = nullptr, mask = nullptr;
    HGDIOBJ imageOld = nullptr, maskOld = nullptr;
    ShowBuildItem item;
    TransContext ctx;

    explicit Stage(int ow, int oh) {
        platform::user::headless::UseHeadlessScreen(kW, kH);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BuildBench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "BuildBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr,
                               nullptr, nullptr, nullptr);
        dest = GetDC(hwnd);
        screen = CreateCompatibleDC(dest);
        screenBitmap = CreateCompatibleBitmap(dest, kW, kH);
        screenOld = SelectObject(screen, screenBitmap);
        PatBlt(screen, 0, 0, kW, kH, WHITENESS);
        // An object of ow x oh in the middle: a red disc.
        images.imageDC = CreateCompatibleDC(dest);
        images.maskDC = CreateCompatibleDC(dest);
        image = CreateCompatibleBitmap(dest, ow, oh);
        mask = CreateCompatibleBitmap(dest, ow, oh);
        imageOld = SelectObject(images.imageDC, image);
        maskOld = SelectObject(images.maskDC, mask);
        PatBlt(images.imageDC, 0, 0, ow, oh, BLACKNESS);
        PatBlt(images.maskDC, 0, 0, ow, oh, WHITENESS);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        SelectObject(images.imageDC, red);
        SelectObject(images.maskDC, GetStockObject(BLACK_BRUSH));
        Ellipse(images.imageDC, 0, 0, ow, oh);
        Ellipse(images.maskDC, 0, 0, ow, oh);
        SelectObject(images.imageDC, GetStockObject(WHITE_BRUSH));
        DeleteObject(red);
        images.screenDC = screen;
        item.rect = RECT{(kW - ow) / 2, (kH - oh) / 2, (kW + ow) / 2 - 1, (kH + oh) / 2 - 1};
        ctx.destDC = dest;
        ctx.showWindow = hwnd;
        ctx.showWidth = kW;
        ctx.showHeight = kH;
    }
    ~Stage() {
        SelectObject(images.imageDC, imageOld);
        SelectObject(images.maskDC, maskOld);
        DeleteObject(image);
        DeleteObject(mask);
        DeleteDC(images.imageDC);
        DeleteDC(images.maskDC);
        SelectObject(screen, screenOld);
        DeleteObject(screenBitmap);
        DeleteDC(screen);
        ReleaseDC(hwnd, dest);
        DestroyWindow(hwnd);
    }
    void area() {
        ctx.left = item.rect.left;
        ctx.top = item.rect.top;
        ctx.right = item.rect.right + 1;
        ctx.bottom = item.rect.bottom + 1;
    }
};

void Run(benchmark::State& state, int effect) {
    Stage s(480, 270);
    TransClock clock{&Now, &Sleep, &Present, nullptr};
    TransSetClock(&clock);
    s.item.effect = effect;
    g_frames = 0;
    HDC background = CreateCompatibleDC(s.dest);
    HBITMAP backBitmap = CreateCompatibleBitmap(s.dest, 480, 270);
    HGDIOBJ backOld = SelectObject(background, backBitmap);
    for (auto _ : state) {
        PatBlt(s.screen, 0, 0, kW, kH, WHITENESS);
        BitBlt(s.dest, 0, 0, kW, kH, s.screen, 0, 0, SRCCOPY);
        s.area();
        bool fly = effect >= TRANS_FLY_FIRST && effect <= TRANS_FLY_LAST;
        if (!fly)
            BitBlt(background, 0, 0, 480, 270, s.screen, s.item.rect.left, s.item.rect.top, SRCCOPY);
        s.ctx.sourceDC = fly ? s.screen : background;
        TransBuildStep(&s.ctx, &s.images, &s.item);
    }
    state.counters["fps"] = benchmark::Counter(double(g_frames), benchmark::Counter::kIsRate);
    SelectObject(background, backOld);
    DeleteObject(backBitmap);
    DeleteDC(background);
    TransSetClock(nullptr);
}

void BM_FlyIn(benchmark::State& state) {
    Run(state, int(state.range(0)));
}

// Build steps with the transition effects of the build numbering.
void BM_BuildStep(benchmark::State& state) {
    Run(state, int(state.range(0)));
}

// The peer: one whole-screen copy presented per frame.
void BM_ScreenCopyPeer(benchmark::State& state) {
    Stage s(16, 16);
    g_frames = 0;
    for (auto _ : state) {
        BitBlt(s.dest, 0, 0, kW, kH, s.screen, 0, 0, SRCCOPY);
        Present(nullptr, s.dest);
    }
    state.counters["fps"] = benchmark::Counter(double(g_frames), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_FlyIn)->DenseRange(25, 32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildStep)->Arg(2)->Arg(3)->Arg(5)->Arg(7)->Arg(9)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenCopyPeer)->Unit(benchmark::kMillisecond);
