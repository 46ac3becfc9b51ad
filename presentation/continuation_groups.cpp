// Continuation groups of pages.
#include "presentation/continuation_groups.h"

#include "presentation/pages.h"
#include "presentation/presentation.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"
#include "text/engine/rich_text.h"
#include "text/engine/text_units.h"
#include "text/objects/text_objects.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kErrMemory = 9467;
// Positions and the closing 0 and spare value fit one record piece.
constexpr size_t kMaxPages = IO_PIECE_SIZE / 4 - 2;

int32_t le32(const BYTE* p) {
    return int32_t(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

bool g_suspended = false;

constexpr WORD kAttrFontColour = 350;
constexpr WORD kAttrBulletColour = 360;
constexpr WORD kAttrBulletNumber = 320;
constexpr BYTE kCapVisible = 0x1;

void dropPending(PrsPage* page) {
    if (page->pendingContinuation)
        MMHeapFree(page->pendingContinuation);
    page->pendingContinuation = nullptr;
    page->pendingContinuationLength = 0;
    if (page->continuationState == PRS_CONT_PENDING)
        page->continuationState = PRS_CONT_SETTLED;
}

PrsPageList* pagesOf(const PrsPage* page) {
    return page && page->doc ? page->doc->lists[PRS_LIST_PAGES] : nullptr;
}

// The array for `members`, each of them pointed at it; false when out of
// memory (nothing changed then).
bool makeGroup(PrsDoc* doc, const std::vector<PrsPage*>& members) {
    auto* group = static_cast<PrsPage**>(
        MMHeapAlloc(doc->presHeap, (members.size() + 1) * sizeof(PrsPage*), 1));
    if (!group)
        return false;
    for (size_t k = 0; k < members.size(); ++k) {
        group[k] = members[k];
        members[k]->continuation = group;
        members[k]->continuationState = PRS_CONT_SETTLED;
    }
    members[0]->continuationStart = 1;
    return true;
}

// Takes the page out of the array it is listed in; a first page's going
// ends the group.
void leaveGroup(PrsPage* page) {
    PrsPage** group = page->continuation;
    page->continuation = nullptr;
    if (!group)
        return;
    if (page->continuationStart) {
        for (PrsPage** p = group; *p; ++p)
            if (*p != page)
                (*p)->continuation = nullptr;
        MMHeapFree(group);
        page->continuationStart = 0;
        return;
    }
    // A member leaves: the pages behind it move up.
    PrsPage** p = group;
    while (*p && *p != page)
        ++p;
    for (; *p; ++p)
        p[0] = p[1];
}

// The text of placeholder n (1 or 2), null when there is none.
GRObject* placeholderText(PrsPage* page, int n) {
    GRObject* o = PrsPageFindPlaceholder(page, n - 1, 1);
    return o && TBGetEngine(o) ? o : nullptr;
}

// Selects paragraph j (from 1) of a text; false when it has fewer.
bool selectParagraph(TEText* text, int j) {
    if (!TESelectUnit(text, kTEUnitPara, 1, 0))
        return false;
    for (int i = 1; i < j; ++i)
        if (!TESelectUnit(text, kTEUnitPara, 4, 0))
            return false;
    return true;
}

void setColours(GRObject* o, GRParam font, GRParam bullet) {
    TBSetRunAttr(o, kAttrFontColour, font, 1, 0);
    TBSetRunAttr(o, kAttrBulletColour, bullet, 1, 0);
}

// Hidden, without a bullet, and far off the page.
void park(GRObject* o) {
    o->capability = BYTE(o->capability & ~kCapVisible);
    GRSetAttr(o, kAttrBulletNumber, 0);
    GRMove(o, -30000, -30000);
}

} // namespace

int ContIsStart(const PrsPage* page) {
    return page && page->continuationStart && page->continuation ? 1 : 0;
}

int ContCount(const PrsPage* page) {
    int n = 0;
    if (page && page->continuation)
        while (page->continuation[n])
            ++n;
    return n;
}

int ContStoreRead(PrsPage* page, DWORD length, const BYTE* data) {
    dropPending(page);
    auto* copy = static_cast<BYTE*>(MMHeapAlloc(page->heap, length ? length : 1, 1));
    if (!copy) {
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    if (length)
        std::memcpy(copy, data, length);
    page->pendingContinuation = copy;
    page->pendingContinuationLength = length;
    page->continuationState = PRS_CONT_PENDING;
    page->continuationStart = 1;
    return 0;
}

int ContResolveRead(PrsDoc* doc) {
    PrsPageList* list = doc ? doc->lists[PRS_LIST_PAGES] : nullptr;
    for (int i = 1; PrsPage* page = PrsPageNthPage(list, i); ++i) {
        if (!page->pendingContinuation)
            continue;
        std::vector<PrsPage*> members;
        const BYTE* data = page->pendingContinuation;
        for (DWORD at = 0; at + 4 <= page->pendingContinuationLength; at += 4) {
            const int32_t position = le32(data + at);
            if (position == 0)
                break;
            PrsPage* member =
                position > 0 && position <= 0xFFFF ? PrsPageNthPage(list, int(position)) : nullptr;
            bool taken = !member || (member->continuation && member != page);
            for (PrsPage* m : members)
                taken |= m == member;
            if (!taken && members.size() < kMaxPages)
                members.push_back(member);
        }
        dropPending(page);
        if (page->continuation) {
            page->continuationStart = 0;
            continue; // already a member of an earlier group
        }
        if (members.empty()) {
            page->continuationStart = 0;
            continue;
        }
        auto* group = static_cast<PrsPage**>(
            MMHeapAlloc(doc->presHeap, (members.size() + 1) * sizeof(PrsPage*), 1));
        if (!group) {
            page->continuationStart = 0;
            ErrPost(0, kErrMemory);
            return kErrMemory;
        }
        for (size_t k = 0; k < members.size(); ++k) {
            group[k] = members[k];
            members[k]->continuation = group;
            members[k]->continuationState = PRS_CONT_SETTLED;
        }
        if (!page->continuation) {
            // Its record did not list it: the page holding it is no member.
            page->continuationStart = 0;
            for (PrsPage* m : members)
                m->continuation = nullptr;
            MMHeapFree(group);
            continue;
        }
        page->continuationStart = 1;
    }
    for (int i = 1; PrsPage* page = PrsPageNthPage(list, i); ++i)
        if (ContIsMember(page))
            ContHideEmpty(page);
    return 0;
}

int ContWrite(PrsPage* page, IOStream* s, WORD type) {
    if (!ContIsStart(page))
        return 0;
    const int count = ContCount(page);
    std::vector<BYTE> data;
    try {
        data.assign((size_t(count) + 2) * 4, 0);
    } catch (const std::bad_alloc&) {
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    for (int k = 0; k < count; ++k)
        put32(data.data() + 4 * k, PrsPageIndex(page->continuation[k]));
    return IOWriteRec(s, type, WORD(data.size()), data.data());
}

void ContFree(PrsPage* page) {
    if (!page)
        return;
    dropPending(page);
    leaveGroup(page);
}

int ContIsMember(const PrsPage* page) {
    if (!page || !page->continuation || page->continuationState != PRS_CONT_SETTLED)
        return 0;
    return ContMemberIndex(page->continuation, page) > 1 ? 1 : 0;
}

PrsPage* ContFirstPage(const PrsPage* page) {
    return page && page->continuation ? page->continuation[0] : nullptr;
}

int ContMemberIndex(PrsPage* const* group, const PrsPage* page) {
    if (!group)
        return 0;
    for (int i = 0; group[i]; ++i)
        if (group[i] == page)
            return i + 1;
    return 0;
}

int ContMemberPosition(const PrsPage* page, int k) {
    if (!page || !page->continuation || k < 0 || k >= ContCount(page))
        return 0;
    return PrsPageIndex(page->continuation[k]);
}

int ContParagraphs(GRObject* object) {
    TEText* text = object ? TBGetEngine(object) : nullptr;
    int n = 0;
    if (text)
        for (int ok = TESelectUnit(text, kTEUnitPara, 1, 0); ok;
             ok = TESelectUnit(text, kTEUnitPara, 4, 0))
            ++n;
    return n;
}

int ContPageParagraphs(PrsPage* page) {
    return ContParagraphs(placeholderText(page, 1)) + ContParagraphs(placeholderText(page, 2));
}

void ContLeave(PrsDoc*, PrsPage* page) {
    if (page && page->continuationState != PRS_CONT_JOINING)
        leaveGroup(page);
}

void ContStep(PrsPage* page, int n, int kind) {
    GRObject* texts[2] = {placeholderText(page, 1), placeholderText(page, 2)};
    if (kind == PRS_CONT_HIDE_EMPTY) {
        for (GRObject* o : texts)
            if (o && ContParagraphs(o) == 0)
                park(o);
        return;
    }
    const int counts[2] = {ContParagraphs(texts[0]), ContParagraphs(texts[1])};
    // Which text holds paragraph n, and where in it.
    int owner = -1, local = 0;
    if (n >= 1 && n <= counts[0]) {
        owner = 0;
        local = n;
    } else if (n > counts[0] && n <= counts[0] + counts[1]) {
        owner = 1;
        local = n - counts[0];
    }
    if (kind == PRS_CONT_CUT) {
        if (owner < 0)
            return;
        GRObject* o = texts[owner];
        TEText* text = TBGetEngine(o);
        if (!selectParagraph(text, local))
            return;
        // The last paragraph goes with the break before it, so no empty
        // line is left; the only paragraph of placeholder 2 empties it, and
        // the emptied text is parked.
        bool lonely = owner == 1 && local < 2;
        if (!lonely && local == counts[owner] && local > 1)
            TEExtendSel(text, kTEUnitChar, 0);
        TEDelete(text, kTEUnitPara, 1);
        if (lonely)
            park(o);
        return;
    }
    GRParam font = PRS_CONT_DIM_COLOUR, bullet = PRS_CONT_DIM_COLOUR;
    if (kind == PRS_CONT_UNDIM) {
        if (owner < 0)
            return;
        if (!selectParagraph(TBGetEngine(texts[owner]), local))
            return;
        int uniform = 0, localFlag = 0;
        font = TBGetRunAttr(texts[owner], kAttrFontColour, &uniform, &localFlag);
        bullet = TBGetRunAttr(texts[owner], kAttrBulletColour, &uniform, &localFlag);
    } else if (kind != PRS_CONT_DIM) {
        return;
    }
    int base = 0;
    for (int t = 0; t < 2; ++t) {
        if (!texts[t])
            continue;
        TEText* text = TBGetEngine(texts[t]);
        for (int j = 1; j <= counts[t] && base + j < n; ++j)
            if (selectParagraph(text, j))
                setColours(texts[t], font, bullet);
        base += counts[t];
    }
}

void ContHideEmpty(PrsPage* page) {
    if (ContIsMember(page))
        ContStep(page, 0, PRS_CONT_HIDE_EMPTY);
}

int ContMakeCopies(PrsDoc* doc, PrsPage* page, int k) {
    PrsPageList* list = pagesOf(page);
    // Each copy shows one paragraph fewer and goes in before its source.
    for (; k > 1; --k) {
        PrsPage* copy = PrsCopyPage(doc, page, 0);
        if (!copy) {
            ErrPost(0, kErrMemory);
            return kErrMemory;
        }
        char name[PRS_NAME_SIZE + 16];
        std::snprintf(name, sizeof name, "%s (%d)", page->name, k - 1);
        name[PRS_NAME_SIZE - 1] = '\0';
        PrsPageRename(copy, name);
        PrsPage** group = page->continuation;
        int count = ContCount(page);
        auto* grown = static_cast<PrsPage**>(
            MMHeapAlloc(doc->presHeap, (size_t(count) + 2) * sizeof(PrsPage*), 1));
        if (!grown || !PrsPageListInsert(list, PrsPageIndex(page), copy)) {
            if (grown)
                MMHeapFree(grown);
            PrsPageFree(copy);
            ErrPost(0, kErrMemory);
            return kErrMemory;
        }
        std::memcpy(grown, group, size_t(count) * sizeof(PrsPage*));
        grown[count] = copy;
        for (int i = 0; i <= count; ++i)
            grown[i]->continuation = grown;
        copy->continuationState = PRS_CONT_SETTLED;
        copy->continuationStart = 0;
        MMHeapFree(group);
        ContStep(copy, k, PRS_CONT_CUT);
        page = copy;
    }
    return 0;
}

int ContExpand(PrsDoc* doc, PrsPage* page) {
    if (!doc || !page)
        return 0;
    int k = ContPageParagraphs(page);
    ContFree(page);
    if (!makeGroup(doc, {page})) {
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    int rc = ContMakeCopies(doc, page, k);
    for (PrsPage** p = page->continuation; p && *p; ++p)
        ContStep(*p, ContPageParagraphs(*p), PRS_CONT_DIM);
    return rc;
}

void ContUndo(PrsPage* page) {
    if (!page)
        return;
    ContStep(page, ContPageParagraphs(page), PRS_CONT_UNDIM);
    leaveGroup(page);
    page->continuationStart = 0;
}

int ContCanExpand(PrsPage* page) {
    if (!page || page->listIndex != PRS_LIST_PAGES || page->continuation || !PrsPageHasMaster(page))
        return 0;
    GRObject* first = placeholderText(page, 1);
    GRObject* second = placeholderText(page, 2);
    if (ContParagraphs(first) > 1)
        return 1;
    return second && ContParagraphs(first) > 0 && ContParagraphs(second) > 0 ? 1 : 0;
}

void ContRemoveEverywhere(PrsPage* page) {
    PrsPageList* list = pagesOf(page);
    for (int i = 1; PrsPage* p = PrsPageNthPage(list, i); ++i) {
        PrsPage** group = p->continuation;
        if (!group || group[0] != p || !ContMemberIndex(group, page))
            continue;
        if (page == p) {
            leaveGroup(page);
            continue;
        }
        PrsPage** at = group;
        while (*at != page)
            ++at;
        for (; *at; ++at)
            at[0] = at[1];
    }
    page->continuation = nullptr;
    page->continuationStart = 0;
}

void ContDetach(PrsPage* page) {
    if (!page || !page->continuation || page->continuationState != PRS_CONT_SETTLED)
        return;
    PrsPage** group = page->continuation;
    PrsPage* first = group[0];
    WORD firstPos = PrsPageIndex(first);
    if (page != first) {
        leaveGroup(page);
        page->pendingContinuationPos = firstPos;
        page->continuationState = PRS_CONT_JOINING;
        return;
    }
    // The first page keeps its members' positions, as record 40 holds them.
    int count = ContCount(first);
    auto* data = static_cast<BYTE*>(MMHeapAlloc(first->heap, (size_t(count) + 2) * 4, 1));
    if (!data)
        return;
    for (int k = 0; k < count; ++k)
        put32(data + 4 * k, PrsPageIndex(group[k]));
    for (int k = 1; k < count; ++k) {
        group[k]->continuation = nullptr;
        group[k]->pendingContinuationPos = firstPos;
        group[k]->continuationState = PRS_CONT_JOINING;
    }
    MMHeapFree(group);
    first->continuation = nullptr;
    dropPending(first);
    first->pendingContinuation = data;
    first->pendingContinuationLength = DWORD(count + 2) * 4;
    first->continuationState = PRS_CONT_PENDING;
    first->continuationStart = 1;
}

void ContResolvePending(PrsPage* page) {
    if (!page || g_suspended)
        return;
    PrsPageList* list = pagesOf(page);
    if (page->continuationState == PRS_CONT_PENDING && page->pendingContinuation) {
        std::vector<PrsPage*> members;
        for (DWORD at = 0; at + 4 <= page->pendingContinuationLength; at += 4) {
            int32_t position = le32(page->pendingContinuation + at);
            if (position == 0)
                break;
            PrsPage* m = position > 0 && position <= 0xFFFF ? PrsPageNthPage(list, position) : nullptr;
            bool taken = !m || (m->continuation && m != page);
            for (PrsPage* seen : members)
                taken |= seen == m;
            if (!taken && members.size() < kMaxPages)
                members.push_back(m);
        }
        dropPending(page);
        page->continuationStart = 0;
        if (!members.empty() && members[0] == page)
            makeGroup(page->doc, members);
    } else if (page->continuationState == PRS_CONT_JOINING) {
        PrsPage* first = PrsPageNthPage(list, page->pendingContinuationPos);
        if (first && first->continuationState == PRS_CONT_PENDING)
            return; // its group is not there yet
        if (first && first->continuation && first->continuation[0] == first && !page->continuation) {
            int count = ContCount(first);
            auto* grown = static_cast<PrsPage**>(
                MMHeapAlloc(page->doc->presHeap, (size_t(count) + 2) * sizeof(PrsPage*), 1));
            if (!grown)
                return; // the group stays as it was
            std::memcpy(grown, first->continuation, size_t(count) * sizeof(PrsPage*));
            grown[count] = page;
            MMHeapFree(first->continuation);
            for (int i = 0; i <= count; ++i)
                grown[i]->continuation = grown;
        }
    }
    page->continuationState = PRS_CONT_SETTLED;
}

void ContSuspend(int value) {
    g_suspended = value != 0;
}
