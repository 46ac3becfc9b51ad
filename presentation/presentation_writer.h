// Writing a presentation as a record stream at version 10.4, in the order
// the presentation reader takes it:
//   256 header, 39, [32, 34 preview], 19, 2, 100 summary, 110, 23, 600
//   print settings, colour records, 117, 101 defaults page, 102 background
//   images, 112 styles, 113 logo, 83 bullets, 114 name table, pages (700
//   base master, 4 masters, 3 pages), 118, 14.
// PrsSaveToFile never writes over the target in place: the file is written
// beside it under a temporary name and renamed over it only when the whole
// write succeeded, so a failed save leaves the old file as it was.
#pragma once

#include "presentation/document_header.h"

#include "platform/win32.h"

struct PrsDoc;
struct PrsPage;
struct PrsPageList;
struct DocFile;
struct IOStream;

// Writer flags.
inline constexpr DWORD PRS_WRITE_SUMMARY = 0x1;
inline constexpr DWORD PRS_WRITE_COLOURS = 0x2;
inline constexpr DWORD PRS_WRITE_PAGES = 0x4;
inline constexpr DWORD PRS_WRITE_MASTERS = 0x8;
inline constexpr DWORD PRS_WRITE_NO_PREVIEW = 0x10;
inline constexpr DWORD PRS_WRITE_MASTER_PICTURE = 0x20;
inline constexpr DWORD PRS_WRITE_NO_SCHEMES = 0x100;
inline constexpr DWORD PRS_WRITE_MASTER_PREVIEW = 0x400;
inline constexpr DWORD PRS_WRITE_CURRENT_SCHEME = 0x800;
inline constexpr DWORD PRS_WRITE_NO_MAPS = 0x1000;
inline constexpr DWORD PRS_WRITE_BARE = 0x4000;
inline constexpr DWORD PRS_WRITE_DOCUMENT = 0x100F;

inline constexpr WORD PRS_REC_PAGE_PREVIEW_HEADER = 32;
inline constexpr WORD PRS_REC_MASTER_PREVIEW_HEADER = 33;
inline constexpr WORD PRS_REC_PAGE_PICTURE = 34;
inline constexpr WORD PRS_REC_SETTINGS_MARK = 110;
inline constexpr int PRS_PREVIEW_HEADER_SIZE = 72;
inline constexpr WORD PRS_ERR_SAVE_TARGET_IS_DIR = 9435;
inline constexpr WORD PRS_ERR_HEADER_WRITE = 9934;

int PrsSaveToFile(PrsDoc* doc, const char* path, int mode, LONG_PTR value);
// Told of every save that reached its final path, and whether the
// presentation took a new name there; the player shows saves on the
// desktop with it (FDlgNoteSave). Null, the default, tells nobody.
using PrsSavedProc = void (*)(const char* path, int newName);
void PrsSetSavedNotify(PrsSavedProc proc);
int PrsWriteDocument(PrsDoc* doc, DocFile* file);
int PrsWriteHeader(IOStream* stream, WORD headerFlag);
int32_t PrsBuildSummary(PrsDoc* doc, PrsSummary* summary, DWORD flags);
int PrsWritePresentation(PrsDoc* doc, IOStream* stream, PrsSummary* summary, DWORD flags, int index);
int PrsWritePreview(PrsDoc* doc, IOStream* stream, PrsPageList* list, int master, int force,
                    int masterForm);
int PrsWritePicture(IOStream* stream, WORD type, PrsPage* page, WORD value, int force, DWORD mode);
int PrsWriteSummary(IOStream* stream, const PrsSummary* summary);
int PrsWriteAttachBlock(PrsDoc* doc, IOStream* stream);
// Record 29 (u16 count of the text engine's shared attribute sets), then a
// record 30 for each (u16 set number, the set's attribute text without a
// terminator). The sets stay numbered for the text objects written after
// them until TEEndAttrSetWrite.
int PrsWriteAttrSets(PrsDoc* doc, IOStream* stream);
int PrsWritePageLists(PrsDoc* doc, IOStream* stream, DWORD flags, int index);
int PrsWriteStorages(PrsDoc* doc, IOStream* stream, DWORD flags);
