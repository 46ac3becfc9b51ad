// The table file: where it is looked for, damaged files refused with the
// library's own code, tables shared between processes, and converter
// libraries named by a table.
#include "strlib_internal.h"
#include "strlib_test_support.h"
#include "table_checksum.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector rather than an error, so SetUp checks the size
// before a test indexes into the bytes.
Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a temporary directory and the bytes of the built table file, to copy, change and
// write back. The library keeps its paths and attached tables in one state per process, so that
// state is reset around each test and each new file.
class TempTables : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/strlib_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        built = readFile(builtTableFile());
        ASSERT_GT(built.size(), 1000u);
        // Drops whatever an earlier test in this process left attached or configured.
        strlib::resetTableLibrary();
    }
    void TearDown() override {
        // With true, the blocks are also removed by name, which the library can do only while its
        // name record is still attached.
        strlib::resetTableLibrary(true);
        fs::remove_all(dir);
    }
    // Writes `bytes` as a table file and points the library at it.
    std::string use(const Bytes& bytes, const std::string& name = "vrstrlib.tlb") {
        // While a file is attached the library reopens that path and ignores newly configured
        // ones, so the old attachment has to go first. The reset clears the configured paths too,
        // so it can't come after qxSTRSetTLBPath.
        strlib::resetTableLibrary(true);
        std::string p = dir + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the library can open the file.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const char* paths[] = {p.c_str(), nullptr};
        // Mode 3 searches the given paths alone. Otherwise a table file in the library's own
        // directory could answer in place of a damaged one.
        EXPECT_EQ(qxSTRSetTLBPath(paths, 3), 0u);
        return p;
    }
    // Table number (0-based) of the first record of that class and CSID.
    size_t tableIndex(const Bytes& f, uint16_t cls, uint16_t csid) const {
        // The record size is the sum of two u16 fields. The index found here also serves for the
        // directory entry, which holds as long as the number behind the record's "#" is the index
        // plus one.
        size_t n = strlib::rd16(&f[34]), r = strlib::rd16(&f[36]) + strlib::rd16(&f[38]);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* rec = &f[48 + i * r];
            if (strlib::tableClass(rec) == cls && strlib::tableCsid(rec) == csid)
                return i;
        }
        ADD_FAILURE() << "no such table";
        return 0;
    }
    size_t dirEntry(const Bytes& f, size_t i) const {
        size_t n = strlib::rd16(&f[34]), r = strlib::rd16(&f[36]) + strlib::rd16(&f[38]);
        // The directory follows the header records, 8 bytes an entry: with one record of 336
        // bytes, entry 0 is at 48 + 336 = 384.
        return 48 + n * r + i * 8;
    }
    size_t tableOffset(const Bytes& f, size_t i) const { return strlib::rd32(&f[dirEntry(f, i)]); }
    size_t headerRecord(const Bytes& f, size_t i) const {
        return 48 + i * (strlib::rd16(&f[36]) + strlib::rd16(&f[38]));
    }
    // A changed table with its checksum made to match: a sound file.
    void reseal(Bytes& f, size_t i) const {
        uint8_t* rec = &f[headerRecord(f, i)];
        // Reads the header record and the directory, so the file must still hold both. A table
        // that now runs past the end of the file is left alone. The checksum covers the table and
        // is stored in the header record, so writing it doesn't change the bytes it covers.
        size_t at = tableOffset(f, i), size = strlib::rd32(&f[dirEntry(f, i) + 4]);
        if (std::memcmp(rec + strlib::kChecksumAt, strlib::kChecksumTag, 4) == 0 &&
            at + size <= f.size())
            strlib::wr32(rec + strlib::kChecksumAt + 4, strlib::tableChecksum(&f[at], size));
    }
    // A second process that converts with the current file and stays
    // attached until `release`, then converts once more: each conversion
    // answers "y" when it gave e acute.
    struct Holder {
        // One pipe for each direction: the child writes answers to toParent and waits on toChild.
        int toParent[2] = {-1, -1}, toChild[2] = {-1, -1};
        pid_t pid = -1;
        char next() {
            char c = 0;
            // Blocks until the child has answered, so the caller knows that conversion is over. A
            // read that yields no byte gives '?', which matches neither answer.
            return read(toParent[0], &c, 1) == 1 ? c : '?';
        }
        // The value of the byte doesn't matter, the child waits for its arrival.
        void release() { (void)!write(toChild[1], "x", 1); }
        int finish() {
            int status = 0;
            waitpid(pid, &status, 0);
            for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
                close(fd);
            // A child ended by a signal gives -1, which can't be mistaken for an exit code.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    };
    void startHolder(Holder& h) {
        ASSERT_EQ(pipe(h.toParent), 0);
        ASSERT_EQ(pipe(h.toChild), 0);
        // The child inherits the configured paths, so use() has to run before this. If this
        // process hasn't attached yet, the child attaches by itself and counts as a user of its
        // own.
        h.pid = fork();
        ASSERT_GE(h.pid, 0);
        if (h.pid == 0) {
            for (int round = 0; round < 2; ++round) {
                char c = convert850() == 0 ? 'y' : 'n';
                (void)!write(h.toParent[1], &c, 1);
                // Holds the child between its two conversions with its tables still mapped. The
                // byte read goes into c, which the next round overwrites.
                if (round == 0)
                    (void)!read(h.toChild[0], &c, 1);
            }
            // The child has to end here, or it would return into the test body and run the rest of
            // it a second time.
            std::exit(0);
        }
    }
    // Converts "\x82" from 850 into UCS-2 with the current file.
    uint32_t convert850() {
        // Both sessions are locals and close on return, so a later reset finds none of them open.
        // Failures come back as the library's code, which lets callers compare it with the one
        // they expect.
        uint32_t e = 0;
        Session ucs = open(QXSTR_CSID_UCS2, &e);
        if (e)
            return e;
        Session cp = open(9, &e);
        if (e)
            return e;
        // Byte 0x82 of code page 850 is e acute, U+00E9. The target session and buffer come before
        // the source.
        char src[] = "\x82";
        uint8_t out[8] = {};
        e = qxSTRCpyXlate(ucs.get(), cp.get(), out, sizeof out, src, 0);
        if (e == 0) {
            EXPECT_EQ(strlib::rd16(out), 0xE9);
        }
        return e;
    }
    std::string dir;
    Bytes built;
};

TEST_F(TempTables, DamagedFilesAreRefusedWithTheLibrarysCode) {
    const size_t t850 = tableIndex(built, 1, 9);
    const size_t at = tableOffset(built, t850);
    const size_t size = strlib::rd32(&built[dirEntry(built, t850) + 4]);
    // A section starts behind the table's 148-byte header, and the u16 at its offset 2 is the
    // distance to its first record. With a distance of 4 the record is at 152 from the table's
    // start.
    const size_t firstRecord = at + 148 + strlib::rd16(&built[at + 148 + 2]);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t result;
    } cases[] = {
        {"intact", [](Bytes&) {}, 0},
        {"shorter than its header", [](Bytes& f) { f.resize(40); }, QXSTR_E_BAD_TABLE},
        {"cut inside the headers", [](Bytes& f) { f.resize(400); }, QXSTR_E_BAD_TABLE},
        {"cut inside a table", [&](Bytes& f) { f.resize(at + size / 2); }, QXSTR_E_BAD_TABLE},
        {"no file signature", [](Bytes& f) { f[32] = 'X'; }, QXSTR_E_BAD_TABLE},
        {"no table signature", [&](Bytes& f) { f[at] = 'X'; }, QXSTR_E_BAD_TABLE},
        {"header record without #", [&](Bytes& f) { f[headerRecord(f, t850) + 322] = ' '; },
         QXSTR_E_BAD_TABLE},
        {"table number past the count",
         [&](Bytes& f) { std::memcpy(&f[headerRecord(f, t850) + 323], "9999", 5); },
         QXSTR_E_BAD_TABLE},
        {"directory entry past the end",
         [&](Bytes& f) { strlib::wr32(&f[dirEntry(f, t850)], uint32_t(f.size())); },
         QXSTR_E_BAD_TABLE},
        {"dense range past the table",
         [&](Bytes& f) { strlib::wr32(&f[firstRecord + 12], 0x00FFFFFF); }, QXSTR_E_BAD_TABLE},
        {"next record past the table", [&](Bytes& f) { strlib::wr16(&f[firstRecord + 2], 0xFFF0); },
         QXSTR_E_BAD_TABLE},
        {"unknown record kind", [&](Bytes& f) { f[firstRecord] = 9; }, QXSTR_E_BAD_TABLE},
        {"second section past the table",
         [&](Bytes& f) { strlib::wr32(&f[at + 144], uint32_t(size)); }, QXSTR_E_BAD_TABLE},
        {"converter description never reached",
         [&](Bytes& f) {
             // 0xFFFF at 104 is what externalTableFile writes for a table with a library
             // converter. The header record repeats the table's first 148 bytes, so both copies
             // are changed alike.
             strlib::wr16(&f[at + 104], 0xFFFF);
             strlib::wr16(&f[headerRecord(f, t850) + 104], 0xFFFF);
         },
         QXSTR_E_BAD_TABLE},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damage can't hide behind another.
        Bytes f = built;
        c.damage(f);
        // The files cut to 40 and 400 bytes are skipped, as they no longer hold the headers and
        // directory that reseal reads.
        if (f.size() > at) // the structure, not the checksum, must catch these
            reseal(f, t850);
        use(f);
        EXPECT_EQ(convert850(), c.result) << c.what;
    }
    // A changed value keeps the structure sound; the checksum refuses it.
    Bytes f = built;
    // The dense record has 16 bytes of header, then a u16 for each code from 0, so the value for
    // 0x82 is 16 + 260 = 276 bytes in. There is no reseal here, on purpose: the stored checksum
    // has to be the old one.
    f[firstRecord + 16 + 0x82 * 2] ^= 1;
    use(f);
    EXPECT_EQ(convert850(), QXSTR_E_BAD_TABLE);
    // Tables are checked one by one when they are loaded, so refusing the 850 table doesn't affect
    // this pair.
    Session ucs = open(QXSTR_CSID_UCS2), cp1252 = open(82);
    char src[] = "\xE9";
    uint8_t out[8] = {};
    EXPECT_EQ(qxSTRCpyXlate(ucs.get(), cp1252.get(), out, sizeof out, src, 0), 0u)
        << "the other tables stay usable";
}

TEST_F(TempTables, SharedBlocksAreNamedByThePathHash) {
    // The hash starts with the first character and then takes in each one, the first included, as
    // h * 511 + c. "A" gives 65 * 511 + 65 = 33280 = 0x8200. "abc" reaches 12968363521, which
    // wraps at 32 bits to 0x04F98601.
    EXPECT_EQ(strlib::tablePathHash("abc"), 0x04F98601u);
    EXPECT_EQ(strlib::tablePathHash("A"), 0x00008200u);
}

TEST_F(TempTables, ConfiguredPathsMustBeAbsoluteAndFit) {
    std::string good = use(built);
    // 300 characters, over the limit of 260. Such an entry is skipped, and the call succeeds
    // because a usable path follows it.
    std::string tooLong = "/" + std::string(299, 'x');
    const char* paths[] = {tooLong.c_str(), good.c_str(), nullptr};
    EXPECT_EQ(qxSTRSetTLBPath(paths, 3), 0u);
    uint8_t rec[268];
    // Setting paths attaches nothing. The name record appears with the first use of the tables,
    // here in convert850.
    EXPECT_EQ(qxSTRGetTLBPath(rec), QXSTR_E_NOT_ATTACHED);
    EXPECT_EQ(convert850(), 0u);
    ASSERT_EQ(qxSTRGetTLBPath(rec), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec)), good);
    EXPECT_GE(strlib::rd32(rec + 264), 1u);
    uint8_t info[36];
    ASSERT_EQ(qxSTRGetTLBInfo(info), 0u);
    // The name fills exactly 12 bytes, so it is taken by length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 12), "vrstrlib.tlb");
    EXPECT_EQ(strlib::rd32(info + 32), 1u);

    const char* relative[] = {"vrstrlib.tlb", nullptr};
    // With no usable entry the call fails and leaves the earlier paths as they were.
    EXPECT_EQ(qxSTRSetTLBPath(relative, 3), QXSTR_E_BADARG);
    const char* none[] = {nullptr};
    EXPECT_EQ(qxSTRSetTLBPath(none, 3), QXSTR_E_BADARG);
}

TEST_F(TempTables, AChangedFileIsNotServedFromOldBlocks) {
    std::string p = use(built);
    // Another process keeps the old tables mapped.
    Holder holder;
    startHolder(holder);
    // Waiting for this answer makes sure the old blocks exist before the file is rewritten.
    EXPECT_EQ(holder.next(), 'y');
    EXPECT_GT(strlib::sharedBlocksOf(p), 0);

    // Same path, same size, different 850 table: e acute now reads as a
    // capital A.
    Bytes f = built;
    const size_t t850 = tableIndex(f, 1, 9);
    const size_t first = tableOffset(f, t850) + 148 + strlib::rd16(&f[tableOffset(f, t850) + 150]);
    strlib::wr16(&f[first + 16 + 0x82 * 2], 'A');
    reseal(f, t850);
    // Rewriting in place keeps path, inode and size, so the modification time is what tells the
    // two states apart. It goes into the block names, which gives the new state blocks of its own.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    strlib::resetTableLibrary(); // this process starts afresh, like a new one
    // The reset cleared the configured paths, so they are set again.
    const char* paths[] = {p.c_str(), nullptr};
    ASSERT_EQ(qxSTRSetTLBPath(paths, 3), 0u);
    {
        // The inner scope closes both sessions before the reset further down releases the tables
        // they use.
        Session ucs = open(QXSTR_CSID_UCS2), cp = open(9);
        char src[] = "\x82";
        uint8_t out[8] = {};
        ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp.get(), out, sizeof out, src, 0), 0u);
        EXPECT_EQ(strlib::rd16(out), 'A');
    }
    holder.release();
    EXPECT_EQ(holder.next(), 'y') << "the other process keeps its old table";
    EXPECT_EQ(holder.finish(), 0);
    // The old blocks went with their last user; this process holds the new.
    EXPECT_GT(strlib::sharedBlocksOf(p), 0);
    strlib::resetTableLibrary();
    // The count goes by path hash and ignores the file's state, so zero covers the old blocks as
    // well as the new.
    EXPECT_EQ(strlib::sharedBlocksOf(p), 0);
}

TEST_F(TempTables, ProcessesOnManyFilesLeaveNoBlocksBehind) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        // Different paths give different hashes, so each process makes blocks that no other one
        // here attaches to.
        std::string p = dir + "/tables" + std::to_string(i) + ".tlb";
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.data()), std::streamsize(built.size()));
        paths.push_back(p);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            strlib::resetTableLibrary();
            const char* list[] = {paths[i].c_str(), nullptr};
            qxSTRSetTLBPath(list, 3);
            uint32_t e = convert850();
            if (i % 2) // killed: its blocks are swept by whoever comes next
                _exit(e == 0 ? 0 : 1);
            std::exit(e == 0 ? 0 : 1);
        }
        int status = 0;
        // Waiting inside the loop runs the processes one after another.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
    }
    // A process that meets the dead ones' blocks removes them.
    pid_t pid = fork();
    if (pid == 0) {
        // Running the test binary again gives a process with fresh state instead of a fork's copy
        // of this one. If exec fails, 127 makes the check below fail.
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=Sessions.Csid3272OpensAs27",
              nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string& p : paths)
        EXPECT_EQ(strlib::sharedBlocksOf(p), 0) << p;
}

TEST_F(TempTables, TwoProcessesShareTheTables) {
    use(built);
    Holder holder;
    startHolder(holder);
    EXPECT_EQ(holder.next(), 'y');
    // This process attaches only now, after the fork. A child forked later would inherit the mark
    // that its user is already counted, and the count would stay at 1.
    EXPECT_EQ(convert850(), 0u);
    uint8_t rec[268];
    ASSERT_EQ(qxSTRGetTLBPath(rec), 0u);
    EXPECT_EQ(strlib::rd32(rec + 264), 2u) << "both processes use one name record";
    holder.release();
    EXPECT_EQ(holder.next(), 'y');
    EXPECT_EQ(holder.finish(), 0);
}

// A table file with one translation table between 850 and UCS-2 whose
// converter lives in a library: its description record is the only record.
Bytes externalTableFile(const std::string& library, const std::string& entry, uint32_t ordinal) {
    // Header, section header, record with room to spare, then the library name's length and a
    // zero. For "STRTESTCV.DLL" that is 226 bytes, with the name at 204 to 216.
    Bytes t(148 + 4 + 60 + library.size() + 1, 0);
    strlib::wr16(&t[0], strlib::kSigT4);
    std::memcpy(&t[2], "850 via library", 15);
    // The table's two CSIDs are 9 here and 160 at 140.
    strlib::wr16(&t[34], 9);
    strlib::wr16(&t[36], 1);
    strlib::wr16(&t[38], 1);
    std::memcpy(&t[40], "**", 2);
    std::memcpy(&t[64], "**", 2);
    strlib::wr16(&t[104], 0xFFFF);
    strlib::wr16(&t[106], 1000);
    strlib::wr16(&t[140], 160);
    strlib::wr32(&t[144], 148); // both directions use the one section
    t[148] = 0x24;
    // Distance from the section's start to its first record: 148 + 4 = 152, where r points.
    strlib::wr16(&t[150], 4);
    uint8_t* r = &t[152];
    // Kind 4 describes a converter. The link to a next record, at offset 2, stays zero.
    r[0] = 4;
    strlib::wr32(r + 16, ordinal);
    // The entry name has the 32 bytes from 20 up to the library name at 52, and needs one of them
    // for its closing zero.
    std::memcpy(r + 20, entry.data(), entry.size());
    std::memcpy(r + 52, library.data(), library.size());
    const size_t rs = 336;
    Bytes f(48 + rs + 8, 0);
    strlib::wr16(&f[32], strlib::kSigT4);
    strlib::wr16(&f[34], 1);
    // The whole size goes into the first of the two fields that readers add up, the second stays
    // zero.
    strlib::wr16(&f[36], rs);
    // Copied once the table's header is complete, since searches read the record and not the
    // table. No checksum tag is written, so the table loads without that check.
    std::copy_n(t.begin(), 148, f.begin() + 48);
    std::memcpy(&f[48 + 322], "#1", 3);
    // The file is 48 + 336 + 8 = 392 bytes long at this point, which is where the table lands once
    // it is appended. This has to be set before the insert.
    strlib::wr32(&f[48 + rs], uint32_t(f.size()));
    strlib::wr32(&f[48 + rs + 4], uint32_t(t.size()));
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

TEST_F(TempTables, ConverterLibrariesLoadByBareNameFromTheLibrarysDirectory) {
    struct Case {
        std::string library, entry;
        // Picks the function when entry is empty, as in the second case.
        uint32_t ordinal;
        uint32_t result;
    } cases[] = {
        {"STRTESTCV.DLL", "UPCASE", 0, 0},
        {"strtestcv", "", 7, 0},
        {"MISSING.DLL", "UPCASE", 0, QXSTR_E_NOT_FOUND},
        {"../tests/STRTESTCV.DLL", "UPCASE", 0, QXSTR_E_NOT_FOUND},
        {"/tmp/STRTESTCV.DLL", "UPCASE", 0, QXSTR_E_NOT_FOUND},
    };
    for (const Case& c : cases) {
        use(externalTableFile(c.library, c.entry, c.ordinal));
        Session ucs = open(QXSTR_CSID_UCS2), cp = open(9);
        // Holds for the failing cases too: a converter library that can't be found shows up in the
        // conversion, not when the sessions open.
        ASSERT_TRUE(ucs && cp);
        char src[] = "abc";
        char out[8] = {};
        EXPECT_EQ(qxSTRCpyXlate(cp.get(), ucs.get(), out, sizeof out, src, 0), c.result)
            << c.library;
        if (c.result == 0) {
            EXPECT_STREQ(out, "ABC");
            EXPECT_NE(cp->converter->convert, nullptr);
        }
    }
}

} // namespace
