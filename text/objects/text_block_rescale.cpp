// Font rescaling of a text block: after a resize (GRM_SCALE and
// GRM_DRAGHANDLE), to fit a path's length, to shrink edited text back into
// its frame, and by a percentage. Every rescale touches the same sizes: the
// font size of each level style and every size an attribute run sets
// locally; styles and runs without a size are left alone.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_context.h"

#include <cmath>
#include <cstdint>

namespace {

// Applies `next` (old size -> new size) to every level style and to every
// local size of the attribute runs; the selection is left on the last run.
template <typename Next>
void rescaleSizes(GRClassTextBlock* tb, Next next) {
    for (TEStyle* style : tb->levels) {
        intptr_t size = 0;
        if (style && TEGetStyleAttr(style, &size, kTEFontSize) && size)
            TESetStyleAttr(style, static_cast<int16_t>(next(int32_t(size))), kTEFontSize);
    }
    for (int ok = TESelectUnit(tb->text, 6, 1, 0); ok; ok = TESelectUnit(tb->text, 6, 4, 0)) {
        TEAttrList list{};
        TEGetSelAttrs(tb->text, 0, &list);
        const TEAttrSlot& slot = list.slot[kTEFontSize];
        if (slot.kind != kTEKindLocal || slot.value == 0)
            continue;
        int16_t size = static_cast<int16_t>(next(*reinterpret_cast<const int16_t*>(slot.value)));
        TEAttrList set{};
        set.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
        TESetSelAttrs(tb->text, 0, &set);
    }
}

GRRect textRect(TEText* text) {
    RECT t{};
    TEGetBounds(text, &t);
    return GRRect{t.left, t.top, t.right, t.bottom};
}

} // namespace

void TBScaleToWidth(GRObject* object, double target, const GRRect* rect) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || rect == nullptr)
        return;
    int32_t w = rect->right - rect->left;
    // The engine measures in 16 bits: a width of 0 there scales nothing.
    if ((w & 0xFFFF) == 0)
        return;
    double f = target / w;
    TEPushSel(tb->text);
    rescaleSizes(tb, [f](int32_t size) { return static_cast<int32_t>(std::trunc(size * f)); });
    TEPopSel(tb->text);
}

void TBFitFontsToPath(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || tb->pathText == nullptr)
        return;
    GRRect t = textRect(tb->text);
    TBScaleToWidth(object, TBPathLength(object), &t);
}

void TBScaleFonts(GRContext* context, GRObject* object, int32_t oldSize, int32_t newSize) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    if (oldSize == 0)
        oldSize = 1;
    bool scale = TBScaleFontsOption(context);
    if (scale) {
        TEPushSel(tb->text);
        rescaleSizes(tb, [=](int32_t size) {
            return static_cast<int32_t>((int64_t{newSize} * size + oldSize / 2) / oldSize);
        });
        TEPopSel(tb->text);
    }
    if (tb->pathText) {
        TBFitFontsToPath(object);
        TBUpdateFrame(context, object);
        TBCollapseFrame(object);
    } else if (tb->wrapMode == 0 && !scale) {
        TBSetWrapWidth(context, object, -2);
    }
    TBUpdateFrame(context, object);
    TBSetWrapWidth(context, object, -1);
}

void TBRescaleToBounds(GRContext* context, GRObject* object, const GRRect* from,
                       const GRRect* to) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || from == nullptr || to == nullptr)
        return;
    int saved = TBScaleFontsOption(context);
    TBSetScaleFontsOption(context, 1);
    int32_t fromWidth = from->right - from->left, toWidth = to->right - to->left;
    int32_t oldSize = toWidth, newSize = fromWidth;
    if (fromWidth == toWidth) {
        oldSize = to->top - to->bottom;
        newSize = from->top - from->bottom;
    }
    TEPushSel(tb->text);
    TBScaleFonts(context, object, oldSize, newSize);
    TEPopSel(tb->text);
    tb->pendingRescale = 0;
    TBSetScaleFontsOption(context, saved);
}

int32_t TBScalePercent(int32_t size, int up, int32_t p) {
    // Growing by 100 percent or more has no size to give.
    if (up && p >= 100)
        return size;
    double scaled = up ? size * 100.0 / (100 - p) : size * (100.0 - p) / 100;
    return static_cast<int32_t>(std::trunc(scaled + 0.5));
}

void TBScaleByPercent(GRObject* object, int32_t p, int up) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    bool editing = (tb->state & TB_STATE_EDITING) != 0;
    TEPushSel(tb->text);
    if (editing) {
        TEDeactivate(tb->text);
        TEShowCaret(tb->text, 0);
    }
    rescaleSizes(tb, [=](int32_t size) { return TBScalePercent(size, up, p); });
    ++tb->changes;
    TBUpdateLayout(object->context, object);
    TEPopSel(tb->text);
    if (editing) {
        TEActivate(tb->text);
        TEShowCaret(tb->text, 1);
    }
}

int TBPathRescale(GRObject* object, int32_t* size, TEStyle* style) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || size == nullptr || style == nullptr)
        return 0;
    intptr_t v = 0;
    TEGetStyleAttr(style, &v, kTEFontSize);
    RECT r{};
    TEGetBounds(tb->text, &r);
    // Widths grow with the size; the right edge must stay within 16 bits.
    if ((int64_t{0x8000} - r.left) * v >= int64_t{r.right - r.left} * *size)
        return 1;
    *size = static_cast<int32_t>(v);
    return 0;
}
