// Scoped guards for what product code takes and must give back on every
// exit: an object selected into a DC, a DC, a block of the memory manager.
//
// They sit over the Win32-style calls and the manager's C entry points,
// which stay as they are; a guard only makes the undo happen at scope
// exit, so a second return cannot forget it.
#pragma once

#include "platform/win32.h"
#include "shell/memory_manager.h"

// A pen, brush, font, bitmap or region made here, deleted on exit. Declared
// before the ScopedSelect that selects it, it outlives the selection.
class ScopedGdiObject {
public:
    explicit ScopedGdiObject(HGDIOBJ object) : m_object(object) {}
    ~ScopedGdiObject() {
        if (m_object)
            DeleteObject(m_object);
    }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;

    HGDIOBJ get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    HGDIOBJ m_object;
};

// Selects an object into a DC; the object it replaced goes back on exit.
// A failed select (or a null DC or object) restores nothing.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object)
        : m_dc(dc), m_old(dc && object ? SelectObject(dc, object) : nullptr) {
        if (m_old == HGDI_ERROR)
            m_old = nullptr;
    }
    ~ScopedSelect() {
        if (m_old)
            SelectObject(m_dc, m_old);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

    bool selected() const { return m_old != nullptr; }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// A memory DC compatible with `like` (null: the screen), deleted on exit.
class ScopedMemoryDC {
public:
    explicit ScopedMemoryDC(HDC like) : m_dc(CreateCompatibleDC(like)) {}
    ~ScopedMemoryDC() {
        if (m_dc)
            DeleteDC(m_dc);
    }
    ScopedMemoryDC(const ScopedMemoryDC&) = delete;
    ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;

    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HDC m_dc;
};

// A window's DC (GetDC), released on exit.
class ScopedWindowDC {
public:
    explicit ScopedWindowDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~ScopedWindowDC() {
        if (m_dc)
            ReleaseDC(m_window, m_dc);
    }
    ScopedWindowDC(const ScopedWindowDC&) = delete;
    ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;

    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

// A block freed on exit with the free that matches its allocation, unless
// release() hands it on.
template <void* (*Free)(void*)> class ScopedBlock {
public:
    explicit ScopedBlock(void* block = nullptr) : m_block(block) {}
    ~ScopedBlock() {
        if (m_block)
            Free(m_block);
    }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;

    template <typename T = void> T* get() const { return static_cast<T*>(m_block); }
    void* release() {
        void* block = m_block;
        m_block = nullptr;
        return block;
    }
    explicit operator bool() const { return m_block != nullptr; }

private:
    void* m_block;
};

using ScopedTempBlock = ScopedBlock<MMFreeTemp>; // MMAllocTemp
using ScopedGlobalBlock = ScopedBlock<MMFree>;   // MMAlloc
using ScopedHeapBlock = ScopedBlock<MMHeapFree>; // MMHeapAlloc
