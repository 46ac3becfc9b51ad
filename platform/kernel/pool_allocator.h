// Pools of small blocks; the calls are declared in platform/win32/memory.h.
//
// Layout. Memory comes from the system in 64 KiB slabs aligned to their
// size; a slab belongs to one pool and is cut into pages of one size (the
// pool's page size, or more for big classes); a page holds blocks of one
// size class. A block finds its slab by masking its address, its page by
// the slab's page shift, and so its pool: nothing is stored in front of a
// block. Blocks too big for a class get a slab (or a mapping) of their own.
//
// Invariants: a page's blocks in [start, bump) are either live or on its
// free list; live counts and byte counts of the pool match its pages; a
// slab is wholly owned by its pool until MemPoolFree or MemPoolShrink gives
// it back, which releases whole slabs, never single blocks.
#pragma once

#include "platform/win32/memory.h"

namespace platform::pool {

constexpr size_t kSlabSize = 64 * 1024;
constexpr size_t kLargestClass = 8192;

// Slabs held in the process-wide cache of released slabs (for tests).
size_t cachedSlabCount();

} // namespace platform::pool
