// Opening and reading a presentation of 200 pages with 50 objects each:
// the whole PrsOpenFile (document open, presentation creation, the read and
// the page-list completion) and the destruction after it.
#include "presentation/colour_library.h"
#include "presentation/presentation.h"
#include "presentation/presentation_test_builder.h"

#include "objects/core/object_core.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/testkit/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

using namespace prstest;

// Answers 1 without showing anything, so an error box cannot halt the run waiting for a click.
int quietBox(HWND, const char*, const char*, UINT, DWORD) {
    return 1;
}
int quietDbgBox(HWND, const char*, const char*, UINT) {
    return 1;
}

// The first call sets up the libraries and writes the deck; later calls return the same path. dir
// is declared first because the initialiser of path writes into it.
const std::string& deckPath() {
    static testkit::TempDir dir;
    static std::string path = [] {
        MMInit(nullptr);
        ErrSetBoxProc(quietBox);
        DbgSetBoxProc(quietDbgBox);
        ClrInstallBuiltinNames();
        PrsInitLibrary();
        GRRegisterClass(kTestClass, testObjectProc, 0, sizeof(TestObjectData));
        PresentationBuilder b;
        b.summary().page(Page("Master", {1, 2, 3}), PRS_REC_MASTER);
        std::vector<int32_t> objects(50);
        for (int i = 0; i < 50; ++i)
            objects[i] = i;
        // Every page carries the values 0 to 49 and names the one master, so the deck holds 200 *
        // 50 = 10,000 page objects.
        for (int p = 0; p < 200; ++p)
            b.page(Page("Page " + std::to_string(p + 1), objects, "Master"));
        b.end();
        return b.write((dir.path() / "deck200.prs").string());
    }();
    return path;
}

void BM_OpenAndRead200Pages(benchmark::State& state) {
    const std::string& path = deckPath();
    for (auto _ : state) {
        PrsDoc* doc = PrsOpenFile(path.c_str(), nullptr, nullptr);
        // Pages count from 1, so this looks at the last one. The check runs inside the timed part.
        if (!doc || PrsPageCount(PrsGetPageList(doc, 0)) != 200 ||
            objectValues(PrsPageNthPage(PrsGetPageList(doc, 0), 200)).size() != 50) {
            state.SkipWithError("the deck did not read");
            break;
        }
        // Destruction stays out of the measured time.
        state.PauseTiming();
        PrsDestroy(doc);
        state.ResumeTiming();
    }
    // Items are pages: 10 iterations count as 2,000.
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_OpenAndRead200Pages)->Unit(benchmark::kMillisecond);

} // namespace
