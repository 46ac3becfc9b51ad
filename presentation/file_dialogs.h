// The player's file dialogs: the system open dialog with a template of the
// player's own and a hook that adds a presentation preview, a summary
// line, media preview buttons, a pair of choice buttons, a code-page
// choice for text imports and a list of recent directories; the question
// asked before an existing file is replaced.
#pragma once

#include "platform/win32.h"

struct DocFile;

inline constexpr int FDLG_KINDS = 28;
inline constexpr int FDLG_FILTERS = 50;
inline constexpr int FDLG_SLOTS = 7;

struct FDlgFilterTable {
    DWORD marks[FDLG_FILTERS];
    char extensions[FDLG_FILTERS][4];
    char descriptions[FDLG_FILTERS][41];
    WORD dispositions[FDLG_FILTERS];
};

// The media preview callback: (code, item, a, b, c, d, out flag).
using FDlgPreviewProc = LONG_PTR (*)(int code, LONG_PTR item, LONG_PTR a, LONG_PTR b, LONG_PTR c,
                                     LONG_PTR d, int* acted);
// Validation: (dialog, flag, text, data) → 0 when the text is acceptable.
using FDlgValidateProc = int (*)(HWND dialog, int flag, const char* text, void* data);

struct FDlgRequest {
    DWORD kind;
    DWORD helpId;
    DWORD filterIndex;
    DWORD filterCount;
    HWND owner;
    DWORD initialChoice;
    DWORD questionFlag;
    DWORD hideCheck;
    DWORD checkState;
    const char* extraTitle;
    const char* initialPath;
    void* validateData;
    LONG recentValue;
    FDlgFilterTable* filters;
    FDlgPreviewProc preview;
    FDlgValidateProc validate;
};

struct FDlgResult {
    DWORD filterEntry;
    DWORD codePage;
    char path[256];
    DWORD checkState;
    DWORD openChoice;
    DWORD answer1;
    DWORD answer2;
    DWORD questionFlag;
    LONG_PTR previewItem;
    DWORD cancelled;
};

struct FDlgContext {
    DWORD zero;
    DWORD running;
    char path[512];
    LONG_PTR previewItem;
    FDlgRequest* request;
    FDlgResult* result;
};

// Controls of the player's templates (the system dialog's are FDLG_IDC_*).
enum : int {
    FDLG_PREVIEW = 7,
    FDLG_MEDIA_PREVIEW = 419,
    FDLG_PLAY = 100,
    FDLG_CP_LABEL = 416,
    FDLG_CP_COMBO = 417,
    FDLG_CHECK = 418,
    FDLG_PREVIEW_BUTTON = 420,
    FDLG_RECENT = 421,
    FDLG_CHOICE_A = 422,
    FDLG_CHOICE_B = 423,
    FDLG_SUMMARY = 424,
    FDLG_ACCEPT = 425,
};

// Messages the hook answers besides the system dialog's.
inline constexpr UINT FDLG_MSG_RESET_PATTERN = 1024;
inline constexpr UINT FDLG_MSG_ERROR = 1066;
inline constexpr UINT WMU_MEDIANOTIFY = 1530;
inline constexpr UINT WMU_MEDIAEVENT = 1531;

void FDlgInitRequest(DWORD kind, FDlgRequest* request, FDlgResult* result);
int FDlgOpenFile(FDlgRequest* request, FDlgResult* result);
UINT_PTR FileOpenHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int FDlgConfirmReplace(const char* defaultName, DocFile* doc, const char* target, int append);
INT_PTR FDlgReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The save dialog.
struct FDlgSaveRequest {
    HWND owner;
    DWORD kind;
    DWORD helpId;
    DWORD filterCount;
    DWORD filterIndex;
    const char* initialName;
    DocFile* doc;
    FDlgFilterTable* filters;
    const LONG* optionTypes; // filter entries that enable button 394, ended by a negative value
    DWORD checkState;        // check box 580
};

struct FDlgSaveResult {
    DWORD filterEntry;
    char path[256];
    DWORD checkState;
    DWORD cancelled;
};

enum : int { FDLG_SAVE_OPTIONS = 394, FDLG_SAVE_CHECK = 580 };

void FDlgInitSaveRequest(DWORD kind, FDlgSaveRequest* request, FDlgSaveResult* result);
int FDlgSaveFile(FDlgSaveRequest* request, FDlgSaveResult* result);
UINT_PTR FileSaveHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void FDlgDefaultDir(DWORD kind, char* out);
int FDlgFindExt(const FDlgFilterTable* table, int count, const char* ext);
int FDlgAskSaveFormat(HWND owner);
int FDlgAskSaveMode(HWND owner);
int FDlgFillComboFiles(HWND combo, const char* dir, const char* ext, const char* select);
int FDlgFillListFiles(HWND list, const char* dir, const char* ext, const char* select);
int FDlgGetComboFile(HWND combo, int index, char* name, char* ext);
int FDlgGetListFile(HWND list, int index, char* name, char* ext);
void FDlgShowSummaryTitle(HWND control, const char* path);

// Pieces of the dialog, also used on their own.
int FDlgBuildFilter(const FDlgFilterTable* table, int count, char* out, int size);
int FDlgFindFilter(HWND dialog, const char* description);
int FDlgCurFilter(HWND dialog, const FDlgRequest* request);
int FDlgIsTextType(const char* description);
void FDlgInitialDir(DWORD kind, char* out);
void FDlgRememberDir(DWORD kind, const char* path);
int FDlgGetRememberedDir(int slot, char* out);
void FDlgForgetRememberedDirs();
void FDlgRememberRecentDir(const FDlgRequest* request, const char* path);
int FDlgRecentListOfKind(DWORD kind);
int FDlgGetSummaryFlag();
int FDlgIsPreviewBusy();
