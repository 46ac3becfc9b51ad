// Attribute ranges over runs, and the span operations built on positions.
#include "attribute_ranges.h"

#include "named_styles.h"

#include <algorithm>

// ---- Range attributes -----------------------------------------------------

TERangeAttrs::TERangeAttrs(const TERangeAttrs& other)
    : style(other.style),
      localSet(other.localSet ? std::make_unique<TEAttrSet>(*other.localSet) : nullptr) {
    std::copy_n(other.local, kTEAttrCount, local);
}

TERangeAttrs& TERangeAttrs::operator=(const TERangeAttrs& other) {
    if (this != &other) {
        style = other.style;
        std::copy_n(other.local, kTEAttrCount, local);
        localSet = other.localSet ? std::make_unique<TEAttrSet>(*other.localSet) : nullptr;
    }
    return *this;
}

bool TERangeAttrsEqual(const TERangeAttrs& a, const TERangeAttrs& b) {
    if (a.style != b.style)
        return false;
    if (!a.localSet || !b.localSet)
        return !a.localSet && !b.localSet;
    if (!std::equal(a.local, a.local + kTEAttrCount, b.local))
        return false;
    TEAttrSet x = *a.localSet, y = *b.localSet;
    return TEAttrSetEqual(x, y);
}

const TEAttrSet& TERangeStyleSet(const TERangeAttrs& attrs) {
    static const TEAttrSet defaults = [] {
        TEAttrSet s;
        TEAttrSetDefaults(s);
        return s;
    }();
    if (attrs.style && attrs.style->set)
        return attrs.style->set->set;
    return defaults;
}

void TERangeAttrsApply(TERangeAttrs& attrs, const TEAttrList& list) {
    TEAttrSet defaults;
    TEAttrSetDefaults(defaults);
    for (int n = 0; n < kTEAttrCount; ++n) {
        const TEAttrSlot& s = list.slot[n];
        if (s.kind == kTEKindSet || s.kind == kTEKindRangeSet) {
            if (!attrs.localSet)
                attrs.localSet = std::make_unique<TEAttrSet>(defaults);
            TEAttrSet1(*attrs.localSet, n, reinterpret_cast<const void*>(s.value));
            attrs.local[n] = 1;
        } else if (s.kind == kTEKindReset && attrs.localSet) {
            TEAttrSet1(*attrs.localSet, n, TEAttrAddr(defaults, n));
            attrs.local[n] = 0;
        }
    }
    if (attrs.localSet &&
        std::none_of(attrs.local, attrs.local + kTEAttrCount, [](int32_t f) { return f != 0; }))
        attrs.localSet.reset();
}

TEAttrSet TERangeEffective(const TERangeAttrs& attrs, const int32_t* switches) {
    TEAttrSet out = TERangeStyleSet(attrs);
    if (attrs.localSet)
        for (int n = 0; n < kTEAttrCount; ++n)
            if (attrs.local[n] && (!switches || switches[n]))
                TEAttrSet1(out, n, TEAttrAddr(*attrs.localSet, n));
    out.hash = 0;
    return out;
}

// ---- Ranges ---------------------------------------------------------------

namespace {

void PushOnStyle(TEAttrRange* range) {
    if (TEStyle* style = range->attrs.style) {
        range->nextOfStyle = style->ranges;
        style->ranges = range;
    }
}

void UnlinkFromStyle(TEAttrRange* range) {
    TEStyle* style = range->attrs.style;
    if (!style)
        return;
    for (TEAttrRange** link = &style->ranges; *link; link = &(*link)->nextOfStyle) {
        if (*link == range) {
            *link = range->nextOfStyle;
            break;
        }
    }
    range->nextOfStyle = nullptr;
}

uint32_t SpanOfRuns(const TERun* from, const TERun* through) {
    uint32_t count = 0;
    for (const TERun* r = from; r; r = r->next) {
        count += TERunSpan(*r);
        if (r == through)
            break;
    }
    return count;
}

void NotifyRuns(TERun* first, TERun* through) {
    // The notice reaches the box governing the first run's start.
    TEBox* box = nullptr;
    {
        TEMarker* m = first->markerHead;
        while (m && m->run == first && m->offset != 0)
            m = m->earlier;
        while (m && m->earlier && m->earlier->run == m->run && m->earlier->offset == m->offset)
            m = m->earlier;
        box = m ? m->box : nullptr;
    }
    if (box)
        box->AttrsChanged(TEPos{first, 0}, SpanOfRuns(first, through));
}

// Folds `range` into the range before it: its runs change hands.
TEAttrRange* JoinPrevious(TEAttrRange* range) {
    TEAttrRange* prev = TEAttrRangePrev(range);
    TERun* first = range->firstRun;
    first->prev->flags &= static_cast<uint8_t>(~kTERunLastOfRange);
    first->flags &= static_cast<uint8_t>(~kTERunFirstOfRange);
    for (TERun* r = first; r && r->range == range; r = r->next)
        r->range = prev;
    TEAttrRangeDestroy(range, 1);
    return prev;
}

} // namespace

TEAttrRange* TEAttrRangeNew(TEStyle* style, TERun* firstRun) {
    auto* range = new TEAttrRange;
    range->attrs.style = style;
    range->firstRun = firstRun;
    PushOnStyle(range);
    return range;
}

TEAttrRange* TEAttrRangeNewCopy(const TERangeAttrs& source, TERun* firstRun) {
    auto* range = new TEAttrRange;
    range->attrs = source;
    range->firstRun = firstRun;
    PushOnStyle(range);
    return range;
}

TEAttrRange* TEAttrRangeNewFrom(const TEAttrRange& source, const TEAttrList* list, TEStyle* style,
                                TERun* firstRun) {
    auto* range = new TEAttrRange;
    range->attrs = source.attrs;
    if (style)
        range->attrs.style = style;
    if (list)
        TERangeAttrsApply(range->attrs, *list);
    range->firstRun = firstRun;
    PushOnStyle(range);
    return range;
}

void TEAttrRangeDestroy(TEAttrRange* range, int flags) {
    if (!range)
        return;
    UnlinkFromStyle(range);
    range->attrs.localSet.reset();
    if (flags & 1)
        delete range;
}

TEAttrRange* TEAttrRangePrev(const TEAttrRange* range) {
    TERun* prev = range->firstRun->prev;
    return prev ? prev->range : nullptr;
}

TERun* TEAttrRangeLastRun(const TEAttrRange* range) {
    TERun* r = range->firstRun;
    while (r->next && r->next->range == range)
        r = r->next;
    return r;
}

TEAttrRange* TEAttrRangeNext(const TEAttrRange* range) {
    TERun* next = TEAttrRangeLastRun(range)->next;
    return next ? next->range : nullptr;
}

void TEAttrRangeSetStyle(TEAttrRange* range, TEStyle* style) {
    if (range->attrs.style == style)
        return;
    UnlinkFromStyle(range);
    range->attrs.style = style;
    PushOnStyle(range);
}

TEAttrRange* TEAttrRangeSetAttrs(TEAttrRange* range, const TERangeAttrs& values) {
    TERangeAttrs copy = values; // `values` may belong to a range that goes away
    TEAttrRangeSetStyle(range, copy.style);
    range->attrs.localSet = std::move(copy.localSet);
    std::copy_n(copy.local, kTEAttrCount, range->attrs.local);
    // One notice either way: the runs look different whether or not they join.
    NotifyRuns(range->firstRun, TEAttrRangeLastRun(range));
    TEAttrRange* prev = TEAttrRangePrev(range);
    if (prev && TEAttrRangeEqual(*prev, *range))
        return JoinPrevious(range);
    return range;
}

TEAttrRange* TEAttrRangeApply(TEAttrRange* range, const TEAttrList* list, TEStyle* style) {
    NotifyRuns(range->firstRun, TEAttrRangeLastRun(range));
    if (list)
        TERangeAttrsApply(range->attrs, *list);
    if (style)
        TEAttrRangeSetStyle(range, style);
    TEAttrRange* prev = TEAttrRangePrev(range);
    if (prev && TEAttrRangeEqual(*prev, *range))
        return JoinPrevious(range);
    return range;
}

void TEAttrRangeSplitBefore(TEAttrRange* range, TERun* run, TEAttrRange* newRange) {
    if (run == range->firstRun)
        return;
    newRange->firstRun = range->firstRun;
    for (TERun* r = range->firstRun; r != run; r = r->next)
        r->range = newRange;
    range->firstRun = run;
    run->prev->flags |= kTERunLastOfRange;
    run->flags |= kTERunFirstOfRange;
}

void TEAttrRangeSplitAfter(TEAttrRange* range, TERun* run, TEAttrRange* newRange) {
    newRange->firstRun = run;
    if (run == range->firstRun) {
        // Every run moves: the old range is left with none and goes.
        for (TERun* r = run; r && r->range == range; r = r->next)
            r->range = newRange;
        TEAttrRangeDestroy(range, 1);
        return;
    }
    for (TERun* r = run; r && r->range == range; r = r->next)
        r->range = newRange;
    run->prev->flags |= kTERunLastOfRange;
    run->flags |= kTERunFirstOfRange;
}

void TEAttrRangeMergeNext(TEAttrRange* range) {
    TERun* last = TEAttrRangeLastRun(range);
    TERun* first = last->next;
    if (!first)
        return;
    TEAttrRange* next = first->range;
    last->flags &= static_cast<uint8_t>(~kTERunLastOfRange);
    first->flags &= static_cast<uint8_t>(~kTERunFirstOfRange);
    for (TERun* r = first; r && r->range == next; r = r->next)
        r->range = range;
    TEAttrRangeDestroy(next, 1);
}

void TEAttrRangeRunRemoved(TEAttrRange* range, TERun* run) {
    if (run->next && run->next->range == range)
        range->firstRun = run->next;
    else
        TEAttrRangeDestroy(range, 1);
}

// ---- Re-pointing runs -----------------------------------------------------

namespace {

// Fixes the flags at the seam between two runs and merges them when they now
// share a range.
void Seam(TEStoryText& story, TERun* earlier, TERun* later) {
    if (!earlier || !later)
        return;
    if (earlier->range == later->range) {
        earlier->flags &= static_cast<uint8_t>(~kTERunLastOfRange);
        later->flags &= static_cast<uint8_t>(~kTERunFirstOfRange);
        TERunMerge(story, earlier, later);
    } else {
        earlier->flags |= kTERunLastOfRange;
        later->flags |= kTERunFirstOfRange;
    }
}

void FixFirstRun(TEAttrRange* range, TERun* some) {
    TERun* r = some;
    while (r->prev && r->prev->range == range)
        r = r->prev;
    range->firstRun = r;
    r->flags |= kTERunFirstOfRange;
}

} // namespace

void TERunSetRangeBack(TEStoryText& story, TERun* run, TEAttrRange* newRange) {
    TEAttrRange* old = run->range;
    if (old == newRange)
        return;
    TERun* first = old->firstRun;
    NotifyRuns(first, run);
    for (TERun* r = first;; r = r->next) {
        r->range = newRange;
        if (r == run)
            break;
    }
    TERun* after = run->next;
    if (after && after->range == old) {
        old->firstRun = after;
        after->flags |= kTERunFirstOfRange;
        run->flags |= kTERunLastOfRange;
    } else {
        TEAttrRangeDestroy(old, 1);
    }
    FixFirstRun(newRange, first);
    TERun* before = first->prev;
    if (!after || after->range != newRange)
        run->flags |= kTERunLastOfRange;
    Seam(story, run, after);
    Seam(story, before, first);
}

void TERunSetRangeForward(TEStoryText& story, TERun* run, TEAttrRange* newRange) {
    TEAttrRange* old = run->range;
    if (old == newRange)
        return;
    TERun* last = TEAttrRangeLastRun(old);
    NotifyRuns(run, last);
    bool wasFirst = old->firstRun == run;
    for (TERun* r = run;; r = r->next) {
        r->range = newRange;
        if (r == last)
            break;
    }
    if (wasFirst)
        TEAttrRangeDestroy(old, 1);
    TERun* before = run->prev;
    TERun* after = last->next;
    FixFirstRun(newRange, run);
    if (!after || after->range != newRange)
        last->flags |= kTERunLastOfRange;
    Seam(story, last, after);
    Seam(story, before, run);
}

// ---- Spans ----------------------------------------------------------------

void TESpanFromPositions(TEStoryText& story, TESpan& span, const TEPos& a, const TEPos& b) {
    bool ordered = TEPosCompare(a, b) <= 0;
    TETrackPosInit(story, span.start, ordered ? a : b);
    TETrackPosInit(story, span.end, ordered ? b : a);
}

void TESpanFree(TEStoryText& story, TESpan& span) {
    TETrackPosFree(story, span.start);
    TETrackPosFree(story, span.end);
}

namespace {

// Calls f on each run that starts a range at a position strictly inside the
// span, in text order; stops when f returns false.
template <typename F> void ForRangeStartsInside(const TESpan& span, F f) {
    for (TERun* r = span.start.run->next; r; r = r->next) {
        if (TEPosCompare(TEPos{r, 0}, span.end) >= 0)
            break;
        if ((r->flags & kTERunFirstOfRange) && !f(r))
            break;
    }
}

} // namespace

int TESpanAttrBoundaries(const TESpan& span) {
    int count = 0;
    ForRangeStartsInside(span, [&](TERun*) {
        ++count;
        return true;
    });
    return count;
}

TEStyle* TESpanStyleChanges(const TESpan& span, int* count) {
    TEStyle* first = span.start.run->range->attrs.style;
    TEStyle* current = first;
    int changes = 0;
    ForRangeStartsInside(span, [&](TERun* r) {
        if (r->range->attrs.style != current) {
            current = r->range->attrs.style;
            ++changes;
        }
        return true;
    });
    if (count)
        *count = changes;
    return first;
}

TEStyle* TESpanNthStyle(const TESpan& span, int n) {
    TEStyle* current = span.start.run->range->attrs.style;
    if (n == 0)
        return current;
    TEStyle* found = nullptr;
    int changes = 0;
    ForRangeStartsInside(span, [&](TERun* r) {
        if (r->range->attrs.style != current) {
            current = r->range->attrs.style;
            if (++changes == n) {
                found = current;
                return false;
            }
        }
        return true;
    });
    return found;
}

void TESpanGetAttrs(const TESpan& span, int n, TEAttrList& list) {
    TEAttrRange* range = nullptr;
    if (n == 0) {
        range = span.start.run->range;
    } else {
        int k = 0;
        ForRangeStartsInside(span, [&](TERun* r) {
            if (++k == n) {
                range = r->range;
                return false;
            }
            return true;
        });
    }
    if (!range)
        return;
    // The slots point into the range's sets; they stay valid until it changes.
    auto& styleSet = const_cast<TEAttrSet&>(TERangeStyleSet(range->attrs));
    for (int k = 0; k < kTEAttrCount; ++k) {
        if (range->attrs.localSet && range->attrs.local[k])
            TEAttrListFill1(*range->attrs.localSet, list.slot[k], kTEKindLocal, k);
        else
            TEAttrListFill1(styleSet, list.slot[k], kTEKindFromStyle, k);
    }
}

bool TEPosAfterSpace(const TEStoryText& story, const TEPos& pos) {
    if (pos.offset == 0) {
        TERun* prev = pos.run->prev;
        if (!prev)
            return true;
        // The unit before is the previous run's break or its last unit.
        if (prev->brk)
            return true;
        TEPos before = pos;
        if (!TEPosStep(story, before, -1))
            return true;
        return TEPosUnit(story, before) == u' ';
    }
    TEPos before{pos.run, static_cast<uint16_t>(pos.offset - 1)};
    return TEPosUnit(story, before) == u' ';
}

bool TESpanKeepRange(const TEStoryText& story, const TESpan& span, bool attrFlag) {
    if (!TESpanIsEmpty(span) || TEPosCompare(span.start, story.end) == 0)
        return true;
    if (attrFlag)
        return false;
    return TEPosAfterSpace(story, span.start);
}

bool TESpanTakesNextAttrs(const TEStoryText& story, const TESpan& span, bool attrFlag) {
    const TEPos& at = span.start;
    if (at.offset != 0 || !(at.run->flags & kTERunFirstOfRange))
        return false;
    return TESpanKeepRange(story, span, attrFlag);
}

void TESpanReplaceText(TEStoryText& story, TESpan& span, std::u16string_view units, bool attrFlag) {
    bool keep = TESpanKeepRange(story, span, attrFlag);
    bool empty = TESpanIsEmpty(span);
    span.start.stickLeft = 0;
    TERunInsertText(story, span.start, units, keep);
    if (!empty)
        TERunDeleteRange(story, span.start, span.end);
}

void TESpanReplaceBreak(TEStoryText& story, TESpan& span, int kind) {
    bool empty = TESpanIsEmpty(span);
    const TEPos& at = span.start;
    bool split = !empty || (at.run == story.First() && at.offset == 0) ||
                 (at.offset == 0 && at.run->prev && at.run->prev->brk);
    span.start.stickLeft = 0;
    TERunInsertBreak(story, span.start, TEBreakCodeFromKind(kind), split);
    if (!empty)
        TERunDeleteRange(story, span.start, span.end);
}

void TESpanUpdateHighlight(TEStoryText& story, TESpan& highlight, const TEPos& a, const TEPos& b,
                           const TEInvertFn& invert) {
    (void)story;
    bool ordered = TEPosCompare(a, b) <= 0;
    TEPos ns = ordered ? a : b, ne = ordered ? b : a;
    TEPos hs = highlight.start, he = highlight.end;
    auto less = [](const TEPos& x, const TEPos& y) { return TEPosCompare(x, y) < 0; };
    auto earlier = [&](const TEPos& x, const TEPos& y) { return less(y, x) ? y : x; };
    auto later = [&](const TEPos& x, const TEPos& y) { return less(x, y) ? y : x; };
    if (TEPosCompare(hs, he) == 0) {
        hs = he = ns;
    } else {
        if (less(hs, ns))
            invert(hs, earlier(ns, he));
        if (less(ne, he))
            invert(later(ne, hs), he);
    }
    if (TEPosCompare(ns, ne) != 0) {
        if (less(ns, hs))
            invert(ns, earlier(hs, ne));
        if (less(he, ne))
            invert(later(he, ns), ne);
    }
    static_cast<TEPos&>(highlight.start) = ns;
    static_cast<TEPos&>(highlight.end) = ne;
}
