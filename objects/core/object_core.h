// The object core: the class table, sending messages to objects and classes,
// broadcast, and the creation and destruction of objects.
//
// Invariants: an entry with a null procedure is not registered; a class's
// total size and data offset are fixed when it registers (a base
// re-registered later does not update it); every object lives in exactly one
// list (its context's, a group's, or the view's ghost list).
#pragma once

#include "objects/core/object_types.h"

struct GRClassEntry {
    GRClassProc proc;
    GRClassProc origProc; // the second slot, for GRSendOrigMsg
    GRHookProc hook;
    GRFilterProc filter;
    WORD totalSize;  // own size + the base's total size
    WORD dataOffset; // the base's total size
    WORD baseClass;  // 0 = none
};

// Registration and class information.
int GRRegisterClass(WORD id, GRClassProc proc, WORD base, WORD ownSize);
int GRIsClassRegistered(WORD id);
WORD GRClassSize(WORD id);
// The entry of a class id, null above 49 (tests and diagnostics).
const GRClassEntry* GRClassEntryOf(WORD id);
void* GRInstData(WORD classId, const GRObject* object);
int GRIsKindOf(const GRObject* object, WORD classId);
WORD GRGetClass(const GRObject* object);
void GRSetClassId(GRObject* object, WORD id);
int GRSetClassOrigProc(WORD id, GRClassProc proc);
int GRSetClassHook(WORD id, GRHookProc proc);
int GRSetClassFilter(WORD id, GRFilterProc proc);
GRParam GRCallClassHook(WORD id, WORD value, GRParam p1, GRParam p2);
int GRFilterWinMsg(GRObject* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
GRContext* GRGetContext(const GRObject* object);
GRContext* GRContextOf(const GRObject* object);

// Sending.
GRParam GRSendMsg(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRObjSendMsg(UINT message, GRObject* object, GRParam p1, GRParam p2);
GRParam GRSendOrigMsg(UINT message, GRObject* object, GRParam p1, GRParam p2);
GRParam GRSendOrigMsgEx(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRSendToClass(UINT message, GRObject* object, WORD classId, GRParam p1, GRParam p2);
GRParam GRSendClassMsg(UINT message, GRContext* context, WORD classId, GRParam p1, GRParam p2);
GRParam GRSendClassOrigMsg(UINT message, WORD classId, GRParam p1, GRParam p2);
GRParam GRBroadcast(UINT message, GRContext* context, GRParam p1, GRParam p2);
void GRShutdownClasses();

// Creation and destruction.
void GRInitHeader(GRObject* object, WORD classId, GRContext* context, void* instance);
GRObject* GRNewObject(GRContext* context, WORD classId);
GRObject* GRNewObjectSized(GRContext* context, WORD classId, WORD size, void** outData);
GRObject* GRNewDragObject(GRContext* context, WORD classId, WORD size, void** outData);
GRObject* GRCreateObject(GRContext* context, WORD classId, GRParam p1, GRParam p2);
GRObject* GRCreateCopyAs(GRContext* context, GRObject* source, WORD classId);
GRObject* GRClone(GRContext* context, GRObject* object, WORD flags);
GRObject* GRDuplicate(GRContext* context, GRObject* object, WORD flags);
// A copy made in the target context, with the source's capability byte
// and copies of its properties; null for a null object or when the class
// makes none.
GRObject* GRCopyInto(GRContext* context, GRObject* object, GRContext* target);
GRObject* GRCopyIntoEx(GRContext* context, GRObject* object, GRContext* target, GRParam extra);
GRParam GRDestroyObject(GRContext* context, GRObject** head, GRObject* object);
int GRDeleteObject(GRObject* object);
int GRDeleteIfAllowed(GRObject* object);
void GRFreeObject(GRContext* context, GRObject* object);
int GRClearRepaint(GRParam ignored, GRObject* object);

// Registers the property handlers the core owns, once per process. The
// object classes register from their own layers' start-up, after this.
int GRInitClasses();
