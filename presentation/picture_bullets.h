// Picture bullets: paragraph bullets 23 to 122 are the objects of the
// presentation's hidden bullet page ("BAS PAGE", record 83), bullet n the
// (n - 21)-th object from the back (the master image is the back-most). The
// graphics port draws them through PicBulletDraw, on screens through a
// small cache of bitmaps. A file read into a presentation that has bullets
// brings its own renumbered after them; before writing, bullets no text
// uses are dropped and the rest renumbered.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct PrsDoc;
struct PrsPage;
struct GRObject;

inline constexpr int PIC_BULLET_FIRST = 23;
inline constexpr int PIC_BULLET_MAX = 100;

struct PicBulletNode {
    PicBulletNode* next;
    HBITMAP bitmap;
    int index; // bullet - 23
    int size;  // the bitmap's side in pixels
};

struct PicBullets {
    int32_t count;
    int32_t merging;
    int32_t base;
    PicBulletNode* cache;
    uint32_t slot; // the port's bullet data: our number for the presentation
};

// Made with the graphics port; installs PicBulletDraw as its bullet procedure.
int PicBulletInit(PrsDoc* doc);
void PicBulletFree(PrsDoc* doc);
// The bullet procedure of the port (data is the presentation's slot).
int PicBulletDraw(uint32_t data, HDC dc, uint32_t colour, BYTE bullet, int32_t width, int32_t x,
                  int32_t y, const double* rotation, int metafile);
int PicBulletDrawFor(PrsDoc* doc, HDC dc, uint32_t colour, int bullet, int32_t width, int32_t x,
                     int32_t y, double rotation, int metafile);
// A copy of the object becomes the next bullet; its number, 0 on failure.
int PicBulletAdd(PrsDoc* doc, PrsPage* page, GRObject* object);
// Before writing: 1 when bullets remain after dropping unused ones.
int PicBulletCollect(PrsDoc* doc);
// While merging, the bullets of a text object just read are renumbered.
void PicBulletRemapObject(PrsDoc* doc, GRObject* object);
void PicBulletRemapPage(PrsDoc* doc, PrsPage* page);
// A bullet page read from a file: adopted, or merged after the bullets the
// presentation has (the read page goes).
void PicBulletMerge(PrsDoc* doc, PrsPage* page);
void PicBulletAdopt(PrsDoc* doc, PrsPage* page);
void PicBulletEndRead(PrsDoc* doc);
PrsPage* PicBulletPage(const PrsDoc* doc);
int PicBulletLast(const PrsDoc* doc);
int PicBulletCount(const PrsDoc* doc);
// A size x size bitmap with the bullet drawn on white; null when invalid.
HBITMAP PicBulletPreview(PrsDoc* doc, int bullet, int size);
