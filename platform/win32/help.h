// The help manager of the platform layer: help instances that show help
// files of our own format (platform/user/help_file.h) in the help viewer.
//
// A help instance is a hidden window that answers the HM_ messages below.
// It is associated with top-level windows; DefWindowProc answers
// WM_QUERYHELPINFO for an associated window with its instance, so a caller
// walks a window's owners and parents to find the help that serves it.
//
// The viewer's windows: the cover page (a frame with the panel view as its
// client child), the contents and the index. An instance may have an object
// communication window; the instance tells it what opens (HM_NOTIFY), and
// inform links of the help text send it their words (HM_INFORM). A help
// file names the communication object as a library and an entry point; the
// library is loaded only from the directory of the running program.
#pragma once

#include "platform/win32/user.h"

// Messages to a help instance.
constexpr UINT HM_DISPLAY_HELP = 0x0222;          // (panel name, HM_PANELNAME) or (0, 0)
constexpr UINT HM_SET_HELP_WINDOW_TITLE = 0x0227; // (title, 0)
constexpr UINT HM_HELP_INDEX = 0x022A;
constexpr UINT HM_HELP_CONTENTS = 0x022B;
constexpr UINT HM_SET_HELP_LIBRARY_NAME = 0x022D; // (names separated by blanks, 0)
constexpr UINT HM_SET_OBJCOM_WINDOW = 0x0238;     // (window, 0) -> the previous one
constexpr UINT HM_QUERY = 0x023C;                 // (HMQW_ code, argument)
constexpr UINT HM_OPEN_LIBRARY = 0x031D;          // (one file name, 0): the current library
// Messages from a help instance to its object communication window.
constexpr UINT HM_ERROR = 0x022E;                      // (error code, 0)
constexpr UINT HM_INFORM = 0x0234;                     // (one 16-bit word, 0)
constexpr UINT HM_UPDATE_OBJCOM_WINDOW_CHAIN = 0x0239; // (old, new)
constexpr UINT HM_NOTIFY = 0x0242;                     // (MAKELONG(code, control), window)
// Sent by DefWindowProc's callers to find the help instance of a window.
constexpr UINT WM_QUERYHELPINFO = 0x03FE;

constexpr LPARAM HM_RESOURCEID = 0;
constexpr LPARAM HM_PANELNAME = 1;

constexpr WPARAM HMQW_OBJCOM_WINDOW = 8;
constexpr WPARAM HMQW_INSTANCE = 9;
constexpr WPARAM HMQW_GROUP_VIEWPORT = 0xF1;

// HM_NOTIFY codes.
constexpr WORD HN_COVERPAGE_OPENED = 1;
constexpr WORD HN_PAGE_OPENED = 2;
constexpr WORD HN_PAGE_SWAPPED = 3;
constexpr WORD HN_CONTENTS_OPENED = 4;
constexpr WORD HN_INDEX_OPENED = 5;
constexpr WORD HN_HISTORY_OPENED = 6;
constexpr WORD HN_SEARCH_OPENED = 7;
constexpr WORD HN_LIBRARIES_OPENED = 8;
constexpr WORD HN_INSTANCE_ENDING = 10;
constexpr WORD HN_CONTROL_PRESSED = 11; // control id in the high word

// Sent to the owned windows of a window that moves, hides or changes its
// size state: (this window's new WINDOWPOS*, the owner's WINDOWPOS*).
constexpr UINT WM_OWNERPOSCHANGE = 0x03FD;
// The owner's size state in its WINDOWPOS of WM_OWNERPOSCHANGE.
constexpr UINT SWP_OWNER_MINIMIZED = 0x10000;
constexpr UINT SWP_OWNER_MAXIMIZED = 0x20000;
constexpr UINT SWP_OWNER_RESTORED = 0x40000;

// The panel view of the cover page has this id.
constexpr int FID_CLIENT = 0x8008;

// Commands of the cover page (WM_COMMAND to its panel view).
constexpr WORD HELPCMD_BACK = 0x7F11;
constexpr WORD HELPCMD_HIDE = 0x7F29;
// Its Options menu and the items in it.
constexpr WORD HELPMENU_OPTIONS = 0x7F30;
constexpr WORD HELPMENU_CONTENTS = 0x7F31;
constexpr WORD HELPMENU_HISTORY = 0x7F32;
constexpr WORD HELPMENU_PANEL_IDS = 0x7F33;
constexpr WORD HELPMENU_INDEX = 0x7F34;
// The Back button of the cover page.
constexpr WORD HELPCTL_BACK = 2000;

struct HELPINIT {
    ULONG cb = sizeof(HELPINIT);
    ULONG ulReturnCode = 0;
    LPCSTR pszTutorialName = nullptr;
    void* phtHelpTable = nullptr;
    HMODULE hmodHelpTableModule = nullptr;
    HMODULE hmodAccelActionBarModule = nullptr;
    ULONG idAccelTable = 0;
    ULONG idActionBar = 0;
    LPCSTR pszHelpWindowTitle = nullptr;
    ULONG fShowPanelId = 0;
    LPCSTR pszHelpLibraryName = nullptr; // names separated by blanks
};

// What a communication object's entry receives.
struct ACVP {
    ULONG cb = sizeof(ACVP);
    HWND hAB = nullptr; // unused: one program, one anchor
    HWND hmq = nullptr;
    ULONG ObjectID = 0;
    HWND hWndParent = nullptr; // answers HM_QUERY and HM_SET_OBJCOM_WINDOW
    HWND hWndOwner = nullptr;
    HWND hWndACVP = nullptr; // filled in by the object
};
using COMMOBJECTPROC = ULONG (*)(ACVP* viewport, const char* options);

// Creates a help instance; null (and ulReturnCode set when init is given)
// when it cannot be made. A library that cannot be read is not an error
// here: it is reported when help is first shown from it.
HWND WinCreateHelpInstance(HINSTANCE instance, HELPINIT* init);
BOOL WinDestroyHelpInstance(HWND helpInstance);
// Makes the instance serve `frame` (null instance: ends the association).
BOOL WinAssociateHelpInstance(HWND helpInstance, HWND frame);
// The instance associated with exactly this window, or null.
HWND WinQueryAssociatedHelpInstance(HWND frame);

// A tone of the given frequency and length (the display's bell here).
BOOL Beep(DWORD frequency, DWORD duration);
