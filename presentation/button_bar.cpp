// This module owns the button bar class (34) and the layout of the bar
// members of master pages into its slots. The bar has no data of its own:
// its rectangle is its framed shape's. Slots are computed in 16-bit
// unsigned arithmetic per part, the last part of a row or column ending
// exactly at the bar's far edge.
#include "presentation/button_bar.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Set on the plain shapes that GRM_CLONE makes from a bar, and cleared on bars that are created or
// read.
constexpr BYTE kCapCopy = 0x10;
// The object record of class 34 (record types 1000-1499 stand for class
// type - 1000).
constexpr WORD kBarRecord = 1000 + PRS_CLASS_BUTTON_BAR;

// Rows of each arrangement, from the top: buttons per row.
struct Arrangement {
    int rows;
    // Entries beyond rows stay zero, and BarSlots does not read them.
    int perRow[5];
};
// clang-format off
constexpr Arrangement kHorizontal[PRS_BAR_MAX + 1] = {
    {0, {}},        {1, {1}},          {1, {2}},       {2, {1, 2}},          {2, {2, 2}},
    {2, {2, 3}},    {2, {3, 3}},       {2, {3, 4}},    {2, {4, 4}},          {3, {3, 3, 3}},
    {2, {5, 5}},
};
// Indexed directly by the number of buttons, so entry 0 is only a filler and each entry's rows
// must add up to its index: 5 is 1 + 2 + 2. Uneven arrangements put the shorter row at the top.
constexpr Arrangement kVertical[PRS_BAR_MAX + 1] = {
    {0, {}},           {1, {1}},          {2, {1, 1}},          {2, {1, 2}},
    {2, {2, 2}},       {3, {1, 2, 2}},    {3, {2, 2, 2}},       {4, {1, 2, 2, 2}},
    {4, {2, 2, 2, 2}}, {3, {3, 3, 3}},    {5, {2, 2, 2, 2, 2}},
};
// clang-format on

// Part i of k along an extent from `first` (growing by `sign`) to `last`.
void split(int32_t first, int32_t last, int sign, int k, int32_t gap, int i, int32_t* a,
           int32_t* b) {
    // From 0 to 1000 with k = 3 and gap 40, part is (1000 - 80) / 3 = 306. The parts are 0-306,
    // 346-652 and 692-1000, the last taking the 2 units lost in the division.
    int32_t extent = std::abs(last - first);
    WORD part = WORD(WORD(extent - gap * (k - 1)) / k);
    *a = first + sign * i * (part + gap);
    *b = i == k - 1 ? last : *a + sign * part;
}

// Gives 0 when the object leaves the value unset.
int32_t attr(GRObject* object, WORD id) {
    int32_t value = 0;
    GRGetAttr(object, id, &value);
    return value;
}

// Keeps the list sorted by rising key and puts a new entry before those with an equal key, so the
// later-met comes first. The caller's array must have room for one more.
void insertBefore(BarEntry* list, int& n, const BarEntry& e) {
    int at = 0;
    while (at < n && list[at].key < e.key)
        ++at;
    for (int i = n; i > at; --i)
        list[i] = list[i - 1];
    list[at] = e;
    ++n;
}

PrsPage* barPage(PrsDoc* doc) {
    return doc ? PrsPageNthPage(PrsGetPageList(doc, PRS_LIST_BASE_MASTER), 1) : nullptr;
}

} // namespace

// Fills slots row by row from the top and returns how many were made, 0 for a count out of range.
// For 3 buttons in a bar 1000 wide and 200 high, the gap is 8 and the two rows are 96 high; the
// upper holds one slot of full width, the lower 0-496 and 504-1000.
int BarSlots(int32_t left, int32_t top, int32_t right, int32_t bottom, int n, GRRect* slots) {
    if (n < 1 || n > PRS_BAR_MAX || !slots)
        return 0;
    int32_t w = std::abs(right - left), h = std::abs(top - bottom);
    // A square bar counts as horizontal.
    bool vertical = w < h;
    int32_t gap = int32_t(0.04 * std::min(w, h));
    const Arrangement& a = (vertical ? kVertical : kHorizontal)[n];
    int made = 0;
    for (int r = 0; r < a.rows; ++r) {
        int32_t rowTop, rowBottom;
        // The sign follows the direction of the coordinates, so the rectangle may grow up or down.
        split(top, bottom, top >= bottom ? -1 : 1, a.rows, gap, r, &rowTop, &rowBottom);
        for (int c = 0; c < a.perRow[r]; ++c) {
            int32_t l, rr;
            split(left, right, right >= left ? 1 : -1, a.perRow[r], gap, c, &l, &rr);
            slots[made++] = GRRect{l, rowTop, rr, rowBottom};
        }
    }
    return made;
}

// Walks the list backwards from GRBackObject and stops after PRS_BAR_MAX members, so out never
// receives more than that. Buttons outside the bar and page copies do not count towards the limit.
int BarOrderMembers(GRContext* context, BarEntry* out) {
    BarEntry ordered[PRS_BAR_MAX + 1], others[2 * PRS_BAR_MAX + 1];
    int na = 0, nb = 0, seen = 0;
    for (GRObject* o = context ? GRBackObject(context) : nullptr; o && seen < PRS_BAR_MAX;
         o = o->prev) {
        if (GRGetClass(o) != GR_CLASS_BUTTON || !attr(o, BTN_ATTR_BAR_MEMBER) ||
            attr(o, BTN_ATTR_PAGE_COPY))
            continue;
        ++seen;
        BarEntry e{o, 0, attr(o, BTN_ATTR_ACTION) == 0};
        if (attr(o, BTN_ATTR_ORDERED)) {
            // Orders below 1 count as 1, because positions start there.
            e.key = std::max(attr(o, BTN_ATTR_ORDER), 1);
            insertBefore(ordered, na, e);
        } else {
            e.key = attr(o, BTN_ATTR_LINK_ID);
            insertBefore(others, nb, e);
        }
    }
    // Ordered buttons go to their key's position; among equal keys they keep
    // the order of the list above (the later-met first).
    int last = -1;
    for (int i = 0; i < na; ++i) {
        // With A, B, C in others and ordered X (key 1) and Y (key 3), X goes to index 0 and Y to
        // 2, giving X, A, Y, B, C. last + 1 keeps a second button of the same key behind the
        // first, and nb puts a key past the end last.
        int at = std::min(std::max(ordered[i].key - 1, last + 1), nb);
        last = at;
        for (int j = nb; j > at; --j)
            others[j] = others[j - 1];
        others[at] = ordered[i];
        ++nb;
    }
    std::copy(others, others + nb, out);
    return nb;
}

GRObject* BarFind(PrsDoc* doc) {
    PrsPage* page = barPage(doc);
    if (!page || !page->objects)
        return nullptr;
    for (GRObject* o = page->objects->head; o; o = o->next)
        if (GRGetClass(o) == PRS_CLASS_BUTTON_BAR)
            return o;
    return nullptr;
}

// Does nothing when a bar exists, so it can be called repeatedly. For a print rectangle 0, 1000,
// 2000, 0 (left, top, right, bottom) the new bar is 100, 750, 1900, 50.
void BarEnsure(PrsDoc* doc) {
    PrsPage* page = barPage(doc);
    if (!page || !page->objects || BarFind(doc))
        return;
    const GRRect& p = doc->geometry.printRect;
    int32_t w = std::abs(p.right - p.left), h = std::abs(p.top - p.bottom);
    GRRect bar{p.left + int32_t(0.05 * w), int32_t(0.75 * p.top), p.right - int32_t(0.05 * w),
               p.bottom + int32_t(0.05 * h)};
    GRCreateObject(page->objects, PRS_CLASS_BUTTON_BAR, GRParam(&bar), 0);
}

// Only pages of the masters list are laid out; without a bar or members the page stays as it is.
void BarLayoutPage(PrsPage* page) {
    if (!page || page->listIndex != PRS_LIST_MASTERS || !page->objects)
        return;
    GRObject* bar = BarFind(page->doc);
    if (!bar)
        return;
    GRRect b{};
    GRGetGeom(bar, 3, &b);
    BarEntry entries[PRS_BAR_MAX * 2];
    int n = std::min(BarOrderMembers(page->objects, entries), PRS_BAR_MAX);
    if (n == 0)
        return;
    GRRect slots[PRS_BAR_MAX];
    BarSlots(b.left, b.top, b.right, b.bottom, n, slots);
    for (int i = 0; i < n; ++i) {
        GRObject* button = entries[i].button;
        GRRect frame{};
        GRGetGeom(button, 3, &frame);
        const GRRect& s = slots[i];
        // The button's top left corner is moved onto the slot first, as the scaling below keeps
        // that corner fixed.
        GRMove(button, s.left - frame.left, s.top - frame.top);
        int32_t height = frame.top - frame.bottom;
        GRPoint origin{s.left, s.top};
        // Where the bottom right corner lies after the move, worked out from the frame read before
        // it. Scaling carries this point to target: a 50 by 20 button in a 100 by 40 slot doubles
        // both ways, while with keepHeight only its width doubles.
        GRPoint reference{s.left + (frame.right - frame.left), s.top - height};
        GRPoint target{s.right, entries[i].keepHeight ? s.top - height : s.bottom};
        // A frame without width or height gives no ratio to scale by, so it is only moved.
        if (frame.right != frame.left && height != 0)
            GRScale(button, origin, reference, target, 0);
        GRRestyled(button, 3);
    }
}

void BarLayoutAll(PrsDoc* doc) {
    PrsPageList* masters = PrsGetPageList(doc, PRS_LIST_MASTERS);
    WORD count = PrsPageCount(masters);
    // Pages are numbered from 1.
    for (int i = 1; i <= count; ++i)
        BarLayoutPage(PrsPageNthPage(masters, i));
}

GRParam BarProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message & 0xFFFF) {
    case GRM_PAINT:
        if (p1 & 0x2)
            return 0;
        break;
    case GRM_MOVE:
    case GRM_SCALE: {
        // The shape must take its new rectangle first, since the layout reads the bar's frame. One
        // bar serves all masters, so each of them is laid out again.
        GRParam r = GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
        PrsPage* page = PrsPageOfContext(context);
        if (page)
            BarLayoutAll(page->doc);
        return r;
    }
    case GRM_CLONE: {
        // A copy is a plain shape, not a second bar, so BarFind will not pick it up. Pages of the
        // PRS_LIST_PAGES list get none.
        PrsPage* target = PrsPageOfContext(context);
        if (!target || target->listIndex == PRS_LIST_PAGES)
            return 0;
        GRObject* copy = GRNewObject(context, GR_CLASS_SHAPE);
        if (!copy)
            return 0;
        if (GRSendToClass(GRM_COPYFROM, copy, GR_CLASS_SHAPE, GRParam(object), 0) == 0) {
            GRDestroyObject(context, &context->head, copy);
            return 0;
        }
        copy->capability |= kCapCopy;
        return GRParam(copy);
    }
    case GRM_SETATTR:
    case GRM_SETSTYLE:
    case 96:
    case GRM_SETATTRS:
        // Answered here without reaching the shape class, so these messages leave the bar's look
        // unchanged.
        return 1;
    case GRM_INIT: {
        GRParam r = GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
        if (r) {
            // Sent straight to the shape class, because a GRM_SETATTR to the bar itself would stop
            // at the case above.
            GRSendToClass(GRM_SETATTR, object, GR_CLASS_SHAPE, 13, 15);
            GRSendToClass(GRM_SETATTR, object, GR_CLASS_SHAPE, 1, 290);
            GRSendToClass(GRM_SETATTR, object, GR_CLASS_SHAPE, 2, 4);
            GRSendToClass(GRM_SETATTR, object, GR_CLASS_SHAPE, 5, 5);
            object->capability &= BYTE(~kCapCopy);
        }
        return r;
    }
    case GRM_WRITE: {
        // The bar's own (empty) record first, so that reading it back makes
        // a bar again and not a plain shape beside a new bar.
        auto* stream = reinterpret_cast<IOStream*>(p1);
        // A nonzero result ends the writing before the shape's part.
        if (int rc = IOWriteRec(stream, kBarRecord, 0, nullptr))
            return rc;
        return GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
    }
    case GRM_READ: {
        auto* stream = reinterpret_cast<IOStream*>(p1);
        // Passes over the empty record that GRM_WRITE put first, so that the shape's data comes
        // next.
        IOSkipRec(stream);
        GRParam r = GRReadFromFile(object, stream, GR_CLASS_SHAPE);
        if (r == 0 || r == -1) {
            // A shape that failed to read has destroyed itself already.
            bool listed = false;
            // Looks for the pointer in the context's list without following it, as the object may
            // no longer exist; only one still listed is deleted.
            for (GRObject* o = context ? context->head : nullptr; o && !listed; o = o->next)
                listed = o == object;
            if (listed)
                GRDeleteObject(object);
            return 0;
        }
        object->capability &= BYTE(~kCapCopy);
        return r;
    }
    default:
        break;
    }
    return GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
}

int BarRegister() {
    return GRRegisterClass(PRS_CLASS_BUTTON_BAR, BarProc, GR_CLASS_SHAPE, 0);
}
