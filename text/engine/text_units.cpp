// The unit iterators. Each kind answers Step from its own rules; the
// shared helpers walk single positions, which is all a boundary needs.
#include "text_units.h"

#include "layout_boxes.h"
#include "markup_text.h"
#include "shell/code_page_record.h"

namespace {

int CodePageDoubleByte(char16_t unit) {
    return IntlIsDoubleByte(static_cast<WCHAR>(unit));
}

TEDoubleByteTest gDoubleByte = CodePageDoubleByte;

bool IsAsciiAlnum(char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool Contains(const char16_t* table, uint16_t c) {
    for (; *table; ++table)
        if (*table == c)
            return true;
    return false;
}

} // namespace

void TESetDoubleByteTest(TEDoubleByteTest test) {
    gDoubleByte = test ? test : CodePageDoubleByte;
}

bool TEIsDoubleByteUnit(char16_t unit) {
    return unit >= 128 && gDoubleByte(unit) != 0;
}

uint16_t TEBreakClass(const TEStoryText& story, const TEPos& pos) {
    char16_t u = TEPosUnit(story, pos);
    if (u == u' ')
        return 5;
    if (u < 128 && IsAsciiAlnum(u))
        return 0;
    if (pos.offset < pos.run->length && TEIsDoubleByteUnit(u))
        return 0;
    return u;
}

// ---- The base --------------------------------------------------------------------

TEUnitIter::TEUnitIter(TEStoryText& story, const TEPos& at) : m_story(story) {
    TETrackPosInit(m_story, m_pos, at);
}

TEUnitIter::~TEUnitIter() {
    TETrackPosFree(m_story, m_pos);
}

bool TEUnitIter::IsBreak(const TEPos& pos) const {
    return Contains(BreakTable(), TEBreakClass(m_story, pos));
}

void TEUnitIter::CopyStateFrom(const TEUnitIter& other) {
    MoveTo(other.m_pos);
    m_atStart = other.m_atStart;
    m_extraEnd = other.m_extraEnd;
}

bool TEUnitIter::AtTextEnd() const {
    return TEPosCompare(m_pos, m_story.end) == 0;
}

bool TEUnitIter::AtTextStart() const {
    return TEPosCompare(m_pos, TEStoryStart(m_story)) == 0;
}

namespace {

// Walking helpers over one story.
struct Walk {
    const TEStoryText& story;

    bool Prev(TEPos& p) const {
        TEPos q = p;
        if (TEPosCompare(q, TEStoryStart(story)) == 0)
            return false;
        TEPosStep(story, q, -1);
        p = q;
        return true;
    }
    bool Next(TEPos& p) const {
        if (TEPosCompare(p, story.end) == 0)
            return false;
        TEPosStep(story, p, 1);
        return true;
    }
    // From p back over the positions before it while `keep` holds of them;
    // the earliest position reached.
    template <typename Keep> TEPos BackWhile(TEPos p, Keep keep) const {
        TEPos q = p;
        while (Prev(q) && keep(q))
            p = q;
        return p;
    }
    // From p forward to the first position where `stop` holds, or the end.
    template <typename Stop> void ForwardUntil(TEPos& p, Stop stop) const {
        while (!IsEnd(p) && !stop(p))
            Next(p);
    }
    bool IsEnd(const TEPos& p) const { return TEPosCompare(p, story.end) == 0; }
    bool IsStart(const TEPos& p) const { return TEPosCompare(p, TEStoryStart(story)) == 0; }
    bool DoubleByte(const TEPos& p) const {
        return p.offset < p.run->length && TEIsDoubleByteUnit(TEPosUnit(story, p));
    }
    uint16_t Class(const TEPos& p) const { return TEBreakClass(story, p); }
};

// Each kind steps forward and back in its own Forward and Back.
template <typename Self> class IterBase : public TEUnitIter {
public:
    using TEUnitIter::TEUnitIter;
    std::unique_ptr<TEUnitIter> Clone() const override {
        auto copy = std::make_unique<Self>(m_story, m_pos);
        copy->CopyStateFrom(*this);
        return copy;
    }
    int Step(int direction) final {
        Self& self = static_cast<Self&>(*this);
        if (direction == kTEStepForward)
            return self.Forward();
        if (direction == kTEStepBack)
            return self.Back();
        m_atStart = 0; // the current boundary becomes an end
        return 1;
    }

protected:
    Walk W() const { return Walk{m_story}; }
    // At the text end, the empty unit after a final break (lines and
    // paragraphs) is the one step left.
    int StepOverExtraEnd() {
        if (!m_extraEnd)
            return 0;
        m_atStart = 0;
        return 1;
    }
    // Where units touch, a step back from a unit's start lands on the end
    // of the one before, in place; none lies before the text's start.
    int StepBackToTouchingEnd() {
        if (AtTextStart())
            return 0;
        m_atStart = 0;
        return 1;
    }
};

// ---- Characters ------------------------------------------------------------------

class TECharIter : public IterBase<TECharIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitChar; }
    const char16_t* BreakTable() const override { return u"\x01"; }
    void Place() { m_atStart = 1; }
    int Forward() {
        TEPos p = m_pos;
        if (m_atStart) {
            if (!W().Next(p))
                return 0;
            MoveTo(p);
            m_atStart = 0;
        } else {
            m_atStart = 1;
        }
        return 1;
    }
    int Back() {
        if (m_atStart)
            return StepBackToTouchingEnd();
        TEPos p = m_pos;
        if (!W().Prev(p))
            return 0;
        MoveTo(p);
        m_atStart = 1;
        return 1;
    }
};

// ---- The whole text --------------------------------------------------------------

class TETextIter : public IterBase<TETextIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitText; }
    const char16_t* BreakTable() const override { return u"\x01"; }
    void Place() {
        MoveTo(TEStoryStart(m_story));
        m_atStart = 1;
    }
    int Forward() {
        if (!m_atStart)
            return 0;
        MoveTo(m_story.end);
        m_atStart = 0;
        return 1;
    }
    int Back() {
        if (m_atStart)
            return 0;
        MoveTo(TEStoryStart(m_story));
        m_atStart = 1;
        return 1;
    }
};

// ---- Attribute runs --------------------------------------------------------------

class TERunIter : public IterBase<TERunIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitRun; }
    const char16_t* BreakTable() const override { return u"\x01"; }
    void Place() {
        TEPos p = m_pos;
        TEPosRangeStart(m_story, p);
        MoveTo(p);
        m_atStart = 1;
    }
    int Forward() {
        TEPos p = m_pos;
        if (!m_atStart) {
            m_atStart = 1;
            return 1;
        }
        if (!TEPosNextRange(m_story, p))
            return 0;
        MoveTo(p);
        m_atStart = 0;
        return 1;
    }
    int Back() {
        if (m_atStart)
            return StepBackToTouchingEnd();
        TEPos p = m_pos;
        if (!W().Prev(p))
            return 0;
        TEPosRangeStart(m_story, p);
        MoveTo(p);
        m_atStart = 1;
        return 1;
    }
};

// ---- Words -------------------------------------------------------------------------

class TEWordIter : public IterBase<TEWordIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitWord; }
    const char16_t* BreakTable() const override { return u"\x05\x03\x02\x04\x01"; }
    // Punctuation below 128 belongs to the gap between words as well.
    bool IsBreak(const TEPos& pos) const override {
        uint16_t c = W().Class(pos);
        return c == 5 || (c != 0 && c < 128);
    }
    void Place() {
        Walk w = W();
        TEPos p = m_pos;
        bool brk = IsBreak(p);
        m_atStart = brk ? 0 : 1;
        if (!w.DoubleByte(p))
            p = w.BackWhile(p,
                            [&](const TEPos& q) { return IsBreak(q) == brk && !w.DoubleByte(q); });
        MoveTo(p);
    }
    int Forward() {
        if (AtTextEnd())
            return 0;
        Walk w = W();
        TEPos p = m_pos;
        if (!m_atStart)
            w.ForwardUntil(p, [&](const TEPos& q) { return !IsBreak(q); });
        else if (w.DoubleByte(p))
            w.Next(p);
        else
            w.ForwardUntil(p, [&](const TEPos& q) { return IsBreak(q) || w.DoubleByte(q); });
        MoveTo(p);
        m_atStart = !m_atStart;
        return 1;
    }
    int Back() {
        if (AtTextStart())
            return 0;
        Walk w = W();
        TEPos p = m_pos;
        if (m_atStart) {
            p = w.BackWhile(p, [&](const TEPos& q) { return IsBreak(q); });
        } else {
            TEPos q = p;
            w.Prev(q);
            p = w.DoubleByte(q) ? q : w.BackWhile(p, [&](const TEPos& r) {
                return !IsBreak(r) && !w.DoubleByte(r);
            });
        }
        MoveTo(p);
        m_atStart = !m_atStart;
        return 1;
    }
};

// ---- Sentences -----------------------------------------------------------------------

class TESentenceIter : public IterBase<TESentenceIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitSentence; }
    const char16_t* BreakTable() const override { return u".?!\x02\x01"; }
    void Place() {
        if (IsBreak(m_pos)) {
            m_atStart = 0;
            return;
        }
        MoveTo(AfterPreviousTerminator(m_pos));
        m_atStart = 1;
    }
    int Forward() {
        if (AtTextEnd())
            return 0;
        Walk w = W();
        TEPos p = m_pos;
        if (m_atStart)
            w.ForwardUntil(p, [&](const TEPos& q) { return IsBreak(q); });
        else
            w.Next(p);
        MoveTo(p);
        m_atStart = !m_atStart;
        return 1;
    }
    int Back() {
        if (!m_atStart) {
            MoveTo(AfterPreviousTerminator(m_pos));
            m_atStart = 1;
            return 1;
        }
        TEPos q = m_pos;
        while (W().Prev(q)) {
            if (IsBreak(q)) {
                MoveTo(q);
                m_atStart = 0;
                return 1;
            }
        }
        return 0;
    }

private:
    TEPos AfterPreviousTerminator(TEPos p) const {
        return W().BackWhile(p, [&](const TEPos& q) { return !IsBreak(q); });
    }
};

// ---- Paragraphs ------------------------------------------------------------------------

class TEParaIter : public IterBase<TEParaIter> {
public:
    using IterBase::IterBase;
    int Kind() const override { return kTEUnitPara; }
    const char16_t* BreakTable() const override { return u"\x02\x01"; }
    void Place() {
        if (AtTextEnd()) {
            m_extraEnd = AfterParaEnd(m_pos) ? 1 : 0;
            m_atStart = m_extraEnd;
            return;
        }
        if (IsBreak(m_pos)) {
            m_atStart = 0;
            return;
        }
        MoveTo(ParaStart(m_pos));
        m_atStart = 1;
    }
    int Forward() {
        Walk w = W();
        TEPos p = m_pos;
        if (m_atStart) {
            if (AtTextEnd())
                return StepOverExtraEnd();
            w.ForwardUntil(p, [&](const TEPos& q) { return IsBreak(q); });
            MoveTo(p);
            m_atStart = 0;
            return 1;
        }
        if (!w.Next(p))
            return 0;
        MoveTo(p);
        m_atStart = 1;
        if (AtTextEnd())
            m_extraEnd = 1;
        return 1;
    }
    int Back() {
        TEPos p = m_pos;
        if (!m_atStart) {
            if (!(m_extraEnd && AtTextEnd()))
                MoveTo(ParaStart(p));
            m_atStart = 1;
            return 1;
        }
        if (!W().Prev(p))
            return 0;
        MoveTo(p);
        m_atStart = 0;
        m_extraEnd = 0;
        return 1;
    }

private:
    bool IsParaEnd(const TEPos& q) const {
        return W().Class(q) == kTEBreakParagraph && q.offset == q.run->length;
    }
    bool AfterParaEnd(const TEPos& p) const {
        TEPos q = p;
        return W().Prev(q) && IsParaEnd(q);
    }
    TEPos ParaStart(TEPos p) const {
        return W().BackWhile(p, [&](const TEPos& q) { return !IsParaEnd(q); });
    }
};

// ---- Lines ------------------------------------------------------------------------------

class TELineIter : public IterBase<TELineIter> {
public:
    TELineIter(TEStoryText& story, const TEPos& at, int kind = kTEUnitLine)
        : IterBase(story, at), m_kind(kind) {}
    int Kind() const override { return m_kind; }
    const char16_t* BreakTable() const override { return u"\x05\x03\x02\x04"; }
    std::unique_ptr<TEUnitIter> Clone() const override {
        auto copy = std::make_unique<TELineIter>(m_story, m_pos, m_kind);
        copy->CopyStateFrom(*this);
        return copy;
    }
    void Place() {
        TELine* line = TELineAt(m_pos);
        MoveTo(StartOf(line));
        m_atStart = 1;
        m_extraEnd = AtTextEnd() ? 1 : 0;
    }
    int Forward() {
        TEPos p = m_pos;
        if (m_atStart) {
            if (AtTextEnd())
                return StepOverExtraEnd();
            MoveTo(EndOf(TELineAt(p)));
            m_atStart = 0;
            return 1;
        }
        m_atStart = 1;
        if (!IsBreak(p))
            return 0;
        if (!W().Next(p))
            return 0;
        MoveTo(p);
        if (AtTextEnd()) {
            TELine* last = TELineAt(p);
            m_extraEnd = TEPosCompare(StartOf(last), m_story.end) == 0 ? 1 : 0;
        }
        return 1;
    }
    int Back() {
        TEPos p = m_pos;
        if (!m_atStart) {
            if (!(m_extraEnd && AtTextEnd())) {
                TELine* line = TELineAt(p);
                if (line && TEPosCompare(StartOf(line), p) == 0 && !IsBreak(p))
                    if (TELine* before = TELinePrev(line))
                        line = before;
                MoveTo(StartOf(line));
            }
            m_atStart = 1;
            return 1;
        }
        if (!W().Prev(p))
            return 0;
        if (IsBreak(p))
            MoveTo(p);
        m_atStart = 0;
        m_extraEnd = 0;
        return 1;
    }

private:
    // Without layout boxes the whole text is one line.
    TEPos StartOf(TELine* line) const { return line ? TEBoxStart(line) : TEStoryStart(m_story); }
    TEPos EndOf(TELine* line) const {
        TEPos start = StartOf(line);
        TEPos end = line ? TEBoxEnd(TELineLastSeg(line)) : TEPos(m_story.end);
        if (TEPosCompare(end, start) <= 0)
            return start;
        TEPos q = end;
        W().Prev(q);
        bool lastTab = W().Class(q) == kTEBreakTab && W().IsEnd(end);
        if (IsBreak(q) && !lastTab)
            return q;
        return end;
    }

    int m_kind;
};

template <typename T, typename... A>
std::unique_ptr<TEUnitIter> Make(TEStoryText& story, const TEPos& at, A... args) {
    auto it = std::make_unique<T>(story, at, args...);
    it->Place();
    return it;
}

} // namespace

// ---- The interface ---------------------------------------------------------------------

bool TEUnitIterCreate(TEUnitIterHolder& out, TEStoryText& story, const TEPos& at, int kind) {
    switch (kind) {
    case kTEUnitChar:
        out = Make<TECharIter>(story, at);
        return true;
    case kTEUnitLine:
    case kTEUnitLineEnds:
        out = Make<TELineIter>(story, at, kind);
        return true;
    case kTEUnitWord:
        out = Make<TEWordIter>(story, at);
        return true;
    case kTEUnitSentence:
        out = Make<TESentenceIter>(story, at);
        return true;
    case kTEUnitPara:
        out = Make<TEParaIter>(story, at);
        return true;
    case kTEUnitRun:
        out = Make<TERunIter>(story, at);
        return true;
    case kTEUnitText:
        out = Make<TETextIter>(story, at);
        return true;
    default:
        out.reset();
        return false;
    }
}

TEPos TEUnitIterStart(TEUnitIter& iter) {
    if (!iter.AtStart())
        iter.Step(kTEStepBack);
    return iter.Pos();
}

TEPos TEUnitIterEnd(TEUnitIter& iter) {
    if (iter.AtStart())
        iter.Step(kTEStepForward);
    return iter.Pos();
}

int TEUnitIterPrev(TEUnitIter& iter) {
    if (!iter.AtStart() && !iter.Step(kTEStepBack))
        return 0;
    return iter.Step(kTEStepBack);
}

int TEUnitIterNext(TEUnitIter& iter) {
    if (iter.AtStart() && !iter.Step(kTEStepForward))
        return 0;
    return iter.Step(kTEStepForward);
}

TEPos TEUnitIterNextStart(TEUnitIter& iter) {
    std::unique_ptr<TEUnitIter> probe = iter.Clone();
    TEUnitIterNext(*probe);
    return probe->Pos();
}

void TEUnitIterFree(TEUnitIterHolder& holder) {
    holder.reset();
}

void TEUnitIterAssign(TEUnitIterHolder& holder, const TEUnitIterHolder& other) {
    if (holder.get() == other.get())
        return;
    holder = other ? other->Clone() : nullptr;
}

void TEUnitIterCloneInto(TEUnitIterHolder& out, const TEUnitIterHolder& holder) {
    out = holder ? holder->Clone() : nullptr;
}

int TEIsBreakUnit(const TEUnitIter& iter, const TEPos& pos) {
    return iter.IsBreak(pos) ? 1 : 0;
}
