// Page naming and walks over pages by master: unique names for new pages
// (a default word, a blank and a number), and whether and where a master
// page is used.
#pragma once

#include "presentation/pages.h"

inline constexpr WORD PRS_STR_PAGE_WORD = 18;    // string table 2
inline constexpr WORD PRS_STR_MASTER_WORD = 303; // string table 2

// 1 when no page of lists 0, 1 and 2 has the name (upper-cased); list 3 is
// not searched.
int PrsIsNameUnique(PrsDoc* doc, const char* name);
// The buffer holds at least 80 bytes. 1 when the name was already unique,
// else the new length plus 1.
int PrsMakeUniqueName(PrsDoc* doc, int masterNaming, char* buffer);
// 1 when master is anywhere in the page's master chain.
int PrsPageUsesMaster(const PrsPage* master, const PrsPage* page);
// For a master page (list 1 or 2): every page of lists 0 and 1 whose
// master it is loses its master and has its picture invalidated.
void PrsDetachMaster(PrsPage* master);
