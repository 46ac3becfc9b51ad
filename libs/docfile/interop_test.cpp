// Files we write read the same in two independent readers, and files an
// independent writer makes read the same here. The peers run as commands;
// a missing peer fails its tests (scripts/install-deps.sh installs them).
#include "libs/docfile/compound_file.h"
#include "libs/docfile/docfile_test_util.h"
#include "libs/docfile/hand_built_file.h"

#include <cstdio>
#include <fstream>
#include <list>
#include <map>
#include <sstream>

using namespace docfile;
using namespace docfile::test;

namespace {

int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* pythonWithOlefile() {
    static const char* found = [] {
        for (const char* py : {"/usr/bin/python3", "python3"})
            if (run(std::string(py) + " -c 'import olefile'") == 0)
                return py;
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

bool haveGsf() {
    return run("gsf --version") == 0;
}

// olefile, reading strictly, accepts `file` and finds exactly `want` in it
// (paths with '/' between names).
void expectOlefileReads(const TempDir& dir, const std::string& file,
                        const std::map<std::string, std::string>& want) {
    // The script dumps every stream as a file named by its path ('/' as '%').
    std::string script = R"(import olefile, os, sys
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for e in ole.listdir(streams=True, storages=False):
    with open(os.path.join(sys.argv[2], '%'.join(e)), 'wb') as f:
        f.write(ole.openstream(e).read())
)";
    std::filesystem::path out = dir.path() / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    std::string scriptPath = dir.write("dump.py", script).string();
    EXPECT_EQ(run(std::string(pythonWithOlefile()) + " '" + scriptPath + "' '" + file + "' '" +
                  out.string() + "'"),
              0);
    std::map<std::string, std::string> got;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        std::string path = e.path().filename().string();
        std::replace(path.begin(), path.end(), '%', '/');
        got[path] = slurp(e.path());
    }
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [path, data] : want) {
        auto it = got.find(path);
        ASSERT_TRUE(it != got.end()) << path;
        EXPECT_TRUE(sameBytes(it->second, data)) << path;
    }
}

// What the test file holds: path inside the file to content.
std::map<std::string, std::string> sampleContent() {
    return {
        {"empty", ""},
        {"mini", pattern(100, 1)},
        {"edge4095", pattern(4095, 2)},
        {"edge4096", pattern(4096, 3)},
        {"Folder/inner", pattern(5000, 4)},
        {"Folder/Deeper/leaf", "leaf bytes"},
        {"big", pattern(7'600'000, 5)}, // needs DIFAT sectors
    };
}

void writeSample(IStorage* root, const std::map<std::string, std::string>& content) {
    for (const auto& [path, data] : content) {
        IStorage* at = root;
        std::list<Ref<IStorage>> held; // Ref does not move
        std::string rest = path;
        for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
            std::string dir = rest.substr(0, slash);
            held.emplace_back();
            if (FAILED(at->OpenStorage(dir.c_str(), nullptr, kRW, nullptr, 0, held.back().put()))) {
                ASSERT_EQ(at->CreateStorage(dir.c_str(), kRW, 0, 0, held.back().put()), S_OK);
            }
            at = held.back().get();
            rest = rest.substr(slash + 1);
        }
        writeStream(at, rest.c_str(), data);
    }
}

// Every stream below `stg` as path to content, read through our interfaces.
void readAll(IStorage* stg, const std::string& prefix, std::map<std::string, std::string>& out) {
    Ref<IEnumSTATSTG> en;
    ASSERT_EQ(stg->EnumElements(0, nullptr, 0, en.put()), S_OK);
    STATSTG st{};
    while (en->Next(1, &st, nullptr) == S_OK) {
        DWORD type = st.type;
        std::string name = statName(st);
        if (type == STGTY_STORAGE) {
            Ref<IStorage> sub;
            ASSERT_EQ(stg->OpenStorage(name.c_str(), nullptr, kRO, nullptr, 0, sub.put()), S_OK);
            readAll(sub.get(), prefix + name + "/", out);
        } else {
            out[prefix + name] = readStream(stg, name.c_str());
        }
    }
}

} // namespace

TEST(DocfileInterop, OlefileReadsWhatWeWriteStrictly) {
    const char* py = pythonWithOlefile();
    ASSERT_TRUE(py) << "python3-olefile is not installed";
    TempDir dir;
    std::string file = (dir.path() / "ours.cfb").string();
    auto content = sampleContent();
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(file.c_str(), kRW | STGM_CREATE, 0, &root), S_OK);
    writeSample(root, content);
    // Changes after the first writes leave freed sectors and mini sectors behind.
    ASSERT_EQ(root->DestroyElement("edge4095"), S_OK);
    ASSERT_EQ(root->RenameElement("mini", "renamed"), S_OK);
    {
        Ref<IStorage> folder;
        Ref<IStream> inner;
        ASSERT_EQ(root->OpenStorage("Folder", nullptr, kRW, nullptr, 0, folder.put()), S_OK);
        ASSERT_EQ(folder->OpenStream("inner", nullptr, kRW, 0, inner.put()), S_OK);
        ASSERT_EQ(inner->SetSize(pgtMakeUlarge(1000)), S_OK);
    }
    content.erase("edge4095");
    content["renamed"] = content["mini"];
    content.erase("mini");
    content["Folder/inner"].resize(1000);
    root->Release();

    expectOlefileReads(dir, file, content);
}

// The hand-built file of the damage tests is one olefile reads strictly,
// and small writes, a shrink and a new stream keep it so: the mini stream
// never ends below a live chain.
TEST(DocfileInterop, OlefileReadsTheHandBuiltFileBeforeAndAfterChanges) {
    ASSERT_TRUE(pythonWithOlefile()) << "python3-olefile is not installed";
    TempDir dir;
    HandBuiltFile f = HandBuiltFile::make(
        {Piece::Fat, Piece::Directory, Piece::MiniFat, Piece::MiniStream, Piece::Big, Piece::Reg});
    std::map<std::string, std::string> content;
    for (const auto& s : f.streams)
        content[s.name] = s.data;
    std::string file = dir.write("hand.cfb", std::string(f.bytes.begin(), f.bytes.end())).string();
    expectOlefileReads(dir, file, content);

    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, kRW, nullptr, 0, &root), S_OK);
    writeStream(root, "new", pattern(150, 3));
    {
        Ref<IStream> e;
        ASSERT_EQ(root->OpenStream("e", nullptr, kRW, 0, e.put()), S_OK);
        ASSERT_EQ(e->SetSize(pgtMakeUlarge(10)), S_OK);
    }
    writeStream(root, "c", pattern(700, 5));
    ASSERT_EQ(root->DestroyElement("d"), S_OK);
    ASSERT_EQ(root->Commit(0), S_OK);
    root->Release();
    content["new"] = pattern(150, 3);
    content["e"].resize(10);
    content["c"] = pattern(700, 5);
    content.erase("d");
    expectOlefileReads(dir, file, content);
}

TEST(DocfileInterop, GsfListsAndReadsWhatWeWrite) {
    ASSERT_TRUE(haveGsf()) << "gsf (libgsf-bin) is not installed";
    TempDir dir;
    std::string file = (dir.path() / "ours.cfb").string();
    auto content = sampleContent();
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(file.c_str(), kRW | STGM_CREATE, 0, &root), S_OK);
    writeSample(root, content);
    root->Release();

    std::string listing = (dir.path() / "list.txt").string();
    ASSERT_EQ(std::system(("gsf list '" + file + "' > '" + listing + "' 2>&1").c_str()), 0);
    std::map<std::string, uint64_t> listed;
    std::istringstream lines(slurp(listing));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, date, time, name;
        uint64_t size = 0;
        if (!(words >> kind) || kind != "f")
            continue;
        words >> date >> time >> size >> name;
        listed[name] = size;
    }
    ASSERT_EQ(listed.size(), content.size());
    for (const auto& [path, data] : content) {
        EXPECT_EQ(listed[path], data.size()) << path;
        std::string out = (dir.path() / "cat.bin").string();
        ASSERT_EQ(std::system(("gsf cat '" + file + "' '" + path + "' > '" + out + "'").c_str()),
                  0);
        EXPECT_TRUE(sameBytes(slurp(out), data)) << path;
    }
}

TEST(DocfileInterop, WeReadWhatGsfWrites) {
    ASSERT_TRUE(haveGsf()) << "gsf (libgsf-bin) is not installed";
    TempDir dir;
    std::filesystem::path src = dir.path() / "src";
    std::filesystem::create_directories(src / "sub" / "deeper");
    std::map<std::string, std::string> content = {
        {"a.txt", "four"},
        {"sub/mini.bin", pattern(3000, 6)},
        {"sub/deeper/regular.bin", pattern(70000, 7)},
        {"large.bin", pattern(7'600'000, 8)},
    };
    for (const auto& [path, data] : content)
        std::ofstream(src / path, std::ios::binary) << data;
    std::string file = (dir.path() / "theirs.cfb").string();
    ASSERT_EQ(run("cd '" + src.string() + "' && gsf createole '" + file + "' a.txt sub large.bin"),
              0);

    std::string head = slurp(file).substr(0, 512);
    ASSERT_EQ(head.size(), 512u);
    EXPECT_GT(rd32(reinterpret_cast<const uint8_t*>(head.data()) + 72), 0u) << "no DIFAT sector";
    EXPECT_GT(rd32(reinterpret_cast<const uint8_t*>(head.data()) + 64), 0u) << "no MiniFAT";

    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, kRO, nullptr, 0, &root), S_OK);
    std::map<std::string, std::string> got;
    readAll(root, "", got);
    root->Release();
    ASSERT_EQ(got.size(), content.size());
    for (const auto& [path, data] : content)
        EXPECT_TRUE(sameBytes(got[path], data)) << path;

    // Changing their file keeps it readable by them.
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, kRW, nullptr, 0, &root), S_OK);
    writeStream(root, "added", pattern(5000, 9));
    EXPECT_EQ(root->DestroyElement("a.txt"), S_OK);
    root->Release();
    std::string out = (dir.path() / "cat.bin").string();
    ASSERT_EQ(std::system(("gsf cat '" + file + "' added > '" + out + "'").c_str()), 0);
    EXPECT_TRUE(sameBytes(slurp(out), pattern(5000, 9)));
    ASSERT_EQ(std::system(("gsf cat '" + file + "' large.bin > '" + out + "'").c_str()), 0);
    EXPECT_TRUE(sameBytes(slurp(out), content["large.bin"]));
}

TEST(DocfileInterop, WeReadStreamsOlefileRewrote) {
    const char* py = pythonWithOlefile();
    ASSERT_TRUE(py) << "python3-olefile is not installed";
    TempDir dir;
    std::string file = (dir.path() / "f.cfb").string();
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(file.c_str(), kRW | STGM_CREATE, 0, &root), S_OK);
    writeStream(root, "mini", std::string(300, 'a'));
    writeStream(root, "regular", std::string(9000, 'b'));
    root->Release();
    std::string script = R"(import olefile, sys
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
ole.write_stream('mini', b'M' * 300)
ole.write_stream('regular', b'R' * 9000)
ole.close()
)";
    std::string scriptPath = dir.write("rewrite.py", script).string();
    ASSERT_EQ(run(std::string(py) + " '" + scriptPath + "' '" + file + "'"), 0);
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, kRO, nullptr, 0, &root), S_OK);
    EXPECT_EQ(readStream(root, "mini"), std::string(300, 'M'));
    EXPECT_EQ(readStream(root, "regular"), std::string(9000, 'R'));
    root->Release();
}
