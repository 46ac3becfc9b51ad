// Layered fills; see layered_fill.h.
#include "platform/gdi/layered_fill.h"

#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::gdi {

namespace {

// A clip larger than this (a printer's page) is not worth a buffer that
// stays allocated: its figures are drawn one by one.
constexpr size_t kMaxLayerPixels = size_t(1) << 22;

// One DC collects at a time; its buffers stay for the next one.
struct Layers {
    const DeviceContext* dc = nullptr;
    bool painting = false;
    bool ready = false;             // the buffer matches `clip`
    bool tooLarge = false;          // the clip's box exceeds kMaxLayerPixels
    std::vector<RECT> clip;         // the clip the layers were collected in
    RECT box{0, 0, 0, 0};           // its box: the buffer's extent
    int width = 0;
    std::vector<uint16_t> index;    // per pixel of the box: 0 or the last layer
    std::vector<std::pair<int, int>> extent; // per row: the columns reached
    std::vector<uint32_t> colours;  // per layer; entry 0 unused
};

Layers& layers() {
    static thread_local Layers l;
    return l;
}

bool sameClip(const Layers& l, std::span<const RECT> now) {
    return now.size() == l.clip.size() &&
           (now.empty() || std::memcmp(now.data(), l.clip.data(), now.size_bytes()) == 0);
}

// The buffer for the DC's present clip, empty.
void prepare(Layers& l, DeviceContext& dc) {
    std::span<const RECT> now = dc.deviceClipRects();
    l.clip.assign(now.begin(), now.end());
    l.box = dc.deviceClip().box();
    if (l.box.right <= l.box.left || l.box.bottom <= l.box.top)
        l.box = RECT{0, 0, 0, 0};
    l.width = l.box.right - l.box.left;
    l.tooLarge = size_t(l.width) * size_t(l.box.bottom - l.box.top) > kMaxLayerPixels;
    if (l.tooLarge)
        l.box = RECT{0, 0, 0, 0};
    l.width = l.box.right - l.box.left;
    l.index.assign(size_t(l.width) * size_t(l.box.bottom - l.box.top), 0);
    l.extent.assign(size_t(l.box.bottom - l.box.top), {int(l.box.right), int(l.box.left)});
    l.colours.assign(1, 0);
    l.ready = true;
}

// The layer a new figure on dc gets in `color`, the buffer made ready for
// it; 0 when the figure is to be drawn directly.
uint16_t nextLayer(Layers& l, DeviceContext& dc, uint32_t color) {
    if (l.dc != &dc || l.painting)
        return 0;
    if (l.ready && (!sameClip(l, dc.deviceClipRects()) || l.colours.size() > 0xFFFF)) {
        flushLayers(dc);
        l.ready = false;
    }
    if (!l.ready)
        prepare(l, dc);
    if (l.tooLarge)
        return 0;
    l.colours.push_back(color);
    return uint16_t(l.colours.size() - 1);
}

void cover(Layers& l, int y, int x0, int x1, uint16_t layer) {
    if (y < l.box.top || y >= l.box.bottom)
        return;
    x0 = std::max<int>(x0, l.box.left);
    x1 = std::min<int>(x1, l.box.right);
    if (x0 >= x1)
        return;
    size_t row = size_t(y - l.box.top);
    uint16_t* p = &l.index[row * size_t(l.width)];
    std::fill(p + (x0 - l.box.left), p + (x1 - l.box.left), layer);
    auto& e = l.extent[row];
    e.first = std::min(e.first, x0);
    e.second = std::max(e.second, x1);
}

} // namespace

bool layersCollecting(const DeviceContext& dc) {
    const Layers& l = layers();
    return l.dc == &dc && !l.painting;
}

bool collectLayerPolygons(DeviceContext& dc, std::span<const PointF> points,
                          std::span<const int> counts, int fillMode, uint32_t color) {
    Layers& l = layers();
    const uint16_t layer = nextLayer(l, dc, color);
    if (!layer)
        return false;
    scanPolygons(points, counts, fillMode, l.box.top, l.box.bottom,
                 [&l, layer](int y, int x0, int x1) { cover(l, y, x0, x1, layer); });
    return true;
}

bool collectLayerRect(DeviceContext& dc, const RECT& r, uint32_t color) {
    Layers& l = layers();
    const uint16_t layer = nextLayer(l, dc, color);
    if (!layer)
        return false;
    int top = std::max<int>(r.top, l.box.top), bottom = std::min<int>(r.bottom, l.box.bottom);
    for (int y = top; y < bottom; ++y)
        cover(l, y, r.left, r.right, layer);
    return true;
}

void flushLayers(DeviceContext& dc) {
    Layers& l = layers();
    if (l.dc != &dc || l.painting || !l.ready || l.colours.size() <= 1)
        return;
    l.painting = true;
    PixelTarget t = dc.beginDraw();
    RECT touched{0, 0, 0, 0};
    if (t.valid()) {
        const uint32_t* colours = l.colours.data();
        for (const RECT& c : l.clip) {
            RECT a = clipPiece(c, l.box);
            for (int y = a.top; y < a.bottom; ++y) {
                auto [e0, e1] = l.extent[size_t(y - l.box.top)];
                int x0 = std::max<int>(a.left, e0), x1 = std::min<int>(a.right, e1);
                if (x0 >= x1)
                    continue;
                RECT piece{x0, y, x1, y + 1};
                UnionRect(&touched, &touched, &piece);
                const uint16_t* src = &l.index[size_t(y - l.box.top) * size_t(l.width)] - l.box.left;
                uint32_t* d = t.at(0, y);
                for (int x = x0; x < x1; ++x)
                    if (uint16_t k = src[x])
                        d[x] = colours[k];
            }
        }
    }
    dc.endDraw(touched);
    // Empty again, touching only the rows' reached columns.
    for (size_t row = 0; row < l.extent.size(); ++row) {
        auto& [e0, e1] = l.extent[row];
        if (e0 < e1) {
            uint16_t* p = &l.index[row * size_t(l.width)];
            std::fill(p + (e0 - l.box.left), p + (e1 - l.box.left), uint16_t(0));
        }
        e0 = l.box.right;
        e1 = l.box.left;
    }
    l.colours.assign(1, 0);
    l.painting = false;
}

void forgetLayers(const DeviceContext& dc) {
    Layers& l = layers();
    if (l.dc == &dc) {
        l.dc = nullptr;
        l.ready = false;
    }
}

} // namespace platform::gdi

using namespace platform::gdi;

BOOL PlatBeginLayers(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int tech = GetDeviceCaps(hdc, TECHNOLOGY);
    if (dc->kind() == DcKind::Info || (tech != DT_RASDISPLAY && tech != DT_RASPRINTER))
        return FALSE;
    Layers& l = layers();
    if (l.dc && l.dc != dc) {
        // One DC at a time: the other paints what it holds and stops.
        flushLayers(*const_cast<DeviceContext*>(l.dc));
        l.dc = nullptr;
    }
    if (l.dc == dc)
        return TRUE;
    l.dc = dc;
    l.ready = false;
    return TRUE;
}

BOOL PlatEndLayers(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    Layers& l = layers();
    if (!dc || l.dc != dc)
        return FALSE;
    flushLayers(*dc);
    l.dc = nullptr;
    l.ready = false;
    return TRUE;
}
