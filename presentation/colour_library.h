// The colour library of a presentation: 256 named palette colours, 128 role
// colours picked from the palette through one of two role schemes (colour
// and gray rendering), and the 384 colours as they are drawn. Objects store
// colours as indices 0-383 into it; index 292 (role "A1") is the page
// background colour.
//
// Colour words (the stored colours) hold red in bits 16-23, green 8-15,
// blue 0-7; the file and the drawn colours keep the Windows order (red in
// the low byte), the drawn ones because the port's colour table and the
// palette builder take them so. Every change recomputes the role
// and drawn colours (ClrRecompute) and tells the owner through its
// notification procedure.
#pragma once

#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/win32.h"

#include <cstdint>

struct GPPort;

inline constexpr int CLR_PALETTE_SIZE = 256;
inline constexpr int CLR_ROLE_COUNT = 128;
inline constexpr int CLR_COLOUR_COUNT = 384;
inline constexpr int CLR_NAME_SIZE = 29; // 28 characters and the terminator
inline constexpr int CLR_SCHEME_NAME_SIZE = 14;
inline constexpr WORD CLR_BACKGROUND = 292; // role "A1"
inline constexpr WORD CLR_NAME_TABLE = 1;   // string table of the default names

// Record types of the library.
inline constexpr WORD CLR_REC_PALETTE = 6;
inline constexpr WORD CLR_REC_SCHEME = 87;
inline constexpr WORD CLR_REC_GRAY_SCHEME = 88;
inline constexpr WORD CLR_SCHEME_REC_SIZE = 273;
inline constexpr WORD CLR_PALETTE_REC_SIZE = 1026;
inline constexpr WORD CLR_PALETTE_NAMES_REC_SIZE = 8450;
// Files before version 10: 150-byte scheme records; palette records with 18
// role colours (0 the background A1, 1 the text colour A2, then A3-A12 and
// C1-C6) and 120 colours (8.0) or 256 (9.x). Reading them converts the
// palette and hands the owner a map from the file's colour indices.
inline constexpr WORD CLR_OLD_SCHEME_REC_SIZE = 150;
inline constexpr int CLR_OLD_ROLE_COLOURS = 18;
inline constexpr int CLR_OLD_PALETTE_SIZE = 120;

// Notification flags (bits).
inline constexpr DWORD CLR_NOTIFY_REDRAW = 1;      // with 2: a full redraw is due
inline constexpr DWORD CLR_NOTIFY_COLOURS = 2;     // new drawn colours
inline constexpr DWORD CLR_NOTIFY_FILE_MAP = 4;    // set the owner's file colour map
inline constexpr DWORD CLR_NOTIFY_COLOUR_MAP = 16; // set the owner's colour map

// Writer flags read by ClrWrite.
inline constexpr DWORD CLR_WRITE_NO_SCHEMES = 0x100;
inline constexpr DWORD CLR_WRITE_CURRENT_SCHEME = 0x800;
inline constexpr DWORD CLR_WRITE_NO_MAPS = 0x1000;

// (owner data, the 384 drawn colours, a counted index map or null, flags).
using ClrNotifyProc = LONG (*)(void* data, const DWORD* colours, const WORD* map, DWORD flags);

struct ClrScheme {
    char name[CLR_SCHEME_NAME_SIZE];
    WORD roles[CLR_ROLE_COUNT]; // palette indices; 256 and more stand for 0
};

struct ClrLib {
    ClrScheme schemes[2];           // 0 colour rendering, 1 gray rendering
    DWORD drawn[CLR_COLOUR_COUNT];  // red in the low byte
    DWORD stored[CLR_COLOUR_COUNT]; // colour words: 256 palette colours, 128 role colours
    char paletteNames[CLR_PALETTE_SIZE][CLR_NAME_SIZE];
    char roleNames[CLR_ROLE_COUNT][CLR_NAME_SIZE];
    int32_t namesFlag; // 1 when the palette names differ from the defaults
    ClrNotifyProc notify;
    void* notifyData;
    MMHeap heap;
    int32_t grayMode;
};

ClrLib* ClrCreate(MMHeap heap, ClrNotifyProc notify, void* data);
void ClrDestroy(ClrLib* lib);
void ClrRecompute(ClrLib* lib);

DWORD ClrGetColor(const ClrLib* lib, int index);
DWORD ClrGetDrawColor(const ClrLib* lib, int index);
int ClrSetColor(ClrLib* lib, int index, DWORD colour);
const DWORD* ClrGetPalette(const ClrLib* lib, int* outCount);
const char* ClrGetNames(const ClrLib* lib); // 256 x CLR_NAME_SIZE bytes
// The short name of a role colour 256-303 ("D1" ... "A12"), null for others.
const char* ClrGetRoleShortName(int index, char* buffer, int size);

int ClrIsGrayMode(const ClrLib* lib);
int ClrSetGrayMode(ClrLib* lib, int on, int full);
// The port's colour table becomes the 384 drawn colours; with realize its
// palette is realized in the port's own realize mode.
int ClrRealizeColors(GPPort* port, ClrLib* lib, int realize);
int ClrFindNearest(const ClrLib* lib, DWORD colour);

// Copies of the whole record (the clipboard renders masks with them).
void* ClrMakeCopy(const ClrLib* lib, DWORD* outSize);
int ClrLoadCopy(ClrLib* lib, DWORD size, const void* copy);
void* ClrSaveAndBlacken(ClrLib* lib);
void ClrRestore(ClrLib* lib, void* copy);

// Reads the pending record (6, 87 or 88) of the stream; 1 when it was one of
// them, 0 when it is left to the caller. Jumps on a damaged stream.
int ClrReadEntry(ClrLib* lib, IOStream* stream, int inPlace, int keepFirst16);
int ClrWrite(ClrLib* lib, IOStream* stream, DWORD writerFlags);

// The fixed colours older palettes are matched against when read: the
// 120-colour table of 8.0 files (size 120) or the 256-colour one.
const DWORD* ClrGetReferenceTable(int size);

const DWORD* ClrGetDefaultPalette();
const DWORD* ClrGetOtherPalette();
// Both default tables: [0] for palette displays, [1] for the others.
const DWORD* ClrGetPaletteTable(int which);
// Chooses the display class instead of asking the "DISPLAY" device (tests);
// -1 asks the device again.
void ClrSetDisplayClassOverride(int paletteDisplay);

// Installs the built-in English colour names as string table 1 when no
// resource library supplies it (hosts without one: tools and tests). 1 when
// the table is in place afterwards.
int ClrInstallBuiltinNames();
