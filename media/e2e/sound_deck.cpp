// Writes a presentation of two pages whose first page has a sound that
// plays to its end, with the sound's file embedded, for the end-to-end test
// of pgtview.
//
//   media_sound_deck <output file> <sound file> <resource library>
#include "exchange/printer_state.h"
#include "media/media_item.h"
#include "objects/core/object_core.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: media_sound_deck <output file> <sound file> <resource library>\n");
        return 2;
    }
    if (MMInit(nullptr) != 0)
        return 1;
    // The run goes on when the resource library does not load; the error modules are then left
    // unset.
    if (HMODULE resources = LoadLibraryA(argv[3]))
        ErrSetModules(resources, nullptr);
    // Both box procedures write to stderr and answer 1, so that a message does not halt an
    // unattended run.
    DbgSetBoxProc([](HWND, const char* text, const char*, UINT) {
        std::fprintf(stderr, "media_sound_deck: %s\n", text ? text : "");
        return 1;
    });
    ErrSetBoxProc([](HWND, const char* text, const char*, UINT, DWORD) {
        std::fprintf(stderr, "media_sound_deck: %s\n", text ? text : "");
        return 1;
    });
    GRInitClasses();
    PrnInitLibrary();
    PrsInitLibrary();
    PrsDoc* doc = PrsCreate(nullptr, nullptr);
    PrsPage* first = doc ? PrsPageNthPage(doc->lists[0], 1) : nullptr;
    // Without a document the pages stay null, and the single test below reports that together with
    // a missing page or sound.
    PrsPage* second = doc ? PrsNewPage(doc, "After the sound") : nullptr;
    MediaItem* sound = MediaNewSoundItem(argv[2]);
    if (!first || !second || !sound) {
        std::fprintf(stderr, "media_sound_deck: the presentation could not be made\n");
        return 1;
    }
    PrsAppendPage(doc, 0, second);
    PrsPageRename(first, "With a sound");
    MediaItemSetProp(sound, MEDIA_PROP_WAIT, 1);
    MediaItemSetProp(sound, MEDIA_PROP_EMBEDDED, 1);
    // The sound is an attribute of the page, not an object placed on it. Its wait and embed
    // properties are set first, so it is complete when attached.
    PrsPageSetAttr(first, PRS_ATTR_SOUND, reinterpret_cast<GRParam>(sound));
    int rc = PrsSaveToFile(doc, argv[1], 0, 0);
    // Destroyed whatever the save returned; the result is looked at only afterwards.
    PrsDestroy(doc);
    if (rc != 0) {
        std::fprintf(stderr, "media_sound_deck: writing %s failed with %d\n", argv[1], rc);
        return 1;
    }
    return 0;
}
