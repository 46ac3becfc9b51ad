// Font matching: the face lists of devices, the substitution of a requested
// face on the text DC and on the drawing device, the binding of the font
// mapper library, font creation and selection into the port's DCs, and the
// metrics, widths and kerning pairs read once per cache entry.
//
// All of it works on the current port and text state (gCurPort,
// gCurTextState).
#pragma once

#include "objects/core/port/port_text_state.h"

inline constexpr int FONT_ENUM_TEXT_DC = 0;
inline constexpr int FONT_ENUM_DEVICE = 1;

// The font mapper library and its entries.
inline constexpr const char* FONT_MAPPER_COMPONENT = "Player";
inline constexpr const char* FONT_MAPPER_FILE = "FNTMAP.DLL";

FontListEntry* FontEnumDevice(HINSTANCE instance, MMHeap heap, HDC dc, int mode);
void FontFreeList(FontListEntry* list);
FontListEntry* FontMatchTextDC(const char* face);
FontListEntry* FontMatchDevice(FontListEntry* entry);
FontListEntry* FontMatchPanose(const char* face, FontListEntry* list);
const char* FontMapLookup(const char* face);
HFONT FontCreate(const FontListEntry* entry, SHORT size, BYTE style, SHORT angle);
// Escapement, orientation and clip precision of a font turned by `angle`
// (tenths of a degree, counter-clockwise on page coordinates) for output
// whose reference DC is `refDC`. Page coordinates grow upward, where the
// device's escapement turns the other way: minus the angle turns the text
// as its lines turn. Plotters take it unchanged.
void FontSetAngle(LOGFONTA& lf, SHORT angle, HDC refDC);
void FontSelectTextDC();
void FontSelectDrawDC();
const FontMetrics* FontGetMetrics();
int FontReadWidths();
SHORT FontCharWidth(BYTE ch);
void FontReadKerning();
SHORT FontKernAmount(BYTE c1, BYTE c2);
void FontSystemMetrics(TEXTMETRICA* out);

// 1 when the mapper is loaded and a mapping session open.
int FontMapBind();
// Closes the session and unloads the mapper (FontTerm).
void FontMapUnbind();
