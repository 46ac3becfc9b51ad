// The play list: the presentations the main dialog's list box names, each
// opened into a presentation and a show object in turn and played until
// the user stops or the list ends. A list file (one path a line) adds its
// presentations as a whole or is reported.
#pragma once

#include "platform/win32.h"
#include "shell/memory_manager.h"

struct PrsDoc;
struct ShowObj;
struct PrsReaderCtx;

struct PlayListEntry {
    char* path;
    PrsDoc* presentation;
    ShowObj* show;
    LONG position; // 1-based; 0 for an entry made on request of a show
};

// What the program hands the list to play with: the window that owns the
// shows, the module and heap shows are made with.
struct PlayListHost {
    HWND owner;
    HINSTANCE programModule;
    MMHeap showHeap;
};

struct PlayList {
    HGLOBAL memory;
    PlayListHost host;
    LONG count;
    PlayListEntry* entries;
    LONG current;
    LONG startPage;
};

// Results of PlayListCheckFile.
inline constexpr WORD PL_NOT_PRESENTATION = 10125;
inline constexpr WORD PL_MISSING = 10126;
inline constexpr WORD PL_TOO_OLD = 10127;
inline constexpr WORD PL_NOT_SHOWABLE = 10128;
inline constexpr WORD PL_BAD_PATH = 10129;
inline constexpr WORD PL_LIST_HAS_BAD = 10130;
inline constexpr WORD PL_LIST_HAS_RESTRICTED = 10131;
// What else keeps a file from being checked; each message names the file.
inline constexpr WORD PL_IS_FOLDER = 10132;
inline constexpr WORD PL_NO_PERMISSION = 10133;
inline constexpr WORD PL_UNREADABLE = 10134;
inline constexpr WORD PL_DAMAGED = 10135;
inline constexpr WORD PL_EMPTY = 10136;

int PlayListInit(PlayList* list);
void PlayListSetHost(PlayList* list, const PlayListHost& host);
WORD PlayListCheckFile(const char* path);
int PlayListAddFile(HWND listBox, const char* path);
void PlayListRemove(HWND listBox);
PlayList* PlayListPlay(HWND listBox);
void PlayListRun(PlayList* list);
// Opens the entry's presentation and show with the list's host (none
// without a list).
ShowObj* PlayListOpenEntry(const PlayList* list, PlayListEntry* entry);
int PlayListReleaseEntry(PlayListEntry* entry);
// Frees an entry made on request (its path and the entry itself).
void PlayListFreeEntry(PlayListEntry* entry);
// Answers the show owner codes (SHOW_OWNER_*) for an entry of the list.
LONG_PTR PlayListShowCallback(void* entry, UINT command, LONG_PTR argument);
int PlayListReaderCallback(PrsReaderCtx* reader, WORD tag, DWORD* handled);
// Frees the list record; the program's own shut-down follows it.
int PlayListDestroy(PlayList* list);

// The list being played, for the show callbacks.
PlayList* PlayListCurrent();
void PlayListSetCurrent(PlayList* list);
