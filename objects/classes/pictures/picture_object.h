// The picture object (class 22): Windows-metafile or enhanced-metafile bits
// with their metafile-picture header, drawn by playing the metafile into
// the object's rectangle.
//
// Bits above 65472 bytes live in moveable global memory locked for the
// object's life; smaller ones in a block of the object context's heap.
// Every picture carries property 7 holding the address of its instance.
#pragma once

#include "objects/core/object_types.h"
#include "platform/win32/gdi.h"
#include "platform/win32/memory.h"

#include <cstddef>
#include <cstdint>

inline constexpr WORD GR_CLASS_PICTURE = 22;
inline constexpr WORD GR_PROP_PICTURE = 7;
inline constexpr DWORD GR_PICT_HEAP_LIMIT = 0xFFC0; // 65472

// A picture made from an embedded object's stored picture stands for the
// object (class 28): it keeps the object number and the two further values
// of the object's record, and is saved in the object's form so the file
// still names the object's storage. Its copies are ordinary pictures.
inline constexpr WORD GR_CLASS_OLE_EMBED = 28;
inline constexpr WORD GR_PROP_PICT_OBJECT = 29;
inline constexpr WORD GR_PROP_PICT_VALUE1 = 30;
inline constexpr WORD GR_PROP_PICT_VALUE2 = 31;

// Old files keep an embedded object in a picture record: a non-zero word
// at offset 18 of its header is the object's number. The embedded-object
// class installs the maker; it answers the picture standing for the object
// in the place of `replaced` (which it then deletes), or null.
struct IOStream;
using GRPictOleMaker = GRObject* (*)(GRContext* context, GRObject* replaced, IOStream* stream,
                                     LONG number, const GRRect& box);
void GRPictSetOleMaker(GRPictOleMaker maker);
// Posted when no embedded object can be made at all, and when the object's
// stored picture could not be had.
inline constexpr WORD GR_MSG_PICT_NO_OLE = 9634;
inline constexpr WORD GR_MSG_PICT_OLE_FAILED = 9633;

// Record types.
inline constexpr WORD GR_REC_PICT_EMF = 710;
inline constexpr WORD GR_REC_PICT_WMF = 711;
inline constexpr WORD GR_REC_PICT_OLD = 36;
inline constexpr WORD GR_REC_PICT_OLD41 = 41;
inline constexpr WORD GR_REC_PICT_DATA = 37;
inline constexpr WORD GR_REC_PICT_END = 38;

struct GRPictHeader {
    int32_t mapMode;
    int32_t xExt;
    int32_t yExt;
    int32_t metafileSlot;
};

// Instance data follows the frame's at a 4-byte boundary.
#pragma pack(push, 4)
struct GRClassPicture {
    HGLOBAL global; // the bits' block when they live in global memory
    BYTE* bits;
    DWORD size;
    GRPictHeader header;
    WORD unused;
    int32_t kept;
    int32_t enhanced;
};
#pragma pack(pop)

int GRPictRegister();
GRParam GRPictProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);

GRClassPicture* GRPictOf(GRObject* object);
int GRPictIsPicture(const GRObject* object);
int GRPictIsEnhanced(GRObject* object);
// 1 for a picture standing for an embedded object (a non-zero object number).
int GRPictStandsForObject(const GRObject* object);

// Makes a picture from bits the caller gives up (heap or global memory as
// GRPictAllocBits made them); on failure they are freed.
GRObject* GRPictNew(GRContext* context, HGLOBAL global, BYTE* bits, DWORD size,
                    const GRPictHeader* header, const GRRect* rect, int fit, int32_t kept,
                    int storeEnhanced, int sourceEnhanced);
// From a metafile handle: an enhanced metafile, or (source not enhanced) a
// metafile-picture block in global memory.
GRObject* GRPictCreateFromMetafile(GRContext* context, HANDLE metafile, const GRRect* rect,
                                   int storeEnhanced, int sourceEnhanced);

// Bits storage: heap below the limit, locked moveable global memory above.
BYTE* GRPictAllocBits(GRContext* context, DWORD size, HGLOBAL* global);
void GRPictFreeBits(GRContext* context, GRObject* object);

// Fit mode of painting, while pages are recorded into metafiles: the
// recording's window as left, top, width and height (y upward: the height
// is negative); pictures land where they stand inside it.
GRRect GRPictSetFitRect(int on, const GRRect* rect);

HENHMETAFILE GRPictEmfHandle(GRObject* object);
HENHMETAFILE GRPictWmfToEmf(GRObject* object);
HGLOBAL GRPictEmfToMfPict(GRObject* object);
HGLOBAL GRPictWmfToMfPict(GRObject* object);

// The rectangle with its top above its bottom and its left before its right.
GRRect GRPictUprightRect(const GRRect& rect);

// The extents of an enhanced-metafile header, in 0.01 mm (0 unless it is
// a header record).
void GRPictExtFromEmf(const BYTE* bits, DWORD size, GRPictHeader* header);
