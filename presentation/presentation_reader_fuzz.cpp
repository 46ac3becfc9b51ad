// The presentation reader over arbitrary bytes: a file header, then whatever
// follows, read into a fresh presentation. Every input must end in a result
// with the presentation still whole (one page at least in lists 0 and 1)
// and destroyable.
#include "presentation/document_header.h"
#include "presentation/fuzz_support.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_reader.h"

#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = prsfuzz::setUp();
    if (!ready)
        return 0;
    MemoryItemStream item(data, size);
    IOStream* s = nullptr;
    if (IOOpenOnStorage(&item, nullptr, &s) != 0 || !s)
        return 0;
    IOBeginRead(s);
    DocHeader header{};
    if (DocCheckHeader(s, &header) == 0) {
        IOSetVersion(s, header.version);
        if (PrsDoc* doc = PrsCreate(nullptr, nullptr)) {
            PrsSummary summary{};
            PrsLoad(doc, s, "fuzz input", &summary, int(size & 1), nullptr, nullptr);
            if (!(size & 1) && (PrsPageCount(PrsGetPageList(doc, 0)) == 0 ||
                                PrsPageCount(PrsGetPageList(doc, 1)) == 0))
                std::abort(); // the reader must leave pages to show
            PrsDestroy(doc);
        }
    }
    IOClose(s, TRUE);
    ErrClearQueue();
    return 0;
}
