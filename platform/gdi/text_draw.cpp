// Formatted text (DrawText, DrawTextEx): lines split at line feeds and, with
// DT_WORDBREAK, at spaces (a double-byte character may break anywhere),
// tabs expanded to stops, '&' prefixes underlined, each line aligned in the
// rectangle and drawn with ExtTextOut clipped to it.
//
// Lines run downward in logical units, as in MM_TEXT; DT_VCENTER and
// DT_BOTTOM apply to DT_SINGLELINE only.
#include "platform/gdi/device_context.h"
#include "platform/kernel/code_page.h"
#include "platform/win32/gdi_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string text;   // prefixes removed, tabs kept
    int underline = -1; // byte of the prefixed character
    int width = 0;
};

struct Layout {
    HDC dc;
    UINT format;
    int tabWidth;
    TEXTMETRICA tm;

    // Width of `text` with tabs expanded from the line's start.
    int width(std::string_view text) const {
        int x = 0;
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !(text[i] == '\t' && (format & DT_EXPANDTABS)))
                continue;
            SIZE s{0, 0};
            if (i > start)
                GetTextExtentPoint32A(dc, text.data() + start, int(i - start), &s);
            x += s.cx;
            if (i < text.size() && tabWidth > 0)
                x = (x / tabWidth + 1) * tabWidth;
            start = i + 1;
        }
        return x;
    }
};

// Removes '&' prefixes; "&&" stands for '&'.
std::string stripPrefixes(std::string_view text, UINT format, int& underline) {
    underline = -1;
    if (format & DT_NOPREFIX)
        return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && underline < 0 && !(format & DT_HIDEPREFIX))
                underline = int(out.size());
        }
        out += text[i];
    }
    return out;
}

void wrap(const Layout& lay, const std::string& para, int underline, int maxWidth,
          std::vector<Line>& out) {
    UINT cp = platform::processCodePage();
    size_t start = 0;
    while (true) {
        std::string_view rest(para.data() + start, para.size() - start);
        if (lay.width(rest) <= maxWidth || rest.empty()) {
            out.push_back({std::string(rest), underline >= int(start) ? underline - int(start) : -1,
                           lay.width(rest)});
            return;
        }
        // The longest prefix that ends at a break and fits.
        size_t cut = 0;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (platform::isLeadByte(cp, BYTE(rest[i])) && i + 1 < rest.size()) {
                ++i;
                if (lay.width(rest.substr(0, i + 1)) <= maxWidth)
                    cut = i + 1;
                else
                    break;
                continue;
            }
            if (rest[i] == ' ') {
                if (lay.width(rest.substr(0, i)) <= maxWidth)
                    cut = i + 1;
                else
                    break;
            }
        }
        if (cut == 0) {
            // A word wider than the rectangle stays whole (or is cut by
            // character for edit controls).
            size_t end = rest.find(' ');
            if (lay.format & DT_EDITCONTROL) {
                end = 1;
                while (end < rest.size() && lay.width(rest.substr(0, end + 1)) <= maxWidth)
                    ++end;
            }
            cut = end == std::string_view::npos ? rest.size()
                                                : end + (end < rest.size() && rest[end] == ' ');
        }
        std::string_view piece = rest.substr(0, cut);
        while (!piece.empty() && piece.back() == ' ')
            piece.remove_suffix(1);
        int ul = underline >= int(start) && underline < int(start + piece.size())
                     ? underline - int(start)
                     : -1;
        out.push_back({std::string(piece), ul, lay.width(piece)});
        start += cut;
        while (start < para.size() && para[start] == ' ')
            ++start;
        if (start >= para.size())
            return;
    }
}

void addEllipsis(const Layout& lay, Line& line, int maxWidth) {
    if (line.width <= maxWidth)
        return;
    UINT cp = platform::processCodePage();
    std::string t = line.text;
    while (!t.empty()) {
        // Drop a whole character from the end.
        size_t n = t.size() - 1;
        if (n > 0 && platform::isLeadByte(cp, BYTE(t[n - 1])))
            --n;
        t.resize(n);
        if (lay.width(t + "...") <= maxWidth)
            break;
    }
    line.text = t + "...";
    line.width = lay.width(line.text);
    if (line.underline >= int(t.size()))
        line.underline = -1;
}

int drawTextCore(HDC dc, std::string_view text, LPRECT rect, UINT format, int tabChars,
                 int leftMargin, int rightMargin) {
    TEXTMETRICA tm{};
    if (!rect || !GetTextMetricsA(dc, &tm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Layout lay{dc, format, std::max(1, tabChars) * tm.tmAveCharWidth, tm};
    RECT box = *rect;
    box.left += leftMargin;
    box.right -= rightMargin;
    int maxWidth = box.right - box.left;
    int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);

    std::vector<Line> lines;
    std::vector<std::string_view> paras;
    if (format & DT_SINGLELINE) {
        paras.push_back(text);
    } else {
        size_t s = 0;
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
                paras.push_back(text.substr(s, i - s));
                if (i < text.size() && text[i] == '\r' && i + 1 < text.size() &&
                    text[i + 1] == '\n')
                    ++i;
                s = i + 1;
            }
    }
    for (std::string_view p : paras) {
        int ul;
        std::string plain = stripPrefixes(p, format, ul);
        if (format & DT_SINGLELINE)
            std::erase_if(plain, [](char c) { return c == '\r' || c == '\n'; });
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            wrap(lay, plain, ul, maxWidth, lines);
        else
            lines.push_back({plain, ul, lay.width(plain)});
    }
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        for (Line& l : lines)
            if (!(format & DT_WORDBREAK) || &l == &lines.back())
                addEllipsis(lay, l, maxWidth);

    int textHeight = int(lines.size()) * lineHeight;
    int y = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = box.top + (box.bottom - box.top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = box.bottom - lineHeight;
    }
    int result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))
                     ? y - rect->top + textHeight
                     : textHeight;

    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.width);
        rect->right = rect->left + leftMargin + widest + rightMargin;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }

    UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    RECT clip = *rect;
    UINT eto = (format & DT_NOCLIP) ? 0u : UINT(ETO_CLIPPED);
    for (const Line& l : lines) {
        int x = box.left;
        if (format & DT_CENTER)
            x = box.left + (maxWidth - l.width) / 2;
        else if (format & DT_RIGHT)
            x = box.right - l.width;
        // Pieces between tabs.
        int pen = 0;
        size_t s = 0;
        for (size_t i = 0; i <= l.text.size(); ++i) {
            if (i < l.text.size() && !(l.text[i] == '\t' && (format & DT_EXPANDTABS)))
                continue;
            if (i > s)
                ExtTextOutA(dc, x + pen, y, eto, &clip, l.text.data() + s, UINT(i - s), nullptr);
            pen = lay.width(std::string_view(l.text).substr(0, i + (i < l.text.size())));
            s = i + 1;
        }
        if (l.underline >= 0 && l.underline < int(l.text.size())) {
            int x0 = x + lay.width(std::string_view(l.text).substr(0, size_t(l.underline)));
            SIZE ch{0, 0};
            GetTextExtentPoint32A(dc, l.text.data() + l.underline, 1, &ch);
            RECT line{x0, y + tm.tmAscent + 1, x0 + ch.cx, y + tm.tmAscent + 2};
            if (eto)
                IntersectRect(&line, &line, &clip);
            HBRUSH b = CreateSolidBrush(GetTextColor(dc));
            FillRect(dc, &line, b);
            DeleteObject(b);
        }
        y += lineHeight;
    }
    SetTextAlign(dc, oldAlign);
    return result;
}

} // namespace

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!text || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = count < 0 ? std::strlen(text) : size_t(count);
    int tabChars = 8;
    if (format & DT_TABSTOP) {
        // The tab size shares bits 8..15 with other flags.
        tabChars = int((format >> 8) & 0xFF);
        format &= ~0xFF00u;
        format |= DT_TABSTOP;
    }
    return drawTextCore(dc, std::string_view(text, n), rect, format, tabChars, 0, 0);
}

int DrawTextExA(HDC dc, LPSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!text || !rect || (params && params->cbSize != sizeof(DRAWTEXTPARAMS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = count < 0 ? std::strlen(text) : size_t(count);
    int tabChars = params && params->iTabLength > 0 ? params->iTabLength : 8;
    int left = params ? params->iLeftMargin : 0, right = params ? params->iRightMargin : 0;
    int h = drawTextCore(dc, std::string_view(text, n), rect, format & ~DT_TABSTOP, tabChars, left,
                         right);
    if (params)
        params->uiLengthDrawn = UINT(n);
    return h;
}
