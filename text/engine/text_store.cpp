// Unit store, run list edits and position upkeep.
//
// Every structural edit starts with TERunSplit, which moves the tracked
// positions and markers behind the split point to the new run. Edits that
// need memory allocate it before they change the run list (splits allocate
// their run first; inserts reserve store room first), so a failed allocation
// leaves the list as it was or, at worst, with an extra empty run.
#include "text_store.h"

#include "attribute_ranges.h"

#include <algorithm>
#include <stdexcept>

// ---- Store ----------------------------------------------------------------

void TEStoreInit(TEStore& store) {
    store.chunks.clear();
    store.chunks.resize(TEStore::kTableStep);
    store.lastChunk = -1;
    store.used = TEStore::kChunkUnits;
}

void TEStoreFree(TEStore& store) {
    store.chunks.clear();
    store.chunks.shrink_to_fit();
    store.lastChunk = -1;
    store.used = TEStore::kChunkUnits;
}

void TEStoreReset(TEStore& store) {
    if (store.lastChunk < 0)
        return;
    store.lastChunk = 0;
    store.used = 0;
}

uint32_t TEStoreSize(const TEStore& store) {
    if (store.lastChunk < 0)
        return 0;
    return static_cast<uint32_t>(store.lastChunk) * TEStore::kChunkUnits + store.used;
}

void TEStoreReserve(TEStore& store, uint32_t count) {
    uint32_t room = store.used == TEStore::kChunkUnits ? 0 : TEStore::kChunkUnits - store.used;
    if (count <= room)
        return;
    uint32_t more = (count - room + TEStore::kChunkUnits - 1) / TEStore::kChunkUnits;
    uint32_t last = static_cast<uint32_t>(store.lastChunk + 1) + more - 1;
    if (last > INT16_MAX)
        throw std::length_error("text store full");
    if (last >= store.chunks.size()) {
        size_t capacity = store.chunks.size();
        while (capacity <= last)
            capacity += TEStore::kTableStep;
        store.chunks.resize(capacity);
    }
    for (uint32_t c = static_cast<uint32_t>(store.lastChunk + 1); c <= last; ++c)
        if (!store.chunks[c])
            store.chunks[c] = std::make_unique<char16_t[]>(TEStore::kChunkUnits);
}

uint32_t TEStoreAppend(TEStore& store, std::u16string_view units) {
    TEStoreReserve(store, static_cast<uint32_t>(units.size()));
    uint32_t first = static_cast<uint32_t>(store.lastChunk) * TEStore::kChunkUnits + store.used;
    if (store.lastChunk < 0)
        first = 0;
    while (!units.empty()) {
        if (store.used == TEStore::kChunkUnits) {
            ++store.lastChunk;
            store.used = 0;
        }
        size_t n = std::min<size_t>(units.size(), TEStore::kChunkUnits - store.used);
        std::copy_n(units.data(), n, store.chunks[store.lastChunk].get() + store.used);
        store.used = static_cast<uint16_t>(store.used + n);
        units.remove_prefix(n);
    }
    return first;
}

void TEStoreRead(const TEStore& store, char16_t* destination, uint32_t index, uint32_t count) {
    if (static_cast<uint64_t>(index) + count > TEStoreSize(store))
        throw std::out_of_range("text store read beyond its end");
    while (count) {
        uint32_t slot = index & (TEStore::kChunkUnits - 1);
        uint32_t n = std::min(count, TEStore::kChunkUnits - slot);
        std::copy_n(store.chunks[index >> 7].get() + slot, n, destination);
        destination += n;
        index += n;
        count -= n;
    }
}

void TEStoreCutBack(TEStore& store, uint32_t k) {
    if (k > TEStoreSize(store))
        throw std::out_of_range("text store cut beyond its start");
    if (k > store.used) {
        store.lastChunk = static_cast<int16_t>(store.lastChunk - ((k - store.used) / 128 + 1));
        store.used = static_cast<uint16_t>(128 - (k - store.used) % 128);
    } else {
        store.used = static_cast<uint16_t>(store.used - k);
    }
}

uint16_t TEBreakCodeFromKind(int kind) {
    switch (kind) {
    case 1:
        return kTEBreakParagraph;
    case 2:
        return kTEBreakLine;
    case 3:
        return kTEBreakTab;
    default:
        return kTEBreakNone;
    }
}

// ---- Story ----------------------------------------------------------------

TEStoryText::TEStoryText(TEStyle* style) {
    TEStoreInit(store);
    auto first = std::make_unique<TERun>();
    TERunCreateFirst(*this, *first, style);
    startMarker.run = first.release();
    startMarker.offset = 0;
    TETrackPosInit(*this, end, TEPos{startMarker.run, 0});
}

TEStoryText::~TEStoryText() {
    TERun* first = First();
    while (first->next)
        TERunUnlink(*this, first->next, 1);
    TEAttrRangeDestroy(first->range, 1);
    delete first;
    TEStoreFree(store);
}

void TERunCreateFirst(TEStoryText& story, TERun& run, TEStyle* style) {
    run = TERun{};
    run.brk = kTEBreakEndOfText;
    run.flags = kTERunFirstOfRange | kTERunLastOfRange;
    run.range = TEAttrRangeNew(style, &run);
    run.markerHead = &story.startMarker;
}

TEPos TEStoryStart(const TEStoryText& story) {
    // Empty runs hold no position: the start is on the first run with a span.
    TERun* r = story.First();
    while (!TERunSpan(*r) && r->next)
        r = r->next;
    return TEPos{r, 0};
}

// ---- Position upkeep ------------------------------------------------------

namespace {

bool IsStartMarker(const TEStoryText& story, const TEMarker* m) {
    return m == &story.startMarker;
}

// The markers that lie on `run`, latest first.
template <typename F> void ForMarkersOn(TERun* run, F f) {
    for (TEMarker* m = run->markerHead; m && m->run == run;) {
        TEMarker* earlier = m->earlier;
        f(m);
        m = earlier;
    }
}

// After markers moved from `run` to the run after it, the head of `run` is
// the latest marker that stayed on it or before it.
void FixHeadAfterMove(TERun* run) {
    TEMarker* m = run->markerHead;
    while (m && run->next && m->run == run->next)
        m = m->earlier;
    run->markerHead = m;
}

TEBox* BoxForAttrs(TERun* run) {
    TEMarker* m = run->markerHead;
    while (m && m->run == run && m->offset != 0)
        m = m->earlier;
    if (!m)
        return nullptr;
    // The first of several markers at the run's start governs it.
    while (m->earlier && m->earlier->run == m->run && m->earlier->offset == m->offset)
        m = m->earlier;
    return m->box;
}

// Steps 4 to 6 of an insertion of n positions at (t, e).
void AdjustForInsert(TEStoryText& story, TERun* t, uint16_t e, uint32_t n) {
    uint32_t span = TERunSpan(*t);
    for (TETrackPos* p = story.tracked; p; p = p->next) {
        if (p->run == t && p->offset == e && !p->stickLeft)
            p->offset = static_cast<uint16_t>(e + n);
        else if (p->run == t->next && p->offset == 0 && p->stickLeft && e + n == span)
            *static_cast<TEPos*>(p) = TEPos{t, e};
    }
    ForMarkersOn(t, [&](TEMarker* m) {
        if (m->offset > e && !IsStartMarker(story, m))
            m->offset = static_cast<uint16_t>(m->offset + n);
    });
    if (TEBox* box = TEMarkerBoxAt(TEPos{t, e}))
        box->TextInserted(TEPos{t, e}, n);
}

// Positions on run r at offset o or more, for a deletion of d positions at o.
void AdjustForDelete(TEStoryText& story, TERun* r, uint16_t o, uint32_t d) {
    bool toNext = o + d >= TERunSpan(*r) && r->next;
    auto move = [&](TEPos& p) {
        if (p.run != r || p.offset < o)
            return;
        p = toNext ? TEPos{r->next, 0} : TEPos{r, o};
    };
    for (TETrackPos* p = story.tracked; p; p = p->next)
        move(*p);
    if (TEBox* box = TEMarkerBoxAt(TEPos{r, o}))
        box->TextDeleted(TEPos{r, o}, d);
    ForMarkersOn(r, [&](TEMarker* m) {
        if (!IsStartMarker(story, m))
            move(*m);
    });
    if (toNext)
        FixHeadAfterMove(r);
}

uint32_t RangeSpanFrom(const TERun* run) {
    uint32_t count = 0;
    for (const TERun* r = run; r && r->range == run->range; r = r->next)
        count += TERunSpan(*r);
    return count;
}

} // namespace

// ---- Runs -----------------------------------------------------------------

TERun* TERunSplit(TEStoryText& story, TERun* run, uint32_t offset) {
    uint32_t span = TERunSpan(*run);
    if (offset > run->length && !(run->brk && offset == span))
        throw std::out_of_range("run split beyond its span");
    auto n = std::make_unique<TERun>(*run);
    if (offset > run->length) {
        n->start = 0;
        n->length = 0;
        n->brk = kTEBreakNone;
    } else if (offset >= 1) {
        n->start = offset == run->length ? 0 : run->start + offset;
        n->length = static_cast<uint16_t>(run->length - offset);
        n->brk = run->brk;
        run->length = static_cast<uint16_t>(offset);
        run->brk = kTEBreakNone;
        // The tail follows the text: an empty second part keeps none of it.
        if (story.tail == run && n->length)
            story.tail = n.get();
    } else {
        run->start = 0;
        run->length = 0;
        run->brk = kTEBreakNone;
        if (story.tail == run)
            story.tail = n.get();
    }
    run->flags &= static_cast<uint8_t>(~kTERunLastOfRange);
    n->flags &= static_cast<uint8_t>(~kTERunFirstOfRange);
    TERun* added = n.release();
    added->prev = run;
    added->next = run->next;
    if (run->next)
        run->next->prev = added;
    run->next = added;

    uint32_t newSpan = TERunSpan(*run);
    for (TETrackPos* p = story.tracked; p; p = p->next) {
        if (p->run == run && p->offset >= newSpan) {
            p->run = added;
            p->offset = static_cast<uint16_t>(p->offset - newSpan);
        }
    }
    bool moved = false;
    ForMarkersOn(run, [&](TEMarker* m) {
        if (m->offset >= newSpan && !IsStartMarker(story, m)) {
            m->run = added;
            m->offset = static_cast<uint16_t>(m->offset - newSpan);
            moved = true;
        }
    });
    if (moved)
        FixHeadAfterMove(run);
    return added;
}

void TERunInsertText(TEStoryText& story, TEPos at, std::u16string_view units, bool keepRange) {
    if (units.empty())
        return;
    if (units.size() > UINT16_MAX)
        throw std::length_error("inserted text longer than a run holds");
    TERun* r = at.run;
    uint16_t o = at.offset;
    // Reserve first: past this point nothing below can fail for want of memory
    // except the splits, which leave only empty runs behind.
    TEStoreReserve(story.store, static_cast<uint32_t>(units.size()));

    TERun* t = nullptr;
    if (o == 0 && !keepRange && r->prev && (r->flags & kTERunFirstOfRange)) {
        TERun* p = r->prev;
        if (p == story.tail && !p->brk)
            t = p;
        else
            t = TERunSplit(story, p, TERunSpan(*p));
    } else if (o != r->length) {
        if (o > 0) {
            TERun* second = TERunSplit(story, r, o);
            TERunSplit(story, second, 0);
            t = second;
        } else {
            TERun* p = r->prev;
            if (!p || p->brk || ((r->flags & kTERunFirstOfRange) && keepRange)) {
                TERunSplit(story, r, 0);
                t = r;
            } else if (p == story.tail) {
                t = p;
            } else {
                t = TERunSplit(story, p, p->length);
            }
        }
    } else {
        if (r != story.tail && r->length)
            t = TERunSplit(story, r, o);
        else
            t = r;
    }
    if (static_cast<uint32_t>(t->length) + units.size() > UINT16_MAX)
        throw std::length_error("run full");

    uint32_t index = TEStoreAppend(story.store, units);
    if (!t->length) {
        t->start = index;
        story.tail = t;
    }
    uint16_t e = t->length;
    t->length = static_cast<uint16_t>(e + units.size());
    AdjustForInsert(story, t, e, static_cast<uint32_t>(units.size()));
}

void TERunInsertBreak(TEStoryText& story, TEPos at, uint16_t code, bool split) {
    TERun* r = at.run;
    if (at.offset == 0 && !split && r->prev && !r->prev->brk) {
        TERun* p = r->prev;
        p->brk = code;
        AdjustForInsert(story, p, p->length, 1);
        return;
    }
    TERunSplit(story, r, at.offset);
    r->brk = code;
    AdjustForInsert(story, r, at.offset, 1);
}

bool TERunMerge(TEStoryText& story, TERun* p, TERun* n) {
    if (!p || !n || p->next != n || p->range != n->range || p->brk ||
        (p->flags & kTERunLastOfRange))
        return false;
    if (p->length && n->length && p->start + p->length != n->start)
        return false;
    uint32_t pspan = TERunSpan(*p);
    for (TETrackPos* t = story.tracked; t; t = t->next) {
        if (t->run == n) {
            t->run = p;
            t->offset = static_cast<uint16_t>(t->offset + pspan);
        }
    }
    ForMarkersOn(n, [&](TEMarker* m) {
        m->run = p;
        m->offset = static_cast<uint16_t>(m->offset + pspan);
    });
    if (story.tail == n)
        story.tail = (!p->length || p->start + p->length == n->start) && n->length ? p : nullptr;
    if (!p->length)
        p->start = n->start;
    p->length = static_cast<uint16_t>(p->length + n->length);
    p->brk = n->brk;
    p->flags |= n->flags & kTERunLastOfRange;
    p->markerHead = n->markerHead;
    p->next = n->next;
    if (n->next)
        n->next->prev = p;
    delete n;
    return true;
}

void TERunUnlink(TEStoryText& story, TERun* run, int flags) {
    if (!run->prev)
        throw std::logic_error("the first run is never unlinked");
    if (run->flags & kTERunFirstOfRange) {
        TEAttrRangeRunRemoved(run->range, run);
        if (!(run->flags & kTERunLastOfRange) && run->next)
            run->next->flags |= kTERunFirstOfRange;
    } else if (run->flags & kTERunLastOfRange) {
        run->prev->flags |= kTERunLastOfRange;
    }
    if (story.tail == run)
        story.tail = nullptr;
    run->prev->next = run->next;
    if (run->next)
        run->next->prev = run->prev;
    run->next = run->prev = nullptr;
    if (flags & 1)
        delete run;
}

void TERunDeleteRange(TEStoryText& story, TEPos from, TEPos to) {
    if (TEPosCompare(from, to) >= 0)
        return;
    TERun* r1 = from.run;
    uint16_t o1 = from.offset;
    bool sameRun = to.run == r1 && to.offset == r1->length;
    bool nextRun = to.run == r1->next && to.offset == 0;
    if (r1 == story.tail && o1 > 0 && (sameRun || nextRun)) {
        uint32_t d = sameRun ? to.offset - o1 : TERunSpan(*r1) - o1;
        bool tookBreak = nextRun && r1->brk;
        AdjustForDelete(story, r1, o1, d);
        TEStoreCutBack(story.store, tookBreak ? d - 1 : d);
        r1->length = o1;
        if (!sameRun)
            r1->brk = kTEBreakNone;
        return;
    }

    TEScopedTrackPos end(story, to);
    TERun* first = r1;
    if (o1 > 0 || !r1->prev)
        first = TERunSplit(story, r1, o1);
    TERun* stop = end->run;
    if (end->offset > 0)
        stop = TERunSplit(story, end->run, end->offset);

    uint32_t deleted = 0;
    for (TERun* r = first; r != stop; r = r->next)
        deleted += TERunSpan(*r);
    if (TEBox* box = TEMarkerBoxAt(TEPos{first, 0}))
        box->TextDeleted(TEPos{first, 0}, deleted);
    while (first != stop) {
        TERun* next = first->next;
        for (TETrackPos* p = story.tracked; p; p = p->next)
            if (p->run == first)
                *static_cast<TEPos*>(p) = TEPos{stop, 0};
        ForMarkersOn(first, [&](TEMarker* m) { *static_cast<TEPos*>(m) = TEPos{stop, 0}; });
        TERunUnlink(story, first, 1);
        first = next;
    }

    TERun* head = story.First();
    if (head != stop && !head->length && !head->brk &&
        (head->flags & (kTERunFirstOfRange | kTERunLastOfRange)) ==
            (kTERunFirstOfRange | kTERunLastOfRange))
        head->range = TEAttrRangeSetAttrs(head->range, stop->range->attrs);

    TERun* p = stop->prev;
    if (!p)
        return;
    if (p->range == stop->range)
        TERunMerge(story, p, stop);
    else if (TEAttrRangeEqual(*p->range, *stop->range))
        TEAttrRangeMergeNext(p->range);
}

bool TERunIsBefore(const TERun* a, const TERun* b) {
    for (const TERun* r = a; r; r = r->next)
        if (r == b)
            return true;
    return false;
}

int32_t TERunDistance(const TERun* a, const TERun* b) {
    int64_t sum = 0;
    for (const TERun* r = b; r; r = r->next) {
        if (r == a)
            return static_cast<int32_t>(sum);
        sum += TERunSpan(*r);
    }
    sum = 0;
    for (const TERun* r = a; r; r = r->next) {
        if (r == b)
            return static_cast<int32_t>(-sum);
        sum += TERunSpan(*r);
    }
    return 0;
}

void TERunNotifyChanged(TERun* run) {
    if (TEBox* box = BoxForAttrs(run))
        box->AttrsChanged(TEPos{run, 0}, RangeSpanFrom(run));
}

// ---- Positions ------------------------------------------------------------

int TEPosCompare(const TEPos& a, const TEPos& b) {
    if (a.run == b.run)
        return a.offset < b.offset ? -1 : a.offset > b.offset ? 1 : 0;
    return TERunIsBefore(a.run, b.run) ? -1 : 1;
}

bool TEPosStep(const TEStoryText& story, TEPos& pos, int32_t delta) {
    TERun* r = pos.run;
    int64_t off = static_cast<int64_t>(pos.offset) + delta;
    if (delta >= 0) {
        while (off >= static_cast<int64_t>(TERunSpan(*r))) {
            if (!r->next) {
                pos = TEPos{r, r->length};
                return false;
            }
            off -= TERunSpan(*r);
            r = r->next;
        }
    } else {
        while (off < 0) {
            if (!r->prev) {
                pos = TEStoryStart(story);
                return false;
            }
            r = r->prev;
            off += TERunSpan(*r);
        }
    }
    pos = TEPos{r, static_cast<uint16_t>(off)};
    return true;
}

char16_t TEPosUnit(const TEStoryText& story, const TEPos& pos) {
    if (pos.offset >= pos.run->length)
        return pos.run->brk;
    char16_t u;
    TEStoreRead(story.store, &u, pos.run->start + pos.offset, 1);
    return u;
}

void TETrackPosInit(TEStoryText& story, TETrackPos& tracked, const TEPos& from) {
    static_cast<TEPos&>(tracked) = from;
    tracked.stickLeft = 0;
    tracked.next = story.tracked;
    story.tracked = &tracked;
}

void TETrackPosInitAtStart(TEStoryText& story, TETrackPos& tracked) {
    TETrackPosInit(story, tracked, TEStoryStart(story));
}

void TETrackPosFree(TEStoryText& story, TETrackPos& tracked) {
    for (TETrackPos** link = &story.tracked; *link; link = &(*link)->next) {
        if (*link == &tracked) {
            *link = tracked.next;
            tracked.next = nullptr;
            return;
        }
    }
}

// ---- Markers --------------------------------------------------------------

void TEMarkerInsert(TEStoryText& story, TEMarker* marker, const TEPos& at) {
    (void)story;
    TERun* r = at.run;
    static_cast<TEPos&>(*marker) = at;
    TEMarker* h = r->markerHead;
    TEMarker* before = h;
    bool newHead = true;
    if (h->run == r && h->offset > at.offset) {
        while (before->run == r && before->offset > at.offset)
            before = before->earlier;
        newHead = false;
    }
    marker->earlier = before;
    marker->later = before->later;
    if (before->later)
        before->later->earlier = marker;
    before->later = marker;
    marker->box = before->box;
    if (newHead)
        for (TERun* run = r; run && run->markerHead == h; run = run->next)
            run->markerHead = marker;
}

void TEMarkerFree(TEStoryText& story, TEMarker* marker, int flags) {
    if (!marker->earlier) {
        if (marker->box)
            marker->box->Destroy(3);
        marker->box = nullptr;
        return;
    }
    TEMarker* earlier = marker->earlier;
    for (TERun* run = marker->run; run && run->markerHead == marker; run = run->next)
        run->markerHead = earlier;
    earlier->later = marker->later;
    if (marker->later)
        marker->later->earlier = earlier;
    marker->later = marker->earlier = nullptr;
    (void)story;
    if (flags & 1)
        delete marker;
}

TEBox* TEMarkerBoxAt(const TEPos& at) {
    TEMarker* m = at.run->markerHead;
    while (m && m->run == at.run && m->offset > at.offset)
        m = m->earlier;
    if (!m)
        return nullptr;
    if (m->run == at.run && m->offset == at.offset)
        while (m->earlier && m->earlier->run == at.run && m->earlier->offset == at.offset)
            m = m->earlier;
    return m->box;
}

void TEMarkerSetBox(TEMarker* marker, TEBox* box) {
    TEBox* old = marker->box;
    for (TEMarker* m = marker; m && (m == marker || m->box == old); m = m->later)
        m->box = box;
}

std::u16string TEStoryUnits(const TEStoryText& story) {
    std::u16string out;
    for (const TERun* r = story.First(); r; r = r->next) {
        size_t at = out.size();
        out.resize(at + r->length);
        if (r->length)
            TEStoreRead(story.store, out.data() + at, r->start, r->length);
        if (r->brk)
            out += static_cast<char16_t>(r->brk);
    }
    return out;
}
