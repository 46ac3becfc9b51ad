// Edit operations on objects that the core's default procedure relies on.
#pragma once

#include "objects/core/object_types.h"

// Moves the object by offset (clamped so its bounds stay in the 32-bit
// range) when it is movable; the handlers of an object with connector links
// hear of the move either way. Returns the handlers' answer, else 0.
GRParam GRMoveBy(GRContext* context, GRObject* object, GRPoint offset);
GRParam GRMove(GRObject* object, int32_t dx, int32_t dy);
// Marks the object changed and asks it to align to target by flags.
GRParam GRAlignTo(GRObject* object, BYTE flags, const GRRect* target);
