// What the curve files share beyond the published interface.
#pragma once

#include "objects/classes/object_classes.h"

// The point buffer remembers the curve last flattened into it; a freed
// curve must not stay remembered.
void GRCurveForgetBuffer(const GRClassCurve* curve);
// Forgets whichever curve the buffer remembers.
void GRCurveForgetAnyBuffer();
const GRClassCurve* GRCurveBuffered();

// The larger side of a marker symbol in logical units (0 without a port).
int32_t GRCurveMarkerSize(GRContext* context, int markerId);

// Shape painting (shape_paint.cpp).
void GRShapePaint(GRContext* context, GRObject* object, GRParam flags);
int GRShapeCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage);
