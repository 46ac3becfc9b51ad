// Damaged pages against the object reader: object records of registered,
// unregistered and out-of-table classes with any run of following records
// (attribute values, link blocks, colour indices, path text, property and
// show-settings records).
#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "objects/core/object_reader.h"
#include "objects/core/property_lists.h"

#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>

namespace {

// Reads a count byte and that many bytes, checked against the record.
GRParam readerProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_READ) {
        auto* s = reinterpret_cast<IOStream*>(p1);
        DWORD length = 0;
        IOGetRecLen(s, &length);
        BYTE count = 0;
        if (length < 1 || IOReadData(s, 1, &count) != 0)
            return 0;
        BYTE body[255];
        if (count > length - 1 || IOReadData(s, count, body) != 0)
            return 0;
        return count == 0xEE ? 0 : reinterpret_cast<GRParam>(o);
    }
    if (m == GRM_GETBOUNDS) {
        *reinterpret_cast<GRRect*>(p1) = GRRect{0, 1, 1, 0};
        return 1;
    }
    if (m == GRM_SETCOLORS) {
        // The colour list is at most 32 bytes.
        auto* list = reinterpret_cast<const BYTE*>(p1);
        volatile BYTE sum = 0;
        for (GRParam i = 0; i < p2; ++i)
            sum = BYTE(sum + list[i]);
        return 1;
    }
    if (m == GRM_READLINK) {
        auto* data = reinterpret_cast<const BYTE*>(p1);
        volatile BYTE sum = 0;
        for (GRParam i = 0; i < (p2 & 0xFFFF); ++i)
            sum = BYTE(sum + data[i]);
        return 1;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

int pathText(GRObject*, const BYTE* data, DWORD length) {
    return length > 0 && data[0] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    static bool registered = [] {
        for (WORD id : {WORD(2), WORD(14), WORD(21), WORD(30)})
            GRRegisterClass(id, readerProc, 0, 16);
        GRRegisterStringProp();
        GRSetPathTextProc(pathText);
        return true;
    }();
    (void)registered;
    ErrClearQueue();
    MMHeap heap = MMHeapCreate("ReaderFuzz", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
    if (heap == nullptr)
        return 0;
    ViewContext view{};
    view.ghostHeap = heap;
    view.presHeap = heap;
    view.lineUnit = 1;
    const WORD map[] = {2, 7, 8};
    view.colorMap = map;
    GRContext ctx{};
    ctx.view = &view;
    ctx.heap = heap;
    GRInitHeader(&ctx.selGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
    GRInitHeader(&view.dragGroup, GR_CLASS_SELGROUP, &ctx, nullptr);

    MemoryItemStream item(data, size);
    IOStream* s = nullptr;
    if (IOOpenOnStorage(&item, nullptr, &s) == 0) {
        IOBeginRead(s);
        IOCatchErrJump(s, [&] {
            for (int n = 0; n < 4000; ++n) {
                WORD type = 0;
                IOGetRecType(s, &type);
                if (GRClassFromRecType(type) != 0)
                    GRReadObject(&ctx, s, type);
                else
                    GRReadExtraRec(s, &ctx, ctx.head);
            }
            return 0;
        });
        IOClose(s, TRUE);
    }
    while (ctx.head)
        GRDestroyObject(&ctx, &ctx.head, ctx.head);
    MMHeapDestroy(heap);
    ErrClearQueue();
    return 0;
}
