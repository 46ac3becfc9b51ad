// Recording DCs for Windows metafiles and enhanced metafiles.
//
// Both formats are written by one recorder: the DC's state is compared with
// what the metafile has said so far before each drawing record, and only
// the changes are written, objects included (a changed pen is created,
// selected, and the one it replaces deleted once no saved state holds it).
#include "platform/gdi/metafile_recorder.h"
#include "platform/gdi/metafile_store.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/font_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pen_brush.h"
#include "platform/gdi/region.h"
#include "platform/kernel/handle_table.h"
#include "platform/win32/gdi_metafile.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gdi {

// Raised by the constructor and lowered by the destructor, so it is above zero for as long as a
// recorder exists. Being atomic, it stays right when recorders come and go on different threads.
std::atomic<int> DcRecorder::s_live{0};

namespace {

std::vector<RECT> rectsOf(const RectRegion& r) {
    std::vector<RECT> out;
    for (int i = 0; i < r.rectCount(); ++i)
        out.push_back(r.rect(i));
    return out;
}

// Region rectangles are device units of the DC; in its logical units.
std::vector<RECT> logicalRects(const DeviceContext& dc, const RectRegion& region) {
    std::vector<RECT> out;
    for (const RECT& d : rectsOf(region)) {
        // Both corners are converted and then sorted, because a mapping may turn an axis round.
        // With y growing upwards, the device top becomes the larger logical y, and an unsorted
        // rectangle would have a negative height.
        POINT a = dc.toLogical(POINT{d.left, d.top});
        POINT b = dc.toLogical(POINT{d.right, d.bottom});
        out.push_back(RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                           std::max(a.y, b.y)});
    }
    return out;
}

// Turns an object's description into bytes that flushObjects can compare and keep. The copy takes
// in the whole struct, so a type with padding would compare unequal on stray bytes; the structs
// described here are plain runs of fields.
template <typename T> std::vector<uint8_t> bytesOf(const T& v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

// Coordinates outside the 16-bit range stick at its ends instead of wrapping, so 40000 is written
// as 32767 and not as -25536.
int16_t clamp16(long v) {
    return int16_t(std::clamp<long>(v, -32768, 32767));
}

// Little-endian, like put32. The value goes through clamp16, so an unsigned word above 0x7FFF has
// to arrive as its negative int16_t twin: 0xFFFF passed as 65535 would come out as 0x7FFF, passed
// as -1 it comes out as 0xFFFF.
void put16(std::vector<uint8_t>& b, int v) {
    uint16_t w = uint16_t(clamp16(v));
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void putBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    auto* s = static_cast<const uint8_t*>(p);
    b.insert(b.end(), s, s + n);
}
// Overwrites four bytes that are already there. The caller makes sure that at + 3 lies inside the
// buffer.
void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Describes the selected pen by value, so two handles with equal looks count as one pen and lead
// to no new record. With no pen behind the handle, the description is a solid black one of width
// 0.
std::vector<uint8_t> penDesc(const DeviceContext& dc) {
    LOGPEN lp{PS_SOLID, {0, 0}, 0};
    if (Pen* p = lookupPen(dc.state().pen)) {
        lp.lopnStyle = p->m_style & PS_STYLE_MASK;
        // A LOGPEN has no room for a custom dash array, and the pen records are built from a
        // LOGPEN, so these two styles are written as dotted.
        if (lp.lopnStyle == PS_USERSTYLE || lp.lopnStyle == PS_ALTERNATE)
            lp.lopnStyle = PS_DOT;
        lp.lopnWidth.x = p->m_width;
        // The colour is resolved here and not left to the handle: a new DC pen colour changes the
        // description, which makes the next flush write a new pen although the same handle is
        // selected.
        lp.lopnColor = p->m_dcPen ? dc.state().dcPenColor : p->m_color;
    }
    return bytesOf(lp);
}

// Fixed head of a brush description. For a pattern brush, w * h 32-bit pixels follow it in the
// byte vector; w and h stay 0 for the others, which is how createBrush tells them apart.
struct BrushDesc {
    UINT style;
    COLORREF color;
    int hatch;
    int w, h;
};

std::vector<uint8_t> brushDesc(const DeviceContext& dc, HBRUSH h) {
    BrushDesc d{BS_SOLID, RGB(255, 255, 255), 0, 0, 0};
    std::vector<uint8_t> out;
    if (Brush* b = lookupAs<Brush>(h)) {
        d.style = b->m_style;
        d.color = b->m_dcBrush ? dc.state().dcBrushColor : b->m_color;
        d.hatch = b->m_hatch;
        // A hatched brush may carry pattern pixels too, but it is recorded by its hatch number, so
        // the reader draws the hatch itself. Other brushes with pixels turn into DIB patterns
        // whatever their own style says.
        if (!b->m_pattern.empty() && b->m_style != BS_HATCHED) {
            d.style = BS_DIBPATTERNPT;
            d.w = b->m_patWidth;
            d.h = b->m_patHeight;
        }
        out = bytesOf(d);
        // The pixels belong to the description, so two patterns of the same size but different
        // content compare as different brushes.
        if (d.w > 0)
            putBytes(out, b->m_pattern.data(), b->m_pattern.size() * 4);
        return out;
    }
    return bytesOf(d);
}

// An empty result means that no font was found behind the handle. flushObjects takes it as no
// change, so createFont can rely on m_now.font holding a full LOGFONTA.
std::vector<uint8_t> fontDesc(const DeviceContext& dc) {
    if (Font* f = lookupAs<Font>(dc.state().font))
        return bytesOf(f->m_log);
    return {};
}

std::vector<uint8_t> paletteDesc(const DeviceContext& dc) {
    if (Palette* p = lookupAs<Palette>(dc.state().palette)) {
        std::vector<uint8_t> out;
        putBytes(out, p->m_entries.data(), p->m_entries.size() * sizeof(PALETTEENTRY));
        return out;
    }
    return {};
}

// A packed 24-bit bottom-up DIB of 32-bit rows (row 0 top).
std::vector<uint8_t> packDib24(const uint32_t* pixels, int stridePixels, int w, int h) {
    BITMAPINFOHEADER bh{};
    bh.biSize = sizeof bh;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biPlanes = 1;
    bh.biBitCount = 24;
    // Rows are padded to four bytes: for w = 5, 120 bits round up to 128, which gives 16 bytes, 15
    // of pixels and one of padding. The padding stays zero from the vector's construction.
    size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
    bh.biSizeImage = DWORD(stride * size_t(h));
    std::vector<uint8_t> out(sizeof bh + bh.biSizeImage);
    std::memcpy(out.data(), &bh, sizeof bh);
    for (int y = 0; y < h; ++y) {
        // Output row 0 is the bottom row of the picture, so the source is read from row h - 1
        // upwards. The signed cast keeps the step right should the stride be negative.
        const uint32_t* src = pixels + ptrdiff_t(h - 1 - y) * stridePixels;
        uint8_t* dst = out.data() + sizeof bh + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            // The low byte of a pixel goes first, which is the blue-green-red order of 24-bit
            // DIBs. The top byte of the source pixel is dropped.
            dst[3 * x] = uint8_t(src[x]);
            dst[3 * x + 1] = uint8_t(src[x] >> 8);
            dst[3 * x + 2] = uint8_t(src[x] >> 16);
        }
    }
    return out;
}

} // namespace

// The objects selected at the start are taken as already known to the reader, so they are written
// only after they change. The DC must have its device and state set up before this runs, because
// the descriptions are read from it here.
DcRecorder::DcRecorder(DeviceContext& dc, Format format) : m_dc(dc), m_format(format) {
    m_now.pen = penDesc(dc);
    m_now.brush = brushDesc(dc, dc.state().brush);
    m_now.font = fontDesc(dc);
    m_now.palette = paletteDesc(dc);
    if (format == Format::Wmf) {
        // Holds the place of the 18-byte header, whose size, object count and largest record are
        // known only in finish. The 9 is the header's length in 16-bit words.
        METAHEADER h{1, 9, 0x300, 0, 0, 0, 0};
        putBytes(m_bits, &h, sizeof h);
    } else {
        m_bits.resize(108, 0); // the header, written at the end
        // The header counts as a record in the enhanced format, hence the start at 1.
        m_records = 1;
    }
    s_live.fetch_add(1);
}

DcRecorder::~DcRecorder() {
    s_live.fetch_sub(1);
}

// Gives null for a DC that does not record, and also while a path is open on it, so calls made
// inside a path bracket find no recorder. The pointer is borrowed from the DC and must not outlive
// it.
DcRecorder* DcRecorder::lookup(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc || !dc->m_recorder || dc->m_path.state == DcPath::State::Open)
        return nullptr;
    return dc->m_recorder.get();
}

// ---- Writers ----

void DcRecorder::wmf(WORD function, std::initializer_list<int> params) {
    // Parameters are clamped here, while wmfRaw writes its words untouched. Callers that pass bit
    // patterns, such as the low half of a colour or raster operation, cast them to int16_t first
    // so that the clamp leaves them alone.
    std::vector<uint16_t> p;
    for (int v : params)
        p.push_back(uint16_t(clamp16(v)));
    wmfRaw(function, p);
}

void DcRecorder::wmfRaw(WORD function, const std::vector<uint16_t>& params) {
    // Sizes count 16-bit words: two for the size field, one for the function and then the
    // parameters. A line record with two parameters is therefore 5 words long.
    DWORD words = DWORD(3 + params.size());
    put32(m_bits, words);
    put16(m_bits, int16_t(function));
    for (uint16_t w : params) {
        m_bits.push_back(uint8_t(w));
        m_bits.push_back(uint8_t(w >> 8));
    }
    // The header must state the largest record, from which a reader may size its buffer, so the
    // maximum is kept as records go out.
    m_maxRecord = std::max(m_maxRecord, words);
    ++m_records;
}

void DcRecorder::emf(DWORD type, std::initializer_list<int32_t> params) {
    std::vector<uint8_t> body;
    for (int32_t v : params)
        put32(body, uint32_t(v));
    emfRaw(type, body);
}

void DcRecorder::emfRaw(DWORD type, const std::vector<uint8_t>& body) {
    // Enhanced records are multiples of four bytes long. A body of 5 bytes is padded with zeros to
    // 8, and the size field says 16 because it includes the 8 bytes of type and size.
    size_t padded = (body.size() + 3) & ~size_t(3);
    put32(m_bits, type);
    put32(m_bits, uint32_t(8 + padded));
    putBytes(m_bits, body.data(), body.size());
    m_bits.resize(m_bits.size() + (padded - body.size()), 0);
    ++m_records;
}

// Grows the picture's bounds, which finish puts into the header. They are kept in device units, so
// points recorded under different mappings can be joined; the mapping in force at the time of the
// call is the one applied.
void DcRecorder::bound(int x, int y) {
    POINT d = m_dc.toDevice(POINT{x, y});
    // A right edge left of the left edge marks bounds that hold nothing yet. The first point
    // replaces them whole, as otherwise their placeholder values would leak into the result.
    if (m_bounds.right < m_bounds.left) {
        m_bounds = RECT{d.x, d.y, d.x, d.y};
        return;
    }
    m_bounds.left = std::min<LONG>(m_bounds.left, d.x);
    m_bounds.top = std::min<LONG>(m_bounds.top, d.y);
    m_bounds.right = std::max<LONG>(m_bounds.right, d.x);
    m_bounds.bottom = std::max<LONG>(m_bounds.bottom, d.y);
}

void DcRecorder::boundPoints(const POINT* p, int n) {
    for (int i = 0; i < n; ++i)
        bound(p[i].x, p[i].y);
}

// ---- Object slots ----

int DcRecorder::newSlot() {
    auto it = std::find(m_slots.begin(), m_slots.end(), false);
    // Worked out before push_back, which may move the storage and leave the iterator dangling.
    int slot = int(it - m_slots.begin());
    if (it == m_slots.end())
        m_slots.push_back(true);
    else
        *it = true;
    // The peak and not the current number goes into the file header, as it sets the size of the
    // reader's object table.
    m_maxSlots = std::max(m_maxSlots, int(m_slots.size()));
    return slot;
}

// A slot is held by the current state or by a saved one. Deleting an object that a saved state
// still names would leave the reader without it after the matching restore.
bool DcRecorder::referenced(int slot) const {
    auto holds = [slot](const Emitted& e) {
        return e.penSlot == slot || e.brushSlot == slot || e.fontSlot == slot ||
               e.paletteSlot == slot;
    };
    if (holds(m_now))
        return true;
    return std::any_of(m_saved.begin(), m_saved.end(), holds);
}

// Frees a slot and writes its deletion, unless something still refers to it. Negative,
// out-of-range and already free slots are ignored, so callers can pass the slot of an object that
// was never written.
void DcRecorder::dropSlot(int slot) {
    if (slot < 0 || slot >= int(m_slots.size()) || !m_slots[size_t(slot)] || referenced(slot))
        return;
    m_slots[size_t(slot)] = false;
    if (m_format == Format::Wmf)
        wmf(META_DELETEOBJECT, {slot});
    else
        emf(EMR_DELETEOBJECT, {slot + 1});
}

void DcRecorder::selectSlot(int kind, int slot) {
    if (m_format == Format::Wmf) {
        // Palettes have a select record of their own in both formats; pens, brushes and fonts
        // share the other.
        if (kind == OBJ_PAL)
            wmf(META_SELECTPALETTE, {slot});
        else
            wmf(META_SELECTOBJECT, {slot});
    } else {
        emf(kind == OBJ_PAL ? EMR_SELECTPALETTE : EMR_SELECTOBJECT, {slot + 1});
    }
}

int DcRecorder::createPen() {
    LOGPEN lp;
    // Reads the description from m_now, so flushObjects has to store the new one before it calls
    // this. createFont and createPalette depend on the same order.
    std::memcpy(&lp, m_now.pen.data(), sizeof lp);
    int slot = newSlot();
    if (m_format == Format::Wmf)
        wmf(META_CREATEPENINDIRECT, {int(lp.lopnStyle), lp.lopnWidth.x, 0,
                                     int(int16_t(lp.lopnColor & 0xFFFF)), int(lp.lopnColor >> 16)});
    else
        emf(EMR_CREATEPEN, {slot + 1, int32_t(lp.lopnStyle), lp.lopnWidth.x, 0,
                            int32_t(lp.lopnColor)});
    return slot;
}

int DcRecorder::createBrush(HBRUSH h) {
    // Describes the brush afresh from its handle instead of reading m_now.brush. Both agree when
    // it is called from flushObjects, which passes the selected brush.
    std::vector<uint8_t> desc = brushDesc(m_dc, h);
    BrushDesc d;
    std::memcpy(&d, desc.data(), sizeof d);
    int slot = newSlot();
    if (d.style == BS_DIBPATTERNPT && d.w > 0 && d.h > 0) {
        auto* px = reinterpret_cast<const uint32_t*>(desc.data() + sizeof d);
        // Reads w * h pixels from behind the fixed head, so the brush's pattern must hold at least
        // that many, one row after the other without gaps.
        std::vector<uint32_t> rows(px, px + size_t(d.w) * size_t(d.h));
        std::vector<uint8_t> dib = packDib24(rows.data(), d.w, d.w, d.h);
        if (m_format == Format::Wmf) {
            std::vector<uint16_t> p{BS_DIBPATTERN, DIB_RGB_COLORS};
            // Windows-metafile records are made of 16-bit words, so a DIB of odd length gets one
            // zero byte more before its bytes are paired up.
            if (dib.size() % 2)
                dib.push_back(0);
            for (size_t i = 0; i < dib.size(); i += 2)
                p.push_back(uint16_t(dib[i] | (dib[i + 1] << 8)));
            wmfRaw(META_DIBCREATEPATTERNBRUSH, p);
        } else {
            std::vector<uint8_t> body;
            put32(body, uint32_t(slot + 1));
            put32(body, DIB_RGB_COLORS);
            // Offsets count from the start of the record: 8 bytes of type and size plus six 32-bit
            // fields make 32. The 40-byte info header stands there, and the pixels follow at 72,
            // as a 24-bit DIB has no colour table.
            put32(body, 32);        // offBmi from the record start
            put32(body, 40);        // cbBmi
            put32(body, 32 + 40);   // offBits
            put32(body, uint32_t(dib.size() - 40));
            putBytes(body, dib.data(), dib.size());
            emfRaw(EMR_CREATEDIBPATTERNBRUSHPT, body);
        }
        return slot;
    }
    // Both indirect records describe a brush by style, colour and hatch alone, so a style that
    // needs more than that falls back to solid in the brush's colour.
    if (d.style != BS_SOLID && d.style != BS_NULL && d.style != BS_HATCHED)
        d.style = BS_SOLID;
    if (m_format == Format::Wmf)
        wmf(META_CREATEBRUSHINDIRECT,
            {int(d.style), int(int16_t(d.color & 0xFFFF)), int(d.color >> 16), d.hatch});
    else
        emf(EMR_CREATEBRUSHINDIRECT, {slot + 1, int32_t(d.style), int32_t(d.color), d.hatch});
    return slot;
}

int DcRecorder::createFont() {
    LOGFONTA lf;
    std::memcpy(&lf, m_now.font.data(), sizeof lf);
    int slot = newSlot();
    if (m_format == Format::Wmf) {
        std::vector<uint8_t> b;
        for (LONG v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight})
            put16(b, v);
        // Copies the eight one-byte fields from lfItalic to lfPitchAndFamily in one go; they lie
        // next to one another in LOGFONTA and in both file formats in the same order.
        putBytes(b, &lf.lfItalic, 8);
        char face[32] = {};
        // At most 31 characters are copied into a zeroed buffer, so the name ends in a zero and
        // nothing that lay behind the original's terminator reaches the file.
        std::memcpy(face, lf.lfFaceName, strnlen(lf.lfFaceName, 31));
        putBytes(b, face, 32);
        std::vector<uint16_t> p;
        for (size_t i = 0; i < b.size(); i += 2)
            p.push_back(uint16_t(b[i] | (b[i + 1] << 8)));
        wmfRaw(META_CREATEFONTINDIRECT, p);
    } else {
        std::vector<uint8_t> b;
        put32(b, uint32_t(slot + 1));
        for (LONG v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight})
            put32(b, uint32_t(v));
        putBytes(b, &lf.lfItalic, 8);
        // The enhanced record holds a 16-bit name, so each byte is widened with a zero high byte.
        // Characters outside Latin-1 are not translated by a code page.
        for (int i = 0; i < 32; ++i) {
            uint8_t c = i < LF_FACESIZE ? uint8_t(lf.lfFaceName[i]) : 0;
            b.push_back(c);
            b.push_back(0);
        }
        emfRaw(EMR_EXTCREATEFONTINDIRECTW, b);
    }
    return slot;
}

int DcRecorder::createPalette() {
    size_t n = m_now.palette.size() / sizeof(PALETTEENTRY);
    int slot = newSlot();
    if (m_format == Format::Wmf) {
        // A logical palette starts with version 0x300 and the entry count; the entries follow as
        // two words apiece, in their stored byte order.
        std::vector<uint16_t> p{0x300, uint16_t(n)};
        for (size_t i = 0; i < n * 4; i += 2)
            p.push_back(uint16_t(m_now.palette[i] | (m_now.palette[i + 1] << 8)));
        wmfRaw(META_CREATEPALETTE, p);
    } else {
        std::vector<uint8_t> b;
        put32(b, uint32_t(slot + 1));
        put16(b, 0x300);
        b.push_back(uint8_t(n));
        b.push_back(uint8_t(n >> 8));
        putBytes(b, m_now.palette.data(), m_now.palette.size());
        emfRaw(EMR_CREATEPALETTE, b);
    }
    return slot;
}

// ---- State ----

void DcRecorder::flushObjects() {
    auto change = [&](std::vector<uint8_t>& emitted, std::vector<uint8_t> now, int& slot,
                      int kind, auto create) {
        // An empty description means that the lookup failed. What the reader has selected then
        // stays in force, and the create functions are spared a copy from an empty vector.
        if (now == emitted || now.empty())
            return;
        emitted = std::move(now);
        int old = slot;
        // The order matters. The new object is created while the old one still fills its slot, so
        // it gets another; it is selected before the old one is deleted, as a selected object must
        // not be; and slot is overwritten before dropSlot looks for references. Replacing a pen in
        // slot 0 gives slot 1 if that is free, and 0 is free again afterwards.
        slot = create();
        selectSlot(kind, slot);
        dropSlot(old);
    };
    change(m_now.pen, penDesc(m_dc), m_now.penSlot, OBJ_PEN, [&] { return createPen(); });
    change(m_now.brush, brushDesc(m_dc, m_dc.state().brush), m_now.brushSlot, OBJ_BRUSH,
           [&] { return createBrush(m_dc.state().brush); });
    change(m_now.font, fontDesc(m_dc), m_now.fontSlot, OBJ_FONT, [&] { return createFont(); });
    // The record count shows whether the palette change wrote something. Realizing is asked for
    // only in that case, since a newly selected palette takes effect once it is realized.
    size_t before = m_records;
    change(m_now.palette, paletteDesc(m_dc), m_now.paletteSlot, OBJ_PAL,
           [&] { return createPalette(); });
    if (m_records != before) {
        if (m_format == Format::Wmf)
            wmf(META_REALIZEPALETTE, {});
        else
            emf(EMR_REALIZEPALETTE, {});
    }
}

// Brings the reader up to date before a drawing, clip or save record: settings that differ from
// m_now are written and m_now follows. Called twice with no change in between, it adds nothing the
// second time, so the drawing methods may call one another freely.
void DcRecorder::flush() {
    const DcState& s = m_dc.state();
    bool w = m_format == Format::Wmf;
    auto mode = [&](int& emitted, int now, WORD fn, DWORD type) {
        if (emitted == now)
            return;
        emitted = now;
        if (w)
            wmf(fn, {now});
        else
            emf(type, {now});
    };
    auto color = [&](COLORREF& emitted, COLORREF now, WORD fn, DWORD type) {
        if (emitted == now)
            return;
        emitted = now;
        if (w)
            wmf(fn, {int(int16_t(now & 0xFFFF)), int(now >> 16)});
        else
            emf(type, {int32_t(now)});
    };
    // Compares and writes a pair of values through member pointers, so one lambda serves both
    // POINT and SIZE. The Windows format wants y before x, the enhanced one x before y.
    auto pair = [&](auto& emitted, auto now, WORD fn, DWORD type, auto x, auto y) {
        if (emitted.*x == now.*x && emitted.*y == now.*y)
            return;
        emitted = now;
        if (w)
            wmf(fn, {int(now.*y), int(now.*x)});
        else
            emf(type, {int32_t(now.*x), int32_t(now.*y)});
    };
    // The mapping mode goes first because it decides whether a reader heeds the extents that
    // follow: players ignore extents in the fixed modes.
    mode(m_now.mapMode, s.mapMode, META_SETMAPMODE, EMR_SETMAPMODE);
    // Windows-metafile DCs keep extents in every mode; they are written as
    // set, as the reader's mode decides what they mean.
    bool scaled = s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC || m_dc.m_logicalDevice;
    // A window is written whole, its origin before its extent, as readers
    // that place pictures look for both.
    if (scaled && (m_now.windowExt.cx != s.windowExt.cx || m_now.windowExt.cy != s.windowExt.cy))
        m_now.windowOrg = POINT{s.windowOrg.x + 1, s.windowOrg.y};
    // When the window extent is about to change, the remembered origin was set one unit off just
    // above. This comparison then finds a difference and writes the origin even if it has not
    // moved.
    pair(m_now.windowOrg, s.windowOrg, META_SETWINDOWORG, EMR_SETWINDOWORGEX, &POINT::x,
         &POINT::y);
    if (scaled) {
        // The window extent comes before the viewport extent. In isotropic mode the viewport is
        // adjusted to the window's proportions, so the other order would fit it to the old window.
        pair(m_now.windowExt, s.windowExt, META_SETWINDOWEXT, EMR_SETWINDOWEXTEX, &SIZE::cx,
             &SIZE::cy);
        pair(m_now.viewportExt, s.viewportExt, META_SETVIEWPORTEXT, EMR_SETVIEWPORTEXTEX,
             &SIZE::cx, &SIZE::cy);
    }
    pair(m_now.viewportOrg, s.viewportOrg, META_SETVIEWPORTORG, EMR_SETVIEWPORTORGEX, &POINT::x,
         &POINT::y);
    color(m_now.text, s.textColor, META_SETTEXTCOLOR, EMR_SETTEXTCOLOR);
    color(m_now.bk, s.bkColor, META_SETBKCOLOR, EMR_SETBKCOLOR);
    mode(m_now.bkMode, s.bkMode, META_SETBKMODE, EMR_SETBKMODE);
    int align = int(s.textAlign);
    mode(m_now.rop2, s.rop2, META_SETROP2, EMR_SETROP2);
    mode(m_now.fillMode, s.polyFillMode, META_SETPOLYFILLMODE, EMR_SETPOLYFILLMODE);
    mode(m_now.stretch, s.stretchMode, META_SETSTRETCHBLTMODE, EMR_SETSTRETCHBLTMODE);
    // The alignment is kept as an unsigned value while mode takes an int by reference, so it
    // passes through a local and is stored back afterwards.
    int emittedAlign = int(m_now.align);
    mode(emittedAlign, align, META_SETTEXTALIGN, EMR_SETTEXTALIGN);
    m_now.align = UINT(emittedAlign);
    // The enhanced side gets no record for extra character spacing, hence the type 0 that must
    // stay unused; textOut works the spacing into the character widths it writes.
    if (w)
        mode(m_now.extra, s.charExtra, META_SETTEXTCHAREXTRA, 0);
    flushObjects();
}

// m_now.pos is where the reader's pen stands after the records so far, which may differ from the
// DC's own position. Nothing is written if they agree, so a chain of lines needs one move at its
// start.
void DcRecorder::emitMoveTo(POINT p) {
    if (p.x == m_now.pos.x && p.y == m_now.pos.y)
        return;
    m_now.pos = p;
    if (m_format == Format::Wmf)
        wmf(META_MOVETO, {p.y, p.x});
    else
        emf(EMR_MOVETOEX, {p.x, p.y});
}

// ---- Drawing ----

BOOL DcRecorder::lineTo(int x, int y) {
    flush();
    emitMoveTo(m_dc.state().currentPos);
    bound(m_now.pos.x, m_now.pos.y);
    bound(x, y);
    if (m_format == Format::Wmf)
        wmf(META_LINETO, {y, x});
    else
        emf(EMR_LINETO, {x, y});
    // Both positions move to the end, as a line record moves the reader's position too. After
    // lineTo(10, 0), a lineTo(10, 10) therefore adds just its line record.
    m_now.pos = m_dc.state().currentPos = POINT{x, y};
    return TRUE;
}

namespace {
// Builds the 16 bytes of the bounds field at the head of the poly records. Starting from the first
// point and not from zero keeps the origin out of the box unless a point lies there; with no
// points the box is all zeros.
std::vector<uint8_t> emfBoundsOf(const POINT* p, int n) {
    std::vector<uint8_t> b;
    RECT r{0, 0, 0, 0};
    if (n > 0)
        r = RECT{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) {
        r.left = std::min(r.left, p[i].x);
        r.top = std::min(r.top, p[i].y);
        r.right = std::max(r.right, p[i].x);
        r.bottom = std::max(r.bottom, p[i].y);
    }
    for (LONG v : {r.left, r.top, r.right, r.bottom})
        put32(b, uint32_t(v));
    return b;
}
void putPoints(std::vector<uint8_t>& b, const POINT* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        put32(b, uint32_t(p[i].x));
        put32(b, uint32_t(p[i].y));
    }
}
} // namespace

BOOL DcRecorder::poly(bool closed, const POINT* points, int count) {
    // Refused before flush, so a bad call leaves no record behind.
    if (!points || count < 2)
        return FALSE;
    flush();
    boundPoints(points, count);
    if (m_format == Format::Wmf) {
        // The count field has 16 bits, so the Windows record takes the first 32767 points and
        // leaves out the rest.
        std::vector<uint16_t> p{uint16_t(std::min(count, 0x7FFF))};
        for (int i = 0; i < std::min(count, 0x7FFF); ++i) {
            p.push_back(uint16_t(clamp16(points[i].x)));
            p.push_back(uint16_t(clamp16(points[i].y)));
        }
        wmfRaw(closed ? META_POLYGON : META_POLYLINE, p);
    } else {
        std::vector<uint8_t> b = emfBoundsOf(points, count);
        put32(b, uint32_t(count));
        putPoints(b, points, size_t(count));
        emfRaw(closed ? EMR_POLYGON : EMR_POLYLINE, b);
    }
    return TRUE;
}

BOOL DcRecorder::polylineTo(const POINT* points, int count) {
    if (!points || count < 1)
        return FALSE;
    // The record has no notion of a starting position, so the current one is put in front as an
    // ordinary point. One given point thus makes a line of two, the least that poly accepts.
    std::vector<POINT> all{m_dc.state().currentPos};
    all.insert(all.end(), points, points + count);
    poly(false, all.data(), int(all.size()));
    // Only the DC's position moves. A polyline record leaves the reader's position where it was,
    // so m_now.pos is kept, and the next lineTo sees the difference and writes a move first.
    m_dc.state().currentPos = points[count - 1];
    return TRUE;
}

BOOL DcRecorder::polyPolygon(const POINT* points, const INT* counts, int polygons) {
    if (!points || !counts || polygons < 1)
        return FALSE;
    size_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        // The counts are checked and summed before something is written. The enhanced record
        // stores the total next to the separate counts, and both formats keep the points of all
        // polygons in one run.
        if (counts[i] < 2)
            return FALSE;
        total += size_t(counts[i]);
    }
    flush();
    boundPoints(points, int(total));
    if (m_format == Format::Wmf) {
        if (polygons > 0x7FFF || total > 0x7FFF)
            return FALSE;
        std::vector<uint16_t> p{uint16_t(polygons)};
        for (int i = 0; i < polygons; ++i)
            p.push_back(uint16_t(counts[i]));
        for (size_t i = 0; i < total; ++i) {
            p.push_back(uint16_t(clamp16(points[i].x)));
            p.push_back(uint16_t(clamp16(points[i].y)));
        }
        wmfRaw(META_POLYPOLYGON, p);
    } else {
        std::vector<uint8_t> b = emfBoundsOf(points, int(total));
        put32(b, uint32_t(polygons));
        put32(b, uint32_t(total));
        for (int i = 0; i < polygons; ++i)
            put32(b, uint32_t(counts[i]));
        putPoints(b, points, total);
        emfRaw(EMR_POLYPOLYGON, b);
    }
    return TRUE;
}

BOOL DcRecorder::polyPolyline(const POINT* points, const DWORD* counts, DWORD lines) {
    if (!points || !counts)
        return FALSE;
    size_t at = 0;
    for (DWORD i = 0; i < lines; ++i) {
        if (counts[i] < 2 || counts[i] > 0x7FFFFFFF)
            return FALSE;
        // Written as one polyline record per line; at steps over the points already used. With
        // lines equal to 0 the call succeeds and records nothing.
        poly(false, points + at, int(counts[i]));
        at += counts[i];
    }
    return TRUE;
}

namespace {
// Bezier segments flattened for the Windows format, which has no curves.
std::vector<POINT> flattenBezier(POINT start, const POINT* p, DWORD count) {
    std::vector<POINT> out{start};
    for (DWORD i = 0; i + 2 < count + 0 && i + 2 < count; i += 3) {
        // The start is copied by value: a reference to the last element would dangle once
        // push_back moves the storage. It is the end of the segment before, so the segments join
        // without a gap.
        POINT a = out.back(), b = p[i], c = p[i + 1], d = p[i + 2];
        // Sixteen chords per segment. At k = 16 only the last term remains, so the curve ends
        // exactly on d. Six points in count make two segments and, with the start, 33 points.
        for (int k = 1; k <= 16; ++k) {
            double t = k / 16.0, u = 1 - t;
            double x = u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x;
            double y = u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y;
            out.push_back(POINT{LONG(std::lround(x)), LONG(std::lround(y))});
        }
    }
    return out;
}
} // namespace

BOOL DcRecorder::polyBezier(const POINT* points, DWORD count, bool fromCurrent) {
    if (!points || count == 0 || count > 0x7FFFFFF)
        return FALSE;
    // Each segment takes two control points and an end point. Going on from the current position
    // the count is a multiple of three; otherwise the start is in the array as well, so 4 and 7
    // are accepted and 6 is not.
    if (fromCurrent ? count % 3 != 0 : count % 3 != 1)
        return FALSE;
    POINT start = fromCurrent ? m_dc.state().currentPos : points[0];
    const POINT* rest = fromCurrent ? points : points + 1;
    DWORD n = fromCurrent ? count : count - 1;
    if (m_format == Format::Wmf) {
        // poly does its own flush and bounds, which is why this branch calls neither.
        std::vector<POINT> flat = flattenBezier(start, rest, n);
        poly(false, flat.data(), int(flat.size()));
    } else {
        flush();
        if (fromCurrent)
            emitMoveTo(start);
        boundPoints(points, int(count));
        std::vector<uint8_t> b = emfBoundsOf(points, int(count));
        put32(b, count);
        putPoints(b, points, count);
        emfRaw(fromCurrent ? EMR_POLYBEZIERTO : EMR_POLYBEZIER, b);
    }
    if (fromCurrent)
        m_now.pos = m_dc.state().currentPos = points[count - 1];
    return TRUE;
}

// The two corners are enough for the bounds, since they are taken as given and bound sorts them by
// itself. The Windows records list their parameters backwards, bottom first and left last, with
// the corner size of a round rectangle ahead of them.
BOOL DcRecorder::shape(Shape kind, int l, int t, int r, int b, int w, int h) {
    flush();
    bound(l, t);
    bound(r, b);
    bool wm = m_format == Format::Wmf;
    switch (kind) {
    case Shape::Rect:
        wm ? wmf(META_RECTANGLE, {b, r, t, l}) : emf(EMR_RECTANGLE, {l, t, r, b});
        break;
    case Shape::Ellipse:
        wm ? wmf(META_ELLIPSE, {b, r, t, l}) : emf(EMR_ELLIPSE, {l, t, r, b});
        break;
    case Shape::RoundRect:
        wm ? wmf(META_ROUNDRECT, {h, w, b, r, t, l}) : emf(EMR_ROUNDRECT, {l, t, r, b, w, h});
        break;
    }
    return TRUE;
}

BOOL DcRecorder::arc(Arc kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    flush();
    bound(l, t);
    bound(r, b);
    if (kind == Arc::ArcTo) {
        if (m_format == Format::Emf) {
            emitMoveTo(m_dc.state().currentPos);
            emf(EMR_ARCTO, {l, t, r, b, xs, ys, xe, ye});
        } else {
            // The line to the arc's start, then the arc itself.
            double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
            // The angle is taken from the box's centre to the point that marks the start, which
            // need not lie on the curve. In a box from 0,0 to 100,100, the mark 200,50 gives angle
            // 0 and a line to 100,50.
            double a = std::atan2(ys - cy, xs - cx);
            lineTo(int(std::lround(cx + (r - l) / 2.0 * std::cos(a))),
                   int(std::lround(cy + (b - t) / 2.0 * std::sin(a))));
            wmf(META_ARC, {ye, xe, ys, xs, b, r, t, l});
        }
        double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
        double a = std::atan2(ye - cy, xe - cx);
        m_now.pos = m_dc.state().currentPos =
            POINT{LONG(std::lround(cx + (r - l) / 2.0 * std::cos(a))),
                  LONG(std::lround(cy + (b - t) / 2.0 * std::sin(a)))};
        return TRUE;
    }
    WORD fn = kind == Arc::Arc ? META_ARC : kind == Arc::Chord ? META_CHORD : META_PIE;
    DWORD type = kind == Arc::Arc ? EMR_ARC : kind == Arc::Chord ? EMR_CHORD : EMR_PIE;
    // In the Windows record the whole list is reversed: end point, start point, then the box, y
    // before x throughout.
    if (m_format == Format::Wmf)
        wmf(fn, {ye, xe, ys, xs, b, r, t, l});
    else
        emf(type, {l, t, r, b, xs, ys, xe, ye});
    return TRUE;
}

BOOL DcRecorder::patBlt(int x, int y, int w, int h, DWORD rop) {
    flush();
    bound(x, y);
    bound(x + w, y + h);
    if (m_format == Format::Wmf) {
        // The low half of the raster operation is cast so that it passes the clamp unchanged. It
        // may well exceed 0x7FFF, and a clamped half would no longer match the code in the high
        // half.
        wmf(META_PATBLT, {int(int16_t(rop & 0xFFFF)), int(rop >> 16), h, w, y, x});
    } else {
        std::vector<uint8_t> b;
        // Bounds first, then the destination. The enhanced format has no fill record of this kind,
        // so the fill is a bit-block transfer with its source fields empty, 100 bytes long with
        // the type and size.
        for (int v : {x, y, x + w, y + h, x, y, w, h})
            put32(b, uint32_t(v));
        put32(b, rop);
        put32(b, 0);
        put32(b, 0); // source origin
        float one = 1, zero = 0;
        // The identity transform of the absent source: two rows of the matrix and a zero offset.
        for (float f : {one, zero, zero, one, zero, zero})
            putBytes(b, &f, 4);
        for (int i = 0; i < 6; ++i)
            put32(b, 0); // background, usage, no source bitmap
        emfRaw(EMR_BITBLT, b);
    }
    return TRUE;
}

// Records fills with a brush that need not be selected. A null brush stands for the selected one,
// which region uses for painting and inverting.
BOOL DcRecorder::withBrush(HBRUSH brush, const std::vector<RECT>& rects, DWORD rop) {
    HBRUSH saved = m_dc.state().brush;
    if (brush && brush != saved) {
        // Checked before the swap, so this early return has nothing to put back.
        if (!lookupAs<Brush>(brush))
            return FALSE;
        m_dc.state().brush = brush; // for the description only
    }
    // Writes the brush while it stands in for the selected one; the flushes inside patBlt then
    // find nothing new.
    flush();
    for (const RECT& r : rects)
        patBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, rop);
    m_dc.state().brush = saved;
    return TRUE;
}

BOOL DcRecorder::fillRect(const RECT* rect, HBRUSH brush) {
    if (!rect)
        return FALSE;
    return withBrush(brush, {*rect}, PATCOPY);
}

BOOL DcRecorder::frameRect(const RECT* r, HBRUSH brush) {
    if (!r)
        return FALSE;
    int w = r->right - r->left, h = r->bottom - r->top;
    if (w <= 0 || h <= 0)
        return TRUE;
    // One logical unit wide, as on a device DC of the same mapping.
    return withBrush(brush,
                     {RECT{r->left, r->top, r->right, r->top + 1},
                      RECT{r->left, r->bottom - 1, r->right, r->bottom},
                      RECT{r->left, r->top, r->left + 1, r->bottom},
                      RECT{r->right - 1, r->top, r->right, r->bottom}},
                     PATCOPY);
}

BOOL DcRecorder::setPixel(int x, int y, COLORREF color) {
    flush();
    bound(x, y);
    if (m_format == Format::Wmf)
        wmf(META_SETPIXEL, {int(int16_t(color & 0xFFFF)), int(color >> 16), y, x});
    else
        emf(EMR_SETPIXELV, {x, y, int32_t(color)});
    return TRUE;
}

// Records a DIB drawn from the source rectangle to the destination. Header and bits are copied
// into the record, so the caller's buffers are free once it returns; blt depends on that for its
// temporary DIB.
BOOL DcRecorder::dibits(int x, int y, int w, int h, int xs, int ys, int ws, int hs,
                        const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (!info)
        return FALSE;
    DibFormat fmt;
    if (!parseDibHeader(info, DIB_RGB_COLORS, nullptr, fmt))
        return FALSE;
    size_t headerBytes = fmt.headerSize;
    if (usage == DIB_PAL_COLORS)
        return FALSE; // the palette indices mean nothing to a reader of the file
    // The size of plain pixels follows from the header's dimensions. That of compressed ones
    // cannot be worked out this way, so biSizeImage is used, and zero is refused because the bits
    // could not be copied.
    size_t bitsBytes = fmt.compression == BI_RGB || fmt.compression == BI_BITFIELDS
                           ? fmt.imageSize()
                           : info->bmiHeader.biSizeImage;
    if (!bits || bitsBytes == 0)
        return FALSE;
    flush();
    bound(x, y);
    bound(x + w, y + h);
    std::vector<uint8_t> dib(headerBytes + bitsBytes);
    std::memcpy(dib.data(), info, headerBytes);
    std::memcpy(dib.data() + headerBytes, bits, bitsBytes);
    if (m_format == Format::Wmf) {
        if (dib.size() % 2)
            dib.push_back(0);
        // These words go in as they are, since the raster operation is a bit pattern; the
        // coordinates after them are clamped. Source size comes before source origin, then
        // destination size and origin.
        std::vector<uint16_t> p{uint16_t(rop & 0xFFFF), uint16_t(rop >> 16), uint16_t(DIB_RGB_COLORS)};
        for (int v : {hs, ws, ys, xs, h, w, y, x})
            p.push_back(uint16_t(clamp16(v)));
        for (size_t i = 0; i < dib.size(); i += 2)
            p.push_back(uint16_t(dib[i] | (dib[i + 1] << 8)));
        wmfRaw(META_STRETCHDIB, p);
    } else {
        std::vector<uint8_t> b;
        // The destination's origin stands here, but its size follows only at the end of the fixed
        // part, behind the raster operation.
        for (int v : {x, y, x + w, y + h, x, y, xs, ys, ws, hs})
            put32(b, uint32_t(v));
        // The fixed part is 80 bytes: 8 of type and size and eighteen 32-bit fields. The info
        // header starts there and the bits come directly after it.
        put32(b, 80);
        put32(b, uint32_t(headerBytes));
        put32(b, uint32_t(80 + headerBytes));
        put32(b, uint32_t(bitsBytes));
        put32(b, DIB_RGB_COLORS);
        put32(b, rop);
        put32(b, uint32_t(w));
        put32(b, uint32_t(h));
        putBytes(b, dib.data(), headerBytes + bitsBytes);
        emfRaw(EMR_STRETCHDIBITS, b);
    }
    return TRUE;
}

BOOL DcRecorder::blt(int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
                     DWORD rop) {
    DWORD index = (rop >> 16) & 0xFF;
    // Compares the results of the operation for source bit 0 and 1, which lie two places apart in
    // its table. SRCCOPY (0xCC) gives 0x33, so it needs the source; PATCOPY (0xF0) gives 0 and
    // goes to patBlt, where no source DC is needed.
    bool usesSource = ((index >> 2) ^ index) & 0x33;
    if (!usesSource)
        return patBlt(x, y, w, h, rop);
    DeviceContext* src = DeviceContext::fromHandle(hsrc);
    Bitmap* bm = src ? lookupAs<Bitmap>(src->state().bitmap) : nullptr;
    if (!bm)
        return FALSE;
    POINT a = src->toDevice(POINT{xs, ys});
    POINT b = src->toDevice(POINT{xs + ws, ys + hs});
    // The corners are sorted and cut to the bitmap, because packDib24 reads pixels without
    // checking its range.
    int left = std::max<int>(0, std::min(a.x, b.x)), top = std::max<int>(0, std::min(a.y, b.y));
    int right = std::min<int>(bm->width(), std::max(a.x, b.x));
    int bottom = std::min<int>(bm->height(), std::max(a.y, b.y));
    if (right <= left || bottom <= top)
        return TRUE;
    if (bm->m_dib)
        bm->pull();
    std::vector<uint8_t> dib = packDib24(bm->row(top) + left, bm->stride(), right - left,
                                         bottom - top);
    auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    // The pixels start 40 bytes in, right behind the info header. They were cut out of the bitmap
    // already, so the source origin is 0,0.
    return dibits(x, y, w, h, 0, 0, right - left, bottom - top, dib.data() + 40, info,
                  DIB_RGB_COLORS, rop);
}

BOOL DcRecorder::textOut(int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                         const INT* dx) {
    if ((!text && count) || count > 0x7FFF)
        return FALSE;
    flush();
    bound(x, y);
    SIZE ext{0, 0};
    if (count)
        GetTextExtentPointA(m_dc.handle(), text, int(count), &ext);
    // Depending on the alignment, the text may lie on either side of its reference point. The
    // bounds therefore grow by the full extent in both directions and may come out larger than the
    // text.
    bound(x + ext.cx, y + ext.cy);
    bound(x - ext.cx, y - ext.cy);
    if (rect) {
        bound(rect->left, rect->top);
        bound(rect->right, rect->bottom);
    }
    // The rectangle is of use only for filling or clipping, so it is left out when neither option
    // is set.
    bool withRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
    if (m_format == Format::Wmf) {
        std::vector<uint16_t> p{uint16_t(clamp16(y)), uint16_t(clamp16(x)), uint16_t(count),
                                uint16_t(options & (ETO_OPAQUE | ETO_CLIPPED))};
        if (withRect)
            for (LONG v : {rect->left, rect->top, rect->right, rect->bottom})
                p.push_back(uint16_t(clamp16(v)));
        // Two characters share a word, the first in the low byte, and an odd last one is paired
        // with zero: "ABC" becomes 0x4241 and 0x0043.
        for (UINT i = 0; i < count; i += 2)
            p.push_back(uint16_t(uint8_t(text[i]) | (i + 1 < count ? uint8_t(text[i + 1]) << 8 : 0)));
        if (dx)
            for (UINT i = 0; i < count; ++i)
                p.push_back(uint16_t(clamp16(dx[i])));
        wmfRaw(META_EXTTEXTOUT, p);
    } else {
        std::vector<uint8_t> b;
        RECT bounds{x, y, x + ext.cx, y + ext.cy};
        for (LONG v : {bounds.left, bounds.top, bounds.right, bounds.bottom})
            put32(b, uint32_t(v));
        put32(b, 1); // GM_COMPATIBLE
        float one = 1;
        putBytes(b, &one, 4);
        putBytes(b, &one, 4);
        put32(b, uint32_t(x));
        put32(b, uint32_t(y));
        put32(b, count);
        // The fixed part takes 76 bytes from the record start. The text is padded to a multiple of
        // four, so five characters put the widths at 84.
        size_t stringAt = 76, dxAt = stringAt + ((count + 3) & ~3u);
        put32(b, uint32_t(stringAt));
        put32(b, options & (ETO_OPAQUE | ETO_CLIPPED));
        // An inverted rectangle marks that none applies; the field itself has to be there in this
        // format.
        RECT r = withRect ? *rect : RECT{0, 0, -1, -1};
        for (LONG v : {r.left, r.top, r.right, r.bottom})
            put32(b, uint32_t(v));
        put32(b, uint32_t(dxAt));
        putBytes(b, text, count);
        // Pads the text up to the widths. The 8 is the type and size, which dxAt counts but which
        // emfRaw adds only later.
        b.resize(dxAt - 8, 0);
        // This record gets one width per character even if the caller gave none. Each is then
        // measured by itself, with the extra spacing added, so that the reader need not repeat the
        // layout with its own font.
        std::vector<INT> widths(count, 0);
        if (dx)
            std::copy(dx, dx + count, widths.begin());
        else
            for (UINT i = 0; i < count; ++i) {
                SIZE s{0, 0};
                GetTextExtentPointA(m_dc.handle(), text + i, 1, &s);
                widths[i] = s.cx + m_dc.state().charExtra;
            }
        for (INT v : widths)
            put32(b, uint32_t(v));
        emfRaw(EMR_EXTTEXTOUTA, b);
    }
    return TRUE;
}

BOOL DcRecorder::region(RgnPaint kind, HRGN rgn, HBRUSH brush, int w, int h) {
    Region* r = lookupAs<Region>(rgn);
    if (!r)
        return FALSE;
    // A region is stored in device units while the fill records take logical ones, so the
    // rectangles are converted first. The result holds for the mapping in force now.
    std::vector<RECT> rects = logicalRects(m_dc, r->m_rgn);
    switch (kind) {
    case RgnPaint::Fill:
        return withBrush(brush, rects, PATCOPY);
    case RgnPaint::Paint:
        return withBrush(nullptr, rects, PATCOPY);
    case RgnPaint::Invert:
        return withBrush(nullptr, rects, DSTINVERT);
    case RgnPaint::Frame: {
        std::vector<RECT> edges;
        for (const RECT& e : rects) {
            edges.push_back(RECT{e.left, e.top, e.right, e.top + h});
            edges.push_back(RECT{e.left, e.bottom - h, e.right, e.bottom});
            edges.push_back(RECT{e.left, e.top, e.left + w, e.bottom});
            edges.push_back(RECT{e.right - w, e.top, e.right, e.bottom});
        }
        return withBrush(brush, edges, PATCOPY);
    }
    }
    return FALSE;
}

// ---- Saved states and clipping ----

void DcRecorder::saveDC() {
    // Flushing first makes m_now equal to the DC's state, so the copy kept below is exactly what
    // the reader saves. The copy names its slots as well, which protects them from dropSlot until
    // the state is restored or discarded.
    flush();
    if (m_format == Format::Wmf)
        wmf(META_SAVEDC, {});
    else
        emf(EMR_SAVEDC, {});
    m_saved.push_back(m_now);
}

void DcRecorder::restoreDC(int level) {
    // Relative levels only: the reader's own saved states lie below ours.
    int depth = int(m_saved.size());
    // Turns both ways of naming a state into a number of steps back. With three saved states,
    // level 1 gives 3 steps and level 3 gives 1; level 0 gives 4, which is refused below.
    int n = level < 0 ? -level : depth - level + 1;
    if (n < 1 || n > depth)
        return;
    if (m_format == Format::Wmf)
        wmf(META_RESTOREDC, {-n});
    else
        emf(EMR_RESTOREDC, {-n});
    Emitted gone = m_now;
    // Going back n steps takes that entry and discards it together with the ones above it. For
    // three states and n = 2, entry 1 becomes current and entry 0 stays.
    m_now = m_saved[size_t(depth - n)];
    m_saved.resize(size_t(depth - n));
    // Objects are deleted after the restore record, when the reader no longer has them selected,
    // and after m_now and m_saved are updated, because dropSlot consults both.
    for (int slot : {gone.penSlot, gone.brushSlot, gone.fontSlot, gone.paletteSlot})
        dropSlot(slot);
    // Sweeps up objects that were named only by discarded states in between. Slots still in use
    // are passed over by dropSlot.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i])
            dropSlot(int(i));
}

void DcRecorder::intersectClip(int l, int t, int r, int b, bool exclude) {
    // Clip rectangles are in logical units, so the mapping must reach the reader first. The clip
    // itself is not tracked in m_now; each change is written when it is made.
    flush();
    if (m_format == Format::Wmf)
        wmf(exclude ? META_EXCLUDECLIPRECT : META_INTERSECTCLIPRECT, {b, r, t, l});
    else
        emf(exclude ? EMR_EXCLUDECLIPRECT : EMR_INTERSECTCLIPRECT, {l, t, r, b});
}

void DcRecorder::offsetClip(int dx, int dy) {
    flush();
    if (m_format == Format::Wmf)
        wmf(META_OFFSETCLIPRGN, {dy, dx});
    else
        emf(EMR_OFFSETCLIPRGN, {dx, dy});
}

void DcRecorder::selectClip(HRGN rgn, int mode) {
    flush();
    Region* r = lookupAs<Region>(rgn);
    bool wm = m_format == Format::Wmf;
    if (!r) {
        // Back to the clip the reader started with.
        if (wm)
            wmf(META_SELECTCLIPREGION, {0});
        else
            emf(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
        return;
    }
    std::vector<RECT> rects = logicalRects(m_dc, r->m_rgn);
    if (wm) {
        if (mode != RGN_COPY && mode != RGN_AND)
            return; // the Windows format only narrows
        // Replacing a clip takes two steps here: it is first opened up completely, since the
        // records that follow for an empty or single rectangle can only narrow it.
        if (mode == RGN_COPY)
            wmf(META_SELECTCLIPREGION, {0});
        if (rects.empty()) {
            // An intersection with an empty rectangle leaves nothing visible, which is what an
            // empty region asks for.
            wmf(META_INTERSECTCLIPRECT, {0, 0, 0, 0});
            return;
        }
        if (rects.size() == 1) {
            wmf(META_INTERSECTCLIPRECT,
                {rects[0].bottom, rects[0].right, rects[0].top, rects[0].left});
            return;
        }
        // A region object of one scan per rectangle.
        RECT box = rects[0];
        for (const RECT& e : rects)
            UnionRect(&box, &box, &e);
        // Head of the region object in 16-bit words; word 5 is the number of scans, and word 4,
        // the size in bytes, is filled in below.
        std::vector<uint16_t> p{0, 6, 0, 0, 0, uint16_t(rects.size()), 0};
        for (LONG v : {box.left, box.top, box.right, box.bottom})
            p.push_back(uint16_t(clamp16(v)));
        size_t size = 22;
        for (const RECT& e : rects) {
            // A scan is its count of x values, top, bottom, left, right and the count again: six
            // words, 12 bytes. Three rectangles make 22 + 36 = 58 bytes.
            for (int v : {2, int(e.top), int(e.bottom), int(e.left), int(e.right), 2})
                p.push_back(uint16_t(clamp16(v)));
            size += 12;
        }
        p[4] = uint16_t(size);
        p[6] = 1;
        wmfRaw(META_CREATEREGION, p);
        // The creation record names no slot, so the number is taken afterwards: the lowest free
        // one, as in the player.
        int slot = newSlot();
        wmf(META_SELECTCLIPREGION, {slot});
        // The clip keeps its own copy of the region, so the object can go at once. The slot is
        // freed by hand because no recorded state ever names it.
        wmf(META_DELETEOBJECT, {slot});
        m_slots[size_t(slot)] = false;
        return;
    }
    std::vector<uint8_t> b;
    // The enhanced record carries the region in device units, so its rectangles go in unconverted,
    // unlike those of the Windows branch.
    std::vector<RECT> device = rectsOf(r->m_rgn);
    // Size of the region data that follows the mode: a 32-byte header and 16 bytes per rectangle.
    put32(b, uint32_t(32 + 16 * device.size()));
    put32(b, uint32_t(mode));
    put32(b, 32);
    put32(b, 1); // RDH_RECTANGLES
    put32(b, uint32_t(device.size()));
    put32(b, uint32_t(16 * device.size()));
    RECT box{0, 0, 0, 0};
    for (const RECT& e : device)
        box = IsRectEmpty(&box) ? e : (UnionRect(&box, &box, &e), box);
    for (LONG v : {box.left, box.top, box.right, box.bottom})
        put32(b, uint32_t(v));
    for (const RECT& e : device)
        for (LONG v : {e.left, e.top, e.right, e.bottom})
            put32(b, uint32_t(v));
    emfRaw(EMR_EXTSELECTCLIPRGN, b);
}

// ---- Finishing ----

std::vector<uint8_t> DcRecorder::finish() {
    if (m_format == Format::Wmf) {
        wmf(0, {}); // the end record
        // The total size is in words and includes the end record just written, which is why the
        // header is filled in last, over the placeholder from the constructor.
        METAHEADER h{1, 9, 0x300, DWORD(m_bits.size() / 2), WORD(m_maxSlots), m_maxRecord, 0};
        // Type 2 marks a metafile kept on disk, type 1 one in memory.
        if (!m_file.empty())
            h.mtType = 2;
        std::memcpy(m_bits.data(), &h, sizeof h);
        return std::move(m_bits);
    }
    std::vector<uint8_t> eof;
    // No palette entries, their offset, and the record's own size of 20 bytes repeated at its end,
    // which lets a reader find the record from the end of the file.
    put32(eof, 0);
    put32(eof, 16);
    put32(eof, 20);
    emfRaw(EMR_EOF, eof);
    // Description (UTF-16, two strings) after the header.
    std::vector<uint8_t> desc;
    if (!m_description.empty()) {
        // A newline parts the two strings and becomes a terminator. "App\nTitle" gives 3 + 1 + 5
        // units and two closing zeros, 11 in all. The cast to an unsigned byte keeps characters
        // above 127 from turning negative.
        for (char c : m_description)
            put16(desc, uint8_t(c == '\n' ? 0 : c));
        put16(desc, 0);
        put16(desc, 0);
    }
    std::vector<uint8_t> out(m_bits.begin(), m_bits.begin() + 108);
    putBytes(out, desc.data(), desc.size());
    out.resize((out.size() + 3) & ~size_t(3), 0);
    size_t headerSize = out.size();
    // The records move back to make room for the description. They can be moved freely because the
    // offsets inside them count from their own record's start.
    out.insert(out.end(), m_bits.begin() + 108, m_bits.end());
    const DeviceDesc& d = m_dc.m_device;
    // Pixels over dots per inch, times 25.4: 1920 pixels at 96 dpi give 508 mm. The device must
    // have a resolution other than zero.
    int mmW = int(std::lround(d.width * 25.4 / d.dpiX));
    int mmH = int(std::lround(d.height * 25.4 / d.dpiY));
    RECT bounds = m_bounds.right < m_bounds.left ? RECT{0, 0, 0, 0} : m_bounds;
    RECT frame = m_frame;
    // Without a frame from the caller, the drawn bounds serve as one. Frames are in hundredths of
    // a millimetre, 2540 to the inch, so 96 pixels at 96 dpi become 2540.
    if (!m_hasFrame) {
        frame.left = LONG(std::lround(bounds.left * 2540.0 / d.dpiX));
        frame.top = LONG(std::lround(bounds.top * 2540.0 / d.dpiY));
        frame.right = LONG(std::lround(bounds.right * 2540.0 / d.dpiX));
        frame.bottom = LONG(std::lround(bounds.bottom * 2540.0 / d.dpiY));
    }
    ENHMETAHEADER h{};
    h.iType = EMR_HEADER;
    h.nSize = DWORD(headerSize);
    h.rclBounds = bounds;
    h.rclFrame = frame;
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    h.nBytes = DWORD(out.size());
    h.nRecords = m_records;
    // One more than the slots, for the reserved index 0.
    h.nHandles = WORD(m_maxSlots + 1);
    h.nDescription = DWORD(desc.size() / 2);
    h.offDescription = desc.empty() ? 0 : 108;
    h.szlDevice = SIZE{d.width, d.height};
    h.szlMillimeters = SIZE{mmW, mmH};
    std::memcpy(out.data(), &h, sizeof h);
    // The device size in micrometres, in the last eight of the 108 header bytes. It is written
    // after the header is copied in, so that the copy cannot overwrite it.
    patch32(out, 100, uint32_t(mmW * 1000));
    patch32(out, 104, uint32_t(mmH * 1000));
    return out;
}

namespace {

HDC createRecordingDC(HDC reference, DcRecorder::Format format) {
    auto dc = std::make_unique<DeviceContext>(DcKind::Info);
    // A null reference, or a handle that is not a DC, falls through to the display. Only the
    // device description is copied, so the temporary display DC can be deleted at once.
    if (DeviceContext* ref = reference ? DeviceContext::fromHandle(reference) : nullptr)
        dc->m_device = ref->m_device;
    else if (HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr)) {
        dc->m_device = DeviceContext::fromHandle(screen)->m_device;
        DeleteDC(screen);
    }
    if (format == DcRecorder::Format::Wmf) {
        dc->m_device.technology = DT_METAFILE;
        // Makes flush write extents in every mapping mode, not just in the two scalable ones.
        dc->m_logicalDevice = true;
    }
    // Ownership moves into registerDC, but the object stays at its address. The recorder keeps a
    // reference to it, and is attached last because its constructor reads the DC's state.
    DeviceContext* raw = dc.get();
    HDC h = registerDC(std::move(dc));
    raw->m_recorder = std::make_shared<DcRecorder>(*raw, format);
    return h;
}

// Ends a recording DC of the format: its bits (empty when the handle is
// not one, or its file could not be written), and the DC deleted.
std::vector<uint8_t> closeRecording(HDC hdc, DcRecorder::Format format) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc || !dc->m_recorder || dc->m_recorder->format() != format) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    std::vector<uint8_t> bits = dc->m_recorder->finish();
    // Copied out first, because the name lives in the recorder that the next line lets go.
    std::string file = dc->m_recorder->m_file;
    dc->m_recorder.reset();
    DeleteDC(hdc);
    // The DC is already gone at this point, so the handle is used up even if writing the file
    // fails.
    if (!file.empty() && !writeMetaFile(file.c_str(), bits))
        return {};
    return bits;
}

} // namespace

} // namespace platform::gdi

using namespace platform::gdi;

HDC CreateMetaFileA(LPCSTR file) {
    HDC h = createRecordingDC(nullptr, DcRecorder::Format::Wmf);
    // The name is only stored. The file is written on closing, and its presence also decides the
    // type in the header.
    if (h && file)
        DeviceContext::fromHandle(h)->m_recorder->m_file = file;
    return h;
}

HMETAFILE CloseMetaFile(HDC hdc) {
    std::vector<uint8_t> bits = closeRecording(hdc, DcRecorder::Format::Wmf);
    // The returned metafile is built from the bits in memory, also when they went to a file.
    return bits.empty() ? nullptr : SetMetaFileBitsEx(UINT(bits.size()), bits.data());
}

HDC CreateEnhMetaFileA(HDC reference, LPCSTR file, const RECT* frame, LPCSTR description) {
    HDC h = createRecordingDC(reference, DcRecorder::Format::Emf);
    if (!h)
        return nullptr;
    DcRecorder* rec = DeviceContext::fromHandle(h)->m_recorder.get();
    if (file)
        rec->m_file = file;
    // The rectangle is copied along with a flag, as an all-zero frame is a value of its own and
    // could not stand for none given.
    if (frame) {
        rec->m_frame = *frame;
        rec->m_hasFrame = true;
    }
    if (description) {
        rec->m_description = description;
    }
    return h;
}

HENHMETAFILE CloseEnhMetaFile(HDC hdc) {
    std::vector<uint8_t> bits = closeRecording(hdc, DcRecorder::Format::Emf);
    return bits.empty() ? nullptr : SetEnhMetaFileBits(UINT(bits.size()), bits.data());
}
