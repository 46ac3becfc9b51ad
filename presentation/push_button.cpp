// This module owns the push button class (30). A button is a text block
// with its own data after the text block's; the class answers its own
// attributes, reads and writes its record before the text block's records,
// and paints the content object, the raised face of action 9 and then the
// text. Buttons on pages of other presentations, their copies on dependent
// pages and the filling of placeholders belong to the editor and are not
// handled here.
#include "presentation/push_button.h"

#include "presentation/button_editing.h"
#include "presentation/colour_library.h"
#include "presentation/style_links.h"
#include "presentation/presentation.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT GRM_ACTIVATE = 82;
// Handled like GRM_ACTIVATE in BtnProc, except that the label id is set to 0 before the button is
// activated.
constexpr UINT GRM_ACTIVATE_FRESH = 85;
constexpr BYTE kCapCopy = 0x20;
constexpr WORD kLabelTable = 23;

template <typename T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

PrsPage* pageOf(GRObject* object) {
    return object ? PrsPageOfContext(GRContextOf(object)) : nullptr;
}

// An object without a page is treated as being in list 0.
bool onMasterOrLayout(GRObject* object) {
    PrsPage* page = pageOf(object);
    int list = page ? PrsPageGetListIndex(page) : 0;
    return list == PRS_LIST_MASTERS || list == 3;
}

// A label that has no string, or an empty one, leaves the button's present text as it is.
void setLabelText(GRObject* object, WORD label) {
    const char* text = ErrGetTableStr(kLabelTable, label);
    if (text && *text)
        TBReplaceTextMb(GRContextOf(object), object, text, GRParam(std::strlen(text)));
}

// The result is signed: the bytes FF FF read as -1, which is how the link id of an unlinked button
// survives the 16-bit record field.
int16_t rd16(const BYTE* p) {
    return int16_t(p[0] | (p[1] << 8));
}
// Each byte is widened to DWORD before its shift, so a high byte of 0x80 or more is not shifted
// into the sign bit of an int.
int32_t rd32(const BYTE* p) {
    return int32_t(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

// Returns 1 when the attribute is one of the button's own. A 0 makes BtnProc pass the request on
// to the text block. The out pointer must lead to an int32_t, flags included, which are answered
// as 0 or 1.
GRParam getAttr(BtnData* d, WORD id, void* out) {
    auto* v = static_cast<int32_t*>(out);
    switch (id) {
    case BTN_ATTR_ATTACHMENT: *v = d->attachment; return 1;
    case BTN_ATTR_LINK_ID: *v = d->linkId; return 1;
    case BTN_ATTR_ACTION: *v = d->action; return 1;
    case BTN_ATTR_BAR_MEMBER: *v = (d->flags & BTN_FLAG_BAR) ? 1 : 0; return 1;
    case BTN_ATTR_PAGE_COPY: *v = (d->flags & BTN_FLAG_PAGE_COPY) ? 1 : 0; return 1;
    case BTN_ATTR_LABEL: *v = d->labelId; return 1;
    case BTN_ATTR_TEXT_EDITED: *v = (d->flags & BTN_FLAG_EDITED) ? 1 : 0; return 1;
    case BTN_ATTR_ORDERED: *v = (d->flags & BTN_FLAG_ORDERED) ? 1 : 0; return 1;
    case BTN_ATTR_ORDER: *v = d->order; return 1;
    default: return 0;
    }
}

// Any non-zero value sets the bit; zero clears it. The other bits are kept.
void setFlag(BtnData* d, BYTE bit, GRParam on) {
    d->flags = on ? BYTE(d->flags | bit) : BYTE(d->flags & ~bit);
}

void relayBar(GRObject* object) {
    if (PrsPage* page = pageOf(object))
        BarLayoutPage(page);
}

// Returns 1 for an id the button owns, even when nothing changed, and 0 to let the text block take
// it. BtnProc passes a set that returned 1 on to the dependent copies, apart from the attachment.
GRParam setAttr(GRObject* object, BtnData* d, WORD id, GRParam value) {
    switch (id) {
    case BTN_ATTR_ATTACHMENT:
        d->attachment = int32_t(value);
        if (value)
            d->attachmentPresent = 1;
        return 1;
    case BTN_ATTR_LINK_ID:
        // Link ids are capped from above, so 250 is stored as 199. Negative values pass, since -1
        // stands for a button with no link.
        d->linkId = std::min<int32_t>(int32_t(value), 199);
        return 1;
    case BTN_ATTR_ACTION: {
        int32_t action = int32_t(value);
        // Setting the same action again stops here, so it neither resets the label id nor
        // overwrites the button's look.
        if (action == d->action)
            return 1;
        int32_t old = d->action;
        d->action = action;
        // The label id follows the action: action 9 gives 39, and action 0 gives 26, the id a new
        // button starts with in GRM_INIT. The text itself is not replaced here.
        d->labelId = WORD(action == 0 ? 26 : action + 30);
        PrsPage* page = pageOf(object);
        BtnRestyleForAction(page ? page->doc : nullptr, object, old, action);
        relayBar(object);
        return 1;
    }
    case BTN_ATTR_BAR_MEMBER:
        setFlag(d, BTN_FLAG_BAR, value);
        relayBar(object);
        return 1;
    case BTN_ATTR_PAGE_COPY:
        setFlag(d, BTN_FLAG_PAGE_COPY, value);
        object->capability = BYTE(object->capability & ~kCapCopy);
        return 1;
    case BTN_ATTR_LABEL:
        d->labelId = WORD(value);
        // Label id 0 means text that comes from no table, so the present text stays.
        if (value)
            setLabelText(object, WORD(value));
        return 1;
    case BTN_ATTR_TEXT_EDITED:
        return 1;
    case BTN_ATTR_ORDERED:
        setFlag(d, BTN_FLAG_ORDERED, value);
        relayBar(object);
        return 1;
    case BTN_ATTR_ORDER:
        // Orders start at 1; zero and negative values are raised to it, as they are when a record
        // is read.
        d->order = std::max<int32_t>(int32_t(value), 1);
        relayBar(object);
        return 1;
    default:
        return 0;
    }
}

// Reads in the order GRM_WRITE writes: the button's record, the text block's records, then the
// content object if the flags announce one. If the first record cannot be read the object is
// deleted, so a caller must not use it after a result of 0.
GRParam readButton(GRContext* context, GRObject* object, IOStream* stream) {
    BtnData* d = BtnOf(object);
    WORD length = 0;
    BYTE* record = nullptr;
    if (IOReadRec(stream, &length, &record) != 0) {
        GRDeleteObject(object);
        return 0;
    }
    BYTE fileFlags = 0;
    BtnFromBytes(record, length, d, &fileFlags);
    // Attachments are modules the player does not load: their records are
    // read and dropped by the object reader.
    GRParam r = GRReadFromFile(object, stream, GR_CLASS_TEXTBLOCK);
    // On this path the object is gone and its instance data with it, so d must not be touched any
    // more.
    if (r == 0 || r == -1)
        return 0; // the text block deleted the object
    // The flag can be acted on only now, because the content's record comes after those of the
    // text block.
    if (fileFlags & BTN_FILE_CONTENT) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) == 0) {
            GRObject* content = GRReadObject(context, stream, type);
            if (content) {
                // Taken out of the context's list so that the button alone holds it: GRM_PAINT
                // draws it through d->content and GRM_DESTROY deletes it.
                GRRemoveObject(context, content);
                d->content = content;
            }
        }
    }
    return r;
}

// Also true when the object has no page or the page no document, so callers then skip the work on
// copies as well.
bool docDestroying(GRObject* object) {
    PrsPage* page = pageOf(object);
    return !page || !page->doc || page->doc->destroying;
}

// A set on a placeholder reaches its copies on the pages depending on it;
// a new link id renumbers the objects filling the old one.
void propagate(GRObject* button, int32_t oldLink, WORD id, GRParam value) {
    // The old link id is needed because the copies still carry it: by this time setAttr may have
    // stored a new one in the button. An unlinked button, with -1, ends here.
    if (oldLink <= 0 || docDestroying(button))
        return;
    struct Set {
        WORD id;
        GRParam value;
    } set{id, value};
    BtnForEachCopy(GRContextOf(button), button, oldLink,
                   [](GRObject* copy, void* data) {
                       auto* s = static_cast<Set*>(data);
                       GRSetAttr(copy, s->id, s->value);
                   },
                   &set);
    if (id == BTN_ATTR_LINK_ID) {
        // The new id is read back from the button and not taken from value, since setAttr may have
        // capped it. Going from 3 to 250 tells the fillers to change 3 into 199.
        struct Renumber {
            int32_t from, to;
        } r{oldLink, BtnOf(button)->linkId};
        BtnForEachFiller(GRContextOf(button), button, oldLink,
                         [](GRObject* filler, void* data) {
                             auto* n = static_cast<Renumber*>(data);
                             GRPropNotify92(filler, n->from, n->to);
                         },
                         &r);
    }
}

// A look given to a button with a named style changes the style: written
// into its defining object (a level's attribute at the level its id names)
// and passed on to every user. 0 when the button has no such style.
bool applyToStyle(GRObject* button, WORD id, GRParam value) {
    static constexpr WORD kStyled[] = {1, 2, 5, 9, 10, 13, 108};
    // An id outside the list gets style 0, hence no definition, and the function returns false so
    // that BtnProc hands the set to the text block. Id 350 is listed by range and 9 by the table,
    // while 650 is not listed.
    const bool listed = (id >= 300 && id <= 649) || std::find(std::begin(kStyled), std::end(kStyled), id) != std::end(kStyled);
    PrsPage* page = pageOf(button);
    const WORD style = listed ? StyOf(button) : 0;
    GRObject* def = style && page ? StyFindDef(page->doc, style) : nullptr;
    if (!def)
        return false;
    // Ids 300 to 599 are set by level, so 350 goes this way; 600 to 649 and the ids in the table
    // are set as plain attributes.
    if (id >= 300 && id <= 599)
        TBSetLevelAttrId(def, id, int32_t(value));
    else
        GRSetAttr(def, id, value);
    // Must follow the change to the definition, which is what gets passed on.
    StyPropagate(page->doc, def, style, 0);
    return true;
}

// Copies go into the context asked for, which the text block's own clone
// takes from the message.
GRParam cloneButton(GRContext* context, GRObject* object, GRParam flags, GRParam p2) {
    BtnData* d = BtnOf(object);
    PrsPage* target = PrsPageOfContext(context);
    PrsPage* source = pageOf(object);
    const bool fromOtherMaster = source && target && source->doc != target->doc && onMasterOrLayout(object);
    // With flag 0x4 a linked button is not cloned onto an ordinary page. The exception is one that
    // comes from a master or layout of another document. The refusal is a plain 0, the same as no
    // copy.
    if (d && (flags & 0x4) && target && PrsPageGetListIndex(target) == PRS_LIST_PAGES && d->linkId != -1 &&
        !fromOtherMaster)
        return 0;
    auto* copy = reinterpret_cast<GRObject*>(TBProc(GRM_CLONE, context, object, flags, p2));
    BtnData* c = BtnOf(copy);
    // Covers a failed clone too, because BtnOf answers null for a null object.
    if (!c)
        return reinterpret_cast<GRParam>(copy);
    // Flags 0x2 and 0x8 win over the others and drop the link. With 0x4 or 0x10 the copy keeps its
    // link id unless another button in the target context has it: if the copy has 3 and a button
    // there has 3 as well, the copy gets the next id for its action.
    if (flags & (0x2 | 0x8)) {
        c->linkId = -1;
    } else if ((flags & (0x4 | 0x10)) && c->linkId != -1) {
        for (GRObject* o = context ? context->head : nullptr; o; o = o->next) {
            int32_t id = 0;
            if (o != copy && GRIsKindOf(o, GR_CLASS_BUTTON) && GRGetAttr(o, BTN_ATTR_LINK_ID, &id) &&
                id == c->linkId) {
                c->linkId = BtnNextLinkId(context, c->action);
                break;
            }
        }
    }
    // Done after the link id is settled, since dependent copies are found by that id.
    BtnCopyToDependents(copy);
    if ((flags & 0x4) && (c->flags & BTN_FLAG_BAR))
        relayBar(copy);
    return reinterpret_cast<GRParam>(copy);
}

} // namespace

// Doubles as the class test: null comes back for a null object and for one that is not a button,
// so callers check the result before using the data.
BtnData* BtnOf(GRObject* object) {
    return object && GRIsKindOf(object, GR_CLASS_BUTTON)
               ? static_cast<BtnData*>(GRInstData(GR_CLASS_BUTTON, object))
               : nullptr;
}

// Fields are stored low byte first: action at 0, link id at 2, label id at 8, flags at 10 and
// order at 12. Bytes without a field stay zero from the memset, and the zeros at 4 to 7 read back
// as no attachment. Only the low 16 bits of each number are kept.
void BtnToBytes(const BtnData& d, BYTE out[BTN_RECORD_BYTES]) {
    std::memset(out, 0, BTN_RECORD_BYTES);
    auto put16 = [&](int at, int v) {
        out[at] = BYTE(v);
        out[at + 1] = BYTE(v >> 8);
    };
    put16(0, d.action);
    put16(2, d.linkId);
    // Attachments stay with the program that made them: none is written.
    put16(8, d.labelId);
    BYTE f = 0;
    if (d.flags & BTN_FLAG_BAR)
        f |= BTN_FILE_BAR;
    if (d.flags & BTN_FLAG_EDITED)
        f |= BTN_FILE_EDITED;
    if (d.flags & BTN_FLAG_PAGE_COPY)
        f |= BTN_FILE_PAGE_COPY;
    if (d.flags & BTN_FLAG_ORDERED)
        f |= BTN_FILE_ORDERED;
    // Tells readButton that an object follows the text block's records; GRM_WRITE must then write
    // one.
    if (d.content)
        f |= BTN_FILE_CONTENT;
    out[10] = f;
    put16(12, d.order);
}

// Accepts a record of any length. Bytes past BTN_RECORD_BYTES are ignored and missing ones keep
// their defaults: a record of 10 bytes gives flags 0 and order 1. The content pointer is not
// touched.
void BtnFromBytes(const BYTE* data, size_t size, BtnData* d, BYTE* fileFlags) {
    BYTE b[BTN_RECORD_BYTES] = {};
    b[12] = 1; // the order of a short record
    std::memcpy(b, data, std::min(size, BTN_RECORD_BYTES));
    d->action = rd16(b);
    d->linkId = rd16(b + 2);
    d->attachmentPresent = rd32(b + 4) != 0;
    d->labelId = WORD(rd16(b + 8));
    BYTE f = b[10];
    // Flags are translated one by one, because the bits in the record and those in memory are
    // separate sets of constants.
    d->flags = 0;
    if (f & BTN_FILE_BAR)
        d->flags |= BTN_FLAG_BAR;
    if (f & BTN_FILE_EDITED)
        d->flags |= BTN_FLAG_EDITED;
    if (f & BTN_FILE_PAGE_COPY)
        d->flags |= BTN_FLAG_PAGE_COPY;
    if (f & BTN_FILE_ORDERED)
        d->flags |= BTN_FLAG_ORDERED;
    d->order = std::max<int32_t>(rd16(b + 12), 1);
    // The raw flags go back to the caller because the content bit has no counterpart in d->flags.
    if (fileFlags)
        *fileFlags = f;
}

void BtnDrawFace(PrsDoc* doc, GRContext* context, const GRRect* r) {
    HDC dc = context && context->view ? ViewGetDC(context->view) : nullptr;
    if (!dc || !r)
        return;
    // Borders of 8 page units (0.1 mm) and at least two pixels, so small
    // views still show the raised edges. Drawn in device pixels.
    POINT border{8, 8};
    if (doc && doc->transform)
        XfVecDstToSrc(doc->transform, &border);
    // The third point lies one border in from the first corner. Converting it with the others
    // gives the border's width and height in pixels as differences, whichever way the axes run.
    POINT p[3] = {{r->left, r->top}, {r->right, r->bottom}, {r->left + border.x, r->top - border.y}};
    LPtoDP(dc, p, 3);
    int left = std::min(p[0].x, p[1].x), right = std::max(p[0].x, p[1].x);
    int top = std::min(p[0].y, p[1].y), bottom = std::max(p[0].y, p[1].y);
    // The two-pixel minimum comes first and the quarter limit second, so the limit wins on tiny
    // buttons: at 6 pixels wide, a border of 2 is cut to 6 / 4 = 1. Opposite edges therefore
    // cannot meet.
    int bx = std::max<int>(std::abs(p[2].x - p[0].x), 2), by = std::max<int>(std::abs(p[2].y - p[0].y), 2);
    bx = std::min(bx, (right - left) / 4);
    by = std::min(by, (bottom - top) / 4);
    // The mapping is changed only after LPtoDP has used it. From here on one logical unit is one
    // pixel, until RestoreDC brings back the caller's mapping.
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    auto fill = [&](int l, int t, int rr, int b, COLORREF c) {
        HBRUSH brush = CreateSolidBrush(c);
        HGDIOBJ old = SelectObject(dc, brush);
        PatBlt(dc, l, t, rr - l, b - t, PATCOPY);
        // The old brush is selected back first, since a brush must not be deleted while it is
        // selected in a device context.
        SelectObject(dc, old);
        DeleteObject(brush);
    };
    COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    COLORREF white = RGB(255, 255, 255);
    fill(left, top, right, bottom, face);
    fill(left, top, right, top + by, white);          // top
    fill(left, top, left + bx, bottom, white);        // left
    fill(left, bottom - by, right, bottom, shadow);   // bottom
    fill(right - bx, top, right, bottom, shadow);     // right
    // The two corners come last: there a white edge and a shadow edge overlap, and the face colour
    // covers both.
    fill(left, bottom - by, left + bx, bottom, face); // bottom-left corner
    fill(right - bx, top, right, top + by, face);     // top-right corner
    RestoreDC(dc, saved);
}

// Here a is the old action and n the new one. Looks are written when a button leaves or enters
// action 0, or enters or leaves the push action. A change between two other actions, such as 3 to
// 4, sets only attribute 64.
void BtnRestyleForAction(PrsDoc* doc, GRObject* b, int32_t a, int32_t n) {
    ClrLib* lib = doc ? doc->colours : nullptr;
    GRParam c1 = 283, c2 = 261;
    // A push button takes the library colours nearest to black and light grey. Without a document
    // or library the fixed numbers above stay in use.
    if (n == BTN_ACTION_PUSH && lib) {
        c1 = ClrFindNearest(lib, RGB(0, 0, 0));
        c2 = ClrFindNearest(lib, RGB(192, 192, 192));
    }
    GRSetAttr(b, 64, 6);
    bool changed = true;
    // Tested before the push cases, so going from 0 straight to the push action is handled here,
    // with 7 for attribute 5 where other actions get 2.
    if (a == 0 && n != 0) {
        GRSetAttr(b, 420, 1);
        GRSetAttr(b, 49, 2);
        GRSetAttr(b, 5, n == BTN_ACTION_PUSH ? 7 : 2);
        GRSetAttr(b, 1, c1);
        GRSetAttr(b, 350, c1);
        GRSetAttr(b, 9, c2);
        GRSetAttr(b, 320, 0);
    } else if (a != 0 && n == 0) {
        GRSetAttr(b, 420, 0);
        GRSetAttr(b, 49, 0);
        GRSetAttr(b, 1, c1);
        GRSetAttr(b, 350, c1);
        GRSetAttr(b, 9, c2);
        GRSetAttr(b, 5, 8);
    } else if (a != BTN_ACTION_PUSH && n == BTN_ACTION_PUSH) {
        GRSetAttr(b, 350, c1);
        GRSetAttr(b, 1, c1);
        GRSetAttr(b, 9, c2);
        GRSetAttr(b, 5, 7);
    } else if (a == BTN_ACTION_PUSH && n != BTN_ACTION_PUSH) {
        GRSetAttr(b, 350, c1);
        GRSetAttr(b, 1, c1);
        GRSetAttr(b, 9, c2);
        GRSetAttr(b, 5, 2);
    } else {
        changed = false;
    }
    if (changed)
        GRRestyled(b, 4);
}

GRObject* BtnCreate(GRContext* context, const GRRect* rect, int32_t action, const char* text) {
    GRStyleBlock style{};
    style.flags = 0x2FF0;
    style.line = {283, 1, 8, 0};
    style.fill = {261, 261, 15};
    GRObject* b = GRCreateObject(context, GR_CLASS_BUTTON, reinterpret_cast<GRParam>(rect),
                                 reinterpret_cast<GRParam>(&style));
    BtnData* d = BtnOf(b);
    if (!d)
        return b;
    // Set as an attribute and not stored directly, so that setAttr also picks the label id and
    // restyles the button. If the action is the one GRM_INIT gave, nothing changes.
    GRSetAttr(b, BTN_ATTR_ACTION, action);
    if (text) {
        // The caller's own text does not come from the label table, so the label id is cleared.
        d->labelId = 0;
        TBReplaceTextMb(context, b, text, GRParam(std::strlen(text)));
    }
    // Comes last so that action and text are in place before the button is copied to dependents.
    BtnCopyToDependents(b);
    return b;
}

// A case that returns has answered the message itself; one that breaks hands it to the text block
// at the end. d is null when the object is not a button, so the cases test it.
GRParam BtnProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    BtnData* d = BtnOf(object);
    switch (message) {
    case GRM_PAINT: {
        if (p1 & 0x3)
            return 1; // not drawn by printouts
        if (d && d->content)
            ViewPaint(GRContextOf(d->content), d->content, p1);
        GRClassShape* frame = GRShapeOf(object);
        if (d && d->action == BTN_ACTION_PUSH && frame) {
            GRRect b{};
            GRGetBounds(object, &b);
            PrsPage* page = pageOf(object);
            BtnDrawFace(page ? page->doc : nullptr, context, &b);
            // Over the face only the text: the frame's fill and line would hide it.
            GRStyleBlock saved = frame->style;
            frame->style.fill.type = 15;
            frame->style.line.style = BYTE((frame->style.line.style & 0xF0) | 8);
            GRParam r = GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
            frame->style = saved;
            return r;
        }
        return GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
    }
    case GRM_HITTEST:
        // A plain push button is solid: any point of its face hits it.
        if (d && d->action == BTN_ACTION_PUSH && p1 && !p2) {
            GRRect b{};
            GRGetBounds(object, &b);
            const auto* pick = asPtr<const GRRect>(p1);
            // The centre of the pick rectangle is tested: a pick from 10 to 14 counts as 12. The
            // bounds are sorted with min and max because either edge may hold the larger number.
            int32_t x = (pick->left + pick->right) / 2, y = (pick->top + pick->bottom) / 2;
            if (x >= std::min(b.left, b.right) && x <= std::max(b.left, b.right) &&
                y >= std::min(b.top, b.bottom) && y <= std::max(b.top, b.bottom))
                return -1;
        }
        break;
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        // Answered here without the text block, so a page copy neither shows nor hides handles.
        if (d && (d->flags & BTN_FLAG_PAGE_COPY))
            return 1;
        break;
    case GRM_DESTROY:
        // The button owns its content, which is in no list that would delete it. The pointer is
        // cleared at once so that later steps do not find a deleted object.
        if (d && d->content) {
            GRDeleteObject(d->content);
            d->content = nullptr;
        }
        // Skipped while the whole document is being destroyed; the copies are then not deleted
        // from here.
        if (d && !docDestroying(object)) {
            // Its copies go with the placeholder.
            BtnForEachCopy(GRContextOf(object), object, d->linkId,
                           [](GRObject* copy, void*) { GRDeleteObject(copy); }, nullptr);
            if (d->flags & BTN_FLAG_BAR)
                relayBar(object);
        }
        break;
    case GRM_MOVE:
    case GRM_DRAGHANDLE:
    case GRM_SCALE:
    case GRM_ROTATE: {
        // The text block applies the change first. The angle is then read back, so the copies get
        // the resulting angle and not the message's parameters, and the content is fitted to the
        // new frame last.
        GRParam r = TBProc(message, context, object, p1, p2);
        if (message == GRM_ROTATE && d) {
            int32_t angle = 0;
            if (GRGetAttr(object, 31, &angle))
                propagate(object, d->linkId, 31, angle);
        }
        BtnFitContent(object);
        return r;
    }
    case GRM_RESTYLED: {
        GRParam r = TBProc(message, context, object, p1, p2);
        if (d) {
            struct Refill {
                GRObject* button;
                GRParam flags;
            } refill{object, p1};
            // One callback serves both walks: copies of the button and objects filling its link
            // are refilled with the flags of this message.
            auto again = [](GRObject* o, void* data) {
                auto* r = static_cast<Refill*>(data);
                BtnRefill(r->button, o, r->flags);
            };
            BtnForEachCopy(GRContextOf(object), object, d->linkId, again, &refill);
            BtnForEachFiller(GRContextOf(object), object, d->linkId, again, &refill);
        }
        return r;
    }
    case GRM_GETATTR:
        // While redirect is set, attribute reads and sets go to the content object. GRM_SOLESELECT
        // with p2 zero ends this.
        if (d && d->redirect && d->content)
            return GRObjSendMsg(message, d->content, p1, p2);
        if (d && getAttr(d, WORD(p1), asPtr<void>(p2)))
            return 1;
        break;
    case GRM_SETATTR: {
        if (d && d->redirect && d->content)
            return GRObjSendMsg(message, d->content, p1, p2);
        if (!d)
            break;
        // Kept before setAttr runs, because a set of the link id overwrites the value by which
        // propagate finds the copies.
        const int32_t oldLink = d->linkId;
        if (setAttr(object, d, WORD(p1), p2)) {
            if (p1 != BTN_ATTR_ATTACHMENT)
                propagate(object, oldLink, WORD(p1), p2);
            return 1;
        }
        GRParam r = TBProc(message, context, object, p1, p2);
        // A named style carries what the text block took.
        if (r && !GRPropHas(object, STY_PROP_LINK))
            propagate(object, oldLink, WORD(p1), p2);
        return r;
    }
    case GRM_ISTEXT:
        return d && (onMasterOrLayout(object) || d->action == BTN_ACTION_TEXT) ? 1 : 0;
    case GRM_INIT: {
        GRParam r = GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
        // Fetched again after the text block's part, and the defaults are written only if that
        // part succeeded.
        if (d = BtnOf(object); d && r) {
            *d = BtnData{};
            d->order = 1;
            // A button on a master or layout becomes a placeholder with its own link id; anywhere
            // else it starts unlinked.
            d->linkId = onMasterOrLayout(object) ? BtnNextLinkId(GRContextOf(object), 0) : -1;
            d->labelId = 26;
            d->action = BTN_ACTION_TEXT;
        }
        return r;
    }
    case GRM_COPYFROM: {
        GRParam r = GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
        BtnData* from = BtnOf(asPtr<GRObject>(p1));
        if (r && d && from) {
            *d = *from;
            d->content = nullptr;
            d->attachment = 0;
            if (GRObject* c = from->content; c && c->context)
                if ((d->content = GRDuplicate(c->context, c, 0)))
                    GRRemoveObject(c->context, d->content);
        }
        return r;
    }
    case GRM_CLONE:
        return cloneButton(context, object, p1, p2);
    case GRM_READ:
        return readButton(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE: {
        BYTE b[BTN_RECORD_BYTES];
        // Without instance data a default record is written, so the text block's records still
        // have one before them.
        BtnToBytes(d ? *d : BtnData{}, b);
        if (int rc = IOWriteRec(asPtr<IOStream>(p1), BTN_RECORD, WORD(sizeof b), b))
            return rc;
        GRParam rc = GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
        // Written last, and only when the text block succeeded, to match the order in readButton.
        if (rc == 0 && d && d->content)
            rc = GRObjSendMsg(GRM_WRITE, d->content, p1, p2);
        return rc;
    }
    case GRM_CANDELETE:
        // On an ordinary page a button that still has a link cannot be deleted this way; an
        // unlinked one can.
        return d && (onMasterOrLayout(object) || d->linkId == -1) ? 1 : 0;
    case GRM_APPLYATTR:
        if (d && applyToStyle(object, WORD(p1), p2))
            return 1;
        break;
    case GRM_ACTIVATE:
    case GRM_ACTIVATE_FRESH:
    case GRM_SETTEXTSZ: {
        if (!d)
            break;
        if (message == GRM_ACTIVATE_FRESH)
            d->labelId = 0;
        PrsPage* page = pageOf(object);
        // Setting text works on a page of any list, while the two activating messages need an
        // ordinary page.
        if (!page || (message != GRM_SETTEXTSZ && PrsPageGetListIndex(page) != PRS_LIST_PAGES))
            return 0;
        // Link and page are held in locals because the code below relies on them after BtnActivate
        // and does not read d again.
        const int32_t link = d->linkId;
        GRObject* taker = BtnActivate(object, d, page->doc);
        if (message == GRM_SETTEXTSZ) {
            // Null text still activates the button and reports 1 if there is a taker.
            if (taker && p1)
                GRSetTextSz(taker, asPtr<const char>(p1));
            return taker ? 1 : 0;
        }
        // When activation yields no object, the first one on the page that already fills the same
        // link is returned. The test link >= 0 keeps an unlinked button from matching.
        if (!taker && page->objects)
            for (GRObject* o = page->objects->head; o && !taker; o = o->next)
                if (BtnFilledLink(o) == link && link >= 0)
                    taker = o;
        return reinterpret_cast<GRParam>(taker);
    }
    case GRM_CANSELECT:
        if (d && (d->flags & BTN_FLAG_PAGE_COPY))
            return 0;
        break;
    case GRM_SOLESELECT:
        if (d && p2 == 0)
            d->redirect = 0;
        break;
    default:
        break;
    }
    return GRSendToClass(message, object, GR_CLASS_TEXTBLOCK, p1, p2);
}

int BtnRegister() {
    // Registered on top of the text block class, with room for one BtnData in each button.
    return GRRegisterClass(GR_CLASS_BUTTON, BtnProc, GR_CLASS_TEXTBLOCK, WORD(sizeof(BtnData)));
}
