// Reading pages: runs of page records into the page lists and single
// special pages. A page is its header record (3, 4, 700, or a special-page
// type), the name records behind it, then its objects and page records up
// to record 95 or the next page-level record.
//
// Page header, version 10 (20 bytes, little-endian; a shorter record reads
// as far as it goes, the rest zero):
//    0 fill type (4)   4 layout code   6 colour 1   8 colour 2
//   10 seconds before advance   12 background object: 1-based position in
//   the "Background Images" page counted from the back, 0 none
//   14 placement value   16 page flags (only 0x4 and 0x8 are taken)
//   18 the button classes' word
// Then, before the objects: 96 page name, 97 master name (Windows code
// page, no terminator, at most 79 bytes kept), 122 rehearsed time (4).
#pragma once

#include "presentation/pages.h"
#include "presentation/presentation.h"

#include "platform/win32.h"

#include <cstdint>

struct IOStream;

// Page-level record types.
inline constexpr WORD PRS_REC_PAGE = 3;
inline constexpr WORD PRS_REC_MASTER = 4;
inline constexpr WORD PRS_REC_BASE_MASTER = 700;
inline constexpr WORD PRS_REC_DEFAULTS_PAGE = 101;
inline constexpr WORD PRS_REC_BACKGROUND_PAGE = 102;
inline constexpr WORD PRS_REC_STYLE_PAGE = 112;
inline constexpr WORD PRS_REC_LOGO_PAGE = 113;
inline constexpr WORD PRS_REC_BULLET_PAGE = 83;
inline constexpr WORD PRS_REC_PAGE_NAME = 96;
inline constexpr WORD PRS_REC_MASTER_NAME = 97;
inline constexpr WORD PRS_REC_REHEARSED = 122;
inline constexpr WORD PRS_REC_PAGE_END = 95;
inline constexpr WORD PRS_REC_NOTE = 108;
inline constexpr WORD PRS_REC_CONTINUATION = 40;
inline constexpr WORD PRS_REC_SPEAKER_TEXT = 82;
inline constexpr WORD PRS_REC_SOUND = 707;
inline constexpr WORD PRS_REC_OBSOLETE = 20;
inline constexpr WORD PRS_REC_OBJECT_ALIAS = 91; // read as 67
inline constexpr WORD PRS_REC_END = 14;
inline constexpr WORD PRS_REC_TEXT_BLOCK = 64;

inline constexpr int PRS_PAGE_HEADER_SIZE = 20;
inline constexpr int PRS_OLD_PAGE_HEADER_SIZE = 106;

// The header in its version-10 form.
struct PrsPageHeader {
    int32_t fill;
    int16_t layout;
    WORD colour1;
    WORD colour2;
    int16_t advance;
    WORD background;
    WORD placement;
    WORD flags;
    WORD word;
};

int PrsReadPageRun(PrsDoc* doc, IOStream* stream, DWORD flags);
// list: 0 or 3 pages, 1 master pages, 2 the base master, 5 no list.
int PrsReadPage(PrsDoc* doc, int list, IOStream* stream, DWORD flags, PrsPage** out);
int PrsReadPageHeader(IOStream* stream, PrsPageHeader* header, PrsDoc* doc, char* name,
                      char* masterName, WORD* masterPosition);
// The bullets of a text block from a 9.0 or older file take the colour of
// their text, as they were drawn then. Returns 0.
int PrsFixOldTextStyles(GRObject* textObject);
// Direction 1: stored form to displayed form; 0 back.
void PrsTranslateSpecialName(char* name, int direction);
