// Global memory blocks (GlobalAlloc and family; declared in
// platform/win32/memory.h).
//
// A fixed block's handle is its pointer, as on Win32; a moveable block's
// handle is an entry of the global-memory handle table and its data is
// reached through GlobalLock. Every call validates its handle first, so a
// stale or made-up handle is an error result.
#pragma once

#include "platform/win32/memory.h"

namespace platform::global_memory {

// Blocks alive in the process (for tests and leak reports).
size_t liveBlockCount();

} // namespace platform::global_memory
