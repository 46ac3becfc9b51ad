// Lines and segments over the marker list: construction, lookups, change
// notices, geometry, drawing through the frame's repaint areas, and the
// pass over all lines of a text object.
//
// Every marker is the start of exactly one box; a box begun where another
// begins takes that box's marker over. Boxes are records of the context's
// heap; markers are freed with the boxes that began at them.
#include "layout_boxes.h"

#include "circular_lists.h"
#include "line_layout.h"
#include "segment_text.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kDestroyFree = 1;
constexpr int kDestroyQuiet = 4; // the frame is going too: no repaint areas

// Needs a line whose text, and that text's story, are set. CurrentEnv below tests those pointers
// itself because it may be given a line without a text.
TEStoryText& StoryOf(TELine* line) {
    return line->text->story->text;
}

// Walks back from the run's markerHead, so it relies on that being the run's last marker. Of
// several markers at one offset it returns the earliest: with markers at 0, 4, 4 and 9 and an
// offset of 4, it passes 9, meets the second 4 and steps back to the first. Returns null when no
// marker stands exactly there.
TEMarker* MarkerExactlyAt(const TEPos& at) {
    TEMarker* m = at.run->markerHead;
    while (m && m->run == at.run && m->offset > at.offset)
        m = m->earlier;
    if (!m || m->run != at.run || m->offset != at.offset)
        return nullptr;
    while (m->earlier && m->earlier->run == at.run && m->earlier->offset == at.offset)
        m = m->earlier;
    return m;
}

// The cast is unchecked, so each box reached through the marker list must be a TELineSeg or a
// TELine.
TELineSeg* AsSeg(TEBox* box) {
    return static_cast<TELineSeg*>(box);
}

// Signed: positive when b lies after a. Callers pass the start first and the end second to get a
// length in positions.
int32_t Distance(const TEPos& a, const TEPos& b) {
    return TERunDistance(b.run, a.run) + b.offset - a.offset;
}

// True when p opens a run and the run before it ends in a break. With anyBreak false a tab break
// does not count. The first run of the text has no predecessor and gives false.
bool AfterBreak(const TEPos& p, bool anyBreak) {
    if (p.offset != 0 || !p.run->prev)
        return false;
    uint16_t brk = p.run->prev->brk;
    if (!brk)
        return false;
    return anyBreak || brk != kTEBreakTab;
}

// The object is built inside a raw heap block, so it must be taken down by an explicit destructor
// call and TEHeapFree, as the Destroy methods do, and not by delete. Returns null when the heap
// gives no block.
template <typename T> T* NewBox(TEEnv& env) {
    void* block = TEContextAlloc(env, static_cast<uint16_t>(sizeof(T)));
    return block ? new (block) T() : nullptr;
}

// The current environment wins over the one reached through the line. The result can be null, for
// instance for a line that has no text yet, so callers test it before use.
TEEnv* CurrentEnv(TELine* line) {
    if (gTECurrentEnv)
        return gTECurrentEnv;
    return line && line->text && line->text->story ? line->text->story->context->env : nullptr;
}

// The first-word rule: a change at p that touches the line's first word
// lets the previous line take the word back.
void FirstWordRule(TELine* line, const TEPos& p) {
    TEPos start = TEBoxStart(line);
    if (p == start)
        return;
    TEStoryText& story = StoryOf(line);
    TEEnv* env = CurrentEnv(line);
    char16_t brk = u' ';
    TEAttrRange* range = nullptr;
    TEPos q = start;
    // Looks for brk between the line's start and p. With brk a space and a line reading "the cat",
    // a change at index 5 finds the space at index 3 and returns; a change at index 2 finds none,
    // and the previous line is invalidated.
    while (TEPosCompare(q, p) < 0) {
        if (env && q.run->range != range) {
            range = q.run->range;
            TEFontSelect(*env, range->attrs);
            brk = TEEnvMetrics(*env).defaultChar;
        }
        // An offset equal to the run's length is the place of the run's break and has no character
        // to read.
        if (q.offset < q.run->length && TEPosUnit(story, q) == brk)
            return;
        if (!TEPosStep(story, q, 1))
            break;
    }
    // The box before a line is the last segment of the previous line, or that line itself. Either
    // Invalidate clears the previous line's laid-out bit, so the next layout pass takes it up
    // again.
    if (TEBox* prev = TEBoxPrev(line))
        prev->Invalidate();
}

} // namespace

// ---- Boxes --------------------------------------------------------------------

void TELineSeg::Destroy(int flags) {
    // Without kDestroyFree nothing happens. With it the object is gone on return, while its marker
    // is left to the caller.
    if (flags & kDestroyFree) {
        this->~TELineSeg();
        TEHeapFree(this);
    }
}

// Marks this segment alone as invalid and leaves its neighbours as they are. The line loses its
// laid-out bit because that bit speaks for the whole line.
void TELineSeg::Invalidate() {
    flags |= kTEBoxInvalid;
    if (TELine* line = Line())
        line->flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
}

void TELineSeg::TextInserted(const TEPos&, uint32_t) {
    Invalidate();
}
void TELineSeg::TextDeleted(const TEPos&, uint32_t) {
    Invalidate();
}
void TELineSeg::AttrsChanged(const TEPos&, uint32_t) {
    Invalidate();
}

// Steps back box by box until one reports kind 2. This works because a line precedes its own
// segments in the marker list. TELine overrides it to return itself.
TELine* TELineSeg::Line() {
    for (TEBox* b = TEBoxPrev(this); b; b = TEBoxPrev(b))
        if (AsSeg(b)->Kind() == 2)
            return static_cast<TELine*>(b);
    return nullptr;
}

// Returns null when the next box is a line, which is what ends the loops over a line's segments.
TELineSeg* TELineSeg::NextInLine() {
    TEBox* next = TEBoxNext(this);
    return next && AsSeg(next)->Kind() == 1 ? AsSeg(next) : nullptr;
}

// For a segment the box before is in the same line, at the earliest the line itself. TELine
// overrides this with null, so a backward walk stops there.
TELineSeg* TELineSeg::PrevInLine() {
    TEBox* prev = TEBoxPrev(this);
    return prev ? AsSeg(prev) : nullptr;
}

void TELine::Destroy(int flags) {
    // The parameter hides the member of the same name, so the box's own bits are read through
    // this->. A drawn line queues its rectangle for repainting while it still exists, because the
    // rectangle is worked out from its segments and baseline.
    if ((flags & kDestroyQuiet) == 0 && (this->flags & kTEBoxDrawn)) {
        if (TEEnv* env = CurrentEnv(this))
            TELineInvalidateRect(*env, this);
    }
    if (flags & kDestroyFree) {
        this->~TELine();
        TEHeapFree(this);
    }
}

void TELine::Invalidate() {
    flags |= kTEBoxInvalid;
    flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
    if (text)
        text->flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    // The segments' bits are set directly. Calling their Invalidate would search back for this
    // same line once per segment.
    for (TELineSeg* s = NextInLine(); s; s = s->NextInLine())
        s->flags |= kTEBoxInvalid;
}

// Only the line's own box, which is its first segment, becomes invalid here; later segments keep
// their state. The first-word rule is skipped when any break, a tab included, precedes the line,
// and for the first line, which has no predecessor.
void TELine::TextInserted(const TEPos& at, uint32_t) {
    flags |= kTEBoxInvalid;
    flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
    if (text)
        text->flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    TEPos start = TEBoxStart(this);
    if (TEBoxPrev(this) && !AfterBreak(start, true))
        FirstWordRule(this, at);
}

void TELine::TextDeleted(const TEPos& at, uint32_t) {
    flags |= kTEBoxInvalid;
    flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
    if (text)
        text->flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    TEPos start = TEBoxStart(this);
    // Unlike an insertion, a deletion still applies the first-word rule to a line that begins
    // after a tab break.
    if (TEBoxPrev(this) && !AfterBreak(start, false))
        FirstWordRule(this, at);
}

void TELine::AttrsChanged(const TEPos& at, uint32_t count) {
    Invalidate();
    TEPos start = TEBoxStart(this);
    if (TEBoxPrev(this) && !AfterBreak(start, false))
        FirstWordRule(this, at);
    // What remains is the part of the changed range beyond this line. With a count of 30 starting
    // 10 positions before the line's end, 20 remain; a next line of 15 leaves 5, so the line after
    // it is invalidated too and the loop ends. It is 64 bits wide so that a large unsigned count
    // does not turn negative.
    int64_t left = static_cast<int64_t>(count) - Distance(at, TEBoxEnd(TELineLastSeg(this)));
    for (TELine* l = TELineNext(this); l && left > 0; l = TELineNext(l)) {
        l->Invalidate();
        left -= Distance(TEBoxStart(l), TEBoxEnd(TELineLastSeg(l)));
    }
}

// ---- Construction -------------------------------------------------------------

bool TEBoxInit(TEStoryText& story, TEBox* box, const TEPos& at, int32_t level) {
    // The story's own start marker is tried first. A box at the very start therefore takes over
    // that marker, and no allocation is needed there.
    TEMarker* m = at == TEPos{story.startMarker.run, story.startMarker.offset}
                      ? &story.startMarker
                      : MarkerExactlyAt(at);
    if (m) {
        TEBox* old = m->box;
        // The marker is pointed at the new box before the old one is destroyed, so it does not
        // name a freed box in between.
        TEMarkerSetBox(m, box);
        // The old box is destroyed only if it began at this marker. A box that merely covers the
        // marker from an earlier start lives on and now ends here.
        if (old && old != box && old->marker == m)
            old->Destroy(kDestroyFree);
    } else {
        m = new (std::nothrow) TEMarker;
        // On failure the box has no marker yet. The caller still owns it and must dispose of it
        // without asking for its position or rectangle.
        if (!m)
            return false;
        TEMarkerInsert(story, m, at);
        TEMarkerSetBox(m, box);
    }
    box->marker = m;
    box->level = level;
    // This assignment also clears the laid-out, drawn and alignment bits, so a new box starts out
    // as needing layout.
    box->flags = kTEBoxInvalid;
    return true;
}

bool TEBoxInitAtStart(TEStoryText& story, TEBox* box, int32_t level) {
    return TEBoxInit(story, box, TEPos{story.startMarker.run, story.startMarker.offset}, level);
}

TELineSeg* TELineSegInit(TEEnv& env, TEStoryText& story, const TEPos& at, int32_t level) {
    TELineSeg* seg = NewBox<TELineSeg>(env);
    if (seg && !TEBoxInit(story, seg, at, level)) {
        seg->Destroy(kDestroyFree);
        TEReportError(env, kTEErrorMemory);
        return nullptr;
    }
    return seg;
}

TELine* TELineInitAfter(TEEnv& env, TEStoryText& story, const TEPos& at, int32_t level) {
    // The text object is taken from the line that holds the position now. This has to come before
    // TEBoxInit, which may destroy the box that begins there.
    TEBox* governing = TEMarkerBoxAt(at);
    TELine* before = governing ? AsSeg(governing)->Line() : nullptr;
    TELine* line = NewBox<TELine>(env);
    if (!line)
        return nullptr;
    line->text = before ? before->text : nullptr;
    if (!TEBoxInit(story, line, at, level)) {
        // The quiet bit keeps Destroy away from the rectangle code, which would need the marker
        // this line did not get.
        line->Destroy(kDestroyFree | kDestroyQuiet);
        TEReportError(env, kTEErrorMemory);
        return nullptr;
    }
    return line;
}

TELine* TELineInitFirst(TEText& text) {
    TEEnv& env = *text.story->context->env;
    TELine* line = NewBox<TELine>(env);
    if (!line)
        return nullptr;
    line->text = &text;
    // The result can be ignored: the position is the story's start marker itself, so TEBoxInit
    // reuses that marker and does not reach its one failing path, the allocation.
    TEBoxInitAtStart(text.story->text, line, 0);
    return line;
}

void TELayoutFree(TEText& text) {
    if (!text.story)
        return;
    TEStoryText& story = text.story->text;
    for (TEMarker* m = &story.startMarker; m; m = m->later) {
        if (m->box && m->box->marker == m)
            m->box->Destroy(kDestroyFree | kDestroyQuiet);
    }
    // The boxes are gone by now, so the pointers are cleared before TEMarkerFree works on the
    // list.
    for (TEMarker* m = &story.startMarker; m; m = m->later)
        m->box = nullptr;
    // The start marker is a member of the story and stays. The loop ends because each TEMarkerFree
    // takes the marker after it out of the list.
    while (TEMarker* m = story.startMarker.later)
        TEMarkerFree(story, m, 1);
}

void TEBoxRemoveBetween(TEStoryText& story, TEBox* from, TEBox* to) {
    TEMarker* stop = to ? to->marker : nullptr;
    for (TEMarker* m = from->marker->later; m && m != stop;) {
        // The successor is read now because m cannot be used after TEMarkerFree.
        TEMarker* later = m->later;
        TEBox* box = m->box;
        // A box may cover more markers than the one it began at, so it is destroyed only at its
        // own marker, and the two bounding boxes are spared.
        bool owns = box && box->marker == m && box != from && box != to;
        m->box = from;
        TEMarkerFree(story, m, 1);
        if (owns)
            box->Destroy(kDestroyFree);
        m = later;
    }
}

// ---- Lookups -------------------------------------------------------------------

TEBox* TEBoxNext(TEBox* box) {
    for (TEMarker* m = box->marker->later; m; m = m->later)
        if (m->box != box)
            return m->box;
    return nullptr;
}

// One step back is enough, because a box's own marker is the first of those it covers; the marker
// before it belongs to the previous box.
TEBox* TEBoxPrev(TEBox* box) {
    TEMarker* m = box->marker->earlier;
    return m ? m->box : nullptr;
}

TELine* TELineFirst(const TEText& text) {
    if (!text.story)
        return nullptr;
    TEBox* box = text.story->text.startMarker.box;
    // The cast holds as long as the box at the story's start is a line, which is what
    // TELineInitFirst puts there.
    return box ? static_cast<TELine*>(box) : nullptr;
}

TELine* TELineAt(const TEPos& at) {
    TEBox* box = TEMarkerBoxAt(at);
    return box ? AsSeg(box)->Line() : nullptr;
}

TELine* TELineNext(TELine* line) {
    for (TEBox* b = TEBoxNext(line); b; b = TEBoxNext(b))
        if (AsSeg(b)->Kind() == 2)
            return static_cast<TELine*>(b);
    return nullptr;
}

TELine* TELinePrev(TELine* line) {
    for (TEBox* b = TEBoxPrev(line); b; b = TEBoxPrev(b))
        if (AsSeg(b)->Kind() == 2)
            return static_cast<TELine*>(b);
    return nullptr;
}

// Returns the line itself when it has no further segments, so the result is not null.
TELineSeg* TELineLastSeg(TELine* line) {
    TELineSeg* s = line;
    while (TELineSeg* n = s->NextInLine())
        s = n;
    return s;
}

TEPos TEBoxStart(const TEBox* box) {
    return TEPos{box->marker->run, box->marker->offset};
}

// A box has no stored length: it ends where the next box begins, and the last one at the story's
// end. Inserting or removing a box therefore changes the end of the one before it. A box that
// belongs to no line yields its own start, giving a length of zero.
TEPos TEBoxEnd(TEBox* box) {
    for (TEMarker* m = box->marker->later; m; m = m->later)
        if (m->box != box)
            return TEPos{m->run, m->offset};
    TELine* line = AsSeg(box)->Line();
    return line ? TEPos{StoryOf(line).end.run, StoryOf(line).end.offset} : TEBoxStart(box);
}

int16_t TELineAscent(TELine* line) {
    // The line is its own first segment, so its own value is the starting point and the loop
    // covers the rest. Ascents of 10, 14 and 9 give 14.
    int16_t a = line->ascent;
    for (TELineSeg* s = line->NextInLine(); s; s = s->NextInLine())
        a = std::max(a, s->ascent);
    return a;
}

int16_t TELineDescent(TELine* line) {
    int16_t d = line->descent;
    for (TELineSeg* s = line->NextInLine(); s; s = s->NextInLine())
        d = std::max(d, s->descent);
    return d;
}

// The first line counts as a paragraph start whatever precedes it. Later lines need a paragraph
// break just before them; other breaks and plain wraps do not count.
bool TELineStartsPara(TELine* line) {
    if (!TEBoxPrev(line))
        return true;
    TEPos p = TEBoxStart(line);
    return p.offset == 0 && p.run->prev && p.run->prev->brk == kTEBreakParagraph;
}

int TELineCount(const TEText& text) {
    int n = 0;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
        ++n;
    return n;
}

// ---- Geometry --------------------------------------------------------------------

TERect16 TELineRect(TELine* line) {
    TELineSeg* last = TELineLastSeg(line);
    // The left edge is 0, not the line's x, so the indent and bullet area belong to the rectangle.
    // The shift is subtracted, so a negative one moves text right: x 30, shift -10 and width 50
    // end at 90. With baseline 20, ascent 12 and descent 4 the rectangle runs from 8 to 24.
    return TERect16{0, static_cast<int16_t>(line->baseline - TELineAscent(line)),
                    static_cast<int16_t>(last->x - last->shift + last->width),
                    static_cast<int16_t>(line->baseline + TELineDescent(line))};
}

namespace {

// Whether a position lies in the line: from its start up to its end, the
// end included only for the text's last line.
bool InLine(TELine* line, const TEPos& pos) {
    TEPos start = TEBoxStart(line);
    if (TEPosCompare(pos, start) < 0)
        return false;
    TELine* next = TELineNext(line);
    if (!next)
        return true;
    return TEPosCompare(pos, TEBoxStart(next)) < 0;
}

// Finds the last segment that starts at or before pos, so a position on a boundary belongs to the
// later segment.
TELineSeg* SegOf(TELine* line, const TEPos& pos) {
    TELineSeg* s = line;
    for (TELineSeg* n = s->NextInLine(); n; n = n->NextInLine()) {
        if (TEPosCompare(pos, TEBoxStart(n)) < 0)
            break;
        s = n;
    }
    return s;
}

} // namespace

// Keeps the line's full height and narrows the sides to the character at pos. Positions outside
// the line collapse to zero width at its left or right text edge, which gives a caret a place to
// stand.
TERect16 TELinePosRect(TELine* line, const TEPos& pos) {
    TERect16 r = TELineRect(line);
    if (InLine(line, pos)) {
        TEEnv* env = CurrentEnv(line);
        int16_t left = 0, right = 0;
        if (env)
            TESegPosRect(*env, SegOf(line, pos), pos, &left, &right);
        r.left = left;
        r.right = right;
    } else if (TEPosCompare(pos, TEBoxStart(line)) < 0) {
        r.left = r.right = static_cast<int16_t>(line->x - line->shift);
    } else {
        TELineSeg* last = TELineLastSeg(line);
        r.left = r.right = static_cast<int16_t>(last->x - last->shift + last->width);
    }
    return r;
}

int16_t TELinePosX(TELine* line, const TEPos& pos) {
    return TELinePosRect(line, pos).left;
}

TERect16 TEPosCaretRect(const TEPos& pos) {
    TELine* line = TELineAt(pos);
    return line ? TELinePosRect(line, pos) : TERect16{};
}

int16_t TEPosCaretX(const TEPos& pos) {
    return TEPosCaretRect(pos).left;
}

int16_t TEPosCharWidth(TELine* line, const TEPos& pos) {
    if (!InLine(line, pos))
        return 0;
    TERect16 r = TELinePosRect(line, pos);
    return static_cast<int16_t>(r.right - r.left);
}

namespace {

int32_t PositionsIn(TELineSeg* seg) {
    return Distance(TEBoxStart(seg), TEBoxEnd(seg));
}

// The highest index a click may give within a line: its final break, or its
// end when it wraps without one.
int32_t LineMaxIndex(TELine* line) {
    TEStoryText& story = StoryOf(line);
    int32_t total = Distance(TEBoxStart(line), TEBoxEnd(TELineLastSeg(line)));
    TEPos end = TEBoxEnd(TELineLastSeg(line));
    // On the last line the place after the final character is a valid index, so nothing is held
    // back.
    if (end == TEPos{story.end.run, story.end.offset} && !TELineNext(line))
        return total;
    TEPos before = end;
    // One step back from the end lands at or past the run's length when the line closes with a
    // break. A line of 6 positions ending in a break then allows at most 5, which keeps the click
    // before the break; a wrapped line of 6 allows 6.
    if (total > 0 && TEPosStep(story, before, -1) && before.offset >= before.run->length)
        return total - 1;
    return total;
}

} // namespace

int32_t TELineIndexAtX(TELine* line, int16_t x) {
    TEEnv* env = CurrentEnv(line);
    // base counts the positions in the segments already passed, so an index within one segment
    // becomes an index within the line.
    int32_t base = 0;
    int32_t result = 0;
    for (TELineSeg* s = line; s; s = s->NextInLine()) {
        int16_t left = static_cast<int16_t>(s->x - s->shift);
        int16_t right = static_cast<int16_t>(left + s->width);
        int32_t count = PositionsIn(s);
        TELineSeg* next = s->NextInLine();
        if (x < left) {
            result = base;
            break;
        }
        // The last segment also takes everything to its right, so the loop cannot run out without
        // a result.
        if (x <= right || !next) {
            result = base + (env ? TESegIndexAtX(*env, s, x) : 0);
            break;
        }
        int16_t nextLeft = static_cast<int16_t>(next->x - next->shift);
        if (x < nextLeft) {
            // Between two segments: past the midpoint belongs to the later.
            result = 2 * x > right + nextLeft ? base + count : base + count - 1;
            break;
        }
        base += count;
    }
    return std::clamp<int32_t>(result, 0, LineMaxIndex(line));
}

TEPos TELinePosAtIndex(TELine* line, int32_t index) {
    TEPos p = TEBoxStart(line);
    TEPosStep(StoryOf(line), p, index);
    return p;
}

void TELinePosAtX(TELine* line, int16_t x, TETrackPos& out) {
    TEPos p = TELinePosAtIndex(line, TELineIndexAtX(line, x));
    out.run = p.run;
    out.offset = p.offset;
}

namespace {

bool HasBullet(TELine* line, TEAttrSet* out = nullptr) {
    TEEnv* env = CurrentEnv(line);
    if (!env || !TELineStartsPara(line))
        return false;
    TEAttrSet a = TEEnvEffective(*env, TEBoxStart(line).run->range->attrs);
    if (out)
        *out = a;
    std::u16string_view b = TEAttrString(a, kTEBulletString);
    return !b.empty() && b != u"\\0";
}

} // namespace

bool TEBulletHit(TELine* line, POINT point) {
    TEAttrSet a;
    if (!HasBullet(line, &a))
        return false;
    int32_t x0 = a.firstIndent;
    int32_t size = line->bulletIndent * 3 / 4;
    return point.x >= x0 && point.x <= x0 + size && point.y >= line->baseline - size &&
           point.y <= line->baseline;
}

bool TEBulletZone(TELine* line, int16_t x) {
    if (!HasBullet(line))
        return false;
    return x <= TELineTextX(line) - line->bulletIndent / 3;
}

int16_t TEBulletMark(TELine* line) {
    if (!TELineStartsPara(line))
        return 0;
    return static_cast<int16_t>((line->bulletIndent >> 1) * 3 / 4);
}

int16_t TELineTextX(TELine* line) {
    return line->x;
}

// ---- Drawing -----------------------------------------------------------------------

void TELineDraw(TEEnv& env, TELine* line) {
    TEFrame& frame = line->text->frame;
    TEAttrSet a;
    if (HasBullet(line, &a) && env.platform) {
        TEFontSelect(env, TEBoxStart(line).run->range->attrs);
        TEFrameSetTextPos(env, frame, line->x - line->shift - line->bulletIndent, line->baseline);
        TEDrawBullet(*env.platform, TEAttrString(a, kTEBulletString),
                     static_cast<int16_t>(a.bulletSize), static_cast<uint32_t>(a.bulletColor),
                     line->bulletNumber);
    }
    for (TELineSeg* s = line; s; s = s->NextInLine())
        TESegDraw(env, s, line->baseline, frame);
}

namespace {

TERect16 PageRect(TELine* line) {
    return TEFrameLineToPage(line->text->frame, TELineRect(line));
}

// What drawing the lines of an area may cover: along a path the text
// leaves the lines' rectangles for the path's bounds, widened by half the
// text's height for characters turned at its bends; turned text covers the
// area turned about the frame's anchor.
RECT DrawnArea(const TEFrame& frame, const TERect16& area) {
    RECT r{area.left, area.top, area.right, area.bottom};
    if (!frame.pathText && frame.angle) {
        const POINT a = TEFrameAnchorOf(frame.rect, frame.hAnchor, frame.vAnchor);
        const double turn = frame.angle / 572.9577952, c = std::cos(turn), s = std::sin(turn);
        for (POINT p : {POINT{area.left, area.top}, POINT{area.right, area.top},
                        POINT{area.left, area.bottom}, POINT{area.right, area.bottom}}) {
            const double dx = p.x - a.x, dy = p.y - a.y;
            const LONG x = a.x + std::lround(dx * c - dy * s), y = a.y + std::lround(dx * s + dy * c);
            r.left = std::min(r.left, x);
            r.right = std::max(r.right, x);
            r.top = std::max(r.top, y);
            r.bottom = std::min(r.bottom, y);
        }
        return r;
    }
    if (!frame.pathText)
        return r;
    const int16_t height = static_cast<int16_t>(std::max(0, frame.rect.top - frame.rect.bottom));
    RECT p = TEPathBounds(*static_cast<const TEPathText*>(frame.pathText), height);
    const LONG margin = height / 2;
    r.left = std::min(r.left, p.left - margin);
    r.right = std::max(r.right, p.right + margin);
    r.top = std::max(r.top, p.top + margin);
    r.bottom = std::min(r.bottom, p.bottom - margin);
    return r;
}

bool AreaOverlaps(const TEFrame& frame, const TERect16& r) {
    for (const TEFrameArea* a = frame.areas.next; a != &frame.areas; a = a->next)
        if (a->rect.top > r.bottom && a->rect.bottom < r.top)
            return true;
    return false;
}

// Whether the lines TELinePaint draws for `area` from `line` on are only
// glyphs: glyphs land on whole pixels wherever the target's origin is, while
// bullet markers and text along a path are shapes placed at fractions of a
// pixel, whose edges may round differently on another origin.
bool OnlyGlyphs(const TEFrame& frame, TELine* line, const TERect16& area) {
    if (frame.pathText)
        return false;
    for (TELine* l = line; l; l = TELineNext(l)) {
        if (l != line && PageRect(l).top <= area.bottom)
            break;
        if (HasBullet(l))
            return false;
    }
    return true;
}

} // namespace

void TELinePaint(TEEnv& env, TELine* line) {
    TEFrame& frame = line->text->frame;
    bool once = !(frame.flags & kTEFramePainted);
    TERect16 abs = PageRect(line);
    while (once || AreaOverlaps(frame, abs)) {
        TERect16 area = frame.rect;
        if (once) {
            once = false;
            while (!TEListIsEmpty(frame.areas)) {
                TEFrameArea* a = frame.areas.next;
                TEListUnlink(*a);
                TEFreeRecord(a);
            }
        } else {
            TEFrameClearAbove(env, frame, abs.top);
            if (TEListIsEmpty(frame.areas))
                break;
            TEFrameArea* first = frame.areas.next;
            area = first->rect;
            for (TEFrameArea* b = first->next; b != &frame.areas && b->rect.top >= area.bottom;) {
                TEFrameArea* next = b->next;
                area.bottom = std::min(area.bottom, b->rect.bottom);
                TEListUnlink(*b);
                TEFreeRecord(b);
                b = next;
            }
            TEListUnlink(*first);
            TEFreeRecord(first);
        }
        area.left = frame.rect.left;
        area.right = frame.rect.right;
        if (env.platform)
            env.offscreen =
                TEOffscreenBegin(*env.platform, env.erase, env.offscreen, DrawnArea(frame, area),
                                 frame.backColor,
                                 env.erase && env.eraseRestoresScreen &&
                                     OnlyGlyphs(frame, line, area));
        TEEnvInvalidateMetrics(env);
        for (TELine* l = line; l; l = TELineNext(l)) {
            TERect16 r = PageRect(l);
            if (r.top <= area.bottom && l != line)
                break;
            TELineDraw(env, l);
            l->flags |= kTEBoxDrawn;
        }
        if (env.platform && env.offscreen)
            TEOffscreenEnd(*env.platform, env.offscreen);
        TEEnvInvalidateMetrics(env);
    }
    line->flags |= kTEBoxDrawn;
}

void TELineInvalidateRect(TEEnv& env, TELine* line) {
    TEFrameAddArea(env, line->text->frame, PageRect(line));
    line->flags &= static_cast<uint8_t>(~kTEBoxDrawn);
}

void TESpanRedraw(TEEnv& env, const TEPos& from, const TEPos& to) {
    TELine* first = TELineAt(from);
    TELine* last = TELineAt(to);
    if (!first || !last)
        return;
    for (TELine* l = first; l; l = TELineNext(l)) {
        TERect16 r = TELineRect(l);
        int16_t x1 = l == first ? TELinePosX(l, from) : static_cast<int16_t>(l->x - l->shift);
        int16_t x2 = l == last ? TELinePosX(l, to) : r.right;
        TEFrameInvertPart(env, l->text->frame, r, x1, x2);
        if (l == last)
            break;
    }
}

uint32_t TELineDrawRecords(TEEnv& env, TELine* line, POINT origin, uint8_t** cursor) {
    TEAttrSet a;
    bool bullet = HasBullet(line, &a);
    if (!bullet)
        a = TEEnvEffective(env, TEBoxStart(line).run->range->attrs);
    uint32_t bytes = 50;
    if (cursor && *cursor) {
        uint8_t* p = *cursor;
        auto put16 = [](uint8_t* at, int32_t v) {
            at[0] = static_cast<uint8_t>(v);
            at[1] = static_cast<uint8_t>(v >> 8);
        };
        auto put32 = [](uint8_t* at, int32_t v) {
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        };
        std::fill(p, p + 50, uint8_t{0});
        put32(p, 2);
        put16(p + 4, origin.y - line->baseline);
        if (bullet) {
            std::u16string_view b = TEAttrString(a, kTEBulletString);
            char native[8] = {};
            TEToNative(native, sizeof native, b.data(), std::min<size_t>(b.size(), 3));
            std::copy(native, native + 3, p + 6);
            put16(p + 9, origin.x + line->x - line->bulletIndent - line->shift);
            std::u16string_view face = TEAttrString(a, kTEFontName);
            char name[33] = {};
            TEToNative(name, sizeof name, face.data(), face.size());
            std::copy(name, name + 32, p + 11);
            put16(p + 43, a.fontSize);
            p[45] = a.fontEmphasis;
            put32(p + 46, a.bulletColor);
        }
        *cursor = p + 50;
    }
    for (TELineSeg* s = line; s; s = s->NextInLine())
        bytes += TESegDrawRecords(env, s, origin, line->baseline, cursor);
    return bytes;
}

// ---- The pass over all lines ------------------------------------------------------

namespace {

int16_t NaturalRight(TELine* line) {
    TELineSeg* last = TELineLastSeg(line);
    if (line->flags & (kTEBoxAlignRight | kTEBoxAlignCentre))
        return static_cast<int16_t>(last->x + last->width);
    return TELineRect(line).right;
}

} // namespace

int16_t TETextWidth(TEText& text) {
    if (text.minWidth)
        return text.minWidth;
    int16_t w = 0;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
        w = std::max(w, NaturalRight(l));
    return w;
}

int16_t TETextHeight(TEText& text) {
    int32_t y = 0;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
        if (l->baseline != kTEUnlimited)
            y = l->baseline + TELineDescent(l);
    return static_cast<int16_t>(std::clamp<int32_t>(y, 0, kTEUnlimited));
}

void TETextInvalidateLines(TEText& text) {
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
        l->Invalidate();
}

void TETextPlaceLines(TEEnv& env, TEText& text) {
    int32_t y = 0;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l)) {
        int32_t baseline = y + TELineAscent(l) + l->spaceAbove;
        if (baseline < 0 || baseline > kTEUnlimited)
            baseline = kTEUnlimited;
        if (baseline != l->baseline) {
            if (l->flags & kTEBoxDrawn)
                TELineInvalidateRect(env, l);
            l->baseline = static_cast<int16_t>(baseline);
            TELineInvalidateRect(env, l);
        }
        y = baseline + TELineDescent(l);
        if (y < 0 || y > kTEUnlimited)
            y = kTEUnlimited;
    }
}

void TETextRealign(TEEnv& env, TEText& text, int16_t oldWidth) {
    int16_t width = TETextWidth(text);
    bool changed = width != oldWidth;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l)) {
        uint8_t align = l->flags & (kTEBoxAlignRight | kTEBoxAlignCentre);
        if (!align)
            continue;
        if (l->flags & kTEBoxDrawn) {
            if (!changed)
                continue;
            TELineInvalidateRect(env, l);
        }
        TELineSeg* s = TELineLastSeg(l);
        int32_t over = s->width + s->x - width;
        s->shift = static_cast<int16_t>((align & kTEBoxAlignRight) ? over : over >> 1);
        TELineInvalidateRect(env, l);
    }
}

int TETextLayoutLines(TEEnv& env, TEText& text) {
    TEEnterText(env, text);
    int16_t oldWidth = TEFrameGetWidth(text.frame);
    int n = 0;
    bool align = false;
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l)) {
        n += TELineLayout(env, l);
        if (l->flags & (kTEBoxAlignRight | kTEBoxAlignCentre))
            align = true;
    }
    TETextPlaceLines(env, text);
    if (align)
        TETextRealign(env, text, oldWidth);
    text.flags |= kTETextLayoutValid;
    TEFrameQueueWidth(env, text.frame, TETextWidth(text));
    TEFrameQueueHeight(env, text.frame, TETextHeight(text));
    TEEnvInvalidateMetrics(env);
    return n;
}

int16_t TETextPaintLines(TEEnv& env, TEText& text, bool fullRedraw) {
    TEEnterText(env, text);
    int16_t result = TEFrameApplyChanges(env, text, fullRedraw);
    TEFrame& frame = text.frame;
    bool first = !(frame.flags & kTEFramePainted);
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l)) {
        if (first || !(l->flags & kTEBoxDrawn) || AreaOverlaps(frame, PageRect(l))) {
            TELinePaint(env, l);
            frame.flags |= kTEFramePainted;
            first = false;
        }
    }
    // The frame was marked painted only to stop the first pass repeating.
    TEFrameFinishPaint(env, frame);
    return result;
}
