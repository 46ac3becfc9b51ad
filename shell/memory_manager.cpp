// The memory manager: named heaps kept in one heap table.
//
// The table is one block of moveable, zero-filled global memory, locked for
// its whole life, that grows by exactly one slot when a heap is created
// while every slot holds a pool; a destroyed heap frees its slot for the
// next creation. Each heap is a pool of the platform's pool allocator (kit
// mode) or of the script-host memory service (debug flag 0x10).
//
// Invariants: used count <= slot count; a slot is free exactly when its
// pool is null; the reserve block, when it exists, is a 32 KB block of the
// global heap that the first failed allocation gives up.
#include "shell/memory_manager.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/string_utils.h"

#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

namespace {

// One heap table slot, in the order of its fields.
#pragma pack(push, 1)
struct HeapSlot {
    uint32_t reserved0;
    uint16_t isDefault;
    uint32_t flags;
    uint32_t reserved1;
    uint8_t reserved2[4];
    char name[MM_NAME_MAX + 1];
    uint8_t reserved3[14];
    MMHeap pool;
};
#pragma pack(pop)

struct State {
    WORD used = 0;
    WORD slots = 0;
    HGLOBAL tableMemory = nullptr;
    HeapSlot* table = nullptr;
    int ready = 0;
    int kitMode = 1;
    MMScriptService* service = nullptr;
    HMODULE serviceLibrary = nullptr;
    MMHeap globalHeap = nullptr;
    MMHeap secondHeap = nullptr;
    void* reserve = nullptr;
    int lowMemory = 0;
};
State g;

MEM_POOL poolOf(MMHeap heap) {
    return reinterpret_cast<MEM_POOL>(heap);
}

int managerBox(const char* text, WORD code) {
    char message[300];
    snprintf(message, sizeof message, "MManager Error in %s", text);
    DbgShowBox(GetFocus(), message, "Memory Manager Error", MB_OK);
    return code;
}

MEM_BOOL outOfMemoryHandler(MEM_ERROR_INFO* info) {
    if (info != nullptr && info->errorCode == MEM_OUT_OF_MEMORY) {
        DbgTrace("Out of memory callback");
        ErrPost(0, MM_ERR_NO_MEMORY);
    }
    return 0;
}

bool loadService() {
    g.serviceLibrary = LoadLibraryA("vrscript.dll");
    UtilMaskFPExceptions();
    if (g.serviceLibrary == nullptr) {
        managerBox("load of VarloScript DLL (vrscript.dll)", 0);
        return false;
    }
    auto init = reinterpret_cast<MMServiceInitProc>(
        reinterpret_cast<void*>(GetProcAddress(g.serviceLibrary, "VASServiceInit")));
    const char* failure = nullptr;
    if (init == nullptr) {
        failure = "VarloScript load (bad/corrupt vrscript.dll)";
    } else {
        const DWORD memCode = DWORD('M') | DWORD('E') << 8 | DWORD('M') << 16 | DWORD(' ') << 24;
        g.service = init(memCode);
        if (g.service == nullptr)
            failure = "VarloScript MM DLL initialization";
    }
    if (failure != nullptr) {
        managerBox(failure, 0);
        FreeLibrary(g.serviceLibrary);
        g.serviceLibrary = nullptr;
        g.service = nullptr;
        return false;
    }
    int mode = (DbgGetFlags() & DBG_SCRIPT_MEMORY_MODE3) ? 3 : 2;
    g.service->initialise(mode, 256, 8, 0x8000, 0x8000);
    return true;
}

void* tryHeap(MMHeap heap, size_t size, int zero) {
    if (heap == nullptr)
        return nullptr;
    if (g.kitMode)
        return MemAllocPtr(poolOf(heap), size == 0 ? 2 : size, zero ? MEM_ZEROINIT : 0);
    if (g.service == nullptr)
        return nullptr;
    return g.service->allocate(heap, size, zero ? 1024 : 0);
}

HeapSlot* slotOf(MMHeap heap) {
    if (heap == nullptr || g.table == nullptr)
        return nullptr;
    for (WORD i = 0; i < g.slots; ++i)
        if (g.table[i].pool == heap)
            return &g.table[i];
    return nullptr;
}

MMHeap createFailed() {
    DbgTrace("[DB] OnFumes - memory is low!!!\r\n");
    g.lowMemory = 1;
    managerBox("MMHeapCreate", MM_ERR_NO_MEMORY);
    return nullptr;
}

} // namespace

int MMInit(const char*) {
    g.kitMode = (DbgGetFlags() & DBG_SCRIPT_MEMORY) ? 0 : 1;
    if (g.kitMode) {
        MemRegisterTask();
        MemSetErrorHandler(outOfMemoryHandler);
    } else if (!loadService()) {
        return 1;
    }
    g.tableMemory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(HeapSlot));
    g.table = g.tableMemory ? static_cast<HeapSlot*>(GlobalLock(g.tableMemory)) : nullptr;
    if (g.table == nullptr) {
        if (g.tableMemory)
            GlobalFree(g.tableMemory);
        g.tableMemory = nullptr;
        return 1;
    }
    g.slots = 1;
    g.used = 0;
    g.globalHeap = MMHeapCreate("GlobalHeap", 0x8000, 0x8000, 0);
    if (g.globalHeap == nullptr) {
        // Everything allocates from the global heap: without it start-up
        // must end here, not run on with a null heap.
        GlobalUnlock(g.tableMemory);
        GlobalFree(g.tableMemory);
        g.tableMemory = nullptr;
        g.table = nullptr;
        g.slots = 0;
        if (g.kitMode)
            MemUnregisterTask();
        return 1;
    }
    g.secondHeap = g.globalHeap;
    g.ready = 1;
    return 0;
}

MMHeap MMHeapCreate(const char* name, DWORD, DWORD pageSize, DWORD flags) {
    if (!g.kitMode && g.service == nullptr)
        return nullptr;
    if (g.table == nullptr)
        return createFailed();
    HeapSlot* slot = nullptr;
    if (g.used == g.slots) {
        GlobalUnlock(g.tableMemory);
        HGLOBAL grown = GlobalReAlloc(g.tableMemory, sizeof(HeapSlot) * (g.slots + 1u),
                                      GMEM_MOVEABLE | GMEM_ZEROINIT);
        // A failed growth keeps the old table usable.
        if (grown != nullptr)
            g.tableMemory = grown;
        g.table = static_cast<HeapSlot*>(GlobalLock(g.tableMemory));
        if (grown == nullptr || g.table == nullptr)
            return createFailed();
        ++g.slots;
        slot = &g.table[g.slots - 1];
        memset(slot, 0, sizeof *slot);
    } else {
        for (WORD i = 0; i < g.slots && slot == nullptr; ++i)
            if (g.table[i].pool == nullptr)
                slot = &g.table[i];
    }
    if (slot == nullptr)
        return createFailed();
    MMHeap pool = nullptr;
    if (g.kitMode) {
        MEM_POOL p = MemPoolInit(MEM_POOL_DEFAULT);
        if (p != nullptr)
            MemPoolSetPageSize(p, pageSize);
        pool = reinterpret_cast<MMHeap>(p);
    } else {
        pool = static_cast<MMHeap>(g.service->createPool(name, 0));
    }
    if (pool == nullptr)
        return createFailed();
    slot->reserved0 = 0;
    slot->isDefault = (flags & MM_HEAP_NOT_DEFAULT) ? 0 : 1;
    slot->flags = flags & 0xFFFF;
    slot->reserved1 = 0;
    StrCopyN(slot->name, name ? name : "", MM_NAME_MAX);
    memset(slot->reserved3, 0, sizeof slot->reserved3);
    slot->pool = pool;
    ++g.used;
    return pool;
}

int MMHeapDestroy(MMHeap heap) {
    HeapSlot* slot = slotOf(heap);
    if (slot == nullptr)
        return 1;
    slot->pool = nullptr;
    slot->isDefault = 0;
    slot->reserved1 = 0;
    --g.used;
    if (g.reserve != nullptr && heap == g.globalHeap)
        g.reserve = nullptr; // it went with its pool
    if (g.kitMode)
        MemPoolFree(poolOf(heap));
    else if (g.service)
        g.service->destroyPool(heap);
    if (heap == g.globalHeap)
        g.globalHeap = g.secondHeap = nullptr;
    return 0;
}

void* MMHeapAlloc(MMHeap heap, size_t size, int zero) {
    if (void* block = tryHeap(heap, size, zero))
        return block;
    DbgTrace("[DB] HeapSBlkAlloc failed!!!");
    g.lowMemory = 1;
    if (g.reserve != nullptr) {
        DbgTrace("[DB] using reserve tank");
        void* reserve = g.reserve;
        g.reserve = nullptr;
        MMFree(reserve);
    }
    if (void* block = tryHeap(g.globalHeap, size, zero))
        return block;
    ErrPost(0, MM_ERR_NO_MEMORY);
    return nullptr;
}

void* MMAlloc(size_t size, int zero) {
    return MMHeapAlloc(g.globalHeap, size, zero);
}

void* MMAllocTemp(size_t size, int zero) {
    return MMHeapAlloc(g.secondHeap, size, zero);
}

void* MMReAlloc(void* block, size_t size, int zero) {
    if (g.kitMode)
        return MemReAllocPtr(block, size, zero ? MEM_ZEROINIT : 0);
    if (g.service == nullptr)
        return nullptr;
    return g.service->reallocate(block, size, zero ? 1024 : 0);
}

void* MMHeapFree(void* block) {
    if (block == nullptr)
        return nullptr;
    if (g.kitMode)
        MemFreePtr(block);
    else if (g.service)
        g.service->free(block);
    return nullptr;
}

void* MMFree(void* block) {
    return MMHeapFree(block);
}

void* MMFreeTemp(void* block) {
    return MMHeapFree(block);
}

int MMOnFumes() {
    if (g.reserve == nullptr) {
        g.reserve = MMHeapAlloc(g.globalHeap, MM_RESERVE_SIZE, 1);
        if (g.reserve == nullptr) {
            g.lowMemory = 1;
            return 1;
        }
    }
    g.lowMemory = 0;
    HGLOBAL probe = GlobalAlloc(GMEM_MOVEABLE, 0x20000);
    if (probe == nullptr) {
        DbgTrace("[DB] OnFumes (GlobalAlloc method)!!!");
        ErrPost(0, MM_ERR_LOW_MEMORY);
        g.lowMemory = 1;
    } else {
        GlobalFree(probe);
    }
    return g.lowMemory;
}

int MMIsOnFumes() {
    return g.lowMemory;
}

int MMIsReady() {
    return g.ready;
}

int MMTerminate() {
    if (g.ready) {
        for (WORD i = 0; i < g.slots; ++i)
            if (g.table[i].pool != nullptr)
                MMHeapDestroy(g.table[i].pool);
        GlobalUnlock(g.tableMemory);
        GlobalFree(g.tableMemory);
        g.tableMemory = nullptr;
        g.table = nullptr;
        g.used = g.slots = 0;
        g.ready = 0;
        g.reserve = nullptr;
        g.globalHeap = g.secondHeap = nullptr;
        if (g.kitMode)
            MemUnregisterTask();
    }
    return 0;
}

int MMShowStats() {
    size_t total = 0;
    for (WORD i = 0; i < g.slots && g.table; ++i) {
        MMHeap pool = g.table[i].pool;
        if (pool == nullptr)
            continue;
        size_t size = g.kitMode ? MemPoolSize(poolOf(pool))
                                : (g.service ? g.service->poolSize(pool, 2, 0, 0) : 0);
        DbgTrace("[DB] Heap: %s size: %d", g.table[i].name, int(size));
        total += size;
    }
    struct sysinfo info {};
    sysinfo(&info);
    auto kb = [&](unsigned long v) { return int((uint64_t(v) * info.mem_unit) / 1024); };
    int totalPhys = kb(info.totalram), availPhys = kb(info.freeram);
    int totalPage = kb(info.totalswap), availPage = kb(info.freeswap);
    int load = info.totalram ? int(100 - (uint64_t(info.freeram) * 100) / info.totalram) : 0;
    char text[700];
    snprintf(text, sizeof text,
             "Memory load (0 - 100):\t%d\nData heaps total:\t%dK (%s)\n\n"
             "TotalPhys:\t%dK \tAvailPhys:\t%dK\nTotalPageFile:\t%dK \tAvailPageFile:\t%dK\n\n"
             "Total used (Phys + PageFile):\t%dK\nTotal virtual reserved:\t%dK\n\n"
             "(Complete heap stats output to debug window)\n",
             load, int(total / 1024), g.kitMode ? "Pool allocator" : "VarloScript MM", totalPhys,
             availPhys, totalPage, availPage, totalPhys + totalPage - availPhys - availPage, 0);
    return DbgShowBox(nullptr, text, "Win32 MMStats", MB_OK);
}

MMHeap MMGlobalHeap() {
    return g.globalHeap;
}

WORD MMHeapSlotCount() {
    return g.slots;
}

WORD MMHeapUsedCount() {
    return g.used;
}

int MMHeapSlotOf(MMHeap heap) {
    HeapSlot* slot = slotOf(heap);
    return slot ? int(slot - g.table) : -1;
}

const char* MMHeapName(MMHeap heap) {
    HeapSlot* slot = slotOf(heap);
    return slot ? slot->name : nullptr;
}

int MMHasReserve() {
    return g.reserve != nullptr;
}
