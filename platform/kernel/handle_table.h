// One table of live objects per handle kind.
//
// A handle value carries the kind tag, a generation and a slot index, so a
// handle of another kind, a closed handle or a made-up value looks up as null
// instead of reaching freed memory. The player is single-threaded, but the
// storage and string libraries may be entered from several threads: adding
// and removing take a lock, looking up takes none (it is on every drawing
// call). The lock is a spin: adding and removing are a few stores, and a
// mutex cost more than the rest of making a pen.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

enum class HandleKind : uint8_t {
    File = 1,
    FindFile,
    Module,
    RegistryKey,
    GlobalMemory,
    SharedMemory,
    Resource,
    DeviceContext,
    GdiObject,
    Window,
    Menu,
    Hook,
    Cursor,
    Timer,
    Other,
    FileMapping,
};

// Yields while another thread holds it: a forEach callback may take long.
class SpinLock {
public:
    void lock() {
        while (m_held.exchange(true, std::memory_order_acquire))
            while (m_held.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

template <typename T> class HandleTable {
public:
    explicit constexpr HandleTable(HandleKind kind) : m_kind(kind) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    ~HandleTable() {
        for (uint32_t i = 0; i < m_count; ++i) {
            // Cleared first: an object whose destructor looks up handles
            // of this table finds itself gone.
            T* object = slotAt(i)->object.exchange(nullptr, std::memory_order_relaxed);
            delete object;
        }
        for (auto& segment : m_segments)
            delete[] segment.load(std::memory_order_relaxed);
    }

    // Takes ownership; returns the handle value.
    void* add(std::unique_ptr<T> object) {
        std::lock_guard lock(m_lock);
        uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = m_count;
            growTo(index);
            ++m_count;
        }
        Slot& s = *slotAt(index);
        uint32_t generation = (s.generation.load(std::memory_order_relaxed) + 1) & 0xFFFF;
        if (generation == 0)
            generation = 1;
        // The generation goes first: a reader holding the slot's previous
        // handle that sees the new object also sees the new generation.
        s.generation.store(generation, std::memory_order_relaxed);
        s.object.store(object.release(), std::memory_order_release);
        return encode(index, generation);
    }

    // Takes no lock: slots never move, and a reader checks the generation
    // on both sides of reading the object, so a slot freed and reused by
    // another thread meanwhile answers null rather than its new object.
    // The kind and the zero top byte are one compare; a zero generation
    // needs no test of its own, as no slot holds an object under it.
    T* get(const void* handle) const {
        const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
        const uint32_t stored = uint32_t(v);
        if ((v >> 48) != uintptr_t(m_kind) || stored == 0)
            return nullptr;
        const uint32_t index = stored - 1, generation = uint32_t(v >> 32) & 0xFFFF;
        const Slot* s = slotAt(index);
        if (!s || s->generation.load(std::memory_order_acquire) != generation)
            return nullptr;
        T* object = s->object.load(std::memory_order_acquire);
        if (!object || s->generation.load(std::memory_order_relaxed) != generation)
            return nullptr;
        return object;
    }

    // Removes and returns the object; null for a bad handle.
    std::unique_ptr<T> remove(const void* handle) {
        std::lock_guard lock(m_lock);
        uint32_t index, generation;
        if (!decode(handle, index, generation) || index >= m_count)
            return nullptr;
        Slot& s = *slotAt(index);
        if (s.generation.load(std::memory_order_relaxed) != generation)
            return nullptr;
        T* object = s.object.exchange(nullptr, std::memory_order_relaxed);
        if (!object)
            return nullptr;
        m_free.push_back(index);
        return std::unique_ptr<T>(object);
    }

    // Calls fn(handle, object) for every live object.
    template <typename Fn> void forEach(Fn&& fn) const {
        std::lock_guard lock(m_lock);
        for (uint32_t i = 0; i < m_count; ++i) {
            const Slot& s = *slotAt(i);
            if (T* object = s.object.load(std::memory_order_relaxed))
                fn(encode(i, s.generation.load(std::memory_order_relaxed)), object);
        }
    }

    size_t size() const {
        std::lock_guard lock(m_lock);
        return m_count - m_free.size();
    }

private:
    struct Slot {
        std::atomic<T*> object{nullptr};
        std::atomic<uint32_t> generation{0};
    };

    // Slots live in segments that are never moved or freed while the table
    // lives: segment 0 holds indexes 0..63, segment k >= 1 the 64 << (k - 1)
    // indexes from 64 << (k - 1). 27 segments reach every 32-bit index.
    static constexpr int kFirstBits = 6;
    static constexpr int kSegments = 33 - kFirstBits;

    static int segmentOf(uint32_t index) {
        return index < (1u << kFirstBits) ? 0 : std::bit_width(index) - kFirstBits;
    }
    static uint32_t segmentStart(int k) { return k == 0 ? 0 : 1u << (k - 1 + kFirstBits); }
    static size_t segmentSize(int k) { return k == 0 ? size_t(1) << kFirstBits : segmentStart(k); }

    const Slot* slotAt(uint32_t index) const {
        int k = segmentOf(index);
        const Slot* segment = m_segments[k].load(std::memory_order_acquire);
        return segment ? segment + (index - segmentStart(k)) : nullptr;
    }
    Slot* slotAt(uint32_t index) { return const_cast<Slot*>(std::as_const(*this).slotAt(index)); }

    // Under the lock: makes sure the segment holding `index` exists.
    void growTo(uint32_t index) {
        int k = segmentOf(index);
        if (!m_segments[k].load(std::memory_order_relaxed))
            m_segments[k].store(new Slot[segmentSize(k)], std::memory_order_release);
    }

    // Layout: kind in bits 48..55, generation in bits 32..47, index + 1 below.
    void* encode(uint32_t index, uint32_t generation) const {
        uintptr_t v = (uintptr_t(m_kind) << 48) | (uintptr_t(generation) << 32) | (index + 1u);
        return reinterpret_cast<void*>(v);
    }

    bool decode(const void* handle, uint32_t& index, uint32_t& generation) const {
        uintptr_t v = reinterpret_cast<uintptr_t>(handle);
        if (((v >> 48) & 0xFF) != uintptr_t(m_kind) || (v >> 56) != 0)
            return false;
        uint32_t stored = uint32_t(v & 0xFFFFFFFF);
        generation = uint32_t((v >> 32) & 0xFFFF);
        if (stored == 0 || generation == 0)
            return false;
        index = stored - 1;
        return true;
    }

    HandleKind m_kind;
    mutable SpinLock m_lock;
    std::atomic<Slot*> m_segments[kSegments] = {};
    uint32_t m_count = 0; // slots ever used; under the lock
    std::vector<uint32_t> m_free;
};

} // namespace platform
