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

// Links object between before (toward the front) and after (toward the
// back); with neither it becomes the only element, with only after the head.
void GRListLinkBetween(GRObject** head, GRObject* object, GRObject* before, GRObject* after);
// Mode 1 links object directly in front of reference, mode 2 behind it.
void GRListInsertAt(GRObject** head, GRObject* object, GRObject* reference, int mode);
// Moves an object, or the selected objects together, in front of (1) or
// behind (2) reference. 0 when the temporary array could not be had.
int GRRestackIn(GRObject** head, GRObject* object, GRObject* reference, int mode);
int GRRestack(GRObject* object, GRObject* reference, int mode);
// Frees a chain of heap blocks whose first word points to the next.
void GRFreeChain(void* first);

GRObject* GRFrontObject(const GRContext* context);
GRObject* GRBackObject(const GRContext* context);
GRObject* GRListTail(const GRContext* context);
// Direction 1: toward the front; otherwise toward the back.
GRObject* GRNextObject(GRObject* object, int direction);
GRObject* GRFrontSelected(const GRContext* context);
GRObject* GRBackSelected(const GRContext* context);
GRObject* GRNextSelected(GRObject* object, int direction);
int GRSelCount(const GRContext* context);
// Positions counted from the back-most object, 1-based; 0 when not found.
int GRObjectIndex(const GRObject* object);
int GRClassOrdinal(const GRObject* object);
GRObject* GRObjectAt(const GRContext* context, int n);
// Clears the selected bit; the context's active selection group goes when
// nothing stays selected.
void SelRemoveObject(GRContext* context, GRObject* object);
int SelAddObject(GRContext* context, GRObject* object);

// The selection group or the view's drag group (class 1 headers that stand
// for other objects).
bool GRIsGroupLike(const GRContext* context, const GRObject* object);
// The front-most child of a group (class 9 or a class based on it): the
// group's own instance data begins with the head of its child list. Null
// for any other object.
GRObject* GRGroupChildren(const GRObject* object);

GRParam GRApply(GRContext* context, GRObject* object, int order, int mode, GRApplyProc proc,
                GRParam argument);
// GRApply mode 1 on every object, from the head (order 1) or the tail.
void GRApplyAll(GRContext* context, GRApplyProc proc, GRParam argument, int order);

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
