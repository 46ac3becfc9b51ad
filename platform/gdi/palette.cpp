// Logical palettes and the palette calls. True-colour devices: realizing
// maps nothing and the system palette is the default palette's 20 static
// colours around a halftone cube.
#include "platform/gdi/palette.h"

#include "platform/gdi/device_context.h"

#include <algorithm>
#include <cstring>

namespace platform::gdi {

const std::vector<PALETTEENTRY>& defaultPaletteEntries() {
    static const std::vector<PALETTEENTRY> entries = {
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
        {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    };
    return entries;
}

static uint32_t rgbOf(const PALETTEENTRY& e) {
    return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}

const std::vector<uint32_t>& vgaColors() {
    static const std::vector<uint32_t> colors = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
        0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    return colors;
}

const std::vector<uint32_t>& halftoneColors() {
    // The 20 static colours at both ends, a 6x6x6 cube and greys between.
    static const std::vector<uint32_t> colors = [] {
        std::vector<uint32_t> c;
        const auto& sys = defaultPaletteEntries();
        for (int i = 0; i < 10; ++i)
            c.push_back(rgbOf(sys[i]));
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    c.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
        while (c.size() < 246) {
            uint32_t v = uint32_t(8 + (c.size() - 226) * 12) & 0xFF;
            c.push_back(v << 16 | v << 8 | v);
        }
        for (int i = 10; i < 20; ++i)
            c.push_back(rgbOf(sys[i]));
        return c;
    }();
    return colors;
}

uint32_t nearestColorIndex(const std::vector<uint32_t>& table, uint32_t rgb) {
    uint32_t best = 0;
    long bestDist = 0x7FFFFFFF;
    int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    for (size_t i = 0; i < table.size(); ++i) {
        uint32_t c = table[i];
        if ((c & 0xFFFFFF) == (rgb & 0xFFFFFF))
            return uint32_t(i);
        long dr = long(c >> 16 & 0xFF) - r, dg = long(c >> 8 & 0xFF) - g, db = long(c & 0xFF) - b;
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = uint32_t(i);
        }
    }
    return best;
}

int Palette::describe(int size, void* out) const {
    if (!out)
        return int(sizeof(WORD));
    if (size < int(sizeof(WORD)))
        return 0;
    WORD n = WORD(m_entries.size());
    std::memcpy(out, &n, sizeof n);
    return int(sizeof n);
}

UINT Palette::nearestIndex(COLORREF color) const {
    if (m_entries.empty())
        return CLR_INVALID;
    std::vector<uint32_t> table;
    table.reserve(m_entries.size());
    for (const auto& e : m_entries)
        table.push_back(rgbOf(e));
    uint32_t rgb =
        (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
    return nearestColorIndex(table, rgb);
}

} // namespace platform::gdi

using namespace platform::gdi;

namespace {
Palette* paletteOf(HPALETTE h) {
    Palette* p = lookupAs<Palette>(h);
    if (!p)
        SetLastError(ERROR_INVALID_HANDLE);
    return p;
}
} // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_unique<Palette>();
    p->m_entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(addObject(std::move(p)));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc || !paletteOf(palette)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HPALETTE old = dc->state().palette;
    if (old != palette) {
        retainSelection(palette);
        dc->state().palette = palette;
        releaseSelection(old);
    }
    return old;
}

UINT RealizePalette(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    // True colour: no system palette entries change.
    return 0;
}

BOOL ResizePalette(HPALETTE palette, UINT entries) {
    Palette* p = paletteOf(palette);
    if (!p || p->isStock() || entries == 0 || entries > 1024)
        return FALSE;
    p->m_entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
    return TRUE;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
    Palette* p = paletteOf(palette);
    if (!p)
        return 0;
    UINT n = UINT(p->m_entries.size());
    if (!entries)
        return n;
    if (start >= n)
        return 0;
    count = std::min(count, n - start);
    std::copy_n(p->m_entries.begin() + start, count, entries);
    return count;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    Palette* p = paletteOf(palette);
    if (!p || !entries || p->isStock())
        return 0;
    UINT n = UINT(p->m_entries.size());
    if (start >= n)
        return 0;
    count = std::min(count, n - start);
    std::copy_n(entries, count, p->m_entries.begin() + start);
    return count;
}

BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    // Only PC_RESERVED entries animate; on a true-colour device the change
    // is to the data, and the next drawing with those indexes shows it.
    Palette* p = paletteOf(palette);
    if (!p || !entries)
        return FALSE;
    UINT n = UINT(p->m_entries.size());
    for (UINT i = 0; i < count && start + i < n; ++i)
        if (p->m_entries[start + i].peFlags & PC_RESERVED)
            p->m_entries[start + i] = entries[i];
    return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    Palette* p = paletteOf(palette);
    return p ? p->nearestIndex(color) : CLR_INVALID;
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    uint32_t px = dc->devicePixel(color);
    return RGB(BYTE(px >> 16), BYTE(px >> 8), BYTE(px));
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries) {
    if (!DeviceContext::fromHandle(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto& table = halftoneColors();
    if (!entries)
        return UINT(table.size());
    UINT n = 0;
    for (; n < count && start + n < table.size(); ++n) {
        uint32_t c = table[start + n];
        entries[n] = PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0};
    }
    return n;
}

UINT GetSystemPaletteUse(HDC hdc) {
    return DeviceContext::fromHandle(hdc) ? 1u /* SYSPAL_STATIC */ : 0u;
}
