// A page context of the classes over a 200 x 160 memory canvas, one
// logical unit a pixel with y upward, drawn through a graphics port.
#pragma once

#include "objects/classes/classes_test_fixture.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <memory>

namespace classtest {

// Red sits in the low byte, as in a COLORREF. The tests name colours by their index here: 1 red, 2
// green, 3 blue, 4 white, 5 grey, 6 yellow.
inline constexpr uint32_t kCanvasColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                              0xFFFFFF, 0x808080, 0x00FFFF, 0x800080};

class CanvasClassesTest : public ClassesTest {
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 160;
    void SetUp() override {
        ClassesTest::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight);
        m_port = GPCreate(m_heap, dc(), dc(), kCanvasColours, 8, nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        m_view.port = m_port;
        ViewSetDC(&m_view, dc());
        // The mode comes first because GDI ignores the extents in its fixed-scale modes. The
        // negative height and the origin at row 159 turn the page over: logical y 0 lands on row
        // 159 and y 159 on row 0.
        SetMapMode(dc(), MM_ANISOTROPIC);
        SetWindowExtEx(dc(), kWidth, kHeight, nullptr);
        SetViewportExtEx(dc(), kWidth, -kHeight, nullptr);
        SetViewportOrgEx(dc(), 0, kHeight - 1, nullptr);
    }
    void TearDown() override {
        // Objects go while the port and the DC still exist, and the port goes before the canvas
        // whose DC it was given.
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_port);
        m_canvas.reset();
        ClassesTest::TearDown();
    }
    HDC dc() const { return m_canvas->dc(); }
    // Takes logical coordinates and undoes the flip for the canvas, whose rows count from the top.
    COLORREF px(int x, int y) const { return m_canvas->at(x, kHeight - 1 - y); }
    // The bounds are worked out afresh first, because tests change attributes and points after an
    // object is made.
    void paint(GRObject* o) {
        GRObjBounds(&m_ctx, o, &o->bounds);
        GRPaint(&m_ctx, o, 0);
    }
    bool hit(GRObject* o, int x, int y) {
        setMouse(x, y, 1);
        return GRSendMsg(GRM_HITTEST, &m_ctx, o, reinterpret_cast<GRParam>(&m_pick), 0) != 0;
    }

    std::unique_ptr<gditest::Canvas> m_canvas;
    GPPort* m_port = nullptr;
};

} // namespace classtest
