// The selection: a caret (the end that moves) and an anchor, both tracked
// positions of one story, moved by the unit iterators.
//
// Selections stack: a pushed copy is linked over the one it copies, and its
// earlier end sticks left, so that text inserted at either edge of the copy
// falls inside it while the selection under it moves behind the new text.
// The goal x is the column kept across vertical moves: -1 none, 0x7FFF a
// caret kept at line ends.
#pragma once

#include "text_frames.h"
#include "text_store.h"
#include "text_units.h"

#include <cstdint>

class TELine;

inline constexpr int16_t kTEGoalNone = -1;
inline constexpr int16_t kTEGoalLineEnd = 0x7FFF;

struct TESel {
    TEStoryText* story = nullptr;
    TETrackPos caret;
    TETrackPos anchor;
    TESel* link = nullptr;
    int16_t goalX = kTEGoalNone;
    int32_t insertMode = 1; // 1 insert, 0 overwrite
};

void TESelInit(TESel& sel, TEStoryText& story);
void TESelFree(TESel& sel);
// `sel` is not yet initialised; it becomes a registered copy of `source`.
void TESelCopy(TESel& sel, const TESel& source);
// A heap copy linked over `top`; the copy is returned (the new top).
TESel* TESelPush(TESel* top);
// Destroys the top (a pushed copy) and answers the selection under it.
TESel* TESelPop(TESel* top);
// Exchanges the top with the selection under it; answers the new top.
TESel* TESelSwap(TESel* top);

inline bool TESelIsEmpty(const TESel& sel) {
    return TEPosCompare(sel.caret, sel.anchor) == 0;
}
TEPos TESelEarlier(const TESel& sel);
TEPos TESelLater(const TESel& sel);

int TESelCountUnits(TESel& sel, int kind);
int TESelSelectUnit(TESel& sel, int kind, int which, int mode);
void TESelWiden(TESel& sel, int kind);
int TESelAtUnitStart(TESel& sel, int kind);
int TESelAtUnitEnd(TESel& sel, int kind, bool nextStart);
void TESelExtend(TESel& sel, int kind, bool forward);
void TESelOrient(TESel& sel, int how);
int TESelMoveCaret(TESel& sel, int kind, bool forward, bool collapse);
void TESelPlaceAtPoint(TESel& sel, TELine* line, int kind, int16_t x);
void TESelDragToPoint(TESel& sel, TELine* line, int kind, int16_t x);
void TESelMoveToPoint(TESel& sel, TELine* line, int kind, int16_t x);
// Registers a tracked copy of the caret or the anchor.
void TESelCaretPos(const TESel& sel, TETrackPos& out);
void TESelAnchorPos(const TESel& sel, TETrackPos& out);
TELine* TESelCaretLine(const TESel& sel);
TELine* TESelAnchorLine(const TESel& sel);
TERect16 TESelCaretRect(const TESel& sel);
// Both ends at a position (a collapsed selection).
void TESelSetCaret(TESel& sel, const TEPos& pos, bool collapse);
