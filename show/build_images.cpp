#include "show/build_images.h"

#include "show/fly_in.h"
#include "show/show_internal.h"

#include "exchange/clip_page.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

#include <algorithm>

namespace {

struct UnitWalk {
    TEStyle* defaultStyle = nullptr;
    int target = 0;
    int unit = 0;
    bool found = false;
    RECT rect{};
};

int WalkLine(void* data, TEStyle* style, const RECT& r, int paraStart) {
    auto* w = static_cast<UnitWalk*>(data);
    // Runs of the default style may carry no style of their own.
    bool plain = style == nullptr || style == w->defaultStyle;
    if (w->unit == 0 || (paraStart && plain))
        ++w->unit;
    if (w->unit > w->target)
        return 0;
    if (w->unit == w->target) {
        if (!w->found) {
            w->rect = r;
            w->found = true;
        } else {
            w->rect.left = std::min(w->rect.left, r.left);
            w->rect.right = std::max(w->rect.right, r.right);
            w->rect.bottom = r.bottom;
        }
    }
    return 1;
}

// Units of the text; the target's rectangle when the walk reached it.
UnitWalk Walk(GRObject* object, int target) {
    UnitWalk w;
    w.target = target;
    TEText* text = TBOf(object) ? TBGetEngine(object) : nullptr;
    if (!text)
        return w;
    w.defaultStyle = TEFindStyleMb(text, nullptr, 0);
    TEEnumLines(text, 2, 1, &WalkLine, &w);
    return w;
}

bool IsText(GRObject* object) {
    return object && TBOf(object) && !TBHasPath(object);
}

void DeleteBitmap(HBITMAP& b) {
    if (b)
        DeleteObject(b);
    b = nullptr;
}

// Object over destination: mask with SRCAND, then image with SRCPAINT.
void Composite(HDC dest, int x, int y, int w, int h, HDC maskDC, HDC imageDC) {
    BitBlt(dest, x, y, w, h, maskDC, 0, 0, SRCAND);
    BitBlt(dest, x, y, w, h, imageDC, 0, 0, SRCPAINT);
}

void RestoreArea(TransContext* ctx, const RECT& r) {
    ctx->left = r.left;
    ctx->top = r.top;
    ctx->right = r.right;
    ctx->bottom = r.bottom;
}

} // namespace

int TransBuildCountUnits(GRObject* object) {
    if (!IsText(object))
        return 1;
    UnitWalk w = Walk(object, 32000);
    return std::max(1, w.unit) & 0xFFFF;
}

int TransBuildUnitRect(GRObject* object, int n, GRRect* out) {
    if (!object || n < 1)
        return 0;
    if (!IsText(object)) {
        if (n > 1)
            return 0;
        GRGetBounds(object, out);
        return 1;
    }
    UnitWalk w = Walk(object, n);
    if (!w.found)
        return 0;
    *out = GRRect{w.rect.left, w.rect.top, w.rect.right, w.rect.bottom};
    return 1;
}

namespace {

// A scratch DC mapped as the show maps its page (the page rectangle onto
// the fitted rectangle), so rectangles round as the page drawing does.
struct PageMapping {
    explicit PageMapping(const ShowObj* show) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        if (dc)
            ShowSetPageMapping(dc, show);
    }
    ~PageMapping() {
        if (dc)
            DeleteDC(dc);
    }
    PageMapping(const PageMapping&) = delete;
    PageMapping& operator=(const PageMapping&) = delete;
    HDC dc = nullptr;
};

} // namespace

void ShowSetPageMapping(HDC dc, const ShowObj* show) {
    const RECT& l = show->fittedPage;
    const RECT& d = show->showRect;
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, l.left, l.top, nullptr);
    SetWindowExtEx(dc, l.right - l.left, l.bottom - l.top, nullptr);
    SetViewportOrgEx(dc, d.left, d.top, nullptr);
    SetViewportExtEx(dc, d.right - d.left, d.bottom - d.top, nullptr);
}

TransDimColours::TransDimColours(GRObject* text) : m_text(text) {
    for (int level = 1; level <= 5; ++level) {
        TBGetLevelAttr(text, level, 350, &m_saved[level - 1][0]);
        TBGetLevelAttr(text, level, 360, &m_saved[level - 1][1]);
        GRSetAttr(text, 64, level);
        GRSetAttr(text, 350, TRANS_DIM_COLOUR);
        GRSetAttr(text, 360, TRANS_DIM_COLOUR);
    }
}

TransDimColours::~TransDimColours() {
    for (int level = 1; level <= 5; ++level) {
        GRSetAttr(m_text, 64, level);
        GRSetAttr(m_text, 350, m_saved[level - 1][0]);
        GRSetAttr(m_text, 360, m_saved[level - 1][1]);
    }
}

RECT TransBuildMapRect(const ShowObj* show, const GRRect& g) {
    PageMapping m(show);
    POINT p[2] = {{g.left, g.top}, {g.right, g.bottom}};
    if (m.dc)
        LPtoDP(m.dc, p, 2);
    return RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                std::max(p[0].y, p[1].y)};
}

GRRect TransBuildUnmapRect(const ShowObj* show, const RECT& r) {
    PageMapping m(show);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    if (m.dc)
        DPtoLP(m.dc, p, 2);
    return GRRect{p[0].x, p[0].y, p[1].x, p[1].y};
}

int TransBuildTextImages(ShowObj* show, PrsPage* page, GRObject* object, int n, int dim,
                         TransBuildImages* images, HPALETTE palette) {
    DeleteBitmap(images->dimImage);
    DeleteBitmap(images->dimMask);
    DeleteBitmap(images->image);
    DeleteBitmap(images->mask);
    GRRect bounds{};
    GRGetBounds(object, &bounds);
    GRRect source{show->fittedPage.left, show->fittedPage.top, show->fittedPage.right,
                  show->fittedPage.bottom};
    // A unit spans the object's whole width.
    auto make = [&](int unit, HBITMAP* mask, HBITMAP* image, RECT* device) {
        GRRect r{};
        if (!TransBuildUnitRect(object, unit, &r))
            return false;
        r.left = bounds.left;
        r.right = bounds.right;
        RECT d = TransBuildMapRect(show, r);
        int w = d.right - d.left + 1, h = d.bottom - d.top + 1;
        GRRect area = TransBuildUnmapRect(show, RECT{d.left, d.top, d.left + w, d.top + h});
        *mask = ClipPageToBitmap(page, object, &area, w, h, 1, 0, palette, &source, &show->showRect);
        *image = ClipPageToBitmap(page, object, &area, w, h, 0, 1, palette, &source, &show->showRect);
        if (device)
            *device = d;
        return true;
    };
    if (!make(n, &images->mask, &images->image, nullptr))
        return 0;
    if (dim && n > 1) {
        TransDimColours dimmed(object);
        make(n - 1, &images->dimMask, &images->dimImage, &images->dimRect);
    }
    return 1;
}

void TransBuildDimPrevious(TransBuildImages* images, TransContext* ctx, GRObject* object) {
    if (!object || !images->dimImage || !images->dimMask || !images->imageDC || !images->maskDC)
        return;
    BITMAP bm{};
    GetObjectA(images->dimImage, sizeof bm, &bm);
    int w = bm.bmWidth, h = bm.bmHeight;
    HDC screen = images->screenDC ? images->screenDC : ctx->sourceDC;
    HDC work = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = work ? CreateCompatibleBitmap(ctx->destDC, w, h) : nullptr;
    if (!work || !bitmap) {
        if (work)
            DeleteDC(work);
        return;
    }
    HGDIOBJ oldWork = SelectObject(work, bitmap);
    HGDIOBJ oldImage = SelectObject(images->imageDC, images->dimImage);
    HGDIOBJ oldMask = SelectObject(images->maskDC, images->dimMask);
    const RECT& r = images->dimRect;
    BitBlt(work, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    Composite(work, 0, 0, w, h, images->maskDC, images->imageDC);
    BitBlt(ctx->destDC, r.left, r.top, w, h, work, 0, 0, SRCCOPY);
    BitBlt(screen, r.left, r.top, w, h, work, 0, 0, SRCCOPY);
    TransClockPresent(ctx->destDC);
    SelectObject(images->imageDC, oldImage);
    SelectObject(images->maskDC, oldMask);
    SelectObject(work, oldWork);
    DeleteObject(bitmap);
    DeleteDC(work);
}

void TransBuildStep(TransContext* ctx, TransBuildImages* images, const ShowBuildItem* item) {
    const int w = item->rect.right - item->rect.left + 1, h = item->rect.bottom - item->rect.top + 1;
    const RECT area{item->rect.left, item->rect.top, item->rect.left + w, item->rect.top + h};
    const WORD code = WORD(item->effect);
    HDC screen = images->screenDC;
    if (code >= TRANS_FLY_FIRST && code <= TRANS_FLY_LAST) {
        TransFly(ctx, images->imageDC, images->maskDC, code);
    } else {
        Composite(ctx->sourceDC, 0, 0, w, h, images->maskDC, images->imageDC);
        HDC source = ctx->sourceDC;
        if ((code == 16 || code == 24) && screen) {
            // The dissolves work over the whole show area from the screen
            // copy, which first takes the composed object.
            HDC dest = ctx->destDC;
            ctx->destDC = screen;
            TransRun(ctx, 1, 0);
            RestoreArea(ctx, area);
            ctx->destDC = dest;
            ctx->sourceDC = screen;
            ctx->noSizePacing = 1;
        }
        TransRun(ctx, code, 0);
        RestoreArea(ctx, area);
        if (ctx->sourceDC == screen && source != screen) {
            // Back to the item's own image for the closing cut.
            ctx->sourceDC = source;
        }
        if (code != 1 && !(code >= 33 && code <= 35))
            TransRun(ctx, 1, 0);
        RestoreArea(ctx, area);
    }
    // The screen copy takes the object as the screen shows it.
    if (screen && !(ctx->runFlags && (*ctx->runFlags & TRANS_STOP_BIT)))
        Composite(screen, area.left, area.top, w, h, images->maskDC, images->imageDC);
}
