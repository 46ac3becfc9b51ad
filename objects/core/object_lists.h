// Sibling lists of objects, changes with the cached bounds, and applying an
// operation to an object or to every member of a selection group.
//
// A list's head is its front-most object; next leads toward the back. The
// selection group of a context stands for the context's selected objects,
// the view's drag group for its listed ghosts.
#pragma once

#include "objects/core/object_types.h"

void GRLinkFront(GRContext* context, GRObject* object);
void GRInsertObject(GRContext* context, GRObject* object);
// Unlinks without touching the object's own links.
void GRListRemove(GRObject** head, GRObject* object);
void GRUnlinkObject(GRObject** head, GRObject* object);
// Unlinks from the context's list and clears the object's links.
void GRRemoveObject(GRContext* context, GRObject* object);

GRObject* GRFrontObject(const GRContext* context);
GRObject* GRBackObject(const GRContext* context);
int GRSelCount(const GRContext* context);
// Clears the selected bit; the context's active selection group goes when
// nothing stays selected.
void SelRemoveObject(GRContext* context, GRObject* object);
int SelAddObject(GRContext* context, GRObject* object);

// The selection group or the view's drag group (class 1 headers that stand
// for other objects).
bool GRIsGroupLike(const GRContext* context, const GRObject* object);

GRParam GRApply(GRContext* context, GRObject* object, int order, int mode, GRApplyProc proc,
                GRParam argument);

GRObject* GRMarkChanged(GRContext* context, GRObject* object, int widen);
void GRSetChanged(GRContext* context, GRObject* object, int widen);
void GRObjChanged(GRObject* object);
void GRWidenBounds(GRContext* context, GRObject* object, int flag);
GRRect* GRObjBounds(GRContext* context, GRObject* object, GRRect* out);
void GRGetBounds(GRObject* object, GRRect* out);
void GRGetFrameBounds(GRObject* object, GRRect* out);
void GRGetGeomBounds(GRContext* context, GRObject* object, GRRect* out);
void GRGetGeomBoundsOf(GRObject* object, GRRect* out);
void GRRefreshBounds(GRContext* context, GRObject* object, GRParam ignored);
