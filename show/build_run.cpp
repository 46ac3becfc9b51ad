// Playing a page's builds: the page bitmap is drawn without the building
// objects, then each item waits for its click or delay and is revealed
// from images of its own size, with the effect of its settings.
#include "show/build_images.h"
#include "show/click_actions.h"
#include "show/fly_in.h"
#include "show/object_builds.h"
#include "show/show_internal.h"
#include "show/show_media.h"

#include "exchange/clip_page.h"
#include "media/media_item.h"
#include "media/media_playback.h"
#include "objects/core/object_lists.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"

using namespace show_detail;

namespace {

// Plays the current page's builds one after another on the thread that runs the show.
// ShowRunBuilds walks the build list: it arms an item, makes its images, waits for the click or
// delay, reveals the item and frees the images. The waits pump messages, so window handlers run
// inside them and may change the show's flags, stepHold or the build list itself, which is why
// these are read again after a wait. Movies need no images and build by playing. The screen copy
// in imageDC is what an area is settled in before it goes to the window.
bool IsFly(int effect) {
    return effect >= TRANS_FLY_FIRST && effect <= TRANS_FLY_LAST;
}

// Dispatches a message taken from the queue; false for WM_QUIT, which is
// posted again for the show's own loop (and the show is to end).
bool Dispatch(ShowObj* show, const MSG& msg) {
    if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        // ShowWaitMs passes no show; then there is no flag to set and the posted message alone
        // carries the quit.
        if (show)
            show->flags |= SHOW_QUIT;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // The flag is read after the dispatch because the handler just run may have set it.
    return !show || !Has(show, SHOW_QUIT);
}

// Dispatches what is pending; false when the show is to end.
bool DispatchPending(ShowObj* show) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!Dispatch(show, msg))
            return false;
    // The flag is checked even when the queue was empty, since an earlier dispatch may have set
    // it.
    return !Has(show, SHOW_QUIT);
}

// One message, waiting for it; false when the show is to end.
bool PumpOne(ShowObj* show) {
    MSG msg;
    if (!GetMessageA(&msg, nullptr, 0, 0))
        msg.message = WM_QUIT;
    return Dispatch(show, msg);
}

// Gives null when the DC cannot be made. The caller owns the DC, and ShowFreeBuildImages puts the
// default palette back before deleting it.
HDC PaletteDC(ShowObj* show) {
    HDC dc = CreateCompatibleDC(show->windowDC);
    if (dc && show->palette)
        ShowSelectPalette(show->palette, dc);
    return dc;
}

// The page as it stands after `built` items, drawn inside the rectangle
// over the screen copy and put on the screen: smoothed edges blend with
// what lies under them and objects in front stay in front, exactly as in a
// page drawn whole (the images blend edges with black).
void SettleArea(ShowObj* show, uint16_t built, const RECT& r) {
    PrsPage* page = ShowGetCurrentPage(show);
    if (!page || !show->imageDC || r.right <= r.left || r.bottom <= r.top)
        return;
    // Hides the objects that build and then shows the first `built` of them again: with built = 2
    // of 4, items 0 and 1 are drawn and 2 and 3 are not. Click rectangles stay as they are, since
    // compute is 0.
    ShowPrepareClickRects(show, page, 1, 0);
    for (uint16_t k = 0; k < built && k < show->buildCount; ++k)
        if (GRObject* o = show->builds[k].object)
            o->capability = BYTE(o->capability | GR_CAP_VISIBLE);
    HDC dc = show->imageDC;
    int saved = SaveDC(dc);
    HRGN clip = CreateRectRgnIndirect(&r);
    // A clip region is in device pixels, as r is, so the page mapping set next does not scale it.
    // The DC keeps its own copy, which lets the region be deleted below.
    SelectClipRgn(dc, clip);
    ShowSetPageMapping(dc, show);
    PrsPageDraw(page, dc, 0, 0); // as the page source draws pages
    RestoreDC(dc, saved);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    // Visibility goes back on for the objects that build, also those still to come, so they are
    // hidden for this one draw only.
    ShowPrepareClickRects(show, page, 0, 0);
    ShowBlitImage(show, show->imageDC, show->windowDC, &r);
}

// The text unit before the item, drawn the same way in the dimming colour.
void SettleDimmed(ShowObj* show, uint16_t built, GRObject* object) {
    const RECT& d = show->buildImages.dimRect;
    // Must live until SettleArea returns: its destructor puts the text's colours back, and the
    // draw has to happen before that.
    TransDimColours dimmed(object);
    SettleArea(show, built, RECT{d.left, d.top, d.right + 1, d.bottom + 1});
}

// Called with phase 0 before the reveal and with 1 after it; ShowSoundInPhase picks the one in
// which the sound starts.
void StartBuildSound(ShowObj* show, const ShowBuildItem* item, int phase) {
    if (item->sound && ShowSoundInPhase(item->sound, phase))
        MediaItemPlay(show->window, show->window, item->sound, 1, nullptr, 3);
}

// Item i comes up with its effect and sound; the next step waits for a
// sound that plays to its end.
void RevealItem(ShowObj* show, uint16_t i, ShowBuildItem* item) {
    StartBuildSound(show, item, 0);
    if (show->buildImages.dimImage) {
        // The count passed on is i, without this item, so its own step has still to bring it up.
        TransBuildDimPrevious(&show->buildImages, &show->trans, item->object);
        SettleDimmed(show, i, item->object);
    }
    TransBuildStep(&show->trans, &show->buildImages, item);
    // Now i + 1 items count as built, which adds this one. After a stop the area is left alone.
    if (!Has(show, SHOW_STOP))
        SettleArea(show, uint16_t(i + 1),
                   RECT{item->rect.left, item->rect.top, item->rect.right + 1, item->rect.bottom + 1});
    // The step read from the background DC, which is about to be released, so the source returns
    // to the screen copy.
    show->trans.sourceDC = show->imageDC;
    ShowBuildPause(show, item);
    StartBuildSound(show, item, 1);
    if (item->soundToEnd && !Has(show, SHOW_STOP))
        ShowWaitBuildStep(show, item, 1);
}

// A movie builds by playing; the show waits for its end and a moment
// more, then puts the screen back from its copy.
void PlayBuildMovie(ShowObj* show, ShowBuildItem* item) {
    // When the movie does not start, or in an audience show, nothing is waited for and nothing is
    // put back.
    if (!ShowPlayMediaObject(show, item->object, &item->rect) || Has(show, SHOW_AUDIENCE))
        return;
    ShowWaitBuildStep(show, item, 1);
    ShowWaitMs(750, 1);
    SetFocus(show->window);
    RECT r{item->rect.left, item->rect.top, item->rect.right + 1, item->rect.bottom + 1};
    ShowRestoreArea(show, item->object, item->movieInWindow ? &r : nullptr, 0);
}

} // namespace

// The two flags are independent, so visibility can be switched without measuring again. Passing
// hide as 0 is not neutral: it turns visibility on for the objects that build.
void ShowPrepareClickRects(ShowObj* show, PrsPage* page, int hide, int compute) {
    for (GRObject* o : ShowClickObjects(page)) {
        ShowObjSettings* s = ShowSettingsOf(o);
        if (compute) {
            GRRect bounds{};
            GRGetBounds(o, &bounds);
            RECT d = TransBuildMapRect(show, bounds);
            InflateRect(&d, 1, 1);
            s->clickRect = d;
            // Mapped back from the grown pixel rectangle, so both rectangles cover the same area:
            // pixels 10 to 50 become 9 to 51 before the way back.
            GRRect l = TransBuildUnmapRect(show, d);
            s->logicalRect = RECT{l.left, l.top, l.right, l.bottom};
        }
        if (ShowBuildSettingsNoButton(o)) {
            if (hide)
                o->capability = BYTE(o->capability & ~GR_CAP_VISIBLE);
            else
                o->capability = BYTE(o->capability | GR_CAP_VISIBLE);
        }
    }
}

// Returns the time spent, which is less than ms when a quit cut the wait short. The unsigned
// difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
DWORD ShowWaitMs(DWORD ms, int pump) {
    DWORD start = TransClockNow();
    for (;;) {
        DWORD elapsed = TransClockNow() - start;
        if (elapsed >= ms)
            return elapsed;
        if (pump) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && !Dispatch(nullptr, msg))
                return TransClockNow() - start;
        }
        // The last sleep is cut to what remains: 745 ms into a wait of 750, at most 5 ms are asked
        // for.
        TransClockSleep(std::min<DWORD>(ms - elapsed, TRANS_FRAME_MS));
    }
}

// Mode 1 waits for a movie or sound to end; otherwise the wait lasts until a message handler
// clears stepHold, or the show stops or quits. For a delay stepHold is not set here, so it must be
// nonzero on entry or the loop ends at once.
void ShowWaitBuildStep(ShowObj* show, ShowBuildItem* item, int mode) {
    if (mode == 1) {
        show->stepHold = 2;
        // An audience show leaves with stepHold still 2; ShowRunBuilds clears it before the next
        // item.
        if (Has(show, SHOW_AUDIENCE))
            return;
        ShowPumpWhilePlaying(show, item->kind == 1 ? MediaIsMovieActive : MediaIsSoundActive);
        show->stepHold = 0;
        return;
    }
    int pointer = show->pointerVisible;
    if (item->waitsForClick) {
        show->stepHold = 1;
        ShowSetPointerVisible(show, 1);
    }
    while (show->stepHold != 0 && !Has(show, SHOW_STOP))
        if (!PumpOne(show))
            break;
    const ShowSessionHooks* session = ShowSessionOf(show);
    bool tell = session && Has(show, SHOW_PRESENTER) && !Has(show, SHOW_STOP);
    if (item->waitsForClick) {
        if (!Has(show, SHOW_STOP))
            ShowSetPointerVisible(show, pointer);
        if (tell && session->advance)
            session->advance(show);
    } else if (item->delayMs != 0) {
        // Windows timers repeat until killed, so this one could otherwise fire into a later step.
        KillShowTimer(show->window, SHOW_TIMER_BUILD);
        if (tell && session->buildStep)
            session->buildStep(show);
    }
}

// Call it after ShowBuildMakeImages, whose background DC becomes the source. The item's rectangle
// includes its last pixels and the context's does not: 10 to 19 becomes 10 to 20.
void ShowBuildSetArea(ShowObj* show, const ShowBuildItem* item) {
    TransContext& t = show->trans;
    t.noSizePacing = 1;
    t.noDurationPacing = 0;
    t.left = item->rect.left;
    t.top = item->rect.top;
    t.right = item->rect.right + 1;
    t.bottom = item->rect.bottom + 1;
    t.sourceDC = show->buildImages.backgroundDC;
}

void ShowBuildMakeImages(ShowObj* show, ShowBuildItem* item, HDC screenDC) {
    TransBuildImages& b = show->buildImages;
    // Overwrites the handles without releasing them, so the images of the item before must already
    // be freed.
    b = TransBuildImages{};
    b.screenDC = show->imageDC;
    const int w = item->rect.right - item->rect.left + 1, h = item->rect.bottom - item->rect.top + 1;
    if (IsFly(item->effect)) {
        // A fly works on the whole screen copy in window coordinates; the other effects get a copy
        // of the item's area with its origin at 0,0.
        b.backgroundDC = screenDC;
    } else {
        b.backgroundDC = PaletteDC(show);
        b.background = b.backgroundDC ? CreateCompatibleBitmap(screenDC, w, h) : nullptr;
        if (b.background) {
            b.backgroundOld = SelectObject(b.backgroundDC, b.background);
            BitBlt(b.backgroundDC, 0, 0, w, h, screenDC, item->rect.left, item->rect.top, SRCCOPY);
        }
    }
    b.imageDC = PaletteDC(show);
    b.maskDC = CreateCompatibleDC(show->windowDC);
    if (b.maskDC)
        SetBkColor(b.maskDC, RGB(255, 255, 255));
    PrsPage* page = ShowGetCurrentPage(show);
    if (item->kind == 2) {
        ShowObjSettings* s = ShowSettingsOf(item->object);
        // The high byte of textBuild asks for dimming: 0x0101 gives 1, 0x0001 gives 0.
        int dim = s ? (s->textBuild >> 8) & 0xFF : 0;
        TransBuildTextImages(show, page, item->object, item->unit, dim, &b, show->palette);
    } else if (page) {
        GRRect area{item->logicalRect.left, item->logicalRect.top, item->logicalRect.right,
                    item->logicalRect.bottom};
        GRRect source{show->fittedPage.left, show->fittedPage.top, show->fittedPage.right,
                      show->fittedPage.bottom};
        // Mask and image are drawn from the same area at the same size, so they match pixel for
        // pixel.
        b.mask = ClipPageToBitmap(page, item->object, &area, w, h, 1, 0, show->palette, &source,
                                  &show->showRect);
        b.image = ClipPageToBitmap(page, item->object, &area, w, h, 0, 1, show->palette, &source,
                                   &show->showRect);
    }
    if (b.maskDC && b.mask)
        b.maskOld = SelectObject(b.maskDC, b.mask);
    if (b.imageDC && b.image)
        b.imageOld = SelectObject(b.imageDC, b.image);
}

void ShowFreeBuildImages(ShowObj* show) {
    TransBuildImages& b = show->buildImages;
    HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    auto release = [&](HDC dc, HGDIOBJ old, bool own) {
        if (!dc)
            return;
        if (old)
            SelectObject(dc, old);
        if (own) {
            SelectPalette(dc, def, TRUE);
            DeleteDC(dc);
        }
    };
    release(b.imageDC, b.imageOld, true);
    release(b.maskDC, b.maskOld, true);
    // For a fly this is the show's own screen copy, which must survive the item.
    release(b.backgroundDC, b.backgroundOld, b.backgroundDC != show->imageDC);
    // Bitmaps go after the DCs, because GDI does not delete a bitmap that is still selected into
    // one.
    for (HBITMAP bmp : {b.image, b.mask, b.background, b.dimImage, b.dimMask})
        if (bmp)
            DeleteObject(bmp);
    b = TransBuildImages{};
}

void ShowBuildPause(ShowObj* show, const ShowBuildItem* item) {
    static const DWORD waits[3] = {2000, 500, 100};
    if (item->effect >= 33 && item->effect <= 35) {
        // Effects 33, 34 and 35 hold for 2000, 500 and 100 ms. Messages are not pumped, so input
        // stays queued meanwhile.
        ShowWaitMs(waits[item->effect - 33], 0);
        RECT r{item->rect.left, item->rect.top, item->rect.right + 1, item->rect.bottom + 1};
        ShowBlitImage(show, show->imageDC, show->windowDC, &r);
    }
    // Other effects left the screen copy equal to the screen (TransBuildStep).
}

int ShowRunBuilds(ShowObj* show) {
    for (uint16_t i = 0; show->builds && i < show->buildCount; ++i) {
        ShowBuildItem* item = &show->builds[i];
        if (!Has(show, SHOW_AUDIENCE) && !DispatchPending(show))
            break;
        if (!show->builds) // stopped meanwhile
            return 0;
        // Drops a hold left over from the item before, which would otherwise block this one.
        show->stepHold = 0;
        // After a stop the remaining items are passed over, but the loop still runs out to the
        // clean-up below.
        bool skip = item->noBuild || Has(show, SHOW_STOP);
        if (!skip) {
            const bool movie = item->kind == 1;
            ShowArmBuildStep(show, item);
            if (!movie) {
                ShowBuildMakeImages(show, item, show->imageDC);
                ShowBuildSetArea(show, item);
            }
            if (item->waitsForClick || item->delayMs != 0)
                ShowWaitBuildStep(show, item, 0);
            if (!Has(show, SHOW_STOP) && !Has(show, SHOW_QUIT)) {
                if (movie)
                    PlayBuildMovie(show, item);
                else
                    RevealItem(show, i, item);
            }
            if (const ShowSessionHooks* session = ShowSessionOf(show);
                session && session->buildDone && Has(show, SHOW_AUDIENCE))
                session->buildDone(show);
            if (!Has(show, SHOW_AUDIENCE)) {
                RemoveMouseInput(show);
                if (Has(show, SHOW_STOP) && !MediaIsSoundActive())
                    RemoveKeyInput(show);
            }
            if (!movie)
                ShowFreeBuildImages(show);
            // Needed here too: when a stop ended the wait, RevealItem never ran and the source
            // would still be the deleted background DC.
            show->trans.sourceDC = show->imageDC;
        }
        if (Has(show, SHOW_QUIT))
            break;
        if (!Has(show, SHOW_AUDIENCE))
            ShowWaitWhilePaused(show);
    }
    ShowFreeBuildList(show);
    show->stepHold = 0;
    KillShowTimer(show->window, SHOW_TIMER_BUILD);
    // Posted, not sent, so the key is handled after this function has returned and the build list
    // is gone.
    if (Has(show, SHOW_STOP) && !Has(show, SHOW_PAUSED) && !Has(show, SHOW_QUIT))
        PostMessageA(show->window, WM_KEYDOWN, VK_ESCAPE, 0);
    return 0;
}
