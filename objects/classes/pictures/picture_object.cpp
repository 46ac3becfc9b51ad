// The picture object: reading its records, painting by playing the
// metafile into the object's rectangle (or, while a page is recorded into
// a metafile, fitting it into the recording's rectangle), copies, colour
// collection and the metafile handles the clipboard code asks for.
#include "objects/classes/pictures/picture_object.h"

#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/wmf_interpreter.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_device.h"
#include "platform/win32/user.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Keeps a picture as a raw block of Windows or enhanced metafile bits and makes a temporary GDI
// metafile from it when it is played or handed out. GRPictProc sends a read to readNew or
// GRPictReadOld by the stream's version; both, like GRPictNew, end in fill, which stores bits,
// header and rectangle in the object. Blocks above GR_PICT_HEAP_LIMIT bytes are locked global
// memory, the others heap memory, so a non-null `global` tells freeRaw how to release them. g_fit
// and g_oleMaker are shared by all contexts and must be set before the paint or read that depends
// on them.
constexpr WORD kMsgBadOldPicture = 9433;
// While this preference is set, fitRect centres a small picture at its own size instead of
// enlarging it.
constexpr PrefId kPrefNoGrow = 96;

// Stays in force for every picture painted until GRPictSetFitRect turns it off; the rectangle is
// kept even while `on` is false.
struct FitState {
    bool on = false;
    GRRect rect{0, 0, 0, 0};
};
FitState g_fit;
GRPictOleMaker g_oleMaker = nullptr;

const auto u16 = WmfU16;
const auto i16 = WmfI16;
const auto u32 = WmfU32;

template <typename T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Releases a block from GRPictAllocBits. With a global handle, `bits` is only the locked view of
// it and must not go to the heap as well; with both null nothing happens.
void freeRaw(GRContext* context, HGLOBAL global, BYTE* bits) {
    (void)context;
    if (global) {
        GlobalUnlock(global);
        GlobalFree(global);
    } else if (bits) {
        MMHeapFree(bits);
    }
}

// The view's units per inch, for extents in 0.01 mm.
int32_t GRPictScaleExt(const GRContext* context, int32_t value) {
    // Without a view, or with a view that has no positive resolution, 1000 units per inch are
    // assumed.
    int32_t perInch = context && context->view && context->view->unitsPerInch > 0
                          ? context->view->unitsPerInch
                          : 1000;
    // An inch is 2540 hundredths of a millimetre, so 5080 at 1000 units per inch gives 2000. The
    // product is taken in 64 bits because it can pass 32 bits before the division, and the result
    // is held to the signed 16-bit range.
    int64_t v = int64_t(value) * perInch / 2540;
    return int32_t(std::clamp<int64_t>(v, -32768, 32767));
}

GRRect normalised(const GRRect& r) {
    return GRPictUprightRect(r);
}

// The rectangle a fitted picture takes inside `given`.
GRRect fitRect(const GRContext* context, const GRPictHeader& h, const GRRect& given) {
    GRRect g = normalised(given);
    int32_t gw = g.right - g.left, gh = g.top - g.bottom;
    // Positive extents are a real size: the picture keeps it, centred in the rectangle, and is not
    // shrunk when it is larger than the space.
    if (h.xExt > 0 && h.yExt > 0) {
        int32_t w = GRPictScaleExt(context, h.xExt), ht = GRPictScaleExt(context, h.yExt);
        if (!PrefGetFlag(kPrefNoGrow)) {
            // Grows both sides by an eighth until one reaches half of the space. In a 1000 by 1000
            // space, 400 by 200 becomes 450 by 225, then 506 by 253, and stops because 506 is past
            // 500.
            while (w > 0 && ht > 0 && w < gw / 2 && ht < gh / 2) {
                int32_t nw = w * 9 / 8, nh = ht * 9 / 8;
                // Integer division stops growth below 8 units (7 * 9 / 8 is 7 again), so without
                // this test a tiny picture would loop for ever.
                if (nw == w && nh == ht)
                    break;
                w = nw;
                ht = nh;
            }
        }
        int32_t cx = g.left + gw / 2, cy = g.bottom + gh / 2;
        // The far edges are computed from the near ones plus the full size, so an odd width or
        // height loses no unit to the halving.
        return GRRect{cx - w / 2, cy + ht / 2, cx - w / 2 + w, cy + ht / 2 - ht};
    }
    // With an extent that is not positive the pair gives only a shape: the magnitudes are used as
    // an aspect ratio and the picture fills as much of the space as that ratio allows.
    if (h.xExt != 0 || h.yExt != 0) {
        RECT aspect{0, 0, std::abs(h.xExt), std::abs(h.yExt)};
        // RECT wants the smaller y first while GRRect keeps the larger as top, so top and bottom
        // are swapped on the way in and again on the way out.
        RECT target{g.left, g.bottom, g.right, g.top};
        RECT out{};
        GeoFitRectAspect(&aspect, &target, &out);
        return GRRect{out.left, out.bottom, out.right, out.top};
    }
    return given;
}

// Windows bits to enhanced bits in new storage; false without memory.
bool GRPictToEmfBits(GRContext* context, HGLOBAL& global, BYTE*& bits, DWORD& size,
                     const GRPictHeader& h) {
    METAFILEPICT mp{h.mapMode, h.xExt, h.yExt, nullptr};
    HWND main = AppMainWindow();
    HDC ref = main ? GetDC(main) : nullptr;
    HENHMETAFILE emf = SetWinMetaFileBits(size, bits, ref, &mp);
    if (ref)
        ReleaseDC(main, ref);
    if (!emf)
        return false;
    // The first call only asks for the byte count; the second, after the allocation, fetches the
    // bits.
    UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
    HGLOBAL g = nullptr;
    BYTE* fresh = GRPictAllocBits(context, n, &g);
    if (!fresh) {
        DeleteEnhMetaFile(emf);
        return false;
    }
    GetEnhMetaFileBits(emf, n, fresh);
    DeleteEnhMetaFile(emf);
    // The old block goes only once the new one is complete. On each failure above, the caller's
    // handle, pointer and size are unchanged and still its own to free.
    freeRaw(context, global, bits);
    global = g;
    bits = fresh;
    size = n;
    return true;
}

// Fills a picture object made in the context (a new one or the one the
// reader made).
GRObject* fill(GRContext* context, GRObject* object, HGLOBAL global, BYTE* bits, DWORD size,
               GRPictHeader header, const GRRect* rect, int fit, int32_t kept, int storeEnhanced,
               int sourceEnhanced) {
    // From here on fill owns the bits: a failure frees them but leaves the object, so a caller
    // must then destroy the object and not touch the bits again.
    if (storeEnhanced && !sourceEnhanced && !GRPictToEmfBits(context, global, bits, size, header)) {
        freeRaw(context, global, bits);
        return nullptr;
    }
    // For enhanced storage the extents come from the metafile's own header and replace whatever
    // the caller passed. This has to precede the fitting below, which works from them.
    if (storeEnhanced)
        GRPictExtFromEmf(bits, size, &header);
    // Without a rectangle the picture gets a 1000 by 1000 square at the origin.
    GRRect r = rect ? *rect : GRRect{0, 1000, 1000, 0};
    if (fit)
        r = fitRect(context, header, r);
    GRClassShape* s = GRShapeOf(object);
    GRClassPicture* p = GRPictOf(object);
    if (!s || !p) {
        freeRaw(context, global, bits);
        return nullptr;
    }
    GRStyleBlock style{};
    style.flags = GR_DEFAULT_FLAG_WORD;
    style.line.style = 8; // no line
    style.fill.type = 0;  // no fill
    s->style = style;
    // The corners are made from the upright rectangle, so a rectangle stored with swapped edges
    // does not mirror the picture.
    GRRect n = normalised(r);
    DrawRectToPoints(&n, s->corners);
    s->flags = 0;
    p->global = global;
    p->bits = bits;
    p->size = size;
    p->header = header;
    p->kept = kept;
    p->enhanced = storeEnhanced ? 1 : 0;
    // The property holds the address of this object's own instance data, which is why GRPictClone
    // has to set it again for a copy.
    GRPropSet(object, GR_PROP_PICTURE, reinterpret_cast<GRParam>(p));
    GRSetChanged(context, object, 0);
    return object;
}

// ---- Painting ----

struct FilterState {
    // Carried through one enumeration as its LPARAM. `org` and `ext` hold the picture's last
    // window settings until GRPictApplyFit can combine them; `picture` and `fitRect` are filled
    // only for a fitted recording.
    WORD flags = 0;
    bool fit = false;
    bool haveOrg = false, haveExt = false;
    POINT org{0, 0};
    SIZE ext{1, 1};
    GRRect picture{0, 0, 0, 0};
    GRRect fitRect{0, 0, 0, 0};
};

// Turns the picture's own window origin and extent into ones that place it within the recording.
// Offsets between the two rectangles are scaled by extent over picture size, which expresses them
// in the metafile's window units.
void GRPictApplyFit(HDC dc, FilterState& f) {
    const GRRect& P = f.picture;
    const GRRect& F = f.fitRect;
    int64_t pw = int64_t(P.right) - P.left, ph = int64_t(P.bottom) - P.top;
    // A picture without width or height would divide by zero below, so the mapping is left as it
    // was.
    if (pw == 0 || ph == 0)
        return;
    int64_t ex = f.ext.cx, ey = f.ext.cy;
    int64_t a = (int64_t(P.left) - F.left) * ex / pw;
    int64_t c = (int64_t(P.top) - F.top) * ey / ph;
    int64_t d = (int64_t(P.right) - F.right - F.left) * ex / pw;
    int64_t e = (int64_t(P.bottom) - F.bottom - F.top) * ey / ph;
    SetWindowOrgEx(dc, int(f.org.x - a), int(f.org.y - c), nullptr);
    SetWindowExtEx(dc, int(ex - d + a), int(ey - e + c), nullptr);
}

// Plays a Windows metafile record by record, dropping or changing those that would upset the view.
// It returns 1 on every path because 0 would end the enumeration and cut the picture short.
int GRPictRecordFilter(HDC dc, HANDLETABLE* table, METARECORD* r, int objects, LPARAM data) {
    auto& f = *reinterpret_cast<FilterState*>(data);
    WORD fn = r->rdFunction;
    // With this flag the picture is painted as a silhouette: colour and mode records are dropped,
    // so what the caller set on the DC stays, and filled brushes become black.
    bool mask = f.flags & 0x10;
    auto param = [&](int i) { return int16_t(r->rdParm[i]); };
    switch (fn) {
    case META_SETBKMODE:
    case META_SETROP2:
    case META_SETBKCOLOR:
    case META_SETTEXTCOLOR:
        if (mask)
            return 1;
        break;
    case META_SELECTOBJECT:
        // rdSize counts 16-bit words including the three of the record's header, so 4 is the least
        // that holds one parameter. The index is also checked against the handle table, since it
        // comes from the file.
        if (mask && r->rdSize >= 4) {
            int i = param(0);
            HGDIOBJ o = i >= 0 && i < objects ? table->objectHandle[i] : nullptr;
            LOGBRUSH lb{};
            // A hollow brush is played as it is; replacing it by black would fill shapes that are
            // meant to be outlines.
            if (o && GetObjectType(o) == OBJ_BRUSH && GetObjectA(o, sizeof lb, &lb) &&
                lb.lbStyle != BS_HOLLOW) {
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                return 1;
            }
        }
        break;
    // Palette records are dropped in both modes, so a picture cannot change the palette of the DC
    // it is painted into.
    case META_REALIZEPALETTE:
    case META_SELECTPALETTE:
        return 1;
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
        // When fitting, the viewport belongs to the recording; a viewport record of the picture
        // would move everything off its place.
        if (f.fit)
            return 1;
        break;
    case META_SETWINDOWORG:
    case META_SETWINDOWEXT:
        // Five words are the header and two parameters. Windows metafiles store parameters in
        // reverse, so y is parameter 0 and x is parameter 1.
        if (f.fit && r->rdSize >= 5) {
            if (fn == META_SETWINDOWORG) {
                f.org = POINT{param(1), param(0)};
                f.haveOrg = true;
            } else {
                f.ext = SIZE{param(1), param(0)};
                f.haveExt = true;
            }
            // Both are normally there, the origin first; an extent alone
            // keeps the origin at 0, 0.
            if (f.haveExt) {
                GRPictApplyFit(dc, f);
                f.haveOrg = f.haveExt = false;
                f.org = POINT{0, 0};
            }
            // The record itself is not played, because it would overwrite the mapping
            // GRPictApplyFit has just set.
            return 1;
        }
        break;
    default:
        break;
    }
    PlayMetaFileRecord(dc, table, r, UINT(objects));
    return 1;
}

// Leaves out palette records for the same reason as GRPictRecordFilter and plays everything else;
// the constant 1 keeps the enumeration going.
int GRPictEmfFilter(HDC dc, HANDLETABLE* table, const ENHMETARECORD* r, int objects, LPARAM) {
    if (r->iType != EMR_SELECTPALETTE && r->iType != EMR_REALIZEPALETTE)
        PlayEnhMetaFileRecord(dc, table, r, UINT(objects));
    return 1;
}

void GRPictPaint(GRContext* context, GRObject* object, GRClassPicture* p, GRParam flags) {
    ViewContext* view = context ? context->view : nullptr;
    HDC dc = view ? ViewGetDC(view) : nullptr;
    if (!dc || !p->bits || !p->size)
        return;
    GRRect r{};
    GRGetGeom(object, 3, &r);
    // Clip region, mapping mode and selected objects all change below or through the records; each
    // path after this must reach RestoreDC with this level.
    int saved = SaveDC(dc);
    if (g_fit.on) {
        // Fitted into the recording's rectangle: enhanced pictures draw
        // nothing; Windows bits keep the recording's mapping.
        if (!p->enhanced)
            if (HMETAFILE mf = SetMetaFileBitsEx(p->size, p->bits)) {
                FilterState f;
                f.flags = WORD(flags);
                f.fit = true;
                f.picture = r;
                f.fitRect = g_fit.rect;
                EnumMetaFile(dc, mf, GRPictRecordFilter, reinterpret_cast<LPARAM>(&f));
                DeleteMetaFile(mf);
            }
        RestoreDC(dc, saved);
        return;
    }
    POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // Clipping is set in the view's logical units, so it must come before the mapping is changed
    // for the metafile.
    IntersectClipRect(dc, std::min(r.left, r.right), std::min(r.top, r.bottom),
                      std::max(r.left, r.right), std::max(r.top, r.bottom));
    if (p->enhanced) {
        if (HENHMETAFILE emf = SetEnhMetaFileBits(p->size, p->bits)) {
            // The rectangle is in logical units and GDI scales the metafile's frame into it, so
            // the enhanced case needs no mapping of its own.
            RECT target{r.left, r.top, r.right, r.bottom};
            EnumEnhMetaFile(dc, emf, GRPictEmfFilter, nullptr, &target);
            DeleteEnhMetaFile(emf);
        }
    } else if (HMETAFILE mf = SetMetaFileBitsEx(p->size, p->bits)) {
        // The corners must become device units while the view's mapping is still in force; after
        // SetMapMode the same numbers would convert differently.
        LPtoDP(dc, pts, 2);
        SetMapMode(dc, MM_ANISOTROPIC);
        // A starting window for pictures that set none; a window record in the metafile replaces
        // it when played.
        if (p->header.xExt && p->header.yExt)
            SetWindowExtEx(dc, p->header.xExt, -p->header.yExt, nullptr);
        // The lower bound of 1 keeps an extent from becoming zero when the picture is less than a
        // pixel wide or high.
        SetViewportExtEx(dc, std::max<LONG>(1, std::abs(pts[1].x - pts[0].x)),
                         std::max<LONG>(1, std::abs(pts[1].y - pts[0].y)), nullptr);
        SetViewportOrgEx(dc, std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), nullptr);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        FilterState f;
        f.flags = WORD(flags);
        EnumMetaFile(dc, mf, GRPictRecordFilter, reinterpret_cast<LPARAM>(&f));
        DeleteMetaFile(mf);
    }
    RestoreDC(dc, saved);
}

// ---- Reading ----

GRRect rectAt(const BYTE* p) {
    // Four signed 16-bit values in the order left, top, right, bottom, the layout putRect writes.
    return GRRect{i16(p), i16(p + 2), i16(p + 4), i16(p + 6)};
}

// Common exit for a failed read: frees the bits not yet given to the object, destroys the object,
// and returns the 0 that tells of failure. Bits already handed to fill must not be passed here.
GRParam fail(GRContext* context, GRObject* object, HGLOBAL global, BYTE* bits) {
    freeRaw(context, global, bits);
    GRDestroyObject(context, &context->head, object);
    return 0;
}

// Reads the one-record form that writePicture produces. The variables filled in the lambda live
// outside it, so bits allocated before a stream error can still be freed afterwards.
GRParam readNew(GRContext* context, GRObject* object, IOStream* stream, WORD type) {
    bool emf = type == GR_REC_PICT_EMF;
    size_t headSize = emf ? 20 : 286;
    BYTE head[286] = {};
    HGLOBAL global = nullptr;
    BYTE* bits = nullptr;
    DWORD size = 0;
    int err = IOCatchErrJump(stream, [&]() -> int {
        DWORD len = 0;
        if (int e = IOGetRecLen(stream, &len))
            return e;
        // This test must come before the subtraction further down, which would wrap round for a
        // record shorter than its header.
        if (len < headSize)
            return IO_ERR_BAD_LENGTH;
        if (int e = IOReadData(stream, WORD(headSize), head))
            return e;
        size = emf ? u32(head + 2) : u32(head + 275);
        // The bits have to fit in the rest of the record: a 300-byte record with a 286-byte header
        // can hold at most 14. Checking first keeps a damaged size from causing a huge allocation.
        if (size == 0 || size > len - headSize)
            return IO_ERR_BAD_LENGTH;
        bits = GRPictAllocBits(context, size, &global);
        if (!bits)
            return IO_ERR_BAD_LENGTH;
        return IOReadLarge(stream, size, bits);
    });
    if (err)
        return fail(context, object, global, bits);
    GRPictHeader h{};
    GRRect r{};
    int32_t kept = 0;
    // The enhanced header carries no extents, so `h` stays zero here and fill takes them from the
    // bits.
    if (emf) {
        r = rectAt(head + 6);
        kept = i16(head + 16);
    } else {
        h = GRPictHeader{i16(head + 2), i16(head + 4), i16(head + 6), 0};
        r = rectAt(head + 10);
        kept = i16(head + 284);
    }
    // fill has already freed the bits when it fails, so only the object is destroyed; going
    // through `fail` would free them twice.
    if (!fill(context, object, global, bits, size, h, &r, 0, kept, emf, emf)) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    if (emf && u16(head + 18)) {
        // Two records of the editor follow that the player has no use for.
        for (int i = 0; i < 2; ++i) {
            WORD next = 0;
            if (IOGetRecType(stream, &next) != 0 || next == IO_TYPE_NONE || next == IO_TYPE_FAILED)
                break;
            IOSkipRec(stream);
        }
    }
    return reinterpret_cast<GRParam>(object);
}

// ---- Writing ----

void put16(BYTE* at, int32_t v) {
    // Low byte first; values beyond 16 bits lose their upper part.
    at[0] = BYTE(v);
    at[1] = BYTE(v >> 8);
}
void put32(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        at[i] = BYTE(v >> (8 * i));
}
void putRect(BYTE* at, const GRRect& r) {
    put16(at, r.left);
    put16(at + 2, r.top);
    put16(at + 4, r.right);
    put16(at + 6, r.bottom);
}

// The records the reader takes: 710 for enhanced bits, 711 for Windows
// bits, each its header and the bits in one record.
int writePicture(GRObject* object, const GRClassPicture* p, IOStream* stream) {
    GRRect r{};
    GRGetGeom(object, 3, &r);
    // Fields not set below stay zero. In the enhanced header that includes bytes 18 and 19, which
    // tell readNew that no further records follow.
    BYTE head[286] = {};
    size_t headSize = 0;
    WORD type = 0;
    if (p->enhanced) {
        type = GR_REC_PICT_EMF;
        headSize = 20;
        put32(head + 2, p->size);
        putRect(head + 6, r);
        put16(head + 16, p->kept);
    } else {
        type = GR_REC_PICT_WMF;
        headSize = 286;
        // Only the low half of the size fits here: 70000 is stored as 4464. The full value is at
        // offset 275, where readNew takes it from.
        put16(head, int32_t(p->size & 0xFFFF));
        put16(head + 2, p->header.mapMode);
        put16(head + 4, p->header.xExt);
        put16(head + 6, p->header.yExt);
        putRect(head + 10, r);
        put32(head + 275, p->size);
        head[281] = 3;
        put16(head + 284, p->kept);
    }
    // The record length covers header and bits together. Each later write runs only if the one
    // before returned 0, and the first error is what the caller gets.
    int rc = IOWriteRecHdrLong(stream, type, DWORD(headSize + p->size));
    if (rc == 0)
        rc = IOWriteLarge(stream, DWORD(headSize), head);
    if (rc == 0)
        rc = IOWriteLarge(stream, p->size, p->bits);
    return rc;
}

// The object an old record's header names, in the place of `object`; null
// after posting why when it cannot be made.
GRObject* GRPictOldOle(GRContext* context, GRObject* object, IOStream* stream, const BYTE* head) {
    // Both a maker and the registered class are needed; the posted message tells this case from a
    // maker that was called and returned null.
    if (!g_oleMaker || !GRIsClassRegistered(GR_CLASS_OLE_EMBED)) {
        ErrPost(0, GR_MSG_PICT_NO_OLE);
        return nullptr;
    }
    GRObject* made = g_oleMaker(context, object, stream, LONG(u16(head + 18)), rectAt(head + 10));
    if (!made)
        ErrPost(0, GR_MSG_PICT_OLE_FAILED);
    return made;
}

// Files before version 10: a header record (36 or 41), data records (37)
// appended in order, an end record (38).
GRParam GRPictReadOld(GRContext* context, GRObject* object, IOStream* stream) {
    HGLOBAL global = nullptr;
    BYTE* bits = nullptr;
    DWORD size = 0, got = 0;
    // Zeroed because the older header fills only 275 of these bytes; the value later read from
    // offset 284 is then 0.
    BYTE head[286] = {};
    bool started = false, bad = false;
    // Record types are looked at before anything is consumed, so each pass can decide to read,
    // skip or leave the record. Records of other types, and data before a header, are skipped.
    int err = IOCatchErrJump(stream, [&]() -> int {
        for (bool first = true;; first = false) {
            WORD type = 0;
            if (int e = IOGetRecType(stream, &type))
                return e;
            if (type == IO_TYPE_NONE || type == IO_TYPE_FAILED)
                return IO_ERR_BAD_LENGTH;
            DWORD len = 0;
            if (type == GR_REC_PICT_END)
                return 0; // left for the object reader to pass
            // Type 36 counts as a header only as the very first record, while type 41 may also
            // follow skipped ones.
            if ((type == GR_REC_PICT_OLD && first) || type == GR_REC_PICT_OLD41) {
                if (int e = IOGetRecLen(stream, &len))
                    return e;
                DWORD want = type == GR_REC_PICT_OLD ? 275 : 286;
                if (len != want) {
                    if (type == GR_REC_PICT_OLD)
                        ErrPost(0, kMsgBadOldPicture);
                    bad = true;
                    return IO_ERR_BAD_LENGTH;
                }
                if (started || (bits && !bad))
                    return IO_ERR_BAD_LENGTH; // a second header
                if (int e = IOReadData(stream, WORD(want), head))
                    return e;
                // The shorter header has room for a 16-bit size only, so its pictures end at 65535
                // bytes; the longer one adds a 32-bit size at its end.
                size = type == GR_REC_PICT_OLD ? u16(head) : u32(head + 275);
                started = true;
                // An embedded object needs no bits of its own.
                if (size == 0 && u16(head + 18))
                    continue;
                if (size == 0)
                    return IO_ERR_BAD_LENGTH;
                // The data records follow in this stream: a size it cannot
                // hold is damage, refused before that much is taken.
                DWORD end = IOGetEnd(stream), at = IOTell(stream);
                // `min` keeps the subtraction from wrapping if the position is past the end. With
                // the end at 1000 and the position at 900, a size above 100 is refused.
                if (size > end - std::min(end, at))
                    return IO_ERR_BAD_LENGTH;
                bits = GRPictAllocBits(context, size, &global);
                if (!bits)
                    return IO_ERR_BAD_LENGTH;
            } else if (type == GR_REC_PICT_DATA && started) {
                if (int e = IOGetRecLen(stream, &len))
                    return e;
                // `got` never exceeds `size`, so the difference cannot wrap: with 60 of 100 bytes
                // read, a record of 41 is refused before it writes past the block.
                if (len > size - got)
                    return IO_ERR_BAD_LENGTH;
                // Reading nothing would leave an empty record pending.
                if (len == 0) {
                    IOSkipRec(stream);
                    continue;
                }
                if (int e = IOReadLarge(stream, len, bits + got))
                    return e;
                got += len;
            } else {
                IOSkipRec(stream);
            }
        }
    });
    // A picture whose data records stop short is refused as a whole rather than kept with a zeroed
    // or undefined tail.
    if (err || !started || got != size)
        return fail(context, object, global, bits);
    if (u16(head + 18)) {
        // An embedded object, not a picture: its own class makes what
        // stands for it from the object's storage; the bits are not used.
        freeRaw(context, global, bits);
        if (GRObject* made = GRPictOldOle(context, object, stream, head))
            return reinterpret_cast<GRParam>(made);
        // The bits were freed above, so nulls are passed and only the object is destroyed.
        return fail(context, object, nullptr, nullptr);
    }
    GRPictHeader h{i16(head + 2), i16(head + 4), i16(head + 6), 0};
    GRRect r = rectAt(head + 10);
    if (!fill(context, object, global, bits, size, h, &r, 0, i16(head + 284), 0, 0)) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    return reinterpret_cast<GRParam>(object);
}

// Makes a deep copy with its own block of bits. A picture of size 0 cannot be cloned, because
// GRPictAllocBits returns null for it.
GRObject* GRPictClone(GRContext* context, GRObject* object, GRClassPicture* p) {
    GRObject* copy = GRNewObject(context, GR_CLASS_PICTURE);
    if (!copy)
        return nullptr;
    HGLOBAL global = nullptr;
    BYTE* bits = GRPictAllocBits(context, p->size, &global);
    if (!bits) {
        GRDestroyObject(context, &context->head, copy);
        return nullptr;
    }
    std::memcpy(bits, p->bits, p->size);
    *GRShapeOf(copy) = *GRShapeOf(object);
    GRClassPicture* q = GRPictOf(copy);
    *q = *p;
    // The structure copy above also copied the original's handle and pointer; they must be
    // replaced at once, or both objects would free the same block.
    q->global = global;
    q->bits = bits;
    GRPropSet(copy, GR_PROP_PICTURE, reinterpret_cast<GRParam>(q));
    // A copy no longer stands for the embedded object. Without this property GRPictStandsForObject
    // is false for it, and GRM_WRITE stores it as a plain picture.
    if (GRPropHas(object, GR_PROP_PICT_OBJECT))
        for (WORD id : {GR_PROP_PICT_OBJECT, GR_PROP_PICT_VALUE1, GR_PROP_PICT_VALUE2})
            GRPropRemove(copy, id);
    return copy;
}

// Enhanced bits as Windows-metafile bits, against the main window's DC;
// empty when they do not convert.
std::vector<BYTE> GRPictEmfToWmfBits(const GRClassPicture* p) {
    HENHMETAFILE emf = SetEnhMetaFileBits(p->size, p->bits);
    if (!emf)
        return {};
    HWND main = AppMainWindow();
    HDC ref = main ? GetDC(main) : nullptr;
    // Asks for the size first; 0 means the conversion failed and yields the empty vector that
    // callers test for.
    UINT n = GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, ref);
    std::vector<BYTE> wmf(n);
    if (n)
        GetWinMetaFileBits(emf, n, wmf.data(), MM_ANISOTROPIC, ref);
    if (ref)
        ReleaseDC(main, ref);
    DeleteEnhMetaFile(emf);
    return wmf;
}

void GRPictCollectColorsMsg(GRContext* context, GRObject* object, GRClassPicture* p,
                            GRColorUsage* usage) {
    if (!usage || !p->bits)
        return;
    usage->librarySample = 1;
    if (!p->enhanced) {
        GRPictCollectColors(p->bits, p->size, context, object, usage);
        return;
    }
    // The collector is given Windows metafile bits, so an enhanced picture is converted into a
    // temporary copy first; one that does not convert adds no colours.
    std::vector<BYTE> wmf = GRPictEmfToWmfBits(p);
    if (!wmf.empty())
        GRPictCollectColors(wmf.data(), wmf.size(), context, object, usage);
}

} // namespace

// Makes left the smaller x and top the larger y, as y grows upwards here: {10, 0, 2, 8} becomes
// {2, 8, 10, 0}.
GRRect GRPictUprightRect(const GRRect& r) {
    return GRRect{std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                  std::min(r.top, r.bottom)};
}

// Null for a null object or one of another kind, so callers can test the result instead of
// checking the class first.
GRClassPicture* GRPictOf(GRObject* object) {
    return object && GRIsKindOf(object, GR_CLASS_PICTURE)
               ? static_cast<GRClassPicture*>(GRInstData(GR_CLASS_PICTURE, object))
               : nullptr;
}

// Compares the class id exactly, unlike GRPictOf, which asks GRIsKindOf.
int GRPictIsPicture(const GRObject* object) {
    return object && object->classId == GR_CLASS_PICTURE ? 1 : 0;
}

int GRPictStandsForObject(const GRObject* object) {
    return GRPictIsPicture(object) && GRPropGet(object, GR_PROP_PICT_OBJECT) != 0 ? 1 : 0;
}

int GRPictIsEnhanced(GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    return p && p->enhanced ? 1 : 0;
}

// Returns null for size 0, without memory, or when a small block has no context heap. The caller
// must keep `global` together with the pointer, since freeRaw needs both to release the block.
BYTE* GRPictAllocBits(GRContext* context, DWORD size, HGLOBAL* global) {
    *global = nullptr;
    if (size == 0)
        return nullptr;
    // A size equal to the limit still goes to the heap. Global blocks stay locked for as long as
    // the object holds them, so the pointer remains valid.
    if (size > GR_PICT_HEAP_LIMIT) {
        HGLOBAL g = GlobalAlloc(GHND, size);
        BYTE* p = g ? static_cast<BYTE*>(GlobalLock(g)) : nullptr;
        if (!p) {
            if (g)
                GlobalFree(g);
            return nullptr;
        }
        *global = g;
        return p;
    }
    return context && context->heap ? static_cast<BYTE*>(MMHeapAlloc(context->heap, size, 1))
                                    : nullptr;
}

void GRPictFreeBits(GRContext* context, GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    if (!p)
        return;
    freeRaw(context, p->global, p->bits);
    // The fields are cleared so that a second call finds nothing to free, and so that painting and
    // writing see a picture without bits.
    p->global = nullptr;
    p->bits = nullptr;
    p->size = 0;
    GRPropRemove(object, GR_PROP_PICTURE);
}

void GRPictExtFromEmf(const BYTE* bits, DWORD size, GRPictHeader* header) {
    *header = GRPictHeader{MM_ANISOTROPIC, 0, 0, 0};
    // The frame ends at byte 40, hence the least size, and an enhanced metafile begins with record
    // type 1. Anything else keeps zero extents, with which fitRect returns the given rectangle
    // unchanged.
    if (!bits || size < 40 || u32(bits) != 1)
        return;
    auto at = [&](int off) { return int32_t(u32(bits + off)); };
    // Each edge is divided before the subtraction, so rounding can show: edges 109 and 2100 give
    // 210 - 10 = 200, not 199.
    header->xExt = std::abs(at(32) / 10 - at(24) / 10);
    header->yExt = std::abs(at(36) / 10 - at(28) / 10);
}

// Takes over the bits whatever happens: they end in the object or are freed, so a caller must not
// release them after a null result.
GRObject* GRPictNew(GRContext* context, HGLOBAL global, BYTE* bits, DWORD size,
                    const GRPictHeader* header, const GRRect* rect, int fit, int32_t kept,
                    int storeEnhanced, int sourceEnhanced) {
    GRObject* object = context && bits ? GRNewObject(context, GR_CLASS_PICTURE) : nullptr;
    if (!object) {
        freeRaw(context, global, bits);
        return nullptr;
    }
    GRPictHeader h = header ? *header : GRPictHeader{MM_ANISOTROPIC, 0, 0, 0};
    if (!fill(context, object, global, bits, size, h, rect, fit, kept, storeEnhanced,
              sourceEnhanced)) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    return object;
}

// Copies the bits out and leaves the given metafile to the caller. With `sourceEnhanced` the
// handle is an enhanced metafile, otherwise a global block holding a METAFILEPICT, as on the
// clipboard.
GRObject* GRPictCreateFromMetafile(GRContext* context, HANDLE metafile, const GRRect* rect,
                                   int storeEnhanced, int sourceEnhanced) {
    if (!metafile)
        return nullptr;
    HGLOBAL global = nullptr;
    if (sourceEnhanced) {
        auto emf = static_cast<HENHMETAFILE>(metafile);
        UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
        BYTE* bits = GRPictAllocBits(context, n, &global);
        if (!bits)
            return nullptr;
        GetEnhMetaFileBits(emf, n, bits);
        // When enhanced bits are stored, fill replaces these extents with those of the metafile's
        // frame.
        GRPictHeader h{MM_ANISOTROPIC, 200, 200, 0};
        return GRPictNew(context, global, bits, n, &h, rect, 1, 0, storeEnhanced, 1);
    }
    auto* mp = static_cast<METAFILEPICT*>(GlobalLock(static_cast<HGLOBAL>(metafile)));
    if (!mp)
        return nullptr;
    GRPictHeader h{mp->mm, mp->xExt, mp->yExt, 0};
    HMETAFILE mf = mp->hMF;
    // The block is locked only while its fields are copied; the metafile handle taken from it
    // stays valid as long as the caller keeps the metafile.
    GlobalUnlock(static_cast<HGLOBAL>(metafile));
    UINT n = GetMetaFileBitsEx(mf, 0, nullptr);
    BYTE* bits = GRPictAllocBits(context, n, &global);
    if (!bits)
        return nullptr;
    GetMetaFileBitsEx(mf, n, bits);
    return GRPictNew(context, global, bits, n, &h, rect, 1, 0, storeEnhanced, 0);
}

// A null rectangle leaves the stored one, so fitting can be switched off without losing it. The
// return value is the rectangle after the call, not the earlier one.
GRRect GRPictSetFitRect(int on, const GRRect* rect) {
    g_fit.on = on != 0;
    if (rect)
        g_fit.rect = *rect;
    return g_fit.rect;
}

// Each call builds a new metafile from the stored bits, which the caller must delete; the object
// keeps its own copy.
HENHMETAFILE GRPictEmfHandle(GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    return p && p->enhanced && p->bits ? SetEnhMetaFileBits(p->size, p->bits) : nullptr;
}

// Null for a picture that is already enhanced; GRPictEmfHandle serves those. The stored mapping
// mode and extents give the new metafile its size.
HENHMETAFILE GRPictWmfToEmf(GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    if (!p || p->enhanced || !p->bits)
        return nullptr;
    METAFILEPICT mp{p->header.mapMode, p->header.xExt, p->header.yExt, nullptr};
    return SetWinMetaFileBits(p->size, p->bits, nullptr, &mp);
}

namespace {
// Builds the clipboard form: a global block that refers to a separate metafile. Whoever disposes
// of it must delete hMF before freeing the block, as freeing the block alone leaves the metafile
// behind.
HGLOBAL mfPictBlock(const GRPictHeader& h, const BYTE* bits, UINT size) {
    HMETAFILE mf = SetMetaFileBitsEx(size, bits);
    if (!mf)
        return nullptr;
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    auto* mp = g ? static_cast<METAFILEPICT*>(GlobalLock(g)) : nullptr;
    // The metafile has no owner until it is stored in the block, so it is deleted here by hand.
    if (!mp) {
        if (g)
            GlobalFree(g);
        DeleteMetaFile(mf);
        return nullptr;
    }
    *mp = METAFILEPICT{h.mapMode, h.xExt, h.yExt, mf};
    GlobalUnlock(g);
    return g;
}
} // namespace

HGLOBAL GRPictWmfToMfPict(GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    if (!p || p->enhanced || !p->bits)
        return nullptr;
    return mfPictBlock(p->header, p->bits, p->size);
}

// The bits are converted for MM_ANISOTROPIC, the same mode GRPictExtFromEmf puts in the header of
// an enhanced picture.
HGLOBAL GRPictEmfToMfPict(GRObject* object) {
    GRClassPicture* p = GRPictOf(object);
    if (!p || !p->enhanced || !p->bits)
        return nullptr;
    std::vector<BYTE> wmf = GRPictEmfToWmfBits(p);
    return wmf.empty() ? nullptr : mfPictBlock(p->header, wmf.data(), UINT(wmf.size()));
}

// Handles what concerns the metafile and passes the rest to GRFrameProc, the procedure of the
// class it is registered under. An object without picture data goes there entirely.
GRParam GRPictProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassPicture* p = GRPictOf(object);
    if (!p)
        return GRFrameProc(message, context, object, p1, p2);
    switch (message) {
    case GRM_PAINT:
        GRPictPaint(context, object, p, p1);
        return 1;
    case GRM_COPYFROM:
        return 0;
    case GRM_CLONE:
        return reinterpret_cast<GRParam>(GRPictClone(context, object, p));
    case GRM_READ: {
        IOStream* stream = asPtr<IOStream>(p1);
        WORD type = 0;
        // This only looks at the type. The record remains current, so GRPictReadOld sees it again
        // as its first one.
        IOGetRecType(stream, &type);
        if (IOGetVersion(stream) < IO_VERSION_10)
            return GRPictReadOld(context, object, stream);
        return readNew(context, object, stream, type);
    }
    case GRM_WRITE: {
        // Pictures are written in the newer files' form only; the frame
        // would write a bare frame in the picture's place.
        auto* stream = asPtr<IOStream>(p1);
        // Standing for an embedded object, it is written as that object,
        // whose reading makes this picture again from the object's storage.
        if (GRPictStandsForObject(object) && IOGetVersion(stream) >= IO_VERSION_10 &&
            GRIsClassRegistered(GR_CLASS_OLE_EMBED))
            return GRWriteAsClass(object, stream, p2, GR_CLASS_OLE_EMBED);
        if (p->bits && p->size && IOGetVersion(stream) >= IO_VERSION_10)
            return writePicture(object, p, stream);
        return GRFrameProc(message, context, object, p1, p2);
    }
    case GRM_FREEDATA:
        // The bits are released before the frame handles the message, while the instance data that
        // points to them is still there.
        GRPictFreeBits(context, object);
        return GRFrameProc(message, context, object, p1, p2);
    case GRM_COLLECTCOLORS:
        GRPictCollectColorsMsg(context, object, p, asPtr<GRColorUsage>(p2));
        return 1;
    case 96:
    case 128:
        return 1;
    default:
        return GRFrameProc(message, context, object, p1, p2);
    }
}

// Null takes the maker away again; old records that name an embedded object then fail with
// GR_MSG_PICT_NO_OLE.
void GRPictSetOleMaker(GRPictOleMaker maker) {
    g_oleMaker = maker;
}

// Registered under the frame class, which is why fill and GRPictClone can use GRShapeOf on a
// picture. It must run before any picture is created or read.
int GRPictRegister() {
    return GRRegisterClass(GR_CLASS_PICTURE, GRPictProc, GR_CLASS_FRAME, sizeof(GRClassPicture));
}
