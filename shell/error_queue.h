// The error queue: failing code posts a message code with flags and up to
// four string arguments; the message loop and dialogs show the latest one
// and empty the queue. Also the string tables of resource type 502 that
// hold the texts of codes 9401-10155, and helpers that read them.
#pragma once

#include "platform/win32.h"

inline constexpr int ERR_QUEUE_SIZE = 8;
inline constexpr int ERR_POOL_SIZE = 2040;
inline constexpr int ERR_MAX_ARGS = 4;

// Poster flags (high byte); the first one set picks caption and icon.
inline constexpr WORD ERR_STOP = 0x100;
inline constexpr WORD ERR_PLAIN = 0x400;
inline constexpr WORD ERR_PLAIN2 = 0x800;

struct ErrEntry {
    WORD flags;
    WORD code;
    BYTE count;
    const char* args[ERR_MAX_ARGS];
};

WORD ErrPost(WORD flags, WORD code);
WORD ErrPostStr(WORD flags, WORD code, const char* s1);
WORD ErrPostStr2(WORD flags, WORD code, const char* s1, const char* s2);
WORD ErrPostStr3(WORD flags, WORD code, const char* s1, const char* s2, const char* s3);
WORD ErrPostStr4(WORD flags, WORD code, const char* s1, const char* s2, const char* s3,
                 const char* s4);
WORD ErrPostV(WORD flags, WORD code, int count, const char* const* strings);

int ErrPeekQueue(int index, WORD* code, WORD* flags);
// Entry i of the queue (0 the oldest), null past the count.
const ErrEntry* ErrQueueEntry(int index);
void ErrClearQueue();
int ErrShowLast();
int ErrShowLastFor(HWND owner);
int ErrShowLastOwned();
int ErrShowLastEx(HWND owner);

int ErrMapCode(WORD* code, WORD* table, WORD* count);
int ErrLoadMessage(HMODULE module, WORD code, char* buffer, int size);
int ErrLoadStrTable(HMODULE module, WORD table, WORD count);
// Takes a string table from raw resource bytes (NUL-terminated strings
// ended by 0xFF or by the end); 0 when it holds no string, is already
// loaded or memory runs out.
int ErrInstallStrTable(WORD table, const BYTE* data, DWORD size);
void ErrReleaseStrTable(WORD table);
const char* ErrGetTableStr(WORD table, WORD n);
char* ErrCopyTableStr(WORD table, WORD n, int size, char* buffer);
char* ErrAllocTableStr(WORD table, WORD n);
char* ErrAllocString(UINT id);
char* ErrAllocMessage(WORD code);
void ErrFreeString(char* block);

// Substitutes "%s" by the arguments in order (a missing one as empty text)
// and "%%" by "%"; everything else is copied as it stands. Resource texts
// are never handed to printf. Returns the length written.
int ErrFormat(char* out, int size, const char* text, int count, const char* const* args);

// The modules the texts come from (the resource library; the program's own
// strings 1 and 2) and the window that owns boxes by default.
void ErrSetModules(HMODULE resources, HMODULE program);
HMODULE ErrResourceModule();
void ErrSetMainWindow(HWND window);
// The error box: the dialog framework installs its message box here; the
// default shows a plain message box. The caption arrives as loaded, its
// first character being the byte 1 that selects template 70.
using ErrBoxProc = int (*)(HWND owner, const char* text, const char* caption, UINT style,
                           DWORD helpId);
void ErrSetBoxProc(ErrBoxProc proc);
// The topmost open dialog, for ErrShowLastOwned; installed by the dialog
// framework.
using ErrTopDialogProc = HWND (*)();
void ErrSetTopDialogProc(ErrTopDialogProc proc);
