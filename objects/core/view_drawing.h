// Drawing helpers of the view: distances between device pixels and logical
// units, selection handles and the highlight outline, the grid dots and the
// cross marker of a snapped point. Handles, outline, marker and grid are
// drawn in XOR (or inverted): drawing them again erases them.
#pragma once

#include "objects/core/object_types.h"

// The shape style block that ViewDefaultStyle fills (the shape classes'
// layout).
#pragma pack(push, 1)
struct ViewStyleBlock {
    WORD flags;
    GRLineAttr line;
    GRFillAttr fill;
    BYTE rounded;
    BYTE roundness;
};
#pragma pack(pop)
static_assert(sizeof(ViewStyleBlock) == 14);

inline constexpr WORD GR_CLASS_CURVE = 13;

int32_t ViewDevToLogDist(ViewContext* view, int32_t n);
int32_t ViewLogToDevDist(ViewContext* view, int32_t n);
// The same in y.
int32_t ViewDevToLogDistY(ViewContext* view, int32_t n);
// Grows rect by one device pixel to the right and downward.
void ViewWidenPixel(GRContext* context, GRRect* rect);
// The handle size and hit slop in logical units for the current mapping.
void ViewUpdateHandleMetrics(ViewContext* view);
void ViewDefaultStyle(GRContext* context, ViewStyleBlock* out);
// 1 when both colour values resolve to the same RGB through the port.
int ViewColorsEqual(GRContext* context, const WORD pair[2]);

// Handles: style flag word bits 4-12 enable handles 1-9, bits 13-15 give
// the style (2 hollow, 4 crossed). Rotation in degrees; frame gets the four
// corners when not null; clip may be null.
void SelDrawHandles(GRContext* context, WORD flags, const GRRect* rect, int32_t rotation,
                    GRPoint* frame, const GRRect* clip);
void SelDrawHandle(GRContext* context, GRPoint point, GRPoint size, const GRRect* clip, int style);
// Handle style 3: brackets in XOR around the rectangle's corners, just
// outside it; drawing them again removes them.
void TrkCornerMarks(GRContext* context, const GRRect* rect);

// The highlight outline: a frame two pixels and half a line outside rect,
// drawn in XOR with the view's feedback line at the XOR line width (view
// property 5) in line style `style` (9, solid, for 0).
void SelDrawHighlight(GRContext* context, const GRRect* rect, int style);

// Grid dots inside area.
void ViewDrawGrid(GRContext* context, const GRRect* area);

// The cross marker.
void ViewDrawMarker(GRContext* context, WORD kind, GRPoint point);
void ViewShowMarker(GRContext* context, WORD kind, GRPoint point);
void ViewHideMarker(GRContext* context, WORD kind, GRPoint point);
void ViewMoveMarker(GRContext* context, GRPoint point);
void ViewSetMarkerPoint(GRContext* context, GRPoint point);
void ViewGetDevMouse(const ViewContext* view, GRPoint* out);
