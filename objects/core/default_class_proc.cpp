// GRDefaultProc: what a message means when no class in the chain handles it.
// Messages not listed answer 0 and do nothing.
#include "objects/core/default_class_proc.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_basics.h"

namespace {

GRParam cloneInto(GRContext* context, GRObject* object) {
    GRObject* copy = GRNewObject(context, object->classId);
    if (copy == nullptr)
        return 0;
    if (GRSendMsg(GRM_COPYFROM, context, copy, reinterpret_cast<GRParam>(object), 0) == 0) {
        GRDestroyObject(context, &context->head, copy);
        return 0;
    }
    return reinterpret_cast<GRParam>(copy);
}

void markUsedColours(GRObject* object, GRColorUsage* usage) {
    if (usage == nullptr || usage->mode != 1)
        return;
    for (WORD id : {WORD{1}, WORD{9}, WORD{10}}) {
        int32_t index = 0;
        GRGetAttr(object, id, &index);
        if (index >= 0 && index < GR_COLOR_LIB_SIZE)
            usage->used[index] = 1;
    }
}

} // namespace

GRParam GRDefaultProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message & 0xFFFF) {
    case GRM_DESTROY:
        GRSendMsg(GRM_FREEDATA, context, object, 0, 0);
        GRFreeObject(context, object);
        return 0;
    case GRM_FREE:
        GRFreeObject(context, object);
        return 0;
    case GRM_CLONE:
        return cloneInto(context, object);
    case GRM_ALIGN: {
        GRRect bounds;
        GRObjBounds(object->context, object, &bounds);
        GRPoint offset{};
        DrawAlignOffset(object->context, &bounds, reinterpret_cast<const GRRect*>(p2),
                        static_cast<BYTE>(p1), &offset);
        if (offset.x != 0 || offset.y != 0)
            GRMoveBy(object->context, object, offset);
        return 0;
    }
    case GRM_COPYINTO:
    case GRM_COPYINTOEX: {
        // p1 names the context the copy is for.
        auto* target = p1 ? reinterpret_cast<GRContext*>(p1) : context;
        return GRSendMsg(GRM_CLONE, target, object, 0, 0);
    }
    case GRM_CANDELETE:
    case GRM_CANSELECT:
        return 1;
    case GRM_COLLECTCOLORS:
        markUsedColours(object, reinterpret_cast<GRColorUsage*>(p2));
        return 0;
    case 131:
        GRPropSend(131, context, object, p1, p2);
        return 0;
    case GRM_HOSTNOTIFY:
        return GRNotifyView(context, VIEW_NOTIFY_HOST, 0, object);
    case GRM_GETFRAMEBOUNDS:
        return GRSendMsg(GRM_GETBOUNDS, context, object, p1, p2);
    default:
        return 0;
    }
}
