// Looking into a presentation without loading it: the summary record's
// title, the extra summary text and number, and the page preview bitmaps,
// read into a file-summary record; drawing a preview; the five lists of
// recently used files and directories; the date and time texts of review
// comments.
#pragma once

#include "platform/win32.h"

// One preview bitmap: its bits and their size.
#pragma pack(push, 2)
struct FDlgPreviewBitmap {
    BYTE* bits;
    WORD size;
};
#pragma pack(pop)

inline constexpr int FDLG_PREVIEW_HEADER_SIZE = 60;

struct FDlgPreviewList {
    BYTE* header; // 60 bytes: bytes 12-71 of the preview header record
    WORD drawIndex;
    WORD count;
    FDlgPreviewBitmap* bitmaps;
    char** names; // '&' doubled, so that they show literally in controls
    DWORD headerRead;
};

struct FDlgSummary {
    LONG number;
    char fileName[256];
    char title[256];
    char text[40];
    DWORD hasPreview;
    DWORD hasSummary;
    DWORD canShow;
    FDlgPreviewList* previews;
};

// Read kinds of FDlgReadSummary.
inline constexpr int FDLG_READ_PREVIEWS_OLD = 0; // records 33, 35, 86 before record 19
inline constexpr int FDLG_READ_PREVIEWS = 1;     // records 32, 34 before record 19
inline constexpr int FDLG_READ_SUMMARY = 2;      // summary texts up to record 2
inline constexpr int FDLG_READ_ALL = 3;          // both, up to record 2

inline constexpr DWORD FDLG_SUMMARY_BUF_SIZE = 556;

int FDlgReadSummary(const char* path, FDlgSummary* summary, int kind);
FDlgPreviewList* FDlgGetPreviewOf(const char* path, int flag);
DWORD FDlgSummaryBufSize();
void FDlgTakeSummaryText(FDlgSummary* summary, BYTE* summaryRecord, DWORD summaryLength,
                         BYTE* extraRecord, DWORD extraLength, int kind2);

FDlgPreviewList* FDlgNewPreviewList();
int FDlgSetPreviewHeader(FDlgPreviewList* list, DWORD length, const BYTE* record);
int FDlgAddPreviewBitmap(FDlgPreviewList* list, DWORD length, const BYTE* record);
void FDlgFreePreviewList(FDlgPreviewList* list);

struct FDlgDrawing {
    HWND window;
    HDC dc;
};
int FDlgDrawPreviewBitmap(const FDlgPreviewList* list, const FDlgDrawing* drawing, int controlId,
                          int stretch);
void FDlgClearPreview(const FDlgDrawing* drawing);

// Recently used files and directories: list 0 files, 1 chart directories,
// 2 bitmap directories, 3 movie directories, 4 sound directories.
inline constexpr int FDLG_RECENT_LISTS = 5;
inline constexpr int FDLG_RECENT_WRITTEN = 5;

struct FDlgRecentNode {
    FDlgRecentNode* next;
    FDlgRecentNode* previous;
    LONG value;
    char name[256];
    WORD word;
};

FDlgRecentNode* FDlgRecentNew(int list, LONG value, const char* name);
FDlgRecentNode* FDlgRecentAdd(int list, LONG value, const char* name);
int FDlgRecentGetName(int list, int n, char* out);
LONG FDlgRecentGetValue(int list, int n);
WORD FDlgRecentGetWord(int list, int n);
void FDlgRecentSetWord(int list, int n, WORD word);
int FDlgRecentForget(int list, LONG value);
int FDlgRecentIsChanged(int list);
void FDlgRecentSetChanged(int list, int flag);
void FDlgRecentLoad();
void FDlgRecentSave();
// Frees every node of every list (end of the run, tests).
void FDlgRecentClear();

void FDlgFormatDate(int day, int month, int year, char* out);
void FDlgDateParts(time_t value, int* month, int* day, int* year);
void FDlgTimeParts(time_t value, int* hour, int* minute);

// The desktop's view of saved presentations: a launcher in the user's
// desktop folder that plays the file at location/title (an existing one of
// that name is replaced), and the file's entry in the recently-used list.
// FDlgCreateDesktopObject answers 1 when the launcher was written;
// FDlgMarkDesktopSaved renews the recent entry of a file that has a launcher
// of ours and answers 1 then.
LONG_PTR FDlgCreateDesktopObject(const char* location, const char* title);
int FDlgMarkDesktopSaved(const char* path);
// A save at `path`: a new name gets its launcher, a save under the same
// name renews the recent entry.
void FDlgNoteSave(const char* path, int newName);
