// The presentation reader over arbitrary bytes: a file header, then whatever
// follows, read into a fresh presentation. Every input must end in a result
// with the presentation still whole (one page at least in lists 0 and 1)
// and destroyable.
#include "presentation/colour_library.h"
#include "presentation/document_header.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_reader.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "shell/debug_trace.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The seeds' object class: record 1045 carries one 32-bit value.
GRParam valueObjectProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_READ) {
        auto* s = reinterpret_cast<IOStream*>(p1);
        DWORD length = 0;
        IOGetRecLen(s, &length);
        if (length != 4)
            return 0;
        BYTE b[4];
        IOReadData(s, 4, b);
        return reinterpret_cast<GRParam>(o);
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

int quietBox(HWND, const char*, const char*, UINT, DWORD) {
    return 1;
}
int quietDbgBox(HWND, const char*, const char*, UINT) {
    return 1;
}
void quietOutput(const char*) {}

bool setUp() {
    MMInit(nullptr);
    ErrSetBoxProc(quietBox);
    DbgSetBoxProc(quietDbgBox);
    DbgSetOutputProc(quietOutput);
    ClrInstallBuiltinNames();
    PrsInitLibrary();
    GRRegisterClass(45, valueObjectProc, 0, 4);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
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
