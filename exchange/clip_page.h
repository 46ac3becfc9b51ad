// Page regions as bitmaps: a rectangle of a page (or one object of it)
// rendered into a new bitmap in the screen's format. The show's builds ask
// for two of each object: a mask (the object black on white) and an image
// (the object in its colours on black); a destination combined first with
// the mask (SRCAND) and then with the image (SRCPAINT) shows the object
// and is unchanged around it.
#pragma once

#include "objects/core/object_types.h"

#include "platform/win32/gdi.h"

struct PrsPage;

inline constexpr WORD CLIP_ERR_NO_MEMORY = 9467;

// 1 when inner lies within outer (y-up rectangles, edges included).
int ClipRectInside(const GRRect* outer, const GRRect* inner);

// Renders `area` (logical, y up) of the page, or only `object` when given,
// into a width x height bitmap: white around a black object with mask,
// black around the object in its colours with black, else on the page
// background. With a source rectangle (logical) and a target rectangle
// (device) that holds the area, the source is drawn fitted into the
// target's size and the area's pixels are cut out of it, so the result
// matches, pixel for pixel, a page drawn into the target. Null (9467
// posted) when a context or bitmap cannot be made.
HBITMAP ClipPageToBitmap(PrsPage* page, GRObject* object, const GRRect* area, int width, int height,
                         int mask, int black, HPALETTE palette, const GRRect* source,
                         const RECT* target);
HBITMAP ClipPageToBitmapPlain(PrsPage* page, GRObject* object, const GRRect* area, int width,
                              int height, int mask, int black, HPALETTE palette);
