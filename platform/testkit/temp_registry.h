// A private registry and profile set for one test: points PGT_CONFIG_DIR at
// a fresh temporary directory and makes the stores forget what they cached,
// and puts everything back when it goes away.
#pragma once

#include "platform/testkit/temp_dir.h"

#include <optional>
#include <string>

namespace testkit {

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // The configuration directory: machine.reg, user.reg and the .ini files.
    const std::filesystem::path& path() const { return m_dir.path(); }
    // Drops cached state so the next call reads the files again.
    static void reload();

private:
    TempDir m_dir;
    std::optional<std::string> m_previous;
};

} // namespace testkit
