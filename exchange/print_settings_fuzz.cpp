// Damaged print-settings records against the settings reader: the input is
// a record stream in memory, its first byte choosing the file version
// (9 for 9.4, anything else 10.4), read record by record the way the
// presentation reader hands records 23 and 600 over.
#include "exchange/print_settings.h"

#include "exchange/printer_state.h"
#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    // A fresh pool per input, gone with it: what one input leaves in the
    // pool must not pile up over millions of runs.
    MMHeap pool = MMHeapCreate("Pres fuzz", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
    if (!pool)
        return 0;
    const WORD heaps = MMHeapUsedCount();
    ErrClearQueue();
    DWORD version = size > 0 && data[0] == 9 ? 0x90004 : 0xA0004;
    PrnPresFields fields{};
    fields.pool = pool;
    fields.pageRect = {0, 7272, 10000, 0};
    PrsDevice* dev = PrintInit(&fields, size > 1 ? data[1] & 1 : 0);
    if (!dev) {
        MMHeapDestroy(pool);
        return 0;
    }
    MemoryItemStream item(data, size);
    IOStream* s = nullptr;
    if (IOOpenOnStorage(&item, nullptr, &s) == 0) {
        IOSetVersion(s, version);
        IOBeginRead(s);
        IOCatchErrJump(s, [&] {
            for (int n = 0; n < 200; ++n) {
                WORD type = 0;
                IOGetRecType(s, &type);
                if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
                    return 0;
                if (type == PRN_REC_SETTINGS || type == PRN_REC_SAVED_MARGINS)
                    PrnReadSettings(&fields, s, n & 1);
                else
                    IOSkipRec(s);
            }
            return 0;
        });
        IOClose(s, TRUE);
    }
    // Whatever was read must stay terminated and in range.
    if (dev->header[PRN_TEXT_SIZE - 1] != 0 || dev->footer[PRN_TEXT_SIZE - 1] != 0 ||
        dev->headerFontName[PRN_FONT_NAME_SIZE - 1] != 0 || dev->dateFormat > 7 ||
        dev->timeFormat > 4 || dev->orientationSetting > PRN_AS_PAPER)
        __builtin_trap();
    PrnFreeDevice(dev);
    // Reading makes no heap of its own that outlives the input.
    if (MMHeapUsedCount() != heaps)
        __builtin_trap();
    MMHeapDestroy(pool);
    ErrClearQueue();
    return 0;
}
