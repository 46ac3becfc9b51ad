// Exact-area scan conversion for smooth edges.
//
// A shape's edges add, for each pixel cell they cross, the signed area
// they leave to their right in that cell and the cover they carry to the
// cells beyond: a row's running sum then holds each pixel's winding
// integrated over its area. One sweep per shape turns that into coverage
// under the fill rule and merges it into a layer by union (the larger
// coverage), so pieces of one stroke that overlap never darken twice.
//
// Two layers, fill and pen, each a byte of coverage per pixel; painting
// puts the pen over the fill.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/rasterizer.h"

#include <span>
#include <utility>
#include <vector>

namespace platform::gdi {

class AreaMask {
public:
    // `box` in device pixels; points arrive in units of `unit` pixels.
    AreaMask(const RECT& box, double unit);
    ~AreaMask();
    AreaMask(const AreaMask&) = delete;
    AreaMask& operator=(const AreaMask&) = delete;
    const RECT& box() const { return m_box; }
    bool empty() const { return m_box.right <= m_box.left || m_box.bottom <= m_box.top; }

    // Edges of the shape being built.
    void edge(PointF a, PointF b);
    // A closed ring.
    void ring(std::span<const PointF> pts);
    // A closed ring turned so that its inside winds `winding` (+1 or -1):
    // pieces of one stroke, filled non-zero, then make their union, and
    // the overlap of two pieces taken away once counts them once.
    void positiveRing(std::span<const PointF> pts, int winding = 1);
    // An upright rectangle (in units of `unit`) merged into `layer` as a
    // shape of its own, its coverage the product of its rows' and columns'
    // shares: the shape's edges cost nothing then.
    void rect(double l, double t, double r, double b, uint8_t layer);
    // Resolves the shape's edges under ALTERNATE or WINDING into `layer`
    // (LayerFill or LayerPen) and starts the next shape.
    void commit(uint8_t layer, int fillMode);

    // The fill was built to leave out what the pen covers (a shape's fill
    // inside its outline's ring): the two lie side by side in each pixel.
    // Otherwise the pen lies over the fill as if painted after it.
    void setFillBesidePen() { m_besidePen = true; }
    bool fillBesidePen() const { return m_besidePen; }

    // Coverage 0-255 of pixel (x, y) in a layer.
    uint8_t fill(int x, int y) const { return m_fill[index(x, y)]; }
    uint8_t pen(int x, int y) const { return m_pen[index(x, y)]; }
    const uint8_t* fillRow(int y) const { return &m_fill[index(m_box.left, y)]; }
    const uint8_t* penRow(int y) const { return &m_pen[index(m_box.left, y)]; }
    // Columns [first, last) of row y that any layer reached.
    std::pair<int, int> rowExtent(int y) const { return m_extent[size_t(y - m_box.top)]; }

private:
    size_t index(int x, int y) const {
        return size_t(y - m_box.top) * size_t(m_width) + size_t(x - m_box.left);
    }
    void rowPiece(int row, double x0, double y0, double x1, double y1);
    void cellPiece(int row, double x0, double y0, double x1, double y1);
    int nextReached(int row, int from, int last) const;
    void clearReached(int row, int first, int last);

    RECT m_box{0, 0, 0, 0};
    double m_unit = 1;
    bool m_besidePen = false;
    int m_width = 0;
    // Storage kept all zero between shapes and masks (see ~AreaMask).
    struct Storage {
        std::vector<double> acc; // (width + 2) cells a row
        std::vector<uint64_t> reached; // a bit per cell an edge reached
        std::vector<uint8_t> fill, pen;
    };
    static Storage& spare();
    Storage m_s;
    std::vector<double>& m_acc = m_s.acc;
    std::vector<uint64_t>& m_reached = m_s.reached;
    size_t m_words = 0; // of m_reached a row
    std::vector<uint8_t>& m_fill = m_s.fill;
    std::vector<uint8_t>& m_pen = m_s.pen;
    std::vector<std::pair<int, int>> m_dirty; // cells of each row the shape reached
    std::vector<std::pair<int, int>> m_extent;
};

// Paints the mask through the DC's clip in copy mode: the pen over the
// fill, both over what the pixels held, each in its coverage.
void paintAreaCoverage(DeviceContext& dc, const AreaMask& mask, const BrushPaint& brush,
                       const PenPaint& pen);

} // namespace platform::gdi
