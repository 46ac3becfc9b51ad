// Page geometry: a presentation works in logical units whose page rectangle
// has its longer side 10000 units long. From the page size (0.1 mm) and the
// output device's margins and unprintable bands this module computes the
// page rectangle P, the printable rectangle Q, the margin rectangle R, the
// saved printable rectangle S and the logical units per inch U; it fits the
// pages to a new device or page size, rescales pages and their objects, and
// halves the scale of a presentation whose rectangles grow too large.
//
// The numbers live in PrsPageSetup, which the presentation record embeds;
// what the layout needs of the pages and the owner (the clipping test, the
// owner's answer to code 19, rescaling the page lists) comes through
// PrsLayoutEnv, so the arithmetic stands on its own.
#pragma once

#include "exchange/output_device.h"
#include "objects/core/object_types.h"

#include <cstdint>

inline constexpr int32_t PRS_PAGE_UNITS = 10000;
inline constexpr int32_t PRS_HALVE_LIMIT = 15000;
inline constexpr UINT PRS_OWNER_CLIPS = 19;

struct PrsPageSetup {
    PrnPresFields print;   // page size, page rectangle P, the output device
    GRRect printRect;      // Q
    GRRect marginRect;     // R
    GRRect savedPrintRect; // S
    int32_t pictureWidth;  // page picture size, pixels
    int32_t pictureHeight;
    double unitsPerInch; // U
};

// A rescale from rectangle A into rectangle B.
inline constexpr int PRS_RESCALE_MOVE = 1;
inline constexpr int PRS_RESCALE_SCALE = 2;
struct PrsRescale {
    GRPoint origin;    // A's left, bottom
    GRPoint reference; // A's right, top
    GRPoint target;    // A's left + C's width, A's bottom + C's height
    GRPoint offset;    // C's left - A's left, C's bottom - A's bottom
    double factor;     // C's width / A's width
    int flags;
    GRRect fitted; // C
};

// What the layout asks of the presentation around it. Null members are
// taken as "nothing to do": no object clips, the owner keeps the result.
struct PrsLayoutEnv {
    void* data;
    // Calls visit(object bounds) for the frame bounds of every object of
    // the normal pages (master-image objects skipped) until it answers 1;
    // 1 when the walk was cut short.
    int (*forEachObject)(void* data, int (*visit)(void* arg, const GRRect& bounds), void* arg);
    // The owner's answer to code 19 (objects would be clipped).
    GRParam (*askOwner)(void* data, UINT code);
    // Rescales the pages of lists 0, 3, 1 and 2 from A into B.
    void (*rescaleLists)(void* data, const PrsRescale& rescale);
};

// The initial geometry from page size and device: P, k, U, Q = S, R.
void PrsInitialGeometry(PrsPageSetup* setup);
// The layout of the Part (source X, size, margins M in 0.1 mm left, top,
// right, bottom); the orientation flag of the first fit.
int PrsLayout(PrsPageSetup* setup, const PrsLayoutEnv* env, const GRRect& source, int32_t width,
              int32_t height, const int32_t margins[4], int test, int adjust);
// Fitting to the device, the layouts after reading; each ends with
// PrsHalveIfLarge. The presentation applies the page setup afterwards.
void PrsFitToDeviceGeometry(PrsPageSetup* setup, const PrsLayoutEnv* env);
void PrsLayout80Geometry(PrsPageSetup* setup, const PrsLayoutEnv* env);
void PrsLayoutMarginsGeometry(PrsPageSetup* setup, const PrsLayoutEnv* env);
int PrsHalveIfLarge(PrsPageSetup* setup, const PrsLayoutEnv* env);

// The rescaling record for a rescale from a into b.
void PrsMakeRescale(const GRRect& a, const GRRect& b, PrsRescale* out);
// The page picture size for a page size: 100 x 74 dialog units at 82 %,
// narrowed to the page's proportions. 1 when it differs from the stored one
// (and was stored).
int PrsFitPictureSize(PrsPageSetup* setup);

// Rectangle helpers.
int PrsFitAspect(const GRRect& source, int32_t width, int32_t height, GRRect* out, int mode);
int PrsOrientationFlips(const GRRect& x, const GRRect& y, int32_t width, int32_t height);
int PrsRectWithin(const GRRect& inner, const GRRect& outer);
int PrsWouldClip(const GRRect& bounds, const GRRect& newArea, const GRRect& oldArea);
void PrsGrowToInclude(const GRRect& limit, GRRect* area, const GRRect& bounds);
