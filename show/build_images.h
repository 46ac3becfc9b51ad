// Build images: the object (or text unit) of a build item drawn as an
// image and a mask, the unit before it dimmed, and the step that reveals
// the item on the screen with its effect.
#pragma once

#include "show/object_builds.h"
#include "show/transitions.h"

struct PrsPage;

// The colour-library entry that dims text units already built.
inline constexpr int32_t TRANS_DIM_COLOUR = 285;

// Build units of a text object (paragraph groups that begin at the text's
// default style); 1 for text along a path and for other objects.
int TransBuildCountUnits(GRObject* object);
// The logical rectangle (y up) of unit n (1-based); 0 when there is none.
int TransBuildUnitRect(GRObject* object, int n, GRRect* out);
// A logical rectangle of the show's page mapped to show-window pixels, as
// the page is displayed (and its inverse).
RECT TransBuildMapRect(const ShowObj* show, const GRRect& logical);
GRRect TransBuildUnmapRect(const ShowObj* show, const RECT& device);

// Maps the DC as the show maps its page: the page rectangle onto the
// fitted rectangle of the window.
void ShowSetPageMapping(HDC dc, const ShowObj* show);

// While it lives, paragraph levels 1-5 of the text draw their text and
// bullets in the dimming colour.
class TransDimColours {
public:
    explicit TransDimColours(GRObject* text);
    ~TransDimColours();
    TransDimColours(const TransDimColours&) = delete;
    TransDimColours& operator=(const TransDimColours&) = delete;

private:
    GRObject* m_text;
    int32_t m_saved[5][2] = {};
};

// The mask and image of unit n of a text object, and with dim and n > 1
// unit n - 1 in the dimming colour; 0 when the unit does not exist.
int TransBuildTextImages(ShowObj* show, PrsPage* page, GRObject* object, int n, int dim,
                         TransBuildImages* images, HPALETTE palette);
// Paints the dimmed unit over the screen and the screen copy.
void TransBuildDimPrevious(TransBuildImages* images, TransContext* ctx, GRObject* object);
// Reveals the item: the context's area is its rectangle and its source DC
// the background DC. Leaves the screen copy equal to the screen.
void TransBuildStep(TransContext* ctx, TransBuildImages* images, const ShowBuildItem* item);
