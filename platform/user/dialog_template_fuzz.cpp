// Feeds arbitrary bytes to the dialog template reader.
#include "platform/user/dialog_template.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::user::DialogTemplate t;
    if (platform::user::ParseDialogTemplate({data, size}, t)) {
        // A template that reads must hold together.
        for (const auto& item : t.items)
            (void)item.cls.empty();
    }
    return 0;
}
