// Raw input from a display, turned into keyboard and mouse messages when a
// message loop takes it.
//
// Displays push raw events (a key went down, the pointer moved, a button
// was pressed); the target window, the hit-test code, double clicks and the
// key-state table that GetKeyState reports are all decided when the message
// is taken from the queue, as on Win32. GetAsyncKeyState follows the raw
// events at once. Consecutive pointer moves are merged into one.
#pragma once

#include "platform/win32/user.h"

namespace platform::user {

enum class MouseButton { Left, Right, Middle };

// `time` 0 stamps the event now; a test may pass its own times to make two
// clicks count as a double click or not without waiting.
void InputKey(int vk, bool down, DWORD time = 0, int scanCode = -1, bool extended = false);
void InputChar(unsigned char ch, DWORD time = 0);
void InputMouseMove(POINT screenPt, DWORD time = 0);
void InputMouseButton(MouseButton button, bool down, DWORD time = 0);
void InputMouseWheel(int delta, DWORD time = 0);
// Drops queued input and lifts every key and button (the application lost
// the keyboard).
void InputReset();

POINT PointerPosition();

// The character a key gives under the current key state (US layout), or 0.
int VirtualKeyToChar(int vk, const BYTE* keyState);

} // namespace platform::user
