// Segment text: the width of every position of a segment, hit positions,
// drawing with justified word spaces, draw records, the tab-stop text and
// the prohibition sets of word wrapping.
//
// Tab-stop text: items separated by "|" (leading bars skipped), each a
// decimal distance from the previous stop, optionally "," and a letter (C
// centre, D decimal, R right, anything else left). A final "|" repeats the
// last distance for ever; a repeated distance that does not advance ("0|")
// ends the stops. No stop lies beyond the right limit.
#pragma once

#include "layout_boxes.h"

#include <cstdint>
#include <string_view>

struct TETabState {
    std::u16string_view text;
    int16_t limit = 0;
    size_t next = 0; // where the next item to read begins
    bool chosen = false;
    int16_t pos = 0;
    int32_t align = 1;
};

void TETabStateInit(TETabState& state, std::u16string_view text, int16_t limit);
int TETabNextStop(TETabState& state, int16_t x, int strictlyAfter);

bool TEKinsokuNoStart(char16_t c);
bool TEKinsokuNoEnd(char16_t c);

// Widths of the segment's positions (scratch memory of the environment,
// valid until the next call); null without scratch memory. `count` gets the
// number of positions.
const int16_t* TESegWidths(TEEnv& env, TELineSeg* seg, int32_t* count = nullptr);
int32_t TESegIndexAtX(TEEnv& env, TELineSeg* seg, int16_t x);
// Left and right x of the position's character.
void TESegPosRect(TEEnv& env, TELineSeg* seg, const TEPos& pos, int16_t* left, int16_t* right);
void TESegDraw(TEEnv& env, TELineSeg* seg, int16_t baseline, const TEFrame& frame);
uint32_t TESegDrawRecords(TEEnv& env, TELineSeg* seg, POINT origin, int16_t baseline,
                          uint8_t** cursor);
