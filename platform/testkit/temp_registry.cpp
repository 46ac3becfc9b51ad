#include "platform/testkit/temp_registry.h"

#include "platform/kernel/profile_store.h"
#include "platform/kernel/registry_store.h"

#include <cstdlib>

namespace testkit {

TempRegistry::TempRegistry() {
    if (const char* old = std::getenv("PGT_CONFIG_DIR"))
        m_previous = old;
    // Pending changes go to the old directory before it is switched.
    platform::RegistryStore::resetAll();
    platform::ProfileStore::resetAll();
    setenv("PGT_CONFIG_DIR", m_dir.str().c_str(), 1);
}

TempRegistry::~TempRegistry() {
    platform::RegistryStore::resetAll();
    platform::ProfileStore::resetAll();
    if (m_previous)
        setenv("PGT_CONFIG_DIR", m_previous->c_str(), 1);
    else
        unsetenv("PGT_CONFIG_DIR");
}

void TempRegistry::reload() {
    platform::RegistryStore::resetAll();
    platform::ProfileStore::resetAll();
}

} // namespace testkit
