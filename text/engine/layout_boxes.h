// Layout boxes: the laid-out form of a story as a chain of lines and their
// tab segments, each beginning at a marker in the text.
//
// In text order the boxes are: line, its segments, next line, its segments,
// and so on; a line is its own first segment. The marker list therefore
// says which segment and which line hold any position. Edits reach boxes as
// change notices that mark them invalid; laying a line out again rebuilds
// only what is invalid.
//
// Geometry is relative to the text object's top-left corner, y growing
// downward; 0x7FFF stands for an unlimited width or an overflowed baseline.
//
// Flags: bit 0 invalid, bit 1 laid out (lines), bit 2 drawn (lines), bit 3
// right-align and bit 4 centre against the widest line once all are laid out.
#pragma once

#include "engine_environment.h"
#include "text_frames.h"
#include "text_store.h"

#include <cstdint>
#include <vector>

enum : uint8_t {
    kTEBoxInvalid = 1,
    kTEBoxLaidOut = 2,
    kTEBoxDrawn = 4,
    kTEBoxAlignRight = 8,
    kTEBoxAlignCentre = 16,
};

inline constexpr int16_t kTEUnlimited = 0x7FFF;

class TELine;

class TELineSeg : public TEBox {
public:
    void Destroy(int flags) override;
    void Invalidate() override;
    void TextInserted(const TEPos& at, uint32_t count) override;
    void TextDeleted(const TEPos& at, uint32_t count) override;
    void AttrsChanged(const TEPos& at, uint32_t count) override;
    virtual int Kind() const { return 1; }
    virtual TELine* Line();
    TELineSeg* NextInLine();
    virtual TELineSeg* PrevInLine();

    int16_t x = 0;
    int16_t shift = 0;
    int16_t width = 0;
    int16_t spaceWidth = 0;
    int16_t spaceTarget = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
};

class TELine : public TELineSeg {
public:
    void Destroy(int flags) override;
    void Invalidate() override;
    void TextInserted(const TEPos& at, uint32_t count) override;
    void TextDeleted(const TEPos& at, uint32_t count) override;
    void AttrsChanged(const TEPos& at, uint32_t count) override;
    int Kind() const override { return 2; }
    TELine* Line() override { return this; }
    TELineSeg* PrevInLine() override { return nullptr; }

    TEText* text = nullptr;
    int16_t baseline = 0;
    int16_t bulletIndent = 0;
    int16_t spaceAbove = 0;
    uint16_t bulletNumber = 0;
};

// ---- Construction (boxes live in the context's heap) -----------------------

// Makes a box begin at a position: a box already beginning exactly there is
// destroyed and its marker reused, else a new marker is inserted.
bool TEBoxInit(TEStoryText& story, TEBox* box, const TEPos& at, int32_t level);
bool TEBoxInitAtStart(TEStoryText& story, TEBox* box, int32_t level);
TELineSeg* TELineSegInit(TEEnv& env, TEStoryText& story, const TEPos& at, int32_t level);
TELine* TELineInitAfter(TEEnv& env, TEStoryText& story, const TEPos& at, int32_t level);
// The first line of a text object, at its story start.
TELine* TELineInitFirst(TEText& text);
// Destroys every box of the text object (its first line included).
void TELayoutFree(TEText& text);

// ---- Lookups ------------------------------------------------------------------

TEBox* TEBoxNext(TEBox* box);
TEBox* TEBoxPrev(TEBox* box);
TELine* TELineFirst(const TEText& text);
TELine* TELineAt(const TEPos& at);
TELine* TELineNext(TELine* line);
TELine* TELinePrev(TELine* line);
TELineSeg* TELineLastSeg(TELine* line);
TEPos TEBoxStart(const TEBox* box);
TEPos TEBoxEnd(TEBox* box);
int16_t TELineAscent(TELine* line);
int16_t TELineDescent(TELine* line);
bool TELineStartsPara(TELine* line);
int TELineCount(const TEText& text);
// Removes the markers after `from`'s marker and before `to`'s (or the end)
// with the boxes that began at them.
void TEBoxRemoveBetween(TEStoryText& story, TEBox* from, TEBox* to);

// ---- Geometry -------------------------------------------------------------------

TERect16 TELineRect(TELine* line);
TERect16 TELinePosRect(TELine* line, const TEPos& pos);
int16_t TELinePosX(TELine* line, const TEPos& pos);
TERect16 TEPosCaretRect(const TEPos& pos);
int16_t TEPosCaretX(const TEPos& pos);
int16_t TEPosCharWidth(TELine* line, const TEPos& pos);
int32_t TELineIndexAtX(TELine* line, int16_t x);
void TELinePosAtX(TELine* line, int16_t x, TETrackPos& out);
// The position that index gives (untracked).
TEPos TELinePosAtIndex(TELine* line, int32_t index);
bool TEBulletHit(TELine* line, POINT point);
bool TEBulletZone(TELine* line, int16_t x);
int16_t TEBulletMark(TELine* line);
// The x where the line's text begins (its left x).
int16_t TELineTextX(TELine* line);

// ---- Drawing and redraw -------------------------------------------------------

void TELineDraw(TEEnv& env, TELine* line);
// Paints the line through the frame's repaint areas (and the lines after it
// that fall in the same area); sets its drawn bit.
void TELinePaint(TEEnv& env, TELine* line);
void TELineInvalidateRect(TEEnv& env, TELine* line);
void TESpanRedraw(TEEnv& env, const TEPos& from, const TEPos& to);
// Bytes appended (or counted, with a null cursor).
uint32_t TELineDrawRecords(TEEnv& env, TELine* line, POINT origin, uint8_t** cursor);

// ---- The pass over all lines (the text object's layout and paint) ----------

// Lays out every invalid line, places the lines, realigns against the
// widest line and queues the frame's new width and height. Returns the
// number of lines laid out.
int TETextLayoutLines(TEEnv& env, TEText& text);
// Marks every line for layout again (a width or switch change).
void TETextInvalidateLines(TEText& text);
// Applies the frame's pending changes and paints what needs it.
int16_t TETextPaintLines(TEEnv& env, TEText& text, bool fullRedraw);
// Vertical placement and realignment (parts of the layout pass).
void TETextPlaceLines(TEEnv& env, TEText& text);
void TETextRealign(TEEnv& env, TEText& text, int16_t oldWidth);
int16_t TETextWidth(TEText& text);
int16_t TETextHeight(TEText& text);
