// The object API: small senders that wrap one message each, attributes by
// id (line and fill records and the shape style flag word), selection state
// and capability bits, colour usage, and the file forms of colour, line and
// point data inside object records.
//
// Value attributes travel as int32_t; an out argument of a value attribute
// points to an int32_t, of a record attribute (8, 15) to a 5-byte record.
#pragma once

#include "objects/core/object_types.h"

#include <cstddef>

struct IOStream;

inline constexpr WORD GR_ERR_NO_MEMORY = 9467;
inline constexpr int GR_LINE_FILL_ID_COUNT = 9;
inline constexpr WORD GR_REC_COLOR_INDICES = 89;
inline constexpr size_t GR_LINK_BUFFER_SIZE = 511;
inline constexpr size_t GR_COLOR_INDEX_BYTES = 32;

// Message senders.
GRParam GRPaint(GRContext* context, GRObject* object, GRParam flags);
GRParam GRHitRegion(GRContext* context, GRObject* object, void* out);
GRParam GRGetGeom(GRObject* object, WORD kind, void* out);
GRParam GRGetGeomIn(GRContext* context, GRObject* object, WORD kind, void* out);
GRParam GRGetStyle(GRObject* object, void* block);
GRParam GRSetStyle(GRObject* object, const void* block);
GRParam GRGetAttrs(GRObject* object, WORD count, WORD flags, const WORD* ids, void* values);
GRParam GRSetAttrs(GRObject* object, WORD count, WORD flags, const WORD* ids, const void* values);
GRParam GRClassAttrIds(WORD classId, WORD* out);
WORD GRGetTextAttr(GRObject* object, WORD id, GRParam p);
GRParam GRSetTextAttr(GRObject* object, WORD id, GRParam value);
GRParam GRSetTextSz(GRObject* object, const char* string);
GRParam GRIsText(GRObject* object);
GRParam GRGetColors(GRObject* object, void* out);
GRParam GRSetColors(GRObject* object, const void* list, GRParam bytes);
GRParam GRSendSetWordList(GRContext* context, GRObject* object, WORD count, const WORD* values);
GRParam GRSetWordListOf(GRObject* object, WORD count, const WORD* values);
GRParam GRInRect(GRContext* context, GRObject* object, const GRRect* rect);
GRParam GRShowCaret(GRObject* object, int flag);
GRObject* GRToCurve(GRContext* context, GRObject* object, int* outFlag);
GRObject* GRConvertToCurve(GRContext* context, GRObject* object, int* outFlag);
GRParam GRNotifyChanged(GRObject* object);
GRParam GRCanSelect(GRObject* object);
GRParam GRHostNotify(GRObject* object);
GRParam GRSend131(GRObject* object, GRParam p1);
GRParam GRPlayMedia(GRObject* object, const void* request);
GRParam GRInvalidateLayout(GRObject* object);
GRParam GRRestyled(GRObject* object, GRParam flags);
GRParam GRLinkNotify(GRParam value, GRObject* object, GRParam p);
GRParam GRReadLinkRec(GRObject* object, const void* buffer, WORD length, DWORD version);
GRParam GRHasLinkData(GRObject* object, GRParam kind);
GRParam GRGetLinkData(GRObject* object, void* buffer, DWORD version);
GRParam GREmbedLinks(GRObject* object);
GRParam GRCountLinked(GRObject* object);
GRParam GRPropNotify92(GRObject* object, GRParam flags, GRParam value);
int GRSupports83(GRObject* object);
GRParam GRBroadcast121(GRContext* context);
GRParam GRBroadcast122(GRContext* context);
GRParam GRBroadcast147(GRContext* context, GRParam p1);
GRParam GRBroadcast150(GRContext* context, const char* fileName);
GRParam GRSendOrig1001(GRObject* object, char* textBuffer);
// Senders of messages that only their callers give a meaning; no class
// answers them yet. Null-safe except GRSendOrig119.
GRParam GRSend68(GRObject* object, GRParam p1);
GRParam GRSend70(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSend74(GRObject* object);
GRParam GRSend75(GRObject* object, GRParam p1);
GRParam GRSend82(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSend84(GRObject* object, const int32_t values[4], GRParam p2);
GRParam GRSend85(GRObject* object);
GRParam GRSend86(GRObject* object, GRParam p1);
GRParam GRSend87(GRObject* object);
GRParam GRSend96(GRObject* object);
GRParam GRSend101(GRObject* object);
GRParam GRSend102(GRObject* object, GRParam p1);
GRParam GRSend103(GRObject* object, GRParam p1);
GRParam GRSend126(GRObject* object);
GRParam GRQuery141(GRObject* object);
GRParam GRSend142(GRObject* object, GRParam p1);
GRParam GRSend145(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSend146(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSend149(GRObject* object);
GRParam GRSend151(GRObject* object, GRParam p1);
GRParam GRSend152(GRObject* object, GRParam p1);
GRParam GRSendOrig93(GRObject* object);
GRParam GRSendOrig94(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSendOrig119(GRObject* object);
GRParam GRSendOrig1002(GRObject* object, GRParam p1, GRParam p2);
GRParam GRSendOrig1003(GRObject* object, GRParam p1, GRParam p2);
GRParam GRWriteAsClass(GRObject* object, IOStream* stream, GRParam flags, WORD classId);
GRParam GRReadPropRec(GRObject* object, IOStream* stream, WORD propId);

// Attributes.
int GRGetAttr(GRObject* object, WORD id, void* out);
GRParam GRSetAttr(GRObject* object, WORD id, GRParam value);
GRParam GRSetAttrEx(GRContext* context, GRObject* object, WORD id, GRParam value);
int GRApplyAttr(GRObject* object, WORD id, GRParam value);
int GRGetLineFillAttr(WORD id, const GRFillAttr* fill, const GRLineAttr* line, const WORD* flagWord,
                      void* out);
int GRSetLineFillAttr(WORD id, GRFillAttr* fill, GRLineAttr* line, WORD* flagWord, GRParam value);
void GRGetLineFillAttrs(int count, const GRFillAttr* fill, const GRLineAttr* line, const WORD* ids,
                        int32_t* out);
void GRSetLineFillAttrs(int count, GRFillAttr* fill, GRLineAttr* line, const WORD* ids,
                        const int32_t* values);
int GRLineFillAttrIds(WORD* out);
int GRIsLineFillAttr(WORD id);
int32_t GRLineWidth(const ViewContext* view, int code);
int GRHasLineWidth(const ViewContext* view, int code);
int32_t GRInflateByLine(GRContext* context, int code, GRRect* rect);

// Selection state and capability.
int GRIsSelected(const GRObject* object);
int SelIsSelected(const GRObject* object);
int SelHasMarks(const GRObject* object, int kinds);
BYTE GRGetObjFlags(const GRObject* object);
void GRSetObjFlags(GRObject* object, BYTE value);

// Colours.
WORD GRMapIndex(const WORD* map, WORD index);
void GRAddColorPair(GRColorUsage* usage, int32_t a, int32_t b);
// Adds the RGB pair of a graduated fill through the view's port.
GRParam GRCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage);
// Selects a line (kind 1) or fill (kind 4) record through the view's port.
// Flags: 1 XOR drawing (not-XOR-pen, black pen), 2 hollow brush, 4 null pen.
int GRSelectLineFill(ViewContext* view, int kind, GRParam ignored, const void* record, int flags);

// File forms. Readers and writers answer 0 or a message code.
int GRWriteColorRec(GRContext* context, IOStream* stream, const GRFillAttr* fill);
int GRWriteLineRec(GRContext* context, IOStream* stream, const GRLineAttr* line);
int GRReadColorRec(GRContext* context, IOStream* stream, GRFillAttr* out);
int GRReadLineRec(GRContext* context, IOStream* stream, GRLineAttr* out);
BYTE* GRPackPoints(BYTE* out, const GRPoint* points, size_t n);
const BYTE* GRUnpackPoints(const BYTE* packed, GRPoint* out, size_t n);
int GRWritePoints(IOStream* stream, const GRPoint* points, size_t n);
int GRReadPoints(IOStream* stream, GRPoint* buffer, size_t n);
int GRReadOldHeader(IOStream* stream);
int GRWriteOldHeader(IOStream* stream, BYTE value);
int GRWriteToFile(GRObject* object, IOStream* stream, GRParam flags);
// Writes a text block's path-text record (85), last after its other
// records; the text objects install it. Without one none is written.
using GRPathTextWriter = int (*)(GRObject* object, IOStream* stream);
void GRSetPathTextWriter(GRPathTextWriter writer);
int GRWriteLinkData(GRObject* object, IOStream* stream, WORD classId);
