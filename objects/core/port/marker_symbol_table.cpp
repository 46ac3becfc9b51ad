// The built-in marker symbols: plot markers 0-11 and bullets 0-22 (first
// table), bullets 200-220 (second table). Points are table units, y growing
// upward, centred on (0, 0); 100 units span the marker size.
//
// Shared outlines: the page (bullets 17, 18, 20, 21) is a sheet with a
// folded corner, the barrel (bullets 19, 22) a rounded can. Bullets 5, 6,
// 10, 200-203 and 205-211 are our own drawings, one filled polygon each:
//   5 rounded square with a round hole   6 blade pointing right
//   10 tick mark                         200 disc with a star cut out
//   201 teardrop                         202 wide lens
//   203 heart                            205 four-lobed flower
//   206 spade                            207 nine-pointed star
//   208 bell                             209 sun with 13 rays
//   210 five-petalled flower             211 four-pointed star
// Filled polygons with holes are drawn in alternate fill mode: the hole is
// an inner ring joined to the outline by a bridge.
#include "objects/core/port/marker_symbols.h"

namespace {

// plot marker 0
// plot marker 1
constexpr GPMarkerPoint m1_0[] = {{-30, -30}, {30, 30}};
// The falling diagonal is a separate stroke, because a single polyline through the four ends would
// also draw a side of the square.
constexpr GPMarkerPoint m1_1[] = {{-30, 30}, {30, -30}};
// Each part gives its kind, its point count and its points. The count must match the array: a
// larger one reads past the end, and a smaller one drops points. The arrays have static storage,
// so the pointers stay valid for the whole run.
constexpr GPMarkerPart m1[] = {{GP_PART_POLYLINE, 2, m1_0}, {GP_PART_POLYLINE, 2, m1_1}};
// plot marker 2
constexpr GPMarkerPoint m2_0[] = {{-30, 0}, {30, 0}};
// Crosses the horizontal stroke at the origin, with both strokes 60 units long.
constexpr GPMarkerPoint m2_1[] = {{0, -30}, {0, 30}};
constexpr GPMarkerPart m2[] = {{GP_PART_POLYLINE, 2, m2_0}, {GP_PART_POLYLINE, 2, m2_1}};
// plot marker 3
constexpr GPMarkerPoint m3_0[] = {{0, -30}, {-30, 0}, {0, 30}, {30, 0}, {0, -30}};
// A polyline is not closed by itself, so the first corner is repeated: four corners take five
// points.
constexpr GPMarkerPart m3[] = {{GP_PART_POLYLINE, 5, m3_0}};
// plot marker 4
constexpr GPMarkerPoint m4_0[] = {{-30, -30}, {-30, 30}, {30, 30}, {30, -30}, {-30, -30}};
// The outline closes by the same repeated corner. Marker 8 is the filled square with these
// corners.
constexpr GPMarkerPart m4[] = {{GP_PART_POLYLINE, 5, m4_0}};
// plot marker 5
constexpr GPMarkerPoint m5_0[] = {{0, 30},  {10, 15},   {30, 15},   {20, 0},  {30, -15}, {10, -15},
                                  {0, -30}, {-10, -15}, {-30, -15}, {-20, 0}, {-30, 15}, {-10, 15}};
// Tips and notches alternate, six of each, starting with the tip (0, 30) and the notch (10, 15).
// Reordering the points would change the outline, not just its starting place.
constexpr GPMarkerPart m5[] = {{GP_PART_FILLED, 12, m5_0}};
// plot marker 6
constexpr GPMarkerPoint m6_0[] = {{-28, 0}, {28, 0}};
constexpr GPMarkerPoint m6_1[] = {{0, -28}, {0, 28}};
constexpr GPMarkerPoint m6_2[] = {{-28, -28}, {28, 28}};
constexpr GPMarkerPoint m6_3[] = {{-28, 28}, {28, -28}};
// Four strokes through the origin make eight arms. The diagonal ones reach 28 units in both
// directions and so are about 40 long, against 28 for the upright and level ones.
constexpr GPMarkerPart m6[] = {{GP_PART_POLYLINE, 2, m6_0},
                               {GP_PART_POLYLINE, 2, m6_1},
                               {GP_PART_POLYLINE, 2, m6_2},
                               {GP_PART_POLYLINE, 2, m6_3}};
// plot marker 7
constexpr GPMarkerPoint m7_0[] = {{0, -30}, {-30, 0}, {0, 30}, {30, 0}};
// The corners of marker 3 without the repeated one, since a filled polygon closes itself.
constexpr GPMarkerPart m7[] = {{GP_PART_FILLED, 4, m7_0}};
// plot marker 8
constexpr GPMarkerPoint m8_0[] = {{-30, -30}, {-30, 30}, {30, 30}, {30, -30}};
// Spans 60 units each way, three times the side of marker 9.
constexpr GPMarkerPart m8[] = {{GP_PART_FILLED, 4, m8_0}};
// plot marker 9
constexpr GPMarkerPoint m9_0[] = {{-10, 10}, {10, 10}, {10, -10}, {-10, -10}};
// At 20 units a side this covers a ninth of the area of marker 8.
constexpr GPMarkerPart m9[] = {{GP_PART_FILLED, 4, m9_0}};
// plot marker 10
constexpr GPMarkerPoint m10_0[] = {{0, 0}, {20, 20}};
// An ellipse part holds two points instead of an outline, so its count stays 2 whatever the size.
constexpr GPMarkerPart m10[] = {{GP_PART_HOLLOW_ELLIPSE, 2, m10_0}};
// plot marker 11
constexpr GPMarkerPoint m11_0[] = {{0, 0}, {20, 20}};
// Has the same two points as marker 10. Just the part kind makes it solid, so a change of size
// belongs in both.
constexpr GPMarkerPart m11[] = {{GP_PART_FILLED_ELLIPSE, 2, m11_0}};
// bullet 0
// bullet 1
constexpr GPMarkerPoint b1_0[] = {{-15, 17}, {18, 3}, {-15, -11}};
// The left edge is upright and 28 units high, and the point lies at its middle: 17 and -11 average
// to the 3 of (18, 3).
constexpr GPMarkerPart b1[] = {{GP_PART_FILLED, 3, b1_0}};
// bullet 2
constexpr GPMarkerPoint b2_0[] = {{3, 24}, {-17, 4}, {3, -16}, {23, 4}};
// The centre is (3, 4), not the origin, with 20 units to each corner. Several of the bullets sit a
// little high and to the right like this.
constexpr GPMarkerPart b2[] = {{GP_PART_FILLED, 4, b2_0}};
// bullet 3
constexpr GPMarkerPoint b3_0[] = {{-22, 27}, {31, 4}, {-22, -20}};
// The larger form of bullet 1, 53 units wide and 47 high against 33 and 28.
constexpr GPMarkerPart b3[] = {{GP_PART_FILLED, 3, b3_0}};
// bullet 4
constexpr GPMarkerPoint b4_0[] = {{2, 32}, {-28, 4}, {2, -26}, {32, 4}};
// The corners lie around (2, 4), 30 units away except at the top, where it is 28.
constexpr GPMarkerPart b4[] = {{GP_PART_FILLED, 4, b4_0}};
// bullet 5
constexpr GPMarkerPoint b5_0[] = {
    {29, 21},  {19, 15},  {19, 15},   {18, 13},   {17, 12},   {15, 11},   {13, 12},   {12, 13},
    {11, 15},  {12, 17},  {13, 18},   {15, 19},   {17, 18},   {18, 17},   {29, 21},   {29, 23},
    {28, 25},  {27, 26},  {25, 27},   {23, 27},   {-18, 27},  {-20, 27},  {-22, 26},  {-23, 25},
    {-24, 23}, {-24, 21}, {-24, -14}, {-24, -16}, {-23, -18}, {-22, -19}, {-20, -20}, {-18, -20},
    {23, -20}, {25, -20}, {27, -19},  {28, -18},  {29, -16},  {29, -14}};
// The outline starts at (29, 21) and goes straight in to the hole, a ring of radius 4 around (15,
// 15). The fifteenth point is (29, 21) again, and from there the outer edge runs over the top,
// down the left and along the bottom. The closing edge is the right side. The repeated point holds
// the bridge in place, so it must stay.
constexpr GPMarkerPart b5[] = {{GP_PART_FILLED, 38, b5_0}};
// bullet 6
constexpr GPMarkerPoint b6_0[] = {
    {-29, 26}, {-23, 25},  {-17, 24},  {-10, 23},  {-4, 21},   {2, 18},    {8, 16},    {14, 13},
    {21, 10},  {27, 7},    {33, 3},    {27, -1},   {21, -4},   {14, -6},   {8, -9},    {2, -11},
    {-4, -12}, {-10, -14}, {-17, -16}, {-23, -17}, {-29, -19}, {-27, -15}, {-26, -11}, {-24, -7},
    {-24, -3}, {-23, 1},   {-23, 6},   {-24, 10},  {-24, 14},  {-26, 18},  {-27, 22}};
// The upper edge runs to the point (33, 3) and the lower edge runs back. The last seven points
// curve the left end inward, from x = -29 at the corners to -23 in the middle.
constexpr GPMarkerPart b6[] = {{GP_PART_FILLED, 31, b6_0}};
// bullet 7
constexpr GPMarkerPoint b7_0[] = {{-5, 28}, {8, 28},   {8, 10},  {30, 10},  {30, -3},  {8, -3},
                                  {8, -20}, {-5, -20}, {-5, -3}, {-26, -3}, {-26, 10}, {-5, 10}};
// Both bars are 13 units thick, x from -5 to 8 and y from -3 to 10. One outline of 12 corners
// covers them, so the crossing is filled once.
constexpr GPMarkerPart b7[] = {{GP_PART_FILLED, 12, b7_0}};
// bullet 8
constexpr GPMarkerPoint b8_0[] = {{0, 32}, {-7, 12},  {-29, 12}, {-11, -2}, {-18, -22},
                                  {0, -9}, {18, -22}, {11, -1},  {29, 12},  {7, 12}};
// Five tips alternate with five notches, beginning at the top tip (0, 32) and going round to the
// left.
constexpr GPMarkerPart b8[] = {{GP_PART_FILLED, 10, b8_0}};
// bullet 9
constexpr GPMarkerPoint b9_0[] = {{18, -22}, {-20, 21}, {-12, 28}, {25, -15}};
// The second bar leans the other way across the first.
constexpr GPMarkerPoint b9_1[] = {{-12, -22}, {25, 21}, {18, 28}, {-20, -15}};
// The bars are two parts on purpose of the fill: joined into one polygon in alternate mode, their
// overlap would be left open. As polygons they also grow thicker with the marker size.
constexpr GPMarkerPart b9[] = {{GP_PART_FILLED, 4, b9_0}, {GP_PART_FILLED, 4, b9_1}};
// bullet 10
constexpr GPMarkerPoint b10_0[] = {{-28, 4}, {-26, 6}, {-24, 8},  {-22, 10},  {-20, 12}, {-16, 8},
                                   {-13, 4}, {-10, 0}, {-6, -4},  {2, 4},     {9, 12},   {16, 21},
                                   {24, 29}, {26, 27}, {28, 25},  {30, 23},   {32, 21},  {22, 10},
                                   {13, 0},  {4, -11}, {-6, -22}, {-12, -16}, {-17, -9}, {-22, -2}};
// The first five points climb the blunt left end, and the next four go down to the inner corner
// (-6, -4). The outline then rises to the long arm's end between (24, 29) and (32, 21), and
// returns underneath through the lowest point (-6, -22).
constexpr GPMarkerPart b10[] = {{GP_PART_FILLED, 24, b10_0}};
// bullet 11
constexpr GPMarkerPoint b11_0[] = {{14, 10},  {-24, 10}, {-24, -5}, {14, -5},
                                   {14, -13}, {34, 2},   {14, 17}};
// The shaft is 15 units thick and the head 30 high, with its tip at (34, 2). The list starts where
// the shaft meets the head, so the closing edge is the short step from (14, 17) down to (14, 10).
constexpr GPMarkerPart b11[] = {{GP_PART_FILLED, 7, b11_0}};
// bullet 12
constexpr GPMarkerPoint b12_0[] = {{-27, 9}, {-27, -4}, {31, -4}, {31, 9}};
// A flat bar, 58 units wide and 13 high.
constexpr GPMarkerPart b12[] = {{GP_PART_FILLED, 4, b12_0}};
// bullet 13
constexpr GPMarkerPoint b13_0[] = {{-28, -24}, {-28, 31}, {32, 31}, {32, -24}};
// Measures 60 by 55 units, so it is not quite square. Bullets 216 and 218 repeat these corners for
// their boxes.
constexpr GPMarkerPart b13[] = {{GP_PART_FILLED, 4, b13_0}};
// bullet 14
constexpr GPMarkerPoint b14_0[] = {{-17, -13}, {-17, 21}, {20, 21}, {20, -13}};
// Spans 37 units from -17 to 20 and 34 from -13 to 21. The drawing test measures this width, so a
// change here must be carried over there.
constexpr GPMarkerPart b14[] = {{GP_PART_FILLED, 4, b14_0}};
// bullet 15
constexpr GPMarkerPoint b15_0[] = {{0, 0}, {30, 30}};
// The larger of the two solid discs, with 30 where bullet 16 has 20.
constexpr GPMarkerPart b15[] = {{GP_PART_FILLED_ELLIPSE, 2, b15_0}};
// bullet 16
constexpr GPMarkerPoint b16_0[] = {{0, 0}, {20, 20}};
// Holds the same values as plot marker 11, under a separate bullet number.
constexpr GPMarkerPart b16[] = {{GP_PART_FILLED_ELLIPSE, 2, b16_0}};
// bullet 17
constexpr GPMarkerPoint b17_0[] = {{17, 70}, {-77, 70}, {-77, -20}, {57, -20}, {57, 40}};
// The sheet outline stops at (57, 40) without closing. This triangle adds the fold, and its
// slanted side from (57, 40) back to (17, 70) closes the sheet.
constexpr GPMarkerPoint b17_1[] = {{17, 70}, {17, 40}, {57, 40}, {17, 70}};
// The sheet runs from -77 to 57, which is 134 units, so it is drawn wider than the nominal marker
// size. Its points are repeated in bullets 18, 20 and 21, and a change has to be made in all four.
constexpr GPMarkerPart b17[] = {{GP_PART_POLYLINE, 5, b17_0}, {GP_PART_POLYLINE, 4, b17_1}};
// bullet 18
constexpr GPMarkerPoint b18_0[] = {{17, 70}, {-77, 70}, {-77, -20}, {57, -20}, {57, 40}};
constexpr GPMarkerPoint b18_1[] = {{17, 70}, {17, 40}, {57, 40}, {17, 70}};
// A closed right-angled triangle inside the sheet, with its right angle at (-60, 0).
constexpr GPMarkerPoint b18_2[] = {{-60, 45}, {-60, 0}, {20, 0}, {-60, 45}};
// The first two parts are the page of bullet 17, and the third is the content on it.
constexpr GPMarkerPart b18[] = {
    {GP_PART_POLYLINE, 5, b18_0}, {GP_PART_POLYLINE, 4, b18_1}, {GP_PART_POLYLINE, 4, b18_2}};
// bullet 19
constexpr GPMarkerPoint b19_0[] = {{0, 56},    {10, 54},   {20, 52},   {27, 50},   {35, 48},
                                   {35, -48},  {27, -50},  {20, -52},  {10, -54},  {0, -56},
                                   {-10, -54}, {-20, -52}, {-27, -50}, {-35, -48}, {-35, 48},
                                   {-27, 50},  {-20, 52},  {-10, 54},  {0, 56}};
// A single upright stroke inside the barrel. It runs from -30 to 40, so it sits 5 units above the
// middle.
constexpr GPMarkerPoint b19_1[] = {{0, -30}, {0, 40}};
// The barrel has straight sides at x = -35 and 35 between y = -48 and 48, and its ends bulge to
// 56. Its nineteenth point repeats the first, as a polyline needs to close.
constexpr GPMarkerPart b19[] = {{GP_PART_POLYLINE, 19, b19_0}, {GP_PART_POLYLINE, 2, b19_1}};
// bullet 20
constexpr GPMarkerPoint b20_0[] = {{17, 70}, {-77, 70}, {-77, -20}, {57, -20}, {57, 40}};
constexpr GPMarkerPoint b20_1[] = {{17, 70}, {17, 40}, {57, 40}, {17, 70}};
// Left open on purpose of the shape: the three points draw an upright line and a base line, not a
// triangle.
constexpr GPMarkerPoint b20_2[] = {{-60, 54}, {-60, 0}, {20, 0}};
// Ten units wide and 30 high, standing on the base line at y = 0.
constexpr GPMarkerPoint b20_3[] = {{-45, 0}, {-35, 0}, {-35, 30}, {-45, 30}, {-45, 0}};
// Eight units wide and 40 high, on the same base line. The first corner is repeated here although
// a filled part closes without it, and the count of 5 includes it.
constexpr GPMarkerPoint b20_4[] = {{-18, 0}, {-10, 0}, {-10, 40}, {-18, 40}, {-18, 0}};
// The page and the axes are strokes and the two bars are solid, so the kinds differ within one
// symbol.
constexpr GPMarkerPart b20[] = {{GP_PART_POLYLINE, 5, b20_0},
                                {GP_PART_POLYLINE, 4, b20_1},
                                {GP_PART_POLYLINE, 3, b20_2},
                                {GP_PART_FILLED, 5, b20_3},
                                {GP_PART_FILLED, 5, b20_4}};
// bullet 21
constexpr GPMarkerPoint b21_0[] = {{17, 70}, {-77, 70}, {-77, -20}, {57, -20}, {57, 40}};
constexpr GPMarkerPoint b21_1[] = {{17, 70}, {17, 40}, {57, 40}, {17, 70}};
// The lower left box, 22 units wide and 12 high.
constexpr GPMarkerPoint b21_2[] = {{-60, 0}, {-38, 0}, {-38, 12}, {-60, 12}, {-60, 0}};
// The lower right box stands on the same line but is 30 units wide.
constexpr GPMarkerPoint b21_3[] = {{-10, 0}, {20, 0}, {20, 12}, {-10, 12}, {-10, 0}};
// The upper box, 25 units wide and 13 high, starting at y = 45.
constexpr GPMarkerPoint b21_4[] = {{-35, 45}, {-10, 45}, {-10, 58}, {-35, 58}, {-35, 45}};
// The connector begins and ends at y = 9, inside the lower boxes whose tops are at 12, so no gap
// can show between line and box.
constexpr GPMarkerPoint b21_5[] = {{-51, 9}, {-51, 27}, {2, 27}, {2, 9}};
// Runs from the connector at y = 27 up to the underside of the upper box at 45. Moving either
// needs a change here too.
constexpr GPMarkerPoint b21_6[] = {{-30, 27}, {-30, 45}};
// Seven parts, matching the 7 in the table entry. A part added here is not drawn until that number
// is raised as well.
constexpr GPMarkerPart b21[] = {{GP_PART_POLYLINE, 5, b21_0}, {GP_PART_POLYLINE, 4, b21_1},
                                {GP_PART_FILLED, 5, b21_2},   {GP_PART_FILLED, 5, b21_3},
                                {GP_PART_FILLED, 5, b21_4},   {GP_PART_POLYLINE, 4, b21_5},
                                {GP_PART_POLYLINE, 2, b21_6}};
// bullet 22
constexpr GPMarkerPoint b22_0[] = {{0, 56},    {10, 54},   {20, 52},   {27, 50},   {35, 48},
                                   {35, -48},  {27, -50},  {20, -52},  {10, -54},  {0, -56},
                                   {-10, -54}, {-20, -52}, {-27, -50}, {-35, -48}, {-35, 48},
                                   {-27, 50},  {-20, 52},  {-10, 54},  {0, 56}};
// The left one of two strokes, 10 units from the middle.
constexpr GPMarkerPoint b22_1[] = {{-10, -30}, {-10, 40}};
// Mirrors the left stroke at the same height.
constexpr GPMarkerPoint b22_2[] = {{10, -30}, {10, 40}};
// The barrel repeats the points of bullet 19, so both have to be edited together.
constexpr GPMarkerPart b22[] = {
    {GP_PART_POLYLINE, 19, b22_0}, {GP_PART_POLYLINE, 2, b22_1}, {GP_PART_POLYLINE, 2, b22_2}};
// bullet 200
constexpr GPMarkerPoint b200_0[] = {
    {0, 32},   {-6, 31},   {-13, 29},  {-18, 25},  {-23, 21},  {-27, 15},  {-29, 9},  {-30, 2},
    {-30, -5}, {-28, -12}, {-25, -18}, {-21, -23}, {-15, -27}, {-10, -30}, {-3, -32}, {3, -32},
    {10, -30}, {15, -27},  {21, -23},  {25, -18},  {28, -12},  {30, -5},   {30, 2},   {29, 9},
    {27, 15},  {23, 21},   {18, 25},   {13, 29},   {6, 31},    {0, 14},    {4, 5},    {13, 4},
    {6, -2},   {8, -11},   {0, -6},    {-8, -11},  {-6, -2},   {-13, 4},   {-4, 5},   {0, 32}};
// The first 29 points go round the disc to the left. The next ten go round the star the other way,
// from (0, 14) to (-4, 5), and the last point returns to (0, 32). The steps from (6, 31) in and
// from (-4, 5) out form the bridge, so the star must stay in the middle of this one list.
constexpr GPMarkerPart b200[] = {{GP_PART_FILLED, 40, b200_0}};
// bullet 201
constexpr GPMarkerPoint b201_0[] = {
    {0, -41},  {2, -41},  {3, -40},   {5, -38},   {6, -36},   {8, -34},   {10, -31},  {12, -28},
    {15, -24}, {17, -20}, {19, -15},  {21, -11},  {23, -6},   {25, -1},   {27, 4},    {27, 8},
    {28, 13},  {28, 18},  {27, 22},   {26, 26},   {24, 29},   {22, 33},   {19, 35},   {15, 38},
    {11, 39},  {7, 40},   {2, 41},    {-2, 41},   {-7, 40},   {-11, 39},  {-15, 38},  {-19, 35},
    {-22, 33}, {-24, 29}, {-26, 26},  {-27, 22},  {-28, 18},  {-28, 13},  {-27, 8},   {-27, 4},
    {-25, -1}, {-23, -6}, {-21, -11}, {-19, -15}, {-17, -20}, {-15, -24}, {-12, -28}, {-10, -31},
    {-8, -34}, {-6, -36}, {-5, -38},  {-3, -40},  {-2, -41}};
// The sharp end points down to (0, -41), and the widest place is 28 units either side near y = 15.
// The first point lies on the axis and the other 52 are 26 mirrored pairs, so an edit on one side
// needs its twin.
constexpr GPMarkerPart b201[] = {{GP_PART_FILLED, 53, b201_0}};
// bullet 202
constexpr GPMarkerPoint b202_0[] = {
    {42, 0},    {42, 2},    {41, 5},   {40, 7},    {39, 9},    {38, 11},   {36, 13},   {34, 14},
    {31, 16},   {29, 17},   {26, 18},  {23, 19},   {19, 19},   {16, 20},   {12, 20},   {9, 20},
    {5, 20},    {1, 19},    {-3, 19},  {-7, 18},   {-10, 17},  {-14, 16},  {-18, 15},  {-21, 14},
    {-24, 13},  {-27, 12},  {-30, 11}, {-33, 9},   {-35, 8},   {-37, 7},   {-39, 6},   {-40, 4},
    {-41, 3},   {-42, 2},   {-42, 1},  {-42, -1},  {-42, -2},  {-41, -3},  {-40, -4},  {-39, -6},
    {-37, -7},  {-35, -8},  {-33, -9}, {-30, -11}, {-27, -12}, {-24, -13}, {-21, -14}, {-18, -15},
    {-14, -16}, {-10, -17}, {-7, -18}, {-3, -19},  {1, -19},   {5, -20},   {9, -20},   {12, -20},
    {16, -20},  {19, -19},  {23, -19}, {26, -18},  {29, -17},  {31, -16},  {34, -14},  {36, -13},
    {38, -11},  {39, -9},   {40, -7},  {41, -5},   {42, -2}};
// The halves above and below y = 0 mirror each other, but left and right do not: the height of 20
// is reached between x = 5 and 16, so the right end is blunter than the left.
constexpr GPMarkerPart b202[] = {{GP_PART_FILLED, 69, b202_0}};
// bullet 203
constexpr GPMarkerPoint b203_0[] = {
    {0, 12},   {0, 13},    {1, 15},   {3, 18},   {6, 21},  {11, 23}, {16, 23},  {21, 22},
    {26, 19},  {29, 15},   {30, 10},  {29, 6},   {26, 1},  {21, -3}, {16, -7},  {11, -11},
    {6, -15},  {3, -18},   {1, -21},  {0, -22},  {0, -23}, {0, -22}, {-1, -21}, {-3, -18},
    {-6, -15}, {-11, -11}, {-16, -7}, {-21, -3}, {-26, 1}, {-29, 6}, {-30, 10}, {-29, 15},
    {-26, 19}, {-21, 22},  {-16, 23}, {-11, 23}, {-6, 21}, {-3, 18}, {-1, 15},  {0, 13}};
// The outline starts in the dip between the lobes and goes down the right side. At the bottom (0,
// -22) appears on both sides of the tip (0, -23), and the closing edge runs from (0, 13) to (0,
// 12).
constexpr GPMarkerPart b203[] = {{GP_PART_FILLED, 40, b203_0}};
// bullet 204
constexpr GPMarkerPoint b204_0[] = {{0, 38},   {-42, -38}, {0, -11}, {42, -38}, {-41, -38},
                                    {41, -38}, {0, 37},    {0, -11}, {42, -38}, {0, 38}};
// The outline retraces itself, and alternate fill gives the result. The edge from (0, -11) to (42,
// -38) is listed twice and cancels out, as do the two runs along the bottom. At (-10, 0) a ray to
// the right crosses three edges, so the left half is solid. At (10, 0) it crosses two, so the
// right half stays open, bounded by a sliver one unit wide between the paired edges.
constexpr GPMarkerPart b204[] = {{GP_PART_FILLED, 10, b204_0}};
// bullet 205
constexpr GPMarkerPoint b205_0[] = {
    {0, 40},    {3, 40},    {5, 39},    {7, 37},    {9, 35},    {11, 32},   {12, 29},   {13, 26},
    {13, 22},   {13, 19},   {14, 17},   {17, 17},   {19, 17},   {22, 16},   {24, 14},   {26, 12},
    {28, 10},   {30, 7},    {31, 4},    {31, 1},    {31, -2},   {30, -6},   {29, -9},   {27, -11},
    {25, -13},  {23, -15},  {21, -16},  {18, -17},  {15, -17},  {13, -17},  {13, -21},  {13, -24},
    {12, -28},  {11, -31},  {10, -34},  {8, -36},   {6, -38},   {4, -39},   {1, -40},   {-1, -40},
    {-4, -39},  {-6, -38},  {-8, -36},  {-10, -34}, {-11, -31}, {-12, -28}, {-13, -24}, {-13, -21},
    {-13, -17}, {-15, -17}, {-18, -17}, {-21, -16}, {-23, -15}, {-25, -13}, {-27, -11}, {-29, -9},
    {-30, -6},  {-31, -2},  {-31, 1},   {-31, 4},   {-30, 7},   {-28, 10},  {-26, 12},  {-24, 14},
    {-22, 16},  {-19, 17},  {-17, 17},  {-14, 17},  {-13, 19},  {-13, 22},  {-13, 26},  {-12, 29},
    {-11, 32},  {-9, 35},   {-7, 37},   {-5, 39},   {-3, 40}};
// The lobes lie at the top, right, bottom and left, and meet in notches near x = -13 and 13 at y =
// 17 and -17. The list ends at (-3, 40) and leaves the last short edge to the polygon.
constexpr GPMarkerPart b205[] = {{GP_PART_FILLED, 77, b205_0}};
// bullet 206
constexpr GPMarkerPoint b206_0[] = {
    {0, 40},    {2, 39},    {4, 37},    {6, 36},    {8, 34},    {9, 33},    {11, 31},   {13, 30},
    {15, 28},   {16, 27},   {18, 25},   {20, 24},   {21, 22},   {23, 21},   {24, 20},   {26, 18},
    {27, 17},   {28, 15},   {30, 14},   {31, 12},   {32, 11},   {33, 9},    {34, 8},    {35, 6},
    {35, 5},    {36, 4},    {36, 2},    {37, 1},    {37, -1},   {37, -2},   {37, -4},   {37, -5},
    {36, -7},   {36, -8},   {35, -10},  {34, -11},  {33, -12},  {31, -14},  {30, -15},  {28, -17},
    {26, -18},  {24, -20},  {22, -21},  {19, -23},  {16, -24},  {13, -26},  {10, -27},  {6, -29},
    {19, -30},  {18, -31},  {16, -32},  {15, -32},  {14, -33},  {12, -34},  {11, -35},  {10, -36},
    {8, -37},   {7, -37},   {5, -38},   {4, -39},   {3, -40},   {-3, -40},  {-4, -39},  {-5, -38},
    {-7, -37},  {-8, -37},  {-10, -36}, {-11, -35}, {-12, -34}, {-14, -33}, {-15, -32}, {-16, -32},
    {-18, -31}, {-19, -30}, {-6, -29},  {-10, -27}, {-13, -26}, {-16, -24}, {-19, -23}, {-22, -21},
    {-24, -20}, {-26, -18}, {-28, -17}, {-30, -15}, {-31, -14}, {-33, -12}, {-34, -11}, {-35, -10},
    {-36, -8},  {-36, -7},  {-37, -5},  {-37, -4},  {-37, -2},  {-37, -1},  {-37, 1},   {-36, 2},
    {-36, 4},   {-35, 5},   {-35, 6},   {-34, 8},   {-33, 9},   {-32, 11},  {-31, 12},  {-30, 14},
    {-28, 15},  {-27, 17},  {-26, 18},  {-24, 20},  {-23, 21},  {-21, 22},  {-20, 24},  {-18, 25},
    {-16, 27},  {-15, 28},  {-13, 30},  {-11, 31},  {-9, 33},   {-8, 34},   {-6, 36},   {-4, 37},
    {-2, 39},   {0, 40}};
// The body narrows to (6, -29), and the next point jumps out to (19, -30) to begin the foot, which
// ends at y = -40. The left side mirrors this, jumping back in from (-19, -30) to (-6, -29).
// Dropping one of those points would merge body and foot.
constexpr GPMarkerPart b206[] = {{GP_PART_FILLED, 122, b206_0}};
// bullet 207
constexpr GPMarkerPoint b207_0[] = {{0, 42},   {-7, 18},   {-27, 32},  {-18, 9},   {-42, 6},
                                    {-20, -5}, {-37, -23}, {-13, -17}, {-15, -42}, {0, -22},
                                    {15, -42}, {13, -17},  {37, -23},  {20, -5},   {42, 6},
                                    {18, 9},   {27, 32},   {7, 18}};
// Nine tips and nine notches alternate. With an odd number of tips, the one at the top (0, 42)
// faces a notch at the bottom (0, -22).
constexpr GPMarkerPart b207[] = {{GP_PART_FILLED, 18, b207_0}};
// bullet 208
constexpr GPMarkerPoint b208_0[] = {
    {0, 39},   {8, 38},    {15, 33},   {19, 24},   {21, 12},   {23, 0},    {26, -12},
    {30, -22}, {35, -30},  {33, -34},  {10, -34},  {6, -38},   {0, -38},   {0, -38},
    {-6, -38}, {-10, -34}, {-33, -34}, {-35, -30}, {-30, -22}, {-26, -12}, {-23, 0},
    {-21, 12}, {-19, 24},  {-15, 33},  {-8, 38},   {0, 39}};
// The rim is flat at y = -34, and the clapper shows below it as a bump down to -38. The doubled
// point (0, -38) makes an edge of no length, and both copies are included in the count of 26.
constexpr GPMarkerPart b208[] = {{GP_PART_FILLED, 26, b208_0}};
// bullet 209
constexpr GPMarkerPoint b209_0[] = {
    {41, 0},    {40, 2},    {36, 5},    {33, 6},    {31, 8},    {32, 10},   {34, 13},   {36, 17},
    {36, 20},   {34, 21},   {30, 21},   {26, 21},   {24, 22},   {23, 24},   {24, 28},   {24, 32},
    {23, 35},   {20, 35},   {17, 33},   {13, 32},   {11, 31},   {10, 33},   {8, 37},    {7, 40},
    {4, 42},    {2, 41},    {-1, 38},   {-3, 35},   {-5, 33},   {-7, 34},   {-9, 37},   {-13, 39},
    {-15, 40},  {-17, 37},  {-18, 33},  {-18, 30},  {-19, 27},  {-22, 27},  {-25, 28},  {-29, 29},
    {-32, 28},  {-32, 25},  {-31, 21},  {-30, 18},  {-30, 15},  {-32, 14},  {-35, 13},  {-39, 12},
    {-41, 10},  {-40, 7},   {-37, 5},   {-35, 2},   {-33, 0},   {-35, -2},  {-37, -5},  {-40, -7},
    {-41, -10}, {-39, -12}, {-35, -13}, {-32, -14}, {-30, -15}, {-30, -18}, {-31, -21}, {-32, -25},
    {-32, -28}, {-29, -29}, {-25, -28}, {-22, -27}, {-19, -27}, {-18, -30}, {-18, -33}, {-17, -37},
    {-15, -40}, {-13, -39}, {-9, -37},  {-7, -34},  {-5, -33},  {-3, -35},  {-1, -38},  {2, -41},
    {4, -42},   {7, -40},   {8, -37},   {10, -33},  {11, -31},  {13, -32},  {17, -33},  {20, -35},
    {23, -35},  {24, -32},  {24, -28},  {23, -24},  {24, -22},  {26, -21},  {30, -21},  {34, -21},
    {36, -20},  {36, -17},  {34, -13},  {32, -10},  {31, -8},   {33, -6},   {36, -5},   {40, -2}};
// Eight points go to each of the 13 rays, 104 in all. One ray lies on the axis at (41, 0), so the
// opposite side has a notch at (-33, 0), and the lower half mirrors the upper.
constexpr GPMarkerPart b209[] = {{GP_PART_FILLED, 104, b209_0}};
// bullet 210
constexpr GPMarkerPoint b210_0[] = {
    {41, 0},   {34, 7},   {20, 9},    {11, 9},    {12, 15},   {15, 27},   {12, 37},  {2, 36},
    {-5, 25},  {-9, 16},  {-13, 17},  {-24, 23},  {-37, 25},  {-41, 18},  {-33, 8},  {-23, 2},
    {-23, -2}, {-33, -8}, {-41, -18}, {-37, -25}, {-24, -23}, {-13, -17}, {-9, -16}, {-5, -25},
    {2, -36},  {12, -37}, {15, -27},  {12, -15},  {11, -9},   {20, -9},   {34, -7}};
// One petal points right to (41, 0) and the other four are two mirrored pairs. On the left the
// outline pulls in to x = -23 between two petals.
constexpr GPMarkerPart b210[] = {{GP_PART_FILLED, 31, b210_0}};
// bullet 211
constexpr GPMarkerPoint b211_0[] = {
    {41, 0},   {38, 1},   {28, 4},  {17, 12}, {8, 22},  {2, 33},   {0, 39},   {0, 39},    {-2, 33},
    {-8, 22},  {-17, 12}, {-28, 4}, {-38, 1}, {-41, 0}, {-38, -1}, {-28, -4}, {-17, -12}, {-8, -22},
    {-2, -33}, {0, -39},  {0, -39}, {2, -33}, {8, -22}, {17, -12}, {28, -4},  {38, -1}};
// The sides curve inward: halfway round a quarter the outline is at (17, 12), well inside the
// straight line between the tips. The tips reach 41 sideways and 39 up and down.
constexpr GPMarkerPart b211[] = {{GP_PART_FILLED, 26, b211_0}};
// bullet 212
constexpr GPMarkerPoint b212_0[] = {{0, 0}, {20, 20}};
// The open counterpart of bullet 16, with the same two points.
constexpr GPMarkerPart b212[] = {{GP_PART_HOLLOW_ELLIPSE, 2, b212_0}};
// bullet 213
constexpr GPMarkerPoint b213_0[] = {{-5, -24}, {-5, -20}, {-24, 0}, {-24, -5}};
// The long stroke shares the upright edge from (-5, -24) to (-5, -20) with the short one. Both
// must keep those points, or the tick comes apart at its corner.
constexpr GPMarkerPoint b213_1[] = {{-5, -24}, {-5, -20}, {32, 28}, {32, 24}};
// Two filled quadrilaterals give a thin tick about 4 units thick, which scales with the marker as
// a line part need not.
constexpr GPMarkerPart b213[] = {{GP_PART_FILLED, 4, b213_0}, {GP_PART_FILLED, 4, b213_1}};
// bullet 214
constexpr GPMarkerPoint b214_0[] = {{-32, -24}, {-32, 32}, {24, 32}, {24, -24}};
// An L-shaped strip 8 units wide along the bottom and right of the box. It starts 8 units in from
// the left, which makes the box look raised with a shadow.
constexpr GPMarkerPoint b214_1[] = {{-24, -32}, {-24, -24}, {24, -24},
                                    {24, 24},   {32, 24},   {32, -32}};
// The box covers x from -32 to 24 and y from -24 to 32, so box and strip together fill the range
// from -32 to 32.
constexpr GPMarkerPart b214[] = {{GP_PART_HOLLOW, 4, b214_0}, {GP_PART_FILLED, 6, b214_1}};
// bullet 215
constexpr GPMarkerPoint b215_0[] = {{-32, -24}, {-32, 32}, {24, 32},
                                    {24, 24},   {-24, 24}, {-24, -24}};
// The box is moved 8 units right and down compared with bullet 214, which leaves room for the
// strip at its top and left.
constexpr GPMarkerPoint b215_1[] = {{-24, -32}, {-24, 24}, {32, 24}, {32, -32}};
// The strip comes first here and the box second, and the box edges at x = -24 and y = 24 are also
// the inner edges of the strip.
constexpr GPMarkerPart b215[] = {{GP_PART_FILLED, 6, b215_0}, {GP_PART_HOLLOW, 4, b215_1}};
// bullet 216
constexpr GPMarkerPoint b216_0[] = {{-28, -24}, {-28, 31}, {32, 31}, {32, -24}};
// The short stroke starts on the left side of the box at x = -28, where the tick of bullet 213
// starts at -24.
constexpr GPMarkerPoint b216_1[] = {{-5, -24}, {-5, -20}, {-28, 0}, {-28, -5}};
// The long stroke ends level on the top side between x = 28 and 32, so it runs into the corner
// without leaving the box.
constexpr GPMarkerPoint b216_2[] = {{-5, -24}, {-5, -20}, {28, 31}, {32, 31}};
// The box is hollow, so the solid tick inside remains visible.
constexpr GPMarkerPart b216[] = {
    {GP_PART_HOLLOW, 4, b216_0}, {GP_PART_FILLED, 4, b216_1}, {GP_PART_FILLED, 4, b216_2}};
// bullet 217
constexpr GPMarkerPoint b217_0[] = {{0, 0}, {30, 30}};
// The open counterpart of bullet 15, with the same two points.
constexpr GPMarkerPart b217[] = {{GP_PART_HOLLOW_ELLIPSE, 2, b217_0}};
// bullet 218
constexpr GPMarkerPoint b218_0[] = {{-28, -24}, {-28, 31}, {32, 31}, {32, -24}};
// Joins the lower left corner of the box to the upper right one.
constexpr GPMarkerPoint b218_1[] = {{-28, -24}, {32, 31}};
// The other diagonal. Both use the exact corners of the box, so resizing the box means changing
// these too.
constexpr GPMarkerPoint b218_2[] = {{-28, 31}, {32, -24}};
// The box is a hollow part with four corners and needs no repeated point, unlike the closed
// polylines.
constexpr GPMarkerPart b218[] = {
    {GP_PART_HOLLOW, 4, b218_0}, {GP_PART_POLYLINE, 2, b218_1}, {GP_PART_POLYLINE, 2, b218_2}};
// bullet 219
constexpr GPMarkerPoint b219_0[] = {{-32, 28}, {32, 0}, {-8, 0}};
// Mirrors the upper half below y = 0. The two share the edge from (-8, 0) to the tip (32, 0).
constexpr GPMarkerPoint b219_1[] = {{-32, -28}, {32, 0}, {-8, 0}};
// The upper half is solid and the lower one open, which makes a dart pointing right with a notch
// at the back.
constexpr GPMarkerPart b219[] = {{GP_PART_FILLED, 3, b219_0}, {GP_PART_HOLLOW, 3, b219_1}};
// bullet 220
constexpr GPMarkerPoint b220_0[] = {{32, 28}, {-32, 0}, {8, 0}};
// The lower half, sharing the edge from (8, 0) to the tip (-32, 0).
constexpr GPMarkerPoint b220_1[] = {{32, -28}, {-32, 0}, {8, 0}};
// This is bullet 219 with the sign of each x reversed, so it points left while the solid half
// stays on top.
constexpr GPMarkerPart b220[] = {{GP_PART_FILLED, 3, b220_0}, {GP_PART_HOLLOW, 3, b220_1}};

// The rows are in lookup order: 12 plot markers, then the 23 bullets, so bullet n is at index 12 +
// n and bullet 14 at 26. The middle number is the part count and must match the array. Plot marker
// 0 and bullet 0 have no parts but keep their rows, since removing one would shift the symbols
// behind it. With fewer rows than the declared size, the rest would be zero-filled without an
// error.
constexpr GPMarkerDef kFirstTable[GP_FIRST_TABLE_SIZE] = {
    {0, 0, nullptr}, {0, 2, m1},  {0, 2, m2},  {0, 1, m3},  {0, 1, m4},  {0, 1, m5},
    {0, 4, m6},      {0, 1, m7},  {0, 1, m8},  {0, 1, m9},  {0, 1, m10}, {0, 1, m11},
    {0, 0, nullptr}, {0, 1, b1},  {0, 1, b2},  {0, 1, b3},  {0, 1, b4},  {0, 1, b5},
    {0, 1, b6},      {0, 1, b7},  {0, 1, b8},  {0, 2, b9},  {0, 1, b10}, {0, 1, b11},
    {0, 1, b12},     {0, 1, b13}, {0, 1, b14}, {0, 1, b15}, {0, 1, b16}, {0, 2, b17},
    {0, 3, b18},     {0, 2, b19}, {0, 5, b20}, {0, 7, b21}, {0, 3, b22},
};

// Bullet 200 + k is at index k, so bullet 214 is row 14. The 21 rows follow the same layout as the
// first table, though here the leading number is -10 or -20 for some symbols instead of 0, so it
// has to move with its row.
constexpr GPMarkerDef kSecondTable[GP_SECOND_TABLE_SIZE] = {
    {0, 1, b200},   {0, 1, b201},   {-20, 1, b202}, {0, 1, b203},   {-20, 1, b204}, {0, 1, b205},
    {-10, 1, b206}, {-20, 1, b207}, {0, 1, b208},   {-20, 1, b209}, {-20, 1, b210}, {-20, 1, b211},
    {0, 1, b212},   {0, 2, b213},   {0, 2, b214},   {0, 2, b215},   {0, 3, b216},   {0, 1, b217},
    {0, 3, b218},   {0, 2, b219},   {0, 2, b220},
};

} // namespace

// Maps one number range onto two separate tables. The result points into constant static data, so
// the caller neither frees it nor has to copy it.
const GPMarkerDef* GPMarkerSymbol(int n) {
    // The number is signed, so the lower bound keeps a negative one from indexing before the
    // table.
    if (n >= 0 && n < GP_FIRST_TABLE_SIZE)
        return &kFirstTable[n];
    // The range is half open: the last valid number is the first one plus the size less 1.
    // Subtracting the start turns the number into a row.
    if (n >= GP_SECOND_TABLE_FIRST && n < GP_SECOND_TABLE_FIRST + GP_SECOND_TABLE_SIZE)
        return &kSecondTable[n - GP_SECOND_TABLE_FIRST];
    // Numbers below zero, between the tables or past the second one end here, and the caller has
    // to check for null. An empty symbol such as plot marker 0 is different: it returns a valid
    // entry with no parts.
    return nullptr;
}
