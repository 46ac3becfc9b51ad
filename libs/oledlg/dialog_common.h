// What every dialog of the library shares: the module state, the resource
// library, request validation, running a template, the private record of a
// running dialog, the caller's hook, owner notices, help and small helpers.
#pragma once

#include "libs/oledlg/oledlg.h"

#include <algorithm>
#include <string>

namespace oledlg {

// The resource library: not located, located but not loaded, or loaded.
constexpr intptr_t kResNone = 0;
constexpr intptr_t kResLocated = -1;

struct ModuleState {
    intptr_t resLib = kResNone; // else the module handle
    std::string resPath;
    std::string helpPath;
    bool stringsStale = false;

    UINT msgHelp = 0, msgDialogEntry = 0, msgDialogExit = 0, msgEndDialog = 0, msgBrowse = 0,
         msgChangeIcon = 0, msgCloseBusy = 0, msgChangeSource = 0, msgBrowseOfn = 0, msgFileOk = 0,
         msgCommdlgHelp = 0;
    UINT cfObjectDescriptor = 0, cfLinkSrcDescriptor = 0, cfEmbedSource = 0, cfEmbeddedObject = 0,
         cfLinkSource = 0, cfOwnerLink = 0, cfFileName = 0;

    HBITMAP resultImage = nullptr;
    int imageWidth = 0;
    int imageHeight = 0; // of one of the seven images
};
ModuleState& state();

inline HMODULE resModule() {
    intptr_t v = state().resLib;
    return (v == kResNone || v == kResLocated) ? nullptr : reinterpret_cast<HMODULE>(v);
}
inline LPARAM helpPathParam() {
    return reinterpret_cast<LPARAM>(state().helpPath.c_str());
}

// 1 loaded; 117, 118, 119 as OleUiResult says. Loads when located.
UINT ResLibLoad();
// Loads when located; 1 when a library is there to use.
UINT EnsureResLib();

// Whether a path names a file that can be opened (no device, no directory).
bool FileIsUsable(const std::string& path);

UINT DlgValidateRequest(const DlgRequestHeader* request, DWORD expectedSize, HGLOBAL* templ);
UINT DlgRun(DLGPROC proc, DlgRequestHeader* request, HGLOBAL callerTemplate, UINT dialogId);

// The running dialog's record: the request and the dialog id come first.
struct DlgPrivateHead {
    DlgRequestHeader* request;
    DWORD dialogId;
};
void* DlgInitPrivate(HWND dialog, UINT size, bool wantFont, HFONT* font, HWND owner);
void* DlgEnter(HWND dialog, UINT msg, WPARAM w, LPARAM l, UINT_PTR* hookResult);
bool DlgForwardToOwner(HWND dialog, UINT msg, WPARAM w, LPARAM l, LRESULT* result, HWND owner);
void DlgShowHelp(const DlgPrivateHead* priv, HWND dialog, HWND owner, UINT dialogId);
void DlgCleanup(HWND dialog);
void DlgShowItem(HWND dialog, int id, bool show);
void DlgCenterOnOwner(HWND window, HWND owner);
int DlgErrorBox(HWND window, UINT titleId, UINT textId, UINT style);
HCURSOR DlgBusyCursor();
void DlgRestoreCursor(HCURSOR previous);
// The help bridge's entry, when it is installed; false when it is not.
bool CallHelpBridge(HWND window, LPCSTR helpFile, UINT command, DWORD_PTR data);

// A string of the resource library ("" when missing).
std::string LoadResString(UINT id, int size = 256);
// Ends a dialog through the library's end message.
inline void PostEnd(HWND dialog, UINT code) {
    PostMessageA(dialog, state().msgEndDialog, code, 0);
}

// Formats a text with one "%s" (a printf-style format with one string).
std::string FormatOne(const std::string& format, const std::string& value);

// Task-memory string copy (null for null).
LPSTR TaskCopy(const char* text);
LPSTR TaskCopy(const std::string& text);

// Fitting names into a width of a window's font (0: its client width).
std::string DlgFitFileName(HWND window, int width, const std::string& path);
std::string DlgFitLinkName(HWND window, int width, const std::string& name, ULONG lenFileName,
                           bool keepPath);

// The prompt dialogs: the id of the button that ended it.
INT_PTR DlgPromptUser(UINT dialogId, HWND owner, const char* caption, const char* value);

} // namespace oledlg
