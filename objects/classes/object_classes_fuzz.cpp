// Damaged pages of object records against the readers of the shapes,
// groups, curves, arcs, bitmaps (header and pixel records), metafile
// pictures (old records naming embedded objects too), tables with
// their cells' text blocks, and connectors with their link lists: each
// input is read as a page (the first byte picks the file version), then
// every object read answers its bounds and a hit test, and the page is
// freed.
#include "objects/classes/bitmap_object.h"
#include "objects/classes/connector_object.h"
#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/classes/table_object.h"
#include "text/objects/text_objects.h"

#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"

#include "platform/win32/gdi.h"
#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>

namespace {

void registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    GRSelGroupRegister();
    GRGroupRegister();
    GRShapeRegister();
    GRShapeRegisterFrame();
    GRShapeRegisterEllipse();
    GRCurveRegister();
    GRArcRegister();
    GRBmpRegister();
    GRPictRegister();
    GRTableRegister();
    GRConnRegisterLinks();
    GRConnRegister();
    TBRegister();
    TBInstallTableCellText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    registerClasses();
    ErrClearQueue();
    MMHeap heap = MMHeapCreate("FuzzPage", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
    if (heap == nullptr)
        return 0;
    ViewContext view{};
    view.ghostHeap = heap;
    view.presHeap = heap;
    view.lineUnit = 1;
    view.handleLogSize = {8, 8};
    view.shadowDistance = 3;
    // Cells' text blocks need an engine context.
    HDC dc = CreateCompatibleDC(nullptr);
    TEFixedMetrics fixed;
    TEPort port;
    port.primaryDC = dc;
    port.fixed = &fixed;
    TEPlatformInfo info;
    info.heap = heap;
    info.port = &port;
    TEEnv* env = TECreateEnv(info, nullptr);
    MMHeap textHeap = heap;
    GRContext ctx{};
    ctx.view = &view;
    ctx.heap = heap;
    ctx.textContext = env ? TECreateContext(env, &textHeap) : nullptr;
    GRInitHeader(&ctx.selGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
    GRInitHeader(&view.dragGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
    static const DWORD versions[] = {IO_VERSION_10_4, IO_VERSION_9_4, 0x90000, IO_VERSION_8_0};
    MemoryItemStream item(data + 1, size - 1);
    IOStream* s = nullptr;
    if (IOOpenOnStorage(&item, nullptr, &s) == 0) {
        IOBeginRead(s);
        IOSetVersion(s, versions[data[0] & 3]);
        IOCatchErrJump(s, [&] {
            for (int n = 0; n < 500; ++n) {
                WORD type = 0;
                if (IOGetRecType(s, &type) != 0 || type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
                    break;
                if (GRClassFromRecType(type) != 0)
                    GRReadObject(&ctx, s, type);
                else
                    IOSkipRec(s);
            }
            return 0;
        });
        IOClose(s, TRUE);
    }
    view.mouseLog = {10, 10};
    GRRect pick{8, 12, 12, 8};
    for (GRObject* o = ctx.head; o; o = o->next) {
        GRRect b{};
        GRObjBounds(&ctx, o, &b);
        GRSendMsg(GRM_HITTEST, &ctx, o, reinterpret_cast<GRParam>(&pick), 0);
    }
    while (ctx.head)
        GRDestroyObject(&ctx, &ctx.head, ctx.head);
    if (env)
        TEDestroyEnv(env);
    TEPortRelease(&port);
    DeleteDC(dc);
    GRClassForgetView(&view);
    MMHeapDestroy(heap);
    ErrClearQueue();
    return 0;
}
