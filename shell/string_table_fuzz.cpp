// Damaged string-table resources: whatever the bytes, loading gives a
// table whose every string is readable and terminated inside the block.
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = MMInit(nullptr) == 0;
    if (!ready)
        return 0;
    constexpr WORD kTable = 598;
    if (ErrInstallStrTable(kTable, data, DWORD(size))) {
        size_t total = 0;
        for (WORD n = 0; n < 0xFFFF; ++n) {
            const char* s = ErrGetTableStr(kTable, n);
            size_t len = strlen(s);
            if (len == 0 && n > size)
                break;
            total += len;
        }
        (void)total;
        char buf[16];
        ErrCopyTableStr(kTable, 0, sizeof buf, buf);
        ErrReleaseStrTable(kTable);
    }
    return 0;
}
