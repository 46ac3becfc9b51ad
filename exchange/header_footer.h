// Headers and footers of printed pages and their preview: the text forms
// (the editable form with bracketed field names, and the coded form older
// files keep), the expansion of fields (page number, file name, date,
// time) into a left, a centred and a right part, and their layout on the
// paper; and the print-preview page (paper, bands, shadow).
#pragma once

#include "exchange/output_device.h"

#include <string>

// Field ids (the string numbers of the field names).
inline constexpr int PRN_FIELD_PAGE = 189;
inline constexpr int PRN_FIELD_FILE = 190;
inline constexpr int PRN_FIELD_DATE = 191;
inline constexpr int PRN_FIELD_TIME = 192;

// The field name of a field id ("[Page]" ...), null for another id.
const char* PrnFieldName(int field);
// Which field name begins `text`: a field id or 0.
int PrnFieldFromText(const char* text);

// Editable form to coded form and back; `out` takes at most `size` bytes
// including the ending 0.
void PrnEncodeHeaderText(char* out, int size, const char* editable);
void PrnDecodeHeaderText(char* out, int size, const char* coded);

// Date and time in a device format (date 0-7, time 0-4).
std::string PrnFormatDate(int code, int year, int month, int day);
std::string PrnFormatTime(int code, int hour, int minute);

// What the page-number field counts from: the current page (the sheet the
// job prints, the page the show draws), the pages put on one sheet and
// the page-number base of the page being drawn.
void PrnSetPageNumbering(int pagesPerSheet, int base);
int PrnPageNumberBase(const PrsDevice* device, int positionInList);

// Field routines: write the field's text at `out` (at most `size` bytes).
using PrnFieldProc = void (*)(const PrnPresFields* presentation, char* out, int size);
void PrnFileNameField(const PrnPresFields* presentation, char* out, int size);
void PrnDateField(const PrnPresFields* presentation, char* out, int size);
void PrnTimeField(const PrnPresFields* presentation, char* out, int size);

// Expands one line: returns a new buffer (free with delete[]) holding the
// left, centred and right parts one after the other, each ending in a 0;
// `centre` and `right` point into it, or are null when the part is absent.
char* PrnExpandHeaderLine(const PrnPresFields* presentation, const char* line, char** centre,
                          char** right, PrnFieldProc fileName, PrnFieldProc date,
                          PrnFieldProc time);

// Draws the header and footer of a page into `area` (device pixels of
// `dc`); `remaining` loses what they take. `positionInList` is the page's
// place in its page list (from 1), for the page-number base.
void PrnDrawHeaderFooter(int positionInList, const PrnPresFields* presentation, HDC dc,
                         const int32_t* resolution, const RECT* area, RECT* remaining,
                         int pagesPerSheet, double scale);

// Draws what paper adds around a page drawn into `target`: header and
// footer, the unprintable bands, the outline and the drop shadow.
void PrnDrawPreviewPage(int positionInList, const PrnPresFields* presentation, HDC dc, int unused,
                        const RECT* target);
