// ISO 2022 escapes, shifts and single shifts in the character-counted
// engine: what each designates and invokes, what the text converts to, and
// that the state and the source's set last one conversion. Text written by
// iconv (ISO-2022-JP, ISO-2022-KR) reads back through a plain ASCII session.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <iconv.h>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

// Encodes text with iconv, so the tests also read escapes that this library did not write. If
// iconv lacks the encoding, the expectation fails and the result is empty.
Bytes iconvTo(const char* to, const std::u16string& text) {
    iconv_t cd = iconv_open(to, "UCS-2LE");
    EXPECT_NE(cd, iconv_t(-1)) << "iconv lacks " << to;
    if (cd == iconv_t(-1))
        return {};
    // The input size is in bytes, so each two-byte unit gets 8 bytes of room, plus 32 for escapes
    // around a short text.
    Bytes in = ucs2(text), out(in.size() * 4 + 32);
    char* ip = reinterpret_cast<char*>(in.data());
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    // A null input makes iconv write what returns the stream to its initial state, such as ESC ( B
    // after a closing Japanese character. This must precede the resize, which trims by the room
    // left in ol.
    iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

class Iso2022 : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltTables();
        wide = open(160);
        ascii = open(31);
        ASSERT_TRUE(wide && ascii);
    }
    std::u16string read(Bytes text, uint16_t flags = XLATE_NO_SUBST,
                        qxSTRXlateStats* stats = nullptr) {
        text.push_back(0);
        const Bytes given = text;
        uint8_t out[512] = {};
        qxSTRXlateStats st{};
        EXPECT_EQ(XlateText(wide.get(), ascii.get(), out, sizeof out, text.data(), -1, 0,
                            flags | XLATE_TERMINATE, &st),
                  0u);
        EXPECT_EQ(text, given) << "the caller's text is never written";
        EXPECT_EQ(ascii->csid, 31) << "the source's set is its own again";
        for (int16_t f : ascii->isoState)
            EXPECT_EQ(f, 0);
        if (stats)
            *stats = st;
        std::u16string s;
        // XLATE_TERMINATE supplies the zero pair that ends this loop, so the converted text must
        // fit in out together with its terminator.
        for (size_t i = 0; out[i] | out[i + 1]; i += 2)
            s.push_back(char16_t(out[i] | out[i + 1] << 8));
        return s;
    }
    Session wide, ascii;
};

Bytes b(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

TEST_F(Iso2022, DesignationsAndShifts) {
    // In the Korean case ESC $ ) C puts set 24 into G1, SO raises 30 21 to B0 A1 before the
    // lookup, and SI returns to G0. In the final A case G1 gets set 31, so SO turns c (63) into
    // E3, which ASCII lacks, and just d remains. Literals are split where a hex escape would
    // swallow a following hex digit such as b.
    struct Case {
        const char* what;
        Bytes text;
        std::u16string want;
    } cases[] = {
        {"ASCII into G0 writes nothing", b("\x1b(Babc"), u"abc"},
        {"Korean into G1, SO and SI", b("\x1b(Ba\x1b$)C\x0e\x30\x21\x0f" "b"), u"a가b"},
        {"a 94-character set by final A", b("\x1b)A\x0e" "c\x0f" "d"), u"d"},
        {"JIS X 0208 by the short form", b("x\x1b$B\x30\x21\x1b(By"), u"x亜y"},
        {"JIS X 0208 by the long form", b("\x1b$(B\x30\x21\x30\x22\x1b(B!"), u"亜唖!"},
        {"katakana by a single shift from G2", b("\x1b*I\x8e\x31z"), u"\uFF71z"},
        {"katakana by ESC N", b("\x1b*I\x1bN\xb1z"), u"\uFF71z"},
        {"locking shift 3 with a width-class-8 set", b("\x1b$+C\x1bo\x30\x21"), u"가"},
        {"an unknown final byte is no escape", b("\x1b(\x7f" "q"), u"(\x7fq"},
        {"a 96-character set without a table", b("\x1b-Ax"), u"-Ax"},
        {"an escape cut by the end", b("z\x1b$"), u"z$"},
        {"a shift of a slot with no table", b("\x0ek"), u"k"},
    };
    // The cases share one pair of sessions, so a designation left over from one could disturb the
    // next.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.text), c.want) << c.what;
}

TEST_F(Iso2022, UnhandledControlsAreSubstituted) {
    qxSTRXlateStats st{};
    // Without XLATE_NO_SUBST the refused ESC becomes a question mark, and the bytes after it are
    // read as plain text.
    EXPECT_EQ(read(b("\x1b-Ax"), 0, &st), u"?-Ax");
    EXPECT_EQ(st.resultFlags & 0x4, 0x4u);
    EXPECT_EQ(read(b("\x1b(Bok"), 0, &st), u"ok");
    // Three bytes of ESC ( B and two of ok; the terminator is not counted.
    EXPECT_EQ(st.srcBytes, 5u) << "the escape is consumed";
}

TEST_F(Iso2022, TextWrittenByIconvReadsBack) {
    const std::u16string japanese = u"日本語とASCII、カタカナ。";
    EXPECT_EQ(read(iconvTo("ISO-2022-JP", japanese)), japanese);
    // ISO 2022 Korean designates no G0: the SI before ASCII has nothing to
    // invoke and is dropped; the Korean table reads ASCII as well.
    const std::u16string korean = u"한국어 text 한글 끝";
    EXPECT_EQ(read(iconvTo("ISO-2022-KR", korean)), korean);
}

TEST_F(Iso2022, TheTargetKeepsTheLastInvokedTable) {
    // No SI follows, so the table that SO put into the target's slot 1 is still there after the
    // call.
    read(b("\x1b$)C\x0e\x30\x21"));
    int32_t a = 0, c = 0;
    VNL_get_table_xlate_charsets(strlib::slotTable(wide.get(), 1), &a, &c);
    EXPECT_TRUE(a == 24 || c == 24);
    // The next conversion chooses its own table again.
    EXPECT_EQ(read(b("plain")), u"plain");
}

TEST_F(Iso2022, TheByteCountedEngineHasNoHandler) {
    Bytes text = b("\x1b(Bab");
    text.push_back(0);
    uint8_t out[64] = {};
    qxSTRXlateStats st{};
    EXPECT_EQ(XlateText(wide.get(), ascii.get(), out, sizeof out, text.data(), -1, 1,
                        XLATE_TERMINATE | XLATE_NO_SUBST, &st),
              0u);
    // Four characters of two bytes each, without the terminator.
    EXPECT_EQ(st.dstBytes, 8u) << "ESC dropped, \"(Bab\" converted";
}

} // namespace
