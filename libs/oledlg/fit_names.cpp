// Fitting file and link names into a control's width, with "..." where
// something had to go.
#include "libs/oledlg/dialog_common.h"

namespace oledlg {

namespace {

class Measure {
public:
    // A width of 0 stands for the window's client width, so callers can leave the measuring to
    // this constructor.
    Measure(HWND window, int width) : m_window(window), m_width(width) {
        m_dc = GetDC(window);
        auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        // WM_GETFONT answers null when the control uses the system font; m_old then stays null and
        // the destructor has nothing to put back.
        m_old = font ? SelectObject(m_dc, font) : nullptr;
        if (m_width == 0) {
            RECT r{};
            GetClientRect(window, &r);
            m_width = r.right - r.left;
        }
    }
    ~Measure() {
        // The earlier font goes back before the context is released, so the control's font is not
        // left selected in it.
        if (m_old)
            SelectObject(m_dc, m_old);
        ReleaseDC(m_window, m_dc);
    }
    int width() const { return m_width; }
    int of(const std::string& text) const {
        SIZE size{};
        GetTextExtentPoint32A(m_dc, text.c_str(), int(text.size()), &size);
        return size.cx;
    }
    bool fits(const std::string& text) const { return of(text) <= m_width; }

private:
    HWND m_window;
    HDC m_dc;
    HGDIOBJ m_old;
    int m_width;
};

// The longest beginning of `text` that leaves room for `tail`, at least one
// character, followed by the tail.
std::string Cut(const Measure& m, const std::string& text, const std::string& tail) {
    // With room for six characters of equal width, "report.doc" and "..." become "rep...". The
    // last character stays even if it does not fit, so the result can be wider than the control.
    size_t n = text.size();
    while (n > 1 && !m.fits(text.substr(0, n) + tail))
        --n;
    return text.substr(0, std::max<size_t>(n, 1)) + tail;
}

// Paths here use either separator.
std::string AfterLastBackslash(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string DlgFitFileName(HWND window, int width, const std::string& path) {
    std::string name = AfterLastBackslash(path);
    if (name.empty())
        return "...";
    Measure m(window, width);
    if (m.fits(name))
        return name;
    return Cut(m, name, "...");
}

std::string DlgFitLinkName(HWND window, int width, const std::string& name, ULONG lenFileName,
                           bool keepPath) {
    if (lenFileName == 0)
        return DlgFitFileName(window, width, name);
    // A length past the end takes the whole name and leaves the item empty. For C:\docs\a.doc\Item
    // and length 13, the item is \Item.
    size_t fileEnd = std::min<size_t>(lenFileName, name.size());
    std::string item = name.substr(fileEnd);
    std::string file = name.substr(0, fileEnd);
    if (!keepPath)
        file = AfterLastBackslash(file);
    if (file.empty())
        return "...";
    Measure m(window, width);
    if (m.fits(file + item))
        return file + item;
    // The item is too wide even without its file, so it is shortened itself. DlgFitFileName cuts
    // at the last separator: "...\Item" is tried as "Item".
    if (!m.fits("..." + item))
        return DlgFitFileName(window, width, "..." + item);
    return Cut(m, file, "..." + item);
}

} // namespace oledlg
