// Export of pages: a page or one of its objects as a Windows metafile, an
// enhanced metafile, a metafile-picture block, a device-dependent or
// device-independent bitmap, metafile files on disk, and the player's
// native data (a whole presentation file in global memory); and the old
// layout codes written into files before version 10.
//
// Bitmaps of page regions for the show (ClipPageToBitmap) live beside
// these, in the show's own export file.
#pragma once

#include "exchange/clip_page.h"

#include "objects/core/object_types.h"
#include "platform/win32.h"

struct PrsDoc;
struct PrsPage;

// Messages.
inline constexpr WORD CLIP_ERR_METAFILE = 9464;
inline constexpr WORD CLIP_ERR_BITMAP = 9467;

// Clipboard formats the renderers make.
inline constexpr UINT CLIP_CF_BITMAP = 2;
inline constexpr UINT CLIP_CF_METAFILEPICT = 3;
inline constexpr UINT CLIP_CF_DIB = 8;

// Metafile-picture flags.
inline constexpr int CLIP_MF_SHARED = 1;   // a shareable block
inline constexpr int CLIP_MF_FULLSIZE = 2; // extents are not reduced
inline constexpr int CLIP_MF_TENTH = 4;    // with SHARED: reduce by 10, not 4

// The union of the bounds of the page's visible objects; 0 when none.
int ClipVisibleBounds(PrsPage* page, GRRect* out);

// Draws the page (or one object) into a metafile DC over `rect`.
void ClipRecordPage(HDC dc, PrsPage* page, GRObject* object, const GRRect* rect, int exportMode);
// While a page is recorded: 1 and the fit rectangle (left, top, width and
// height); else 0.
int ClipGetRecordRect(GRRect* out);

HMETAFILE ClipMakeMetafile(PrsPage* page, GRObject* object, const GRRect* rect);
HENHMETAFILE ClipMakeEnhMetafile(PrsPage* page, GRObject* object, const GRRect* rect);
HGLOBAL ClipMakeMetafilePict(PrsPage* page, GRObject* object, const GRRect* rect, int flags);

// The page's visible objects, or one object; a page holding just one
// picture hands out that picture's own metafile.
HANDLE ClipPageToMetafile(PrsPage* page, GRObject* object, int flags, int enhanced);
HENHMETAFILE ClipPageToEnhMetafile(PrsPage* page, GRObject* object, int flags);
HGLOBAL ClipPageToMetafilePict(PrsPage* page, GRObject* object, int flags);

// CF_BITMAP (an HBITMAP) or CF_DIB (a global block of header, 16 colours
// and bits) of the page's visible bounds.
HANDLE ClipPageToDIB(PrsPage* page, UINT format);
// CF_BITMAP, CF_DIB or CF_METAFILEPICT of the page; null for others.
HANDLE ClipRenderPage(PrsPage* page, UINT format);
void ClipCopyLarge(void* target, const void* source, DWORD length);

// Metafile files: a placeable Windows metafile, or the enhanced bits.
// 0 or an error; a failed write deletes the file.
int ClipWriteWmfFile(PrsPage* page, const char* path);
int ClipWriteEmfFile(PrsPage* page, const char* path);

// Native data through an exclusive temporary file in the temporary
// directory.
HGLOBAL ClipSaveNative(PrsDoc* doc);
PrsDoc* ClipLoadNative(HGLOBAL block);
// An empty presentation laid out like `source` (null: the defaults).
PrsDoc* ClipMakeScratchPresentation(PrsDoc* source);

// The metafile text mode (registry, default 1), low 16 bits.
int ClipMetafileTextMode();

// The layout number of a page's layout letter for files before 10.0.
int PrsPageTypeToOldCode(int letter);
// Adds the object's linked-item count to *counter (a walk step).
int PrsCountLinkedStep(GRParam ignored, GRObject* object, GRParam counter);
