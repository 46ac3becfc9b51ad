// Host notifications and the pending update area: the part of the view that
// the object core calls while the view module owns the rest of the record.
#include "objects/core/view_basics.h"

#include <algorithm>

GRParam ViewNotify(ViewContext* view, GRContext* context, UINT code, GRParam argument,
                   GRObject* object) {
    if (view == nullptr || view->hostProc == nullptr)
        return 0;
    return view->hostProc(view->hostData, context, code, argument, object);
}

GRParam GRNotifyView(GRContext* context, UINT code, GRParam argument, GRObject* object) {
    return ViewNotify(context ? context->view : nullptr, context, code, argument, object);
}

void ViewAddPendingUpdate(ViewContext* view, const GRRect& area) {
    if (!view->hasPendingUpdate) {
        view->pendingUpdate = area;
        view->hasPendingUpdate = true;
        return;
    }
    GRRect& u = view->pendingUpdate;
    u.left = std::min(u.left, area.left);
    u.right = std::max(u.right, area.right);
    u.top = std::max(u.top, area.top);
    u.bottom = std::min(u.bottom, area.bottom);
}
