// Named heaps of the player. Every block comes from a pool of the heap
// table; a failed allocation falls back to the global heap after giving up
// a 32 KB reserve block, and failures post code 9718 to the error queue.
#pragma once

#include "platform/win32.h"

struct MMHeap__;
using MMHeap = MMHeap__*;

// Creation flags: bit 0 clear marks a default heap.
inline constexpr DWORD MM_HEAP_NOT_DEFAULT = 0x1;
inline constexpr WORD MM_ERR_NO_MEMORY = 9718;
inline constexpr WORD MM_ERR_LOW_MEMORY = 9726;
inline constexpr size_t MM_RESERVE_SIZE = 32768;
inline constexpr int MM_NAME_MAX = 31;

int MMInit(const char* unused);
MMHeap MMHeapCreate(const char* name, DWORD sizeHint, DWORD pageSize, DWORD flags);
int MMHeapDestroy(MMHeap heap);
void* MMHeapAlloc(MMHeap heap, size_t size, int zero);
void* MMAlloc(size_t size, int zero);
void* MMAllocTemp(size_t size, int zero);
void* MMReAlloc(void* block, size_t size, int zero);
void* MMHeapFree(void* block);
void* MMFree(void* block);
void* MMFreeTemp(void* block);
int MMOnFumes();
int MMIsOnFumes();
int MMIsReady();
int MMTerminate();
int MMShowStats();

// Introspection for the shell's own diagnostics and tests.
MMHeap MMGlobalHeap();
WORD MMHeapSlotCount();
WORD MMHeapUsedCount();
// The slot index of a heap, -1 when it is not in the table.
int MMHeapSlotOf(MMHeap heap);
// The stored name of a heap, null when it is not in the table.
const char* MMHeapName(MMHeap heap);
int MMHasReserve();

// The script-host memory service, as "VASServiceInit"("MEM ") hands it
// out: a table of operations in the order the manager uses them.
struct MMScriptService {
    int (*initialise)(int mode, int a, int b, int c, int d);
    void* (*createPool)(const char* name, int flags);
    void* (*allocate)(void* pool, size_t size, int flags);
    void* (*reallocate)(void* block, size_t size, int flags);
    void (*free)(void* block);
    void (*destroyPool)(void* pool);
    size_t (*poolSize)(void* pool, int what, int a, int b);
};
using MMServiceInitProc = MMScriptService* (*)(DWORD fourCC);
