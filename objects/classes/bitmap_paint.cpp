// Painting a bitmap object's image. The screen resamples the picture to
// device pixels band by band straight from the temporary file; printers and
// metafiles get the cropped picture at full resolution and scale it
// themselves. Both work on a short-lived working copy that shares the
// image's file, so the object's own entry never changes.
//
// The picture shown is the crop of the stored image, turned by the quarter
// turns (3 is 90 degrees counter-clockwise) and then mirrored by the mirror
// bits. A half turn is both mirrors, and a turn of 270 degrees is one of 90
// with both mirrors, so only "no turn" and "90 degrees" are drawn.
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/bitmap_object.h"
#include "objects/classes/image_transforms.h"

#include "objects/core/port/pen_brush_cache.h"

#include "shell/error_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Device pixels of one band, as the screen path bounds them.
constexpr int kBandBytes = 0xD000;

struct Picture {
    int index;        // the working copy
    GRImageEntry* e;  // its entry
    int bits;
    int turned;       // 0 or 1 (90 degrees)
    uint32_t mirror;  // after the turn
    int outW, outH;   // the picture drawn, pixels
    int cw, ch;       // the crop of the stored image
};

bool transparentRop(DWORD rop) {
    return rop == GR_ROP_TRANSPARENT || rop == GR_ROP_TRANSPARENT_INVERTED;
}

bool invertedRop(DWORD rop) {
    return rop == GR_ROP_INVERTED || rop == GR_ROP_TRANSPARENT_INVERTED;
}

Picture describe(int index, int outW, int outH) {
    GRImageEntry* e = GRImageAt(index);
    Picture p{index, e, e->header->biBitCount, 0, e->mirrorBits & 3, outW, outH,
              e->cropWidth, e->cropHeight};
    switch (e->quarterTurns & 3) {
    case 1:
        p.turned = 1;
        p.mirror ^= 3;
        break;
    case 2:
        p.mirror ^= 3;
        break;
    case 3:
        p.turned = 1;
        break;
    default:
        break;
    }
    return p;
}

// The crop clipped to the stored image, so that no read leaves the file.
bool clipCrop(GRImageEntry* e) {
    e->cropX = std::clamp(e->cropX, 0, e->imageWidth - 1);
    e->cropY = std::clamp(e->cropY, 0, e->imageHeight - 1);
    e->cropWidth = std::clamp(e->cropWidth, 0, e->imageWidth - e->cropX);
    e->cropHeight = std::clamp(e->cropHeight, 0, e->imageHeight - e->cropY);
    return e->cropWidth > 0 && e->cropHeight > 0;
}

// Reads stored rows for one paint. Painting only reads, so rows are taken
// in place from the file's mapped view; without one (or for the file's
// last rows, which the samplers read a few bytes past) each row is read
// through a handle of the reader's own into a buffer with room to spare.
class RowReader {
public:
    explicit RowReader(const Picture& p) : m_p(p), m_row(size_t(p.e->rowBytes) + 8) {
        m_view = GRImageView(p.index, &m_viewBytes);
    }
    ~RowReader() {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    // Stored row y counted from the top; null when it cannot be read.
    const BYTE* row(int y) {
        const DWORD rb = DWORD(m_p.e->rowBytes);
        const size_t at = GRImagePixelOffset(m_p.e) + size_t(y) * rb;
        if (m_view && at + rb + 8 <= m_viewBytes)
            return m_view + at;
        if (y == m_at)
            return m_row.data();
        if (m_file == INVALID_HANDLE_VALUE)
            if (const char* name = GRImageTempName(m_p.index))
                m_file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file != INVALID_HANDLE_VALUE) {
            DWORD got = 0;
            if (SetFilePointer(m_file, LONG(at), nullptr, FILE_BEGIN) != at ||
                !ReadFile(m_file, m_row.data(), rb, &got, nullptr) || got != rb)
                return nullptr;
        } else if (GRImageReadAt(m_p.index, m_row.data(), rb, DWORD(at)) != 0) {
            return nullptr;
        }
        m_at = y;
        return m_row.data();
    }

    // Asks for stored row y ahead of its use, when it is read in place.
    void prefetch(int y) const {
        const DWORD rb = DWORD(m_p.e->rowBytes);
        const size_t at = GRImagePixelOffset(m_p.e) + size_t(y) * rb;
        if (!m_view || at + rb + 8 > m_viewBytes)
            return;
        for (size_t i = 0; i < rb; i += 64)
            __builtin_prefetch(m_view + at + i);
    }

private:
    const Picture& m_p;
    std::vector<BYTE> m_row;
    const BYTE* m_view = nullptr;
    size_t m_viewBytes = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_at = -1;
};

uint32_t stepOf(int source, int out) {
    return uint32_t((uint64_t(source) << 16) / uint64_t(out));
}

// Fills picture rows [first, first + rows) (counted from the top) into a
// bottom-up area of outW x rows.
int GRBmpFillBand(const Picture& p, RowReader& reader, int first, int rows,
                  BITMAPINFOHEADER* area) {
    const int rb = GRImageAreaRowBytes(area);
    BYTE* bits = GRImageAreaBits(area);
    const int cropX = p.e->cropX, cropY = p.e->cropY;
    auto outRow = [&](int v) { return bits + size_t(rows - 1 - (v - first)) * rb; };
    if (!p.turned) {
        const uint32_t xstep = stepOf(p.cw, p.outW);
        std::vector<BYTE> shifted;
        for (int v = first; v < first + rows; ++v) {
            const int vv = (p.mirror & 2) ? p.outH - 1 - v : v;
            const int y = cropY + int(int64_t(vv) * p.ch / p.outH);
            const BYTE* src = reader.row(y);
            if (!src)
                return -1;
            BYTE* out = outRow(v);
            if (p.bits >= 8) {
                p.e->sampler(src + size_t(cropX) * (p.bits / 8), out, xstep, p.outW);
            } else {
                // Below a byte the crop may start inside one: realign first.
                shifted.assign(size_t(p.e->rowBytes) + 8, 0);
                for (int x = 0; x < p.cw; ++x)
                    GRImageSetPixel(shifted.data(), x, p.bits,
                                    GRImageGetPixel(src, cropX + x, p.bits));
                p.e->sampler(shifted.data(), out, xstep, p.outW);
            }
            if (p.mirror & 1)
                GRImageMirrorRow(out, p.outW, p.bits);
        }
        return 0;
    }
    // Turned a quarter: output column u comes from one stored row, output
    // row v from one stored column.
    std::vector<int> columns(static_cast<size_t>(rows));
    for (int v = first; v < first + rows; ++v) {
        const int vv = (p.mirror & 2) ? p.outH - 1 - v : v;
        const int yr = int(int64_t(vv) * p.cw / p.outH);
        columns[size_t(v - first)] = cropX + p.cw - 1 - yr;
    }
    for (int u = 0; u < p.outW; ++u) {
        const int uu = (p.mirror & 1) ? p.outW - 1 - u : u;
        const int y = cropY + int(int64_t(uu) * p.ch / p.outW);
        const BYTE* src = reader.row(y);
        if (!src)
            return -1;
        for (int v = first; v < first + rows; ++v)
            GRImageSetPixel(outRow(v), u, p.bits,
                            GRImageGetPixel(src, columns[size_t(v - first)], p.bits));
    }
    return 0;
}

// Tile origins over the frame (fill flag 2), or the placement alone.
template <class Draw> void eachTile(const GRImageEntry* e, int w, int h, Draw draw) {
    if (!(e->fillFlags & GR_FILL_TILE) || w <= 0 || h <= 0) {
        draw(e->x, e->y);
        return;
    }
    for (int64_t y = e->frame.top; y < e->frame.bottom; y += h)
        for (int64_t x = e->frame.left; x < e->frame.right; x += w)
            draw(int(x), int(y));
}

// Screen bands of true-colour pixels: each stored pixel goes straight to
// its colour as the band is filled, and the band is a 32-bit section the
// device copies as it stands. Adjustments happen on the way: brightness
// and contrast of 24-bit pixels through a table (palette pictures carry
// them in their colours), inversion on the stored value, as the 24-bit and
// palette bands have them.
struct TrueColour {
    int bits;
    const RGBQUAD* table;
    BYTE levels[256];
    bool adjusted, inverted;
    uint32_t operator()(const BYTE* row, int x) const {
        if (bits == 24) {
            const BYTE* p = row + 3 * size_t(x);
            BYTE b = p[0], g = p[1], r = p[2];
            if (adjusted)
                b = levels[b], g = levels[g], r = levels[r];
            const uint32_t c = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            return inverted ? c ^ 0xFFFFFF : c;
        }
        uint32_t i = GRImageGetPixel(row, x, bits);
        if (inverted)
            i ^= (1u << bits) - 1;
        const RGBQUAD q = table[i];
        return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
};

TrueColour trueColourOf(const Picture& p) {
    TrueColour t{p.bits, GRImageColors(p.e), {}, false, invertedRop(p.e->rop)};
    t.adjusted = p.bits == 24 && (p.e->brightness || p.e->contrast);
    for (int v = 0; t.adjusted && v < 256; ++v)
        t.levels[v] = GRImageAdjustValue(v, p.e->brightness, p.e->contrast);
    return t;
}

// Fills picture rows [first, first + rows) (counted from the top) of a
// top-down 32-bit band outW pixels wide. `columns` holds, for each output
// column of an unturned picture, its stored column.
template <class Colour>
int fillTrueColour(const Picture& p, RowReader& reader, const std::vector<int>& columns, int first,
                   int rows, uint32_t* bits, const Colour& colour) {
    const int cropX = p.e->cropX, cropY = p.e->cropY;
    if (!p.turned) {
        auto sourceRow = [&](int v) {
            const int vv = (p.mirror & 2) ? p.outH - 1 - v : v;
            return cropY + int(int64_t(vv) * p.ch / p.outH);
        };
        for (int v = first; v < first + rows; ++v) {
            const BYTE* src = reader.row(sourceRow(v));
            if (!src)
                return -1;
            // Rows lie far apart in the file: the next one is fetched
            // while this one is sampled.
            if (v + 1 < p.outH)
                reader.prefetch(sourceRow(v + 1));
            uint32_t* out = bits + size_t(v - first) * size_t(p.outW);
            for (int k = 0; k < p.outW; ++k)
                out[k] = colour(src, columns[size_t(k)]);
        }
        return 0;
    }
    std::vector<int> from(static_cast<size_t>(rows));
    for (int v = first; v < first + rows; ++v) {
        const int vv = (p.mirror & 2) ? p.outH - 1 - v : v;
        from[size_t(v - first)] = cropX + p.cw - 1 - int(int64_t(vv) * p.cw / p.outH);
    }
    for (int u = 0; u < p.outW; ++u) {
        const int uu = (p.mirror & 1) ? p.outW - 1 - u : u;
        const BYTE* src = reader.row(cropY + int(int64_t(uu) * p.ch / p.outW));
        if (!src)
            return -1;
        for (int v = 0; v < rows; ++v)
            bits[size_t(v) * size_t(p.outW) + size_t(u)] = colour(src, from[size_t(v)]);
    }
    return 0;
}

// The screen path in 32-bit bands; -1 when a row cannot be read or the
// band cannot be had.
int paintTrueColourBands(HDC dc, const Picture& p, int perBand, DWORD blit) {
    const GRImageEntry* e = p.e;
    BITMAPINFOHEADER h{40, p.outW, -perBand, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* section = nullptr;
    HBITMAP band = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &section,
                                    nullptr, 0);
    HDC mem = band ? CreateCompatibleDC(dc) : nullptr;
    if (!mem || !section) {
        if (band)
            DeleteObject(band);
        return -1;
    }
    HGDIOBJ old = SelectObject(mem, band);
    // Nearest stored column of each output column, mirror included.
    std::vector<int> columns(static_cast<size_t>(p.outW));
    const uint64_t step = (uint64_t(p.cw) << 16) / uint64_t(p.outW);
    for (int k = 0; k < p.outW; ++k) {
        const int kk = (p.mirror & 1) ? p.outW - 1 - k : k;
        columns[size_t(k)] = e->cropX + int((uint64_t(kk) * step) >> 16);
    }
    RowReader reader(p);
    const TrueColour colour = trueColourOf(p);
    auto* bits = static_cast<uint32_t*>(section);
    int rc = 0;
    for (int first = 0; rc == 0 && first < p.outH; first += perBand) {
        const int rows = std::min(perBand, p.outH - first);
        if (p.bits == 24 && !colour.adjusted && !colour.inverted)
            rc = fillTrueColour(p, reader, columns, first, rows, bits, [](const BYTE* row, int x) {
                // One load a pixel: every row read has room past its end.
                uint32_t v;
                std::memcpy(&v, row + 3 * size_t(x), 4);
                return v & 0xFFFFFF;
            });
        else
            rc = fillTrueColour(p, reader, columns, first, rows, bits, colour);
        if (rc != 0)
            break;
        eachTile(e, p.outW, p.outH,
                 [&](int x, int y) { BitBlt(dc, x, y + first, p.outW, rows, mem, 0, 0, blit); });
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(band);
    return rc;
}

// The band's colours and pixels as they are drawn.
BITMAPINFOHEADER* finishPixels(const Picture& p, BITMAPINFOHEADER* area, bool screen) {
    const GRImageEntry* e = p.e;
    if (p.bits == 24 && (e->brightness || e->contrast))
        GRImageAdjustPixels(area, e->brightness, e->contrast);
    BITMAPINFOHEADER* drawn = area;
    if (screen && e->sharpness && GRImageHasColor(e)) {
        drawn = GRImageSharpen(area, e->sharpness);
        if (!drawn)
            return nullptr;
    }
    if (invertedRop(e->rop))
        GRImageInvert(drawn);
    return drawn;
}

// Device pixels for the blits; the caller's DC state comes back with
// RestoreDC.
int toPixels(HDC dc) {
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    return saved;
}

// Scales a working copy into its frame rectangle (fill flag 4): the frame's
// larger side over the picture's, whichever gives the larger scale.
void GRBmpFitToFrame(GRImageEntry* e) {
    const GRRect& f = e->frame;
    const double w = std::abs(double(e->width)), h = std::abs(double(e->height));
    if (w == 0 || h == 0)
        return;
    const double side = std::max(std::abs(double(f.right) - f.left), std::abs(double(f.top) - f.bottom));
    const double s = std::max(side / w, side / h);
    e->x = f.left;
    e->y = f.top;
    e->width = int32_t(s * e->width);
    e->height = int32_t(s * e->height);
}

// Placement and frame in device pixels: x, y the top-left corner.
void GRBmpMapToDevice(GRImageEntry* e, HDC dc) {
    if (e->fillFlags & GR_FILL_FIT)
        GRBmpFitToFrame(e);
    POINT p[4] = {{e->x, e->y}, {e->x + e->width, e->y + e->height},
                  {e->frame.left, e->frame.top}, {e->frame.right, e->frame.bottom}};
    LPtoDP(dc, p, 4);
    e->x = std::min(p[0].x, p[1].x);
    e->y = std::min(p[0].y, p[1].y);
    e->width = std::abs(p[1].x - p[0].x);
    e->height = std::abs(p[1].y - p[0].y);
    e->frame = GRRect{std::min(p[2].x, p[3].x), std::min(p[2].y, p[3].y),
                      std::max(p[2].x, p[3].x), std::max(p[2].y, p[3].y)};
}

int GRBmpPaintBands(HDC dc, int index, GPPort* port) {
    GRImageEntry* e = GRImageAt(index);
    if (e->width <= 0 || e->height <= 0)
        return 0;
    Picture p = describe(index, e->width, e->height);
    const int outRb = GRImageRowBytes(p.outW, p.bits);
    const int colours = GRImageColorTableSize(e->header);
    if (outRb <= 0)
        return 0;
    const int perBand = std::clamp((kBandBytes - GR_IMAGE_HEADER_BYTES - colours) / outRb, 1,
                                   p.outH);
    const DWORD blit = transparentRop(e->rop) ? SRCAND : SRCCOPY;
    // Sharpening filters whole bands of stored values: those keep the
    // stored depth. Everything else goes to the screen in true colour.
    if (!(e->sharpness && GRImageHasColor(e))) {
        const int saved = toPixels(dc);
        int rc = GRImageOpenTemp(index);
        if (rc == 0)
            rc = paintTrueColourBands(dc, p, perBand, blit);
        GRImageCloseTemp(index);
        RestoreDC(dc, saved);
        if (port)
            PBCRelease(port);
        return rc;
    }
    BITMAPINFOHEADER* band = GRImageNewArea(p.outW, perBand, p.bits);
    if (!band)
        return -1;
    std::memcpy(reinterpret_cast<BYTE*>(band) + band->biSize, GRImageColors(e), colours);
    RowReader reader(p);
    const int saved = toPixels(dc);
    SetStretchBltMode(dc, COLORONCOLOR);
    int rc = GRImageOpenTemp(index);
    for (int first = 0; rc == 0 && first < p.outH; first += perBand) {
        const int rows = std::min(perBand, p.outH - first);
        band->biHeight = rows;
        band->biSizeImage = DWORD(rows) * DWORD(outRb);
        if ((rc = GRBmpFillBand(p, reader, first, rows, band)) != 0)
            break;
        BITMAPINFOHEADER* drawn = finishPixels(p, band, true);
        if (!drawn) {
            rc = -1;
            break;
        }
        eachTile(e, p.outW, p.outH, [&](int x, int y) {
            StretchDIBits(dc, x, y + first, p.outW, rows, 0, 0, p.outW, rows,
                          GRImageAreaBits(drawn), reinterpret_cast<BITMAPINFO*>(drawn),
                          DIB_RGB_COLORS, blit);
        });
        if (drawn != band)
            MMFree(drawn);
    }
    GRImageCloseTemp(index);
    RestoreDC(dc, saved);
    if (port)
        PBCRelease(port);
    MMFree(band);
    return rc;
}

int GRBmpPaintFull(HDC dc, int index, bool metafile) {
    GRImageEntry* e = GRImageAt(index);
    Picture p = describe(index, 0, 0);
    p.outW = p.turned ? p.ch : p.cw;
    p.outH = p.turned ? p.cw : p.ch;
    BITMAPINFOHEADER* area = GRImageNewArea(p.outW, p.outH, p.bits);
    if (!area)
        return -1;
    std::memcpy(reinterpret_cast<BYTE*>(area) + area->biSize, GRImageColors(e),
                GRImageColorTableSize(e->header));
    RowReader reader(p);
    int rc = GRImageOpenTemp(index);
    if (rc == 0)
        rc = GRBmpFillBand(p, reader, 0, p.outH, area);
    GRImageCloseTemp(index);
    BITMAPINFOHEADER* drawn = rc == 0 ? finishPixels(p, area, false) : nullptr;
    if (drawn) {
        const DWORD blit = transparentRop(e->rop) ? SRCAND : SRCCOPY;
        const int saved = metafile ? SaveDC(dc) : toPixels(dc);
        GRBmpStretchMode(dc, index);
        const int w = e->width, h = e->height;
        if (!(e->fillFlags & GR_FILL_TILE) || w == 0 || h == 0) {
            StretchDIBits(dc, e->x, e->y, w, h, 0, 0, p.outW, p.outH, GRImageAreaBits(drawn),
                          reinterpret_cast<BITMAPINFO*>(drawn), DIB_RGB_COLORS, blit);
        } else if (metafile) {
            // Logical units, y upward: rows step down by the (negative) height.
            const GRRect& f = e->frame;
            for (int64_t y = f.top; h < 0 && y > f.bottom; y += h)
                for (int64_t x = f.left; x < f.right; x += std::abs(w))
                    StretchDIBits(dc, int(x), int(y), std::abs(w), h, 0, 0, p.outW, p.outH,
                                  GRImageAreaBits(drawn), reinterpret_cast<BITMAPINFO*>(drawn),
                                  DIB_RGB_COLORS, blit);
        } else {
            eachTile(e, w, h, [&](int x, int y) {
                StretchDIBits(dc, x, y, w, h, 0, 0, p.outW, p.outH, GRImageAreaBits(drawn),
                              reinterpret_cast<BITMAPINFO*>(drawn), DIB_RGB_COLORS, blit);
            });
        }
        RestoreDC(dc, saved);
    } else {
        rc = -1;
    }
    if (drawn && drawn != area)
        MMFree(drawn);
    MMFree(area);
    return rc;
}

int GRBmpMakeWorkCopy(int index) {
    GRImageEntry* e = GRImageAt(index);
    const int copy = GRImageCreate(e->header);
    GRImageEntry* w = GRImageAt(copy);
    if (!w)
        return -1;
    w->fillFlags = e->fillFlags;
    w->frame = e->frame;
    w->cropX = e->cropX;
    w->cropY = e->cropY;
    w->cropWidth = e->cropWidth;
    w->cropHeight = e->cropHeight;
    w->mirrorBits = e->mirrorBits;
    w->quarterTurns = e->quarterTurns;
    w->contrast = e->contrast;
    w->brightness = e->brightness;
    w->sharpness = e->sharpness;
    w->rop = e->rop;
    w->x = e->x;
    w->y = e->y;
    w->width = e->width;
    w->height = e->height;
    if (GRImageCopyColors(copy, index) != 0) {
        GRImageFree(copy);
        return -1;
    }
    return copy;
}

} // namespace

int GRBmpStretchMode(HDC dc, int index) {
    GRImageEntry* e = GRImageAt(index);
    int mode = COLORONCOLOR;
    if (e && e->header && e->header->biBitCount == 1 && GRImageOpenTemp(index) == 0) {
        // Mostly white one-bit pictures (text, line art) keep their black.
        const int rows = std::min(e->rowBytes, e->imageHeight);
        int64_t sum = 0;
        int count = 0, col = 0;
        BYTE b = 0;
        for (int r = 0; r < rows; ++r) {
            if (GRImageReadAt(index, &b, 1,
                              GRImagePixelOffset(e) + DWORD(r) * DWORD(e->rowBytes) + DWORD(col)) != 0)
                break;
            sum += b;
            if (++count % 8 == 0)
                col = std::min(col + 1, e->rowBytes - 1);
        }
        GRImageCloseTemp(index);
        if (count > 0 && sum / count >= 161)
            mode = BLACKONWHITE;
    }
    if (dc)
        SetStretchBltMode(dc, mode);
    return mode;
}

int GRBmpPaintImage(HDC dc, GRObject* object, int mode) {
    const int index = GRBmpGetIndex(object);
    GRImageEntry* e = GRImageAt(index);
    if (!dc || !e || e->missing || !e->header)
        return 0;
    GPPort* port = object->context && object->context->view ? object->context->view->port
                                                             : nullptr;
    if (mode == GR_PAINT_SCREEN && e->ownPaletteInUse)
        GRBmpMakePalette(index, dc);
    const int work = GRBmpMakeWorkCopy(index);
    if (work < 0) {
        ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
        return -1;
    }
    GRImageEntry* w = GRImageAt(work);
    int rc = 0;
    if (clipCrop(w)) {
        if (mode != GR_PAINT_METAFILE)
            GRBmpMapToDevice(w, dc);
        rc = mode == GR_PAINT_SCREEN ? GRBmpPaintBands(dc, work, port)
                                     : GRBmpPaintFull(dc, work, mode == GR_PAINT_METAFILE);
    }
    GRImageFree(work);
    if (rc == -1)
        ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
    return 0;
}
