// The headless display and the test API that drives it.
//
// The screen is a memory surface (default 1024 x 768 at 96 dpi, or
// PGT_SCREEN_SIZE=WxH). Tests inject input here and read pixels back; the
// input goes through the same queue as a real display's, so GetMessage,
// hooks, focus, capture and double clicks behave as they would on screen.
// Pixels read from a window come from its own buffer, whatever covers it on
// the screen; the screen itself is composed on demand. Write either to PNG
// with platform/testkit/png_snapshot.h (it takes a PixelSurface).
//
// A message loop that would wait with nothing queued and no program timer
// set (the caret's blink does not count) calls the idle handler
// (SetIdleHandler) to inject what comes next; without one, or when it
// answers false, the program stops with a message naming the hang, so a
// test never hangs in silence.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/user/display.h"
#include "platform/user/input.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::user::headless {

// Makes the display a fresh headless screen of this size (before creating
// windows).
void UseHeadlessScreen(int width = 1024, int height = 768);
// The same with these monitors (the primary first): the screen reaches
// from 0,0 to the right and bottom edges of the furthest ones.
void UseHeadlessMonitors(const std::vector<Monitor>& monitors);

// Keys, by Win32 virtual-key code. PressKey is a down and an up; TypeText
// presses the keys that type each character (with Shift as needed) and
// sends characters no key gives as bare WM_CHAR input.
void KeyDown(int vk);
void KeyUp(int vk);
void PressKey(int vk);
void PressChord(std::initializer_list<int> vks); // all down in order, then up in reverse
void TypeText(std::string_view text);

// The mouse, in screen coordinates.
void MoveMouse(POINT screenPt);
void MouseDown(MouseButton button = MouseButton::Left);
void MouseUp(MouseButton button = MouseButton::Left);
void Click(POINT screenPt, MouseButton button = MouseButton::Left);
// Two clicks in quick succession: a double click where the class asks.
void DoubleClick(POINT screenPt, MouseButton button = MouseButton::Left);
// Moves the clock of injected input on, so the next click is apart from
// the last one without waiting.
void AdvanceInputClock(DWORD ms);

// The application gains or loses the keyboard (as when the user switches
// to another program).
void SetApplicationFocus(bool focused);

// Runs the loop until nothing is left to do now (posted messages, input,
// painting); timers that are not yet due are left. Answers the number of
// messages dispatched; stops early at WM_QUIT, which it puts back.
int PumpMessages();
void SetIdleHandler(std::function<bool()> handler);

// Pixels as 0x00RRGGBB. A window's capture is its client area (or the whole
// window) from its top-level buffer; the screen capture is composed now.
uint32_t ClientPixel(HWND hwnd, int x, int y);
std::shared_ptr<gdi::PixelSurface> CaptureWindow(HWND hwnd, bool clientOnly = true);
std::shared_ptr<gdi::PixelSurface> CaptureScreen();

int BeepCount();

} // namespace platform::user::headless
