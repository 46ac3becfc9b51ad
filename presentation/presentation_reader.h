// Reading a whole presentation from an opened record stream: PrsLoad wraps
// the record loop (PrsReadStream) in the stream's error jump and the busy
// cursor, picks the reader flags by version, and completes the page lists
// afterwards. On any failure the lists are emptied and get one empty page
// each, so a presentation never holds half a file.
#pragma once

#include "presentation/document_header.h"
#include "presentation/presentation.h"

#include "platform/win32.h"

struct IOStream;

// Reader flags.
inline constexpr DWORD PRS_READ_WHOLE = 0x1;
inline constexpr DWORD PRS_READ_COLOURS = 0x2;
inline constexpr DWORD PRS_READ_PAGES = 0x4;
inline constexpr DWORD PRS_READ_MASTERS = 0x8;
inline constexpr DWORD PRS_READ_PRINT = 0x80;
inline constexpr DWORD PRS_READ_SIDE_LIST = 0x2000;
inline constexpr DWORD PRS_READ_PAGE_MASK = 0x200C;

// Presentation-level records.
inline constexpr WORD PRS_REC_START = 19;
inline constexpr WORD PRS_REC_ATTR_SET_COUNT = 29;
inline constexpr WORD PRS_REC_ATTR_SET = 30;
inline constexpr WORD PRS_REC_VERSION_EXTRA = 39;
inline constexpr WORD PRS_REC_MASTER_PREVIEW = 86;
inline constexpr WORD PRS_REC_ATTACH = 121;

struct PrsReaderCtx {
    PrsDoc* doc;
    IOStream* stream;
    const char* callerData; // the file's path
    DWORD version;
    DWORD flags;
    void* userData;
};

int PrsLoad(PrsDoc* doc, IOStream* stream, const char* callerData, PrsSummary* summary, int flag,
            PrsReaderProc reader, void* userData);
int PrsReadStream(PrsDoc* doc, IOStream* stream, const char* callerData, DWORD version, DWORD flags,
                  PrsSummary* summary, PrsReaderProc reader, void* userData, int keepFirst16);
int PrsReadFlagSet();
// Record 30 (u16 set number, then the set's attribute text without a
// terminator) into the text engine's numbering opened by record 29 for
// `count` sets: 0, 9433 for a number beyond the count, 9467 when the text
// engine refuses the set.
int PrsReadAttrSetRec(PrsDoc* doc, IOStream* stream, WORD count);
// Reads the master pages, colour library and print settings of another file
// into the presentation, keeping its pages; on failure the masters added,
// the colours and the page rectangles are put back.
int PrsInsertFromFile(PrsDoc* doc, const char* path, const char* callerData,
                      PrsReaderProc reader, void* userData);
// The reader flags PrsLoad uses for a version (flag: PrsLoad's flag).
DWORD PrsReaderFlagsFor(DWORD version, int flag);
void PrsAfterRead(PrsDoc* doc, IOStream* stream);
void PrsFixDefaultsPage(PrsDoc* doc);
int PrsFinishRead(PrsDoc* doc, const PrsSummary* summary, int takeSummary, int keepSettings);

// What the modules beside the reader do after a read; a null hook is
// skipped. afterRead runs once masters are resolved (the button bar),
// fixDefaults on a "Default objects" page read from the file,
// geometryChanged after the summary's rectangles were applied, relayout at
// the end of every PrsLoad.
struct PrsReadHooks {
    void (*afterRead)(PrsDoc* doc);
    void (*fixDefaults)(PrsDoc* doc);
    void (*geometryChanged)(PrsDoc* doc);
    void (*relayout)(PrsDoc* doc);
};
void PrsSetReadHooks(const PrsReadHooks* hooks);
