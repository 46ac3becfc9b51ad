// Named styles and attribute overrides: the style link of property 24,
// its records, applying style lists while keeping overrides, the walks over
// a style's users and the merge of a style page read from a file.
#include "presentation/style_links.h"

#include "presentation/default_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"
#include "shell/sort_list_atoms.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties objects to named styles through a link stored as a property value: the style's atom, a
// kind, and the ids changed locally beside the style's own values for them. StyLinkProc keeps the
// link in step when the object library reads, writes, copies, frees or changes an object. A style
// is applied by finding its definition on the style page, reading its attribute list and passing
// it to StyApplyList, which puts local changes back on top. Code that wants the bare style must
// clear the overrides first. StyForEachUser carries changes to the style's users.
constexpr WORD kGrowBy = 100;
// Posted as an error, and also readOverrides' signal to readLink, which then posts it and returns
// 0 so that reading goes on.
constexpr WORD kNoMemory = 9467;
constexpr PrefId kKeepOverrides = 57;
constexpr WORD kClassKeepsStyle = 32;
// GRGetAttrs may put this in place of an id the class ignores; the value beside it then has no
// meaning.
constexpr WORD kIgnoredId = 1000;
constexpr WORD kStyleTable = 23;
constexpr WORD kDefaultStyleTable = 2;
constexpr WORD kDefaultStyleString = 27;

PrsDoc* docOf(const GRObject* object) {
    PrsPage* page = object ? PrsPageOfContext(object->context) : nullptr;
    return page ? page->doc : nullptr;
}

// Level attributes lie in tens: last digits 0 to 4 are the five levels and 5 stands for all of
// them, as StyAddOverride spreads it.
bool isLevelId(WORD id) {
    return id >= 300 && id < 600;
}

bool keepOverrides() {
    return PrefGetFlag(kKeepOverrides) != 0;
}

void freeLink(StyLink* link) {
    if (!link)
        return;
    MMFree(link->ids);
    MMFree(link->values);
    MMFree(link);
}

StyLink* newLink(WORD style, WORD kind) {
    auto* link = static_cast<StyLink*>(MMAlloc(sizeof(StyLink), 1));
    if (link) {
        link->style = style;
        link->kind = kind;
    }
    return link;
}

// Room for `more` entries; 0 leaves the old arrays as they were.
bool reserve(StyLink* link, DWORD more) {
    // Strictly less, so one slot stays spare: with capacity 100 and 99 entries, one more already
    // grows the arrays.
    if (DWORD(link->count) + more < link->capacity)
        return true;
    // Grows by 100 or to the need, whichever is more: an empty link asked for 250 gets 251, a step
    // from 100 gives 200.
    DWORD capacity = std::max<DWORD>(DWORD(link->capacity) + kGrowBy, DWORD(link->count) + more + 1);
    if (capacity > 0xFFFF)
        return false;
    // Both new arrays must exist before the old ones go, or a failure would lose the overrides.
    auto* ids = static_cast<int16_t*>(MMAlloc(capacity * sizeof(int16_t), 1));
    auto* values = static_cast<int32_t*>(MMAlloc(capacity * sizeof(int32_t), 1));
    if (!ids || !values) {
        MMFree(ids);
        MMFree(values);
        return false;
    }
    if (link->count) {
        std::memcpy(ids, link->ids, link->count * sizeof(int16_t));
        std::memcpy(values, link->values, link->count * sizeof(int32_t));
    }
    MMFree(link->ids);
    MMFree(link->values);
    link->ids = ids;
    link->values = values;
    link->capacity = WORD(capacity);
    return true;
}

// Ids are stored signed, so both sides are compared as WORD. A null link finds nothing, which
// StyRemoveOverride relies on.
int findOverride(const StyLink* link, WORD id) {
    for (WORD i = 0; link && i < link->count; ++i)
        if (WORD(link->ids[i]) == id)
            return i;
    return -1;
}

// One attribute through a one-entry list, so that level ids and font-name
// indices take the list forms.
int32_t listValue(GRObject* object, WORD id, WORD mode = 0) {
    WORD ids[1] = {id};
    int32_t values[1] = {0};
    GRGetAttrs(object, 1, mode, ids, values);
    return ids[0] == kIgnoredId ? 0 : values[0];
}

void setListValue(GRObject* object, WORD id, int32_t value, WORD mode = 0) {
    GRSetAttrs(object, 1, mode, &id, &value);
}

// Reads record 1525 or 1526 into the link; 0 when out of memory.
int readOverrides(IOStream* s, WORD type, StyLink* link) {
    WORD length = 0;
    BYTE* data = nullptr;
    if (int err = IOReadRec(s, &length, &data))
        return err;
    const BYTE* p = data;
    DWORD n = 0;
    // This record holds the kind, then n ids, then n values: 2 + 6n bytes, so 20 bytes give 3
    // entries. The other type holds ids alone.
    if (type == STY_REC_OVERRIDES) {
        if (length < 2)
            return IO_ERR_BAD_LENGTH;
        link->kind = WORD(p[0] | (p[1] << 8));
        p += 2;
        n = (length - 2u) / 6u;
    } else {
        n = length / 2u;
    }
    if (n == 0)
        return 0;
    if (!reserve(link, std::max<DWORD>(n, kGrowBy)))
        return kNoMemory;
    for (DWORD i = 0; i < n; ++i)
        link->ids[i] = int16_t(p[2 * i] | (p[2 * i + 1] << 8));
    if (type == STY_REC_OVERRIDES) {
        const BYTE* v = p + 2 * n;
        for (DWORD i = 0; i < n; ++i)
            link->values[i] = int32_t(DWORD(v[4 * i]) | (DWORD(v[4 * i + 1]) << 8) |
                                      (DWORD(v[4 * i + 2]) << 16) | (DWORD(v[4 * i + 3]) << 24));
    }
    link->count = WORD(n);
    return 0;
}

// Reads a style name and, when one follows, its override record. The link belongs to readLink
// until the property holds it, so each early return after newLink succeeds frees it.
int readLink(GRObject* object, IOStream* s) {
    WORD length = 0;
    BYTE* data = nullptr;
    if (int err = IOReadRec(s, &length, &data))
        return err;
    // The name must end inside the record before it is used as a C string.
    if (!data || !std::memchr(data, 0, length))
        return IO_ERR_BAD_LENGTH;
    std::string name(reinterpret_cast<const char*>(data));
    IntlConvertWinCp(name.data(), 2);
    // An earlier link goes first, so that its memory is not lost when the property gets the new
    // pointer.
    StyRemoveLink(object);
    StyLink* link = newLink(UtilAtomAdd(name.c_str()), STY_KIND_OBJECT);
    if (!link) {
        ErrPost(0, kNoMemory);
        return 0;
    }
    WORD next = 0;
    // Looks at the next type without taking the record; anything but an override record is left
    // for the caller.
    IOGetRecType(s, &next);
    if (next == STY_REC_IDS || next == STY_REC_OVERRIDES) {
        int err = readOverrides(s, next, link);
        if (err == kNoMemory) {
            ErrPost(0, kNoMemory);
            freeLink(link);
            return 0;
        }
        if (err) {
            freeLink(link);
            return err;
        }
    }
    GRPropSet(object, STY_PROP_LINK, reinterpret_cast<GRParam>(link));
    if (StyGetLink(object) != link)
        freeLink(link); // no entry could be made
    return 0;
}

// Writes nothing for style 0 or an atom without a name. Otherwise the override record follows even
// with no overrides, because it carries the kind.
int writeLink(const StyLink* link, IOStream* s) {
    const char* stored = link->style ? UtilAtomName(link->style) : nullptr;
    if (!stored)
        return 0;
    // Conversion works in place, so it is done on a copy and not on the atom's own string.
    std::string name(stored);
    IntlConvertWinCp(name.data(), 1);
    // One byte more than the name, for the terminator readLink insists on.
    if (int err = IOWriteRec(s, STY_REC_NAME, WORD(name.size() + 1), name.c_str()))
        return err;
    std::string d;
    auto put16 = [&](DWORD v) {
        d += char(v & 0xFF);
        d += char((v >> 8) & 0xFF);
    };
    put16(link->kind);
    // Keeps the record under 0x3FFF bytes: 2730 entries make 2 + 6 * 2730 = 16382. Further
    // overrides are left out.
    const WORD n = std::min<WORD>(link->count, WORD((0x3FFF - 2) / 6));
    for (WORD i = 0; i < n; ++i)
        put16(WORD(link->ids[i]));
    for (WORD i = 0; i < n; ++i) {
        put16(DWORD(link->values[i]) & 0xFFFF);
        put16(DWORD(link->values[i]) >> 16);
    }
    return IOWriteRec(s, STY_REC_OVERRIDES, WORD(d.size()), d.data());
}

// The style page's objects, back to front, its master object skipped.
std::vector<GRObject*> stylePageObjects(PrsDoc* doc) {
    return PrsPageObjects(doc ? doc->stylePage : nullptr);
}

// Walks siblings and, depth first, the children of groups, also of a group that is itself a user.
// Without a proc the first user ends the walk with 1; otherwise a nonzero result of proc does. The
// next pointer is read after proc returns, so proc must not delete the object.
GRParam walkUsers(PrsDoc* doc, GRObject* object, StyUserProc proc, WORD style, void* data) {
    for (; object; object = object->next) {
        if (StyOf(object) == style) {
            if (!proc)
                return 1;
            if (GRParam r = proc(doc, object, data))
                return r;
        }
        if (GRObject* children = GRGroupChildren(object))
            if (GRParam r = walkUsers(doc, children, proc, style, data))
                return r;
    }
    return 0;
}

// What propagateTo needs for each user, passed through the walk's data pointer. The style's list
// is read once and shared by all users.
struct Propagation {
    GRObject* styleObject;
    StyAttrList list;
    WORD mode;
    bool skipMasters;
};

// Returns 0 in each case, as another value would end the walk.
GRParam propagateTo(PrsDoc*, GRObject* object, void* data) {
    auto* p = static_cast<Propagation*>(data);
    if (object == p->styleObject)
        return 0;
    if (p->skipMasters) {
        PrsPage* page = PrsPageOfContext(object->context);
        if (page && (page->listIndex == PRS_LIST_MASTERS || page->listIndex == PRS_LIST_BASE_MASTER))
            return 0;
    }
    // Cleared before applying, or StyApplyList would put the local values back.
    if (p->mode & STY_PROPAGATE_CLEAR)
        StyClearOverrides(object);
    StyApplyList(object, p->list.count, p->list.ids, p->list.values, 3);
    return 0;
}

void propagate(PrsDoc* doc, GRObject* styleObject, WORD style, WORD mode, bool skipMasters) {
    if (!doc || !styleObject || !style)
        return;
    Propagation p{styleObject, {}, mode, skipMasters};
    if (!StyGetAttrList(styleObject, 3, &p.list))
        return;
    StyForEachUser(doc, propagateTo, style, &p);
    StyFreeAttrList(&p.list);
}

} // namespace

// ---------------------------------------------------------------------------
// Attribute lists

int StyGetAttrList(GRObject* object, WORD mode, StyAttrList* out) {
    *out = {};
    if (!object)
        return 0;
    // The first call just counts; the second, with an array, fills in the ids. A class without
    // attributes gives an empty list and still counts as success.
    GRParam n = GRClassAttrIds(object->classId, nullptr);
    if (n <= 0)
        return 1;
    out->ids = static_cast<WORD*>(MMAlloc(size_t(n) * sizeof(WORD), 1));
    out->values = static_cast<int32_t*>(MMAlloc(size_t(n) * sizeof(int32_t), 1));
    if (!out->ids || !out->values) {
        StyFreeAttrList(out);
        ErrPost(0, kNoMemory);
        return 0;
    }
    out->count = WORD(GRClassAttrIds(object->classId, out->ids));
    out->count = std::min<WORD>(out->count, WORD(n));
    GRGetAttrs(object, out->count, mode, out->ids, out->values);
    return 1;
}

void StyFreeAttrList(StyAttrList* list) {
    MMFree(list->ids);
    MMFree(list->values);
    *list = {};
}

// Sets a list of values but keeps the object's overrides. If the style moves an attribute from 12
// to 14 while the object has its own 24, the object first becomes 14, the link remembers 14, and
// the 24 is set again.
void StyApplyList(GRObject* object, WORD count, const WORD* ids, const int32_t* values, WORD mode) {
    if (!object || !ids || !values)
        return;
    StyLink* link = StyGetLink(object);
    const WORD overrides = link ? link->count : 0;
    std::vector<WORD> saveIds;
    std::vector<int32_t> saved;
    if (overrides) {
        // A failed allocation is caught here; without room to save the overrides nothing is
        // applied, rather than losing them.
        try {
            saveIds.resize(overrides);
            saved.resize(overrides);
        } catch (const std::bad_alloc&) {
            ErrPost(0, kNoMemory);
            return;
        }
        for (WORD i = 0; i < overrides; ++i)
            saveIds[i] = WORD(link->ids[i]);
        GRGetAttrs(object, overrides, mode, saveIds.data(), saved.data());
        for (WORD i = 0; i < overrides; ++i)
            saveIds[i] = WORD(link->ids[i]); // the class may have marked ids it ignores
    }
    GRSetAttrs(object, count, mode, ids, values);
    if (!overrides)
        return;
    // Records what the style now says for each overridden id, so a later StyRemoveOverride returns
    // to the new style. Overrides outside the list keep their stored value.
    for (WORD i = 0; i < count; ++i)
        if (int at = findOverride(link, ids[i]); at >= 0)
            link->values[at] = values[i];
    GRSetAttrs(object, overrides, mode, saveIds.data(), saved.data());
}

void StyCopyAttrs(GRObject* target, GRObject* source, WORD mode) {
    StyAttrList list;
    if (!StyGetAttrList(source, mode, &list))
        return;
    StyApplyList(target, list.count, list.ids, list.values, mode);
    StyFreeAttrList(&list);
}

// ---------------------------------------------------------------------------
// The link

StyLink* StyGetLink(const GRObject* object) {
    return reinterpret_cast<StyLink*>(GRPropGet(object, STY_PROP_LINK));
}

WORD StyOf(const GRObject* object) {
    const StyLink* link = StyGetLink(object);
    return link ? link->style : 0;
}

// An existing link keeps its override list and gets just the new style and kind; callers wanting a
// fresh start clear it. Null means no link could be stored.
StyLink* StySetLink(GRObject* object, WORD style, WORD kind) {
    if (!object)
        return nullptr;
    if (StyLink* link = StyGetLink(object)) {
        link->style = style;
        link->kind = kind;
        return link;
    }
    StyLink* link = newLink(style, kind);
    if (!link)
        return nullptr;
    GRPropSet(object, STY_PROP_LINK, reinterpret_cast<GRParam>(link));
    // Reading the property back shows whether it was stored; if not, the link still belongs here
    // and is freed.
    if (StyGetLink(object) != link) {
        freeLink(link);
        return nullptr;
    }
    return link;
}

void StyRemoveLink(GRObject* object) {
    if (GRPropHas(object, STY_PROP_LINK)) {
        freeLink(StyGetLink(object));
        // Cleared before the removal, so that the freed pointer is gone before anything else looks
        // at the entry.
        GRPropSet(object, STY_PROP_LINK, 0);
        GRPropRemove(object, STY_PROP_LINK);
    }
}

// The object library's way into the link. p1 and p2 change meaning with the message: an attribute
// id and a result pointer, a stream, or the target object of a copy.
GRParam StyLinkProc(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_GETATTR:
        if (p1 != STY_ATTR_STYLE || !p2)
            return 0;
        *reinterpret_cast<int32_t*>(p2) = int16_t(StyOf(object));
        return 1;
    case GRM_READ:
        return readLink(object, reinterpret_cast<IOStream*>(p1));
    case GRM_WRITE:
        if (const StyLink* link = StyGetLink(object))
            return writeLink(link, reinterpret_cast<IOStream*>(p1));
        return 0;
    case GRM_FREEDATA:
        // The entry stays but its value becomes 0, so the link is not freed twice.
        if (GRPropEntry* e = GRPropFind(object, STY_PROP_LINK)) {
            freeLink(reinterpret_cast<StyLink*>(e->value));
            e->value = 0;
        }
        return 0;
    case GRM_COPYPROP:
        StyCopyLink(reinterpret_cast<GRObject*>(p1), object);
        return 0;
    case GRM_APPLYATTR:
        StyAddOverride(object, WORD(p1));
        return 0;
    default:
        return 0;
    }
}

int StyRegister() {
    return GRRegisterProperty(STY_PROP_LINK, StyLinkProc);
}

// ---------------------------------------------------------------------------
// Style objects and users

GRObject* StyFindDef(PrsDoc* doc, WORD style) {
    if (!style)
        return nullptr;
    // A sample carries the style of the object it was made from, so it must be passed over or it
    // could pose as the definition.
    for (GRObject* o : stylePageObjects(doc))
        if (const StyLink* link = StyGetLink(o); link && link->style == style &&
                                                 link->kind != STY_KIND_SAMPLE)
            return o;
    return nullptr;
}

GRObject* StyFindSample(PrsDoc* doc) {
    for (GRObject* o : stylePageObjects(doc))
        if (const StyLink* link = StyGetLink(o); link && link->kind == STY_KIND_SAMPLE)
            return o;
    return nullptr;
}

GRParam StyForEachUser(PrsDoc* doc, StyUserProc proc, WORD style, void* data) {
    if (!doc || !style)
        return 0;
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* page = PrsPageNthPage(head, i); ++i)
            if (page->objects)
                if (GRParam r = walkUsers(doc, page->objects->head, proc, style, data))
                    return r;
    // Asked without a proc, the answer covers the pages alone; the default text sample is looked
    // at just for a real proc.
    if (!proc)
        return 0;
    GRObject* text = DefTextSample(doc);
    if (!text || StyOf(text) != style)
        return 0;
    GRParam r = proc(doc, text, data);
    // Proc may have changed the sample, so its page gets the saved flag whatever proc returned.
    if (doc->defaultsPage)
        PrsPageSetFlags(doc->defaultsPage, PRS_PAGE_SAVED, 1);
    return r;
}

void StyPropagate(PrsDoc* doc, GRObject* styleObject, WORD style, WORD mode) {
    propagate(doc, styleObject, style, mode, false);
}

void StyPropagateOutsideMasters(PrsDoc* doc, GRObject* styleObject, WORD style, WORD mode) {
    propagate(doc, styleObject, style, mode, true);
}

// Past the null check readPage is taken over: it becomes the style page, or its objects are copied
// and it is freed.
void StyMergeRead(PrsDoc* doc, PrsPage* readPage) {
    if (!doc || !readPage)
        return;
    if (!doc->stylePage || stylePageObjects(doc).empty()) {
        if (doc->stylePage)
            PrsPageFree(doc->stylePage);
        doc->stylePage = readPage;
        return;
    }
    for (GRObject* o : PrsPageObjects(readPage)) {
        const WORD style = StyOf(o);
        bool replaced = false;
        if (style)
            for (GRObject* old : stylePageObjects(doc))
                if (StyOf(old) == style) {
                    // The old object goes before the copy comes in, or StyFindDef could return the
                    // old definition below.
                    GRDeleteObject(old);
                    replaced = true;
                    break;
                }
        PrsPageCopyObjects(readPage, doc->stylePage, o, 0);
        // Users are brought up to date only for a style that was replaced. Their overrides stay or
        // go by the preference, and pages in the master lists are left alone.
        if (replaced)
            StyPropagateOutsideMasters(doc, StyFindDef(doc, style), style,
                                       keepOverrides() ? 0 : STY_PROPAGATE_CLEAR);
    }
    PrsPageFree(readPage);
}

// ---------------------------------------------------------------------------
// Overrides

void StyAddOverride(GRObject* object, WORD id) {
    StyLink* link = StyGetLink(object);
    if (!link)
        return;
    WORD ids[5];
    int n = 0;
    // An id ending in 5 covers five levels: 345 records 340 to 344.
    if (isLevelId(id) && id % 10 == 5) {
        for (int level = 0; level < 5; ++level)
            ids[n++] = WORD(id - 5 + level);
    } else {
        ids[n++] = id;
    }
    // Room for the worst case first; without it none of the ids is recorded, so a group of levels
    // is not split.
    if (!reserve(link, DWORD(n)))
        return;
    GRObject* def = StyFindDef(docOf(object), link->style);
    for (int i = 0; i < n; ++i) {
        if (findOverride(link, ids[i]) >= 0)
            continue;
        link->ids[link->count] = int16_t(ids[i]);
        // The style's value, not the object's: StyRemoveOverride sets it to undo the change.
        // Without a definition it is 0.
        link->values[link->count] = def ? listValue(def, ids[i]) : 0;
        ++link->count;
    }
}

void StyRemoveOverride(GRObject* object, WORD id) {
    StyLink* link = StyGetLink(object);
    int at = findOverride(link, id);
    if (at < 0)
        return;
    // Set before the arrays close up, since afterwards this slot belongs to the next override.
    setListValue(object, id, link->values[at]);
    std::memmove(link->ids + at, link->ids + at + 1, size_t(link->count - at - 1) * sizeof(int16_t));
    std::memmove(link->values + at, link->values + at + 1,
                 size_t(link->count - at - 1) * sizeof(int32_t));
    --link->count;
}

// Just forgets which attributes are local; their values stay on the object until a style is
// applied.
void StyClearOverrides(GRObject* object) {
    if (StyLink* link = StyGetLink(object))
        link->count = 0;
}

void StyResetObject(PrsDoc* doc, GRObject* object, WORD id) {
    StyLink* link = StyGetLink(object);
    if (!link || !link->count)
        return;
    GRObject* def = StyFindDef(doc, link->style);
    // Without a definition there is nothing to return to, so the overrides stay.
    if (!def)
        return;
    if (id) {
        StyRemoveOverride(object, id);
        return;
    }
    // In this order, because StyCopyAttrs would otherwise keep the local values.
    StyClearOverrides(object);
    StyCopyAttrs(object, def, 3);
}

void StyCopyLink(GRObject* target, GRObject* source) {
    if (!target || !source || GRPropHas(target, STY_PROP_LINK))
        return;
    const StyLink* from = StyGetLink(source);
    if (!from)
        return;
    PrsDoc* targetDoc = docOf(target);
    PrsDoc* sourceDoc = docOf(source);
    // Equal serials count as one presentation even when the document pointers differ; so do two
    // objects without a document.
    const bool samePresentation =
        targetDoc == sourceDoc || (targetDoc && sourceDoc && targetDoc->serial == sourceDoc->serial);
    StyLink* link = StySetLink(target, from->style, from->kind);
    if (!link)
        return;
    // Overrides come along within one presentation, or to another one when the preference asks for
    // it.
    if ((samePresentation || keepOverrides()) && from->count && reserve(link, from->count)) {
        std::memcpy(link->ids, from->ids, from->count * sizeof(int16_t));
        std::memcpy(link->values, from->values, from->count * sizeof(int32_t));
        link->count = from->count;
    }
    if (samePresentation || !targetDoc)
        return;
    // The target presentation's own definition wins over the source's look; overrides copied above
    // still stay on top.
    if (GRObject* def = StyFindDef(targetDoc, link->style)) {
        StyCopyAttrs(target, def, 3);
        return;
    }
    // The style is new to the target presentation: its definition comes
    // from the source object, with the source's overridden values.
    GRObject* def = StyMakeDef(targetDoc->stylePage, source);
    if (!def)
        return;
    if (StyLink* defLink = StySetLink(def, from->style, STY_KIND_REPLACEABLE)) {
        defLink->count = 0;
        // Each overridden attribute gets the style's value, not the source's local one: a local 24
        // over a style's 12 gives the definition 12.
        for (WORD i = 0; i < from->count; ++i)
            setListValue(def, WORD(from->ids[i]), from->values[i]);
    }
}

// Makes a text object with the bounds and attributes of the example but sets no link; the caller
// must do that, as StyFindDef goes by the link.
GRObject* StyMakeDef(PrsPage* page, GRObject* object) {
    if (!page || !page->objects || !object)
        return nullptr;
    GRRect bounds{};
    GRGetBounds(object, &bounds);
    GRObject* def = TBCreate(page->objects, &bounds, nullptr);
    if (!def)
        return nullptr;
    if (GRObjectIndex(def) == 0)
        GRInsertObject(page->objects, def);
    StyAttrList list;
    if (StyGetAttrList(object, 3, &list)) {
        GRSetAttrs(def, list.count, 3, list.ids, list.values);
        StyFreeAttrList(&list);
    }
    return def;
}

void StyTakePlaceholderStyle(GRObject* filler, GRObject* placeholder) {
    if (!filler || !placeholder || filler->classId == kClassKeepsStyle)
        return;
    const StyLink* own = StyGetLink(filler);
    if (own && (own->kind & STY_KIND_OBJECT))
        return;
    if (!keepOverrides())
        StyClearOverrides(filler);
    const WORD style = StyOf(placeholder);
    if (!style)
        return;
    // Not the object kind, whose bit would make the check above refuse the next placeholder.
    StySetLink(filler, style, STY_KIND_REPLACEABLE);
    if (GRObject* def = StyFindDef(docOf(filler), style))
        StyCopyAttrs(filler, def, 3);
}

// ---------------------------------------------------------------------------
// Queries

const char* StyName(const GRObject* object) {
    const WORD style = StyOf(object);
    return style ? UtilAtomName(style) : nullptr;
}

// Compares names, since built-in styles are known by their strings in the style table; empty table
// entries are skipped so that a gap matches no style.
WORD StyBuiltinNumber(WORD style) {
    const char* name = style ? UtilAtomName(style) : nullptr;
    if (name)
        for (WORD n = STY_BUILTIN_FIRST; n <= STY_BUILTIN_LAST; ++n) {
            const char* builtin = ErrGetTableStr(kStyleTable, n);
            if (builtin && *builtin && std::strcmp(builtin, name) == 0)
                return n;
        }
    return STY_NOT_BUILTIN;
}

int StyIsBuiltin(const char* name) {
    if (!name)
        return 0;
    for (WORD n = STY_BUILTIN_FIRST; n <= STY_BUILTIN_LAST; ++n) {
        const char* builtin = ErrGetTableStr(kStyleTable, n);
        if (builtin && *builtin && std::strcmp(builtin, name) == 0)
            return 1;
    }
    return 0;
}

int StyHasUserStyles(PrsDoc* doc) {
    for (GRObject* o : stylePageObjects(doc))
        if (const StyLink* link = StyGetLink(o);
            link && link->kind != STY_KIND_SAMPLE && !StyIsBuiltin(UtilAtomName(link->style)))
            return 1;
    return 0;
}

int StyIsNotDefault(WORD style) {
    if (!style)
        return 0;
    const char* name = UtilAtomName(style);
    const char* def = ErrGetTableStr(kDefaultStyleTable, kDefaultStyleString);
    // A name or default string that cannot be found counts as not default.
    return !(name && def && *def && std::strcmp(name, def) == 0);
}

// n counts from 1 in the order StyFindDef searches, samples left out; 0 or less gives null.
const char* StyNthName(PrsDoc* doc, int n) {
    int i = 0;
    for (GRObject* o : stylePageObjects(doc))
        if (const StyLink* link = StyGetLink(o); link && link->kind != STY_KIND_SAMPLE)
            if (++i == n)
                return UtilAtomName(link->style);
    return nullptr;
}

int StyInUse(PrsDoc* doc, const char* name) {
    // Looked up first, so that asking about an unknown name adds no atom.
    const char* stored = name ? UtilAtomLookup(name) : nullptr;
    if (!stored)
        return 0;
    return StyForEachUser(doc, nullptr, UtilAtomAdd(stored), nullptr) ? 1 : 0;
}

int StyHasOverrides(GRObject* object) {
    if (const StyLink* link = StyGetLink(object); link && link->count)
        return 1;
    for (GRObject* child = GRGroupChildren(object); child; child = child->next)
        if (StyHasOverrides(child))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Editing

void StyOrderBuiltins(PrsDoc* doc) {
    PrsPage* page = doc ? doc->stylePage : nullptr;
    if (!page || !page->objects)
        return;
    GRObject* back = GRBackObject(page->objects);
    GRObject* pos = GRFrontObject(page->objects);
    // Before pos lie the built-in styles placed so far, in number order. A number without an
    // object is passed over and pos stays; the search runs from pos on and leaves out the back
    // object.
    for (WORD n = STY_BUILTIN_FIRST; n <= STY_BUILTIN_LAST && pos; ++n) {
        GRObject* found = nullptr;
        for (GRObject* o = pos; o && o != back; o = o->next)
            if (StyGetLink(o) && StyBuiltinNumber(StyOf(o)) == n) {
                found = o;
                break;
            }
        if (!found)
            continue;
        if (found != pos)
            GRRestack(found, pos, 1);
        pos = found->next;
    }
}

void StyDefineByExample(PrsDoc* doc, GRObject* object, WORD style) {
    if (!doc || !object || !style)
        return;
    StyClearOverrides(object);
    if (GRObject* def = StyFindDef(doc, style)) {
        StyAttrList list;
        if (StyGetAttrList(object, 3, &list)) {
            GRSetAttrs(def, list.count, 3, list.ids, list.values);
            StyFreeAttrList(&list);
        }
        // Mode 0 keeps the users' overrides on top of the new definition.
        StyPropagate(doc, def, style, 0);
    } else if (GRObject* made = StyMakeDef(doc->stylePage, object)) {
        StySetLink(made, style, STY_KIND_REPLACEABLE);
        // After the link is set, because the ordering knows styles by their link.
        StyOrderBuiltins(doc);
    }
    StySetLink(object, style,
               object->classId == GR_CLASS_BUTTON ? STY_KIND_REPLACEABLE : STY_KIND_OBJECT);
}

namespace {
std::vector<GRObject*> selectedIn(GRContext* context) {
    std::vector<GRObject*> out;
    for (GRObject* o = context ? GRBackObject(context) : nullptr; o; o = o->prev)
        if (SelIsSelected(o))
            out.push_back(o);
    return out;
}
} // namespace

GRObject* StyMakeSample(PrsDoc* doc, GRObject* object) {
    if (!doc || !doc->stylePage || !object)
        return nullptr;
    if (GRObject* old = StyFindSample(doc))
        GRDeleteObject(old);
    GRObject* sample = GRDuplicate(doc->stylePage->objects, object, 0);
    if (!sample)
        return nullptr;
    // The duplicate may carry the source's link with its overrides; removing it makes StySetLink
    // build a fresh one without them.
    StyRemoveLink(sample);
    if (!StySetLink(sample, StyOf(object), STY_KIND_SAMPLE)) {
        GRDeleteObject(sample);
        return nullptr;
    }
    return sample;
}

void StyApplyToSelection(PrsDoc* doc, GRContext* context, WORD style) {
    GRObject* def = StyFindDef(doc, style);
    if (!def)
        return;
    for (GRObject* o : selectedIn(context)) {
        // Without this StyCopyAttrs would keep local values and the style would show just in part.
        StyClearOverrides(o);
        StySetLink(o, style, o->classId == GR_CLASS_BUTTON ? STY_KIND_REPLACEABLE : STY_KIND_OBJECT);
        StyCopyAttrs(o, def, 3);
    }
}

void StyApplySampleToSelection(PrsDoc* doc, GRContext* context) {
    GRObject* sample = StyFindSample(doc);
    if (!sample)
        return;
    for (GRObject* o : selectedIn(context))
        StyCopyAttrs(o, sample, 3);
}

GRObject* StyDuplicateDef(PrsDoc* doc, WORD style, PrsPage* page) {
    GRObject* def = StyFindDef(doc, style);
    return def && page && page->objects ? GRDuplicate(page->objects, def, 0) : nullptr;
}

namespace {
GRParam unlinkUser(PrsDoc*, GRObject* object, void*) {
    // Takes the link but leaves the attributes, so the object keeps its look.
    StyRemoveLink(object);
    return 0;
}
} // namespace

void StyDelete(PrsDoc* doc, WORD style) {
    if (!doc || !style)
        return;
    if (GRObject* def = StyFindDef(doc, style))
        GRDeleteObject(def);
    StyForEachUser(doc, unlinkUser, style, nullptr);
}

int StyUsedWithOverrides(PrsDoc* doc, const char* name) {
    const char* stored = name ? UtilAtomLookup(name) : nullptr;
    if (!doc || !stored)
        return 0;
    struct Ask {
        PrsPage* current;
    } ask{reinterpret_cast<PrsPage*>(PrsNotifyOwner(doc, 12, 0, 0))};
    return StyForEachUser(
               doc,
               [](PrsDoc*, GRObject* o, void* data) -> GRParam {
                   auto* a = static_cast<Ask*>(data);
                   // Selected objects on the current page do not count; a null page leaves none
                   // out.
                   if (a->current && PrsPageOfContext(o->context) == a->current &&
                       SelIsSelected(o))
                       return 0;
                   const StyLink* link = StyGetLink(o);
                   return link && link->count ? 1 : 0;
               },
               UtilAtomAdd(stored), &ask)
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------
// Local formatting

namespace {

constexpr WORD kFillsPlaceholder = 21;

// The master's button whose placeholder a text object fills, or null.
GRObject* placeholderOf(GRObject* o) {
    if (!o || !GRIsKindOf(o, GR_CLASS_TEXTBLOCK) || !GRPropHas(o, kFillsPlaceholder))
        return nullptr;
    PrsPage* page = PrsPageOfContext(o->context);
    PrsPage* master = page ? page->master : nullptr;
    if (!master || !master->objects)
        return nullptr;
    // Sign-extended so that it compares with the 32-bit attribute: 0xFFFF becomes -1.
    const int32_t link = int16_t(GRPropGetHigh(o, kFillsPlaceholder));
    for (GRObject* b = GRBackObject(master->objects); b; b = b->prev) {
        int32_t id = -1;
        // id is compared only after a successful read, so its start value of -1 cannot match by
        // accident.
        if (b->classId == GR_CLASS_BUTTON && GRGetAttr(b, 141, &id) && id == link)
            return b;
    }
    return nullptr;
}

bool differsFrom(GRObject* o, GRObject* placeholder) {
    StyAttrList mine, theirs;
    if (!StyGetAttrList(o, 3, &mine))
        return false;
    if (!StyGetAttrList(placeholder, 3, &theirs)) {
        StyFreeAttrList(&mine);
        return false;
    }
    bool differs = false;
    // Matches attributes by id, not position, as the two objects can list different ones. An id
    // the placeholder lacks is no difference.
    for (WORD i = 0; i < mine.count && !differs; ++i) {
        if (mine.ids[i] == kIgnoredId)
            continue;
        for (WORD j = 0; j < theirs.count; ++j)
            if (theirs.ids[j] == mine.ids[i]) {
                differs = theirs.values[j] != mine.values[i];
                break;
            }
    }
    StyFreeAttrList(&mine);
    StyFreeAttrList(&theirs);
    return differs;
}

WORD localOf(GRObject* o, int textMode) {
    WORD bits = 0;
    if (GRGetTextAttr(o, 0, textMode))
        bits |= STY_LOCAL_TEXT;
    // A styled object answers by its overrides and those of its children; one without style is
    // also compared with the placeholder it fills.
    if (StyHasOverrides(o))
        bits |= STY_LOCAL_OBJECTS;
    else if (!StyOf(o))
        if (GRObject* placeholder = placeholderOf(o); placeholder && differsFrom(o, placeholder))
            bits |= STY_LOCAL_OBJECTS;
    return bits;
}

// Visits the top-level objects of all pages, without each page's master image. A false result from
// f ends the whole walk, not just the page.
template <class F> void eachPageObject(PrsDoc* doc, F&& f) {
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* page = PrsPageNthPage(head, i); ++i) {
            if (!page->objects)
                continue;
            for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
                if (o != page->masterImage && !f(o))
                    return;
        }
}

void resetOne(PrsDoc* doc, GRObject* o, WORD flags, WORD id) {
    if (flags & STY_LOCAL_OBJECTS) {
        const StyLink* link = StyGetLink(o);
        // A link without overrides needs nothing. Without a link, children are reset one by one,
        // which reaches styled objects inside plain groups.
        if (link && link->count) {
            StyResetObject(doc, o, id);
        } else if (!link) {
            for (GRObject* child = GRGroupChildren(o); child; child = child->next)
                resetOne(doc, child, flags, id);
        }
    }
    if (flags & STY_LOCAL_TEXT)
        GRSetTextAttr(o, 0, (flags & STY_RESET_SELECTION_RUNS) ? 2 : 1);
    // An object without style has no definition to return to; the placeholder it fills supplies
    // the values instead.
    if (!StyOf(o))
        if (GRObject* placeholder = placeholderOf(o)) {
            if (!id) {
                StyAttrList list;
                if (StyGetAttrList(placeholder, 0, &list)) {
                    GRSetAttrs(o, list.count, 0, list.ids, list.values);
                    StyFreeAttrList(&list);
                }
            } else {
                // A level attribute comes back on all five levels.
                const bool level = isLevelId(id);
                // 347 and 345 both start at 340, and the loop then covers 340 to 344.
                const WORD first = level ? WORD(id - id % 10) : id;
                int32_t savedLevel = 0;
                // Put back after the loop, so that setting the levels leaves attribute 64 as it
                // was.
                GRGetAttr(o, 64, &savedLevel);
                for (WORD k = 0; k < (level ? 5 : 1); ++k)
                    setListValue(o, WORD(first + k), listValue(placeholder, WORD(first + k)));
                GRSetAttr(o, 64, savedLevel);
            }
        }
}

} // namespace

WORD StyQueryLocal(PrsDoc* doc) {
    if (!doc)
        return 0;
    WORD bits = 0;
    eachPageObject(doc, [&](GRObject* o) {
        bits |= localOf(o, 0);
        return bits != (STY_LOCAL_TEXT | STY_LOCAL_OBJECTS);
    });
    if (GRObject* text = DefTextSample(doc); text && StyHasOverrides(text))
        bits |= STY_LOCAL_OBJECTS;
    return bits;
}

WORD StyQuerySelection(PrsPage* page, int wholeText) {
    if (!page || !page->objects)
        return 0;
    WORD bits = 0;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev) {
        if (o == page->masterImage || !SelIsSelected(o))
            continue;
        // Text being edited with part of it selected answers for that part.
        const bool part = !wholeText && TBIsEditing(o) && GRSendMsg(GRM_SELSTATE, o->context, o, 0, 0) == 1;
        // For part of a text, the runs are asked about in mode 2 and overrides are left out; other
        // objects get the full answer.
        bits |= part ? WORD(GRGetTextAttr(o, 0, 2) ? STY_LOCAL_TEXT : 0) : localOf(o, 0);
    }
    return bits;
}

void StyResetAll(PrsDoc* doc, WORD flags) {
    if (!doc)
        return;
    eachPageObject(doc, [&](GRObject* o) {
        resetOne(doc, o, flags, 0);
        return true;
    });
    // The default text has its overrides reset whatever flags say; its runs are not touched.
    if (GRObject* text = DefTextSample(doc))
        resetOne(doc, text, STY_LOCAL_OBJECTS, 0);
}

void StyResetSelection(PrsDoc* doc, GRContext* context, WORD flags, WORD id) {
    if (!doc || !context)
        return;
    GRObject* front = GRFrontSelected(context);
    const bool partEdited = front && TBIsEditing(front) &&
                            GRSendMsg(GRM_SELSTATE, context, front, 0, 0) == 1;
    // Without a part selected in the front text, resetOne works on whole texts (mode 1, not 2),
    // unless the caller forces the runs.
    if (!(flags & STY_RESET_FORCE_RUNS) && !partEdited)
        flags = WORD(flags & ~STY_RESET_SELECTION_RUNS);
    for (GRObject* o : selectedIn(context))
        resetOne(doc, o, flags, id);
}
