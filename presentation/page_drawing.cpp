// This module owns page drawing and the 256-colour palette of a page.
//
// PrsPageDrawEx borrows the presentation's view and port for one paint:
// it saves the view's DC, its options block, view property 56 and port
// option 7, points view and port at the caller's DC, paints the page's
// objects back to front, and puts every one of those back in reverse order.
// Nothing is cleared first: the caller fills the background.
//
// PrsBuildPalette runs two collect-colours passes over the page's objects
// (counting, then, on palette devices, colours) around the sharing rule of
// PrsSharePalette; the usage record then belongs to the port.
#include "presentation/page_drawing.h"

#include "presentation/colour_library.h"
#include "presentation/master_images.h"

#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_props.h"
#include "shell/debug_trace.h"

#include <algorithm>
#include <cstring>

// PrsSharePalette copies these into the front of its list, so they hold slots 0 to 15 and a
// library colour equal to one of them takes no further slot.
const uint32_t PRS_STANDARD_COLOURS[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

namespace {

constexpr double kImageWeight = 6.0;
constexpr int32_t kWeightThreshold = 24;
constexpr int32_t kBudget = 3600;
constexpr int32_t kCostPerColour = 15;
constexpr int32_t kDivisor = 16;
constexpr int32_t kMinPerGradient = 2;
constexpr int32_t kMaxPerGradient = 16;
constexpr int32_t kMaxPerGradientWide = 32;
constexpr int kCarryLimit = 236;

bool listed(const uint32_t* list, int n, uint32_t c) {
    return std::find(list, list + n, c) != list + n;
}

bool paletteDevice(const PrsDoc* doc) {
    return doc->refDC && (GetDeviceCaps(doc->refDC, RASTERCAPS) & RC_PALETTE);
}

// Each image weighs as much as six gradient pairs: 3 images and 7 pairs give 18 + 7 = 25, just
// over kWeightThreshold.
int32_t weightOf(const GRColorUsage* usage) {
    return int32_t(usage->imageCount * kImageWeight) + usage->pairCount;
}

// The two sentinels are compared by address and must be ruled out before the pointer is used as an
// object. A selection draw with no active selection yields the same null as a whole-page draw.
GRObject* resolveWhat(GRContext* context, GRObject* what) {
    if (what == nullptr || what == PRS_DRAW_PAGE)
        return nullptr;
    if (what == PRS_DRAW_SELECTION)
        return context && context->activeSel ? context->activeSel : nullptr;
    return what;
}

} // namespace

// The port is optional, but without a view the call returns before changing anything. Once the DCs
// are switched there is no exit until the restore; an early return added there would leave the
// view on the caller's DC.
void PrsPageDrawEx(PrsPage* page, GRObject* what, HDC dc, WORD flags, int32_t paintFlags,
                   int detach) {
    if (!page || !page->doc || !page->objects)
        return;
    PrsDoc* doc = page->doc;
    GRContext* context = page->objects;
    ViewContext* view = doc->view;
    GPPort* port = doc->port;
    if (!view)
        return;
    GRObject* object = resolveWhat(context, what);

    HDC savedDC = ViewGetDC(view);
    ViewPropBlock saved{};
    ViewGetPropBlock(view, &saved);
    // This mode and the port's plain RGB option are not written here before painting. Both are put
    // back afterwards, so a change made during the paint does not outlast the call.
    int32_t colourMode = 0;
    ViewGetProp(view, VIEW_PROP_GRADIENT_MODE, &colourMode);
    intptr_t plainRGB = 0;
    HDC portDC = nullptr, refDC = nullptr;
    if (port) {
        PBCGetOption(port, PBC_OPT_PLAIN_RGB, &plainRGB);
        portDC = port->primaryDC;
        refDC = GPGetRefDC(port);
    }

    ViewSetDC(view, dc);
    if (port) {
        GPSetDCEx(port, dc, 0);
        if (flags & PRS_DRAW_AS_REF)
            GPSetRefDC(port, dc);
    }
    // These four properties have no restore of their own; they depend on the saved block being
    // written back after the paint.
    ViewSetProp(view, VIEW_PROP_DRAW_GRID, 0);
    ViewSetProp(view, VIEW_PROP_DRAW_MARKS, 0);
    ViewSetProp(view, VIEW_PROP_ERASE, 0);
    ViewSetProp(view, VIEW_PROP_FLAG_19, (flags & PRS_DRAW_FLAG19) ? 1 : 0);
    ViewSetExternalDraw(context, 1);

    ViewPaint(context, object, paintFlags);

    ViewSetExternalDraw(context, 0);
    ViewSetPropBlock(view, &saved);
    ViewSetProp(view, VIEW_PROP_GRADIENT_MODE, colourMode);
    if (port)
        PBCSetOption(port, PBC_OPT_PLAIN_RGB, plainRGB);
    ViewSetDC(view, savedDC);
    if (port) {
        // detach matters only here, on the way back; the switch to the caller's DC passes 0. The
        // reference DC is restored under the same flag that replaced it.
        GPSetDCEx(port, portDC, detach);
        if (flags & PRS_DRAW_AS_REF)
            GPSetRefDC(port, refDC);
    }
}

void PrsPageDrawArea(PrsPage* page, GRObject* what, HDC dc, WORD flags, int32_t paintFlags) {
    PrsPageDrawEx(page, what, dc, flags, paintFlags, 1);
}

void PrsPageDraw(PrsPage* page, HDC dc, WORD flags, int32_t paintFlags) {
    PrsPageDrawArea(page, nullptr, dc, flags, paintFlags);
}

void PrsMarkLibrarySample(GRColorUsage* usage) {
    // 128 entries of the 16 x 16 grid: the checkerboard below the first row
    // and the whole last column.
    for (int i = 16; i < CLR_PALETTE_SIZE; ++i) {
        // Entry 16 (column 0, row 1) is marked and 17 (column 1, row 1) is not; 31 is marked only
        // because it lies in column 15. Existing marks stay set.
        int column = i % 16, row = i / 16;
        if (column == 15 || (column ^ row) & 1)
            usage->used[i] = 1;
    }
}

// The list needs room for 256 colours. Besides filling it, this stores the per-gradient and
// per-image shares in the usage record; out may be null.
int PrsSharePalette(const ClrLib* lib, GRColorUsage* usage, int palette, int wide, uint32_t* list,
                    PrsPaletteShare* out) {
    PrsPaletteShare share{};
    share.weight = weightOf(usage);
    share.notifyOwner = share.weight > kWeightThreshold;
    int n = 16;
    std::copy(PRS_STANDARD_COLOURS, PRS_STANDARD_COLOURS + 16, list);
    for (int e = 0; e < GR_COLOR_LIB_SIZE && n < 256; ++e) {
        if (!usage->used[e])
            continue;
        // Counted before the duplicate test, so libs can exceed the number of colours added.
        ++share.libs;
        uint32_t c = ClrGetDrawColor(lib, e) & 0xFFFFFF;
        if (!listed(list, n, c))
            list[n++] = c;
    }
    share.listed = n;
    // With 36 listed colours this is (3600 - 540) / 16 = 191. It reaches zero at 240 colours, and
    // the minimum per gradient then still gives 2.
    share.free = (kBudget - kCostPerColour * n) / kDivisor;
    if (usage->pairCount > 0) {
        share.perGradient = share.free / std::max(share.weight, 1);
        share.perGradient = std::max(share.perGradient, kMinPerGradient);
        if (palette)
            share.perGradient =
                std::min(share.perGradient, wide ? kMaxPerGradientWide : kMaxPerGradient);
    }
    // Worked out after the cap, so images receive what gradients give up. With 191 free, 5 pairs
    // and 1 image, the weight is 11 and 191 / 11 = 17; a palette device caps that at 16, leaving
    // 191 - 80 = 111 for the image.
    if (usage->imageCount > 0)
        share.perImage = (share.free - share.perGradient * usage->pairCount) / usage->imageCount;
    usage->perGradient = share.perGradient;
    usage->perImage = share.perImage;
    if (out)
        *out = share;
    return n;
}

// Pairs are cleared on every call, even for a mode that collects nothing, while imageCount and the
// colours are left alone here.
void PrsCollectPageColors(PrsDoc*, PrsPage* page, GRColorUsage* usage) {
    if (!page || !usage)
        return;
    std::memset(usage->pairs, 0, sizeof usage->pairs);
    usage->pairCount = 0;
    if (usage->mode != 1 && usage->mode != 2)
        return;
    GRContext* context = page->objects;
    if (!context)
        return;
    for (GRObject* o = GRBackObject(context); o; o = o->prev)
        GRCollectColors(context, o, usage);
}

// The early returns leave differs unwritten, so a caller that reads it must initialise it.
HPALETTE PrsBuildPalette(PrsDoc* doc, PrsPage* page, int* differs, int* mustRealize, int wide,
                         int sample) {
    if (mustRealize)
        *mustRealize = 0;
    if (!doc || !page)
        return nullptr;
    bool palette = paletteDevice(doc);
    auto* usage = static_cast<GRColorUsage*>(MMAlloc(sizeof(GRColorUsage), 1));
    if (!usage)
        return nullptr;
    usage->mode = 1;
    PrsCollectPageColors(doc, page, usage);
    // Copied now because the second pass clears pairCount and the record may belong to the port by
    // the time the trace prints.
    const int32_t pairs = usage->pairCount, images = usage->imageCount;
    // The owner is asked only above the threshold, and a zero answer drops the library sample.
    if (weightOf(usage) > kWeightThreshold &&
        PrsNotifyOwner(doc, PRS_OWNER_MORE_GRADIENTS, 0, 0) == 0)
        sample = 0;
    if (sample)
        usage->librarySample = 1;
    // Marking has to precede the sharing step, which lists only entries whose used flag is set.
    if (usage->librarySample)
        PrsMarkLibrarySample(usage);

    PrsPaletteShare share{};
    int n = PrsSharePalette(doc->colours, usage, palette, wide, usage->colours, &share);
    if (doc->view)
        ViewSetProp(doc->view, VIEW_PROP_GRADIENT_BAND_LIMIT, share.perGradient);
    usage->colourCount = n;
    if (palette) {
        usage->mode = 2;
        PrsCollectPageColors(doc, page, usage);
        // The colours pass may have changed the count, so it is read back and clamped before it
        // serves as an index.
        n = std::clamp(usage->colourCount, 0, 256);
        const GRColorUsage* previous = doc->port ? PBCGetPaletteMap(doc->port) : nullptr;
        // Colours of the port's previous palette fill spare slots up to 236: a page with 200
        // colours can carry over 36, one with 236 or more none.
        for (int i = 0;
             previous && i < std::clamp(previous->colourCount, 0, 256) && n < kCarryLimit; ++i) {
            uint32_t c = previous->colours[i] & 0xFFFFFF;
            if (!listed(usage->colours, n, c))
                usage->colours[n++] = c;
        }
        usage->colourCount = n;
    }
    int changed = 0, flash = 0;
    HPALETTE result = doc->port
                          ? PBCBuildPalette(doc->port, usage->colours, n, usage, &changed, &flash)
                          : nullptr;
    // With no port to take the record over, it is freed here and the result is null.
    if (!doc->port)
        MMFree(usage);
    if (differs)
        *differs = changed;
    if (mustRealize)
        *mustRealize = flash;
    if (DbgGetSwitch("PGDB_PALETTE"))
        DbgPrint("Grads %d Images %d LIBs %d RGBs %d PerGrad %d PerImage %d CanFlash %d\r\n",
                 int(pairs), int(images), share.libs, n, share.perGradient, share.perImage, flash);
    return result;
}

int PrsSetupPagePalette(PrsDoc* doc, PrsPage* page, int background) {
    if (!doc)
        return 0;
    // Gives 1 on a palette device and 2 otherwise, plus 4 for background work, so a background
    // palette page gets 5.
    if (doc->view)
        ViewSetProp(doc->view, VIEW_PROP_GRADIENT_MODE,
                    (paletteDevice(doc) ? 1 : 2) + (background ? 4 : 0));
    int differs = 0, mustRealize = 0;
    HPALETTE palette = PrsBuildPalette(doc, page, &differs, &mustRealize, 0, 1);
    // Zero therefore means either no palette or an unchanged one, and without a palette the master
    // bitmaps and realize mode stay as they were.
    if (!palette)
        return 0;
    if (mustRealize)
        PrsFreeMasterBitmaps(doc);
    if (doc->port)
        PBCSetRealizeMode(doc->port, background ? 0 : 1);
    return differs;
}
