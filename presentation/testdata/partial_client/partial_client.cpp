// A groupware client that starts but offers none of the note entries: the
// binding stands in for each of them.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint16_t TsInit() {
    return 0;
}
extern "C" __attribute__((visibility("default"))) uint16_t TsTerm() {
    return 0;
}
