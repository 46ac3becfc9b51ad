// Writing one page: its page record (the 20-byte header of version 10),
// the records before its objects (name, master name, rehearsed time, note,
// page extra), its objects from the back-most to the front-most, the
// speaker text (record 82, unless the writer flags ask for a bare file), and
// record 95 that ends it. The reader of page_reader.h takes the same order.
#pragma once

#include "presentation/page_reader.h"

#include "platform/win32.h"

struct PrsDoc;
struct PrsPage;
struct IOStream;


// The page's header in its record form.
void PrsPageHeaderOf(const PrsPage* page, PrsPageHeader* out);
void PrsPageHeaderToBytes(const PrsPageHeader* header, BYTE out[PRS_PAGE_HEADER_SIZE]);

int PrsWritePage(PrsDoc* doc, PrsPage* page, WORD type, IOStream* stream, DWORD flags, int index);
int PrsWritePageHeader(IOStream* stream, WORD type, const PrsPageHeader* header, PrsPage* page,
                       PrsDoc* doc);
