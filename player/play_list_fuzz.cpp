// Play-list files on arbitrary bytes: a file that is no presentation is
// read as a list, one path a line, into the play list's list box. Whatever
// the lines hold, adding must end with a result and the list box must hold
// no more entries than the file has lines.
#include "player/play_list.h"

#include "presentation/fuzz_support.h"

#include "platform/user/headless_display.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (platform::user::headless::UseHeadlessScreen(160, 120), prsfuzz::setUp());
    if (!ready)
        return 0;
    static const std::string path = "/tmp/pgt_play_list_fuzz_" + std::to_string(getpid()) + ".lst";
    if (!prsfuzz::writeInput(path, data, size))
        return 0;
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    if (list) {
        PlayListAddFile(list, path.c_str());
        LRESULT entries = SendMessageA(list, LB_GETCOUNT, 0, 0);
        long lines = 1 + long(std::count(data, data + size, '\n'));
        if (entries < 0 || entries > lines)
            std::abort();
        DestroyWindow(list);
    }
    std::remove(path.c_str());
    ErrClearQueue();
    return 0;
}
