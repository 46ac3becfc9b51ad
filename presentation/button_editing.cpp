/*
 * Keeps placeholder buttons, their page copies and the objects that fill them tied together by one
 * link id. A placeholder carries the id as attribute 141, while a filler carries it in the high
 * half of property 21 with its stacking position in the low half. BtnActivate, BtnPutInPlace and
 * BtnRefill all fit an object through BtnPlaceObject, and the first two then let BtnReplaceBy swap
 * it in for the button. Deleting a filler runs the other way: BtnLinkProc has
 * BtnRestorePlaceholder duplicate the placeholder back from the layout or master page.
 * BtnRegisterEditing installs the property handlers and page hooks that drive much of this.
 */
#include "presentation/button_editing.h"

#include "presentation/presentation.h"
#include "presentation/style_links.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/view_context.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

namespace {

// String table read by BtnMatchLabel: strings 26 to 40 are whole labels, 488 to 491
// comma-separated keyword lists.
constexpr WORD kLabelTable = 23;
// Bit in p2 of GRM_COPYPROP that makes BtnMarkProc leave the copy without link and marks.
constexpr GRParam kCopyKeepsState = 0x4;

PrsPage* pageOf(const GRObject* object) {
    return object ? PrsPageOfContext(GRContextOf(object)) : nullptr;
}

// Gives the fallback when the object does not answer for the attribute, so callers need no
// separate check.
int32_t attr(GRObject* o, WORD id, int32_t none) {
    int32_t v = none;
    return GRGetAttr(o, id, &v) ? v : none;
}

// Anything that is not a button, null included, counts as unlinked and gives -1. A search by link
// id must therefore use an id of 0 or more, or it would match every ordinary object.
int32_t linkOf(GRObject* o) {
    return o && o->classId == GR_CLASS_BUTTON ? attr(o, BTN_ATTR_LINK_ID, -1) : -1;
}

// Geometric bounds: a line's width does not count in a fit.
GRRect boundsOf(GRObject* o) {
    GRRect b{};
    GRGetGeomBoundsOf(o, &b);
    return b;
}

// Sizes of a rectangle whose y grows upward.
int64_t widthOf(const GRRect& r) {
    // Widened before subtracting, so coordinates far apart on either side of zero cannot overflow
    // 32 bits.
    return int64_t(r.right) - r.left;
}
int64_t heightOf(const GRRect& r) {
    return int64_t(r.top) - r.bottom;
}

// GRMove takes distances, so the target corner is turned into an offset from the present top-left
// corner.
void moveTo(GRObject* o, int32_t left, int32_t top) {
    GRRect b = boundsOf(o);
    GRMove(o, left - b.left, top - b.top);
}

// Scales about the top-left corner by the ratios (kept when 0 or 1).
void scaleBy(GRObject* o, double sx, double sy) {
    GRRect b = boundsOf(o);
    // A flat object has no extent on one axis to scale from, so it is left as it is.
    if (widthOf(b) == 0 || heightOf(b) == 0)
        return;
    // The top-left corner stays put while the bottom-right one is carried to the target. With left
    // 100, top 500, width 200, height 100 and ratios 0.5 and 2, the target is x 200, y 300; the
    // height is subtracted because y grows upward.
    GRPoint origin{b.left, b.top}, reference{b.right, b.bottom};
    GRPoint target{int32_t(b.left + widthOf(b) * sx), int32_t(b.top - heightOf(b) * sy)};
    GRScale(o, origin, reference, target, 0);
}

// Stretches each axis on its own, so proportions may change: a 200 by 50 object in a 100 by 100
// rectangle gets ratios 0.5 and 2. The move comes first because scaleBy holds the top-left corner
// fixed; a flat object is only moved.
void fill(GRObject* o, const GRRect& r) {
    moveTo(o, r.left, r.top);
    GRRect b = boundsOf(o);
    if (widthOf(b) && heightOf(b))
        scaleBy(o, double(widthOf(r)) / double(widthOf(b)), double(heightOf(r)) / double(heightOf(b)));
}

// Half the difference of the edge sums is the distance between the two middles. For a rectangle
// from 0 to 100 and an object from 10 to 30 that is (100 - 40) / 2 = 30, which puts the object at
// 40 to 60. An axis switched off does not move.
void centre(GRObject* o, const GRRect& r, bool x = true, bool y = true) {
    GRRect b = boundsOf(o);
    GRMove(o, x ? int32_t((int64_t(r.left) + r.right - b.left - b.right) / 2) : 0,
           y ? int32_t((int64_t(r.top) + r.bottom - b.top - b.bottom) / 2) : 0);
}

// Scales a table by one ratio for both axes, then centres it where room is left. A selected table
// is out of the selection while its size changes and is put back at the end.
void fitTable(GRObject* o, const GRRect& r) {
    const bool selected = o->state & GR_STATE_SELECTED;
    if (selected)
        SelRemoveObject(o->context, o);
    // The smaller ratio makes both sides fit. It measures the table anew on each call, so a second
    // pass corrects what the first one really achieved; a side of zero length counts as ratio 1.
    auto ratio = [&] {
        GRRect b = boundsOf(o);
        double rx = widthOf(b) ? double(widthOf(r)) / double(widthOf(b)) : 1;
        double ry = heightOf(b) ? double(heightOf(r)) / double(heightOf(b)) : 1;
        return std::min(rx, ry);
    };
    auto larger = [&] {
        GRRect b = boundsOf(o);
        return widthOf(b) > widthOf(r) || heightOf(b) > heightOf(r);
    };
    if (larger()) {
        // Rows may keep a minimum height: a second pass when still too large.
        for (int pass = 0; pass < 2 && larger(); ++pass) {
            // A 400 by 200 table in a 200 by 150 rectangle has ratios 0.5 and 0.75, so 0.5 is used
            // and the aim is 200 by 100.
            double k = ratio();
            scaleBy(o, k, k);
        }
    } else {
        double k = ratio();
        scaleBy(o, k, k);
    }
    // Only the size of this box is used, so it may be taken before the move. On an axis where the
    // table is still as large as the rectangle or larger, it stays aligned to the left or top edge
    // instead of being centred.
    GRRect b = boundsOf(o);
    moveTo(o, r.left, r.top);
    centre(o, r, widthOf(b) < widthOf(r), heightOf(b) < heightOf(r));
    if (selected)
        SelAddObject(o->context, o);
}

// The place handlers of the action table.
void placeInto(GRObject* button, GRObject* object, GRParam flags, int32_t action) {
    // The placeholder's style is taken over only for a text action, and then only by a text block
    // placed with BTN_PLACE_TYPED or by another button. This happens before the fit, which then
    // measures the object in its new style.
    if (action == BTN_ACTION_TEXT &&
        ((GRIsKindOf(object, GR_CLASS_TEXTBLOCK) && (flags & BTN_PLACE_TYPED)) ||
         object->classId == GR_CLASS_BUTTON))
        StyTakePlaceholderStyle(object, button);
    // The button's properties hear of the object before the button's box is read, so the fit uses
    // the box as it stands after they have answered.
    GRPropSend(138, button->context, button, reinterpret_cast<GRParam>(object), 0);
    GRRect b = boundsOf(button);
    BtnFitObject(object, &b);
}

// Plain text from one button to another: push buttons on pages do not
// count as text for the text block's own copy.
void copyText(GRObject* from, GRObject* to) {
    // One extra byte leaves room for the terminator, and the result is cut to the length reported
    // by TBGetText without ever passing the first measured length.
    std::string t(size_t(TBGetTextLength(from, 0)) + 1, '\0');
    t.resize(std::min<size_t>(TBGetText(from, t.data(), 0), t.size() - 1));
    TBReplaceTextMb(GRContextOf(to), to, t.c_str(), GRParam(t.size()));
}

// Shared walk behind BtnForEachCopy and BtnForEachFiller; the flag chooses between matching
// attribute 141 and property 21. Negative ids are refused because -1 stands for "no link" in both.
// A null proc just counts.
int visit(GRContext* context, int32_t linkId, bool copies, BtnVisitProc proc, void* data) {
    if (linkId < 0)
        return 0;
    int n = 0;
    for (PrsPage* p : BtnDependentPages(PrsPageOfContext(context))) {
        // Matches are gathered per page before proc runs, so proc may delete or restack the object
        // it is given. It must not delete another match of the same page, which is still waiting
        // in this list.
        std::vector<GRObject*> found;
        for (GRObject* o = p->objects ? GRBackObject(p->objects) : nullptr; o; o = o->prev)
            if (copies ? linkOf(o) == linkId : BtnFilledLink(o) == linkId)
                found.push_back(o);
        for (GRObject* o : found) {
            ++n;
            if (proc)
                proc(o, data);
        }
    }
    return n;
}

// Needs a link id of 0 or more, since linkOf gives -1 for every object that is no linked button.
// The matches are gathered first because deleting during the walk would break the chain of prev
// pointers.
void deletePlaceholders(PrsPage* page, int32_t linkId) {
    std::vector<GRObject*> doomed;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (linkOf(o) == linkId)
            doomed.push_back(o);
    for (GRObject* o : doomed) {
        GRSetAttr(o, BTN_ATTR_LINK_ID, -1); // only this one goes
        GRDeleteObject(o);
    }
}

// A class-30 copy of a legacy mark with the link id, in its place.
void convertMark(GRObject* source, int32_t linkId) {
    GRContext* context = source->context;
    GRObject* b = GRCreateCopyAs(context, source, GR_CLASS_BUTTON);
    if (!b)
        return;
    GRRestack(b, source, 1);
    // The converted button gets an order of at least 1; a higher one is kept.
    if (BtnData* d = BtnOf(b))
        d->order = std::max<int32_t>(d->order, 1);
    GRSetAttr(b, BTN_ATTR_LINK_ID, linkId);
    GRSetAttr(b, BTN_ATTR_PAGE_COPY, 0);
    // The label is matched before the copies are made, so the duplicates on the dependent pages
    // start with the action found here.
    if (BtnData* d = BtnOf(b))
        BtnMatchLabel(b, d);
    BtnCopyToDependents(b);
    GRPropRemove(source, BTN_PROP_MARK_TEXT);
    GRPropRemove(source, BTN_PROP_MARK_OTHER);
    GRDeleteObject(source);
}

// The page code is given the address of this table, so it has to live as long as the program.
const PrsButtonHooks kHooks{BtnRefill, BtnInheritState, BtnConvertLegacy};

} // namespace

// The high half is read as a signed 16-bit number, so a stored 0xFFFF comes back as -1, the same
// answer as for an object without the property.
int32_t BtnFilledLink(const GRObject* object) {
    if (!object || !GRPropHas(object, BTN_PROP_LINK))
        return -1;
    return int16_t(GRPropGetHigh(object, BTN_PROP_LINK));
}

void BtnSetFilledLink(GRObject* object, int32_t linkId) {
    if (!object)
        return;
    // Link id 101 at position 7 is stored as 0x00650007. The position is a snapshot, not updated
    // by later restacking; BtnRestorePlaceholder uses it to find where the placeholder belongs.
    DWORD value = (DWORD(WORD(linkId)) << 16) | WORD(GRObjectIndex(object));
    GRPropSet(object, BTN_PROP_LINK, GRParam(value));
    // The handler goes on together with the value, so that BtnLinkProc saves the link and reacts
    // when the object is deleted.
    GRPropSetHandler(object, BTN_PROP_LINK, BtnLinkProc);
}

std::vector<PrsPage*> BtnDependentPages(PrsPage* page) {
    std::vector<PrsPage*> out;
    int list = page ? PrsPageGetListIndex(page) : -1;
    // Dependence runs one level down: normal pages follow a master, masters follow the page of the
    // base list. A page of another list, or a null page, gives an empty result.
    int from = list == PRS_LIST_MASTERS ? PRS_LIST_PAGES : list == PRS_LIST_BASE_MASTER ? PRS_LIST_MASTERS : -1;
    if (from < 0 || !page->doc)
        return out;
    // Pages are numbered from 1 and the walk ends at the first null.
    for (int i = 1; PrsPage* p = PrsPageNthPage(page->doc->lists[from], i); ++i)
        if (p->master == page)
            out.push_back(p);
    return out;
}

void BtnCopyToDependents(GRObject* button) {
    int32_t id = linkOf(button);
    if (id < 0)
        return;
    // Each dependent page gets its own duplicate with the same link id, told apart from the
    // original by the page-copy attribute. A button without a link id is not spread.
    for (PrsPage* p : BtnDependentPages(pageOf(button)))
        if (p->objects)
            if (GRObject* copy = GRDuplicate(p->objects, button, 0))
                GRSetAttr(copy, BTN_ATTR_PAGE_COPY, 1);
}

int BtnForEachCopy(GRContext* context, GRObject*, int32_t linkId, BtnVisitProc proc, void* data) {
    return visit(context, linkId, true, proc, data);
}

int BtnForEachFiller(GRContext* context, GRObject*, int32_t linkId, BtnVisitProc proc, void* data) {
    return visit(context, linkId, false, proc, data);
}

// One more than the highest id in use, in separate ranges: kind 0 gives 1 to 99, other kinds 101
// to 199. Both placeholders and fillers count, since a filler holds its id after its placeholder
// is gone. With nothing in use the result is 1 or 101.
int32_t BtnNextLinkId(GRContext* context, int32_t kind) {
    const int32_t low = kind == 0 ? 0 : 100, high = kind == 0 ? 99 : 199;
    int32_t best = low;
    auto consider = [&](int32_t id) {
        if (id > low && id < high)
            best = std::max(best, id);
    };
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next) {
        consider(linkOf(o));
        consider(BtnFilledLink(o));
    }
    for (PrsPage* p : BtnDependentPages(PrsPageOfContext(context)))
        consider(BtnNextLinkId(p->objects, kind) - 1);
    return best + 1;
}

void BtnFitObject(GRObject* object, const GRRect* rect) {
    if (!object || !rect)
        return;
    const GRRect& r = *rect;
    switch (object->classId) {
    case GR_CLASS_TEXTBLOCK:
        // A text block with a nonzero attribute 610 is stretched to the rectangle; without it the
        // block keeps its size and is only centred.
        if (attr(object, 610, 0))
            fill(object, r);
        else
            centre(object, r);
        return;
    case GR_CLASS_TABLE:
        fitTable(object, r);
        return;
    case 24:
    case 26:
    case 27:
    case GR_CLASS_BUTTON:
        fill(object, r);
        return;
    // Other classes keep their proportions: 400 by 100 in a 200 by 200 rectangle is scaled by 0.5
    // to 200 by 50, then centred. A flat object is centred unscaled.
    default: {
        GRRect b = boundsOf(object);
        if (widthOf(b) && heightOf(b)) {
            double k = std::min(double(widthOf(r)) / double(widthOf(b)), double(heightOf(r)) / double(heightOf(b)));
            scaleBy(object, k, k);
        }
        centre(object, r);
        return;
    }
    }
}

void BtnPlaceObject(GRObject* button, GRObject* object, GRParam flags) {
    BtnData* d = BtnOf(button);
    if (!d || !object)
        return;
    // Codes outside the table place as the plain actions do.
    placeInto(button, object, flags, d->action);
}

namespace {

// The lower half, a quarter of the width off each side and an eighth of the
// height off its top and bottom.
GRRect contentRect(GRObject* button) {
    // For a button from 0 to 400 across and from 800 down to 0, the content goes from 100 to 300
    // across and from 300 down to 100.
    GRRect b = boundsOf(button);
    int64_t w = widthOf(b), h = heightOf(b);
    return GRRect{int32_t(b.left + w / 4), int32_t(b.top - h / 2 - h / 8), int32_t(b.right - w / 4),
                  int32_t(b.bottom + h / 8)};
}

} // namespace

void BtnFitContent(GRObject* button) {
    BtnData* d = BtnOf(button);
    if (!d || !d->content)
        return;
    GRRect r = contentRect(button);
    BtnFitObject(d->content, &r);
}

// The button takes over the object, which leaves its context's list and is afterwards reached only
// through the button's data. Setting the content it already has is ignored, since the step that
// deletes the old content would destroy it.
void BtnSetContent(GRContext* context, GRObject* button, GRObject* object) {
    BtnData* d = BtnOf(button);
    if (!d || !object || object == d->content)
        return;
    GRRect r = contentRect(button);
    BtnFitObject(object, &r);
    GRRemoveObject(context ? context : object->context, object);
    if (d->content)
        GRDeleteObject(d->content);
    d->content = object;
    GRSetChanged(button->context, button, 1);
}

void BtnRefill(GRObject* placeholder, GRObject* object, GRParam flags) {
    BtnData* p = BtnOf(placeholder);
    if (!p || !object)
        return;
    BtnPlaceObject(placeholder, object, flags);
    // With flag 0x10 a filler that is itself a button takes the placeholder's text too, unless its
    // text has been edited.
    if (BtnData* f = BtnOf(object); f && (flags & 0x10) && !(f->flags & BTN_FLAG_EDITED))
        copyText(placeholder, object);
    GRRestyled(object, flags);
}

void BtnInheritState(PrsPage*, GRObject* newCopy, GRObject* oldCopy) {
    BtnData* to = BtnOf(newCopy);
    BtnData* from = BtnOf(oldCopy);
    if (!to || !from)
        return;
    // Only edited text is carried over; otherwise the new copy keeps the text it was made with.
    if (from->flags & BTN_FLAG_EDITED) {
        copyText(oldCopy, newCopy);
        to->flags |= BTN_FLAG_EDITED;
        to->labelId = from->labelId;
    }
    if (from->content) {
        if (to->content)
            GRDeleteObject(to->content);
        // The content changes owner rather than being duplicated. The old copy's pointer is
        // cleared so that two buttons never hold the same object.
        to->content = from->content;
        from->content = nullptr;
    }
    to->attachment = from->attachment;
    to->attachmentPresent = from->attachmentPresent;
    from->attachment = 0;
}

// Compares the whole text with the known labels first, ignoring case, and only then looks for
// keywords word by word. When neither matches, the action stays as it was and the label id is 0.
int BtnMatchLabel(GRObject* button, BtnData* d) {
    if (!button || !d)
        return 0;
    WORD length = TBGetTextLength(button, 0);
    std::string text;
    try {
        text.resize(size_t(length) + 1);
    } catch (const std::bad_alloc&) {
        ErrPost(0, BTN_MSG_LOW_MEMORY);
        return 0;
    }
    text.resize(std::min<size_t>(TBGetText(button, text.data(), 0), length));
    d->labelId = 0;
    // Indexed by string number minus 26: string 33 gives entry 7, which is action 3.
    static const int32_t kActions[15] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 2, 3, 1, 1, 9, 2};
    for (WORD i = 26; i <= 40; ++i) {
        // A missing string cannot be compared, and an empty one would match a button without text.
        const char* label = ErrGetTableStr(kLabelTable, i);
        if (!label || !*label || strcasecmp(label, text.c_str()) != 0)
            continue;
        // The action first: changing it sets its own label.
        GRSetAttr(button, BTN_ATTR_ACTION, kActions[i - 26]);
        // Labels 35, 40, 36 and 37 are replaced by 32, 32, 33 and 31, which stand for the same
        // actions in the table above. Other labels keep the button's text and only record their
        // number.
        WORD shown = i == 35 || i == 40 ? 32 : i == 36 ? 33 : i == 37 ? 31 : 0;
        if (shown)
            GRSetAttr(button, BTN_ATTR_LABEL, shown); // the text becomes that label's
        else
            d->labelId = i;
        return 1;
    }
    // Otherwise the first word that begins with a keyword of a list.
    std::vector<std::string> words;
    std::string word;
    // The added space closes the last word, which would otherwise never reach the list.
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == '.') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // Words form the outer loop, so the earliest word with a match decides, whichever list it is
    // in. The list's place gives the action: 488 sets action 1, 491 sets action 4.
    for (const std::string& w : words)
        for (int k = 0; k < 4; ++k) {
            const char* list = ErrGetTableStr(kLabelTable, WORD(488 + k));
            if (!list || !*list)
                continue;
            std::string keywords = list;
            size_t start = 0;
            while (start <= keywords.size()) {
                size_t end = keywords.find(',', start);
                std::string key = keywords.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // A keyword needs to match only the start of a word, ignoring case: "tab" accepts
                // "Table" but not "stable". Empty entries, as between two commas, are skipped
                // because they would match everything.
                if (!key.empty() && w.size() >= key.size() && strncasecmp(w.c_str(), key.c_str(), key.size()) == 0) {
                    GRSetAttr(button, BTN_ATTR_ACTION, k + 1);
                    d->labelId = 0;
                    return 1;
                }
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
    return 0;
}

// Turns marks into the present link scheme: marked placeholders become linked buttons and marked
// fillers get property 21. The tests are in order of precedence, so a delete mark outweighs the
// others on the same object.
void BtnConvertLegacy(PrsPage* page) {
    if (!page || !page->objects)
        return;
    // Highest ids in use in the two ranges, raised by one below to the first free ones; a page
    // without linked buttons starts at 101 and 1.
    int32_t a = 100, b = 0;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev) {
        int32_t id = linkOf(o);
        if (id >= 100)
            a = std::max(a, id);
        else if (id >= 0)
            b = std::max(b, id);
    }
    ++a;
    ++b;
    // Taken before converting, so the buttons that convertMark adds are not walked in their turn.
    // The master image is left out and never converted.
    std::vector<GRObject*> objects;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o != page->masterImage)
            objects.push_back(o);
    for (GRObject* o : objects) {
        if (GRPropHas(o, BTN_PROP_MARK_DELETE)) {
            GRDeleteObject(o);
        } else if (GRPropHas(o, BTN_PROP_MARK_FILLS) || GRPropHas(o, BTN_PROP_MARK_FILLS_OTHER)) {
            bool other = !GRPropHas(o, BTN_PROP_MARK_FILLS);
            int32_t v = int32_t(GRPropGet(o, other ? BTN_PROP_MARK_FILLS_OTHER : BTN_PROP_MARK_FILLS));
            // Brings both mark forms to one id. A value of 3 becomes 3 for the plain mark and 103
            // for the other; a value of 103 under the other mark also ends as 103.
            int32_t id = (v > 100 ? v - 100 : v) + (other ? 100 : 0);
            GRPropRemove(o, BTN_PROP_MARK_FILLS);
            GRPropRemove(o, BTN_PROP_MARK_FILLS_OTHER);
            BtnSetFilledLink(o, id);
            // The object already fills this place, so the placeholder with the same id is dropped
            // from the page.
            deletePlaceholders(page, id);
        } else if (GRPropHas(o, BTN_PROP_MARK_TEXT)) {
            convertMark(o, b++);
        } else if (GRPropHas(o, BTN_PROP_MARK_OTHER)) {
            convertMark(o, a++);
        }
    }
}

void BtnRenumberLinks(PrsPage* page, PrsPage* target) {
    if (!page || !page->objects)
        return;
    GRContext* into = target ? target->objects : nullptr;
    // Both counters start above what the target uses and go up by one per button, from back to
    // front. If the target's highest ids are 4 and 102, then ids 2, 3 and 101 become 5, 6 and 103.
    // Each button stays in its own range.
    int32_t next[2] = {BtnNextLinkId(into, 0), BtnNextLinkId(into, 1)};
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev) {
        int32_t id = 0;
        if (!GRGetAttr(o, BTN_ATTR_LINK_ID, &id) || id < 0)
            continue;
        GRSetAttr(o, BTN_ATTR_LINK_ID, next[id >= 100 ? 1 : 0]++);
    }
}

void BtnReplaceBy(GRObject* button, GRObject* object) {
    BtnData* d = BtnOf(button);
    if (!d || !object)
        return;
    GRContext* context = GRContextOf(button);
    // Saved here because the field is set to -1 and the button deleted before the object receives
    // the link.
    const int32_t link = d->linkId;
    // A grouped button hands over its place inside the group: the object leaves the page's list,
    // enters the children's list next to the button and gets the group as parent.
    if (GRObject* group = button->parent; group && GRGroupChildren(group)) {
        auto** head = static_cast<GRObject**>(group->instance);
        GRRemoveObject(context, object);
        GRListInsertAt(head, object, button, 1);
        object->parent = group;
    } else if (GRObjectIndex(object) != 0) {
        GRRestack(object, button, 1);
    }
    d->linkId = -1; // copies elsewhere stay: the page fills its own place
    GRDeleteObject(button);
    // Must follow the deletion, because the position stored with the link is read now and removing
    // the button can shift it.
    BtnSetFilledLink(object, link); // the position it now holds
    ViewInvalidate(context, object);
}

// An attachment comes first, then content, then the action, and the first one present decides. The
// button is deleted when content or new text takes its place, so the caller must not use the
// button or its data after a non-null result.
GRObject* BtnActivate(GRObject* button, BtnData* d, PrsDoc* doc) {
    if (!button || !d)
        return nullptr;
    HWND owner = doc ? doc->hostWindow : nullptr;
    auto post = [owner](UINT m, WPARAM w, LPARAM l) {
        if (owner) // no owner window: nobody to step
            PostMessageA(owner, m, w, l);
    };
    GRContext* context = GRContextOf(button);
    if (d->attachment) {
        post(WMU_OWNERSTEP, 1, 0);
        post(WMU_OWNERGOTO, WPARAM(d->linkId), reinterpret_cast<LPARAM>(context));
        return nullptr;
    }
    if (GRObject* content = d->content) {
        // Given up before BtnReplaceBy deletes the button, so the content no longer belongs to it.
        // The placing comes before the replacing because it reads the button's box and style.
        d->content = nullptr;
        GRInsertObject(context, content);
        BtnPlaceObject(button, content, BTN_PLACE_TYPED);
        BtnReplaceBy(button, content);
        if (content->classId == 24 || content->classId == 27) {
            SelDeselectAll(context);
            SelSelect(content);
            GRObjSendMsg(135, content, 0, 0);
            GRObjSendMsg(133, content, 0, 0);
        } else {
            GRObjSendMsg(108, content, 0, 0);
        }
        return content;
    }
    switch (d->action) {
    case BTN_ACTION_TEXT: {
        SelDeselectAll(context);
        GRRect r = boundsOf(button);
        GRObject* text = TBCreate(context, &r, nullptr);
        if (!text)
            return nullptr;
        // Inserted only when TBCreate has not already put the block into the list.
        if (GRObjectIndex(text) == 0)
            GRInsertObject(context, text);
        BtnPlaceObject(button, text, BTN_PLACE_TYPED);
        BtnReplaceBy(button, text);
        SelSelect(text);
        return text;
    }
    case BTN_ACTION_PUSH:
        post(WMU_OWNERSTEP, 1, 0);
        return nullptr;
    default:
        SelDeselectAll(context);
        // Actions other than text and push are left to the owner, which is told the button and its
        // action before the step message is posted.
        PrsNotifyOwner(doc, 9, reinterpret_cast<GRParam>(button), d->action);
        post(WMU_OWNERSTEP, 1, 0);
        return nullptr;
    }
}

// The first match from the head of the list is used, and the walk ends there because that button
// has been deleted. The object itself is skipped, as it may be a button with the same link id.
void BtnPutInPlace(GRContext* context, GRObject* object, int32_t linkId) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (o != object && linkOf(o) == linkId) {
            BtnPlaceObject(o, object, 0);
            BtnReplaceBy(o, object);
            return;
        }
    BtnSetFilledLink(object, linkId);
}

// The ids are gathered first, since deleting while walking would cut the chain being followed.
void BtnDeleteFilledPlaceholders(PrsPage* page) {
    if (!page || !page->objects)
        return;
    std::vector<int32_t> filled;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (int32_t id = BtnFilledLink(o); id >= 0)
            filled.push_back(id);
    for (int32_t id : filled)
        deletePlaceholders(page, id);
}

// There are two kinds here, text and everything else, each counted from the back. Buttons with the
// actions text, push, text are numbered 1, 1 and 2.
int BtnPlaceholderNumber(GRObject* button) {
    BtnData* d = BtnOf(button);
    PrsPage* page = pageOf(button);
    if (!d || !page)
        return 0;
    int n = 0;
    const bool text = d->action == BTN_ACTION_TEXT;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (BtnData* b = BtnOf(o); b && (b->action == BTN_ACTION_TEXT) == text) {
            ++n;
            if (o == button)
                return n;
        }
    return 0;
}

// Only takes the bit away; a button whose action later changes does not get it back here.
void BtnFixPushButtons(GRContext* context) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (BtnData* d = BtnOf(o); d && d->action == BTN_ACTION_PUSH)
            o->capability = BYTE(o->capability & ~GR_CAP_RESIZABLE);
}

void BtnClearBarFlags(PrsPage* page) {
    for (GRObject* o = page && page->objects ? page->objects->head : nullptr; o; o = o->next)
        if (BtnData* d = BtnOf(o))
            d->flags = BYTE(d->flags & ~BTN_FLAG_BAR);
}

// The button owns its content, so it is deleted and not returned to the page. BtnActivate is the
// way to get it out alive.
void BtnRemoveContent(GRObject* button) {
    if (BtnData* d = BtnOf(button); d && d->content) {
        GRDeleteObject(d->content);
        d->content = nullptr;
        GRSetChanged(button->context, button, 1);
    }
}

GRObject* BtnGetContent(GRObject* button) {
    BtnData* d = BtnOf(button);
    return d ? d->content : nullptr;
}

int BtnGetRedirect(GRObject* button) {
    BtnData* d = BtnOf(button);
    return d && d->redirect ? 1 : 0;
}

void BtnSetRedirect(GRObject* button, int on) {
    if (BtnData* d = BtnOf(button))
        d->redirect = on ? 1 : 0;
}

void BtnEditContent(GRObject* button) {
    if (GRObject* c = BtnGetContent(button)) {
        GRObjSendMsg(108, c, 1, 0);
        GRObjSendMsg(133, c, 0, 0);
        GRObjSendMsg(108, c, 0, 0);
    }
}

void BtnSelectAndNotify(GRObject* button) {
    BtnData* d = BtnOf(button);
    if (!d)
        return;
    GRContext* context = GRContextOf(button);
    SelDeselectAll(context);
    SelSelect(button);
    PrsPage* page = pageOf(button);
    PrsNotifyOwner(page ? page->doc : nullptr, 11, reinterpret_cast<GRParam>(button), d->action);
}

// Looks for the placeholder on the page's layout first and on its master second. The first source
// that yields a copy ends the search, so the two are never mixed.
void BtnRestorePlaceholder(GRContext* context, GRObject* object, int32_t linkId) {
    PrsPage* page = PrsPageOfContext(context);
    if (!page || !page->objects || linkId < 0)
        return;
    std::vector<PrsPage*> sources;
    PrsPageList* layouts = page->doc ? page->doc->lists[3] : nullptr;
    if (PrsPageCount(layouts) > 0 && page->layout > 0) {
        // The owner is told before the layout is looked up, so the lookup sees the list as the
        // owner leaves it.
        PrsNotifyOwner(page->doc, 24, reinterpret_cast<GRParam>(page), page->layout);
        if (PrsPage* l = PrsPageNthPage(layouts, page->layout))
            sources.push_back(l);
    }
    if (page->master)
        sources.push_back(page->master);
    // The place recorded when the link was set; 0 means none is known, and the copies then stay
    // where GRDuplicate put them.
    const int position = object ? GRPropGetLow(object, BTN_PROP_LINK) : 0;
    for (PrsPage* source : sources) {
        std::vector<GRObject*> copies;
        for (GRObject* o = source->objects ? GRBackObject(source->objects) : nullptr; o; o = o->prev)
            if (linkOf(o) == linkId)
                if (GRObject* copy = GRDuplicate(page->objects, o, 0)) {
                    GRSetAttr(copy, BTN_ATTR_PAGE_COPY, 1);
                    copies.push_back(copy);
                }
        if (copies.empty())
            continue;
        if (GRObject* at = position > 0 ? GRObjectAt(page->objects, position) : nullptr)
            for (GRObject* copy : copies)
                if (copy != at)
                    GRRestack(copy, at, 2);
        return;
    }
}

GRParam BtnLinkProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message & 0xFFFF) {
    case GRM_GETATTR:
        if (p1 == BTN_ATTR_FILLED_LINK && p2) {
            *reinterpret_cast<int32_t*>(p2) = BtnFilledLink(object);
            return 1;
        }
        return 0;
    case GRM_READ: {
        WORD length = 0;
        BYTE* data = nullptr;
        if (int err = IOReadRec(reinterpret_cast<IOStream*>(p1), &length, &data))
            return err;
        // A record too short for an id is ignored and the object stays without a link.
        if (!data || length < 2)
            return 0;
        // Low byte first and signed: bytes 65 00 (hex) give 101, FF FF give -1. The position is
        // not in the record and is taken from the object's present index.
        BtnSetFilledLink(object, int16_t(data[0] | (data[1] << 8)));
        GRSetAttr(object, 44, 3);
        return 0;
    }
    case GRM_WRITE: {
        int32_t id = BtnFilledLink(object);
        BYTE data[2] = {BYTE(id), BYTE(id >> 8)};
        return IOWriteRec(reinterpret_cast<IOStream*>(p1), BTN_REC_LINK, 2, data);
    }
    case GRM_CANDELETE: {
        int32_t id = BtnFilledLink(object);
        // Runs while the object still exists, because its property supplies the old position. The
        // answer is 0 whether or not a placeholder came back.
        if (id >= 0)
            BtnRestorePlaceholder(context ? context : GRContextOf(object), object, id);
        return 0;
    }
    default:
        return BtnMarkProc(message, context, object, p1, p2);
    }
}

GRParam BtnMarkProc(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam p2) {
    switch (message & 0xFFFF) {
    case GRM_COPYPROP: {
        auto* copy = reinterpret_cast<GRObject*>(p1);
        if (!copy || (p2 & kCopyKeepsState))
            return 0;
        // Only these three follow a copy; the fill and delete marks do not. The value is copied
        // whole, so a copied link still holds the original's position until it is set again.
        for (WORD id : {BTN_PROP_LINK, BTN_PROP_MARK_TEXT, BTN_PROP_MARK_OTHER})
            if (GRPropHas(object, id)) {
                GRPropSet(copy, id, GRPropGet(object, id));
                GRPropSetHandler(copy, id, GRGetPropHandler(id));
                if (id == BTN_PROP_LINK)
                    GRSetAttr(copy, 44, 1);
            }
        return 0;
    }
    case 92:
        // Renumbering: p1 the old id, p2 the new one.
        for (WORD id : {BTN_PROP_LINK, BTN_PROP_MARK_TEXT, BTN_PROP_MARK_OTHER})
            if (GRPropHas(object, id) && int16_t(GRPropGetHigh(object, id)) == int32_t(p1))
                GRPropSet(object, id, GRParam((DWORD(WORD(p2)) << 16) | GRPropGetLow(object, id)));
        return 0;
    default:
        return 0;
    }
}

namespace {

// A legacy mark read from an older file: its record's first 16-bit value.
// Marks 1 and 4 also follow copies and renumbering.
template <WORD Id> GRParam markProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if ((message & 0xFFFF) == GRM_READ) {
        WORD length = 0;
        BYTE* data = nullptr;
        if (int err = IOReadRec(reinterpret_cast<IOStream*>(p1), &length, &data))
            return err;
        GRPropSet(object, Id, data && length >= 2 ? GRParam(WORD(data[0] | (data[1] << 8))) : 0);
        return 0;
    }
    if (Id == BTN_PROP_MARK_TEXT || Id == BTN_PROP_MARK_OTHER)
        return BtnMarkProc(message, context, object, p1, p2);
    return 0;
}

} // namespace

// Each mark gets its own instance of markProc. BtnMarkProc later asks for handlers by property
// number when it equips a copy, so this has to run before objects with these properties are read
// or copied.
int BtnRegisterEditing() {
    GRRegisterProperty(BTN_PROP_LINK, BtnLinkProc);
    GRRegisterProperty(BTN_PROP_MARK_TEXT, markProc<BTN_PROP_MARK_TEXT>);
    GRRegisterProperty(BTN_PROP_MARK_FILLS, markProc<BTN_PROP_MARK_FILLS>);
    GRRegisterProperty(BTN_PROP_MARK_DELETE, markProc<BTN_PROP_MARK_DELETE>);
    GRRegisterProperty(BTN_PROP_MARK_OTHER, markProc<BTN_PROP_MARK_OTHER>);
    GRRegisterProperty(BTN_PROP_MARK_FILLS_OTHER, markProc<BTN_PROP_MARK_FILLS_OTHER>);
    PrsSetButtonHooks(&kHooks);
    return 1;
}
