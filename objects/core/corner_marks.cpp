// Corner brackets: the selection marks of handle style 3, drawn in XOR so
// that drawing them again removes them.
#include "objects/core/view_drawing.h"

#include "objects/core/view_basics.h"
#include "objects/core/view_device.h"

#include <cstdlib>

namespace {

int sign(int64_t v) {
    return v < 0 ? -1 : 1;
}

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

} // namespace

void TrkCornerMarks(GRContext* context, const GRRect* rect) {
    ViewContext* view = context ? context->view : nullptr;
    HDC dc = ViewGetDC(view);
    if (dc == nullptr || rect == nullptr)
        return;
    const GRPoint h = view->handleLogSize;
    const int32_t pen = std::abs(h.x) / 4;
    // Outside the rectangle by a quarter handle and a pixel, so the marks
    // stay clear of the object's own outline.
    const int64_t gx = std::abs(h.x) / 4 + ViewDevToLogDist(view, 1);
    const int64_t gy = std::abs(h.y) / 4 + ViewDevToLogDistY(view, 1);
    const int sx = sign(int64_t{rect->right} - rect->left);
    const int sy = sign(int64_t{rect->top} - rect->bottom);
    const int32_t left = clamp32(rect->left - sx * gx), right = clamp32(rect->right + sx * gx);
    const int32_t bottom = clamp32(rect->bottom - sy * gy), top = clamp32(rect->top + sy * gy);
    const int64_t halfX = std::abs(h.x) / 2, halfY = std::abs(h.y) / 2;

    HPEN marks = CreatePen(PS_SOLID, pen, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, marks);
    int rop = SetROP2(dc, R2_NOTXORPEN);
    struct Corner {
        int32_t x, y;
        int dx, dy; // toward the rectangle's inside
    } corners[] = {
        {left, bottom, sx, sy},
        {right, bottom, -sx, sy},
        {right, top, -sx, -sy},
        {left, top, sx, -sy},
    };
    for (const Corner& c : corners) {
        // One stroke from the corner, the other ending a pen width short of
        // it, so that no pixel is inverted twice.
        MoveToEx(dc, c.x, c.y, nullptr);
        LineTo(dc, clamp32(c.x + c.dx * halfX), c.y);
        MoveToEx(dc, c.x, clamp32(c.y + c.dy * halfY), nullptr);
        LineTo(dc, c.x, clamp32(c.y + int64_t{c.dy} * (pen > 0 ? pen : 1)));
    }
    SetROP2(dc, rop);
    SelectObject(dc, oldPen);
    DeleteObject(marks);
}
