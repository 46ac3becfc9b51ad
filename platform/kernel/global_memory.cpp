// Global memory blocks over the C library heap (see global_memory.h).
//
// All blocks are kept in two maps under one mutex: moveable blocks in the
// handle table, fixed blocks by their pointer. Callers of the player hold
// moveable blocks locked for long spans (the heap table, picture bits), so
// data of a locked block never moves on its own; only GlobalReAlloc moves
// it, and the caller locks again for the new pointer.
#include "platform/kernel/global_memory.h"

#include "platform/kernel/handle_table.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform::global_memory {
namespace {

struct Block {
    void* data = nullptr; // null once discarded (moveable blocks of size 0)
    size_t size = 0;
    UINT flags = 0;
    uint32_t locks = 0;
};

struct State {
    std::recursive_mutex mutex;
    HandleTable<Block> moveable{HandleKind::GlobalMemory};
    std::unordered_map<const void*, std::unique_ptr<Block>> fixed;
    std::unordered_map<const void*, HGLOBAL> moveableByData;
};

State& state() {
    static State* s = new State; // blocks may be freed by static destructors
    return *s;
}

constexpr UINT kKeptFlags = GMEM_DISCARDABLE | GMEM_DDESHARE | GMEM_MOVEABLE;

void* allocData(size_t bytes, bool zero) {
    size_t n = bytes ? bytes : 1;
    return zero ? std::calloc(1, n) : std::malloc(n);
}

// Resizes `b` to `bytes`, zero-filling growth when asked. False leaves it be.
bool resizeData(Block& b, size_t bytes, bool zero) {
    void* data = std::realloc(b.data, bytes ? bytes : 1);
    if (!data)
        return false;
    if (zero && bytes > b.size)
        std::memset(static_cast<char*>(data) + b.size, 0, bytes - b.size);
    b.data = data;
    b.size = bytes;
    return true;
}

struct Found {
    Block* block = nullptr;
    bool fixed = false;
};

Found find(State& s, HGLOBAL memory) {
    if (!memory)
        return {};
    if (Block* b = s.moveable.get(memory))
        return {b, false};
    auto it = s.fixed.find(memory);
    if (it != s.fixed.end())
        return {it->second.get(), true};
    return {};
}

} // namespace

size_t liveBlockCount() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.moveable.size() + s.fixed.size();
}

} // namespace platform::global_memory

using namespace platform::global_memory;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    State& s = state();
    bool zero = flags & GMEM_ZEROINIT;
    auto block = std::make_unique<Block>();
    block->flags = flags & kKeptFlags;
    block->size = bytes;
    // A moveable block of size 0 starts discarded, as on Win32.
    if (bytes || !(flags & GMEM_MOVEABLE)) {
        block->data = allocData(bytes, zero);
        if (!block->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    std::lock_guard lock(s.mutex);
    void* data = block->data;
    if (!(flags & GMEM_MOVEABLE)) {
        s.fixed.emplace(data, std::move(block));
        return data;
    }
    HGLOBAL handle = s.moveable.add(std::move(block));
    if (data)
        s.moveableByData.emplace(data, handle);
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Found f = find(s, memory);
    if (!f.block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (f.fixed)
        return f.block->data;
    if (!f.block->data) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    ++f.block->locks;
    return f.block->data;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Found f = find(s, memory);
    if (!f.block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (f.fixed)
        return TRUE;
    if (f.block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--f.block->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Found f = find(s, memory);
    if (!f.block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block& b = *f.block;
    bool zero = flags & GMEM_ZEROINIT;
    if (flags & GMEM_MODIFY) {
        b.flags = (b.flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        if (!f.fixed || !(flags & GMEM_MOVEABLE))
            return memory;
        // A fixed block becomes moveable: same data, a table handle.
        auto node = s.fixed.extract(memory);
        node.mapped()->flags |= GMEM_MOVEABLE;
        HGLOBAL handle = s.moveable.add(std::move(node.mapped()));
        s.moveableByData.emplace(b.data, handle);
        return handle;
    }
    if (f.fixed) {
        if (bytes <= b.size) {
            b.size = bytes; // shrinks in place; the tail stays allocated
            return memory;
        }
        if (!(flags & GMEM_MOVEABLE)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto node = s.fixed.extract(memory);
        if (!resizeData(b, bytes, zero)) {
            s.fixed.insert(std::move(node));
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        node.key() = b.data;
        s.fixed.insert(std::move(node));
        return b.data;
    }
    if (b.data)
        s.moveableByData.erase(b.data);
    if (bytes == 0 && b.locks == 0) {
        std::free(b.data); // discarded: the handle stays valid
        b.data = nullptr;
        b.size = 0;
        return memory;
    }
    bool ok = b.data ? resizeData(b, bytes, zero) : (b.data = allocData(bytes, zero)) != nullptr;
    if (ok && !b.size)
        b.size = bytes;
    if (b.data)
        s.moveableByData.emplace(b.data, memory);
    if (!ok) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return memory;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (std::unique_ptr<Block> b = s.moveable.remove(memory)) {
        if (b->data)
            s.moveableByData.erase(b->data);
        std::free(b->data);
        return nullptr;
    }
    auto it = memory ? s.fixed.find(memory) : s.fixed.end();
    if (it == s.fixed.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    std::free(it->second->data);
    s.fixed.erase(it);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Found f = find(s, memory);
    if (!f.block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return f.block->data ? f.block->size : 0;
}

UINT GlobalFlags(HGLOBAL memory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Found f = find(s, memory);
    if (!f.block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    const Block& b = *f.block;
    UINT result = (b.locks > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : b.locks) |
                  (b.flags & (GMEM_DISCARDABLE | GMEM_DDESHARE));
    if (!f.fixed && !b.data)
        result |= GMEM_DISCARDED;
    return result;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (pointer) {
        if (s.fixed.count(pointer))
            return const_cast<LPVOID>(pointer);
        auto it = s.moveableByData.find(pointer);
        if (it != s.moveableByData.end())
            return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}
