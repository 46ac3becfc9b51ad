// Test support: stand-ins for a push button (class 30) and for text
// filling a placeholder (class 47): a link id, the page-copy flag, a value
// naming them and a font (a name-table index) for every paragraph level.
#pragma once

#include "presentation/button_bar.h"
#include "presentation/button_editing.h"
#include "presentation/push_button.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"

#include <cstdint>

namespace prstest {

inline constexpr WORD kFillerClass = 47;
inline constexpr WORD kIsTextMessage = 31;
inline constexpr WORD kFilledLinkAttr = 142;

struct Fake {
    int32_t linkId;
    int32_t pageCopy;
    int32_t value;
    int32_t font;
};

inline Fake* fakeOf(GRObject* o) {
    return static_cast<Fake*>(o->instance);
}

inline GRParam fakeProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    const bool button = o && o->classId == GR_CLASS_BUTTON;
    switch (m) {
    case GRM_GETATTR: {
        Fake* f = fakeOf(o);
        int32_t v;
        if (button && p1 == BTN_ATTR_LINK_ID)
            v = f->linkId;
        else if (button && p1 == BTN_ATTR_PAGE_COPY)
            v = f->pageCopy;
        else if (!button && p1 == kFilledLinkAttr)
            v = f->linkId;
        else
            return 0;
        *reinterpret_cast<int32_t*>(p2) = v;
        return 1;
    }
    case GRM_GETATTRS: {
        // The level fonts (300-304) only.
        const auto* req = reinterpret_cast<const GRAttrListReq*>(p1);
        auto* values = reinterpret_cast<int32_t*>(p2);
        auto* ids = const_cast<WORD*>(req->ids);
        for (WORD i = 0; i < req->count; ++i) {
            const bool font = ids[i] >= 300 && ids[i] < 305;
            values[i] = font ? fakeOf(o)->font : 0;
            if (!font)
                ids[i] = 1000;
        }
        return 1;
    }
    case GRM_SETATTR:
        if (button && p1 == BTN_ATTR_LINK_ID)
            fakeOf(o)->linkId = int32_t(p2);
        else if (button && p1 == BTN_ATTR_PAGE_COPY)
            fakeOf(o)->pageCopy = int32_t(p2);
        else
            return 0;
        return 1;
    case GRM_COPYFROM:
        *fakeOf(o) = *static_cast<const Fake*>(reinterpret_cast<GRObject*>(p1)->instance);
        return 1;
    case kIsTextMessage:
        return button ? 0 : 1;
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

// Both classes registered once for the process.
// The stand-ins take the place of the real push-button class for one test;
// restoreRealButtons puts it back for the tests after it.
inline bool registerStandIns() {
    for (WORD id : {GR_CLASS_BUTTON, kFillerClass})
        if (GRRegisterClass(id, fakeProc, 0, sizeof(Fake)) != 1)
            return false;
    return true;
}
inline void restoreRealButtons() {
    BtnRegister();
    BtnRegisterEditing();
}

} // namespace prstest
