// The selection's moves, each built on a short-lived unit iterator; the
// iterators unregister their positions when they go out of scope, on every
// path.
#include "text_selection.h"

#include "layout_boxes.h"

#include <utility>

namespace {

// The holder can come back empty, so callers test it before use. Its iterator follows the story
// from `at` and does not move the selection itself.
TEUnitIterHolder IterAt(TESel& sel, const TEPos& at, int kind) {
    TEUnitIterHolder it;
    TEUnitIterCreate(it, *sel.story, at, kind);
    return it;
}

int Cmp(const TEPos& a, const TEPos& b) {
    return TEPosCompare(a, b);
}

// Assigns only the TEPos part. Whatever TETrackPos adds on top stays as it was, so a tracked
// position can be moved without being set up again.
void Set(TETrackPos& t, const TEPos& p) {
    static_cast<TEPos&>(t) = p;
}

// Without an iterator the position itself is returned, so callers get a usable place either way.
// UnitEnd does the same.
TEPos UnitStart(TESel& sel, const TEPos& at, int kind) {
    TEUnitIterHolder it = IterAt(sel, at, kind);
    return it ? TEUnitIterStart(*it) : at;
}

TEPos UnitEnd(TESel& sel, const TEPos& at, int kind) {
    TEUnitIterHolder it = IterAt(sel, at, kind);
    return it ? TEUnitIterEnd(*it) : at;
}

bool TextIsEmpty(const TEStoryText& story) {
    return Cmp(TEStoryStart(story), story.end) == 0;
}

bool AtEnd(const TESel& sel, const TEPos& p) {
    return Cmp(p, sel.story->end) == 0;
}

// Where a line's text ends: before its trailing break, if any.
TEPos LineEnd(TESel& sel, TELine* line) {
    TEUnitIterHolder it = IterAt(sel, TEBoxStart(line), kTEUnitLine);
    return it ? TEUnitIterEnd(*it) : TEBoxStart(line);
}

TEPos PosAtX(TELine* line, int16_t x) {
    TEPos p = TELinePosAtIndex(line, TELineIndexAtX(line, x));
    return p;
}

} // namespace

void TESelInit(TESel& sel, TEStoryText& story) {
    sel.story = &story;
    TETrackPosInitAtStart(story, sel.caret);
    TETrackPosInitAtStart(story, sel.anchor);
    sel.link = nullptr;
    sel.goalX = kTEGoalNone;
    sel.insertMode = 1;
}

// A null story marks a selection that holds no positions, which makes a second call harmless. The
// linked selections and the object's own memory are left to the caller.
void TESelFree(TESel& sel) {
    if (!sel.story)
        return;
    TETrackPosFree(*sel.story, sel.caret);
    TETrackPosFree(*sel.story, sel.anchor);
    sel.story = nullptr;
}

// The target must hold no positions of its own, since it is overwritten without being freed. When
// caret and anchor coincide, the anchor is the end that gets the flag.
void TESelCopy(TESel& sel, const TESel& source) {
    sel.story = source.story;
    TETrackPosInit(*sel.story, sel.caret, source.caret);
    TETrackPosInit(*sel.story, sel.anchor, source.anchor);
    sel.link = source.link;
    sel.goalX = source.goalX;
    sel.insertMode = source.insertMode;
    // The earlier end stays in front of text inserted at it.
    if (Cmp(sel.caret, sel.anchor) < 0)
        sel.caret.stickLeft = 1;
    else
        sel.anchor.stickLeft = 1;
}

// The caller must store the result as its new top. The old top stays linked below until TESelPop
// returns it.
TESel* TESelPush(TESel* top) {
    auto* copy = new TESel;
    TESelCopy(*copy, *top);
    copy->link = top;
    return copy;
}

// The bottom selection is never removed: with nothing beneath it, `top` comes back unchanged, null
// included.
TESel* TESelPop(TESel* top) {
    TESel* under = top ? top->link : nullptr;
    if (!under)
        return top;
    // A swap leaves the flag set on the selection it puts underneath, so it is cleared when that
    // one returns to the top.
    under->caret.stickLeft = 0;
    under->anchor.stickLeft = 0;
    TESelFree(*top);
    delete top;
    return under;
}

// Exchanges the two uppermost selections and keeps the rest of the chain: A, B, C from the top
// becomes B, A, C. The caller must store the returned top. The one going under gets its earlier
// end flagged by the same rule as in TESelCopy.
TESel* TESelSwap(TESel* top) {
    TESel* under = top ? top->link : nullptr;
    if (!under)
        return top;
    top->link = under->link;
    under->link = top;
    top->goalX = kTEGoalNone;
    top->caret.stickLeft = top->anchor.stickLeft = 0;
    if (Cmp(top->caret, top->anchor) < 0)
        top->caret.stickLeft = 1;
    else
        top->anchor.stickLeft = 1;
    under->caret.stickLeft = under->anchor.stickLeft = 0;
    under->goalX = kTEGoalNone;
    return under;
}

TEPos TESelEarlier(const TESel& sel) {
    return Cmp(sel.caret, sel.anchor) <= 0 ? TEPos(sel.caret) : TEPos(sel.anchor);
}

TEPos TESelLater(const TESel& sel) {
    return Cmp(sel.caret, sel.anchor) <= 0 ? TEPos(sel.anchor) : TEPos(sel.caret);
}

// Partly covered units count too. With units 0-5 and 6-11, a selection from 3 to 8 gives 2, and
// the walk stops at the first unit starting at or after 8.
int TESelCountUnits(TESel& sel, int kind) {
    if (TESelIsEmpty(sel))
        return 0;
    TEPos a = TESelEarlier(sel), b = TESelLater(sel);
    TEUnitIterHolder it = IterAt(sel, a, kind);
    if (!it)
        return 0;
    int n = 0;
    // The bound ends the loop even if the iterator keeps succeeding without getting past the
    // selection.
    for (uint32_t guard = 0; guard < 0x1000000; ++guard) {
        TEPos s = TEUnitIterStart(*it);
        TEPos e = TEUnitIterEnd(*it);
        if (Cmp(s, b) >= 0)
            break;
        // The second test lets a unit of zero length count when it lies at or after the
        // selection's start.
        if (Cmp(e, a) > 0 || Cmp(s, a) >= 0)
            ++n;
        if (!TEUnitIterNext(*it))
            break;
    }
    return n;
}

// `which` picks the first (1), last (2), previous (3) or next (4) unit, otherwise the one at the
// caret. For a unit 0-4 whose successor starts at 5, mode 1 puts caret and anchor at 0 and 4, mode
// 2 at 4 and 5, and mode 0 at 0 and 5. A result of 0 leaves the selection untouched.
int TESelSelectUnit(TESel& sel, int kind, int which, int mode) {
    TEStoryText& story = *sel.story;
    if (TextIsEmpty(story))
        return 0;
    // Mode 3 becomes 1 while the caret is before the end of its unit, and 2 from there on. The
    // caret's own unit decides, even if `which` then picks another.
    if (mode == 3)
        mode = Cmp(sel.caret, UnitEnd(sel, sel.caret, kind)) < 0 ? 1 : 2;
    TEPos from = which == 1   ? TEStoryStart(story)
                 : which == 2 ? TEPos(story.end)
                              : TEPos(sel.caret);
    TEUnitIterHolder it = IterAt(sel, from, kind);
    if (!it)
        return 0;
    if (which == 3 && !TEUnitIterPrev(*it))
        return 0;
    // The last character is the one before the end, not the empty end.
    if (which == 2 && kind == kTEUnitChar)
        TEUnitIterPrev(*it);
    if (which == 4) {
        if (!TEUnitIterNext(*it))
            return 0;
        if (AtEnd(sel, it->Pos()) && kind != kTEUnitChar)
            return 0; // the empty end of the text is no unit of its own
    }
    TEPos start = TEUnitIterStart(*it);
    TEPos end = TEUnitIterEnd(*it);
    TEPos following = TEUnitIterNextStart(*it);
    Set(sel.caret, mode == 2 ? end : start);
    Set(sel.anchor, mode == 1 ? end : following);
    sel.goalX = kTEGoalNone;
    return 1;
}

int TESelAtUnitStart(TESel& sel, int kind) {
    TEPos e = TESelEarlier(sel);
    return Cmp(UnitStart(sel, e, kind), e) == 0 ? 1 : 0;
}

// With units 0-5 and 6-11, a later end at 5 passes as a unit end. One at 6 passes only with
// `nextStart`, which also accepts the gap between units as covered.
int TESelAtUnitEnd(TESel& sel, int kind, bool nextStart) {
    TEPos l = TESelLater(sel);
    TEUnitIterHolder it = IterAt(sel, l, kind);
    if (!it)
        return 0;
    if (nextStart) {
        if (it->AtStart() && Cmp(it->Pos(), l) == 0)
            return 1;
        if (Cmp(TEUnitIterNextStart(*it), l) == 0)
            return 1;
    }
    return Cmp(TEUnitIterEnd(*it), l) == 0 ? 1 : 0;
}

// 0 collapses onto the caret, 1 swaps the ends, 2 puts the caret at the later end and 3 at the
// earlier. The goal column is dropped only when the ends really change places.
void TESelOrient(TESel& sel, int how) {
    int c = Cmp(sel.caret, sel.anchor);
    bool swap = how == 1 || (how == 2 && c < 0) || (how == 3 && c > 0);
    if (how == 0) {
        Set(sel.anchor, sel.caret);
        return;
    }
    if (swap) {
        TEPos caret = sel.caret;
        Set(sel.caret, sel.anchor);
        Set(sel.anchor, caret);
        sel.goalX = kTEGoalNone;
    }
}

// The caret end grows by a unit while the anchor goes to a unit boundary. With units 0-5 and 6-11
// and a selection from 2 to 4, forward gives anchor 0 and caret 6; backward gives anchor 6 and
// caret 0.
void TESelExtend(TESel& sel, int kind, bool forward) {
    TESelOrient(sel, forward ? 2 : 3);
    if (forward) {
        Set(sel.anchor, UnitStart(sel, sel.anchor, kind));
        TEUnitIterHolder it = IterAt(sel, sel.caret, kind);
        if (it) {
            TEPos caret = sel.caret;
            TEUnitIterNext(*it);
            // The first step may land on the caret itself; the second one then moves it on.
            if (Cmp(it->Pos(), caret) == 0)
                TEUnitIterNext(*it);
            Set(sel.caret, it->Pos());
        }
    } else {
        TEUnitIterHolder a = IterAt(sel, sel.anchor, kind);
        if (a)
            Set(sel.anchor, TEUnitIterNextStart(*a));
        TEUnitIterHolder it = IterAt(sel, sel.caret, kind);
        if (it) {
            TEPos caret = sel.caret;
            TEPos s = TEUnitIterStart(*it);
            // A caret already on a unit start takes in the previous unit instead.
            if (Cmp(s, caret) == 0 && TEUnitIterPrev(*it))
                s = TEUnitIterStart(*it);
            Set(sel.caret, s);
        }
    }
    sel.goalX = kTEGoalNone;
}

void TESelWiden(TESel& sel, int kind) {
    if (kind == kTEUnitChar)
        return;
    // Noted before anything moves, because TESelExtend turns the selection around; the last line
    // restores this direction.
    bool caretBefore = Cmp(sel.caret, sel.anchor) < 0;
    bool atStart = TESelAtUnitStart(sel, kind) != 0;
    // An empty selection on a unit start would also pass the end test below and never widen.
    // Stepping the caret one character in, say from 6 to 7, makes that test fail, so the unit gets
    // selected.
    if (atStart && TESelIsEmpty(sel)) {
        TEPos p = sel.caret;
        TEPosStep(*sel.story, p, 1);
        Set(sel.caret, p);
    } else if (!atStart) {
        TESelExtend(sel, kind, false);
    }
    if (!TESelAtUnitEnd(sel, kind, true))
        TESelExtend(sel, kind, true);
    TESelOrient(sel, caretBefore ? 3 : 2);
}

int TESelMoveCaret(TESel& sel, int kind, bool forward, bool collapse) {
    TEStoryText& story = *sel.story;
    TEPos before = sel.caret;
    int16_t goalBefore = sel.goalX;
    if (kind == kTEUnitLine) {
        TELine* line = TELineAt(sel.caret);
        if (!line)
            return 0;
        // The column is taken from the caret once and then kept over successive line moves, so
        // passing through a short line does not lose it.
        if (sel.goalX == kTEGoalNone)
            sel.goalX = TEPosCaretX(sel.caret);
        TELine* target = forward ? TELineNext(line) : TELinePrev(line);
        bool emptyLast = !TELineNext(line) && Cmp(TEBoxStart(line), story.end) == 0;
        // From an empty last line with the line-end goal, one step back from the text's end
        // reaches the end of the line above.
        if (!forward && emptyLast && sel.goalX == kTEGoalLineEnd) {
            TEPos p = sel.caret;
            TEPosStep(story, p, -1);
            Set(sel.caret, p);
            if (collapse)
                Set(sel.anchor, sel.caret);
            return 1;
        }
        if (!target)
            return 0;
        TEPos p = PosAtX(target, sel.goalX);
        if (collapse) {
            // With insertMode 0 a collapsed caret rests before the line's last character: at the
            // end of "abc" it goes from 3 to 2. The line start test keeps it from slipping into
            // the line above.
            if (!sel.insertMode && !AtEnd(sel, p) && Cmp(p, LineEnd(sel, target)) >= 0 &&
                Cmp(p, TEBoxStart(target)) > 0)
                TEPosStep(story, p, -1);
            Set(sel.caret, p);
            Set(sel.anchor, p);
        } else {
            Set(sel.caret, p);
        }
        return 1;
    }

    TEUnitIterHolder it = IterAt(sel, sel.caret, kind);
    if (!it)
        return 0;
    TEPos caret = sel.caret;
    if (forward) {
        // Here the selection shrinks, and the caret stops at the anchor rather than crossing it.
        // With units 0-5 and 6-11, caret 2 and anchor 8, the first move gives 6 and the next 8.
        if (!collapse && !TESelIsEmpty(sel) && Cmp(caret, sel.anchor) < 0) {
            TEPos next = kind == kTEUnitText ? TEPos(sel.anchor) : TEUnitIterNextStart(*it);
            if (Cmp(next, sel.anchor) > 0)
                next = sel.anchor;
            Set(sel.caret, next);
        } else {
            TEPos e = TEUnitIterEnd(*it);
            if (Cmp(e, caret) == 0 && TEUnitIterNext(*it))
                e = TEUnitIterEnd(*it);
            Set(sel.caret, e);
        }
    } else {
        if (!collapse && Cmp(sel.anchor, caret) < 0) {
            // Back to the nearest unit end before the caret, not past the anchor.
            bool found = false;
            TEPos e = caret;
            if (!it->AtStart() && Cmp(it->Pos(), caret) < 0) {
                e = it->Pos();
                found = true;
            }
            for (int tries = 0; !found && tries < 3; ++tries) {
                if (!TEUnitIterPrev(*it))
                    break;
                if (Cmp(it->Pos(), caret) < 0) {
                    e = it->Pos();
                    found = true;
                }
            }
            // When no place before the caret was found, or it lies beyond the anchor, the caret
            // lands on the anchor and the selection becomes empty instead of flipping over.
            if (!found || Cmp(e, sel.anchor) < 0)
                e = sel.anchor;
            Set(sel.caret, e);
        } else {
            TEPos s = TEUnitIterStart(*it);
            if (Cmp(s, caret) == 0 && TEUnitIterPrev(*it))
                s = TEUnitIterStart(*it);
            Set(sel.caret, s);
        }
    }
    if (collapse)
        Set(sel.anchor, sel.caret);
    // Moving to a line's end or start also sets the goal, so later line moves keep to that edge.
    if (kind == kTEUnitLineEnds) {
        sel.goalX = forward ? kTEGoalLineEnd : 0;
        if (forward && collapse && !sel.insertMode && !AtEnd(sel, sel.caret)) {
            TEPos p = sel.caret;
            TEPosStep(story, p, -1);
            Set(sel.caret, p);
            Set(sel.anchor, p);
        }
    } else {
        sel.goalX = kTEGoalNone;
    }
    // A changed goal counts as a move even when the caret stayed where it was.
    return Cmp(before, sel.caret) != 0 || goalBefore != sel.goalX ? 1 : 0;
}

// Characters give a collapsed caret; larger kinds select the whole unit, anchor first. The point's
// x becomes the goal for later line moves.
void TESelPlaceAtPoint(TESel& sel, TELine* line, int kind, int16_t x) {
    if (!line)
        return;
    TEPos p = PosAtX(line, x);
    TEUnitIterHolder it = IterAt(sel, p, kind);
    TEPos s = it ? TEUnitIterStart(*it) : p;
    if (kind == kTEUnitChar) {
        if (!sel.insertMode && Cmp(s, LineEnd(sel, line)) >= 0 && Cmp(s, TEBoxStart(line)) > 0)
            TEPosStep(*sel.story, s, -1);
        Set(sel.caret, s);
        Set(sel.anchor, s);
    } else {
        Set(sel.anchor, s);
        Set(sel.caret, it ? TEUnitIterEnd(*it) : s);
    }
    sel.goalX = x;
}

void TESelDragToPoint(TESel& sel, TELine* line, int kind, int16_t x) {
    if (!line)
        return;
    TEPos p = PosAtX(line, x);
    int side = Cmp(p, sel.anchor);
    int caretSide = Cmp(sel.caret, sel.anchor);
    // When the drag crosses the anchor, the old caret end becomes the anchor, so the unit first
    // selected stays covered. With anchor 6 and caret 11, dragging to 3 in unit 0-5 gives anchor
    // 11 and caret 0.
    if ((side < 0 && caretSide > 0) || (side > 0 && caretSide < 0))
        Set(sel.anchor, sel.caret);
    if (kind == kTEUnitChar)
        Set(sel.caret, p);
    else if (Cmp(p, sel.anchor) < 0)
        Set(sel.caret, UnitStart(sel, p, kind));
    else
        Set(sel.caret, UnitEnd(sel, p, kind));
    sel.goalX = x;
}

// Unlike TESelDragToPoint, the anchor stays fixed even when the caret crosses it: anchor 6 with a
// point at 3 in unit 0-5 selects 0 to 6.
void TESelMoveToPoint(TESel& sel, TELine* line, int kind, int16_t x) {
    if (!line)
        return;
    TEPos p = PosAtX(line, x);
    if (kind == kTEUnitChar)
        Set(sel.caret, p);
    else if (Cmp(p, sel.anchor) < 0)
        Set(sel.caret, UnitStart(sel, p, kind));
    else
        Set(sel.caret, UnitEnd(sel, p, kind));
    sel.goalX = x;
}

// `out` becomes a tracked position of its own, to be released with TETrackPosFree while the story
// exists.
void TESelCaretPos(const TESel& sel, TETrackPos& out) {
    TETrackPosInit(*sel.story, out, sel.caret);
}

void TESelAnchorPos(const TESel& sel, TETrackPos& out) {
    TETrackPosInit(*sel.story, out, sel.anchor);
}

// Can be null, which TESelMoveCaret checks for before a line move.
TELine* TESelCaretLine(const TESel& sel) {
    return TELineAt(sel.caret);
}

TELine* TESelAnchorLine(const TESel& sel) {
    return TELineAt(sel.anchor);
}

TERect16 TESelCaretRect(const TESel& sel) {
    return TEPosCaretRect(sel.caret);
}

// Without `collapse` the anchor stays and the selection spans from it to `pos`. The goal column is
// kept.
void TESelSetCaret(TESel& sel, const TEPos& pos, bool collapse) {
    Set(sel.caret, pos);
    if (collapse)
        Set(sel.anchor, pos);
}
