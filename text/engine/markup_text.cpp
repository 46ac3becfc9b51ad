// Markup reading and writing, applying styles and attribute lists to
// stretches of text, and the position helpers of the unit iterators.
//
// Applying to a stretch keeps the run list in the fewest ranges: a range
// whose values would not change is never split, a changed range that comes
// to equal a neighbour is folded into it.
#include "markup_text.h"

#include <algorithm>
#include <vector>

namespace {

bool AtTextEnd(const TEStoryText& story, const TEPos& pos) {
    return TEPosCompare(pos, story.end) == 0;
}

bool AtTextStart(const TEStoryText& story, const TEPos& pos) {
    return TEPosCompare(pos, TEStoryStart(story)) == 0;
}

// The keep-range flag of text inserted at a caret (the span rule).
bool KeepRangeAt(const TEStoryText& story, const TEPos& pos, bool attrFlag) {
    if (AtTextEnd(story, pos))
        return true;
    if (attrFlag)
        return false;
    return TEPosAfterSpace(story, pos);
}

// Empty runs without a break hold no position: their offset 0 is the next
// run's.
TEPos Normalized(TEPos pos) {
    // The loop passes several such runs in a row and stops at the last run, even an empty one, as
    // nothing lies behind it.
    while (pos.offset >= pos.run->length && !pos.run->brk && pos.run->next)
        pos = TEPos{pos.run->next, 0};
    return pos;
}

// A break splits where no text stands between it and the break before, or the start of the text.
bool SplitForBreak(const TEStoryText& story, const TEPos& at) {
    return AtTextStart(story, at) || (at.offset == 0 && at.run->prev && at.run->prev->brk);
}

// PGT2 keys are read into the colour they stand for.
int TagTarget(int n) {
    // Keeps the PGT2 slots of the tag list at kind 0: in "+fc=3+f2=5" both items land in
    // kTEFontColor and the later one stays.
    if (n == kTEFontColorPGT2)
        return kTEFontColor;
    if (n == kTEBulletColorPGT2)
        return kTEBulletColor;
    return n;
}

// What the reader carries from tag to tag. An attribute once set does not return to kind 0 during
// the read: it is set again, turned back or reset, so each later tag also undoes what earlier ones
// did. A null style leaves the text's styles alone.
struct TagState {
    TEAttrSet values;             // the tag list's values
    int32_t kind[kTEAttrCount]{}; // 0 none, 3 set, 4 reset to the style
    TEStyle* style = nullptr;

    // The slots hold addresses into this object's values, so use the list before the values change
    // and while the TagState lives.
    TEAttrList List() {
        TEAttrList list{};
        for (int n = 0; n < kTEAttrCount; ++n) {
            list.slot[n].kind = kind[n];
            list.slot[n].value = reinterpret_cast<intptr_t>(TEAttrAddr(values, n));
        }
        return list;
    }
};

} // namespace

// ---- Reading ------------------------------------------------------------------

void TEMarkupRead(TEStory& story, TETrackPos& at, std::u16string_view text, int mode,
                  bool attrFlag) {
    TEStoryText& st = story.text;
    const TEColorMaps& maps = story.sheet.Env().maps;
    // The position has to move behind each insertion, so its stick-left mark is cleared for the
    // read and put back at the end.
    int32_t savedStick = at.stickLeft;
    at.stickLeft = 0;

    // The attributes at the insertion point, for turning tag values back.
    TERangeAttrs base = at.run->range->attrs;
    TagState tag;
    TEAttrSetDefaults(tag.values);
    bool first = true;
    bool tagRead = false; // a tag was completed
    bool tagOpen = false; // state 2 reached for the latest tag
    TETrackPos tagPos;    // where the latest tag's text begins
    bool tagPosLive = false;
    size_t tagStart = 0;
    std::u16string gathered;

    auto flush = [&] {
        if (gathered.empty())
            return;
        // attrFlag counts for the first insertion only, and a break uses it up too; later pieces
        // keep the range of what was just inserted.
        bool keep = KeepRangeAt(st, at, first ? attrFlag : true);
        first = false;
        TERunInsertText(st, at, gathered, keep);
        gathered.clear();
    };
    auto insertBreak = [&](uint16_t code) {
        first = false;
        TERunInsertBreak(st, at, code, SplitForBreak(st, at));
    };
    // An empty stretch inside the text changes nothing. At the end of the text it sets the end's
    // own attributes, which is how "a<+fs=300>" keeps its last tag.
    auto applyTag = [&] {
        TEAttrList list = tag.List();
        TEApplyRangeAttrs(st, tagPos, at, tag.style, &list);
    };
    // Frees the tag's position on every way out. It watches tagPosLive by reference, so a read
    // that opened no tag frees nothing.
    struct PosGuard {
        TEStoryText& st;
        TETrackPos& pos;
        bool& live;
        ~PosGuard() {
            if (live)
                TETrackPosFree(st, pos);
        }
    } guard{st, tagPos, tagPosLive};

    int state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (state == 0) {
            if (u == u'<') {
                // The gathered text goes in first: a break or tag position made next must lie
                // behind it.
                flush();
                state = 1;
            } else {
                gathered += u;
            }
            continue;
        }
        if (state == 1) {
            state = 0;
            if (u == u'-') {
                insertBreak(kTEBreakLine);
            } else if (u == u'=') {
                insertBreak(kTEBreakParagraph);
            } else if (u == u'|') {
                insertBreak(kTEBreakTab);
            } else if (u == u'<') {
                gathered += u'<';
            } else {
                // A new tag ends the stretch of the one before, which is applied now, before
                // tagPos moves and the values are turned back.
                if (mode != kTEMarkupCodesOnly && tagRead) {
                    applyTag();
                    for (int n = 0; n < kTEAttrCount; ++n) {
                        if (tag.kind[n] != kTEKindSet)
                            continue;
                        // Say the insertion point has a local 300 and the last tag set 480: the
                        // slot stays set, now with 300, and this tag's items may still overwrite
                        // it. With no local value there, it becomes a reset to the style.
                        if (base.localSet && base.local[n]) {
                            TEAttrSet1(tag.values, n, TEAttrAddr(*base.localSet, n));
                        } else {
                            tag.kind[n] = kTEKindReset;
                        }
                    }
                }
                tag.style = nullptr;
                if (tagPosLive)
                    TETrackPosFree(st, tagPos);
                TETrackPosInit(st, tagPos, at);
                tagPos.stickLeft = 1; // text inserted at the tag stays after it
                tagPosLive = true;
                // The unit after "<" belongs to the tag and may itself be the ">". For "<>"
                // tagStart is 1, the step back shows the loop unit 1 again, and the body is empty.
                // State 1 implies an earlier unit, so i cannot wrap below 0.
                tagStart = i;
                tagOpen = true;
                state = 2;
                --i; // the same unit again, inside the tag
            }
            continue;
        }
        // State 2.
        if (u != u'>')
            continue;
        state = 0;
        tagOpen = false;
        if (mode == kTEMarkupCodesOnly)
            continue;
        tagRead = true;
        std::u16string_view body = text.substr(tagStart, i - tagStart);
        // In "Title+fs=480" the plus is at 5 and the name is "Title"; in "+fs=480" it is at 0 and
        // the name is empty; without a plus the name is the whole body.
        size_t plus = body.find(u'+');
        if (mode == kTEMarkupStyles) {
            std::u16string_view name = body.substr(0, plus);
            tag.style = name.empty() ? story.sheet.Default() : story.sheet.Define(name, nullptr);
        }
        while (plus != std::u16string_view::npos) {
            body.remove_prefix(plus + 1);
            // Looked up before the item is parsed, so that skipping an item still moves on to the
            // next.
            plus = body.find(u'+');
            // Parsing into a copy leaves the tag's values untouched when the item is rejected;
            // only the attribute it names is taken over.
            TEAttrSet parsed = tag.values;
            int n = TEAttrItemRead(parsed, body.substr(0, plus), maps);
            if (n >= kTEAttrCount)
                continue;
            n = TagTarget(n);
            TEAttrSet1(tag.values, n, TEAttrAddr(parsed, n));
            tag.kind[n] = kTEKindSet;
        }
    }
    flush();
    // The last tag has no follower to trigger it. If another was opened behind it, it has had its
    // turn already and only the open one is left out.
    if (mode != kTEMarkupCodesOnly && tagRead && tagPosLive && !tagOpen)
        applyTag();
    at.stickLeft = savedStick;
}

// The old text is deleted last, so the reader still finds its attributes at the insertion point.
// Emptiness is asked first, as the insertion may move the span's ends.
void TESpanReplaceMarkup(TEStory& story, TESpan& span, std::u16string_view text, int mode,
                         bool attrFlag) {
    bool empty = TESpanIsEmpty(span);
    span.start.stickLeft = 0;
    TEScopedTrackPos at(story.text, span.start);
    TEMarkupRead(story, *at, text, mode, attrFlag);
    if (!empty)
        TEDeleteRange(story.text, *at, span.end);
}

// ---- Writing ------------------------------------------------------------------

size_t TEMarkupTag(const TERangeAttrs& attrs, std::u16string& out, const TEColorMaps& maps) {
    size_t start = out.size();
    out += u'<';
    // A style without a name writes nothing here, so in style mode the tag reads back as the
    // default style.
    if (attrs.style && attrs.style->named)
        out += attrs.style->name;
    if (attrs.localSet) {
        auto item = [&](int n) {
            out += u'+';
            TEAttrItemWrite(*attrs.localSet, out, n, maps);
        };
        for (int n = 0; n < kTEAttrCount; ++n) {
            if (!attrs.local[n])
                continue;
            item(n);
            if (n == kTEFontColor)
                item(kTEFontColorPGT2);
            else if (n == kTEBulletColor)
                item(kTEBulletColorPGT2);
        }
    }
    out += u'>';
    return out.size() - start;
}

size_t TEMarkupTagLength(const TERangeAttrs& attrs, const TEColorMaps& maps) {
    std::u16string s;
    return TEMarkupTag(attrs, s, maps);
}

std::u16string TEGetRangeString(const TEStory& story, const TEPos& start, const TEPos& end,
                                int mode) {
    const TEStoryText& st = story.text;
    const TEColorMaps& maps = story.sheet.Env().maps;
    std::u16string out;
    // Reversed ends give an empty string; equal ends go on and in markup mode still yield the tag
    // at that place.
    if (TEPosCompare(start, end) > 0)
        return out;
    // Written even when start lies in the middle of a range, so the loop leaves out a range that
    // begins at start.
    if (mode == kTETextMarkup)
        TEMarkupTag(start.run->range->attrs, out, maps);
    std::vector<char16_t> units;
    TEPos p = start;
    while (TEPosCompare(p, end) < 0) {
        TERun* run = p.run;
        if (p.offset == 0 && (run->flags & kTERunFirstOfRange) && !(p == start) &&
            mode == kTETextMarkup)
            TEMarkupTag(run->range->attrs, out, maps);
        uint32_t stop = run == end.run ? end.offset : TERunSpan(*run);
        if (p.offset < run->length) {
            uint32_t textStop = std::min<uint32_t>(stop, run->length);
            units.resize(textStop - p.offset);
            TEStoreRead(st.store, units.data(), run->start + p.offset,
                        static_cast<uint32_t>(units.size()));
            for (char16_t u : units) {
                out += u;
                if (u == u'<' && mode != kTETextPlain)
                    out += u'<';
            }
            p.offset = static_cast<uint16_t>(textStop);
        }
        // The break counts as one position behind the run's text: with 3 units, an end.offset of 3
        // leaves it out and 4 takes it in.
        if (p.offset == run->length && run->brk && stop > run->length) {
            if (mode == kTETextPlain) {
                out += u' ';
            } else {
                out += u'<';
                out += run->brk == kTEBreakParagraph ? u'='
                       : run->brk == kTEBreakLine    ? u'-'
                                                     : u'|';
            }
            p.offset = static_cast<uint16_t>(p.offset + 1);
        }
        if (p.offset >= TERunSpan(*run)) {
            if (!run->next)
                break;
            p = TEPos{run->next, 0};
        } else if (run == end.run) {
            break;
        }
    }
    // The end of the text carries attributes of its own when a range begins there.
    if (mode == kTETextMarkup && AtTextEnd(st, end) && end.offset == 0 &&
        (end.run->flags & kTERunFirstOfRange) && !(start == end))
        TEMarkupTag(end.run->range->attrs, out, maps);
    return out;
}

uint32_t TEGetRangeTextLength(const TEStory& story, const TEPos& start, const TEPos& end,
                              int mode) {
    return static_cast<uint32_t>(TEGetRangeString(story, start, end, mode).size());
}

uint32_t TEGetRangeText(const TEStory& story, const TEPos& start, const TEPos& end,
                        char16_t* buffer, uint32_t capacity, int mode) {
    if (!buffer)
        return 0;
    std::u16string text = TEGetRangeString(story, start, end, mode);
    // The cut can fall inside a two-unit code: "a<=b" with room for 2 leaves "a<".
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), capacity));
    std::copy_n(text.data(), n, buffer);
    return n;
}

// ---- Applying styles and lists ------------------------------------------------------

namespace {

struct ScaleSpec {
    int32_t percent = 0;
    bool up = true;
};

// The list one range gets: the caller's, with its own font size scaled.
const TEAttrList* ListFor(const TERangeAttrs& attrs, const TEAttrList* list, const ScaleSpec* scale,
                          TEAttrList& own, int16_t& size) {
    if (!scale)
        return list;
    // The slot points at size, so own and size belong to the caller and must outlive the list's
    // use. The scaled size replaces a font size in the caller's list.
    own = list ? *list : TEAttrList{};
    int32_t s = TERangeEffective(attrs, nullptr).fontSize;
    int32_t divisor = 100 + scale->percent;
    // Down undoes up apart from rounding: 200 up by 50 is 150 * 200 / 100 = 300 and comes back as
    // 300 * 100 / 150 = 200, but 33 goes to 49 and back to 32. Scaling down with a divisor of 0
    // keeps the size.
    int32_t scaled = scale->up ? (divisor * s) / 100 : divisor ? (s * 100) / divisor : s;
    size = static_cast<int16_t>(scaled);
    own.slot[kTEFontSize].kind = kTEKindSet;
    own.slot[kTEFontSize].value = reinterpret_cast<intptr_t>(&size);
    return &own;
}

// Tries the list and the style on a copy, so asking leaves the range untouched.
bool WouldChange(const TERangeAttrs& attrs, TEStyle* style, const TEAttrList* list) {
    TERangeAttrs after = attrs;
    if (list)
        TERangeAttrsApply(after, *list);
    if (style)
        after.style = style;
    return !TERangeAttrsEqual(after, attrs);
}

// The ends may come in either order. The steps are fixed: ask whether anything would change, split
// the runs at the ends, cut the ranges at the edges, change each range, then fold equal ranges and
// join runs. Tracked positions carry the ends through the splits.
int ApplyImpl(TEStoryText& story, const TEPos& startIn, const TEPos& endIn, TEStyle* style,
              const TEAttrList* list, const ScaleSpec* scale) {
    TEScopedTrackPos s(story, TEPosCompare(startIn, endIn) <= 0 ? startIn : endIn);
    TEScopedTrackPos e(story, TEPosCompare(startIn, endIn) <= 0 ? endIn : startIn);
    bool toEnd = AtTextEnd(story, *e);
    // An empty stretch goes on only at the end of the text, where it covers the last run and so
    // the end's own attributes.
    if (TEPosCompare(*s, *e) == 0 && !toEnd)
        return 0;

    // The runs covered, as whole runs: [first, stop), stop null at the end.
    auto covered = [&](TERun*& first, TERun*& stop) {
        first = s->run;
        stop = toEnd ? nullptr : e->run;
    };
    // Collected before any range changes, as merging would upset a walk over the runs' flags. The
    // first run counts even when its range began earlier.
    auto rangesIn = [&](TERun* first, TERun* stop) {
        std::vector<TEAttrRange*> out;
        for (TERun* r = first; r && r != stop; r = r->next)
            if (r == first || (r->flags & kTERunFirstOfRange))
                out.push_back(r->range);
        return out;
    };

    // Nothing to do when no range touched would change.
    {
        bool any = false;
        TERun* stopRun = toEnd ? nullptr : e->run;
        // With offset 0 the end's run lies wholly behind the stretch and is not asked. The check
        // runs before the splits, so a call that changes nothing leaves the runs uncut.
        bool endInside = !toEnd && e->offset > 0;
        for (TERun* r = s->run; r; r = r->next) {
            if (r == stopRun && !endInside)
                break;
            if (r == s->run || (r->flags & kTERunFirstOfRange)) {
                TEAttrList own;
                int16_t size = 0;
                const TEAttrList* l = ListFor(r->range->attrs, list, scale, own, size);
                if (WouldChange(r->range->attrs, style, l)) {
                    any = true;
                    break;
                }
            }
            if (r == stopRun)
                break;
        }
        if (!any)
            return 0;
    }

    // Both ends may lie in one run. For "abcdef" from 2 to 4 the first split gives "ab" and "cdef"
    // with e at offset 2 of the latter; the second gives "cd" and "ef", and e's run is then the
    // first behind the stretch.
    if (s->offset > 0)
        TERunSplit(story, s->run, s->offset); // s moves onto the second part
    if (!toEnd && e->offset > 0)
        TERunSplit(story, e->run, e->offset);
    TERun* first = nullptr;
    TERun* stop = nullptr;
    covered(first, stop);
    if (first == stop)
        return 0;

    // Cut the partly covered ranges at the stretch's edges.
    if (!(first->flags & kTERunFirstOfRange)) {
        TEAttrRange* r = first->range;
        TEAttrList own;
        int16_t size = 0;
        if (WouldChange(r->attrs, style, ListFor(r->attrs, list, scale, own, size)))
            TEAttrRangeSplitBefore(r, first, TEAttrRangeNewCopy(r->attrs, nullptr));
    }
    if (stop && stop->prev && stop->prev->range == stop->range) {
        // The range reaches beyond the stretch. When the stretch lies inside one range, the cut
        // above is already made and this one leaves three ranges.
        TEAttrRange* r = stop->range;
        TEAttrList own;
        int16_t size = 0;
        if (WouldChange(r->attrs, style, ListFor(r->attrs, list, scale, own, size)))
            TEAttrRangeSplitAfter(r, stop, TEAttrRangeNewCopy(r->attrs, stop));
    }

    int changed = 0;
    // The range a following equal one is folded into. With "ab" unsized and "cdef" at 480, setting
    // 480 on the first four units changes "ab", finds "cdef" unchanged but equal, and merges them.
    TEAttrRange* last = nullptr;
    for (TEAttrRange* r : rangesIn(first, stop)) {
        TEAttrList own;
        int16_t size = 0;
        const TEAttrList* l = ListFor(r->attrs, list, scale, own, size);
        if (!WouldChange(r->attrs, style, l)) {
            // A range left as it was may now equal the one just changed.
            if (last && TEAttrRangeNext(last) == r && TEAttrRangeEqual(*last, *r))
                TEAttrRangeMergeNext(last);
            else
                last = r;
            continue;
        }
        changed = 1;
        last = TEAttrRangeApply(r, l, style);
    }
    // The loop does not reach the range behind the stretch, so it is compared here. It is last
    // itself when an uncut range runs across the edge.
    if (last && stop && stop->range != last && TEAttrRangeEqual(*last, *stop->range))
        TEAttrRangeMergeNext(last);
    // Tidy the seams: runs that now share a range join when they can.
    if (TERun* before = first->prev)
        TERunMerge(story, before, first);
    // stop->prev is read after the first merge, which may have taken in the only run of the
    // stretch.
    if (stop && stop->prev)
        TERunMerge(story, stop->prev, stop);
    return changed;
}

} // namespace

int TEApplyRangeAttrs(TEStoryText& story, const TEPos& start, const TEPos& end, TEStyle* style,
                      const TEAttrList* list) {
    return ApplyImpl(story, start, end, style, list, nullptr);
}

int TEScaleRangeAttrs(TEStoryText& story, const TEPos& start, const TEPos& end,
                      const TEAttrList* list, int32_t percent, bool up) {
    ScaleSpec scale{percent, up};
    return ApplyImpl(story, start, end, nullptr, list, &scale);
}

void TEDeleteRange(TEStoryText& story, const TEPos& start, const TEPos& end) {
    if (TEPosCompare(start, end) >= 0)
        return;
    TEScopedTrackPos s(story, start);
    TEScopedTrackPos e(story, end);
    // Must come before the deletion, which can take the start's range with it. With "ab" unsized
    // and "cd" at 480, deleting from 1 to the end leaves "a" and an unsized end.
    if (AtTextEnd(story, *e) && s->run->range != e->run->range &&
        !TEAttrRangeEqual(*s->run->range, *e->run->range))
        TEAttrRangeSetAttrs(e->run->range, s->run->range->attrs);
    TERunDeleteRange(story, *s, *e);
}

void TEInsertBreakCode(TEStoryText& story, const TEPos& at, int kind, bool attrFlag) {
    (void)attrFlag; // a break joins the text before it unless it must split
    TERunInsertBreak(story, at, TEBreakCodeFromKind(kind), SplitForBreak(story, at));
}

// ---- Position helpers -------------------------------------------------------------

int TEPosRangeStart(const TEStoryText& story, TEPos& pos) {
    (void)story;
    TEPos to{pos.run->range->firstRun, 0};
    bool moved = !(to == pos);
    pos = to;
    return moved ? 1 : 0;
}

// Inside a range the step goes to its own start; only from there does it reach the range before.
int TEPosPrevRange(const TEStoryText& story, TEPos& pos) {
    if (AtTextStart(story, pos))
        return 0;
    TERun* first = pos.run->range->firstRun;
    if (pos.offset == 0 && pos.run == first) {
        TERun* prev = first->prev;
        while (prev && !prev->length && !prev->brk && prev->prev)
            prev = prev->prev;
        pos = TEPos{prev->range->firstRun, 0};
    } else {
        pos = TEPos{first, 0};
    }
    return 1;
}

int TEPosNextRange(const TEStoryText& story, TEPos& pos) {
    if (AtTextEnd(story, pos))
        return 0;
    TERun* last = TEAttrRangeLastRun(pos.run->range);
    pos = last->next ? TEPos{last->next, 0} : TEPos{story.end};
    return 1;
}

int TEPosBreakStart(const TEStoryText& story, TEPos& pos, uint16_t code) {
    // A run's break lies at its end, so the breaks before the position are
    // those of the runs before its run.
    TERun* r = pos.run->prev;
    while (r && !(r->brk && (code == 0 || r->brk == code)))
        r = r->prev;
    // The search begins at an earlier run, so r->next exists whenever a break was found.
    TEPos to = r ? Normalized(TEPos{r->next, 0}) : TEStoryStart(story);
    if (to == pos)
        return 0;
    pos = to;
    return 1;
}

// The search takes in the position's own run, so a position right before a matching break stays
// and answers 0. With no match it goes to the end of the last run's text.
int TEPosNextBreak(const TEStoryText& story, TEPos& pos, uint16_t code) {
    TERun* r = pos.run;
    while (r->next && !(r->brk && (code == 0 || r->brk == code)))
        r = r->next;
    TEPos to{r, r->length};
    (void)story;
    if (to == pos)
        return 0;
    pos = to;
    return 1;
}

int TEPosAdvance(const TEStoryText& story, TEPos& pos, int32_t delta) {
    // Widened to 64 bits so that offset plus delta cannot overflow.
    int64_t off = static_cast<int64_t>(pos.offset) + delta;
    if (off >= 0 && off < static_cast<int64_t>(TERunSpan(*pos.run))) {
        pos.offset = static_cast<uint16_t>(off);
        if (pos.offset == pos.run->length && !pos.run->brk && pos.run->next)
            pos = TEPos{pos.run->next, 0};
        return 1;
    }
    // The position can move even when the answer is 0: from unit 4 by -10 it ends at the start of
    // the text. A caller must not take 0 for unmoved.
    return TEPosStep(story, pos, delta) ? 1 : 0;
}

// ---- Run-attribute queries -----------------------------------------------------------

int16_t TEBulletWidth(TEEnv& env, const TERangeAttrs& attrs, uint16_t number) {
    TEAttrSet a = TEEnvEffective(env, attrs);
    std::u16string_view bullet = TEAttrString(a, kTEBulletString);
    if (bullet.empty() || !env.platform)
        return 0;
    // Selected first because the bullet is measured in this font. The call below is the overload
    // that takes a platform, not this function again.
    TEFontSelect(env, attrs);
    return TEBulletWidth(*env.platform, bullet, static_cast<int16_t>(a.bulletSize), number);
}

int TEQuadIsRagged(TEEnv& env, const TERangeAttrs& attrs) {
    int32_t q = TEEnvEffective(env, attrs).quadmode;
    return q >= 0 && q <= 2 ? 1 : 0;
}

int32_t TEQuadAlignment(TEEnv& env, const TERangeAttrs& attrs) {
    switch (TEEnvEffective(env, attrs).quadmode) {
    case 1:
    case 3:
        return 2;
    case 2:
    case 5:
    case 6:
        return 0;
    default:
        return 1;
    }
}
