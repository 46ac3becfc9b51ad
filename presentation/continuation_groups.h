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
struct GRObject;

inline constexpr WORD PRS_CONT_SETTLED = 0;
inline constexpr WORD PRS_CONT_PENDING = 1;
inline constexpr WORD PRS_CONT_JOINING = 2; // waits for the group at its pending position

// Paragraph steps of ContStep.
inline constexpr int PRS_CONT_CUT = 1;
inline constexpr int PRS_CONT_DIM = 2;
inline constexpr int PRS_CONT_UNDIM = 3;
inline constexpr int PRS_CONT_HIDE_EMPTY = 6;
inline constexpr int32_t PRS_CONT_DIM_COLOUR = 285;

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

// Settled, listed in its group and not its start.
int ContIsMember(const PrsPage* page);
PrsPage* ContFirstPage(const PrsPage* page);
// 1-based index of the page in the array, 0 when absent.
int ContMemberIndex(PrsPage* const* group, const PrsPage* page);
// List-0 position of the group's k-th page (0-based), 0 when none.
int ContMemberPosition(const PrsPage* page, int k);
// Paragraphs of a text object (0 for an empty text), and of a page's
// placeholders 1 and 2 together: the number its display name shows.
int ContParagraphs(GRObject* text);
int ContPageParagraphs(PrsPage* page);
// The page leaves its group's array (nothing while it waits to join).
void ContLeave(PrsDoc* doc, PrsPage* page);
// A member's placeholder text without any paragraph is parked off the page.
void ContHideEmpty(PrsPage* page);
// A paragraph step on placeholders 1 and 2, counted across both.
void ContStep(PrsPage* page, int n, int kind);

// Editing.
// A page of list 0 in no group with a master, whose placeholder 1 has more
// than one paragraph, or with two placeholder texts neither empty.
int ContCanExpand(PrsPage* page);
// The page becomes a group of pages showing one more paragraph each, the
// earlier ones dimmed. 0 when it could not be made.
int ContExpand(PrsDoc* doc, PrsPage* page);
int ContMakeCopies(PrsDoc* doc, PrsPage* page, int k);
void ContUndo(PrsPage* page);
void ContRemoveEverywhere(PrsPage* page);
// A settled group back into pending form, or a member waiting for its
// first page again.
void ContDetach(PrsPage* page);
void ContResolvePending(PrsPage* page);
void ContSuspend(int on);
