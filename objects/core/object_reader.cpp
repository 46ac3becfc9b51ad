// Reading an object record and the run of records that belong to it.
//
// Every record is either used whole, refused by its length and skipped, or
// skipped unread; the loop always moves past the record it looked at, so a
// damaged page cannot keep the reader in place.
#include "objects/core/object_reader.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"

#include "shell/debug_trace.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstring>

namespace {

GRPathTextProc g_pathText = nullptr;

constexpr WORD kEndTypes[] = {3,  4,   10,  12,  14,  22,  27,  40,  81,  82,   84,
                              95, 107, 108, 109, 120, 503, 505, 700, 707, 65280};

bool isEndType(WORD type) {
    for (WORD t : kEndTypes)
        if (t == type)
            return true;
    return GRClassFromRecType(type) != 0;
}

// A whole record read into a temporary block of its length, at most limit
// bytes. Chains are gathered by the stream; a plain record is checked by
// its header length before anything is read.
struct WholeRecord {
    BYTE* data = nullptr;
    DWORD length = 0;
    int error = 0;        // a stream failure (when the jump is not armed)
    bool refused = false; // longer than allowed: skipped
    bool noMemory = false;
    ~WholeRecord() {
        if (data)
            MMFreeTemp(data);
    }
};

void readWhole(IOStream* s, DWORD limit, WholeRecord& out) {
    WORD raw = 0;
    BOOL continued = FALSE;
    if (int rc = IOPeekRecType(s, &raw, &continued)) {
        out.error = rc;
        return;
    }
    DWORD length = 0;
    IOGetRecLen(s, &length);
    if (!continued && length > limit) {
        out.refused = true;
        out.error = IOSkipRec(s);
        return;
    }
    const BYTE* source = nullptr;
    if (continued) {
        WORD gathered = 0;
        BYTE* buffer = nullptr;
        if (int rc = IOReadRec(s, &gathered, &buffer)) {
            out.error = rc;
            return;
        }
        if (gathered > limit) {
            out.refused = true;
            return;
        }
        length = gathered;
        source = buffer;
    }
    out.data = static_cast<BYTE*>(MMAllocTemp(length ? length : 1, 0));
    if (out.data == nullptr) {
        out.noMemory = true;
        if (!continued)
            IOSkipRec(s);
        return;
    }
    out.length = length;
    if (source) {
        std::memcpy(out.data, source, length);
    } else if (length > 0) {
        out.error = IOReadLarge(s, length, out.data);
    }
}

WORD le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Record 43: a u16 percentage, or an f64 fraction scaled to a percentage.
int32_t attr109Value(const WholeRecord& rec) {
    if (rec.length == 2)
        return le16(rec.data);
    if (rec.length == 8) {
        double fraction;
        std::memcpy(&fraction, rec.data, sizeof fraction);
        double scaled = fraction * 100.0;
        // Out-of-range values would be undefined to convert; keep 100.
        if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
            return 100;
        return static_cast<WORD>(static_cast<int32_t>(scaled));
    }
    return 100;
}

} // namespace

void GRSetPathTextProc(GRPathTextProc proc) {
    g_pathText = proc;
}

WORD GRClassFromRecType(WORD type) {
    if (type >= 50 && type <= 79)
        return type == 74 ? 0 : static_cast<WORD>(type - 50);
    if (type == 80)
        return 21;
    if (type == 91)
        return 17;
    if (type == 36 || type == 41 || type == 710 || type == 711)
        return 22;
    if (type >= 1000 && type <= 1499)
        return static_cast<WORD>(type - 1000);
    return 0;
}

int GRIsObjectEndRec(WORD type) {
    return isEndType(type) ? 1 : 0;
}

GRParam GRReadFromFile(GRObject* object, IOStream* stream, WORD classId) {
    WORD type = 0;
    IOGetRecType(stream, &type);
    if (GRIsClassRegistered(classId))
        return GRSendToClass(GRM_READ, object, classId, reinterpret_cast<GRParam>(stream), 0);
    DbgTrace("GRReadFromFile() UNREGISTERED CLASS: %d\r\n", classId);
    IOSkipRec(stream);
    return -1;
}

int GRReadColorIndices(GRObject* object, IOStream* stream) {
    WholeRecord rec;
    readWhole(stream, GR_COLOR_INDEX_BYTES, rec);
    if (rec.refused)
        return GR_ERR_BAD_RECORD;
    if (rec.error || rec.noMemory)
        return rec.error ? rec.error : GR_ERR_NO_MEMORY;
    BYTE buffer[GR_COLOR_INDEX_BYTES] = {};
    std::memcpy(buffer, rec.data, rec.length);
    ViewContext* view = object && object->context ? object->context->view : nullptr;
    if (view && view->colorMap)
        GRObjSendMsg(GRM_SETCOLORS, object, reinterpret_cast<GRParam>(buffer),
                     static_cast<GRParam>(rec.length));
    return 0;
}

GRParam GRReadExtraRec(IOStream* stream, GRContext* context, GRObject* object) {
    WORD type = 0;
    IOGetRecType(stream, &type);
    if (type == GR_REC_BUTTON_EXTRA) {
        GRSendClassMsg(GRM_READEXTRA, context, GR_CLASS_BUTTON, reinterpret_cast<GRParam>(stream),
                       reinterpret_cast<GRParam>(object));
        return 0;
    }
    int id = -1;
    if (type == GR_REC_SHOW_SETTINGS || type == GR_REC_SHOW_SETTINGS2)
        id = GR_PROP_SHOW_SETTINGS;
    else if (type >= GR_REC_PROP_FIRST && type <= GR_REC_PROP_LAST)
        id = type - GR_REC_PROP_FIRST;
    // Ids beyond the handler table or without a handler have no reader.
    if (id < 0 || id >= GR_PROP_COUNT || GRGetPropHandler(static_cast<WORD>(id)) == nullptr) {
        IOSkipRec(stream);
        return 0;
    }
    return GRSendToPropHandler(GRM_READ, context, object, static_cast<WORD>(id),
                               reinterpret_cast<GRParam>(stream), 0);
}

namespace {

bool stillListed(const GRContext* context, const GRObject* object) {
    for (const GRObject* o = context->head; o; o = o->next)
        if (o == object)
            return true;
    return false;
}

} // namespace

GRObject* GRReadObject(GRContext* context, IOStream* stream, WORD recordType) {
    WORD classId = GRClassFromRecType(recordType);
    // The selection group stands for the selected objects of a context and
    // is never stored: a record claiming it is damage.
    bool readable = classId != 0 && classId != GR_CLASS_SELGROUP;
    GRObject* created = readable ? GRNewObject(context, classId) : nullptr;
    if (created == nullptr) {
        IOSkipRec(stream);
        return nullptr;
    }
    GRParam answer = GRReadFromFile(created, stream, classId);
    if (answer == 0 || answer == -1) {
        // The class could make nothing of the record: the empty object it
        // was read into does not stay on the page.
        if (stillListed(context, created))
            GRDestroyObject(context, &context->head, created);
        IOSkipRec(stream);
        return nullptr;
    }
    auto* object = reinterpret_cast<GRObject*>(answer);
    object->state |= GR_STATE_REPAINT;
    object->state2 |= GR_STATE2_STALE;

    int lastError = 0;
    for (;;) {
        WORD type = 0;
        // Without the jump armed, the end of the data ends the run.
        if (IOGetRecType(stream, &type) != 0)
            break;
        if (isEndType(type))
            break;
        DWORD before = IOTell(stream);
        switch (type) {
        case GR_REC_ATTR109:
        case GR_REC_ATTR108: {
            WholeRecord rec;
            readWhole(stream, 8, rec);
            lastError = rec.error;
            if (rec.noMemory)
                return nullptr;
            if (rec.error)
                break;
            if (type == GR_REC_ATTR109)
                GRSetAttr(object, 109, rec.refused ? 100 : attr109Value(rec));
            else if (!rec.refused && rec.length == 2)
                GRSetAttr(object, 108, le16(rec.data));
            break;
        }
        case GR_REC_LINK_TEXT:
        case GR_REC_LINK_TABLE: {
            WholeRecord rec;
            readWhole(stream, GR_LINK_RECORD_MAX, rec);
            if (rec.noMemory)
                return nullptr;
            if (!rec.refused && rec.error == 0)
                GRReadLinkRec(object, rec.data, static_cast<WORD>(rec.length),
                              IOGetVersion(stream));
            break;
        }
        case GR_REC_PATH_TEXT: {
            if (g_pathText == nullptr) {
                IOSkipRec(stream);
                break;
            }
            WholeRecord rec;
            readWhole(stream, GR_LINK_RECORD_MAX, rec);
            lastError = rec.error;
            if (rec.noMemory)
                return nullptr;
            if (rec.refused || rec.error)
                break;
            if (!g_pathText(object, rec.data, rec.length)) {
                GRDeleteObject(object);
                return nullptr;
            }
            break;
        }
        case GR_REC_COLOR_INDICES:
            GRReadColorIndices(object, stream);
            break;
        case GR_REC_BUTTON_EXTRA:
        case GR_REC_SHOW_SETTINGS:
        case GR_REC_SHOW_SETTINGS2:
            GRReadExtraRec(stream, context, object);
            break;
        default:
            if (type >= GR_REC_PROP_FIRST && type <= GR_REC_PROP_LAST)
                GRReadExtraRec(stream, context, object);
            else
                IOSkipRec(stream);
            break;
        }
        // A handler that read nothing leaves the record pending: move on.
        // A record that cannot even be skipped ends the run.
        if (IOTell(stream) == before) {
            int rc = IOSkipRec(stream);
            if (rc != 0 || IOTell(stream) == before) {
                lastError = rc ? rc : IO_ERR_BAD_LENGTH;
                break;
            }
        }
    }
    return lastError ? nullptr : object;
}
