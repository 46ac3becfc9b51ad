// The Windows-metafile interpreter behind picture colour collection. A
// table of the standard metafile functions names each record's handler;
// records are read only within their own size and within the bits.
#include "objects/classes/pictures/wmf_interpreter.h"

#include "objects/core/view_context.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Shared by all walks and set through GRPictSetNearestColour. While it is null, every colour maps
// to index 0.
GRPictNearestProc g_nearest = nullptr;

const auto u16 = WmfU16;
const auto i16 = WmfI16;
const auto u32 = WmfU32;

// A record's parameters: `n` 16-bit words at `p`.
struct Params {
    // The accessors do not check bounds, so a handler calls has() first; colour(i) takes words i
    // and i + 1 and needs has(i + 2). Metafiles store arguments last first, which puts y at word 0
    // and x at word 1.
    const BYTE* p;
    size_t n;
    bool has(size_t count) const { return n >= count; }
    int16_t at(size_t i) const { return i16(p + 2 * i); }
    DWORD colour(size_t i) const { return u32(p + 2 * i); }
};

using Handler = int (*)(WmfInterp* s, const Params& r);

bool collecting(const WmfInterp* s) {
    return s->usage != nullptr;
}

// The default pen: solid black.
const DWORD kBlack = 0;

// Marks black for each drawing record, whatever pens the metafile makes; their colours are
// reported by createPen when they are created.
void reportLineAndFill(WmfInterp* s) {
    if (!collecting(s))
        return;
    // Colour collection makes no objects: the current pen is the default
    // solid black one and the brush the default hollow one.
    WmfColorIndex(s, kBlack);
}

// For functions that do not affect the state kept here. Answering 1 keeps the walk going; having
// an entry at all also keeps the function from counting as unknown.
int accept(WmfInterp*, const Params&) {
    return 1;
}

int setBkColor(WmfInterp* s, const Params& r) {
    // The background is kept as a library index, unlike the text colour, which stays an RGB value.
    if (r.has(2))
        s->bkColour = WmfColorIndex(s, r.colour(0));
    return 1;
}
int setTextColor(WmfInterp* s, const Params& r) {
    if (!r.has(2))
        return 1;
    if (collecting(s))
        WmfColorIndex(s, r.colour(0));
    // Kept as RGB because textOut passes it to WmfColorIndex again for each text record.
    s->textColour = r.colour(0);
    return 1;
}
int setRop2(WmfInterp* s, const Params& r) {
    if (r.has(1))
        s->rop2 = r.at(0);
    return 1;
}
int setTextAlign(WmfInterp* s, const Params& r) {
    if (r.has(1))
        s->textAlign = UINT(u16(r.p));
    return 1;
}
int setWindowOrg(WmfInterp* s, const Params& r) {
    if (r.has(2))
        s->windowOrg = GRPoint{r.at(1), r.at(0)};
    return 1;
}
int setWindowExt(WmfInterp* s, const Params& r) {
    if (r.has(2))
        s->windowExt = GRPoint{r.at(1), r.at(0)};
    return 1;
}
// Records may offset and scale without end: the window saturates.
int32_t saturated(int64_t v) {
    // The sum or product arrives in 64 bits and is clamped, so a metafile that keeps moving its
    // window cannot overflow the 32-bit fields.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int offsetWindowOrg(WmfInterp* s, const Params& r) {
    if (r.has(2)) {
        s->windowOrg.x = saturated(int64_t(s->windowOrg.x) + r.at(1));
        s->windowOrg.y = saturated(int64_t(s->windowOrg.y) + r.at(0));
    }
    return 1;
}
int scaleWindowExt(WmfInterp* s, const Params& r) {
    // Words 3 and 2 are the x numerator and denominator, words 1 and 0 those of y. An x extent of
    // 100 scaled by 3 over 2 becomes 150. A zero denominator on either axis leaves both extents
    // alone, which avoids a division by zero.
    if (r.has(4) && r.at(2) && r.at(0)) {
        s->windowExt.x = saturated(int64_t(s->windowExt.x) * r.at(3) / r.at(2));
        s->windowExt.y = saturated(int64_t(s->windowExt.y) * r.at(1) / r.at(0));
    }
    return 1;
}
int moveTo(WmfInterp* s, const Params& r) {
    if (r.has(2))
        s->current = GRPoint{r.at(1), r.at(0)};
    return 1;
}
int lineTo(WmfInterp* s, const Params& r) {
    if (r.has(2))
        s->current = GRPoint{r.at(1), r.at(0)};
    return 1;
}
int drawing(WmfInterp* s, const Params&) {
    reportLineAndFill(s);
    return 1;
}
int textOut(WmfInterp* s, const Params&) {
    reportLineAndFill(s);
    if (collecting(s))
        WmfColorIndex(s, s->textColour);
    return 1;
}
int createBrush(WmfInterp* s, const Params& r) {
    // The brush record is a style word, the two colour words and a hatch word, so the colour
    // starts at word 1.
    if (collecting(s) && r.has(3))
        WmfColorIndex(s, r.colour(1));
    return 1;
}
int createPen(WmfInterp* s, const Params& r) {
    // A style word and two width words come before the pen's colour, so it starts at word 3 and
    // ends with word 4.
    if (collecting(s) && r.has(5))
        WmfColorIndex(s, r.colour(3));
    return 1;
}
int selectObject(WmfInterp* s, const Params& r) {
    if (!r.has(1))
        return 1;
    int i = r.at(0);
    // The index comes from the metafile, so it is checked against the table size from the header
    // before use. A negative word is refused too.
    if (i < 0 || i >= s->objectCount)
        return 1;
    const WmfObjectSlot& slot = s->objects[i];
    // Kinds 1, 5 and 6 all select as the brush. An empty slot has kind 0 and changes nothing.
    if (slot.kind == 1 || slot.kind == 5 || slot.kind == 6)
        s->brush = slot.description;
    else if (slot.kind == 2)
        s->pen = slot.description;
    else if (slot.kind == 3)
        s->font = slot.description;
    return 1;
}
int deleteObject(WmfInterp* s, const Params& r) {
    if (r.has(1) && r.at(0) >= 0 && r.at(0) < s->objectCount)
        s->objects[r.at(0)] = WmfObjectSlot{0, nullptr};
    return 1;
}

struct Entry {
    WORD function;
    Handler handler;
};

// The 67 standard functions.
const Entry kTable[] = {
    {0x0201, setBkColor},   {0x0102, accept},          {0x0103, accept},
    {0x0104, setRop2},      {0x0105, accept},          {0x0106, accept},
    {0x0107, accept},       {0x0108, accept},          {0x0209, setTextColor},
    {0x020A, accept},       {0x020B, setWindowOrg},    {0x020C, setWindowExt},
    {0x020D, accept},       {0x020E, accept},          {0x020F, offsetWindowOrg},
    {0x0410, scaleWindowExt}, {0x0211, accept},        {0x0412, accept},
    {0x0213, lineTo},       {0x0214, moveTo},          {0x0415, accept},
    {0x0416, accept},       {0x0817, drawing},         {0x0418, drawing},
    {0x0419, accept},       {0x081A, drawing},         {0x041B, drawing},
    {0x061C, drawing},      {0x061D, accept},          {0x001E, accept},
    {0x041F, accept},       {0x0220, accept},          {0x0521, textOut},
    {0x0922, accept},       {0x0B23, accept},          {0x0324, accept},
    {0x0325, accept},       {0x0626, accept},          {0x0127, accept},
    {0x0228, accept},       {0x0429, accept},          {0x012A, accept},
    {0x012B, accept},       {0x012C, accept},          {0x012D, selectObject},
    {0x012E, setTextAlign}, {0x0830, accept},          {0x0231, accept},
    {0x0A32, textOut},      {0x0D33, accept},          {0x0234, accept},
    {0x0035, accept},       {0x0436, accept},          {0x0037, accept},
    {0x0538, accept},       {0x0139, accept},          {0x0940, accept},
    {0x0B41, accept},       {0x0142, accept},          {0x0F43, accept},
    {0x01F0, deleteObject}, {0x00F7, accept},          {0x01F9, accept},
    {0x02FA, createPen},    {0x02FB, accept},          {0x02FC, createBrush},
    {0x06FF, accept},
};
// Stops the build if an entry is dropped or added by accident.
static_assert(sizeof kTable / sizeof kTable[0] == 67);

// Null means the function is not in the table; WmfWalk decides whether that ends the walk.
Handler handlerOf(WORD function) {
    for (const Entry& e : kTable)
        if (e.function == function)
            return e.handler;
    return nullptr;
}

} // namespace

void GRPictSetNearestColour(GRPictNearestProc proc) {
    g_nearest = proc;
}

int WmfColorIndex(WmfInterp* s, DWORD rgb) {
    // Drops the flag byte above the RGB value, so the same colour with different flags shares one
    // cache entry.
    rgb &= 0xFFFFFF;
    bool map = s->usage && s->usage->mode == 1;
    if (map) {
        // lookups counts every colour stored so far, not the entries present, so it is capped at
        // the six slots.
        int stored = std::min(s->lookups, 6);
        for (int i = 0; i < stored; ++i)
            if (s->cache[i].rgb == rgb)
                return s->cache[i].index;
    }
    int index = g_nearest ? g_nearest(s->colourLibrary, rgb) : 0;
    if (map) {
        // An index outside the library is not marked, but it is still cached, which saves
        // repeating the search.
        if (index >= 0 && index < GR_COLOR_LIB_SIZE)
            s->usage->used[index] = 1;
        // The slots are reused in turn, oldest first: with six colours stored, the seventh goes to
        // slot 6 % 6 = 0.
        s->cache[s->lookups % 6] = WmfColourPair{rgb, index};
        ++s->lookups;
    }
    return index;
}

// Answers 1 once the records have been walked, even if it stopped early, -1 for bits that are no
// metafile and -2 when the object table cannot be allocated. The table stays in s->objects for the
// caller to free.
int WmfWalk(WmfInterp* s) {
    const BYTE* p = s->bits;
    size_t size = s->size;
    // The size is tested first: it is unsigned, and taking 22 from a smaller value would wrap to a
    // huge one.
    if (size >= 22 && u32(p) == 0x9AC6CDD7u) {
        p += 22;
        size -= 22;
    }
    if (size < 18 || (u16(p) != 1 && u16(p) != 2))
        return -1;
    s->objectCount = u16(p + 10);
    // Every slot starts zeroed, that is empty, and at least one is allocated even when the header
    // declares no objects.
    s->objects = new (std::nothrow) WmfObjectSlot[std::max<size_t>(s->objectCount, 1)]();
    if (!s->objects)
        return -2;
    // The header's total in words bounds the walk, and so do the bits.
    size_t total = std::min<size_t>(size_t(u32(p + 6)) * 2, size);
    size_t at = 18;
    // Six bytes are the record's size and function; with fewer left, reading them would run past
    // the end.
    while (at + 6 <= total) {
        uint32_t words = u32(p + at);
        WORD function = u16(p + at + 4);
        // A size below 3 words cannot cover the record's own head, and a size of 0 would never
        // advance. Comparing words with half the remaining bytes avoids doubling an untested size.
        // Past this check, the parameters lie wholly within the bits.
        if (function == 0 || words < 3 || words > (total - at) / 2)
            break;
        Params r{p + at + 6, size_t(words) - 3};
        Handler h = handlerOf(function);
        if (!h) {
            // Byte-map collection steps over an unknown record by its size; any other use ends the
            // walk there.
            if (!(s->usage && s->usage->mode == 1))
                break;
        } else if (h(s, r) == 0) {
            break;
        }
        at += size_t(words) * 2;
    }
    return 1;
}

int GRPictCollectColors(const BYTE* bits, size_t size, GRContext* context, GRObject* picture,
                        GRColorUsage* usage) {
    WmfInterp s{};
    s.picture = picture;
    s.context = context;
    // A null context is allowed; the view and the colour library are then null as well, and the
    // nearest-colour procedure receives a null library.
    s.view = context ? context->view : nullptr;
    s.colourLibrary = s.view ? s.view->colorLib : nullptr;
    s.bits = bits;
    // Null bits count as size 0, which skips the walk.
    s.size = bits ? size : 0;
    s.usage = usage;
    s.createObjects = false;
    s.windowExt = s.viewportExt = GRPoint{1, 1};
    s.rop2 = 13;
    int result = s.size ? WmfWalk(&s) : -1;
    // Still null if the walk ended before allocating the table, and deleting null does nothing.
    delete[] s.objects;
    // Only a failed allocation counts as failure. Bits that are no metafile give 1 with nothing
    // marked.
    return result == -2 ? 0 : 1;
}
