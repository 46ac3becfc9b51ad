// Damaged media item records (707, 708 after it) must be refused or read,
// never crash or hang.
#include "media/media_item.h"

#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = MMIsReady() || MMInit(nullptr) == 0;
    // Embedded files go to a directory of this run's own.
    static bool tempSet = [] {
        static char dir[] = "/tmp/media_fuzz_dir_XXXXXX";
        return mkdtemp(dir) && setenv("TMPDIR", dir, 1) == 0;
    }();
    if (!ready || !tempSet)
        return 0;
    char path[] = "/tmp/media_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    bool ok = size == 0 || write(fd, data, size) == ssize_t(size);
    close(fd);
    IOStream* s = nullptr;
    if (ok && IOOpen(path, IO_READ | IO_RECORD_FILE, &s) == 0) {
        IOSetVersion(s, IO_VERSION_10_4);
        // Every item of the input, as a page body would take them.
        for (int n = 0; n < 16; ++n) {
            MediaItem* item = nullptr;
            int rc = MediaItemRead(s, &item);
            MediaItemGetProp(item, MEDIA_PROP_AVAILABLE);
            MediaItemDestroy(item);
            if (rc != 0)
                break;
        }
        IOClose(s, TRUE);
    }
    unlink(path);
    return 0;
}
