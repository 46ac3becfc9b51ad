// The few view services the object core needs: host notifications and the
// pending update area of the attached window.
#pragma once

#include "objects/core/object_types.h"

GRParam ViewNotify(ViewContext* view, GRContext* context, UINT code, GRParam argument,
                   GRObject* object);
GRParam GRNotifyView(GRContext* context, UINT code, GRParam argument, GRObject* object);
// Adds a logical rectangle to the area to repaint.
void ViewAddPendingUpdate(ViewContext* view, const GRRect& area);
