// Reading objects from the record stream of a page: an object record and
// the records that follow it up to the next object or the end of the page.
//
// File data is never trusted: every length is checked against what the
// record may hold, and a record the reader cannot use is skipped. Callers
// arm the stream's error jump; a failing stream read unwinds to them.
#pragma once

#include "objects/core/object_types.h"

struct IOStream;

inline constexpr WORD GR_REC_ATTR109 = 43;
inline constexpr WORD GR_REC_ATTR108 = 44;
inline constexpr WORD GR_REC_LINK_TEXT = 45;
inline constexpr WORD GR_REC_LINK_TABLE = 46;
inline constexpr WORD GR_REC_PATH_TEXT = 85;
inline constexpr WORD GR_REC_BUTTON_EXTRA = 7;
inline constexpr WORD GR_REC_SHOW_SETTINGS = 42;
inline constexpr WORD GR_REC_SHOW_SETTINGS2 = 119;
inline constexpr WORD GR_REC_PROP_FIRST = 1500;
inline constexpr WORD GR_REC_PROP_LAST = 1999;
inline constexpr WORD GR_PROP_SHOW_SETTINGS = 16;
// A record whose length does not fit what it carries.
inline constexpr WORD GR_ERR_BAD_RECORD = 9669;
// Live-link blocks longer than this are refused.
inline constexpr DWORD GR_LINK_RECORD_MAX = 0xFFFF;

// The class id an object record type stands for; 0 for no object.
WORD GRClassFromRecType(WORD recordType);
// Whether a record type ends the run of records that belong to an object.
int GRIsObjectEndRec(WORD recordType);

// The answer of GRM_READ (the object that stands for the record, or null),
// or -1 for an unregistered class (the record is skipped).
GRParam GRReadFromFile(GRObject* object, IOStream* stream, WORD classId);
// Reads the pending object record and the records that follow it; the new
// object stands at the front of the context's list. Null when nothing
// could be made of the record.
GRObject* GRReadObject(GRContext* context, IOStream* stream, WORD recordType);
GRParam GRReadExtraRec(IOStream* stream, GRContext* context, GRObject* object);
// Record 89: up to 16 colour indices. 0, or GR_ERR_BAD_RECORD for a record
// longer than 32 bytes (skipped, not applied).
int GRReadColorIndices(GRObject* object, IOStream* stream);

// The text block's path-text setter (record 85); the text classes install
// it. Answers nonzero on success. Without one, record 85 is skipped.
using GRPathTextProc = int (*)(GRObject* object, const BYTE* data, DWORD length);
void GRSetPathTextProc(GRPathTextProc proc);
