// Segment text: tab stops, prohibition sets, position widths with the
// justified word spaces, hit positions, drawing and draw records.
#include "segment_text.h"

#include "attribute_text_form.h"
#include "shell/code_page_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---- Tab stops ----------------------------------------------------------------

void TETabStateInit(TETabState& state, std::u16string_view text, int16_t limit) {
    state = TETabState{};
    state.text = text;
    state.limit = limit;
    // Bars at the front are skipped, so next rests on the first item that has text, or at the end
    // when the text holds nothing but bars.
    while (state.next < text.size() && text[state.next] == u'|')
        ++state.next;
}

namespace {

// Rewinds to the first item and forgets the chosen stop, but keeps text and limit. TETabNextStop
// calls it before giving up and whenever it has to search again from the left.
void Reset(TETabState& s) {
    s.chosen = false;
    s.pos = 0;
    s.align = 1;
    s.next = 0;
    while (s.next < s.text.size() && s.text[s.next] == u'|')
        ++s.next;
}

// Reads only the letter right after the first comma, in either case: "96,D" gives 4, while "96" or
// "96," gives 1.
int32_t AlignOf(std::u16string_view item) {
    size_t comma = item.find(u',');
    if (comma == std::u16string_view::npos || comma + 1 >= item.size())
        return 1;
    switch (item[comma + 1]) {
    case u'C':
    case u'c':
        return 0;
    case u'D':
    case u'd':
        return 4;
    case u'R':
    case u'r':
        return 2;
    default:
        return 1;
    }
}

} // namespace

// Returns 1 with the stop in s.pos and s.align, or 0 when there is none, in which case the state
// is back at its start in all cases but the empty text. The state remembers the last stop, so a
// caller moving rightwards continues from there instead of walking the list again.
int TETabNextStop(TETabState& s, int16_t x, int strictlyAfter) {
    if (s.text.empty())
        return 0;
    if (x > s.limit) {
        Reset(s);
        return 0;
    }
    // When x sits exactly on the stop already chosen, that stop is the answer again and next must
    // not move on.
    if (!strictlyAfter && s.chosen && x == s.pos)
        return 1;
    // Distances add up from the left, so an x before the last stop can only be found by starting
    // over.
    if (x < s.pos || !s.chosen) {
        Reset(s);
    }
    int32_t pos = s.pos;
    for (;;) {
        if (s.next >= s.text.size()) {
            Reset(s);
            return 0;
        }
        size_t bar = s.text.find(u'|', s.next);
        size_t itemEnd = bar == std::u16string_view::npos ? s.text.size() : bar;
        std::u16string_view item = s.text.substr(s.next, itemEnd - s.next);
        int32_t distance = TEStrWAtol(item);
        // A bar that ends the text marks the item before it as repeating. With items 10 and 20 in
        // "10\|20\|" the stops are 10, 30, 50 and so on.
        bool finalBar = bar != std::u16string_view::npos && bar + 1 == s.text.size();
        if (finalBar && distance <= 0) {
            // A repeated distance that does not advance ends the stops.
            Reset(s);
            return 0;
        }
        if (finalBar) {
            // The repeated distance steps to the first stop past x at once:
            // a small distance would otherwise take a pass per step.
            const int64_t need = int64_t(x) - pos + (strictlyAfter ? 1 : 0);
            // Rounds up to whole steps, and takes at least one. In the example above, x = 95 with
            // strictlyAfter set and pos = 10 needs 86, so (86 + 19) / 20 = 5 steps lead to 110.
            // The distance is above zero here, so the division is defined.
            const int64_t steps = need <= distance ? 1 : (need + distance - 1) / distance;
            // The cap of limit + 1 is enough for the next test to reject the stop, and it keeps
            // the 64-bit result within int32_t.
            pos = int32_t(std::min<int64_t>(pos + steps * distance, int64_t(s.limit) + 1));
        } else {
            // Damaged stops may hold any distance: the sum saturates.
            pos = int32_t(std::clamp<int64_t>(int64_t(pos) + distance, INT32_MIN, INT32_MAX));
        }
        if (pos > s.limit) {
            Reset(s);
            return 0;
        }
        size_t after = bar == std::u16string_view::npos ? s.text.size()
                       : finalBar                       ? s.next
                                                        : bar + 1;
        // For a repeating item next stays where it is, so the following call steps by the same
        // distance again. After a last item without a bar it goes to the end, and the next search
        // past that stop finds nothing.
        s.next = after;
        if (pos > x || (pos == x && !strictlyAfter)) {
            // The cast loses nothing: pos is at least x and at most limit, both 16-bit values.
            s.pos = static_cast<int16_t>(pos);
            s.align = AlignOf(item);
            s.chosen = true;
            return 1;
        }
    }
}

// ---- Prohibition sets ---------------------------------------------------------

namespace {

// The set ends at its zero unit, so a zero c is turned away first. A null set contains nothing.
bool InSet(const char16_t* set, char16_t c) {
    if (!set || !c)
        return false;
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

} // namespace

bool TEKinsokuNoStart(char16_t c) {
    return InSet(TEGetKinsokuBegin(), c);
}

bool TEKinsokuNoEnd(char16_t c) {
    return InSet(TEGetKinsokuEnd(), c);
}

// ---- Widths ----------------------------------------------------------------------

namespace {

// One position of a segment. A break has brk set, the run's break unit in unit and a natural width
// that stays 0; range tells which font to select for measuring or drawing.
struct SegUnit {
    char16_t unit;
    bool brk;
    const TEAttrRange* range;
    int16_t natural;
};

TEStoryText& StoryOf(TELineSeg* seg) {
    return seg->Line()->text->story->text;
}

// Natural widths of out[from..) in the font selected now, measured a
// stretch between breaks at a time: the port finds its width table once
// a stretch, not once a character.
void MeasureNatural(TEEnv& env, std::vector<SegUnit>& out, size_t from) {
    // Without a platform the natural widths stay at the 0 they were gathered with.
    if (!env.platform)
        return;
    static thread_local std::vector<char16_t> units;
    static thread_local std::vector<int16_t> widths;
    for (size_t i = from; i < out.size();) {
        if (out[i].brk) {
            ++i;
            continue;
        }
        size_t j = i;
        // The stretch stops at 0xFFFF units because the count is passed as a uint16_t; a longer
        // one continues in the next pass.
        while (j < out.size() && !out[j].brk && j - i < 0xFFFF)
            ++j;
        units.resize(j - i);
        widths.assign(j - i, 0);
        for (size_t k = i; k < j; ++k)
            units[k - i] = out[k].unit;
        TECharWidths(*env.platform, units.data(), static_cast<uint16_t>(j - i), widths.data());
        // Negative widths are raised to 0, so a natural width never moves the position backwards.
        for (size_t k = i; k < j; ++k)
            out[k].natural = std::max<int16_t>(widths[k - i], 0);
        i = j;
    }
}

// The range whose font the port has, within one segment's work: gathering,
// spacing and drawing each select the fonts of the same ranges in turn.
struct FontInUse {
    // Ranges are compared by address, so this holds only while nothing else selects a font on the
    // port. Use a new one for each segment's work and pass the same one to all its steps.
    const TEAttrRange* range = nullptr;
    void select(TEEnv& env, const TEAttrRange* r) {
        if (r == range)
            return;
        TEFontSelect(env, r->attrs);
        range = r;
    }
};

// The units of the segment's positions, with their natural widths.
bool Collect(TEEnv& env, TELineSeg* seg, std::vector<SegUnit>& out, FontInUse& font) {
    out.clear();
    TELine* line = seg->Line();
    if (!line)
        return false;
    TEStoryText& story = StoryOf(seg);
    TEPos p = TEBoxStart(seg);
    TEPos end = TEBoxEnd(seg);
    const TEAttrRange* range = nullptr;
    size_t measured = 0;
    static thread_local std::vector<char16_t> read;
    while (!(p == end)) {
        if (p.run->range != range) {
            // Units gathered so far must be measured before the font changes, since MeasureNatural
            // uses whatever font is selected. The last range is measured after the loop for the
            // same reason.
            MeasureNatural(env, out, measured);
            measured = out.size();
            range = p.run->range;
            font.select(env, range);
        }
        // An offset at or past the run's length is the position of its break, which counts as one
        // unit so that indexes match positions.
        if (p.offset >= p.run->length) {
            out.push_back(SegUnit{p.run->brk, true, range, 0});
            if (!TEPosStep(story, p, 1) || out.size() > 0xFFFF)
                break;
            continue;
        }
        // The rest of the run's units (or up to the end within it) in one read.
        uint32_t stop = end.run == p.run && end.offset > p.offset ? end.offset : p.run->length;
        // At the top of the loop out holds at most 0xFFFF units, so there is room for at least one
        // more and the loop always advances. The total cannot pass 0x10000.
        uint32_t n = std::min<uint32_t>(stop - p.offset, uint32_t(0x10000 - out.size()));
        read.resize(n);
        TEStoreRead(story.store, read.data(), p.run->start + p.offset, n);
        for (char16_t u : read)
            out.push_back(SegUnit{u, false, range, 0});
        if (!TEPosStep(story, p, int32_t(n)) || out.size() > 0xFFFF)
            break;
    }
    MeasureNatural(env, out, measured);
    return true;
}

bool IsDbcs(char16_t u) {
    return u >= 0x80 && IntlIsDoubleByte(u);
}

// The space width of each unit's font, by range.
struct SpaceInfo {
    char16_t brk;
    int16_t width;
};

SpaceInfo SpaceOf(TEEnv& env, const TEAttrRange* range, FontInUse& font) {
    // The font is selected first so that the metrics read next belong to this range. The unit
    // treated as a space is taken from them too, not assumed to be 32.
    font.select(env, range);
    const TEMetricsCache& m = TEEnvMetrics(env);
    return SpaceInfo{static_cast<char16_t>(m.defaultChar), m.width};
}

// Fills w, which must have room for one width per unit. It starts from the natural widths and then
// takes one of two ways: text with double-byte units and a nonzero spaceTarget spreads the slack
// over the gaps between items, and all other text adjusts only its spaces.
void ComputeWidths(TEEnv& env, TELineSeg* seg, const std::vector<SegUnit>& units, int16_t* w,
                   FontInUse& font) {
    size_t n = units.size();
    for (size_t i = 0; i < n; ++i)
        w[i] = units[i].natural;
    if (!n)
        return;
    bool dbcs = std::any_of(units.begin(), units.end(),
                            [](const SegUnit& s) { return !s.brk && IsDbcs(s.unit); });
    if (dbcs && seg->spaceTarget != 0) {
        SpaceInfo sp = SpaceOf(env, units[0].range, font);
        // An item is one double-byte unit, a run of other units without spaces, or a space that
        // does not directly follow such a run. In "ab" followed by two spaces, the items end at
        // the b and at the second space.
        std::vector<size_t> itemEnds; // index of each item's last unit
        for (size_t i = 0; i < n; ++i) {
            const SegUnit& s = units[i];
            if (s.brk)
                continue;
            if (IsDbcs(s.unit)) {
                itemEnds.push_back(i);
            } else if (s.unit != sp.brk) {
                bool runEnds = i + 1 >= n || units[i + 1].brk || IsDbcs(units[i + 1].unit) ||
                               units[i + 1].unit == sp.brk;
                if (runEnds)
                    itemEnds.push_back(i);
            } else {
                bool afterRun = i > 0 && !units[i - 1].brk && !IsDbcs(units[i - 1].unit) &&
                                units[i - 1].unit != sp.brk;
                if (!afterRun)
                    itemEnds.push_back(i);
            }
        }
        if (itemEnds.size() > 1) {
            int32_t extra = seg->spaceTarget - seg->spaceWidth;
            int32_t gaps = static_cast<int32_t>(itemEnds.size()) - 1;
            // The last item gets nothing, and the last gap takes the remainder so that the sum is
            // exact. Four items with 11 extra have three gaps, which get 3, 3 and 5; with -11 they
            // get -3, -3 and -5.
            int32_t q = extra / gaps, r = extra % gaps;
            for (int32_t k = 0; k < gaps; ++k)
                w[itemEnds[k]] = static_cast<int16_t>(w[itemEnds[k]] + q + (k == gaps - 1 ? r : 0));
        }
        return;
    }
    // D and K are the natural and wanted space widths still to be given out. Both shrink as spaces
    // are handled, so rounding losses pass on to later spaces instead of adding up.
    int32_t D = seg->spaceWidth, K = seg->spaceTarget;
    bool justified = K != D;
    const TEAttrRange* range = nullptr;
    SpaceInfo cur{32, 0};
    int16_t before = -1; // the space width of the font before the spaces
    for (size_t i = 0; i < n;) {
        const SegUnit& s = units[i];
        if (s.range != range) {
            range = s.range;
            cur = SpaceOf(env, range, font);
        }
        if (s.brk || s.unit != cur.brk) {
            if (!s.brk)
                before = cur.width;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && !units[j].brk && units[j].unit == cur.brk && units[j].range == range)
            ++j;
        // Where the font changes at a space, its width is the mean of both fonts' spaces, rounded
        // down: 6 and 9 give 7. With no text before it, the current font's width is used alone.
        int16_t avg = static_cast<int16_t>(before < 0 ? cur.width : (before + cur.width) / 2);
        // Only a lone space with a non-break unit on either side is stretched. Longer rows of
        // spaces in one range, and spaces at an edge or beside a break, keep the mean width.
        bool between = j - i == 1 && i > 0 && !units[i - 1].brk && j < n && !units[j].brk;
        for (size_t k = i; k < j; ++k) {
            int32_t give = avg;
            if (between && justified && D > 0) {
                // With three spaces of 5, D = 15 and K = 20, the first gets 5 + 5 * 5 / 15 = 6,
                // leaving 10 and 14; the second gets 7, leaving 5 and 7; the third gets 7.
                // Together they make exactly 20. The test for D > 0 keeps the division defined.
                give = avg + static_cast<int32_t>(avg) * (K - D) / D;
                D -= avg;
                K -= give;
            }
            w[k] = static_cast<int16_t>(give);
        }
        i = j;
    }
}

} // namespace

// Returns one width per position, breaks included, in scratch slot 3, with the matching units in
// slot 2. The result is null if the segment has no line or scratch is refused, and count is then
// left untouched.
const int16_t* TESegWidths(TEEnv& env, TELineSeg* seg, int32_t* count) {
    static thread_local std::vector<SegUnit> units;
    FontInUse font;
    if (!Collect(env, seg, units, font))
        return nullptr;
    // One element more than needed is requested, so an empty segment still asks for a nonzero
    // size. Both element types take two bytes.
    auto* chars =
        static_cast<char16_t*>(TEGetScratch(env, 2, static_cast<uint32_t>(units.size() + 1) * 2));
    auto* widths =
        static_cast<int16_t*>(TEGetScratch(env, 3, static_cast<uint32_t>(units.size() + 1) * 2));
    if (!chars || !widths)
        return nullptr;
    for (size_t i = 0; i < units.size(); ++i)
        chars[i] = units[i].unit;
    ComputeWidths(env, seg, units, widths, font);
    if (count)
        *count = static_cast<int32_t>(units.size());
    return widths;
}

// Finds the position nearest to x. An x left of the text gives 0, as does a failure to get the
// widths.
int32_t TESegIndexAtX(TEEnv& env, TELineSeg* seg, int16_t x) {
    int32_t n = 0;
    const int16_t* w = TESegWidths(env, seg, &n);
    if (!w)
        return 0;
    int32_t rel = x - seg->x + seg->shift;
    int32_t i = 0;
    while (i < n && rel > w[i]) {
        rel -= w[i];
        ++i;
    }
    // Past the middle of a unit the hit belongs to its far side; exactly the middle stays on the
    // near side. With widths 10 and 10, a distance of 15 gives 1 and 16 gives 2.
    if (i < n && 2 * rel > w[i])
        ++i;
    return i;
}

void TESegPosRect(TEEnv& env, TELineSeg* seg, const TEPos& pos, int16_t* left, int16_t* right) {
    int16_t segRight = static_cast<int16_t>(seg->x - seg->shift + seg->width);
    // The end position has no unit of its own, so it becomes an empty span at the right edge,
    // without measuring.
    if (pos == TEBoxEnd(seg)) {
        *left = *right = segRight;
        return;
    }
    int32_t n = 0;
    const int16_t* w = TESegWidths(env, seg, &n);
    if (!w) {
        *left = *right = 0;
        return;
    }
    // Turns the position into an index into the widths: the distance between the two runs,
    // corrected by the offsets within them. An index outside the widths yields an empty span at
    // the nearer end of the summed widths.
    int32_t index =
        TERunDistance(pos.run, TEBoxStart(seg).run) + pos.offset - TEBoxStart(seg).offset;
    int32_t x = seg->x - seg->shift;
    for (int32_t i = 0; i < index && i < n; ++i)
        x += w[i];
    *left = static_cast<int16_t>(x);
    *right = static_cast<int16_t>(x + (index >= 0 && index < n ? w[index] : 0));
}

// ---- Drawing -----------------------------------------------------------------------

void TESegDraw(TEEnv& env, TELineSeg* seg, int16_t baseline, const TEFrame& frame) {
    if (!env.platform)
        return;
    // Kept between segments: a page draws thousands of them.
    static thread_local std::vector<SegUnit> units;
    static thread_local std::vector<int16_t> w;
    static thread_local std::u16string run;
    FontInUse font;
    if (!Collect(env, seg, units, font) || units.empty())
        return;
    // ComputeWidths writes through a bare pointer, so the buffer is sized first.
    w.resize(units.size());
    ComputeWidths(env, seg, units, w.data(), font);
    const TEPlatformInfo& p = *env.platform;
    // Along a path the segment's x is a distance along it: the runs start
    // that far on, and the segment's width is the slack of its start factor.
    TEPathHandle path;
    // If no path object comes back, the text is drawn on the straight baseline instead. The handle
    // must live until the last flush, which uses it.
    if (frame.pathText)
        path = TEPathCreate(p, *static_cast<const TEPathText*>(frame.pathText));
    if (path) {
        TEFrameSetTextPos(env, frame, 0, baseline);
        TEAddTextAdvance(p, seg->x - seg->shift);
    } else {
        TEFrameSetTextPos(env, frame, seg->x - seg->shift, baseline);
    }
    // The string is kept between calls, so what an earlier segment left in it has to go.
    run.clear();
    // The run's natural widths, measured in its font and DC just now.
    int32_t runWidth = 0;
    const TEAttrRange* range = nullptr;
    // Sends out the units collected so far as one piece in the font selected now. It therefore has
    // to run before a font change or a separate advance, and once more after the loop.
    auto flush = [&] {
        if (!run.empty() && path)
            TEPathTextOut(p, run.data(), static_cast<uint16_t>(run.size()), path.get(), seg->width);
        else if (!run.empty())
            TETextOutMeasured(p, run.data(), static_cast<uint16_t>(run.size()), runWidth);
        run.clear();
        runWidth = 0;
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const SegUnit& s = units[i];
        // Nothing from the first break onwards is drawn.
        if (s.brk)
            break;
        if (s.range != range) {
            flush();
            range = s.range;
            font.select(env, range);
        }
        if (w[i] != s.natural) {
            flush();
            TEAddTextAdvance(p, w[i]);
            continue;
        }
        run += s.unit;
        runWidth += s.natural;
        // Keeps the length well within the uint16_t that the output calls take.
        if (run.size() >= 0x7FFF)
            flush();
    }
    flush();
}

uint32_t TESegDrawRecords(TEEnv& env, TELineSeg* seg, POINT origin, int16_t, uint8_t** cursor) {
    std::vector<SegUnit> units;
    FontInUse font;
    // A segment with nothing before its first break produces no records: the result is 0 and the
    // cursor does not move.
    if (!Collect(env, seg, units, font) || units.empty() || units[0].brk)
        return 0;
    std::vector<int16_t> w(units.size());
    ComputeWidths(env, seg, units, w.data(), font);
    // With a null cursor, or one that points to null, nothing is written but the same byte count
    // is returned, so a caller can size its buffer first.
    bool write = cursor && *cursor;
    // Both helpers store the low byte first, whatever the machine's own order: 0x0102 becomes 02
    // 01. Higher bits that do not fit are dropped.
    auto put16 = [](uint8_t* at, int32_t v) {
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    int32_t left = seg->x - seg->shift;
    if (write) {
        uint8_t* p = *cursor;
        put32(p, 3);
        put16(p + 4, origin.x + left);
        put16(p + 6, origin.x + seg->x);
        put16(p + 8, seg->width);
        *cursor = p + 10;
    }
    // The total is 10 bytes for the head plus 49 and the text bytes for each record. Two ranges
    // with 5 and 3 single-byte units make 10 + 54 + 52 = 116.
    uint32_t bytes = 10;
    int32_t x = left;
    uint8_t* record = nullptr;
    uint32_t textBytes = 0;
    const TEAttrRange* range = nullptr;
    // The text length is known only once the range ends, so it is filled in afterwards at offset
    // 45 of the record. The byte count grows in the sizing pass as well, where record is null.
    auto close = [&] {
        if (record)
            put32(record + 45, textBytes);
        bytes += 49 + textBytes;
        record = nullptr;
        textBytes = 0;
    };
    bool open = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const SegUnit& s = units[i];
        if (s.brk)
            break;
        // Each change of range starts a new record. The open flag marks the first one, since range
        // has no meaning before it.
        if (!open || s.range != range) {
            if (open)
                close();
            open = true;
            range = s.range;
            if (write) {
                TEAttrSet a = TEEnvEffective(env, range->attrs);
                record = *cursor;
                std::fill(record, record + 49, uint8_t{0});
                put32(record, 4);
                put16(record + 4, origin.x + x);
                std::u16string_view face = TEAttrString(a, kTEFontName);
                // The buffer is zeroed and one byte longer than the 32-byte field copied from it,
                // so a short name leaves zeros behind it.
                char name[33] = {};
                TEToNative(name, sizeof name, face.data(), face.size());
                std::memcpy(record + 6, name, 32);
                put16(record + 38, a.fontSize);
                record[40] = a.fontEmphasis;
                put32(record + 41, static_cast<uint32_t>(a.fontColor));
                *cursor = record + 49;
            }
        }
        char native[4] = {};
        // One unit can become several native bytes, so the text length counts bytes and not units.
        size_t n = TEToNative(native, sizeof native, &s.unit, 1);
        if (write) {
            std::memcpy(*cursor, native, n);
            *cursor += n;
        }
        textBytes += static_cast<uint32_t>(n);
        // Adding the adjusted width rather than the natural one makes the next record start where
        // justification puts it.
        x += w[i];
    }
    if (open)
        close();
    return bytes;
}
