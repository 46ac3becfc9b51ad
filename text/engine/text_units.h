// Text units and their iterators: characters, lines, words, sentences,
// paragraphs, attribute runs and the whole text.
//
// An iterator stands on a boundary that is the start or the end of a unit
// (atStart). Where units touch, the end of one and the start of the next are
// one position and a step only flips the flag; where a gap lies between
// units (the spaces after a word, a line's trailing break, a paragraph end)
// the two boundaries differ. Step(0) goes to the next boundary, Step(1) to
// the previous one; any other direction makes the current boundary an end.
//
// A position's break class: a space is 5, an ASCII letter or digit 0 (never
// a break), a double-byte character of the native code page 0, anything
// else its own unit (the break codes 1-4 included). Words treat every other
// ASCII character as part of the gap too, so punctuation never joins a word.
// Line units come from the layout boxes; everything else from the text.
#pragma once

#include "text_store.h"

#include <memory>

enum TEUnit : int {
    kTEUnitChar = 0,
    kTEUnitLine = 1,
    kTEUnitLineEnds = 2,
    kTEUnitWord = 3,
    kTEUnitSentence = 4,
    kTEUnitPara = 5,
    kTEUnitRun = 6,
    kTEUnitText = 7,
};

enum : int {
    kTEStepForward = 0,
    kTEStepBack = 1,
};

// The native code page's double-byte test; replaceable for tests and for
// hosts that know their code page. Units below 128 are never double-byte.
using TEDoubleByteTest = int (*)(char16_t unit);
void TESetDoubleByteTest(TEDoubleByteTest test); // null: the code-page record's
bool TEIsDoubleByteUnit(char16_t unit);

// The break class of the unit at a position.
uint16_t TEBreakClass(const TEStoryText& story, const TEPos& pos);

class TEUnitIter {
public:
    TEUnitIter(TEStoryText& story, const TEPos& at);
    virtual ~TEUnitIter();
    TEUnitIter(const TEUnitIter&) = delete;
    TEUnitIter& operator=(const TEUnitIter&) = delete;

    virtual int Step(int direction) = 0;
    // The zero-terminated break set of the kind.
    virtual const char16_t* BreakTable() const = 0;
    virtual std::unique_ptr<TEUnitIter> Clone() const = 0;
    virtual int Kind() const = 0;
    virtual bool IsBreak(const TEPos& pos) const;

    TEStoryText& Story() const { return m_story; }
    TEPos Pos() const { return m_pos; }
    bool AtStart() const { return m_atStart != 0; }

protected:
    void CopyStateFrom(const TEUnitIter& other);
    void MoveTo(const TEPos& pos) { static_cast<TEPos&>(m_pos) = pos; }
    bool AtTextEnd() const;
    bool AtTextStart() const;

    TEStoryText& m_story;
    TETrackPos m_pos;
    int32_t m_atStart = 1;
    int32_t m_extraEnd = 0; // line and paragraph: the empty unit at the end of the text
};

using TEUnitIterHolder = std::unique_ptr<TEUnitIter>;

// Kinds 0-7; anything else makes no iterator (false).
bool TEUnitIterCreate(TEUnitIterHolder& out, TEStoryText& story, const TEPos& at, int kind);
TEPos TEUnitIterStart(TEUnitIter& iter);
TEPos TEUnitIterEnd(TEUnitIter& iter);
int TEUnitIterPrev(TEUnitIter& iter);
int TEUnitIterNext(TEUnitIter& iter);
// The start of the unit after the current one; the iterator stays put.
TEPos TEUnitIterNextStart(TEUnitIter& iter);
void TEUnitIterFree(TEUnitIterHolder& holder);
void TEUnitIterAssign(TEUnitIterHolder& holder, const TEUnitIterHolder& other);
void TEUnitIterCloneInto(TEUnitIterHolder& out, const TEUnitIterHolder& holder);
int TEIsBreakUnit(const TEUnitIter& iter, const TEPos& pos);
