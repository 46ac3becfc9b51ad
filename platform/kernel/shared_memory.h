// Named shared memory with the OS/2 calls (declared in
// platform/win32/memory.h), over POSIX shared memory objects.
//
// A region is one shared memory object: a header page (magic, state, size,
// the access it was created with, the address of its first mapping) and
// the data pages. Every mapping holds a shared flock on its own descriptor
// of the object, the creator's taken before it writes the header; freeing
// a mapping tries for an exclusive lock, and whoever gets it is the last
// user and unlinks the object. The system drops the locks of a process that
// dies; a region nobody holds a lock on is removed by the next process that
// meets it (each process sweeps its user's orphans once, at its first use),
// and a process that exits normally lets go of the regions it still maps.
// Objects are named per user, created with mode 0600, and one that another
// user owns or that others may write is never attached.
// Later attaches try the first mapping's address, so pointers stored
// inside a region usually stay valid in every process; callers that cannot
// rely on that store offsets.
//
// Mappings are never executable. A child made by fork inherits the
// parent's mappings but not their counts: it attaches for itself.
#pragma once

#include "platform/win32/memory.h"

#include <string>

namespace platform::shared_memory {

// The POSIX object name for an OS/2 name, empty when the name is invalid.
std::string objectName(const char* os2Name);

} // namespace platform::shared_memory
