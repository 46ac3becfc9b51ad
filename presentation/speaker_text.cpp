// The speaker text record.
#include "presentation/speaker_text.h"

#include "presentation/page_reader.h"
#include "presentation/pages.h"

#include "shell/code_page_record.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"
#include "shell/scoped_handles.h"
#include "text/engine/markup_text.h"
#include "text/engine/rich_text.h"
#include "text/engine/text_units.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a page's speaker text in a record made on first use, and moves it to and from the
// presentation file. When a text is replaced, the new copy is made in the page's heap before the
// old one is freed. Writing and reading go through a temporary block, with the pieces converted in
// direction 1 on the way out and direction 2 on the way in. SpkGet creates the record, so code
// that just wants to look reads page->speakerText.
constexpr DWORD kOldHeader = 8;
constexpr DWORD kHeader = 12;

WORD le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// Each NUL-terminated piece of the text converted on its own.
void convertPieces(char* text, DWORD length, int direction) {
    for (DWORD at = 0; at < length;) {
        IntlConvertWinCp(text + at, direction);
        // The length is measured after the conversion, and an empty piece still moves on by one.
        // With length 4, the bytes a, b, NUL, c are visited at 0 and 3. text[length] must be NUL,
        // or the last strlen runs on.
        at += DWORD(std::strlen(text + at)) + 1;
    }
}

// A text block of `length` bytes and two terminators from the page's heap.
char* copyText(const PrsPage* page, const char* text, DWORD length) {
    // Nothing here writes the terminators; the last argument has to deliver zeroed memory.
    auto* copy = static_cast<char*>(MMHeapAlloc(page->heap, size_t(length) + 2, 1));
    if (copy && length)
        std::memcpy(copy, text, length);
    return copy;
}

} // namespace

PrsSpeakerText* SpkGet(PrsPage* page) {
    if (!page)
        return nullptr;
    if (!page->speakerText)
        page->speakerText =
            static_cast<PrsSpeakerText*>(MMHeapAlloc(page->heap, sizeof(PrsSpeakerText), 1));
    return page->speakerText;
}

// A length of 0 stores an empty text that is not null; SpkWrite skips it. Title and values stay
// when the text is replaced.
int SpkSetText(PrsPage* page, const char* text, uint32_t length) {
    PrsSpeakerText* record = SpkGet(page);
    char* copy = record ? copyText(page, text, length) : nullptr;
    if (!copy) {
        SpkFree(page);
        return 0;
    }
    // Freed after the copy, since the passed text may lie in the old block.
    if (record->text)
        MMHeapFree(record->text);
    record->text = copy;
    record->textLength = length;
    return 1;
}

void SpkFree(PrsPage* page) {
    if (!page || !page->speakerText)
        return;
    if (page->speakerText->text)
        MMHeapFree(page->speakerText->text);
    MMHeapFree(page->speakerText);
    page->speakerText = nullptr;
}

int SpkCopy(const PrsPage* source, PrsPage* target) {
    if (!source || !target)
        return 0;
    SpkFree(target);
    const PrsSpeakerText* from = source->speakerText;
    if (!from)
        return 1;
    PrsSpeakerText* to = SpkGet(target);
    if (!to)
        return 0;
    char* text = from->text ? copyText(target, from->text, from->textLength) : nullptr;
    if (from->text && !text) {
        SpkFree(target);
        return 0;
    }
    *to = *from;
    // The assignment above brought the source's pointer; kept, both pages would free one block.
    to->text = text;
    return 1;
}

int SpkWrite(PrsPage* page, IOStream* s) {
    const PrsSpeakerText* record = page ? page->speakerText : nullptr;
    if (!record || !record->text || record->textLength == 0)
        return 0;
    const bool older = (IOGetVersion(s) >> 16) < 10;
    const DWORD header = older ? kOldHeader : kHeader;
    const DWORD title = DWORD(strnlen(record->title, PRS_SPEAKER_TITLE_SIZE - 1));
    // The record's length is 16-bit: a longer text is cut.
    const DWORD text = std::min<DWORD>(record->textLength, 0xFFFF - header - title);
    // At most 65535: under a 12-byte header a 5-byte title leaves 65518 for the text.
    const DWORD length = header + text + title;
    ScopedTempBlock block(MMAllocTemp(length + 1, 1)); // freed also when the write jumps
    BYTE* data = block.get<BYTE>();
    if (!data)
        return 0;
    put16(data, WORD(text));
    put16(data + 2, WORD(title));
    put16(data + 4, PrsPageIndex(page));
    put16(data + 6, record->value1);
    if (!older) {
        put16(data + 8, record->value2);
        put16(data + 10, record->value3);
    }
    char* out = reinterpret_cast<char*>(data + header);
    std::memcpy(out, record->text, text);
    // Stops the last piece's conversion where the title will begin, so the title is copied in
    // afterwards. With no title this is the extra byte of the block.
    out[text] = '\0';
    convertPieces(out, text, 1);
    std::memcpy(out + text, record->title, title);
    return IOWriteRec(s, PRS_REC_SPEAKER_TEXT, WORD(length), data);
}

int SpkRead(PrsPage* page, IOStream* s) {
    DWORD length = 0;
    IOGetRecLen(s, &length);
    if (length < kOldHeader)
        return 0;
    // The block goes back to the temporary heap also when the read jumps.
    ScopedTempBlock block(MMAllocTemp(length, 0));
    BYTE* data = block.get<BYTE>();
    if (!data)
        return 0;
    IOReadLarge(s, length, data);
    const DWORD text = le16(data);
    const DWORD title = le16(data + 2);
    DWORD at = 0; // 0: lengths the record does not hold
    WORD value2 = 0, value3 = 0;
    // The exact older length is tried first; the newer form tolerates extra bytes at the end. T 4
    // and L 2 with length 14 is older.
    if (text + title + kOldHeader == length) {
        at = kOldHeader;
    } else if (text + title + kHeader <= length) {
        at = kHeader;
        value2 = le16(data + 8);
        value3 = le16(data + 10);
    }
    if (at == 0 || text == 0)
        return 0;
    // On failure just a record made here is taken away; an earlier one keeps its text.
    const bool had = page->speakerText != nullptr;
    PrsSpeakerText* record = SpkGet(page);
    char* copy = record ? copyText(page, reinterpret_cast<char*>(data + at), text) : nullptr;
    if (!copy) {
        if (!had)
            SpkFree(page);
        return 0;
    }
    // Converted in the copy, which is terminated; in the block the title follows directly.
    convertPieces(copy, text, 2);
    if (record->text)
        MMHeapFree(record->text);
    record->text = copy;
    record->textLength = text;
    record->value1 = le16(data + 6);
    record->value2 = value2;
    record->value3 = value3;
    // Clears the tail of a longer earlier title and leaves the 32nd byte as terminator.
    std::memset(record->title, 0, sizeof record->title);
    std::memcpy(record->title, data + at + text,
                std::min<DWORD>(title, PRS_SPEAKER_TITLE_SIZE - 1));
    return 0;
}

int SpkFromTextObject(PrsPage* page, GRObject* textObject) {
    constexpr uint32_t kMostBytes = 65472;
    TEText* text = page && textObject ? TBGetEngine(textObject) : nullptr;
    if (!text)
        return 0;
    TEPushSel(text);
    TESelectUnit(text, kTEUnitText, 1, 0);
    const uint32_t units = TEGetSelTextLength(text, kTETextCodes);
    int taken = 0;
    if (units > 0 && 2u * units <= kMostBytes) {
        const uint32_t size = 2u * units + 1;
        if (auto* buffer = static_cast<char*>(MMAlloc(size, 1))) {
            // The returned count, not the buffer size, becomes the text length: single-byte
            // characters need half the room.
            const uint32_t bytes = TEGetSelTextMb(text, kTETextCodes, buffer, size, units);
            taken = SpkSetText(page, buffer, bytes);
            MMFree(buffer);
        }
    }
    // Reached on each path after the push, so the earlier selection comes back.
    TEPopSel(text);
    return taken;
}
