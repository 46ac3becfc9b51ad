// The object API. Senders wrap one message each; null-safe senders answer 0
// for a null object. Attribute setters mark the object changed before the
// class sees the new value, widening for attributes that change bounds.
//
// File forms inside object records, little-endian; the first byte of a
// block is its total size:
//   colour block, wide   6: size, colour 1 (u16), colour 2 (u16), fill type
//   colour block, narrow 4: size, colour 1 (u8), colour 2 (u8), fill type
//   line block, wide     5: size, width (255 as 0), style (low 4 bits), colour (u16)
//   line block, narrow   4: size, width (255 as 0), style (low 4 bits), colour (u8)
//   old header           3: 3, value, flags (bit 0 significant)
//   points                : n pairs of i16 x, i16 y
#include "objects/core/object_api.h"

#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/property_lists.h"

#include "shell/error_queue.h"
#include "shell/record_stream.h"

#include <array>
#include <cstring>

namespace {

template <class T> GRParam P(T* pointer) {
    return reinterpret_cast<GRParam>(pointer);
}

GRParam sendOwn(UINT message, GRObject* object, GRParam p1 = 0, GRParam p2 = 0) {
    return object ? GRObjSendMsg(message, object, p1, p2) : 0;
}

bool widensBounds(WORD id) {
    switch (id) {
    case 2:
    case 16:
    case 18:
    case 19:
    case 20:
    case 31:
    case 39:
        return true;
    default:
        return id >= 42 && id <= 47;
    }
}

constexpr std::array<WORD, GR_LINE_FILL_ID_COUNT> kLineFillIds{3, 4, 6, 1, 5, 2, 9, 10, 13};

void putU16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>(v >> 8);
}

WORD getU16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

const ViewContext* viewOf(const GRContext* context) {
    return context ? context->view : nullptr;
}

} // namespace

// Message senders.

GRParam GRPaint(GRContext* context, GRObject* object, GRParam flags) {
    return GRSendMsg(GRM_PAINT, context, object, flags, 0);
}

GRParam GRHitRegion(GRContext* context, GRObject* object, void* out) {
    return GRSendMsg(GRM_HITREGION, context, object, 0, P(out));
}

GRParam GRGetGeom(GRObject* object, WORD kind, void* out) {
    return sendOwn(GRM_GETGEOM, object, kind, P(out));
}

GRParam GRGetGeomIn(GRContext* context, GRObject* object, WORD kind, void* out) {
    return object ? GRSendMsg(GRM_GETGEOM, context, object, kind, P(out)) : 0;
}

GRParam GRGetStyle(GRObject* object, void* block) {
    return sendOwn(GRM_GETSTYLE, object, P(block));
}

GRParam GRSetStyle(GRObject* object, const void* block) {
    if (object == nullptr)
        return 0;
    GRSetChanged(object->context, object, 1);
    return GRObjSendMsg(GRM_SETSTYLE, object, P(block), 0);
}

GRParam GRGetAttrs(GRObject* object, WORD count, WORD flags, const WORD* ids, void* values) {
    GRAttrListReq req{count, ids, flags};
    return sendOwn(GRM_GETATTRS, object, P(&req), P(values));
}

GRParam GRSetAttrs(GRObject* object, WORD count, WORD flags, const WORD* ids, const void* values) {
    if (object == nullptr)
        return 0;
    GRSetChanged(object->context, object, 1);
    GRAttrListReq req{count, ids, flags};
    return GRObjSendMsg(GRM_SETATTRS, object, P(&req), P(values));
}

GRParam GRClassAttrIds(WORD classId, WORD* out) {
    return GRSendClassMsg(GRM_ATTRIDS, nullptr, classId, P(out), 0);
}

WORD GRGetTextAttr(GRObject* object, WORD id, GRParam p) {
    return static_cast<WORD>(sendOwn(GRM_GETTEXTATTR, object, id, p) & 0xFFFF);
}

GRParam GRSetTextAttr(GRObject* object, WORD id, GRParam value) {
    if (object == nullptr)
        return 0;
    GRSetChanged(object->context, object, 1);
    return GRObjSendMsg(GRM_SETTEXTATTR, object, id, value);
}

GRParam GRSetTextSz(GRObject* object, const char* string) {
    return sendOwn(GRM_SETTEXTSZ, object, P(string));
}

GRParam GRIsText(GRObject* object) {
    return sendOwn(GRM_ISTEXT, object);
}

GRParam GRGetColors(GRObject* object, void* out) {
    return sendOwn(GRM_GETCOLORS, object, P(out));
}

GRParam GRSetColors(GRObject* object, const void* list, GRParam bytes) {
    return sendOwn(GRM_SETCOLORS, object, P(list), bytes);
}

GRParam GRSendSetWordList(GRContext* context, GRObject* object, WORD count, const WORD* values) {
    return GRSendMsg(GRM_SETWORDLIST, context, object, count, P(values));
}

GRParam GRSetWordListOf(GRObject* object, WORD count, const WORD* values) {
    return sendOwn(GRM_SETWORDLIST, object, count, P(values));
}

GRParam GRInRect(GRContext* context, GRObject* object, const GRRect* rect) {
    return GRSendMsg(GRM_INRECT, context, object, P(rect), 0);
}

GRParam GRShowCaret(GRObject* object, int flag) {
    return sendOwn(GRM_SHOWCARET, object, flag);
}

GRObject* GRToCurve(GRContext* context, GRObject* object, int* outFlag) {
    return reinterpret_cast<GRObject*>(GRSendMsg(GRM_TOCURVE, context, object, 0, P(outFlag)));
}

GRObject* GRConvertToCurve(GRContext* context, GRObject* object, int* outFlag) {
    return GRToCurve(context, object, outFlag);
}

GRParam GRNotifyChanged(GRObject* object) {
    return sendOwn(GRM_CHANGED, object);
}

GRParam GRCanSelect(GRObject* object) {
    return sendOwn(GRM_CANSELECT, object);
}

GRParam GRHostNotify(GRObject* object) {
    return sendOwn(GRM_HOSTNOTIFY, object);
}

GRParam GRSend131(GRObject* object, GRParam p1) {
    return sendOwn(131, object, p1);
}

GRParam GRPlayMedia(GRObject* object, const void* request) {
    return sendOwn(GRM_PLAY, object, P(request));
}

GRParam GRInvalidateLayout(GRObject* object) {
    return sendOwn(GRM_LAYOUTSTALE, object);
}

GRParam GRRestyled(GRObject* object, GRParam flags) {
    GRParam answer = sendOwn(GRM_RESTYLED, object, flags);
    if (GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        GRPropSend(GRM_RESTYLED, object->context, object, flags, 0);
    return answer;
}

GRParam GRLinkNotify(GRParam value, GRObject* object, GRParam p) {
    return sendOwn(GRM_LINKINFO, object, p, value);
}

GRParam GRReadLinkRec(GRObject* object, const void* buffer, WORD length, DWORD version) {
    GRParam p2 = length | (version >= IO_VERSION_10 ? (GRParam{1} << 16) : 0);
    return sendOwn(GRM_READLINK, object, P(buffer), p2);
}

GRParam GRHasLinkData(GRObject* object, GRParam kind) {
    return sendOwn(GRM_HASLINKDATA, object, kind);
}

GRParam GRGetLinkData(GRObject* object, void* buffer, DWORD version) {
    return sendOwn(GRM_GETLINKDATA, object, P(buffer), version);
}

GRParam GREmbedLinks(GRObject* object) {
    if (object == nullptr)
        return 0;
    GRParam answer = GRObjSendMsg(GRM_EMBEDLINKS, object, 0, 0);
    GRPropSend(GRM_EMBEDLINKS, object->context, object, 0, 0);
    return answer;
}

GRParam GRCountLinked(GRObject* object) {
    if (object == nullptr)
        return 0;
    int32_t counter = 0;
    GRObjSendMsg(GRM_COUNTLINKS, object, P(&counter), 0);
    GRPropSend(GRM_COUNTLINKS, object->context, object, P(&counter), 0);
    return counter;
}

GRParam GRPropNotify92(GRObject* object, GRParam flags, GRParam value) {
    return object ? GRPropSend(92, object->context, object, flags, value) : 0;
}

int GRSupports83(GRObject* object) {
    return sendOwn(83, object) == 83 ? 1 : 0;
}

GRParam GRBroadcast121(GRContext* context) {
    return GRBroadcast(121, context, 0, 0);
}

GRParam GRBroadcast122(GRContext* context) {
    return GRBroadcast(122, context, 0, 0);
}

GRParam GRBroadcast147(GRContext* context, GRParam p1) {
    return GRBroadcast(147, context, p1, 0);
}

GRParam GRBroadcast150(GRContext* context, const char* fileName) {
    GRBroadcast(150, context, P(fileName), 0);
    return 0;
}

GRParam GRSendOrig1001(GRObject* object, char* textBuffer) {
    if (textBuffer)
        *textBuffer = '\0';
    return object ? GRSendOrigMsg(1001, object, 0, P(textBuffer)) : 0;
}

GRParam GRSend68(GRObject* object, GRParam p1) {
    return sendOwn(68, object, p1);
}
GRParam GRSend70(GRObject* object, GRParam p1, GRParam p2) {
    return sendOwn(70, object, p1, p2);
}
GRParam GRSend74(GRObject* object) {
    return sendOwn(74, object);
}
GRParam GRSend75(GRObject* object, GRParam p1) {
    return sendOwn(75, object, p1);
}
GRParam GRSend82(GRObject* object, GRParam p1, GRParam p2) {
    return sendOwn(82, object, p1, p2);
}
GRParam GRSend84(GRObject* object, const int32_t values[4], GRParam p2) {
    return sendOwn(84, object, P(values), p2);
}
GRParam GRSend85(GRObject* object) {
    return sendOwn(85, object);
}
GRParam GRSend86(GRObject* object, GRParam p1) {
    return sendOwn(86, object, p1);
}
GRParam GRSend87(GRObject* object) {
    return sendOwn(87, object);
}
GRParam GRSend96(GRObject* object) {
    return sendOwn(96, object);
}
GRParam GRSend101(GRObject* object) {
    return sendOwn(101, object);
}
GRParam GRSend102(GRObject* object, GRParam p1) {
    return sendOwn(102, object, p1);
}
GRParam GRSend103(GRObject* object, GRParam p1) {
    return sendOwn(103, object, p1);
}
GRParam GRSend126(GRObject* object) {
    return sendOwn(126, object);
}
GRParam GRQuery141(GRObject* object) {
    return sendOwn(141, object);
}
GRParam GRSend142(GRObject* object, GRParam p1) {
    return sendOwn(142, object, p1);
}
GRParam GRSend145(GRObject* object, GRParam p1, GRParam p2) {
    return sendOwn(145, object, p1, p2);
}
GRParam GRSend146(GRObject* object, GRParam p1, GRParam p2) {
    return sendOwn(146, object, p1, p2);
}
GRParam GRSend149(GRObject* object) {
    return sendOwn(149, object);
}
GRParam GRSend151(GRObject* object, GRParam p1) {
    return sendOwn(151, object, p1);
}
GRParam GRSend152(GRObject* object, GRParam p1) {
    return sendOwn(152, object, p1);
}
GRParam GRSendOrig93(GRObject* object) {
    return object ? GRSendOrigMsg(93, object, 0, 0) : 0;
}
GRParam GRSendOrig94(GRObject* object, GRParam p1, GRParam p2) {
    return object ? GRSendOrigMsg(94, object, p1, p2) : 0;
}
GRParam GRSendOrig119(GRObject* object) {
    return GRSendOrigMsg(119, object, 0, 0);
}
GRParam GRSendOrig1002(GRObject* object, GRParam p1, GRParam p2) {
    return object ? GRSendOrigMsg(1002, object, p1, p2) : 0;
}
GRParam GRSendOrig1003(GRObject* object, GRParam p1, GRParam p2) {
    return object ? GRSendOrigMsg(1003, object, p1, p2) : 0;
}

GRParam GRWriteAsClass(GRObject* object, IOStream* stream, GRParam flags, WORD classId) {
    return GRSendToClass(GRM_WRITE, object, classId, P(stream), flags);
}

GRParam GRReadPropRec(GRObject* object, IOStream* stream, WORD propId) {
    return GRSendToPropHandler(GRM_READ, object->context, object, propId, P(stream), 0);
}

// Attributes.

int GRGetAttr(GRObject* object, WORD id, void* out) {
    if (object == nullptr)
        return 0;
    if (GRObjSendMsg(GRM_GETATTR, object, id, P(out)) != 0)
        return 1;
    GRPropSend(GRM_GETATTR, object->context, object, id, P(out));
    return 0;
}

GRParam GRSetAttr(GRObject* object, WORD id, GRParam value) {
    return object ? GRSetAttrEx(object->context, object, id, value) : 0;
}

GRParam GRSetAttrEx(GRContext* context, GRObject* object, WORD id, GRParam value) {
    GRSetChanged(context, object, widensBounds(id) ? 1 : 0);
    return GRSendMsg(GRM_SETATTR, context, object, id, value);
}

namespace {

GRParam applyAttrProc(GRContext*, GRObject* object, GRParam argument) {
    auto* idValue = reinterpret_cast<const GRParam*>(argument);
    if (GRObjSendMsg(GRM_APPLYATTR, object, idValue[0], idValue[1]) == 0)
        GRPropSend(GRM_APPLYATTR, object->context, object, idValue[0], idValue[1]);
    return 0;
}

} // namespace

int GRApplyAttr(GRObject* object, WORD id, GRParam value) {
    if (object == nullptr)
        return 0;
    GRParam idValue[2] = {id, value};
    GRApply(object->context, object, 1, 1, applyAttrProc, P(idValue));
    return 1;
}

// Whether the record that attribute `id` lives in was given: line ids,
// fill ids and the flag-word ids; any other id has none.
static bool lineFillRecordPresent(WORD id, const void* fill, const void* line,
                                  const void* flagWord) {
    switch (id) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return line != nullptr;
    case 9:
    case 10:
    case 13:
    case 15:
        return fill != nullptr;
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
        return flagWord != nullptr;
    default:
        return false;
    }
}

int GRGetLineFillAttr(WORD id, const GRFillAttr* fill, const GRLineAttr* line, const WORD* flagWord,
                      void* out) {
    auto value = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return 1;
    };
    if (!lineFillRecordPresent(id, fill, line, flagWord))
        return 0;
    switch (id) {
    case 1:
        return value(line->colour);
    case 2:
        return value(line->width);
    case 3:
        return value((line->style >> 6) & 3);
    case 4:
        return value((line->style >> 4) & 3);
    case 5:
        return value(line->style & 0x0F);
    case 6:
        return value(line->style);
    case 8:
        memcpy(out, line, sizeof *line);
        return 1;
    case 9:
        return value(fill->colour1);
    case 10:
        return value(fill->colour2);
    case 13:
        return value(fill->type);
    case 15:
        memcpy(out, fill, sizeof *fill);
        return 1;
    case 42:
        return value((*flagWord >> 2) & 3);
    case 43:
        return value((*flagWord >> 4) & 0x1FF);
    case 44:
        return value((*flagWord >> 13) & 7);
    default:
        return value(*flagWord); // 45 and 46
    }
}

int GRSetLineFillAttr(WORD id, GRFillAttr* fill, GRLineAttr* line, WORD* flagWord, GRParam value) {
    auto v = static_cast<uint32_t>(value);
    auto setBits = [](BYTE byte, int shift, BYTE mask, uint32_t bits) {
        return static_cast<BYTE>((byte & ~(mask << shift)) | ((bits & mask) << shift));
    };
    auto setFlags = [flagWord](int shift, WORD mask, uint32_t bits) {
        *flagWord = static_cast<WORD>((*flagWord & ~(mask << shift)) | ((bits & mask) << shift));
        return 1;
    };
    if (!lineFillRecordPresent(id, fill, line, flagWord))
        return 0;
    switch (id) {
    case 1:
        line->colour = static_cast<WORD>(v);
        return 1;
    case 2:
        line->width = static_cast<BYTE>(v);
        return 1;
    case 3:
        line->style = setBits(line->style, 6, 3, v);
        return 1;
    case 4:
        line->style = setBits(line->style, 4, 3, v);
        return 1;
    case 5:
        line->style = setBits(line->style, 0, 0x0F, v);
        return 1;
    case 6:
        line->style = static_cast<BYTE>(v);
        line->extra = 0;
        return 1;
    case 8:
        if (value == 0)
            return 0;
        memcpy(line, reinterpret_cast<const void*>(value), sizeof *line);
        return 1;
    case 9:
        fill->colour1 = static_cast<WORD>(v);
        return 1;
    case 10:
        fill->colour2 = static_cast<WORD>(v);
        return 1;
    case 13:
        fill->type = static_cast<BYTE>(v);
        return 1;
    case 15:
        if (value == 0)
            return 0;
        memcpy(fill, reinterpret_cast<const void*>(value), sizeof *fill);
        return 1;
    case 42:
        return setFlags(2, 3, v);
    case 43:
        return setFlags(4, 0x1FF, v);
    case 44:
        return setFlags(13, 7, v == 3 ? 1 : v);
    case 45:
        *flagWord = static_cast<WORD>(v);
        return 1;
    default: // 46
        if (value == 0)
            return 0;
        *flagWord = *reinterpret_cast<const WORD*>(value);
        return 1;
    }
}

void GRGetLineFillAttrs(int count, const GRFillAttr* fill, const GRLineAttr* line, const WORD* ids,
                        int32_t* out) {
    // Only the nine value ids fit an int32_t slot; others are left alone.
    for (int i = 0; i < count; ++i)
        if (GRIsLineFillAttr(ids[i]))
            GRGetLineFillAttr(ids[i], fill, line, nullptr, &out[i]);
}

void GRSetLineFillAttrs(int count, GRFillAttr* fill, GRLineAttr* line, const WORD* ids,
                        const int32_t* values) {
    for (int i = 0; i < count; ++i)
        if (GRIsLineFillAttr(ids[i]))
            GRSetLineFillAttr(ids[i], fill, line, nullptr, values[i]);
}

int GRLineFillAttrIds(WORD* out) {
    std::copy(kLineFillIds.begin(), kLineFillIds.end(), out);
    return GR_LINE_FILL_ID_COUNT;
}

int GRIsLineFillAttr(WORD id) {
    for (WORD k : kLineFillIds)
        if (k == id)
            return 1;
    return 0;
}

int32_t GRLineWidth(const ViewContext* view, int code) {
    int32_t unit = view ? view->lineUnit : 1;
    return GRHasLineWidth(view, code) ? code * unit : unit;
}

int GRHasLineWidth(const ViewContext*, int code) {
    return code >= 1 && code <= 254 ? 1 : 0;
}

int32_t GRInflateByLine(GRContext* context, int code, GRRect* rect) {
    const ViewContext* view = viewOf(context);
    if (!GRHasLineWidth(view, code))
        return 0;
    int32_t half = GRLineWidth(view, code) / 2;
    rect->left -= half;
    rect->right += half;
    rect->top += half;
    rect->bottom -= half;
    return half;
}

// Selection state and capability.

int GRIsSelected(const GRObject* object) {
    return object && (object->state & GR_STATE_SELECTED) ? 1 : 0;
}

int SelIsSelected(const GRObject* object) {
    return GRIsSelected(object);
}

int SelHasMarks(const GRObject* object, int kinds) {
    if (object == nullptr)
        return 0;
    if ((kinds & 1) && (object->state & GR_STATE_HANDLES))
        return 1;
    if ((kinds & 2) && (object->state & GR_STATE_FRAME))
        return 1;
    if ((kinds & 3) && (object->state2 & GR_STATE2_HIGHLIGHT))
        return 1;
    return 0;
}

BYTE GRGetObjFlags(const GRObject* object) {
    if (object == nullptr)
        return 0;
    if (GRIsGroupLike(object->context, object)) {
        for (GRObject* o = object->context->head; o; o = o->next)
            if (o->state & GR_STATE_SELECTED)
                return o->capability;
        return 0;
    }
    return object->capability;
}

namespace {

GRParam setFlagsProc(GRContext* context, GRObject* object, GRParam value) {
    auto byte = static_cast<BYTE>(value);
    bool visibleChanges = ((object->capability ^ byte) & GR_CAP_VISIBLE) != 0;
    object->capability = byte;
    if (visibleChanges)
        GRMarkChanged(context, object, 0);
    return 0;
}

} // namespace

void GRSetObjFlags(GRObject* object, BYTE value) {
    if (object)
        GRApply(object->context, object, 1, 1, setFlagsProc, value);
}

// Colours.

WORD GRMapIndex(const WORD* map, WORD index) {
    if (map && index < map[0])
        return map[1 + index];
    return index;
}

void GRAddColorPair(GRColorUsage* usage, int32_t a, int32_t b) {
    int stored = usage->pairCount < GR_MAX_COLOR_PAIRS ? usage->pairCount : GR_MAX_COLOR_PAIRS;
    bool found = stored > 0 && a == b;
    for (int i = 0; i < stored && !found; ++i)
        found = usage->pairs[i][0] == a && usage->pairs[i][1] == b;
    if (found)
        return;
    if (usage->pairCount < GR_MAX_COLOR_PAIRS) {
        usage->pairs[usage->pairCount][0] = a;
        usage->pairs[usage->pairCount][1] = b;
    }
    ++usage->pairCount;
}

GRParam GRCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage) {
    GRParam answer = GRSendOrigMsgEx(GRM_COLLECTCOLORS, context, object, 0, P(usage));
    if (answer == 0)
        answer = GRSendMsg(GRM_COLLECTCOLORS, context, object, 0, P(usage));
    // A graduated fill needs its two colours as RGB in the palette.
    const ViewContext* view = viewOf(context);
    int32_t type = 0;
    if (view && view->port && GRGetAttr(object, 13, &type) && type >= 17 && type <= 32) {
        int32_t c1 = 0, c2 = 0;
        GRGetAttr(object, 9, &c1);
        GRGetAttr(object, 10, &c2);
        int32_t rgb1 = PBCColorToRGB(view->port, static_cast<uint32_t>(c1));
        int32_t rgb2 = PBCColorToRGB(view->port, static_cast<uint32_t>(c2));
        // The pair list holds plain RGB: no palette-relative mark, and a
        // colour the table cannot resolve adds nothing.
        if (rgb1 != -1 && rgb2 != -1)
            GRAddColorPair(usage, rgb1 & 0xFFFFFF, rgb2 & 0xFFFFFF);
    }
    return answer;
}

int GRSelectLineFill(ViewContext* view, int kind, GRParam, const void* record, int flags) {
    GPPort* port = view ? view->port : nullptr;
    if (port == nullptr)
        return 1;
    // Kind 0 carries no record: it selects only what the flags ask.
    PBCSetROP2(port, (flags & 1) ? R2_NOTXORPEN : R2_COPYPEN);
    if (flags & 2)
        PBCSetFill(port, PBC_FILL_HOLLOW, 0, 0);
    if (flags & 4)
        PBCSetPen(port, PBC_LINE_NULL, 0, PBC_BLACK);
    if (record == nullptr)
        return 1;
    if (kind == 1) {
        GRLineAttr line;
        std::memcpy(&line, record, sizeof line);
        int32_t width = GRHasLineWidth(view, line.width) ? GRLineWidth(view, line.width) : 1;
        uint32_t colour = (flags & 1) ? PBC_BLACK : line.colour;
        PBCSetPen(port, static_cast<BYTE>(line.style & 0x0F), width, colour);
    } else if (kind == 4) {
        GRFillAttr fill;
        std::memcpy(&fill, record, sizeof fill);
        PBCSetFill(port, fill.type, fill.colour1, fill.colour2);
    }
    return 1;
}

// File forms.

int GRWriteColorRec(GRContext* context, IOStream* stream, const GRFillAttr* fill) {
    const ViewContext* view = viewOf(context);
    const WORD* map = view ? view->fileColorMap : nullptr;
    WORD c1 = GRMapIndex(map, fill->colour1);
    WORD c2 = GRMapIndex(map, fill->colour2);
    BYTE block[6];
    if (view && view->wideColorBlocks) {
        block[0] = 6;
        putU16(block + 1, c1);
        putU16(block + 3, c2);
        block[5] = fill->type;
    } else {
        block[0] = 4;
        block[1] = static_cast<BYTE>(c1 & 0xFF);
        block[2] = static_cast<BYTE>(c2 & 0xFF);
        block[3] = fill->type;
    }
    return IOWrite(stream, block[0], block);
}

int GRWriteLineRec(GRContext* context, IOStream* stream, const GRLineAttr* line) {
    const ViewContext* view = viewOf(context);
    const WORD* map = view ? view->fileColorMap : nullptr;
    WORD colour = GRMapIndex(map, line->colour);
    BYTE block[5];
    block[1] = line->width == 255 ? 0 : line->width;
    block[2] = static_cast<BYTE>(line->style & 0x0F);
    if (view && view->wideColorBlocks) {
        block[0] = 5;
        putU16(block + 3, colour);
    } else {
        block[0] = 4;
        block[3] = static_cast<BYTE>(colour & 0xFF);
    }
    return IOWrite(stream, block[0], block);
}

int GRReadColorRec(GRContext* context, IOStream* stream, GRFillAttr* out) {
    const ViewContext* view = viewOf(context);
    if (view)
        *out = view->defaultFill;
    BYTE block[6] = {};
    if (int err = IOReadData(stream, 1, block))
        return err;
    int err = 0;
    if (block[0] >= 6) {
        err = IOReadData(stream, 5, block + 1);
        if (err == 0) {
            out->colour1 = getU16(block + 1);
            out->colour2 = getU16(block + 3);
            out->type = block[5];
        }
    } else if (block[0] == 4) {
        err = IOReadData(stream, 3, block + 1);
        if (err == 0) {
            out->colour1 = block[1];
            out->colour2 = block[2];
            out->type = block[3];
        }
    }
    const WORD* map = view ? view->fileColorMap : nullptr;
    out->colour1 = GRMapIndex(map, out->colour1);
    out->colour2 = GRMapIndex(map, out->colour2);
    return err;
}

int GRReadLineRec(GRContext* context, IOStream* stream, GRLineAttr* out) {
    const ViewContext* view = viewOf(context);
    if (view)
        *out = view->defaultLine;
    BYTE block[5] = {};
    if (int err = IOReadData(stream, 1, block))
        return err;
    int err = 0;
    bool wide = block[0] >= 5;
    if (wide || block[0] == 4) {
        err = IOReadData(stream, wide ? 4 : 3, block + 1);
        if (err == 0) {
            out->width = block[1] == 0 ? 255 : block[1];
            out->style = static_cast<BYTE>((out->style & 0xF0) | (block[2] & 0x0F));
            out->colour = wide ? getU16(block + 3) : block[3];
        }
    }
    const WORD* map = view ? view->fileColorMap : nullptr;
    out->colour = GRMapIndex(map, out->colour);
    return err;
}

BYTE* GRPackPoints(BYTE* out, const GRPoint* points, size_t n) {
    for (size_t i = 0; i < n; ++i, out += 4) {
        putU16(out, static_cast<WORD>(points[i].x));
        putU16(out + 2, static_cast<WORD>(points[i].y));
    }
    return out;
}

const BYTE* GRUnpackPoints(const BYTE* packed, GRPoint* out, size_t n) {
    for (size_t i = 0; i < n; ++i, packed += 4) {
        out[i].x = static_cast<int16_t>(getU16(packed));
        out[i].y = static_cast<int16_t>(getU16(packed + 2));
    }
    return packed;
}

int GRWritePoints(IOStream* stream, const GRPoint* points, size_t n) {
    if (n == 0)
        return 0;
    auto* buffer = static_cast<BYTE*>(MMAllocTemp(n * 4, 0));
    if (buffer == nullptr) {
        ErrPost(0, GR_ERR_NO_MEMORY);
        return GR_ERR_NO_MEMORY;
    }
    GRPackPoints(buffer, points, n);
    int err = IOWriteLarge(stream, static_cast<DWORD>(n * 4), buffer);
    MMFreeTemp(buffer);
    return err;
}

int GRReadPoints(IOStream* stream, GRPoint* buffer, size_t n) {
    if (n == 0)
        return 0;
    // The packed pairs fill the upper half; widening from the front never
    // overtakes a pair not yet read.
    auto* bytes = reinterpret_cast<BYTE*>(buffer);
    BYTE* packed = bytes + n * 4;
    if (int err = IOReadLarge(stream, static_cast<DWORD>(n * 4), packed))
        return err;
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<int16_t>(getU16(packed + i * 4));
        auto y = static_cast<int16_t>(getU16(packed + i * 4 + 2));
        buffer[i].x = x;
        buffer[i].y = y;
    }
    return 0;
}

int GRReadOldHeader(IOStream* stream) {
    BYTE block[3];
    if (int err = IOReadData(stream, 3, block))
        return err;
    return (block[2] & 1) ? -1 : 0;
}

int GRWriteOldHeader(IOStream* stream, BYTE value) {
    const BYTE block[3] = {3, value, 0};
    return IOWrite(stream, 3, block);
}

int GRWriteLinkData(GRObject* object, IOStream* stream, WORD classId) {
    auto* buffer = static_cast<BYTE*>(MMAllocTemp(GR_LINK_BUFFER_SIZE, 1));
    if (buffer == nullptr) {
        ErrPost(0, GR_ERR_NO_MEMORY);
        return GR_ERR_NO_MEMORY;
    }
    GRParam length = GRGetLinkData(object, buffer, IOGetVersion(stream));
    WORD type = classId == 14 ? 45 : classId == 21 ? 46 : classId == 22 ? 41 : 0;
    int err = 0;
    if (length > 0 && type != 0) {
        if (length > static_cast<GRParam>(GR_LINK_BUFFER_SIZE))
            length = GR_LINK_BUFFER_SIZE;
        err = IOWriteRecChain(stream, type, static_cast<WORD>(length), buffer);
    }
    MMFreeTemp(buffer);
    return err;
}

namespace {

GRPathTextWriter g_pathTextWriter = nullptr;

} // namespace

void GRSetPathTextWriter(GRPathTextWriter writer) {
    g_pathTextWriter = writer;
}

int GRWriteToFile(GRObject* object, IOStream* stream, GRParam flags) {
    WORD classId = object->classId;
    DWORD version = IOGetVersion(stream);
    if (GRParam err = GRWriteAsClass(object, stream, flags, classId))
        return static_cast<int>(err);
    if (version < IO_VERSION_10) {
        BYTE colours[GR_COLOR_INDEX_BYTES] = {};
        GRParam n = GRGetColors(object, colours);
        if (n > static_cast<GRParam>(GR_COLOR_INDEX_BYTES))
            n = GR_COLOR_INDEX_BYTES;
        if (n > 0)
            if (int err = IOWriteRec(stream, GR_REC_COLOR_INDICES, static_cast<WORD>(n), colours))
                return err;
    }
    if (classId != 9 && classId != 21 && classId != 26 && classId != 27)
        GRPropSend(GRM_WRITE, object->context, object, P(stream), 0);
    int err = 0;
    if (GRHasLinkData(object, 1))
        err = GRWriteLinkData(object, stream, classId);
    if (err == 0 && classId == GR_CLASS_TEXTBLOCK && g_pathTextWriter)
        err = g_pathTextWriter(object, stream);
    return err;
}
