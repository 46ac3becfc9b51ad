// The view's DC and what the view keeps of its device.
#include "objects/core/view_device.h"

HDC ViewSetDC(ViewContext* view, HDC dc) {
    if (view == nullptr)
        return nullptr;
    HDC old = view->dc;
    view->dc = dc;
    // Detaching stops here, so deviceTech and deviceFlags keep describing the last device.
    if (dc == nullptr)
        return old;
    view->deviceTech = static_cast<BYTE>(GetDeviceCaps(dc, TECHNOLOGY));
    if (view->deviceTech != VIEW_DEVICE_METAFILE) {
        view->deviceFlags |= VIEW_DEVFLAG_NOT_METAFILE;
        // Either axis above 150 dots per inch is enough: a 96 dpi screen stays low, a 600 dpi
        // printer counts as high.
        bool high = GetDeviceCaps(dc, LOGPIXELSX) > 150 || GetDeviceCaps(dc, LOGPIXELSY) > 150;
        if (high)
            view->deviceFlags |= VIEW_DEVFLAG_HIGH_RES;
        else
            view->deviceFlags &= static_cast<BYTE>(~VIEW_DEVFLAG_HIGH_RES);
    }
    return old;
}

HDC ViewGetDC(const ViewContext* view) {
    return view ? view->dc : nullptr;
}

// The forced technology makes ViewWidenPixel leave rectangles alone; attaching a DC through
// ViewSetDC replaces it again.
void ViewSetExternalDraw(GRContext* context, int flag) {
    if (context == nullptr || context->view == nullptr)
        return;
    context->view->deviceTech = VIEW_DEVICE_METAFILE;
    context->view->painting = flag != 0;
}
