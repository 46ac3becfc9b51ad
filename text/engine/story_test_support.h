// Test helpers: positions by index and a full check of a story's invariants.
#pragma once

#include "attribute_ranges.h"
#include "text_store.h"

#include <gtest/gtest.h>

#include <string>

inline TEPos PosAt(const TEStoryText& story, int32_t index) {
    TEPos p = TEStoryStart(story);
    TEPosStep(story, p, index);
    return p;
}

inline int32_t IndexOf(const TEStoryText& story, const TEPos& p) {
    return TERunDistance(p.run, story.First()) + p.offset;
}

inline int CountRuns(const TEStoryText& story) {
    int n = 0;
    for (const TERun* r = story.First(); r; r = r->next)
        ++n;
    return n;
}

// Checks every structural invariant; reports through gtest.
inline void ExpectStoryConsistent(const TEStoryText& story) {
    const TERun* first = story.First();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    const TERun* last = first;
    uint32_t storeSize = TEStoreSize(story.store);
    for (const TERun* r = first; r; r = r->next) {
        last = r;
        if (r->next) {
            EXPECT_EQ(r->next->prev, r);
        }
        if (!r->length) {
            EXPECT_EQ(r->start, 0u) << "empty run keeps a start";
        } else {
            EXPECT_LE(r->start + r->length, storeSize);
        }
        if (r->next) {
            EXPECT_NE(r->brk, kTEBreakEndOfText) << "end of text before the last run";
        }
        // Range flags follow range boundaries.
        bool firstOfRange = !r->prev || r->prev->range != r->range;
        bool lastOfRange = !r->next || r->next->range != r->range;
        EXPECT_EQ((r->flags & kTERunFirstOfRange) != 0, firstOfRange);
        EXPECT_EQ((r->flags & kTERunLastOfRange) != 0, lastOfRange);
        if (firstOfRange) {
            EXPECT_EQ(r->range->firstRun, r);
        }
        // Marker head: the latest marker at or before this run's end.
        const TEMarker* expect = nullptr;
        for (const TEMarker* m = &story.startMarker; m; m = m->later)
            if (m->run == r || TERunIsBefore(m->run, r))
                expect = m;
        EXPECT_EQ(r->markerHead, expect);
    }
    EXPECT_EQ(last->brk, kTEBreakEndOfText);
    EXPECT_EQ(story.end.run, last);
    EXPECT_EQ(story.end.offset, last->length);
    if (story.tail) {
        EXPECT_EQ(story.tail->start + story.tail->length, storeSize) << "tail text not at the end";
        EXPECT_TRUE(TERunIsBefore(first, story.tail));
    }
    for (const TETrackPos* t = story.tracked; t; t = t->next) {
        EXPECT_TRUE(TERunIsBefore(first, t->run)) << "tracked position off the list";
        EXPECT_LT(t->offset, TERunSpan(*t->run));
    }
    // Markers in text order, each on a listed run.
    const TEMarker* prev = nullptr;
    for (const TEMarker* m = &story.startMarker; m; m = m->later) {
        EXPECT_TRUE(TERunIsBefore(first, m->run));
        if (prev) {
            EXPECT_EQ(m->earlier, prev);
            EXPECT_LE(TEPosCompare(*prev, *m), 0);
        }
        prev = m;
    }
}
