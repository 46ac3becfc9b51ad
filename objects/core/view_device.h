// The device context a view draws into. Drawing helpers reach the DC only
// through ViewGetDC.
#pragma once

#include "objects/core/object_types.h"

// Attaches dc to view (null detaches) and takes the device technology and
// resolution from it. Returns the DC attached before.
HDC ViewSetDC(ViewContext* view, HDC dc);
// The view's DC, null without a view or without an attached DC.
HDC ViewGetDC(const ViewContext* view);
// Drawing into a DC that is not the window (a bitmap or metafile of a
// page): device technology 5 and painting in progress := flag.
void ViewSetExternalDraw(GRContext* context, int flag);
