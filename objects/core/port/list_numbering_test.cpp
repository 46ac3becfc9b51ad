// List numbering and bullets: number texts as tables, bullet strings of
// every shape, widths and placement with a real font, and the XOR line.
#include "objects/core/port/list_numbering.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/port_test_fixture.h"
#include "objects/core/port/port_text_fixture.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The bullet is built as N, two filler characters and the style, so style 18 becomes N0018 and the
// style is read from the fourth character on. The stored format is the style less 17, which makes
// it -17 for style 0. A style without a text still returns 1 here, so an empty text and a return
// of 0 mean different things.
std::string numberText(int style, int16_t n) {
    BulletText t{};
    std::string bullet = "N00" + std::to_string(style);
    EXPECT_EQ(FontBulletText(bullet.c_str(), &t, n), 1);
    EXPECT_EQ(t.format, style - 17);
    EXPECT_EQ(t.number, n);
    return t.text;
}

TEST(ListNumbering, DecimalRomanAndLetters) {
    // Letters count without a zero digit: 702 is 26 * 26 + 26 and gives ZZ, and 703 carries into a
    // third letter. 65535 is 3 * 17576 + 18 * 676 + 24 * 26 + 15, hence CRXO. Zero differs by
    // style: decimal prints it, Roman leaves just the period, and letters give no text.
    struct Case {
        int style;
        int16_t n;
        const char* text;
    } cases[] = {
        {17, 0, "0."},
        {17, 1, "1."},
        {17, 27, "27."},
        {17, 3999, "3999."},
        {17, -1, "65535."}, // the number read unsigned
        {18, 0, "."},
        {18, 1, "I."},
        {18, 4, "IV."},
        {18, 9, "IX."},
        {18, 14, "XIV."},
        {18, 40, "XL."},
        {18, 90, "XC."},
        {18, 400, "CD."},
        {18, 1994, "MCMXCIV."},
        {18, 3999, "MMMCMXCIX."},
        {18, -5, ""},
        {19, 1, "A."},
        {19, 26, "Z."},
        {19, 27, "AA."},
        {19, 28, "AB."},
        {19, 702, "ZZ."},
        {19, 703, "AAA."},
        {19, 0, ""},
        {19, -1, "CRXO."}, // 65535
        {20, 28, "ab."},
        {20, 3, "c."},
        {21, 5, ""},
        {22, 5, ""},
        {39, 5, ""},
        {0, 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberText(c.style, c.n), c.text) << c.style << " " << c.n;
}

// Every Roman number a paragraph can carry gets its whole label, the
// longest (31888) included.
TEST(ListNumbering, EveryRomanNumberGetsItsWholeLabel) {
    // Index 0 is the empty string in these tables, so a zero digit adds nothing. 1994 joins M, CM,
    // XC and IV.
    static const char* const ones[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    static const char* const tens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char* const hundreds[] = {"",  "C",  "CC",  "CCC",  "CD",
                                           "D", "DC", "DCC", "DCCC", "CM"};
    size_t longest = 0;
    // The counter is an int because an int16_t cannot exceed 32767, so the loop condition would
    // stay true.
    for (int n = 0; n <= 32767; ++n) {
        const std::string expected = std::string(size_t(n / 1000), 'M') + hundreds[n / 100 % 10] +
                                     tens[n / 10 % 10] + ones[n % 10] + ".";
        const std::string text = numberText(18, int16_t(n));
        // Stopping at the first mismatch reports a broken rule once instead of thousands of times.
        // The length check after the loop then covers just the numbers reached.
        if (text != expected) {
            ADD_FAILURE() << n << ": " << text << " instead of " << expected;
            break;
        }
        longest = std::max(longest, text.size());
    }
    EXPECT_EQ(numberText(18, 31888), std::string(31, 'M') + "DCCCLXXXVIII.");
    // Ties the buffer constant to the measured maximum in both directions: a constant that is too
    // small or too large fails here.
    EXPECT_EQ(longest + 1, size_t(FONT_BULLET_TEXT_MAX));
}

TEST(ListNumbering, BulletStringsOfEveryShape) {
    // In N1218 the characters 1 and 2 are skipped and 18 is the style, while N12 ends before the
    // style and yields 0. A backslash and a zero mean no bullet just when nothing follows: with a
    // further x the text is a symbol bullet whose number reads as 0.
    struct Case {
        const char* bullet;
        BulletKind kind;
        int value;
    } cases[] = {
        {nullptr, BulletKind::None, 0},      {"\\0", BulletKind::None, 0},
        {"", BulletKind::None, 0}, // nothing to read past
        {"N", BulletKind::Numbered, 0},      {"N1", BulletKind::Numbered, 0},
        {"N12", BulletKind::Numbered, 0},    {"N1218", BulletKind::Numbered, 18},
        {"Nxx19", BulletKind::Numbered, 19}, {"S", BulletKind::Symbol, 0},
        {"S15", BulletKind::Symbol, 15},     {"\\200", BulletKind::Symbol, 200},
        {"\\0x", BulletKind::Symbol, 0},
    };
    for (const Case& c : cases) {
        BulletInfo s = FontParseBullet(c.bullet);
        // A null char pointer must not be streamed into the message, so it is replaced by a word.
        EXPECT_EQ(s.kind, c.kind) << (c.bullet ? c.bullet : "null");
        EXPECT_EQ(s.value, c.value) << (c.bullet ? c.bullet : "null");
    }
    BulletText t{};
    EXPECT_EQ(FontBulletText("S15", &t, 3), 0);
    EXPECT_EQ(FontBulletText(nullptr, &t, 3), 0);
    // A numbered bullet of unknown style still counts as numbered: the record is filled, with an
    // empty text.
    EXPECT_EQ(FontBulletText("N", &t, 3), 1);
    EXPECT_STREQ(t.text, "");
}

// Table 600 for the tests: row k holds 14 symbols "a<k>", "b<k>", ... so a
// text reads back as symbol letters.
class FarEastNumbering : public ::testing::Test {
protected:
    void SetUp() override {
        // Another test in the same process may have started the memory manager already, so it is
        // initialised just when needed.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        // Rows follow one another without an index, and a NUL ends each. A symbol takes two bytes,
        // its letter and its row, so row 0 starts with aA, bA and a full row is 29 bytes long with
        // its NUL.
        std::vector<BYTE> data;
        for (int row = 0; row < FONT_NUMBER_TABLE_ROWS; ++row) {
            const int symbols = row == 15 ? 3 : 14; // the last row is short
            for (int i = 0; i < symbols; ++i) {
                data.push_back(BYTE('a' + i));
                data.push_back(BYTE('A' + row));
            }
            data.push_back(0);
        }
        // A table left by an earlier test is dropped first, so the lookups read the rows built
        // here.
        ErrReleaseStrTable(FONT_NUMBER_TABLE);
        ASSERT_EQ(ErrInstallStrTable(FONT_NUMBER_TABLE, data.data(), DWORD(data.size())), 1);
    }
    void TearDown() override { ErrReleaseStrTable(FONT_NUMBER_TABLE); }

    // The symbol numbers of a text, after checking its row and its period.
    static std::vector<int> symbols(int style, int16_t n, char row) {
        // Turns a text back into symbol indexes. The text bAkA. of row A gives 1 and 10.
        std::string text = numberText(style, n);
        std::vector<int> out;
        // Numbers without a symbol have no period either, and back() on an empty string is
        // undefined.
        if (text.empty())
            return out;
        EXPECT_EQ(text.back(), '.');
        // The condition i + 1 < size stops before the final period, which has no second byte.
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            EXPECT_EQ(text[i + 1], row) << style << " " << n;
            out.push_back(text[i] - 'a');
        }
        return out;
    }
};

TEST_F(FarEastNumbering, PlaceValueDigitCyclicAndBase14) {
    using V = std::vector<int>;
    // The row is the style less 23, so style 38 reads row P. Indexes 10, 11 and 12 stand for ten,
    // hundred and thousand: 105 in style 25 is 1, hundred, 0, 5. Style 24 drops the 1 before ten,
    // so 15 is ten, 5. Styles 26 and 27 wrap after 10 and 12. Styles 30 to 33 count like letters
    // in base 14: 210 is 14 * 14 + 14, the last two-symbol number, and 41370 is the last one with
    // four.
    struct Case {
        int style;
        int16_t n;
        char row;
        V expected;
    } cases[] = {
        {23, 2026, 'A', V{2, 0, 2, 6}},
        {23, 0, 'A', V{0}},
        {25, 105, 'C', V{1, 11, 0, 5}},
        {25, 15, 'C', V{1, 10, 5}},
        {25, 1000, 'C', V{1, 12}},
        {25, 1001, 'C', V{1, 12, 0, 1}},
        {25, 0, 'C', V{}},
        {24, 15, 'B', V{10, 5}},
        {24, 115, 'B', V{1, 11, 10, 5}},
        {24, 1111, 'B', V{1, 12, 11, 10, 1}},
        {24, 10, 'B', V{10}},
        {35, 12345, 'M', V{1, 12, 2, 11, 3, 10, 4}}, // five digits: the first four
        {26, 10, 'D', V{9}},
        {26, 11, 'D', V{0}},
        {27, 13, 'E', V{0}},
        {27, 12, 'E', V{11}},
        {27, 0, 'E', V{}},
        {30, 1, 'H', V{0}},
        {30, 14, 'H', V{13}},
        {30, 15, 'H', V{0, 0}},
        {30, 210, 'H', V{13, 13}},
        {31, 211, 'I', V{0, 0, 0}},
        {32, 2954, 'J', V{13, 13, 13}},
        {33, 2955, 'K', V{0, 0, 0, 0}},
        {33, -24166, 'K', V{13, 13, 13, 13}}, // 41370
        {33, -24165, 'K', V{}},               // 41371: past the fourteenth symbol
        {33, 0, 'K', V{}},
        {38, 3, 'P', V{2}},
        {38, 5, 'P', V{}}, // the short row has no fifth symbol
    };
    for (const Case& c : cases)
        EXPECT_EQ(symbols(c.style, c.n, c.row), c.expected) << c.style << " " << c.n;
}

TEST(ListNumberingNoTable, MissingTableGivesEmptyNumbers) {
    if (!MMIsReady()) {
        ASSERT_EQ(MMInit(nullptr), 0);
    }
    // With the table gone, the table styles give an empty text, while decimal numbers do not
    // depend on it.
    ErrReleaseStrTable(FONT_NUMBER_TABLE);
    EXPECT_EQ(numberText(23, 5), "");
    EXPECT_EQ(numberText(30, 5), "");
    EXPECT_EQ(numberText(17, 5), "5.");
}

// --- with a font ----------------------------------------------------------

class BulletDrawing : public TextPortTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it provides the port that the font is selected into.
        TextPortTest::SetUp();
        ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
        GPMakeCurrent(m_port);
        m_m = FontCharWidth('M');
        // Fractions of this width, such as a quarter or a fifth, must not round to zero, or the
        // expected widths below would prove little.
        ASSERT_GT(m_m, 10);
    }
    // Width of M in text device units, the measure in which the tests express bullet widths and
    // advances.
    int32_t m_m = 0;
};

TEST_F(BulletDrawing, WidthsOfSymbolAndNumberBullets) {
    GPMakeCurrent(m_port);
    const int32_t dot = FontCharWidth('.');
    EXPECT_EQ(FontBulletWidth("\\0", 100, 1), 0);
    EXPECT_EQ(FontBulletWidth("S15", 100, 1), m_m);
    // The percentage is multiplied in before the division, so the expected value truncates once.
    EXPECT_EQ(FontBulletWidth("S15", 50, 1), 50 * m_m / 100);
    // Symbols 23 and 122 mark the ends of a range drawn a quarter wider: an M of 100 units gives
    // 125. Symbol 123 is back at the plain width.
    EXPECT_EQ(FontBulletWidth("S23", 100, 1), int32_t(m_m * 1.25));
    EXPECT_EQ(FontBulletWidth("S122", 100, 1), int32_t(m_m * 1.25));
    EXPECT_EQ(FontBulletWidth("S123", 100, 1), m_m);
    EXPECT_EQ(FontBulletWidth("N0017", 100, 12),
              FontCharWidth('1') + FontCharWidth('2') + dot + m_m / 4);
    // Letters narrower than "M." still reserve it.
    EXPECT_EQ(FontBulletWidth("N0019", 100, 9), m_m + dot);
    // Roman numerals reserve room by the number's size.
    const int32_t i = FontCharWidth('i');
    // The room is counted in widths of i, not in the letters of the numeral: III has three letters
    // but reserves four, so neighbouring numbers line up.
    EXPECT_EQ(FontBulletWidth("N0018", 100, 3), 4 * i + dot + m_m / 5);
    EXPECT_EQ(FontBulletWidth("N0018", 100, 8), 6 * i + dot + m_m / 5);
    EXPECT_EQ(FontBulletWidth("N0018", 100, 18), 9 * i + dot + m_m / 5);
    // A style without a text reserves nothing, not even the room for an M.
    EXPECT_EQ(FontBulletWidth("N0021", 100, 18), 0);

    // Logical widths and the pending advance.
    EXPECT_EQ(GPBulletWidth(m_port, "S15", 100, 1), std::abs(FontWidthDPtoLP(ts()->xform, m_m)));
    EXPECT_EQ(GPBulletWidth(m_port, nullptr, 100, 1), 0);
    // Setting the position first gives the advance a fresh start, so the amount added can be
    // compared with the whole pending value.
    GPSetTextPos(m_port, POINT{0, 0});
    EXPECT_EQ(GPAddBulletAdvance(m_port, "S15", 1), m_m);
    EXPECT_EQ(ts()->pendingAdvance, m_m);
    EXPECT_EQ(GPAddBulletAdvance(m_port, "\\0", 1), 0);
}

TEST_F(BulletDrawing, NumberIndentRightAlignsWithinTheReservedWidth) {
    GPMakeCurrent(m_port);
    BulletText t{};
    ASSERT_EQ(FontBulletText("N0019", &t, 9), 1); // "I."
    const int32_t s = FontTextWidth(t.text);
    // The indent is the M width less the text width, so the case shows something just when the
    // text is the narrower one.
    ASSERT_LT(s, m_m);
    EXPECT_EQ(FontNumberIndent(t, s), m_m - s);
    ASSERT_EQ(FontBulletText("N0018", &t, 1), 1);
    EXPECT_EQ(FontNumberIndent(t, FontTextWidth(t.text)),
              FontRomanWidth(1) - FontTextWidth(t.text));
    ASSERT_EQ(FontBulletText("N0017", &t, 1), 1);
    // Decimal numbers are not right-aligned, whatever width is passed in.
    EXPECT_EQ(FontNumberIndent(t, 5), 0);
}

TEST_F(BulletDrawing, NumberedBulletDrawsPlainTextAndAdvances) {
    // Bold is selected beforehand so that the style of 0 after the call shows that drawing changed
    // it.
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, FONT_STYLE_BOLD, 0), 1);
    GPSetTextPos(m_port, POINT{100, 600});
    GPMakeCurrent(m_port);
    const int32_t startX = ts()->posX;
    // A numbered bullet returns 0 although it leaves ink, as the box below shows. A symbol bullet
    // that was drawn returns 1.
    EXPECT_EQ(GPDrawBullet(m_port, "N0019", 0x4FF0000, 100, 9), 0);
    EXPECT_EQ(GPGetFontStyle(m_port), 0); // never bold
    GPMakeCurrent(m_port);
    // The indent and the text both went into the pending advance: the
    // number ends where an "M" would.
    EXPECT_EQ(ts()->pendingAdvance, m_m);
    RECT box = ink();
    ASSERT_GE(box.right, 0);
    // Positions are in text device units and the ink box is in canvas pixels, so the ratio of the
    // two resolutions converts between them.
    const double devPerText = double(m_dpi) / FONT_TEXT_DEVICE_DPI;
    EXPECT_NEAR(box.right, (startX + m_m) * devPerText, 3.0);
    EXPECT_GT(box.left, (startX + m_m - FontTextWidth("I.")) * devPerText - 3.0);
    // In the bullet's colour (blue, or blue blended with the white page).
    testkit::Image img = m_canvas->image();
    for (uint32_t p : img.pixels) {
        if (p != 0xFFFFFF) {
            // Blue is the low byte of a pixel here. Pure blue and its blends with white keep blue
            // at least as high as red, whereas red ink would fail.
            ASSERT_GE(p & 0xFF, (p >> 16) & 0xFF);
        }
    }
}

TEST_F(BulletDrawing, SymbolBulletSizeAndPlacement) {
    GPSetTextPos(m_port, POINT{600, 600});
    GPMakeCurrent(m_port);
    const int32_t startX = ts()->posX;
    EXPECT_EQ(GPDrawBullet(m_port, "S14", 0x4FF0000, 100, 1), 1); // bullet 14: a square
    EXPECT_EQ(ts()->pendingAdvance, m_m);
    // The marker size was set back after the bullet.
    int32_t size[2] = {};
    GPGetMarkerXform(m_port, GP_MXF_SIZE, size);
    EXPECT_EQ(size[0], m_port->markers->xSize);
    RECT box = ink();
    ASSERT_GE(box.right, 0);
    // Centre 0.4 of the width right of the start, in canvas pixels.
    const double devPerText = double(m_dpi) / FONT_TEXT_DEVICE_DPI;
    const double centre = (startX + m_m * 0.4) * devPerText;
    // The outline runs from -17 to 20, so its middle lies 1.5 units right of the symbol's origin.
    // The tolerance absorbs that.
    EXPECT_NEAR((box.left + box.right) / 2.0, centre, 2.0);
    // Bullet 14 spans 37 of 100 units of 1.2 x the width.
    EXPECT_NEAR(box.right - box.left, 0.37 * 1.2 * m_m * devPerText, 2.0);
    // It sits above the baseline.
    POINT base{600, 600};
    LPtoDP(dc(), &base, 1);
    // Pixel rows grow downward, so a smaller value is higher on the page.
    EXPECT_LT(box.bottom, base.y);
    EXPECT_GT(box.bottom, base.y - m_m * devPerText);
}

TEST_F(BulletDrawing, BulletsWithoutAFontOrDrawingFail) {
    ts()->cache = nullptr; // as a state that never selected a font
    EXPECT_EQ(GPDrawBullet(m_port, "S14", 0, 100, 1), 0);
    // Having no bullet to draw counts as success even without a font.
    EXPECT_EQ(GPDrawBullet(m_port, "\\0", 0, 100, 1), 1);
    EXPECT_EQ(GPBulletWidth(m_port, "S14", 100, 1), 0);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    // A bullet the tables do not hold: advanced, but not drawn.
    GPSetTextPos(m_port, POINT{0, 0});
    // The number lies between the two symbol tables. The advance is still made, so following text
    // keeps its place.
    EXPECT_EQ(GPDrawBullet(m_port, "S150", 0, 100, 1), 0);
    EXPECT_GT(ts()->pendingAdvance, 0);
}

// Uses the plain port fixture, since the line needs no font.
class XorLineTest : public PortTest {};

TEST_F(XorLineTest, DrawingTwiceRestores) {
    // The line is in colour value 0: table entry 0, white here.
    const uint32_t white = 0xFFFFFF;
    // XOR with white inverts a pixel: (40, 90, 200) becomes (215, 165, 55), and a second pass
    // brings it back. Black would leave the canvas unchanged.
    ASSERT_EQ(PBCSetColorEntries(m_port, 0, 1, &white), 0);
    canvas().clear(RGB(40, 90, 200));
    testkit::Image before = canvas().image();
    // An unusual drawing mode is set so that a mode left behind by the line would be noticed.
    ASSERT_EQ(PBCSetROP2(m_port, R2_MERGEPEN), 0);
    EXPECT_EQ(GPXorLine(m_port, 10, 10, 100, 70), 1);
    EXPECT_GT(testkit::countDifferences(before, canvas().image()), 80);
    EXPECT_EQ(PBCGetROP2(m_port), R2_MERGEPEN); // set back
    EXPECT_EQ(GPXorLine(m_port, 10, 10, 100, 70), 1);
    EXPECT_EQ(testkit::countDifferences(before, canvas().image()), 0);
}

} // namespace
