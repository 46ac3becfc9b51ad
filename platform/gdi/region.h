// Regions: sets of device pixels kept as y-x banded rectangles.
//
// RectRegion is the value type every clip and region computation uses (a
// copyable owner of a cairo_region_t, whose bands are disjoint rectangles);
// Region is the GDI object that carries one. A region of one rectangle a
// band (a rectangle, a shape's outline, their intersections) keeps its
// bands itself until an operation needs the cairo region: a shape's clip
// is made and selected for every fill.
#pragma once

#include "platform/gdi/gdi_object.h"

#include <cairo.h>

#include <span>
#include <vector>

namespace platform::gdi {

// Regions made from polygons and paths keep the rows within this many of
// the origin: far past any surface, yet a shape from a file with far-off
// points cannot ask for a row per unit it spans.
inline constexpr int kRegionRows = 1 << 14;

class RectRegion {
public:
    RectRegion();
    explicit RectRegion(const RECT& r);
    RectRegion(const RectRegion& other);
    RectRegion(RectRegion&& other) noexcept;
    RectRegion& operator=(const RectRegion& other);
    RectRegion& operator=(RectRegion&& other) noexcept;
    ~RectRegion();

    // Pixels inside a polygon set under the fill rule (pixel centres).
    static RectRegion fromPolygons(std::span<const POINT> points, std::span<const int> counts,
                                   int fillMode);
    // Adds horizontal spans [x0, x1) on row y, gathered row by row.
    static RectRegion fromSpans(std::span<const int> spans); // y, x0, x1 triples

    bool empty() const;
    RECT box() const;
    int complexity() const; // NULLREGION, SIMPLEREGION or COMPLEXREGION
    int rectCount() const;
    RECT rect(int i) const;
    bool contains(int x, int y) const;
    bool overlaps(const RECT& r) const;
    bool equals(const RectRegion& other) const;

    void intersect(const RectRegion& other);
    void intersect(const RECT& r);
    void unite(const RectRegion& other);
    void unite(const RECT& r);
    void subtract(const RectRegion& other);
    void subtract(const RECT& r);
    void xorWith(const RectRegion& other);
    // Combines by an RGN_AND/OR/XOR/DIFF mode; false for any other mode.
    bool combine(const RectRegion& other, int mode);
    void translate(int dx, int dy);
    void clear();

    // The cairo region (made now if the bands were kept here).
    cairo_region_t* raw() { return cairoRegion(); }

private:
    // The region of rectangles banded as cairo keeps them.
    static RectRegion ofRects(std::span<const cairo_rectangle_int_t> rects);
    cairo_region_t* cairoRegion();
    // o's cairo region, made in `held` when o keeps its bands.
    static cairo_region_t* cairoOf(const RectRegion& o, RectRegion& held);
    bool ownBands() const { return m_region == nullptr; }
    void intersectBands(std::span<const RECT> other);

    // Null while m_bands holds the region: top to bottom, one rectangle a
    // band, bands of equal spans that touch joined, as cairo would band
    // the same pixels.
    cairo_region_t* m_region = nullptr;
    std::vector<RECT> m_bands;
};

class Region : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Region;
    Region() : GdiObject(Kind) {}
    explicit Region(RectRegion r) : GdiObject(Kind), m_rgn(std::move(r)) {}
    int describe(int, void*) const override { return 0; }

    RectRegion m_rgn;
};

} // namespace platform::gdi
