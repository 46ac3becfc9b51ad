// Laying out one line: start and limits, bullet and number, the segment
// loop over tab stops, word measurement with the prohibition sets, the
// end-of-line rules, alignment, leading and the next line.
#include "line_layout.h"

#include "segment_text.h"
#include "shell/code_page_record.h"

#include <algorithm>

namespace {

// Breaks a text into lines, one call of TELineLayout for each line. The call works out the left
// edge and the room, then fills segments from tab stop to tab stop, word by word, with a
// TELineState that carries the position, the stop and the room left. After that it settles where
// the line ends, its height and the line that follows, reusing boxes already in the story where it
// can. Box flags record what is still valid, so a line marked laid out is skipped. Lines depend on
// those above for bullet numbers and indents, so they must be laid out from the top down.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// At this offset the position stands on the run's break and not on a unit, so it is tested before
// a unit is read.
bool AtBreak(const TEPos& p) {
    return p.offset >= p.run->length;
}

bool AfterTab(const TEPos& p) {
    return p.offset == 0 && p.run->prev && p.run->prev->brk == kTEBreakTab;
}

// Decides where words may part: single-byte units hold together, while a double-byte unit normally
// allows a break before it. Units below 0x80 need no lookup.
bool IsSingleByte(char16_t u) {
    return u < 0x80 || !IntlIsDoubleByte(u);
}

TEStoryText& StoryOf(TEText* text) {
    return text->story->text;
}

TEPos EndOf(TEStoryText& story) {
    return TEPos{story.end.run, story.end.offset};
}

// The box of kind `kind` that begins exactly at a position.
TELineSeg* BoxExactlyAt(const TEPos& at, int kind) {
    // The chain runs backward from the run's last marker and on into earlier runs, so the run is
    // checked at each step. Several markers may share an offset; one counts only when its box
    // points back to it and has the kind asked for.
    TEMarker* m = at.run->markerHead;
    while (m && m->run == at.run && m->offset > at.offset)
        m = m->earlier;
    for (; m && m->run == at.run && m->offset == at.offset; m = m->earlier) {
        auto* box = static_cast<TELineSeg*>(m->box);
        if (box && box->marker == m && box->Kind() == kind)
            return box;
    }
    return nullptr;
}

// Selects the font of the range at p when it is not the one selected.
void FollowRange(TEEnv& env, TEMeasure& m, const TEPos& p) {
    if (p.run->range == m.range)
        return;
    m.range = p.run->range;
    TEFontSelect(env, m.range->attrs);
    // Tells TEMeasureWord that there are new heights to report, even when no word follows.
    m.fontChanged = 1;
    const TEMetricsCache& mt = TEEnvMetrics(env);
    m.ascent = std::max(m.ascent, mt.ascent);
    m.descent = std::max(m.descent, mt.descent);
}

int16_t UnitWidth(TEEnv& env, char16_t u) {
    int16_t w = 0;
    if (env.platform)
        TECharWidths(*env.platform, &u, 1, &w);
    // Without a platform the width is 0, and a negative width is raised to 0, so adding a unit
    // never makes a word narrower.
    return std::max<int16_t>(w, 0);
}

// Walks back over the paragraph starts above: deeper levels are passed over, the same level gives
// its number plus one, and a shallower level ends the search with the style's start number. For
// levels 1, 2, 2, 1 with the first numbered 1, the last one skips both level 2 paragraphs and gets
// 2. The paragraphs above must already have their numbers.
uint16_t BulletNumberOf(TELine* line, const TEAttrSet& a) {
    int level = TEParaLevel(line);
    int32_t number = a.bulletStartNumber;
    for (TELine* p = TELinePrev(line); p; p = TELinePrev(p)) {
        if (!TELineStartsPara(p))
            continue;
        int lv = TEParaLevel(p);
        if (lv > level)
            continue;
        if (lv == level)
            number = p->bulletNumber + 1;
        break;
    }
    return static_cast<uint16_t>(number);
}

bool Numbered(const TEAttrSet& a) {
    return a.bulletString[0] == u'N';
}

} // namespace

// The level is the low four bits of the sixth character of the style's name, so the digit 3 (0x33)
// gives 3. A missing, unnamed or short-named style, or one from another sheet, counts as level 1.
int TEParaLevel(TELine* line) {
    const TEStyle* style = TEBoxStart(line).run->range->attrs.style;
    if (!style || !style->named || style->sheet != &line->text->story->sheet ||
        style->name.size() < 6)
        return 1;
    return style->name[5] & 0xF;
}

// ---- Measuring words --------------------------------------------------------

int TEMeasureInit(TEEnv& env, TEMeasure& m, const TELineState& state, int32_t decimal,
                  int32_t ragged, int16_t room, int16_t full) {
    m = TEMeasure{};
    m.pos = state.pos;
    m.decimal = decimal;
    m.ragged = ragged;
    m.text = state.text;
    m.noCut = state.text && state.text->wordWrap == 0 ? 1 : 0;
    m.stretchPercent = state.stretchPercent;
    m.shrinkPercent = state.shrinkPercent;
    // A null range makes FollowRange select the font whatever was selected before, and so sets
    // fontChanged for the first word.
    m.range = nullptr;
    FollowRange(env, m, m.pos);
    return TEMeasureWord(env, m, room, full);
}

// Measures the next word and the spaces after it, and moves the position past both. Answers 0 at a
// break with nothing left to report, 2 when the word was cut to fit, and 1 otherwise. Heights stay
// 0 when the font has not changed, as the caller keeps the tallest seen so far.
int TEMeasureWord(TEEnv& env, TEMeasure& m, int16_t room, int16_t full) {
    TEStoryText& story = StoryOf(m.text);
    // The spaces after the last word become those before this one, so the caller adds them only
    // once it knows what follows.
    m.spBefore = m.spAfter;
    m.spBeforeStretch = m.spAfterStretch;
    m.spBeforeShrink = m.spAfterShrink;
    m.word = 0;
    m.spAfter = m.spAfterStretch = m.spAfterShrink = 0;
    m.ascent = m.descent = 0;

    if (AtBreak(m.pos)) {
        // An empty line still needs a height: the first call at a break reports the new font's
        // with a word of width 0, and the next call answers 0.
        if (!m.fontChanged)
            return 0;
        const TEMetricsCache& mt = TEEnvMetrics(env);
        m.ascent = mt.ascent;
        m.descent = mt.descent;
        m.fontChanged = 0;
        return 1;
    }
    if (m.fontChanged) {
        const TEMetricsCache& mt = TEEnvMetrics(env);
        m.ascent = mt.ascent;
        m.descent = mt.descent;
    }
    int answer = 1;
    bool measured = false;
    int16_t wordSpace = TEEnvMetrics(env).width;
    char16_t brk = TEEnvMetrics(env).defaultChar;
    char16_t u = TEPosUnit(story, m.pos);
    // When a decimal stop is being filled, the point ends the word before it, so the caller can
    // see where it lies.
    if (u != brk && !(m.decimal && u == u'.')) {
        measured = true;
        int32_t width = 0;
        bool over = false;
        int32_t cutWidth = 0;
        int32_t counted = 0;
        bool first = true;
        for (;;) {
            FollowRange(env, m, m.pos);
            brk = TEEnvMetrics(env).defaultChar;
            wordSpace = TEEnvMetrics(env).width;
            u = TEPosUnit(story, m.pos);
            int16_t w = UnitWidth(env, u);
            // The first unit is always taken, so that a narrow room still makes progress. From the
            // first unit that does not fit, the width so far is kept and the units are counted, in
            // case the word must be cut.
            if (!first && !m.noCut && !over && width + w > room) {
                over = true;
                cutWidth = width;
                counted = 0;
            }
            width += w;
            if (over)
                ++counted;
            first = false;
            if (!TEPosStep(story, m.pos, 1) || AtBreak(m.pos))
                break;
            char16_t next = TEPosUnit(story, m.pos);
            // The word goes on when this unit may not end a line, when the next may not start one,
            // or when the next is an ordinary single-byte unit.
            bool goOn =
                TEKinsokuNoEnd(u) || (TEKinsokuLoaded() && TEKinsokuNoStart(next)) ||
                (next != 0 && next != brk && !(m.decimal && next == u'.') && IsSingleByte(next));
            if (!goOn)
                break;
        }
        // A word is cut only when even a full room cannot hold it. With room 30, full 100 and
        // twelve units of 10, the width is 120, so nine units are given back and the word is 30
        // wide; at a total of 90 it stays whole, for the caller to place.
        if (over && width > full) {
            TEPosStep(story, m.pos, -counted);
            width = cutWidth;
            answer = 2;
        }
        m.word = Clamp16(width);
    }
    // Spaces after the word.
    if (!AtBreak(m.pos)) {
        FollowRange(env, m, m.pos);
        brk = TEEnvMetrics(env).defaultChar;
        if (TEPosUnit(story, m.pos) == brk) {
            int16_t space = TEEnvMetrics(env).width;
            int32_t count = 0;
            while (!AtBreak(m.pos) && TEPosUnit(story, m.pos) == brk) {
                ++count;
                if (!TEPosStep(story, m.pos, 1))
                    break;
                if (!AtBreak(m.pos))
                    FollowRange(env, m, m.pos);
            }
            if (measured) {
                // The word and the spaces may be in different fonts, so the mean of both space
                // widths is used: 6 and 8 give 7.
                int16_t avg = static_cast<int16_t>((wordSpace + space) / 2);
                // Only a single space can stretch or shrink; a run of several keeps its width.
                // With 50 percent stretch a space of 7 may grow by 3.
                if (count == 1) {
                    m.spAfter = avg;
                    if (!m.ragged) {
                        m.spAfterStretch = static_cast<int16_t>(
                            static_cast<int16_t>(m.stretchPercent * avg) / 100);
                        m.spAfterShrink =
                            static_cast<int16_t>(static_cast<int16_t>(m.shrinkPercent * avg) / 100);
                    }
                } else {
                    m.spAfter = Clamp16(avg * count);
                }
            } else {
                m.spAfter = Clamp16(space * count);
            }
        }
    }
    if (m.fontChanged) {
        const TEMetricsCache& mt = TEEnvMetrics(env);
        m.ascent = std::max(m.ascent, mt.ascent);
        m.descent = std::max(m.descent, mt.descent);
        m.fontChanged = 0;
    }
    return answer;
}

// ---- Segments -----------------------------------------------------------------

bool TESegIsValid(TELineSeg* seg, const TELineState& state) {
    if ((seg->flags & kTEBoxInvalid) || seg->x != state.x || state.align == kTETabDecimal)
        return false;
    switch (state.align) {
    case kTETabCentre:
        return seg->shift == seg->width / 2;
    case kTETabRight:
        return seg->shift == seg->width;
    default:
        return seg->shift == 0;
    }
}

// Takes words as long as they fit and leaves state.pos where the segment ends. spaceWidth is the
// natural width of the adjustable spaces, spaceTarget the width they are to take up.
void TESegFill(TEEnv& env, TELineSeg* seg, TELineState& state) {
    TEStoryText& story = StoryOf(state.text);
    seg->shift = seg->width = seg->spaceWidth = seg->spaceTarget = 0;
    seg->ascent = seg->descent = 0;
    int32_t stretchSum = 0, shrinkSum = 0;
    TEMeasure m;
    TEMeasureInit(env, m, state, state.decimal, state.ragged, state.room, state.room);
    bool decimalFixed = false;
    const int32_t room = state.room;
    for (;;) {
        seg->width = Clamp16(seg->width + m.spBefore + m.word);
        if (m.spBeforeStretch || m.spBeforeShrink) {
            seg->spaceWidth = Clamp16(seg->spaceWidth + m.spBefore);
            seg->spaceTarget = Clamp16(seg->spaceTarget + m.spBefore);
            stretchSum += m.spBeforeStretch;
            shrinkSum += m.spBeforeShrink;
        }
        seg->ascent = std::max(seg->ascent, m.ascent);
        seg->descent = std::max(seg->descent, m.descent);
        // Until a point is found the shift follows the width, so text without one ends at the
        // stop. For 12.5 with units of 10 the shift stays at 20 and the point begins on the stop.
        if (state.decimal && !decimalFixed) {
            seg->shift = seg->width;
            if (!AtBreak(m.pos) && TEPosUnit(story, m.pos) == u'.') {
                decimalFixed = true;
                m.decimal = 0; // the point and what follows are measured as words
            }
        }
        TEPos before = state.pos;
        state.pos = m.pos;
        int16_t left = static_cast<int16_t>(std::max<int32_t>(1, room - seg->width));
        int res = TEMeasureWord(env, m, left, state.room);
        if (res == 0) {
            // The break is reached. Trailing spaces count only up to the room, so they alone
            // cannot make a segment overflow; the position then moves past the break.
            bool passed = seg->width > room;
            seg->width = Clamp16(seg->width + m.spBefore);
            if (!passed && seg->width > room)
                seg->width = static_cast<int16_t>(room);
            TEPosStep(story, state.pos, 1);
            return;
        }
        if (m.word == 0) {
            // Only a font change at a break, or a stop that measured nothing.
            if (AtBreak(m.pos) || !(m.pos == state.pos) || !(state.pos == before))
                continue;
            return;
        }
        if (seg->width + m.spBefore + m.word <= room)
            continue;
        if (state.ragged)
            return;
        int32_t width = seg->width;
        int32_t word = m.word;
        int32_t spaces = m.spBefore;
        // A justified line either squeezes the word in or stretches without it. Squeezing needs
        // enough shrink, and also either spaces that could stretch past the room or a gap of at
        // least half the word with its spaces. With room 200, width 180, spaces 5, word 18 and
        // shrink 6 + 2, the least width is 195, so the word can fit.
        bool fitsShrunk = room >= word + spaces + width - shrinkSum - m.spBeforeShrink;
        bool stretchFills = !(room >= width + stretchSum);
        if (fitsShrunk && (stretchFills || 2 * (room - width) >= word + spaces)) {
            seg->spaceWidth = Clamp16(seg->spaceWidth + spaces);
            // What sticks out is taken from the spaces: 180 + 5 + 18 in a room of 200 is 3 too
            // much, so spaces of 25 get a target of 22.
            int32_t overflow = width + spaces + word - room;
            seg->spaceTarget = Clamp16(seg->spaceWidth - overflow);
            seg->width = static_cast<int16_t>(room);
            state.pos = m.pos;
            return;
        }
        // The gap goes to the spaces instead: with room 200, width 180 and spaces of 20 the target
        // is 40.
        seg->spaceTarget = Clamp16(room + seg->spaceWidth - width);
        if (seg->width < room)
            seg->width = static_cast<int16_t>(room);
        return;
    }
}

// Answers 1 when another segment follows after a tab, 0 when the line stops here. A segment that
// is still valid is not measured again; its end gives the position.
int TESegLayout(TEEnv& env, TELineSeg* seg, TELineState& state) {
    TEStoryText& story = StoryOf(state.text);
    if (TESegIsValid(seg, state)) {
        state.pos = TEBoxEnd(seg);
        return seg->NextInLine() ? 1 : 0;
    }
    TESegFill(env, seg, state);
    seg->x = state.x;
    if (state.align == kTETabCentre)
        seg->shift = static_cast<int16_t>(seg->width / 2);
    else if (state.align == kTETabRight)
        seg->shift = seg->width;
    seg->flags &= static_cast<uint8_t>(~kTEBoxInvalid);
    if (seg->width >= state.room)
        return 0;
    if (state.pos == EndOf(story) && state.pos == TEBoxStart(seg))
        return 0;
    if (AfterTab(state.pos)) {
        // A segment left from an earlier layout is reused when it starts right after the tab;
        // whatever lies between it and this one is out of date and goes.
        TELineSeg* next = BoxExactlyAt(state.pos, 1);
        if (!next)
            next = TELineSegInit(env, story, state.pos, 0);
        if (!next)
            return 0;
        TEBoxRemoveBetween(story, seg, next);
        return 1;
    }
    return 0;
}

// ---- Lines -----------------------------------------------------------------------

namespace {

// The left edge of the line's text: a paragraph's first line renumbers the
// list and measures its bullet, a following line keeps the bullet's indent.
int32_t lineLeftEdge(TEEnv& env, TELine* line, const TEAttrSet& a, bool para, const TEPos& start) {
    int32_t leftX;
    if (para) {
        if (Numbered(a))
            line->bulletNumber = BulletNumberOf(line, a);
        // The numbers further down count on from this one, so numbered paragraphs below lose their
        // laid-out mark and are numbered again.
        for (TELine* l = TELineNext(line); l; l = TELineNext(l)) {
            if (!TELineStartsPara(l))
                continue;
            TEAttrSet la = TEEnvEffective(env, TEBoxStart(l).run->range->attrs);
            if (Numbered(la))
                l->flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
        }
        TEFontSelect(env, start.run->range->attrs);
        int16_t width = env.platform
                            ? TEBulletWidth(*env.platform, TEAttrString(a, kTEBulletString),
                                            static_cast<int16_t>(a.bulletSize), line->bulletNumber)
                            : 0;
        line->bulletIndent = Clamp16(width + a.bulletLead);
        leftX = a.firstIndent + line->bulletIndent;
    } else {
        TELine* prev = TELinePrev(line);
        // Each following line copies the indent of the line above, which carries the bullet's
        // indent down the paragraph.
        line->bulletIndent = prev ? prev->bulletIndent : 0;
        leftX = a.paraIndent + (a.bindentStyle == 0 ? line->bulletIndent : 0);
    }
    return std::clamp<int32_t>(leftX, 0, kTEUnlimited);
}

// Lays the segments out from tab stop to tab stop; true when the line
// filled up before its text ended. `seg` is left on the last segment laid
// out, with the tallest ascent and descent so far.
bool layOutSegments(TEEnv& env, TELine* line, TELineState& state, const TEAttrSet& a,
                    int32_t rightLimit, TELineSeg*& seg, int16_t& ascent, int16_t& descent) {
    seg = line;
    while (TESegLayout(env, seg, state)) {
        ascent = std::max(ascent, seg->ascent);
        descent = std::max(descent, seg->descent);
        // The shift moves text left of its stop: at x 100 with shift 20 and width 40 it ends at
        // 120. The next stop is looked for from there.
        int16_t rightEnd = static_cast<int16_t>(seg->x - seg->shift + seg->width);
        TETabState tabs;
        TETabStateInit(tabs, TEAttrString(a, kTETabSpec), static_cast<int16_t>(rightLimit));
        TELineSeg* next = seg->NextInLine();
        if (!next || !TETabNextStop(tabs, rightEnd, 1))
            return true;
        state.x = tabs.pos;
        state.align = tabs.align;
        state.decimal = tabs.align == kTETabDecimal ? 1 : 0;
        // Text at a left stop has the room right of the stop; at other stops it can grow back to
        // the end of the text before. With a limit of 300, a stop at 200 and text ending at 120,
        // that is 100 or 180.
        state.room = static_cast<int16_t>(tabs.align == kTETabLeft ? rightLimit - tabs.pos
                                                                   : rightLimit - rightEnd);
        seg = next;
    }
    return false;
}

// Where the line ends and its last segment: a segment that overflows goes
// to the next line, a full line breaks before its last position, and a
// line that fits is aligned right or centred.
TELineSeg* endLine(TELine* line, TELineSeg* seg, const TELineState& state, const TEAttrSet& a,
                   int32_t rightLimit, bool full, const TEPos& start, TEPos& end) {
    TEText& text = *line->text;
    TEStoryText& story = StoryOf(&text);
    end = state.pos;
    TELineSeg* last = seg;
    if (seg->width > state.room) {
        if (seg == line) {
            // The tab that did not fit goes to the next line, unless it is
            // all the line holds: a line never ends where it starts.
            TEPos back = end;
            if (AfterTab(end) && TEPosStep(story, back, -1) && !(back == start))
                end = back;
        } else {
            // The whole segment moves to the next line, and this line ends with the one before.
            end = TEBoxStart(seg);
            last = seg->PrevInLine();
        }
    } else if (full) {
        TEPos back = end;
        TEPosStep(story, back, -1);
        // Stepping back to the line's start would leave it empty and the next line would begin at
        // the same place, so the end then stays.
        if (!(back == start)) {
            end = back;
            if (end == TEBoxStart(seg) && seg != line)
                last = seg->PrevInLine();
        }
    } else if (state.align == kTETabLeft) {
        int q = a.quadmode;
        bool right = q == 1 || q == 3;
        bool centre = q == 2 || q == 5 || q == 6;
        if (right || centre) {
            if (text.minWidth) {
                if (right) {
                    seg->x = static_cast<int16_t>(rightLimit);
                    seg->shift = seg->width;
                } else {
                    // The middle between the left edge and the limit, with half the width shifted
                    // back: edge 20, limit 200 and width 60 give x 110 and text from 80 to 140.
                    seg->x = static_cast<int16_t>((rightLimit + seg->x) >> 1);
                    seg->shift = static_cast<int16_t>(seg->width >> 1);
                }
            } else {
                // Without a frame width there is no right edge to place the text against, so the
                // line only carries the alignment as a flag.
                line->flags |= right ? kTEBoxAlignRight : kTEBoxAlignCentre;
            }
        }
    }
    // A segment that begins where the line now ends belongs to the next
    // line (a position may be spelled as a run's end or the next run's start).
    while (last != line && TEPosCompare(TEBoxStart(last), end) >= 0)
        last = last->PrevInLine();
    return last;
}

// The line's height from its segments, and the leading above it; negative
// line spacing is signed.
void setLineHeight(TELine* line, TELineSeg* last, int16_t ascent, int16_t descent,
                   const TEAttrSet& a, bool para) {
    // The walk stops at the last segment, since boxes after it no longer belong to this line.
    for (TELineSeg* s = line; s; s = s == last ? nullptr : s->NextInLine()) {
        ascent = std::max(ascent, s->ascent);
        descent = std::max(descent, s->descent);
    }
    line->ascent = std::max(line->ascent, ascent);
    line->descent = std::max(line->descent, descent);
    if (!TEBoxPrev(line)) {
        line->spaceAbove = 0;
    } else {
        int32_t asc = TELineAscent(line), desc = TELineDescent(line);
        int32_t h = asc + desc;
        // With lineLead 120, ascent 16 and descent 4 the leading is 24 - 20 = 4; a paragraph start
        // with paraLead 50 adds half of 24 and gets 16. A lineLead of 80 gives -4.
        int32_t v = a.lineLead * h / 100 - asc - desc;
        if (para)
            v += a.paraLead * (v + h) / 100;
        line->spaceAbove = Clamp16(v);
    }
}

// The line that starts where this one ends, made when there is none yet;
// null at the end of the text unless a final break leaves an empty line.
TELine* lineAfter(TEEnv& env, TELineSeg* last, const TEPos& end, TEText& text) {
    TEStoryText& story = StoryOf(&text);
    if (end == EndOf(story)) {
        TEPos before = end;
        // At the end of the text one more line is made only when the last thing before it is a
        // break.
        bool followsBreak = TEPosStep(story, before, -1) && AtBreak(before) && !(before == end);
        // A line that itself starts at the end is already that empty line; making another would
        // never stop.
        if (TEBoxStart(last) == end || !followsBreak)
            return nullptr;
    }
    TELine* next = static_cast<TELine*>(BoxExactlyAt(end, 2));
    if (!next) {
        next = TELineInitAfter(env, story, end, 0);
        if (next)
            next->text = &text;
    }
    return next;
}

} // namespace

int TELineLayout(TEEnv& env, TELine* line) {
    if (line->flags & kTEBoxLaidOut)
        return 0;
    TEText& text = *line->text;
    TEStoryText& story = StoryOf(&text);
    // The old values are kept to tell, after layout, whether the following line has to move as
    // well.
    int16_t oldX = TELineTextX(line);
    int16_t oldIndent = line->bulletIndent;
    // The old rectangle is invalidated before the layout changes the line's geometry.
    if (line->flags & kTEBoxDrawn)
        TELineInvalidateRect(env, line);
    line->flags &= static_cast<uint8_t>(~(kTEBoxAlignRight | kTEBoxAlignCentre));

    bool para = TELineStartsPara(line);
    TEPos start = TEBoxStart(line);
    TEAttrSet a = TEEnvEffective(env, start.run->range->attrs);
    int32_t leftX = lineLeftEdge(env, line, a, para, start);

    int32_t rightLimit = kTEUnlimited;
    int32_t room = kTEUnlimited;
    if (text.minWidth) {
        rightLimit = text.minWidth - a.paraRindent;
        room = rightLimit - leftX;
    }
    // The room is at least the font size, even when indents leave less or nothing: a room of 10
    // with font size 20 becomes 20.
    room = std::max<int32_t>(room, a.fontSize);
    rightLimit = std::clamp<int32_t>(rightLimit, 0, kTEUnlimited);

    TELineState state;
    state.pos = start;
    state.x = static_cast<int16_t>(leftX);
    state.room = Clamp16(room);
    state.align = kTETabLeft;
    state.ragged = a.quadmode <= 2 ? 1 : 0;
    state.decimal = 0;
    state.text = &text;
    state.stretchPercent = a.wordspaceStretch;
    state.shrinkPercent = a.wordspaceShrink;

    TELineSeg* seg = line;
    int16_t ascent = 0, descent = 0;
    bool full = layOutSegments(env, line, state, a, rightLimit, seg, ascent, descent);
    TEPos end;
    TELineSeg* last = endLine(line, seg, state, a, rightLimit, full, start, end);
    setLineHeight(line, last, ascent, descent, a, para);

    TELine* next = lineAfter(env, last, end, text);
    TEBoxRemoveBetween(story, last, next);
    last->flags &= static_cast<uint8_t>(~kTEBoxInvalid);
    // A continuation line takes its bullet indent from this line, so it is laid out again when the
    // indent or the text's x changed. A line that starts a paragraph works out its own.
    if (next && (TELineTextX(line) != oldX || line->bulletIndent != oldIndent) &&
        !TELineStartsPara(next))
        next->flags &= static_cast<uint8_t>(~kTEBoxLaidOut);
    line->flags |= kTEBoxLaidOut;
    line->flags &= static_cast<uint8_t>(~kTEBoxInvalid);
    return 1;
}
