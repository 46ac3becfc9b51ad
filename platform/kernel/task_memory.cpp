// Task memory over the C library heap (see task_memory.h).
#include "platform/kernel/task_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kLiveTag = 0x4B534154'4D454D31ULL; // "TASKMEM1"
constexpr uint64_t kDeadTag = 0x4B534154'44454144ULL;

// 16 bytes, so the caller's data keeps the heap's alignment.
struct Header {
    uint64_t tag;
    uint64_t size;
};
static_assert(sizeof(Header) == 16);

Header* headerOf(void* pv) {
    Header* h = static_cast<Header*>(pv) - 1;
    return h->tag == kLiveTag ? h : nullptr;
}

void* taskAlloc(SIZE_T cb) {
    if (cb > SIZE_T(-1) - sizeof(Header))
        return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + cb));
    if (!h)
        return nullptr;
    h->tag = kLiveTag;
    h->size = cb;
    return h + 1;
}

void taskFree(void* pv) {
    if (!pv)
        return;
    if (Header* h = headerOf(pv)) {
        h->tag = kDeadTag;
        std::free(h);
    }
}

void* taskRealloc(void* pv, SIZE_T cb) {
    if (!pv)
        return taskAlloc(cb);
    Header* h = headerOf(pv);
    if (!h)
        return nullptr;
    if (cb == 0) {
        taskFree(pv);
        return nullptr;
    }
    if (cb > SIZE_T(-1) - sizeof(Header))
        return nullptr;
    auto* fresh = static_cast<Header*>(std::realloc(h, sizeof(Header) + cb));
    if (!fresh)
        return nullptr; // the old block stays valid
    fresh->size = cb;
    return fresh + 1;
}

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppv = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The one allocator lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T cb) override { return taskAlloc(cb); }
    void* Realloc(void* pv, SIZE_T cb) override { return taskRealloc(pv, cb); }
    void Free(void* pv) override { taskFree(pv); }
    SIZE_T GetSize(void* pv) override {
        Header* h = pv ? headerOf(pv) : nullptr;
        return h ? SIZE_T(h->size) : SIZE_T(-1);
    }
    int DidAlloc(void* pv) override {
        if (!pv)
            return -1;
        return headerOf(pv) ? 1 : 0;
    }
    void HeapMinimize() override {}
};

TaskAllocator g_taskAllocator;

} // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return taskAlloc(cb);
}
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    return taskRealloc(pv, cb);
}
void CoTaskMemFree(LPVOID pv) {
    taskFree(pv);
}

HRESULT CoGetMalloc(DWORD memContext, IMalloc** malloc) {
    if (!malloc)
        return E_POINTER;
    *malloc = nullptr;
    if (memContext != MEMCTX_TASK)
        return E_INVALIDARG;
    *malloc = &g_taskAllocator;
    return S_OK;
}
