// Page drawing: every picture of a page (the show's off-screen page, master
// bitmaps, printed pages, clipboard and export pictures) is drawn by
// PrsPageDrawEx, which borrows the presentation's view and graphics port,
// points them at the caller's DC for one paint and gives them back as they
// were. And the 256-colour palette of a page: PrsBuildPalette surveys the
// colours a page uses, shares the free palette entries out between
// graduated fills and images and hands the list to the port's palette
// builder.
#pragma once

#include "presentation/pages.h"

// What to draw: the whole page, or its selected objects (the whole page
// when nothing is selected); any other value is one object of the page.
inline GRObject* const PRS_DRAW_PAGE = reinterpret_cast<GRObject*>(2);
inline GRObject* const PRS_DRAW_SELECTION = reinterpret_cast<GRObject*>(1);

// Draw flags.
inline constexpr WORD PRS_DRAW_FLAG19 = 0x1; // view property 19 on for the draw
inline constexpr WORD PRS_DRAW_AS_REF = 0x2; // the target DC is also the reference DC

inline constexpr UINT PRS_OWNER_MORE_GRADIENTS = 21;

// The caller has set the DC's mapping and filled the page background.
void PrsPageDrawEx(PrsPage* page, GRObject* what, HDC dc, WORD flags, int32_t paintFlags,
                   int detach);
void PrsPageDrawArea(PrsPage* page, GRObject* what, HDC dc, WORD flags, int32_t paintFlags);
void PrsPageDraw(PrsPage* page, HDC dc, WORD flags, int32_t paintFlags);

// The palette-sharing rule on a filled counting record (the Part's numbers,
// for the builder and its tests): the standard 16 colours, then the used
// library entries' drawn colours; returns the list length and fills
// PerGrad and PerImage.
struct PrsPaletteShare {
    int32_t weight;
    int32_t listed; // colours in the list before the colour pass
    int32_t libs;   // used library entries counted
    int32_t free;
    int32_t perGradient;
    int32_t perImage;
    bool notifyOwner;
};
int PrsSharePalette(const ClrLib* lib, GRColorUsage* usage, int paletteDevice, int wide,
                    uint32_t* list, PrsPaletteShare* out);
void PrsMarkLibrarySample(GRColorUsage* usage);

HPALETTE PrsBuildPalette(PrsDoc* doc, PrsPage* page, int* differs, int* mustRealize, int wide,
                         int sample);
void PrsCollectPageColors(PrsDoc* doc, PrsPage* page, GRColorUsage* usage);
int PrsSetupPagePalette(PrsDoc* doc, PrsPage* page, int background);

// The 16 standard colours that open every palette list (red in the low byte).
extern const uint32_t PRS_STANDARD_COLOURS[16];
