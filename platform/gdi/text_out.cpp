// Text output (TextOut, ExtTextOut): a run is laid out on its baseline in
// device space (advances from the font or from lpDx), placed by the DC's
// text alignment, and drawn glyph by glyph through the DC's clip.
//
// Glyphs are anti-aliased only in copy mode into colour targets; any other
// ROP2, a monochrome target or NONANTIALIASED_QUALITY draws aliased glyphs
// through the ROP2, so that XOR text drawn twice leaves nothing behind.
#include "platform/gdi/font_object.h"
#include "platform/gdi/metafile_recorder.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/text_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace platform::gdi {

namespace {

struct Vec {
    double x, y;
};

// A device-space band along the baseline: from `along0` to `along1` on u
// and from `up0` to `up1` on v (v points to the glyph tops).
struct Band {
    double along0, along1, up0, up1;
};

// An upright run's glyphs gathered into coverage planes, boxes relative to
// the run's origin. Ink that would meet ink already gathered starts the
// next plane, so blending the planes in turn gives each pixel the same
// blends in the same order as blending glyph by glyph.
struct RunPlane {
    RECT box;
    std::vector<uint8_t> coverage;
};
struct RunImage {
    std::shared_ptr<FontInstance> instance; // keeps the key's instance alive
    std::vector<RunPlane> planes;
    bool drawable = true; // false: glyphs stray beyond the plane, drawn one by one
};

// Runs drawn again (a page repainted) reuse their planes: blending a row
// of the run at once costs a fraction of blending each glyph's few pixels
// alone. Keyed by instance, aliasing, characters and pens, so nothing
// needs forgetting when fonts or text change. Held under the font lock.
class RunCache {
public:
    static constexpr size_t kPlaneLimit = size_t(4) << 20;
    static constexpr size_t kUnitLimit = 4096;

    const RunImage* find(const std::string& key) const {
        auto it = m_runs.find(key);
        return it == m_runs.end() ? nullptr : &it->second;
    }
    const RunImage* add(const std::string& key, RunImage image) {
        size_t bytes = key.size() + sizeof(RunImage);
        for (const RunPlane& p : image.planes)
            bytes += p.coverage.size() + sizeof(RunPlane);
        // Each entry keeps its font alive: a few fonts at a time, as the
        // font cache itself keeps.
        const bool newFont = std::find(m_fonts.begin(), m_fonts.end(), image.instance.get()) ==
                             m_fonts.end();
        if (m_bytes + bytes > kBytes || m_runs.size() >= kRuns ||
            (newFont && m_fonts.size() >= kFonts)) {
            m_runs.clear();
            m_fonts.clear();
            m_bytes = 0;
        }
        if (newFont || m_fonts.empty())
            m_fonts.push_back(image.instance.get());
        m_bytes += bytes;
        return &m_runs.emplace(key, std::move(image)).first->second;
    }

    // All zero outside a build.
    std::vector<uint8_t>& scratch() { return m_scratch; }
    // A run's characters, pen offsets and key, kept from run to run.
    std::vector<TextUnit>& units() { return m_units; }
    std::vector<double>& pens() { return m_pens; }
    std::string& key() { return m_key; }
    // Glyphs of one colour over one ground, as runs on a plain fill are.
    CoverageBlendTable& blends() { return m_blends; }

private:
    static constexpr size_t kBytes = size_t(16) << 20;
    static constexpr size_t kRuns = 4096;
    static constexpr size_t kFonts = 16;
    std::unordered_map<std::string, RunImage> m_runs;
    std::vector<const FontInstance*> m_fonts; // those the entries hold
    size_t m_bytes = 0;
    std::vector<uint8_t> m_scratch;
    std::vector<TextUnit> m_units;
    std::vector<double> m_pens;
    std::string m_key;
    CoverageBlendTable m_blends;
};

// Never destroyed: its instances must not outlive the font library at exit.
RunCache& runCache() {
    static RunCache* cache = new RunCache;
    return *cache;
}

// Gathers glyph coverage into the zeroed scratch plane over `area`.
class PlaneBuilder {
public:
    PlaneBuilder(std::vector<uint8_t>& scratch, const RECT& area)
        : m_plane(scratch), m_area(area), m_width(area.right - area.left) {
        size_t need = size_t(m_width) * size_t(area.bottom - area.top);
        if (m_plane.size() < need)
            m_plane.resize(need, 0);
    }
    ~PlaneBuilder() { take(nullptr); }
    PlaneBuilder(const PlaneBuilder&) = delete;
    PlaneBuilder& operator=(const PlaneBuilder&) = delete;

    // False when `box` leaves the area.
    bool add(const RECT& box, const uint8_t* m, std::vector<RunPlane>& out) {
        if (box.left < m_area.left || box.top < m_area.top || box.right > m_area.right ||
            box.bottom > m_area.bottom)
            return false;
        if (meets(box, m))
            take(&out);
        const int w = box.right - box.left;
        for (int y = box.top; y < box.bottom; ++y) {
            uint8_t* p = at(box.left, y);
            const uint8_t* q = m + ptrdiff_t(y - box.top) * w;
            for (int i = 0; i < w; ++i)
                p[i] |= q[i];
        }
        UnionRect(&m_gathered, &m_gathered, &box);
        return true;
    }
    // Moves what was gathered into `out` (dropped if null) and clears it.
    void take(std::vector<RunPlane>* out) {
        if (IsRectEmpty(&m_gathered))
            return;
        const int w = m_gathered.right - m_gathered.left, h = m_gathered.bottom - m_gathered.top;
        RunPlane plane{m_gathered, {}};
        if (out)
            plane.coverage.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            uint8_t* p = at(m_gathered.left, m_gathered.top + y);
            if (out)
                std::memcpy(plane.coverage.data() + size_t(y) * w, p, size_t(w));
            std::memset(p, 0, size_t(w));
        }
        if (out)
            out->push_back(std::move(plane));
        m_gathered = RECT{0, 0, 0, 0};
    }

private:
    uint8_t* at(int x, int y) {
        return m_plane.data() + ptrdiff_t(y - m_area.top) * m_width + (x - m_area.left);
    }
    // Whether ink of `box` falls on ink already gathered.
    bool meets(const RECT& box, const uint8_t* m) {
        RECT meet;
        if (!IntersectRect(&meet, &box, &m_gathered))
            return false;
        const int w = box.right - box.left;
        for (int y = meet.top; y < meet.bottom; ++y) {
            const uint8_t* p = at(meet.left, y);
            const uint8_t* q = m + ptrdiff_t(y - box.top) * w + (meet.left - box.left);
            for (int i = 0; i < meet.right - meet.left; ++i)
                if (p[i] && q[i])
                    return true;
        }
        return false;
    }

    std::vector<uint8_t>& m_plane;
    RECT m_area;
    ptrdiff_t m_width;
    RECT m_gathered{0, 0, 0, 0};
};

class RunPainter {
public:
    RunPainter(DeviceContext& dc, const RealFont& rf, const RECT* clip)
        : m_dc(dc), m_rf(rf), m_clip(clip) {
        if (rf.angle != 0) {
            double a = rf.angle * M_PI / 1800.0;
            m_u = Vec{std::cos(a), -std::sin(a)};
            m_v = Vec{-std::sin(a), -std::cos(a)};
        }
        const DcState& st = dc.state();
        m_aliased = st.rop2 != R2_COPYPEN || dc.isMono() ||
                    rf.font->m_log.lfQuality == NONANTIALIASED_QUALITY;
        m_visible = dc.deviceClip().box();
        m_shows = !clip || IntersectRect(&m_visible, &m_visible, clip);
    }
    ~RunPainter() { endGlyphs(); }

    // Glyphs blended in copy mode share one target, begun at the first
    // glyph drawn, so each costs only its own rows; anything else drawn in
    // between ends it first.
    void beginGlyphs(COLORREF color) {
        m_batch = m_dc.state().rop2 == R2_COPYPEN;
        m_glyphColor = color;
    }
    void endGlyphs() {
        m_batch = false;
        if (!m_glyphs.valid())
            return;
        m_glyphs = PixelTarget{};
        m_dc.endDraw(m_touched);
    }

    Vec u() const { return m_u; }
    Vec v() const { return m_v; }

    // Coverage of `w` x `h` at device (x, y), drawn in `color` through the
    // ROP2 (or blended in copy mode), cropped to the clip rectangle.
    void paint(int x, int y, int w, int h, const uint8_t* mask, ptrdiff_t stride, COLORREF color,
               bool copy) {
        RECT box{x, y, x + w, y + h};
        if (m_clip && !IntersectRect(&box, &box, m_clip))
            return;
        if (box.right <= box.left || box.bottom <= box.top)
            return;
        const uint8_t* m = mask + ptrdiff_t(box.top - y) * stride + (box.left - x);
        int bw = box.right - box.left, bh = box.bottom - box.top;
        int rop = m_dc.state().rop2;
        if (copy || rop == R2_COPYPEN) {
            m_dc.blendCoverage(box.left, box.top, bw, bh, m, stride, color);
            return;
        }
        const RectRegion& clip = m_dc.deviceClip();
        PixelTarget t = m_dc.beginDraw();
        if (!t.valid())
            return;
        uint32_t pen = m_dc.devicePixel(color);
        RECT touched = forEachClipPiece(clip, box, [&](const RECT& a) {
            for (int py = a.top; py < a.bottom; ++py) {
                const uint8_t* row = m + ptrdiff_t(py - box.top) * stride;
                uint32_t* d = t.at(0, py);
                for (int px = a.left; px < a.right; ++px)
                    if (row[px - box.left] >= 128) {
                        uint32_t v = applyRop2(rop, pen, d[px]) & 0xFFFFFF;
                        d[px] = t.mono ? (v ? 0xFFFFFF : 0) : v;
                    }
            }
        });
        m_dc.endDraw(touched);
    }

    // Fills a band relative to the baseline origin `o`.
    void fillBand(Vec o, const Band& b, COLORREF color, bool copy) {
        Vec c[4] = {at(o, b.along0, b.up0), at(o, b.along1, b.up0), at(o, b.along1, b.up1),
                    at(o, b.along0, b.up1)};
        if (m_rf.angle == 0 || m_rf.angle == 1800) {
            RECT r{LONG(std::lround(std::min(c[0].x, c[2].x))),
                   LONG(std::lround(std::min(c[0].y, c[2].y))),
                   LONG(std::lround(std::max(c[0].x, c[2].x))),
                   LONG(std::lround(std::max(c[0].y, c[2].y)))};
            if (copy && m_dc.state().rop2 == R2_COPYPEN) {
                if (m_clip && !IntersectRect(&r, &r, m_clip))
                    return;
                m_dc.fillDeviceRect(r, color);
                return;
            }
            int w = r.right - r.left, h = r.bottom - r.top;
            if (w <= 0 || h <= 0)
                return;
            std::vector<uint8_t> mask(size_t(w) * h, 255);
            paint(r.left, r.top, w, h, mask.data(), w, color, copy);
            return;
        }
        // A rotated band: pixel centres inside the quadrilateral.
        auto [x0, y0, x1, y1] = extent(o, b);
        int left = int(std::floor(x0)), top = int(std::floor(y0));
        int w = int(std::ceil(x1)) - left, h = int(std::ceil(y1)) - top;
        if (w <= 0 || h <= 0 || double(w) * h > 64e6)
            return;
        std::vector<uint8_t> mask(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double px = left + x + 0.5 - o.x, py = top + y + 0.5 - o.y;
                double along = px * m_u.x + py * m_u.y, up = px * m_v.x + py * m_v.y;
                if (along >= b.along0 && along < b.along1 && up >= std::min(b.up0, b.up1) &&
                    up < std::max(b.up0, b.up1))
                    mask[size_t(y) * w + x] = 255;
            }
        paint(left, top, w, h, mask.data(), w, color, copy);
    }

    // Whether anything within `reach` device pixels of the band can land
    // inside the clip. A run far outside it is neither rasterized nor
    // painted, so text placed a billion pixels away costs nothing.
    bool mayShow(Vec o, const Band& b, double reach) {
        auto [x0, y0, x1, y1] = extent(o, b);
        return m_shows && x1 + reach >= m_visible.left && x0 - reach < m_visible.right &&
               y1 + reach >= m_visible.top && y0 - reach < m_visible.bottom;
    }
    // The same for a point (a glyph's pen position), without the corners.
    bool mayShow(Vec p, double reach) const {
        return m_shows && p.x + reach >= m_visible.left && p.x - reach < m_visible.right &&
               p.y + reach >= m_visible.top && p.y - reach < m_visible.bottom;
    }

    void glyph(Vec pen, char32_t ch, COLORREF color) {
        const GlyphImage* g = m_rf.instance->glyph(ch, m_rf.angle, m_aliased);
        if (!g || g->width <= 0 || g->height <= 0)
            return;
        int x = int(std::lround(pen.x)) + g->left, y = int(std::lround(pen.y)) - g->top;
        if (!m_batch || color != m_glyphColor) {
            paint(x, y, g->width, g->height, g->coverage.data(), g->width, color, false);
            return;
        }
        RECT box{x, y, x + g->width, y + g->height};
        if (m_clip && !IntersectRect(&box, &box, m_clip))
            return;
        if (box.right <= box.left || box.bottom <= box.top)
            return;
        if (!beginBatch())
            return;
        blendInto(box, g->coverage.data() + ptrdiff_t(box.top - y) * g->width + (box.left - x),
                  g->width);
    }

    // The shared target of the run's glyphs, begun at the first one drawn.
    bool beginBatch() {
        if (m_glyphs.valid())
            return true;
        m_glyphClip = &m_dc.deviceClip();
        m_glyphs = m_dc.beginDraw();
        if (!m_glyphs.valid()) {
            m_batch = false;
            return false;
        }
        m_glyphPixel = m_dc.devicePixel(m_glyphColor);
        m_touched = RECT{0, 0, 0, 0};
        return true;
    }

    // Blends coverage of `box` (rows `stride` apart) through the DC's clip.
    void blendInto(const RECT& box, const uint8_t* m, ptrdiff_t stride) {
        RECT drawn = DeviceContext::blendCoverageInto(m_glyphs, *m_glyphClip, box.left, box.top,
                                                      box.right - box.left, box.bottom - box.top,
                                                      m, stride, m_glyphPixel,
                                                      &runCache().blends());
        if (drawn.right > drawn.left && drawn.bottom > drawn.top)
            m_touched = m_touched.right > m_touched.left
                            ? RECT{std::min(m_touched.left, drawn.left),
                                   std::min(m_touched.top, drawn.top),
                                   std::max(m_touched.right, drawn.right),
                                   std::max(m_touched.bottom, drawn.bottom)}
                            : drawn;
    }

    // Draws an upright run copying the DC from its cached planes, made now if
    // need be; false when the run cannot be drawn that way (turned, another
    // ROP2, glyphs beyond `margin` of the cell band, or too large).
    bool cachedRun(Vec origin, const std::vector<TextUnit>& units, const std::vector<double>& pos,
                   const Band& cell, double margin) {
        if (!m_batch || m_rf.angle != 0 || units.empty() || units.size() > RunCache::kUnitLimit)
            return false;
        constexpr double kFar = 1 << 28;
        if (std::abs(origin.x) > kFar || std::abs(origin.y) > kFar)
            return false;
        // The run's end bounds the plane too: it is the last pen.
        RunCache& cache = runCache();
        std::string& key = cache.key();
        key.assign(sizeof(void*) + 1 + units.size() * 8 + 4, '\0');
        char* k = key.data();
        const FontInstance* id = m_rf.instance.get();
        std::memcpy(k, &id, sizeof id);
        k[sizeof id] = char(m_aliased);
        k += sizeof id + 1;
        for (size_t i = 0; i < units.size(); ++i, k += 8) {
            const uint32_t ch = uint32_t(units[i].ch);
            const double p = pos[i];
            if (std::abs(p) > kFar)
                return false;
            const int32_t pen = int32_t(p);
            std::memcpy(k, &ch, 4);
            std::memcpy(k + 4, &pen, 4);
        }
        if (std::abs(pos.back()) > kFar)
            return false;
        const int32_t end = int32_t(pos.back());
        std::memcpy(k, &end, 4);
        const RunImage* image = cache.find(key);
        if (!image) {
            // Relative to the origin: x along, y down from the baseline.
            RECT area{LONG(std::floor(std::min(cell.along0, cell.along1) - margin)),
                      LONG(std::floor(-std::max(cell.up0, cell.up1) - margin)),
                      LONG(std::ceil(std::max(cell.along0, cell.along1) + margin)),
                      LONG(std::ceil(-std::min(cell.up0, cell.up1) + margin))};
            RunImage made{m_rf.instance, {}};
            made.drawable = double(area.right - area.left) * (area.bottom - area.top) <=
                            double(RunCache::kPlaneLimit);
            if (made.drawable) {
                PlaneBuilder builder(cache.scratch(), area);
                for (size_t i = 0; i < units.size() && made.drawable; ++i) {
                    const GlyphImage* g = m_rf.instance->glyph(units[i].ch, 0, m_aliased);
                    if (!g || g->width <= 0 || g->height <= 0)
                        continue;
                    const LONG x = LONG(pos[i]) + g->left, y = -g->top;
                    made.drawable = builder.add(RECT{x, y, x + g->width, y + g->height},
                                                g->coverage.data(), made.planes);
                }
                builder.take(made.drawable ? &made.planes : nullptr);
            }
            if (!made.drawable)
                made.planes.clear();
            image = cache.add(key, std::move(made));
        }
        if (!image->drawable)
            return false;
        const LONG ox = LONG(origin.x), oy = LONG(origin.y);
        for (const RunPlane& plane : image->planes) {
            RECT at{plane.box.left + ox, plane.box.top + oy, plane.box.right + ox,
                    plane.box.bottom + oy};
            RECT box = at;
            if (m_clip && !IntersectRect(&box, &box, m_clip))
                continue;
            if (!IntersectRect(&box, &box, &m_visible) || !beginBatch())
                continue;
            const ptrdiff_t stride = at.right - at.left;
            blendInto(box, plane.coverage.data() + ptrdiff_t(box.top - at.top) * stride +
                               (box.left - at.left),
                      stride);
        }
        return true;
    }

    // The device box (left, top, right, bottom) of a band at `o`.
    std::array<double, 4> extent(Vec o, const Band& b) const {
        Vec c[4] = {at(o, b.along0, b.up0), at(o, b.along1, b.up0), at(o, b.along1, b.up1),
                    at(o, b.along0, b.up1)};
        std::array<double, 4> box{c[0].x, c[0].y, c[0].x, c[0].y};
        for (const Vec& p : c) {
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x);
            box[3] = std::max(box[3], p.y);
        }
        return box;
    }

    Vec at(Vec o, double along, double up) const {
        return Vec{o.x + m_u.x * along + m_v.x * up, o.y + m_u.y * along + m_v.y * up};
    }

private:
    DeviceContext& m_dc;
    const RealFont& m_rf;
    const RECT* m_clip;
    Vec m_u{1, 0}, m_v{0, -1};
    bool m_aliased = false;
    RECT m_visible{0, 0, 0, 0}; // the device clip's box within the run's clip
    bool m_shows = true;
    bool m_batch = false;
    COLORREF m_glyphColor = 0;
    PixelTarget m_glyphs;
    const RectRegion* m_glyphClip = nullptr;
    uint32_t m_glyphPixel = 0;
    RECT m_touched{0, 0, 0, 0};
};

RECT deviceRect(DeviceContext& dc, const RECT& r) {
    POINT a = dc.toDevice(POINT{r.left, r.top});
    POINT b = dc.toDevice(POINT{r.right, r.bottom});
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

} // namespace

} // namespace platform::gdi

using namespace platform::gdi;

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->textOut(x, y, options, rect, text, count, dx);
    if ((!text && count > 0) || count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(hdc, rf))
        return FALSE;
    DeviceContext& dc = *rf.dc;
    DcState& st = dc.state();

    RECT devRect{0, 0, 0, 0};
    if (rect)
        devRect = deviceRect(dc, *rect);
    if (rect && (options & ETO_OPAQUE))
        dc.fillDeviceRect(devRect, st.bkColor);
    const RECT* clip = rect && (options & ETO_CLIPPED) ? &devRect : nullptr;

    RunCache& cache = runCache();
    std::vector<TextUnit>& units = cache.units();
    decodeTextInto(std::string_view(text ? text : "", count), rf.font->m_choice.symbols, units);

    // Pen offsets along the baseline, in device pixels. lpDx positions are
    // converted as running sums so that rounding does not accumulate.
    std::vector<double>& pos = cache.pens();
    pos.assign(units.size() + 1, 0.0);
    if (dx) {
        long logical = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            for (int b = 0; b < units[i].bytes; ++b)
                logical += dx[units[i].byte + b];
            pos[i + 1] = std::lround(logical * rf.sx);
        }
    } else {
        int extra = rf.extraDevice();
        for (size_t i = 0; i < units.size(); ++i)
            pos[i + 1] = pos[i] + rf.instance->advance(units[i].ch) + extra;
    }
    double width = pos.back();

    UINT align = st.textAlign;
    bool updateCP = align & TA_UPDATECP;
    double rx = updateCP ? st.currentPos.x : x, ry = updateCP ? st.currentPos.y : y;
    dc.toDevice(rx, ry);

    RunPainter painter(dc, rf, clip);
    Vec u = painter.u();
    const DeviceMetrics& m = rf.instance->metrics();
    double shift = 0;
    switch (align & TA_CENTER) {
    case TA_RIGHT:
        shift = -width;
        break;
    case TA_CENTER:
        shift = -std::round(width / 2);
        break;
    default:
        break;
    }
    double up = 0; // from the reference point to the baseline, along v
    switch (align & TA_BASELINE) {
    case TA_BASELINE:
        break;
    case TA_BOTTOM:
        up = m.descent;
        break;
    default:
        up = -m.ascent;
        break;
    }
    Vec origin = painter.at(Vec{rx, ry}, shift, up);
    if (rf.angle == 0) {
        origin.x = std::round(origin.x);
        origin.y = std::round(origin.y);
    }

    // How far ink may stray from the run's cell band, or a glyph's from its
    // pen point, at any angle: overhangs and bearings stay within a cell.
    const double reach = double(m.height) + m.maxCharWidth + 2;
    const Band cell{0, width, double(-m.descent), double(m.ascent)};
    if (!units.empty() && painter.mayShow(origin, cell, reach)) {
        if (st.bkMode == OPAQUE)
            painter.fillBand(origin, cell, st.bkColor, true);
        painter.beginGlyphs(st.textColor);
        if (!painter.cachedRun(origin, units, pos, cell, reach))
            for (size_t i = 0; i < units.size(); ++i) {
                Vec pen = painter.at(origin, pos[i], 0);
                if (painter.mayShow(pen, reach))
                    painter.glyph(pen, units[i].ch, st.textColor);
            }
        painter.endGlyphs();
        const LOGFONTA& lf = rf.font->m_log;
        if (lf.lfUnderline) {
            double top = -(m.underlinePosition - m.underlineThickness / 2.0);
            painter.fillBand(origin, Band{0, width, top - m.underlineThickness, top}, st.textColor,
                             false);
        }
        if (lf.lfStrikeOut)
            painter.fillBand(origin,
                             Band{0, width, double(m.strikeoutPosition - m.strikeoutThickness),
                                  double(m.strikeoutPosition)},
                             st.textColor, false);
    }

    if (updateCP) {
        double along = (align & TA_CENTER) == TA_RIGHT    ? -width
                       : (align & TA_CENTER) == TA_CENTER ? 0
                                                          : width;
        double cx = rx + u.x * along, cy = ry + u.y * along;
        dc.toLogical(cx, cy);
        st.currentPos = POINT{LONG(std::lround(cx)), LONG(std::lround(cy))};
    }
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}
