// Summary, previews and recent lists.
//
// A summary read opens the document read-only, walks its records from the
// start and stops at the record that ends the kind's interest; nothing
// stays open afterwards but the caller's summary and its preview list.
// Every length and index taken from the file is checked against the bytes
// actually read: a damaged record is passed over, never trusted.
#include "presentation/document_summary.h"

#include "presentation/document_header.h"
#include "shell/app_environment.h"
#include "shell/code_page_record.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Builds the value from single bytes, so the records need no alignment: 0x2C, 0x01 gives 300.
WORD le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

// Size of an uncompressed bitmap of the header's dimensions.
DWORD packedSize(const BYTE* header) {
    // Each row is rounded up to a multiple of four bytes. A 100 x 80 bitmap of 4 bits has 400 bits
    // a row, (400 + 31) / 32 = 13 units of 4 bytes, so 52 bytes a row and 4160 in all.
    DWORD width = le16(header + 4);
    DWORD height = le16(header + 6);
    DWORD bits = le16(header + 10);
    return height * ((width * bits + 31) / 32 * 4);
}

// Record layouts.
constexpr DWORD kPreviewHeaderForm = 2;
constexpr DWORD kPreviewNameOffset = 4;
constexpr DWORD kPreviewNameSize = 80;
constexpr DWORD kPreviewBitsOffset = 84;
// Nine 16-bit string lengths begin here and end at 34; the strings themselves follow one another
// from 36 on.
constexpr DWORD kSummaryLengths = 16;
constexpr DWORD kSummaryStrings = 36;
constexpr DWORD kExtraTextSize = 39;

} // namespace

DWORD FDlgSummaryBufSize() {
    return FDLG_SUMMARY_BUF_SIZE;
}

// The caller owns the list and gives it back with FDlgFreePreviewList. FDlgSetPreviewHeader tests
// headerRead before anything has set it, so the block has to start out zeroed.
FDlgPreviewList* FDlgNewPreviewList() {
    ScopedTempBlock block(MMAllocTemp(sizeof(FDlgPreviewList), 1));
    auto* list = block.get<FDlgPreviewList>();
    if (!list)
        return nullptr;
    list->header = static_cast<BYTE*>(MMAllocTemp(FDLG_PREVIEW_HEADER_SIZE, 1));
    if (!list->header)
        return nullptr;
    return static_cast<FDlgPreviewList*>(block.release());
}

// Takes the count from bytes 0-1, the form from bytes 2-3 and the bitmap header from byte 12 on.
// It returns 1 when the header is taken. Bitmaps are accepted only after that, so the header
// record must come first in the file.
int FDlgSetPreviewHeader(FDlgPreviewList* list, DWORD length, const BYTE* record) {
    if (!list || !record || length < 12 + FDLG_PREVIEW_HEADER_SIZE)
        return 0;
    if (le16(record + 2) != kPreviewHeaderForm)
        return 0;
    if (list->headerRead)
        return 0; // one header per list; a second would leak the first arrays
    WORD count = le16(record);
    std::memcpy(list->header, record + 12, FDLG_PREVIEW_HEADER_SIZE);
    if (count > 0) {
        // Both arrays stay in scoped blocks until both exist; if one allocation fails, the list
        // gets neither and its count stays 0.
        ScopedTempBlock bitmaps(MMAllocTemp(sizeof(FDlgPreviewBitmap) * count, 1));
        ScopedTempBlock names(MMAllocTemp(sizeof(char*) * count, 1));
        if (!bitmaps || !names)
            return 0;
        list->bitmaps = static_cast<FDlgPreviewBitmap*>(bitmaps.release());
        list->names = static_cast<char**>(names.release());
    }
    // Set only now, so a count above zero means that both arrays are there. A count of 0 is a
    // valid header, after which every bitmap number is refused.
    list->count = count;
    list->headerRead = 1;
    return 1;
}

// The record holds the zero-based number at 0, an 80-byte name at 4 and the bits from 84 on. A
// record of exactly 84 bytes is accepted and gives a name without bits.
int FDlgAddPreviewBitmap(FDlgPreviewList* list, DWORD length, const BYTE* record) {
    if (!list || !record || !list->headerRead || length < kPreviewBitsOffset)
        return 0;
    WORD n = le16(record);
    if (n >= list->count)
        return 0;
    FDlgPreviewBitmap& entry = list->bitmaps[n];
    // The name is tested as well, because an entry taken without bits can be told from a free one
    // only by its name.
    if (entry.bits || list->names[n])
        return 0; // a repeated number keeps the first
    if (length > kPreviewBitsOffset) {
        DWORD size = length - kPreviewBitsOffset;
        // The size is kept in a WORD, which could not hold more than 65535.
        if (size > 0xFFFF)
            return 0;
        entry.bits = static_cast<BYTE*>(MMAllocTemp(size, 0));
        if (!entry.bits)
            return 0;
        std::memcpy(entry.bits, record + kPreviewBitsOffset, size);
        entry.size = WORD(size);
    }
    // The extra byte ends a name that fills all 80 bytes of its field.
    char name[kPreviewNameSize + 1] = {};
    std::memcpy(name, record + kPreviewNameOffset, kPreviewNameSize);
    size_t nameLength = std::strlen(name);
    // In the worst case every character is an ampersand and doubles, hence twice the length and
    // the terminator. "A&B" gets 7 bytes and uses 5 as "A&&B".
    list->names[n] = static_cast<char*>(MMAllocTemp(nameLength * 2 + 1, 1));
    if (list->names[n])
        StrDoubleAmpersands(name, list->names[n]);
    return 1;
}

// Frees the entries first, then the arrays that point to them, then the header and the list
// itself. A null list is allowed, which FDlgGetPreviewOf needs when no list could be made.
void FDlgFreePreviewList(FDlgPreviewList* list) {
    if (!list)
        return;
    if (list->count > 0) {
        for (WORD i = 0; i < list->count; ++i) {
            if (list->bitmaps)
                MMFreeTemp(list->bitmaps[i].bits);
            if (list->names)
                MMFreeTemp(list->names[i]);
        }
        MMFreeTemp(list->bitmaps);
        MMFreeTemp(list->names);
    }
    MMFreeTemp(list->header);
    MMFreeTemp(list);
}

// Takes over both records and frees them at the end, so the caller must not use them afterwards.
// The title is the ninth string of the summary record; the extra record gives the text and the
// number unless kind2 is set.
void FDlgTakeSummaryText(FDlgSummary* summary, BYTE* summaryRecord, DWORD summaryLength,
                         BYTE* extraRecord, DWORD extraLength, int kind2) {
    if (summaryRecord) {
        summary->title[0] = '\0';
        DWORD at = kSummaryStrings;
        if (summaryLength >= kSummaryLengths + 18) {
            // Adds up the eight strings in front of the title. Lengths of 5 and 3 with six zeros
            // put the title at 36 + 8 = 44. A negative length counts as an empty string.
            for (int i = 0; i < 8; ++i) {
                auto length = static_cast<SHORT>(le16(summaryRecord + kSummaryLengths + 2 * i));
                if (length > 0)
                    at += DWORD(length);
            }
            auto length = static_cast<SHORT>(le16(summaryRecord + kSummaryLengths + 16));
            if (length > 0 && at < summaryLength) {
                // The title is cut to its buffer and to the bytes at hand: at offset 44 of a
                // 50-byte record, a length of 20 takes 6 bytes.
                DWORD take = std::min<DWORD>({DWORD(length), 255, summaryLength - at});
                std::memcpy(summary->title, summaryRecord + at, take);
                summary->title[take] = '\0';
                IntlConvertWinCp(summary->title, 2);
            }
        }
    }
    if (!kind2 && extraRecord) {
        DWORD take = std::min<DWORD>(kExtraTextSize, extraLength);
        std::memcpy(summary->text, extraRecord, take);
        summary->text[take] = '\0';
        IntlConvertWinCp(summary->text, 2);
        // The number occupies bytes 40 and 41, so a shorter record leaves it as it was.
        if (extraLength >= 42)
            summary->number = static_cast<SHORT>(le16(extraRecord + 40));
    }
    MMFreeTemp(summaryRecord);
    MMFreeTemp(extraRecord);
}

namespace {

// What the walk has gathered so far. It lives in FDlgReadSummary, outside the guarded call, so
// records read before a jump are still there and still get freed. A set record pointer also marks
// that record as already met.
struct SummaryWalk {
    FDlgSummary* summary;
    int kind;
    BYTE* summaryRecord = nullptr;
    DWORD summaryLength = 0;
    BYTE* extraRecord = nullptr;
    DWORD extraLength = 0;
};

// Kinds 1 and 3 use records 32 and 34, kind 0 uses record 33 with 35 and 86, and kind 2 takes no
// previews.
bool wantsPreviewHeader(int kind, WORD type) {
    return (type == 32 && (kind == 1 || kind == 3)) || (type == 33 && kind == 0);
}

bool wantsPreviewBitmap(int kind, WORD type) {
    return (type == 34 && (kind == 1 || kind == 3)) || ((type == 35 || type == 86) && kind == 0);
}

// Walks the records; returns 0, or the stream's message code when the file
// ended badly (what was read stays).
int walkRecords(IOStream* s, DocFile* doc, SummaryWalk& walk) {
    FDlgSummary* summary = walk.summary;
    int kind = walk.kind;
    WORD type = 0;
    IOGetRecType(s, &type);
    for (;;) {
        // The end record has the same type value as a failed header read, so this test also stops
        // the walk at the regular end.
        if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
            return 0;
        // For kinds 2 and 3 record 2 ends the walk, so previews and texts count only when they
        // stand before it.
        if (type == 2 && kind >= 2) {
            PrsSummary header{};
            FDlgReadHeaderRec(nullptr, &header, s, doc->version);
            char dir[256], file[256];
            PathSplit(header.pathText, dir, file);
            std::snprintf(summary->fileName, sizeof summary->fileName, "%s", file);
            summary->canShow = header.showWord == 0;
            return 0;
        }
        // Kinds 0 and 1 want previews alone and stop here without reading the rest of the file.
        if (type == 19 && kind <= 1)
            return 0;
        if (wantsPreviewHeader(kind, type) || wantsPreviewBitmap(kind, type)) {
            WORD length = 0;
            BYTE* record = nullptr;
            IOReadRec(s, &length, &record);
            if (wantsPreviewHeader(kind, type)) {
                FDlgSetPreviewHeader(summary->previews, length, record);
            } else {
                FDlgAddPreviewBitmap(summary->previews, length, record);
                summary->hasPreview = 1;
            }
            IOGetRecType(s, &type);
            continue;
        }
        // Only the first record 93 is kept; a later one falls through to the skip at the end of
        // the loop.
        if (type == 93 && kind >= 2 && !walk.summaryRecord) {
            DWORD length = 0;
            IOGetRecLen(s, &length);
            walk.summaryRecord = static_cast<BYTE*>(MMAllocTemp(FDLG_SUMMARY_BUF_SIZE, 1));
            if (walk.summaryRecord) {
                // A record longer than the buffer is cut. The skip below then passes over whatever
                // was not read, or the whole record when no buffer could be had.
                walk.summaryLength = std::min<DWORD>(length, FDLG_SUMMARY_BUF_SIZE);
                IOReadData(s, WORD(walk.summaryLength), walk.summaryRecord);
                summary->hasSummary = 1;
            }
            IOSkipRec(s);
            IOGetRecType(s, &type);
            continue;
        }
        if (type == 116 && kind >= 2 && !walk.extraRecord) {
            WORD length = 0;
            BYTE* record = nullptr;
            IOReadRec(s, &length, &record);
            // The text is taken after the document is closed, so the bytes need a block of their
            // own. At least one byte is asked for, so that an empty record still leaves a pointer
            // and counts as found.
            walk.extraRecord = static_cast<BYTE*>(MMAllocTemp(std::max<WORD>(length, 1), 1));
            if (walk.extraRecord) {
                std::memcpy(walk.extraRecord, record, length);
                walk.extraLength = length;
            }
            IOGetRecType(s, &type);
            continue;
        }
        IOSkipRec(s);
        IOGetRecType(s, &type);
    }
}

} // namespace

// Returns 0 or -1. The preview list is made before the file is opened, so it belongs to the caller
// even when the open fails or the result is -1.
int FDlgReadSummary(const char* path, FDlgSummary* summary, int kind) {
    if (!summary)
        return -1;
    summary->hasPreview = 0;
    summary->hasSummary = 0;
    summary->previews = FDlgNewPreviewList();
    if (!summary->previews)
        return -1;

    DocFile* doc = nullptr;
    int rc = DocOpen(path, TRUE, &doc);
    // Errors queued by the open are dropped; the caller learns of a failure from the return value
    // alone.
    ErrClearQueue();
    if (rc != 0 || !doc || !doc->stream) {
        if (doc)
            DocFree(doc);
        return -1;
    }
    IOStream* s = doc->stream;
    IOBeginRead(s);
    // A version 8.0 file counts as read but gives nothing: both flags stay 0 and the list stays
    // empty.
    if (doc->version == IO_VERSION_8_0) {
        IOEndRead(s);
        DocFree(doc);
        return 0;
    }
    if (kind == 2 || kind == 3) {
        summary->number = 0;
        summary->fileName[0] = '\0';
        summary->title[0] = '\0';
        summary->text[0] = '\0';
    }
    SummaryWalk walk{summary, kind};
    // A damaged stream jumps out of the walk. The code is not used, since whatever was gathered
    // until then is still evaluated below.
    IOCatchErrJump(s, [&] { return walkRecords(s, doc, walk); });
    ErrClearQueue();
    IOEndRead(s);
    DocFree(doc);

    // Without record 93 there is no title to take, which is no error; an extra record is freed
    // unused.
    if (!walk.summaryRecord) {
        MMFreeTemp(walk.extraRecord);
        return 0;
    }
    // Record 93 without record 116 makes the read fail, and the title is not taken.
    if (!walk.extraRecord) {
        MMFreeTemp(walk.summaryRecord);
        return -1;
    }
    FDlgTakeSummaryText(summary, walk.summaryRecord, walk.summaryLength, walk.extraRecord,
                        walk.extraLength, kind == 2);
    return 0;
}

// Returns a list that the caller must free, or null when no preview record was met.
FDlgPreviewList* FDlgGetPreviewOf(const char* path, int flag) {
    auto* summary = static_cast<FDlgSummary*>(MMAllocTemp(sizeof(FDlgSummary), 1));
    if (!summary)
        return nullptr;
    FDlgPreviewList* result = nullptr;
    // The result is not needed: hasPreview is cleared at the start of the read and decides below
    // whether the list is handed on or freed.
    FDlgReadSummary(path, summary, flag ? FDLG_READ_PREVIEWS : FDLG_READ_PREVIEWS_OLD);
    if (summary->hasPreview)
        result = summary->previews;
    else
        FDlgFreePreviewList(summary->previews);
    MMFreeTemp(summary);
    return result;
}

// Drawing.

void FDlgClearPreview(const FDlgDrawing* drawing) {
    RECT client;
    GetClientRect(drawing->window, &client);
    FillRect(drawing->dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

// Draws the preview centred with a black frame and returns 1, or 0 when there is nothing to draw.
// For control 12 the white ground is painted before the bitmaps are looked at, so it can appear
// even with a result of 0.
int FDlgDrawPreviewBitmap(const FDlgPreviewList* list, const FDlgDrawing* drawing, int controlId,
                          int stretch) {
    if (!list || !drawing)
        return 0;
    RECT client;
    GetClientRect(drawing->window, &client);
    if (list->drawIndex >= list->count)
        return 0;
    HDC dc = drawing->dc;
    if (controlId == 12)
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    // The second bitmap is preferred and the first is used when the second has no bits.
    const FDlgPreviewBitmap* chosen = nullptr;
    if (list->count > 1 && list->bitmaps[1].bits)
        chosen = &list->bitmaps[1];
    else if (list->bitmaps[0].bits)
        chosen = &list->bitmaps[0];
    if (!chosen)
        return 0;

    const BYTE* h = list->header;
    int w = le16(h + 4), ht = le16(h + 6);
    int cw = client.right - client.left, ch = client.bottom - client.top;
    RECT r;
    // A smaller bitmap is centred: width 100 in a client width of 200 starts at 50. One that does
    // not fit starts one pixel in, and its far edge is held one pixel inside the client area.
    r.left = w < cw ? client.left + (cw - w) / 2 : client.left + 1;
    r.top = ht < ch ? client.top + (ch - ht) / 2 : client.top + 1;
    r.right = std::min<LONG>(r.left + w, client.right - 1);
    r.bottom = std::min<LONG>(r.top + ht, client.bottom - 1);
    r.top -= 1;
    r.bottom -= 1;

    // BITMAPINFO itself declares a single colour, while GDI expects the whole palette straight
    // behind the header, so both are laid out together here.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[16];
    } info{};
    info.header.biSize = 40;
    info.header.biWidth = w;
    info.header.biHeight = ht;
    info.header.biPlanes = le16(h + 8);
    info.header.biBitCount = le16(h + 10);
    // The size alone tells the format: 100 x 80 at 4 bits is uncompressed with 4160 bytes and
    // run-length coded with any other size.
    info.header.biCompression = chosen->size == packedSize(h) ? BI_RGB : BI_RLE4;
    info.header.biSizeImage = chosen->size;
    info.header.biXPelsPerMeter = g_uiMetrics.pixelsPerMetreX;
    info.header.biYPelsPerMeter = g_uiMetrics.pixelsPerMetreY;
    for (int i = 0; i < 16; ++i) {
        // The palette begins at byte 12 with three bytes a colour, in the blue, green, red order
        // of RGBQUAD.
        const BYTE* c = h + 12 + 3 * i;
        info.colours[i] = {c[0], c[1], c[2], 0};
    }
    // Uncompressed bits must hold every row the header claims.
    if (info.header.biCompression == BI_RGB && chosen->size < packedSize(h))
        return 0;

    int rw = r.right - r.left, rh = r.bottom - r.top;
    auto* bmi = reinterpret_cast<BITMAPINFO*>(&info);
    if (!stretch || (rw >= w && rh >= ht)) {
        // The drawn part is two pixels smaller than the rectangle in each direction. A 100-pixel
        // bitmap that fits shows 98 columns; in a rectangle of 60 it shows 58.
        int dw = w, dh = ht;
        if (rw > 2 && rw - 2 < w)
            dw = rw - 2;
        if (rh > 2 && rh - 2 < ht)
            dh = rh - 2;
        SetDIBitsToDevice(dc, r.left, r.top, dw, dh, 0, 0, 0, ht, chosen->bits, bmi,
                          DIB_RGB_COLORS);
    } else {
        // The device context belongs to the caller, so its stretch mode is put back after drawing.
        int old = SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, r.left, r.top, rw, rh, 0, 0, w, ht, chosen->bits, bmi, DIB_RGB_COLORS,
                      SRCCOPY);
        SetStretchBltMode(dc, old);
    }
    // The frame lies one pixel outside the picture. Left and top are held to the client area,
    // because a picture that does not fit has its top at 0 by now; right and bottom already have
    // room.
    RECT frame{std::max(r.left - 1, client.left), std::max(r.top - 1, client.top), r.right + 1,
               r.bottom + 1};
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return 1;
}

// Recent lists.

namespace {

struct RecentList {
    FDlgRecentNode* head = nullptr;
    int changed = 0;
};

// Shared by all the recent-list functions. The newest entry is at the head, and entry numbers
// count from there, so adding an entry can shift the others.
RecentList g_recent[FDLG_RECENT_LISTS];

RecentList* recentList(int list) {
    return list >= 0 && list < FDLG_RECENT_LISTS ? &g_recent[list] : nullptr;
}

FDlgRecentNode* nodeAt(int list, int n) {
    RecentList* l = recentList(list);
    if (!l || n < 0)
        return nullptr;
    FDlgRecentNode* node = l->head;
    for (int i = 0; node && i < n; ++i)
        node = node->next;
    return node;
}

// Sets neither the word nor the previous link, nor the name when none is given, so the node has to
// come zeroed. Names beyond 255 characters are cut.
FDlgRecentNode* pushHead(RecentList* l, LONG value, const char* name) {
    auto* node = static_cast<FDlgRecentNode*>(MMAllocTemp(sizeof(FDlgRecentNode), 1));
    if (!node)
        return nullptr;
    node->value = value;
    if (name)
        std::snprintf(node->name, sizeof node->name, "%.255s", name);
    node->next = l->head;
    if (l->head)
        l->head->previous = node;
    l->head = node;
    l->changed = 1;
    return node;
}

} // namespace

FDlgRecentNode* FDlgRecentNew(int list, LONG value, const char* name) {
    RecentList* l = recentList(list);
    return l ? pushHead(l, value, name) : nullptr;
}

// A name already in the list, compared without regard to case, moves to the head and gets the new
// value but keeps its word and its old spelling. Adding "c" to A, B, C gives C, A, B. Without a
// name a new entry is made each time.
FDlgRecentNode* FDlgRecentAdd(int list, LONG value, const char* name) {
    RecentList* l = recentList(list);
    if (!l)
        return nullptr;
    if (!l->head)
        return FDlgRecentNew(list, value, name);
    if (name) {
        for (FDlgRecentNode* node = l->head; node; node = node->next) {
            if (strcasecmp(node->name, name) != 0)
                continue;
            if (node != l->head) {
                // A node that is not the head has a predecessor, so only the link behind it needs
                // a test.
                node->previous->next = node->next;
                if (node->next)
                    node->next->previous = node->previous;
                node->previous = nullptr;
                node->next = l->head;
                l->head->previous = node;
                l->head = node;
            }
            l->changed = 1;
            node->value = value;
            return node;
        }
    }
    return pushHead(l, value, name);
}

// The buffer must hold the whole name with its terminator; it is left untouched when there is no
// such entry.
int FDlgRecentGetName(int list, int n, char* out) {
    FDlgRecentNode* node = nodeAt(list, n);
    if (!node)
        return 0;
    std::strcpy(out, node->name);
    return 1;
}

LONG FDlgRecentGetValue(int list, int n) {
    FDlgRecentNode* node = nodeAt(list, n);
    return node ? node->value : 0;
}

WORD FDlgRecentGetWord(int list, int n) {
    FDlgRecentNode* node = nodeAt(list, n);
    return node ? node->word : 0;
}

// Unlike a new value, a new word does not mark the list as changed.
void FDlgRecentSetWord(int list, int n, WORD word) {
    if (FDlgRecentNode* node = nodeAt(list, n))
        node->word = word;
}

// Clears the value of the first entry that has it. The entry itself stays in place with its name,
// so the numbering does not move.
int FDlgRecentForget(int list, LONG value) {
    RecentList* l = recentList(list);
    if (!l)
        return 0;
    for (FDlgRecentNode* node = l->head; node; node = node->next) {
        if (node->value == value) {
            node->value = 0;
            l->changed = 1;
            return 1;
        }
    }
    return 0;
}

int FDlgRecentIsChanged(int list) {
    RecentList* l = recentList(list);
    return l ? l->changed : 0;
}

void FDlgRecentSetChanged(int list, int flag) {
    if (RecentList* l = recentList(list))
        l->changed = flag;
}

void FDlgRecentClear() {
    for (RecentList& l : g_recent) {
        while (l.head) {
            // The link is read before its node is freed.
            FDlgRecentNode* next = l.head->next;
            MMFreeTemp(l.head);
            l.head = next;
        }
        l.changed = 0;
    }
}

void FDlgRecentLoad() {
    FDlgRecentClear();
    for (int list = 0; list < FDLG_RECENT_LISTS; ++list) {
        HKEY key = nullptr;
        // Read from the last slot down to 0, because each name added goes to the head: with A in
        // slot 0 and B in slot 1, B is added first and the list ends as A, B.
        for (int n = FDLG_RECENT_WRITTEN - 1; n >= 0; --n) {
            char name[256] = "";
            if (PrefReadRecentFile(list, n, FDLG_RECENT_WRITTEN - 1, name, sizeof name, &key) &&
                name[0])
                FDlgRecentAdd(list, 0, name);
        }
        if (key)
            RegCloseKey(key);
        // Adding the names marked the list as changed, though it now matches what is stored.
        g_recent[list].changed = 0;
    }
}

void FDlgRecentSave() {
    for (int list = 0; list < FDLG_RECENT_LISTS; ++list) {
        HKEY key = nullptr;
        int written = 0;
        // Slots are counted by names written, so an entry without a name leaves no gap. Entries
        // beyond the limit are not stored.
        for (FDlgRecentNode* node = g_recent[list].head; node && written < FDLG_RECENT_WRITTEN;
             node = node->next) {
            if (!node->name[0])
                continue;
            PrefWriteRecentFile(list, written, FDLG_RECENT_WRITTEN - 1, node->name, &key);
            ++written;
        }
        if (key)
            RegCloseKey(key);
    }
    // The lists are empty after saving; FDlgRecentLoad has to run before they are used again.
    FDlgRecentClear();
}

// Dates and times.

void FDlgFormatDate(int day, int month, int year, char* out) {
    char separator[2] = {PrefGetChar(PREF_DATE_SEPARATOR), '\0'};
    int a = month, b = day, c = year;
    // With "/" as separator, day 7, month 3 and year 99 give 03/07/99 by default, 07/03/99 for
    // order 1 and 99/03/07 for order 2.
    switch (PrefGetShort(PREF_DATE_ORDER)) {
    case 1: a = day; b = month; c = year; break;
    case 2: a = year; b = month; c = day; break;
    default: break;
    }
    // The format pads to two digits but does not cut, so a year of 124 prints as three digits and
    // the buffer must have room for it.
    std::sprintf(out, "%.2d%s%.2d%s%.2d", a, separator, b, separator, c);
}

// Splits a time in the local zone. The month counts from 1, but the year counts from 1900, so 2024
// comes out as 124.
void FDlgDateParts(time_t value, int* month, int* day, int* year) {
    tm local{};
    localtime_r(&value, &local);
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    *year = local.tm_year;
}

// Local time again, with the hour from 0 to 23.
void FDlgTimeParts(time_t value, int* hour, int* minute) {
    tm local{};
    localtime_r(&value, &local);
    *hour = local.tm_hour;
    *minute = local.tm_min;
}
