// What the table's files share beyond the published interface.
#pragma once

#include "objects/classes/table_object.h"

#include "objects/core/object_core.h"

#include <algorithm>

namespace grtable {

inline GRTableCell* cellAt(GRClassTable* t, int col, int row) {
    return &t->cells[col + row * t->cols];
}

inline int cellCount(const GRClassTable* t) {
    return t->cells ? t->rows * t->cols : 0;
}

// The bounding box of four corners, y upward.
inline GRRect cornerBox(const GRPoint c[4]) {
    GRRect r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (int i = 1; i < 4; ++i) {
        r.left = std::min(r.left, c[i].x);
        r.right = std::max(r.right, c[i].x);
        r.bottom = std::min(r.bottom, c[i].y);
        r.top = std::max(r.top, c[i].y);
    }
    return r;
}

// A cell's text block is in no list: destroyed without one.
inline void destroyBlock(GRContext* context, GRObject* block) {
    if (block == nullptr)
        return;
    GRObject* none = nullptr;
    GRDestroyObject(context, &none, block);
}

} // namespace grtable
