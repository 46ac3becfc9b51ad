// Page layout of a presentation: the geometry of page_geometry.h applied to
// a PrsDoc: its pages' objects rescaled, its view, port, transform and
// output device told, its owner asked and notified.
#pragma once

#include "presentation/page_geometry.h"
#include "presentation/pages.h"

inline constexpr UINT PRS_OWNER_SETUP_CHANGED = 7;

// The layout's neighbours for a presentation: the objects of list 0 (the
// master images skipped), the owner's answer, the rescale of every list.
PrsLayoutEnv PrsLayoutEnvFor(PrsDoc* doc);

void PrsSetupPageGeometry(PrsDoc* doc);
void PrsFitPagesToDevice(PrsDoc* doc);
void PrsFitPagesToDeviceQuiet(PrsDoc* doc);
void PrsLayout80(PrsDoc* doc);
void PrsLayoutMargins(PrsDoc* doc);
void PrsCheckSize(PrsDoc* doc);
void PrsApplyPageSetup(PrsDoc* doc, int relayout, int notify);
void PrsInvalidatePictures(PrsDoc* doc);

void PrsRescalePage(PrsPage* page, const GRRect& a, const GRRect& b);
// Every page of a list; out gets the fitted rectangle.
void PrsRescaleList(PrsPageList* head, const GRRect& a, const GRRect& b, GRRect* out);
