// The crop dialog of a bitmap object: the whole picture, unturned and
// unadjusted, with the crop as a dotted rectangle and eight handles; edges
// and corners drag, a press inside moves the crop. The object itself is
// never changed: OK answers the crop, the caller applies it.
//
// While the dialog runs, a working copy's entry holds dialog pixels: its
// placement is the picture's rectangle in the client area (y downward),
// its crop the crop rectangle in the same coordinates.
#pragma once

#include "objects/core/object_types.h"

// Template of the dialog in the language resources; 10 marks the picture
// area, 1 is OK and 2 Cancel.
inline constexpr WORD GR_CROP_DIALOG = 80;
inline constexpr int GR_CROP_AREA_ID = 10;

// Drag flags (corners combine two edges).
inline constexpr int GR_CROP_LEFT = 1;
inline constexpr int GR_CROP_RIGHT = 2;
inline constexpr int GR_CROP_TOP = 4;
inline constexpr int GR_CROP_BOTTOM = 8;
inline constexpr int GR_CROP_MOVE = 16;

// How near (pixels) a press must come to an edge to drag it.
inline constexpr int GR_CROP_GRAB = 6;

struct GRCropDlgParam {
    int32_t index;     // image entry of the working copy
    double scale;      // dialog pixels per image pixel
    GRObject* bitmap;  // the working copy
    int32_t dragState; // -1 before the first paint, 0 idle, else drag flags
    RECT dragStart;    // the crop when the drag began, dialog pixels
};

// 1 OK (out: x, y from the picture's top-left, width, height in image
// pixels, as GRBmpGetCrop gives them), 0 Cancel, another class or no copy.
int GRBmpCropDialog(GRObject* object, GRRect* out);
INT_PTR GRCropDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The entry's crop as a rectangle (left, top, right, bottom) and back.
void GRCropSetRect(int index, const RECT* rect);
void GRCropGetRect(int index, RECT* out);
// Mode 0 the dotted crop rectangle, 1 its eight handles; both invert what
// they cover, so drawing twice erases.
void GRCropDrawFrame(HDC dc, int index, int mode);
// One step of a drag to the point (client coordinates).
void GRCropDrag(int index, int flags, POINT point, HWND dialog);
