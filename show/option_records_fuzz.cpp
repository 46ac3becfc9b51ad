// The show-option records of a presentation file on damaged input: the
// first byte picks the record type (94 or 103), the rest is the record.
// Whatever the bytes, reading must not crash, and a short record must
// leave the options as they were.
#include "show/show.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    WORD type = data[0] == 0x5E ? 94 : 103;
    ShowObj show;
    ShowObj before = show;
    int rc = ShowReadOptionBytes(&show, type, data + 1, size - 1);
    size_t need = type == 94 ? 22 : 10;
    if (size - 1 < need) {
        if (rc != -1 || std::memcmp(&show.loop, &before.loop, sizeof show.loop) != 0 ||
            show.penColour != before.penColour || show.lastPage != before.lastPage)
            std::abort();
        return 0;
    }
    if (type == 103 && (show.firstPage == 0 || show.lastPage < 999))
        std::abort();
    BYTE r103[10], r94[22];
    ShowWriteOptionBytes(&show, r103, r94);
    return 0;
}
