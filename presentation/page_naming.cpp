// Page naming: a new page's name is made unique among the pages of lists
// 0, 1 and 2 by the number at its end (see PrsMakeUniqueNameWith).
#include "presentation/page_naming.h"

#include "presentation/master_images.h"
#include "presentation/name_table.h"
#include "shell/error_queue.h"

#include <cctype>

namespace {

// The loop stops at the shorter name's end, and the last comparison then tells a prefix from a
// match: "Page" and "PAGE" are equal, "Page" and "Page 1" are not. The BYTE cast keeps toupper
// from getting negative values.
bool sameUpper(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(BYTE(*a)) != std::toupper(BYTE(*b)))
            return false;
    return *a == *b;
}

// Adapter for PrsMakeUniqueNameWith, which hands the presentation back as an untyped pointer.
int isUnique(void* data, const char* name) {
    return PrsIsNameUnique(static_cast<PrsDoc*>(data), name);
}

} // namespace

// A page already in a list counts against its own name, so ask before adding it.
int PrsIsNameUnique(PrsDoc* doc, const char* name) {
    if (!doc || !name)
        return 1;
    for (int n = PRS_LIST_PAGES; n <= PRS_LIST_BASE_MASTER; ++n) {
        PrsPageList* list = PrsGetPageList(doc, n);
        WORD count = PrsPageCount(list);
        for (int i = 1; i <= count; ++i) {
            PrsPage* page = PrsPageNthPage(list, i);
            if (page && sameUpper(page->name, name))
                return 0;
        }
    }
    return 1;
}

// masterNaming only picks the default word; the search covers the same three lists either way.
int PrsMakeUniqueName(PrsDoc* doc, int masterNaming, char* buffer) {
    const char* word = ErrGetTableStr(2, masterNaming ? PRS_STR_MASTER_WORD : PRS_STR_PAGE_WORD);
    return PrsMakeUniqueNameWith(buffer, isUnique, doc, word);
}

// The walk starts at the page's master, so a page does not count as using itself unless its chain
// loops back.
int PrsPageUsesMaster(const PrsPage* master, const PrsPage* page) {
    // A chain longer than the pages could make is a cycle: stop there.
    int steps = 0;
    for (const PrsPage* p = page ? page->master : nullptr; p && steps < 10000;
         p = p->master, ++steps)
        if (p == master)
            return 1;
    return 0;
}

void PrsDetachMaster(PrsPage* master) {
    if (!master || !master->doc ||
        (master->listIndex != PRS_LIST_MASTERS && master->listIndex != PRS_LIST_BASE_MASTER))
        return;
    for (int n : {PRS_LIST_PAGES, PRS_LIST_MASTERS}) {
        PrsPageList* list = PrsGetPageList(master->doc, n);
        WORD count = PrsPageCount(list);
        for (int i = 1; i <= count; ++i) {
            PrsPage* page = PrsPageNthPage(list, i);
            // Only direct users are detached; a page that reaches this master through another one
            // keeps its own link.
            if (page && page != master && page->master == master) {
                PrsPageSetMaster(page, nullptr);
                PrsPageInvalidatePicture(page, 1);
            }
        }
    }
}
