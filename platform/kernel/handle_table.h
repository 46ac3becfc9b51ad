// One table of live objects per handle kind.
//
// A handle value carries the kind tag, a generation and a slot index, so a
// handle of another kind, a closed handle or a made-up value looks up as null
// instead of reaching freed memory. The player is single-threaded, but the
// storage and string libraries may be entered from several threads, so the
// table is guarded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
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

template <typename T> class HandleTable {
public:
    explicit HandleTable(HandleKind kind) : m_kind(kind) {}

    // Takes ownership; returns the handle value.
    void* add(std::unique_ptr<T> object) {
        std::lock_guard lock(m_mutex);
        uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = uint32_t(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& s = m_slots[index];
        s.object = std::move(object);
        s.generation = (s.generation + 1) & 0xFFFF;
        if (s.generation == 0)
            s.generation = 1;
        return encode(index, s.generation);
    }

    T* get(const void* handle) const {
        std::lock_guard lock(m_mutex);
        const Slot* s = find(handle);
        return s ? s->object.get() : nullptr;
    }

    // Removes and returns the object; null for a bad handle.
    std::unique_ptr<T> remove(const void* handle) {
        std::lock_guard lock(m_mutex);
        Slot* s = const_cast<Slot*>(find(handle));
        if (!s)
            return nullptr;
        std::unique_ptr<T> object = std::move(s->object);
        m_free.push_back(uint32_t(s - m_slots.data()));
        return object;
    }

    // Calls fn(handle, object) for every live object.
    template <typename Fn> void forEach(Fn&& fn) const {
        std::lock_guard lock(m_mutex);
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].object)
                fn(encode(i, m_slots[i].generation), m_slots[i].object.get());
    }

    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_slots.size() - m_free.size();
    }

private:
    struct Slot {
        std::unique_ptr<T> object;
        uint32_t generation = 0;
    };

    // Layout: kind in bits 48..55, generation in bits 32..47, index + 1 below.
    void* encode(uint32_t index, uint32_t generation) const {
        uintptr_t v = (uintptr_t(m_kind) << 48) | (uintptr_t(generation) << 32) | (index + 1u);
        return reinterpret_cast<void*>(v);
    }

    const Slot* find(const void* handle) const {
        uintptr_t v = reinterpret_cast<uintptr_t>(handle);
        if (((v >> 48) & 0xFF) != uintptr_t(m_kind) || (v >> 56) != 0)
            return nullptr;
        uint32_t index = uint32_t(v & 0xFFFFFFFF);
        uint32_t generation = uint32_t((v >> 32) & 0xFFFF);
        if (index == 0 || index > m_slots.size())
            return nullptr;
        const Slot& s = m_slots[index - 1];
        if (!s.object || s.generation != generation)
            return nullptr;
        return &s;
    }

    HandleKind m_kind;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
};

} // namespace platform
