// The page extra record.
#include "presentation/page_extra.h"

#include "presentation/pages.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstring>

namespace {

// These codes go back to the caller as return values, where 0 means success. Only the read path
// also posts its code through ErrPost; the setters just return theirs.
constexpr WORD kErrShort = 9441;
constexpr WORD kErrMemory = 9467;
constexpr WORD kErrSlot = 9479;

} // namespace

// Every function here that fills the record goes through this one first, so the record exists from
// the first write on. It is taken from the page's own heap. A null page and a failed allocation
// both give 0.
int PrsPageExtraEnsure(PrsPage* page) {
    if (!page)
        return 0;
    if (page->extra)
        return 1;
    page->extra = static_cast<PrsPageExtra*>(MMHeapAlloc(page->heap, sizeof(PrsPageExtra), 1));
    return page->extra ? 1 : 0;
}

void PrsPageExtraFree(PrsPage* page) {
    if (!page || !page->extra)
        return;
    // The text is a separate block, so it must go before the record that holds the only pointer to
    // it.
    if (page->extra->text)
        MMHeapFree(page->extra->text);
    MMHeapFree(page->extra);
    page->extra = nullptr;
}

int PrsPageExtraSetValue(PrsPage* page, int32_t value, int slot) {
    if (!PrsPageExtraEnsure(page))
        return kErrMemory;
    if (slot == 1)
        page->extra->value1 = value;
    else if (slot == 2)
        page->extra->value2 = value;
    else
        return kErrSlot;
    return 0;
}

// A missing record, an unknown slot and an unset value all read as 0, so callers can't tell them
// apart.
int32_t PrsPageExtraGetValue(const PrsPage* page, int slot) {
    if (!page || !page->extra)
        return 0;
    return slot == 1 ? page->extra->value1 : slot == 2 ? page->extra->value2 : 0;
}

int PrsPageExtraSetText(PrsPage* page, const char* text) {
    if (!PrsPageExtraEnsure(page))
        return kErrMemory;
    return PrsSetString(&page->extra->text, text, page->heap) ? kErrMemory : 0;
}

// The pointer still belongs to the record: reading another text record or freeing the extra ends
// its life.
const char* PrsPageExtraGetText(const PrsPage* page) {
    return page && page->extra ? page->extra->text : nullptr;
}

int PrsPageExtraCopy(const PrsPage* page, PrsPage* target) {
    if (!page || !page->extra || !target)
        return 0;
    // The text goes first because setting it also makes the target's record, which the two value
    // lines dereference.
    if (int rc = PrsPageExtraSetText(target, page->extra->text))
        return rc;
    target->extra->value1 = page->extra->value1;
    target->extra->value2 = page->extra->value2;
    return 0;
}

int PrsPageExtraRead(IOStream* s, PrsPage* page, WORD type) {
    // Other record types return 0 before the stream is touched, so the caller can still handle
    // them.
    if (type != PRS_REC_PAGE_EXTRA_FLAGS && type != PRS_REC_PAGE_EXTRA_TEXT)
        return 0;
    if (!PrsPageExtraEnsure(page))
        return kErrMemory;
    DWORD length = 0;
    IOGetRecLen(s, &length);
    if (type == PRS_REC_PAGE_EXTRA_FLAGS) {
        BYTE data[8] = {};
        bool flag1 = false, flag2 = false;
        // The length picks the flag width, and any nonzero byte sets a flag: the 4 bytes 00 00 01
        // 00 give flag1 false and flag2 true.
        if (length == 4) {
            IOReadData(s, 4, data);
            flag1 = (data[0] | data[1]) != 0;
            flag2 = (data[2] | data[3]) != 0;
        } else if (length == 8) {
            IOReadData(s, 8, data);
            flag1 = (data[0] | data[1] | data[2] | data[3]) != 0;
            flag2 = (data[4] | data[5] | data[6] | data[7]) != 0;
        } else {
            ErrPost(0, kErrShort);
            return kErrShort;
        }
        IOSkipRec(s);
        if (flag1)
            AppAttachRead(s, page);
        // The second attachment is passed over, not loaded, which leaves the stream at the record
        // after it.
        if (flag2) {
            WORD next = 0;
            IOGetRecType(s, &next);
            IOSkipRec(s);
        }
        return 0;
    }
    PrsPageExtra* extra = page->extra;
    // Dropping the old text first leaves a null pointer, not a stale one, on the empty and failing
    // paths below.
    if (extra->text) {
        MMHeapFree(extra->text);
        extra->text = nullptr;
    }
    if (length == 0) {
        IOSkipRec(s); // an empty text record is an empty text
        return 0;
    }
    // The read below takes its count as a WORD, so a length of 65536 would wrap to 0.
    if (length > 0xFFFF) {
        IOSkipRec(s);
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    // One byte more than the record: a length of 5 allocates 6 and puts the terminator at index 5.
    extra->text = static_cast<char*>(MMHeapAlloc(page->heap, length + 1, 1));
    if (!extra->text) {
        IOSkipRec(s);
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    IOReadData(s, WORD(length), extra->text);
    extra->text[length] = '\0'; // a record without its terminator still ends here
    IntlConvertWinCp(extra->text, 2);
    IOSkipRec(s);
    return 0;
}

// The order is text, flags, then attachments, since reading expects an attachment directly after
// the flags.
int PrsPageExtraWrite(IOStream* s, PrsPage* page) {
    if (!page || !page->extra)
        return 0;
    PrsPageExtra* extra = page->extra;
    int rc = 0;
    if (extra->text) {
        size_t n = std::strlen(extra->text) + 1;
        auto* copy = static_cast<char*>(MMAllocTemp(n, 0));
        const char* out = extra->text;
        if (copy) {
            // The conversion changes its buffer in place, so it runs on a temporary copy and the
            // page keeps its own text.
            std::memcpy(copy, extra->text, n);
            IntlConvertWinCp(copy, 1);
            out = copy;
        }
        // The length is measured again after the conversion and counts the terminator: "abc" is
        // written as 4 bytes.
        rc = IOWriteRec(s, PRS_REC_PAGE_EXTRA_TEXT, WORD(std::strlen(out) + 1), out);
        MMFreeTemp(copy);
    }
    // Two 16-bit flags, low byte first: value1 = 7 and value2 = 0 give 01 00 00 00, which the
    // 4-byte branch of the reader accepts.
    BYTE flags[4] = {BYTE(extra->value1 != 0), 0, BYTE(extra->value2 != 0), 0};
    rc = IOWriteRec(s, PRS_REC_PAGE_EXTRA_FLAGS, 4, flags);
    if (extra->value1)
        rc = AppAttachWrite(s, reinterpret_cast<void*>(intptr_t(extra->value1)));
    if (extra->value2)
        rc = AppAttachWrite(s, reinterpret_cast<void*>(intptr_t(extra->value2)));
    return rc;
}

// This word lives in the page itself, so neither accessor needs or makes an extra record.
WORD PrsPageGetWord(const PrsPage* page) {
    return page ? page->buttonWord : 0;
}

void PrsPageSetWord(PrsPage* page, WORD word) {
    if (page)
        page->buttonWord = word;
}
