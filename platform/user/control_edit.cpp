// The EDIT class: single-line and multi-line text fields.
//
// The control owns its text (WM_SETTEXT and WM_GETTEXT never reach
// DefWindowProc). Lines of a multi-line edit end at "\r\n" (a lone "\n"
// counts too) and, unless the edit scrolls horizontally (ES_AUTOHSCROLL or
// WS_HSCROLL), also wrap at word boundaries to the client width; m_lines
// is rebuilt after every change. The selection runs from the anchor to the
// caret, both character offsets; EM_GETSEL reports them ordered. One level
// of undo keeps the text before the last change.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"
#include "platform/win32/memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::user {

namespace {

constexpr size_t kDefaultLimit = 30000;
constexpr int kMargin = 2;

struct Line {
    size_t start;
    size_t length; // without the line break
};

struct EditState {
    std::string text;
    size_t anchor = 0;
    size_t caret = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    bool focused = false;
    bool tracking = false;
    char passwordChar = 0;
    HFONT font = nullptr;
    int lineHeight = 16;
    int firstLine = 0; // multi-line: top visible line
    int scrollX = 0;   // pixels scrolled horizontally
    std::vector<Line> lines;
    std::string undoText;
    bool canUndo = false;
    bool vscroll = false; // created with WS_VSCROLL
};

DWORD StyleOf(HWND hwnd) {
    return DWORD(GetWindowLongA(hwnd, GWL_STYLE));
}
bool Multi(HWND hwnd) {
    return (StyleOf(hwnd) & ES_MULTILINE) != 0;
}

size_t SelMin(const EditState* s) {
    return std::min(s->anchor, s->caret);
}
size_t SelMax(const EditState* s) {
    return std::max(s->anchor, s->caret);
}

// A DC with the edit's font selected; released on destruction.
class FontDC {
public:
    FontDC(HWND hwnd, HFONT font) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {
        m_old = SelectObject(m_dc, font ? font : DefaultControlFont());
    }
    ~FontDC() {
        SelectObject(m_dc, m_old);
        ReleaseDC(m_hwnd, m_dc);
    }
    HDC get() const { return m_dc; }

private:
    HWND m_hwnd;
    HDC m_dc;
    HGDIOBJ m_old;
};

std::string Shown(const EditState* s, size_t start, size_t len) {
    if (s->passwordChar)
        return std::string(len, s->passwordChar);
    return s->text.substr(start, len);
}

int TextWidth(HDC dc, const EditState* s, size_t start, size_t len) {
    if (!len)
        return 0;
    std::string t = Shown(s, start, len);
    SIZE sz{};
    GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &sz);
    return sz.cx;
}

RECT FormatRect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -kMargin, -(Multi(hwnd) ? 0 : 1));
    return r;
}

void Layout(HWND hwnd, EditState* s) {
    s->lines.clear();
    DWORD style = StyleOf(hwnd);
    if (!(style & ES_MULTILINE)) {
        s->lines.push_back({0, s->text.size()});
        return;
    }
    bool wrap = !(style & (DWORD(ES_AUTOHSCROLL) | DWORD(WS_HSCROLL)));
    int width = RectWidth(FormatRect(hwnd));
    FontDC fdc(hwnd, s->font);
    size_t pos = 0;
    const std::string& t = s->text;
    for (;;) {
        size_t end = pos;
        while (end < t.size() && t[end] != '\n' &&
               !(t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n'))
            ++end;
        // [pos, end) is one hard line; wrap it.
        size_t ls = pos;
        while (wrap && width > 0 && end - ls > 0 && TextWidth(fdc.get(), s, ls, end - ls) > width) {
            size_t fit = ls + 1;
            while (fit < end && TextWidth(fdc.get(), s, ls, fit + 1 - ls) <= width)
                ++fit;
            size_t brk = fit;
            while (brk > ls && t[brk - 1] != ' ')
                --brk;
            if (brk == ls)
                brk = fit;
            s->lines.push_back({ls, brk - ls});
            ls = brk;
        }
        s->lines.push_back({ls, end - ls});
        if (end >= t.size())
            break;
        pos = end + (t[end] == '\r' ? 2 : 1);
        if (pos >= t.size()) {
            s->lines.push_back({pos, 0});
            break;
        }
    }
}

int LineOf(const EditState* s, size_t ch) {
    int n = int(s->lines.size());
    for (int i = n - 1; i >= 0; --i)
        if (s->lines[size_t(i)].start <= ch)
            return i;
    return 0;
}

int VisibleLines(HWND hwnd, const EditState* s) {
    RECT r = FormatRect(hwnd);
    return std::max(1, RectHeight(r) / std::max(1, s->lineHeight));
}

POINT PosOfChar(HWND hwnd, EditState* s, size_t ch) {
    RECT fr = FormatRect(hwnd);
    int line = LineOf(s, ch);
    const Line& l = s->lines[size_t(line)];
    FontDC fdc(hwnd, s->font);
    int x = TextWidth(fdc.get(), s, l.start, std::min(ch, l.start + l.length) - l.start);
    int y =
        Multi(hwnd) ? (line - s->firstLine) * s->lineHeight : (RectHeight(fr) - s->lineHeight) / 2;
    DWORD style = StyleOf(hwnd);
    int lineWidth = TextWidth(fdc.get(), s, l.start, l.length);
    int offset = 0;
    if (style & ES_CENTER)
        offset = (RectWidth(fr) - lineWidth) / 2;
    else if (style & ES_RIGHT)
        offset = RectWidth(fr) - lineWidth;
    return POINT{fr.left + std::max(0, offset) + x - s->scrollX, fr.top + y};
}

size_t CharFromPoint(HWND hwnd, EditState* s, POINT p) {
    RECT fr = FormatRect(hwnd);
    int line = 0;
    if (Multi(hwnd)) {
        line = s->firstLine + (p.y - fr.top) / std::max(1, s->lineHeight);
        line = std::clamp(line, 0, int(s->lines.size()) - 1);
    }
    const Line& l = s->lines[size_t(line)];
    POINT origin = PosOfChar(hwnd, s, l.start);
    FontDC fdc(hwnd, s->font);
    size_t best = l.start;
    for (size_t i = 0; i <= l.length; ++i) {
        int x = origin.x + TextWidth(fdc.get(), s, l.start, i);
        int next = origin.x + TextWidth(fdc.get(), s, l.start, std::min(i + 1, l.length));
        best = l.start + i;
        if (p.x < (x + next) / 2 || i == l.length)
            break;
    }
    return best;
}

void UpdateCaret(HWND hwnd, EditState* s) {
    if (!s->focused)
        return;
    POINT p = PosOfChar(hwnd, s, s->caret);
    SetCaretPos(p.x, p.y);
}

void UpdateScrollBars(HWND hwnd, EditState* s) {
    if (s->vscroll) {
        // An edit keeps its bar when everything fits, greyed.
        SCROLLINFO si{sizeof(si),
                      SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                      0,
                      std::max(0, int(s->lines.size()) - 1),
                      UINT(VisibleLines(hwnd, s)),
                      s->firstLine,
                      0};
        SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    }
}

// Scrolls so that the caret is visible; true when anything moved.
bool ScrollToCaret(HWND hwnd, EditState* s) {
    bool moved = false;
    RECT fr = FormatRect(hwnd);
    if (Multi(hwnd)) {
        int line = LineOf(s, s->caret);
        int vis = VisibleLines(hwnd, s);
        int first = s->firstLine;
        if (line < first)
            first = line;
        else if (line >= first + vis)
            first = line - vis + 1;
        if (first != s->firstLine) {
            s->firstLine = first;
            moved = true;
            if (StyleOf(hwnd) & ES_MULTILINE)
                NotifyParent(hwnd, EN_VSCROLL);
        }
    }
    DWORD style = StyleOf(hwnd);
    if (!Multi(hwnd) || (style & (DWORD(ES_AUTOHSCROLL) | DWORD(WS_HSCROLL)))) {
        int lineIdx = LineOf(s, s->caret);
        const Line& l = s->lines[size_t(lineIdx)];
        FontDC fdc(hwnd, s->font);
        int x = TextWidth(fdc.get(), s, l.start, s->caret - l.start);
        int width = RectWidth(fr);
        int sx = s->scrollX;
        if (x - sx < 0)
            sx = std::max(0, x - width / 3);
        else if (x - sx > width - 1)
            sx = x - width + width / 3;
        if (sx != s->scrollX) {
            s->scrollX = sx;
            moved = true;
            NotifyParent(hwnd, EN_HSCROLL);
        }
    }
    if (moved) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateScrollBars(hwnd, s);
    }
    UpdateCaret(hwnd, s);
    return moved;
}

void SetSelection(HWND hwnd, EditState* s, size_t anchor, size_t caret) {
    anchor = std::min(anchor, s->text.size());
    caret = std::min(caret, s->text.size());
    if (anchor == s->anchor && caret == s->caret)
        return;
    s->anchor = anchor;
    s->caret = caret;
    InvalidateRect(hwnd, nullptr, FALSE);
    ScrollToCaret(hwnd, s);
}

bool ReadOnly(HWND hwnd) {
    return (StyleOf(hwnd) & ES_READONLY) != 0;
}

// Replaces the selection with `text` as typing or EM_REPLACESEL does;
// false when the limit refused all of it.
bool Replace(HWND hwnd, EditState* s, std::string text, bool canUndo, bool notify = true) {
    DWORD style = StyleOf(hwnd);
    if (!(style & ES_MULTILINE)) {
        // A single-line edit keeps only the first line.
        size_t br = text.find_first_of("\r\n");
        if (br != std::string::npos)
            text.resize(br);
    }
    if (style & ES_UPPERCASE)
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    if (style & ES_LOWERCASE)
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t a = SelMin(s), b = SelMax(s);
    size_t room = s->limit - std::min(s->limit, s->text.size() - (b - a));
    bool cut = false;
    if (text.size() > room) {
        text.resize(room);
        cut = true;
    }
    if (cut && text.empty()) {
        NotifyParent(hwnd, EN_MAXTEXT);
        return false;
    }
    if (canUndo) {
        s->undoText = s->text;
        s->canUndo = true;
    }
    s->text.replace(a, b - a, text);
    s->anchor = s->caret = a + text.size();
    s->modified = true;
    Layout(hwnd, s);
    s->firstLine = std::min(s->firstLine, std::max(0, int(s->lines.size()) - 1));
    InvalidateRect(hwnd, nullptr, TRUE);
    ScrollToCaret(hwnd, s);
    UpdateScrollBars(hwnd, s);
    if (notify) {
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
    }
    if (cut)
        NotifyParent(hwnd, EN_MAXTEXT);
    return true;
}

void SetText(HWND hwnd, EditState* s, LPCSTR text) {
    s->text.clear();
    s->anchor = s->caret = 0;
    s->firstLine = 0;
    s->scrollX = 0;
    std::string t = text ? text : "";
    if (!Multi(hwnd)) {
        size_t br = t.find_first_of("\r\n");
        if (br != std::string::npos)
            t.resize(br);
    }
    if (t.size() > s->limit)
        t.resize(s->limit);
    s->text = t;
    s->modified = false;
    s->canUndo = false;
    Layout(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars(hwnd, s);
    UpdateCaret(hwnd, s);
}

void CopySelection(EditState* s) {
    if (s->passwordChar || SelMin(s) == SelMax(s))
        return;
    std::string t = s->text.substr(SelMin(s), SelMax(s) - SelMin(s));
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, t.size() + 1);
    if (mem) {
        auto* p = static_cast<char*>(GlobalLock(mem));
        std::memcpy(p, t.c_str(), t.size() + 1);
        GlobalUnlock(mem);
        SetClipboardData(CF_TEXT, mem);
    }
    CloseClipboard();
}

void Paste(HWND hwnd, EditState* s) {
    if (ReadOnly(hwnd) || !OpenClipboard(nullptr))
        return;
    std::string t;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (auto* p = static_cast<const char*>(GlobalLock(h))) {
            t = p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    if (StyleOf(hwnd) & ES_NUMBER)
        if (t.find_first_not_of("0123456789") != std::string::npos) {
            MessageBeep(0);
            return;
        }
    if (!t.empty())
        Replace(hwnd, s, t, true);
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

size_t WordLeft(const EditState* s, size_t p) {
    while (p > 0 && !IsWordChar(s->text[p - 1]))
        --p;
    while (p > 0 && IsWordChar(s->text[p - 1]))
        --p;
    return p;
}
size_t WordRight(const EditState* s, size_t p) {
    size_t n = s->text.size();
    while (p < n && IsWordChar(s->text[p]))
        ++p;
    while (p < n && !IsWordChar(s->text[p]))
        ++p;
    return p;
}

// One step left or right that never lands inside "\r\n".
size_t StepLeft(const EditState* s, size_t p) {
    if (p == 0)
        return 0;
    if (p >= 2 && s->text[p - 1] == '\n' && s->text[p - 2] == '\r')
        return p - 2;
    return p - 1;
}
size_t StepRight(const EditState* s, size_t p) {
    if (p >= s->text.size())
        return p;
    if (s->text[p] == '\r' && p + 1 < s->text.size() && s->text[p + 1] == '\n')
        return p + 2;
    return p + 1;
}

size_t VerticalMove(HWND hwnd, EditState* s, int lines) {
    int line = LineOf(s, s->caret);
    int target = std::clamp(line + lines, 0, int(s->lines.size()) - 1);
    if (target == line)
        return lines < 0 ? s->lines[size_t(line)].start
                         : s->lines[size_t(line)].start + s->lines[size_t(line)].length;
    POINT p = PosOfChar(hwnd, s, s->caret);
    p.y += (target - line) * s->lineHeight;
    int savedFirst = s->firstLine;
    // Measure against the target line without scrolling first.
    RECT fr = FormatRect(hwnd);
    p.y = fr.top + (target - s->firstLine) * s->lineHeight;
    size_t ch = CharFromPoint(hwnd, s, p);
    s->firstLine = savedFirst;
    const Line& l = s->lines[size_t(target)];
    return std::clamp(ch, l.start, l.start + l.length);
}

void KeyDown(HWND hwnd, EditState* s, WPARAM vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    size_t to = s->caret;
    bool move = true;
    int line = LineOf(s, s->caret);
    switch (vk) {
    case VK_LEFT:
        if (!shift && SelMin(s) != SelMax(s) && !ctrl)
            to = SelMin(s);
        else
            to = ctrl ? WordLeft(s, s->caret) : StepLeft(s, s->caret);
        break;
    case VK_RIGHT:
        if (!shift && SelMin(s) != SelMax(s) && !ctrl)
            to = SelMax(s);
        else
            to = ctrl ? WordRight(s, s->caret) : StepRight(s, s->caret);
        break;
    case VK_HOME:
        to = ctrl ? 0 : s->lines[size_t(line)].start;
        break;
    case VK_END:
        to = ctrl ? s->text.size() : s->lines[size_t(line)].start + s->lines[size_t(line)].length;
        break;
    case VK_UP:
        if (!Multi(hwnd))
            to = StepLeft(s, s->caret);
        else
            to = VerticalMove(hwnd, s, -1);
        break;
    case VK_DOWN:
        if (!Multi(hwnd))
            to = StepRight(s, s->caret);
        else
            to = VerticalMove(hwnd, s, 1);
        break;
    case VK_PRIOR:
        if (Multi(hwnd))
            to = VerticalMove(hwnd, s, -VisibleLines(hwnd, s));
        break;
    case VK_NEXT:
        if (Multi(hwnd))
            to = VerticalMove(hwnd, s, VisibleLines(hwnd, s));
        break;
    case VK_DELETE:
        move = false;
        if (ReadOnly(hwnd))
            break;
        if (shift) {
            CopySelection(s);
            if (SelMin(s) != SelMax(s))
                Replace(hwnd, s, "", true);
            break;
        }
        if (SelMin(s) == SelMax(s)) {
            if (s->caret >= s->text.size())
                break;
            s->anchor = StepRight(s, s->caret);
        }
        Replace(hwnd, s, "", true);
        break;
    case VK_INSERT:
        move = false;
        if (ctrl)
            CopySelection(s);
        else if (shift)
            Paste(hwnd, s);
        break;
    default:
        move = false;
    }
    if (move)
        SetSelection(hwnd, s, shift ? s->anchor : to, to);
}

void Char(HWND hwnd, EditState* s, char c) {
    DWORD style = StyleOf(hwnd);
    switch (c) {
    case 1: // Ctrl+A
        SetSelection(hwnd, s, 0, s->text.size());
        return;
    case 3:
        CopySelection(s);
        return;
    case 22:
        Paste(hwnd, s);
        return;
    case 24:
        if (!ReadOnly(hwnd) && SelMin(s) != SelMax(s)) {
            CopySelection(s);
            Replace(hwnd, s, "", true);
        }
        return;
    case 26:
        SendMessageA(hwnd, EM_UNDO, 0, 0);
        return;
    default:
        break;
    }
    if (ReadOnly(hwnd)) {
        MessageBeep(0);
        return;
    }
    if (c == '\b') {
        if (SelMin(s) == SelMax(s)) {
            if (s->caret == 0)
                return;
            s->anchor = StepLeft(s, s->caret);
        }
        Replace(hwnd, s, "", true);
        return;
    }
    if (c == '\r' || c == '\n') {
        if (style & ES_MULTILINE)
            Replace(hwnd, s, "\r\n", true);
        return;
    }
    if (c == '\t') {
        if (style & ES_MULTILINE)
            Replace(hwnd, s, "\t", true);
        return;
    }
    if (static_cast<unsigned char>(c) < 0x20)
        return;
    if ((style & ES_NUMBER) && !(c >= '0' && c <= '9')) {
        MessageBeep(0);
        return;
    }
    Replace(hwnd, s, std::string(1, c), true);
}

void Paint(HWND hwnd, HDC dc, EditState* s) {
    RECT client;
    GetClientRect(hwnd, &client);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    bool readOnly = ReadOnly(hwnd) || !IsWindowEnabled(hwnd);
    HBRUSH bg = ControlColors(hwnd, dc, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, bg);
    COLORREF textColor = IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    RECT fr = FormatRect(hwnd);
    HRGN clip = CreateRectRgn(fr.left, fr.top, fr.right, fr.bottom);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    SetBkMode(dc, TRANSPARENT);
    bool showSel = s->focused || (StyleOf(hwnd) & ES_NOHIDESEL);
    size_t a = SelMin(s), b = SelMax(s);
    int vis = VisibleLines(hwnd, s) + 1;
    int first = Multi(hwnd) ? s->firstLine : 0;
    for (int i = first; i < int(s->lines.size()) && i < first + vis; ++i) {
        const Line& l = s->lines[size_t(i)];
        POINT p = PosOfChar(hwnd, s, l.start);
        size_t segs[4] = {l.start, std::clamp(a, l.start, l.start + l.length),
                          std::clamp(b, l.start, l.start + l.length), l.start + l.length};
        int x = p.x;
        for (int k = 0; k < 3; ++k) {
            size_t from = segs[k], len = segs[k + 1] - segs[k];
            if (!len)
                continue;
            std::string t = Shown(s, from, len);
            SIZE ext{};
            GetTextExtentPoint32A(dc, t.c_str(), int(t.size()), &ext);
            bool selected = k == 1 && showSel;
            if (selected) {
                RECT hr{x, p.y, x + ext.cx, p.y + s->lineHeight};
                FillSysColor(dc, hr, COLOR_HIGHLIGHT);
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            } else {
                SetTextColor(dc, textColor);
            }
            TextOutA(dc, x, p.y, t.c_str(), int(t.size()));
            x += ext.cx;
        }
    }
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, oldFont);
}

void MeasureFont(HWND hwnd, EditState* s) {
    FontDC fdc(hwnd, s->font);
    TEXTMETRICA tm{};
    GetTextMetricsA(fdc.get(), &tm);
    s->lineHeight = tm.tmHeight > 0 ? int(tm.tmHeight) : 16;
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* s = ControlStateFor<EditState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs->style & ES_PASSWORD && !(cs->style & ES_MULTILINE))
            s->passwordChar = '*';
        if (cs->style & ES_MULTILINE)
            s->limit = 0x7FFFFFFE;
        DefWindowProcA(hwnd, msg, wParam, lParam);
        return TRUE;
    }
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        s->vscroll = (cs->style & WS_VSCROLL) != 0;
        MeasureFont(hwnd, s);
        SetText(hwnd, s, cs->lpszName);
        return 0;
    }
    case WM_SIZE:
        Layout(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateScrollBars(hwnd, s);
        return 0;
    case WM_GETDLGCODE: {
        UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* m = reinterpret_cast<MSG*>(lParam);
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && Multi(hwnd) &&
            (StyleOf(hwnd) & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT:
        SetText(hwnd, s, reinterpret_cast<LPCSTR>(lParam));
        NotifyParent(hwnd, EN_UPDATE);
        NotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<LPSTR>(lParam);
        if (!buf || wParam == 0)
            return 0;
        size_t n = std::min(s->text.size(), size_t(wParam) - 1);
        std::memcpy(buf, s->text.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(s->text.size());
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        MeasureFont(hwnd, s);
        Layout(hwnd, s);
        if (s->focused) {
            DestroyCaret();
            CreateCaret(hwnd, nullptr, 1, s->lineHeight);
            ShowCaret(hwnd);
        }
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(hwnd, dc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
        s->focused = true;
        CreateCaret(hwnd, nullptr, 1, s->lineHeight);
        UpdateCaret(hwnd, s);
        ShowCaret(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        HideCaret(hwnd);
        DestroyCaret();
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        KeyDown(hwnd, s, wParam);
        return 0;
    case WM_CHAR:
        Char(hwnd, s, char(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(hwnd);
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        size_t ch = CharFromPoint(hwnd, s, p);
        if (msg == WM_LBUTTONDBLCLK) {
            size_t a = ch, b = ch;
            while (a > 0 && IsWordChar(s->text[a - 1]))
                --a;
            while (b < s->text.size() && IsWordChar(s->text[b]))
                ++b;
            SetSelection(hwnd, s, a, b);
            return 0;
        }
        bool shift = (wParam & MK_SHIFT) != 0;
        SetSelection(hwnd, s, shift ? s->anchor : ch, ch);
        SetCapture(hwnd);
        s->tracking = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking) {
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            SetSelection(hwnd, s, s->anchor, CharFromPoint(hwnd, s, p));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            s->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        s->tracking = false;
        return 0;
    case WM_VSCROLL: {
        if (!Multi(hwnd))
            return 0;
        int first = s->firstLine, vis = VisibleLines(hwnd, s);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            --first;
            break;
        case SB_LINEDOWN:
            ++first;
            break;
        case SB_PAGEUP:
            first -= vis;
            break;
        case SB_PAGEDOWN:
            first += vis;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            first = short(HIWORD(wParam));
            break;
        case SB_TOP:
            first = 0;
            break;
        case SB_BOTTOM:
            first = int(s->lines.size());
            break;
        default:
            return 0;
        }
        first = std::clamp(first, 0, std::max(0, int(s->lines.size()) - vis));
        if (first != s->firstLine) {
            s->firstLine = first;
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateScrollBars(hwnd, s);
            UpdateCaret(hwnd, s);
            NotifyParent(hwnd, EN_VSCROLL);
        }
        return 0;
    }
    case WM_COPY:
        CopySelection(s);
        return 0;
    case WM_CUT:
        if (!ReadOnly(hwnd) && SelMin(s) != SelMax(s)) {
            CopySelection(s);
            Replace(hwnd, s, "", true);
        }
        return 0;
    case WM_PASTE:
        Paste(hwnd, s);
        return 0;
    case WM_CLEAR:
        if (!ReadOnly(hwnd) && SelMin(s) != SelMax(s))
            Replace(hwnd, s, "", true);
        return 0;
    case WM_UNDO:
    case EM_UNDO: {
        if (!s->canUndo)
            return FALSE;
        std::string previous = s->text;
        s->text = s->undoText;
        s->undoText = previous;
        s->anchor = s->caret = std::min(s->caret, s->text.size());
        s->modified = true;
        Layout(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        ScrollToCaret(hwnd, s);
        NotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    }
    case EM_CANUNDO:
        return s->canUndo;
    case EM_EMPTYUNDOBUFFER:
        s->canUndo = false;
        return 0;
    case EM_GETSEL: {
        DWORD a = DWORD(SelMin(s)), b = DWORD(SelMax(s));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = a;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = b;
        return LRESULT(
            MAKELONG(WORD(std::min<DWORD>(a, 0xFFFF)), WORD(std::min<DWORD>(b, 0xFFFF))));
    }
    case EM_SETSEL: {
        long a = long(int(wParam)), b = long(int(lParam));
        if (a < 0) {
            SetSelection(hwnd, s, s->caret, s->caret); // -1 removes the selection
            return 0;
        }
        size_t n = s->text.size();
        size_t sa = std::min(size_t(a), n);
        size_t sb = b < 0 ? n : std::min(size_t(b), n);
        SetSelection(hwnd, s, sa, sb);
        return 0;
    }
    case EM_REPLACESEL: {
        auto* t = reinterpret_cast<LPCSTR>(lParam);
        Replace(hwnd, s, t ? t : "", wParam != 0);
        return 0;
    }
    case EM_GETLINECOUNT:
        return Multi(hwnd) ? LRESULT(s->lines.size()) : 1;
    case EM_LINEINDEX: {
        int line = int(wParam);
        if (line < 0)
            line = LineOf(s, s->caret);
        if (line >= int(s->lines.size()))
            return -1;
        return LRESULT(s->lines[size_t(line)].start);
    }
    case EM_LINEFROMCHAR: {
        long ch = long(int(wParam));
        return LineOf(s, ch < 0 ? SelMin(s) : size_t(ch));
    }
    case EM_LINELENGTH: {
        long ch = long(int(wParam));
        if (ch < 0) {
            // The unselected characters on the lines the selection touches.
            int la = LineOf(s, SelMin(s)), lb = LineOf(s, SelMax(s));
            const Line& A = s->lines[size_t(la)];
            const Line& B = s->lines[size_t(lb)];
            if (la == lb)
                return LRESULT(A.length - (SelMax(s) - SelMin(s)));
            return LRESULT((SelMin(s) - A.start) + (B.start + B.length - SelMax(s)));
        }
        if (size_t(ch) > s->text.size())
            return 0;
        return LRESULT(s->lines[size_t(LineOf(s, size_t(ch)))].length);
    }
    case EM_GETLINE: {
        int line = int(wParam);
        auto* buf = reinterpret_cast<LPSTR>(lParam);
        if (!buf || line < 0 || line >= int(s->lines.size()))
            return 0;
        WORD size;
        std::memcpy(&size, buf, sizeof(size));
        const Line& l = s->lines[size_t(line)];
        size_t n = std::min<size_t>(size, l.length);
        std::memcpy(buf, s->text.data() + l.start, n);
        if (n < size)
            buf[n] = 0;
        return LRESULT(n);
    }
    case EM_LIMITTEXT:
        s->limit = wParam ? size_t(wParam) : (Multi(hwnd) ? 0x7FFFFFFEu : 0x7FFFFFFEu);
        return 0;
    case EM_GETLIMITTEXT:
        return LRESULT(s->limit);
    case EM_GETMODIFY:
        return s->modified;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_SETREADONLY: {
        LONG_PTR st = GetWindowLongA(hwnd, GWL_STYLE);
        SetWindowLongA(hwnd, GWL_STYLE, wParam ? st | ES_READONLY : st & ~LONG_PTR(ES_READONLY));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        if (!Multi(hwnd)) {
            s->passwordChar = char(wParam);
            LONG_PTR st = GetWindowLongA(hwnd, GWL_STYLE);
            SetWindowLongA(hwnd, GWL_STYLE,
                           wParam ? st | ES_PASSWORD : st & ~LONG_PTR(ES_PASSWORD));
            Layout(hwnd, s);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case EM_GETPASSWORDCHAR:
        return static_cast<unsigned char>(s->passwordChar);
    case EM_GETFIRSTVISIBLELINE:
        return Multi(hwnd) ? s->firstLine : 0;
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, s);
        return TRUE;
    case EM_LINESCROLL:
        if (Multi(hwnd)) {
            int first =
                std::clamp(s->firstLine + int(lParam), 0, std::max(0, int(s->lines.size()) - 1));
            if (first != s->firstLine) {
                s->firstLine = first;
                InvalidateRect(hwnd, nullptr, TRUE);
                UpdateScrollBars(hwnd, s);
                UpdateCaret(hwnd, s);
            }
            return TRUE;
        }
        return FALSE;
    case EM_SCROLL:
        if (!Multi(hwnd))
            return FALSE;
        SendMessageA(hwnd, WM_VSCROLL, wParam, 0);
        return MAKELRESULT(1, 1);
    case EM_GETRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = FormatRect(hwnd);
        return 0;
    case EM_POSFROMCHAR: {
        size_t ch = size_t(wParam);
        if (ch > s->text.size())
            return -1;
        POINT p = PosOfChar(hwnd, s, ch);
        return MAKELRESULT(WORD(p.x), WORD(p.y));
    }
    case EM_CHARFROMPOS: {
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        size_t ch = CharFromPoint(hwnd, s, p);
        return MAKELRESULT(WORD(ch), WORD(LineOf(s, ch)));
    }
    case EM_SETTABSTOPS:
        return TRUE;
    case EM_FMTLINES:
        return wParam != 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterEditClass() {
    RegisterControlClass("EDIT", EditProc, CS_DBLCLKS, IDC_IBEAM);
}

} // namespace platform::user
