// This module owns the colour library of a presentation (ClrLib): its two
// role schemes, the 256 stored palette colours and their names, the 128
// role colours derived from them and the 384 drawn colours. Invariant: the
// role and drawn colours always follow from the stored palette, the scheme
// of the current mode and the gray flag; every change ends in ClrRecompute.
//
// The default palettes and role schemes below are this system's own
// choice; their sizes and the few fixed entries (16 white custom slots at
// the start of both palettes, 0x4F607F at entry 16 of the second) are
// what files and other modules rely on.
#include "presentation/colour_library.h"

#include "objects/core/port/pen_brush_cache.h"
#include "shell/error_queue.h"
#include "shell/gdi_window_helpers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Default palette for displays that use a palette: 16 white custom slots,
// a slate blue at 16, the 6 x 6 x 6 colour cube (levels 0, 51, 102, 153,
// 204, 255; blue fastest) at 17-232 and 23 grays from 10 to 230 in steps of
// 10 at 233-255.
// clang-format off
constexpr DWORD kPaletteDisplay[CLR_PALETTE_SIZE] = {
    /*   0 */ 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
              0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    /*  16 */ 0x336699, 0x000000, 0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF, 0x003300,
              0x003333, 0x003366, 0x003399, 0x0033CC, 0x0033FF, 0x006600, 0x006633, 0x006666,
    /*  32 */ 0x006699, 0x0066CC, 0x0066FF, 0x009900, 0x009933, 0x009966, 0x009999, 0x0099CC,
              0x0099FF, 0x00CC00, 0x00CC33, 0x00CC66, 0x00CC99, 0x00CCCC, 0x00CCFF, 0x00FF00,
    /*  48 */ 0x00FF33, 0x00FF66, 0x00FF99, 0x00FFCC, 0x00FFFF, 0x330000, 0x330033, 0x330066,
              0x330099, 0x3300CC, 0x3300FF, 0x333300, 0x333333, 0x333366, 0x333399, 0x3333CC,
    /*  64 */ 0x3333FF, 0x336600, 0x336633, 0x336666, 0x336699, 0x3366CC, 0x3366FF, 0x339900,
              0x339933, 0x339966, 0x339999, 0x3399CC, 0x3399FF, 0x33CC00, 0x33CC33, 0x33CC66,
    /*  80 */ 0x33CC99, 0x33CCCC, 0x33CCFF, 0x33FF00, 0x33FF33, 0x33FF66, 0x33FF99, 0x33FFCC,
              0x33FFFF, 0x660000, 0x660033, 0x660066, 0x660099, 0x6600CC, 0x6600FF, 0x663300,
    /*  96 */ 0x663333, 0x663366, 0x663399, 0x6633CC, 0x6633FF, 0x666600, 0x666633, 0x666666,
              0x666699, 0x6666CC, 0x6666FF, 0x669900, 0x669933, 0x669966, 0x669999, 0x6699CC,
    /* 112 */ 0x6699FF, 0x66CC00, 0x66CC33, 0x66CC66, 0x66CC99, 0x66CCCC, 0x66CCFF, 0x66FF00,
              0x66FF33, 0x66FF66, 0x66FF99, 0x66FFCC, 0x66FFFF, 0x990000, 0x990033, 0x990066,
    /* 128 */ 0x990099, 0x9900CC, 0x9900FF, 0x993300, 0x993333, 0x993366, 0x993399, 0x9933CC,
              0x9933FF, 0x996600, 0x996633, 0x996666, 0x996699, 0x9966CC, 0x9966FF, 0x999900,
    /* 144 */ 0x999933, 0x999966, 0x999999, 0x9999CC, 0x9999FF, 0x99CC00, 0x99CC33, 0x99CC66,
              0x99CC99, 0x99CCCC, 0x99CCFF, 0x99FF00, 0x99FF33, 0x99FF66, 0x99FF99, 0x99FFCC,
    /* 160 */ 0x99FFFF, 0xCC0000, 0xCC0033, 0xCC0066, 0xCC0099, 0xCC00CC, 0xCC00FF, 0xCC3300,
              0xCC3333, 0xCC3366, 0xCC3399, 0xCC33CC, 0xCC33FF, 0xCC6600, 0xCC6633, 0xCC6666,
    /* 176 */ 0xCC6699, 0xCC66CC, 0xCC66FF, 0xCC9900, 0xCC9933, 0xCC9966, 0xCC9999, 0xCC99CC,
              0xCC99FF, 0xCCCC00, 0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCCC, 0xCCCCFF, 0xCCFF00,
    /* 192 */ 0xCCFF33, 0xCCFF66, 0xCCFF99, 0xCCFFCC, 0xCCFFFF, 0xFF0000, 0xFF0033, 0xFF0066,
              0xFF0099, 0xFF00CC, 0xFF00FF, 0xFF3300, 0xFF3333, 0xFF3366, 0xFF3399, 0xFF33CC,
    /* 208 */ 0xFF33FF, 0xFF6600, 0xFF6633, 0xFF6666, 0xFF6699, 0xFF66CC, 0xFF66FF, 0xFF9900,
              0xFF9933, 0xFF9966, 0xFF9999, 0xFF99CC, 0xFF99FF, 0xFFCC00, 0xFFCC33, 0xFFCC66,
    /* 224 */ 0xFFCC99, 0xFFCCCC, 0xFFCCFF, 0xFFFF00, 0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC,
              0xFFFFFF, 0x0A0A0A, 0x141414, 0x1E1E1E, 0x282828, 0x323232, 0x3C3C3C, 0x464646,
    /* 240 */ 0x505050, 0x5A5A5A, 0x646464, 0x6E6E6E, 0x787878, 0x828282, 0x8C8C8C, 0x969696,
              0xA0A0A0, 0xAAAAAA, 0xB4B4B4, 0xBEBEBE, 0xC8C8C8, 0xD2D2D2, 0xDCDCDC, 0xE6E6E6,
};

// Default palette for the other displays. The role schemes index both
// palettes, so both keep one layout; this one differs where a display
// without a palette can show the exact colour (entry 16, 0x4F607F).
constexpr std::array<DWORD, CLR_PALETTE_SIZE> otherDisplayPalette() {
    std::array<DWORD, CLR_PALETTE_SIZE> table{};
    for (int i = 0; i < CLR_PALETTE_SIZE; ++i)
        table[size_t(i)] = kPaletteDisplay[i];
    table[16] = 0x4F607F;
    return table;
}
constexpr std::array<DWORD, CLR_PALETTE_SIZE> kOtherDisplayTable = otherDisplayPalette();
const DWORD* const kOtherDisplay = kOtherDisplayTable.data();

// Palette indices of the first default palette, for the role tables.
constexpr WORD cube(int r, int g, int b) {
    return WORD(17 + r * 36 + g * 6 + b);
}
constexpr WORD gray(int n) {
    return WORD(233 + n); // 0 darkest (10) .. 22 lightest (230)
}
constexpr WORD kWhite = cube(5, 5, 5);
constexpr WORD kBlack = cube(0, 0, 0);

// Role scheme for colour rendering. Rows of 12 are the named roles D1-D12,
// C1-C12, B1-B12 and A1-A12; A1 (the page background) is white, A2 the
// text colour. The 80 unnamed roles after them repeat the cube's
// saturated and middle tones.
constexpr WORD kColourRoles[] = {
    // D1-D12: dark accents
    cube(0, 0, 2), cube(2, 0, 0), cube(0, 2, 0), cube(2, 2, 0), cube(2, 0, 2), cube(0, 2, 2),
    cube(1, 1, 3), cube(3, 1, 1), cube(1, 3, 1), cube(3, 3, 1), gray(6), kBlack,
    // C1-C12: strong colours
    cube(0, 0, 5), cube(5, 0, 0), cube(0, 4, 0), cube(5, 5, 0), cube(4, 0, 4), cube(0, 4, 4),
    cube(5, 2, 0), cube(2, 0, 5), cube(0, 5, 2), cube(5, 0, 2), gray(12), cube(1, 1, 1),
    // B1-B12: light tints
    cube(3, 3, 5), cube(5, 3, 3), cube(3, 5, 3), cube(5, 5, 3), cube(5, 3, 5), cube(3, 5, 5),
    cube(5, 4, 3), cube(4, 3, 5), cube(3, 5, 4), cube(5, 3, 4), gray(18), gray(21),
    // A1-A12: background, text, lines, shadow, fills, title, bullets
    kWhite, kBlack, cube(0, 0, 3), gray(9), cube(2, 3, 5), cube(5, 4, 1), cube(1, 3, 1),
    cube(4, 1, 1), cube(0, 0, 4), cube(1, 2, 4), cube(4, 4, 4), cube(5, 5, 4),
    // unnamed roles 48-127
    cube(0, 0, 1), cube(0, 0, 3), cube(0, 0, 4), cube(1, 0, 0), cube(3, 0, 0), cube(4, 0, 0),
    cube(0, 1, 0), cube(0, 3, 0), cube(0, 5, 0), cube(1, 1, 0), cube(3, 3, 0), cube(4, 4, 0),
    cube(1, 0, 1), cube(3, 0, 3), cube(5, 0, 5), cube(0, 1, 1), cube(0, 3, 3), cube(0, 5, 5),
    cube(2, 1, 0), cube(4, 2, 0), cube(5, 3, 0), cube(0, 1, 2), cube(0, 2, 4), cube(0, 3, 5),
    cube(1, 2, 0), cube(2, 4, 0), cube(3, 5, 0), cube(2, 0, 1), cube(4, 0, 2), cube(5, 1, 3),
    cube(1, 0, 2), cube(2, 0, 4), cube(3, 1, 5), cube(0, 2, 1), cube(0, 4, 2), cube(1, 5, 3),
    cube(2, 2, 2), cube(3, 3, 3), cube(1, 1, 2), cube(2, 2, 3), cube(3, 3, 4), cube(2, 1, 1),
    cube(3, 2, 2), cube(4, 3, 3), cube(1, 2, 1), cube(2, 3, 2), cube(3, 4, 3), cube(2, 2, 1),
    cube(3, 3, 2), cube(4, 4, 3), cube(2, 1, 2), cube(3, 2, 3), cube(4, 3, 4), cube(1, 2, 2),
    cube(2, 3, 3), cube(3, 4, 4), gray(0), gray(2), gray(4), gray(8), gray(10), gray(14),
    gray(16), gray(20), gray(22), gray(22), cube(5, 1, 0), cube(0, 1, 5), cube(1, 5, 0),
    cube(5, 0, 1), cube(0, 5, 1), cube(1, 0, 5), cube(4, 5, 0), cube(0, 4, 5), cube(5, 0, 4),
    cube(4, 0, 5), cube(2, 5, 5), cube(5, 2, 5), kWhite, kBlack,
};
static_assert(sizeof(kColourRoles) / sizeof(kColourRoles[0]) == CLR_ROLE_COUNT);

// Role scheme for gray rendering: the same rows, every role a gray of about
// the lightness it has in colour, background white and text black.
constexpr WORD kGrayRoles[] = {
    // D1-D12
    gray(2), gray(3), gray(4), gray(5), gray(6), gray(7), gray(8), gray(9), gray(10), gray(11),
    gray(6), kBlack,
    // C1-C12
    gray(8), gray(10), gray(12), gray(20), gray(9), gray(13), gray(15), gray(7), gray(17),
    gray(11), gray(12), gray(1),
    // B1-B12
    gray(18), gray(19), gray(20), gray(22), gray(19), gray(21), gray(21), gray(18), gray(20),
    gray(19), gray(18), gray(21),
    // A1-A12
    kWhite, kBlack, gray(4), gray(9), gray(15), gray(19), gray(8), gray(7), gray(5), gray(10),
    gray(20), gray(22),
    // unnamed roles 48-127: a ramp over the grays, dark to light, twice
    gray(0), gray(0), gray(1), gray(1), gray(2), gray(2), gray(3), gray(3), gray(4), gray(4),
    gray(5), gray(5), gray(6), gray(6), gray(7), gray(7), gray(8), gray(8), gray(9), gray(9),
    gray(10), gray(10), gray(11), gray(11), gray(12), gray(12), gray(13), gray(13), gray(14),
    gray(14), gray(15), gray(15), gray(16), gray(16), gray(17), gray(17), gray(18), gray(18),
    gray(19), gray(19), gray(0), gray(1), gray(2), gray(3), gray(4), gray(5), gray(6), gray(7),
    gray(8), gray(9), gray(10), gray(11), gray(12), gray(13), gray(14), gray(15), gray(16),
    gray(17), gray(18), gray(19), gray(20), gray(21), gray(22), gray(22), gray(20), gray(21),
    gray(22), gray(22), gray(12), gray(13), gray(14), gray(15), gray(16), gray(17), gray(18),
    gray(19), gray(20), gray(21), kWhite, kBlack,
};
// clang-format on
static_assert(sizeof(kGrayRoles) / sizeof(kGrayRoles[0]) == CLR_ROLE_COUNT);

constexpr char kColourSchemeName[] = "Colour";
constexpr char kGraySchemeName[] = "Gray";
constexpr WORD kNamesOffset = 1026;
constexpr WORD kNamesBytes = CLR_PALETTE_SIZE * CLR_NAME_SIZE;
static_assert(kNamesOffset + kNamesBytes == CLR_PALETTE_NAMES_REC_SIZE);

int g_displayOverride = -1;

bool paletteDisplay() {
    if (g_displayOverride >= 0)
        return g_displayOverride != 0;
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    if (!ic)
        return false;
    bool palette = (GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE) != 0;
    DeleteDC(ic);
    return palette;
}

DWORD grayOf(DWORD c) {
    DWORD r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    DWORD v = (r * 30 + g * 59 + b * 11) / 100;
    return v * 0x10101;
}

// File order (red in the low byte) and colour words swap red and blue.
DWORD swapRedBlue(DWORD c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

WORD get16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}
DWORD get32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

void copyName(char* out, const char* in) {
    std::strncpy(out, in ? in : "", CLR_NAME_SIZE - 1);
    out[CLR_NAME_SIZE - 1] = '\0';
}

void notify(ClrLib* lib, const WORD* map, DWORD flags) {
    if (lib->notify)
        lib->notify(lib->notifyData, lib->drawn, map, flags);
}

void setDefaultNames(ClrLib* lib) {
    for (int n = 0; n < CLR_PALETTE_SIZE; ++n)
        copyName(lib->paletteNames[n], ErrGetTableStr(CLR_NAME_TABLE, WORD(n)));
    std::memset(lib->roleNames, 0, sizeof lib->roleNames);
    lib->namesFlag = 0;
}

// Whether a name read from a file differs from its default, trailing blanks
// left out on both sides.
bool differsFromDefault(const char* name, int n) {
    auto trimmed = [](const char* s) {
        size_t len = std::strlen(s);
        while (len > 0 && s[len - 1] == ' ')
            --len;
        return len;
    };
    const char* def = ErrGetTableStr(CLR_NAME_TABLE, WORD(n));
    char cut[CLR_NAME_SIZE];
    copyName(cut, def);
    size_t a = trimmed(name), b = trimmed(cut);
    return a != b || std::memcmp(name, cut, a) != 0;
}

void setScheme(ClrScheme* scheme, const char* name, const WORD* roles) {
    std::memset(scheme->name, 0, sizeof scheme->name);
    std::strncpy(scheme->name, name, CLR_SCHEME_NAME_SIZE - 1);
    std::memcpy(scheme->roles, roles, sizeof scheme->roles);
}

int readScheme(ClrLib* lib, const BYTE* rec, WORD length, WORD type) {
    if (length < CLR_SCHEME_REC_SIZE)
        return 1; // too short to hold a scheme: passed over
    ClrScheme& scheme = lib->schemes[type == CLR_REC_SCHEME ? 0 : 1];
    std::memcpy(scheme.name, rec + 3, CLR_SCHEME_NAME_SIZE);
    scheme.name[CLR_SCHEME_NAME_SIZE - 1] = '\0';
    for (int i = 0; i < CLR_ROLE_COUNT; ++i) {
        WORD entry = get16(rec + 17 + 2 * i);
        if (i >= 64 && entry >= CLR_COLOUR_COUNT)
            entry = 0;
        scheme.roles[i] = entry;
    }
    lib->grayMode = get16(rec) != 0 ? 1 : 0;
    return 1;
}

int readPalette(ClrLib* lib, const BYTE* rec, WORD length, int keepFirst16) {
    if (length < CLR_PALETTE_REC_SIZE)
        return 1; // not taken; nothing changes
    bool withNames = get16(rec + 1024) != 0 && length > CLR_PALETTE_NAMES_REC_SIZE - 1;
    const DWORD* own = ClrGetDefaultPalette();
    const DWORD* other = ClrGetOtherPalette();
    for (int i = keepFirst16 ? 16 : 0; i < CLR_PALETTE_SIZE; ++i) {
        DWORD c = swapRedBlue(get32(rec + 4 * i)) & 0xFFFFFF;
        // A colour saved as the other display class's default stands for
        // this class's default.
        if (c == other[i])
            c = own[i];
        lib->stored[i] = c;
    }
    if (withNames) {
        bool differs = false;
        for (int n = 0; n < CLR_PALETTE_SIZE; ++n) {
            char* name = lib->paletteNames[n];
            std::memcpy(name, rec + kNamesOffset + n * CLR_NAME_SIZE, CLR_NAME_SIZE);
            name[CLR_NAME_SIZE - 1] = '\0';
            differs = differs || differsFromDefault(name, n);
        }
        lib->namesFlag = differs ? 1 : 0;
    } else {
        setDefaultNames(lib);
    }
    notify(lib, nullptr, CLR_NOTIFY_FILE_MAP);
    notify(lib, nullptr, CLR_NOTIFY_COLOUR_MAP);
    ClrRecompute(lib);
    notify(lib, nullptr, CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW);
    return 1;
}

// Files before version 10 -------------------------------------------------

// Where the 18 role colours of an older palette record go among the roles:
// 0 background (A1), 1 text (A2), then A3-A12 and C1-C6.
constexpr WORD kOldRolePositions[CLR_OLD_ROLE_COLOURS] = {36, 37, 38, 39, 40, 41, 42, 43, 44,
                                                          45, 46, 47, 12, 13, 14, 15, 16, 17};
// Older scheme records list the 64 first roles with the A row first and the
// D row last: role i of today's order is old role kOldRoleOrder[i].
constexpr std::array<WORD, 64> oldRoleOrder() {
    std::array<WORD, 64> t{};
    for (int i = 0; i < 48; ++i)
        t[size_t(i)] = WORD((3 - i / 12) * 12 + i % 12);
    for (int i = 48; i < 64; ++i)
        t[size_t(i)] = WORD(i);
    return t;
}
constexpr std::array<WORD, 64> kOldRoleOrder = oldRoleOrder();
// The place of an old role in today's order (the order is its own inverse
// row by row).
constexpr WORD newRoleOf(int oldRole) {
    return kOldRoleOrder[size_t(oldRole)];
}
static_assert(newRoleOf(kOldRoleOrder[5]) == 5 && newRoleOf(kOldRoleOrder[40]) == 40);

// The 120 colours older palettes were made of: a 5 x 5 x 4 cube (red and
// green in quarters, blue in thirds) and 20 grays from 12 to 240.
constexpr std::array<DWORD, CLR_OLD_PALETTE_SIZE> reference120() {
    std::array<DWORD, CLR_OLD_PALETTE_SIZE> t{};
    constexpr DWORD rg[5] = {0, 64, 128, 191, 255};
    constexpr DWORD bl[4] = {0, 85, 170, 255};
    size_t n = 0;
    for (DWORD r : rg)
        for (DWORD g : rg)
            for (DWORD b : bl)
                t[n++] = (r << 16) | (g << 8) | b;
    for (DWORD v = 12; n < t.size(); v += 12)
        t[n++] = v * 0x10101;
    return t;
}
constexpr std::array<DWORD, CLR_OLD_PALETTE_SIZE> kReference120 = reference120();

// Record 6 before version 10: 18 role colours, the scheme name, the colours.
constexpr WORD kOldNameOffset = 36;
constexpr WORD kOldColoursOffset = 325;
constexpr WORD kOld80Size = kOldColoursOffset + 4 * CLR_OLD_PALETTE_SIZE; // colours end
constexpr WORD kOld9Size = kOldColoursOffset + 4 * CLR_PALETTE_SIZE;      // colours end
// The older scheme record: gray flag, a 20-byte name, 64 role entries.
constexpr WORD kOldSchemeName = 2;
constexpr WORD kOldSchemeRoles = 22;
static_assert(kOldSchemeRoles + 2 * 64 == CLR_OLD_SCHEME_REC_SIZE);

bool newPaletteForm(DWORD version) {
    DWORD major = version >> 16, minor = version & 0xFFFF;
    return major > 9 || (major == 9 && minor > 2);
}

bool isGray(DWORD c) {
    return ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
}

// Scheme 1 (gray) unless more than 15 of the colours have a hue.
int schemeByColours(const DWORD* colours, int count) {
    int coloured = 0;
    for (int i = 0; i < count; ++i)
        coloured += isGray(colours[i]) ? 0 : 1;
    return coloured > 15 ? 0 : 1;
}

// The index nearest to a colour word in a table of colour words (a
// palette of 256 unless told); white is searched past the 16 custom
// slots, as ClrFindNearest does.
WORD nearestIn(const DWORD* palette, DWORD colour, int count = CLR_PALETTE_SIZE) {
    COLORREF table[CLR_PALETTE_SIZE];
    for (int i = 0; i < count; ++i)
        table[i] = swapRedBlue(palette[i]);
    int first = (colour & 0xFFFFFF) == 0xFFFFFF ? 16 : 0;
    return WORD(first + UINearestColor(table + first, WORD(count - first),
                                       swapRedBlue(colour & 0xFFFFFF)));
}

int readOldScheme(ClrLib* lib, const BYTE* rec, WORD length, WORD type, DWORD version) {
    if (length < CLR_OLD_SCHEME_REC_SIZE)
        return 1; // too short to hold a scheme: passed over
    ClrScheme& scheme = lib->schemes[type == CLR_REC_SCHEME ? 0 : 1];
    std::memset(scheme.name, 0, sizeof scheme.name);
    std::memcpy(scheme.name, rec + kOldSchemeName, CLR_SCHEME_NAME_SIZE - 1);
    for (int i = 0; i < CLR_ROLE_COUNT; ++i)
        scheme.roles[i] = i < 64 ? get16(rec + kOldSchemeRoles + 2 * kOldRoleOrder[size_t(i)]) : 0;
    lib->grayMode = get16(rec) != 0 ? 1 : 0;
    if (!newPaletteForm(version)) {
        ClrRecompute(lib);
        notify(lib, nullptr, CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW);
    }
    return 1;
}

// An older file's palette becomes today's: the display's default palette
// with the file's own colours (those outside the reference table, up to
// 16) in the custom slots; the roles are re-pointed to the nearest colours
// and the owner gets the map from the file's indices to the new ones.
void convertOldPalette(ClrLib* lib, const DWORD* fileColours, int count, const WORD* roleColours,
                       DWORD version) {
    const bool v80 = version == IO_VERSION_8_0;
    const DWORD* reference = v80 ? kReference120.data() : kPaletteDisplay;
    const int referenceSize = v80 ? CLR_OLD_PALETTE_SIZE : CLR_PALETTE_SIZE;
    DWORD palette[CLR_PALETTE_SIZE];
    std::memcpy(palette, ClrGetDefaultPalette(), sizeof palette);
    int custom = 0;
    for (int i = 0; i < count && custom < 16; ++i) {
        DWORD c = fileColours[i];
        bool known = false;
        for (int j = 0; j < referenceSize && !known; ++j)
            known = reference[j] == c;
        for (int j = 0; j < custom && !known; ++j)
            known = palette[j] == c;
        if (!known)
            palette[custom++] = c;
    }
    for (ClrScheme& scheme : lib->schemes)
        for (int i = 0; i < 64; ++i) {
            WORD index = scheme.roles[i] >= CLR_PALETTE_SIZE ? 0 : scheme.roles[i];
            scheme.roles[i] = nearestIn(palette, lib->stored[index]);
        }
    std::memcpy(lib->stored, palette, sizeof palette);

    // 8.0 and 9.0-9.2 number the 18 role colours first, then the palette;
    // 9.3-9.4 the palette first, then 64 roles.
    std::array<WORD, 1 + CLR_PALETTE_SIZE + 64> map{};
    WORD n = 0;
    if (roleColours) {
        for (int k = 0; k < CLR_OLD_ROLE_COLOURS; ++k)
            map[1 + n++] = WORD(CLR_PALETTE_SIZE + kOldRolePositions[k]);
        for (int j = 0; j < count; ++j)
            map[1 + n++] = nearestIn(palette, fileColours[j]);
    } else {
        for (int j = 0; j < count; ++j)
            map[1 + n++] = nearestIn(palette, fileColours[j]);
        const ClrScheme& current = lib->schemes[lib->grayMode ? 1 : 0];
        for (int r = 0; r < 64; ++r)
            map[1 + n++] =
                r < 40 ? WORD(CLR_PALETTE_SIZE + newRoleOf(r)) : current.roles[newRoleOf(r)];
    }
    map[0] = n;
    ClrRecompute(lib);
    notify(lib, nullptr, CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW);
    notify(lib, map.data(), roleColours ? CLR_NOTIFY_FILE_MAP : CLR_NOTIFY_COLOUR_MAP);
}

int readOldPalette(ClrLib* lib, const BYTE* rec, WORD length, DWORD version) {
    const bool v80 = version == IO_VERSION_8_0;
    const int count = v80 ? CLR_OLD_PALETTE_SIZE : CLR_PALETTE_SIZE;
    // The colours must all be there; a shorter record is not taken.
    if (length < (v80 ? kOld80Size : kOld9Size))
        return 1;
    DWORD colours[CLR_PALETTE_SIZE] = {};
    for (int i = 0; i < count; ++i)
        colours[i] = swapRedBlue(get32(rec + kOldColoursOffset + 4 * i)) & 0xFFFFFF;
    notify(lib, nullptr, CLR_NOTIFY_FILE_MAP);
    notify(lib, nullptr, CLR_NOTIFY_COLOUR_MAP);
    // Older files keep the default names.
    setDefaultNames(lib);
    if (newPaletteForm(version)) {
        // The schemes came in records 87 and 88.
        std::memcpy(lib->stored, colours, sizeof colours);
        convertOldPalette(lib, colours, count, nullptr, version);
        return 1;
    }
    WORD roleColours[CLR_OLD_ROLE_COLOURS];
    for (int k = 0; k < CLR_OLD_ROLE_COLOURS; ++k) {
        WORD index = get16(rec + 2 * k);
        roleColours[k] = index < count ? index : 0;
    }
    char name[CLR_SCHEME_NAME_SIZE] = {};
    std::memcpy(name, rec + kOldNameOffset, CLR_SCHEME_NAME_SIZE - 1);
    // 8.0 names the scheme of the mode the library is in before its
    // colours choose one; 9.0-9.2 name the chosen scheme.
    if (v80)
        std::memcpy(lib->schemes[lib->grayMode ? 1 : 0].name, name, sizeof name);
    const int which = schemeByColours(colours, count);
    lib->grayMode = which;
    ClrScheme& scheme = lib->schemes[which];
    if (!v80)
        std::memcpy(scheme.name, name, sizeof name);
    std::memset(scheme.roles, 0, sizeof scheme.roles);
    for (int k = 0; k < CLR_OLD_ROLE_COLOURS; ++k)
        scheme.roles[kOldRolePositions[k]] = roleColours[k];
    if (!v80) {
        scheme.roles[41] = 111;
        scheme.roles[13] = 31;
    }
    for (int i = 0; i < count; ++i)
        lib->stored[i] = colours[i];
    convertOldPalette(lib, colours, count, roleColours, version);
    return 1;
}

int writeScheme(const ClrLib* lib, IOStream* s, int which) {
    std::array<BYTE, CLR_SCHEME_REC_SIZE> rec{};
    put16(rec.data(), WORD(lib->grayMode ? 1 : 0));
    rec[2] = 2;
    std::memcpy(rec.data() + 3, lib->schemes[which].name, CLR_SCHEME_NAME_SIZE);
    rec[3 + CLR_SCHEME_NAME_SIZE - 1] = 0;
    for (int i = 0; i < CLR_ROLE_COUNT; ++i)
        put16(rec.data() + 17 + 2 * i, lib->schemes[which].roles[i]);
    return IOWriteRec(s, which == 0 ? CLR_REC_SCHEME : CLR_REC_GRAY_SCHEME, CLR_SCHEME_REC_SIZE,
                      rec.data());
}

} // namespace

const DWORD* ClrGetPaletteTable(int which) {
    return which == 0 ? kPaletteDisplay : kOtherDisplay;
}

const DWORD* ClrGetReferenceTable(int size) {
    return size == CLR_OLD_PALETTE_SIZE ? kReference120.data() : kPaletteDisplay;
}

const DWORD* ClrGetDefaultPalette() {
    return paletteDisplay() ? kPaletteDisplay : kOtherDisplay;
}

const DWORD* ClrGetOtherPalette() {
    return paletteDisplay() ? kOtherDisplay : kPaletteDisplay;
}

void ClrSetDisplayClassOverride(int paletteDisplayClass) {
    g_displayOverride = paletteDisplayClass < 0 ? -1 : (paletteDisplayClass ? 1 : 0);
}

int ClrInstallBuiltinNames() {
    // Already there (from the resource library or an earlier call).
    if (ErrGetTableStr(CLR_NAME_TABLE, CLR_PALETTE_SIZE - 1)[0] != '\0')
        return 1;
    std::string block;
    for (int n = 0; n < CLR_PALETTE_SIZE; ++n) {
        char name[CLR_NAME_SIZE];
        if (n < 16)
            std::snprintf(name, sizeof name, "Custom %d", n + 1);
        else
            std::snprintf(name, sizeof name, "Colour %d", n);
        block += name;
        block += '\0';
    }
    ErrInstallStrTable(CLR_NAME_TABLE, reinterpret_cast<const BYTE*>(block.data()),
                       DWORD(block.size()));
    return ErrGetTableStr(CLR_NAME_TABLE, CLR_PALETTE_SIZE - 1)[0] != '\0' ? 1 : 0;
}

ClrLib* ClrCreate(MMHeap heap, ClrNotifyProc notifyProc, void* data) {
    if (!ErrLoadStrTable(ErrResourceModule(), CLR_NAME_TABLE, CLR_PALETTE_SIZE))
        return nullptr;
    auto* lib = static_cast<ClrLib*>(MMHeapAlloc(heap, sizeof(ClrLib), 1));
    if (!lib) {
        ErrReleaseStrTable(CLR_NAME_TABLE);
        return nullptr;
    }
    lib->heap = heap;
    lib->notify = notifyProc;
    lib->notifyData = data;
    std::memcpy(lib->stored, ClrGetDefaultPalette(), sizeof(DWORD) * CLR_PALETTE_SIZE);
    setScheme(&lib->schemes[0], kColourSchemeName, kColourRoles);
    setScheme(&lib->schemes[1], kGraySchemeName, kGrayRoles);
    setDefaultNames(lib);
    lib->grayMode = 0;
    ClrRecompute(lib);
    notify(lib, nullptr, CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW);
    return lib;
}

void ClrDestroy(ClrLib* lib) {
    if (!lib)
        return;
    MMHeapFree(lib);
    ErrReleaseStrTable(CLR_NAME_TABLE);
}

void ClrRecompute(ClrLib* lib) {
    const ClrScheme& scheme = lib->schemes[lib->grayMode ? 1 : 0];
    for (int i = 0; i < CLR_ROLE_COUNT; ++i) {
        WORD index = scheme.roles[i];
        if (index >= CLR_PALETTE_SIZE)
            index = 0;
        lib->stored[CLR_PALETTE_SIZE + i] = lib->stored[index];
        std::memcpy(lib->roleNames[i], lib->paletteNames[index], CLR_NAME_SIZE);
    }
    // Drawn colours are in the device's order (red in the low byte), as the
    // port's colour table and the palette builder take them.
    for (int j = 0; j < CLR_COLOUR_COUNT; ++j)
        lib->drawn[j] = swapRedBlue(lib->grayMode ? grayOf(lib->stored[j]) : lib->stored[j]);
}

DWORD ClrGetColor(const ClrLib* lib, int index) {
    if (!lib || index < 0 || index >= CLR_COLOUR_COUNT)
        return 0;
    return lib->stored[index];
}

DWORD ClrGetDrawColor(const ClrLib* lib, int index) {
    if (!lib || index < 0 || index >= CLR_COLOUR_COUNT)
        return 0;
    return lib->drawn[index];
}

int ClrSetColor(ClrLib* lib, int index, DWORD colour) {
    if (!lib || index < 0 || index >= CLR_PALETTE_SIZE)
        return -1;
    lib->stored[index] = colour & 0xFFFFFF;
    return 0;
}

const DWORD* ClrGetPalette(const ClrLib* lib, int* outCount) {
    if (outCount)
        *outCount = CLR_PALETTE_SIZE;
    return lib ? lib->drawn : nullptr;
}

const char* ClrGetNames(const ClrLib* lib) {
    return lib ? &lib->paletteNames[0][0] : nullptr;
}

const char* ClrGetRoleShortName(int index, char* buffer, int size) {
    if (index < 256 || index > 303 || !buffer || size < 4)
        return nullptr;
    static constexpr char kRows[] = {'D', 'C', 'B', 'A'};
    int role = index - 256;
    std::snprintf(buffer, size_t(size), "%c%d", kRows[role / 12], role % 12 + 1);
    return buffer;
}

int ClrIsGrayMode(const ClrLib* lib) {
    return lib ? lib->grayMode : 0;
}

int ClrSetGrayMode(ClrLib* lib, int on, int full) {
    int mode = on ? 1 : 0;
    if (!lib || lib->grayMode == mode)
        return mode;
    lib->grayMode = mode;
    ClrRecompute(lib);
    notify(lib, nullptr, full ? (CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW) : CLR_NOTIFY_COLOURS);
    return mode;
}

int ClrRealizeColors(GPPort* port, ClrLib* lib, int realize) {
    if (!port || !lib)
        return -1;
    int rc = PBCSetColorTable(port, lib->drawn, CLR_COLOUR_COUNT);
    if (realize)
        PBCRealizePalette(port, PBCGetRealizeMode(port));
    return rc;
}

int ClrFindNearest(const ClrLib* lib, DWORD colour) {
    if (!lib)
        return 0;
    const COLORREF* table = lib->drawn;
    COLORREF value = swapRedBlue(colour & 0xFFFFFF);
    // Entries 0-15 are the white custom slots of a new palette: white is
    // searched past them.
    int first = (colour & 0xFFFFFF) == 0xFFFFFF ? 16 : 0;
    return first + UINearestColor(table + first, WORD(CLR_PALETTE_SIZE - first), value);
}

void* ClrMakeCopy(const ClrLib* lib, DWORD* outSize) {
    if (outSize)
        *outSize = 0;
    if (!lib)
        return nullptr;
    void* copy = MMHeapAlloc(lib->heap, sizeof(ClrLib), 0);
    if (!copy)
        return nullptr;
    std::memcpy(copy, lib, sizeof(ClrLib));
    if (outSize)
        *outSize = sizeof(ClrLib);
    return copy;
}

int ClrLoadCopy(ClrLib* lib, DWORD size, const void* copy) {
    if (!lib || !copy || size != sizeof(ClrLib))
        return 0;
    ClrNotifyProc proc = lib->notify;
    void* data = lib->notifyData;
    MMHeap heap = lib->heap;
    std::memmove(lib, copy, sizeof(ClrLib));
    lib->notify = proc;
    lib->notifyData = data;
    lib->heap = heap;
    ClrRecompute(lib);
    notify(lib, nullptr, CLR_NOTIFY_COLOURS | CLR_NOTIFY_REDRAW);
    return 1;
}

void* ClrSaveAndBlacken(ClrLib* lib) {
    void* copy = ClrMakeCopy(lib, nullptr);
    if (!copy)
        return nullptr;
    for (int i = 0; i < CLR_PALETTE_SIZE; ++i)
        lib->stored[i] = 0;
    ClrRecompute(lib);
    return copy;
}

void ClrRestore(ClrLib* lib, void* copy) {
    if (!copy)
        return;
    ClrLoadCopy(lib, sizeof(ClrLib), copy);
    MMHeapFree(copy);
}

int ClrReadEntry(ClrLib* lib, IOStream* stream, int /*inPlace*/, int keepFirst16) {
    if (!lib || !stream)
        return 0;
    WORD type = 0;
    if (IOGetRecType(stream, &type) != 0)
        return 0;
    if (type != CLR_REC_PALETTE && type != CLR_REC_SCHEME && type != CLR_REC_GRAY_SCHEME)
        return 0;
    const DWORD version = IOGetVersion(stream);
    // The record is gathered whole (a chain too) into the shared buffer.
    WORD got = 0;
    BYTE* rec = nullptr;
    if (IOReadRec(stream, &got, &rec) != 0 || !rec)
        return 0;
    if (version < IO_VERSION_10) {
        if (type == CLR_REC_PALETTE)
            return readOldPalette(lib, rec, got, version);
        return readOldScheme(lib, rec, got, type, version);
    }
    if (type == CLR_REC_PALETTE)
        return readPalette(lib, rec, got, keepFirst16);
    return readScheme(lib, rec, got, type);
}

int ClrWrite(ClrLib* lib, IOStream* stream, DWORD writerFlags) {
    if (!lib || !stream)
        return IO_ERR_USAGE;
    if (!(writerFlags & CLR_WRITE_NO_SCHEMES)) {
        bool onlyCurrent = (writerFlags & CLR_WRITE_CURRENT_SCHEME) != 0;
        for (int which = 0; which < 2; ++which) {
            if (onlyCurrent && which != (lib->grayMode ? 1 : 0))
                continue;
            if (int rc = writeScheme(lib, stream, which))
                return rc;
        }
    }
    notify(lib, nullptr, CLR_NOTIFY_FILE_MAP);
    if (!(writerFlags & CLR_WRITE_NO_MAPS)) {
        // Objects written after the library name colours of the older
        // forms' fixed table: each of the 384 goes to its nearest there.
        const bool v80 = (writerFlags & CLR_WRITE_NO_SCHEMES) != 0;
        const int size = v80 ? CLR_OLD_PALETTE_SIZE : CLR_PALETTE_SIZE;
        const DWORD* reference = ClrGetReferenceTable(size);
        std::array<WORD, 1 + CLR_COLOUR_COUNT> map{};
        map[0] = CLR_COLOUR_COUNT;
        for (int i = 0; i < CLR_COLOUR_COUNT; ++i)
            map[size_t(1 + i)] = nearestIn(reference, lib->stored[i], size);
        notify(lib, map.data(), CLR_NOTIFY_FILE_MAP | CLR_NOTIFY_COLOUR_MAP);
    }
    std::array<BYTE, CLR_PALETTE_NAMES_REC_SIZE> rec{};
    for (int i = 0; i < CLR_PALETTE_SIZE; ++i)
        put32(rec.data() + 4 * i, swapRedBlue(lib->stored[i]));
    WORD size = CLR_PALETTE_REC_SIZE;
    put16(rec.data() + 1024, WORD(lib->namesFlag ? 1 : 0));
    if (lib->namesFlag) {
        for (int n = 0; n < CLR_PALETTE_SIZE; ++n)
            std::memcpy(rec.data() + kNamesOffset + n * CLR_NAME_SIZE, lib->paletteNames[n],
                        CLR_NAME_SIZE);
        size = CLR_PALETTE_NAMES_REC_SIZE;
    }
    return IOWriteRecChain(stream, CLR_REC_PALETTE, size, rec.data());
}
