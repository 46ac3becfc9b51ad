// Fly-ins: an object moves in from outside the screen to its place, one
// step per display frame.
#pragma once

#include "show/transitions.h"

#include <vector>

// Build codes 25-32.
inline constexpr WORD TRANS_FLY_FIRST = 25;
inline constexpr WORD TRANS_FLY_LAST = 32;

int TransFlyScreenScale(int step, int screenWidth, int screenHeight);
// The step in pixels per frame for an object of `area` square pixels.
int TransFlyStep(long long area, bool vertical, int screenWidth, int screenHeight);
// Vertical pixels per horizontal step of a diagonal flight.
double TransFlySlope(const RECT& area, int step, WORD code, int screenWidth, int screenHeight);

struct TransFlyPlan {
    int s = 0, v = 0; // horizontal and vertical steps
    double d = 0;     // the diagonal slope
    POINT offset{};   // the object's place inside the work image
    std::vector<POINT> frames; // the work image's top-left, frame by frame
};
TransFlyPlan TransFlyPlanFor(const RECT& area, WORD code, int screenWidth, int screenHeight);

// Flies the object of the context's area in: image (object on black) and
// mask (object black on white) are of the area's size at their origin.
// Every frame is presented and paced by the transition clock; the stop
// bit ends the flight at the frame it is seen.
void TransFly(TransContext* ctx, HDC imageDC, HDC maskDC, WORD code);
