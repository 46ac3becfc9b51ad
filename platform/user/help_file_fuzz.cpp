// Damaged help files: the reader answers a file or an error, never more.
#include "platform/user/help_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto file = platform::user::ParseHelpFile(
        std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (file) {
        for (const auto& panel : file->panels)
            (void)file->find(panel.id);
    } else if (error.empty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
