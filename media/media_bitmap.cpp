/*
 * Keeps a bitmap together with the memory device context it is selected in. Unless MediaBmpCreate
 * has made the context, MediaBmpGetDC makes it when a draw or copy first needs it and saves the
 * object it displaced; MediaBmpReleaseDC puts that object back before deleting the context. A
 * record must first go through MediaBmpInit, or a function that calls it, because the others read
 * its handles.
 */
#include "media/media_bitmap.h"

#include <algorithm>

void MediaBmpInit(MediaBitmap* bmp) {
    *bmp = MediaBitmap{};
    bmp->rop = SRCCOPY;
}

int MediaBmpFromName(MediaBitmap* bmp, const char*, HINSTANCE) {
    MediaBmpInit(bmp);
    return 0;
}

int MediaBmpFromBitmap(MediaBitmap* bmp, HBITMAP bitmap, HDC refDC) {
    MediaBmpInit(bmp);
    return MediaBmpAttach(bmp, bitmap, refDC);
}

// Clears the record without freeing anything, so it must not be used on one that still holds a
// bitmap. On failure the handles already made stay in the record for MediaBmpDestroy.
int MediaBmpCreate(MediaBitmap* bmp, int width, int height, int monochrome, HDC refDC) {
    MediaBmpInit(bmp);
    bmp->refDC = refDC;
    bmp->memDC = CreateCompatibleDC(refDC);
    if (monochrome) {
        // A new memory context has a one-bit bitmap selected, so a bitmap compatible with it is
        // monochrome.
        bmp->bitmap = CreateCompatibleBitmap(bmp->memDC, width, height);
    } else if (refDC) {
        bmp->bitmap = CreateCompatibleBitmap(refDC, width, height);
    } else {
        HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        bmp->bitmap = CreateCompatibleBitmap(display, width, height);
        DeleteDC(display);
    }
    if (!bmp->memDC || !bmp->bitmap)
        return 0;
    bmp->width = width;
    bmp->height = height;
    bmp->previous = SelectObject(bmp->memDC, bmp->bitmap);
    return 1;
}

// The record owns the bitmap afterwards, even when 0 is returned for want of a context. It must
// not be the bitmap already held, since that one is deleted first; rop is kept.
int MediaBmpAttach(MediaBitmap* bmp, HBITMAP bitmap, HDC refDC) {
    MediaBmpDestroy(bmp);
    bmp->bitmap = bitmap;
    bmp->refDC = refDC;
    BITMAP info{};
    if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
        bmp->width = info.bmWidth;
        bmp->height = info.bmHeight;
    }
    return MediaBmpGetDC(bmp, refDC) && bitmap ? 1 : 0;
}

HDC MediaBmpGetDC(MediaBitmap* bmp, HDC dc) {
    if (bmp->memDC || !bmp->bitmap)
        return bmp->memDC;
    bmp->memDC = CreateCompatibleDC(dc);
    if (bmp->memDC)
        bmp->previous = SelectObject(bmp->memDC, bmp->bitmap);
    return bmp->memDC;
}

void MediaBmpReleaseDC(MediaBitmap* bmp) {
    if (!bmp->memDC)
        return;
    if (bmp->previous)
        SelectObject(bmp->memDC, bmp->previous);
    DeleteDC(bmp->memDC);
    bmp->memDC = nullptr;
    bmp->previous = nullptr;
}

// The context goes first because a bitmap can be selected into only one context at a time. The
// caller must delete the bitmap; width and height keep their values.
HBITMAP MediaBmpDetach(MediaBitmap* bmp) {
    MediaBmpReleaseDC(bmp);
    HBITMAP b = bmp->bitmap;
    bmp->bitmap = nullptr;
    return b;
}

void MediaBmpDestroy(MediaBitmap* bmp) {
    MediaBmpReleaseDC(bmp);
    if (bmp->bitmap)
        DeleteObject(bmp->bitmap);
    bmp->bitmap = nullptr;
    bmp->width = bmp->height = 0;
}

void MediaBmpDelete(MediaBitmap* bmp, int flags) {
    if (!bmp)
        return;
    MediaBmpDestroy(bmp);
    if (flags & 1)
        delete bmp;
}

int MediaBmpDraw(MediaBitmap* bmp, HDC dc, int x, int y, int width, int height, int srcX, int srcY) {
    if (!dc || !bmp->bitmap)
        return 0;
    HDC mem = MediaBmpGetDC(bmp, dc);
    if (!mem)
        return 0;
    if (width < 0)
        width = bmp->width - srcX;
    if (height < 0)
        height = bmp->height - srcY;
    return BitBlt(dc, x, y, width, height, mem, srcX, srcY, bmp->rop) ? 1 : 0;
}

int MediaBmpDrawCentred(MediaBitmap* bmp, HDC dc, int x, int y, int boxWidth, int boxHeight,
                        int offsetX, int offsetY) {
    if (!dc || !bmp->bitmap)
        return 0;
    // For a box 10 wide at x 0 and a bitmap 30 wide, left is -10, so srcX is 10 and columns 10 to
    // 19 are drawn. srcX and right need the unclipped left, so it is clamped only after them.
    int left = x + (boxWidth - bmp->width) / 2 + offsetX;
    int top = y + (boxHeight - bmp->height) / 2 + offsetY;
    // Clipped to the box.
    int srcX = std::max(0, x - left), srcY = std::max(0, y - top);
    int right = std::min(left + bmp->width, x + boxWidth);
    int bottom = std::min(top + bmp->height, y + boxHeight);
    left = std::max(left, x);
    top = std::max(top, y);
    if (right <= left || bottom <= top)
        return 0;
    return MediaBmpDraw(bmp, dc, left, top, right - left, bottom - top, srcX, srcY);
}

int MediaBmpCopyFrom(MediaBitmap* bmp, HDC source, int x, int y, int width, int height) {
    HDC mem = MediaBmpGetDC(bmp, source);
    if (!mem || !source)
        return 0;
    return BitBlt(mem, 0, 0, width, height, source, x, y, SRCCOPY) ? 1 : 0;
}

int MediaBmpResize(MediaBitmap* bmp, int width, int height) {
    if (width == bmp->width && height == bmp->height)
        return 1;
    HDC ref = bmp->refDC;
    HBITMAP fresh = CreateCompatibleBitmap(ref ? ref : MediaBmpGetDC(bmp, nullptr), width, height);
    if (!fresh)
        return 0;
    HDC mem = CreateCompatibleDC(ref);
    HGDIOBJ old = SelectObject(mem, fresh);
    // Keeps the part common to both sizes: from 10 by 10 to 4 by 4, the top left 4 by 4. When
    // growing, the added area is not filled.
    if (HDC from = MediaBmpGetDC(bmp, ref))
        BitBlt(mem, 0, 0, std::min(width, bmp->width), std::min(height, bmp->height), from, 0, 0,
               SRCCOPY);
    // The new bitmap must leave this temporary context before MediaBmpAttach can select it into
    // the record's own.
    SelectObject(mem, old);
    DeleteDC(mem);
    MediaBmpDestroy(bmp);
    MediaBmpAttach(bmp, fresh, ref);
    return 1;
}
