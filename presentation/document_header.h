// The presentation summary (record 2 with record 100 behind it): page size
// and rectangles, the summary path, the settings of new pages and the show
// word that decides whether the player may show the file. Record 2 of
// version 10 is this record's first 611 bytes; versions 9 and 8 keep older
// layouts that are converted here.
//
// Record 2, version 10 (little-endian):
//     0  flag word            2 text (256)        258 page width, mm (4)
//   262  page height, mm (4)  266 page rectangle, stored form (16)
//   282  printable rectangle, stored form (16)   298 written word
//   300  word  302 word       304 block (24)      328 word
//   330  summary path (256)   586 byte            587 margin rectangle (4 x 16-bit)
//   595  word                 597 setting 1 (4)   601 setting 2 (4)
//   605  setting 3 (2)        607 word            609 show word
//   611  record 100 (20)
// Stored rectangles hold left, top, right, bottom with top and bottom
// exchanged against GRRect.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct DocFile;
struct IOStream;

inline constexpr WORD PRS_REC_SUMMARY = 2;
inline constexpr WORD PRS_REC_OPTIONS = 100;
inline constexpr int PRS_SUMMARY_SIZE = 631;
inline constexpr int PRS_SUMMARY_REC_SIZE = 611;
inline constexpr int PRS_SUMMARY_REC9_SIZE = 641;
inline constexpr int PRS_OPTIONS_SIZE = 20;

// The fields in file order; the file form (631 bytes) is read and written
// field by field, so the record needs no packing.
struct PrsSummary {
    WORD flagWord;
    char text[256];
    int32_t pageWidthMm;
    int32_t pageHeightMm;
    int32_t pageRect[4];  // stored form
    int32_t printRect[4]; // stored form; right edge 0: no geometry
    WORD writtenWord;     // 1 when written by this program's writer
    WORD words300[2];
    BYTE block304[24];
    WORD word328;
    char pathText[256];
    BYTE byte586;
    int16_t marginRect[4];
    WORD word595;
    int32_t setting1;
    int32_t setting2;
    WORD setting3;
    WORD word607;
    WORD showWord; // 0: may be shown
    BYTE options[PRS_OPTIONS_SIZE];
};

// Fills a summary from the bytes of a version-10 record 2 (at most 611 are
// used; missing bytes read as zero). The record need not be aligned.
void PrsSummaryFromBytes(const BYTE* data, DWORD length, PrsSummary* out);
// The 631 bytes of a summary in file order.
void PrsSummaryToBytes(const PrsSummary* summary, BYTE* out);

// Converts record 2 of a version-8 or version-9 file into the summary.
void FDlgConvertSummary(const BYTE* record, DWORD length, PrsSummary* summary, DWORD version);
// Brings a version-8 record 2 to the version-9 layout; out holds 641 bytes.
// Returns the length of the converted record.
DWORD FDlgConvertOldSummary(const BYTE* record, DWORD length, BYTE* out);

// Reads record 2 at hand whole into the summary; 1. Jumps on a damaged
// stream.
int FDlgReadHeaderRec(void* ignored, PrsSummary* summary, IOStream* stream, DWORD version);

// 1 when the document's record 2 lets it be shown (show word 0), read on
// from the stream's position; 0 for a version-8.0 file, a document without
// stream, a file without record 2 or a damaged one.
int FDlgCanShowDoc(DocFile* doc);
