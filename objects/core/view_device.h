// The device context a view draws into. The view record does not carry its
// DC yet, so the association is kept beside it, one entry per view; drawing
// helpers reach the DC only through ViewGetDC.
#pragma once

#include "objects/core/object_types.h"

// Attaches dc to view; null detaches. Returns the DC attached before.
HDC ViewSetDC(ViewContext* view, HDC dc);
// The view's DC, null without a view or without an attached DC.
HDC ViewGetDC(const ViewContext* view);
