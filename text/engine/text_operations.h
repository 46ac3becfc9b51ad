// Operations on one text object: replacing, typing, deleting and reading
// text; attributes and paragraph styles on the selection; caret, highlight
// and activation; layout, bounds, drawing and the walk over lines.
//
// Every change runs inside one bracket: the highlight comes off, the
// selection is pushed (the copy's earlier end sticks in front of inserted
// text), the change is made on a span of the pushed copy, the layout is
// marked stale (and redone and painted at once while the object is active),
// the copy is popped, the highlight goes back on and the last-operation code
// is set. The caller has entered the text object (its story and context are
// current); exceptions from the data layer pass through to the entry.
#pragma once

#include "engine_environment.h"
#include "layout_boxes.h"
#include "markup_text.h"
#include "text_selection.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TELastOp : int32_t {
    kTEOpMinWidth = 1,
    kTEOpAnchorPoint = 2,
    kTEOpVAnchor = 3,
    kTEOpHAnchor = 4,
    kTEOpRotation = 5,
    kTEOpPathText = 6,
    kTEOpHostLong = 7,
    kTEOpSwitches = 8,
    kTEOpInsertMode = 9,
    kTEOpSelectAtPoint = 10,
    kTEOpCaretToPoint = 11,
    kTEOpOrient = 12,
    kTEOpExtend = 14,
    kTEOpSelectUnit = 15,
    kTEOpActivate = 17,
    kTEOpType = 18,
    kTEOpBreak = 19,
    kTEOpDelete = 20,
    kTEOpClear = 21,
    kTEOpReplace = 22,
    kTEOpMeasureSel = 23,
    kTEOpCopySel = 24,
    kTEOpLayoutInfo = 25,
    kTEOpApplyStyle = 26,
    kTEOpChangeStyle = 27,
    kTEOpSetAttrs = 28,
};

// Text replacement modes: the three markup reading modes, and plain text.
inline constexpr int kTEReplacePlain = 3;

// The live selection of a text object, made at the story start on first use.
TESel& TETextSelection(TEText& text);
// Drops the text object's selections (before it is destroyed).
void TETextEditFree(TEText& text);

void TETextLayout(TEEnv& env, TEText& text);
void TETextReplace(TEEnv& env, TEText& text, int mode, std::u16string_view units);
void TETextTypeChar(TEEnv& env, TEText& text, uint8_t byte);
void TETextInsertBreak(TEEnv& env, TEText& text, int kind);
void TETextDelete(TEEnv& env, TEText& text, int kind, bool forward);
void TETextClear(TEEnv& env, TEText& text);
std::u16string TETextSelString(TEEnv& env, TEText& text, int mode);
// The whole text as markup with style tags; the selection is unchanged.
std::u16string TETextString(TEEnv& env, TEText& text);

void TETextSetSelAttrs(TEEnv& env, TEText& text, int kind, const TEAttrList& list);
void TETextApplyStyle(TEEnv& env, TEText& text, TEStyle* style, int kind);
void TETextShiftLevel(TEEnv& env, TEText& text, int direction);
int TETextCaretLevel(TEEnv& env, TEText& text);

void TETextShowCaret(TEEnv& env, TEText& text, int flag);
void TETextActivate(TEEnv& env, TEText& text);
void TETextDeactivate(TEEnv& env, TEText& text);
// The frame's rectangle after layout and pending changes; an empty frame
// reports right 32767 and bottom -32768.
RECT TETextBounds(TEEnv& env, TEText& text);
void TETextDraw(TEEnv& env, TEText& text, int flag);

// (data, style of the line's first range, line rectangle, 1 at a paragraph start) -> 0 stops.
using TELineEnumProc = int (*)(void* data, TEStyle* style, const RECT& rect, int paraStart);
void TETextEnumLines(TEEnv& env, TEText& text, int start, bool forward, TELineEnumProc proc,
                     void* data);
// Writes the layout export into `record` (null: only measures); answers its size.
uint32_t TETextLayoutInfo(TEEnv& env, TEText& text, uint8_t* record);

struct TEHit {
    TELine* line = nullptr;
    int16_t x = 0;
    bool inside = false;
};
TEHit TETextHitTest(TEEnv& env, TEText& text, POINT point);
int TETextHitBullet(TEEnv& env, TEText& text, POINT point);

int TETextSelectUnit(TEEnv& env, TEText& text, int kind, int which, int mode);
void TETextExtendSel(TEEnv& env, TEText& text, int kind, bool forward);
void TETextOrientSel(TEEnv& env, TEText& text, int how);
int TETextMoveCaret(TEEnv& env, TEText& text, int kind, bool forward, bool collapse);
void TETextMoveCaretToPoint(TEEnv& env, TEText& text, int kind, POINT point);
int TETextSelectAtPoint(TEEnv& env, TEText& text, int kind, POINT point, int start);
void TETextSetInsertMode(TEEnv& env, TEText& text, int mode);
void TETextPushSel(TEEnv& env, TEText& text);
void TETextPopSel(TEEnv& env, TEText& text);
int TETextSwapSel(TEEnv& env, TEText& text);
void TETextSetLocalAttrSwitches(TEEnv& env, TEText& text, const int32_t* values);
void TETextSetMinWidth(TEEnv& env, TEText& text, int16_t width);
void TETextSetLayoutWord(TEEnv& env, TEText& text, int16_t value);

// Paragraph drag-move (outline editing): the block is the paragraph under
// the point with the deeper paragraphs after it; it moves before or after
// another paragraph, and paragraphs stay whole.
int TETextBeginParaDrag(TEEnv& env, TEText& text, POINT point, int mode, TEStyle* firstLevel);
void TETextTrackParaDrag(TEEnv& env, TEText& text, POINT point);
int TETextDropParaDrag(TEEnv& env, TEText& text);
