// The port text state: the font cache and its replacement rule, the DC
// slots, the text position and pending advance, the default faces, and the
// measured widths with kerning.
#include "objects/core/port/port_text_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<std::string> cacheFaces(const FontTextState* ts) {
    std::vector<std::string> out;
    for (const FontCacheEntry* e = ts->cache; e; e = e->next)
        out.push_back(std::string(e->face) + "/" + std::to_string(e->size));
    return out;
}

std::u16string u16(const char* s) {
    std::u16string out;
    while (*s)
        out.push_back(char16_t(BYTE(*s++)));
    return out;
}

class TextState : public TextPortTest {};

// The default mapping puts 600 device units in an inch, whatever the
// logical units; y grows upward in logical units.
TEST(TextMapping, DefaultMappingMeasuresSixHundredUnitsAnInch) {
    struct Case {
        int32_t logicalPerInch;
        int32_t logical;
        SHORT device;
    } cases[] = {
        {600, 600, 600}, {1200, 1200, 600}, {1200, 300, 150},
        {576, 576, 600}, {96, 48, 300},     {2400, 100, 25},
    };
    for (const Case& c : cases) {
        const GPTextXform x = FontDefaultTextXform(c.logicalPerInch);
        EXPECT_EQ(FontWidthLPtoDP(x, c.logical), c.device) << c.logicalPerInch;
        EXPECT_EQ(FontHeightLPtoDP(x, c.logical), c.device) << c.logicalPerInch;
        EXPECT_EQ(FontWidthDPtoLP(x, c.device), c.logical) << c.logicalPerInch;
    }
    const GPTextXform x = FontDefaultTextXform(1200);
    const POINT p = FontLPtoDP(x, POINT{2400, 1200});
    EXPECT_EQ(p.x, 1200);
    EXPECT_EQ(p.y, -600);
    EXPECT_EQ(FontXformYInverted(x), 1u);
}

TEST_F(TextState, CreationReadsTheTextDCFaces) {
    EXPECT_EQ(m_fontInit, 1);
    ASSERT_NE(ts()->textFonts, nullptr);
    ASSERT_NE(ts()->defaultTextFont, nullptr);
    // The text-DC list is in byte order without duplicates.
    for (const FontListEntry* e = ts()->textFonts; e && e->next; e = e->next)
        EXPECT_LT(std::strcmp(e->face, e->next->face), 0);
    EXPECT_STREQ(ts()->defaultTextFont->face, FontDefaultFaceName(0));
    // The shared list of the display leads with the preferred default face.
    ASSERT_NE(FontSharedDefaultList(), nullptr);
    EXPECT_STREQ(FontSharedDefaultList()->face, FontDefaultFaceName(0));
    EXPECT_EQ(ts()->deviceFonts, FontSharedDefaultList());
    EXPECT_EQ(ts()->kerning, 1u);
    EXPECT_STREQ(GPGetNthFontName(m_port, 0), ts()->textFonts->face);
    EXPECT_EQ(GPGetNthFontName(m_port, 10000), nullptr);
}

TEST_F(TextState, CacheReusesAndReplacesOnlyFreeEntries) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 200, 0, 0), 1);
    const FontCacheEntry* first = ts()->cache;
    // Drawing puts the font into the text DC and the primary DC slots.
    GPTextOutAt(m_port, "x", 1, POINT{100, 100});
    EXPECT_EQ(first->useCount, 2);
    for (SHORT s = 201; s < 215; ++s)
        ASSERT_EQ(FontSelect(m_port, "Liberation Sans", s, 0, 0), 1);
    ASSERT_EQ(ts()->cacheCount, 15);
    EXPECT_EQ(cacheFaces(ts()).back(), "Liberation Sans/200");
    // The 16th font: position 15 is held by two slots, so position 14 goes.
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 300, 0, 0), 1);
    EXPECT_EQ(ts()->cacheCount, 15);
    std::vector<std::string> faces = cacheFaces(ts());
    EXPECT_EQ(faces.back(), "Liberation Sans/200");
    EXPECT_EQ(std::count(faces.begin(), faces.end(), "Liberation Sans/201"), 0);
    // Selecting a cached font again only moves it to the head.
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 200, 0, 0x123), 1);
    EXPECT_EQ(ts()->cache, first);
    EXPECT_EQ(ts()->cacheCount, 15);
    EXPECT_EQ(GPGetTextColor(m_port), 0x123u);
}

TEST_F(TextState, CacheKeyIsTheRequestedFaceWithCase) {
    ASSERT_EQ(FontSelect(m_port, "Helv", 100, 0, 0), 1);
    ASSERT_EQ(FontSelect(m_port, "HELV", 100, 0, 0), 1);
    EXPECT_EQ(ts()->cacheCount, 2);
    // A face the text DC lacks is cached under the requested name.
    ASSERT_EQ(FontSelect(m_port, "No Such Face Qwzx", 100, FONT_STYLE_BOLD, 0), 1);
    EXPECT_STREQ(GPGetFontName(m_port), "No Such Face Qwzx");
    EXPECT_NE(ts()->cache->textFace, nullptr);
    ASSERT_EQ(FontSelect(m_port, "No Such Face Qwzx", 100, FONT_STYLE_BOLD, 0), 1);
    EXPECT_EQ(ts()->cacheCount, 3);
    // A name longer than an entry keeps finds its entry again.
    std::string longName(40, 'L');
    ASSERT_EQ(FontSelect(m_port, longName.c_str(), 100, 0, 0), 1);
    ASSERT_EQ(FontSelect(m_port, longName.c_str(), 100, 0, 0), 1);
    EXPECT_EQ(ts()->cacheCount, 4);
    EXPECT_EQ(std::strlen(GPGetFontName(m_port)), size_t(FONT_FACE_MAX));

    EXPECT_EQ(GPSetFontSize(m_port, 150), 1);
    EXPECT_EQ(GPGetFontSize(m_port), 150);
    EXPECT_EQ(GPSetFontStyle(m_port, FONT_STYLE_ITALIC), 1);
    EXPECT_EQ(GPGetFontStyle(m_port), FONT_STYLE_ITALIC);
    EXPECT_EQ(GPSetFontName(m_port, "Liberation Mono"), 1);
    EXPECT_STREQ(GPGetFontName(m_port), "Liberation Mono");
    EXPECT_EQ(GPGetFontSize(m_port), 150);
    EXPECT_EQ(GPGetFontPitchFamily(m_port) & 0x3, FIXED_PITCH);
}

TEST_F(TextState, CallsWithoutCurrentFont) {
    EXPECT_EQ(GPSetFontSize(m_port, 10), 0);
    EXPECT_EQ(GPSetFontStyle(m_port, 1), 0);
    EXPECT_EQ(GPSetFontName(m_port, "Helv"), 0);
    EXPECT_EQ(GPGetFontName(m_port), nullptr);
    EXPECT_EQ(GPGetFontMetrics(m_port), nullptr);
    EXPECT_EQ(FontSelect(m_port, nullptr, 10, 0, 0), 0);
    EXPECT_EQ(GPTextOutW(m_port, u"x", 1), 0);
    EXPECT_EQ(GPTextOutW(nullptr, u"x", 1), 0);
    // A port without text state.
    GPPort* bare = GPCreate(m_heap, dc(), dc(), kTextColours, 5, nullptr, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(GPGetTextState(bare), nullptr);
    EXPECT_EQ(FontSelect(bare, "Helv", 10, 0, 0), 0);
    EXPECT_EQ(GPGetBulletShadow(bare, nullptr, nullptr, nullptr), 0);
    GPDestroy(bare);
}

TEST_F(TextState, TextPositionAndPendingAdvance) {
    GPSetTextPos(m_port, POINT{1200, 2400});
    EXPECT_EQ(ts()->posX, 600);
    EXPECT_EQ(ts()->posY, -1200);
    EXPECT_EQ(GPAddTextAdvance(m_port, -240), 120); // the absolute device width
    EXPECT_EQ(GPGetTextAdvance(m_port), 240);
    POINT p{};
    GPGetTextPos(m_port, &p);
    EXPECT_EQ(p.x, 1200); // the pending advance is not added
    EXPECT_EQ(p.y, 2400);
    GPAdvanceTextPos(m_port);
    GPGetTextPos(m_port, &p);
    EXPECT_EQ(p.x, 1440);
    EXPECT_EQ(GPGetTextAdvance(m_port), 0);
}

TEST_F(TextState, ReleasingADCSlot) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Serif", 240, 0, 0), 1);
    GPTextOutAt(m_port, "Hi", 2, POINT{100, 100});
    FontCacheEntry* e = ts()->cache;
    ASSERT_NE(ts()->primarySlot.font, nullptr);
    ASSERT_NE(ts()->textSlot.font, nullptr);
    EXPECT_EQ(e->useCount, 2);
    FontReleaseDC(m_port, 1); // not a DC number: nothing happens
    FontReleaseDC(m_port, 7);
    EXPECT_EQ(e->useCount, 2);
    FontReleaseDC(m_port, FONT_DC_PRIMARY);
    EXPECT_EQ(ts()->primarySlot.font, nullptr);
    EXPECT_EQ(e->useCount, 1);
    EXPECT_EQ(GetCurrentObject(dc(), OBJ_FONT), GetStockObject(ANSI_FIXED_FONT));
    FontReleaseDC(m_port, FONT_DC_TEXT);
    EXPECT_EQ(e->useCount, 0);
    // Output selects it into the drawing DC again; the text DC is not
    // needed while the widths and metrics are kept.
    GPTextOutAt(m_port, "Hi", 2, POINT{100, 100});
    EXPECT_EQ(e->useCount, 1);
    EXPECT_EQ(ts()->primarySlot.entry, e);
    EXPECT_EQ(ts()->textSlot.font, nullptr);
    // A new text mapping empties the cache.
    GPSetTextXform(m_port, &m_xform);
    EXPECT_EQ(ts()->cacheCount, 0);
    EXPECT_EQ(ts()->textSlot.font, nullptr);
}

TEST_F(TextState, DefaultFaceByFamily) {
    struct Case {
        BYTE pitchAndFamily;
        int face;
    } cases[] = {{0x12, 5}, {0x11, 5}, {0x22, 6}, {0x00, 6}, {0x31, 6}};
    for (const Case& c : cases) {
        char buffer[40];
        GPGetDefaultFace(m_port, c.pitchAndFamily, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, FontDefaultFaceName(c.face)) << int(c.pitchAndFamily);
    }
    char small[5] = "zzzz";
    GPGetDefaultFace(m_port, 0x12, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(FontDefaultFaceName(5)).substr(0, 4));
}

TEST_F(TextState, CharWidthsAddUpToTheAdvance) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    std::u16string text = u16("Widths, measured once.");
    std::vector<SHORT> widths(text.size(), 0);
    GPSetTextPos(m_port, POINT{37, 0});
    GPGetCharWidths(m_port, text.data(), WORD(text.size()), widths.data());
    int32_t sum = 0;
    for (SHORT w : widths) {
        EXPECT_GT(w, 0);
        sum += w;
    }
    EXPECT_EQ(sum, GPGetTextAdvance(m_port));
    // The same text measured again gives the same advance.
    int32_t first = GPGetTextAdvance(m_port);
    GPSetTextPos(m_port, POINT{37, 0});
    GPMeasureTextW(m_port, text.data(), WORD(text.size()));
    EXPECT_EQ(GPGetTextAdvance(m_port), first);
    // Native text measures the same.
    GPSetTextPos(m_port, POINT{37, 0});
    GPMeasureText(m_port, "Widths, measured once.", 22);
    EXPECT_EQ(GPGetTextAdvance(m_port), first);
}

TEST_F(TextState, KerningPairsInAnyOrder) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 1200, 0, 0), 1);
    FontCacheEntry* e = ts()->cache;
    GPMeasureTextW(m_port, u"A", 1); // reads widths, metrics and pairs
    ASSERT_EQ(e->widthsValid, 1u);
    // Pairs as a device might hand them: not sorted by key.
    FontKernPair pairs[] = {{'o', 'T', -7}, {'A', 'V', -20}, {'V', 'A', -11}, {'A', ' ', -9}};
    auto* table = static_cast<FontKernPair*>(MMHeapAlloc(m_heap, sizeof pairs, 0));
    std::memcpy(table, pairs, sizeof pairs);
    if (e->pairs)
        MMHeapFree(e->pairs);
    e->pairs = table;
    e->pairCount = 4;
    std::memset(e->firstCharMap, 0, sizeof e->firstCharMap);
    for (const FontKernPair& p : pairs)
        e->firstCharMap[p.first >> 3] |= BYTE(1u << (p.first & 7));
    // The reader sorts what the device gives; do what it does.
    std::sort(table, table + 4, [](const FontKernPair& a, const FontKernPair& b) {
        return a.first + 256 * a.second < b.first + 256 * b.second;
    });
    auto measure = [&](const char16_t* t, WORD n) {
        GPSetTextPos(m_port, POINT{0, 0});
        GPMeasureTextW(m_port, t, n);
        return int(ts()->pendingAdvance);
    };
    int wA = e->widths['A'], wV = e->widths['V'], sp = e->widths[' '];
    EXPECT_EQ(measure(u"AV", 2), wA + wV - 20);
    EXPECT_EQ(measure(u"VA", 2), wV + wA - 11);
    EXPECT_EQ(measure(u"A V", 3), wA + sp + wV); // the break character takes no pair
    EXPECT_EQ(measure(u"A", 1), wA);             // no next character
    GPSetKerning(m_port, 0);
    EXPECT_EQ(measure(u"AV", 2), wA + wV);
    GPSetKerning(m_port, 1);
    // One pair alone is found by the search.
    e->pairCount = 1;
    table[0] = FontKernPair{'A', 'V', -20};
    EXPECT_EQ(measure(u"AV", 2), wA + wV - 20);
}

TEST_F(TextState, ReaderSortsTheDevicePairs) {
    // Whatever order the device reports pairs in, every pair is found.
    ASSERT_EQ(FontSelect(m_port, "DejaVu Sans", 1200, 0, 0), 1);
    FontReadKerning();
    FontCacheEntry* e = ts()->cache;
    if (e->pairCount <= 0)
        GTEST_SKIP() << "the face reports no kerning pairs";
    for (SHORT i = 0; i < e->pairCount; ++i) {
        const FontKernPair& p = e->pairs[i];
        EXPECT_EQ(FontKernAmount(p.first, p.second), p.amount);
        if (i > 0) {
            const FontKernPair& q = e->pairs[i - 1];
            EXPECT_LE(q.first + 256 * q.second, p.first + 256 * p.second);
        }
    }
}

TEST_F(TextState, MetricsInLogicalUnits) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Serif", 1200, 0, 0), 1);
    const FontMetrics* m = GPGetFontMetrics(m_port);
    ASSERT_NE(m, nullptr);
    // One inch of type: ascent and descent near the em in logical units.
    EXPECT_GT(m->ascent, 800);
    EXPECT_LT(m->ascent + m->descent, 1500);
    EXPECT_GT(m->descent, 100);
    EXPECT_EQ(m->breakChar, ' ');
    EXPECT_GT(m->breakWidth, 0);
}

} // namespace
