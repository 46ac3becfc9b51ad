// The connector (class 31): a line between two end points drawn as one of
// the connector shapes of library 0. Each end may sit at a handle of
// another object. Attachments are kept on the attached objects, in their
// property 22 (GRConnLinks), naming the connector by an id that is unique
// within the page's object context. When an attached object moves,
// resizes, turns, mirrors or is restyled, its link property tells each
// linked connector (GRM_LINKMOVED), which re-routes its ends at the next
// paint or bounds query. A link whose connector is gone is ignored.
//
// Record forms: the connector is record 1031 of 29 bytes {line 5, fill 5,
// u32 id, i16 x1 y1 x2 y2, u16 shape, u16 overrides, u16 inset, byte
// shadow}; a link list is property record 1522 {u16 count, u16 capacity,
// capacity entries of 12 bytes: u16 kind, i32 handle, u32 id, u16 end}.
#pragma once

#include "objects/core/object_types.h"

#include <cstdint>

inline constexpr WORD GR_CLASS_CONNECTOR = 31;
inline constexpr WORD GR_REC_CONNECTOR = 1031;
inline constexpr WORD GR_REC_CONNECTOR_LINKS = 1522;
inline constexpr WORD GR_CONN_TOOL = 18;
inline constexpr int GR_CONN_RECORD_SIZE = 29;

// Ends as links name them.
inline constexpr WORD GR_CONN_FIRST_END = 1;
inline constexpr WORD GR_CONN_SECOND_END = 0;

struct GRConnTarget {
    GRPoint point;
    GRObject* object;
    int32_t flag;
};

struct GRClassConnector {
    GRLineAttr line;
    GRFillAttr fill;
    int32_t id;
    int32_t savedId;
    GRPoint ends[2];
    int32_t shape;
    WORD overrides; // SHP_OVERRIDE_* bits
    WORD inset;     // percent, attribute 159
    WORD flagWord;
    GRConnTarget pending[2];
    int32_t dragging;
    BYTE shadow; // bits 0-2
};

struct GRConnLinkEntry {
    WORD kind;
    int32_t handle;
    int32_t id;
    int32_t savedId;
    WORD end;
};

// The value of property 22: the counts, then capacity entries.
struct GRConnLinks {
    WORD count;
    WORD capacity;
    GRConnLinkEntry entries[1];
};

int GRConnRegister();
int GRConnRegisterLinks();
GRParam GRConnProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRConnLinksProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRClassConnector* GRConnOf(GRObject* object);
GRConnLinks* GRConnLinksOf(const GRObject* object);

// A connector from the point to the point + (1100, 1100) (turned for some
// shapes), hanging below the point unless it sets the default shape.
GRObject* GRConnNewDefault(GRContext* context, int shape, GRPoint point, int makeDefault);
void GRConnSetDefaultKind(int shape);
int GRConnDefaultKind();
// A connector whose first end is attached to a and second to b, at handle 0.
GRObject* GRConnLink(GRObject* a, GRObject* b);
GRObject* GRConnCreate(GRContext* context, GRPoint first, GRPoint second);
void GRConnSetKind(GRObject* connector, int shape);
int32_t GRConnId(const GRObject* object);
int32_t GRConnNextSerial();
void GRConnScanIds(GRContext* context);
void GRConnRenumber(GRObject* connector, GRContext* context);
void GRConnReroute(GRObject* connector);
int GRConnFirstLegHorizontal(GRObject* connector);

// Links on an object.
int GRConnAddLink(GRObject* object, int32_t id, int32_t handle, WORD end);
int GRConnRemoveLink(GRObject* object, int32_t id);
int GRConnLinkHandle(const GRObject* object, int32_t id, int32_t* out);
int GRConnHasLink(const GRObject* object, int32_t id);
int GRConnHasLinkEnd(const GRObject* object, int32_t id, WORD end);
int GRConnRenameLink(GRObject* object, int32_t oldId, int32_t newId);
void GRConnClearLinks(GRObject* object);
void GRConnSaveIds(GRObject* object, int save);
void GRConnSaveOwnId(GRObject* object, int save);
void GRConnSaveIdsInGroup(GRObject* group, int save);
void GRConnSaveIdsInContext(GRContext* context, int save);

// Over a context, groups searched recursively.
GRObject* GRConnFind(GRContext* context, int32_t id);
int GRConnExists(GRContext* context, int32_t id);
int32_t GRConnMaxId(GRContext* context);
void GRConnRenameAll(GRContext* context, int32_t oldId, int32_t newId);
void GRConnRemoveAll(GRContext* context, int32_t id);

// Attaches an end at the handle region of the object under it.
int GRConnAttach(GRObject* connector, GRObject* target, GRPoint end, WORD whichEnd);
// What the connector tool does when a line was drawn from a to b: a
// connector with those ends (or the default one at a when the line is
// shorter than the view's minimum object size), each end attached to the
// object under it. Answers the connector.
GRObject* GRConnToolFinish(GRContext* context, GRPoint a, GRPoint b);
