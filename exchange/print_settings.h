// The print settings of a presentation as its file keeps them: record 23
// (orientation, print options, header and footer, margins, range, date and
// time formats, header font) and record 600 (the saved margins), and the
// setters of the print-options dialog.
#pragma once

#include "exchange/output_device.h"

// Record 23 as stored, byte by byte (little-endian, doubles in IEEE form):
//   0 layout (3 below version 10, 4 from 10)   2 orientation setting
//   4 print options (16)   20 options tail   22 stored word (low 16 bits)
//   24 header text (512)   536 footer text (512)
//   1048 margins: 4 doubles left, right, top, bottom (inches)
//   1080 1   1082 first page (1)   1084 last page (999)
//   1086 lay-out-for-the-display flag   1088 date format   1090 time format
//   1092 header font name (64)
// Record 600: byte 0 flags (bit 0 saved-margins flag), then the four saved
// margins as doubles, from byte 1 (version 10) or byte 5 (version 9.x).

// Writes records 23 and 600 for versions 9.x (minor not 0) and 10.x; other
// versions get nothing and 0.
int PrnWriteSettings(PrsDevice* device, IOStream* stream);
// Reads the pending record when it is 23 or 600; jumps on a damaged stream.
PrsDevice* PrnReadSettings(PrnPresFields* presentation, IOStream* stream, int keepLayout);

void PrnSetDateFormat(PrnPresFields* presentation, WORD code);
void PrnSetTimeFormat(PrnPresFields* presentation, WORD code);
void PrnSwapSavedMargins(PrnPresFields* presentation, int flag);
void PrnFitMarginsToAspect(PrsDevice* device);

// The flat settings record of a print-options dialog.
struct PrnSettingsRecord {
    WORD numberingKind;
    WORD printFormat;
    WORD orientationSetting;
    char header[PRN_TEXT_SIZE];
    char footer[PRN_TEXT_SIZE];
    double margins[4];
    WORD firstPage;
    WORD lastPage;
    WORD rangeStartMark;
    int32_t layoutForDisplay;
    int32_t storedWord;
    int32_t numberFromOne;
    int32_t optionsWord;
    WORD timeFormat;
    WORD dateFormat;
    char headerFontName[PRN_FONT_NAME_SIZE];
};

void PrnSettingsToRecord(const PrnPresFields* presentation, PrnSettingsRecord* record);
void PrnSettingsFromRecord(PrnPresFields* presentation, const PrnSettingsRecord* record);
