// The button bar (object class 34): a framed shape on the first page of
// page list 2 that marks the area in which the bar members among the push
// buttons of every master page are laid out in a grid of slots.
#pragma once

#include "presentation/pages.h"

inline constexpr WORD PRS_CLASS_BUTTON_BAR = 34;
inline constexpr int PRS_BAR_MAX = 10;

// Push-button attributes the layout reads (class 30).
inline constexpr WORD BTN_ATTR_LINK_ID = 141;
inline constexpr WORD BTN_ATTR_ACTION = 145;
inline constexpr WORD BTN_ATTR_BAR_MEMBER = 146;
inline constexpr WORD BTN_ATTR_PAGE_COPY = 147;
inline constexpr WORD BTN_ATTR_ORDERED = 162;
inline constexpr WORD BTN_ATTR_ORDER = 163;

int BarRegister();
GRParam BarProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
// The bar of a presentation (on the first page of list 2), or null.
GRObject* BarFind(PrsDoc* doc);
void BarEnsure(PrsDoc* doc);
void BarLayoutPage(PrsPage* page);
void BarLayoutAll(PrsDoc* doc);
// The slot rectangles (y upward) for n buttons, 1-10; the count made.
int BarSlots(int32_t left, int32_t top, int32_t right, int32_t bottom, int n, GRRect* slots);

// The order in which the bar members of a page take the slots: buttons
// back to front, at most ten. (Split out for the layout's tests.)
struct BarEntry {
    GRObject* button;
    int32_t key;
    bool keepHeight;
};
int BarOrderMembers(GRContext* context, BarEntry* out);
