/*
 * Implements picture objects: a drawing object holds just an index into the image store, and the
 * store entry behind it holds placement, crop, style, name and pixel state. GRBmpProc is
 * registered as the class procedure; it looks up the entry from the index and then reads or
 * changes that entry, or passes the message on. Creating and copying go the other way, making the
 * entry first and tying it to a new object afterwards, so a failure in between has to free the
 * entry. Links are reloaded through one loader shared by the process, which must be set before a
 * link can be renamed. Heights are normally negative, because top is the larger y value.
 */
#include "objects/classes/bitmap_object.h"
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/image_transforms.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "shell/app_environment.h"
#include "shell/coord_transform.h"
#include "shell/error_queue.h"
#include "shell/gdi_window_helpers.h"
#include "shell/path_utils.h"
#include "shell/string_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

constexpr double kDegreesPerRadian = 57.29577951289617;

// Null until GRBmpSetLinkLoader is called. While it is null, GRBmpRelink changes nothing and hands
// back the current index.
GRBmpLinkLoader g_loader = nullptr;

// Placements come from files: their sums and differences saturate rather
// than wrap.
int32_t saturated(int64_t v) {
    // The sum must already be 64-bit when it gets here: x 2147483647 with width 10 gives
    // 2147483647 as the right edge, where a 32-bit addition would overflow first.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

GRRect placementRect(const GRImageEntry* e) {
    return GRRect{e->x, e->y, saturated(int64_t(e->x) + e->width), saturated(int64_t(e->y) + e->height)};
}

// Inverse of placementRect. Width and height keep their sign, so a rect with top 300 and bottom
// 100 is stored as y 300, height -200.
void setPlacement(GRImageEntry* e, const GRRect& r) {
    e->x = r.left;
    e->y = r.top;
    e->width = saturated(int64_t(r.right) - r.left);
    e->height = saturated(int64_t(r.bottom) - r.top);
}

bool isTransparent(DWORD rop) {
    return rop == GR_ROP_TRANSPARENT || rop == GR_ROP_TRANSPARENT_INVERTED;
}

bool isInverted(DWORD rop) {
    return rop == GR_ROP_INVERTED || rop == GR_ROP_TRANSPARENT_INVERTED;
}

// The codes 0 to 3 are also the positions in the rops table under GRM_SETSTYLE; the two must be
// changed together or styles will not survive a round trip. An unlisted operation reads as 0,
// normal.
int16_t ropCode(DWORD rop) {
    switch (rop) {
    case GR_ROP_TRANSPARENT:
        return 1;
    case GR_ROP_INVERTED:
        return 2;
    case GR_ROP_TRANSPARENT_INVERTED:
        return 3;
    default:
        return 0;
    }
}

void GRBmpPaintPlaceholder(GRContext* context, const GRImageEntry* e) {
    ViewContext* view = context->view;
    if (!view || !view->port)
        return;
    GRRect r = placementRect(e);
    const char* file = PathFindFileName(e->name);
    GPDrawPlaceholder(view->port, view->string2 ? view->string2 : "", file ? file : "", 1, r,
                      282, 282, 340);
}

// Attributes taken and answered without being kept.
bool acceptedAttr(WORD id) {
    return (id >= 42 && id <= 46) || id == 69 || id == 73;
}

// Picks the drawing mode from the kind of device behind the port. Returns 0 when there is no
// entry, view or port, and 1 otherwise, whatever the drawing calls did.
GRParam GRBmpPaint(GRContext* context, GRObject* object, GRParam flags) {
    GRImageEntry* e = GRBmpEntry(object);
    ViewContext* view = context->view;
    if (!e || !view || !view->port)
        return 0;
    HDC dc = GPGetDC(view->port);
    const int tech = dc ? GetDeviceCaps(dc, TECHNOLOGY) : 0;
    // This flag asks for a filled rectangle in place of the picture, and is tested before the
    // missing state, so it covers missing images too.
    if (flags & 0x10) {
        PBCSetFill(view->port, 16, 31, 31);
        GRRect r = placementRect(e);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        return 1;
    }
    // A missing image leaves nothing in a metafile, whereas on screen it gets the named
    // placeholder box.
    if (tech == DT_METAFILE) {
        if (!e->missing)
            GRBmpPaintImage(dc, object, GR_PAINT_METAFILE);
    } else if (tech == DT_RASPRINTER || tech == DT_RASCAMERA) {
        GRBmpPaintImage(dc, object, GR_PAINT_PRINTER);
    } else if (e->missing) {
        GRBmpPaintPlaceholder(context, e);
    } else {
        GRBmpPaintImage(dc, object, GR_PAINT_SCREEN);
    }
    return 1;
}

GRParam getAttr(GRImageEntry* e, WORD id, GRParam p2) {
    // Writes through the caller's pointer if there is one; a null pointer still yields 1, so the
    // result tells that the attribute is known, not that a value was delivered.
    auto put = [&](int32_t v) {
        if (auto* out = asPtr<int32_t>(p2))
            *out = v;
        return GRParam(1);
    };
    switch (id) {
    case 70:
        // Copies the name with its terminator and no length limit, so the caller's buffer must
        // have room for the longest name an entry can hold.
        if (auto* out = asPtr<char>(p2))
            std::memcpy(out, e->name, std::strlen(e->name) + 1);
        return 1;
    case 71:
        return put(e->contrast);
    case 72:
        return put(e->sharpness);
    case 76:
        return put(e->brightness);
    case 77:
        return put(e->fillFlags);
    case 78:
        // Hands out a pointer to the frame inside the entry, not a copy. Writes through it change
        // the entry, and it must not be used after the entry is freed. Setting the same attribute
        // takes a rect by value instead.
        if (auto* out = asPtr<GRRect*>(p2))
            *out = &e->frame;
        return 1;
    case 98:
        return put(isTransparent(e->rop) ? 1 : 0);
    case 99:
        return put(isInverted(e->rop) ? 1 : 0);
    case 100:
        // Answers 1 for a picture without colour. 24-bit images count as coloured without asking
        // about their contents.
        return put(GRImageHasColor(e) || (e->header && e->header->biBitCount == 24) ? 0 : 1);
    case 124:
        return put(e->header && e->header->biBitCount == 1 ? 1 : 0);
    default:
        return acceptedAttr(id) ? 1 : 0;
    }
}

int GRBmpRelink(GRContext* context, GRObject* object, const char* name);

GRParam setAttr(GRContext* context, GRObject* object, GRImageEntry* e, WORD id, GRParam p2) {
    switch (id) {
    case 70:
        // Unlike the other attributes, this one returns an image index, the new one or the
        // unchanged old one, rather than 1.
        return GRBmpRelink(context, object, asPtr<const char>(p2));
    case 71:
        e->contrast = int16_t(p2);
        return 1;
    case 72:
        e->sharpness = int16_t(p2);
        return 1;
    case 76:
        e->brightness = int16_t(p2);
        return 1;
    case 77:
        e->fillFlags = WORD(p2);
        return 1;
    case 78:
        if (auto* r = asPtr<const GRRect>(p2))
            e->frame = *r;
        return 1;
    case 98: {
        // One raster operation encodes two independent switches, transparent and inverted.
        // Changing one means reading the other first and choosing the combined value, or the other
        // setting would be lost.
        const bool inverted = isInverted(e->rop);
        if (p2)
            e->rop = inverted ? GR_ROP_TRANSPARENT_INVERTED : GR_ROP_TRANSPARENT;
        else
            e->rop = inverted ? GR_ROP_INVERTED : GR_ROP_NORMAL;
        return 1;
    }
    case 99: {
        // Inversion applies to 1-bit images; for other depths the request is ignored but still
        // answered with 1.
        if (!e->header || e->header->biBitCount != 1)
            return 1;
        const bool transparent = isTransparent(e->rop);
        if (p2)
            e->rop = transparent ? GR_ROP_TRANSPARENT_INVERTED : GR_ROP_INVERTED;
        else
            e->rop = transparent ? GR_ROP_TRANSPARENT : GR_ROP_NORMAL;
        return 1;
    }
    default:
        return acceptedAttr(id) ? 1 : 0;
    }
}

// Replaces a linked image by another file. The loader is given the object and may store a new
// index in it, so success is detected by comparing the index before and after. Embedded images, a
// null name or an absent loader leave things as they are.
int GRBmpRelink(GRContext* context, GRObject* object, const char* name) {
    const int old = GRBmpGetIndex(object);
    GRImageEntry* e = GRImageAt(old);
    if (!e || e->embedded || !g_loader || !name)
        return old;
    // Read before the loader runs, since the loader works on this same object; the selection is
    // then put back from this saved value.
    const bool selected = object->state & GR_STATE_SELECTED;
    g_loader(name, context->view ? context->view->hostData : nullptr, context, object);
    if (selected)
        SelAddObject(context, object);
    if (object->state & GR_STATE_HANDLES)
        SelShowMarks(context, object, 32);
    const int now = GRBmpGetIndex(object);
    // The new entry takes over the old position and size, so the picture stays where it was on the
    // page. The old entry may be freed only after that copy, and only if the object really moved
    // to another valid entry.
    if (now != old && GRImageAt(now)) {
        GRImageEntry* n = GRImageAt(now);
        n->x = e->x;
        n->y = e->y;
        n->width = e->width;
        n->height = e->height;
        GRImageFree(old);
    }
    return now;
}

// Turns a link into an embedded image by setting the flag and replacing the file name with the
// default one. A missing image is refused before anything changes, so it keeps the name needed to
// find its file.
int GRBmpEmbed(GRImageEntry* e) {
    if (e->embedded)
        return 0;
    if (e->missing)
        return GR_ERR_LINK_MISSING;
    e->embedded = 1;
    GRBmpDefaultName(e->name, 33);
    return 0;
}

GRParam makeGhost(GRContext* context, GRImageEntry* e, GRParam p2) {
    void* data = nullptr;
    GRObject* ghost = GRNewDragObject(context, GR_CLASS_BITMAP, sizeof(GRClassBitmap), &data);
    if (!ghost)
        return 0;
    const int index = GRImageAlloc();
    static_cast<GRClassBitmap*>(data)->index = index;
    if (GRImageEntry* g = GRImageAt(index)) {
        g->x = e->x;
        g->y = e->y;
        g->width = e->width;
        g->height = e->height;
    }
    if (auto* flag = asPtr<GRParam>(p2))
        *flag = 0;
    return reinterpret_cast<GRParam>(ghost);
}

void drawGhost(GRContext* context, GRImageEntry* e) {
    HDC dc = ViewGetDC(context->view);
    if (!dc)
        return;
    const GRRect r = placementRect(e);
    POINT in[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    POINT out[4];
    std::copy(in, in + 4, out);
    // A ghost keeps its angle in degrees in the quarter-turn field.
    if (e->quarterTurns != 0) {
        // The centre is summed in 64 bits, because two large coordinates could overflow 32 bits
        // before the halving.
        POINT centre{int32_t((int64_t(r.left) + r.right) / 2),
                     int32_t((int64_t(r.top) + r.bottom) / 2)};
        // GRM_ROTATEGHOST stored whole degrees; dividing turns them back into radians. For
        // example, 30 becomes about 0.52.
        GeoRotatePoints(centre, e->quarterTurns / kDegreesPerRadian, 4, in, out);
    }
    Polygon(dc, out, 4);
}

GRParam scaleRect(GRImageEntry* e, GRPoint origin, GRPoint reference, GRPoint target) {
    const GRRect r = placementRect(e);
    GRPoint in[2] = {{r.left, r.top}, {r.right, r.bottom}}, out[2];
    DrawScalePoints(out, 2, in, origin, reference, target);
    // Accepts the result only if left is still less than right and bottom less than top. A handle
    // dragged past its opposite side therefore leaves the placement unchanged, yet the answer is
    // still 1.
    if (out[0].x < out[1].x && out[1].y < out[0].y)
        setPlacement(e, GRRect{out[0].x, out[0].y, out[1].x, out[1].y});
    return 1;
}

} // namespace

void GRBmpSetLinkLoader(GRBmpLinkLoader loader) {
    g_loader = loader;
}

GRBmpLinkLoader GRBmpGetLinkLoader() {
    return g_loader;
}

// Gives -1 for a null object or one of another class. GRBmpEntry passes that on to the store and
// its callers test for a null entry, so they need no class check of their own.
int GRBmpGetIndex(const GRObject* object) {
    if (!object || !GRIsKindOf(object, GR_CLASS_BITMAP))
        return -1;
    return static_cast<GRClassBitmap*>(GRInstData(GR_CLASS_BITMAP, object))->index;
}

void GRBmpSetIndex(GRObject* object, int index) {
    if (object && GRIsKindOf(object, GR_CLASS_BITMAP))
        static_cast<GRClassBitmap*>(GRInstData(GR_CLASS_BITMAP, object))->index = index;
}

GRImageEntry* GRBmpEntry(const GRObject* object) {
    return GRImageAt(GRBmpGetIndex(object));
}

void GRBmpDefaultName(char* out, int size) {
    char buffer[80] = {};
    HMODULE res = ErrResourceModule();
    if (!res || LoadStringA(res, GR_STR_EMBEDDED_NAME, buffer, sizeof buffer) <= 0)
        std::strcpy(buffer, "Picture");
    // The clamp keeps a size of 0 at 0; without it, -1 cast to WORD would become 65535.
    StrCopyN(out, buffer, WORD(std::max(0, size - 1)));
}

int GRBmpRegister() {
    return GRRegisterClass(GR_CLASS_BITMAP, GRBmpProc, 0, sizeof(GRClassBitmap));
}

// Makes an object from a DIB. Null rows are allowed: the header is written now and the pixels can
// follow through GRBmpWriteRows. A failed pixel write still yields an object, marked missing,
// while null is returned if conversion, the entry or the object itself fails.
GRObject* GRBmpCreate(GRContext* context, const GRRect* rect, const BITMAPINFOHEADER* header,
                      const void* rows, const char* name) {
    if (!context || !header)
        return nullptr;
    // Other depths, top-down rows and compressed bits are kept as the
    // store keeps every image; rows to come later must already be in that
    // form.
    std::vector<BYTE> plain;
    const WORD depth = header->biBitCount;
    // A negative height marks a top-down DIB, so it needs converting even when depth and
    // compression are already suitable.
    const bool isPlain = header->biCompression == BI_RGB && header->biHeight > 0 &&
                         (depth == 1 || depth == 4 || depth == 8 || depth == 24);
    if (rows && !isPlain) {
        const bool rle = header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4;
        // The length of run-length data cannot be worked out from the dimensions, so it must come
        // from biSizeImage. Otherwise it is row bytes times height, taken as an absolute value for
        // top-down images.
        const size_t length =
            rle ? header->biSizeImage
                : size_t(GRImageRowBytes(int(header->biWidth), header->biBitCount)) *
                      size_t(std::abs(int64_t(header->biHeight)));
        if (!GRImagePlainDib(header, rows, length, &plain))
            return nullptr;
        // From here header and rows point into the converted buffer, which must therefore stay
        // alive and unresized until the last row is written.
        header = reinterpret_cast<const BITMAPINFOHEADER*>(plain.data());
        rows = plain.data() + header->biSize + GRImageColorTableSize(header);
    }
    const int index = GRImageCreate(header);
    if (index < 0)
        return nullptr;
    GRImageEntry* e = GRImageAt(index);
    // An empty name, or the literal EMBEDDED, means the picture belongs to the document and has no
    // source file.
    const bool linked = name && name[0] && std::strcmp(name, "EMBEDDED") != 0;
    e->embedded = linked ? 0 : 1;
    if (linked)
        StrCopyN(e->name, name, sizeof e->name - 1);
    else
        GRBmpDefaultName(e->name, 33);
    const int colours = GRImageColorTableSize(e->header);
    if (colours)
        std::memcpy(GRImageColors(e), reinterpret_cast<const BYTE*>(header) + header->biSize,
                    colours);
    int rc = GRImageOpenTemp(index);
    if (rc == 0)
        rc = GRImageWriteHeader(index);
    const DWORD first = GRImagePixelOffset(e);
    for (int r = 0; rows && rc == 0 && r < e->imageHeight; ++r)
        rc = GRImageWriteRow(index, static_cast<const BYTE*>(rows) + size_t(r) * e->rowBytes,
                             e->imageHeight - 1 - r, first);
    if (rows && rc != 0)
        e->missing = 1;
    GRImageCloseTemp(index);
    GRObject* object = GRNewObject(context, GR_CLASS_BITMAP);
    if (!object) {
        GRImageFree(index);
        return nullptr;
    }
    GRBmpSetIndex(object, index);
    if (rc == 0) {
        GRImageSnapshotColors(index);
        e->missing = 0;
    }
    if (rect)
        setPlacement(e, *rect);
    // The default placement overwrites all four values set from rect, so a given rect lasts only
    // for an embedded picture.
    if (linked || !rect)
        GRBmpDefaultPlace(context, index);
    GRSetChanged(context, object, 0);
    return object;
}

// The clone gets a duplicated store entry rather than sharing the index, since destroying either
// object frees the entry it points to.
GRObject* GRBmpCopy(int index, GRContext* context) {
    const int copy = GRImageDuplicate(index);
    if (copy < 0)
        return nullptr;
    GRImageSnapshotColors(copy);
    GRObject* object = GRNewObject(context, GR_CLASS_BITMAP);
    if (!object) {
        GRImageFree(copy);
        ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
        return nullptr;
    }
    GRBmpSetIndex(object, copy);
    return object;
}

int GRBmpGetCrop(GRObject* object, GRRect* out) {
    GRImageEntry* e = GRBmpEntry(object);
    if (!e || !out)
        return 0;
    *out = GRRect{e->cropX, e->cropY, e->cropWidth, e->cropHeight};
    return 1;
}

// Changes the visible part of the image and resizes the placement in proportion, so the pixels
// keep their scale on the page. Returns a class id, not a success flag: 0 for null, the object's
// own class if it has no entry, and the bitmap class even when a non-positive size is rejected.
int GRBmpSetCrop(GRObject* object, int32_t x, int32_t y, int32_t width, int32_t height) {
    GRImageEntry* e = GRBmpEntry(object);
    if (!e)
        return object ? GRGetClass(object) : 0;
    if (width <= 0 || height <= 0)
        return GR_CLASS_BITMAP;
    // The lower bound of 1 prevents division by zero when no crop size has been set.
    const int64_t oldW = std::max(1, e->cropWidth), oldH = std::max(1, e->cropHeight);
    // After an odd number of quarter turns the image's width runs along the placed height, so the
    // ratios swap. Unturned, a placed width of 1000 with the crop going from 200 to 100 becomes
    // 1000 * 100 / 200 = 500.
    if (e->quarterTurns & 1) {
        e->width = int32_t(e->width * int64_t(height) / oldH);
        e->height = int32_t(e->height * int64_t(width) / oldW);
    } else {
        e->width = int32_t(e->width * int64_t(width) / oldW);
        e->height = int32_t(e->height * int64_t(height) / oldH);
    }
    e->cropX = x;
    e->cropY = y;
    e->cropWidth = width;
    e->cropHeight = height;
    GRMarkChanged(object->context, object, 0);
    return GR_CLASS_BITMAP;
}

// Reports where the pixels are: a temp file name if the entry has one, otherwise the header in
// memory. Both outputs are cleared first, so a failed call leaves no stale pointers.
int GRBmpGetData(GRObject* object, const char** tempName, const BITMAPINFOHEADER** header) {
    if (tempName)
        *tempName = nullptr;
    if (header)
        *header = nullptr;
    GRImageEntry* e = GRBmpEntry(object);
    if (!e || e->missing)
        return -1;
    const char* name = GRImageTempName(GRBmpGetIndex(object));
    if (name && tempName)
        *tempName = name;
    else if (!name && header)
        *header = e->header;
    return 0;
}

// Writes a block of bytes at an offset counted from the start of the pixel data. A failed write
// marks the image missing, after which further calls return -1.
int GRBmpWriteRows(GRObject* object, DWORD offset, DWORD count, const void* data) {
    GRImageEntry* e = GRBmpEntry(object);
    if (!e || e->missing || e->rowBytes <= 0)
        return -1;
    const int index = GRBmpGetIndex(object);
    const DWORD row = offset / DWORD(e->rowBytes);
    int rc = GRImageOpenTemp(index);
    // Row and remainder add up to the plain offset again: with 100 bytes per row, offset 250 is 2
    // * 100 + 50.
    if (rc == 0)
        rc = GRImageWriteAt(index, data, count,
                            GRImagePixelOffset(e) + row * DWORD(e->rowBytes) +
                                offset % DWORD(e->rowBytes));
    GRImageCloseTemp(index);
    if (rc != 0)
        e->missing = 1;
    return rc;
}

int GRBmpIsColor(int index) {
    GRImageEntry* e = GRImageAt(index);
    return GRImageHasColor(e);
}

int GRBmpMakePalette(int index, HDC dc) {
    GRImageEntry* e = GRImageAt(index);
    if (!e || !e->header || (e->header->biBitCount != 8 && e->header->biBitCount != 24))
        return 0;
    // LOGPALETTE declares room for a single entry, so this struct repeats its layout with 256 and
    // is cast when passed to CreatePalette.
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } pal{};
    pal.version = 0x300;
    pal.count = 256;
    const RGBQUAD* table = GRImageColors(e);
    for (int i = 0; i < 256; ++i) {
        // 8-bit images use their own colour table; 24-bit ones have none and get a fixed 3-3-2
        // palette.
        RGBQUAD c = e->header->biBitCount == 8 ? table[i] : GRImagePalette332(i);
        pal.entries[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    // The entry owns its palette, so the previous handle is deleted before being overwritten, or
    // it would leak.
    if (e->palette)
        DeleteObject(e->palette);
    e->palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&pal));
    if (e->palette && dc) {
        UISelectPalette(dc, e->palette, FALSE);
        UIRealizePalette(dc);
    }
    return e->palette ? 1 : 0;
}

int GRBmpRealizePalette(GRObject* object) {
    GRImageEntry* e = GRBmpEntry(object);
    if (!e)
        return 1;
    e->ownPaletteInUse = 1;
    HWND window = GetActiveWindow();
    HDC dc = GetDC(window);
    GRBmpMakePalette(GRBmpGetIndex(object), dc);
    if (dc)
        ReleaseDC(window, dc);
    return 1;
}

// Clears just the in-use flag. The palette handle stays in the entry until GRBmpMakePalette
// replaces it.
int GRBmpReleasePalette(GRObject* object) {
    if (GRImageEntry* e = GRBmpEntry(object))
        e->ownPaletteInUse = 0;
    return 1;
}

// Turns the picture by the nearest quarter turns; the angle is in radians. Angles on or near a
// diagonal, such as 45 or 135 degrees, fall between the bands and do nothing.
void GRBmpRotate(GRObject* object, GRPoint centre, double angle) {
    GRImageEntry* e = GRBmpEntry(object);
    if (!e)
        return;
    // Truncation may land a degree low: a right angle comes out as 89, which the wide bands below
    // absorb.
    int d = int(angle * kDegreesPerRadian);
    if (d >= 360 || d < -360)
        d %= 360;
    int delta = 0;
    if (d >= 46 && d <= 134)
        delta = -1;
    else if (d >= 136 && d <= 224)
        delta = -2;
    else if (d >= 226 && d <= 314)
        delta = -3;
    else if (d >= -134 && d <= -46)
        delta = 1;
    else if (d >= -224 && d <= -136)
        delta = 2;
    else if (d >= -314 && d <= -226)
        delta = 3;
    if (delta == 0)
        return;
    // The double modulo keeps the result within 0 to 3 for negative sums: 0 - 1 gives -1, then 3.
    e->quarterTurns = int16_t(((e->quarterTurns + delta) % 4 + 4) % 4);
    if (delta & 1) {
        const int32_t w = e->width, h = e->height;
        // Swapping with negation keeps width positive and height negative: 400 by -300 becomes 300
        // by -400. The corner is then recomputed around the centre, which is needed only for odd
        // turns.
        e->width = -h;
        e->height = -w;
        e->x = centre.x - e->width / 2;
        e->y = centre.y - e->height / 2;
    }
}

// Sizes the picture as it would look with the whole page fitted on the screen, and puts it at the
// page's top left corner.
void GRBmpDefaultPlace(GRContext* context, int index) {
    GRImageEntry* e = GRImageAt(index);
    if (!e)
        return;
    const int64_t w = e->imageWidth, h = e->imageHeight;
    const int64_t W = g_uiMetrics.screenWidth > 0 ? g_uiMetrics.screenWidth : 1024;
    const int64_t H = g_uiMetrics.screenHeight > 0 ? g_uiMetrics.screenHeight : 768;
    int64_t sw = w, sh = h;
    if (w > W || h > H) {
        // The axis with the larger excess in pixels is cut to the screen and the other follows in
        // proportion: 2048 by 768 on a 1024 by 768 screen becomes 1024 by 384.
        if (h - H < w - W) {
            sw = W;
            sh = W * h / w;
        } else {
            sw = H * w / h;
            sh = H;
        }
    }
    // The page shown fitted into the screen: logical units per device pixel.
    const ViewContext* view = context ? context->view : nullptr;
    GRRect page = view ? view->pageRect : GRRect{};
    const int64_t pw = std::abs(int64_t(page.right) - page.left);
    const int64_t ph = std::abs(int64_t(page.top) - page.bottom);
    double unit = 1.0;
    if (pw > 0 && ph > 0)
        unit = std::max(double(pw) / double(W), double(ph) / double(H));
    const int32_t left = pw > 0 ? std::min(page.left, page.right) : 0;
    // Without a page the top equals the height, so the bottom edge lands on 0.
    const int32_t top = ph > 0 ? std::max(page.top, page.bottom) : int32_t(sh * unit);
    e->x = left;
    e->y = top;
    e->width = int32_t(double(sw) * unit);
    e->height = -int32_t(double(sh) * unit);
}

int GRBmpHeaderLength(int index) {
    GRImageEntry* e = GRImageAt(index);
    if (!e || !e->embedded || !e->header)
        return 346;
    // An embedded image adds 3 bytes per palette colour: a count of 16 gives 346 + 2 + 12 + 48 =
    // 408.
    return 346 + 2 + 12 + 3 * GRImageColorCount(e->header->biBitCount);
}

// Pointer parameters travel in p1 and p2, and their meaning depends on the message. A null object
// or context is answered with 0.
GRParam GRBmpProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (!object || !context)
        return 0;
    message &= 0xFFFF;
    // Handled before the entry lookup, so an object without an image can still be destroyed. The
    // index is reset after the free so that it no longer names a released entry.
    if (message == GRM_DESTROY || message == GRM_FREE) {
        GRImageFree(GRBmpGetIndex(object));
        GRBmpSetIndex(object, -1);
        GRFreeObject(context, object);
        return 1;
    }
    // Also comes before the lookup, because an object being read need not have an entry yet.
    if (message == GRM_READ)
        return GRBmpRead(context, object, asPtr<IOStream>(p1));
    GRImageEntry* e = GRBmpEntry(object);
    if (!e)
        return GRDefaultProc(message, context, object, p1, p2);
    const GRRect rect = placementRect(e);
    switch (message) {
    case GRM_PAINT:
        return GRBmpPaint(context, object, p1);
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
        if (auto* out = asPtr<GRRect>(p1))
            *out = rect;
        return 1;
    case GRM_HITTEST: {
        ViewContext* view = context->view;
        // Handles are tested first, as they can be hit outside the rectangle itself.
        if (SelHitHandle(context, &rect, asPtr<const GRRect>(p1), 255))
            return 1;
        return view && DrawPtInRect(&rect, view->mouseLog) ? 1 : 0;
    }
    case GRM_NEXTHANDLE:
        return SelNextHandle(int(p1), int(p2), 255);
    case GRM_HANDLEPOS: {
        auto* out = asPtr<GRPoint>(p2);
        if (!out)
            return 0;
        if (p1 == 0)
            *out = GRPoint{int32_t((int64_t(rect.left) + rect.right) / 2),
                           int32_t((int64_t(rect.top) + rect.bottom) / 2)};
        else
            SelHandlePos(int(p1), &rect, out);
        return 1;
    }
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        if (p1)
            SelDrawHandles(context, 0x2FF0, asPtr<const GRRect>(p1), 0, nullptr, nullptr);
        return 1;
    case GRM_MAKEGHOST:
        return makeGhost(context, e, p2);
    case GRM_DRAWGHOST:
        drawGhost(context, e);
        return 1;
    case GRM_MOVE:
    case GRM_MOVEGHOST:
        if (const auto* d = asPtr<const GRPoint>(p1)) {
            e->x += d->x;
            e->y += d->y;
        }
        return 1;
    case GRM_DRAGHANDLE: {
        GRPoint offset = p1 ? *asPtr<const GRPoint>(p1) : GRPoint{}, anchor{}, moving{}, dragged{};
        if (!TrkHandleAnchor(context, &rect, &offset, &anchor, &moving, &dragged))
            return 0;
        return scaleRect(e, anchor, moving, dragged);
    }
    case GRM_SCALE: {
        // p1 points to three consecutive points: origin, reference and target.
        const auto* k = asPtr<const GRPoint>(p1);
        return k ? scaleRect(e, k[0], k[1], k[2]) : 0;
    }
    case GRM_FITRECT: {
        const auto* r = asPtr<const GRRect>(p1);
        if (!r)
            return 0;
        GRPoint offset = p2 ? *asPtr<const GRPoint>(p2) : GRPoint{}, anchor{}, moving{}, dragged{};
        // The placement must be set first, since scaleRect starts from the stored one. If the
        // scaling is then refused, the picture keeps the plain rect.
        setPlacement(e, *r);
        if (TrkHandleAnchor(context, r, &offset, &anchor, &moving, &dragged)) {
            GRPoint reference = context->view->dragAnchor;
            scaleRect(e, anchor, reference, GRPoint{reference.x + offset.x, reference.y + offset.y});
        }
        return 1;
    }
    case GRM_CLONE:
        return reinterpret_cast<GRParam>(GRBmpCopy(GRBmpGetIndex(object), context));
    case GRM_GETATTR:
        return getAttr(e, WORD(p1), p2);
    case GRM_SETATTR:
        return setAttr(context, object, e, WORD(p1), p2);
    case GRM_GETSTYLE: {
        auto* s = asPtr<GRBmpStyle>(p1);
        if (!s)
            return 0;
        *s = GRBmpStyle{};
        s->kind = e->embedded ? 2 : 0;
        s->handle = e->embedded ? -1 : 0;
        StrCopyN(s->name, e->name, sizeof s->name - 1);
        s->contrast = e->contrast;
        s->sharpness = e->sharpness;
        s->brightness = e->brightness;
        s->ropCode = ropCode(e->rop);
        s->missing = e->missing;
        return 1;
    }
    case GRM_SETSTYLE: {
        const auto* s = asPtr<const GRBmpStyle>(p1);
        if (!s)
            return 0;
        e->contrast = s->contrast;
        e->sharpness = s->sharpness;
        e->brightness = s->brightness;
        static constexpr DWORD rops[] = {GR_ROP_NORMAL, GR_ROP_TRANSPARENT, GR_ROP_INVERTED,
                                         GR_ROP_TRANSPARENT_INVERTED};
        // A code outside 0 to 3 keeps the current operation. Name, link state and missing flag are
        // not taken from the style either.
        if (s->ropCode >= 0 && s->ropCode <= 3)
            e->rop = rops[s->ropCode];
        return 1;
    }
    case GRM_GETGEOM:
        // Coordinates go out as 16.16 fixed point, so 5 becomes 327680. Shifting as unsigned keeps
        // negative values well defined, and GRM_SETGEOM shifts them back. The round trip holds for
        // -32768 to 32767.
        if (auto* out = asPtr<GRRect>(p2))
            *out = GRRect{int32_t(uint32_t(rect.left) << 16), int32_t(uint32_t(rect.top) << 16),
                          int32_t(uint32_t(rect.right) << 16),
                          int32_t(uint32_t(rect.bottom) << 16)};
        return 1;
    case GRM_SETGEOM:
        if (const auto* in = asPtr<const GRRect>(p2))
            setPlacement(e, GRRect{in->left >> 16, in->top >> 16, in->right >> 16,
                                   in->bottom >> 16});
        return 1;
    case GRM_GETFRAME:
    case GRM_SETFRAME:
        return GRBmpFrameMessage(e, message == GRM_SETFRAME, asPtr<BYTE>(p1 ? p1 : p2));
    case GRM_ALIGN: {
        GRPoint offset{};
        DrawAlignOffset(context, &rect, asPtr<const GRRect>(p2), BYTE(p1), &offset);
        // Answers 0 when nothing needs to move, so the caller can tell that the object is
        // unchanged.
        if (offset.x == 0 && offset.y == 0)
            return 0;
        e->x += offset.x;
        e->y += offset.y;
        return 1;
    }
    case GRM_DATASIZE:
        return GRBmpHeaderLength(GRBmpGetIndex(object));
    case GRM_FLIP: {
        const auto* at = asPtr<const GRPoint>(p1);
        if (!at)
            return 0;
        if (p2) {
            // Mirrors the span about the point without making the width negative: x 20, width 50,
            // mirrored about 100, moves from 20..70 to 130..180. The image itself is turned by
            // toggling a bit, so a second flip restores it.
            e->x = 2 * at->x - e->x - e->width;
            e->mirrorBits ^= GR_MIRROR_ROWS;
        } else {
            e->y = 2 * at->y - e->y - e->height;
            e->mirrorBits ^= GR_MIRROR_FLIP;
        }
        return 1;
    }
    case GRM_ROTATE:
        GRBmpRotate(object, p1 ? *asPtr<const GRPoint>(p1) : GRPoint{},
                    p2 ? *asPtr<const double>(p2) : 0.0);
        return 0;
    case GRM_ROTATEGHOST:
        // Stores degrees, not quarter turns, in this field. That is valid for ghosts, which
        // drawGhost draws as outlines; on a real picture it would break the 0 to 3 range.
        e->quarterTurns = int16_t(int((p2 ? *asPtr<const double>(p2) : 0.0) * kDegreesPerRadian));
        return 1;
    case GRM_WRITE:
        return GRBmpWrite(object, context, asPtr<IOStream>(p1));
    case GRM_COLLECTCOLORS:
        GRBmpCollectColors(e, asPtr<GRColorUsage>(p2));
        return 1;
    case 128:
        return 1;
    case GRM_EMBEDLINKS:
        return GRBmpEmbed(e);
    case GRM_COUNTLINKS:
        // Adds to the caller's running total, so one counter can be passed through many objects;
        // embedded pictures are not counted.
        if (auto* counter = asPtr<int32_t>(p1); counter && !e->embedded)
            ++*counter;
        return 1;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}
