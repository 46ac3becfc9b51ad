// Summary reads over arbitrary bytes written to a file: every read kind
// must end with a result, never a crash or a leak.
#include "presentation/document_summary.h"
#include "shell/memory_manager.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (MMInit(nullptr), true);
    (void)ready;
    static std::string path = "/tmp/pgt_summary_fuzz_" + std::to_string(getpid()) + ".prs";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int kind = 0; kind < 4; ++kind) {
        FDlgSummary summary{};
        FDlgReadSummary(path.c_str(), &summary, kind);
        FDlgFreePreviewList(summary.previews);
    }
    std::remove(path.c_str());
    return 0;
}
