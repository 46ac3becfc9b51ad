// The movie kit as this system ships it: the entries bind, but no movie of
// the kit's own format can be decoded here, so every load fails and
// animation items keep their label on the page.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kPlayerDataSize = 378;
struct Presentation {
    unsigned char data[kPlayerDataSize];
};
} // namespace

#pragma GCC visibility push(default)
extern "C" {

intptr_t mpCreatePresentation(void*) {
    auto* p = static_cast<Presentation*>(std::calloc(1, sizeof(Presentation)));
    return reinterpret_cast<intptr_t>(p);
}

void mpKillPresentation(intptr_t handle) {
    std::free(reinterpret_cast<Presentation*>(handle));
}

int mpLoadMovie(intptr_t, const char*) {
    return 0;
}

int mpPlayMovie(intptr_t, int, int) {
    return 0;
}

void mpStopMovie(intptr_t) {}

void mpGetPlayerData(intptr_t handle, void* buffer, int size) {
    auto* p = reinterpret_cast<Presentation*>(handle);
    if (p && buffer && size > 0)
        std::memcpy(buffer, p->data, size < kPlayerDataSize ? size_t(size) : kPlayerDataSize);
}

int mpSetPlayerData(intptr_t handle, const void* buffer, int size) {
    auto* p = reinterpret_cast<Presentation*>(handle);
    if (!p || !buffer || size <= 0)
        return 0;
    std::memcpy(p->data, buffer, size < kPlayerDataSize ? size_t(size) : kPlayerDataSize);
    return 1;
}

void* mpGetActor(intptr_t, uint32_t, int) {
    return nullptr;
}

void mpFree(void* block) {
    std::free(block);
}

} // extern "C"
#pragma GCC visibility pop
