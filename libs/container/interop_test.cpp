// Files of our engine read by an independent reader, files of an
// independent writer read by us, and saves that break off.
#include "libs/container/container_internal.h"
#include "libs/container/container_test_util.h"

#include <cstdio>
#include <sstream>

using namespace container::test;

namespace {

// Checks the container format from both sides by running an external Python script and comparing
// its output lines with dumpTree or with a fixed layout. In one direction the engine writes a tree
// and the script reads it; in the other the script writes the layout in both byte orders, and the
// engine reads it and then changes it. The last two tests cut a saved file short or make writes
// fail, then open the file again and look at what survived. Storages live in inner blocks or are
// reset by hand, because the file has to be released before something else reads or rewrites it.
const std::string kTool = std::string(CONTAINER_TESTDATA) + "/bento_tool.py";

// Output lines of the test tool, or a failure naming what is missing.
::testing::AssertionResult runTool(const std::string& args, std::vector<std::string>& lines) {
    lines.clear();
    // The string goes to the shell as it is, so callers put their own single quotes round the
    // paths in args. Joining stderr to stdout brings a Python traceback into the failure message
    // below.
    std::string cmd = "python3 '" + kTool + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return ::testing::AssertionFailure() << "cannot start python3 (the test needs it)";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the child and returns its exit status, so a missing python3 (the shell
    // exits with 127) and a script that raises both end up in the failure branch.
    int rc = pclose(p);
    if (rc != 0)
        return ::testing::AssertionFailure() << "python3 " << args << " failed (is python3 "
                                             << "installed?): " << out;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // Sorting makes the comparison independent of the order in which the tool walks the table.
    // Expected lists need the same byte order; a tab sorts before a slash, so "d" comes before
    // "d/e".
    std::sort(lines.begin(), lines.end());
    return ::testing::AssertionSuccess();
}

// A tree with what tends to break readers: empty and tiny streams (kept in
// the table itself), a stream over many appended pieces, nesting, and
// elements destroyed and renamed before the save.
void buildTree(IStorage* root) {
    ASSERT_EQ(writeStream(root, "empty", ""), S_OK);
    ASSERT_EQ(writeStream(root, "tiny", "abc"), S_OK);
    {
        Ref<IStream> s;
        ASSERT_EQ(root->CreateStream("pieces", kCreate, 0, 0, s.put()), S_OK);
        for (int i = 0; i < 300; ++i) {
            // Lengths cycle from 37 to 41, so five pieces make 195 bytes and all 300 make 60 * 195
            // = 11700. The changing letter makes a lost or swapped piece show up in the dump.
            std::string chunk(37 + i % 5, char('a' + i % 26));
            ASSERT_EQ(s->Write(chunk.data(), ULONG(chunk.size()), nullptr), S_OK);
        }
        // Overwrite in the middle: the value becomes several segments.
        ASSERT_EQ(s->Seek(pgtMakeLarge(100), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("MIDDLE", 6, nullptr), S_OK);
    }
    Ref<IStorage> a, b;
    ASSERT_EQ(root->CreateStorage("outer", kCreate, 0, 0, a.put()), S_OK);
    ASSERT_EQ(a->CreateStorage("inner", kCreate, 0, 0, b.put()), S_OK);
    ASSERT_EQ(writeStream(b.get(), "deep", std::string(5000, 'd')), S_OK);
    ASSERT_EQ(writeStream(a.get(), "old", "x"), S_OK);
    // RenameElement refuses a stream that is still open, so this works only once writeStream has
    // let go of "old".
    ASSERT_EQ(a->RenameElement("old", "new"), S_OK);
    ASSERT_EQ(writeStream(root, "doomed", "y"), S_OK);
    ASSERT_EQ(root->DestroyElement("doomed"), S_OK);
}

} // namespace

TEST(ContainerInterop, IndependentReaderReadsWhatWeWrite) {
    testkit::TempDir dir;
    std::string path = dir.str() + "/ours.bnt";
    std::vector<std::string> want;
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateBento(path.c_str(), kCreate, 0, root.put()), S_OK);
        buildTree(root.get());
        // Taken from the live tree. Nothing here calls Commit, so the tool sees these elements
        // only if releasing root at the end of the block writes them.
        want = dumpTree(root.get());
    }
    std::vector<std::string> got;
    ASSERT_TRUE(runTool("read '" + path + "'", got));
    EXPECT_EQ(got, want);
    // empty, tiny, pieces, outer, outer/inner, outer/inner/deep and outer/new. The count keeps two
    // equally incomplete lists from passing as a match.
    EXPECT_EQ(want.size(), 7u);

    // Updated in place: the reader sees the newest table only.
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "tiny", "changed"), S_OK);
        // Takes inner, deep and new along with it, which leaves empty, pieces and tiny.
        ASSERT_EQ(root->DestroyElement("outer"), S_OK);
        want = dumpTree(root.get());
    }
    ASSERT_TRUE(runTool("read '" + path + "'", got));
    EXPECT_EQ(got, want);
}

TEST(ContainerInterop, WeReadWhatTheIndependentWriterWrites) {
    testkit::TempDir dir;
    // Serves both as the tool's input and as the expected dump, so the lines must keep dumpTree's
    // format and sorted order.
    std::vector<std::string> layout = {
        "a\tstream\t" + hex("hello"),
        "big\tstream\t" + hex(std::string(1234, 'b')),
        "d\tstorage",
        "d/e\tstorage",
        "d/x\tstream\t" + hex(std::string(250, 'x')),
        "none\tstream\t",
        "t\tstream\t" + hex("T"),
    };
    std::string layoutFile = dir.str() + "/layout.txt";
    std::string text;
    for (const std::string& l : layout)
        text += l + "\n";
    spit(layoutFile, text);
    // The option carries its own leading space because it is appended straight after the quoted
    // layout path; the empty string adds nothing to the command.
    for (const char* order : {"", " --big-endian"}) {
        SCOPED_TRACE(*order ? "big-endian" : "little-endian");
        std::string path = dir.str() + "/theirs.bnt";
        std::vector<std::string> ignored;
        ASSERT_TRUE(runTool("write '" + path + "' '" + layoutFile + "'" + order, ignored));
        {
            Ref<IStorage> root;
            ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, root.put()), S_OK);
            std::vector<std::string> want = layout;
            want[5] = "none\tstream\t";
            EXPECT_EQ(dumpTree(root.get()), want);
        }
        // Changed by us, read back by the tool: the byte order is kept.
        {
            Ref<IStorage> root;
            ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
            ASSERT_EQ(writeStream(root.get(), "added", "more"), S_OK);
            Ref<IStorage> d;
            ASSERT_EQ(root->OpenStorage("d", nullptr, kRW, nullptr, 0, d.put()), S_OK);
            ASSERT_EQ(d->DestroyElement("x"), S_OK);
        }
        std::vector<std::string> got;
        ASSERT_TRUE(runTool("read '" + path + "'", got));
        // layout[4], the stream "d/x", is left out because it was destroyed above, while its
        // parent "d" and the sibling "d/e" must still be there.
        std::vector<std::string> want = {
            layout[0], "added\tstream\t" + hex("more"), layout[1], layout[2], layout[3], layout[5], layout[6]};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST(ContainerInterop, SaveThatBreaksOffLeavesThePreviousContainer) {
    testkit::TempDir dir;
    std::string path = dir.str() + "/saved.bnt";
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateBento(path.c_str(), kCreate, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "keep", "first version"), S_OK);
    }
    std::string before = slurp(path);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "keep", std::string(3000, 's')), S_OK);
        ASSERT_EQ(writeStream(root.get(), "extra", "x"), S_OK);
    }
    std::string after = slurp(path);
    ASSERT_GT(after.size(), before.size());
    // The loop below depends on this: if the old bytes were changed in place, a file cut at
    // before.size() would not be the old container.
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "a save only appends";
    // Every point where the save could have stopped.
    for (size_t cut = before.size(); cut < after.size(); cut += 97) {
        spit(path, after.substr(0, cut));
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, root.put()), S_OK) << cut;
        EXPECT_EQ(dumpTree(root.get()),
                  std::vector<std::string>{"keep\tstream\t" + hex("first version")})
            << cut;
    }
    spit(path, after);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, root.put()), S_OK);
    EXPECT_EQ(readStream(root.get(), "keep"), std::string(3000, 's'));
}

TEST(ContainerInterop, FailedSaveLosesNoData) {
    testkit::TempDir dir;
    std::string path = dir.str() + "/fail.bnt";
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateBento(path.c_str(), kCreate, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "keep", "stored"), S_OK);
    }
    // Writes fail from some point of the save on; the handler's error
    // number comes back mapped.
    struct Fault {
        int handler, call;
    } faults[] = {{1008, 1}, {1008, 2}, {1013, 1}, {1003, 1}};
    for (const Fault& f : faults) {
        // Handler and call merge into one number for the trace: 1008 with call 2 shows as 10082.
        SCOPED_TRACE(f.handler * 10 + f.call);
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "keep", "half-saved"), S_OK);
        // Set only after the open and the stream write, so that those succeed and the fault hits
        // the Commit.
        BenFailHandlerForTests(f.handler, f.call);
        EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_WRITEFAULT);
        // Cleared before root is released, since the release and the reopening below need working
        // handlers.
        BenFailHandlerForTests(0, 0);
        root.reset();
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, root.put()), S_OK);
        std::string kept = readStream(root.get(), "keep");
        // Both values are allowed: the release may finish the save once the fault is cleared, and
        // later rounds start from the file the earlier ones left. An empty or mixed value is what
        // must not appear.
        EXPECT_TRUE(kept == "stored" || kept == "half-saved") << kept;
    }
}
