// Decoding of drawn text: single-byte code pages through a 256-entry
// table per code page, double-byte characters through a cache, symbol fonts
// through their own tables (bytes without a counterpart go to the private
// use area at U+F000 + byte, as symbol fonts place them).
#include "platform/gdi/text_decode.h"

#include "platform/kernel/code_page.h"
#include "platform/win32/kernel.h"

#include <array>
#include <map>
#include <unordered_map>

namespace platform::gdi {

namespace {

char32_t decodeOne(std::string_view bytes, UINT cp) {
    std::u16string w = toUtf16(bytes, cp);
    if (w.size() == 1)
        return w[0];
    if (w.size() == 2 && w[0] >= 0xD800 && w[0] < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000)
        return 0x10000 + ((char32_t(w[0]) - 0xD800) << 10) + (char32_t(w[1]) - 0xDC00);
    return 0xFFFD;
}

struct CodePageTable {
    std::array<char32_t, 256> single{};
    std::unordered_map<uint16_t, char32_t> pairs;
};

CodePageTable& tableFor(UINT cp) {
    static std::map<UINT, CodePageTable> tables;
    auto it = tables.find(cp);
    if (it != tables.end())
        return it->second;
    CodePageTable& t = tables[cp];
    for (int b = 0; b < 256; ++b) {
        char c = char(b);
        t.single[b] = (b < 0x80 || !isLeadByte(cp, BYTE(b)))
                          ? decodeOne(std::string_view(&c, 1), cp)
                          : 0xFFFD;
    }
    return t;
}

// Greek and mathematical signs of the classic symbol encoding.
constexpr char16_t kSymbolUpper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι',
                                       u'ϑ', u'Κ', u'Λ', u'Μ', u'Ν', u'Ο', u'Π', u'Θ', u'Ρ',
                                       u'Σ', u'Τ', u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
constexpr char16_t kSymbolLower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι',
                                       u'ϕ', u'κ', u'λ', u'μ', u'ν', u'ο', u'π', u'θ', u'ρ',
                                       u'σ', u'τ', u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};

struct ByteChar {
    BYTE byte;
    char16_t ch;
};

constexpr ByteChar kSymbolOther[] = {
    {0x22, u'∀'}, {0x24, u'∃'}, {0x27, u'∋'}, {0x2A, u'∗'}, {0x2D, u'−'}, {0x40, u'≅'},
    {0x5C, u'∴'}, {0x5E, u'⊥'}, {0x7E, u'∼'}, {0xA2, u'′'}, {0xA3, u'≤'}, {0xA5, u'∞'},
    {0xA6, u'ƒ'}, {0xA7, u'♣'}, {0xA8, u'♦'}, {0xA9, u'♥'}, {0xAA, u'♠'}, {0xAB, u'↔'},
    {0xAC, u'←'}, {0xAD, u'↑'}, {0xAE, u'→'}, {0xAF, u'↓'}, {0xB0, u'°'}, {0xB1, u'±'},
    {0xB2, u'″'}, {0xB3, u'≥'}, {0xB4, u'×'}, {0xB5, u'∝'}, {0xB6, u'∂'}, {0xB7, u'•'},
    {0xB8, u'÷'}, {0xB9, u'≠'}, {0xBA, u'≡'}, {0xBB, u'≈'}, {0xBC, u'…'}, {0xC5, u'⊕'},
    {0xC6, u'∅'}, {0xC7, u'∩'}, {0xC8, u'∪'}, {0xCE, u'∈'}, {0xD5, u'∏'}, {0xD6, u'√'},
    {0xD7, u'⋅'}, {0xD8, u'¬'}, {0xD9, u'∧'}, {0xDA, u'∨'}, {0xDB, u'⇔'}, {0xDE, u'⇒'},
    {0xE0, u'◊'}, {0xE5, u'∑'}, {0xF2, u'∫'},
};

// The dingbats old presentations use as bullets.
constexpr ByteChar kWingdings[] = {
    {0x4A, u'☺'}, {0x4C, u'☹'}, {0x6C, u'●'}, {0x6D, u'❍'}, {0x6E, u'■'}, {0x6F, u'□'},
    {0x70, u'◻'}, {0x71, u'❑'}, {0x72, u'❒'}, {0x73, u'⬧'}, {0x74, u'⧫'}, {0x75, u'◆'},
    {0x76, u'❖'}, {0x77, u'⬥'}, {0x9F, u'•'}, {0xA1, u'○'}, {0xA7, u'▪'}, {0xA8, u'◻'},
    {0xD8, u'➢'}, {0xE8, u'➔'}, {0xF0, u'⇨'}, {0xFB, u'✗'}, {0xFC, u'✔'}, {0xFE, u'☑'},
};

} // namespace

char32_t symbolCharacter(SymbolMap symbols, BYTE b) {
    if (symbols == SymbolMap::Symbol) {
        if (b >= 'A' && b <= 'Z')
            return kSymbolUpper[b - 'A'];
        if (b >= 'a' && b <= 'z')
            return kSymbolLower[b - 'a'];
        for (const ByteChar& e : kSymbolOther)
            if (e.byte == b)
                return e.ch;
        return b < 0x80 ? char32_t(b) : 0xF000 + b;
    }
    for (const ByteChar& e : kWingdings)
        if (e.byte == b)
            return e.ch;
    return b == 0x20 ? char32_t(' ') : 0xF000 + b;
}

std::vector<TextUnit> decodeText(std::string_view text, SymbolMap symbols) {
    std::vector<TextUnit> out;
    decodeTextInto(text, symbols, out);
    return out;
}

void decodeTextInto(std::string_view text, SymbolMap symbols, std::vector<TextUnit>& out) {
    out.clear();
    out.reserve(text.size());
    if (symbols != SymbolMap::None) {
        for (size_t i = 0; i < text.size(); ++i)
            out.push_back({symbolCharacter(symbols, BYTE(text[i])), int(i), 1});
        return;
    }
    if (isDesktopUtf8(text)) {
        // A name from the desktop kept as UTF-8 (code_page.h).
        std::u16string w = toUtf16(text, CP_UTF8);
        size_t at = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            char32_t ch = w[k];
            if (ch >= 0xD800 && ch < 0xDC00 && k + 1 < w.size()) {
                ch = 0x10000 + ((ch - 0xD800) << 10) + (char32_t(w[k + 1]) - 0xDC00);
                ++k;
            }
            int n = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
            out.push_back({ch, int(at), n});
            at += size_t(n);
        }
        return;
    }
    UINT cp = processCodePage();
    CodePageTable& t = tableFor(cp);
    bool dbcs = isDoubleByteCodePage(cp);
    for (size_t i = 0; i < text.size(); ++i) {
        BYTE b = BYTE(text[i]);
        if (dbcs && isLeadByte(cp, b)) {
            if (i + 1 >= text.size()) {
                out.push_back({0xFFFD, int(i), 1});
                break;
            }
            uint16_t key = uint16_t(b << 8 | BYTE(text[i + 1]));
            auto it = t.pairs.find(key);
            char32_t ch =
                it != t.pairs.end()
                    ? it->second
                    : t.pairs.emplace(key, decodeOne(text.substr(i, 2), cp)).first->second;
            out.push_back({ch, int(i), 2});
            ++i;
            continue;
        }
        out.push_back({t.single[b], int(i), 1});
    }
}

} // namespace platform::gdi
