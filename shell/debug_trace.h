// Diagnostics switched on from the environment: the debug flags of
// "KYMDEBUG", 14 named trace switches, trace lines, a timing log of up to
// 1000 marks and the assertion and debug message boxes.
#pragma once

#include "platform/win32.h"

// Debug flag bits with readers outside this module.
inline constexpr DWORD DBG_TRACE_MASK = 0xFF00;
inline constexpr DWORD DBG_STREAM_DIAG = 0x200;
inline constexpr DWORD DBG_SCRIPT_MEMORY = 0x10;
inline constexpr DWORD DBG_SCRIPT_MEMORY_MODE3 = 0x80;
inline constexpr DWORD DBG_DIALOG_AT_LEFT = 0x20000;

inline constexpr int DBG_SWITCH_COUNT = 14;
inline constexpr int DBG_MAX_MARKS = 1000;

WORD DbgInit();
namespace dbg_detail {
// Read inline: the record reader tests a flag on every record.
extern DWORD flags;
} // namespace dbg_detail
inline DWORD DbgGetFlags() {
    return dbg_detail::flags;
}
void DbgSetFlags(DWORD flags);
DWORD DbgGetSwitch(const char* name);
// Name and description of switch i (0-13), null outside the table.
const char* DbgSwitchName(int i);
const char* DbgSwitchDescription(int i);

int DbgTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DbgMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbgTraceMs(const char* label, LONG milliseconds);
void DbgTraceElapsed(const char* label);
DWORD DbgElapsed();
DWORD DbgTimeMark(const char* label);
DWORD DbgTimingBegin();
void DbgTimingEnd();
void DbgPrintTime(const char* text);
int DbgAssert(const char* path, int line);
[[noreturn]] void DbgFatal(const char* title, int line);
void DbgCloseFile();
// The debug dialogs 639 (switches) and 640 (flags) of the resource library,
// and their procedures.
INT_PTR DbgSwitchesDialog(HWND owner);
INT_PTR DbgFlagsDialog(HWND owner);
INT_PTR DbgSwitchesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DbgFlagsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
DWORD DbgGetSwitchValue(int i);

// Where the debugger output goes (standard error unless replaced) and how
// the shell's own message boxes are shown (MessageBoxA unless replaced).
// Tests and headless runs replace both; null restores the default.
using DbgOutputProc = void (*)(const char* text);
using DbgBoxProc = int (*)(HWND owner, const char* text, const char* caption, UINT style);
void DbgSetOutputProc(DbgOutputProc proc);
void DbgSetBoxProc(DbgBoxProc proc);
void DbgOutput(const char* text);
int DbgShowBox(HWND owner, const char* text, const char* caption, UINT style);
// The path "DB.OUT" is written to (program directory, else the state
// directory); empty until the file was first opened.
const char* DbgTraceFilePath();
