// Damaged menu templates must give a clear failure, never a crash.
#include "platform/user/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (HMENU m = platform::user::LoadMenuFromBytes(data, size))
        DestroyMenu(m);
    return 0;
}
