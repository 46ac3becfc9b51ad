// Edit operations on objects: move, scale, flip, align, handle drags, drag
// ghosts, hit tests and the selection marks shown on screen. Each marks the
// object changed as needed, sends its message, and tells the property
// handlers of an object with connector links so that connectors follow.
#pragma once

#include "objects/core/object_types.h"

// Selection mark kinds.
inline constexpr WORD GR_MARK_HANDLES = 0x20;
inline constexpr WORD GR_MARK_FRAME = 0x40;
inline constexpr WORD GR_MARK_HIGHLIGHT = 0x2000;
// Remembered marks in state2.
inline constexpr BYTE GR_STATE2_SAVED_HANDLES = 0x01;
inline constexpr BYTE GR_STATE2_SAVED_FRAME = 0x02;
inline constexpr BYTE GR_STATE2_SAVED_HIGHLIGHT = 0x40;
// Drag kinds of GRMakeDragGhost.
inline constexpr BYTE GR_DRAG_RESIZE = 4;
inline constexpr BYTE GR_DRAG_MOVE = 8;
inline constexpr BYTE GR_DRAG_ANY = 255;
// Hit kinds (bits 0-2 of the view's hit byte).
inline constexpr BYTE GR_HIT_NONE = 0;
inline constexpr BYTE GR_HIT_INSIDE = 1;
inline constexpr BYTE GR_HIT_TOOL_HANDLE = 2;
inline constexpr BYTE GR_HIT_PART = 3;

// Moves the object by offset (clamped so its bounds stay in the 32-bit
// range) when it is movable; the handlers of an object with connector links
// hear of the move either way. Returns the handlers' answer, else 0.
GRParam GRMoveBy(GRContext* context, GRObject* object, GRPoint offset);
GRParam GRMove(GRObject* object, int32_t dx, int32_t dy);
GRParam GRScaleBy(GRContext* context, GRObject* object, GRPoint origin, GRPoint reference,
                  GRPoint target);
GRParam GRScale(GRObject* object, GRPoint origin, GRPoint reference, GRPoint target, int flag);
GRParam GRFlip(GRContext* context, GRObject* object, GRPoint point, int horizontal);
GRParam GRFlipOf(GRObject* object, GRPoint point, int horizontal);
// Marks the object changed and asks it to align to target by flags.
GRParam GRAlignTo(GRObject* object, BYTE flags, const GRRect* target);
GRParam GRAlignToIn(GRContext* context, GRObject* object, BYTE flags, const GRRect* target);
GRParam GRDragHandle(GRContext* context, GRObject* object, GRPoint offset);
GRParam GRDragHandleOf(GRObject* object, WORD handle, int32_t dx, int32_t dy);
GRParam GRResizeTo(GRContext* context, GRObject* object, const GRRect* rect, GRPoint offset);
GRParam GRHandlePosMsg(GRContext* context, GRObject* object, int handle, GRPoint* out);

// Drag ghosts.
GRObject* GRMakeDragGhost(GRContext* context, GRObject* object, BYTE kind, void* out);
GRParam GRDrawDragGhost(GRContext* context, GRObject* object);
GRParam GRMoveGhost(GRContext* context, GRObject* object, GRPoint offset);
void GRFreeDragGhost(GRContext* context, GRObject* ghost);
GRObject* GRDragGroupLast(GRContext* context);

// Hit test; records the hit kind in the view.
GRParam GRHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly);

// Selection marks.
void SelShowMarks(GRContext* context, GRObject* object, WORD kinds);
void SelHideMarks(GRContext* context, GRObject* object, WORD kinds);
void SelSetMarks(GRContext* context, GRObject* object, WORD kinds);
void SelClearMarks(GRContext* context, GRObject* object, WORD kinds);
void SelSaveMarks(GRContext* context, GRObject* object, int clear);
void SelReshowMarks(GRContext* context, GRObject* object, GRParam ignored);
// The XOR frame around a rectangle (frame and highlight marks).
void SelDrawFrame(GRContext* context, const GRRect* rect);
