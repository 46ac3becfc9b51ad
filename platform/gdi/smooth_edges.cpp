// Smooth edges: whether a DC's figures get them, and the switch; see
// smooth_edges.h.
#include "platform/gdi/smooth_edges.h"

#include "platform/gdi/bitmap.h"


namespace platform::gdi {

namespace {
bool g_smooth = true;
} // namespace

bool smoothEdgesFor(DeviceContext& dc) {
    if (!g_smooth || dc.state().rop2 != R2_COPYPEN || dc.isMono())
        return false;
    if (dc.kind() == DcKind::Memory) {
        Bitmap* bm = lookupAs<Bitmap>(dc.state().bitmap);
        if (!bm || bm->bitsPixel() < 16)
            return false;
    }
    int tech = GetDeviceCaps(dc.handle(), TECHNOLOGY);
    return tech == DT_RASDISPLAY || tech == DT_RASPRINTER;
}

} // namespace platform::gdi

using namespace platform::gdi;

void PlatSetSmoothEdges(BOOL on) {
    g_smooth = on != FALSE;
}

BOOL PlatSmoothEdges() {
    return g_smooth ? TRUE : FALSE;
}
