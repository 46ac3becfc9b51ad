// Text measurement and output on the current port: widths measured on the
// text DC and imposed on the drawing DC through per-character advances,
// with angle, super/subscript, drop shadow, hand-drawn underline, clipping
// of runs outside the clip box and a line in place of unreadably small text.
#pragma once

#include "objects/core/port/port_text_state.h"

int FontMeasure(const WCHAR* text, WORD count, int32_t* advances);
int FontTextOut(const WCHAR* text, WORD count);
int FontExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                   WORD count, const int32_t* advances);
POINT FontShadowOffset(HDC dc, SHORT direction, SHORT depth, POINT p, int32_t aveCharWidth);
