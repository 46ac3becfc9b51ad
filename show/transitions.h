// Transition effects: reveal a new image on the show window.
//
// One entry, TransRun, takes an effect code and plays the effect from the
// context's source DC onto its destination DC over the context's area.
// Codes come in two numberings: build codes 0-35 and page codes 100-128;
// both reach the same effects. Every effect is paced by a clock: it has a
// duration of its own (TransEffectDurationMs), its blits are batched into
// display frames, one per refresh of the show's monitor (TransFrameMs),
// and the show's stop bit is looked at between frames. Every effect leaves the whole area showing
// the new image and touches nothing outside the area.
//
// The clock is replaceable (TransSetClock) so tests can step an effect
// frame by frame on virtual time.
#pragma once

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"
#include "shell/memory_manager.h"

#include <cstdint>

// Draws the page being shown straight into `dc`, fitted into `area`
// (device pixels), as the show composes it off screen. Used by the effects
// that draw the page directly (codes 19, 123, 128). Returns 0 on failure.
using TransDrawPageProc = int (*)(void* data, HDC dc, const RECT* area);

struct TransContext {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    HDC sourceDC = nullptr; // the new image; area's top-left lies at its origin
    HDC destDC = nullptr;   // the show window's DC
    MMHeap heap = nullptr;  // the dissolve's cell map; null uses the default heap
    void* page = nullptr;   // the page being shown (opaque here)
    HPALETTE palette = nullptr;
    HWND showWindow = nullptr;
    int32_t showWidth = 0;
    int32_t showHeight = 0;
    // The show's mode and state flags; bit 0x40000 asks running effects to stop.
    const uint32_t* runFlags = nullptr;
    TransDrawPageProc drawPage = nullptr;
    void* drawData = nullptr;
    int32_t noSizePacing = 0;
    int32_t noDurationPacing = 0;
};

constexpr uint32_t TRANS_STOP_BIT = 0x40000;

// The pacing clock: the millisecond counter, how to wait, and what to do
// at the end of each frame (present it). Null members fall back to the
// system clock (GetTickCount, Sleep) and putting the frame on the screen
// at once (PlatPresentNow).
struct TransClock {
    DWORD (*now)(void* context) = nullptr;
    void (*sleep)(void* context, DWORD ms) = nullptr;
    void (*present)(void* context, HDC dest) = nullptr;
    void* context = nullptr;
};
// Null restores the system clock.
void TransSetClock(const TransClock* clock);

// A frame at 60 a second, for a monitor that reports no refresh rate.
constexpr DWORD TRANS_FRAME_MS = 16;
// The frame of the monitor the context's show window is on.
DWORD TransFrameMs(const TransContext* ctx);

// The clock's calls for effects outside this file (the fly-ins).
DWORD TransClockNow();
void TransClockSleep(DWORD ms);
void TransClockPresent(HDC dest);

// Runs one effect to its end. realize != 0 realizes the context's palette
// in the destination first.
void TransRun(TransContext* ctx, WORD code, int realize);

// The blit step of the paced effects: no blit while the stop bit is set;
// blocks of no size are skipped. Always counts as one step for pacing.
// repeat is accepted for the callers but one blit is enough: the clock, not
// repeated copies, sets the speed.
void TransBlt(TransContext* ctx, POINT dest, POINT source, int width, int height, int repeat);
// The whole area at once.
void TransCopy(TransContext* ctx);
// Ends the current step; presents and waits when the frame's share of
// steps is used up.
void TransPace();

// Size level of the area (larger areas a lower level); 0 with size pacing off.
void TransSetSizeLevel(TransContext* ctx);
WORD TransGetSizeLevel();
// Pacing set by the show at each start: multiplier and duration scale
// every effect's duration (duration 0.0 plays effects without waiting).
void TransSetPacing(int multiplier, double duration);

// Duration in ms of the effect a code selects (0 for the cut).
DWORD TransEffectDurationMs(WORD code);
// The page code an effect code plays as (build codes mapped; cuts 100).
WORD TransCanonicalCode(WORD code);
// Frames presented by the last TransRun (diagnostics and tests).
int TransLastFrameCount();

// The dissolves' random source: 15-bit values, seeded like srand.
void TransSrand(uint32_t seed);
int TransRand();

// The build images of one build item (the show holds one record and fills
// it for each item): the object on black in the image DC, the object black
// on white in the mask DC, and what lies under the object in the background
// DC (the screen copy itself for fly-ins). Text units also carry the unit
// before them in the dimming colour.
struct TransBuildImages {
    HDC imageDC = nullptr;
    HBITMAP image = nullptr;
    HGDIOBJ imageOld = nullptr;
    HDC maskDC = nullptr;
    HBITMAP mask = nullptr;
    HGDIOBJ maskOld = nullptr;
    HDC backgroundDC = nullptr;
    HBITMAP background = nullptr;
    HGDIOBJ backgroundOld = nullptr;
    HBITMAP dimImage = nullptr;
    HBITMAP dimMask = nullptr;
    RECT dimRect{};
    HDC screenDC = nullptr; // the show's screen copy, kept equal to the screen
};
