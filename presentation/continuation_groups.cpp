// Continuation groups of pages.
#include "presentation/continuation_groups.h"

#include "presentation/pages.h"
#include "presentation/presentation.h"

#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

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

void dropPending(PrsPage* page) {
    if (page->pendingContinuation)
        MMHeapFree(page->pendingContinuation);
    page->pendingContinuation = nullptr;
    page->pendingContinuationLength = 0;
    if (page->continuationState == PRS_CONT_PENDING)
        page->continuationState = PRS_CONT_SETTLED;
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
