// Damaged profiles: the reader must stop cleanly, and whatever it read must
// survive a write and a second read unchanged.
#include "platform/kernel/profile_store.h"

#include <cstdlib>

using platform::ProfileStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string damage;
    auto sections = ProfileStore::parse(text, damage);
    std::string written = ProfileStore::serialise(sections);
    auto again = ProfileStore::parse(written, damage);
    if (!damage.empty() || ProfileStore::serialise(again) != written)
        std::abort();
    return 0;
}
