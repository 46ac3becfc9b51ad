// The page reader: runs of page records into the lists and single pages for
// the special-page slots.
//
// Every page read arms the stream's error jump of its own. A damaged record
// inside a page unwinds here: the page read so far is freed (nothing of it
// stays half-linked), 9438 is queued and the run goes on with the next
// record, so one bad page does not lose the rest of the file. Positions and
// lengths taken from the file (the background object's position, name and
// note lengths) are checked before use.
#include "presentation/page_reader.h"
#include "presentation/picture_bullets.h"

#include "presentation/continuation_groups.h"
#include "presentation/master_images.h"
#include "presentation/page_extra.h"
#include "presentation/presentation_reader.h"
#include "presentation/speaker_text.h"

#include "media/media_item.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "shell/string_utils.h"
#include "text/engine/named_styles.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

WORD le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

int32_t le32(const BYTE* p) {
    return int32_t(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

// A stored palette index through the older file's colour maps.
WORD mapColour(const WORD* map, LONG index) {
    if (index < 0)
        return 0;
    if (map && DWORD(index) < map[0])
        return map[1 + index];
    return WORD(index);
}

// A name record (96 or 97): at most 79 bytes kept, converted from the
// Windows code page.
void readName(IOStream* s, char* out) {
    DWORD length = 0;
    IOGetRecLen(s, &length);
    std::memset(out, 0, PRS_NAME_SIZE);
    IOReadData(s, WORD(std::min<DWORD>(length, PRS_NAME_SIZE - 1)), out);
    out[PRS_NAME_SIZE - 1] = '\0';
    IntlConvertWinCp(out, 2);
}

bool endsBody(WORD type) {
    switch (type) {
    case PRS_REC_PAGE:
    case PRS_REC_MASTER:
    case PRS_REC_END:
    case 84:
    case PRS_REC_BASE_MASTER:
    case IO_TYPE_NONE:
        return true;
    default:
        return false;
    }
}

// Record 108: the page note. An empty record is an empty note.
int readNote(PrsPage* page, IOStream* s) {
    DWORD length = 0;
    IOGetRecLen(s, &length);
    if (page->note) {
        MMHeapFree(page->note);
        page->note = nullptr;
    }
    if (length == 0) {
        IOSkipRec(s);
        return 0;
    }
    auto* text = static_cast<char*>(MMHeapAlloc(page->heap, size_t(length) + 1, 1));
    if (!text) {
        IOSkipRec(s);
        return PRS_ERR_MEMORY;
    }
    IOReadLarge(s, length, text); // jumps when the record is shorter than it says
    text[length] = '\0';
    IntlConvertWinCp(text, 2);
    page->note = text;
    return 0;
}

// Record 40: kept whole until the continuation fix-up.
int readContinuation(PrsPage* page, IOStream* s) {
    DWORD length = 0;
    IOGetRecLen(s, &length);
    std::vector<BYTE> data(length);
    IOReadLarge(s, length, data.data());
    return ContStoreRead(page, length, data.data());
}

int firstQueuedCode() {
    const ErrEntry* e = ErrQueueEntry(0);
    return e ? e->code : 0;
}

// The body of a page, up to its end record or the next page.
int readBody(PrsDoc* doc, PrsPage* page, IOStream* s) {
    int result = 0;
    WORD type = 0;
    IOGetRecType(s, &type);
    // Record 95 ends the body but is left to the caller: skipping it reads
    // the next header, and the end of the file there is the file's damage,
    // not this page's.
    while (result == 0 && !endsBody(type) && type != PRS_REC_PAGE_END) {
        const DWORD at = IOGetRecPos(s);
        WORD objectType = type == PRS_REC_OBJECT_ALIAS ? 67 : type;
        if (GRClassFromRecType(objectType) != 0) {
            GRObject* object = GRReadObject(page->objects, s, objectType);
            if (!object && firstQueuedCode() == MM_ERR_NO_MEMORY)
                result = PRS_ERR_MEMORY;
            // Bullets of 9.0 and older texts took the font colour.
            if (object && objectType == PRS_REC_TEXT_BLOCK && IOGetVersion(s) <= 0x90000)
                PrsFixOldTextStyles(object);
            // Bullets of a file merged behind the presentation's own.
            if (object)
                PicBulletRemapObject(page->doc, object);
        } else {
            switch (type) {
            case PRS_REC_OBSOLETE:
                ErrPost(0, PRS_ERR_PAGE_REC20);
                IOSkipRec(s);
                break;
            case PRS_REC_NOTE:
                result = readNote(page, s);
                break;
            case PRS_REC_CONTINUATION:
                result = readContinuation(page, s);
                break;
            case PRS_REC_SPEAKER_TEXT:
                result = SpkRead(page, s);
                break;
            case PRS_REC_PAGE_EXTRA_FLAGS:
            case PRS_REC_PAGE_EXTRA_TEXT:
                result = PrsPageExtraRead(s, page, type);
                break;
            case PRS_REC_SOUND: {
                // A damaged sound record is dropped; the page reads on.
                MediaItem* sound = nullptr;
                MediaItemRead(s, &sound);
                if (sound) {
                    MediaItemDestroy(page->sound);
                    page->sound = sound;
                }
                break;
            }
            default:
                // The rest is kept by modules of their own; without them
                // the record is passed.
                IOSkipRec(s);
                break;
            }
        }
        if (result == 0 && IOGetRecPos(s) == at)
            IOSkipRec(s); // every record moves the body on
        if (result == 0 && MMIsOnFumes()) {
            ErrPost(0, PRS_ERR_MEMORY);
            result = PRS_ERR_MEMORY;
        }
        if (result == 0)
            IOGetRecType(s, &type);
    }
    (void)doc;
    return result;
}

const char* str(WORD table, WORD n) {
    return ErrGetTableStr(table, n);
}

bool same(const char* a, const char* b) {
    return a && b && *b && std::strcmp(a, b) == 0;
}

} // namespace

int PrsReadPageHeader(IOStream* s, PrsPageHeader* header, PrsDoc* doc, char* name, char* masterName,
                      WORD* masterPosition) {
    *header = PrsPageHeader{};
    if (name)
        name[0] = '\0';
    if (masterName)
        masterName[0] = '\0';
    if (masterPosition)
        *masterPosition = 0;
    DWORD length = 0;
    IOGetRecLen(s, &length);
    DWORD version = IOGetVersion(s);
    if (version >= IO_VERSION_10) {
        BYTE b[PRS_PAGE_HEADER_SIZE] = {};
        IOReadData(s, WORD(std::min<DWORD>(length, sizeof b)), b);
        header->fill = le32(b);
        header->layout = int16_t(le16(b + 4));
        header->colour1 = le16(b + 6);
        header->colour2 = le16(b + 8);
        header->advance = int16_t(le16(b + 10));
        header->background = le16(b + 12);
        header->placement = le16(b + 14);
        header->flags = le16(b + 16);
        header->word = le16(b + 18);
        return 0;
    }
    // The older header: absent fields take their defaults.
    BYTE b[PRS_OLD_PAGE_HEADER_SIZE] = {};
    DWORD have = std::min<DWORD>(length, sizeof b);
    IOReadData(s, WORD(have), b);
    auto word = [&](DWORD at, int16_t fallback) {
        return at + 2 <= have ? int16_t(le16(b + at)) : fallback;
    };
    auto dword = [&](DWORD at, int32_t fallback) {
        return at + 4 <= have ? le32(b + at) : fallback;
    };
    int16_t position = word(2, 0);
    if (masterPosition)
        *masterPosition = position > 0 ? WORD(position) : 0;
    if (name && have > 4) {
        std::memcpy(name, b + 4, std::min<DWORD>(have - 4, PRS_NAME_SIZE));
        name[PRS_NAME_SIZE - 1] = '\0';
        if ((version >> 16) >= 9)
            IntlConvertWinCp(name, 2);
    }
    const WORD* fileMap = doc ? doc->fileColorMap : nullptr;
    const WORD* map = doc ? doc->colorMap : nullptr;
    header->colour1 = mapColour(fileMap, dword(84, 0));
    header->colour2 = mapColour(fileMap, dword(88, 0));
    header->fill = dword(92, 0);
    header->layout = word(98, -1);
    int16_t second1 = word(100, -1);
    if (second1 != -1) {
        header->colour1 = mapColour(map, second1);
        header->colour2 = mapColour(map, word(102, 0));
    }
    header->advance = word(104, 3);
    return 0;
}

int PrsFixOldTextStyles(GRObject* object) {
    TEText* text = TBGetEngine(object);
    if (!text)
        return 0;
    auto bulletFromFont = [](const TEAttrList& attrs, TEAttrList& out, int32_t& colour) {
        const TEAttrSlot& font = attrs.slot[kTEFontColor];
        if (!font.value)
            return false;
        colour = *reinterpret_cast<const int32_t*>(font.value);
        out.slot[kTEBulletColor] = {reinterpret_cast<intptr_t>(&colour), kTEKindSet};
        return true;
    };
    for (TEStyle* style = TEFindStyleMb(text, nullptr, 0); style; style = TENextStyle(style)) {
        TEAttrList attrs{}, set{};
        int32_t colour = 0;
        if (TEGetStyleAttrs(style, &attrs) && bulletFromFont(attrs, set, colour))
            TESetStyleAttrs(style, &set);
    }
    TEPushSel(text);
    for (int ok = TESelectUnit(text, 5, 1, 0); ok; ok = TESelectUnit(text, 5, 4, 0)) {
        TEAttrList attrs{}, set{};
        int32_t colour = 0;
        TEGetSelAttrs(text, 0, &attrs);
        if (attrs.slot[kTEFontColor].kind == kTEKindLocal && bulletFromFont(attrs, set, colour))
            TESetSelAttrs(text, 0, &set);
    }
    TEPopSel(text);
    return 0;
}

void PrsTranslateSpecialName(char* name, int direction) {
    if (!name || !*name)
        return;
    auto replace = [&](const char* to) {
        if (to && *to)
            StrCopyN(name, to, PRS_NAME_SIZE - 1);
    };
    if (direction == 1) {
        for (WORD i = 0; i < 4; ++i)
            if (same(name, str(23, WORD(15 + i))))
                return replace(str(23, WORD(19 + i)));
        if (same(name, str(2, 231)))
            return replace(str(23, 64));
        if (same(name, str(23, 492)))
            return replace(str(23, 493));
        if (std::strlen(str(23, 431)) >= 2)
            for (WORD i = 444; i <= 456; ++i)
                if (same(name, str(23, i)))
                    return replace(str(23, WORD(i - 13)));
        return;
    }
    for (WORD i = 0; i < 4; ++i)
        if (same(name, str(23, WORD(19 + i))))
            return replace(str(23, WORD(15 + i)));
    if (same(name, str(23, 64)))
        return replace(str(2, 231));
    if (same(name, str(23, 493)))
        return replace(str(23, 492));
}

int PrsReadPage(PrsDoc* doc, int list, IOStream* s, DWORD, PrsPage** out) {
    *out = nullptr;
    PrsPage* page = nullptr;
    int result = 0;
    int rc = IOCatchErrJump(s, [&]() -> int {
        PrsPageHeader header;
        char name[PRS_NAME_SIZE];
        char masterName[PRS_NAME_SIZE];
        WORD masterPosition = 0;
        PrsReadPageHeader(s, &header, doc, name, masterName, &masterPosition);
        int32_t rehearsed = -1;
        WORD type = 0;
        IOGetRecType(s, &type);
        while (type == PRS_REC_PAGE_NAME || type == PRS_REC_MASTER_NAME ||
               type == PRS_REC_REHEARSED) {
            if (type == PRS_REC_PAGE_NAME) {
                readName(s, name);
            } else if (type == PRS_REC_MASTER_NAME) {
                readName(s, masterName);
                PrsTranslateSpecialName(masterName, 1);
            } else {
                BYTE b[4] = {};
                DWORD length = 0;
                IOGetRecLen(s, &length);
                if (length >= 4) {
                    IOReadData(s, 4, b);
                    rehearsed = le32(b);
                } else {
                    IOSkipRec(s); // too short to hold a time
                }
            }
            IOGetRecType(s, &type);
        }
        if (list == PRS_LIST_MASTERS || list == PRS_LIST_BASE_MASTER)
            PrsTranslateSpecialName(name, 1);

        page = PrsNewPage(doc, name);
        if (!page) {
            ErrPost(0, PRS_ERR_MEMORY);
            result = PRS_ERR_MEMORY;
            return 0;
        }
        PrsNotifyOwner(doc, PRS_OWNER_PAGE_READ, GRParam(page), 0);
        StrCopyN(page->masterName, masterName, PRS_NAME_SIZE - 1);
        page->backColour1 = header.colour1;
        page->backColour2 = header.colour2;
        PrsPageSetAttr(page, PRS_ATTR_BACK_FILL, header.fill);
        page->layout = header.layout;
        page->advance = header.advance;
        page->placement = header.placement;
        page->rehearsedTime = rehearsed;
        page->sound = nullptr;
        if (header.background && doc->backgroundPage) {
            // A position the "Background Images" page does not have names
            // no object.
            if (GRObject* object = GRObjectAt(doc->backgroundPage->objects, header.background))
                page->background = object;
        }
        page->flags = WORD(header.flags & (PRS_PAGE_HIDDEN | PRS_PAGE_ATTR14));
        page->masterPosition = masterPosition;
        page->buttonWord = header.word;
        // The master image was made with the presentation's settings; a
        // page without a master draws the background its header gives.
        PrsPageRebuildMasterImage(page);
        result = readBody(doc, page, s);
        return 0;
    });
    if (rc != 0) {
        // The page read so far goes: it may hold half an object.
        if (page) {
            page->background = nullptr; // borrowed from the background page
            PrsPageFree(page);
        }
        ErrClearQueue();
        ErrPost(0, PRS_ERR_DAMAGED_PAGE);
        // A chain that cannot be gathered would stop the run on its header:
        // the run goes on behind it.
        IOSkipPieces(s);
        return 0;
    }
    *out = page;
    return result;
}

int PrsReadPageRun(PrsDoc* doc, IOStream* s, DWORD flags) {
    int result = 0;
    WORD type = 0;
    IOGetRecType(s, &type);
    while (result == 0 && type != PRS_REC_END && type != IO_TYPE_NONE) {
        int list = -1;
        if (type == PRS_REC_PAGE && (flags & (PRS_READ_PAGES | PRS_READ_SIDE_LIST)))
            list = (flags & PRS_READ_SIDE_LIST) ? PRS_LIST_SIDE : PRS_LIST_PAGES;
        else if (type == PRS_REC_MASTER && (flags & PRS_READ_MASTERS))
            list = PRS_LIST_MASTERS;
        else if (type == PRS_REC_BASE_MASTER && (flags & PRS_READ_MASTERS))
            list = PRS_LIST_BASE_MASTER;
        if (list < 0) {
            IOSkipRec(s);
            IOGetRecType(s, &type);
            continue;
        }
        PrsPage* page = nullptr;
        const DWORD at = IOGetRecPos(s);
        result = PrsReadPage(doc, list, s, flags, &page);
        if (!page || result != 0)
            ErrShowLast();
        if (page) {
            if (result == 0)
                page->flags |= PRS_PAGE_SAVED;
            if (list == PRS_LIST_BASE_MASTER)
                while (PrsPageListDelete(doc->lists[PRS_LIST_BASE_MASTER], 1)) {
                }
            PrsAppendPage(doc, list, page);
        }
        if (result == 0 && !page && IOGetRecPos(s) == at)
            IOSkipRec(s); // a page that broke in its header: on to the next record
        if (result == 0)
            IOGetRecType(s, &type);
    }
    return result;
}
