// The last procedure of every class chain: the fallback answer of each
// object message.
#pragma once

#include "objects/core/object_types.h"

GRParam GRDefaultProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
