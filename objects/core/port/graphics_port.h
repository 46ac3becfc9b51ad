// The graphics port: the one object the player draws through.
//
// A port bundles the DCs that drawing and measuring go to (primary,
// reference, text, alternate and the current one, which is the primary or
// the alternate DC), the heap its records come from, its pen and brush
// cache, its marker state and its text state. Painting code asks the port
// for the DC with GPGetDC and never keeps a DC of its own.
//
// The port owns none of its DCs: it never creates or deletes one, and the
// caller keeps each DC valid while it is set. Every change of the primary
// or alternate DC goes through GPSetDCEx / GPSetAltDC, which take the pen,
// brush (and, for a DC going away, the palette) off the old device and let
// the cache and the text state read the new one. GPUseAltDC only switches
// which of the two is current.
#pragma once

#include "objects/core/object_types.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/port/port_text_state.h"
#include "platform/win32.h"
#include "shell/memory_manager.h"

struct GPMarkerState;

struct GPPort {
    HDC primaryDC;
    HDC refDC;
    HDC textDC; // none: the port has no text state
    HDC altDC;
    HDC currentDC;
    MMHeap heap;
    PBCCache* cache;          // null when its creation failed
    GPMarkerState* markers;   // null when its creation failed
    FontTextState* textState; // null without a text DC
    uint32_t userData;
};

GPPort* GPCreate(MMHeap heap, HDC primaryDC, HDC refDC, const uint32_t* colours, int16_t count,
                 HINSTANCE instance, HDC textDC, const GPTextXform* xform);
GPPort* GPDestroy(GPPort* port);

HDC GPGetDC(GPPort* port);
HDC GPUseAltDC(GPPort* port, int flag);
HDC GPGetRefDC(GPPort* port);
GPPort* GPSetRefDC(GPPort* port, HDC dc);
HDC GPGetTextDC(GPPort* port);
GPPort* GPSetTextDC(GPPort* port, HDC dc, const GPTextXform* xform);
GPPort* GPSetAltDC(GPPort* port, HDC dc);
GPPort* GPSetDCEx(GPPort* port, HDC dc, int detach);
GPPort* GPSetDC(GPPort* port, HDC dc);
GPPort* GPClearDCs(GPPort* port);
uint32_t GPGetUserData(GPPort* port);
GPPort* GPSetUserData(GPPort* port, uint32_t value);
// The text state's mapping record; null without a text state.
const GPTextXform* GPGetTextXform(GPPort* port);
GPPort* GPSetTextXform(GPPort* port, const GPTextXform* xform);
void GPUpdate(GPPort* port);

// The stand-in for missing content: a frame (with diagonals on request) and
// two centred lines of text fitted to the rectangle's width. Lengths are
// byte counts of the native text.
void GPDrawPlaceholder(GPPort* port, const char* line1, const char* line2, int diagonals,
                       const GRRect& rect, uint32_t frameColour, uint32_t textColour,
                       int32_t fontSize);
