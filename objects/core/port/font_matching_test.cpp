// Font matching: the order in which a missing face is replaced on the text
// DC and on the drawing device (same name, "Font Mapping" substitute, the
// font mapper, same pitch and family, default face), what is remembered,
// and matching without the font mapper.
#include "objects/core/port/port_text_fixture.h"

#include <cstring>
#include <vector>

namespace {

class FontMatching : public TextPortTest {
protected:
    // A device font list of our own, in the order given (the device's
    // preferred face first).
    struct Face {
        const char* name;
        BYTE pitchAndFamily;
    };
    FontListEntry* deviceList(const std::vector<Face>& faces) {
        FontListEntry* head = nullptr;
        FontListEntry** tail = &head;
        for (const Face& f : faces) {
            auto* e = static_cast<FontListEntry*>(MMHeapAlloc(m_heap, sizeof(FontListEntry), 1));
            std::strcpy(e->face, f.name);
            e->pitchAndFamily = f.pitchAndFamily;
            e->type = DEVICE_FONTTYPE;
            *tail = e;
            tail = &e->next;
        }
        return head;
    }
    void useDeviceFonts(FontListEntry* list) {
        GPMakeCurrent(m_port);
        ts()->deviceFonts = list; // freed with the state: it is not the shared list
    }
    FontListEntry textFace(const char* name, BYTE pitchAndFamily) {
        FontListEntry e{};
        std::strcpy(e.face, name);
        e.pitchAndFamily = pitchAndFamily;
        return e;
    }
    static HMODULE noLibrary(const char*) { return nullptr; }
};

TEST_F(FontMatching, TextDCSubstitutionOrder) {
    setFontMapping("Corporate Face", "liberation MONO");
    setFontMapping("Mapped To Nothing", "No Such Substitute");
    GPMakeCurrent(m_port);
    struct Case {
        const char* face;
        const char* expect; // null: a property check below
        BYTE pitchBits;     // for PANOSE matches: the pitch the match must have
    } cases[] = {
        {"Liberation Serif", "Liberation Serif", 0},      // same name
        {"Corporate Face", "Liberation Mono", 0},         // "Font Mapping", any case
        {"liberation serif", nullptr, VARIABLE_PITCH},    // exact case only: not the same name
        {"Cousine", nullptr, FIXED_PITCH},                // PANOSE: a monospaced face
        {"Qwzx Unknown Face", FontDefaultFaceName(0), 0}, // default text-DC face
        {"Mapped To Nothing", FontDefaultFaceName(0), 0}, // substitute not offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        FontListEntry* e = FontMatchTextDC(c.face);
        ASSERT_NE(e, nullptr);
        if (c.expect)
            EXPECT_STREQ(e->face, c.expect);
        else
            EXPECT_EQ(e->pitchAndFamily & 0x3, c.pitchBits) << e->face;
    }
}

TEST_F(FontMatching, DeviceSubstitutionOrderAndWhatIsRemembered) {
    setFontMapping("Corporate Face", "beta MONO");
    useDeviceFonts(deviceList({{"Alpha Sans", 0x22},
                               {"Beta Mono", 0x31},
                               {"DejaVu Serif", 0x12},
                               {"Gamma", 0x42},
                               {"Liberation Mono", 0x31}}));
    struct Case {
        const char* face;
        BYTE pitchAndFamily;
        const char* expect;
        bool remembered;
    } cases[] = {
        {"Gamma", 0x22, "Gamma", true},                // same name
        {"Corporate Face", 0x22, "Beta Mono", true},   // "Font Mapping"
        {"Nimbus Roman", 0x31, "DejaVu Serif", false}, // PANOSE, asked again next time
        {"Qwzx Unknown", 0x42, "Gamma", true},         // same pitch and family
        {"Qwzx Unknown", 0x77, "Alpha Sans", true},    // the device's preferred face
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        FontListEntry e = textFace(c.face, c.pitchAndFamily);
        FontListEntry* d = FontMatchDevice(&e);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->face, c.expect);
        EXPECT_EQ(e.link == d, c.remembered);
        if (c.remembered) {
            EXPECT_EQ(FontMatchDevice(&e), d);
        }
    }
}

TEST_F(FontMatching, WithoutTheMapperMatchingGoesOn) {
    AppSetLibraryLoader(&FontMatching::noLibrary);
    useDeviceFonts(deviceList({{"Alpha Sans", 0x22}, {"DejaVu Serif", 0x12}, {"Beta Mono", 0x31}}));
    FontListEntry e = textFace("Nimbus Roman", 0x31);
    FontListEntry* d = FontMatchDevice(&e);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->face, "Beta Mono"); // pitch and family, not PANOSE
    EXPECT_EQ(FontMatchTextDC("Cousine"), ts()->defaultTextFont);
    EXPECT_EQ(FontMatchPanose("Cousine", ts()->textFonts), nullptr);
    // Loading is tried again at the next match.
    AppSetLibraryLoader(nullptr);
    FontListEntry* p = FontMatchPanose("Nimbus Roman", ts()->deviceFonts);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->face, "DejaVu Serif");
}

TEST_F(FontMatching, DeviceFontsFollowThePrimaryDC) {
    HDC printer = CreateDCA("PRINTER", "Test Printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    GPTextOutAt(m_port, "a", 1, POINT{100, 100});
    FontListEntry* textEntry = ts()->cache->textFace;
    EXPECT_NE(textEntry->link, nullptr);
    // A printer as reference and primary: the state enumerates its own list
    // and forgets the links into the old one.
    GPSetRefDC(m_port, printer);
    GPSetDC(m_port, printer);
    EXPECT_NE(ts()->deviceFonts, nullptr);
    EXPECT_NE(ts()->deviceFonts, FontSharedDefaultList());
    EXPECT_EQ(textEntry->link, nullptr);
    EXPECT_STREQ(ts()->deviceFonts->face, FontDefaultFaceName(0));
    // Back on the display: the shared list again.
    GPSetRefDC(m_port, dc());
    GPSetDC(m_port, dc());
    EXPECT_EQ(ts()->deviceFonts, FontSharedDefaultList());
    DeleteDC(printer);
}

TEST_F(FontMatching, CreatedFontsFollowStyleAndPreferences) {
    FontListEntry e = textFace("Liberation Sans", 0x22);
    GPMakeCurrent(m_port);
    struct Case {
        BYTE style;
        DWORD constantUnderline;
        LONG weight;
        BYTE italic, underline, strike;
    } cases[] = {
        {0, 0, FW_NORMAL, 0, 0, 0},
        {FONT_STYLE_BOLD | FONT_STYLE_ITALIC, 0, FW_BOLD, 1, 0, 0},
        {FONT_STYLE_UNDERLINE | FONT_STYLE_STRIKEOUT, 0, FW_NORMAL, 0, 1, 1},
        {FONT_STYLE_UNDERLINE, 1, FW_NORMAL, 0, 0, 0}, // drawn by hand instead
    };
    for (const Case& c : cases) {
        setConstantUnderline(c.constantUnderline);
        HFONT f = FontCreate(&e, 333, c.style, 900);
        ASSERT_NE(f, nullptr);
        LOGFONTA lf{};
        ASSERT_EQ(GetObjectA(f, sizeof lf, &lf), int(sizeof lf));
        EXPECT_EQ(lf.lfHeight, -333);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfUnderline, c.underline);
        EXPECT_EQ(lf.lfStrikeOut, c.strike);
        EXPECT_EQ(lf.lfEscapement, -900);
        EXPECT_EQ(lf.lfOrientation, -900);
        EXPECT_EQ(lf.lfClipPrecision, CLIP_LH_ANGLES);
        EXPECT_EQ(lf.lfOutPrecision, OUT_OUTLINE_PRECIS);
        DeleteObject(f);
    }
    setConstantUnderline(0);
}

} // namespace
