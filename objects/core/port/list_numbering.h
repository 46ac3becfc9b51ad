// Paragraph bullets and list numbers drawn at the port's text position with
// the current font, and the XOR feedback line of the text engine.
//
// A bullet string is "\0" (the two characters) or null for no bullet, "N"
// plus two skipped characters plus a numbering style (17-38) for a numbered
// bullet, and any other text for a symbol bullet whose number follows the
// first character. Strings too short to hold those positions read as if the
// missing characters were absent: an empty string is no bullet, "N" alone a
// numbered bullet of an unknown style (empty text).
#pragma once

#include "platform/win32.h"

struct GPPort;

// The longest label is Roman 31888: 31 M, DCCCLXXXVIII and the period, 44
// characters, and the NUL.
inline constexpr int FONT_BULLET_TEXT_MAX = 45;
inline constexpr WORD FONT_NUMBER_TABLE = 600; // Far-East symbol rows
inline constexpr WORD FONT_NUMBER_TABLE_ROWS = 16;

enum class BulletKind : uint8_t { None, Numbered, Symbol };

struct BulletInfo {
    BulletKind kind;
    int32_t value; // numbering style or symbol number
};

struct BulletText {
    int16_t number;
    int16_t format; // numbering style - 17
    char text[FONT_BULLET_TEXT_MAX];
};

BulletInfo FontParseBullet(const char* bullet);
// Fills the record for a numbered bullet: 1; 0 for any other bullet.
int FontBulletText(const char* bullet, BulletText* out, int16_t number);
// Widths in device units of the text DC, with the current font.
int32_t FontTextWidth(const char* text);
int32_t FontRomanWidth(int16_t number);
int32_t FontNumberIndent(const BulletText& text, int32_t width);
int32_t FontBulletWidth(const char* bullet, int16_t percent, int16_t number);

int GPDrawBullet(GPPort* port, const char* bullet, uint32_t colour, int16_t percent,
                 int16_t number);
int32_t GPBulletWidth(GPPort* port, const char* bullet, int16_t percent, int16_t number);
int32_t GPAddBulletAdvance(GPPort* port, const char* bullet, int16_t number);
int GPXorLine(GPPort* port, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
