// The bitmap crop dialog. Everything it draws over the picture is inverted
// (the dotted frame with R2_NOTXORPEN, the handles with DSTINVERT), so each
// step erases what it drew before.
#include "objects/classes/bitmap_crop.h"

#include "objects/classes/bitmap_object.h"
#include "objects/classes/image_store.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"

#include "shell/app_environment.h"
#include "shell/dialog_framework.h"

#include <algorithm>

namespace {

GRCropDlgParam* paramOf(HWND dialog) {
    return reinterpret_cast<GRCropDlgParam*>(UIGetDialogParam(dialog));
}

// The words are read as signed because the mouse is captured during a drag and may lie left of or
// above the client area: 0xFFFB must become -5, not 65531.
POINT pointOf(LPARAM lParam) {
    return POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

// A handle is an eighth of an inch wide, 12 pixels at 96 dots per inch. The shared metrics are
// asked first, then the device, then 96 is assumed; the result is at least 1, so there is
// something to invert.
int handleSize(HDC dc) {
    int dpi = g_uiMetrics.pixelsPerInchX;
    if (dpi <= 0)
        dpi = GetDeviceCaps(dc, LOGPIXELSX);
    return std::max(1, (dpi > 0 ? dpi : 96) / 8);
}

int truncScaled(int32_t v, double scale) {
    return static_cast<int>(v * scale);
}

bool inReach(int a, int b) {
    return a - b >= -GR_CROP_GRAB && a - b <= GR_CROP_GRAB;
}

// The edges a press at p takes hold of, or the move inside the crop. When
// the crop is so narrow that both edges of a pair are in reach, the nearer
// one is taken: dragging both at once could never leave a crop.
int pressFlags(const RECT& c, POINT p) {
    // Each axis is tested on its own, so a corner is one hit from each pair added together: right
    // 2 and bottom 8 give 10.
    int flags = 0;
    const bool l = inReach(p.x, c.left), r = inReach(p.x, c.right);
    const bool t = inReach(p.y, c.top), b = inReach(p.y, c.bottom);
    // For a crop from 50 to 56, a press at 56 is 6 from the left and 0 from the right, so the
    // right edge is taken; at 53 the distances tie and the right edge wins as well.
    if (l && r)
        flags |= std::abs(p.x - c.left) < std::abs(p.x - c.right) ? GR_CROP_LEFT : GR_CROP_RIGHT;
    else
        flags |= (l ? GR_CROP_LEFT : 0) | (r ? GR_CROP_RIGHT : 0);
    if (t && b)
        flags |= std::abs(p.y - c.top) < std::abs(p.y - c.bottom) ? GR_CROP_TOP : GR_CROP_BOTTOM;
    else
        flags |= (t ? GR_CROP_TOP : 0) | (b ? GR_CROP_BOTTOM : 0);
    // A move needs a press more than 6 pixels inside each edge, so a crop less than 14 pixels wide
    // or high can be resized but not moved.
    if (flags == 0 && p.x > c.left && p.x < c.right && p.y > c.top && p.y < c.bottom)
        flags = GR_CROP_MOVE;
    return flags;
}

// Draws straight onto the client area, outside WM_PAINT. Nothing is invalidated, since a paint
// would end the drag.
void drawOnDialog(HWND dialog, int index, int mode) {
    HDC dc = GetDC(dialog);
    if (dc == nullptr)
        return;
    GRCropDrawFrame(dc, index, mode);
    ReleaseDC(dialog, dc);
}

// Ends a drag: the dotted frame goes, the handles move from where the drag
// began to the crop it left.
void finishDrag(HWND dialog, GRCropDlgParam* param, bool release) {
    HDC dc = GetDC(dialog);
    if (dc) {
        // On entry the screen shows the dotted frame at the current crop and the handles still at
        // dragStart. GRCropDrawFrame takes its position from the entry, so the old crop is put
        // there for a moment to erase those handles, and the new one is put back before its own
        // are drawn.
        GRCropDrawFrame(dc, param->index, 0);
        RECT now{};
        GRCropGetRect(param->index, &now);
        GRCropSetRect(param->index, &param->dragStart);
        GRCropDrawFrame(dc, param->index, 1);
        GRCropSetRect(param->index, &now);
        GRCropDrawFrame(dc, param->index, 1);
        ReleaseDC(dialog, dc);
    }
    // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED at once: with the
    // state still positive the dialog would run finishDrag again and leave marks on the picture.
    param->dragState = 0;
    if (release)
        ReleaseCapture();
}

// The crop is read in image pixels, scaled along with the picture, then shifted by the picture's
// origin. GRBmpCropDialog undoes the shift and the scale in the opposite order, so a change here
// needs its counterpart there.
BOOL initDialog(HWND dialog, GRCropDlgParam* param) {
    GRImageEntry* e = GRImageAt(param->index);
    if (e == nullptr)
        return TRUE;
    // The picture area: control 10 where it stands in the client area.
    RECT area{};
    POINT at{0, 0};
    if (HWND marker = GetDlgItem(dialog, GR_CROP_AREA_ID)) {
        GetClientRect(marker, &area);
        // The area starts at 0,0 in the marker's own coordinates; mapping its origin into the
        // dialog gives the offset that the centring below adds.
        MapWindowPoints(marker, dialog, &at, 1);
    } else {
        GetClientRect(dialog, &area);
    }
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    const int usableW = std::max(1, areaW - 8), usableH = std::max(1, areaH - 8);
    int picW = std::max(1, e->currentWidth), picH = std::max(1, e->currentHeight);
    RECT crop{};
    GRCropGetRect(param->index, &crop);
    if (picW > usableW || picH > usableH) {
        // The smaller ratio fits both directions. A 2000 x 1000 picture in 400 x 300 usable pixels
        // has ratios 0.2 and 0.3, so it becomes 400 x 200, and a crop from 100,50 to 1100,550
        // becomes 20,10 to 220,110.
        const double scale =
            std::min(double(usableW) / double(picW), double(usableH) / double(picH));
        picW = std::max(1, truncScaled(picW, scale));
        picH = std::max(1, truncScaled(picH, scale));
        crop = RECT{truncScaled(crop.left, scale), truncScaled(crop.top, scale),
                    truncScaled(crop.right, scale), truncScaled(crop.bottom, scale)};
        // A picture that fits keeps the 1.0 set by the caller, so it is never enlarged.
        param->scale = scale;
    }
    e->x = at.x + (areaW - picW) / 2;
    e->y = at.y + (areaH - picH) / 2;
    e->width = picW;
    e->height = picH;
    OffsetRect(&crop, e->x, e->y);
    GRCropSetRect(param->index, &crop);
    param->dragState = -1;
    return TRUE;
}

void paintDialog(HWND dialog, GRCropDlgParam* param) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(dialog, &ps);
    GRImageEntry* e = GRImageAt(param->index);
    if (dc && e) {
        // The whole picture, then the crop's handles over it.
        RECT crop{};
        // For the paint call the crop is the full picture in image pixels, while the placement
        // stays in dialog pixels. The user's crop must be back before the handles are drawn, as
        // they are placed from it. It goes back by index, because painting may move the entry
        // table and leave e stale.
        GRCropGetRect(param->index, &crop);
        const RECT whole{0, 0, e->currentWidth, e->currentHeight};
        GRCropSetRect(param->index, &whole);
        GRBmpPaintImage(dc, param->bitmap, GR_PAINT_METAFILE);
        GRCropSetRect(param->index, &crop);
        GRCropDrawFrame(dc, param->index, 1);
    }
    EndPaint(dialog, &ps);
    // A drag the paint broke into has lost its dotted frame: it ends here
    // (idle first, so that losing the capture draws nothing more).
    const bool dragging = param->dragState > 0;
    param->dragState = 0;
    if (dragging)
        ReleaseCapture();
}

} // namespace

// Stores origin and size without checking them, in whatever pixels the caller works in: dialog
// pixels during a drag, image pixels while the whole picture is painted.
void GRCropSetRect(int index, const RECT* rect) {
    GRImageEntry* e = GRImageAt(index);
    if (e == nullptr || rect == nullptr)
        return;
    e->cropX = rect->left;
    e->cropY = rect->top;
    e->cropWidth = rect->right - rect->left;
    e->cropHeight = rect->bottom - rect->top;
}

void GRCropGetRect(int index, RECT* out) {
    GRImageEntry* e = GRImageAt(index);
    if (out == nullptr)
        return;
    *out = e ? RECT{e->cropX, e->cropY, e->cropX + e->cropWidth, e->cropY + e->cropHeight}
             : RECT{};
}

void GRCropDrawFrame(HDC dc, int index, int mode) {
    if (dc == nullptr)
        return;
    RECT c{};
    GRCropGetRect(index, &c);
    // Under this mix a black pen inverts the screen and white leaves it alone. The old mix is put
    // back at the end, since the context belongs to the caller.
    const int oldMix = SetROP2(dc, R2_NOTXORPEN);
    if (mode == 0) {
        HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        // The null brush keeps the inside of the rectangle untouched. Both old objects are
        // selected back before DeleteObject, as a pen must not be deleted while a device context
        // holds it.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, c.left, c.top, c.right, c.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    } else {
        const int s = handleSize(dc);
        const int mx = c.left + (c.right - c.left) / 2, my = c.top + (c.bottom - c.top) / 2;
        const POINT at[8] = {{c.left, c.top},     {mx, c.top},     {c.right, c.top},
                             {c.right, my},       {c.right, c.bottom}, {mx, c.bottom},
                             {c.left, c.bottom},  {c.left, my}};
        // Each handle is centred on its point: a size of 12 covers p - 6 to p + 5. On a small crop
        // handles overlap and shared pixels flip more than once, yet a second pass at the same
        // crop still restores them.
        for (const POINT& p : at)
            PatBlt(dc, p.x - s / 2, p.y - s / 2, s, s, DSTINVERT);
    }
    SetROP2(dc, oldMix);
}

void GRCropDrag(int index, int flags, POINT p, HWND dialog) {
    GRImageEntry* e = GRImageAt(index);
    if (e == nullptr)
        return;
    // The upper bounds include x + width and y + height because the crop's right and bottom are
    // exclusive; without them the last column and row could not be reached.
    p.x = std::clamp<LONG>(p.x, e->x, e->x + e->width);
    p.y = std::clamp<LONG>(p.y, e->y, e->y + e->height);
    // Expects the dotted frame to be on screen at the present crop, as the button press left it.
    // This call erases it and the one at the end draws it again, even when the step was refused,
    // so the inversions stay paired.
    drawOnDialog(dialog, index, 0);
    RECT c{};
    GRCropGetRect(index, &c);
    if (flags & GR_CROP_MOVE) {
        // The crop's centre jumps to the pointer and its size is kept. In a 120 x 80 picture at
        // 0,0 a 60 x 40 crop dragged to 120,80 would start at 90,60 and is pulled back to 60,40.
        const LONG w = c.right - c.left, h = c.bottom - c.top;
        LONG left = p.x - w / 2, top = p.y - h / 2;
        left = std::max<LONG>(left, e->x);
        if (left + w > e->x + e->width)
            left = e->x + e->width - w;
        top = std::max<LONG>(top, e->y);
        if (top + h > e->y + e->height)
            top = e->y + e->height - h;
        c = RECT{left, top, left + w, top + h};
        GRCropSetRect(index, &c);
    } else {
        RECT n = c;
        if (flags & GR_CROP_LEFT)
            n.left = p.x;
        if (flags & GR_CROP_RIGHT)
            n.right = p.x;
        if (flags & GR_CROP_TOP)
            n.top = p.y;
        if (flags & GR_CROP_BOTTOM)
            n.bottom = p.y;
        // More than 2 pixels must remain each way, which also stops an edge from crossing its
        // opposite. With the right edge at 70, a left edge at 67 is taken and one at 68 is
        // refused, leaving the last good crop.
        if (n.right - n.left > 2 && n.bottom - n.top > 2)
            GRCropSetRect(index, &n);
    }
    drawOnDialog(dialog, index, 0);
}

INT_PTR GRCropDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* param = reinterpret_cast<GRCropDlgParam*>(lParam);
        return param ? initDialog(dialog, param) : TRUE;
    }
    GRCropDlgParam* param = paramOf(dialog);
    if (param == nullptr)
        return FALSE;
    switch (message) {
    case WM_PAINT:
        paintDialog(dialog, param);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_LBUTTONDOWN: {
        // Pending painting is done before the frame goes up, because a paint during the drag would
        // end it.
        UpdateWindow(dialog);
        param->dragState = 0;
        RECT crop{};
        GRCropGetRect(param->index, &crop);
        const int flags = pressFlags(crop, pointOf(lParam));
        if (flags != 0) {
            // Puts up the frame that the first GRCropDrag erases. The handles stay at dragStart
            // until finishDrag moves them.
            drawOnDialog(dialog, param->index, 0);
            param->dragStart = crop;
            param->dragState = flags;
            SetCapture(dialog);
        }
        return TRUE;
    }
    case WM_MOUSEMOVE:
        if (param->dragState > 0)
            GRCropDrag(param->index, param->dragState, pointOf(lParam), dialog);
        return TRUE;
    case WM_LBUTTONUP:
        if (param->dragState > 0)
            finishDrag(dialog, param, true);
        return TRUE;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the drag ends where it stands.
        if (param->dragState > 0 && reinterpret_cast<HWND>(lParam) != dialog)
            finishDrag(dialog, param, false);
        return TRUE;
    // The capture is still held here, so finishDrag releases it. The -1 counts as idle, since each
    // drag test asks for a positive state.
    case WM_KILLFOCUS:
        if (param->dragState > 0)
            finishDrag(dialog, param, true);
        param->dragState = -1;
        return FALSE;
    default:
        return FALSE;
    }
}

int GRBmpCropDialog(GRObject* object, GRRect* out) {
    if (object == nullptr || object->classId != GR_CLASS_BITMAP || GRBmpEntry(object) == nullptr)
        return 0;
    GRObject* copy = GRBmpCopy(GRBmpGetIndex(object), object->context);
    if (copy == nullptr)
        return 0;
    // Keeps the copy from being shown on the page while its entry holds dialog pixels.
    GRSetObjFlags(copy, static_cast<BYTE>(GRGetObjFlags(copy) & ~GR_CAP_VISIBLE));
    GRImageEntry* e = GRBmpEntry(copy);
    e->brightness = 0;
    e->contrast = 0;
    e->sharpness = 0;
    e->quarterTurns = 0;
    e->mirrorBits = 0;
    e->rop = SRCCOPY;
    GRCropDlgParam param{GRBmpGetIndex(copy), 1.0, copy, -1, RECT{}};
    const INT_PTR result =
        UIRunDialogMain(GR_CROP_DIALOG, GRCropDlgProc, reinterpret_cast<LPARAM>(&param));
    // Painting makes entries of its own: the table may have moved.
    e = GRBmpEntry(copy);
    const GRImageEntry* source = GRBmpEntry(object);
    // With the picture at 54 and a scale of 0.2, a crop starting at 74 lies 20 dialog pixels in,
    // which is image pixel 100. One dialog pixel is then five image pixels, so the answer is no
    // finer than that. Without OK, out is left untouched.
    if (result == 1 && out) {
        *out = GRRect{static_cast<int32_t>((e->cropX - e->x) / param.scale),
                      static_cast<int32_t>((e->cropY - e->y) / param.scale),
                      static_cast<int32_t>(e->cropWidth / param.scale),
                      static_cast<int32_t>(e->cropHeight / param.scale)};
    }
    // The copy leaves from where the object stands, not from dialog
    // pixels, so that only the object's own area is repainted.
    e->x = source->x;
    e->y = source->y;
    e->width = source->width;
    e->height = source->height;
    GRDeleteObject(copy);
    return result == 1 ? 1 : 0;
}
