// Pages and page lists: the page record, the four circular lists over the
// shell's circular list, page creation and freeing, attributes, master
// linking by pointer and by name, and the object walks.
//
// A list head is a UtilCListNode followed by the current page; a page starts
// with its own node, so a node pointer is a page pointer for every node that
// is not the head. What the page-picture and master-image modules keep per
// page they build and release through the hooks below, so that a page can
// exist before those modules are in place.
#include "presentation/pages.h"

#include "presentation/text_environment.h"
#include "text/engine/engine_environment.h"

#include "presentation/continuation_groups.h"
#include "presentation/name_table.h"
#include "presentation/page_extra.h"
#include "presentation/page_layout.h"
#include "presentation/page_naming.h"
#include "presentation/picture_bullets.h"
#include "presentation/speaker_text.h"
#include "presentation/style_links.h"

#include "media/media_item.h"
#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_context.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "shell/scoped_handles.h"
#include "shell/string_utils.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Builds, links, copies and frees the pages of a presentation. PrsNewPage makes a page with its
// own object context; inserting it in a list sets list and listIndex, by which later calls tell a
// master from an ordinary page. PrsPageLinkMaster keeps the master pointer, its name and the image
// in step, and PrsPageSetMaster adds layout, sound and placeholders on top. Background objects
// live on another page and may be shared, so pointers to them are cleared before they are deleted.
// The two hook tables serve all documents, and an unset hook is skipped.
PrsPageHooks g_hooks{};
PrsButtonHooks g_buttons{};
constexpr WORD kGroupClass = 9;
constexpr WORD kClassTextBlock = 14;
constexpr WORD kClassButton = 30;
constexpr WORD kClassButtonBar = 34;
constexpr WORD kLinkIdAttr = 141;
constexpr WORD kFilledLinkAttr = 142;
constexpr WORD kActionAttr = 145;
constexpr WORD kPageCopyAttr = 147;
constexpr WORD kFillsPlaceholderProp = 21;

// The head's own node is no page, so it gives null just as a missing node does. Loops that count i
// up through PrsPageNthPage end on that null. The cast rests on node being the first field, which
// the static_assert below holds.
PrsPage* pageOf(UtilCListNode* node, const PrsPageList* head) {
    if (!node || (head && node == &head->node))
        return nullptr;
    return reinterpret_cast<PrsPage*>(node);
}

int listNumber(const PrsDoc* doc, const PrsPageList* head) {
    if (doc)
        for (int i = 0; i < PRS_LIST_COUNT; ++i)
            if (doc->lists[i] == head)
                return i;
    return -1;
}

// Default page words live in the resource library; these stand in when it
// does not carry them (tests, tools).
const char* tableString(WORD table, WORD n, const char* fallback) {
    const char* s = ErrGetTableStr(table, n);
    return s && *s ? s : fallback;
}

} // namespace

static_assert(offsetof(PrsPage, node) == 0, "a list node must be a page pointer");

void PrsSetPageHooks(const PrsPageHooks* hooks) {
    g_hooks = hooks ? *hooks : PrsPageHooks{};
}

void PrsSetButtonHooks(const PrsButtonHooks* hooks) {
    g_buttons = hooks ? *hooks : PrsButtonHooks{};
}

// ---------------------------------------------------------------------------
// Lists

PrsPageList* PrsNewPageList(PrsDoc* doc, int n) {
    if (!doc)
        return nullptr;
    auto* head = static_cast<PrsPageList*>(MMHeapAlloc(doc->presHeap, sizeof(PrsPageList), 1));
    if (!head)
        return nullptr;
    UtilCListInit(&head->node);
    head->current = nullptr;
    // With n outside the array the list is still made, but the document does not know it; the
    // caller then has to keep the pointer and free it with PrsPageListFree.
    if (n >= 0 && n < PRS_LIST_COUNT)
        doc->lists[n] = head;
    return head;
}

WORD PrsPageCount(const PrsPageList* head) {
    return head ? UtilCListCount(&head->node) : 0;
}

void* PrsPageNth(void* headOrPage, int n) {
    return UtilCListNth(static_cast<UtilCListNode*>(headOrPage), n);
}

PrsPage* PrsPageNthPage(PrsPageList* head, int n) {
    if (!head || n <= 0)
        return nullptr;
    return pageOf(UtilCListNth(&head->node, n), head);
}

// Gives the raw next node, which behind the last page is the list head and not a page. Compare it
// with the head before using it as a page.
void* PrsPageNext(PrsPage* page) {
    return page ? page->node.next : nullptr;
}

WORD PrsPageIndex(const PrsPage* page) {
    if (!page || !page->list)
        return 0;
    return UtilCListIndex(&page->list->node, &page->node);
}

int PrsPageListInsert(PrsPageList* head, int n, PrsPage* page) {
    if (!head || !page)
        return 0;
    if (!UtilCListInsert(&head->node, &page->node, n))
        return 0;
    page->list = head;
    // A list that is not one of the document's own leaves listIndex as it was, PRS_LIST_NONE for a
    // new page, so the page then does not count as a master in PrsPageRename or
    // PrsPageHasDefaultName.
    int number = listNumber(page->doc, head);
    if (number >= 0)
        page->listIndex = WORD(number);
    return 1;
}

PrsPage* PrsPageListRemove(PrsPageList* head, int n) {
    if (!head || n == 0)
        return nullptr;
    PrsPage* page = pageOf(UtilCListRemove(&head->node, n), head);
    if (!page)
        return nullptr;
    // A removed page may be freed next, so it must not stay the current one. No other page takes
    // its place: the list has no current page until one is set.
    if (head->current == page)
        head->current = nullptr;
    page->node.next = page->node.previous = nullptr;
    page->list = nullptr;
    page->listIndex = PRS_LIST_NONE;
    return page;
}

int PrsPageListDelete(PrsPageList* head, int n) {
    PrsPage* page = PrsPageListRemove(head, n);
    if (!page)
        return 0;
    PrsPageFree(page);
    return 1;
}

void PrsPageListFree(PrsPageList* head) {
    if (!head)
        return;
    // Deleting position 1 until nothing is left there frees each page before its head. The slot in
    // doc->lists keeps the old pointer and is for the caller to clear.
    while (PrsPageListDelete(head, 1)) {
    }
    MMHeapFree(head);
}

void PrsPageSetCurrent(PrsPage* page) {
    if (page && page->list)
        page->list->current = page;
}

PrsPage* PrsGetCurrentPage(const PrsPageList* head) {
    return head ? head->current : nullptr;
}

PrsPageList* PrsGetListByKind(const PrsDoc* doc, int kind) {
    if (!doc)
        return nullptr;
    if (kind == 1)
        return doc->lists[PRS_LIST_PAGES];
    if (kind == 2)
        return doc->lists[PRS_LIST_MASTERS];
    return nullptr;
}

int PrsAppendPage(PrsDoc* doc, int n, PrsPage* page) {
    if (!doc || n < 0 || n >= PRS_LIST_COUNT || !doc->lists[n])
        return 0;
    if (!PrsPageListInsert(doc->lists[n], -1, page))
        return 0;
    if (!doc->lists[n]->current)
        PrsPageSetCurrent(page);
    return 1;
}

// ---------------------------------------------------------------------------
// Pages

PrsPage* PrsNewPage(PrsDoc* doc, const char* name) {
    if (!doc)
        return nullptr;
    // The scoped block gives the memory back on each early return below, and release at the end
    // hands the page to the caller. It covers the page record alone, so the object context has to
    // be destroyed by hand when a later step fails.
    ScopedHeapBlock block(MMHeapAlloc(doc->presHeap, sizeof(PrsPage), 1));
    auto* page = block.get<PrsPage>();
    if (!page)
        return nullptr;
    page->heap = doc->presHeap;
    page->ownerData = doc->ownerData;
    if (name)
        StrCopyN(page->name, name, PRS_NAME_SIZE - 1);
    page->listIndex = PRS_LIST_NONE;
    page->rehearsedTime = -1;
    page->doc = doc;
    page->backColour1 = PrsGetSetting(doc, PRS_SET_BACK_COLOUR1);
    page->backColour2 = PrsGetSetting(doc, PRS_SET_BACK_COLOUR2);
    page->backFill = PrsGetSetting(doc, PRS_SET_BACK_FILL);
    page->layout = int16_t(PrsGetSetting(doc, PRS_SET_LAYOUT));
    page->advance = int16_t(PrsGetSetting(doc, PRS_SET_ADVANCE));
    page->flags = PRS_PAGE_SAVED;
    if (PrsGetSetting(doc, PRS_SET_FLAG8))
        page->flags |= PRS_PAGE_ATTR14;
    page->objects = GRCreateContext(doc->view, doc->presHeap, page);
    if (!page->objects)
        return nullptr;
    PrsPageCreateTextContext(page);
    if (!PrsPageSetMaster(page, nullptr)) {
        GRDestroyContext(page->objects);
        return nullptr;
    }
    return static_cast<PrsPage*>(block.release());
}

namespace {
// Every page that may point at a background object: the listed pages and
// the special pages.
template <class F> void forEachPageOf(PrsDoc* doc, F f) {
    if (!doc)
        return;
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            f(p);
    for (PrsPage* p : {doc->defaultsPage, doc->stylePage, doc->logoPage, doc->bulletPage,
                       doc->mergedBackgroundPage, doc->backgroundPage})
        if (p)
            f(p);
}
} // namespace

// For use before the context of going is destroyed: pages whose background lies in it lose the
// pointer. Nothing is deleted here, since those objects go with their context.
void PrsForgetBackgroundsIn(PrsDoc* doc, const PrsPage* going) {
    if (!going || !going->objects)
        return;
    forEachPageOf(doc, [&](PrsPage* p) {
        if (p != going && p->background && p->background->context == going->objects)
            p->background = nullptr;
    });
}

int PrsPageFree(PrsPage* page) {
    if (!page)
        return 0;
    // The background goes first: PrsPageSetBackground deletes the object and clears it from the
    // pages that share it, so none is left pointing at it.
    PrsPageSetBackground(page, nullptr);
    if (g_hooks.freePicture)
        g_hooks.freePicture(page);
    if (page->note) {
        MMHeapFree(page->note);
        page->note = nullptr;
    }
    PrsPageExtraFree(page);
    SpkFree(page);
    MediaItemDestroy(page->sound);
    page->sound = nullptr;
    ContFree(page);
    if (page->objects) {
        // The text context is reached through the object context, so its pointer is read before
        // that one is destroyed. It is freed after the objects, which may still need it while they
        // go.
        void* text = page->objects->textContext;
        GRDestroyContext(page->objects);
        if (text)
            TEDestroyContext(static_cast<TEContext*>(text), 1);
        page->objects = nullptr;
        page->masterImage = nullptr;
    }
    PrsNotifyOwner(page->doc, PRS_OWNER_PAGE_FREED, GRParam(page), 0);
    if (g_hooks.dropCachedBitmaps)
        g_hooks.dropCachedBitmaps(page);
    MMHeapFree(page);
    return 1;
}

const char* PrsPageGetName(const PrsPage* page) {
    return page ? page->name : "";
}

void PrsPageRename(PrsPage* page, const char* name) {
    if (!page)
        return;
    StrCopyN(page->name, name ? name : "", PRS_NAME_SIZE - 1);
    StrTrimRight(page->name);
    // Pages keep a copy of their master's name, and it is the copy that is saved. After a master
    // is renamed, each page in the page list that uses it is linked again to take the new name and
    // a new image.
    if (page->listIndex != PRS_LIST_MASTERS || !page->doc)
        return;
    PrsPageList* pages = page->doc->lists[PRS_LIST_PAGES];
    for (int i = 1; PrsPage* p = PrsPageNthPage(pages, i); ++i)
        if (p->master == page)
            PrsPageLinkMaster(p, page);
}

GRContext* PrsPageGetObjCtx(const PrsPage* page) {
    return page ? page->objects : nullptr;
}
MMHeap PrsPageGetHeap(const PrsPage* page) {
    return page ? page->heap : nullptr;
}
PrsSpeakerText* PrsPageGetSpeakerText(const PrsPage* page) {
    return page ? page->speakerText : nullptr;
}
PrsPage* PrsPageGetMaster(const PrsPage* page) {
    return page ? page->master : nullptr;
}
int PrsPageHasMaster(const PrsPage* page) {
    return page && page->master ? 1 : 0;
}
int PrsPageGetListIndex(const PrsPage* page) {
    return page ? page->listIndex : PRS_LIST_NONE;
}
int32_t PrsPageGetTime(const PrsPage* page) {
    return page ? page->rehearsedTime : -1;
}
void PrsPageSetTime(PrsPage* page, int32_t seconds) {
    if (page)
        page->rehearsedTime = seconds;
}

WORD PrsPageTestFlags(const PrsPage* page, WORD mask) {
    return page ? WORD(page->flags & mask) : 0;
}

void PrsPageSetFlags(PrsPage* page, WORD mask, int on) {
    if (!page)
        return;
    if (on)
        page->flags |= mask;
    else
        page->flags &= WORD(~mask);
}

GRParam PrsPageGetAttr(PrsPage* page, int n) {
    if (!page)
        return 0;
    switch (n) {
    case PRS_ATTR_BACK_COLOUR1:
        return page->backColour1;
    case PRS_ATTR_BACK_COLOUR2:
        return page->backColour2;
    case PRS_ATTR_BACK_FILL:
        return page->background ? PRS_FILL_BACKGROUND_OBJECT : page->backFill;
    case PRS_ATTR_LAYOUT:
        return page->layout;
    case PRS_ATTR_ADVANCE:
        return page->advance;
    case PRS_ATTR_PLACEMENT:
        return page->placement;
    case PRS_ATTR_BACK_NAME:
        // Attribute 70 of the background object, kept in the page's own
        // buffer so that it stays valid for the caller.
        if (!page->background)
            return 0;
        std::memset(page->backgroundName, 0, sizeof page->backgroundName);
        GRObjSendMsg(GRM_GETATTR, page->background, 70, GRParam(page->backgroundName));
        page->backgroundName[sizeof page->backgroundName - 1] = '\0';
        return GRParam(page->backgroundName);
    case PRS_ATTR_FLAG2_CLEAR:
        return (page->word9 & 0x2) == 0 ? 1 : 0;
    case PRS_ATTR_WORD9:
        return page->word9;
    case PRS_ATTR_HAS_BACKGROUND:
        return page->background ? 1 : 0;
    case PRS_ATTR_HIDDEN:
        return (page->flags & PRS_PAGE_HIDDEN) ? 1 : 0;
    case PRS_ATTR_HAS_MASTER:
        return page->master ? 1 : 0;
    case PRS_ATTR_SOUND:
        return GRParam(page->sound);
    case PRS_ATTR_FLAG8:
        return (page->flags & PRS_PAGE_ATTR14) ? 1 : 0;
    default:
        return 0;
    }
}

void PrsPageSetAttr(PrsPage* page, int n, GRParam value) {
    if (!page)
        return;
    switch (n) {
    case PRS_ATTR_BACK_COLOUR1:
        page->backColour1 = int32_t(value);
        break;
    case PRS_ATTR_BACK_COLOUR2:
        page->backColour2 = int32_t(value);
        break;
    case PRS_ATTR_BACK_FILL:
        // The background-object fill is not stored as such: the object is set with
        // PrsPageSetBackground, and its presence makes PrsPageGetAttr report that fill. If the
        // object later goes, the page is left hollow.
        page->backFill = value == PRS_FILL_BACKGROUND_OBJECT ? PRS_FILL_HOLLOW : int32_t(value);
        break;
    case PRS_ATTR_LAYOUT:
        page->layout = int16_t(value);
        break;
    case PRS_ATTR_ADVANCE:
        page->advance = int16_t(value);
        break;
    case PRS_ATTR_PLACEMENT:
        page->placement = WORD(value);
        break;
    case PRS_ATTR_WORD9:
        page->word9 = WORD(value);
        break;
    case PRS_ATTR_HIDDEN:
        PrsPageSetFlags(page, PRS_PAGE_HIDDEN, value != 0);
        break;
    case PRS_ATTR_SOUND:
        // The page takes the pointer over and destroys it in PrsPageFree. The sound it held before
        // is not released here, so the caller sees to that.
        page->sound = reinterpret_cast<MediaItem*>(value);
        break;
    case PRS_ATTR_FLAG8:
        PrsPageSetFlags(page, PRS_PAGE_ATTR14, value != 0);
        break;
    default:
        break;
    }
}

int PrsSetString(char** slot, const char* text, MMHeap heap) {
    if (!slot)
        return 0;
    // The old string goes before the new one is copied, so text must not point into *slot. If
    // memory runs out the slot is left null; a null text just clears it and answers 0.
    if (*slot) {
        MMHeapFree(*slot);
        *slot = nullptr;
    }
    if (!text)
        return 0;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MMHeapAlloc(heap, n, 0));
    if (!copy)
        return PRS_ERR_MEMORY;
    std::memcpy(copy, text, n);
    *slot = copy;
    return 0;
}

int PrsPageSetNote(PrsPage* page, const char* text) {
    if (!page)
        return 0;
    return PrsSetString(&page->note, text, page->heap);
}

int PrsPageSetBackground(PrsPage* page, GRObject* object) {
    if (!page)
        return 0;
    GRObject* old = page->background;
    if (old && old != object) {
        // Pages that share the object forget it before it goes.
        forEachPageOf(page->doc, [&](PrsPage* p) {
            if (p != page && p->background == old)
                p->background = nullptr;
        });
        page->background = nullptr;
        GRDeleteObject(old);
    }
    page->background = object;
    return 0;
}

void PrsRebindBackgrounds(PrsDoc* doc, PrsPage* target) {
    if (!doc || !target || !target->objects)
        return;
    for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], i); ++i)
        if (p->background)
            if (GRObject* copy = GRDuplicate(target->objects, p->background, 0))
                PrsPageSetBackground(p, copy);
}

// ---------------------------------------------------------------------------
// Masters

void PrsPageSyncMasterName(PrsPage* page) {
    if (!page)
        return;
    if (!page->master) {
        page->masterName[0] = '\0';
        return;
    }
    if (std::strcmp(page->masterName, page->master->name) != 0)
        StrCopyN(page->masterName, page->master->name, PRS_NAME_SIZE - 1);
}

namespace {
int rebuildImage(PrsPage* page) {
    return g_hooks.rebuildMasterImage ? g_hooks.rebuildMasterImage(page) : 1;
}
} // namespace

void PrsRebuildMasterImages(PrsDoc* doc) {
    if (!doc)
        return;
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            rebuildImage(p);
}

// Leaves the page's objects, layout and sound alone, which is what relinking after a rename or a
// conversion needs. Returns 0 for a null page or when the image could not be rebuilt.
int PrsPageLinkMaster(PrsPage* page, PrsPage* master) {
    if (!page)
        return 0;
    page->master = master;
    PrsPageSyncMasterName(page);
    return rebuildImage(page);
}

int PrsPageSetMaster(PrsPage* page, PrsPage* master) {
    if (!page)
        return 0;
    // Kept from before the link, because PrsPageInheritMaster compares it with the new master and
    // does nothing when they are the same.
    PrsPage* previous = page->master;
    int linked = PrsPageLinkMaster(page, master);
    // Only a master layout of 100 or more replaces the page's: a master with 101 turns a page's 3
    // into 101, while one with 99 leaves the 3.
    if (master && master->layout >= 100)
        page->layout = master->layout;
    // The master's sound plays with each of its pages, as a copy of their own.
    if (master && master->sound && master->sound != page->sound) {
        MediaItemDestroy(page->sound);
        page->sound = MediaItemClone(master->sound);
    }
    if (!linked)
        return 0;
    return PrsPageInheritMaster(page, previous);
}

namespace {

constexpr GRParam kRefillFlags = 239;
constexpr int kLinkSlots = 200;

int32_t attrOf(GRObject* o, WORD id, int32_t none) {
    int32_t v = none;
    return GRGetAttr(o, id, &v) ? v : none;
}

// A master button's page copy, marked as such.
GRObject* pageCopyOf(PrsPage* page, GRObject* masterButton) {
    GRObject* copy = GRDuplicate(page->objects, masterButton, 0);
    if (copy)
        GRSetAttr(copy, kPageCopyAttr, 1);
    return copy;
}

} // namespace

// Matches the page's objects with the new master's buttons by link id. slots holds the master's
// buttons not yet used; what the page already has clears its slot, and what remains at the end is
// copied in. With master ids 1 and 2 and a page text filling 1, the text is refilled, slot 1 is
// cleared and one copy is made of button 2.
int PrsPageInheritMaster(PrsPage* page, PrsPage* previous) {
    if (!page || page->master == previous || !page->objects)
        return 1;
    GRObject* slots[kLinkSlots] = {};
    if (PrsPage* master = page->master; master && master->objects)
        for (GRObject* o = GRBackObject(master->objects); o; o = o->prev)
            if (o->classId == kClassButton) {
                int32_t id = attrOf(o, kLinkIdAttr, -1);
                // Ids outside 0 to 199 have no slot, so such buttons are not passed on to the
                // page. When two share an id, the front-most one counts.
                if (id >= 0 && id < kLinkSlots)
                    slots[id] = o;
            }
    // Collected first: old copies are deleted and new ones made on the way.
    std::vector<GRObject*> objects;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o != page->masterImage)
            objects.push_back(o);
    for (GRObject* o : objects) {
        if (GRPropHas(o, kFillsPlaceholderProp)) {
            // The link id is the property's high word.
            int32_t id = int16_t(GRPropGetHigh(o, kFillsPlaceholderProp));
            // An object that fills a placeholder the new master lacks stays on the page as it is,
            // so content is not dropped with a change of master.
            if (id < 0 || id >= kLinkSlots || !slots[id])
                continue;
            GRObject* placeholder = slots[id];
            if (GRIsText(o) || GRIsKindOf(o, kClassTextBlock)) {
                PicBulletRemapObject(page->doc, o);
                StyTakePlaceholderStyle(o, placeholder);
            }
            if (g_buttons.refill)
                g_buttons.refill(placeholder, o, kRefillFlags);
            // Cleared so that the loop at the end does not put an empty button beside the filled
            // object. A second object with the same id is then left as it is.
            slots[id] = nullptr;
        } else if (o->classId == kClassButton && attrOf(o, kPageCopyAttr, 0)) {
            int32_t id = attrOf(o, kLinkIdAttr, -1);
            if (id < 0)
                continue;
            if (id < kLinkSlots && slots[id]) {
                // Unlinked first, so that deleting it touches no other page.
                GRSetAttr(o, kLinkIdAttr, -1);
                if (GRObject* copy = pageCopyOf(page, slots[id])) {
                    if (g_buttons.inheritState)
                        g_buttons.inheritState(page, copy, o);
                    // The new copy is placed by the old one, so the old one has to be there still;
                    // it is deleted a few lines down.
                    GRRestack(copy, o, 2);
                }
                slots[id] = nullptr;
            }
            // A copy with a valid id goes even when the new master has no button for it, so a page
            // set to no master loses the copies left by the last one.
            GRDeleteObject(o);
        }
    }
    for (GRObject* button : slots)
        if (button)
            pageCopyOf(page, button);
    return 1;
}

// An exact name wins, with the master pages searched before the base master. Failing that, the
// first master page whose name is in the comma list of table 23, entry 60, is taken. An empty name
// finds nothing, not even through that list.
PrsPage* PrsFindMaster(PrsDoc* doc, const char* name) {
    if (!doc || !name || !*name)
        return nullptr;
    for (int list : {PRS_LIST_MASTERS, PRS_LIST_BASE_MASTER})
        for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[list], i); ++i)
            if (std::strcmp(p->name, name) == 0)
                return p;
    const char* word = ErrGetTableStr(23, 60);
    if (word && *word)
        for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[PRS_LIST_MASTERS], i); ++i)
            if (StrInCommaList(word, p->name) == 1)
                return p;
    return nullptr;
}

PrsPage* PrsPageResolveMaster(PrsPage* page) {
    if (!page)
        return nullptr;
    PrsPage* master = nullptr;
    // A stored position is used once and outranks the name. It is reset to 0, so the next call
    // goes by masterName. A position past the end of the list gives no master; the name is not
    // tried in that call.
    if (page->masterPosition > 0 && page->doc) {
        master = PrsPageNthPage(page->doc->lists[PRS_LIST_MASTERS], page->masterPosition);
        if (master)
            std::memcpy(page->masterName, master->name, PRS_NAME_SIZE);
        page->masterPosition = 0;
    } else {
        master = PrsFindMaster(page->doc, page->masterName);
    }
    // Sets the bare pointer: no image is built and no placeholders come over, so PrsCopyPage, for
    // one, rebuilds the image itself afterwards.
    page->master = master;
    return master;
}

// ---------------------------------------------------------------------------
// Names

int PrsPageHasDefaultName(const PrsPage* page) {
    if (!page)
        return 1;
    const char* word = page->listIndex == PRS_LIST_MASTERS ? tableString(2, 26, "Master")
                                                           : tableString(2, 18, "Page");
    size_t n = std::strlen(word);
    const char* name = page->name;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return 1;
    if (name[n] != ' ')
        return 1;
    for (const char* p = name + n + 1; *p; ++p)
        if (*p < '0' || *p > '9')
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Object walks

namespace {

// An object, then, for a group whose own call answered 0, its members from
// the front-most one; depth is bounded so that a damaged group cannot loop.
GRParam walkObject(GRParam value, PrsPage* page, GRObject* o, PrsObjectProc proc, void* data,
                   int depth) {
    GRParam r = proc(value, page, o, data);
    // A low word other than 0 ends the whole walk. A value with just high bits, such as 0x10000,
    // keeps the walk going but leaves out the members of this group.
    if ((r & 0xFFFF) || r != 0 || o->classId != kGroupClass || depth > 32)
        return r;
    for (GRObject* m = GRGroupFirstChild(o); m;) {
        GRObject* next = GRGroupNextChild(m);
        if (GRParam mr = walkObject(value, page, m, proc, data, depth + 1); mr & 0xFFFF)
            return mr;
        m = next;
    }
    return 0;
}

} // namespace

GRParam PrsPageForEachObject(GRParam value, PrsPage* page, PrsObjectProc proc, void* data) {
    if (!page || !page->objects || !proc)
        return 0;
    // The master image is walked too, unlike in PrsPageObjects, so a procedure that must not touch
    // it has to compare with page->masterImage.
    for (GRObject* o = GRBackObject(page->objects); o;) {
        GRObject* front = o->prev; // the procedure may delete o
        GRParam r = walkObject(value, page, o, proc, data, 0);
        if (r & 0xFFFF)
            return r;
        o = front;
    }
    return 0;
}

GRParam PrsPageForEachObjectWithMasters(GRParam value, PrsPage* page, PrsObjectProc proc,
                                        void* data) {
    if (!page)
        return 0;
    // The master's master first; a chain never loops, but a damaged file
    // must not make it spin.
    PrsPage* chain[8];
    int n = 0;
    for (PrsPage* m = page->master; m && n < 8; m = m->master) {
        // Stops at the page itself or at a master already in the chain. For a page on M, itself on
        // B, the chain is M, B and is walked from its end: B, M, then the page.
        bool seen = m == page;
        for (int i = 0; i < n; ++i)
            seen = seen || chain[i] == m;
        if (seen)
            break;
        chain[n++] = m;
    }
    while (n > 0)
        if (GRParam r = PrsPageForEachObject(value, chain[--n], proc, data))
            return r;
    return PrsPageForEachObject(value, page, proc, data);
}

std::vector<GRObject*> PrsPageObjects(const PrsPage* page) {
    std::vector<GRObject*> out;
    if (!page || !page->objects)
        return out;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o != page->masterImage)
            out.push_back(o);
    return out;
}

PrsPage* PrsPageOfContext(const GRContext* context) {
    return context ? static_cast<PrsPage*>(GRGetOwner(context)) : nullptr;
}

// ---------------------------------------------------------------------------
// Lists of a presentation as a whole

void PrsClearPageLists(PrsDoc* doc) {
    if (!doc)
        return;
    for (int n : {PRS_LIST_PAGES, PRS_LIST_MASTERS})
        if (PrsPageList* head = doc->lists[n]) {
            while (PrsPageListDelete(head, 1)) {
            }
            head->current = nullptr;
        }
}

int PrsAddEmptyPage(PrsDoc* doc, int n) {
    if (!doc || n < 0 || n >= PRS_LIST_COUNT || !doc->lists[n])
        return 0;
    char name[PRS_NAME_SIZE] = "";
    PrsMakeUniqueName(doc, n == PRS_LIST_MASTERS, name);
    PrsPage* page = PrsNewPage(doc, name);
    if (!page)
        return 0;
    if (!PrsPageListInsert(doc->lists[n], 1, page)) {
        PrsPageFree(page);
        return 0;
    }
    PrsPageSetCurrent(PrsPageNthPage(doc->lists[n], 1));
    return 1;
}

int PrsEnsurePages(PrsDoc* doc) {
    if (!doc)
        return 0;
    for (int n : {PRS_LIST_PAGES, PRS_LIST_MASTERS}) {
        // An empty list gets one page and a filled one keeps its pages, but in both cases the
        // current page goes back to the first. The base master list is not looked at.
        if (PrsPageCount(doc->lists[n]) == 0 && !PrsAddEmptyPage(doc, n))
            return 0;
        PrsPageSetCurrent(PrsPageNthPage(doc->lists[n], 1));
    }
    PrsNotifyOwner(doc, PRS_OWNER_PAGES_CHECKED, 0, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Object operations and copies

namespace {


bool meansSelection(const PrsPage* page, const GRObject* object) {
    return object == PRS_SELECTED_OBJECTS || (page->objects && object == &page->objects->selGroup);
}

// The selected objects, collected first so that the operation may change
// the list.
std::vector<GRObject*> selectedOf(const PrsPage* page) {
    std::vector<GRObject*> out;
    for (GRObject* o = page->objects ? page->objects->head : nullptr; o; o = o->next)
        if (SelIsSelected(o))
            out.push_back(o);
    return out;
}

} // namespace

void PrsPageRestyle(PrsPage* page, GRObject* object, GRParam flags) {
    if (!page || !object)
        return;
    if (!meansSelection(page, object)) {
        GRRestyled(object, flags);
        return;
    }
    for (GRObject* o : selectedOf(page))
        GRRestyled(o, flags);
}

void PrsPageCopyObjects(PrsPage* page, PrsPage* target, GRObject* object, WORD flags) {
    if (!page || !target || !target->objects || !object)
        return;
    if (!meansSelection(page, object)) {
        GRDuplicate(target->objects, object, flags);
        return;
    }
    for (GRObject* o : selectedOf(page))
        GRDuplicate(target->objects, o, flags);
}

void PrsPageDeleteObjects(PrsPage* page, GRObject* object) {
    if (!page || !object)
        return;
    if (!meansSelection(page, object)) {
        GRDeleteObject(object);
        return;
    }
    for (GRObject* o : selectedOf(page))
        if ((o->capability & 0x14) == 0x14)
            GRDeleteObject(o);
}

int PrsPageCopyAllObjects(PrsPage* page, PrsPage* target, int onlySelected, int select, int,
                          WORD flags) {
    if (!page || !target || !page->objects || !target->objects)
        return 0;
    // From the back, so that the copies keep the stacking order.
    std::vector<GRObject*> sources;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o != page->masterImage && o->classId != kClassButtonBar &&
            (!onlySelected || SelIsSelected(o)))
            sources.push_back(o);
    WORD copyFlags = WORD(flags | (onlySelected ? 0 : 1));
    for (GRObject* o : sources) {
        GRObject* copy = GRDuplicate(target->objects, o, copyFlags);
        if (!copy)
            return 0;
        if (select)
            SelAddObject(target->objects, copy);
    }
    return 1;
}

void PrsPageInvalidateLayouts(PrsPage* page) {
    if (!page || !page->objects)
        return;
    for (GRObject* o = page->objects->head; o; o = o->next)
        GRInvalidateLayout(o);
}

int PrsPageCopyBackground(PrsPage* page, PrsPage* source) {
    if (!page || !source || !source->background)
        return 0;
    // The copy goes to the background page of the receiving page's document, so each page has its
    // own object and deleting one does not take the other's background. Returns 0 also when there
    // is nothing to copy, and -1 when the copy could not be made.
    PrsPage* images = page->doc ? page->doc->backgroundPage : nullptr;
    if (!images || !images->objects)
        return -1;
    GRObject* copy = GRDuplicate(images->objects, source->background, 0);
    if (!copy)
        return -1;
    PrsPageSetBackground(page, copy);
    page->placement = source->placement;
    return 0;
}

// The copy is in no list, so the caller inserts it or frees it. The page may come from another
// presentation: its master is looked up by name in doc, so masterName has to be copied before
// PrsPageResolveMaster runs.
PrsPage* PrsCopyPage(PrsDoc* doc, PrsPage* page, int withSpeakerText) {
    if (!doc || !page)
        return nullptr;
    PrsPage* copy = PrsNewPage(doc, page->name);
    if (!copy)
        return nullptr;
    for (int n : {PRS_ATTR_BACK_COLOUR1, PRS_ATTR_BACK_COLOUR2, PRS_ATTR_LAYOUT, PRS_ATTR_ADVANCE})
        PrsPageSetAttr(copy, n, PrsPageGetAttr(page, n));
    // Read from the field, since PRS_ATTR_BACK_FILL reports the background object while there is
    // one, and setting that value would store hollow instead.
    copy->backFill = page->backFill;
    std::memcpy(copy->masterName, page->masterName, PRS_NAME_SIZE);
    copy->sound = MediaItemClone(page->sound);
    PrsPageSetAttr(copy, PRS_ATTR_HIDDEN, PrsPageGetAttr(page, PRS_ATTR_HIDDEN));
    PrsPageSetAttr(copy, PRS_ATTR_FLAG8, PrsPageGetAttr(page, PRS_ATTR_FLAG8));
    PrsPageCopyBackground(copy, page);
    PrsPageCopyAllObjects(page, copy, 0, 0, 0, 1);
    PrsPageResolveMaster(copy);
    // A differing serial means two presentations. The objects are first scaled from the source's
    // page size to the target's; the placeholders of the target's master come after that, as they
    // already have the right size. Null as the previous master makes PrsPageInheritMaster run
    // whenever a master was found.
    if (page->doc && page->doc->serial != doc->serial) {
        PrsRescalePage(copy, page->doc->geometry.print.pageRect, doc->geometry.print.pageRect);
        PrsPageInheritMaster(copy, nullptr);
    }
    rebuildImage(copy);
    PrsPageSetNote(copy, page->note);
    PrsPageExtraCopy(page, copy);
    if (withSpeakerText)
        SpkCopy(page, copy);
    return copy;
}

int PrsResetPages(PrsDoc* doc) {
    if (!doc)
        return 0;
    for (PrsPageList* head : doc->lists) {
        while (PrsPageListDelete(head, 1)) {
        }
        if (head)
            head->current = nullptr;
    }
    int ok = 1;
    for (int n : {PRS_LIST_PAGES, PRS_LIST_MASTERS, PRS_LIST_BASE_MASTER}) {
        char name[PRS_NAME_SIZE] = "";
        if (n == PRS_LIST_BASE_MASTER) {
            const char* base = ErrGetTableStr(23, 46);
            StrCopyN(name, *base ? base : "Base master", PRS_NAME_SIZE - 1);
        } else {
            PrsMakeUniqueName(doc, n == PRS_LIST_MASTERS, name);
        }
        PrsPage* page = PrsNewPage(doc, name);
        if (!page || !PrsPageListInsert(doc->lists[n], 1, page)) {
            PrsPageFree(page);
            ok = 0;
            continue;
        }
        PrsPageSetCurrent(page);
    }
    return ok;
}

// Sets attribute 170 on the objects of the listed pages, the defaults page and the style page. The
// three switches leave out classes 24, 26 and 21; buttons with an action other than 0 are left out
// in any case.
void PrsSetPagesAttr170(PrsDoc* doc, GRParam value, int skip24, int skip26, int skip21) {
    if (!doc)
        return;
    auto apply = [&](PrsPage* page) {
        if (!page || !page->objects)
            return;
        for (GRObject* o = page->objects->head; o; o = o->next) {
            WORD id = o->classId;
            if ((skip24 && id == 24) || (skip26 && id == 26) || (skip21 && id == 21))
                continue;
            if (id == kClassButton) {
                int32_t action = 0;
                GRGetAttr(o, 145, &action);
                if (action != 0)
                    continue;
            }
            GRSetAttr(o, 170, value);
        }
    };
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            apply(p);
    apply(doc->defaultsPage);
    PrsPageSetFlags(doc->defaultsPage, PRS_PAGE_SAVED, 1);
    apply(doc->stylePage);
}

// ---------------------------------------------------------------------------
// Masters of files before version 10

namespace {

// Master pages of older files could have masters themselves; today the
// base master lives in list 2. Moves m there, leaving a page of its name
// in list 1 for the pages that used m.
PrsPage* moveToBase(PrsDoc* doc, PrsPage* m, PrsPage* visited) {
    PrsPageList* masters = doc->lists[PRS_LIST_MASTERS];
    PrsPageList* base = doc->lists[PRS_LIST_BASE_MASTER];
    PrsPage* stand = PrsNewPage(doc, m->name);
    if (!stand)
        return nullptr;
    const int at = PrsPageIndex(m);
    // The new page goes right behind m, so it slides into m's position when m leaves: with m at 2
    // it is inserted at 3 and ends at 2. convertMasterChains is counting through this list and
    // relies on the positions holding.
    if (!PrsPageListInsert(masters, at + 1, stand)) {
        PrsPageFree(stand);
        return nullptr;
    }
    m->master = nullptr;
    PrsPageListRemove(masters, at);
    char baseName[PRS_NAME_SIZE] = {};
    // The former base master's name is saved here because m takes it over and the former page,
    // pushed to position 2, is deleted below.
    if (PrsPage* former = PrsPageNthPage(base, 1))
        std::memcpy(baseName, former->name, PRS_NAME_SIZE);
    PrsPageListInsert(base, 1, m);
    PrsPageRename(m, baseName);
    PrsPageSetCurrent(m);
    if (PrsPageNthPage(base, 2))
        PrsPageListDelete(base, 2);
    // Linked after the rename, so that masterName gets the base master's name and not the one m
    // had as a master page.
    PrsPageLinkMaster(stand, m);
    if (visited && visited != m)
        PrsPageLinkMaster(visited, m);
    PrsPageList* pages = doc->lists[PRS_LIST_PAGES];
    // Ordinary pages on m move to stand, which carries m's old name and has m as its master in
    // turn, so they still reach m's objects.
    for (int i = 1; PrsPage* p = PrsPageNthPage(pages, i); ++i)
        if (p->master == m)
            PrsPageLinkMaster(p, stand);
    return m;
}

// A page's master; a damaged file's page on itself loses it.
PrsPage* masterOf(PrsPage* page) {
    if (page->master == page)
        page->master = nullptr;
    return page->master;
}

// Master chains of master pages flattened onto the base master.
void convertMasterChains(PrsDoc* doc, DWORD version) {
    PrsPageList* masters = doc->lists[PRS_LIST_MASTERS];
    bool twoLevels = false;
    // Looks for a version 8.0 file with at least one master whose own master has none. Its chains
    // are merged by copying objects together, where the loop further down only moves and links
    // pages.
    if (version == IO_VERSION_8_0)
        for (int i = 1; PrsPage* p = PrsPageNthPage(masters, i); ++i)
            twoLevels = twoLevels || (p->master && !p->master->master);
    PrsPage* base = nullptr;
    if (twoLevels) {
        for (int i = 1; PrsPage* p = PrsPageNthPage(masters, i); ++i) {
            PrsPage* b = masterOf(p);
            if (!b)
                continue;
            if (base) {
                // The pointer is right already, but base was renamed on its move; linking again
                // brings masterName and the image up to date.
                if (b == base)
                    PrsPageLinkMaster(p, base);
            } else if (!b->master) {
                // A master on a master: its objects become the page's own.
                PrsPageCopyAllObjects(b, p, 0, 0, 0, 1);
                PrsPageLinkMaster(p, nullptr);
            } else if (b->master != b) {
                PrsPage* c = b->master;
                // In a chain of p on b on c, the objects of c are copied to b and b becomes the
                // base master. The page c itself stays in the master list.
                PrsPageCopyAllObjects(c, b, 0, 0, 0, 1);
                base = moveToBase(doc, b, p);
            }
        }
        return;
    }
    // The first master page found to have a master decides: that master becomes the base, and
    // further masters on the same one are linked to it. Those on a different master keep it.
    for (int i = 1; PrsPage* p = PrsPageNthPage(masters, i); ++i) {
        PrsPage* m = masterOf(p);
        if (!m)
            continue;
        if (base) {
            if (m == base)
                PrsPageLinkMaster(p, base);
            continue;
        }
        if (m->listIndex == PRS_LIST_BASE_MASTER) {
            PrsPageSetCurrent(m);
            return;
        }
        base = moveToBase(doc, m, p);
        if (!base)
            return;
    }
}

} // namespace

void PrsConvertOldMasters(PrsDoc* doc, DWORD version) {
    if (!doc || version >= IO_VERSION_10)
        return;
    convertMasterChains(doc, version);
    // Legacy button marks, base master first so that the masters' new
    // placeholders exist before the pages' marks link to them.
    if (g_buttons.convertLegacy)
        for (int list : {PRS_LIST_BASE_MASTER, PRS_LIST_MASTERS, PRS_LIST_PAGES})
            for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[list], i); ++i)
                g_buttons.convertLegacy(p);
}

// ---------------------------------------------------------------------------
// Titles

GRObject* PrsPageFindPlaceholder(PrsPage* page, int n, int withFallback) {
    if (!page || !page->objects)
        return nullptr;
    GRObject* fallback = nullptr;
    int loose = 0;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev) {
        int32_t link = -1;
        if (o->classId == kClassButton) {
            int32_t action = 0;
            GRGetAttr(o, kActionAttr, &action);
            if (action != 0)
                continue;
            GRGetAttr(o, kLinkIdAttr, &link);
        } else if (GRIsKindOf(o, kClassTextBlock)) {
            if (!GRPropGet(o, kFillsPlaceholderProp)) {
                // Text that fills no placeholder is counted for the fallback.
                if (loose++ == n && !fallback)
                    fallback = o;
                continue;
            }
            GRGetAttr(o, kFilledLinkAttr, &link);
        } else {
            continue;
        }
        if (link == n + 1)
            return o;
    }
    return withFallback ? fallback : nullptr;
}

int PrsPageGetTitleText(PrsPage* page, char* buffer) {
    GRObject* title = PrsPageFindPlaceholder(page, 0, 1);
    // A button here means the title placeholder is still empty, so there is no text to take.
    if (!title || title->classId == kClassButton || !buffer)
        return 0;
    WORD length = TBGetTextLength(title, 0);
    auto* text = static_cast<char*>(MMHeapAlloc(page->heap, DWORD(length) + 1, 1));
    if (!text)
        return 0;
    TBGetText(title, text, 0);
    text[length] = '\0';
    // 79 bytes at most, without splitting a double-byte character.
    size_t cut = std::min<size_t>(std::strlen(text), PRS_NAME_SIZE - 1);
    for (WORD i = PRS_NAME_SIZE - 3; i < cut; ++i)
        if (StrIsLeadByteAt(text, i)) {
            cut = i;
            break;
        }
    std::memcpy(buffer, text, cut);
    buffer[cut] = '\0';
    MMHeapFree(text);
    return 1;
}

// A null page gets the untitled word. The buffer needs PRS_NAME_SIZE bytes, as the name is copied
// at that full size. The answer counts the terminator, and 0 is kept for a null buffer.
int PrsPageGetTitle(PrsPage* page, char* buffer) {
    if (!buffer)
        return 0;
    buffer[0] = '\0';
    if (page && PrsPageHasDefaultName(page)) {
        std::memcpy(buffer, page->name, PRS_NAME_SIZE);
        buffer[PRS_NAME_SIZE - 1] = '\0';
    } else if (!PrsPageGetTitleText(page, buffer)) {
        std::snprintf(buffer, PRS_NAME_SIZE, "%s", tableString(2, 477, "Untitled"));
    }
    return int(std::strlen(buffer)) + 1;
}

const char* PrsPageGetDisplayName(PrsPage* page) {
    if (!page)
        return "";
    char title[PRS_NAME_SIZE];
    PrsPageGetTitle(page, title);
    title[PRS_NAME_SIZE - 1] = '\0';
    const char* cont = tableString(2, 220, "cont.");
    char out[3 * PRS_NAME_SIZE + 32];
    // continuation[0] is the page that starts the group. With the built-in words and a count of 3,
    // a start page titled Plan reads Plan (cont. 3 -- start), and a later page reads Plan (cont.
    // 3), using the start page's title in place of its own.
    if (page->continuation && page->continuation[0] == page && ContIsStart(page)) {
        std::snprintf(out, sizeof out, "%s (%s %d -- %s)", title, cont, ContPageParagraphs(page),
                      tableString(2, 221, "start"));
    } else if (page->continuation && page->continuation[0] && page->continuation[0] != page) {
        PrsPageGetTitle(page->continuation[0], title);
        std::snprintf(out, sizeof out, "%s (%s %d)", title, cont, ContPageParagraphs(page));
    } else {
        std::snprintf(out, sizeof out, "%s", title);
    }
    // The page keeps what fits its field.
    std::snprintf(page->displayTitle, PRS_NAME_SIZE, "%.79s", out);
    // Points into the page, so the text holds until the next call for this page or until the page
    // is freed. With a long title, part or all of the group suffix falls past the 79 bytes kept.
    return page->displayTitle;
}
