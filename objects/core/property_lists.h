// Numbered object properties: one handler per property id for the whole
// program, and a list of (id, value, handler) entries per object. Also the
// string property (id 27).
//
// The list of an object counts only while its has-properties bit (state2
// bit 7) is set; entries are kept in order of first setting.
#pragma once

#include "objects/core/object_types.h"

// Handler table.
int GRRegisterProperty(WORD id, GRClassProc handler);
GRClassProc GRGetPropHandler(WORD id);
GRParam GRSendToPropHandler(UINT message, GRContext* context, GRObject* object, WORD id, GRParam p1,
                            GRParam p2);

// Per object; a null object lacks every property.
GRObject* GRPropSet(GRObject* object, WORD id, GRParam value);
GRParam GRPropGet(const GRObject* object, WORD id);
WORD GRPropGetLow(const GRObject* object, WORD id);
WORD GRPropGetHigh(const GRObject* object, WORD id);
int GRPropHas(const GRObject* object, WORD id);
GRPropEntry* GRPropFind(const GRObject* object, WORD id);
void GRPropRemove(GRObject* object, WORD id);
void GRPropFreeAll(GRObject* object);
GRParam GRPropSend(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
int GRPropSetHandler(GRObject* object, WORD id, GRClassProc handler);
int GRPropNth(const GRObject* object, int n, WORD* outId, GRParam* outValue);
GRPropEntry* GRPropTail(const GRObject* object);
GRPropEntry* GRGetPropList(const GRObject* object);
void GRSetPropList(GRObject* object, GRPropEntry* head);

// String property (id 27): a copy owned by the property, from the global heap.
int GRRegisterStringProp();
const char* GRGetStringProp(const GRObject* object);
int GRSetStringProp(GRObject* object, const char* string);
GRParam GRStringPropHandler(UINT message, GRContext* context, GRObject* object, GRParam p1,
                            GRParam p2);
