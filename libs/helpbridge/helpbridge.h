// VRHELPCO, the help bridge: WinHelp-style calls onto the platform's help
// manager (platform/win32/help.h), and the communication object that help
// files name to place the help windows and carry out inform requests.
#pragma once

#include "platform/win32.h"
#include "platform/win32/help.h"

extern "C" {

// Exported by name; the declarations carry the visibility.
#pragma GCC visibility push(default)

// 1 when the command was carried out. Commands: 1 a panel by number
// (data), 2 nothing, 3 and 7 the contents, 4 help on using help, 6 the
// index, 9 the title (data, a string) and the help files; others are refused.
BOOL WinHelpX(HWND window, const char* files, UINT command, ULONG_PTR data);
HWND WinHelpXInit(HWND window, const char* title);
HWND WinQueryHelpInstanceX(HWND window, HWND* frameOut);
// The help manager calls this for a help file that names it.
ULONG OnlineInfoCommObject(ACVP* viewport, const char* options);
// Inform requests of the help text post commands only to the windows of
// classes the application allows here, and only the commands it allows.
void WinHelpXAllowCommand(const char* className, UINT commandId);
#pragma GCC visibility pop
}
