// Line layout: where a line starts and how far it may run, its bullet and
// bullet number, its tab segments filled word by word, word wrap with the
// line-start and line-end prohibitions, justification, alignment, leading,
// and the line that follows.
//
// All paragraph values come from the effective attributes at the line's
// first position; widths from the font of each attribute range.
#pragma once

#include "layout_boxes.h"

#include <cstdint>

// Tab-stop codes, also the alignment of a segment.
enum : int32_t {
    kTETabCentre = 0,
    kTETabLeft = 1,
    kTETabRight = 2,
    kTETabDecimal = 4,
};

struct TELineState {
    TEPos pos;
    int16_t room = 0;
    int16_t x = 0;
    int32_t align = kTETabLeft;
    int32_t ragged = 1;
    int32_t decimal = 0;
    TEText* text = nullptr;
    // Paragraph values of the line.
    int32_t stretchPercent = 0;
    int32_t shrinkPercent = 0;
};

struct TEMeasure {
    TEPos pos;
    int16_t spBefore = 0, spBeforeStretch = 0, spBeforeShrink = 0;
    int16_t word = 0;
    int16_t spAfter = 0, spAfterStretch = 0, spAfterShrink = 0;
    int16_t ascent = 0, descent = 0;
    int32_t decimal = 0;
    int32_t ragged = 0;
    int32_t fontChanged = 0;
    int32_t noCut = 0;
    int32_t stretchPercent = 0;
    int32_t shrinkPercent = 0;
    TEText* text = nullptr;
    const TEAttrRange* range = nullptr; // whose font is selected
};

int TELineLayout(TEEnv& env, TELine* line);
int TESegLayout(TEEnv& env, TELineSeg* seg, TELineState& state);
bool TESegIsValid(TELineSeg* seg, const TELineState& state);
void TESegFill(TEEnv& env, TELineSeg* seg, TELineState& state);
int TEMeasureInit(TEEnv& env, TEMeasure& m, const TELineState& state, int32_t decimal,
                  int32_t ragged, int16_t room, int16_t full);
int TEMeasureWord(TEEnv& env, TEMeasure& m, int16_t room, int16_t full);
// A paragraph's level: the low four bits of its style name's sixth unit.
int TEParaLevel(TELine* line);
