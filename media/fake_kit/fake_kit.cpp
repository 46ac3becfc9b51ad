// A movie kit for the tests: it keeps the player-data record it is given,
// reports a natural size and a display rectangle, and counts its calls.
#include <cstdint>
#include <cstdlib>
#include <cstring>

// What a test reads and sets through fakeKitState. The two answers are returned as they stand, so
// a test chooses them beforehand. lastSet outlives mpCreatePresentation, which clears only g_data.
struct FakeKitState {
    int created = 0;
    int killed = 0;
    int loads = 0;
    int plays = 0;
    int stops = 0;
    int loadAnswer = 1;
    int playAnswer = 1;
    int32_t naturalWidth = 160;
    int32_t naturalHeight = 120;
    unsigned char lastSet[378] = {};
};

namespace {
FakeKitState g_state;
unsigned char g_data[378];

// The offsets, such as 0x10A = 266, are not multiples of 4, hence memcpy. The rectangle's 16 bytes
// end at 0x166 + 16 = 374, inside the 378 of the record.
void putNatural() {
    std::memcpy(g_data + 0x10A, &g_state.naturalWidth, 4);
    std::memcpy(g_data + 0x10E, &g_state.naturalHeight, 4);
    int32_t rect[4] = {0, 0, g_state.naturalWidth, g_state.naturalHeight};
    std::memcpy(g_data + 0x166, rect, 16);
}
} // namespace

#pragma GCC visibility push(default)
extern "C" {
FakeKitState* fakeKitState() {
    return &g_state;
}
// One record serves every presentation: the handle is the same each time and the other calls
// ignore it.
intptr_t mpCreatePresentation(void*) {
    ++g_state.created;
    std::memset(g_data, 0, sizeof g_data);
    return 7;
}
void mpKillPresentation(intptr_t) {
    ++g_state.killed;
}
int mpLoadMovie(intptr_t, const char*) {
    ++g_state.loads;
    return g_state.loadAnswer;
}
int mpPlayMovie(intptr_t, int, int) {
    ++g_state.plays;
    return g_state.playAnswer;
}
void mpStopMovie(intptr_t) {
    ++g_state.stops;
}
// The sizes are written afresh at each read, so a test's change shows at once and replaces what
// mpSetPlayerData stored at those places.
void mpGetPlayerData(intptr_t, void* buffer, int size) {
    putNatural();
    std::memcpy(buffer, g_data, size_t(size) < sizeof g_data ? size_t(size) : sizeof g_data);
}
int mpSetPlayerData(intptr_t, const void* buffer, int size) {
    size_t n = size_t(size) < sizeof g_data ? size_t(size) : sizeof g_data;
    std::memcpy(g_data, buffer, n);
    std::memcpy(g_state.lastSet, buffer, n);
    return 1;
}
void* mpGetActor(intptr_t, uint32_t, int) {
    return nullptr;
}
void mpFree(void* block) {
    std::free(block);
}
}
#pragma GCC visibility pop
