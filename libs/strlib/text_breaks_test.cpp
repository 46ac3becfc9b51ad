// Navigation by characters, words and sentences, and line-break
// opportunities, in UCS-2, byte and double-byte sessions; word, sentence
// and line breaks of sample texts against ICU's break iterators.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/ubrk.h>

#include <map>
#include <set>

namespace {

using namespace strlib_test;

class Breaks : public TwoSessions {
protected:
    // Unit offsets of the positions a call reaches from the start, again
    // and again.
    template <class Call>
    std::vector<size_t> walk(const std::vector<uint8_t>& text, Call call) {
        std::vector<size_t> at;
        const void* cur = text.data();
        while (call(&cur) == 0) {
            at.push_back(size_t(static_cast<const uint8_t*>(cur) - text.data()) / 2);
            if (at.size() > text.size())
                break;
        }
        return at;
    }
};

TEST_F(Breaks, Characters) {
    std::vector<uint8_t> t = z(u"ab");
    const void* cur = t.data();
    EXPECT_EQ(qxSTRNext(wide.get(), &cur), 0u);
    EXPECT_EQ(qxSTRNext(wide.get(), &cur), 0u);
    EXPECT_EQ(qxSTRNext(wide.get(), &cur), QXSTR_E_UNKNOWN_CSID) << "not past the terminator";
    EXPECT_EQ(cur, t.data() + 4);
    EXPECT_EQ(qxSTRPrevExt(wide.get(), t.data(), &cur), 0u);
    EXPECT_EQ(cur, t.data() + 2);
    Session sjis = open(18);
    const char* s = "A\x88\x9f" "B";
    cur = s + 3;
    EXPECT_EQ(qxSTRPrevExt(sjis.get(), s, &cur), 0u);
    EXPECT_EQ(cur, s + 1) << "back over the lead byte two before";
    cur = s + 1;
    EXPECT_EQ(qxSTRNext(sjis.get(), &cur), 0u);
    EXPECT_EQ(cur, s + 3);
    EXPECT_EQ(qxSTRPrevExt(sjis.get(), s, &(cur = s)), QXSTR_E_UNKNOWN_CSID);
    Session mb = open(256);
    const char* m = "a\x10\x88\x9f" "b";
    cur = m + 4;
    EXPECT_EQ(qxSTRPrevExt(mb.get(), m, &cur), 0u);
    EXPECT_EQ(cur, m + 1);
}

TEST_F(Breaks, Words) {
    const char* t = "abc, def";
    const void* cur = t;
    EXPECT_EQ(qxSTRNextWord(bytes.get(), &cur), 0u);
    EXPECT_EQ(cur, t + 5);
    EXPECT_EQ(qxSTRNextWord(bytes.get(), &cur), QXSTR_E_UNKNOWN_CSID);
    EXPECT_EQ(cur, t + 5);
    cur = t;
    EXPECT_EQ(qxSTRnNextWordExt(bytes.get(), &cur, 4), QXSTR_E_UNKNOWN_CSID) << "count used up";
    EXPECT_EQ(cur, t);
    EXPECT_EQ(qxSTRnNextWordExt(bytes.get(), &cur, 5), 0u);
    cur = t + 6;
    EXPECT_EQ(qxSTRPrevWord(bytes.get(), &cur, t), 0u);
    EXPECT_EQ(cur, t);
    EXPECT_EQ(qxSTRPrevWord(bytes.get(), &cur, t), QXSTR_E_UNKNOWN_CSID);
    // Ideographs are words by themselves: each is passed alone.
    std::vector<uint8_t> w = z(u"ab漢字 cd");
    EXPECT_EQ(walk(w, [&](const void** c) { return qxSTRNextWord(wide.get(), c); }),
              (std::vector<size_t>{2, 3, 4, 5}));
    const void* c = w.data() + 6;
    EXPECT_EQ(qxSTRPrevWord(wide.get(), &c, w.data()), 0u);
    EXPECT_EQ(c, w.data() + 4);
}

TEST_F(Breaks, Sentences) {
    std::vector<uint8_t> t = z(u"Hello. World");
    const void* cur = t.data();
    EXPECT_EQ(qxSTRnNextSentence(wide.get(), &cur, -1, 0), 0u);
    EXPECT_EQ(cur, t.data() + 12) << "at the space after the period";
    cur = t.data();
    EXPECT_EQ(qxSTRnEndOfSentence(wide.get(), &cur, -1, 0), 0u);
    EXPECT_EQ(cur, t.data() + 10) << "on the period";
    std::vector<uint8_t> eg = z(u"e.g.x");
    cur = eg.data();
    EXPECT_EQ(qxSTRnNextSentence(wide.get(), &cur, -1, 0), QXSTR_E_UNKNOWN_CSID);
    std::vector<uint8_t> last = z(u"End.");
    cur = last.data();
    EXPECT_EQ(qxSTRnNextSentence(wide.get(), &cur, -1, 0), QXSTR_E_UNKNOWN_CSID);
    EXPECT_EQ(qxSTRnEndOfSentence(wide.get(), &cur, -1, 0), 0u);
    EXPECT_EQ(cur, last.data() + 6);
    cur = last.data();
    EXPECT_EQ(qxSTRnEndOfSentence(wide.get(), &cur, 2, 0), 0u);
    EXPECT_EQ(cur, last.data() + 2) << "the count-th character";
    // Closing quotes stay with their sentence; the ideographic full stop.
    std::vector<uint8_t> q = z(u"\u300C終わり。\u300D次");
    cur = q.data();
    EXPECT_EQ(qxSTRnNextSentence(wide.get(), &cur, -1, 0), QXSTR_E_UNKNOWN_CSID)
        << "U+3002 is marked: it needs white space after it";
    std::vector<uint8_t> bang = z(u"Wow!\u201D Next");
    cur = bang.data();
    EXPECT_EQ(qxSTRnNextSentence(wide.get(), &cur, -1, 0), 0u);
    EXPECT_EQ(cur, bang.data() + 10);
    // The multi-byte set lands on the next sentence's first letter.
    Session mb = open(256);
    const char* m = "One. \x10\x81\x42Two";
    cur = m;
    EXPECT_EQ(qxSTRnNextSentence(mb.get(), &cur, -1, 0), 0u);
    EXPECT_EQ(cur, m + 8);
    cur = "x.y";
    EXPECT_EQ(qxSTRnNextSentence(bytes.get(), &cur, -1, 0), QXSTR_E_BADARG);
}

TEST_F(Breaks, Lines) {
    const char* t = "(see) this";
    const void* cur = t;
    EXPECT_EQ(qxSTRLineBrk(bytes.get(), &cur), 0u);
    EXPECT_EQ(cur, t + 5);
    std::vector<uint8_t> cjk = z(u"一、二");
    cur = cjk.data();
    EXPECT_EQ(qxSTRLineBrk(wide.get(), &cur), 0u);
    EXPECT_EQ(cur, cjk.data() + 4) << "no break before U+3001";
    cur = "word";
    EXPECT_EQ(qxSTRLineBrk(bytes.get(), &cur), QXSTR_E_UNKNOWN_CSID) << "only the end follows";
    const char* two = "ab cd ef";
    cur = two;
    EXPECT_EQ(qxSTRnLineBrkExt(bytes.get(), &cur, -1), 0u);
    EXPECT_EQ(cur, two + 2);
    cur = two;
    EXPECT_EQ(qxSTRnLineBrkExt(bytes.get(), &cur, 1), QXSTR_E_UNKNOWN_CSID);
}

// Unit offsets where ICU's iterator of `type` puts a boundary, without 0
// and the end; for words only the starts of words.
std::set<size_t> icuBreaks(UBreakIteratorType type, const std::u16string& text) {
    UErrorCode e = U_ZERO_ERROR;
    UBreakIterator* bi = ubrk_open(type, "", reinterpret_cast<const UChar*>(text.data()),
                                   int32_t(text.size()), &e);
    EXPECT_TRUE(U_SUCCESS(e)) << "ICU has no break iterator";
    std::set<size_t> out;
    if (!U_SUCCESS(e))
        return out;
    for (int32_t p = ubrk_first(bi); p != UBRK_DONE; p = ubrk_next(bi)) {
        if (p == 0 || size_t(p) == text.size())
            continue;
        // For words only where one starts: letters or digits follow.
        if (type == UBRK_WORD && !u_isalnum(text[size_t(p)]))
            continue;
        out.insert(size_t(p));
    }
    EXPECT_FALSE(out.empty());
    ubrk_close(bi);
    return out;
}

TEST_F(Breaks, WordStartsAgreeWithIcu) {
    // Scripts whose words ICU finds by the same letters-and-digits rule. A
    // CJK text is left out: ICU splits it by a dictionary, while here every
    // ideograph is a word by itself.
    const std::u16string samples[] = {
        u"The quick brown fox, 42 jumps; over the lazy dog.",
        u"Größe, Übermut und 3 Äpfel",
        u"Съешь же ещё этих мягких булок",
        u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
        u"다람쥐 헌 쳇바퀴에 타고파",
    };
    Session mb = open(256);
    ASSERT_TRUE(mb);
    for (const std::u16string& s : samples) {
        std::vector<uint8_t> t = z(s);
        std::vector<size_t> ours =
            walk(t, [&](const void** c) { return qxSTRNextWord(wide.get(), c); });
        EXPECT_EQ(std::set<size_t>(ours.begin(), ours.end()), icuBreaks(UBRK_WORD, s));
        // The same text in the multi-byte set, by character positions.
        std::vector<uint8_t> m(4 * t.size(), 0);
        ASSERT_EQ(qxSTRCpyXlate(mb.get(), wide.get(), m.data(), uint32_t(m.size()), t.data(),
                                XLATE_TERMINATE),
                  0u);
        std::map<const void*, size_t> charAt;
        const void* p = m.data();
        for (size_t n = 0; charAt.emplace(p, n).second && qxSTRNext(mb.get(), &p) == 0; ++n) {
        }
        std::set<size_t> starts;
        const void* cur = m.data();
        while (qxSTRNextWord(mb.get(), &cur) == 0 && starts.size() < s.size())
            starts.insert(charAt.at(cur));
        EXPECT_EQ(starts, icuBreaks(UBRK_WORD, s)) << "multi-byte";
    }
}

TEST_F(Breaks, SentencesAgreeWithIcu) {
    const std::u16string samples[] = {
        u"It rains. It pours! Does it stop? No. The end",
        u"Он пришёл. Она ушла! Кто остался?",
        u"Τι κάνεις; Καλά. Ευχαριστώ!",
    };
    for (const std::u16string& s : samples) {
        std::vector<uint8_t> t = z(s);
        // ICU puts the boundary after the spaces; the sentence call stops
        // at the first of them.
        std::set<size_t> ours;
        for (size_t at : walk(t, [&](const void** c) {
                 return qxSTRnNextSentence(wide.get(), c, -1, 0);
             })) {
            while (at < s.size() && s[at] == u' ')
                ++at;
            ours.insert(at);
        }
        EXPECT_EQ(ours, icuBreaks(UBRK_SENTENCE, s));
    }
}

TEST_F(Breaks, LineBreaksAgreeWithIcu) {
    // Line-break opportunities: ICU's are after the spaces, ours also before
    // them (a space is a break position of its own), so spaces are skipped.
    const std::u16string samples[] = {
        u"Break these (few) words, please.",
        u"日本語の文章です。次の文、そして「引用」も。",
        u"中文句子，还有标点。",
        u"한국어 문장, 그리고 인용.",
        u"Съешь (же) ещё этих булок.",
        u"Ξεσκεπάζω την «ψυχή».",
    };
    for (const std::u16string& s : samples) {
        std::vector<uint8_t> t = z(s);
        std::set<size_t> ours;
        for (size_t at : walk(t, [&](const void** c) { return qxSTRLineBrk(wide.get(), c); }))
            if (s[at] != u' ')
                ours.insert(at);
        EXPECT_EQ(ours, icuBreaks(UBRK_LINE, s));
    }
}

} // namespace
