// Continuation groups: runs of pages of list 0 that show one more paragraph
// each. The pages of a group share one null-terminated array of them, made
// from the presentation's heap; the page that starts the group carries the
// start flag and frees the array.
//
// Record 40, after the first page's own records: the 1-based positions in
// list 0 of the group's pages as i32 values in group order, a 0, and four
// bytes more written as 0; its length is (pages + 2) x 4. Reading keeps the
// record as the page's pending data (ContStoreRead) until the whole file is
// read, when ContResolveRead turns it into the group.
//
// Invariant: a page is in at most one array, and every page an array lists
// points back at it (ContFree takes a page out before it goes).
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct PrsDoc;
struct PrsPage;
struct IOStream;

inline constexpr WORD PRS_CONT_SETTLED = 0;
inline constexpr WORD PRS_CONT_PENDING = 1;

// Start flag and group both set.
int ContIsStart(const PrsPage* page);
// Pages in the page's group (0 in none).
int ContCount(const PrsPage* page);
// Keeps record 40's data on the page and sets its start flag; 9467 when
// out of memory.
int ContStoreRead(PrsPage* page, DWORD length, const BYTE* data);
// Every page of list 0 holding pending data gets its group from it;
// positions outside list 0, repeated ones and pages already in a group are
// passed over. 9467 when out of memory.
int ContResolveRead(PrsDoc* doc);
// Record 40 for the first page of a group; 0 for other pages. 9467 when out
// of memory.
int ContWrite(PrsPage* page, IOStream* stream, WORD type);
// The page leaves its group (the first page's going ends the group) and
// drops its pending data.
void ContFree(PrsPage* page);
