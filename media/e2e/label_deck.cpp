// Writes a presentation of two pages for the end-to-end test of media
// labels: page 1 holds a movie object in its middle (the movie stored in
// the presentation), page 2 nothing.
//
//   media_label_deck <output file> <movie file> <resource library>
#include "exchange/printer_state.h"
#include "media/media_item.h"
#include "media/media_object.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <cstdio>

namespace {

// Takes the place of the message boxes, so that an unattended run does not wait for a click; the 1
// is the box's answer.
int report(const char* text) {
    std::fprintf(stderr, "media_label_deck: %s\n", text ? text : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: media_label_deck <output file> <movie file> <resource library>\n");
        return 2;
    }
    if (MMInit(nullptr) != 0)
        return 1;
    if (HMODULE resources = LoadLibraryA(argv[3]))
        ErrSetModules(resources, nullptr);
    DbgSetBoxProc([](HWND, const char* text, const char*, UINT) { return report(text); });
    ErrSetBoxProc([](HWND, const char* text, const char*, UINT, DWORD) { return report(text); });
    GRInitClasses();
    PrnInitLibrary();
    PrsInitLibrary();
    PrsDoc* doc = PrsCreate(nullptr, nullptr);
    // A new document already has its first page, so only the second is made here. The null checks
    // on doc let the one test below catch a failure of the document, either page or the movie.
    PrsPage* first = doc ? PrsPageNthPage(doc->lists[0], 1) : nullptr;
    PrsPage* second = doc ? PrsNewPage(doc, "Without media") : nullptr;
    MediaItem* movie = MediaNewVisualItem(argv[2], MEDIA_TYPE_MOVIE);
    if (!first || !second || !movie) {
        std::fprintf(stderr, "media_label_deck: the presentation could not be made\n");
        return 1;
    }
    PrsAppendPage(doc, 0, second);
    PrsPageRename(first, "A movie");
    MediaItemSetProp(movie, MEDIA_PROP_EMBEDDED, 1);
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    const GRRect page = setup.print.pageRect; // grows upward
    // Multiplying before dividing keeps the rounding below one unit. For a page from 0,0 that is
    // 1000 wide and 700 high, the rectangle runs from 300 to 700 across and from 210 up to 490,
    // its top being the larger value.
    const int32_t w = page.right - page.left, h = page.top - page.bottom;
    // From 30 % to 70 % of the page both ways.
    GRRect r{page.left + w * 3 / 10, page.bottom + h * 7 / 10, page.left + w * 7 / 10,
             page.bottom + h * 3 / 10};
    GRObject* object = GRCreateObject(first->objects, GR_CLASS_MEDIA,
                                      reinterpret_cast<GRParam>(movie), reinterpret_cast<GRParam>(&r));
    if (!object) {
        std::fprintf(stderr, "media_label_deck: the movie object could not be made\n");
        return 1;
    }
    // An index of 0 means that the object is not in the page's list yet; inserting it only then
    // keeps it from being entered twice.
    if (GRObjectIndex(object) == 0)
        GRInsertObject(first->objects, object);
    int rc = PrsSaveToFile(doc, argv[1], 0, 0);
    // The document is released before the result is looked at, so a failed save frees it too.
    PrsDestroy(doc);
    if (rc != 0) {
        std::fprintf(stderr, "media_label_deck: writing %s failed with %d\n", argv[1], rc);
        return 1;
    }
    return 0;
}
