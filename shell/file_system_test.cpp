// The file layer: the error table, handles, copies, deletes and renames by
// name, file status and the IStream back end of streams.
#include "shell/file_system.h"
#include "shell/record_stream_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace streamtest;

namespace {

class FileSystemTest : public StreamTest {};

TEST_F(FileSystemTest, OSErrorTableFirstMatchWins) {
    struct Case {
        LONG os;
        int code;
    } cases[] = {
        {0, 0},         {0x2, 9681},     {0x4, 2},     {0x5, 9994},   {0x7, 9541},
        {0xC, 9472},    {0x15, 9950},    {0x27, 9672}, {0x458, 9694}, {0x3002, 9673},
        {0x4001, 9472}, {0x270F, 10030}, {-1, 10030},
    };
    for (auto c : cases)
        EXPECT_EQ(FSMapOSError(c.os), c.code) << std::hex << c.os;
    EXPECT_EQ(FSPostOSError(0), 0);
    EXPECT_EQ(FSPostOSError(0x4), 2); // code 2 is queued like any other
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{2});
}

TEST_F(FileSystemTest, ReadOnlyAttributeRefusesWritingOpens) {
    std::string file = write("ro.bin", "abc");
    chmod(file.c_str(), 0444);
    HANDLE h = nullptr;
    EXPECT_EQ(FSOpenFile(file.c_str(), FALSE, &h), 5);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(FSOpenReadWrite(file.c_str(), &h), 9994);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{9994});
    ASSERT_EQ(FSOpenRead(file.c_str(), &h), 0);
    char buf[8];
    WORD got = 0;
    EXPECT_EQ(FSRead(h, buf, sizeof buf, &got), 0);
    EXPECT_EQ(got, 3);
    DWORD size = 0;
    EXPECT_EQ(FSGetFileSize(h, &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(FSCloseFile(h), 0);
    chmod(file.c_str(), 0644);
}

TEST_F(FileSystemTest, CopyCreatesTheTargetAndAMissingSourceCreatesNothing) {
    struct Case {
        std::string content;
    } cases[] = {{""}, {pattern(57344 * 2 + 17)}};
    for (const auto& c : cases) {
        std::string from = write("from.bin", c.content);
        std::string to = path("to.bin");
        EXPECT_EQ(FSCopyFile(from.c_str(), to.c_str()), 0);
        EXPECT_EQ(readFile(to), c.content);
        std::filesystem::remove(to);
    }
    ErrClearQueue();
    std::string to = path("never.bin");
    EXPECT_EQ(FSCopyFileByName(path("missing.bin").c_str(), to.c_str()), 9681);
    EXPECT_FALSE(std::filesystem::exists(to));
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{9681});
}

TEST_F(FileSystemTest, DeleteAndRenameReportWhatWentWrong) {
    std::string missing = path("missing.bin");
    EXPECT_EQ(FSDeleteFile(missing.c_str()), 9681);
    EXPECT_EQ(FSRename(missing.c_str(), path("other.bin").c_str()), 9681);
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{9681, 9681}));

    ErrClearQueue();
    std::string a = write("a.bin", "A");
    write("b.bin", "B");
    EXPECT_EQ(FSRename(a.c_str(), path("b.bin").c_str()), 0); // replaces the target
    EXPECT_EQ(readFile(path("b.bin")), "A");
    EXPECT_EQ(FSDeleteFile(path("b.bin").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path("b.bin")));
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(FileSystemTest, FileInfoCarriesSizeAndTimes) {
    std::string file = write("i.bin", pattern(1234));
    FSFileStatus st{};
    ASSERT_EQ(FSGetFileInfo(file.c_str(), &st), 0);
    EXPECT_EQ(st.size, 1234u);
    EXPECT_EQ(st.allocatedSize, 1234u);
    EXPECT_NE(st.writeDate, 0);
    // A later write shows in the recorded last-write time or date.
    struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    utimensat(AT_FDCWD, file.c_str(), old, 0);
    FSFileStatus before{};
    FSGetFileInfo(file.c_str(), &before);
    EXPECT_TRUE(before.writeDate != st.writeDate || before.writeTime != st.writeTime);
    EXPECT_EQ(FSGetFileInfo(path("none").c_str(), &st), 9681);
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(FileSystemTest, CurrentDirectoryOperationsNeverFail) {
    char buf[256];
    EXPECT_EQ(FSGetCurDir(buf, sizeof buf), 0);
    EXPECT_NE(buf[0], 0);
    char tiny[2] = {'x', 'x'};
    EXPECT_EQ(FSGetCurDir(tiny, 2), 0);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_EQ(FSGetDriveCurDir(0, buf, sizeof buf), 0);
    EXPECT_NE(buf[0], 0);
}

// A stream over an IStream: reads go through it, failures are 9669, and
// closing the stream leaves the IStream to its owner.
class MemoryStream final : public IStream {
public:
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (m_failReads)
            return E_FAIL;
        size_t n = m_pos < m_bytes.size() ? std::min<size_t>(cb, m_bytes.size() - m_pos) : 0;
        std::memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        *read = ULONG(n);
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_FAIL; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* out) override {
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_END ? LONGLONG(m_bytes.size())
                                                    : LONGLONG(m_pos);
        m_pos = size_t(base + move.QuadPart);
        if (out)
            out->QuadPart = m_pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return S_OK; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    ULONG m_refs = 1;
    bool m_failReads = false;

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

TEST_F(FileSystemTest, StreamOverAnIStreamLeavesItOpen) {
    MemoryStream ms(shortRec(5, "hello") + shortRec(14, ""));
    IOStream* s = nullptr;
    ASSERT_EQ(IOOpenEx(&ms, "inside.pgt", 17, &s, nullptr), 0);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 5);
    char data[5];
    EXPECT_EQ(IOReadData(s, 5, data), 0);
    EXPECT_EQ(std::string(data, 5), "hello");
    EXPECT_EQ(IOClose(s, FALSE), 0);
    EXPECT_EQ(ms.m_refs, 1u);

    ms.m_failReads = true;
    ASSERT_EQ(IOOpenEx(&ms, "inside.pgt", 17, &s, nullptr), 0);
    EXPECT_EQ(IOGetRecType(s, &type), 9669);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{9669});
    IOClose(s, TRUE);
    EXPECT_EQ(ms.m_refs, 1u);
}

} // namespace
