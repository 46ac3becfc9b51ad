// Test helpers for text: a font selected for the lifetime of a scope, and
// the outline file and numbers FreeType itself reports for a family, so
// that tests compare with the font rather than with remembered constants.
#pragma once

#include "platform/gdi/canvas_fixture.h"
#include "platform/win32/gdi_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <string>

namespace texttest {

class SelectedFont {
public:
    SelectedFont(HDC dc, int height, const char* face, int weight = FW_NORMAL, int escapement = 0,
                 BYTE underline = 0, BYTE strikeOut = 0)
        : m_dc(dc) {
        m_font = CreateFontA(height, 0, escapement, escapement, weight, 0, underline, strikeOut,
                             ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, face);
        m_old = SelectObject(dc, m_font);
    }
    ~SelectedFont() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_font);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;
    HFONT handle() const { return m_font; }

private:
    HDC m_dc;
    HFONT m_font = nullptr;
    HGDIOBJ m_old = nullptr;
};

// The file fontconfig picks for a family (regular style).
inline std::string fontFile(const char* family) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcPatternDestroy(p);
    std::string out;
    FcChar8* file = nullptr;
    if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
        out = reinterpret_cast<const char*>(file);
    if (m)
        FcPatternDestroy(m);
    return out;
}

// FreeType's own view of a face at an em size in pixels.
class Reference {
public:
    Reference(const std::string& file, double ppem) : m_ppem(ppem) {
        FT_Init_FreeType(&m_lib);
        if (FT_New_Face(m_lib, file.c_str(), 0, &m_face) == 0)
            FT_Set_Char_Size(m_face, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
        else
            m_face = nullptr;
    }
    ~Reference() {
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    bool ok() const { return m_face != nullptr; }
    double scale() const { return m_ppem / m_face->units_per_EM; }
    int ascent() const { return int(std::lround(os2()->usWinAscent * scale())); }
    int descent() const { return int(std::lround(os2()->usWinDescent * scale())); }
    int avgWidth() const { return int(std::lround(os2()->xAvgCharWidth * scale())); }
    int cellDesign() const { return os2()->usWinAscent + os2()->usWinDescent; }
    int unitsPerEm() const { return m_face->units_per_EM; }
    int advance(char32_t c) const {
        FT_Fixed a = 0;
        FT_Get_Advance(m_face, FT_Get_Char_Index(m_face, c), FT_LOAD_NO_HINTING, &a);
        return int(std::lround(a / 65536.0));
    }
    int kerning(char32_t a, char32_t b) const {
        FT_Vector k{0, 0};
        FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, a), FT_Get_Char_Index(m_face, b),
                       FT_KERNING_UNSCALED, &k);
        return int(std::lround(k.x * scale()));
    }

private:
    const TT_OS2* os2() const {
        return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    }
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    double m_ppem;
};

} // namespace texttest
