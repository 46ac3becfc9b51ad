// Pages and page lists. A presentation keeps its pages in four circular
// lists (0 the pages, 1 the master pages, 2 the base master, 3 a side list);
// the special pages stand alone. Every page owns an object context for its
// objects, may name a master page whose objects are drawn behind its own,
// and may point at a background object living in the "Background Images"
// page.
//
// Invariants: a page is in at most one list and its list index says which
// (5: none); an empty list's links point at its head; the master link is a
// plain pointer that can always be rebuilt from the master name
// (PrsPageResolveMaster).
#pragma once

#include "presentation/presentation.h"

#include "objects/core/object_types.h"
#include "shell/memory_manager.h"
#include "shell/sort_list_atoms.h"

#include "platform/win32.h"

#include <cstdint>
#include <vector>

struct PrsSpeakerText;
struct PrsPageExtra;
struct PrsPictureCache;
struct MediaItem;

inline constexpr int PRS_NAME_SIZE = 80;

// Page flags.
inline constexpr WORD PRS_PAGE_HIDDEN = 0x4;
inline constexpr WORD PRS_PAGE_ATTR14 = 0x8;
inline constexpr WORD PRS_PAGE_SAVED = 0x10;

// Page attributes (PrsPageGetAttr / PrsPageSetAttr).
inline constexpr int PRS_ATTR_BACK_COLOUR1 = 1;
inline constexpr int PRS_ATTR_BACK_COLOUR2 = 2;
inline constexpr int PRS_ATTR_BACK_FILL = 3;
inline constexpr int PRS_ATTR_LAYOUT = 4;
inline constexpr int PRS_ATTR_ADVANCE = 5;
inline constexpr int PRS_ATTR_PLACEMENT = 6;
inline constexpr int PRS_ATTR_BACK_NAME = 7;
inline constexpr int PRS_ATTR_FLAG2_CLEAR = 8;
inline constexpr int PRS_ATTR_WORD9 = 9;
inline constexpr int PRS_ATTR_HAS_BACKGROUND = 10;
inline constexpr int PRS_ATTR_HIDDEN = 11;
inline constexpr int PRS_ATTR_HAS_MASTER = 12;
inline constexpr int PRS_ATTR_SOUND = 13;
inline constexpr int PRS_ATTR_FLAG8 = 14;

inline constexpr int32_t PRS_FILL_BACKGROUND_OBJECT = 37;
inline constexpr int32_t PRS_FILL_HOLLOW = 15;
inline constexpr WORD PRS_MASTER_IMAGE_CLASS = 25;

struct PrsPageList {
    UtilCListNode node;
    PrsPage* current;
};

struct PrsPage {
    UtilCListNode node;
    PrsPage* master;
    PrsPageList* list;
    GRContext* objects;
    GRObject* masterImage; // class 25, at the back of the context
    void* ownerData;
    char name[PRS_NAME_SIZE];
    MMHeap heap;
    PrsPictureCache* picture;
    int32_t backColour1;
    int32_t backColour2;
    int32_t backFill;
    GRObject* background; // lives in the "Background Images" page
    WORD placement;
    WORD word9;
    int16_t layout;
    int16_t advance;
    PrsPage** continuation; // null-terminated, shared by the group's pages
    WORD continuationState;
    int32_t continuationStart;
    PrsSpeakerText* speakerText;
    char displayTitle[PRS_NAME_SIZE];
    WORD flags;
    char masterName[PRS_NAME_SIZE];
    PrsDoc* doc;
    WORD listIndex;      // 0-3, 5 in no list
    WORD masterPosition; // 1-based, files before version 10
    BYTE* pendingContinuation;
    DWORD pendingContinuationLength;
    WORD pendingContinuationPos;
    WORD buttonWord;
    PrsPageExtra* extra;
    char* note;
    MediaItem* sound;
    int32_t rehearsedTime;    // -1: none
    char backgroundName[256]; // attribute 7 answers from here
};

// What the page-picture and master-image modules keep per page: they install
// these so that pages build and release it; a null hook does nothing (and a
// null rebuild counts as success).
struct PrsPageHooks {
    int (*rebuildMasterImage)(PrsPage* page); // 1 on success
    void (*freePicture)(PrsPage* page);
    void (*dropCachedBitmaps)(PrsPage* page);
};
void PrsSetPageHooks(const PrsPageHooks* hooks);

// What applying a master asks of the push-button module, installed by them; a null hook does nothing.
struct PrsButtonHooks {
    // A placeholder's settings onto the object filling it (flags 239).
    void (*refill)(GRObject* placeholder, GRObject* filler, GRParam flags);
    // A new page copy of a master button takes the old copy's edited text,
    // content and attachment.
    void (*inheritState)(PrsPage* page, GRObject* newCopy, GRObject* oldCopy);
    // The legacy marks of a page of an older file turned into placeholders.
    void (*convertLegacy)(PrsPage* page);
};
void PrsSetButtonHooks(const PrsButtonHooks* hooks);
// Every page's master-image object rebuilt (lists 0-3), through the hook.
void PrsRebuildMasterImages(PrsDoc* doc);

// Lists.
PrsPageList* PrsNewPageList(PrsDoc* doc, int n);
WORD PrsPageCount(const PrsPageList* head);
// A node n steps from a head or page: a page, the head itself, or null.
void* PrsPageNth(void* headOrPage, int n);
PrsPage* PrsPageNthPage(PrsPageList* head, int n); // null for the head
void* PrsPageNext(PrsPage* page);
WORD PrsPageIndex(const PrsPage* page);
int PrsPageListInsert(PrsPageList* head, int n, PrsPage* page);
PrsPage* PrsPageListRemove(PrsPageList* head, int n);
int PrsPageListDelete(PrsPageList* head, int n);
void PrsPageListFree(PrsPageList* head);
void PrsPageSetCurrent(PrsPage* page);
PrsPage* PrsGetCurrentPage(const PrsPageList* head);
PrsPageList* PrsGetListByKind(const PrsDoc* doc, int kind);
// Appends a page to list n and, when it is the first, makes it current.
int PrsAppendPage(PrsDoc* doc, int n, PrsPage* page);

// Pages.
PrsPage* PrsNewPage(PrsDoc* doc, const char* name);
int PrsPageFree(PrsPage* page);
const char* PrsPageGetName(const PrsPage* page);
void PrsPageRename(PrsPage* page, const char* name);
GRContext* PrsPageGetObjCtx(const PrsPage* page);
MMHeap PrsPageGetHeap(const PrsPage* page);
PrsSpeakerText* PrsPageGetSpeakerText(const PrsPage* page);
PrsPage* PrsPageGetMaster(const PrsPage* page);
int PrsPageHasMaster(const PrsPage* page);
int PrsPageGetListIndex(const PrsPage* page);
int32_t PrsPageGetTime(const PrsPage* page);
void PrsPageSetTime(PrsPage* page, int32_t seconds);
WORD PrsPageTestFlags(const PrsPage* page, WORD mask);
void PrsPageSetFlags(PrsPage* page, WORD mask, int on);
GRParam PrsPageGetAttr(PrsPage* page, int n);
void PrsPageSetAttr(PrsPage* page, int n, GRParam value);
int PrsSetString(char** slot, const char* text, MMHeap heap);
int PrsPageSetNote(PrsPage* page, const char* text);
int PrsPageSetBackground(PrsPage* page, GRObject* object);
// Pages whose background object lives in `going` forget it.
void PrsForgetBackgroundsIn(PrsDoc* doc, const PrsPage* going);

// Every page of list 0 with a background object gets a copy of it made in
// the new background page.
void PrsRebindBackgrounds(PrsDoc* doc, PrsPage* newBackgroundPage);

// Masters.
int PrsPageSetMaster(PrsPage* page, PrsPage* master);
int PrsPageLinkMaster(PrsPage* page, PrsPage* master);
void PrsPageSyncMasterName(PrsPage* page);
PrsPage* PrsPageResolveMaster(PrsPage* page);
PrsPage* PrsFindMaster(PrsDoc* doc, const char* name);
// After the master changed from `previous`: fillers of the new master's
// placeholders are refilled, page copies of master buttons renewed, and
// the master's remaining buttons copied in. Always 1.
int PrsPageInheritMaster(PrsPage* page, PrsPage* previous);
// Files before version 10 could give master pages masters of their own;
// the master they shared becomes the base master in list 2.
void PrsConvertOldMasters(PrsDoc* doc, DWORD version);

// Names.
int PrsPageHasDefaultName(const PrsPage* page);
// The object holding placeholder n (a push button without an action, or
// text filling the placeholder); with fallback the n-th loose text block.
GRObject* PrsPageFindPlaceholder(PrsPage* page, int n, int withFallback);
// The title placeholder's text, 79 bytes at most, into an 80-byte buffer;
// 0 when there is none.
int PrsPageGetTitleText(PrsPage* page, char* buffer);
// The page's own name, else its title text, else the untitled word; the
// length with the terminator.
int PrsPageGetTitle(PrsPage* page, char* buffer);
// The title with the continuation mark, kept in the page's display title.
const char* PrsPageGetDisplayName(PrsPage* page);

// The page's own objects from the back, its master-image object left out.
std::vector<GRObject*> PrsPageObjects(const PrsPage* page);

// Object walks: from the back; a group's members after its own call.
GRParam PrsPageForEachObject(GRParam value, PrsPage* page, PrsObjectProc proc, void* data);
GRParam PrsPageForEachObjectWithMasters(GRParam value, PrsPage* page, PrsObjectProc proc,
                                        void* data);

// Operations on one object, or on every selected object when object is
// PRS_SELECTED_OBJECTS or the context's selection group.
inline GRObject* const PRS_SELECTED_OBJECTS = reinterpret_cast<GRObject*>(1);
void PrsPageRestyle(PrsPage* page, GRObject* object, GRParam flags);
void PrsPageCopyObjects(PrsPage* page, PrsPage* target, GRObject* object, WORD flags);
void PrsPageDeleteObjects(PrsPage* page, GRObject* object);
// Duplicates every object but the master image and button bars (and, with
// onlySelected, the unselected ones) into target; 0 when a copy fails.
int PrsPageCopyAllObjects(PrsPage* page, PrsPage* target, int onlySelected, int select,
                          int showMarks, WORD flags);
void PrsPageInvalidateLayouts(PrsPage* page);
// 0, or -1 when the background could not be copied.
int PrsPageCopyBackground(PrsPage* page, PrsPage* source);
PrsPage* PrsCopyPage(PrsDoc* doc, PrsPage* page, int withSpeakerText);

// Lists 0-3: every page freed, and the first pages made again.
int PrsResetPages(PrsDoc* doc);
// Attribute 170 on every object of lists 0-3, the defaults and the style
// page, skipping the classes asked and push buttons with an action.
void PrsSetPagesAttr170(PrsDoc* doc, GRParam value, int skip24, int skip26, int skip21);

// The page that owns a context, null for another context.
PrsPage* PrsPageOfContext(const GRContext* context);

// Frees every page of list 0, then of list 1.
void PrsClearPageLists(PrsDoc* doc);
int PrsEnsurePages(PrsDoc* doc);
int PrsAddEmptyPage(PrsDoc* doc, int n);
