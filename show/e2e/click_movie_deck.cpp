// Writes a presentation for the end-to-end test of a movie started by a
// click: page 1 has a solid rectangle in its lower left quarter whose click
// plays a movie (embedded) in the middle of the show window; page 2 follows.
//
//   show_click_movie_deck <output file> <movie file> <resource library>
#include "show/show_settings.h"

#include "exchange/printer_state.h"
#include "media/media_item.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/classes/object_classes.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <cstdio>

namespace {

int report(HWND, const char* text) {
    std::fprintf(stderr, "show_click_movie_deck: %s\n", text ? text : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: show_click_movie_deck <output file> <movie file> <resource library>\n");
        return 2;
    }
    if (MMInit(nullptr) != 0)
        return 1;
    if (HMODULE resources = LoadLibraryA(argv[3]))
        ErrSetModules(resources, nullptr);
    DbgSetBoxProc([](HWND w, const char* text, const char*, UINT) { return report(w, text); });
    ErrSetBoxProc([](HWND w, const char* text, const char*, UINT, DWORD) { return report(w, text); });
    GRInitClasses();
    PrnInitLibrary();
    PrsInitLibrary();
    ShowSettingsRegister();
    PrsDoc* doc = PrsCreate(nullptr, nullptr);
    PrsPage* first = doc ? PrsPageNthPage(doc->lists[0], 1) : nullptr;
    PrsPage* second = doc ? PrsNewPage(doc, "After the movie") : nullptr;
    MediaItem* movie = MediaNewVisualItem(argv[2], MEDIA_TYPE_MOVIE);
    if (!first || !second || !movie) {
        std::fprintf(stderr, "show_click_movie_deck: the presentation could not be made\n");
        return 1;
    }
    PrsAppendPage(doc, 0, second);
    PrsPageRename(first, "A movie by a click");
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    const GRRect page = setup.print.pageRect; // grows upward
    const int32_t w = page.right - page.left, h = page.top - page.bottom;
    // From 5 % to 25 % of the page's width and height, from its bottom left.
    GRRect r{page.left + w / 20, page.bottom + h / 4, page.left + w / 4, page.bottom + h / 20};
    GRStyleBlock style{};
    style.flags = GR_DEFAULT_FLAG_WORD;
    constexpr WORD kRed = 17 + 5 * 36;
    style.line = {kRed, 1, 0, 0};
    style.fill = {kRed, kRed, 16};
    GRObject* target = GRShapeCreate(first->objects, &r, &style);
    if (target && GRObjectIndex(target) == 0)
        GRInsertObject(first->objects, target);
    ShowObjSettings* s = target ? ShowSettingsCreate(target) : nullptr;
    if (!s) {
        std::fprintf(stderr, "show_click_movie_deck: the rectangle could not be made\n");
        return 1;
    }
    s->clickAction = SHOW_CLICK_MOVIE;
    s->mediaPlacement = 6; // the middle of the show window
    MediaItemSetProp(movie, MEDIA_PROP_EMBEDDED, 1);
    ShowSettingsSetClickMedia(target, movie);
    int rc = PrsSaveToFile(doc, argv[1], 0, 0);
    PrsDestroy(doc);
    if (rc != 0) {
        std::fprintf(stderr, "show_click_movie_deck: writing %s failed with %d\n", argv[1], rc);
        return 1;
    }
    return 0;
}
