// Text frames: the rectangle a text object's text occupies, anchored on one
// of three horizontal and three vertical reference lines, and the changes
// to it, queued and applied together when the text is next painted so that
// the host learns the old and the new geometry at once.
//
// Frame rectangles are in page units with y growing upward (top above
// bottom). Pending changes are applied in the order queued; queries apply
// them to a copy. The repaint areas are absolute rectangles kept sorted by
// top edge, highest first; they say which parts of a painted frame must be
// cleared and drawn again.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct TEEnv;
struct TEText;

struct TERect16 {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

inline bool operator==(const TERect16& a, const TERect16& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Anchorings.
enum : int32_t {
    kTEHAnchorRight = 0,
    kTEHAnchorLeft = 1,
    kTEHAnchorCentre = 2,
    kTEVAnchorTop = 0,
    kTEVAnchorBottom = 1,
    kTEVAnchorCentre = 2,
};

struct TEFrame;

class TEFrameChange {
public:
    virtual ~TEFrameChange() = default;
    // Applies the change; with `freeIt` the record is freed. Returns the next.
    TEFrameChange* Apply(TEFrame& frame, bool freeIt);
    TEFrameChange* next = nullptr;

protected:
    virtual void ApplyTo(TEFrame& frame) const = 0;
};

struct TEFrameArea {
    TEFrameArea* prev = nullptr;
    TEFrameArea* next = nullptr;
    TERect16 rect;
};

struct TEFrame {
    TERect16 rect;
    int32_t hAnchor = kTEHAnchorLeft;
    int32_t vAnchor = kTEVAnchorTop;
    TEFrameArea areas; // circular list head
    TEFrameChange* changes = nullptr;
    uint8_t flags = 0; // bit 0: painted
    int16_t angle = 0;
    void* pathText = nullptr;
    int32_t hostLong = 0;
    uint32_t backColor = 0;
    TERect16 update;
};

inline constexpr uint8_t kTEFramePainted = 1;

void TEFrameInit(TEFrame& frame);
// Frees every repaint area and every pending change.
void TEFrameTakeDown(TEFrame& frame);

POINT TEFrameAnchorOf(const TERect16& rect, int32_t hAnchor, int32_t vAnchor);

// Queueing; a change whose record cannot be allocated is lost (the error
// callback hears code 1).
void TEFrameQueuePos(TEEnv& env, TEFrame& frame, POINT point);
void TEFrameQueueVAnchor(TEEnv& env, TEFrame& frame, int32_t anchoring);
void TEFrameQueueHAnchor(TEEnv& env, TEFrame& frame, int32_t anchoring);
void TEFrameQueueWidth(TEEnv& env, TEFrame& frame, int16_t width);
void TEFrameQueueHeight(TEEnv& env, TEFrame& frame, int16_t height);
void TEFrameQueueShort(TEEnv& env, TEFrame& frame, int16_t angle);
void TEFrameQueueLong(TEEnv& env, TEFrame& frame, int32_t value);
void TEFrameQueueRef(TEEnv& env, TEFrame& frame, void* pathText);

// Queries after the pending changes (applied to a copy).
POINT TEGetAnchorPoint(const TEFrame& frame);
int32_t TEGetHAnchor(const TEFrame& frame);
int32_t TEGetVAnchor(const TEFrame& frame);
TERect16 TEFrameGetBounds(const TEFrame& frame);
int16_t TEFrameGetWidth(const TEFrame& frame);
int16_t TEFrameGetHeight(const TEFrame& frame);

// What the host's redraw callback is told of a frame.
struct TEFrameGeometry {
    int32_t anchorX = 0, anchorY = 0;
    int16_t angle = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t hostLong = 0;
};

// (owner, flag, old, new, update rectangle in and out) -> result. Flag 1:
// invalidate both geometries whole; 0: only the repaint areas changed.
using TERedrawProc = int16_t (*)(intptr_t owner, int flag, const TEFrameGeometry& old,
                                 const TEFrameGeometry& now, RECT* update);

// Applies and frees every pending change and tells the host (painting).
int16_t TEFrameApplyChanges(TEEnv& env, TEText& text, bool fullRedraw);

// Text-object level setters and getters of frame values.
void TETextSetAnchorPoint(TEEnv& env, TEText& text, POINT point);
void TETextSetHAnchor(TEEnv& env, TEText& text, int32_t anchoring);
void TETextSetVAnchor(TEEnv& env, TEText& text, int32_t anchoring);
void TETextSetRotation(TEEnv& env, TEText& text, int16_t angle);
void TETextSetHostLong(TEEnv& env, TEText& text, int32_t value);
// Stores the record as given (the caller owns it; the copy through the
// port's path calls is the interface entry's).
void TETextSetPathText(TEEnv& env, TEText& text, void* pathText);
int16_t TETextGetRotation(const TEText& text);
int32_t TETextGetHostLong(const TEText& text);
void TETextSetBackColor(TEText& text, uint32_t colour);
uint32_t TETextGetBackColor(const TEText& text);

// Repaint areas and painting (the line boxes call these).
// A changed line's rectangle (absolute) becomes a repaint area.
void TEFrameAddArea(TEEnv& env, TEFrame& frame, const TERect16& rect);
int TEFrameAreaCount(const TEFrame& frame);
// Ends off-screen drawing, then clears and drops every area whose bottom
// lies above y (absolute).
void TEFrameClearAbove(TEEnv& env, TEFrame& frame, int32_t y);
// After the last line: clears what is left, marks the frame painted.
void TEFrameFinishPaint(TEEnv& env, TEFrame& frame);
// Inverts the part of a line between two x's (line coordinates).
void TEFrameInvertPart(TEEnv& env, const TEFrame& frame, const TERect16& lineRect, int16_t x1,
                       int16_t x2);
// Line coordinates (x right from the left edge, y down from the top) to an
// absolute point, rotated about the anchor by the frame's angle.
POINT TEFramePointToPage(const TEFrame& frame, int32_t x, int32_t y);
// Sets the port's text angle and position for drawing at a frame point.
void TEFrameSetTextPos(TEEnv& env, const TEFrame& frame, int32_t x, int32_t y);
// A line box's rectangle (line coordinates) as an absolute rectangle.
TERect16 TEFrameLineToPage(const TEFrame& frame, const TERect16& lineRect);
