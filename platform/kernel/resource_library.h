// Resource lookup in resource libraries (calls declared in
// platform/win32/resources.h).
//
// A module's resources are found through the directory symbol it exports
// (GetProcAddress on the module). An HRSRC is an entry of the resource
// handle table naming the module and the directory entry; it is checked
// against the module's directory on every use, so a handle of a library
// since unloaded is an error result, not a read of unmapped memory.
#pragma once

#include "platform/win32/resources.h"

#include <optional>
#include <string_view>

namespace platform::resources {

// String `index` (0..15) of an RT_STRING block, as UTF-16 units; nullopt
// when the block is too short for it. An empty string is a valid result.
std::optional<std::u16string_view> stringFromBlock(std::span<const BYTE> block, unsigned index);

// False when the directory's header or any entry is unusable.
bool directoryIsSound(const PgtResourceDirectory* directory);

} // namespace platform::resources
