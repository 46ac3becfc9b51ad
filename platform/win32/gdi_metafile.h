// Windows metafiles and enhanced metafiles: recording DCs, metafile handles
// over their bits, and playing them into any DC.
//
// Metafile bits are outside data: players check every record's size and
// every count inside it against the bits, skip records they do not know by
// their size, and bound the object table and the saved-state nesting, so a
// damaged metafile draws what it can and never reads outside its bits.
#pragma once

#include "platform/win32/types.h"

#pragma pack(push, 2)
struct METAHEADER {
    WORD mtType; // 1 memory, 2 disk
    WORD mtHeaderSize; // in words: 9
    WORD mtVersion;
    DWORD mtSize; // whole metafile in words
    WORD mtNoObjects;
    DWORD mtMaxRecord; // largest record in words
    WORD mtNoParameters;
};
#pragma pack(pop)
static_assert(sizeof(METAHEADER) == 18);

struct METARECORD {
    DWORD rdSize; // in words, with the six bytes of size and function
    WORD rdFunction;
    WORD rdParm[1];
};

struct HANDLETABLE {
    HGDIOBJ objectHandle[1];
};

// The clipboard's metafile picture: mapping mode, extents (0.01 mm for the
// isotropic and anisotropic modes) and the metafile.
struct METAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
};

struct ENHMETARECORD {
    DWORD iType;
    DWORD nSize; // in bytes, a multiple of 4
    DWORD dParm[1];
};

struct ENHMETAHEADER {
    DWORD iType; // EMR_HEADER
    DWORD nSize;
    RECT rclBounds; // device units of the reference device, inclusive
    RECT rclFrame;  // 0.01 mm, inclusive
    DWORD dSignature; // ENHMETA_SIGNATURE
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZE szlDevice;      // reference device, pixels
    SIZE szlMillimeters; // reference device, millimetres
};
static_assert(sizeof(ENHMETAHEADER) == 88);

inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;
inline constexpr DWORD PLACEABLE_METAFILE_KEY = 0x9AC6CDD7;

// Windows-metafile functions.
enum : WORD {
    META_SETBKCOLOR = 0x0201,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_SCALEWINDOWEXT = 0x0410,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ARC = 0x0817,
    META_ELLIPSE = 0x0418,
    META_FLOODFILL = 0x0419,
    META_PIE = 0x081A,
    META_RECTANGLE = 0x041B,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_SAVEDC = 0x001E,
    META_SETPIXEL = 0x041F,
    META_OFFSETCLIPRGN = 0x0220,
    META_TEXTOUT = 0x0521,
    META_BITBLT = 0x0922,
    META_STRETCHBLT = 0x0B23,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ESCAPE = 0x0626,
    META_RESTOREDC = 0x0127,
    META_FILLREGION = 0x0228,
    META_FRAMEREGION = 0x0429,
    META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_CHORD = 0x0830,
    META_SETMAPPERFLAGS = 0x0231,
    META_EXTTEXTOUT = 0x0A32,
    META_SETDIBTODEV = 0x0D33,
    META_SELECTPALETTE = 0x0234,
    META_REALIZEPALETTE = 0x0035,
    META_ANIMATEPALETTE = 0x0436,
    META_SETPALENTRIES = 0x0037,
    META_POLYPOLYGON = 0x0538,
    META_RESIZEPALETTE = 0x0139,
    META_DIBBITBLT = 0x0940,
    META_DIBSTRETCHBLT = 0x0B41,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_STRETCHDIB = 0x0F43,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPALETTE = 0x00F7,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_CREATEREGION = 0x06FF,
};

// Enhanced-metafile record types.
enum : DWORD {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_REALIZEPALETTE = 52,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_SETARCDIRECTION = 57,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_GDICOMMENT = 70,
    EMR_FILLRGN = 71,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_SETICMMODE = 98,
};

using MFENUMPROC = int (*)(HDC dc, HANDLETABLE* table, METARECORD* record, int objects,
                           LPARAM data);
using ENHMFENUMPROC = int (*)(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                              int objects, LPARAM data);

// ---- Windows metafiles ----------------------------------------------------

// A recording DC; with a file name the metafile is also written there at
// CloseMetaFile (a disk metafile, type 2).
HDC CreateMetaFileA(LPCSTR file);
HMETAFILE CloseMetaFile(HDC dc);
BOOL DeleteMetaFile(HMETAFILE metafile);
// A metafile over a copy of the bits; null unless they hold a metafile
// header (a placeable header in front is skipped).
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
// The bits' size with a null buffer; else copies at most `size` bytes.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID bits);
HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR file);
HMETAFILE GetMetaFileA(LPCSTR file);
// Plays the records into the DC through its current mapping; objects the
// metafile makes are deleted and the DC's own ones selected again at the end.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, UINT objects);
// Calls `proc` for every record (it may play it with PlayMetaFileRecord);
// a zero answer stops the walk.
BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data);

// ---- Enhanced metafiles ---------------------------------------------------

// `frame` in 0.01 mm (null: the bounds of what is drawn); `reference` gives
// the device (null: the screen).
HDC CreateEnhMetaFileA(HDC reference, LPCSTR file, const RECT* frame, LPCSTR description);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits);
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE bits);
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, LPCSTR file);
HENHMETAFILE GetEnhMetaFileA(LPCSTR file);
// Plays the picture so that its frame fills `rect` (logical units of the DC).
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data,
                     const RECT* rect);
BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT objects);

// Windows-metafile bits to an enhanced metafile: `picture` gives the size
// (0.01 mm) and mapping; null or no extents take the metafile's window.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC reference,
                                const METAFILEPICT* picture);
// An enhanced metafile as Windows-metafile bits whose window covers the
// frame in 0.01 mm; the size with a null buffer.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE bits, INT mapMode,
                        HDC reference);
