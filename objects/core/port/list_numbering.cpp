// List numbering and bullets (see list_numbering.h).
//
// Number texts by numbering style (format = style - 17):
//   17 decimal "%d."            18 upper-case Roman + "."
//   19/20 letters A-Z / a-z, bijective base 26, + "."
//   23, 28, 34 digit symbols    24, 29, 35 place-value, leading one dropped
//   25, 36 place-value          26, 37 cyclic of 10    27, 38 cyclic of 12
//   30-33 base-14 symbols       21, 22 and others: no text
// The symbol styles take two-byte symbols from the rows of string table 600
// of the language resources (row k, symbol i at byte 2i) and end in ".".
// Numbers a style cannot show (letters or cycles for 0, Roman for negative
// numbers, base 14 past 41370, a row too short for a symbol) give no text.
#include "objects/core/port/list_numbering.h"

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/port_text_state.h"
#include "shell/coord_transform.h"
#include "shell/error_queue.h"
#include "shell/string_utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a text within the record's room; false once it would overflow.
class TextBuilder {
public:
    // The buffer must hold FONT_BULLET_TEXT_MAX bytes; it is a valid empty string from here on.
    explicit TextBuilder(char* out) : m_out(out) { m_out[0] = '\0'; }
    bool put(const char* s, size_t n) {
        // The limit counts the terminator, so the text is at most FONT_BULLET_TEXT_MAX - 1 bytes.
        // A piece that does not fit is refused whole, which keeps two-byte symbols from being
        // split.
        if (m_length + n >= FONT_BULLET_TEXT_MAX)
            return false;
        std::memcpy(m_out + m_length, s, n);
        m_length += n;
        m_out[m_length] = '\0';
        return true;
    }
    bool put(const char* s) { return put(s, std::strlen(s)); }
    void clear() {
        m_length = 0;
        m_out[0] = '\0';
    }

private:
    char* m_out;
    size_t m_length = 0;
};

// Writes one decimal digit with the three letters of its place: 9 is one-ten, 4 is one-five, and 7
// is five followed by two ones. A digit of 0 writes nothing.
void romanDigit(TextBuilder& b, int d, const char* one, const char* five, const char* ten) {
    if (d == 9) {
        b.put(one);
        b.put(ten);
    } else if (d == 4) {
        b.put(one);
        b.put(five);
    } else {
        if (d >= 5)
            b.put(five);
        for (int i = 0; i < (d >= 5 ? d - 5 : d); ++i)
            b.put(one);
    }
}

void romanText(TextBuilder& b, int n) {
    if (n < 0)
        return;
    // 1994 gives "M", then "CM", "XC" and "IV", so the text is "MCMXCIV.". Thousands have no
    // larger letter and simply repeat "M".
    for (int i = 0; i < n / 1000; ++i)
        b.put("M");
    romanDigit(b, n / 100 % 10, "C", "D", "M");
    romanDigit(b, n / 10 % 10, "X", "L", "C");
    romanDigit(b, n % 10, "I", "V", "X");
    b.put(".");
}

void letterText(TextBuilder& b, uint32_t m, char base) {
    if (m == 0)
        return;
    char reversed[8];
    int n = 0;
    while (m != 0 && n < 8) {
        // Subtracting 1 first makes the digits run from 1 to 26 with no zero. 26 gives "Z"; 28
        // gives "B" and leaves 1, which gives "A", so the reversed output is "AB". A 16-bit number
        // needs at most four letters.
        reversed[n++] = char(base + (m - 1) % 26);
        m = (m - 1) / 26;
    }
    while (n > 0)
        b.put(&reversed[--n], 1);
    b.put(".");
}

// Symbol indices of the Far-East styles; empty when the style cannot show n.
std::vector<int> placeValueSymbols(uint16_t n, bool dropOne) {
    std::string digits = std::to_string(n);
    if (digits.size() > 4)
        digits.resize(4); // the first four digits, as if the whole number
    std::vector<int> out;
    const size_t len = digits.size();
    for (size_t i = 0; i < len; ++i) {
        const int d = digits[i] - '0';
        // Place counted from the right, 1 for the units. Index r + 8 is the place symbol that
        // follows a digit: 10 for tens, 11 for hundreds, 12 for thousands.
        const int r = int(len - i);
        const bool last = i + 1 == len;
        if (d == 0) {
            // A run of zeros yields one zero symbol, at its last zero, and trailing zeros yield
            // none. 105 becomes {1, 11, 0, 5}, while 100 becomes {1, 11}.
            if (!last && digits[i + 1] != '0')
                out.push_back(0);
            continue;
        }
        // A 1 before a place symbol is left out, except as the first digit of a number with three
        // or more digits. 12 becomes {10, 2} instead of {1, 10, 2}, and 110 becomes {1, 11, 10}.
        if (dropOne && d == 1 && !last && !(i == 0 && len >= 3)) {
            out.push_back(r + 8);
            continue;
        }
        out.push_back(d);
        if (r >= 2)
            out.push_back(r + 8);
    }
    return out;
}

std::vector<int> base14Symbols(uint16_t n) {
    // The ranges follow on from each other: 14 one-symbol numbers, then 196, 2744 and 38416 with
    // two, three and four symbols. Subtracting the start of a range makes its first number all
    // zeros: 15 is {0, 0} and 210 is {13, 13}.
    if (n < 1 || n > 41370)
        return {};
    if (n < 15)
        return {n - 1};
    if (n <= 210)
        return {(n - 15) / 14, (n - 15) % 14};
    if (n <= 2954) {
        int q = n - 211;
        return {q / 196, q % 196 / 14, q % 14};
    }
    int q = n - 2955;
    return {q / 2744, q % 2744 / 196, q % 196 / 14, q % 14};
}

struct SymbolStyle {
    int row;   // string of table 600
    char kind; // 'd' digits, 'p' place value, 'o' place value dropping one, 'c' cyclic, 'b' base 14
    int cycle;
};

// The table is indexed by style - 23, so its entries must stay in style order. On false, *out is
// left untouched.
bool symbolStyle(int style, SymbolStyle* out) {
    static const SymbolStyle styles[16] = {
        {0, 'd', 0},  {1, 'o', 0},  {2, 'p', 0},   {3, 'c', 10},  {4, 'c', 12}, {5, 'd', 0},
        {6, 'o', 0},  {7, 'b', 0},  {8, 'b', 0},   {9, 'b', 0},   {10, 'b', 0}, {11, 'd', 0},
        {12, 'o', 0}, {13, 'p', 0}, {14, 'c', 10}, {15, 'c', 12},
    };
    if (style < 23 || style > 38)
        return false;
    *out = styles[style - 23];
    return true;
}

void symbolText(TextBuilder& b, const SymbolStyle& s, uint16_t n) {
    std::vector<int> symbols;
    switch (s.kind) {
    case 'd':
        for (char c : std::to_string(n))
            symbols.push_back(c - '0');
        break;
    case 'p':
    case 'o':
        symbols = placeValueSymbols(n, s.kind == 'o');
        break;
    case 'c':
        if (n >= 1) {
            int k = n % s.cycle;
            // Cycles count from 1: with a cycle of 10, number 10 gives index 9 and 11 gives index
            // 0 again. Zero is kept out above, as it would otherwise show the last symbol.
            symbols.push_back((k == 0 ? s.cycle : k) - 1);
        }
        break;
    case 'b':
        symbols = base14Symbols(n);
        break;
    }
    // The place-value styles go on with an empty list, so 0 ends up as "." alone.
    if (symbols.empty() && s.kind != 'p' && s.kind != 'o')
        return;
    // Loaded only when the resources hold it: a table that is missing would
    // put up a box for every number drawn.
    HMODULE module = ErrResourceModule();
    int loaded =
        FindResourceA(module, MAKEINTRESOURCEA(FONT_NUMBER_TABLE), pgtResourceType(RT_STRTABLE_ID))
            ? ErrLoadStrTable(module, FONT_NUMBER_TABLE, FONT_NUMBER_TABLE_ROWS)
            : 0;
    const char* row = ErrGetTableStr(FONT_NUMBER_TABLE, WORD(s.row));
    const size_t rowLength = row ? std::strlen(row) : 0;
    bool ok = true;
    for (int i : symbols) {
        // Symbol i needs bytes 2i and 2i + 1, so index 12 needs a row of at least 26 bytes. A
        // missing row has length 0 and fails on the first symbol.
        if (size_t(2 * i + 2) > rowLength || !b.put(row + 2 * i, 2)) {
            ok = false; // a symbol the row does not hold: no number at all
            break;
        }
    }
    // The row must not be read after this; its symbols have been copied into the text by now.
    if (loaded)
        ErrReleaseStrTable(FONT_NUMBER_TABLE);
    if (ok)
        b.put(".");
    else
        b.clear();
}

// The cast keeps characters above 127 from turning negative. The width comes from the current text
// state, so the drawing entry points check hasFont first.
int32_t W(char c) {
    return FontCharWidth(BYTE(c));
}

bool hasFont() {
    return gCurTextState && gCurTextState->cache;
}

} // namespace

BulletInfo FontParseBullet(const char* bullet) {
    if (!bullet || bullet[0] == '\0' || std::strcmp(bullet, "\\0") == 0)
        return {BulletKind::None, 0};
    if (bullet[0] == 'N') {
        // The style number starts at the fourth character; the length check keeps the read inside
        // shorter strings, which get style 0.
        size_t n = std::strlen(bullet);
        return {BulletKind::Numbered, n > 3 ? StrToInt(bullet + 3) : 0};
    }
    return {BulletKind::Symbol, StrToInt(bullet + 1)};
}

// Returns 1 for any numbered bullet, even when the style has no text, so callers must expect an
// empty string. On 0 nothing is written to *out.
int FontBulletText(const char* bullet, BulletText* out, int16_t number) {
    BulletInfo info = FontParseBullet(bullet);
    if (info.kind != BulletKind::Numbered || !out)
        return 0;
    out->number = number;
    out->format = int16_t((long long)info.value - 17); // any style number a file holds
    TextBuilder b(out->text);
    // Decimal, letter and symbol styles see the number as unsigned, so -1 shows as "65535."; Roman
    // gets the signed value and rejects negatives.
    const uint16_t u = uint16_t(number);
    SymbolStyle symbols{};
    switch (info.value) {
    case 17: {
        char text[16];
        std::snprintf(text, sizeof text, "%u.", unsigned(u));
        b.put(text);
        break;
    }
    case 18:
        romanText(b, number);
        break;
    case 19:
        letterText(b, u, 'A');
        break;
    case 20:
        letterText(b, u, 'a');
        break;
    default:
        if (symbolStyle(info.value, &symbols))
            symbolText(b, symbols, u);
        break;
    }
    return 1;
}

int32_t FontTextWidth(const char* text) {
    int32_t s = 0;
    for (const char* p = text; p && *p; ++p) {
        // A two-byte character counts as the widths of 'O' and 'i' together. A lead byte at the
        // very end is measured as a single character, so the loop cannot step over the terminator.
        if (IsDBCSLeadByte(BYTE(*p)) && p[1] != '\0') {
            s += W('O') + W('i');
            ++p;
        } else {
            s += W(*p);
        }
    }
    return s;
}

int32_t FontRomanWidth(int16_t n) {
    // The width depends on the range and not on the letters, so items 1 to 7 of a list all reserve
    // the same room.
    const int count = n <= 7 ? 4 : n <= 17 ? 6 : 9;
    return count * W('i') + W('.');
}

// Gives the space to put before a number so that short ones end at a common edge. If 46 is
// reserved and the text takes 20, the indent is 26; wider text gets none.
int32_t FontNumberIndent(const BulletText& t, int32_t s) {
    if (t.format == 1) {
        int32_t reserved = FontRomanWidth(t.number);
        return s < reserved ? reserved - s : 0;
    }
    if (t.format == 2 || t.format == 3)
        return s < W('M') ? W('M') - s : 0;
    return 0;
}

int32_t FontBulletWidth(const char* bullet, int16_t percent, int16_t number) {
    BulletInfo info = FontParseBullet(bullet);
    if (info.kind == BulletKind::None)
        return 0;
    const int32_t m = W('M');
    if (info.kind == BulletKind::Numbered) {
        BulletText t{};
        FontBulletText(bullet, &t, number);
        int32_t s = FontTextWidth(t.text);
        // The measured width is replaced, not extended: Roman numbers take the reserved width plus
        // a fifth of an 'M'.
        if (t.format == 1) {
            s = FontRomanWidth(number) + m / 5;
        } else if (t.format == 2 || t.format == 3) {
            if (s < m + W('.'))
                s = m + W('.');
        } else if (t.format == 0 || (t.format >= 6 && t.format <= 21)) {
            s += m / 4;
        }
        return s;
    }
    const int32_t b = info.value;
    if (!GRIsPictureBullet(b))
        return percent * m / 100;
    // The percentage scales symbols but not numbers. With an 'M' of 40 and 50 percent, a picture
    // bullet takes 25 and another symbol 20.
    return percent * int32_t(m * 1.25) / 100;
}

int32_t GPBulletWidth(GPPort* port, const char* bullet, int16_t percent, int16_t number) {
    GPMakeCurrent(port);
    if (FontParseBullet(bullet).kind == BulletKind::None || !hasFont())
        return 0;
    // The mapping may flip the sign, so the absolute value is returned. GPAddBulletAdvance, in
    // contrast, returns its width unconverted.
    return std::abs(
        FontWidthDPtoLP(gCurTextState->xform, FontBulletWidth(bullet, percent, number)));
}

int32_t GPAddBulletAdvance(GPPort* port, const char* bullet, int16_t number) {
    GPMakeCurrent(port);
    if (FontParseBullet(bullet).kind == BulletKind::None || !hasFont())
        return 0;
    int32_t w = FontBulletWidth(bullet, 100, number);
    gCurTextState->pendingAdvance = SHORT(gCurTextState->pendingAdvance + w);
    return w;
}

int GPDrawBullet(GPPort* port, const char* bullet, uint32_t colour, int16_t percent,
                 int16_t number) {
    GPMakeCurrent(port);
    const BulletInfo info = FontParseBullet(bullet);
    if (info.kind == BulletKind::None)
        return 1;
    if (!hasFont())
        return 0;
    FontTextState* ts = gCurTextState;
    const FontMetrics* metrics = FontGetMetrics();
    if (!metrics)
        return 0;

    if (info.kind == BulletKind::Numbered) {
        BulletText t{};
        FontBulletText(bullet, &t, number);
        // The indent goes in before the output call, which pushes a short number to the right
        // within its reserved room.
        ts->pendingAdvance = SHORT(ts->pendingAdvance + FontNumberIndent(t, FontTextWidth(t.text)));
        GPSetTextColor(port, colour);
        // Numbers are never bold, italic, underlined or struck out.
        GPSetFontStyle(port, 0);
        return GPTextOut(port, t.text, WORD(std::strlen(t.text)));
    }

    const int32_t b = info.value;
    const int32_t w = FontBulletWidth(bullet, percent, number);
    // The centre lies 0.4 of the bullet's width past the pending position, so it must be computed
    // before that width is added to pendingAdvance below.
    POINT centre = FontDPtoLP(
        ts->xform, POINT{LONG(ts->posX + int32_t(w * 0.4) + ts->pendingAdvance), LONG(ts->posY)});
    // Raises the centre above the baseline by three quarters of half the ascent without internal
    // leading: 40 and 8 give 16, then 12. yInverted picks the direction that counts as up.
    const int32_t lift = (((metrics->ascent - metrics->internalLeading) >> 1) * 3) >> 2;
    centre.y += ts->yInverted ? lift : -lift;
    const int32_t side = GRIsPictureBullet(b) ? int32_t(w * 0.8) : int32_t(w * 1.2);
    int32_t size[2] = {std::abs(FontWidthDPtoLP(ts->xform, side)),
                       std::abs(FontHeightDPtoLP(ts->xform, side))};
    // Booked before the DC check, so the text after the bullet keeps its place even when no marker
    // can be drawn.
    ts->pendingAdvance = SHORT(ts->pendingAdvance + w);

    if (!port || !port->currentDC || !port->markers)
        return 0;
    const SHORT angle = ts->angle;
    if (angle != 0) {
        POINT origin{};
        GPGetTextPos(port, &origin);
        // The angle is in tenths of a degree and the divisor is 1800 / pi, so 900 becomes about
        // 1.5708 radians. The centre turns around the text position, as the line itself does.
        GeoRotatePoints(origin, angle / 572.957795128, 1, &centre, &centre);
    }
    PBCSetROP2(port, R2_COPYPEN);
    GPMarkerState* ms = port->markers;
    // The marker state belongs to the port and serves its other markers too, so rotation and size
    // are put back after drawing.
    const double savedRotation = ms->rotation;
    const int32_t savedX = ms->xSize, savedY = ms->ySize;
    GPSetMarkerXform(port, GP_MXF_ROTATION, angle);
    GPSetMarkerXform(port, GP_MXF_SIZE, reinterpret_cast<intptr_t>(size));
    int r = GPDrawBulletMarker(port, BYTE(b), centre, colour);
    ms->rotation = savedRotation;
    ms->xSize = savedX;
    ms->ySize = savedY;
    return r ? 1 : 0;
}

int GPXorLine(GPPort* port, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!port)
        return 1;
    PBCSetPen(port, PBC_LINE_SOLID, 1, 0);
    PBCSetFill(port, PBC_FILL_SOLID, 0, 0);
    int32_t rop = PBCGetROP2(port);
    // Nothing remembered (after a release): put back what the DC has.
    if (rop <= 0)
        rop = GetROP2(port->currentDC);
    // Drawing the same line a second time in this mode restores the pixels, so the caller can
    // erase it by repeating the call.
    PBCSetROP2(port, R2_XORPEN);
    MoveToEx(port->currentDC, x0, y0, nullptr);
    LineTo(port->currentDC, x1, y1);
    // Copy-pen is the last resort, for when neither the cache nor the DC could name a mode.
    PBCSetROP2(port, rop > 0 ? rop : R2_COPYPEN);
    return 1;
}
