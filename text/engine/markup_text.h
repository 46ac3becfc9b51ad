// Markup text: the 16-bit form in which rich text crosses the engine's
// interface, and the range-attribute operations its reader is built on.
//
// Syntax: any unit but "<" stands for itself; "<<" is a "<", "<=" a
// paragraph end, "<-" a line break, "<|" a tab; "<" and any other unit open a
// tag that runs to the first ">": a style name (empty: the default style)
// and "+"-separated attribute items in the attribute-text form. A tag rules
// the text up to the next tag; an attribute an earlier tag set and this one
// does not repeat goes back to its value at the insertion point.
//
// The reader's states: 0 text, 1 after "<", 2 inside a tag. A tag left open
// at the end is dropped; a lone "<" at the end inserts nothing.
#pragma once

#include "attribute_ranges.h"
#include "engine_environment.h"
#include "named_styles.h"
#include "text_store.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reading modes: tags name styles (made when missing), tags set attributes
// only, or tags are skipped (the two-unit codes are still read).
enum : int {
    kTEMarkupStyles = 0,
    kTEMarkupAttrsOnly = 1,
    kTEMarkupCodesOnly = 2,
};

// Writing modes: markup with tags, markup without tags, plain text.
enum : int {
    kTETextMarkup = 0,
    kTETextCodes = 1,
    kTETextPlain = 2,
};

// Inserts markup at a tracked position of the story, which moves behind
// what is inserted. Tag items are parsed through the sheet's colour maps.
void TEMarkupRead(TEStory& story, TETrackPos& at, std::u16string_view text, int mode,
                  bool attrFlag);
// The same for a span: the markup goes in at the start, then the old text
// between the span's ends is deleted.
void TESpanReplaceMarkup(TEStory& story, TESpan& span, std::u16string_view text, int mode,
                         bool attrFlag);

// The text between two positions in a writing mode.
std::u16string TEGetRangeString(const TEStory& story, const TEPos& start, const TEPos& end,
                                int mode);
uint32_t TEGetRangeTextLength(const TEStory& story, const TEPos& start, const TEPos& end, int mode);
// Writes at most `capacity` units (not terminated); returns the units written.
uint32_t TEGetRangeText(const TEStory& story, const TEPos& start, const TEPos& end,
                        char16_t* buffer, uint32_t capacity, int mode);

// A range's tag: "<", the style's name, "+" and an item per local attribute.
size_t TEMarkupTag(const TERangeAttrs& attrs, std::u16string& out, const TEColorMaps& maps);
size_t TEMarkupTagLength(const TERangeAttrs& attrs, const TEColorMaps& maps);

// Gives the text between two positions the style (null: keep) and the list
// (null: none); 1 when anything changed.
int TEApplyRangeAttrs(TEStoryText& story, const TEPos& start, const TEPos& end, TEStyle* style,
                      const TEAttrList* list);
// As TEApplyRangeAttrs, the font size of each range scaled by p percent up
// ((100 + p) * s / 100) or down (s * 100 / (100 + p)).
int TEScaleRangeAttrs(TEStoryText& story, const TEPos& start, const TEPos& end,
                      const TEAttrList* list, int32_t percent, bool up);
// Deletes the text between two positions; at the end of the text the end's
// range first takes the values of the start's, so the end keeps them.
void TEDeleteRange(TEStoryText& story, const TEPos& start, const TEPos& end);
// Inserts a break (TEBreak kind 1 paragraph, 2 line, 3 tab) at a position.
void TEInsertBreakCode(TEStoryText& story, const TEPos& at, int kind, bool attrFlag);

// Position helpers; each answers 0 when the position could not move.
int TEPosRangeStart(const TEStoryText& story, TEPos& pos);
int TEPosPrevRange(const TEStoryText& story, TEPos& pos);
int TEPosNextRange(const TEStoryText& story, TEPos& pos);
// Code 0: any break.
int TEPosBreakStart(const TEStoryText& story, TEPos& pos, uint16_t code);
int TEPosNextBreak(const TEStoryText& story, TEPos& pos, uint16_t code);
int TEPosAdvance(const TEStoryText& story, TEPos& pos, int32_t delta);

// Run-attribute queries of line layout, on the effective values.
int16_t TEBulletWidth(TEEnv& env, const TERangeAttrs& attrs, uint16_t number);
// 1 for paragraph modes 0 to 2.
int TEQuadIsRagged(TEEnv& env, const TERangeAttrs& attrs);
// Modes 1 and 3 -> 2 (right), 2, 5 and 6 -> 0 (centre), others 1 (left).
int32_t TEQuadAlignment(TEEnv& env, const TERangeAttrs& attrs);
