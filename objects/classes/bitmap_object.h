// The bitmap object (class 17): a raster image placed in a rectangle on a
// page, cropped, turned in quarter turns, mirrored, adjusted, drawn
// transparent or inverted, embedded in the presentation or linked to an
// image file. The object holds only the index of its image-store entry;
// every message works on that entry.
//
// Records: header 67 (old form also 91), pixel rows 26 in bands (new form,
// each band optionally preceded by the coding record 709) or in chunks
// closed by an empty record 27 (old form, versions below 10.0).
#pragma once

#include "objects/classes/image_store.h"

#include "objects/core/object_types.h"

#include <cstdint>

struct IOStream;

inline constexpr WORD GR_CLASS_BITMAP = 17;
inline constexpr WORD GR_REC_BITMAP = 67;
inline constexpr WORD GR_REC_BITMAP_LARGE = 91;
inline constexpr WORD GR_REC_BITMAP_ROWS = 26;
inline constexpr WORD GR_REC_BITMAP_END = 27;
inline constexpr WORD GR_REC_BAND_CODE = 709;
// Resource string: the default name of an embedded image.
inline constexpr UINT GR_STR_EMBEDDED_NAME = 9080;

struct GRClassBitmap {
    int32_t index;
};

#pragma pack(push, 1)
struct GRBmpStyle {
    BYTE kind;      // 0 linked (1 alike), 2 embedded
    int32_t handle; // -1: rows follow in the record stream
    char name[255];
    int16_t contrast;
    int16_t sharpness;
    int16_t brightness;
    int16_t ropCode; // 0 normal, 1 transparent, 2 inverted, 3 both
    int16_t missing;
    int16_t reserved;
};
#pragma pack(pop)

// Installed by a host to load a linked image file: it gives the object a
// new index (GRBmpSetIndex); nonzero on success.
using GRBmpLinkLoader = int (*)(const char* name, void* hostData, GRContext* context,
                                GRObject* object);
void GRBmpSetLinkLoader(GRBmpLinkLoader loader);
GRBmpLinkLoader GRBmpGetLinkLoader();
GRObject* GRBmpGetLastRead();

int GRBmpRegister();
GRParam GRBmpProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);

int GRBmpGetIndex(const GRObject* object);
void GRBmpSetIndex(GRObject* object, int index);
GRImageEntry* GRBmpEntry(const GRObject* object);

// A new object from a device-independent bitmap: rows, when given, are in
// the order given (bottom-up, as a DIB), header.biHeight of them. A name
// other than "EMBEDDED" links the image to that file.
GRObject* GRBmpCreate(GRContext* context, const GRRect* rect, const BITMAPINFOHEADER* header,
                      const void* rows, const char* name);
GRObject* GRBmpCopy(int index, GRContext* context);
int GRBmpGetCrop(GRObject* object, GRRect* out); // left = x, top = y, right = w, bottom = h
int GRBmpSetCrop(GRObject* object, int32_t x, int32_t y, int32_t width, int32_t height);
int GRBmpGetData(GRObject* object, const char** tempName, const BITMAPINFOHEADER** header);
int GRBmpWriteRows(GRObject* object, DWORD offset, DWORD count, const void* data);
int GRBmpRealizePalette(GRObject* object);
int GRBmpReleasePalette(GRObject* object);
int GRBmpIsColor(int index);
int GRBmpMakePalette(int index, HDC dc);
// Rotates by an angle in radians about a centre (whole quarter turns).
void GRBmpRotate(GRObject* object, GRPoint centre, double angle);
// Places an entry at one screen pixel per image pixel, shrunk to the screen.
void GRBmpDefaultPlace(GRContext* context, int index);
// The default name of embedded images.
void GRBmpDefaultName(char* out, int size);

// Reading and writing (records of the bitmap file forms).
// GRBmpRead picks the form by the file's version: the new one above 0x9FFFF.
GRParam GRBmpRead(GRContext* context, GRObject* object, IOStream* stream);
GRParam GRBmpReadNew(GRContext* context, GRObject* object, IOStream* stream);
GRParam GRBmpReadOld(GRContext* context, GRObject* object, IOStream* stream);
int GRBmpWrite(GRObject* object, GRContext* context, IOStream* stream);
int GRBmpWriteNew(GRObject* object, GRContext* context, IOStream* stream);
int GRBmpWriteOld(GRObject* object, GRContext* context, IOStream* stream);
// The 48-byte geometry block out of (set false) or into an entry.
int GRBmpFrameMessage(GRImageEntry* entry, bool set, BYTE* block);
// Adds the colours of an 8- or 24-bit image to the palette building record.
void GRBmpCollectColors(GRImageEntry* entry, GRColorUsage* usage);
// The length of the object's header record.
int GRBmpHeaderLength(int index);

// Painting: mode 0 metafile (logical units, full resolution), 1 screen
// (bands resampled to device pixels), 2 printer (device units, full
// resolution). Answers 0.
inline constexpr int GR_PAINT_METAFILE = 0;
inline constexpr int GR_PAINT_SCREEN = 1;
inline constexpr int GR_PAINT_PRINTER = 2;
int GRBmpPaintImage(HDC dc, GRObject* object, int mode);
int GRBmpStretchMode(HDC dc, int index);
