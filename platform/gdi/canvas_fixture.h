// Test canvas: a memory DC with a 32-bit bitmap, helpers to read pixels
// back and to count what a drawing touched.
#pragma once

#include "platform/testkit/png_snapshot.h"
#include "platform/win32/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace gditest {

// Figures drawn while it lives get aliased edges: the exact pixel rules that
// XOR marks and the smoothing-off preference rely on.
class AliasedEdges {
public:
    AliasedEdges() : m_was(PlatSmoothEdges()) { PlatSetSmoothEdges(FALSE); }
    ~AliasedEdges() { PlatSetSmoothEdges(m_was); }
    AliasedEdges(const AliasedEdges&) = delete;
    AliasedEdges& operator=(const AliasedEdges&) = delete;

private:
    BOOL m_was;
};

class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255), bool mono = false)
        : m_width(width), m_height(height) {
        m_dc = CreateCompatibleDC(nullptr);
        if (mono) {
            m_bitmap = CreateBitmap(width, height, 1, 1, nullptr);
        } else {
            HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            m_bitmap = CreateCompatibleBitmap(screen, width, height);
            DeleteDC(screen);
        }
        m_old = SelectObject(m_dc, m_bitmap);
        clear(fill);
    }
    ~Canvas() {
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void clear(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, m_width, m_height};
        int saved = SaveDC(m_dc);
        SetMapMode(m_dc, MM_TEXT);
        SetViewportOrgEx(m_dc, 0, 0, nullptr);
        SetWindowOrgEx(m_dc, 0, 0, nullptr);
        SelectClipRgn(m_dc, nullptr);
        FillRect(m_dc, &r, b);
        RestoreDC(m_dc, saved);
        DeleteObject(b);
    }
    testkit::Image image() const { return *testkit::snapshot(m_bitmap); }
    // Pixel as COLORREF, read through the bitmap (not the DC's mapping).
    COLORREF at(int x, int y) const {
        uint32_t p = image().at(x, y);
        return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
    }
    // Pixels differing from `background`, and their bounding box.
    long count(COLORREF background, RECT* box = nullptr) const {
        testkit::Image img = image();
        uint32_t bg = uint32_t(GetRValue(background)) << 16 | uint32_t(GetGValue(background)) << 8 |
                      GetBValue(background);
        long n = 0;
        RECT b{m_width, m_height, -1, -1};
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (img.at(x, y) != bg) {
                    ++n;
                    b.left = std::min<LONG>(b.left, x);
                    b.top = std::min<LONG>(b.top, y);
                    b.right = std::max<LONG>(b.right, x + 1);
                    b.bottom = std::max<LONG>(b.bottom, y + 1);
                }
        if (box)
            *box = n ? b : RECT{0, 0, 0, 0};
        return n;
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Pixels of `a` inside `box` with no pixel of `b` within one pixel that is
// within `tolerance` in every channel: two renderers' edges may fall a
// pixel apart.
inline long unmatchedPixels(const testkit::Image& a, const testkit::Image& b, RECT box,
                            int tolerance) {
    auto close = [tolerance](uint32_t p, uint32_t q) {
        for (int s : {0, 8, 16})
            if (std::abs(int((p >> s) & 255) - int((q >> s) & 255)) > tolerance)
                return false;
        return true;
    };
    long n = 0;
    for (int y = std::max<int>(0, box.top); y < std::min<int>(a.height, box.bottom); ++y)
        for (int x = std::max<int>(0, box.left); x < std::min<int>(a.width, box.right); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width && v < b.height &&
                            close(a.at(x, y), b.at(u, v));
                }
            n += !found;
        }
    return n;
}

inline std::string rectString(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

} // namespace gditest
