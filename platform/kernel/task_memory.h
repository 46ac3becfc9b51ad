// Task memory: CoTaskMemAlloc and the process's IMalloc (declared in
// platform/win32/memory.h).
//
// Every block carries a small header with its size and a tag, so GetSize
// and DidAlloc answer without a table, and freeing a block twice or a
// foreign pointer is ignored instead of corrupting the heap.
#pragma once

#include "platform/win32/memory.h"
