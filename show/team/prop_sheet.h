// A modal wizard frame that follows the usual property-sheet conventions
// closely enough that ordinary page dialog procedures work unchanged: page
// records and a header, notifications sent to the pages, and the messages
// a page sends its frame to set the title, enable the wizard buttons and
// press them. The networked-show setup is its user.
#pragma once

#include "platform/win32.h"

#include <cstdint>

inline constexpr UINT WMU_PSNOTIFY = 1028;
// Messages a page sends to its frame (its parent).
inline constexpr UINT UIPSM_SETTITLE = 1135;       // wParam bit 1: after string 496 of table 23
inline constexpr UINT UIPSM_SETWIZBUTTONS = 1136;  // lParam: 1 Back, 2 Next, 4 Finish
inline constexpr UINT UIPSM_PRESSBUTTON = 1137;    // wParam: 0 Back, 1 Next, 2 Finish, 5 Cancel, 6 Help
inline constexpr UINT UIPSM_SETFINISHTEXT = 1139;  // lParam: the text

// Notification codes (UIPSNotify::code).
enum : int {
    UIPSN_SETACTIVE = -200,
    UIPSN_KILLACTIVE = -201,
    UIPSN_RESET = -203,
    UIPSN_HELP = -205,
    UIPSN_WIZBACK = -206,
    UIPSN_WIZNEXT = -207,
    UIPSN_WIZFINISH = -208,
    UIPSN_QUERYCANCEL = -209,
};

// Button ids of the frame.
enum : int {
    UIPS_BACK = 30000,
    UIPS_NEXT = 30001,
    UIPS_CANCEL = 30002,
    UIPS_FINISH = 30003,
    UIPS_HELP = 30004,
};

inline constexpr uint32_t UIPSP_USETITLE = 8;
inline constexpr uint32_t UIPSP_HASHELP = 32;
inline constexpr WORD UIPS_FRAME_TEMPLATE = 903;
inline constexpr uint32_t UIPS_MAX_PAGES = 100;

// Sent with WMU_PSNOTIFY (lParam); a page answers by storing its result
// with SetWindowLongPtrA(page, DWLP_MSGRESULT, result) and returning TRUE.
struct UIPSNotify {
    HWND frame;
    HWND page;
    int code;
};

struct UIPropSheetPage {
    uint32_t size = sizeof(UIPropSheetPage);
    uint32_t flags = 0;
    HINSTANCE module = nullptr;
    uint32_t templateId = 0; // also the page's identity for jumps
    uint32_t unused = 0;
    const char* title = nullptr;
    DLGPROC proc = nullptr;
    LPARAM param = 0;
};

struct UIPropSheetHeader {
    uint32_t size = sizeof(UIPropSheetHeader);
    uint32_t flags = 0;
    HWND owner = nullptr;
    HINSTANCE module = nullptr; // holds the frame template
    uint32_t unused = 0;
    const char* caption = nullptr;
    uint32_t pageCount = 0;
    uint32_t startPage = 0;
    UIPropSheetPage* pages = nullptr;
};

// Runs the sheet modally: -1 with more than 100 pages, else 1 once the
// frame closes. A WM_QUIT that ends it is posted again for the outer loop.
int UIPropertySheet(UIPropSheetHeader* header);
INT_PTR UIPropSheetProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
// The frame's current page index, or -1 (for tests and pages).
int UIPropSheetCurrent(HWND frame);
// The current page's window and template id; null when the window is no frame.
HWND UIPropSheetPageWindow(HWND frame, uint32_t* templateId);
