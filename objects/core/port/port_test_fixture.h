// A graphics port over a memory DC for the port's tests: a fresh heap, a
// small colour table and a white canvas, with helpers to count the GDI
// objects a call leaves behind.
#pragma once

#include "objects/core/port/graphics_port.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/gdi/gdi_object.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <memory>

// Colour-table entries of the fixture, by index.
inline constexpr uint32_t kTestColours[] = {
    0x000000, // 0 black
    0x0000FF, // 1 red
    0x00FF00, // 2 green
    0xFF0000, // 3 blue
    0xFFFFFF, // 4 white
    0x808080, // 5 grey
    0x00FFFF, // 6 yellow
    0x123456, // 7
};
inline constexpr int16_t kTestColourCount = 8;

inline size_t gdiObjectCount() {
    return platform::gdi::objectTable().size();
}

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        m_heap = MMHeapCreate("PortTest", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_canvas = std::make_unique<gditest::Canvas>(m_width, m_height);
        m_port =
            GPCreate(m_heap, dc(), dc(), kTestColours, kTestColourCount, nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        ASSERT_NE(m_port->cache, nullptr);
    }
    void TearDown() override {
        GPDestroy(m_port);
        m_canvas.reset();
        MMHeapDestroy(m_heap);
    }

    HDC dc() const { return m_canvas->dc(); }
    gditest::Canvas& canvas() { return *m_canvas; }
    COLORREF at(int x, int y) const { return m_canvas->at(x, y); }
    bool painted(int x, int y) const { return m_canvas->at(x, y) != RGB(255, 255, 255); }

    int m_width = 128;
    int m_height = 128;
    MMHeap m_heap = nullptr;
    std::unique_ptr<gditest::Canvas> m_canvas;
    GPPort* m_port = nullptr;
};
