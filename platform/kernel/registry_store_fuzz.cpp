// Damaged registry files: the reader must stop cleanly, and whatever it
// read must survive a write and a second read unchanged.
#include "platform/kernel/registry_store.h"

#include <cstdlib>

using platform::RegistryRoot;
using platform::RegistryStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string damage;
    auto tree = RegistryStore::parse(RegistryRoot::LocalMachine, text, damage);
    std::string written = RegistryStore::serialise(RegistryRoot::LocalMachine, *tree);
    auto again = RegistryStore::parse(RegistryRoot::LocalMachine, written, damage);
    if (!damage.empty() || RegistryStore::serialise(RegistryRoot::LocalMachine, *again) != written)
        std::abort();
    return 0;
}
