// Damaged colour-library and name-table records against their readers: the
// input is a version-10 record stream in memory, read record by record the
// way the presentation reader hands records 6, 87, 88 and 114 over.
#include "presentation/colour_library.h"
#include "presentation/name_table.h"

#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    if (!ClrInstallBuiltinNames())
        return 0;
    MMHeap heap = MMHeapCreate("Pres fuzz", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
    if (!heap)
        return 0;
    ErrClearQueue();
    ClrLib* lib = ClrCreate(heap, nullptr, nullptr);
    PrsNameTable* names = PrsNameTableCreate(heap);
    // Every input is read as a version-10 file and as one older form.
    constexpr DWORD kOlder[] = {IO_VERSION_8_0, 0x90000, IO_VERSION_9_1, IO_VERSION_9_4};
    for (DWORD version : {IO_VERSION_10_4, kOlder[size % 4]}) {
        if (!lib || !names)
            break;
        MemoryItemStream item(data, size);
        IOStream* s = nullptr;
        if (IOOpenOnStorage(&item, nullptr, &s) != 0)
            break;
        IOSetVersion(s, version);
        IOBeginRead(s);
        IOCatchErrJump(s, [&] {
            for (int n = 0; n < 500; ++n) {
                WORD type = 0;
                IOGetRecType(s, &type);
                if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
                    return 0;
                if (type == PRS_REC_NAME)
                    PrsNameTableRead(names, s);
                else if (!ClrReadEntry(lib, s, 1, n & 1))
                    IOSkipRec(s);
            }
            return 0;
        });
        IOClose(s, TRUE);
    }
    if (lib && names) {
        // What was read must stay within its bounds.
        for (int i = 0; i < CLR_PALETTE_SIZE; ++i)
            if (std::memchr(lib->paletteNames[i], 0, CLR_NAME_SIZE) == nullptr)
                __builtin_trap();
        for (int i = 0; i < CLR_COLOUR_COUNT; ++i)
            (void)ClrGetDrawColor(lib, i);
        if (names->count > names->capacity)
            __builtin_trap();
        for (int i = 0; i < names->count; ++i)
            if (const char* n = PrsNameGet(names, i))
                (void)std::strlen(n);
    }
    PrsNameTableFree(&names);
    ClrDestroy(lib);
    MMHeapDestroy(heap);
    ErrClearQueue();
    return 0;
}
