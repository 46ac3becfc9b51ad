// Text object operations over the selection, spans, ranges and layout
// boxes.
//
// A text object's selection stack lives beside it, keyed by the object and
// checked against its story's tracked list before use: an entry whose caret
// is not registered in the story belongs to an object that has gone, and is
// dropped without touching the story.
#include "text_operations.h"

#include "shell/code_page_record.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

// Carries out editing, selecting, drawing and paragraph dragging on a text object, using a
// selection stack kept outside the object. An edit takes the highlight off, pushes a copy of the
// live selection, changes the story through that copy and pops it. It then marks the layout as
// stale, lays out and paints if the object is active, and puts the highlight back. Selection
// entries use a shorter bracket that makes the layout valid first. Most entries finish by
// recording their operation in lastOp, which the next insertion reads to decide how to treat
// attributes.
struct TEEditState {
    TESel base;
    // Top of the stack, linked downward through link. It starts out pointing into this same
    // object, so a state must stay at one address; the map therefore holds it by pointer.
    TESel* live = &base;
    // The story the base was registered in, compared by address to notice that the text object now
    // has another one.
    TEStoryText* story = nullptr;
};

// The key is a bare address, and a new object can get the address of one that has gone. State
// therefore checks an entry before using it.
std::unordered_map<const TEText*, std::unique_ptr<TEEditState>>& States() {
    static std::unordered_map<const TEText*, std::unique_ptr<TEEditState>> states;
    return states;
}

// Compares addresses without reading through pos, so it also works for a record whose story has
// gone. The walk is linear in the number of tracked positions and runs on each State call that
// finds an entry for the same story.
bool Registered(const TEStoryText& story, const TETrackPos* pos) {
    for (const TETrackPos* t = story.tracked; t; t = t->next)
        if (t == pos)
            return true;
    return false;
}

// Frees pushed copies; with `live` the story still holds their positions.
void DropState(TEEditState& state, bool live) {
    for (TESel* sel = state.live; sel;) {
        // Read before the record is deleted. The base is part of the state itself and is not
        // deleted here.
        TESel* under = sel->link;
        if (sel != &state.base) {
            if (live)
                TESelFree(*sel);
            delete sel;
        }
        sel = under;
    }
    state.live = &state.base;
    state.base.link = nullptr;
    if (live)
        TESelFree(state.base);
}

// Pops the live selection. The base record is the object's own and is
// never freed: when a swap has put it on top, it takes the values of the
// copy under it and that copy goes instead.
void PopLive(TEEditState& state) {
    TESel* top = state.live;
    TESel* under = top->link;
    // With a single record there is nothing to go back to, so the pop leaves the selection as it
    // is.
    if (!under)
        return;
    if (top != &state.base) {
        state.live = TESelPop(top);
        return;
    }
    TESel& base = state.base;
    // The cast assigns the run and offset alone. Copying the whole tracked record would also
    // overwrite the links by which the base is registered in the story.
    static_cast<TEPos&>(base.caret) = under->caret;
    static_cast<TEPos&>(base.anchor) = under->anchor;
    base.caret.stickLeft = base.anchor.stickLeft = 0;
    base.goalX = under->goalX;
    base.insertMode = under->insertMode;
    base.link = under->link;
    // The copy's positions leave the story's tracked list before its memory goes; otherwise the
    // list would point into freed storage.
    TESelFree(*under);
    delete under;
}

TEEditState& State(TEText& text) {
    auto& states = States();
    auto it = states.find(&text);
    TEStoryText& story = text.story->text;
    if (it != states.end()) {
        TEEditState& s = *it->second;
        if (s.story == &story && Registered(story, &s.base.caret))
            return s;
        // The old story may no longer exist, so the copies are deleted without unregistering their
        // positions.
        DropState(s, false);
        states.erase(it);
    }
    // The state is on the heap before TESelInit registers its positions, so their addresses stay
    // the same when ownership passes to the map.
    auto state = std::make_unique<TEEditState>();
    TESelInit(state->base, story);
    state->story = &story;
    TEEditState& ref = *state;
    states[&text] = std::move(state);
    return ref;
}

// Gives a reference to the pointer itself, so that callers can push and pop in place. It holds
// until the object's state is dropped.
TESel*& Live(TEText& text) {
    return State(text).live;
}

TEStoryText& StoryOf(TEText& text) {
    return text.story->text;
}

bool Active(const TEText& text) {
    return (text.flags & kTETextActive) != 0;
}

// ---- Highlight ------------------------------------------------------------------

void Invert(TEEnv& env, const TEPos& a, const TEPos& b) {
    TESpanRedraw(env, a, b);
}

// The highlight span records what is inverted on the screen. Updating it to an empty span at its
// own start inverts all of that back. It needs the object to be active, so it must run before the
// active flag is cleared.
void HighlightOff(TEEnv& env, TEText& text) {
    if (!Active(text) || !text.highlight)
        return;
    TEPos at = text.highlight->start;
    TESpanUpdateHighlight(StoryOf(text), *text.highlight, at, at,
                          [&](const TEPos& a, const TEPos& b) { Invert(env, a, b); });
}

// Counterpart of HighlightOff: extends the recorded span to the live selection and inverts what
// was added. It belongs after the layout, when the lines have their final places.
void HighlightOn(TEEnv& env, TEText& text) {
    if (!Active(text) || !text.highlight)
        return;
    TESel& sel = *Live(text);
    TESpanUpdateHighlight(StoryOf(text), *text.highlight, sel.caret, sel.anchor,
                          [&](const TEPos& a, const TEPos& b) { Invert(env, a, b); });
}

// Line coordinates to page coordinates through the frame as it will be
// once its pending changes are applied.
TERect16 LineToPage(const TEText& text, const TERect16& r) {
    // Line y grows downward and page y upward, hence the subtraction. In a frame with left 100 and
    // top 200, a line rectangle of 0, 5, 30, 15 becomes 100, 195, 130, 185. The frame's angle
    // plays no part here.
    TERect16 f = TEFrameGetBounds(text.frame);
    return TERect16{static_cast<int16_t>(f.left + r.left), static_cast<int16_t>(f.top - r.top),
                    static_cast<int16_t>(f.left + r.right), static_cast<int16_t>(f.top - r.bottom)};
}

void LayoutAndPaint(TEEnv& env, TEText& text) {
    // Returns at once while the layout flag is set, so a caller that changed the text must clear
    // the flag first.
    TETextLayout(env, text);
    TETextPaintLines(env, text, false);
}

// The change bracket; `change` gets the story and the pushed copy.
template <typename F> void Change(TEEnv& env, TEText& text, int32_t op, F change) {
    HighlightOff(env, text);
    TESel*& live = Live(text);
    // The change works on a copy, which it may widen to whole units without altering the user's
    // selection. The positions of both are tracked and follow the edit.
    live = TESelPush(live);
    try {
        change(StoryOf(text), *live);
    } catch (...) {
        // Restores the depth of the stack before the exception goes on; a copy left there would
        // become the user's selection.
        live = TESelPop(live);
        throw;
    }
    live = TESelPop(live);
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    if (Active(text))
        LayoutAndPaint(env, text);
    HighlightOn(env, text);
    text.lastOp = op;
}

// Holds a span over a selection for one scope, and frees it in the story even when the edit inside
// throws.
struct ScopedSpan {
    ScopedSpan(TEStoryText& s, const TESel& sel) : story(s) {
        TESpanFromPositions(story, span, sel.caret, sel.anchor);
    }
    ~ScopedSpan() { TESpanFree(story, span); }
    TEStoryText& story;
    TESpan span;
};

// Tells whether the previous operation also put text in. It has to be asked before lastOp is
// overwritten with the current one.
bool ContinuesTyping(const TEText& text) {
    return text.lastOp == kTEOpType || text.lastOp == kTEOpBreak || text.lastOp == kTEOpReplace;
}

void FreeTyping(TEText& text) {
    TEFreeRecord(text.typing);
    text.typing = nullptr;
}

// The later end is copied first because TESelSetCaret rewrites the selection it comes from.
// Passing true moves the anchor along with the caret; false would leave the anchor and make a
// range.
void CollapseAtLater(TESel& sel) {
    TEPos later = TESelLater(sel);
    TESelSetCaret(sel, later, true);
}

// Common path for typing, breaks and replacement. A nonzero breakKind puts in a break and ignores
// units and mode; otherwise mode chooses between plain text and markup. The selection is replaced,
// and the caret ends up behind what was inserted.
void InsertInto(TEEnv& env, TEText& text, int32_t op, int mode, std::u16string_view units,
                int breakKind) {
    TESel& sel = *Live(text);
    // Overwrite mode: a caret before a character or a tab takes it; the
    // end of the text, a paragraph end and a line break stay.
    if (!sel.insertMode && TESelIsEmpty(sel)) {
        TEPos p = sel.caret;
        // Moves from the end of a run without a break to the start of the next one, to find what
        // really follows the caret. At offset 3 of a run of length 3, the unit to overwrite is the
        // first of the next run.
        while (p.offset >= p.run->length && p.run->brk == kTEBreakNone && p.run->next)
            p = TEPos{p.run->next, 0};
        if (p.offset < p.run->length || p.run->brk == kTEBreakTab) {
            TEPosStep(StoryOf(text), p, 1);
            // Leaves the anchor where it was, which selects the one unit so that the insertion
            // below replaces it.
            TESelSetCaret(sel, p, false);
        }
    }
    // Read now, because lastOp gets this operation's own value at the end.
    bool attrFlag = ContinuesTyping(text);
    bool typed = text.typing != nullptr;
    HighlightOff(env, text);
    TESel*& live = Live(text);
    live = TESelPush(live);
    TEStoryText& story = StoryOf(text);
    try {
        {
            ScopedSpan s(story, *live);
            if (breakKind)
                TESpanReplaceBreak(story, s.span, breakKind);
            else if (mode == kTEReplacePlain)
                TESpanReplaceText(story, s.span, units, attrFlag);
            else
                TESpanReplaceMarkup(*text.story, s.span, units, mode, attrFlag);
        }
        // Attributes set at an empty selection apply to the inserted text only if setting them was
        // the last operation. After a caret move, for example, lastOp is kTEOpOrient and they are
        // dropped. The record is freed in both cases.
        if (typed) {
            if (text.lastOp == kTEOpSetAttrs)
                TEApplyRangeAttrs(story, TESelEarlier(*live), TESelLater(*live), nullptr,
                                  &text.typing->list);
            FreeTyping(text);
        }
    } catch (...) {
        live = TESelPop(live);
        throw;
    }
    live = TESelPop(live);
    // Works on the user's selection, since the copy has just been popped.
    CollapseAtLater(*live);
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    if (Active(text))
        LayoutAndPaint(env, text);
    HighlightOn(env, text);
    text.lastOp = op;
}

TEAttrValueList* NewTyping(TEEnv& env) {
    return TEEnvNew<TEAttrValueList>(env);
}

} // namespace

// The reference is to the record on top of the stack, so a push, pop or swap can make it stale.
// The first call for an object creates its state.
TESel& TETextSelection(TEText& text) {
    return *Live(text);
}

void TETextEditFree(TEText& text) {
    auto& states = States();
    auto it = states.find(&text);
    if (it == states.end())
        return;
    // Without a story, or with one that no longer tracks the base, the records are deleted and no
    // story is touched.
    bool live = text.story && it->second->story == &text.story->text &&
                Registered(text.story->text, &it->second->base.caret);
    DropState(*it->second, live);
    states.erase(it);
}

void TETextLayout(TEEnv& env, TEText& text) {
    if (text.flags & kTETextLayoutValid)
        return;
    // The remembered column for vertical movement belongs to the old lines, so it is forgotten
    // when lines were laid out again.
    if (TETextLayoutLines(env, text) > 0)
        Live(text)->goalX = kTEGoalNone;
    text.flags |= kTETextLayoutValid;
}

// ---- Text content ------------------------------------------------------------------

void TETextReplace(TEEnv& env, TEText& text, int mode, std::u16string_view units) {
    InsertInto(env, text, kTEOpReplace, mode, units, 0);
}

// Takes text one byte at a time. A lead byte is parked in leadByte and inserts nothing; the next
// byte completes the pair.
void TETextTypeChar(TEEnv& env, TEText& text, uint8_t byte) {
    // Lies above the byte range, so a parked value can be told from none: lead byte 0x81 is stored
    // as 0x181.
    constexpr uint16_t kPending = 0x100;
    // With a lead byte parked the next byte is taken as its trail, even if its value could also be
    // a lead byte.
    if (!(text.leadByte & kPending) && IsDBCSLeadByte(byte)) {
        text.leadByte = static_cast<uint16_t>(kPending | byte);
        return;
    }
    char bytes[3] = {};
    WORD n = 0;
    if (text.leadByte & kPending)
        bytes[n++] = static_cast<char>(text.leadByte & 0xFF);
    bytes[n++] = static_cast<char>(byte);
    // Cleared before the conversion, so that a pair that fails to convert does not leave its lead
    // byte for the next key.
    text.leadByte = 0;
    WCHAR unit[4] = {};
    char16_t c = 0;
    if (IntlCountryCpToTextN(unit, 4, bytes, n) == 0 && unit[0])
        c = static_cast<char16_t>(unit[0]);
    else if (n == 1)
        c = static_cast<char16_t>(byte); // no conversion: the byte as its own unit
    // A pair without a conversion ends here and inserts nothing. A single byte gets the fallback
    // above, so it stops here only when its value is 0.
    if (!c)
        return;
    InsertInto(env, text, kTEOpType, kTEReplacePlain, std::u16string_view(&c, 1), 0);
}

void TETextInsertBreak(TEEnv& env, TEText& text, int kind) {
    // Kind 0 must not get through, because InsertInto takes it to mean that there is no break.
    if (kind < 1 || kind > 3)
        return;
    InsertInto(env, text, kTEOpBreak, kTEReplacePlain, {}, kind);
}

void TETextDelete(TEEnv& env, TEText& text, int kind, bool forward) {
    TESel& sel = *Live(text);
    // With nothing selected, the caret moves one unit without its anchor, and the unit passed over
    // is deleted.
    if (TESelIsEmpty(sel))
        TESelMoveCaret(sel, kind, forward, false);
    // Still empty means that there was nothing to take in that direction. The operation is
    // recorded without a new layout.
    if (TESelIsEmpty(sel)) {
        text.lastOp = kTEOpDelete;
        return;
    }
    Change(env, text, kTEOpDelete, [](TEStoryText& story, TESel& copy) {
        TEDeleteRange(story, TESelEarlier(copy), TESelLater(copy));
    });
    CollapseAtLater(*Live(text));
}

void TETextClear(TEEnv& env, TEText& text) {
    TEStoryText& story = StoryOf(text);
    TESel& sel = *Live(text);
    // Setting the caret with true puts both ends at the start; the second call moves the caret
    // alone to the end, selecting the whole story.
    TESelSetCaret(sel, TEStoryStart(story), true);
    TESelSetCaret(sel, story.end, false);
    if (!TESelIsEmpty(sel))
        Change(env, text, kTEOpDelete, [](TEStoryText& st, TESel& copy) {
            TEDeleteRange(st, TESelEarlier(copy), TESelLater(copy));
        });
    TESelSetCaret(*Live(text), TEStoryStart(story), true);
    // Nothing refers to the store any more: new text starts at its beginning.
    bool empty = true;
    // Runs can remain after the deletion. One that still has length stops the reset, since its
    // text lies in the store.
    for (TERun* r = story.First(); r; r = r->next)
        empty = empty && r->length == 0;
    if (empty)
        TEStoreReset(story.store);
    text.lastOp = kTEOpClear;
}

std::u16string TETextSelString(TEEnv&, TEText& text, int mode) {
    TESel& sel = *Live(text);
    return TEGetRangeString(*text.story, TESelEarlier(sel), TESelLater(sel), mode);
}

std::u16string TETextString(TEEnv&, TEText& text) {
    TEStoryText& story = StoryOf(text);
    return TEGetRangeString(*text.story, TEStoryStart(story), story.end, kTETextMarkup);
}

// ---- Attributes and styles ------------------------------------------------------------

void TETextSetSelAttrs(TEEnv& env, TEText& text, int kind, const TEAttrList& list) {
    Change(env, text, kTEOpSetAttrs, [&](TEStoryText& story, TESel& copy) {
        TESelWiden(copy, kind);
        // An empty selection has no text to take the attributes, so they wait in text.typing for
        // the next insertion. Setting more of them adds to the same record. Paragraph attributes
        // go to the paragraph at once.
        if (TESelIsEmpty(copy) && kind != kTEUnitPara) {
            if (text.typing) {
                TEAttrValueListApply(*text.typing, list);
            } else if ((text.typing = NewTyping(env))) {
                TEAttrValueListInit(*text.typing, list);
            }
            return;
        }
        // Lines are invalidated only when an attribute really changed.
        if (TEApplyRangeAttrs(story, TESelEarlier(copy), TESelLater(copy), nullptr, &list))
            TETextInvalidateLines(text);
    });
}

void TETextApplyStyle(TEEnv& env, TEText& text, TEStyle* style, int kind) {
    if (!style)
        return;
    Change(env, text, kTEOpApplyStyle, [&](TEStoryText& story, TESel& copy) {
        TESelWiden(copy, kind);
        if (TEApplyRangeAttrs(story, TESelEarlier(copy), TESelLater(copy), style, nullptr))
            TETextInvalidateLines(text);
    });
}

namespace {

// The level is the low four bits of the name's sixth character: '3' is 0x33 and gives 3. No style,
// an unnamed one or a shorter name gives 1.
int LevelOf(const TEStyle* style) {
    if (!style || !style->named || style->name.size() < 6)
        return 1;
    return style->name[5] & 0xF;
}

TEStyle* ShiftedStyle(TEStyleSheet& sheet, TEStyle* style, int direction) {
    TEStyle* def = sheet.Default();
    if (direction < 1) {
        if (style == def)
            return style;
        // The list is linked forward only, so the predecessor is found by walking from the
        // default. A style that is not in the list comes back unchanged.
        TEStyle* prev = def;
        while (prev->next && prev->next != style)
            prev = prev->next;
        return prev->next == style ? prev : style;
    }
    // The fourth style after the default is the deepest level.
    TEStyle* fourth = def;
    for (int i = 0; i < 4 && fourth; ++i)
        fourth = fourth->next;
    // Also stops at the last style of a sheet with fewer than four after the default, where fourth
    // is null.
    if (style == fourth || !style->next)
        return style;
    return style->next;
}

} // namespace

void TETextShiftLevel(TEEnv& env, TEText& text, int direction) {
    Change(env, text, kTEOpApplyStyle, [&](TEStoryText& story, TESel& copy) {
        // Tracked, because restyling a paragraph may change the runs that these positions refer
        // to.
        TEScopedTrackPos last(story, TESelLater(copy));
        TEUnitIterHolder it;
        TEUnitIterCreate(it, story, TESelEarlier(copy), kTEUnitPara);
        TEScopedTrackPos at(story, TEUnitIterStart(*it));
        it.reset();
        // Each paragraph the selection touches gets the style a level off.
        for (int guard = 0; guard < 0x10000; ++guard) {
            TEUnitIterCreate(it, story, *at, kTEUnitPara);
            TEPos s = TEUnitIterStart(*it);
            TEPos e = TEUnitIterEnd(*it);
            TEScopedTrackPos next(story, TEUnitIterNextStart(*it));
            // The iterator is let go before the story is changed below.
            it.reset();
            bool atEnd = TEPosCompare(e, story.end) == 0;
            TEStyle* style = s.run->range->attrs.style;
            if (!style)
                style = text.story->sheet.Default();
            TEStyle* shifted = ShiftedStyle(text.story->sheet, style, direction);
            // The range runs up to the next paragraph's start and so takes in the paragraph's own
            // end. The last paragraph has no next start and uses the story's end.
            if (shifted != style &&
                TEApplyRangeAttrs(story, s, atEnd ? TEPos(story.end) : TEPos(*next), shifted,
                                  nullptr))
                TETextInvalidateLines(text);
            // A selection that ends exactly at the start of a paragraph leaves that paragraph
            // alone. The middle test stops a step that makes no progress.
            if (atEnd || TEPosCompare(*next, *at) <= 0 || TEPosCompare(*next, *last) >= 0)
                break;
            static_cast<TEPos&>(*at) = *next;
        }
    });
}

int TETextCaretLevel(TEEnv&, TEText& text) {
    TESel& sel = *Live(text);
    return LevelOf(sel.caret.run->range->attrs.style);
}

// ---- Caret, activation, bounds and drawing ----------------------------------------------

void TETextShowCaret(TEEnv& env, TEText& text, int flag) {
    if (!env.platform)
        return;
    if (!flag) {
        TECaretShow(*env.platform, 0);
        return;
    }
    // A frame that has not been painted shows no caret.
    if (!(text.frame.flags & kTEFramePainted))
        return;
    TETextLayout(env, text);
    TESel& sel = *Live(text);
    TERect16 r = TESelCaretRect(sel);
    // In insert mode, or with a selection, the caret has no width. In overwrite mode it keeps the
    // width of the rectangle.
    if (sel.insertMode || !TESelIsEmpty(sel))
        r.right = r.left;
    TERect16 page = LineToPage(text, r);
    RECT rect{page.left, page.top, page.right, page.bottom};
    TECaretPlace(*env.platform, rect, sel.insertMode);
    TECaretShow(*env.platform, 1);
}

void TETextActivate(TEEnv& env, TEText& text) {
    text.lastOp = kTEOpActivate;
    if (Active(text))
        return;
    text.flags |= kTETextActive;
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    // While active, the frame drops the object's angle, path text and a hostLong of 1. The object
    // keeps its own values, and TETextDeactivate queues them again. Queued before the paint, they
    // reach the host in one notice.
    if (text.angle)
        TEFrameQueueShort(env, text.frame, 0);
    if (text.pathText)
        TEFrameQueueRef(env, text.frame, nullptr);
    if (text.hostLong == 1)
        TEFrameQueueLong(env, text.frame, 0);
    LayoutAndPaint(env, text);
    HighlightOn(env, text);
}

void TETextDeactivate(TEEnv& env, TEText& text) {
    text.lastOp = kTEOpActivate;
    if (!Active(text))
        return;
    // Attributes waiting for an insertion do not outlive the activation.
    FreeTyping(text);
    HighlightOff(env, text);
    bool any = false;
    if (text.angle) {
        TEFrameQueueShort(env, text.frame, text.angle);
        any = true;
    }
    if (text.pathText) {
        TEFrameQueueRef(env, text.frame, text.pathText);
        any = true;
    }
    if (text.hostLong == 1) {
        TEFrameQueueLong(env, text.frame, text.hostLong);
        any = true;
    }
    if (any)
        LayoutAndPaint(env, text);
    // Cleared last, because HighlightOff above does nothing for an inactive object.
    text.flags &= static_cast<uint8_t>(~kTETextActive);
}

RECT TETextBounds(TEEnv& env, TEText& text) {
    TETextLayout(env, text);
    TERect16 r = TEFrameGetBounds(text.frame);
    RECT out{r.left, r.top, r.right, r.bottom};
    // An inverted rectangle is reported as unbounded on that side: 10, 0, 5, 10 comes out with
    // right 32767 and bottom -32768.
    if (r.right < r.left)
        out.right = 32767;
    if (r.top < r.bottom)
        out.bottom = -32768;
    return out;
}

void TETextDraw(TEEnv& env, TEText& text, int flag) {
    // The screen is redrawn whole: forget the highlight without inverting.
    if (text.highlight) {
        TEPos at = text.highlight->start;
        // With the recorded span empty, HighlightOn below inverts the whole selection on the fresh
        // picture.
        static_cast<TEPos&>(text.highlight->end) = at;
    }
    TETextLayout(env, text);
    TETextPaintLines(env, text, flag == 0);
    HighlightOn(env, text);
}

void TETextEnumLines(TEEnv& env, TEText& text, int start, bool forward, TELineEnumProc proc,
                     void* data) {
    if (!proc)
        return;
    TETextLayout(env, text);
    TESel& sel = *Live(text);
    TELine* line = nullptr;
    // Start 0 is the caret's line, 2 the first line and 3 the last; other values give the anchor's
    // line.
    if (start == 0) {
        line = TELineAt(sel.caret);
    } else if (start == 2) {
        line = TELineFirst(text);
    } else if (start == 3) {
        for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
            line = l;
    } else {
        line = TELineAt(sel.anchor);
    }
    for (; line; line = forward ? TELineNext(line) : TELinePrev(line)) {
        TERect16 r = LineToPage(text, TELineRect(line));
        RECT rect{r.left, r.top, r.right, r.bottom};
        // Passed on as stored, so it is null for text without a style of its own.
        TEStyle* style = TEBoxStart(line).run->range->attrs.style;
        int para = TELineStartsPara(line) ? 1 : 0;
        if (!proc(data, style, rect, para))
            break;
    }
}

namespace {

// Writes the low byte first on any processor and moves p on by four: 42 becomes 2A 00 00 00.
void Put32(uint8_t*& p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

} // namespace

// With a null record nothing is written and the size alone is counted. A caller can ask for the
// size first and then pass a buffer of at least that many bytes.
uint32_t TETextLayoutInfo(TEEnv& env, TEText& text, uint8_t* record) {
    TETextLayout(env, text);
    TERect16 r = TEFrameGetBounds(text.frame);
    POINT anchor = TEGetAnchorPoint(text.frame);
    // The fixed head: ten values of four bytes and the two bytes of the angle.
    uint32_t size = 42;
    uint8_t* p = record;
    if (p) {
        Put32(p, 1);
        Put32(p, r.left);
        Put32(p, r.top);
        Put32(p, r.right);
        Put32(p, r.bottom);
        Put32(p, anchor.x);
        Put32(p, anchor.y);
        Put32(p, TEGetVAnchor(text.frame));
        Put32(p, TEGetHAnchor(text.frame));
        Put32(p, TETextGetHostLong(text));
        int16_t angle = TETextGetRotation(text);
        *p++ = static_cast<uint8_t>(angle);
        *p++ = static_cast<uint8_t>(static_cast<uint16_t>(angle) >> 8);
    }
    POINT origin{r.left, r.top};
    for (TELine* l = TELineFirst(text); l; l = TELineNext(l))
        size += TELineDrawRecords(env, l, origin, p ? &p : nullptr);
    if (p)
        Put32(p, 5);
    size += 4;
    text.lastOp = kTEOpLayoutInfo;
    return size;
}

TEHit TETextHitTest(TEEnv& env, TEText& text, POINT point) {
    TETextLayout(env, text);
    TERect16 f = TEFrameGetBounds(text.frame);
    TEHit hit;
    int32_t width = f.right - f.left;
    int32_t x = point.x - f.left;
    int32_t y = f.top - point.y; // down from the top
    TELine* first = TELineFirst(text);
    if (!first)
        return hit;
    // Above the frame the hit is the start of the first line, whatever the point's x.
    if (y < 0) {
        hit.line = first;
        hit.x = 0;
        return hit;
    }
    if (point.y < f.bottom) {
        TELine* last = first;
        while (TELine* n = TELineNext(last))
            last = n;
        hit.line = last;
        // One unit past the right edge, so the hit lies behind the last line's text. It is clamped
        // before narrowing to 16 bits.
        hit.x = static_cast<int16_t>(std::clamp<int32_t>(width + 1, -32768, 32767));
        return hit;
    }
    TELine* line = first;
    for (TELine* l = first; l; l = TELineNext(l)) {
        line = l;
        if (TELineRect(l).bottom > y)
            break;
    }
    hit.line = line;
    hit.x = static_cast<int16_t>(std::clamp<int32_t>(x, 0, 32767));
    // Uses the unclamped x: at -5, hit.x is 0 but inside is false.
    hit.inside = x >= 0 && x <= width;
    return hit;
}

int TETextHitBullet(TEEnv& env, TEText& text, POINT point) {
    TEHit hit = TETextHitTest(env, text, point);
    if (!hit.line || !TELineStartsPara(hit.line))
        return 0;
    return TEBulletZone(hit.line, hit.x) ? 1 : 0;
}

// ---- Selection entries ------------------------------------------------------------------

namespace {

// Bracket for operations that move the selection and leave the text alone. The old highlight goes
// before a new layout can move the lines. The result is kept in a variable, so f must return a
// value; callers with none return 0.
template <typename F> auto SelOp(TEEnv& env, TEText& text, int32_t op, F f) {
    HighlightOff(env, text);
    if (!(text.flags & kTETextLayoutValid))
        TETextLayout(env, text);
    auto result = f(*Live(text));
    HighlightOn(env, text);
    text.lastOp = op;
    return result;
}

} // namespace

int TETextSelectUnit(TEEnv& env, TEText& text, int kind, int which, int mode) {
    return SelOp(env, text, kTEOpSelectUnit,
                 [&](TESel& sel) { return TESelSelectUnit(sel, kind, which, mode); });
}

void TETextExtendSel(TEEnv& env, TEText& text, int kind, bool forward) {
    SelOp(env, text, kTEOpExtend, [&](TESel& sel) {
        TESelExtend(sel, kind, forward);
        return 0;
    });
}

void TETextOrientSel(TEEnv& env, TEText& text, int how) {
    SelOp(env, text, kTEOpOrient, [&](TESel& sel) {
        TESelOrient(sel, how);
        return 0;
    });
}

int TETextMoveCaret(TEEnv& env, TEText& text, int kind, bool forward, bool collapse) {
    // Recorded as kTEOpOrient, which ends a typing sequence and makes attributes waiting for an
    // insertion lapse.
    return SelOp(env, text, kTEOpOrient,
                 [&](TESel& sel) { return TESelMoveCaret(sel, kind, forward, collapse); });
}

void TETextMoveCaretToPoint(TEEnv& env, TEText& text, int kind, POINT point) {
    // The hit test makes the layout valid, so SelOp does not lay out again and hit.line still
    // refers to a current line.
    TEHit hit = TETextHitTest(env, text, point);
    SelOp(env, text, kTEOpCaretToPoint, [&](TESel& sel) {
        TESelMoveToPoint(sel, hit.line, kind, hit.x);
        return 0;
    });
}

int TETextSelectAtPoint(TEEnv& env, TEText& text, int kind, POINT point, int start) {
    TEHit hit = TETextHitTest(env, text, point);
    SelOp(env, text, kTEOpSelectAtPoint, [&](TESel& sel) {
        if (start == 1)
            TESelPlaceAtPoint(sel, hit.line, kind, hit.x);
        else
            TESelDragToPoint(sel, hit.line, kind, hit.x);
        return 0;
    });
    return hit.line && TELineStartsPara(hit.line) && TEBulletZone(hit.line, hit.x) ? 1 : 0;
}

void TETextSetInsertMode(TEEnv& env, TEText& text, int mode) {
    TESel& sel = *Live(text);
    if (sel.insertMode != mode) {
        HighlightOff(env, text);
        sel.insertMode = mode;
        HighlightOn(env, text);
    }
    text.lastOp = kTEOpInsertMode;
}

void TETextPushSel(TEEnv& env, TEText& text) {
    HighlightOff(env, text);
    TESel*& live = Live(text);
    live = TESelPush(live);
    HighlightOn(env, text);
}

void TETextPopSel(TEEnv& env, TEText& text) {
    HighlightOff(env, text);
    // PopLive is needed rather than a plain TESelPop, since a swap may have put the base record on
    // top.
    PopLive(State(text));
    HighlightOn(env, text);
}

int TETextSwapSel(TEEnv& env, TEText& text) {
    HighlightOff(env, text);
    TESel*& live = Live(text);
    TESel* before = live;
    live = TESelSwap(live);
    HighlightOn(env, text);
    // The same record on top means that there was nothing to swap with, reported as 0.
    return live != before ? 1 : 0;
}

void TETextSetLocalAttrSwitches(TEEnv& env, TEText& text, const int32_t* values) {
    // Null or unchanged values cost no new layout; just the operation is recorded.
    if (values && !TEValuesEqual30(values, text.switches)) {
        HighlightOff(env, text);
        std::copy(values, values + kTEAttrCount, text.switches);
        std::copy(values, values + kTEAttrCount, env.switches);
        TETextInvalidateLines(text);
        text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
        if (Active(text))
            LayoutAndPaint(env, text);
        HighlightOn(env, text);
    }
    text.lastOp = kTEOpSwitches;
}

void TETextSetMinWidth(TEEnv& env, TEText& text, int16_t width) {
    // Clamped before the comparison, so -5 on an object whose width is 0 changes nothing.
    width = std::max<int16_t>(width, 0);
    if (width != text.minWidth) {
        text.minWidth = width;
        TETextInvalidateLines(text);
        text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
        if (Active(text))
            LayoutAndPaint(env, text);
    }
    text.lastOp = kTEOpMinWidth;
}

void TETextSetLayoutWord(TEEnv&, TEText& text, int16_t value) {
    text.layoutWord = value;
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    // The new value takes effect at the next layout; nothing is painted here.
    if (TELine* first = TELineFirst(text))
        first->Invalidate();
}

// ---- Paragraph drag ---------------------------------------------------------------------

namespace {

int16_t MarkY(TELine* line) {
    return static_cast<int16_t>(line->baseline - TEBulletMark(line));
}

// Gives null when neither the line nor one before it starts a paragraph.
TELine* ParaFirstLine(TELine* line) {
    while (line && !TELineStartsPara(line))
        line = TELinePrev(line);
    return line;
}

TELine* ParaLastLine(TELine* line) {
    while (TELine* n = TELineNext(line)) {
        if (TELineStartsPara(n))
            break;
        line = n;
    }
    return line;
}

int ParaLevel(TELine* line) {
    return LevelOf(TEBoxStart(line).run->range->attrs.style);
}

// The drop target for a point: the paragraph's first line and the side
// (1 before, 2 after); null when the point may not take the block.
TELine* DropTarget(TEEnv& env, TEText& text, POINT point, int16_t& side) {
    TEDragState& drag = text.drag;
    TEHit hit = TETextHitTest(env, text, point);
    if (!hit.line || hit.line == drag.first || hit.line == drag.last)
        return nullptr;
    TERect16 f = TEFrameGetBounds(text.frame);
    int32_t y = f.top - point.y;
    // The refused band reaches into the neighbouring lines as far as their marks, as set when the
    // drag began.
    if (y >= drag.top && y <= drag.bottom)
        return nullptr;
    TELine* target = ParaFirstLine(hit.line);
    if (!target)
        return nullptr;
    // With the mark at 30, a y of 29 drops before the paragraph and 30 drops after it.
    side = y < MarkY(target) ? 1 : 2;
    return target;
}

// In line coordinates. After a paragraph means below its last line, not below the first line that
// stands for it.
int16_t InsertionY(TELine* target, int16_t side) {
    return side == 1 ? TELineRect(target).top : TELineRect(ParaLastLine(target)).bottom;
}

void XorInsertionLine(TEEnv& env, TEText& text, int16_t y) {
    if (!env.platform)
        return;
    TERect16 f = TEFrameGetBounds(text.frame);
    // Drawing the same line a second time removes it, so erasing must hit exactly the same y.
    TEXorLine(*env.platform, f.left, f.top - y, f.right, f.top - y);
}

void EraseInsertionLine(TEEnv& env, TEText& text) {
    TEDragState& drag = text.drag;
    if (!drag.lineShown)
        return;
    int16_t side = 0;
    // The shown line's place is worked out again from drag.point, so that point must not be
    // replaced until the line is gone.
    if (TELine* target = DropTarget(env, text, drag.point, side))
        XorInsertionLine(env, text, InsertionY(target, side));
    drag.lineShown = false;
}

} // namespace

int TETextBeginParaDrag(TEEnv& env, TEText& text, POINT point, int mode, TEStyle* firstLevel) {
    (void)firstLevel; // levels come from the styles' names
    if (mode != 1)
        return 0;
    TEDragState& drag = text.drag;
    drag.dropValid = false;
    drag.lineShown = false;
    TEHit hit = TETextHitTest(env, text, point);
    if (!hit.line)
        return 0;
    TELine* first = ParaFirstLine(hit.line);
    TELine* last = ParaLastLine(first);
    int level = ParaLevel(first);
    // Following paragraphs of a deeper level belong to the block. With levels 2, 3, 4, 2, dragging
    // the first takes three paragraphs.
    for (TELine* n = TELineNext(last); n && ParaLevel(n) > level; n = TELineNext(last))
        last = ParaLastLine(n);
    drag.first = first;
    drag.last = last;
    TELine* before = TELinePrev(first);
    TELine* after = TELineNext(last);
    drag.top = before ? MarkY(before) : TELineRect(first).top;
    drag.bottom = after ? MarkY(after) : TELineRect(last).bottom;
    TESel& sel = *Live(text);
    HighlightOff(env, text);
    TESelSetCaret(sel, TEBoxStart(first), true);
    // The selection now covers the block, and TETextDropParaDrag reads the block back from it.
    TESelSetCaret(sel, after ? TEBoxStart(after) : TEPos(StoryOf(text).end), false);
    HighlightOn(env, text);
    return 1;
}

void TETextTrackParaDrag(TEEnv& env, TEText& text, POINT point) {
    TEDragState& drag = text.drag;
    int16_t side = 0;
    TELine* target = DropTarget(env, text, point, side);
    // Must come before drag.point changes, and also runs when the new point is refused.
    EraseInsertionLine(env, text);
    drag.dropValid = target != nullptr;
    if (!target)
        return;
    drag.point = point;
    drag.side = side;
    XorInsertionLine(env, text, InsertionY(target, side));
    drag.lineShown = true;
}

int TETextDropParaDrag(TEEnv& env, TEText& text) {
    TEDragState& drag = text.drag;
    EraseInsertionLine(env, text);
    if (!drag.dropValid)
        return 0;
    // One drop for each valid track; a second call without tracking returns 0.
    drag.dropValid = false;
    int16_t side = 0;
    TELine* target = DropTarget(env, text, drag.point, side);
    if (!target)
        return 0;
    TEStoryText& story = StoryOf(text);
    TESel& sel = *Live(text);
    TEPos blockStart = TESelEarlier(sel), blockEnd = TESelLater(sel);
    TELine* next = TELineNext(ParaLastLine(target));
    bool toEnd = side == 2 && !next;
    // Tracked, so the place to insert follows when the block is deleted in front of it.
    TEScopedTrackPos at(story, side == 1 ? TEBoxStart(target)
                               : next    ? TEBoxStart(next)
                                         : TEPos(story.end));
    // Taken as markup before the deletion, since the styles have to travel with the text.
    std::u16string block = TEGetRangeString(*text.story, blockStart, blockEnd, kTETextMarkup);
    bool endsPara = block.size() >= 2 && block.compare(block.size() - 2, 2, u"<=") == 0;
    HighlightOff(env, text);
    {
        TEScopedTrackPos s(story, blockStart);
        TEScopedTrackPos e(story, blockEnd);
        TEDeleteRange(story, *s, *e);
        if (!endsPara) {
            // The block was the last paragraph: the end before it dangles now.
            TEPos p = story.end;
            TEPos q = p;
            // Steps back one unit from the story's end and removes it if it is a paragraph end.
            // Moving B before A in "A, end, B" leaves just A here, and the block becomes B with an
            // end of its own.
            if (TEPosStep(story, q, -1) && TEPosUnit(story, q) == kTEBreakParagraph &&
                q.offset == q.run->length)
                TEDeleteRange(story, q, p);
            block += u"<=";
        }
    }
    if (toEnd) {
        // Behind the last paragraph the end has to come first and the block's own end is cut off.
        // Moving A behind B gives B, end, A.
        TEInsertBreakCode(story, *at, 1, false);
        block.resize(block.size() - 2);
    }
    TEScopedTrackPos moved(story, *at);
    // Keeps this position in front of the text read in at the same place, so the caret can be set
    // to the start of the moved block.
    moved->stickLeft = 1;
    TEMarkupRead(*text.story, *at, block, kTEMarkupStyles, false);
    TESelSetCaret(sel, *moved, true);
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    TETextInvalidateLines(text);
    if (Active(text))
        LayoutAndPaint(env, text);
    HighlightOn(env, text);
    text.lastOp = kTEOpReplace;
    return 1;
}
