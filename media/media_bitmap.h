// A bitmap paired with a memory device context, so that it can be copied
// to a device context. The record owns both.
#pragma once

#include "platform/win32/gdi.h"

struct MediaBitmap {
    HBITMAP bitmap;
    HGDIOBJ previous; // selected in the memory context before the bitmap
    HDC memDC;
    HDC refDC;
    DWORD rop;
    int width;
    int height;
};

void MediaBmpInit(MediaBitmap* bmp);
// Bitmaps by name are not loaded in this system: the record stays empty.
int MediaBmpFromName(MediaBitmap* bmp, const char* name, HINSTANCE module);
int MediaBmpFromBitmap(MediaBitmap* bmp, HBITMAP bitmap, HDC refDC);
int MediaBmpCreate(MediaBitmap* bmp, int width, int height, int monochrome, HDC refDC);
int MediaBmpAttach(MediaBitmap* bmp, HBITMAP bitmap, HDC refDC);
HDC MediaBmpGetDC(MediaBitmap* bmp, HDC dc);
void MediaBmpReleaseDC(MediaBitmap* bmp);
HBITMAP MediaBmpDetach(MediaBitmap* bmp);
void MediaBmpDestroy(MediaBitmap* bmp);
void MediaBmpDelete(MediaBitmap* bmp, int flags); // bit 0: also frees the record (from new)
// A negative width or height reaches the bitmap's edge from the source point.
int MediaBmpDraw(MediaBitmap* bmp, HDC dc, int x, int y, int width, int height, int srcX, int srcY);
int MediaBmpDrawCentred(MediaBitmap* bmp, HDC dc, int x, int y, int boxWidth, int boxHeight,
                        int offsetX, int offsetY);
// Copies from a device context into the record's bitmap at 0,0.
int MediaBmpCopyFrom(MediaBitmap* bmp, HDC source, int x, int y, int width, int height);
int MediaBmpResize(MediaBitmap* bmp, int width, int height);
