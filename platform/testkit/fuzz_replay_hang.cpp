// A fuzz target that never returns on empty input, to show that the replay
// driver's time limit ends such a run with a failure.
#include <cstddef>
#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size) {
    while (size == 0)
        pause();
    return 0;
}
