// The presentation's "Logo" page: objects kept apart from the page lists
// (written with the presentation) for printed pages to carry.
#pragma once

#include "objects/core/object_types.h"

struct PrsDoc;
struct PrsPage;

PrsPage* PrsMakeLogoPage(PrsDoc* doc);
// Copies `object` of `page`, or every object of `page` when it is null,
// into the logo page, creating it when needed.
void PrsSetLogoObjects(PrsDoc* doc, GRObject* object, PrsPage* page);
void PrsFreeLogoPage(PrsDoc* doc);
// The front-most object of the logo page, or null.
GRObject* PrsGetLogoObject(const PrsDoc* doc);
