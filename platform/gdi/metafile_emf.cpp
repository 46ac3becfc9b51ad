// Enhanced-metafile handles, their player and the conversions between the
// two formats.
//
// The player keeps the picture's own mapping and turns every coordinate
// into the target DC's logical units itself (picture logical -> picture
// device -> the target rectangle), so the picture's mapping records never
// touch the target's mapping. Records are checked against the bits and
// skipped by size when unknown.
#include "platform/gdi/device_context.h"
#include "platform/gdi/metafile_store.h"
#include "platform/win32/gdi_metafile.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gdi {

namespace {

// The picture's mapping state as its records set it, starting as the identity. Extents must stay
// nonzero, which the record handlers see to. The world transform keeps no rotation or shear, so
// each axis can be mapped on its own.
struct Mapping {
    int mode = MM_TEXT;
    POINT wOrg{0, 0};
    SIZE wExt{1, 1};
    POINT vOrg{0, 0};
    SIZE vExt{1, 1};
    double m11 = 1, m22 = 1, dx = 0, dy = 0; // world transform (scale and move)
};

// State of one running play. playEmf keeps it on its stack and playRecord reads and updates it, so
// mapping set by one record holds for those after it.
struct EmfPlay {
    HDC dc = nullptr;
    Mapping map;
    std::vector<Mapping> saved;
    // Counts the SaveDC calls made by records and moves in step with the size of saved.
    // EMR_RESTOREDC is held to it, so a picture can't pop the level playEmf saved for itself.
    int saves = 0;
    // Picture device units -> target logical units.
    double ox = 0, oy = 0, sx = 1, sy = 1, fx = 0, fy = 0;
    // 96 dots per inch, used until placeInto works out the density from the header.
    double devPerMmX = 96 / 25.4, devPerMmY = 96 / 25.4;
    // The clip the target had when the play began, or null if it had none. playEmf owns the region
    // and deletes it.
    HRGN startClip = nullptr;
    // They may still be selected in the DC while the play runs, so playEmf deletes them only after
    // it has restored the DC.
    std::vector<HGDIOBJ> realized; // scaled pens and fonts made for selection
};
// Plays running on this thread, innermost last. playEmf pushes and pops its own, so a
// PlayEnhMetaFileRecord call made from an enumeration callback finds the mapping reached so far.
thread_local std::vector<EmfPlay*> t_plays;

EmfPlay* playOf(HDC dc) {
    // Newest first, so that with nested plays on one DC the inner one is found.
    for (auto it = t_plays.rbegin(); it != t_plays.rend(); ++it)
        if ((*it)->dc == dc)
            return *it;
    return nullptr;
}

// Picture logical units -> picture device units, per axis scale.
void scales(const EmfPlay& p, double& kx, double& ky) {
    const Mapping& m = p.map;
    switch (m.mode) {
    case MM_LOMETRIC:
        kx = p.devPerMmX / 10, ky = -p.devPerMmY / 10;
        return;
    case MM_HIMETRIC:
        kx = p.devPerMmX / 100, ky = -p.devPerMmY / 100;
        return;
    case MM_LOENGLISH:
        kx = p.devPerMmX * 0.254, ky = -p.devPerMmY * 0.254;
        return;
    case MM_HIENGLISH:
        kx = p.devPerMmX * 0.0254, ky = -p.devPerMmY * 0.0254;
        return;
    case MM_TWIPS:
        kx = p.devPerMmX * 25.4 / 1440, ky = -p.devPerMmY * 25.4 / 1440;
        return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        // Zero window extents fall back to scale 1 instead of dividing by zero.
        kx = m.wExt.cx ? double(m.vExt.cx) / m.wExt.cx : 1;
        ky = m.wExt.cy ? double(m.vExt.cy) / m.wExt.cy : 1;
        if (m.mode == MM_ISOTROPIC) {
            // Both axes take the smaller magnitude but keep their own signs: scales of 4 and -2
            // become 2 and -2.
            double k = std::min(std::fabs(kx), std::fabs(ky));
            kx = std::copysign(k, kx);
            ky = std::copysign(k, ky);
        }
        return;
    default:
        kx = ky = 1;
    }
}

// World transform first, then window to viewport, then frame to target rectangle. The result is
// rounded once at the end, so no step adds an error of its own. Clamping before lround keeps the
// value within a 32-bit LONG.
POINT toTarget(const EmfPlay& p, double x, double y) {
    double wx = x * p.map.m11 + p.map.dx, wy = y * p.map.m22 + p.map.dy;
    double kx, ky;
    scales(p, kx, ky);
    double devx = (wx - p.map.wOrg.x) * kx + p.map.vOrg.x;
    double devy = (wy - p.map.wOrg.y) * ky + p.map.vOrg.y;
    double tx = p.ox + (devx - p.fx) * p.sx, ty = p.oy + (devy - p.fy) * p.sy;
    return POINT{LONG(std::lround(std::clamp(tx, -1e9, 1e9))),
                 LONG(std::lround(std::clamp(ty, -1e9, 1e9)))};
}

// The last step of toTarget alone, for data already in the picture's device units, such as region
// rectangles. Window, viewport and world transform don't apply to it.
POINT deviceToTarget(const EmfPlay& p, double x, double y) {
    return POINT{LONG(std::lround(std::clamp(p.ox + (x - p.fx) * p.sx, -1e9, 1e9))),
                 LONG(std::lround(std::clamp(p.oy + (y - p.fy) * p.sy, -1e9, 1e9)))};
}

// A length in target units, kept to what drawing calls take.
LONG units(double v) {
    return LONG(std::lround(std::clamp(v, -1e7, 1e7)));
}

// Origins and moves drop out of a length, so only the scales are multiplied. The result has no
// sign, even on a flipped axis; a caller that needs the sign puts it back.
double lengthX(const EmfPlay& p, double v) {
    double kx, ky;
    scales(p, kx, ky);
    return std::fabs(v * p.map.m11 * kx * p.sx);
}
double lengthY(const EmfPlay& p, double v) {
    double kx, ky;
    scales(p, kx, ky);
    return std::fabs(v * p.map.m22 * ky * p.sy);
}

// A corner plus a size from a record, saturating rather than wrapping.
LONG farCorner(LONG at, LONG size) {
    // The sum is made in 64 bits: 2147483000 + 1000 stops at 2147483647 instead of turning
    // negative.
    return LONG(std::clamp<int64_t>(int64_t(at) + size, INT32_MIN, INT32_MAX));
}

// The corners are not sorted. A flipped axis gives top below bottom, and callers that need an
// ordered rectangle sort it themselves.
RECT rectToTarget(const EmfPlay& p, LONG l, LONG t, LONG r, LONG b) {
    POINT a = toTarget(p, l, t), c = toTarget(p, r, b);
    return RECT{a.x, a.y, c.x, c.y};
}

// Applies a clip change from the picture without letting it reach outside the clip the target
// began with. A null region means a reset to that first clip. The region stays the caller's to
// delete.
void narrowedClip(EmfPlay& p, HRGN rgn, int mode) {
    if (!rgn) {
        SelectClipRgn(p.dc, p.startClip);
        return;
    }
    // The picture's mode comes first and the starting clip is intersected afterwards, because
    // RGN_COPY or RGN_OR could otherwise widen the clip past it.
    ExtSelectClipRgn(p.dc, rgn, mode);
    if (p.startClip)
        ExtSelectClipRgn(p.dc, p.startClip, RGN_AND);
}

// Region data (device units of the picture) as a region of the target's
// device units.
HRGN regionFromData(EmfPlay& p, const uint8_t* d, size_t n) {
    if (n < 32)
        return nullptr;
    uint32_t count = ru32(d + 8);
    // Dividing the room left avoids a product that could overflow. With n = 64 there is room for
    // (64 - 32) / 16 = 2 rectangles.
    if (count > (n - 32) / 16)
        return nullptr;
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = d + 32 + 16 * i;
        POINT pts[2] = {deviceToTarget(p, rd32(r), rd32(r + 4)),
                        deviceToTarget(p, rd32(r + 8), rd32(r + 12))};
        // deviceToTarget gives logical units of the target, but regions are held in device units,
        // so the DC's own mapping is applied as well.
        LPtoDP(p.dc, pts, 2);
        // Either mapping may flip an axis, so the corners are sorted before they become a region.
        HRGN one = CreateRectRgn(std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
                                 std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y));
        CombineRgn(rgn, rgn, one, RGN_OR);
        DeleteObject(one);
    }
    return rgn;
}

// Turns a record's object number into a handle. With the high bit set the rest is a stock object
// number, otherwise it is a table index. Index 0 is never handed out, and null is returned for a
// number that fits neither.
HGDIOBJ slot(HANDLETABLE* t, UINT n, uint32_t ih) {
    if (ih & 0x80000000u)
        return (ih & 0x7FFFFFFF) <= DC_PEN ? GetStockObject(int(ih & 0x7FFFFFFF)) : nullptr;
    return ih > 0 && ih < n ? t->objectHandle[ih] : nullptr;
}

// Takes ownership of o. If the index can't be used the object is deleted at once, and an object
// already in the slot is deleted before it is replaced, so no handle is lost.
void put(HANDLETABLE* t, UINT n, uint32_t ih, HGDIOBJ o) {
    if (ih == 0 || ih >= n || (ih & 0x80000000u)) {
        DeleteObject(o);
        return;
    }
    if (t->objectHandle[ih])
        DeleteObject(t->objectHandle[ih]);
    t->objectHandle[ih] = o;
}

// Reads 16-bit pairs of 4 bytes or 32-bit pairs of 8 and maps each one. There is no length check
// here: the caller must have held count against the record size.
std::vector<POINT> points(EmfPlay& p, const uint8_t* d, size_t count, bool small) {
    std::vector<POINT> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = small ? toTarget(p, rd16(d + 4 * i), rd16(d + 4 * i + 2))
                       : toTarget(p, rd32(d + 8 * i), rd32(d + 8 * i + 4));
    return out;
}

// Pens and fonts stay unscaled in the table and are copied at the current scale when selected,
// because the picture may change its mapping between creating and selecting them. Selecting one
// again after such a change makes a new copy.
void selectScaled(EmfPlay& p, HGDIOBJ o) {
    DWORD type = GetObjectType(o);
    HGDIOBJ made = nullptr;
    if (type == OBJ_PEN) {
        LOGPEN lp;
        if (GetObjectA(o, sizeof lp, &lp)) {
            // A pen has a single width, taken from the x scale: width 3 at scale 2 becomes 6. Zero
            // stays zero, which GDI draws as a one-pixel line.
            lp.lopnWidth.x = units(lengthX(p, lp.lopnWidth.x));
            made = CreatePenIndirect(&lp);
        }
    } else if (type == OBJ_FONT) {
        LOGFONTA lf;
        if (GetObjectA(o, sizeof lf, &lf)) {
            // lengthY drops the sign, so it is put back. A negative height asks for a character
            // height and a positive one for a cell height, and losing it would change the text
            // size.
            lf.lfHeight = (lf.lfHeight < 0 ? -1 : 1) * units(lengthY(p, lf.lfHeight));
            lf.lfWidth = units(lengthX(p, lf.lfWidth));
            made = CreateFontIndirectA(&lf);
        }
    }
    if (made) {
        SelectObject(p.dc, made);
        p.realized.push_back(made);
    } else if (type == OBJ_PAL) {
        SelectPalette(p.dc, HPALETTE(o), FALSE);
    } else if (o && type != OBJ_REGION) {
        // Brushes come here as they are. Regions are kept out, since selecting one would replace
        // the clip and bypass narrowedClip.
        SelectObject(p.dc, o);
    }
}

// Draws the bitmap held inside a record. Offsets count from the start of the record. If a part
// falls outside it, or the colours are palette indexes, nothing is drawn.
void playDib(EmfPlay& p, const uint8_t* rec, size_t size, size_t offBmi, size_t cbBmi,
             size_t offBits, size_t cbBits, RECT dest, int xs, int ys, int ws, int hs, DWORD rop,
             UINT usage) {
    // Each offset is tested before it is subtracted from size, so the unsigned difference can't
    // wrap round to a huge number.
    if (offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits)
        return;
    RecordDib dib;
    if (usage != DIB_RGB_COLORS ||
        !loadRecordDib(rec + offBmi, cbBmi, rec + offBits, cbBits, usage, dib))
        return;
    // Width and height are corner differences and may be negative, which StretchDIBits takes as a
    // mirrored image.
    StretchDIBits(p.dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, xs, ys,
                  ws, hs, dib.bits, dib.info, DIB_RGB_COLORS, rop);
}

// The text block starts at byte 36 and is 40 bytes long, hence the minimum of 76. The offsets of
// the string and the spacing inside it count from the start of the record, not of the block.
void playText(EmfPlay& p, const uint8_t* r, size_t size, bool wide) {
    if (size < 76)
        return;
    const uint8_t* t = r + 36; // EMRTEXT
    POINT at = toTarget(p, rd32(t), rd32(t + 4));
    uint32_t count = ru32(t + 8), offString = ru32(t + 12), options = ru32(t + 16);
    uint32_t offDx = ru32(t + 36);
    size_t charBytes = wide ? 2 : 1;
    if (count > 0x7FFF || offString > size || size_t(count) * charBytes > size - offString)
        return;
    std::string text(count, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        // The text goes out through the A call, so codes below 256 are kept as one byte and higher
        // ones become a question mark.
        unsigned c = wide ? ru16(r + offString + 2 * i) : r[offString + i];
        text[i] = char(c < 256 ? c : '?');
    }
    RECT clip = rectToTarget(p, rd32(t + 20), rd32(t + 24), rd32(t + 28), rd32(t + 32));
    // Spacing is optional. If it is missing or doesn't fit in the record, dx stays empty and the
    // font's own widths are used.
    std::vector<INT> dx;
    if (offDx && offDx <= size && size_t(count) * 4 <= size - offDx)
        for (uint32_t i = 0; i < count; ++i)
            dx.push_back(INT(units(lengthX(p, rd32(r + offDx + 4 * i)))));
    // Only the two options that use the rectangle are passed on. Others, such as glyph indexes,
    // would not suit the text converted above.
    options &= ETO_OPAQUE | ETO_CLIPPED;
    ExtTextOutA(p.dc, at.x, at.y, options, options ? &clip : nullptr, text.data(), count,
                dx.empty() ? nullptr : dx.data());
}

// Plays one record on the DC. Offsets count from the start of the record, with type and size in
// the first 8 bytes. A record too short for its type is skipped without an error, so the rest of
// the picture still plays.
void playRecord(EmfPlay& p, HANDLETABLE* table, UINT objects, const uint8_t* r, size_t size) {
    HDC dc = p.dc;
    DWORD type = ru32(r);
    // Reads a field, or gives 0 when it lies past the end of the record.
    auto I = [&](size_t off) { return off + 4 <= size ? rd32(r + off) : 0; };
    auto need = [&](size_t n) { return size >= n; };
    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        if (!need(28))
            return;
        // Relies on the 16-bit record types being numbered above the 32-bit ones in this group.
        bool small = type >= EMR_POLYBEZIER16;
        size_t count = ru32(r + 24), each = small ? 4 : 8;
        // Bounds, head and count take 28 bytes. A 60-byte record with 16-bit points has room for
        // (60 - 28) / 4 = 8 of them, and a larger count drops the record.
        if (count == 0 || count > (size - 28) / each)
            return;
        std::vector<POINT> pts = points(p, r + 28, count, small);
        // The two groups list the shapes in the same order, so a fixed shift turns a 16-bit type
        // into its 32-bit twin and one switch serves both.
        DWORD base = small ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type;
        int n = int(count);
        switch (base) {
        case EMR_POLYBEZIER:
            PolyBezier(dc, pts.data(), DWORD(n));
            break;
        case EMR_POLYGON:
            Polygon(dc, pts.data(), n);
            break;
        case EMR_POLYLINE:
            Polyline(dc, pts.data(), n);
            break;
        case EMR_POLYBEZIERTO:
            PolyBezierTo(dc, pts.data(), DWORD(n));
            break;
        case EMR_POLYLINETO:
            PolylineTo(dc, pts.data(), DWORD(n));
            break;
        }
        return;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: {
        if (!need(32))
            return;
        bool small = type >= EMR_POLYPOLYLINE16;
        size_t polys = ru32(r + 24), total = ru32(r + 28), each = small ? 4 : 8;
        if (polys == 0 || polys > (size - 32) / 4)
            return;
        // The points follow the table of counts, so where they start depends on the number of
        // polygons.
        size_t pointsAt = 32 + 4 * polys;
        if (total > (size - pointsAt) / each)
            return;
        std::vector<INT> counts(polys);
        size_t sum = 0;
        for (size_t i = 0; i < polys; ++i) {
            counts[i] = INT(ru32(r + 32 + 4 * i));
            // A count too large for INT turns negative in the cast and is caught by the lower
            // limit.
            if (counts[i] < 2 || counts[i] > INT(total))
                return;
            sum += size_t(counts[i]);
        }
        // Each count may fit while the sum does not: counts of 3 and 3 against a total of 4 would
        // read past the points that were checked.
        if (sum > total)
            return;
        std::vector<POINT> pts = points(p, r + pointsAt, sum, small);
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) {
            PolyPolygon(dc, pts.data(), counts.data(), int(polys));
        } else {
            // PolyPolyline takes DWORD counts where PolyPolygon takes INT, hence the copy.
            std::vector<DWORD> dw(counts.begin(), counts.end());
            PolyPolyline(dc, pts.data(), dw.data(), DWORD(polys));
        }
        return;
    }
    case EMR_SETWINDOWEXTEX:
        // A zero extent is ignored and the old one stays, as scales divides by the window extent
        // and a zero viewport would flatten the picture.
        if (need(16) && I(8) && I(12))
            p.map.wExt = SIZE{I(8), I(12)};
        return;
    case EMR_SETWINDOWORGEX:
        if (need(16))
            p.map.wOrg = POINT{I(8), I(12)};
        return;
    case EMR_SETVIEWPORTEXTEX:
        if (need(16) && I(8) && I(12))
            p.map.vExt = SIZE{I(8), I(12)};
        return;
    case EMR_SETVIEWPORTORGEX:
        if (need(16))
            p.map.vOrg = POINT{I(8), I(12)};
        return;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX:
        if (need(24) && I(12) && I(20)) {
            SIZE& e = type == EMR_SCALEVIEWPORTEXTEX ? p.map.vExt : p.map.wExt;
            // The product is made in 64 bits. Division cuts toward zero, so an extent of 1 scaled
            // by 1/2 gives 0; then neither axis is changed.
            SIZE n{LONG(int64_t(e.cx) * I(8) / I(12)), LONG(int64_t(e.cy) * I(16) / I(20))};
            if (n.cx && n.cy)
                e = n;
        }
        return;
    case EMR_SETMAPMODE:
        if (need(12) && I(8) >= MM_TEXT && I(8) <= MM_ANISOTROPIC)
            p.map.mode = I(8);
        return;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM:
        if (need(32)) {
            // The floats are the two rows of the matrix and then the move: elements 0 and 3 scale,
            // 4 and 5 move. Elements 1 and 2 hold rotation and shear and are not used.
            float f[6];
            std::memcpy(f, r + 8, sizeof f);
            if (type == EMR_MODIFYWORLDTRANSFORM && !need(36))
                return;
            DWORD how = type == EMR_SETWORLDTRANSFORM ? 4 : ru32(r + 32);
            // An infinite or NaN factor would spread into every later coordinate, so the whole
            // record is dropped.
            if (!std::isfinite(f[0]) || !std::isfinite(f[3]) || !std::isfinite(f[4]) ||
                !std::isfinite(f[5]))
                return;
            Mapping& m = p.map;
            if (how == 1) { // identity
                m.m11 = m.m22 = 1;
                m.dx = m.dy = 0;
            } else if (how == 2) { // left multiply
                // The new transform acts first, so its move is scaled by the old factor, which
                // must be read before it is changed. Scale 2, move 10 with a new scale 3, move 5
                // gives scale 6, move 20.
                m.dx += f[4] * m.m11;
                m.dy += f[5] * m.m22;
                m.m11 *= f[0];
                m.m22 *= f[3];
            } else if (how == 3) { // right multiply
                // The new transform acts last, so it scales the old move too. The same numbers
                // give scale 6 and move 10 * 3 + 5 = 35.
                m.m11 *= f[0];
                m.m22 *= f[3];
                m.dx = m.dx * f[0] + f[4];
                m.dy = m.dy * f[3] + f[5];
            } else {
                // Setting a transform comes here as 4, and so does a mode that is none of the
                // three above.
                m.m11 = f[0];
                m.m22 = f[3];
                m.dx = f[4];
                m.dy = f[5];
            }
        }
        return;
    case EMR_SETPIXELV:
        if (need(20)) {
            POINT a = toTarget(p, I(8), I(12));
            SetPixel(dc, a.x, a.y, COLORREF(I(16)));
        }
        return;
    case EMR_SETBKMODE:
        if (need(12))
            SetBkMode(dc, I(8));
        return;
    case EMR_SETPOLYFILLMODE:
        if (need(12))
            SetPolyFillMode(dc, I(8));
        return;
    case EMR_SETROP2:
        if (need(12))
            SetROP2(dc, I(8));
        return;
    case EMR_SETSTRETCHBLTMODE:
        if (need(12))
            SetStretchBltMode(dc, I(8));
        return;
    case EMR_SETTEXTALIGN:
        if (need(12))
            SetTextAlign(dc, UINT(I(8)));
        return;
    case EMR_SETTEXTCOLOR:
        if (need(12))
            SetTextColor(dc, COLORREF(I(8)));
        return;
    case EMR_SETBKCOLOR:
        if (need(12))
            SetBkColor(dc, COLORREF(I(8)));
        return;
    case EMR_SETARCDIRECTION:
        if (need(12))
            SetArcDirection(dc, I(8));
        return;
    case EMR_MOVETOEX:
    case EMR_LINETO:
        if (need(16)) {
            POINT a = toTarget(p, I(8), I(12));
            if (type == EMR_MOVETOEX)
                MoveToEx(dc, a.x, a.y, nullptr);
            else
                LineTo(dc, a.x, a.y);
        }
        return;
    case EMR_OFFSETCLIPRGN:
        if (need(16)) {
            // The offset is a vector, so it is the difference of two mapped points. Origins cancel
            // out and the direction follows a flipped axis.
            POINT a = toTarget(p, 0, 0), b = toTarget(p, I(8), I(12));
            OffsetClipRgn(dc, b.x - a.x, b.y - a.y);
        }
        return;
    case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT:
        if (need(24)) {
            RECT t = rectToTarget(p, I(8), I(12), I(16), I(20));
            auto f = type == EMR_EXCLUDECLIPRECT ? ExcludeClipRect : IntersectClipRect;
            // The mapping may have turned the rectangle over, and the clip calls are given sorted
            // corners.
            f(dc, std::min(t.left, t.right), std::min(t.top, t.bottom), std::max(t.left, t.right),
              std::max(t.top, t.bottom));
        }
        return;
    case EMR_SAVEDC:
        // The map is pushed only if the DC was saved, so both stacks keep the same depth. The
        // limit stops a picture from piling up levels without end.
        if (p.saved.size() < 1024 && SaveDC(dc)) {
            p.saved.push_back(p.map);
            ++p.saves;
        }
        return;
    case EMR_RESTOREDC:
        // Only relative levels are followed. An absolute one would count from levels the caller
        // saved before the play.
        if (need(12) && I(8) < 0) {
            int n = int(std::min<int64_t>(-int64_t(I(8)), p.saves));
            if (n <= 0)
                return;
            RestoreDC(dc, -n);
            p.saves -= n;
            // After three saves a restore of -2 takes saved[1], the map at the second save, and
            // leaves one entry.
            p.map = p.saved[p.saved.size() - size_t(n)];
            p.saved.resize(p.saved.size() - size_t(n));
        }
        return;
    case EMR_SELECTOBJECT:
        if (need(12))
            if (HGDIOBJ o = slot(table, objects, uint32_t(I(8))))
                selectScaled(p, o);
        return;
    case EMR_SELECTPALETTE:
        if (need(12))
            if (HGDIOBJ o = slot(table, objects, uint32_t(I(8))); GetObjectType(o) == OBJ_PAL)
                SelectPalette(dc, HPALETTE(o), FALSE);
        return;
    case EMR_REALIZEPALETTE:
        RealizePalette(dc);
        return;
    case EMR_DELETEOBJECT:
        if (need(12)) {
            uint32_t ih = uint32_t(I(8));
            // Stock objects have the high bit set and so fall outside the table. The slot is
            // cleared so that playEmf's clean-up doesn't delete the handle a second time.
            if (ih > 0 && ih < objects && table->objectHandle[ih]) {
                DeleteObject(table->objectHandle[ih]);
                table->objectHandle[ih] = nullptr;
            }
        }
        return;
    case EMR_CREATEPEN:
        if (need(28)) {
            // The width is stored in picture units and scaled by selectScaled.
            LOGPEN lp{UINT(I(12)), {std::clamp(I(16), -(1 << 20), 1 << 20), 0}, COLORREF(I(24))};
            put(table, objects, uint32_t(I(8)), CreatePenIndirect(&lp));
        }
        return;
    case EMR_EXTCREATEPEN:
        if (need(52)) {
            DWORD style = DWORD(I(28));
            // The mask drops the bits for end caps, joins and geometric pens, which a LOGPEN can't
            // carry.
            LOGPEN lp{style & (PS_STYLE_MASK), {std::clamp(I(32), -(1 << 20), 1 << 20), 0},
                      COLORREF(I(40))};
            // User-defined and alternate dashes lie past PS_INSIDEFRAME and are drawn as solid
            // lines.
            if (lp.lopnStyle > PS_INSIDEFRAME)
                lp.lopnStyle = PS_SOLID;
            // An extended pen with a hollow brush draws nothing, which a LOGPEN can say only
            // through its style.
            if (I(36) == BS_NULL)
                lp.lopnStyle = PS_NULL;
            put(table, objects, uint32_t(I(8)), CreatePenIndirect(&lp));
        }
        return;
    case EMR_CREATEBRUSHINDIRECT:
        if (need(24)) {
            LOGBRUSH lb{UINT(I(12)), COLORREF(I(16)), ULONG_PTR(uint32_t(I(20)))};
            // Pattern styles expect a handle or pointer in the hatch field, and a number from a
            // record is neither, so they become solid.
            if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED)
                lb.lbStyle = BS_SOLID;
            put(table, objects, uint32_t(I(8)), CreateBrushIndirect(&lb));
        }
        return;
    case EMR_CREATEDIBPATTERNBRUSHPT:
        if (need(32)) {
            size_t offBmi = size_t(uint32_t(I(16))), cbBmi = size_t(uint32_t(I(20)));
            size_t offBits = size_t(uint32_t(I(24))), cbBits = size_t(uint32_t(I(28)));
            RecordDib dib;
            HGDIOBJ brush = nullptr;
            // The bitmap header and its bits must lie inside the record and touch, with no gap
            // between them.
            if (offBmi <= size && cbBmi <= size - offBmi && offBits <= size &&
                cbBits <= size - offBits && offBits == offBmi + cbBmi &&
                loadRecordDib(r + offBmi, cbBmi, r + offBits, cbBits, DIB_RGB_COLORS, dib))
                brush = CreateDIBPatternBrushPt(dib.storage.data(), DIB_RGB_COLORS);
            // If the brush can't be made the slot gets the hollow one. Selecting it then paints
            // nothing, rather than leaving the brush before it in use.
            put(table, objects, uint32_t(I(8)), brush ? brush : GetStockObject(NULL_BRUSH));
        }
        return;
    case EMR_EXTCREATEFONTINDIRECTW:
        if (need(12 + 92)) {
            LOGFONTA lf{};
            lf.lfHeight = std::clamp(I(12), -(1 << 20), 1 << 20);
            lf.lfWidth = std::clamp(I(16), -(1 << 20), 1 << 20);
            lf.lfEscapement = I(20);
            lf.lfOrientation = I(24);
            lf.lfWeight = I(28);
            // Italic through pitch and family are eight single bytes in a row, laid out alike in
            // the wide and narrow structures, so one copy takes them all.
            std::memcpy(&lf.lfItalic, r + 32, 8);
            // Stops one short of the array. The structure was zeroed, so the name always ends in a
            // null.
            for (int i = 0; i < LF_FACESIZE - 1; ++i) {
                unsigned c = ru16(r + 40 + 2 * i);
                if (!c)
                    break;
                lf.lfFaceName[i] = char(c < 256 ? c : '?');
            }
            put(table, objects, uint32_t(I(8)), CreateFontIndirectA(&lf));
        }
        return;
    case EMR_CREATEPALETTE:
        if (need(16)) {
            size_t count = ru16(r + 14);
            if (count == 0 || count > 1024 || count > (size - 16) / 4)
                return;
            // Words give the block the alignment LOGPALETTE needs. One word holds version and
            // count and each entry takes one more, so 3 entries need 4 words.
            std::vector<uint32_t> block(1 + count);
            std::memcpy(block.data(), r + 12, 4 + 4 * count);
            put(table, objects, uint32_t(I(8)),
                CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data())));
        }
        return;
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
        if (need(24)) {
            RECT t = rectToTarget(p, I(8), I(12), I(16), I(20));
            (type == EMR_ELLIPSE ? Ellipse : Rectangle)(dc, t.left, t.top, t.right, t.bottom);
        }
        return;
    case EMR_ROUNDRECT:
        if (need(32)) {
            RECT t = rectToTarget(p, I(8), I(12), I(16), I(20));
            RoundRect(dc, t.left, t.top, t.right, t.bottom, int(units(lengthX(p, I(24)))),
                      int(units(lengthY(p, I(28)))));
        }
        return;
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE:
        if (need(40)) {
            RECT t = rectToTarget(p, I(8), I(12), I(16), I(20));
            POINT s = toTarget(p, I(24), I(28)), e = toTarget(p, I(32), I(36));
            auto f = type == EMR_ARC     ? Arc
                     : type == EMR_ARCTO ? ArcTo
                     : type == EMR_CHORD ? Chord
                                         : Pie;
            f(dc, t.left, t.top, t.right, t.bottom, s.x, s.y, e.x, e.y);
        }
        return;
    case EMR_BEGINPATH:
        BeginPath(dc);
        return;
    case EMR_ENDPATH:
        EndPath(dc);
        return;
    case EMR_CLOSEFIGURE:
        CloseFigure(dc);
        return;
    case EMR_FILLPATH:
        FillPath(dc);
        return;
    case EMR_STROKEPATH:
        StrokePath(dc);
        return;
    case EMR_STROKEANDFILLPATH:
        StrokeAndFillPath(dc);
        return;
    case EMR_ABORTPATH:
        AbortPath(dc);
        return;
    case EMR_SELECTCLIPPATH:
        if (need(12)) {
            HRGN rgn = PathToRegion(dc);
            if (rgn) {
                // Clips are held in the DC as copies, so the path's region can be deleted right
                // after this.
                narrowedClip(p, rgn, I(8));
                DeleteObject(rgn);
            }
        }
        return;
    case EMR_FILLRGN:
        if (need(32)) {
            size_t cb = size_t(uint32_t(I(24)));
            HGDIOBJ brush = slot(table, objects, uint32_t(I(28)));
            if (cb > size - 32 || GetObjectType(brush) != OBJ_BRUSH)
                return;
            if (HRGN rgn = regionFromData(p, r + 32, cb)) {
                // FillRgn takes device units: draw it in MM_TEXT terms.
                int level = SaveDC(dc);
                SetMapMode(dc, MM_TEXT);
                SetWindowOrgEx(dc, 0, 0, nullptr);
                SetViewportOrgEx(dc, 0, 0, nullptr);
                FillRgn(dc, rgn, HBRUSH(brush));
                RestoreDC(dc, level);
                DeleteObject(rgn);
            }
        }
        return;
    case EMR_EXTSELECTCLIPRGN:
        if (need(16)) {
            size_t cb = size_t(uint32_t(I(8)));
            int mode = I(12);
            // No region data with RGN_COPY means removing the picture's clip, which here goes back
            // to the target's starting clip. Other modes without data do nothing.
            if (cb == 0) {
                if (mode == RGN_COPY)
                    narrowedClip(p, nullptr, RGN_COPY);
                return;
            }
            if (cb > size - 16)
                return;
            if (HRGN rgn = regionFromData(p, r + 16, cb)) {
                narrowedClip(p, rgn, mode);
                DeleteObject(rgn);
            }
        }
        return;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: {
        // The same layout; a stretch adds the source size at its end.
        bool stretch = type == EMR_STRETCHBLT;
        if (!need(stretch ? 108 : 100))
            return;
        // Both corners are mapped, not one corner and a length, so the edges of neighbouring blits
        // round to the same place and leave no gap or overlap.
        RECT d = rectToTarget(p, I(24), I(28), farCorner(I(24), I(32)), farCorner(I(28), I(36)));
        DWORD rop = DWORD(I(40));
        // With no bitmap in the record the operation uses only the brush and the target, which
        // PatBlt does.
        if (I(88) == 0 || I(96) == 0) {
            PatBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, rop);
            return;
        }
        // A plain blit carries no source size, so the target size in the picture's units serves
        // for both.
        playDib(p, r, size, size_t(uint32_t(I(84))), size_t(uint32_t(I(88))),
                size_t(uint32_t(I(92))), size_t(uint32_t(I(96))), d, I(44), I(48),
                stretch ? I(100) : I(32), stretch ? I(104) : I(36), rop, UINT(I(80)));
        return;
    }
    case EMR_STRETCHDIBITS:
        if (need(80)) {
            RECT d = rectToTarget(p, I(24), I(28), farCorner(I(24), I(72)), farCorner(I(28), I(76)));
            playDib(p, r, size, size_t(uint32_t(I(48))), size_t(uint32_t(I(52))),
                    size_t(uint32_t(I(56))), size_t(uint32_t(I(60))), d, I(32), I(36), I(40),
                    I(44), DWORD(I(68)), UINT(I(64)));
        }
        return;
    case EMR_SETDIBITSTODEVICE:
        if (need(76)) {
            // The record has one size, used both as the source size and as the target size before
            // mapping.
            int w = I(40), h = I(44);
            RECT d = rectToTarget(p, I(24), I(28), farCorner(I(24), w), farCorner(I(28), h));
            playDib(p, r, size, size_t(uint32_t(I(48))), size_t(uint32_t(I(52))),
                    size_t(uint32_t(I(56))), size_t(uint32_t(I(60))), d, I(32), I(36), w, h,
                    SRCCOPY, UINT(I(64)));
        }
        return;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        playText(p, r, size, type == EMR_EXTTEXTOUTW);
        return;
    default:
        return; // known or not, nothing more to draw
    }
}

// Copies the header out, so the bytes need no special alignment. A stated size of 88 is accepted
// because the frame, device and millimetre fields used for placing all lie within the first 88
// bytes.
bool headerOf(const std::vector<uint8_t>& bits, ENHMETAHEADER& h) {
    if (bits.size() < sizeof h)
        return false;
    std::memcpy(&h, bits.data(), sizeof h);
    return h.iType == EMR_HEADER && h.dSignature == ENHMETA_SIGNATURE && h.nSize >= 88 &&
           h.nSize <= bits.size();
}

// Sets up the mapping from the picture's frame onto `rect`.
void placeInto(EmfPlay& p, const ENHMETAHEADER& h, const RECT* rect) {
    if (h.szlMillimeters.cx > 0 && h.szlMillimeters.cy > 0 && h.szlDevice.cx > 0 &&
        h.szlDevice.cy > 0) {
        p.devPerMmX = double(h.szlDevice.cx) / h.szlMillimeters.cx;
        p.devPerMmY = double(h.szlDevice.cy) / h.szlMillimeters.cy;
    }
    // The frame is in hundredths of a millimetre. At 96 dpi a right edge of 2540 is 25.4 mm, or 96
    // device units.
    double fl = h.rclFrame.left * p.devPerMmX / 100, ft = h.rclFrame.top * p.devPerMmY / 100;
    double fr = h.rclFrame.right * p.devPerMmX / 100, fb = h.rclFrame.bottom * p.devPerMmY / 100;
    p.fx = fl;
    p.fy = ft;
    if (!rect) {
        // Without a rectangle the offset equals the frame corner and the scale is 1, so device
        // coordinates pass through unchanged.
        p.ox = fl, p.oy = ft, p.sx = p.sy = 1;
        return;
    }
    p.ox = rect->left;
    p.oy = rect->top;
    // A target 192 wide for a frame of 96 device units gives scale 2. An empty or reversed frame
    // gets scale 1 instead of dividing by zero.
    p.sx = fr > fl ? (rect->right - rect->left) / (fr - fl) : 1;
    p.sy = fb > ft ? (rect->bottom - rect->top) / (fb - ft) : 1;
}

// Serves both playing and enumerating: with a callback each record is handed over, without one it
// is drawn. The DC is restored on every way out past the first check.
BOOL playEmf(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data, const RECT* rect) {
    const std::vector<uint8_t>* bits = emfBitsOf(metafile);
    ENHMETAHEADER h;
    if (!bits || !headerOf(*bits, h) || !DeviceContext::fromHandle(dc))
        return FALSE;
    EmfPlay play;
    play.dc = dc;
    placeInto(play, h, rect);
    int level = SaveDC(dc);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    // A return of 1 means the DC has a clip region. Otherwise startClip stays null and
    // narrowedClip adds no limit.
    if (GetClipRgn(dc, clip) == 1)
        play.startClip = clip;
    // There is always a slot 0, even if the header claims no handles.
    UINT objects = std::max<UINT>(h.nHandles, 1);
    std::vector<HGDIOBJ> handles(objects, nullptr);
    auto* table = reinterpret_cast<HANDLETABLE*>(handles.data());
    t_plays.push_back(&play);
    BOOL result = TRUE;
    // The header may give fewer bytes than are stored, but never makes the walk go past them.
    size_t end = std::min<size_t>(bits->size(), h.nBytes ? h.nBytes : bits->size());
    size_t at = 0;
    while (at + 8 <= end) {
        const uint8_t* r = bits->data() + at;
        uint32_t type = ru32(r), size = ru32(r + 4);
        // A size below 8 would stall the loop or split the head, and one past the end would read
        // beyond the bits. The play stops there but still counts as done.
        if (size < 8 || size % 4 || size > end - at)
            break;
        if (proc) {
            // The callback gets the header and end records too. Returning zero stops the walk and
            // makes the result FALSE.
            if (!proc(dc, table, reinterpret_cast<const ENHMETARECORD*>(r), int(objects), LPARAM(data))) {
                result = FALSE;
                break;
            }
        } else if (type != EMR_HEADER) {
            playRecord(play, table, objects, r, size);
        }
        if (type == EMR_EOF)
            break;
        at += size;
    }
    t_plays.pop_back();
    // Restoring by level also undoes saves the records left open, and takes the play's objects out
    // of the DC before they are deleted, as GDI won't delete a selected pen or brush.
    RestoreDC(dc, level);
    for (HGDIOBJ o : handles)
        if (o)
            DeleteObject(o);
    for (HGDIOBJ o : play.realized)
        DeleteObject(o);
    DeleteObject(clip);
    return result;
}

} // namespace

} // namespace platform::gdi

using namespace platform::gdi;

// Stores a private copy of the caller's bytes, so the buffer may be freed afterwards. Bits without
// a valid header are refused.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits) {
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<uint8_t> copy(bits, bits + size);
    ENHMETAHEADER h;
    if (!headerOf(copy, h)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Bytes after the length in the header are cut off. A stated length beyond the data changes
    // nothing.
    if (h.nBytes >= h.nSize && h.nBytes < copy.size())
        copy.resize(h.nBytes);
    return HENHMETAFILE(addMetaBits(std::move(copy), true));
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE out) {
    const std::vector<uint8_t>* bits = emfBitsOf(metafile);
    if (!bits)
        return 0;
    // A null buffer asks for the size needed. With a buffer, at most size bytes are copied and
    // that number is returned.
    if (!out)
        return UINT(bits->size());
    UINT n = std::min<UINT>(size, UINT(bits->size()));
    std::memcpy(out, bits->data(), n);
    return n;
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* out) {
    const std::vector<uint8_t>* bits = emfBitsOf(metafile);
    ENHMETAHEADER h;
    if (!bits || !headerOf(*bits, h))
        return 0;
    if (!out)
        return sizeof h;
    // A caller with a shorter, older structure gets just the front part of the header.
    UINT n = std::min<UINT>(size, sizeof h);
    std::memcpy(out, &h, n);
    return n;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
    return deleteMetaBits(metafile, true);
}

HENHMETAFILE GetEnhMetaFileA(LPCSTR file) {
    std::vector<uint8_t> bits;
    if (!readMetaFile(file, bits))
        return nullptr;
    // Going through the same call as bits in memory means a file gets the same header check.
    return SetEnhMetaFileBits(UINT(bits.size()), bits.data());
}

HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, LPCSTR file) {
    const std::vector<uint8_t>* bits = emfBitsOf(metafile);
    // The file is written first, so a failed write returns null without a new handle to clean up.
    // A null name makes a copy in memory only.
    if (!bits || (file && !writeMetaFile(file, *bits)))
        return nullptr;
    return HENHMETAFILE(addMetaBits(*bits, true));
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
    return playEmf(dc, metafile, nullptr, nullptr, rect);
}

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE metafile, ENHMFENUMPROC proc, LPVOID data,
                     const RECT* rect) {
    // playEmf takes a null callback to mean drawing, so it must be refused here or an enumeration
    // would paint the picture.
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return playEmf(dc, metafile, proc, data, rect);
}

BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                           UINT objects) {
    if (!record || !table || record->nSize < 8 || !DeviceContext::fromHandle(dc))
        return FALSE;
    // Inside an enumeration the running play supplies the mapping. Otherwise a fresh one with the
    // identity is used for this record alone, so mapping records don't carry over to the next
    // call.
    EmfPlay* play = playOf(dc);
    EmfPlay alone;
    if (!play) {
        alone.dc = dc;
        play = &alone;
    }
    // nSize is the only bound playRecord has, so that many bytes must really lie behind the
    // record.
    if (record->iType != EMR_HEADER && record->iType != EMR_EOF)
        playRecord(*play, table, objects, reinterpret_cast<const uint8_t*>(record), record->nSize);
    return TRUE;
}

namespace {

// The window a Windows metafile sets up, if it does.
bool wmfWindow(const std::vector<uint8_t>& bits, RECT& window) {
    bool org = false, ext = false;
    POINT o{0, 0};
    SIZE e{0, 0};
    // The header states its own length in 16-bit words, hence the doubling to reach the first
    // record.
    size_t at = size_t(ru16(bits.data() + 2)) * 2;
    while (at + 6 <= bits.size() && !(org && ext)) {
        uint32_t words = ru32(bits.data() + at);
        WORD fn = ru16(bits.data() + at + 4);
        // Function 0 ends the metafile. Three words is the size of a record's head, and anything
        // less could keep the loop from moving on.
        if (fn == 0 || words < 3 || words > (bits.size() - at) / 2)
            break;
        if ((fn == META_SETWINDOWORG || fn == META_SETWINDOWEXT) && words >= 5) {
            // Windows metafile records store arguments in reverse, so y comes before x.
            int y = rd16(bits.data() + at + 6), x = rd16(bits.data() + at + 8);
            if (fn == META_SETWINDOWORG)
                o = POINT{x, y}, org = true;
            else
                e = SIZE{x, y}, ext = true;
        }
        at += size_t(words) * 2;
    }
    // An extent is required, but a missing origin counts as 0, 0. A negative extent is kept and
    // gives a rectangle with its edges reversed.
    if (!ext || !e.cx || !e.cy)
        return false;
    window = RECT{o.x, o.y, o.x + e.cx, o.y + e.cy};
    return true;
}

} // namespace

// Converts by playing the old metafile into a recording enhanced DC. The work before that finds a
// frame and mapping, from the caller's picture if it gives a size, or else from the window in the
// metafile.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC reference,
                                const METAFILEPICT* picture) {
    HMETAFILE wmf = SetMetaFileBitsEx(size, bits);
    if (!wmf)
        return nullptr;
    const std::vector<uint8_t>& wbits = *wmfBitsOf(wmf);
    HDC ref = reference ? reference : CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    // At least 1, as the densities are used as divisors below.
    int dpiX = std::max(1, GetDeviceCaps(ref, LOGPIXELSX));
    int dpiY = std::max(1, GetDeviceCaps(ref, LOGPIXELSY));
    int mode = MM_ANISOTROPIC;
    SIZE frame{0, 0}; // 0.01 mm
    RECT window;
    bool hasWindow = wmfWindow(wbits, window);
    if (picture && picture->mm >= MM_TEXT && picture->mm <= MM_ANISOTROPIC)
        mode = picture->mm;
    if (picture && (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) && picture->xExt > 0 &&
        picture->yExt > 0) {
        frame = SIZE{picture->xExt, picture->yExt};
    } else if (hasWindow) {
        // Window units are taken as pixels of the reference DC: 960 units at 96 dpi make 960 *
        // 2540 / 96 = 25400, or 254 mm.
        frame = SIZE{LONG(std::lround(std::abs(window.right - window.left) * 2540.0 / dpiX)),
                     LONG(std::lround(std::abs(window.bottom - window.top) * 2540.0 / dpiY))};
        if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC)
            mode = MM_ANISOTROPIC;
    } else {
        // With neither a size nor a window there is no frame to pass on, so the recording DC gets
        // null and works it out from what is drawn.
        mode = MM_TEXT;
    }
    RECT frameRect{0, 0, frame.cx, frame.cy};
    HDC edc = CreateEnhMetaFileA(ref, nullptr, frame.cx > 0 ? &frameRect : nullptr, nullptr);
    if (!reference)
        DeleteDC(ref);
    if (!edc) {
        DeleteMetaFile(wmf);
        return nullptr;
    }
    SetMapMode(edc, mode);
    if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
        if (hasWindow) {
            // Set before playing, so that drawing ahead of the metafile's own window records is
            // mapped as well.
            SetWindowOrgEx(edc, window.left, window.top, nullptr);
            SetWindowExtEx(edc, window.right - window.left, window.bottom - window.top, nullptr);
        }
        // The frame turned back into pixels: 25400 at 96 dpi gives 960. A tiny frame may round to
        // 0, which is no valid extent, so 1 is the least.
        SetViewportExtEx(edc, std::max(1L, std::lround(frame.cx * dpiX / 2540.0)),
                         std::max(1L, std::lround(frame.cy * dpiY / 2540.0)), nullptr);
    }
    PlayMetaFile(edc, wmf);
    DeleteMetaFile(wmf);
    return CloseEnhMetaFile(edc);
}

// The reverse conversion: plays the picture into a recording Windows metafile whose window covers
// the frame, then returns that metafile's bits. The last two arguments are not used.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE out, INT, HDC) {
    ENHMETAHEADER h;
    if (!GetEnhMetaFileHeader(metafile, sizeof h, &h))
        return 0;
    int64_t w = std::max<int64_t>(1, int64_t(h.rclFrame.right) - h.rclFrame.left);
    int64_t hgt = std::max<int64_t>(1, int64_t(h.rclFrame.bottom) - h.rclFrame.top);
    // The window in 0.01 mm, made coarser when it would not fit 16 bits.
    int64_t k = std::max<int64_t>(1, (std::max(w, hgt) + 31999) / 32000);
    // A longest side of 50000 gives k = (50000 + 31999) / 32000 = 2 and so 25000 units, while
    // 32000 still gives k = 1. Both sides share k, which keeps the picture's shape.
    int ww = int(w / k), wh = int(hgt / k);
    HDC wdc = CreateMetaFileA(nullptr);
    if (!wdc)
        return 0;
    SetMapMode(wdc, MM_ANISOTROPIC);
    SetWindowOrgEx(wdc, 0, 0, nullptr);
    SetWindowExtEx(wdc, ww, wh, nullptr);
    // The same size as the window, so the frame fills it exactly.
    RECT rect{0, 0, ww, wh};
    PlayEnhMetaFile(wdc, metafile, &rect);
    HMETAFILE wmf = CloseMetaFile(wdc);
    if (!wmf)
        return 0;
    // Without a buffer the size passed is 0 and the call gives the number of bytes needed.
    UINT n = GetMetaFileBitsEx(wmf, out ? size : 0, out);
    DeleteMetaFile(wmf);
    return n;
}
