// The page writer.
#include "presentation/page_writer.h"

#include "presentation/continuation_groups.h"
#include "presentation/page_extra.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "presentation/speaker_text.h"

#include "media/media_item.h"
#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "shell/code_page_record.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstring>

namespace {

// Turns a page in memory into its run of records. PrsWritePage drives it: it gathers the header
// fields, has PrsWritePageHeader write them with the optional records that precede the objects,
// then adds objects, continuation, speaker text, sound and the end record. Each step returns 0 on
// success, and the first other code stops the run and goes back to the caller, so a failed page
// has no end record.
constexpr WORD kNameTableProp = 23;

// Written byte by byte, so the file is little-endian whatever the machine: 0x1234 becomes 34 12.
void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

void put32(BYTE* p, DWORD v) {
    put16(p, WORD(v));
    put16(p + 2, WORD(v >> 16));
}

// A text record in the Windows code page; the text as it stands when no
// copy can be made. With a terminator when asked.
int writeText(IOStream* s, WORD type, const char* text, bool terminator) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MMAllocTemp(n + 1, 0));
    const char* out = text;
    if (copy) {
        // The conversion works in place, so it is given a copy and the page's own text stays as it
        // is.
        std::memcpy(copy, text, n + 1);
        IntlConvertWinCp(copy, 1);
        out = copy;
    }
    size_t length = std::strlen(out) + (terminator ? 1 : 0);
    // A record's length is a WORD, so text beyond 65535 bytes is cut there.
    int rc = IOWriteRec(s, type, WORD(std::min<size_t>(length, 0xFFFF)), out);
    MMFreeTemp(copy);
    return rc;
}

} // namespace

void PrsPageHeaderOf(const PrsPage* page, PrsPageHeader* out) {
    *out = {};
    out->fill = page->backFill;
    out->layout = page->layout;
    out->colour1 = WORD(page->backColour1);
    out->colour2 = WORD(page->backColour2);
    out->advance = page->advance;
    out->background = page->background ? WORD(GRObjectIndex(page->background)) : 0;
    out->placement = page->placement;
    // The mask keeps all other page flags out of the file.
    out->flags = WORD(page->flags & (PRS_PAGE_HIDDEN | PRS_PAGE_ATTR14));
    out->word = page->buttonWord;
}

void PrsPageHeaderToBytes(const PrsPageHeader* h, BYTE out[PRS_PAGE_HEADER_SIZE]) {
    put32(out, DWORD(h->fill));
    put16(out + 4, WORD(h->layout));
    put16(out + 6, h->colour1);
    put16(out + 8, h->colour2);
    put16(out + 10, WORD(h->advance));
    put16(out + 12, h->background);
    put16(out + 14, h->placement);
    put16(out + 16, h->flags);
    put16(out + 18, h->word);
}

int PrsWritePageHeader(IOStream* s, WORD type, const PrsPageHeader* header, PrsPage* page, PrsDoc*) {
    BYTE bytes[PRS_PAGE_HEADER_SIZE];
    PrsPageHeaderToBytes(header, bytes);
    if (int rc = IOWriteRec(s, type, PRS_PAGE_HEADER_SIZE, bytes))
        return rc;
    if (page->name[0])
        if (int rc = writeText(s, PRS_REC_PAGE_NAME, page->name, false))
            return rc;
    if (page->masterName[0])
        if (int rc = writeText(s, PRS_REC_MASTER_NAME, page->masterName, false))
            return rc;
    // -1 means there is no time to store; 0 is a real time and is written.
    if (page->rehearsedTime != -1) {
        BYTE time[4];
        put32(time, DWORD(page->rehearsedTime));
        if (int rc = IOWriteRec(s, PRS_REC_REHEARSED, 4, time))
            return rc;
    }
    if (page->note)
        if (int rc = writeText(s, PRS_REC_NOTE, page->note, true))
            return rc;
    return PrsPageExtraWrite(s, page);
}

int PrsWritePage(PrsDoc* doc, PrsPage* page, WORD type, IOStream* s, DWORD flags, int index) {
    if (!page)
        return 0;
    PrsPageHeader header;
    PrsPageHeaderOf(page, &header);
    int rc = PrsWritePageHeader(s, type, &header, page, doc);
    if (rc == 0 && page->objects) {
        for (GRObject* o = GRBackObject(page->objects); o && rc == 0; o = GRNextObject(o, 1)) {
            // The master image is built anew from the master, so it is not stored with the page.
            if (o == page->masterImage)
                continue;
            // With index -1 the whole page goes out; any other index picks the objects whose
            // property 23 equals it.
            if (index != -1 && GRPropGet(o, kNameTableProp) != GRParam(index))
                continue;
            rc = GRWriteToFile(o, s, 0);
        }
    }
    if (rc == 0)
        rc = ContWrite(page, s, PRS_REC_CONTINUATION);
    if (rc == 0 && !(flags & PRS_WRITE_BARE))
        rc = SpkWrite(page, s);
    if (rc == 0 && page->sound)
        rc = MediaItemWrite(page->sound, s);
    if (rc == 0)
        rc = IOWriteRec(s, PRS_REC_PAGE_END, 0, nullptr);
    return rc;
}
