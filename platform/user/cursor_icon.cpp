// Cursors and icons: loading (standard ids and resources), creation from
// masks or bitmaps, the current cursor with its show counter, and drawing
// icons with their alpha.
#include "platform/user/cursor_icon.h"

#include "platform/kernel/handle_table.h"
#include "platform/user/display.h"
#include "platform/user/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace platform::user {

namespace {

HandleTable<CursorImage>& Images() {
    static HandleTable<CursorImage> table(HandleKind::Cursor);
    return table;
}

HCURSOR g_current = nullptr;
int g_showCount = 0;

uint32_t Argb(int a, int r, int g, int b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

uint16_t Le16(const BYTE* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const BYTE* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A standard cursor or icon drawn from simple shapes (32 x 32).
CursorImage StandardImage(WORD id, bool icon) {
    CursorImage img;
    img.width = img.height = 32;
    img.argb.assign(32 * 32, 0);
    img.standardId = id;
    img.isIcon = icon;
    img.shared = true;
    auto put = [&](int x, int y, uint32_t c) {
        if (x >= 0 && x < 32 && y >= 0 && y < 32)
            img.argb[size_t(y) * 32 + size_t(x)] = c;
    };
    auto rect = [&](int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                put(x, y, c);
    };
    uint32_t black = Argb(255, 0, 0, 0), white = Argb(255, 255, 255, 255);
    if (!icon) {
        // An arrow for every pointer; the display shows its own shapes.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x <= y / 2 + 1 && x < 12; ++x)
                put(x, y, (x == 0 || x == y / 2 + 1 || y == 15) ? black : white);
        if (id == 32513 || id == 32515) // I-beam and cross: hot spot in the middle
            img.hotSpot = POINT{8, 8};
        return img;
    }
    auto disc = [&](uint32_t fill) {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                double d = std::hypot(x - 15.5, y - 15.5);
                if (d <= 14.5)
                    put(x, y, d > 13.5 ? black : fill);
            }
    };
    switch (id) {
    case 32513: // stop: a red disc with a white cross
        disc(Argb(255, 255, 0, 0));
        for (int i = 9; i < 23; ++i) {
            rect(i, i, i + 2, i + 1, white);
            rect(31 - i - 1, i, 31 - i + 1, i + 1, white);
        }
        break;
    case 32514: // question: a blue disc with a question mark
        disc(Argb(255, 0, 0, 255));
        rect(11, 7, 21, 9, white);
        rect(19, 9, 21, 15, white);
        rect(15, 15, 19, 17, white);
        rect(15, 17, 17, 20, white);
        rect(15, 22, 17, 25, white);
        break;
    case 32515: // exclamation: a yellow triangle with a bar and a dot
        for (int y = 2; y < 30; ++y) {
            int half = (y - 2) / 2 + 1;
            for (int x = 16 - half; x < 16 + half; ++x)
                put(x, y,
                    (x == 16 - half || x == 15 + half || y == 29) ? black : Argb(255, 255, 255, 0));
        }
        rect(15, 10, 17, 22, black);
        rect(15, 24, 17, 27, black);
        break;
    case 32516: // information: a white disc with a blue i
        disc(white);
        rect(14, 8, 18, 11, Argb(255, 0, 0, 255));
        rect(14, 13, 18, 25, Argb(255, 0, 0, 255));
        break;
    default: // application: a framed window
        rect(2, 4, 30, 28, black);
        rect(3, 5, 29, 9, Argb(255, 0, 0, 128));
        rect(3, 9, 29, 27, white);
        break;
    }
    return img;
}

bool IsStandardCursor(WORD id) {
    return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
}

HCURSOR AddImage(CursorImage img) {
    return static_cast<HCURSOR>(Images().add(std::make_unique<CursorImage>(std::move(img))));
}

HCURSOR LoadShared(HINSTANCE instance, LPCSTR name, bool icon) {
    static std::map<std::tuple<HINSTANCE, std::string, bool>, HCURSOR> cache;
    std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name))
                                           : std::string(name);
    auto k = std::make_tuple(instance, key, icon);
    auto it = cache.find(k);
    if (it != cache.end() && Images().get(it->second))
        return it->second;
    CursorImage img;
    WORD id = IS_INTRESOURCE(name) ? WORD(reinterpret_cast<UINT_PTR>(name)) : 0;
    if (!instance && id && (icon ? (id >= 32512 && id <= 32517) : IsStandardCursor(id))) {
        img = StandardImage(id, icon);
    } else {
        auto data =
            icon ? resources::iconImage(instance, name) : resources::cursorImage(instance, name);
        if (data.empty() || !ParseCursorResource(data, &img)) {
            if (!data.empty())
                SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        img.isIcon = icon;
        img.shared = true;
    }
    HCURSOR h = AddImage(std::move(img));
    cache[k] = h;
    return h;
}

void UpdateDisplayCursor() {
    CurrentDisplay().setCursorShape(g_current, g_showCount >= 0);
}

} // namespace

const CursorImage* CursorImageOf(HCURSOR cursor) {
    return Images().get(cursor);
}

bool ParseCursorResource(std::span<const BYTE> data, CursorImage* out) {
    if (data.size() < 4 + 40)
        return false;
    const BYTE* p = data.data();
    int hx = Le16(p), hy = Le16(p + 2);
    const BYTE* dib = p + 4;
    uint32_t headerSize = Le32(dib);
    int32_t width = int32_t(Le32(dib + 4));
    int32_t height = int32_t(Le32(dib + 8));
    uint16_t bits = Le16(dib + 14);
    uint32_t compression = Le32(dib + 16);
    if (headerSize < 40 || headerSize > data.size() - 4 || bits != 32 || compression != 0)
        return false;
    bool topDown = height < 0;
    int64_t h = topDown ? -int64_t(height) : height;
    if (width <= 0 || h <= 0 || width > 256 || h > 256)
        return false;
    size_t need = size_t(width) * size_t(h) * 4;
    if (data.size() - 4 - headerSize < need)
        return false;
    const BYTE* px = dib + headerSize;
    out->width = width;
    out->height = int(h);
    out->hotSpot = POINT{std::min(hx, width - 1), std::min<int>(hy, int(h) - 1)};
    out->argb.resize(size_t(width) * size_t(h));
    for (int64_t y = 0; y < h; ++y) {
        int64_t srcRow = topDown ? y : h - 1 - y;
        const BYTE* row = px + size_t(srcRow) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const BYTE* q = row + size_t(x) * 4;
            out->argb[size_t(y) * size_t(width) + size_t(x)] = Argb(q[3], q[2], q[1], q[0]);
        }
    }
    return true;
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadShared(instance, name, false);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadShared(instance, name, true);
}

HCURSOR CreateCursor(HINSTANCE, int xHotspot, int yHotspot, int width, int height,
                     const void* andPlane, const void* xorPlane) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !andPlane || !xorPlane) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CursorImage img;
    img.width = width;
    img.height = height;
    img.hotSpot = POINT{std::clamp(xHotspot, 0, width - 1), std::clamp(yHotspot, 0, height - 1)};
    img.argb.resize(size_t(width) * size_t(height));
    int rowBytes = ((width + 15) / 16) * 2;
    auto a = static_cast<const BYTE*>(andPlane);
    auto x = static_cast<const BYTE*>(xorPlane);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            int byte = y * rowBytes + i / 8, bit = 7 - (i % 8);
            bool andBit = (a[byte] >> bit) & 1, xorBit = (x[byte] >> bit) & 1;
            uint32_t c =
                andBit ? (xorBit ? 0xFF000000u : 0u) : (xorBit ? 0xFFFFFFFFu : 0xFF000000u);
            img.argb[size_t(y) * size_t(width) + size_t(i)] = c;
        }
    return AddImage(std::move(img));
}

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || !info->hbmColor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAP bm;
    if (!GetObjectA(info->hbmColor, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
        bm.bmWidth > 256 || bm.bmHeight > 256)
        return nullptr;
    int w = bm.bmWidth, h = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> color(size_t(w) * size_t(h)), mask(size_t(w) * size_t(h), 0);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info->hbmColor, 0, UINT(h), color.data(), &bi, DIB_RGB_COLORS);
    if (info->hbmMask)
        GetDIBits(screen, info->hbmMask, 0, UINT(h), mask.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    CursorImage img;
    img.width = w;
    img.height = h;
    img.isIcon = info->fIcon != FALSE;
    img.hotSpot =
        info->fIcon ? POINT{w / 2, h / 2} : POINT{LONG(info->xHotspot), LONG(info->yHotspot)};
    img.argb.resize(color.size());
    bool hasAlpha = false;
    for (uint32_t c : color)
        hasAlpha |= (c >> 24) != 0;
    for (size_t i = 0; i < color.size(); ++i) {
        bool transparent = (mask[i] & 0xFFFFFF) != 0;
        uint32_t rgb = color[i] & 0xFFFFFF;
        uint32_t alpha = hasAlpha ? (color[i] >> 24) : 0xFF;
        img.argb[i] = transparent ? 0 : ((alpha << 24) | rgb);
    }
    return AddImage(std::move(img));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    const CursorImage* img = CursorImageOf(icon);
    if (!img || !info)
        return FALSE;
    std::vector<uint32_t> color(img->argb.size());
    std::vector<BYTE> mask(size_t((img->width + 15) / 16 * 2) * size_t(img->height), 0);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            uint32_t c = img->argb[size_t(y) * size_t(img->width) + size_t(x)];
            color[size_t(y) * size_t(img->width) + size_t(x)] = (c >> 24) ? (c & 0xFFFFFF) : 0;
            if (!(c >> 24))
                mask[size_t(y * ((img->width + 15) / 16 * 2) + x / 8)] |= BYTE(0x80 >> (x % 8));
        }
    info->fIcon = img->isIcon;
    info->xHotspot = DWORD(img->hotSpot.x);
    info->yHotspot = DWORD(img->hotSpot.y);
    info->hbmColor = CreateBitmap(img->width, img->height, 1, 32, color.data());
    info->hbmMask = CreateBitmap(img->width, img->height, 1, 1, mask.data());
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    const CursorImage* img = CursorImageOf(icon);
    if (!img) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    if (!img->shared) {
        if (g_current == icon)
            g_current = nullptr;
        Images().remove(icon);
    }
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

HICON CopyIcon(HICON icon) {
    const CursorImage* img = CursorImageOf(icon);
    if (!img)
        return nullptr;
    CursorImage copy = *img;
    copy.shared = false;
    return AddImage(std::move(copy));
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    const CursorImage* img = CursorImageOf(icon);
    if (!img || !dc)
        return FALSE;
    if (width <= 0)
        width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : img->width;
    if (height <= 0)
        height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : img->height;
    // Read the destination, blend the image over it, and write it back.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits)
        return FALSE;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, dc, x, y, SRCCOPY);
    GdiFlush();
    auto* px = static_cast<uint32_t*>(bits);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            int sx = i * img->width / width, sy = j * img->height / height;
            uint32_t s = img->argb[size_t(sy) * size_t(img->width) + size_t(sx)];
            uint32_t a = s >> 24;
            if (!(flags & DI_IMAGE))
                a = a ? 255 : 0;
            uint32_t& d = px[size_t(j) * size_t(width) + size_t(i)];
            if (a == 0)
                continue;
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sc = (s >> shift) & 0xFF, dcomp = (d >> shift) & 0xFF;
                out |= ((sc * a + dcomp * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    BitBlt(dc, x, y, width, height, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_current;
    if (cursor && !CursorImageOf(cursor))
        return old;
    if (cursor != g_current) {
        g_current = cursor;
        UpdateDisplayCursor();
    }
    return old;
}

HCURSOR GetCursor() {
    return g_current;
}

int ShowCursor(BOOL show) {
    g_showCount += show ? 1 : -1;
    if ((show && g_showCount == 0) || (!show && g_showCount == -1))
        UpdateDisplayCursor();
    return g_showCount;
}
