// Moving objects. Every move honours the movable capability bit: an object
// that may not move does not move in any direction.
#include "objects/core/object_edit.h"

#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"

#include <cstdint>
#include <limits>

namespace {

// Keeps value + delta inside the signed 32-bit range.
int32_t clampDelta(int32_t value, int32_t delta) {
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    int64_t moved = int64_t{value} + delta;
    if (moved > hi)
        return static_cast<int32_t>(hi - value);
    if (moved < lo)
        return static_cast<int32_t>(lo - value);
    return delta;
}

} // namespace

GRParam GRMoveBy(GRContext* context, GRObject* object, GRPoint offset) {
    GRRect b;
    GRObjBounds(context, object, &b);
    offset.x = clampDelta(b.left, offset.x);
    offset.x = clampDelta(b.right, offset.x);
    offset.y = clampDelta(b.top, offset.y);
    offset.y = clampDelta(b.bottom, offset.y);
    if ((offset.x != 0 || offset.y != 0) && (object->capability & GR_CAP_MOVABLE)) {
        GRSetChanged(context, object, 1);
        GRSendMsg(GRM_MOVE, context, object, reinterpret_cast<GRParam>(&offset), 0);
    }
    if (GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        return GRPropSend(GRM_MOVE, context, object, reinterpret_cast<GRParam>(&offset), 0);
    return 0;
}

GRParam GRMove(GRObject* object, int32_t dx, int32_t dy) {
    if (object == nullptr)
        return 0;
    return GRMoveBy(object->context, object, GRPoint{dx, dy});
}

GRParam GRAlignTo(GRObject* object, BYTE flags, const GRRect* target) {
    if (object == nullptr)
        return 0;
    GRSetChanged(object->context, object, 1);
    return GRObjSendMsg(GRM_ALIGN, object, flags, reinterpret_cast<GRParam>(target));
}
