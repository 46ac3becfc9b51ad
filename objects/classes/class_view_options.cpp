// Per-view values of the object classes: the view's own settings read in
// one place, and a record per view (defaults until set) for what the view
// record does not carry yet.
#include "objects/classes/object_classes.h"

#include "objects/core/view_device.h"

#include <cstdlib>
#include <map>

namespace {

// Records are keyed by the view's address and nothing here drops them on its own, so
// GRClassForgetView has to run before another view can take over that address.
std::map<const ViewContext*, GRClassViewOptions>& table() {
    static std::map<const ViewContext*, GRClassViewOptions> options;
    return options;
}

} // namespace

GRClassViewOptions* GRClassViewOptionsOf(const ViewContext* view) {
    static GRClassViewOptions noView;
    if (view == nullptr) {
        // The shared fallback is set back to defaults on each call, so nothing written through an
        // earlier pointer reaches the next caller without a view.
        noView = GRClassViewOptions{};
        return &noView;
    }
    // Looking up an unknown view adds a default record for it. The pointer stays good while other
    // views come and go, until this view is forgotten.
    return &table()[view];
}

void GRClassSetViewOptions(const ViewContext* view, const GRClassViewOptions& options) {
    if (view != nullptr)
        table()[view] = options;
}

void GRClassForgetView(const ViewContext* view) {
    table().erase(view);
}

int32_t GRClassArrowBase(const ViewContext* view) {
    return view ? view->options.value38 : 0;
}

int32_t GRClassArrowRatio(const ViewContext* view) {
    return view ? view->options.value39 : 400;
}

bool GRClassMarkersShown(const ViewContext* view) {
    return view && (view->options.flags & VIEW_FLAG_25);
}

bool GRClassGradients(const ViewContext* view) {
    return view && (view->options.flags & VIEW_FLAG_26);
}

bool GRClassPointEditing(const ViewContext* view) {
    return view && view->pointEditing;
}

bool GRClassSegmentReporting(const ViewContext* view) {
    return view && view->segmentReporting;
}

bool GRClassTextOnly(const ViewContext* view) {
    return view && (view->options.flags & VIEW_FLAG_TEXT_ONLY);
}

bool GRClassAskHost(const ViewContext* view) {
    return view && (view->options.flags & VIEW_FLAG_ASK_HOST);
}

int32_t GRClassDevToLog(const ViewContext* view, int n) {
    HDC dc = ViewGetDC(view);
    if (dc == nullptr)
        return n;
    // Converting both ends and subtracting cancels the origin and leaves the scale alone; at two
    // pixels a unit, 10 becomes 5. The absolute value covers axes that run backwards.
    POINT p[2] = {{0, 0}, {n, 0}};
    DPtoLP(dc, p, 2);
    return std::abs(p[1].x - p[0].x);
}
