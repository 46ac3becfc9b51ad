// Master images and page pictures.
//
// Every page carries at the back of its objects one object of class 25,
// its master image: a rectangle over the whole page with the page's
// background fill that, when painted, draws the page's master page (its
// background and objects, recursively) or the page's background object
// instead. Drawing a master can be slow, so a presentation keeps two screen
// bitmaps of master pages (the master-bitmap cache). Every page can also
// keep two 16-colour device-independent pictures of itself (scale 1.0 and
// one other), for previews.
#pragma once

#include "presentation/pages.h"

#include "platform/win32.h"

inline constexpr WORD PRS_CLASS_MASTER_IMAGE = 25;
inline constexpr UINT PRS_MSG_PAGE_SIZE = 73;
inline constexpr int PRS_PREF_CACHED_MASTERS = 88;

struct PrsMasterEntry {
    HBITMAP bitmap; // null: empty
    WORD width;
    WORD height;
    GRRect logical; // the logical rectangle the bitmap covers
    double scale;
    PrsPage* master;
    WORD misses;
};

struct PrsMasterCache {
    PrsMasterEntry entries[2];
};

struct PrsPictureEntry {
    BYTE* bits; // null: empty
    DWORD size;
    WORD width;
    WORD height;
    DWORD mode;
    double scale;
};

struct PrsPictureCache {
    PrsPictureEntry entries[2]; // 0 at scale 1.0, 1 at any other scale
};

// The 16-colour header every page picture shares.
struct PrsDIBHeader {
    BITMAPINFOHEADER header;
    RGBQUAD colours[16];
};

// The master-image class.
int PrsRegisterMasterImageClass();
GRParam PrsMasterImageProc(UINT message, GRContext* context, GRObject* object, GRParam p1,
                           GRParam p2);
GRObject* PrsCreateMasterImage(PrsPage* page);
int PrsPageRebuildMasterImage(PrsPage* page);

// Painting.
int PrsPaintMaster(PrsPage* master);
int PrsPaintPageInto(ViewContext* view, HDC dc, PrsPage* page);
GRParam PrsPaintBackgroundObject(PrsPage* page, GRContext* context, GRObject* masterImage,
                                 GRObject* background);

// The master-bitmap cache.
int PrsAllocMasterCache(PrsDoc* doc);
void PrsFreeMasterCache(PrsDoc* doc);
void PrsFreeMasterBitmaps(PrsDoc* doc);
void PrsDropMasterBitmaps(PrsPage* page);

// Page pictures.
int GPInitBitmapColors();
const PrsDIBHeader* GPGetBitmapTemplate();
PrsDIBHeader* PrsPageDIBHeader(PrsPage* page, double scale, PrsDIBHeader* header);
PrsDIBHeader* PrsPageInitDIBHeader(PrsPage* page, PrsDIBHeader* header);
int PrsPageRenderDIB(PrsPage* page, GRObject* area, const GRRect* rect, BYTE** outBits,
                     PrsDIBHeader* header, const BYTE* background, DWORD backgroundSize, DWORD mode,
                     HPALETTE palette);
int PrsPageToDIB(PrsPage* page, GRObject* area, const GRRect* rect, BYTE** outBits,
                 PrsDIBHeader* header, const BYTE* background, DWORD backgroundSize, DWORD mode);
int PrsPageRenderWhole(PrsPage* page, BYTE** outBits, PrsDIBHeader* header, const BYTE* background,
                       DWORD backgroundSize, DWORD mode);
PrsPictureEntry* PrsPageGetPicture(PrsPage* page, double scale, DWORD mode);
int PrsPageGetPictureBits(PrsPage* page, DWORD* outSize, BYTE** outBits, DWORD mode);
void PrsPageHasPicture(const PrsPage* page, int* outHas, int* outMode);
void PrsPageInvalidatePicture(PrsPage* page, int notify);
void PrsPageInvalidate(PrsPage* page);
// Frees a page's picture cache (when the page goes).
void PrsPageFreePicture(PrsPage* page);
int PrsDrawDIB(HDC dc, int x, int y, const BYTE* bits, const PrsDIBHeader* header, DWORD size);
void PrsPageDrawAt(PrsPage* page, double scale, HDC dc, int x, int y, DWORD mode);
void PrsPageDrawPreview(PrsPage* page, HDC dc, int x, int y, DWORD mode);

// Installs the page, creation and read hooks of the presentation that the
// modules of this folder answer (master images, picture caches, the button
// bar). Called once, before the first presentation is created.
void PrsInstallPageModules();
