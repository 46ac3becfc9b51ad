// Damaged text block and text shape records: the first byte picks the file
// version, the rest is the record stream (objects and what follows them).
#include "text/objects/text_objects.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/object_reader.h"

#include "platform/win32/gdi.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Feeds one input through the record reader: the bytes after the first go to a temporary file,
// which is opened as a stream, given the chosen version and read record by record into a fresh
// context. The classes are registered once per process, while the heap, device context, text
// environment and file are made and torn down on each call, so one input's objects are gone before
// the next begins. Teardown order matters: the objects go first, because their context still
// points at the text environment and the heap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static bool ready = [] {
        MMInit(nullptr);
        GRShapeRegister();
        GRCurveRegister();
        GRGroupRegister();
        TBRegister();
        TBShapeRegister();
        return true;
    }();
    (void)ready;
    static const DWORD kVersions[4] = {IO_VERSION_10, IO_VERSION_8_0, IO_VERSION_9_1, 0x70000};
    char name[] = "/tmp/tbfuzzXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return 0;
    FILE* f = fdopen(fd, "wb");
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    MMHeap heap = MMHeapCreate("fuzz", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
    HDC dc = CreateCompatibleDC(nullptr);
    TEFixedMetrics fixed;
    TEPort port;
    port.primaryDC = dc;
    port.fixed = &fixed;
    TEPlatformInfo info;
    info.heap = heap;
    info.port = &port;
    TEEnv* env = TECreateEnv(info, nullptr);
    MMHeap pageHeap = heap;
    ViewContext view{};
    view.ghostHeap = heap;
    view.presHeap = heap;
    view.lineUnit = 1;
    GRContext context{};
    context.view = &view;
    context.heap = heap;
    context.textContext = TECreateContext(env, &pageHeap);
    GRInitHeader(&context.selGroup, GR_CLASS_SELGROUP, &context, nullptr);
    GRInitHeader(&view.dragGroup, GR_CLASS_SELGROUP, &context, nullptr);
    IOStream* s = nullptr;
    if (IOOpen(name, 17, &s) == 0) {
        // The mask keeps the index inside the four-entry table: a first byte of 6 gives 6 & 3 = 2,
        // which is IO_VERSION_9_1.
        IOSetVersion(s, kVersions[data[0] & 3]);
        WORD type = 0;
        // Every object of the data, so records after the first are read too.
        for (int n = 0; n < 16 && IOGetRecType(s, &type) == 0; ++n) {
            // A record type that belongs to no class is stepped over, so the objects behind it are
            // still reached.
            if (GRClassFromRecType(type) == 0) {
                if (IOSkipRec(s) != 0)
                    break;
                continue;
            }
            GRReadObject(&context, s, type);
        }
        IOClose(s, TRUE);
    }
    while (context.head)
        GRDestroyObject(&context, &context.head, context.head);
    TEDestroyEnv(env);
    TEPortRelease(&port);
    DeleteDC(dc);
    MMHeapDestroy(heap);
    std::remove(name);
    return 0;
}
