// The output device of a presentation: on which device its pages are laid
// out (the printer, or the display when there is none or the presentation
// asks for it), the paper size, the bands the device cannot print, the
// user's margins, the header and footer texts and the print options.
//
// The device reaches its presentation only through PrnPresFields, a block
// the presentation record embeds: the device reads and writes those fields
// and calls the hooks there where the pages must follow a new layout. The
// display context is one for all presentations, counted by its users.
#pragma once

#include "objects/core/object_types.h"
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include "platform/win32.h"

#include <cstdint>

struct PrsDevice;
struct IOStream;

// What the output device reads and writes of its presentation. The
// presentation embeds this block and sets owner and the hooks before
// PrintInit; a null hook is skipped.
struct PrnPresFields {
    PrsDevice* device;
    MMHeap pool;
    int32_t layoutForDisplay; // lay the pages out for the display
    int32_t colorDevice;      // the device shows more than 2 colours
    int32_t deviceText;       // text is measured on the device
    int32_t playerMode;       // reading forces the display
    int32_t pageWidth;        // 0.1 mm
    int32_t pageHeight;
    GRRect pageRect; // logical units
    void* owner;     // the presentation, handed to the hooks
    void (*setupPageGeometry)(void* owner);
    void (*fitPagesToDevice)(void* owner);
    void (*setTextDC)(void* owner, HDC dc, const XfMapping* mapping);
    // The presentation's file path, for the file-name field of headers and
    // footers; null when it is not a plain file.
    const char* (*filePath)(void* owner);
};

inline constexpr int PRN_TEXT_SIZE = 512;
inline constexpr int PRN_FONT_NAME_SIZE = 64;

// Orientation settings.
inline constexpr WORD PRN_LANDSCAPE = 0;
inline constexpr WORD PRN_PORTRAIT = 1;
inline constexpr WORD PRN_AS_PAPER = 2;

// Default page size in 0.1 mm (11 x 8 inches).
inline constexpr int32_t PRN_DEFAULT_WIDTH = 2794;
inline constexpr int32_t PRN_DEFAULT_HEIGHT = 2032;

struct PrsDevice {
    HDC dc; // printer information context, or the shared display context
    WORD numberingKind;
    WORD printFormat;
    BYTE flag;
    WORD orientationSetting;
    WORD orientation;      // resolved: 0 landscape, 1 portrait
    int32_t bands[4];      // unprintable bands, 0.1 mm: left, top, right, bottom
    int32_t devicePage[4]; // paper in device pixels relative to the printable origin
    int32_t resolution[2]; // pixels per metre, x and y
    int32_t settingsChanged;
    char header[PRN_TEXT_SIZE];
    char footer[PRN_TEXT_SIZE];
    double margins[4]; // inches: left, right, top, bottom
    WORD rangeStartMark;
    WORD firstPage;
    WORD lastPage;
    double savedMargins[4]; // left, right, top, bottom
    int32_t numberFromOne;
    int32_t optionsWord;
    BYTE printOptions[16];
    WORD printOptionsTail;
    int32_t storedWord;
    int32_t savedMarginsFlag;
    PrnPresFields* presentation;
    WORD dateFormat;
    WORD timeFormat;
    char headerFontName[PRN_FONT_NAME_SIZE];
    int32_t previewDrawing;
    void* headerFont;
};

// Record types and sizes.
inline constexpr WORD PRN_REC_SETTINGS = 23;
inline constexpr WORD PRN_REC_SAVED_MARGINS = 600;
inline constexpr WORD PRN_SETTINGS_SIZE = 1156;
inline constexpr WORD PRN_SAVED_MARGINS_SIZE = 33;
inline constexpr WORD PRN_SAVED_MARGINS_SIZE_9 = 37;

PrsDevice* PrintInit(PrnPresFields* presentation, int layoutForDisplay);
int PrnSetupDevice(PrsDevice* device, int refit);
int PrnResetDevice(PrnPresFields* presentation);
void PrnFreeDevice(PrsDevice* device);
HDC PrnGetDeviceDC(const PrsDevice* device);
// Users of the shared display context (tests).
int PrnDisplayDCUsers();

// Page size in 0.1 mm, bands in 0.1 mm (left, top, right, bottom),
// resolution in pixels per metre, device page rectangle; outputs may be null.
void PrnGetDeviceMetrics(HDC dc, int32_t* outPageSize, int32_t* outBands, int32_t* outResolution,
                         int32_t* outDevicePage);
int PrnSetDeviceMapping(PrsDevice* device, XfMapping* outMapping);

// Margins in 0.1 mm, left, top, right, bottom; with raise each is at least
// the matching band.
int32_t* PrnGetMargins(const PrsDevice* device, int32_t* out, int raise);
GRRect* PrnGetMarginRect(const PrsDevice* device, GRRect* out, int bandsOnly);
GRRect* PrnGetPrintRect(const PrsDevice* device, GRRect* out, int bandsOnly);

int PrnGetColorFlag(const PrnPresFields* presentation);

// The print settings (records 23 and 600, the settings setters) are in
// exchange/print_settings.h.
