// A page's speaker text: a title and a free text shown to the presenter
// beside the page. The record and its text live in the page's heap and go
// with the page; the three values are kept and written back unchanged.
//
// Record 82, in the page body (little-endian):
//    0 text length T   2 title length L   4 the page's 1-based position in
//    its list (written, not read)   6 value 1   8 value 2   10 value 3
//   then T bytes of text (Windows code page; NULs separate its pieces) and
//   L bytes of title, neither terminated. Files before version 10 carry no
//   values 2 and 3 and their text starts at 8; the reader tells the forms
//   apart by the record's length (T + L + 8 for the older one).
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct PrsPage;
struct IOStream;
struct GRObject;

inline constexpr int PRS_SPEAKER_TITLE_SIZE = 32;

struct PrsSpeakerText {
    char title[PRS_SPEAKER_TITLE_SIZE]; // at most 31 characters
    WORD value1;
    char* text; // null when none; terminated, and may hold NUL-separated pieces
    WORD value2;
    WORD value3;
    DWORD textLength; // bytes of text without the last terminator, pieces included
};

// The page's record, made empty when it has none; null when out of memory.
PrsSpeakerText* SpkGet(PrsPage* page);
// Replaces the text with a copy of `length` bytes; when no copy can be had
// the whole record goes. 1, or 0 when out of memory.
int SpkSetText(PrsPage* page, const char* text, uint32_t length);
void SpkFree(PrsPage* page);
// The target gets a copy of the source's record (1 also when the source has
// none; 0 when out of memory).
int SpkCopy(const PrsPage* source, PrsPage* target);
// Record 82 for a page with a text; 0 without one or when out of memory,
// else the write's code.
int SpkWrite(PrsPage* page, IOStream* stream);
// Record 82 at hand: stored when it has a text and its lengths fit the
// record; 0 (an out-of-memory or misshapen record stores nothing).
int SpkRead(PrsPage* page, IOStream* stream);
// The whole text of a text object (its markup without style tags) becomes
// the page's speaker text; an empty text, or one of more than 65472 bytes
// at two bytes a unit, changes nothing. 1 when the text was taken.
int SpkFromTextObject(PrsPage* page, GRObject* textObject);
