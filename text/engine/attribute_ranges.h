// Attribute ranges and text spans.
//
// A range names a paragraph style and the attributes set locally on top of it,
// and is shared by a group of consecutive runs. The range operations keep the
// run list in the fewest ranges that still describe the formatting: a range
// that comes to equal its previous range is folded into it.
//
// Local values are canonical: the local set exists only while some attribute
// is set locally, and an attribute not set locally holds its default there,
// so two ranges are equal exactly when they format text alike.
//
// A span is two tracked positions, start before end; an empty span is the
// caret. Replacing a span's text inserts first, at the start (which does not
// stick left, so it moves behind the new text), then deletes the old text.
#pragma once

#include "attribute_sets.h"
#include "text_store.h"

#include <functional>
#include <memory>

struct TERangeAttrs {
    TERangeAttrs() = default;
    TERangeAttrs(const TERangeAttrs& other);
    TERangeAttrs& operator=(const TERangeAttrs& other);

    TEStyle* style = nullptr;
    int32_t local[kTEAttrCount] = {};
    std::unique_ptr<TEAttrSet> localSet; // null while nothing is set locally
};

bool TERangeAttrsEqual(const TERangeAttrs& a, const TERangeAttrs& b);
// Applies a 30-slot list: kinds 3 and 5 set locally, 4 resets to the style.
void TERangeAttrsApply(TERangeAttrs& attrs, const TEAttrList& list);
// The set of the style (the defaults without a style).
const TEAttrSet& TERangeStyleSet(const TERangeAttrs& attrs);
// The effective values; switch k off means the style's value is used.
// Null switches are all on.
TEAttrSet TERangeEffective(const TERangeAttrs& attrs, const int32_t* switches);

struct TEAttrRange {
    TEAttrRange* nextOfStyle = nullptr;
    TERun* firstRun = nullptr;
    TERangeAttrs attrs;
};

inline bool TEAttrRangeEqual(const TEAttrRange& a, const TEAttrRange& b) {
    return TERangeAttrsEqual(a.attrs, b.attrs);
}

TEAttrRange* TEAttrRangeNew(TEStyle* style, TERun* firstRun);
TEAttrRange* TEAttrRangeNewCopy(const TERangeAttrs& source, TERun* firstRun);
TEAttrRange* TEAttrRangeNewFrom(const TEAttrRange& source, const TEAttrList* list, TEStyle* style,
                                TERun* firstRun);
void TEAttrRangeDestroy(TEAttrRange* range, int flags);
TEAttrRange* TEAttrRangePrev(const TEAttrRange* range);
TEAttrRange* TEAttrRangeNext(const TEAttrRange* range);
inline TERun* TEAttrRangeFirstRun(const TEAttrRange* range) {
    return range->firstRun;
}
TERun* TEAttrRangeLastRun(const TEAttrRange* range);
TEAttrRange* TEAttrRangeSetAttrs(TEAttrRange* range, const TERangeAttrs& values);
TEAttrRange* TEAttrRangeApply(TEAttrRange* range, const TEAttrList* list, TEStyle* style);
void TEAttrRangeSplitBefore(TEAttrRange* range, TERun* run, TEAttrRange* newRange);
void TEAttrRangeSplitAfter(TEAttrRange* range, TERun* run, TEAttrRange* newRange);
void TEAttrRangeMergeNext(TEAttrRange* range);
void TEAttrRangeRunRemoved(TEAttrRange* range, TERun* run);
// Moves a range to another style's list.
void TEAttrRangeSetStyle(TEAttrRange* range, TEStyle* style);

void TERunSetRangeBack(TEStoryText& story, TERun* run, TEAttrRange* newRange);
void TERunSetRangeForward(TEStoryText& story, TERun* run, TEAttrRange* newRange);

struct TESpan {
    TETrackPos start;
    TETrackPos end;
};

void TESpanFromPositions(TEStoryText& story, TESpan& span, const TEPos& a, const TEPos& b);
void TESpanFree(TEStoryText& story, TESpan& span);
inline bool TESpanIsEmpty(const TESpan& span) {
    return TEPosCompare(span.start, span.end) == 0;
}

int TESpanAttrBoundaries(const TESpan& span);
TEStyle* TESpanStyleChanges(const TESpan& span, int* count);
void TESpanGetAttrs(const TESpan& span, int n, TEAttrList& list);
TEStyle* TESpanNthStyle(const TESpan& span, int n);

bool TEPosAfterSpace(const TEStoryText& story, const TEPos& pos);
// The keep-range flag of an insertion at the span.
bool TESpanKeepRange(const TEStoryText& story, const TESpan& span, bool attrFlag);
bool TESpanTakesNextAttrs(const TEStoryText& story, const TESpan& span, bool attrFlag);

void TESpanReplaceText(TEStoryText& story, TESpan& span, std::u16string_view units, bool attrFlag);
void TESpanReplaceBreak(TEStoryText& story, TESpan& span, int kind);

// Inverts the text between two positions (the layout's range redraw).
using TEInvertFn = std::function<void(const TEPos& from, const TEPos& to)>;
void TESpanUpdateHighlight(TEStoryText& story, TESpan& highlight, const TEPos& a, const TEPos& b,
                           const TEInvertFn& invert);
