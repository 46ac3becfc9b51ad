// Windows-metafile handles and their player.
//
// The player walks the records through the DC's own mapping. Every record
// is checked against the bits before it is read; unknown ones are skipped
// by their size. A metafile cannot leave the clip it started with (a
// selected clip region is narrowed by it), cannot restore states it did
// not save, and its objects and saved states are undone when it ends.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/metafile_store.h"
#include "platform/kernel/handle_table.h"
#include "platform/win32/gdi_metafile.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace platform::gdi {

namespace {

// One stored metafile. The flag tells Windows metafiles from enhanced ones, because both kinds
// share one handle table and a handle alone does not say which it is.
struct MetaBits {
    bool enhanced = false;
    std::vector<uint8_t> bits;
};

// The table is built on the first call and lives until the program ends. It owns the entries
// through the unique pointers that addMetaBits hands it.
HandleTable<MetaBits>& metaTable() {
    static HandleTable<MetaBits> table(HandleKind::Other);
    return table;
}

// A null handle, an unknown handle and a handle of the other kind all fail alike, with
// ERROR_INVALID_HANDLE set. The pointer returned leads into the table's own entry rather than to a
// copy, so it must not be used after deleteMetaBits has removed that handle.
const std::vector<uint8_t>* bitsOf(const void* h, bool enhanced) {
    MetaBits* m = h ? metaTable().get(h) : nullptr;
    if (!m || m->enhanced != enhanced) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &m->bits;
}

} // namespace

const std::vector<uint8_t>* wmfBitsOf(HMETAFILE h) {
    return bitsOf(h, false);
}
const std::vector<uint8_t>* emfBitsOf(HENHMETAFILE h) {
    return bitsOf(h, true);
}

// Takes the bytes by value, so a caller can move a large buffer in, and returns the new table
// handle untyped. The callers here cast it to HMETAFILE. The bytes are not checked, so that has to
// happen before this call.
void* addMetaBits(std::vector<uint8_t> bits, bool enhanced) {
    auto m = std::make_unique<MetaBits>();
    m->enhanced = enhanced;
    m->bits = std::move(bits);
    return metaTable().add(std::move(m));
}

// The lookup comes first so that a handle of the wrong kind is refused and its entry stays in the
// table. It also sets the error code for the caller.
bool deleteMetaBits(const void* h, bool enhanced) {
    if (!bitsOf(h, enhanced))
        return false;
    metaTable().remove(h);
    return true;
}

// Copies a DIB out of a record into storage owned by `out`, with header and bits each starting on
// a 32-bit boundary. Header and bits come as separate ranges, so they need not lie next to each
// other in the record. On failure `out` is left untouched, since every check comes before the
// first write to it.
bool loadRecordDib(const uint8_t* header, size_t headerSize, const uint8_t* bits,
                   size_t bitsSize, UINT usage, RecordDib& out) {
    if (headerSize < 12 || headerSize > (1u << 20))
        return false;
    // Record data is only sure to be 16-bit aligned, so the header is copied into 32-bit words
    // before it is read as a BITMAPINFO. The size is rounded up: 42 bytes take 11 words.
    std::vector<uint32_t> head((headerSize + 3) / 4);
    std::memcpy(head.data(), header, headerSize);
    DibFormat fmt;
    auto* info = reinterpret_cast<const BITMAPINFO*>(head.data());
    if (!parseDibHeader(info, DIB_RGB_COLORS, nullptr, fmt, headerSize))
        return false;
    (void)usage;
    // For uncompressed formats the size follows from the dimensions. For compressed ones only the
    // header's own biSizeImage can tell it, so a compressed DIB that leaves that field at zero is
    // refused by the test below.
    size_t need = fmt.compression == BI_RGB || fmt.compression == BI_BITFIELDS
                      ? fmt.imageSize()
                      : size_t(info->bmiHeader.biSizeImage);
    if (fmt.headerSize > headerSize || need > bitsSize || need == 0 ||
        fmt.width > 0x7FFF || fmt.height > 0x7FFF)
        return false;
    // The bits start at the first whole word after the header and colours. A 40-byte header with
    // two 4-byte colours is 48 bytes, so the bits start at word 12.
    size_t headWords = (fmt.headerSize + 3) / 4;
    out.storage.assign(headWords + (need + 3) / 4 + 1, 0);
    std::memcpy(out.storage.data(), header, fmt.headerSize);
    std::memcpy(out.storage.data() + headWords, bits, need);
    // Both pointers lead into out.storage, so they hold only as long as that vector is neither
    // resized nor destroyed.
    out.info = reinterpret_cast<const BITMAPINFO*>(out.storage.data());
    out.bits = out.storage.data() + headWords;
    out.bitsSize = need;
    return true;
}

namespace {

// One playback in progress (playbacks nest: a metafile may be played from
// a record callback).
struct WmfPlay {
    // The key by which playOf finds this playback. Record handlers are given only the DC, also
    // when they are reached through PlayMetaFileRecord from a callback.
    HDC dc = nullptr;
    // Borrowed from playWmf, which creates the region and deletes it once the playback is over.
    HRGN startClip = nullptr; // null: the DC had no clip
    int saves = 0;            // SaveDC records not yet restored
};
// A stack for each thread, innermost playback last. The pointers lead to locals of playWmf, which
// pushes its entry before the walk and pops it after.
thread_local std::vector<WmfPlay*> t_plays;
// The limit holds for each playback on its own; restoring a state makes room for another save.
constexpr int kMaxSaves = 1024;

// Searches from the newest entry, so when the same DC is played into again from a callback, the
// inner playback's save count and clip are the ones used. Returns null when a record is played
// outside any playback.
WmfPlay* playOf(HDC dc) {
    for (auto it = t_plays.rbegin(); it != t_plays.rend(); ++it)
        if ((*it)->dc == dc)
            return *it;
    return nullptr;
}

// Narrows a clip the metafile selects by the clip it started with.
void selectClip(HDC dc, HRGN rgn) {
    WmfPlay* play = playOf(dc);
    SelectClipRgn(dc, rgn ? rgn : (play ? play->startClip : nullptr));
    if (rgn && play && play->startClip)
        ExtSelectClipRgn(dc, play->startClip, RGN_AND);
}

// Records name objects by index, and a metafile counts on each new object taking the lowest free
// slot. Searching in any other order would make later select and delete records hit the wrong
// objects.
int freeSlot(HANDLETABLE* table, UINT objects) {
    for (UINT i = 0; i < objects; ++i)
        if (!table->objectHandle[i])
            return int(i);
    return -1;
}

// Takes ownership of the object. When creation failed, a non-null placeholder fills the slot
// instead, so that objects created later still get the indices their records expect. With a full
// table nothing could ever refer to the object, so it is deleted at once.
void store(HANDLETABLE* table, UINT objects, HGDIOBJ object, HGDIOBJ placeholder) {
    int slot = freeSlot(table, objects);
    if (slot < 0) {
        DeleteObject(object);
        return;
    }
    table->objectHandle[slot] = object ? object : placeholder;
}

// The index comes straight from a record and may be negative or too large; both give null, the
// same answer as an empty slot.
HGDIOBJ slotOf(HANDLETABLE* table, UINT objects, int index) {
    if (index < 0 || UINT(index) >= objects)
        return nullptr;
    return table->objectHandle[index];
}

// A region record: a scan list (top, bottom and x pairs per scan) in
// logical units, turned into device units now.
HRGN regionOf(HDC dc, const uint8_t* p, size_t n) {
    // The fixed part of the record is 22 bytes, with the scan count at byte 10. A shorter record
    // gives null, while a scan list that breaks off later still gives the region built up to that
    // point.
    if (n < 22)
        return nullptr;
    int scans = ru16(p + 10);
    size_t at = 22;
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    for (int s = 0; s < scans; ++s) {
        if (at + 6 > n)
            break;
        // Each scan holds a count of x values, top, bottom, the x values and one closing word.
        // With a count of 2 that is 6 + 4 + 2 = 12 bytes. An odd count cannot form left and right
        // pairs, so it ends the reading.
        int count = ru16(p + at);
        int top = rd16(p + at + 2), bottom = rd16(p + at + 4);
        at += 6;
        if (count % 2 || at + size_t(count) * 2 + 2 > n)
            break;
        for (int i = 0; i < count; i += 2) {
            POINT pts[2] = {{rd16(p + at), top}, {rd16(p + at + 2), bottom}};
            at += 4;
            // Uses the mapping in force when the region is created; later mapping records do not
            // move it. The corners are sorted afterwards because a mapping may flip an axis, as
            // when y grows upwards.
            LPtoDP(dc, pts, 2);
            HRGN r = CreateRectRgn(std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
                                   std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y));
            CombineRgn(rgn, rgn, r, RGN_OR);
            DeleteObject(r);
        }
        // Steps over the scan's closing word, so that the next scan starts at its own count.
        at += 2;
    }
    return rgn;
}

// A packed DIB (header, colours, bits) at the end of a record.
bool dibIn(const uint8_t* at, size_t size, UINT usage, RecordDib& dib) {
    if (size < 40)
        return false;
    // The header is parsed from an aligned copy of at most 1064 bytes, enough for a 40-byte header
    // and 256 four-byte colours. The parsed header size then tells where the bits begin, and
    // whatever remains of the record is the limit for them.
    size_t headLimit = std::min<size_t>(size, 1064);
    std::vector<uint32_t> head((headLimit + 3) / 4);
    std::memcpy(head.data(), at, headLimit);
    DibFormat fmt;
    if (!parseDibHeader(reinterpret_cast<const BITMAPINFO*>(head.data()), usage, nullptr, fmt,
                        headLimit) ||
        fmt.headerSize > size)
        return false;
    return loadRecordDib(at, fmt.headerSize, at + fmt.headerSize, size - fmt.headerSize, usage,
                         dib);
}

// Room for a record's points: inline for the short figures most records
// hold, so that playing them takes no allocation.
class RecordPoints {
public:
    // Up to 64 points use the inline array, and 65 or more go to the heap. The entries are meant
    // to be filled by the caller before they are drawn.
    explicit RecordPoints(size_t n) {
        if (n > kInline)
            m_heap.resize(n);
    }
    // The pointer may lead into this object itself, so the object must outlive every use of it.
    POINT* data() { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    static constexpr size_t kInline = 64;
    POINT m_inline[kInline];
    std::vector<POINT> m_heap;
};

// Plays one record whose parameters (`words` 16-bit words) lie at `p`.
void playRecord(HDC dc, HANDLETABLE* table, UINT objects, WORD fn, const uint8_t* p,
                size_t words) {
    // Parameters are indexed in 16-bit words, P signed and U unsigned. Most records store them in
    // reverse of the API's argument order: a LineTo has y in word 0 and x in word 1, hence the
    // falling indices in the calls below.
    auto P = [&](size_t i) { return int(rd16(p + 2 * i)); };
    auto U = [&](size_t i) { return unsigned(ru16(p + 2 * i)); };
    // The low word comes first: words 0x2211 and 0x0033 give 0x00332211. U is used because a
    // sign-extended low word would overwrite the high one.
    auto color = [&](size_t i) { return COLORREF(U(i) | (U(i + 1) << 16)); };
    // `words` counts parameters only, without the size and function words, so need(2) means that
    // P(0) and P(1) may be read. A record that is too short is skipped, except that most create
    // records still fill their slot.
    auto need = [&](size_t n) { return words >= n; };
    size_t bytes = words * 2;
    switch (fn) {
    case META_SETBKCOLOR:
        if (need(2))
            SetBkColor(dc, color(0));
        break;
    case META_SETTEXTCOLOR:
        if (need(2))
            SetTextColor(dc, color(0));
        break;
    case META_SETBKMODE:
        if (need(1))
            SetBkMode(dc, P(0));
        break;
    case META_SETMAPMODE:
        if (need(1))
            SetMapMode(dc, P(0));
        break;
    case META_SETROP2:
        if (need(1))
            SetROP2(dc, P(0));
        break;
    case META_SETPOLYFILLMODE:
        if (need(1))
            SetPolyFillMode(dc, P(0));
        break;
    case META_SETSTRETCHBLTMODE:
        if (need(1))
            SetStretchBltMode(dc, P(0));
        break;
    case META_SETTEXTCHAREXTRA:
        if (need(1))
            SetTextCharacterExtra(dc, P(0));
        break;
    case META_SETTEXTALIGN:
        if (need(1))
            SetTextAlign(dc, U(0));
        break;
    case META_SETWINDOWORG:
        if (need(2))
            SetWindowOrgEx(dc, P(1), P(0), nullptr);
        break;
    case META_SETWINDOWEXT:
        if (need(2))
            SetWindowExtEx(dc, P(1), P(0), nullptr);
        break;
    case META_SETVIEWPORTORG:
        if (need(2))
            SetViewportOrgEx(dc, P(1), P(0), nullptr);
        break;
    case META_SETVIEWPORTEXT:
        if (need(2))
            SetViewportExtEx(dc, P(1), P(0), nullptr);
        break;
    case META_OFFSETWINDOWORG:
        if (need(2))
            OffsetWindowOrgEx(dc, P(1), P(0), nullptr);
        break;
    case META_OFFSETVIEWPORTORG:
        if (need(2))
            OffsetViewportOrgEx(dc, P(1), P(0), nullptr);
        break;
    case META_SCALEWINDOWEXT:
        // Words 0 and 2 are the denominators for y and x; the record is ignored when either is
        // zero, as it would mean a division by zero.
        if (need(4) && P(0) && P(2))
            ScaleWindowExtEx(dc, P(3), P(2), P(1), P(0), nullptr);
        break;
    case META_SCALEVIEWPORTEXT:
        if (need(4) && P(0) && P(2))
            ScaleViewportExtEx(dc, P(3), P(2), P(1), P(0), nullptr);
        break;
    case META_LINETO:
        if (need(2))
            LineTo(dc, P(1), P(0));
        break;
    case META_MOVETO:
        if (need(2))
            MoveToEx(dc, P(1), P(0), nullptr);
        break;
    case META_EXCLUDECLIPRECT:
        if (need(4))
            ExcludeClipRect(dc, P(3), P(2), P(1), P(0));
        break;
    case META_INTERSECTCLIPRECT:
        if (need(4))
            IntersectClipRect(dc, P(3), P(2), P(1), P(0));
        break;
    case META_OFFSETCLIPRGN:
        if (need(2))
            OffsetClipRgn(dc, P(1), P(0));
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        if (need(8)) {
            // The three functions share one signature and one parameter layout, so a single call
            // serves them all.
            auto f = fn == META_ARC ? Arc : fn == META_PIE ? Pie : Chord;
            f(dc, P(7), P(6), P(5), P(4), P(3), P(2), P(1), P(0));
        }
        break;
    case META_ELLIPSE:
        if (need(4))
            Ellipse(dc, P(3), P(2), P(1), P(0));
        break;
    case META_RECTANGLE:
        if (need(4))
            Rectangle(dc, P(3), P(2), P(1), P(0));
        break;
    case META_ROUNDRECT:
        if (need(6))
            RoundRect(dc, P(5), P(4), P(3), P(2), P(1), P(0));
        break;
    case META_PATBLT:
        if (need(6))
            PatBlt(dc, P(5), P(4), P(3), P(2), color(0));
        break;
    case META_SETPIXEL:
        if (need(4))
            SetPixel(dc, P(3), P(2), color(0));
        break;
    case META_SAVEDC:
        // Saved states are bounded: a metafile of nothing but saves would
        // otherwise grow the DC without end.
        if (WmfPlay* play = playOf(dc)) {
            // Only a save that succeeded is counted, since the count decides how far RESTOREDC may
            // go back.
            if (play->saves < kMaxSaves && SaveDC(dc))
                ++play->saves;
        } else {
            SaveDC(dc);
        }
        break;
    case META_RESTOREDC:
        if (need(1)) {
            WmfPlay* play = playOf(dc);
            int level = P(0);
            if (level >= 0)
                break; // absolute levels would reach the caller's states
            if (play) {
                // Limits the request to the states this playback saved itself. With 2 saved and a
                // level of -5, n is 2 and the DC goes back two states; with none saved nothing
                // happens, so the state saved by playWmf stays in place.
                int n = std::min(-level, play->saves);
                if (n == 0)
                    break;
                play->saves -= n;
                level = -n;
            }
            RestoreDC(dc, level);
        }
        break;
    case META_TEXTOUT:
        if (need(1)) {
            // The string is padded to whole words, and y and x follow it. For 5 characters
            // strWords is 3, so the text fills words 1 to 3, y is word 4 and x is word 5.
            size_t count = U(0), strWords = (count + 1) / 2;
            if (need(1 + strWords + 2))
                TextOutA(dc, P(1 + strWords + 1), P(1 + strWords),
                         reinterpret_cast<const char*>(p + 2), int(count));
        }
        break;
    case META_EXTTEXTOUT:
        if (need(4)) {
            int y = P(0), x = P(1);
            size_t count = U(2);
            UINT options = U(3);
            size_t at = 4;
            RECT rect{0, 0, 0, 0};
            const RECT* prect = nullptr;
            // The rectangle is in the record only when one of these two flags is set. It takes
            // words 4 to 7 and moves the text on to word 8; otherwise the text starts at word 4.
            if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
                if (!need(8))
                    break;
                rect = RECT{P(4), P(5), P(6), P(7)};
                prect = &rect;
                at = 8;
            }
            size_t strWords = (count + 1) / 2;
            if (!need(at + strWords))
                break;
            const char* text = reinterpret_cast<const char*>(p + 2 * at);
            std::vector<INT> dx;
            // Character spacing is optional and is taken only if there is a full set of `count`
            // values. Otherwise the text is drawn with the font's own widths.
            if (words >= at + strWords + count)
                for (size_t i = 0; i < count; ++i)
                    dx.push_back(P(at + strWords + i));
            // Only the two flags handled above are passed on; the others are dropped, so the text
            // is not read in some other way, such as glyph indices.
            ExtTextOutA(dc, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), prect, text, UINT(count),
                        dx.empty() ? nullptr : dx.data());
        }
        break;
    case META_POLYGON:
    case META_POLYLINE:
        if (need(1)) {
            size_t count = U(0);
            // Two words for each point after the count: 3 points need 1 + 6 = 7 words. Checking
            // this before making room keeps a false count from causing a large allocation or a
            // read past the record.
            if (count < 2 || !need(1 + 2 * count))
                break;
            RecordPoints room(count);
            POINT* pts = room.data();
            for (size_t i = 0; i < count; ++i)
                pts[i] = POINT{P(1 + 2 * i), P(2 + 2 * i)};
            if (fn == META_POLYGON)
                Polygon(dc, pts, int(count));
            else
                Polyline(dc, pts, int(count));
        }
        break;
    case META_POLYPOLYGON:
        if (need(1)) {
            size_t polys = U(0);
            if (polys == 0 || !need(1 + polys))
                break;
            // All point counts come first, then the points of all polygons in one run. Two
            // polygons of 3 and 4 points need 1 + 2 + 14 = 17 words, and the first point is at
            // word 3.
            std::vector<INT> counts(polys);
            size_t total = 0;
            for (size_t i = 0; i < polys; ++i)
                total += counts[i] = INT(U(1 + i));
            if (!need(1 + polys + 2 * total))
                break;
            RecordPoints room(total);
            POINT* pts = room.data();
            for (size_t i = 0; i < total; ++i)
                pts[i] = POINT{P(1 + polys + 2 * i), P(2 + polys + 2 * i)};
            // One polygon with fewer than 2 points drops the whole record, because the shared
            // point array is divided up by these counts.
            if (std::all_of(counts.begin(), counts.end(), [](INT c) { return c >= 2; }))
                PolyPolygon(dc, pts, counts.data(), int(polys));
        }
        break;
    case META_FILLREGION:
        if (need(2))
            FillRgn(dc, HRGN(slotOf(table, objects, P(0))), HBRUSH(slotOf(table, objects, P(1))));
        break;
    case META_FRAMEREGION:
        if (need(4))
            FrameRgn(dc, HRGN(slotOf(table, objects, P(0))), HBRUSH(slotOf(table, objects, P(1))),
                     P(3), P(2));
        break;
    case META_INVERTREGION:
        if (need(1))
            InvertRgn(dc, HRGN(slotOf(table, objects, P(0))));
        break;
    case META_PAINTREGION:
        if (need(1))
            PaintRgn(dc, HRGN(slotOf(table, objects, P(0))));
        break;
    case META_SELECTCLIPREGION:
        if (need(1)) {
            // Index 0 means no region here and brings back the starting clip, so it is never
            // looked up in the table. Any other index must lead to a region, or the clip stays as
            // it was.
            HGDIOBJ r = P(0) ? slotOf(table, objects, P(0)) : nullptr;
            if (!P(0) || GetObjectType(r) == OBJ_REGION)
                selectClip(dc, HRGN(r));
        }
        break;
    case META_SELECTOBJECT:
        if (need(1))
            if (HGDIOBJ o = slotOf(table, objects, P(0))) {
                // Regions go through selectClip so that they too are narrowed by the starting
                // clip, and palettes have a select call of their own. An empty slot leaves the DC
                // as it is.
                if (GetObjectType(o) == OBJ_REGION)
                    selectClip(dc, HRGN(o));
                else if (GetObjectType(o) == OBJ_PAL)
                    SelectPalette(dc, HPALETTE(o), FALSE);
                else
                    SelectObject(dc, o);
            }
        break;
    case META_SELECTPALETTE:
        if (need(1))
            if (HGDIOBJ o = slotOf(table, objects, P(0)); o && GetObjectType(o) == OBJ_PAL)
                SelectPalette(dc, HPALETTE(o), FALSE);
        break;
    case META_REALIZEPALETTE:
        RealizePalette(dc);
        break;
    case META_DELETEOBJECT:
        if (need(1) && P(0) >= 0 && UINT(P(0)) < objects) {
            DeleteObject(table->objectHandle[P(0)]);
            // Clearing the slot makes it free for the next create record, and also keeps playWmf
            // from deleting the same handle again at the end.
            table->objectHandle[P(0)] = nullptr;
        }
        break;
    case META_CREATEPENINDIRECT:
        if (need(5)) {
            LOGPEN lp{UINT(U(0)), {P(1), P(2)}, color(3)};
            store(table, objects, CreatePenIndirect(&lp), GetStockObject(BLACK_PEN));
        } else {
            store(table, objects, nullptr, GetStockObject(BLACK_PEN));
        }
        break;
    case META_CREATEBRUSHINDIRECT:
        if (need(4)) {
            LOGBRUSH lb{U(0), color(1), ULONG_PTR(U(3))};
            // Other styles would take lbHatch as a handle or pointer, but here it is only a number
            // from the record. They become solid brushes in the record's colour.
            if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED)
                lb.lbStyle = BS_SOLID;
            store(table, objects, CreateBrushIndirect(&lb), GetStockObject(NULL_BRUSH));
        } else {
            store(table, objects, nullptr, GetStockObject(NULL_BRUSH));
        }
        break;
    case META_CREATEFONTINDIRECT: {
        LOGFONTA lf{};
        if (need(9)) {
            lf.lfHeight = P(0);
            lf.lfWidth = P(1);
            lf.lfEscapement = P(2);
            lf.lfOrientation = P(3);
            lf.lfWeight = P(4);
            // Copies the eight one-byte fields from lfItalic to lfPitchAndFamily in one go; they
            // lie in the same order in the record, after five words of sizes and weight.
            std::memcpy(&lf.lfItalic, p + 10, 8);
            // The name starts at byte 18 and may be shorter than the full field. At most
            // LF_FACESIZE - 1 bytes are copied, which leaves room for the closing zero.
            size_t face = std::min<size_t>(bytes - 18, LF_FACESIZE - 1);
            std::memcpy(lf.lfFaceName, p + 18, face);
            lf.lfFaceName[LF_FACESIZE - 1] = 0;
        }
        store(table, objects, need(9) ? CreateFontIndirectA(&lf) : nullptr,
              GetStockObject(SYSTEM_FONT));
        break;
    }
    case META_CREATEPALETTE: {
        HGDIOBJ pal = nullptr;
        if (need(2)) {
            size_t count = U(1);
            if (count && count <= 1024 && need(2 + 2 * count)) {
                // A LOGPALETTE has 4 bytes of head and 4 for each entry, which is the 2 + 2 *
                // count words just checked. It is then copied to 32-bit words so that it can be
                // read as the structure.
                std::vector<uint8_t> block(4 + 4 * count);
                std::memcpy(block.data(), p, block.size());
                std::vector<uint32_t> aligned((block.size() + 3) / 4);
                std::memcpy(aligned.data(), block.data(), block.size());
                pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(aligned.data()));
            }
        }
        store(table, objects, pal, GetStockObject(DEFAULT_PALETTE));
        break;
    }
    case META_CREATEREGION:
        store(table, objects, regionOf(dc, p, bytes), nullptr);
        break;
    case META_CREATEPATTERNBRUSH:
        // Old device-dependent patterns: stands in with a hollow brush.
        store(table, objects, nullptr, GetStockObject(NULL_BRUSH));
        break;
    case META_DIBCREATEPATTERNBRUSH: {
        HGDIOBJ brush = nullptr;
        RecordDib dib;
        // The first two words are parameters, so the packed DIB starts at byte 4. If it cannot be
        // read, the hollow brush takes the slot.
        if (need(2) && dibIn(p + 4, bytes - 4, DIB_RGB_COLORS, dib))
            brush = CreateDIBPatternBrushPt(dib.storage.data(), DIB_RGB_COLORS);
        store(table, objects, brush, GetStockObject(NULL_BRUSH));
        break;
    }
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB:
    case META_SETDIBTODEV: {
        // Parameter words before the bitmap, and whether one follows.
        bool stretch = fn == META_DIBSTRETCHBLT;
        size_t fixed = fn == META_DIBBITBLT ? 8 : fn == META_DIBSTRETCHBLT ? 10 : 11;
        if (fn == META_SETDIBTODEV)
            fixed = 9;
        if (!need(fixed))
            break;
        // Without a bitmap these records are one word longer than their fixed part, and the target
        // rectangle is in the last four words. For META_DIBBITBLT that is 9 words with o = 5:
        // height, width, y and x in words 5 to 8.
        if ((fn == META_DIBBITBLT || fn == META_DIBSTRETCHBLT) && words == fixed + 1) {
            // No bitmap: a pattern operation.
            size_t o = fixed + 1 - 4;
            PatBlt(dc, P(o + 3), P(o + 2), P(o + 1), P(o), color(0));
            break;
        }
        // Twenty words are the 40 bytes of a bitmap header, so a record that holds no more than
        // that has no bits to draw.
        if (words <= fixed + 20)
            break;
        RecordDib dib;
        UINT usage = fn == META_STRETCHDIB ? U(2) : fn == META_SETDIBTODEV ? U(0) : DIB_RGB_COLORS;
        // Only DIBs with real colours are drawn; those whose colour table holds palette indices
        // are skipped.
        if (usage != DIB_RGB_COLORS || !dibIn(p + 2 * fixed, bytes - 2 * fixed, usage, dib))
            break;
        if (fn == META_DIBBITBLT)
            StretchDIBits(dc, P(7), P(6), P(5), P(4), P(3), P(2), P(5), P(4), dib.bits, dib.info,
                          DIB_RGB_COLORS, color(0));
        else if (stretch)
            StretchDIBits(dc, P(9), P(8), P(7), P(6), P(5), P(4), P(3), P(2), dib.bits, dib.info,
                          DIB_RGB_COLORS, color(0));
        else if (fn == META_STRETCHDIB)
            StretchDIBits(dc, P(10), P(9), P(8), P(7), P(6), P(5), P(4), P(3), dib.bits, dib.info,
                          usage, color(0));
        else
            SetDIBitsToDevice(dc, P(8), P(7), DWORD(std::max(0, P(6))),
                              DWORD(std::max(0, P(5))), P(4), P(3), U(2), U(1), dib.bits,
                              dib.info, usage);
        break;
    }
    case META_BITBLT:
    case META_STRETCHBLT: {
        // Old device-dependent bitmaps are not drawn; without one the
        // record is a pattern operation.
        size_t fixed = fn == META_BITBLT ? 8 : 10;
        if (words == fixed + 1) {
            size_t o = fixed + 1 - 4;
            PatBlt(dc, P(o + 3), P(o + 2), P(o + 1), P(o), color(0));
        }
        break;
    }
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE:
    case META_RESIZEPALETTE:
    case META_SETRELABS:
    case META_SETTEXTJUSTIFICATION:
    case META_SETMAPPERFLAGS:
    case META_ESCAPE:
    case META_FLOODFILL:
    default:
        break; // accepted, nothing to draw
    }
}

// Borrows the bytes of a stored metafile, so it must not outlive them.
struct WmfView {
    const uint8_t* data = nullptr;
    size_t size = 0;
    UINT objects = 0;
};

bool viewOf(const std::vector<uint8_t>& bits, WmfView& v) {
    if (bits.size() < sizeof(METAHEADER))
        return false;
    v.data = bits.data();
    v.size = bits.size();
    // The object count at byte 10 of the header sets the size of the handle table. It is 16 bits
    // wide, so the table has at most 65535 slots.
    v.objects = ru16(bits.data() + 10);
    return true;
}

// Walks the records; `each` answers false to stop.
template <typename F> void walk(const WmfView& v, F each) {
    // The header gives its own size in words: 9 words put the first record at byte 18. A smaller
    // value is raised to the real header size, so that header fields are not read as records.
    size_t at = size_t(ru16(v.data + 2)) * 2;
    if (at < sizeof(METAHEADER))
        at = sizeof(METAHEADER);
    while (at + 6 <= v.size) {
        uint32_t words = ru32(v.data + at);
        WORD fn = ru16(v.data + at + 4);
        // Function 0 is the end record. A record's size includes its own three words of size and
        // function, so anything below 3 is malformed, and 0 would keep the loop in place for ever.
        // Comparing with half the bytes left avoids an overflow from doubling a huge size.
        if (fn == 0 || words < 3 || words > (v.size - at) / 2)
            break;
        if (!each(v.data + at, size_t(words)))
            break;
        at += size_t(words) * 2;
    }
}

// With a null `proc` the records are played here; otherwise each one goes to the callback, which
// decides whether to play it through PlayMetaFileRecord.
BOOL playWmf(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data) {
    const std::vector<uint8_t>* bits = wmfBitsOf(metafile);
    WmfView v;
    if (!bits || !viewOf(*bits, v) || !DeviceContext::fromHandle(dc))
        return FALSE;
    // The level is kept as an absolute number, so the RestoreDC at the end also drops states that
    // the metafile saved and never restored.
    int level = SaveDC(dc);
    WmfPlay play;
    play.dc = dc;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn answers 1 only if a clip region is set. Otherwise startClip stays null, which
    // selectClip takes as unclipped.
    if (GetClipRgn(dc, clip) == 1)
        play.startClip = clip;
    t_plays.push_back(&play);
    // Has at least one element so that the table pointer is valid even for a metafile without
    // objects. Bounds are still checked against v.objects. HANDLETABLE is just an array of
    // handles, so the vector's storage can serve as one.
    std::vector<HGDIOBJ> handles(std::max<UINT>(v.objects, 1), nullptr);
    auto* table = reinterpret_cast<HANDLETABLE*>(handles.data());
    std::vector<uint32_t> scratch;
    BOOL result = TRUE;
    walk(v, [&](const uint8_t* rec, size_t words) {
        if (!proc) {
            // The record's 6-byte head, a 32-bit size and the function number, is left out of the
            // pointer and of the word count.
            playRecord(dc, table, v.objects, ru16(rec + 4), rec + 6, words - 3);
            return true;
        }
        // Records handed out are aligned copies.
        scratch.assign((words * 2 + 3) / 4 + 1, 0);
        std::memcpy(scratch.data(), rec, words * 2);
        if (!proc(dc, table, reinterpret_cast<METARECORD*>(scratch.data()), int(v.objects),
                  data)) {
            // A callback that returns 0 ends the walk and makes the whole call return FALSE, but
            // the clean-up below still runs.
            result = FALSE;
            return false;
        }
        return true;
    });
    t_plays.pop_back();
    // Restoring comes before the deletions, because objects from the table may still be selected
    // into the DC and have to be replaced by the caller's own first.
    RestoreDC(dc, level);
    for (HGDIOBJ h : handles)
        if (h)
            DeleteObject(h);
    DeleteObject(clip);
    return result;
}

} // namespace

} // namespace platform::gdi

using namespace platform::gdi;

// Stores a copy, so the caller keeps its buffer. The bytes must begin with a placeable or a plain
// metafile header; the records themselves are checked later, as they are walked.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The 22-byte placeable header is dropped, and its bounding box with it. GetMetaFileBitsEx
    // therefore returns 22 bytes fewer than were passed in here.
    if (size >= 22 && ru32(bits) == PLACEABLE_METAFILE_KEY) {
        bits += 22;
        size -= 22;
    }
    // Accepts type 1 or 2 with a header of 9 words, that is 18 bytes.
    if (size < sizeof(METAHEADER) || (ru16(bits) != 1 && ru16(bits) != 2) ||
        ru16(bits + 2) != 9) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return HMETAFILE(addMetaBits(std::vector<uint8_t>(bits, bits + size), false));
}

// A null `out` asks for the size needed. With a buffer, the smaller of the two sizes is copied and
// returned, so a short buffer gets the start of the metafile and no error.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID out) {
    const std::vector<uint8_t>* bits = wmfBitsOf(metafile);
    if (!bits)
        return 0;
    if (!out)
        return UINT(bits->size());
    UINT n = std::min<UINT>(size, UINT(bits->size()));
    std::memcpy(out, bits->data(), n);
    return n;
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
    return deleteMetaBits(metafile, false);
}

// Replaces what `out` held. An empty file still counts as read, so callers have to check the
// content. The size limit makes sure the length fits the 32-bit UINT it is cast to later.
bool platform::gdi::readMetaFile(const char* file, std::vector<uint8_t>& out) {
    if (!file)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.size() <= 0xFFFFFFFFu;
}

// Overwrites an existing file. No step is checked alone, because a failed open or write leaves the
// stream in a failed state, which the final flush reports.
bool platform::gdi::writeMetaFile(const char* file, const std::vector<uint8_t>& bits) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bits.data()), std::streamsize(bits.size()));
    return bool(out.flush());
}

// Any failure to read is reported as file not found. A file that was read but holds no metafile
// gets its error from SetMetaFileBitsEx.
HMETAFILE GetMetaFileA(LPCSTR file) {
    std::vector<uint8_t> bits;
    if (!readMetaFile(file, bits)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return SetMetaFileBitsEx(UINT(bits.size()), bits.data());
}

// The new handle has its own copy of the bytes in memory, even when a file is written, so both
// handles are deleted separately. Without a file name only the copy in memory is made.
HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR file) {
    const std::vector<uint8_t>* bits = wmfBitsOf(metafile);
    if (!bits)
        return nullptr;
    if (file && !writeMetaFile(file, *bits))
        return nullptr;
    return HMETAFILE(addMetaBits(*bits, false));
}

BOOL PlayMetaFile(HDC dc, HMETAFILE metafile) {
    return playWmf(dc, metafile, nullptr, 0);
}

BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data) {
    // Has to be refused here, because playWmf takes a null callback as the order to play the
    // records itself.
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return playWmf(dc, metafile, proc, data);
}

// Meant to be called from an EnumMetaFile callback with the table and count it was given. It
// starts no playback of its own, so saves and clips are charged to the one already running on this
// DC, if there is one.
BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, UINT objects) {
    if (!record || !table || record->rdSize < 3 || !DeviceContext::fromHandle(dc))
        return FALSE;
    auto* p = reinterpret_cast<const uint8_t*>(record);
    playRecord(dc, table, objects, record->rdFunction, p + 6, size_t(record->rdSize) - 3);
    return TRUE;
}
