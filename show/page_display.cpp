// Page display: every page change goes through one pipeline. The page is
// drawn off screen into a cache slot fitted to the show area (or found
// there, drawn ahead), the transition reveals it on the window, the screen
// copy (image DC) takes the whole page, the advance timer is set and the
// next page is drawn ahead into the cache.
//
// The cache has three slots in age order (slot 0 the oldest); the page DC
// always has the bitmap of the page being composed selected. Forward steps
// take an empty slot or recycle the oldest; back steps recycle the newest.
#include "show/show.h"

#include "show/object_builds.h"
#include "show/show_internal.h"
#include "show/show_media.h"
#include "show/show_panels.h"

#include "media/media_playback.h"

#include "exchange/header_footer.h"
#include "exchange/print_job.h"

#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace show_detail;

namespace {

// Direct-draw effects draw the page straight into the window DC.
int DrawForTransition(void* data, HDC dc, const RECT* /*area*/) {
    // The transition hands back the drawData pointer set in FillTransitionContext. The area is
    // ignored and the ground is blackened first, since the window still shows the page before.
    auto* show = static_cast<ShowObj*>(data);
    return ShowDrawPage(show, dc, show->currentPage, 1);
}

void FillTransitionContext(ShowObj* show) {
    TransContext& t = show->trans;
    t.left = t.top = 0;
    t.right = show->showWidth;
    t.bottom = show->showHeight;
    t.sourceDC = show->pageDC;
    t.destDC = show->windowDC;
    t.heap = show->heap;
    t.palette = show->palette;
    t.showWindow = show->window;
    t.showWidth = show->showWidth;
    t.showHeight = show->showHeight;
    // A pointer rather than a copy, so a stop flag raised while an effect runs can be seen by that
    // effect.
    t.runFlags = &show->flags;
    t.drawPage = &DrawForTransition;
    t.drawData = show;
}

} // namespace

// A null show, or a page past the end of the counts, reads as 0 draws.
int ShowPageDrawCount(const ShowObj* show, WORD page) {
    return show && page < show->drawCounts.size() ? show->drawCounts[page] : 0;
}

// Turns a code of 0 to 27 into one of the 100-based codes and stores it back as the page's
// attribute, so later displays find it already mapped. Code 2 becomes 103 and code 3 becomes 102;
// a code of 28 or more becomes 100.
WORD ShowMapTransitionCode(ShowObj* show, WORD page, WORD code) {
    static const WORD table[28] = {100, 101, 103, 102, 104, 105, 106, 107, 108, 109,
                                   110, 111, 100, 113, 114, 115, 116, 117, 118, 120,
                                   119, 122, 121, 100, 124, 125, 126, 127};
    WORD mapped = code < 28 ? table[code] : 100;
    if (show && show->pages && show->pages->setAttr)
        show->pages->setAttr(show->pagesData, page, SHOW_PAGE_TRANSITION, mapped);
    return mapped;
}

int ShowPresentPage(ShowObj* show, WORD page) {
    FillTransitionContext(show);
    WORD code = WORD(PageAttr(show, page, SHOW_PAGE_TRANSITION));
    if (code < 100 || code >= 128)
        code = ShowMapTransitionCode(show, page, code);
    ShowDisplayPage(show, page, code);
    // From here the image DC is the source, because ShowAfterDisplay may select the next page's
    // bitmap into the page DC while this page is still on the screen.
    show->trans.sourceDC = show->imageDC;
    ShowAfterDisplay(show);
    UIEndWait(0);
    UISetCursor(LoadCursorA(nullptr, IDC_ARROW));
    UIApplyCursor();
    return 1;
}

// Composes the page, runs its transition and then its builds. The order matters: currentPage is
// set before the build list is made, the list exists before the transition, and the builds start
// only once the whole page is up.
int ShowDisplayPage(ShowObj* show, WORD page, WORD code) {
    PrnSetCurrentPage(page);
    if (show->controlPanel)
        ShowShowControlPanel(show, 0);
    Drain(show);
    show->currentPage = page;
    int blacken = 0;
    // On a hit the page DC already holds the finished bitmap. On a miss the lookup has selected a
    // slot for it, and blacken says whether that slot still carries an old page.
    if (!ShowCacheLookup(show, page, &blacken))
        ShowDrawPage(show, show->pageDC, page, blacken);
    // Done after the lookup because the lookup can replace show->palette with the page's own.
    if (show->palette) {
        SelectPalette(show->windowDC, show->palette, TRUE);
        ShowSelectPalette(show->palette, show->imageDC);
        show->trans.palette = show->palette;
        MediaSetPalette(show->palette);
    }
    bool builds = false;
    if (!Has(show, SHOW_PREVIEW)) {
        builds = ShowBuildList(show) != 0;
        if (!builds && !show->drawAllVisible) {
            // Without its list the page shows every object: none stays hidden.
            show->drawAllVisible = 1;
            ShowDrawPage(show, show->pageDC, page, 1);
            show->drawAllVisible = 0;
        }
    }
    show->stepHold = 0;
    // A stop left over from the page before would otherwise make ShowRunTransition treat this
    // effect as interrupted.
    show->flags &= ~uint32_t(SHOW_STOP);
    if (Has(show, SHOW_PREVIEW))
        code = 100;
    // The window is first shown here, with the page already composed, so the transition has
    // something to reveal straight away.
    if (!IsWindowVisible(show->window)) {
        ShowRevealWindow(show);
        show->flags &= ~uint32_t(SHOW_STARTING);
        TransSetPacing(1, 1.0);
    }
    Drain(show);
    bool preview = Has(show, SHOW_PREVIEW);
    if (!preview) {
        ShowPlayPageSound(show, page, 0);
        Drain(show);
    }
    ShowRunTransition(show, code);
    if (!preview) {
        if (!ShowWaitPageSound(show, page, 0) && !Has(show, SHOW_AUDIENCE))
            RemoveMouseInput(show);
        Drain(show, true);
        ShowPlayPageSound(show, page, 1);
        if (!ShowWaitPageSound(show, page, 1) && !Has(show, SHOW_AUDIENCE))
            RemoveMouseInput(show);
    }
    Drain(show, true);
    if (Has(show, SHOW_TUTOR) || Has(show, SHOW_PREVIEW))
        ShowSetPointerVisible(show, 1);
    // Before the builds: they go on only as the presenter says.
    if (const ShowSessionHooks* session = ShowSessionOf(show);
        session && session->pageShown && Has(show, SHOW_AUDIENCE))
        session->pageShown(show, page);
    // ShowBuildList also succeeds when nothing builds, so the count has to be tested as well.
    if (builds && show->buildCount) {
        UIEndWait(0);
        ShowRunBuilds(show);
    }
    // The page has already been put on the window, so a pending paint request is dropped.
    ValidateRect(show->window, nullptr);
    return 1;
}

int ShowCreatePageCache(ShowObj* show) {
    show->cacheHighest = SHOW_CACHE_SLOTS - 1;
    for (int i = 0; i < SHOW_CACHE_SLOTS; i++) {
        ShowCacheSlot& slot = show->cache[i];
        slot = ShowCacheSlot{};
        slot.bitmap = CreateCompatibleBitmap(show->windowDC, show->showWidth, show->showHeight);
    }
    // Only the first bitmap is essential; a slot whose bitmap could not be made is passed over
    // when looking for a match or an empty slot.
    if (!show->cache[0].bitmap)
        return 0;
    // The bitmap that came with the DC is kept so it can be selected back, since a bitmap still
    // selected in a DC cannot be deleted.
    show->pageDCFirstBitmap = SelectObject(show->pageDC, show->cache[0].bitmap);
    // Counts down so that slot 0, the first one a forward step will take, is left selected.
    for (int i = SHOW_CACHE_SLOTS - 1; i >= 0; i--) {
        if (!show->cache[i].bitmap)
            continue;
        SelectObject(show->pageDC, show->cache[i].bitmap);
        PatBlt(show->pageDC, 0, 0, show->showWidth, show->showHeight, BLACKNESS);
    }
    return 1;
}

// Returns 1 when the page is already drawn in a slot, or 0 when a slot was set aside and the
// caller must draw into it. Either way the slot's bitmap and palette end up selected in the page
// DC.
int ShowCacheLookup(ShowObj* show, WORD page, int* blacken) {
    *blacken = 0;
    ShowCacheSlot* cache = show->cache;
    for (int i = 0; i < SHOW_CACHE_SLOTS; i++) {
        if (cache[i].page == int16_t(page) && cache[i].bitmap) {
            ShowSelectCachePalette(show, page, i);
            SelectObject(show->pageDC, cache[i].bitmap);
            return 1;
        }
    }
    int slot = -1;
    // Direction 0 counts as a forward step.
    if (show->direction >= 0) {
        for (int i = 0; i < SHOW_CACHE_SLOTS && slot < 0; i++)
            if (cache[i].page == SHOW_SLOT_EMPTY && cache[i].bitmap)
                slot = i;
        if (slot < 0) {
            ShowCacheSlot oldest = cache[0];
            if (oldest.palette && oldest.palette != show->palette) {
                DeleteObject(oldest.palette);
            } else if (oldest.palette) {
                // Still on the screen: deleted once the next one replaces it.
                if (show->retiredPalette)
                    DeleteObject(show->retiredPalette);
                show->retiredPalette = oldest.palette;
            }
            // Shifts the slots down by one age: with pages 4, 5, 6 cached, asking for 7 leaves 5,
            // 6, 7 and the new page uses the bitmap of page 4.
            for (int i = 0; i < SHOW_CACHE_SLOTS - 1; i++)
                cache[i] = cache[i + 1];
            slot = SHOW_CACHE_SLOTS - 1;
            // Only the bitmap is carried over; clearing the palette makes ShowSelectCachePalette
            // build one for the new page.
            cache[slot] = ShowCacheSlot{};
            cache[slot].bitmap = oldest.bitmap;
            *blacken = 1;
        }
    } else {
        ShowCacheSlot newest = cache[SHOW_CACHE_SLOTS - 1];
        if (newest.palette) {
            // A palette must be out of every DC before it is deleted, so the stock palette takes
            // its place in the window, image and page DCs first.
            if (newest.palette == show->palette) {
                HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
                SelectPalette(show->windowDC, def, TRUE);
                SelectPalette(show->imageDC, def, TRUE);
                SelectPalette(show->pageDC, def, TRUE);
                show->palette = nullptr;
            }
            DeleteObject(newest.palette);
        }
        // The mirror of the forward case: with pages 5, 6, 7 cached, stepping back to 4 leaves 4,
        // 5, 6 and the new page uses the bitmap of page 7.
        for (int i = SHOW_CACHE_SLOTS - 1; i > 0; i--)
            cache[i] = cache[i - 1];
        slot = 0;
        cache[0] = ShowCacheSlot{};
        cache[0].bitmap = newest.bitmap;
        *blacken = 1;
    }
    cache[slot].page = int16_t(page);
    ShowSelectCachePalette(show, page, slot);
    if (cache[slot].bitmap)
        SelectObject(show->pageDC, cache[slot].bitmap);
    return 0;
}

void ShowSelectPalette(HPALETTE palette, HDC dc) {
    if (!palette || !dc)
        return;
    // TRUE selects it as a background palette, which maps to colours already in the system palette
    // where it can. The selection has no effect on the colours until it is realized.
    SelectPalette(dc, palette, TRUE);
    RealizePalette(dc);
}

// Puts the entry closest to black at index 0 and the one closest to white at index 255, growing
// the palette to 256 entries if needed. A null handle or a failed resize leaves the palette as it
// was.
void ShowFixPaletteEnds(HPALETTE palette) {
    WORD count = 0;
    if (!palette || !GetObjectA(palette, sizeof count, &count))
        return;
    if (count < 256 && !ResizePalette(palette, 256))
        return;
    PALETTEENTRY e[256] = {};
    GetPaletteEntries(palette, 0, 256, e);
    auto nearest = [&](int r, int g, int b) {
        int best = 0;
        long bestD = -1;
        for (int i = 0; i < 256; i++) {
            long dr = e[i].peRed - r, dg = e[i].peGreen - g, db = e[i].peBlue - b;
            // Squared distance in RGB; the strict comparison below makes the lowest index win a
            // tie.
            long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) {
                best = i;
                bestD = d;
            }
        }
        return best;
    };
    int k = nearest(0, 0, 0);
    if (k != 0) {
        // The old entry 0 moves to the freed place, so its colour is not lost.
        e[k] = e[0];
        e[0] = PALETTEENTRY{0, 0, 0, 0};
    }
    // A pure white met below 255 moves there as near-white, so this ends.
    for (int guard = 0; guard < 256; guard++) {
        // With pure whites at 10 and 20 and another colour at 255, the first pass swaps 10 with
        // 255, the second turns 20 into 254, 254, 254, and the third finds 255 and stops. Because
        // ties go to the lower index, leaving 20 pure white would keep it winning.
        k = nearest(255, 255, 255);
        if (k == 255)
            break;
        PALETTEENTRY old = e[255];
        if (old.peRed == 255 && old.peGreen == 255 && old.peBlue == 255)
            old = PALETTEENTRY{254, 254, 254, old.peFlags};
        e[k] = old;
        e[255] = PALETTEENTRY{255, 255, 255, 0};
    }
    SetPaletteEntries(palette, 0, 256, e);
}

// Builds the slot's palette on first use and keeps it with the slot. When the page has none,
// show->palette stays what it was.
void ShowSelectCachePalette(ShowObj* show, WORD page, int slot) {
    ShowCacheSlot& s = show->cache[slot];
    if (!s.palette && show->pages && show->pages->buildPalette) {
        s.palette = show->pages->buildPalette(show->pagesData, page);
        ShowFixPaletteEnds(s.palette);
    }
    if (s.palette) {
        show->palette = s.palette;
        ShowSelectPalette(show->palette, show->pageDC);
    }
}

// Draws one page into dc, or into the page DC when dc is null. A page number of 0 or past the last
// page gives just the ground and still returns 1, without being counted as drawn.
int ShowDrawPage(ShowObj* show, HDC dc, WORD page, int blacken) {
    if (!dc)
        dc = show->pageDC;
    RECT client{0, 0, show->showWidth, show->showHeight};
    bool preview = Has(show, SHOW_PREVIEW);
    if (preview)
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    else if (blacken)
        PatBlt(dc, 0, 0, client.right, client.bottom, BLACKNESS);
    if (page == 0 || page > PageCount(show))
        return 1;
    RECT area = client;
    if (preview) {
        // The preview keeps 6 percent free at the top and 12 percent at the bottom, where the
        // buttons sit: a height of 600 leaves rows 36 to 528.
        int h = client.bottom - client.top;
        area.top += h * 6 / 100;
        area.bottom -= h * 12 / 100;
    }
    RECT fitted = FitPage(show, area);
    if (show->pages && show->pages->pageRect)
        show->pages->pageRect(show->pagesData, &show->fittedPage);
    show->showRect = fitted;
    // Page-number fields show the page being drawn, the one drawn ahead too.
    PrnSetCurrentPage(page);
    PrsPage* record = ShowGetPageRecord(show, page);
    // Building objects are left out only of the composed bitmap, since the builds reveal them
    // later. The preview and drawAllVisible need them on the page.
    bool hide = dc == show->pageDC && !preview && record && !show->drawAllVisible;
    if (hide)
        ShowPrepareClickRects(show, record, 1, 1);
    if (show->pages && show->pages->draw) {
        if (preview) {
            HRGN clip = CreateRectRgnIndirect(&fitted);
            SelectClipRgn(dc, clip);
            show->pages->draw(show->pagesData, page, dc, &fitted);
            // SelectClipRgn works on a copy of the region, so the handle remains ours to delete.
            // Clipping is lifted first because the printed header and footer are drawn next.
            SelectClipRgn(dc, nullptr);
            DeleteObject(clip);
            // The page as it comes out of the printer: header, footer, bands.
            if (const PrnPresFields* print =
                    show->pages->printFields ? show->pages->printFields(show->pagesData) : nullptr) {
                PrnSetCurrentPage(page);
                PrnDrawPreviewPage(page, print, dc, 0, &fitted);
            }
        } else {
            show->pages->draw(show->pagesData, page, dc, &fitted);
        }
    }
    // Sets the visible bits again right after drawing, so the document's objects do not stay
    // hidden; the rectangles computed above are kept.
    if (hide)
        ShowPrepareClickRects(show, record, 0, 0);
    CountDraw(show, page);
    return 1;
}

void ShowRunTransition(ShowObj* show, WORD code) {
    if (code >= 128)
        code = 100;
    TransContext& t = show->trans;
    t.noSizePacing = 1;
    // Duration pacing is switched off for code 100 and for codes 119 to 127 except 124.
    t.noDurationPacing = (code == 100 || (code >= 119 && code <= 128 && code != 124)) ? 1 : 0;
    TransRun(&t, code, 1);
    bool stopped = Has(show, SHOW_STOP);
    // The image DC takes the whole page even when the effect was cut short, so the screen copy
    // does not depend on how far the effect got.
    ShowBlitImage(show, show->pageDC, show->imageDC, nullptr);
    // A stopped effect leaves part of the old page up; the new page is put
    // on the screen whole.
    if (stopped)
        ShowBlitImage(show, show->pageDC, show->windowDC, nullptr);
}

void ShowRevealWindow(ShowObj* show) {
    if (Has(show, SHOW_TUTOR) && show->tutorWindow)
        ShowWindow(show->tutorWindow, SW_SHOW);
    ShowSetPointerVisible(show, 0);
    ShowWindow(show->window, SW_SHOW);
    if (Has(show, SHOW_PREVIEW))
        for (HWND b : show->previewButtons)
            if (b)
                ShowWindow(b, SW_SHOW);
    // Focus goes to the show window last, so keys reach it and not one of the buttons just shown.
    SetFocus(show->window);
}

void ShowCreatePreviewButtons(ShowObj* show) {
    static const WORD texts[4] = {97, 96, 98, 99};
    static const char* const fallback[4] = {"Previous", "Next", "Print", "Close"};
    static const WORD ids[4] = {SHOWCMD_PREV, SHOWCMD_NEXT, SHOWCMD_PRINT, SHOWCMD_CLOSE};
    const char* labels[4];
    for (int i = 0; i < 4; i++) {
        labels[i] = TableText(2, texts[i], fallback[i]);
        // The size is a placeholder: the final one depends on the widest label, which can be
        // measured only once a button gives its DC.
        show->previewButtons[i] = CreateWindowExA(
            0, "Button", labels[i], WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10,
            show->window, reinterpret_cast<HMENU>(uintptr_t(ids[i])), show->instance, nullptr);
    }
    if (!show->previewButtons[0])
        return;
    HDC dc = GetDC(show->previewButtons[0]);
    int widest = 0, textHeight = 0;
    for (const char* label : labels) {
        SIZE size{};
        GetTextExtentPoint32A(dc, label, int(std::strlen(label)), &size);
        widest = std::max(widest, int(size.cx));
        textHeight = std::max(textHeight, int(size.cy));
    }
    ReleaseDC(show->previewButtons[0], dc);
    RECT client{0, 0, show->showWidth, show->showHeight};
    GetClientRect(show->window, &client);
    int w = widest + 20, h = textHeight + 14, gap = w / 2;
    // Centres four buttons and three gaps. With a widest text of 60, w is 80 and gap 40, so the
    // row is 440 wide; in a show 800 wide it runs from 180 to 620.
    int x = int(show->showWidth / 2 - 2 * w - 1.5 * gap);
    // Centres the row 6 percent above the bottom edge: for a client height of 600 and h of 30, y
    // is 549 and the middle lies at 564.
    int y = int(client.bottom - client.bottom * 6 / 100 - h / 2);
    for (HWND b : show->previewButtons) {
        if (b)
            MoveWindow(b, x, y, w, h, FALSE);
        x += w + gap;
    }
}

// The step mark's pictures (94 back, 95 forward) come from the language
// resources; without them a 16 x 16 arrow of our own stands in.
HBITMAP StandInStepMark(HDC like, bool forward) {
    ScopedMemoryDC memory(like);
    HBITMAP bmp = memory ? CreateCompatibleBitmap(like, 16, 16) : nullptr;
    if (!bmp)
        return nullptr;
    HDC mem = memory.get();
    // The scoped selection ends on return, so the caller receives a bitmap that is free to be
    // selected into another DC. The caller also has to delete it.
    ScopedSelect select(mem, bmp);
    PatBlt(mem, 0, 0, 16, 16, BLACKNESS);
    for (int x = 0; x < 12; x++) {
        int reach = forward ? x : 11 - x; // the point is at the arrow's far end
        // Each column is one pixel wide and shrinks towards the point: reach 0 gives rows 2 to 14,
        // reach 11 gives rows 7 to 9.
        RECT column{2 + x, 2 + reach / 2, 3 + x, 14 - reach / 2};
        FillRect(mem, &column, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    return bmp;
}

void ShowDrawStepMark(ShowObj* show) {
    bool forward = show->direction > 0;
    HBITMAP mark =
        LoadBitmapA(ErrResourceModule(), reinterpret_cast<LPCSTR>(uintptr_t(forward ? 95 : 94)));
    if (!mark)
        mark = StandInStepMark(show->windowDC, forward);
    if (!mark)
        return;
    BITMAP bm{};
    GetObjectA(mark, sizeof bm, &bm);
    int w = bm.bmWidth, h = std::abs(bm.bmHeight);
    HDC mem = CreateCompatibleDC(show->windowDC);
    HGDIOBJ old = SelectObject(mem, mark);
    // Placed near the bottom right corner: a 16-pixel mark in a show 800 wide starts at 760 and
    // ends 24 pixels short of the edge.
    BitBlt(show->windowDC, show->showWidth - 2 * w - 8, show->showHeight - 2 * h - 8, w, h, mem, 0,
           0, SRCCOPY);
    // The mark has to leave the memory DC before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(mark);
}

// Runs once the page is up: resets the pause and pen state, starts the page's advance timer and
// then draws the next page ahead. The drawing comes last so that the timer is already running
// while it takes place.
void ShowAfterDisplay(ShowObj* show) {
    show->flags &= ~uint32_t(SHOW_PAUSED);
    show->penState = 0;
    if (show->stepMark)
        ShowDrawStepMark(show);
    if (show->beep)
        MessageBeep(0);
    bool preview = Has(show, SHOW_PREVIEW);
    // A timed show advances whatever the page says; otherwise the page's own attribute decides,
    // and a preview does not advance.
    bool advances =
        show->timed || (!preview && PageAttr(show, show->currentPage, SHOW_PAGE_ADVANCES) != 0);
    if (show->controlPanel && show->controlWindow && !advances) {
        ShowPlaceControlPanel(show);
        ShowShowControlPanel(show, 1);
    }
    GetCursorPos(&show->reference);
    show->advanceDelayMs = 0;
    // This page's time starts now: the page before's timer and a tick held
    // for it are over, whether or not this page advances by itself.
    KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
    show->deferredTimers &= ~(1u << SHOW_TIMER_ADVANCE);
    if (advances) {
        intptr_t seconds = show->timed ? show->secondsPerPage
                                       : PageAttr(show, show->currentPage, SHOW_PAGE_SECONDS);
        if (seconds < 0)
            seconds = 0;
        // Seconds to milliseconds, so 5 gives 5000; a negative setting was raised to 0 above and
        // fires as soon as it can.
        show->advanceDelayMs = UINT(seconds * 1000);
        SetShowTimer(show->window, SHOW_TIMER_ADVANCE, show->advanceDelayMs);
    }
    // Drawing ahead happens only for a direction of exactly 1, although the cache also treats 0 as
    // forward.
    if (show->direction == 1) {
        WORD next = ShowNextVisiblePage(show, show->currentPage);
        if (next) {
            // The next page is drawn with its own palette; the one on the
            // screen stays the show palette.
            HPALETTE onScreen = show->palette;
            int blacken = 0;
            if (!ShowCacheLookup(show, next, &blacken))
                ShowDrawPage(show, show->pageDC, next, blacken);
            // The lookup made the next page's palette the current one, so the palette of the
            // visible page is put back.
            show->palette = onScreen;
        }
    }
}
