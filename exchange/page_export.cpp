// Export of pages as metafiles, bitmaps, files and native data.
#include "exchange/page_export.h"

#include "exchange/clip_page.h"

#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_props.h"
#include "presentation/colour_library.h"
#include "presentation/master_images.h"
#include "presentation/name_table.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/app_environment.h"
#include "shell/coord_transform.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"
#include "shell/registry_paths.h"
#include "shell/sort_list_atoms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// When set, a whole-page metafile declares its true size instead of a reduced one; a single object
// does so regardless.
constexpr PrefId kPrefFullSizePictures = 96;
constexpr WORD kViewGradientMode = 56;
constexpr WORD kViewExportFlag = 61;

// The rectangle being recorded, kept for code that draws during the recording. Despite its type,
// fit holds an origin and extents: right is the width and bottom the signed height, negative when
// y grows upwards.
struct RecordingState {
    bool on = false;
    GRRect fit{0, 0, 0, 0};
};
// One state for the whole process. ClipRecordPage turns it on and off, so recordings must not
// nest: the inner one would turn it off under the outer.
RecordingState g_recording;

PrsDoc* docOf(PrsPage* page) {
    return page ? page->doc : nullptr;
}

GRRect normalised(const GRRect& r) {
    return GRPictUprightRect(r);
}

// Grows into to cover r, with top as the larger y. The first rectangle replaces into outright;
// otherwise the zero start value would pull the origin into the result. Uniting {100, 500, 300,
// 200} with {50, 700, 200, 400} gives {50, 700, 300, 200}.
void unite(GRRect& into, const GRRect& r, bool& any) {
    GRRect n = normalised(r);
    if (!any) {
        into = n;
        any = true;
        return;
    }
    into.left = std::min(into.left, n.left);
    into.right = std::max(into.right, n.right);
    into.top = std::max(into.top, n.top);
    into.bottom = std::min(into.bottom, n.bottom);
}

// The rectangle's size in 0.01 mm through the presentation's transform.
SIZE himetricSize(PrsDoc* doc, const GRRect& r) {
    // Converted as a vector, so only the scale matters and not where the rectangle lies.
    POINT v{r.right - r.left, r.top - r.bottom};
    if (doc && doc->transform)
        XfVecSrcToDst(doc->transform, &v);
    // The transform yields tenths of a millimetre, hence the factor: an inch goes from 254 to
    // 2540. The signs are dropped because the transform may flip an axis.
    return SIZE{std::abs(v.x) * 10, std::abs(v.y) * 10};
}

// The context is created, not borrowed, so the caller ends it with DeleteDC.
HDC screenDC() {
    return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
}

std::string tempDirectory() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    // GetTempPathA returns 0 on failure and the needed size when the buffer is too small; both
    // fall back to /tmp/. The slash is then ensured, since callers append a file name directly.
    std::string dir = n && n < sizeof buffer ? std::string(buffer, n) : std::string("/tmp/");
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// A new, exclusively created empty file in the temporary directory.
std::string exclusiveTempFile() {
    std::string pattern = tempDirectory() + "PGTXXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable, terminated copy of
    // the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return {};
    // Only the descriptor is closed. The empty file stays and reserves the name, so the caller has
    // to remove it. An empty string means that no file was made.
    close(fd);
    return std::string(name.data());
}

// The page's objects before the master image (the page's background).
template <typename F> void forEachPageObject(PrsPage* page, F each) {
    if (!page || !page->objects)
        return;
    // The next pointer is read after the callback returns, so a callback must not free or unlink
    // its object.
    for (GRObject* o = page->objects->head; o; o = o->next)
        if (o != page->masterImage)
            each(o);
}

// Writes head and then bits, at most 512 bytes at a time: 1300 bytes go out as 512, 512 and 276.
// Returns 0 or the first error.
int writeInPieces(const char* path, const std::vector<BYTE>& head, const BYTE* bits,
                  DWORD size) {
    IOStream* s = nullptr;
    if (int err = IOOpen(path, IO_READWRITE | IO_EMPTY_OR_CREATE | IO_BYTE_FILE, &s))
        return err;
    int err = 0;
    // Does nothing once err is set, so a failure in the head also stops the bits. A short write
    // counts as a failure even if the stream reports none.
    auto put = [&](const BYTE* p, DWORD n) {
        for (DWORD at = 0; at < n && !err; at += 512) {
            WORD piece = WORD(std::min<DWORD>(512, n - at));
            WORD wrote = 0;
            err = IOWriteBytes(s, p + at, piece, &wrote);
            if (!err && wrote != piece)
                err = IO_ERR_BAD_LENGTH;
        }
    };
    put(head.data(), DWORD(head.size()));
    put(bits, size);
    // The stream is closed after a failed write too, but its closing error is kept only when no
    // earlier one exists. Any error then deletes the file, so no partial export is left.
    int closing = IOClose(s, FALSE);
    if (!err)
        err = closing;
    if (err)
        FSDeleteFile(path);
    return err;
}

} // namespace

// Unites the bounds of the visible objects on the page's own list; the masters' objects are not
// counted. Returns 0 and leaves out untouched when nothing is visible.
int ClipVisibleBounds(PrsPage* page, GRRect* out) {
    bool any = false;
    GRRect all{0, 0, 0, 0};
    forEachPageObject(page, [&](GRObject* o) {
        if (!(o->capability & GR_CAP_VISIBLE))
            return;
        GRRect b{};
        GRObjBounds(page->objects, o, &b);
        unite(all, b, any);
    });
    if (any && out)
        *out = all;
    return any ? 1 : 0;
}

// Answers only while ClipRecordPage is drawing, and in the origin-and-extents form. Outside a
// recording it returns 0 and leaves out as it was.
int ClipGetRecordRect(GRRect* out) {
    if (!g_recording.on)
        return 0;
    if (out)
        *out = g_recording.fit;
    return 1;
}

// The key and value names come from the string table; if either is missing, the answer is 1, the
// same default the read uses. Only the low 16 bits count.
int ClipMetafileTextMode() {
    const char* key = ErrGetTableStr(2, 16);
    const char* name = ErrGetTableStr(2, 42);
    if (!key || !name || !*name)
        return 1;
    return int(PrefReadPlayerDword(key, name, 1) & 0xFFFF);
}

// Draws the page, or one object's area, into dc. The shared state it changes on the port, the view
// and the pictures is set before the drawing and put back after it, so nothing may return in
// between. Missing arguments return before any change.
void ClipRecordPage(HDC dc, PrsPage* page, GRObject* object, const GRRect* rect, int exportMode) {
    PrsDoc* doc = docOf(page);
    if (!dc || !doc || !rect)
        return;
    GRRect r = *rect;
    // The mode comes first, because window extents are ignored in the fixed modes. Only the window
    // is set, so whoever plays the metafile chooses the final size. For {0, 7272, 10000, 0} the
    // origin is (0, 7272) and the extents are 10000 and -7272, which keeps y upwards.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, r.left, r.top, nullptr);
    SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
    g_recording.on = true;
    g_recording.fit = GRRect{r.left, r.top, r.right - r.left, r.bottom - r.top};

    HPALETTE palette = nullptr;
    if (doc->colours) {
        std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = 256;
        for (int i = 0; i < 256; ++i) {
            // The low byte is red, then green, then blue: 0x00FF8040 gives red 0x40, green 0x80
            // and blue 0xFF.
            DWORD c = doc->colours->drawn[i];
            lp->palPalEntry[i] = PALETTEENTRY{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
        }
        palette = CreatePalette(lp);
    }
    HPALETTE oldPalette = palette ? SelectPalette(dc, palette, TRUE) : nullptr;
    if (palette)
        RealizePalette(dc);

    // The address passed is that of static storage, so it stays valid for the whole drawing. It is
    // withdrawn again below.
    GRPictSetFitRect(1, &g_recording.fit);
    GRBroadcast147(page->objects, reinterpret_cast<GRParam>(&g_recording.fit));
    // Follows the chain of masters as well, so that objects inherited from them are invalidated
    // along with the page's own.
    for (PrsPage* p = page; p; p = p->master)
        if (p->objects)
            ViewInvalidate(p->objects, nullptr);

    GPPort* port = doc->port;
    // The port's user value carries the export mode during the drawing. The previous value is
    // saved because the port outlives this call.
    uint32_t savedUser = port ? GPGetUserData(port) : 0;
    if (port)
        GPSetUserData(port, uint32_t(exportMode));
    ViewContext* view = doc->view;
    int32_t savedGradient = 0;
    if (view) {
        ViewSetProp(view, kViewExportFlag, exportMode);
        // Read before it is overwritten, so that it can be restored. The export flag has no saved
        // value and simply returns to 0.
        ViewGetProp(view, kViewGradientMode, &savedGradient);
        ViewSetProp(view, kViewGradientMode, ClipMetafileTextMode() ? 6 : 5);
    }

    // The upright form puts the smaller y in bottom, so bottom goes in as the clip's top edge. The
    // clip becomes part of the recording and trims whatever reaches outside the rectangle.
    GRRect n = normalised(r);
    IntersectClipRect(dc, n.left, n.bottom, n.right, n.top);
    if (object)
        PrsPageDrawArea(page, object, dc, 0, 0);
    else
        PrsPageDraw(page, dc, 0, 0);

    if (port)
        GPSetUserData(port, savedUser);
    if (view) {
        ViewSetProp(view, kViewExportFlag, 0);
        ViewSetProp(view, kViewGradientMode, savedGradient);
    }
    // The objects, the recording state and the pictures give up the rectangle before the function
    // returns.
    GRBroadcast147(page->objects, 0);
    g_recording.on = false;
    GRPictSetFitRect(0, nullptr);
    if (palette) {
        // A palette must be out of the context before it is deleted. If no previous one was
        // returned, the stock palette takes its place.
        SelectPalette(dc, oldPalette ? oldPalette : HPALETTE(GetStockObject(DEFAULT_PALETTE)),
                      TRUE);
        DeleteObject(palette);
    }
}

// Records into memory and returns a handle the caller must delete or pass on. CloseMetaFile ends
// the context, so no separate delete is needed on either path.
HMETAFILE ClipMakeMetafile(PrsPage* page, GRObject* object, const GRRect* rect) {
    HDC dc = CreateMetaFileA(nullptr);
    if (!dc) {
        ErrPost(0, CLIP_ERR_METAFILE);
        return nullptr;
    }
    ClipRecordPage(dc, page, object, rect, 1);
    HMETAFILE mf = CloseMetaFile(dc);
    if (!mf)
        ErrPost(0, CLIP_ERR_METAFILE);
    return mf;
}

// Records an ordinary metafile and converts its bits. The rectangle must not be null, since its
// size is needed for the conversion.
HENHMETAFILE ClipMakeEnhMetafile(PrsPage* page, GRObject* object, const GRRect* rect) {
    HMETAFILE mf = ClipMakeMetafile(page, object, rect);
    if (!mf)
        return nullptr;
    // The first call only asks for the length. After the second the bits are an independent copy,
    // so the metafile can go before the conversion.
    std::vector<BYTE> bits(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, UINT(bits.size()), bits.data());
    DeleteMetaFile(mf);
    SIZE ext = himetricSize(docOf(page), *rect);
    // Only the mapping mode and the extents count for the conversion, so the handle stays null. A
    // null reference context, when there is no main window, means the display.
    METAFILEPICT mp{MM_ANISOTROPIC, ext.cx, ext.cy, nullptr};
    HWND main = AppMainWindow();
    HDC ref = main ? GetDC(main) : nullptr;
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(bits.size()), bits.data(), ref, &mp);
    if (ref)
        ReleaseDC(main, ref);
    return emf;
}

HGLOBAL ClipMakeMetafilePict(PrsPage* page, GRObject* object, const GRRect* rect, int flags) {
    PrsDoc* doc = docOf(page);
    HMETAFILE mf = ClipMakeMetafile(page, object, rect);
    if (!mf)
        return nullptr;
    SIZE ext = himetricSize(doc, *rect);
    // Unless full size is asked for, a picture wider or taller than half the page declares a
    // smaller size. With a page of 27940 by 20320, the limits are 13970 and 10160, so 16000 by
    // 8000 becomes 4000 by 2000. The division is by 10 when both the shared and the tenth flags
    // are set. The recorded drawing itself does not change.
    if (!(flags & CLIP_MF_FULLSIZE) && doc) {
        GRRect pageRect = doc->geometry.print.pageRect;
        SIZE half = himetricSize(doc, pageRect);
        half.cx /= 2;
        half.cy /= 2;
        if (ext.cx > half.cx || ext.cy > half.cy) {
            int by = (flags & CLIP_MF_SHARED) && (flags & CLIP_MF_TENTH) ? 10 : 4;
            ext.cx /= by;
            ext.cy /= by;
        }
    }
    UINT gflags = GMEM_MOVEABLE | ((flags & CLIP_MF_SHARED) ? GMEM_SHARE : 0);
    HGLOBAL block = GlobalAlloc(gflags, sizeof(METAFILEPICT));
    auto* mp = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    if (!mp) {
        if (block)
            GlobalFree(block);
        // Until the block holds the handle, the metafile belongs to this function. On success the
        // block carries it, and whoever frees the block must delete the metafile separately.
        DeleteMetaFile(mf);
        ErrPost(0, CLIP_ERR_METAFILE);
        return nullptr;
    }
    *mp = METAFILEPICT{MM_ANISOTROPIC, ext.cx, ext.cy, mf};
    GlobalUnlock(block);
    return block;
}

// Picks the rectangle and the kind of metafile. A lone picture is exported from its own data;
// anything else is recorded. The type behind the returned HANDLE depends on enhanced, so callers
// use the two typed wrappers below.
HANDLE ClipPageToMetafile(PrsPage* page, GRObject* object, int flags, int enhanced) {
    PrsDoc* doc = docOf(page);
    if (!doc)
        return nullptr;
    // ClipRecordPage uses 5 or 6 while it draws and then puts this value back.
    if (doc->view)
        ViewSetProp(doc->view, kViewGradientMode, ClipMetafileTextMode() ? 2 : 1);
    int count = 0;
    GRObject* picture = nullptr;
    // A visible page background object bounds the picture to the page.
    bool clipToPage = page->background && (page->background->capability & GR_CAP_VISIBLE);
    if (object) {
        count = 1;
        picture = GRPictIsPicture(object) ? object : nullptr;
    } else {
        // Hidden objects are counted too, so a picture beside a hidden object is not a lone one.
        // The last picture found wins, which is harmless since it is used only when the count is
        // 1.
        forEachPageObject(page, [&](GRObject* o) {
            ++count;
            if (GRPictIsPicture(o))
                picture = o;
        });
    }
    // This path skips the recording, so neither the size flags nor the page clipping apply.
    if (count == 1 && picture) {
        if (enhanced)
            return GRPictIsEnhanced(picture) ? HANDLE(GRPictEmfHandle(picture))
                                             : HANDLE(GRPictWmfToEmf(picture));
        return GRPictIsEnhanced(picture) ? HANDLE(GRPictEmfToMfPict(picture))
                                         : HANDLE(GRPictWmfToMfPict(picture));
    }
    GRRect r{};
    if (object)
        GRObjBounds(page->objects, object, &r);
    else if (!ClipVisibleBounds(page, &r))
        return nullptr;
    r = normalised(r);
    if (clipToPage) {
        GRRect p = normalised(doc->geometry.print.pageRect);
        // The intersection with the page: the larger left and bottom, the smaller top and right,
        // because y grows upwards.
        r = GRRect{std::max(r.left, p.left), std::min(r.top, p.top), std::min(r.right, p.right),
                   std::max(r.bottom, p.bottom)};
    }
    // A straight line, or a rectangle clipped away, has no width or height, and a zero extent
    // cannot be mapped. Such a side is widened to 20 units: left and right both at 500 give a
    // right edge of 520.
    if (r.right - r.left < 20)
        r.right = r.left + 20;
    if (r.top - r.bottom < 20)
        r.top = r.bottom + 20;
    if (object || PrefGetFlag(kPrefFullSizePictures))
        flags |= CLIP_MF_FULLSIZE;
    if (enhanced)
        return ClipMakeEnhMetafile(page, object, &r);
    return ClipMakeMetafilePict(page, object, &r, flags);
}

// The cast holds because enhanced is 1 here; the next wrapper passes 0 and gets a memory block
// instead.
HENHMETAFILE ClipPageToEnhMetafile(PrsPage* page, GRObject* object, int flags) {
    return static_cast<HENHMETAFILE>(ClipPageToMetafile(page, object, flags, 1));
}

HGLOBAL ClipPageToMetafilePict(PrsPage* page, GRObject* object, int flags) {
    return static_cast<HGLOBAL>(ClipPageToMetafile(page, object, flags, 0));
}

// Copies in pieces of at most 65535 bytes: 150000 bytes go as 65535, 65535 and 18930. The two
// areas must not overlap.
void ClipCopyLarge(void* target, const void* source, DWORD length) {
    auto* t = static_cast<BYTE*>(target);
    auto* s = static_cast<const BYTE*>(source);
    while (length) {
        DWORD n = std::min<DWORD>(length, 65535);
        std::memcpy(t, s, n);
        t += n;
        s += n;
        length -= n;
    }
}

// Draws the visible objects into a bitmap of at most about half the screen, keeping their
// proportions, and returns a bitmap handle or a memory block according to format. An empty page
// gives null without posting an error.
HANDLE ClipPageToDIB(PrsPage* page, UINT format) {
    GRRect bounds{};
    if (!page || !ClipVisibleBounds(page, &bounds))
        return nullptr;
    HDC screen = screenDC();
    int halfW = std::max(1, GetDeviceCaps(screen, HORZRES) / 2);
    int halfH = std::max(1, GetDeviceCaps(screen, VERTRES) / 2);
    RECT aspect{0, 0, bounds.right - bounds.left, bounds.top - bounds.bottom};
    RECT target{0, 0, halfW, halfH};
    RECT fitted{};
    GeoFitRectAspect(&aspect, &target, &fitted);
    // The lower limit of 10 keeps very flat or narrow pages drawable and the divisions below away
    // from zero.
    int w = std::max<int>(10, fitted.right - fitted.left);
    int h = std::max<int>(10, fitted.bottom - fitted.top);
    // Two pixels' worth of logical units around the bounds.
    int32_t padX = std::max<int32_t>(1, 2 * (bounds.right - bounds.left) / w);
    int32_t padY = std::max<int32_t>(1, 2 * (bounds.top - bounds.bottom) / h);
    bounds.left -= padX;
    bounds.right += padX;
    bounds.top += padY;
    bounds.bottom -= padY;
    PrsDIBHeader header{};
    // The header is filled in from the page first; the size and compression set after it replace
    // what that call put there.
    PrsPageInitDIBHeader(page, &header);
    header.header.biWidth = w;
    header.header.biHeight = h;
    header.header.biCompression = BI_RGB;
    // PrsPageToDIB allocates the bits and sets this pointer. Null afterwards means that it failed;
    // otherwise they are freed below, whatever the format.
    BYTE* bits = nullptr;
    PrsPageToDIB(page, PRS_DRAW_PAGE, &bounds, &bits, &header, nullptr, 0, 2);
    HANDLE result = nullptr;
    if (!bits) {
        ErrPost(0, CLIP_ERR_BITMAP);
    } else {
        // Each row is padded to a multiple of four bytes: 101 pixels of 24 bits are 303 bytes and
        // take 304.
        DWORD stride = ((DWORD(header.header.biBitCount) * DWORD(w) + 31) / 32) * 4;
        DWORD size = stride * DWORD(h);
        if (format == CLIP_CF_BITMAP) {
            HDC mem = CreateCompatibleDC(screen);
            // The new bitmap receives its own copy of the pixels, so the bits can be freed
            // afterwards.
            result = CreateDIBitmap(screen, &header.header, CBM_INIT, bits,
                                    reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS);
            DeleteDC(mem);
        } else if (format == CLIP_CF_DIB) {
            // One block holds the header with its colours and then the pixels, which start right
            // after the full header structure.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + sizeof header);
            BYTE* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
            if (p) {
                header.header.biSizeImage = size;
                std::memcpy(p, &header, sizeof header);
                ClipCopyLarge(p + sizeof header, bits, size);
                GlobalUnlock(block);
                result = block;
            } else {
                if (block)
                    GlobalFree(block);
                ErrPost(0, CLIP_ERR_BITMAP);
            }
        }
        MMHeapFree(bits);
    }
    DeleteDC(screen);
    return result;
}

// Renders one clipboard format on request. Metafiles get no flags, so the size reduction applies
// unless the preference or a lone picture prevents it. An unsupported format gives null.
HANDLE ClipRenderPage(PrsPage* page, UINT format) {
    switch (format) {
    case CLIP_CF_BITMAP:
    case CLIP_CF_DIB:
        return ClipPageToDIB(page, format);
    case CLIP_CF_METAFILEPICT:
        return ClipPageToMetafilePict(page, nullptr, 0);
    default:
        return nullptr;
    }
}

int ClipWriteWmfFile(PrsPage* page, const char* path) {
    PrsDoc* doc = docOf(page);
    if (!doc || !path)
        return IO_ERR_BAD_LENGTH;
    // Full size is requested so that the declared extents are not reduced for the file.
    HGLOBAL block = ClipPageToMetafilePict(page, nullptr, CLIP_MF_FULLSIZE);
    auto* mp = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    if (!mp) {
        if (block)
            GlobalFree(block);
        return CLIP_ERR_METAFILE;
    }
    // The handle is taken out before the block goes, because freeing the block does not delete the
    // metafile it names.
    HMETAFILE mf = mp->hMF;
    GlobalUnlock(block);
    GlobalFree(block);
    std::vector<BYTE> bits(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, UINT(bits.size()), bits.data());
    DeleteMetaFile(mf);
    const GRRect& r = doc->geometry.print.pageRect;
    // Eleven 16-bit words form the 22-byte placeable header that precedes the metafile bits. Words
    // not set below stay zero.
    std::vector<WORD> w(11, 0);
    w[0] = 0xCDD7;
    w[1] = 0x9AC6;
    // Lets a reader turn the box into a real size: 10000 units at 909 per inch are about 11
    // inches.
    w[3] = WORD(int16_t(r.left));
    w[4] = WORD(int16_t(r.bottom));
    w[5] = WORD(int16_t(r.right));
    w[6] = WORD(int16_t(r.top));
    w[7] = WORD(doc->geometry.unitsPerInch);
    // The last word is the exclusive or of the ten before it, so it must be computed after they
    // are all set.
    for (int i = 0; i < 10; ++i)
        w[10] ^= w[i];
    std::vector<BYTE> head(22);
    for (int i = 0; i < 11; ++i) {
        // Split by hand so the low byte comes first on every machine: 0xCDD7 is stored as D7 CD.
        head[2 * i] = BYTE(w[i]);
        head[2 * i + 1] = BYTE(w[i] >> 8);
    }
    return writeInPieces(path, head, bits.data(), DWORD(bits.size()));
}

int ClipWriteEmfFile(PrsPage* page, const char* path) {
    if (!page || !path)
        return IO_ERR_BAD_LENGTH;
    HENHMETAFILE emf = ClipPageToEnhMetafile(page, nullptr, 0);
    if (!emf)
        return CLIP_ERR_METAFILE;
    std::vector<BYTE> bits(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, UINT(bits.size()), bits.data());
    DeleteEnhMetaFile(emf);
    // The bits of an enhanced metafile already form a complete file, so there is no head.
    return writeInPieces(path, {}, bits.data(), DWORD(bits.size()));
}

// Saves the presentation to a temporary file and returns the file's bytes in a memory block the
// caller owns, or null if saving or loading fails. The file is removed in either case.
HGLOBAL ClipSaveNative(PrsDoc* doc) {
    if (!doc)
        return nullptr;
    std::string path = exclusiveTempFile();
    if (path.empty())
        return nullptr;
    // The writer renames its finished file over the reserved name.
    HGLOBAL block = nullptr;
    if (PrsSaveToFile(doc, path.c_str(), 0, 0) == 0)
        block = UtilFileToGlobal(path.c_str());
    unlink(path.c_str());
    return block;
}

PrsDoc* ClipLoadNative(HGLOBAL block) {
    auto* data = block ? static_cast<const BYTE*>(GlobalLock(block)) : nullptr;
    if (!data)
        return nullptr;
    // This can be more than was asked for when the block was allocated, so the file may end with a
    // few extra bytes.
    SIZE_T size = GlobalSize(block);
    std::string path = exclusiveTempFile();
    bool written = false;
    if (!path.empty()) {
        // TRUNCATE_EXISTING relies on the reserved file being there already. Nothing is shared
        // while it is open, so it is closed before the presentation is opened from it.
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD n = 0;
        written = f != INVALID_HANDLE_VALUE && WriteFile(f, data, DWORD(size), &n, nullptr) &&
                  n == size;
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
    }
    GlobalUnlock(block);
    PrsDoc* doc = written ? PrsOpenFile(path.c_str(), nullptr, nullptr) : nullptr;
    // An opened presentation still needs its file, so removal is left to its closing. In every
    // other case the file is removed here.
    if (doc && doc->doc)
        DocSetTemporary(doc->doc, TRUE); // deleted when the presentation closes
    else if (!path.empty())
        unlink(path.c_str());
    return doc;
}

// Makes an empty presentation that measures and colours like source, so that page contents keep
// their size and look in it. A null source leaves the defaults; null is returned when memory is
// short or creation fails.
PrsDoc* ClipMakeScratchPresentation(PrsDoc* source) {
    if (MMOnFumes())
        return nullptr;
    DocFile* file = nullptr;
    if (DocNew(FALSE, &file) != 0 || !file)
        return nullptr;
    PrsCreateBlock block{};
    block.doc = file;
    PrsCreateResult result{};
    PrsDoc* doc = PrsCreate(&block, &result);
    if (!doc)
        return nullptr;
    if (doc->transform) {
        RECT square{0, 0, 100, 100};
        // The same square on both sides makes the transform one to one.
        XfSetRects(doc->transform, &square, &square);
    }
    if (source) {
        // The contents are copied, not the pointer, so each presentation keeps its own colour
        // table.
        if (source->colours && doc->colours)
            *doc->colours = *source->colours;
        doc->geometry.print.pageRect = source->geometry.print.pageRect;
        doc->geometry.printRect = source->geometry.printRect;
        doc->geometry.marginRect = source->geometry.marginRect;
        doc->geometry.savedPrintRect = source->geometry.savedPrintRect;
        doc->geometry.pictureWidth = source->geometry.pictureWidth;
        doc->geometry.pictureHeight = source->geometry.pictureHeight;
        doc->geometry.unitsPerInch = source->geometry.unitsPerInch;
        doc->geometry.print.layoutForDisplay = source->geometry.print.layoutForDisplay;
        // The copy is made in the new presentation's heap, so it does not depend on the source's
        // heap.
        if (source->names)
            PrsCopyNameTable(&doc->names, doc->presHeap, source->names);
    }
    return doc;
}

// The codes do not follow the letters: f is 3 but g is 2, and p is 0. A letter without an entry,
// such as the brace between z and the bar, gives 12, which no entry uses.
int PrsPageTypeToOldCode(int letter) {
    static const struct {
        int letter, code;
    } kCodes[] = {{'e', 1},  {'f', 3},  {'g', 2},  {'h', 4},  {'i', 5},  {'j', 6},  {'k', 7},
                  {'l', 8},  {'m', 9},  {'n', 10}, {'o', 11}, {'p', 0},  {'q', 13}, {'r', 14},
                  {'s', 15}, {'t', 16}, {'u', 17}, {'v', 18}, {'w', 20}, {'x', 19}, {'y', 22},
                  {'z', 21}, {'|', 24}, {'}', 25}, {'~', 26}, {127, 27}};
    for (const auto& c : kCodes)
        if (c.letter == letter)
            return c.code;
    return 12;
}

// A step for a walk over objects. The second parameter carries the address of an int32_t total;
// with a null address nothing is added. The result is 1 either way.
int PrsCountLinkedStep(GRParam, GRObject* object, GRParam counter) {
    if (auto* n = reinterpret_cast<int32_t*>(counter))
        *n += int32_t(GRCountLinked(object));
    return 1;
}
