// Damaged object-record bodies against the block readers: colour and line
// blocks, point runs, the old header and the string property. Each record's
// type picks the reader, so a seed of a few records reaches all of them.
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/property_lists.h"

#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void readBodies(IOStream* s, GRContext* ctx, GRObject* object) {
    IOCatchErrJump(s, [&] {
        for (int n = 0; n < 2000; ++n) {
            WORD type = 0;
            IOGetRecType(s, &type);
            if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
                return 0;
            DWORD length = 0;
            IOGetRecLen(s, &length);
            switch (type % 6) {
            case 0: {
                GRLineAttr line{};
                GRReadLineRec(ctx, s, &line);
                break;
            }
            case 1: {
                GRFillAttr fill{};
                GRReadColorRec(ctx, s, &fill);
                break;
            }
            case 2: {
                std::vector<GRPoint> points(std::min<DWORD>(length / 4, 4096));
                GRReadPoints(s, points.data(), points.size());
                break;
            }
            case 3:
                GRReadOldHeader(s);
                break;
            case 4:
                GRReadPropRec(object, s, GR_PROP_STRING);
                continue; // the whole record is read
            default:
                break;
            }
            IOSkipRec(s);
        }
        return 0;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    GRRegisterStringProp();
    ErrClearQueue();
    ViewContext view{};
    view.lineUnit = 1;
    const WORD map[] = {2, 7, 8};
    view.fileColorMap = map;
    GRContext ctx{};
    ctx.view = &view;
    GRObject object{};
    GRInitHeader(&object, 0, &ctx, nullptr);
    MemoryItemStream item(data, size);
    IOStream* s = nullptr;
    if (IOOpenOnStorage(&item, nullptr, &s) == 0) {
        IOBeginRead(s);
        readBodies(s, &ctx, &object);
        IOClose(s, TRUE);
    }
    GRPropFreeAll(&object);
    ErrClearQueue();
    return 0;
}
