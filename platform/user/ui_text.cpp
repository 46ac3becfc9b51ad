// The UI font: the stock GUI font, and a bold face of it for captions.
#include "platform/user/ui_text.h"

#include <string>

#if __has_include("platform/win32/gdi_text.h")
#define PGT_HAVE_GDI_TEXT 1
#endif

namespace platform::user {

namespace {

// The text without mnemonic markers, and where the underlined one sits.
std::string StripMnemonic(std::string_view text, int* underline) {
    std::string out;
    *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] != '&')
                *underline = int(out.size());
            ++i;
        }
        out += text[i];
    }
    return out;
}

#ifdef PGT_HAVE_GDI_TEXT
HFONT UiFont(bool bold) {
    static HFONT normal = nullptr, heavy = nullptr;
    HFONT& f = bold ? heavy : normal;
    if (!f)
        f = CreateFontA(-11, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                        "MS Sans Serif");
    if (!f)
        f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return f;
}
#endif

} // namespace

SIZE UiTextSize(HDC dc, std::string_view text, bool bold) {
    int underline;
    std::string plain = StripMnemonic(text, &underline);
#ifdef PGT_HAVE_GDI_TEXT
    HGDIOBJ old = SelectObject(dc, UiFont(bold));
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, plain.c_str(), int(plain.size()), &s);
    SelectObject(dc, old);
    return s;
#else
    (void)dc;
    (void)bold;
    return SIZE{LONG(plain.size() * 6), 13};
#endif
}

void UiDrawText(HDC dc, std::string_view text, const RECT& box, COLORREF color, bool bold,
                UiAlign align) {
    int underline;
    std::string plain = StripMnemonic(text, &underline);
#ifdef PGT_HAVE_GDI_TEXT
    HGDIOBJ old = SelectObject(dc, UiFont(bold));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, color);
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, plain.c_str(), int(plain.size()), &s);
    int x = align == UiAlign::Center ? box.left + (box.right - box.left - s.cx) / 2 : box.left;
    int y = box.top + (box.bottom - box.top - s.cy) / 2;
    SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    TextOutA(dc, x, y, plain.c_str(), int(plain.size()));
    if (underline >= 0) {
        SIZE before{0, 0}, ch{0, 0};
        GetTextExtentPoint32A(dc, plain.c_str(), underline, &before);
        GetTextExtentPoint32A(dc, plain.c_str() + underline, 1, &ch);
        RECT line{x + before.cx, y + s.cy - 1, x + before.cx + ch.cx, y + s.cy};
        HBRUSH b = CreateSolidBrush(color);
        FillRect(dc, &line, b);
        DeleteObject(b);
    }
    RestoreDC(dc, -1);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SelectObject(dc, old);
#else
    (void)dc;
    (void)box;
    (void)color;
    (void)bold;
    (void)align;
#endif
}

} // namespace platform::user
