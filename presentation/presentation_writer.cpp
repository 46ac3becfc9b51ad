// The presentation writer.
//
// The running result of PrsWritePresentation follows the record layer's
// rule: a short write (9672) stops every later step, any other error stops
// the steps that depend on what came before but still lets the embedding
// records, the name table and the page lists be written.
#include "presentation/presentation_writer.h"

#include "presentation/picture_bullets.h"

#include "presentation/colour_library.h"
#include "presentation/file_replace.h"

#include "media/media_embed.h"
#include "presentation/master_images.h"
#include "presentation/name_table.h"
#include "presentation/page_reader.h"
#include "presentation/page_writer.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/picture_bullets.h"
#include "presentation/presentation_reader.h"

#include "exchange/output_device.h"
#include "exchange/print_settings.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_props.h"
#include "shell/app_environment.h"
#include "shell/code_page_record.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/fixed_services.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/record_stream.h"
#include "shell/string_utils.h"
#include "text/engine/engine_environment.h"
#include "text/engine/engine_platform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>
#include <vector>

namespace {

// PrsWritePresentation compares its running error with this value, so it must stay equal to the
// code the record layer answers for a short write.
constexpr WORD kShortWrite = 9672;
constexpr WORD kErrMemory = 9467;
constexpr WORD kViewPropSaving = 45;
constexpr WORD kRecVersionExtra = 39;
constexpr WORD kRecStart = 19;

// Stores the low byte first whatever the machine's own byte order: 0x1234 becomes the bytes 34 12.
void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// Two put16 calls with the low word first, so 3782 (0x0EC6) becomes C6 0E 00 00.
void put32(BYTE* p, DWORD v) {
    put16(p, WORD(v));
    put16(p + 2, WORD(v >> 16));
}

RECT toRect(const GRRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Goes through RECT because GeoRectToStored works on that type; out is filled in the order left,
// top, right, bottom.
void storeRect(int32_t out[4], const GRRect& r) {
    RECT in = toRect(r), stored{};
    GeoRectToStored(&stored, &in);
    out[0] = stored.left;
    out[1] = stored.top;
    out[2] = stored.right;
    out[3] = stored.bottom;
}

// The master preview's page: the last master whose name begins with one
// of the words of string 60 of table 23, else the list's first page.
PrsPage* masterPreviewPage(PrsPageList* list) {
    // An empty word list matches no master: the loop tests words[0] first, and the list's first
    // page is used.
    const char* words = ErrGetTableStr(23, 60);
    PrsPage* chosen = nullptr;
    // Page numbers start at 1 and the walk ends at the first number that has no page. The other
    // walks over a page list here work the same way.
    for (int i = 1; PrsPage* page = PrsPageNthPage(list, i); ++i)
        if (words[0] && StrInCommaList(page->name, words))
            chosen = page;
    return chosen ? chosen : PrsPageNthPage(list, 1);
}

// A document that lacks the page is no error: nothing is written and 0 comes back. The page is
// written with flags 0 and index -1, whatever flags the whole write was given.
template <class Page> int writeSpecial(PrsDoc* doc, IOStream* s, Page* page, WORD type) {
    return page ? PrsWritePage(doc, page, type, s, 0, -1) : 0;
}

} // namespace

// The stream's version must be set before this call, because it decides whether record 39 follows
// the file header.
int PrsWriteHeader(IOStream* s, WORD headerFlag) {
    if (IOWriteFileHeader(s, headerFlag) != 0) {
        // Drops whatever the failed call queued, so that one message about the header remains; the
        // caller gets that code too, not the underlying one.
        ErrClearQueue();
        ErrPost(0, PRS_ERR_HEADER_WRITE);
        return PRS_ERR_HEADER_WRITE;
    }
    // A version 8.0 stream has no record 39; for the others its eight bytes are all zero.
    if (IOGetVersion(s) == IO_VERSION_8_0)
        return 0;
    BYTE zero[8] = {};
    return IOWriteRec(s, kRecVersionExtra, sizeof zero, zero);
}

// Fills the summary from the document, but also changes the document: its print rectangle is put
// back to the saved one. The result is setting 1, not an error code.
int32_t PrsBuildSummary(PrsDoc* doc, PrsSummary* s, DWORD flags) {
    std::memset(s, 0, sizeof *s);
    PrsPageSetup& g = doc->geometry;
    storeRect(s->pageRect, g.print.pageRect);
    g.printRect = g.savedPrintRect;
    GRRect printable = g.printRect;
    // Without a device, or with PRS_WRITE_NO_MAPS, the print rectangle is stored as it stands.
    // PRS_WRITE_DOCUMENT contains that flag, so a document save does not ask the printer for
    // margins.
    if (!(flags & PRS_WRITE_NO_MAPS) && doc->device) {
        int32_t margins[4] = {};
        PrnGetMargins(doc->device, margins, 0);
        // An inch is 254 tenths of a millimetre. At 2540 units per inch a tenth is 10 units, so a
        // left margin of 50 moves the edge in by 500.
        double perTenth = g.unitsPerInch / 254.0;
        const GRRect& page = g.print.pageRect;
        // Page rectangles grow upward: top >= bottom.
        printable.left = page.left + int32_t(std::lround(margins[0] * perTenth));
        // Because y grows upward, the top margin is subtracted and the bottom one added; swapping
        // the signs would push the rectangle outside the page.
        printable.top = page.top - int32_t(std::lround(margins[1] * perTenth));
        printable.right = page.right - int32_t(std::lround(margins[2] * perTenth));
        printable.bottom = page.bottom + int32_t(std::lround(margins[3] * perTenth));
    }
    storeRect(s->printRect, printable);
    RECT margin = toRect(g.marginRect);
    RECT16 margin16{};
    // The margin rectangle is kept in 16-bit fields, unlike the page and print rectangles, which
    // keep 32 bits.
    GeoRect32To16(&margin16, &margin);
    s->marginRect[0] = margin16.left;
    s->marginRect[1] = margin16.top;
    s->marginRect[2] = margin16.right;
    s->marginRect[3] = margin16.bottom;
    // The geometry counts tenths of a millimetre, so a width of 2970 is stored as 297.
    s->pageWidthMm = g.print.pageWidth / 10;
    s->pageHeightMm = g.print.pageHeight / 10;
    s->writtenWord = 1;
    s->words300[0] = 1;
    s->words300[1] = 1;
    std::snprintf(s->pathText, sizeof s->pathText, "%s", doc->summaryPath);
    s->setting1 = PrsGetSetting(doc, 1);
    s->setting2 = PrsGetSetting(doc, 2);
    s->setting3 = WORD(PrsGetSetting(doc, 3));
    s->byte586 = 1;
    return PrsGetSetting(doc, 1);
}

// The summary becomes one run of bytes that is cut in two: the first PRS_SUMMARY_REC_SIZE bytes
// form the summary record and the next PRS_OPTIONS_SIZE the options record. If the first record
// fails, the second is not tried.
int PrsWriteSummary(IOStream* s, const PrsSummary* summary) {
    BYTE bytes[PRS_SUMMARY_SIZE];
    PrsSummaryToBytes(summary, bytes);
    if (int rc = IOWriteRec(s, PRS_REC_SUMMARY, PRS_SUMMARY_REC_SIZE, bytes))
        return rc;
    return IOWriteRec(s, PRS_REC_OPTIONS, PRS_OPTIONS_SIZE, bytes + PRS_SUMMARY_REC_SIZE);
}

// Writes one page's picture as a record: value, a zero word, the page name, then the bits from
// offset 84. It returns 0 when there is nothing to write, -1 when the page yields no picture, and
// an error code otherwise, so callers must tell the negative result apart.
int PrsWritePicture(IOStream* s, WORD type, PrsPage* page, WORD value, int force, DWORD mode) {
    if (!page)
        return 0;
    // Without force, a picture is written only if the page already has one and its madeIn is 0;
    // force skips the test and asks for the picture in any case.
    if (!force) {
        int has = 0, madeIn = 0;
        PrsPageHasPicture(page, &has, &madeIn);
        if (!has || madeIn != 0)
            return 0;
    }
    PrsPictureEntry* picture = PrsPageGetPicture(page, 1.0, mode);
    if (!picture || !picture->bits)
        return -1;
    // The record's fixed part is 84 bytes and its length must fit a WORD, so up to 65451 bytes of
    // picture can be written (65451 + 84 = 65535).
    DWORD length = picture->size + 84;
    if (length > 0xFFFF)
        return 0; // a picture this large is not kept as a preview
    auto* record = static_cast<BYTE*>(MMAllocTemp(length, 1));
    if (!record) {
        ErrPost(0, kErrMemory);
        return kErrMemory;
    }
    put16(record, value);
    put16(record + 2, 0);
    char name[PRS_NAME_SIZE] = {};
    std::snprintf(name, sizeof name, "%s", page->name);
    // The name is converted in a local copy, so the page keeps its own text.
    IntlConvertWinCp(name, 1);
    std::memcpy(record + 4, name, 79);
    std::memcpy(record + 84, picture->bits, picture->size);
    int rc = IOWriteRecChain(s, type, WORD(length), record);
    // The record is freed before the result is looked at, so a failed write does not leak it.
    MMFreeTemp(record);
    return rc;
}

// Writes a header record with size, resolution and sixteen colours, then the picture itself. An
// empty list writes neither and is no error. master picks the header type and the page, while
// masterForm picks the picture's record type and mode.
int PrsWritePreview(PrsDoc* doc, IOStream* s, PrsPageList* list, int master, int force,
                    int masterForm) {
    PrsPage* first = PrsPageNthPage(list, 1);
    if (!first)
        return 0;
    BYTE header[PRS_PREVIEW_HEADER_SIZE] = {};
    PrsDIBHeader dib{};
    PrsPageDIBHeader(first, 1.0, &dib);
    HDC screen = GetDC(nullptr);
    // Turns the screen's dots per inch into dots per metre with 39.4 inches to the metre: 96 dots
    // per inch give 3782.
    DWORD ppmX = DWORD(std::lround(GetDeviceCaps(screen, LOGPIXELSX) * 39.4));
    DWORD ppmY = DWORD(std::lround(GetDeviceCaps(screen, LOGPIXELSY) * 39.4));
    ReleaseDC(nullptr, screen);
    put16(header, 1);
    put16(header + 2, 2);
    put32(header + 4, ppmX);
    put32(header + 8, ppmY);
    put32(header + 12, 12);
    put16(header + 16, WORD(dib.header.biWidth));
    put16(header + 18, WORD(dib.header.biHeight));
    put16(header + 20, 1);
    put16(header + 22, 4);
    // The colours come from the shared bitmap template if there is one, else from the first page's
    // own bitmap header.
    const PrsDIBHeader* colours = GPGetBitmapTemplate();
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD& c = colours ? colours->colours[i] : dib.colours[i];
        // Each colour takes three bytes, blue first, from offset 24. The last one starts at 24 + 3
        // * 15 = 69 and so ends exactly at the header's 72 bytes.
        header[24 + 3 * i] = c.rgbBlue;
        header[25 + 3 * i] = c.rgbGreen;
        header[26 + 3 * i] = c.rgbRed;
    }
    WORD type = master ? PRS_REC_MASTER_PREVIEW_HEADER : PRS_REC_PAGE_PREVIEW_HEADER;
    if (int rc = IOWriteRec(s, type, sizeof header, header))
        return rc;
    PrsPage* page = master ? masterPreviewPage(list) : first;
    (void)doc;
    int rc = PrsWritePicture(s, masterForm ? PRS_REC_MASTER_PREVIEW : PRS_REC_PAGE_PICTURE, page, 0,
                             force, masterForm ? 0 : 1);
    // A page that yields no picture (-1) does not fail the save; the preview header then stands
    // without a picture record.
    return rc < 0 ? 0 : rc;
}

int PrsWriteAttachBlock(PrsDoc* doc, IOStream* s) {
    if (IOGetVersion(s) < IO_VERSION_10 || !doc->attachedModule)
        return 0;
    HGLOBAL block = AppAttachGetBlock(doc);
    if (!block)
        return 0;
    DWORD size = DWORD(GlobalSize(block));
    const void* bytes = GlobalLock(block);
    // The size is a DWORD, so the long header form is used and the data follows through
    // IOWriteLarge. From here every path must reach GlobalUnlock, which is why errors are kept in
    // rc instead of returned at once.
    int rc = IOWriteRecHdrLong(s, PRS_REC_ATTACH, size);
    if (rc == 0 && size)
        rc = IOWriteLarge(s, size, bytes);
    GlobalUnlock(block);
    return rc;
}

int PrsWriteAttrSets(PrsDoc* doc, IOStream* s) {
    TEEnv* env = doc->textEnv;
    // Starts the numbering that the text objects refer to. No exit of this method ends it, not
    // even an error; PrsWritePresentation does so once the pages are out.
    const WORD count = TEBeginAttrSetWrite(env);
    BYTE head[2];
    put16(head, count);
    if (int rc = IOWriteRec(s, PRS_REC_ATTR_SET_COUNT, sizeof head, head))
        return rc;
    // One buffer serves all sets and only grows. A text of 127 units needs 2 + 254 + 1 = 257 bytes
    // and fits; one of 128 needs 259 and enlarges it.
    std::vector<BYTE> record(258);
    for (WORD n = 0; n < count; ++n) {
        const DWORD units = TEGetAttrSetTextLength(env, n);
        // Keeps the record length within a WORD: the longest text let through, 32766 units, needs
        // 2 + 65532 + 1 = 65535 bytes. A longer one is reported as a memory error.
        if (units >= 32767) {
            ErrPost(0, kErrMemory);
            return kErrMemory;
        }
        // The set number, then the text; a character of a double-byte code
        // page takes two bytes.
        const size_t size = 2 + 2 * size_t(units) + 1;
        try {
            if (record.size() < size)
                record.resize(size);
        } catch (const std::bad_alloc&) {
            ErrPost(0, kErrMemory);
            return kErrMemory;
        }
        put16(record.data(), n);
        char* text = reinterpret_cast<char*>(record.data() + 2);
        const DWORD written = TEGetAttrSetTextMb(env, n, text, DWORD(size - 2));
        // The length is that of the first units characters in bytes, held to what the engine says
        // it wrote.
        const size_t bytes = std::min<size_t>(TEMbcsByteLen(text, units), written);
        text[bytes] = '\0';
        // The record covers the set number and the text; the terminator just stored is left out.
        if (int rc = IOWriteRec(s, PRS_REC_ATTR_SET, WORD(bytes + 2), record.data()))
            return rc;
    }
    return 0;
}

// Writes base masters, then masters, then pages, and stops at the first error. Masters stand
// before the pages that name them. PRS_WRITE_MASTERS alone also brings the pages, and only pages
// marked PRS_PAGE_SAVED are written. index reaches the pages alone; masters get -1.
int PrsWritePageLists(PrsDoc* doc, IOStream* s, DWORD flags, int index) {
    if ((flags & PRS_WRITE_MASTERS) && IOGetVersion(s) >= IO_VERSION_10)
        for (int i = 1; PrsPage* page = PrsPageNthPage(doc->lists[2], i); ++i)
            if (int rc = PrsWritePage(doc, page, PRS_REC_BASE_MASTER, s, flags, -1))
                return rc;
    if (flags & PRS_WRITE_MASTERS)
        for (int i = 1; PrsPage* page = PrsPageNthPage(doc->lists[1], i); ++i)
            if (int rc = PrsWritePage(doc, page, PRS_REC_MASTER, s, flags, -1))
                return rc;
    if (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS))
        for (int i = 1; PrsPage* page = PrsPageNthPage(doc->lists[0], i); ++i)
            if (PrsPageTestFlags(page, PRS_PAGE_SAVED))
                if (int rc = PrsWritePage(doc, page, PRS_REC_PAGE, s, flags, index))
                    return rc;
    return 0;
}

namespace {

// Record 1 in the long form: the header word 0x4001, no data.
constexpr WORD kRecStoragesWritten = 1;
// Handed to the object's class as the write message's second parameter, asking for the storage.
constexpr GRParam kWriteStorage = 2;

// One instance is shared by the walk over the masters and the walk over the pages, so asked counts
// the objects of both.
struct StorageWalk {
    IOStream* stream;
    int asked;
};

// The embedded object, or the picture standing for one since the page was
// read, writes its storage; its error ends the walk.
GRParam writeStorage(GRParam, PrsPage*, GRObject* object, void* data) {
    if (object->classId != GR_CLASS_OLE_EMBED && !GRPictStandsForObject(object))
        return 0;
    auto* walk = static_cast<StorageWalk*>(data);
    ++walk->asked;
    // The embed class is named explicitly because a picture standing for an object has a class of
    // its own, whose write would not give the storage.
    return GRWriteAsClass(object, walk->stream, kWriteStorage, GR_CLASS_OLE_EMBED);
}

} // namespace

int PrsWriteStorages(PrsDoc* doc, IOStream* s, DWORD flags) {
    if (!doc || !s)
        return 0;
    // rc is tested inside the loop conditions, so an error from one page ends that loop and keeps
    // the second from starting.
    StorageWalk walk{s, 0};
    GRParam rc = 0;
    if (flags & PRS_WRITE_MASTERS)
        for (int i = 1; PrsPage* page = rc ? nullptr : PrsPageNthPage(doc->lists[1], i); ++i)
            rc = PrsPageForEachObject(0, page, writeStorage, &walk);
    if (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS))
        for (int i = 1; PrsPage* page = rc ? nullptr : PrsPageNthPage(doc->lists[0], i); ++i)
            if (PrsPageTestFlags(page, PRS_PAGE_SAVED))
                rc = PrsPageForEachObject(0, page, writeStorage, &walk);
    if (rc)
        return int(rc & 0xFFFF);
    // The closing record is written only if at least one object was asked, so a presentation
    // without embedded objects gains no record here.
    return walk.asked ? IOWriteRecHdrLong(s, kRecStoragesWritten, 0) : 0;
}

// Writes all records in order, with err as the running result. summary is used only with
// PRS_WRITE_SUMMARY. Whatever happens on the way, the view property, colour maps and set numbering
// are put back before the return.
int PrsWritePresentation(PrsDoc* doc, IOStream* s, PrsSummary* summary, DWORD flags, int index) {
    int err = 0;
    auto noError = [&] { return err == 0; };
    auto unlessShort = [&] { return err != kShortWrite; };
    // Keeps the first error and ignores later ones. The argument has already been evaluated when
    // run is entered, so run cannot prevent a step; only the condition in front of the call can.
    auto run = [&](int rc) {
        if (err == 0 && rc != 0)
            err = rc;
    };

    if (!(flags & PRS_WRITE_BARE)) {
        if ((flags & PRS_WRITE_PAGES) && !(flags & PRS_WRITE_NO_PREVIEW))
            run(PrsWritePreview(doc, s, doc->lists[0], 0, 1, 0));
        else if (flags & PRS_WRITE_MASTER_PREVIEW)
            run(PrsWritePreview(doc, s, doc->lists[1], 1, (flags & PRS_WRITE_MASTER_PICTURE) != 0,
                                1));
    }
    if (noError())
        run(IOWriteRec(s, kRecStart, 0, nullptr));
    ViewSetProp(doc->view, kViewPropSaving, (flags & PRS_WRITE_NO_SCHEMES) ? 0 : 1);
    // Each save writes every embedded media file once.
    if (noError())
        MediaResetEmbedSaved();
    // Bullets no text uses go, the rest are renumbered.
    const bool writeBullets = PicBulletCollect(doc) != 0;
    if (noError() && (flags & PRS_WRITE_SUMMARY)) {
        run(PrsWriteSummary(s, summary));
        if (noError())
            run(IOWriteRec(s, PRS_REC_SETTINGS_MARK, 0, nullptr));
        // The printer settings follow the mark only when the document has a device.
        if (noError() && doc->device)
            run(PrnWriteSettings(doc->device, s));
    }
    if (noError() && (flags & PRS_WRITE_COLOURS) && doc->colours)
        run(ClrWrite(doc->colours, s, flags));
    // The sets stay numbered until the pages are written: text objects
    // name them by number.
    if (noError() && (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS)) && !(flags & PRS_WRITE_BARE))
        run(PrsWriteAttrSets(doc, s));
    if (unlessShort()) {
        if (doc->doc)
            run(DocWriteEmbedInfo(doc->doc, s));
        run(PrsWriteAttachBlock(doc, s));
    }
    // The defaults page needs its saved mark as well; the other special pages only have to exist.
    if (noError() && (flags & PRS_WRITE_PAGES) && doc->defaultsPage &&
        PrsPageTestFlags(doc->defaultsPage, PRS_PAGE_SAVED))
        run(writeSpecial(doc, s, doc->defaultsPage, PRS_REC_DEFAULTS_PAGE));
    if (noError() && (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTER_PREVIEW)))
        run(writeSpecial(doc, s, doc->backgroundPage, PRS_REC_BACKGROUND_PAGE));
    if (noError() && (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS))) {
        run(writeSpecial(doc, s, doc->stylePage, PRS_REC_STYLE_PAGE));
        if (noError())
            run(writeSpecial(doc, s, doc->logoPage, PRS_REC_LOGO_PAGE));
    }
    // PicBulletCollect ran before any page was written, so this page and the texts that use its
    // bullets agree on the new numbers.
    if (noError() && writeBullets && doc->bulletPage && (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS)))
        run(writeSpecial(doc, s, doc->bulletPage, PRS_REC_BULLET_PAGE));
    if (unlessShort() && doc->names)
        run(PrsNameTableWrite(doc->names, s));
    if (unlessShort()) {
        int rc = PrsWritePageLists(doc, s, flags, index);
        // Unlike run, a page list error replaces an earlier one. With 9467 already in err and 9672
        // from the pages, err becomes 9672 and the embeddings below are skipped.
        if (err != kShortWrite)
            err = rc ? rc : err;
    }
    if (unlessShort() && doc->doc)
        run(DocWriteEmbeddings(doc->doc, s));
    if (noError())
        run(IOWriteRec(s, PRS_REC_END, 0, nullptr));
    // Storages come after the end record. PRS_WRITE_DOCUMENT (0x100F) contains PRS_WRITE_NO_MAPS
    // (0x1000), so a plain document save leaves this step out.
    if (noError() && !(flags & (PRS_WRITE_NO_SCHEMES | PRS_WRITE_NO_MAPS)) &&
        (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS)))
        run(PrsWriteStorages(doc, s, flags));

    // This pass and the resets after it are not tied to err, so a failed write goes through them
    // too.
    for (int i = 1; PrsPage* page = PrsPageNthPage(doc->lists[0], i); ++i)
        if (page->objects)
            for (GRObject* o = GRBackObject(page->objects); o; o = GRNextObject(o, 1))
                GRQuery141(o);
    // Must wait until the last text block is written, since the blocks name their sets by number
    // until then.
    if (flags & (PRS_WRITE_PAGES | PRS_WRITE_MASTERS))
        TEEndAttrSetWrite(doc->textEnv);
    ViewSetProp(doc->view, kViewPropSaving, 1);
    PrsSetFileColorMap(doc, nullptr);
    PrsSetColorMap(doc, nullptr);
    PrsNotifyOwner(doc, 4, 0, 0);
    // Only a complete stream is flushed, and a failing flush becomes the result.
    if (noError())
        err = IOFlush(s);
    return err;
}

int PrsWriteDocument(PrsDoc* doc, DocFile* file) {
    IOStream* s = file ? file->stream : nullptr;
    if (!s)
        return IO_ERR_USAGE;
    // Set before the header, because PrsWriteHeader and later steps ask the stream for its
    // version.
    IOSetVersion(s, IO_VERSION_10_4);
    if (int rc = PrsWriteHeader(s, DocGetHeaderFlag(file)))
        return rc;
    PrsSummary summary{};
    // The same flags go to the summary and to the write, so both leave out the same things.
    PrsBuildSummary(doc, &summary, PRS_WRITE_DOCUMENT);
    return PrsWritePresentation(doc, s, &summary, PRS_WRITE_DOCUMENT, -1);
}

namespace {
PrsSavedProc g_savedNotify = nullptr;
} // namespace

void PrsSetSavedNotify(PrsSavedProc proc) {
    g_savedNotify = proc;
}

// Saves through a new container: prepare the temporary name, create, write, flush, close, rename,
// then report. Each step runs only if rc is still 0, except closing, freeing and showing errors.
// Returns 0 on success.
int PrsSaveToFile(PrsDoc* doc, const char* path, int mode, LONG_PTR value) {
    UIBeginWait(0);
    // Pairs UIEndWait with the UIBeginWait above; every return must go through it or the wait
    // state would stay on.
    auto finish = [](int rc) {
        UIEndWait(0);
        return rc;
    };
    DocFile* file = nullptr;
    char target[256] = "";
    // With a path the new file is written beside the target and renamed
    // over it at the end, so the old file stays whole until the new one is.
    FileReplace replace;
    if (path) {
        int isDir = 0;
        if (PathCheck(path, &isDir) == 0 && isDir) {
            // The posted code names the problem, but the caller gets a plain 1.
            ErrPostStr(0, PRS_ERR_SAVE_TARGET_IS_DIR, path);
            return finish(1);
        }
        if (PathFullName(path, target) != 0)
            return finish(1);
        if (int rc = replace.begin(target)) {
            ErrShowLast();
            ErrClearQueue();
            return finish(rc);
        }
    }
    if (DocNew(mode == 2, &file) != 0 || !file)
        return finish(1);
    int rc = 0;
    if (path) {
        // The first page's objects are given the final path, not the temporary one that DocSaveAs
        // gets next.
        if (PrsPage* page = PrsPageNthPage(doc->lists[0], 1))
            GRBroadcast150(page->objects, target);
        rc = DocSaveAs(file, replace.temporary(), mode == 2);
    }
    if (rc == 0)
        rc = DocBeginSave(file, FALSE);
    if (rc == 0 && value && mode == 1)
        AppDocSavedHook(file);
    if (rc == 0) {
        rc = PrsWriteDocument(doc, file);
        DocCommitStorage(file);
    }
    if (path) {
        // The data goes to the disk before the file takes the target's name;
        // a flush that fails (the data never got there) fails the save like
        // a short write.
        IOStream* stream = DocGetStream(file);
        if (rc == 0 && stream && (IOFlush(stream) != 0 || IOBackFlush(stream) != 0)) {
            ErrPost(ERR_STOP, IO_ERR_SHORT_WRITE);
            rc = IO_ERR_SHORT_WRITE;
        }
        // The file is closed even after an error, but its code counts only if nothing failed
        // before. The rename comes afterwards, when the file is complete and no longer open.
        int closed = DocClose(file);
        if (rc == 0)
            rc = closed;
        if (rc == 0)
            rc = replace.commit();
        // Told only now: the file took its name at the commit, so the
        // desktop never learns the temporary one.
        if (rc == 0 && g_savedNotify) {
            const char* old = doc->doc ? DocGetPath(doc->doc) : nullptr;
            // The second argument is 1 when the document had no path or had another one. Case is
            // ignored, so saving Talk.prs over talk.prs counts as the same name.
            g_savedNotify(target, !old || strcasecmp(old, target) != 0);
        }
        // A failure that no step put into words still reaches the user.
        if (rc != 0 && !ErrPeekQueue(0, nullptr, nullptr))
            ErrPost(ERR_STOP, WORD(rc));
    }
    ErrShowLast();
    if (path)
        DocFree(file);
    ErrClearQueue();
    return finish(rc);
}
