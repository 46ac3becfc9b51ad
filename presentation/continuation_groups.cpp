// Continuation groups of pages.
#include "presentation/continuation_groups.h"

#include "presentation/pages.h"
#include "presentation/presentation.h"

#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "text/engine/rich_text.h"
#include "text/engine/text_units.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kErrMemory = 9467;
// Positions and the closing 0 and spare value fit one record piece.
constexpr size_t kMaxPages = IO_PIECE_SIZE / 4 - 2;

// Each byte is widened to DWORD before its shift, so a high top byte cannot overflow a signed int.
// Values from 0x80000000 up come back negative, and resolveOne rejects those.
int32_t le32(const BYTE* p) {
    return int32_t(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

// Only the pending state falls back to settled. A page waiting in PRS_CONT_JOINING keeps that
// state, since it holds a remembered position instead of record bytes.
void dropPending(PrsPage* page) {
    if (page->pendingContinuation)
        MMHeapFree(page->pendingContinuation);
    page->pendingContinuation = nullptr;
    page->pendingContinuationLength = 0;
    if (page->continuationState == PRS_CONT_PENDING)
        page->continuationState = PRS_CONT_SETTLED;
}

void leaveGroup(PrsPage* page);

} // namespace

// A group is one null-terminated array of pages that every member's `continuation` points to. The
// page with `continuationStart` set owns the array: when it leaves, the array is freed and the
// others must forget it.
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

// Keeps a private copy of the record bytes until resolveOne turns the positions into pages. An
// empty record still allocates one byte, because a non-null pointer is what marks a page as having
// data to resolve. Earlier pending data is dropped first, even if the allocation then fails.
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

namespace {

// Tested only by ContResolvePending; ContResolveRead works regardless of it.
bool g_suspended = false;

// The group a page's pending record data names; 9467 when out of memory.
int resolveOne(PrsDoc* doc, PrsPageList* list, PrsPage* page) {
    std::vector<PrsPage*> members;
    const BYTE* data = page->pendingContinuation;
    // Whole four-byte values only: with a length of 10, the values at 0 and 4 are read and the
    // last two bytes are ignored.
    for (DWORD at = 0; at + 4 <= page->pendingContinuationLength; at += 4) {
        const int32_t position = le32(data + at);
        if (position == 0)
            break;
        PrsPage* member =
            position > 0 && position <= 0xFFFF ? PrsPageNthPage(list, int(position)) : nullptr;
        // A page belongs to one group at most, so pages already grouped elsewhere and repeated
        // positions are passed over. The page itself is let through here; its own earlier
        // membership is tested after the loop.
        bool taken = !member || (member->continuation && member != page);
        for (PrsPage* m : members)
            taken |= m == member;
        // The cap keeps ContWrite's record, count + 2 values of four bytes, within one
        // IO_PIECE_SIZE.
        if (!taken && members.size() < kMaxPages)
            members.push_back(member);
    }
    // Frees the bytes `data` points to, so this has to wait until the positions have been read.
    dropPending(page);
    if (page->continuation) {
        page->continuationStart = 0;
        return 0; // already a member of an earlier group
    }
    if (members.empty()) {
        page->continuationStart = 0;
        return 0;
    }
    // The extra slot is for the closing null that every walk over the array stops at. Nothing
    // below stores it, so the code relies on the allocation delivering it as null.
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
        // None of these pages had a group before, so null restores exactly what they had.
        for (PrsPage* m : members)
            m->continuation = nullptr;
        MMHeapFree(group);
        return 0;
    }
    page->continuationStart = 1;
    return 0;
}

} // namespace

// Pages are resolved in list order and the earlier one wins. If page 1 lists 1, 2, 3 and page 3
// lists 3, 4, page 3 stays in the first group, loses its start flag, and page 4 remains ungrouped.
// Hiding waits for a second pass, when all memberships are known. An error ends the work at once,
// leaving later pages pending.
int ContResolveRead(PrsDoc* doc) {
    PrsPageList* list = doc ? doc->lists[PRS_LIST_PAGES] : nullptr;
    for (int i = 1; PrsPage* page = PrsPageNthPage(list, i); ++i)
        if (page->pendingContinuation)
            if (int rc = resolveOne(doc, list, page))
                return rc;
    for (int i = 1; PrsPage* page = PrsPageNthPage(list, i); ++i)
        if (ContIsMember(page))
            ContHideEmpty(page);
    return 0;
}

// Only the start writes, so a group is stored once. Positions are looked up at this moment: pages
// at 4, 5 and 6 give the five values 4, 5, 6, 0, 0, or 20 bytes.
int ContWrite(PrsPage* page, IOStream* s, WORD type) {
    if (!ContIsStart(page))
        return 0;
    const int count = ContCount(page);
    std::vector<BYTE> data;
    try {
        data.assign((size_t(count) + 2) * 4, 0);
    } catch (const std::bad_alloc&) {
        // Unwritten, the group would not come back with the file.
        leaveGroup(page);
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    for (int k = 0; k < count; ++k)
        put32(data.data() + 4 * k, PrsPageIndex(page->continuation[k]));
    return IOWriteRec(s, type, WORD(data.size()), data.data());
}

namespace {

// The page leaves its array: a start ends the group, a member's followers
// move up.
void leaveGroup(PrsPage* page) {
    PrsPage** group = page->continuation;
    // Cleared before the branches, which work on the local `group`; the start's loop can therefore
    // skip the page itself.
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
    // The closing null moves along too: when B leaves A, B, C, null, the array becomes A, C, null,
    // null. It is edited in place, so the other members' pointers stay valid. A page not found
    // leaves it unchanged.
    for (; *p; ++p)
        p[0] = p[1];
}

} // namespace

void ContFree(PrsPage* page) {
    if (!page)
        return;
    dropPending(page);
    leaveGroup(page);
}

// ---------------------------------------------------------------------------
// Members and paragraphs

int ContMemberIndex(PrsPage* const* group, const PrsPage* page) {
    // Counts from 1 so that 0 can mean absent, also for a null group.
    for (int i = 0; group && group[i]; ++i)
        if (group[i] == page)
            return i + 1;
    return 0;
}

// True for settled followers only; the start page of a group does not count as a member here.
int ContIsMember(const PrsPage* page) {
    return page && page->continuation && page->continuationState == PRS_CONT_SETTLED &&
                   ContMemberIndex(page->continuation, page) > 0 && !page->continuationStart
               ? 1
               : 0;
}

// The first page in array order. For a group read from a record that is the first usable position
// listed, which need not be the page carrying the start flag.
PrsPage* ContFirstPage(const PrsPage* page) {
    return page && page->continuation ? page->continuation[0] : nullptr;
}

// Here `k` counts from 0, unlike the result of ContMemberIndex; outside the group the answer is 0.
int ContMemberPosition(const PrsPage* page, int k) {
    if (k < 0 || k >= ContCount(page))
        return 0;
    return PrsPageIndex(page->continuation[k]);
}

namespace {

// Bounds the counting walk in ContParagraphs even if stepping to the next paragraph keeps
// succeeding.
constexpr int kMostParagraphs = 100000;
constexpr WORD kAttrFontColour = 350;
constexpr WORD kAttrBulletColour = 360;
constexpr WORD kAttrBulletNumber = 320;
constexpr int32_t kParkedBy = -30000;

// Paragraph i (1-based) selected: mode 0 up to the next paragraph's start,
// mode 1 up to its own end.
bool selectParagraph(TEText* t, int i, int mode) {
    // Selects the first paragraph, then steps forward i - 1 times, failing if the text runs out.
    // The selection is changed even on failure, so callers that must preserve it push and pop it
    // around the call.
    if (!TESelectUnit(t, kTEUnitPara, 1, mode))
        return false;
    for (int j = 2; j <= i; ++j)
        if (!TESelectUnit(t, kTEUnitPara, 4, mode))
            return false;
    return true;
}

// Takes a placeholder out of sight while leaving the object on the page: invisible, without a
// bullet number and shifted far off.
void park(GRObject* o) {
    o->capability &= BYTE(~GR_CAP_VISIBLE);
    GRSetAttr(o, kAttrBulletNumber, 0);
    GRMoveBy(o->context, o, GRPoint{kParkedBy, kParkedBy});
}

// Placeholders 1 and 2 of a page (either may be missing).
void textPlaceholders(PrsPage* page, GRObject* out[2]) {
    out[0] = PrsPageFindPlaceholder(page, 0, 1);
    out[1] = PrsPageFindPlaceholder(page, 1, 1);
    // One object found for both roles is kept once, otherwise its paragraphs would be counted and
    // changed twice.
    if (out[1] == out[0])
        out[1] = nullptr;
}

// Font and bullet colours of paragraph i.
bool paragraphColours(GRObject* o, int i, GRParam colours[2]) {
    TEText* t = TBGetEngine(o);
    if (!t)
        return false;
    TEPushSel(t);
    bool ok = selectParagraph(t, i, 1);
    if (ok) {
        int uniform = 0, local = 0;
        colours[0] = TBGetRunAttr(o, kAttrFontColour, &uniform, &local);
        colours[1] = TBGetRunAttr(o, kAttrBulletColour, &uniform, &local);
    }
    TEPopSel(t);
    return ok;
}

// Paragraphs 1..last of a text take the colours.
void colourParagraphs(GRObject* o, int last, const GRParam colours[2]) {
    TEText* t = TBGetEngine(o);
    if (!t || last < 1)
        return;
    TEPushSel(t);
    for (int i = 1; i <= last; ++i)
        if (selectParagraph(t, i, 1)) {
            TBSetRunAttr(o, kAttrFontColour, colours[0], 1, 0);
            TBSetRunAttr(o, kAttrBulletColour, colours[1], 1, 0);
        }
    TEPopSel(t);
}

// Paragraph i goes; with `widen` the break before it goes along, so that
// no empty paragraph is left behind.
void cutParagraph(GRObject* o, int i, bool widen) {
    TEText* t = TBGetEngine(o);
    if (!t)
        return;
    // Paragraph 1 has no break before it, so it takes the other branch, where mode 0 reaches the
    // next paragraph's start and removes the break behind it.
    if (widen && i > 1) {
        if (!selectParagraph(t, i, 1))
            return;
        TEMoveCaret(t, kTEUnitChar, 0, 0);
    } else if (!selectParagraph(t, i, 0)) {
        return;
    }
    TEDelete(t, kTEUnitChar, 1);
    GRInvalidateLayout(o);
}

} // namespace

// Counts by moving the selection through the text, then restores it. A missing text, or one where
// not even a first paragraph can be selected, gives 0.
int ContParagraphs(GRObject* text) {
    TEText* t = text ? TBGetEngine(text) : nullptr;
    if (!t)
        return 0;
    TEPushSel(t);
    int n = 0;
    if (TESelectUnit(t, kTEUnitPara, 1, 0)) {
        n = 1;
        while (n < kMostParagraphs && TESelectUnit(t, kTEUnitPara, 4, 0))
            ++n;
    }
    TEPopSel(t);
    return n;
}

int ContPageParagraphs(PrsPage* page) {
    GRObject* texts[2];
    textPlaceholders(page, texts);
    return ContParagraphs(texts[0]) + ContParagraphs(texts[1]);
}

// `n` runs through both placeholders as one sequence. With 3 and 4 paragraphs, n = 5 is the second
// paragraph of the second text: PRS_CONT_DIM colours all 3 of the first and 1 of the second, and
// PRS_CONT_CUT removes that second paragraph.
void ContStep(PrsPage* page, int n, int kind) {
    if (!page || !page->objects)
        return;
    GRObject* texts[2];
    textPlaceholders(page, texts);
    // Taken before anything is cut, so the split between the two texts stays fixed during the
    // loop.
    const int counts[2] = {ContParagraphs(texts[0]), ContParagraphs(texts[1])};
    if (kind == PRS_CONT_HIDE_EMPTY) {
        for (int k = 0; k < 2; ++k)
            if (texts[k] && counts[k] == 0)
                park(texts[k]);
        return;
    }
    GRParam colours[2] = {PRS_CONT_DIM_COLOUR, PRS_CONT_DIM_COLOUR};
    if (kind == PRS_CONT_UNDIM) {
        // The colours paragraph n has, wherever it stands.
        const int k = n <= counts[0] ? 0 : 1;
        const int local = k == 0 ? n : n - counts[0];
        if (!texts[k] || local < 1 || local > counts[k] || !paragraphColours(texts[k], local, colours))
            return;
    }
    GRObject* parkAfter = nullptr;
    int before = 0; // paragraphs counted in the placeholders before
    for (int k = 0; k < 2; ++k) {
        GRObject* o = texts[k];
        if (!o)
            continue;
        const int local = n - before;
        if (kind == PRS_CONT_DIM || kind == PRS_CONT_UNDIM) {
            colourParagraphs(o, std::min(counts[k], local - 1), colours);
        } else if (kind == PRS_CONT_CUT && local >= 1 && local <= counts[k]) {
            // ContMakeCopies cuts from the last paragraph backwards, so when the second text loses
            // its first paragraph it has none left and is parked.
            const bool firstOfSecond = k == 1 && local < 2;
            cutParagraph(o, local, !firstOfSecond);
            if (firstOfSecond)
                parkAfter = o;
        }
        before += counts[k];
    }
    if (parkAfter)
        park(parkAfter);
}

void ContHideEmpty(PrsPage* page) {
    if (ContIsMember(page))
        ContStep(page, 0, PRS_CONT_HIDE_EMPTY);
}

// A joining page has already left its array in ContDetach and keeps its remembered position.
void ContLeave(PrsDoc*, PrsPage* page) {
    if (page && page->continuationState != PRS_CONT_JOINING)
        leaveGroup(page);
}

// ---------------------------------------------------------------------------
// Editing

namespace {

// The page joins the end of the group `member` belongs to; false leaves the
// group as it was.
bool appendTo(PrsDoc* doc, PrsPage* member, PrsPage* page) {
    // Builds a longer array (members, new page, closing null) and points every member at it before
    // the old one is freed. Callers must reread `continuation` afterwards.
    PrsPage** old = member->continuation;
    const int count = ContCount(member);
    if (!old || size_t(count) >= kMaxPages)
        return false;
    auto* group =
        static_cast<PrsPage**>(MMHeapAlloc(doc->presHeap, (size_t(count) + 2) * sizeof(PrsPage*), 1));
    if (!group)
        return false;
    std::memcpy(group, old, size_t(count) * sizeof(PrsPage*));
    group[count] = page;
    for (int i = 0; i <= count; ++i)
        group[i]->continuation = group;
    page->continuationState = PRS_CONT_SETTLED;
    MMHeapFree(old);
    return true;
}

// The group ends: every member forgets it.
void endGroup(PrsPage* start) {
    PrsPage** group = start->continuation;
    if (!group)
        return;
    for (PrsPage** p = group; *p; ++p)
        (*p)->continuation = nullptr;
    // Only the start's call releases the array, so it is freed once.
    if (start->continuationStart)
        MMHeapFree(group);
    start->continuation = nullptr;
    start->continuationStart = 0;
}

} // namespace

// Expanding needs at least two paragraphs to reveal: two in the first text, or one in each. An
// empty first text gives 0 however much the second holds.
int ContCanExpand(PrsPage* page) {
    if (!page || page->listIndex != PRS_LIST_PAGES || page->continuation || !page->master)
        return 0;
    GRObject* texts[2];
    textPlaceholders(page, texts);
    const int first = ContParagraphs(texts[0]);
    if (first > 1)
        return 1;
    return texts[1] && first > 0 && ContParagraphs(texts[1]) > 0 ? 1 : 0;
}

// Each copy is made from the previous one and loses its last paragraph. For k = 4 there are three
// copies, holding 3, 2 and 1 paragraphs. A failure returns 0 but leaves the copies already
// inserted in place.
int ContMakeCopies(PrsDoc* doc, PrsPage* page, int k) {
    PrsPage* from = page;
    for (; k > 1; --k) {
        PrsPage* copy = PrsCopyPage(doc, from, 0);
        if (!copy)
            return 0;
        char name[PRS_NAME_SIZE + 16];
        std::snprintf(name, sizeof name, "%s (%d)", from->name, k - 1);
        name[PRS_NAME_SIZE - 1] = '\0';
        PrsPageRename(copy, name);
        if (!PrsPageListInsert(doc->lists[PRS_LIST_PAGES], PrsPageIndex(from), copy)) {
            // The list has not taken the copy, so it is released here. Once inserted it stays in
            // the list, even if joining the group fails.
            PrsPageFree(copy);
            return 0;
        }
        if (!appendTo(doc, page, copy)) {
            ErrPost(0, kErrMemory);
            return 0;
        }
        ContStep(copy, k, PRS_CONT_CUT);
        from = copy;
    }
    return 1;
}

int ContExpand(PrsDoc* doc, PrsPage* page) {
    if (!doc || !page || page->continuation)
        return 0;
    const int k = ContPageParagraphs(page);
    auto* group = static_cast<PrsPage**>(MMHeapAlloc(doc->presHeap, 2 * sizeof(PrsPage*), 1));
    if (!group) {
        ErrPost(0, kErrMemory);
        return 0;
    }
    // A group of one comes first, because appendTo can only extend an existing array.
    group[0] = page;
    page->continuation = group;
    page->continuationStart = 1;
    page->continuationState = PRS_CONT_SETTLED;
    const int made = ContMakeCopies(doc, page, k);
    // Dimming waits until all copies exist; otherwise they would inherit dimmed text and show
    // their last paragraph dimmed as well. Each page keeps only its last paragraph undimmed: with
    // three, 1 and 2 are dimmed.
    for (PrsPage** p = page->continuation; *p; ++p)
        ContStep(*p, ContPageParagraphs(*p), PRS_CONT_DIM);
    return made;
}

void ContUndo(PrsPage* page) {
    if (!page)
        return;
    // The last paragraph was never dimmed, so its colours are spread over those before it.
    ContStep(page, ContPageParagraphs(page), PRS_CONT_UNDIM);
    if (page->continuationStart)
        endGroup(page);
    else
        leaveGroup(page);
    page->continuation = nullptr;
    page->continuationStart = 0;
}

void ContRemoveEverywhere(PrsPage* page) {
    if (!page || !page->doc)
        return;
    PrsPageList* list = page->doc->lists[PRS_LIST_PAGES];
    // Looks for another page that lists this one. A group holding only the page itself is not
    // found this way and is ended after the loop.
    for (int i = 1; PrsPage* p = PrsPageNthPage(list, i); ++i)
        if (p->continuation && ContMemberIndex(p->continuation, page) && p != page) {
            leaveGroup(page);
            break;
        }
    if (page->continuationStart)
        endGroup(page);
}

// Turns live membership into positions that ContResolvePending can restore. If start page 2 is
// grouped with 3 and 4, it keeps a pending record 2, 3, 4, 0, 0, while 3 and 4 each remember
// position 2.
void ContDetach(PrsPage* page) {
    if (!page || !page->continuation || page->continuationState != PRS_CONT_SETTLED)
        return;
    PrsPage* first = page->continuation[0];
    const WORD firstPosition = WORD(PrsPageIndex(first));
    if (!page->continuationStart) {
        leaveGroup(page);
        page->pendingContinuationPos = firstPosition;
        page->continuationState = PRS_CONT_JOINING;
        return;
    }
    const int count = ContCount(page);
    std::vector<BYTE> data((size_t(count) + 2) * 4, 0);
    for (int k = 0; k < count; ++k)
        put32(data.data() + 4 * k, PrsPageIndex(page->continuation[k]));
    for (int k = 0; k < count; ++k) {
        PrsPage* m = page->continuation[k];
        if (m != page) {
            m->pendingContinuationPos = firstPosition;
            m->continuationState = PRS_CONT_JOINING;
        }
    }
    // Must follow the loops, which read the array it frees, and precede ContStoreRead, which sets
    // the start flag again.
    endGroup(page);
    ContStoreRead(page, DWORD(data.size()), data.data());
}

void ContResolvePending(PrsPage* page) {
    if (g_suspended || !page || !page->doc)
        return;
    PrsPageList* list = page->doc->lists[PRS_LIST_PAGES];
    if (page->continuationState == PRS_CONT_PENDING && page->pendingContinuation) {
        resolveOne(page->doc, list, page);
    } else if (page->continuationState == PRS_CONT_JOINING) {
        PrsPage* first = PrsPageNthPage(list, page->pendingContinuationPos);
        // The first page still has its record to resolve, and that may bring this page in by
        // itself. It stays joining so that a later call can try again.
        if (first && first->continuationState == PRS_CONT_PENDING)
            return;
        // A returning page goes to the end of the group, whatever place it had before.
        if (first && first->continuation && first != page && !ContMemberIndex(first->continuation, page))
            appendTo(page->doc, first, page);
    }
    // Reached also when the first page is gone or has no group; the page then settles on its own.
    page->continuationState = PRS_CONT_SETTLED;
}

// While on, ContResolvePending leaves pages pending or joining. Switching it off resolves nothing
// by itself; the pages need another call.
void ContSuspend(int on) {
    g_suspended = on != 0;
}
