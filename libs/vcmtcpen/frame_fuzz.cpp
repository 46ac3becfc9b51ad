// The frame reader on arbitrary received bytes, fed in uneven pieces.
#include "libs/vcmtcpen/frame.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vcmtcp::FrameReader reader;
    std::vector<uint8_t> frame;
    size_t at = 0, step = 1;
    while (at < size && !reader.failed()) {
        size_t n = std::min(step, size - at);
        reader.feed(data + at, n);
        at += n;
        // Piece sizes run 1, 4, 13, 6, 2, 7 and so on, within 1 to 17, so headers and bodies are
        // cut in varying places.
        step = step * 3 % 17 + 1;
        // Draining fully brings later headers under the length check.
        while (reader.next(&frame))
            if (frame.empty() || frame.size() > vcmtcp::kMaxFrame)
                std::abort();
    }
    return 0;
}
