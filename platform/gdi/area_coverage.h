// Exact-area scan conversion for smooth edges.
//
// A shape's edges add, for each pixel cell they cross, the signed area
// they leave to their right in that cell and the cover they carry to the
// cells beyond: a row's running sum then holds each pixel's winding
// integrated over its area. One sweep per shape turns that into coverage
// under the fill rule and merges it into a layer by union (the larger
// coverage), so pieces of one stroke that overlap never darken twice.
//
// Two layers, fill and pen, each row of them runs of one coverage: the
// inside of a shape stays one run however wide. Painting puts the pen over
// the fill.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform::gdi {

class AreaMask {
public:
    // Pixels [x0, x1) of a row (device units) at coverage 1-255.
    struct Run {
        int x0, x1;
        uint8_t cover;
    };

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
    // (LayerFill or LayerPen) and starts the next shape. The first shape
    // of a mask is resolved only when something reads it: painted before,
    // it goes straight from its sums into the pixels, and the mask is
    // spent then.
    void commit(uint8_t layer, int fillMode);

    // The fill was built to leave out what the pen covers (a shape's fill
    // inside its outline's ring): the two lie side by side in each pixel.
    // Otherwise the pen lies over the fill as if painted after it.
    void setFillBesidePen() { m_besidePen = true; }
    bool fillBesidePen() const { return m_besidePen; }

    // Coverage 0-255 of pixel (x, y) in a layer.
    uint8_t fill(int x, int y) const { return coverAt(fillRuns(y), x); }
    uint8_t pen(int x, int y) const { return coverAt(penRuns(y), x); }
    // A layer's runs of row y, left to right, apart.
    std::span<const Run> fillRuns(int y) const { return runs(LayerFill, y); }
    std::span<const Run> penRuns(int y) const { return runs(LayerPen, y); }
    // Columns [first, last) of row y that any layer reached.
    std::pair<int, int> rowExtent(int y) const {
        settle();
        const Row& r = m_s->rows[size_t(y - m_box.top)];
        return {r.e0, r.e1};
    }

private:
    struct Row {
        int d0, d1;                // cells the shape's edges reached
        int e0, e1;                // extent, device columns
        uint32_t begin[2], end[2]; // runs of each layer in its pool
    };
    // Runs written through a pointer: a row reserves room for as many as
    // it has cells and keeps those it wrote, with no check per run.
    class RunList {
    public:
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        Run* data() { return m_data.get(); }
        const Run* data() const { return m_data.get(); }
        Run* begin() { return data(); }
        Run* end() { return data() + m_size; }
        const Run* begin() const { return data(); }
        const Run* end() const { return data() + m_size; }
        const Run& operator[](size_t i) const { return m_data[i]; }
        Run& back() { return m_data[m_size - 1]; }
        const Run& back() const { return m_data[m_size - 1]; }
        const Run& front() const { return m_data[0]; }
        void clear() { m_size = 0; }
        // Room for n more runs past the end; setEnd keeps those written.
        Run* reserve(size_t n) {
            if (m_size + n > m_capacity)
                grow(m_size + n);
            return end();
        }
        void setEnd(const Run* e) { m_size = size_t(e - data()); }
        void push_back(const Run& r) { *reserve(1) = r, ++m_size; }
        void append(const Run* first, const Run* last) {
            Run* to = reserve(size_t(last - first));
            std::copy(first, last, to);
            m_size += size_t(last - first);
        }

    private:
        void grow(size_t need);
        std::unique_ptr<Run[]> m_data;
        size_t m_size = 0, m_capacity = 0;
    };
    // Kept between masks: the accumulator stays all zero, only what a
    // figure reached is cleared.
    struct Storage {
        std::vector<double> acc;       // (width + 2) cells a row
        std::vector<uint64_t> reached; // a bit per cell an edge reached
        std::vector<Row> rows;
        RunList pool[2]; // fill, pen
        RunList fresh, merged;
        bool busy = false;
    };
    static Storage& spare();
    static uint8_t coverAt(std::span<const Run> runs, int x);
    std::span<const Run> runs(uint8_t layer, int y) const {
        settle();
        const int k = layer == LayerPen;
        const Row& r = m_s->rows[size_t(y - m_box.top)];
        return {m_s->pool[k].data() + r.begin[k], r.end[k] - r.begin[k]};
    }
    // Where a shape's runs of a row go for layer k (from `first`): straight
    // into the pool while the layer holds none there. endRow makes them the
    // row's, by union with what it held.
    RunList& beginRow(int k, int row, size_t& first);
    void endRow(int k, int row, size_t first);
    void mergeRow(int k, Row& r);
    // What a piece of an edge inside one row adds to.
    struct Cells {
        double* a; // the row's accumulator
        Row* row;
        uint64_t* bits; // the row's reached bits
        int width;      // of the box, kept here where stores to the row cannot reach it
    };
    // Where a run of edges adds, read once for all of them.
    struct Frame;
    void boxEdge(Frame& f, double x0, double y0, double x1, double y1, double nf);
    // Edges between consecutive points of pts, back to the first if
    // closed; backwards takes the points after the first last to first.
    // Each point is mapped into the box once.
    void edges(const PointF* pts, size_t n, bool closed, bool backwards);
    void rowPiece(Cells& cells, double x0, double y0, double x1, double y1);
    void rowPieceAcross(Cells cells, double x0, double y0, double x1, double y1);
    void columnPieces(Cells& cells, double x0, double y0, double slope, double xa, double ya,
                      double xb, double yb);
    int cellSum(Cells& cells, double x0, double y0, double x1, double y1);
    void cellPiece(Cells& cells, double x0, double y0, double x1, double y1);
    void reachedPair(Cells& cells, int c);
    void reachedSpan(Cells& cells, int first, int last);
    // Turns the sums of the rows reached into runs, left to right, each
    // handed to the sink (see PoolSink).
    template <bool Alternate, class Sink> void resolveRows(Sink sink);
    void resolveInto(int k, bool alternate);
    struct PoolSink;  // the runs into a layer
    template <bool Whole, bool Pen> struct PixelSink; // the runs painted, of one layer
    // A shape committed into an empty mask waits here until it is read
    // or painted: runs a painter reads back cost more than the painting.
    // Reading resolves it; the mask only looks unchanged.
    void settle() const {
        if (m_pending >= 0)
            const_cast<AreaMask*>(this)->resolvePending();
    }
    void resolvePending();
    friend void paintAreaCoverage(DeviceContext& dc, const AreaMask& mask,
                                  const BrushPaint& brush, const PenPaint& pen);
    void clearReached(int row, int first, int last);

    RECT m_box{0, 0, 0, 0};
    double m_unit = 1;
    bool m_besidePen = false;
    int m_width = 0;
    size_t m_words = 0;                    // of reached a row
    int m_dirtyTop = 0, m_dirtyBottom = 0; // rows the shape being built reached
    int m_pending = -1;                    // layer of a shape committed, not resolved
    bool m_pendingAlternate = false;
    Storage* m_s = nullptr;
    std::unique_ptr<Storage> m_own; // when another mask holds the spare
};

// Paints the mask through the DC's clip in copy mode: the pen over the
// fill, both over what the pixels held, each in its coverage.
void paintAreaCoverage(DeviceContext& dc, const AreaMask& mask, const BrushPaint& brush,
                       const PenPaint& pen);

} // namespace platform::gdi
