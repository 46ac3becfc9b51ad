// The presentation reader: the loop over the presentation-level records of
// a file and the recovery around it.
//
// PrsLoad arms the stream's error jump once for the whole read; a damaged
// record anywhere above page level unwinds to it. Whatever way reading
// ends badly (a jump, a handler's code, a missing end record), PrsLoad
// frees the pages read so far and leaves lists 0 and 1 with one empty page
// each, and the colour maps of the read are cleared, so nothing of a
// damaged file stays behind. Damage inside a page is caught by the page
// reader itself (9438) and costs only that page.
#include "presentation/presentation_reader.h"
#include "presentation/picture_bullets.h"
#include "presentation/style_links.h"

#include "presentation/colour_library.h"
#include "presentation/continuation_groups.h"
#include "presentation/name_table.h"
#include "presentation/page_layout.h"
#include "presentation/page_reader.h"
#include "presentation/pages.h"

#include "exchange/print_settings.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/view_props.h"
#include "shell/app_environment.h"
#include "shell/dialog_framework.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/geometry_utils.h"
#include "shell/record_stream.h"
#include "text/engine/engine_environment.h"

#include <cstdlib>
#include <cstring>

namespace {

// The hook after reading (master images, button bar, re-layout), kept with
// the presentation's other hooks.
PrsReadHooks g_readHooks{};

void replaceSpecial(PrsDoc* doc, PrsPage** slot, PrsPage* page) {
    PrsPage* old = *slot;
    *slot = page;
    if (old) {
        PrsForgetBackgroundsIn(doc, old);
        PrsPageFree(old);
    }
}

// Record 121: the attached-module block, handed to the module hook.
void readAttachBlock(PrsDoc* doc, IOStream* s) {
    DWORD length = 0;
    IOGetRecLen(s, &length);
    DWORD size = 0;
    IOGetSize(s, &size);
    DWORD here = IOTell(s);
    if (length > size || here > size || length > size - here) {
        // Longer than the file: the skip reports the damage.
        IOSkipRec(s);
        return;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length ? length : 1);
    if (!block) {
        IOSkipRec(s);
        ErrPost(0, PRS_ERR_MEMORY);
        return;
    }
    // The block goes whether the read completes or jumps.
    struct Guard {
        HGLOBAL block;
        void* data;
        ~Guard() {
            if (data)
                GlobalUnlock(block);
            GlobalFree(block);
        }
    } guard{block, GlobalLock(block)};
    if (!guard.data) {
        IOSkipRec(s);
        ErrPost(0, PRS_ERR_MEMORY);
        return;
    }
    IOReadLarge(s, length, guard.data);
    AppAttachLoadBlock(doc, block);
}

// A special page record: read without a list.
PrsPage* readSpecial(PrsDoc* doc, IOStream* s, DWORD flags, int* result) {
    PrsPage* page = nullptr;
    *result = PrsReadPage(doc, PRS_LIST_NONE, s, flags, &page);
    if (!page)
        ErrShowLast();
    return page;
}

void applySummaryGeometry(PrsDoc* doc, const PrsSummary* summary, DWORD version, DWORD flags) {
    if (!summary || summary->printRect[2] == 0 || !(flags & (PRS_READ_WHOLE | PRS_READ_PRINT)))
        return;
    RECT stored{summary->printRect[0], summary->printRect[1], summary->printRect[2],
                summary->printRect[3]};
    RECT r{};
    GeoRectFromStored(&r, &stored);
    doc->geometry.printRect = GRRect{r.left, r.top, r.right, r.bottom};
    stored = RECT{summary->pageRect[0], summary->pageRect[1], summary->pageRect[2],
                  summary->pageRect[3]};
    GeoRectFromStored(&r, &stored);
    GRRect page{r.left, r.top, r.right, r.bottom};
    // Page coordinates of a real file lie far inside 30 bits; anything else
    // is damage, and the geometry the presentation has stays.
    auto sane = [](const GRRect& g) {
        for (int32_t v : {g.left, g.top, g.right, g.bottom})
            if (v < -0x3FFFFFFF || v > 0x3FFFFFFF)
                return false;
        return true;
    };
    if (!sane(page) || !sane(doc->geometry.printRect)) {
        doc->geometry.printRect = doc->geometry.savedPrintRect;
        return;
    }
    doc->geometry.print.pageRect = page;
    PrsLayoutEnv env = PrsLayoutEnvFor(doc);
    DWORD major = version >> 16;
    DWORD minor = version & 0xFFFF;
    if ((major == 10 && minor >= 2) || major > 10) {
        PrsFitToDeviceGeometry(&doc->geometry, &env);
    } else if (version == IO_VERSION_8_0) {
        RECT16 m16{summary->marginRect[0], summary->marginRect[1], summary->marginRect[2],
                   summary->marginRect[3]};
        RECT m{};
        GeoRect16To32(&m, &m16);
        doc->geometry.marginRect = GRRect{m.left, m.top, m.right, m.bottom};
        PrsLayout80Geometry(&doc->geometry, &env);
    } else {
        PrsLayoutMarginsGeometry(&doc->geometry, &env);
    }
    if (g_readHooks.geometryChanged)
        g_readHooks.geometryChanged(doc);
}

// Tells an object which page it sits on, for the link service's update.
GRParam linkNotify(GRParam, PrsPage* page, GRObject* object, void*) {
    GRLinkNotify(0, object, PrsPageIndex(page));
    return 0;
}

WORD le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

} // namespace

int PrsReadAttrSetRec(PrsDoc* doc, IOStream* s, WORD count) {
    WORD length = 0;
    BYTE* data = nullptr;
    IOReadRec(s, &length, &data);
    // A set the count record did not announce is the file's damage.
    if (length < 2 || le16(data) >= count) {
        ErrPost(0, PRS_ERR_DAMAGED);
        return PRS_ERR_DAMAGED;
    }
    if (!TESetAttrSetTextMb(doc->textEnv, le16(data), DWORD(length - 2),
                            reinterpret_cast<const char*>(data + 2))) {
        ErrPost(0, PRS_ERR_MEMORY);
        return PRS_ERR_MEMORY;
    }
    return 0;
}

void PrsSetReadHooks(const PrsReadHooks* hooks) {
    g_readHooks = hooks ? *hooks : PrsReadHooks{};
}

int PrsReadFlagSet() {
    const char* value = std::getenv("PGTREADFLAG");
    return value && *value ? 1 : 0;
}

DWORD PrsReaderFlagsFor(DWORD version, int flag) {
    DWORD flags = 0xF;
    if (version == IO_VERSION_8_0)
        flags = 0x10F;
    else if ((version >> 16) >= 10)
        flags |= 0x1060;
    if (flag)
        flags |= PRS_READ_SIDE_LIST;
    return flags;
}

namespace {

// Text objects name the file's shared attribute sets by number while the
// read is open; a read that unwinds closes it too.
struct AttrSetRead {
    TEEnv* env;
    bool begun = false;
    WORD count = 0;
    void end() {
        if (begun)
            TEEndAttrSetRead(env);
        begun = false;
    }
    ~AttrSetRead() { end(); }
};

// One read of a stream: what its records are read into, and how.
struct StreamRead {
    PrsDoc* doc;
    IOStream* s;
    DWORD version;
    DWORD flags;
    PrsSummary* summary;
    PrsReaderProc reader;
    PrsReaderCtx context;
    int keepFirst16;
    bool pageFlags; // any of the page kinds is read
    AttrSetRead attrSets;
};

// Reads the palette record further on and comes back to the record at the
// stream's position.
void readPaletteAhead(PrsDoc* doc, IOStream* s) {
    const DWORD back = IOGetRecPos(s);
    WORD type = 0;
    for (;;) {
        IOSkipRec(s);
        IOGetRecType(s, &type);
        if (type == PRS_REC_END || type == IO_TYPE_NONE)
            break;
        if (type == CLR_REC_PALETTE) {
            ClrReadEntry(doc->colours, s, 0, 0);
            break;
        }
    }
    IOGotoRec(s, back);
}

int readAttrSetCount(StreamRead& r) {
    // An 8.0 file may store its palette after the attribute sets, whose
    // colours the palette's map translates.
    if (r.version == IO_VERSION_8_0 && (r.flags & PRS_READ_COLOURS) && !r.doc->fileColorMap &&
        !r.doc->colorMap)
        readPaletteAhead(r.doc, r.s);
    WORD length = 0;
    BYTE* data = nullptr;
    IOReadRec(r.s, &length, &data);
    if (!r.pageFlags)
        return 0;
    if (length < 2) {
        ErrPost(0, PRS_ERR_DAMAGED);
        return PRS_ERR_DAMAGED;
    }
    if (!TEBeginAttrSetRead(r.doc->textEnv, le16(data))) {
        // A second count record finds reading open: the text engine
        // refuses it like a failed allocation.
        ErrPost(0, PRS_ERR_MEMORY);
        return PRS_ERR_MEMORY;
    }
    r.attrSets.count = le16(data);
    r.attrSets.begun = true;
    return 0;
}

// The style and bullet pages replace theirs when pages are read; when only
// masters or styles are merged, merging is their own modules'.
void readPageOfPages(StreamRead& r, PrsPage** slot, int& result, bool& consumed) {
    if (!r.pageFlags) {
        consumed = false;
        return;
    }
    if (PrsPage* page = readSpecial(r.doc, r.s, r.flags, &result)) {
        if (r.flags & PRS_READ_PAGES)
            replaceSpecial(r.doc, slot, page);
        else
            PrsPageFree(page);
    }
}

// The special pages: each record is a page read without a list, kept in
// its place of the presentation when the flags ask for it.
int readSpecialPageRecord(StreamRead& r, WORD type, bool& consumed) {
    PrsDoc* doc = r.doc;
    const DWORD flags = r.flags;
    int result = 0;
    switch (type) {
    case PRS_REC_DEFAULTS_PAGE:
        if (flags & PRS_READ_WHOLE) {
            if (PrsPage* page = readSpecial(doc, r.s, flags, &result)) {
                replaceSpecial(doc, &doc->defaultsPage, page);
                PrsPageSetFlags(page, PRS_PAGE_SAVED, 1);
            }
        } else {
            ErrShowLast();
            consumed = false;
        }
        break;
    case PRS_REC_BACKGROUND_PAGE:
        if (flags & (PRS_READ_WHOLE | PRS_READ_MASTERS)) {
            if (PrsPage* page = readSpecial(doc, r.s, flags, &result)) {
                if (flags & PRS_READ_WHOLE) {
                    replaceSpecial(doc, &doc->backgroundPage, page);
                } else {
                    // Merging: the old page stays with the caller.
                    PrsRebindBackgrounds(doc, page);
                    if (!doc->mergedBackgroundPage)
                        doc->mergedBackgroundPage = doc->backgroundPage;
                    else
                        replaceSpecial(doc, &doc->backgroundPage, nullptr);
                    doc->backgroundPage = page;
                }
            }
        } else {
            consumed = false;
        }
        break;
    case PRS_REC_STYLE_PAGE:
        if (r.pageFlags && !(flags & PRS_READ_PAGES) && (flags & PRS_READ_MASTERS)) {
            // Masters read into a presentation: the file's styles merge in.
            if (PrsPage* page = readSpecial(doc, r.s, flags, &result))
                StyMergeRead(doc, page);
        } else {
            readPageOfPages(r, &doc->stylePage, result, consumed);
        }
        break;
    case PRS_REC_LOGO_PAGE:
        if (flags & PRS_READ_WHOLE) {
            if (PrsPage* page = readSpecial(doc, r.s, flags, &result))
                replaceSpecial(doc, &doc->logoPage, page);
        } else {
            consumed = false;
        }
        break;
    case PRS_REC_BULLET_PAGE:
        if (r.pageFlags && (flags & PRS_READ_PAGES)) {
            // Adopted, or merged behind the bullets the presentation has.
            if (PrsPage* page = readSpecial(doc, r.s, flags, &result))
                PicBulletMerge(doc, page);
        } else {
            readPageOfPages(r, &doc->bulletPage, result, consumed);
        }
        break;
    default:
        consumed = false;
        break;
    }
    return result;
}

// One record of the stream by its type. `consumed` goes false for a record
// left for the loop to skip, `done` true for the record that ends the
// stream.
int readRecord(StreamRead& r, WORD type, bool& consumed, bool& done) {
    PrsDoc* doc = r.doc;
    IOStream* s = r.s;
    const DWORD flags = r.flags;
    switch (type) {
    case PRS_REC_END:
    case IO_TYPE_NONE:
        done = true;
        consumed = false;
        return 0;
    case PRS_REC_SUMMARY:
        if (r.summary)
            FDlgReadHeaderRec(nullptr, r.summary, s, r.version);
        else
            consumed = false;
        return 0;
    case PRS_REC_PAGE:
    case PRS_REC_MASTER:
    case PRS_REC_BASE_MASTER:
        return PrsReadPageRun(doc, s, flags);
    case CLR_REC_PALETTE:
        if ((flags & PRS_READ_COLOURS) && !doc->fileColorMap && !doc->colorMap)
            consumed = ClrReadEntry(doc->colours, s, 0, r.keepFirst16) != 0;
        else
            consumed = false;
        return 0;
    case CLR_REC_SCHEME:
    case CLR_REC_GRAY_SCHEME:
        consumed = (flags & PRS_READ_COLOURS) && ClrReadEntry(doc->colours, s, 0, 0) != 0;
        return 0;
    case PRN_REC_SETTINGS:
        if (flags & (PRS_READ_WHOLE | PRS_READ_PRINT)) {
            if (PrsDevice* device =
                    PrnReadSettings(&doc->geometry.print, s, (flags & PRS_READ_WHOLE) ? 0 : 1))
                doc->device = device;
        } else {
            consumed = false;
        }
        return 0;
    case PRN_REC_SAVED_MARGINS:
        if (flags & PRS_READ_WHOLE) {
            if (PrsDevice* device = PrnReadSettings(&doc->geometry.print, s, 0))
                doc->device = device;
        } else {
            consumed = false;
        }
        return 0;
    case PRS_REC_ATTR_SET_COUNT:
        return readAttrSetCount(r);
    case PRS_REC_ATTR_SET:
        if (r.pageFlags)
            return PrsReadAttrSetRec(doc, s, r.attrSets.begun ? r.attrSets.count : 0);
        consumed = false;
        return 0;
    case PRS_REC_OPTIONS:
        if (r.summary) {
            DWORD length = 0;
            IOGetRecLen(s, &length);
            BYTE options[PRS_OPTIONS_SIZE] = {};
            IOReadData(s, WORD(length < sizeof options ? length : sizeof options), options);
            std::memcpy(r.summary->options, options, sizeof options);
        } else {
            consumed = false;
        }
        return 0;
    case PRS_REC_DEFAULTS_PAGE:
    case PRS_REC_BACKGROUND_PAGE:
    case PRS_REC_STYLE_PAGE:
    case PRS_REC_LOGO_PAGE:
    case PRS_REC_BULLET_PAGE:
        return readSpecialPageRecord(r, type, consumed);
    case PRS_REC_NAME:
        return PrsNameTableRead(doc->names, s);
    case DOC_REC_EMBED_INFO:
        if (doc->doc)
            return DocReadEmbedInfo(doc->doc, s);
        consumed = false;
        return 0;
    case PRS_REC_ATTACH:
        readAttachBlock(doc, s);
        return 0;
    case 0:
    case PRS_REC_PAGE_END: // behind a special page
    case PRS_REC_START:
    case PRS_REC_VERSION_EXTRA:
    case PRS_REC_MASTER_PREVIEW:
        consumed = false;
        return 0;
    default:
        if (r.reader) {
            DWORD handled = 0;
            int result = r.reader(&r.context, type, &handled);
            consumed = handled != 0;
            return result;
        }
        consumed = false;
        return 0;
    }
}

// After the last record: reading ends, the continuation groups are
// resolved and the colour maps dropped, a stream without its end record
// counts as damaged, and the pages, geometry and links are settled.
int finishStreamRead(StreamRead& r, int result, WORD last) {
    PrsDoc* doc = r.doc;
    IOEndRead(r.s);
    if (PrsReadFlagSet())
        result = 0;
    r.attrSets.end();
    if (result == 0)
        result = ContResolveRead(doc);
    PrsSetFileColorMap(doc, nullptr);
    PrsSetColorMap(doc, nullptr);
    if (last != PRS_REC_END && result == 0) {
        ErrPost(0, PRS_ERR_DAMAGED);
        if (!PrsReadFlagSet())
            result = PRS_ERR_DAMAGED;
    }
    if (!(r.flags & PRS_READ_SIDE_LIST))
        PrsEnsurePages(doc);
    applySummaryGeometry(doc, r.summary, r.version, r.flags);
    if (AppLinkGetUpdateList() && (r.flags & PRS_READ_WHOLE)) {
        PrsForEachObject(doc, 0, linkNotify, nullptr);
        UIBeginModal();
        AppLinkRunUpdate(AppMainWindow());
        UIEndModal();
    }
    return result;
}

} // namespace

int PrsReadStream(PrsDoc* doc, IOStream* s, const char* callerData, DWORD version, DWORD flags,
                  PrsSummary* summary, PrsReaderProc reader, void* userData, int keepFirst16) {
    if (!doc || !s)
        return IO_ERR_USAGE;
    if (doc->view && callerData)
        ViewSetProp(doc->view, VIEW_PROP_NAME, GRParam(callerData));
    IOSetVersion(s, version);
    IOSetReadFlags(s, flags);
    IOBeginRead(s);
    StreamRead read{doc,
                    s,
                    version,
                    flags,
                    summary,
                    reader,
                    PrsReaderCtx{doc, s, callerData, version, flags, userData},
                    keepFirst16,
                    (flags & PRS_READ_PAGE_MASK) != 0,
                    AttrSetRead{doc->textEnv}};

    int result = 0;
    WORD last = 0;
    bool done = false;
    while (!done && result == 0) {
        WORD type = 0;
        IOGetRecType(s, &type);
        last = type;
        const DWORD at = IOGetRecPos(s);
        bool consumed = true;
        result = readRecord(read, type, consumed, done);
        // A handler that left its record where it was (a record it could
        // not use) must not make the loop read it again.
        if (!done && result == 0 && (!consumed || IOGetRecPos(s) == at))
            IOSkipRec(s);
        if (MMIsOnFumes()) {
            ErrPost(0, PRS_ERR_MEMORY);
            result = PRS_ERR_MEMORY;
        }
    }
    return finishStreamRead(read, result, last);
}

void PrsAfterRead(PrsDoc* doc, IOStream* s) {
    PicBulletEndRead(doc);
    PrsResolveAllMasters(doc);
    if (s && IOGetVersion(s) < IO_VERSION_10)
        PrsConvertOldMasters(doc, IOGetVersion(s));
    if (g_readHooks.afterRead)
        g_readHooks.afterRead(doc);
}

void PrsFixDefaultsPage(PrsDoc* doc) {
    if (doc && PrsPageTestFlags(doc->defaultsPage, PRS_PAGE_SAVED) && g_readHooks.fixDefaults)
        g_readHooks.fixDefaults(doc);
}

int PrsFinishRead(PrsDoc* doc, const PrsSummary* summary, int takeSummary, int keepSettings) {
    if (!PrsEnsurePages(doc))
        return 0;
    if (takeSummary && summary) {
        std::memcpy(doc->summaryPath, summary->pathText, sizeof doc->summaryPath);
        doc->summaryPath[sizeof doc->summaryPath - 1] = '\0';
        if (!keepSettings) {
            PrsSetSetting(doc, PRS_SET_BACK_COLOUR1, PRS_DEFAULT_BACK_COLOUR);
            PrsSetSetting(doc, PRS_SET_BACK_COLOUR2, PRS_DEFAULT_BACK_COLOUR);
            PrsSetSetting(doc, PRS_SET_BACK_FILL, summary->setting3);
        }
        PrsRebuildMasterImages(doc);
    }
    return 1;
}

int PrsLoad(PrsDoc* doc, IOStream* s, const char* callerData, PrsSummary* summary, int flag,
            PrsReaderProc reader, void* userData) {
    if (!doc || !s)
        return IO_ERR_USAGE;
    DWORD version = IOGetVersion(s);
    if (MMOnFumes()) {
        ErrPost(0, PRS_ERR_MEMORY);
        return PRS_ERR_MEMORY;
    }
    bool busy = false;
    bool wasArmed = IOIsErrJumpArmed(s);
    IOSetErrJump(s);
    int result = 0;
    try {
        UIBeginWait(0);
        busy = true;
        if (summary)
            std::memset(summary, 0, sizeof *summary);
        DWORD flags = PrsReaderFlagsFor(version, flag);
        PrsClearPageLists(doc);
        result = PrsReadStream(doc, s, callerData, version, flags, summary, reader, userData, 0);
        if (result == 0) {
            PrsAfterRead(doc, s);
            PrsFixDefaultsPage(doc);
            if (!PrsFinishRead(doc, summary, summary && summary->writtenWord != 0, 0))
                result = PRS_ERR_MEMORY;
        }
    } catch (const IOErrJump& jump) {
        if (jump.stream != s) {
            if (!wasArmed)
                IOClearErrJump(s);
            throw;
        }
        // The stream's own message gives way to the reader's.
        ErrClearQueue();
        ErrPost(0, PRS_ERR_DAMAGED);
        result = PRS_ERR_DAMAGED;
        if (PrsReadFlagSet()) {
            // Kept as far as it was read, for looking into damaged files.
            IOClearErrJump(s);
            PrsSetFileColorMap(doc, nullptr);
            PrsSetColorMap(doc, nullptr);
            PrsAfterRead(doc, s);
            result = PrsFinishRead(doc, summary, 0, 0) ? 0 : PRS_ERR_MEMORY;
        }
    }
    if (!wasArmed)
        IOClearErrJump(s);
    if (result != 0) {
        // Nothing of a failed read stays: the colour maps of the read and
        // the pages read so far go, and the lists get their empty pages.
        PrsSetFileColorMap(doc, nullptr);
        PrsSetColorMap(doc, nullptr);
        PrsClearPageLists(doc);
        if (!PrsFinishRead(doc, summary, 0, 0))
            result = PRS_ERR_MEMORY;
    }
    PicBulletEndRead(doc);
    if (g_readHooks.relayout)
        g_readHooks.relayout(doc);
    if (busy)
        UIEndWait(0);
    return result;
}

int PrsInsertFromFile(PrsDoc* doc, const char* path, const char* callerData,
                      PrsReaderProc reader, void* userData) {
    if (!doc || !path)
        return IO_ERR_USAGE;
    DocFile* file = nullptr;
    if (int rc = DocOpen(path, TRUE, &file); rc != 0 || !file)
        return rc ? rc : PRS_ERR_DAMAGED;
    IOStream* s = DocGetStream(file);
    if (!s) {
        DocFree(file);
        return PRS_ERR_DAMAGED;
    }
    DWORD version = IOGetVersion(s);
    DWORD colourSize = 0;
    void* colours = ClrMakeCopy(doc->colours, &colourSize);
    const GRRect pageRect = doc->geometry.print.pageRect;
    const GRRect printRect = doc->geometry.printRect;
    const GRRect marginRect = doc->geometry.marginRect;
    const WORD masters = PrsPageCount(doc->lists[PRS_LIST_MASTERS]);
    PrsSummary summary{};
    doc->mergedBackgroundPage = nullptr;

    bool wasArmed = IOIsErrJumpArmed(s);
    IOSetErrJump(s);
    int result = 0;
    UIBeginWait(0);
    try {
        result = PrsReadStream(doc, s, callerData ? callerData : path, version, 0x8A, &summary,
                               reader, userData, 1);
    } catch (const IOErrJump& jump) {
        if (jump.stream != s) {
            if (!wasArmed)
                IOClearErrJump(s);
            UIEndWait(0);
            throw;
        }
        ErrClearQueue();
        ErrPost(0, PRS_ERR_DAMAGED);
        result = PRS_ERR_DAMAGED;
    }
    if (!wasArmed)
        IOClearErrJump(s);
    PrsSetFileColorMap(doc, nullptr);
    PrsSetColorMap(doc, nullptr);

    if (result == 0) {
        PrsPage* merged = doc->mergedBackgroundPage;
        doc->mergedBackgroundPage = nullptr;
        PrsForgetBackgroundsIn(doc, merged);
        PrsPageFree(merged);
        PrsFitPagesToDevice(doc);
        PrsAfterRead(doc, s);
        for (int n : {PRS_LIST_PAGES, PRS_LIST_SIDE})
            for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[n], i); ++i)
                PrsPageSetMaster(p, p->master);
        PrsFixDefaultsPage(doc);
        if (!PrsFinishRead(doc, &summary, summary.writtenWord != 0, 1))
            result = PRS_ERR_MEMORY;
    } else {
        // What the other file added goes; the presentation is as it was.
        if (PrsPage* merged = doc->mergedBackgroundPage) {
            replaceSpecial(doc, &doc->backgroundPage, merged);
            doc->mergedBackgroundPage = nullptr;
        }
        PrsPageList* list = doc->lists[PRS_LIST_MASTERS];
        while (PrsPageCount(list) > masters) {
            PrsPage* extra = PrsPageNthPage(list, PrsPageCount(list));
            for (PrsPageList* head : doc->lists)
                for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
                    if (p->master == extra)
                        p->master = nullptr;
            PrsPageListDelete(list, PrsPageCount(list));
        }
        if (colours)
            ClrLoadCopy(doc->colours, colourSize, colours);
        PrsAfterRead(doc, s);
        doc->geometry.print.pageRect = pageRect;
        doc->geometry.printRect = printRect;
        doc->geometry.marginRect = marginRect;
        PrsFitPagesToDevice(doc);
    }
    if (colours)
        MMHeapFree(colours);
    if (g_readHooks.relayout)
        g_readHooks.relayout(doc);
    UIEndWait(0);
    DocFree(file);
    return result;
}
