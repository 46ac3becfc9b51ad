// The thread's message queue, as the other parts of the window manager see it.
//
// Retrieval order, as on Win32: posted messages, then WM_QUIT once the quit
// flag is up and nothing is posted, then input (keyboard and mouse), then
// WM_PAINT for a window that needs painting, then WM_TIMER for a due timer.
// WM_PAINT and WM_TIMER are made when asked for, never queued, so a window
// has at most one pending paint and a timer at most one pending WM_TIMER.
#pragma once

#include "platform/win32/user.h"

#include <functional>

namespace platform::user {

bool MessageMatches(const MSG& msg, HWND filter, UINT first, UINT last);
// Puts a message at the head of the posted queue (TranslateMessage).
void PostFront(const MSG& msg);

// Input (input.cpp): takes the next input message matching the filter.
bool InputTake(MSG* out, HWND filter, UINT first, UINT last, bool remove);
bool InputPending();
// Paint (paint.cpp): a WM_PAINT for the first window needing it.
bool PaintTake(MSG* out, HWND filter);

// Hooks (hooks.cpp). KeyboardHook returns true when a hook swallowed the key.
bool KeyboardHook(bool removed, WPARAM vk, LPARAM keyData);
void GetMessageHook(bool removed, MSG* msg);
void CallWndProcHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool HasHooks(int kind);

// A timer of the window manager itself (caret blink); runs inside message
// retrieval and produces no message.
void SetSystemTimer(int key, UINT interval, std::function<void()> fn);
void KillSystemTimer(int key);

// Socket watches (socket_watch.cpp): posts the message of every armed
// watch whose descriptor is ready; waits up to timeoutMs (negative: no
// limit) for one to become ready. SocketWatchesArmed tells whether any is.
void PostReadySockets();
bool SocketWatchesArmed();
void WaitForSockets(int timeoutMs);

// Headless display: called when GetMessage would wait with nothing to wake
// it; returns false when nothing more will come.
using IdleHandler = std::function<bool()>;
void SetIdleHandler(IdleHandler handler);
bool RunIdleHandler();

// Ending the program (program_end.cpp). Once an end is requested every
// GetMessage answers WM_QUIT with the exit code; ProgramEnding also turns a
// signal caught since the last call into that request.
void RequestProgramEnd(int exitCode);
bool ProgramEnding(int* exitCode);
bool EndSignalsInstalled();
// The display lost its connection: one line on standard error, and the
// loops end with exit code 1; from inside the display library, whose call
// cannot return sanely, the process ends with 1 at once.
void DisplayConnectionLost();
[[noreturn]] void ExitForLostDisplay();
// Back to no end requested (tests).
void ResetProgramEnd();

} // namespace platform::user
