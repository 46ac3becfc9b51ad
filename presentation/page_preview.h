// The page-preview window class "KYMMASTERSAMPLE": a page's picture
// centred in a small framed control. Window word 0 holds the presentation,
// word 4 the page (none: an empty page of the presentation is shown).
#pragma once

#include "presentation/pages.h"

inline constexpr char PRS_SAMPLE_CLASS[] = "KYMMASTERSAMPLE";
inline constexpr int PRS_SAMPLE_DOC = 0;
inline constexpr int PRS_SAMPLE_PAGE = 4;

// Draws the page fitted into `area` with its aspect kept, centred, inside
// a one-pixel black frame, as the preview control shows it.
void PrsDrawPageFitted(PrsPage* page, HDC dc, const RECT& area);

// Registers the class for the module whose dialogs hold the preview; nonzero
// on success, also when it is registered already.
ATOM PrsRegisterSampleClass(HINSTANCE instance);
LRESULT PrsSampleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
