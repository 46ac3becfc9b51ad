// Picture bullets: paragraph bullets 23 to 122 are objects on the hidden
// page "BAS PAGE"; bullet n is the (n - 22)-th object after the page's
// master object, counted from the back. The graphics port asks the
// presentation to draw them through the bullet procedure installed here;
// on true-colour screens a drawn bullet is kept as a bitmap and reused.
// Before a write the bullets no text uses are dropped and the rest
// renumbered; a file's bullet page read into a presentation that has one
// is merged behind the existing bullets.
#pragma once

#include "presentation/pages.h"

inline constexpr int PIC_BULLET_FIRST = 23;
inline constexpr int PIC_BULLET_MAX = 100;

int PicBulletInit(PrsDoc* doc); // 0 out of memory
int PicBulletDraw(PrsDoc* doc, HDC dc, uint32_t colour, int bullet, int32_t width, int32_t x,
                  int32_t y, double rotation, int metafile);
// A copy of the object becomes the next bullet; its number, 0 on failure.
int PicBulletAdd(PrsDoc* doc, PrsPage* page, GRObject* object);
// Before writing: 1 when bullets remain after dropping the unused ones.
int PicBulletCollect(PrsDoc* doc);
// While merging: a text object just read takes the merged bullets' numbers.
void PicBulletRemapObject(PrsDoc* doc, GRObject* object);
void PicBulletMerge(PrsDoc* doc, PrsPage* page);
void PicBulletAdopt(PrsDoc* doc, PrsPage* page);
void PicBulletEndRead(PrsDoc* doc);
PrsPage* PicBulletPage(const PrsDoc* doc);
int PicBulletLast(const PrsDoc* doc); // count + 22
int PicBulletCount(const PrsDoc* doc);
int PicBulletCachedBitmaps(const PrsDoc* doc);
// Bullet n drawn on white into a size x size bitmap of the reference DC.
HBITMAP PicBulletPreview(PrsDoc* doc, int bullet, int size);
// The cached bitmaps and the state; the page goes with the presentation's
// special pages.
void PicBulletFree(PrsDoc* doc);
