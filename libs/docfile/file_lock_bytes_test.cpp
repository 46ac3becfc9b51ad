// The file byte array: open and create rules, share modes, transfers.
#include "libs/docfile/compound_file.h"
#include "libs/docfile/docfile_test_util.h"

using namespace docfile;
using namespace docfile::test;

namespace {

HRESULT openWith(const std::string& path, DWORD flags, CfFileLockBytes** out) {
    *out = new CfFileLockBytes(path.c_str(), flags);
    return (*out)->openResult();
}

} // namespace

TEST(DocfileFileBytes, OpenAndCreateRules) {
    TempDir dir;
    std::string path = (dir.path() / "f").string();
    CfFileLockBytes* lb = nullptr;
    EXPECT_EQ(openWith(path, kRW, &lb), STG_E_FILENOTFOUND);
    lb->Release();
    ASSERT_EQ(openWith(path, kRW | CF_FILE_CREATE, &lb), S_OK);
    ULONG n = 0;
    ASSERT_EQ(lb->WriteAt(pgtMakeUlarge(1000), "abc", 3, &n), S_OK);
    EXPECT_EQ(n, 3u);
    STATSTG st{};
    ASSERT_EQ(lb->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(statName(st), path);
    EXPECT_EQ(st.type, DWORD(STGTY_LOCKBYTES));
    EXPECT_EQ(st.cbSize.QuadPart, 1003u);
    EXPECT_EQ(st.grfMode, 0x12u);
    void* p = &n;
    EXPECT_EQ(lb->QueryInterface(IID_IUnknown, &p), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(lb->LockRegion({}, {}, LOCK_ONLYONCE), STG_E_INVALIDFUNCTION);
    lb->Release();

    EXPECT_EQ(openWith(path, kRW | CF_FILE_CREATE, &lb), STG_E_FILEALREADYEXISTS);
    lb->Release();
    ASSERT_EQ(openWith(path, kRW | CF_FILE_CREATE | STGM_CREATE, &lb), S_OK);
    ASSERT_EQ(lb->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 0u);
    EXPECT_EQ(st.pwcsName, nullptr);
    lb->Release();
    EXPECT_EQ(openWith(dir.str(), STGM_READ | STGM_SHARE_DENY_WRITE, &lb), STG_E_ACCESSDENIED);
    lb->Release();
}

TEST(DocfileFileBytes, ShareModesKeepOpenersApart) {
    TempDir dir;
    std::string path = dir.write("f", "0123456789").string();
    struct Case {
        DWORD first, second;
        HRESULT want;
    } cases[] = {
        {kRW, kRO, STG_E_ACCESSDENIED},
        {kRO, STGM_READ | STGM_SHARE_DENY_WRITE, STG_E_ACCESSDENIED},
        {STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READ | STGM_SHARE_DENY_WRITE, S_OK},
        {STGM_READ | STGM_SHARE_DENY_WRITE, kRW, STG_E_ACCESSDENIED},
        {STGM_READ | STGM_SHARE_DENY_NONE, kRW, S_OK},
    };
    for (const Case& c : cases) {
        CfFileLockBytes *a = nullptr, *b = nullptr;
        ASSERT_EQ(openWith(path, c.first, &a), S_OK);
        EXPECT_EQ(openWith(path, c.second, &b), c.want) << std::hex << c.first << " " << c.second;
        b->Release();
        a->Release();
    }
    // Read-only openers read but cannot write.
    CfFileLockBytes* lb = nullptr;
    ASSERT_EQ(openWith(path, STGM_READ | STGM_SHARE_DENY_WRITE, &lb), S_OK);
    char buf[16];
    ULONG n = 0;
    ASSERT_EQ(lb->ReadAt(pgtMakeUlarge(4), buf, 16, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "456789");
    EXPECT_EQ(lb->WriteAt(pgtMakeUlarge(0), "x", 1, &n), STG_E_WRITEFAULT);
    EXPECT_EQ(n, 0u);
    lb->Release();
    // A second exclusive open of a compound file fails the same way.
    IStorage* stg = nullptr;
    std::string cfb = (dir.path() / "c.cfb").string();
    ASSERT_EQ(StgCreateDocfile(cfb.c_str(), kRW, 0, &stg), S_OK);
    IStorage* other = nullptr;
    EXPECT_EQ(StgOpenStorage(cfb.c_str(), nullptr, kRO, nullptr, 0, &other), STG_E_ACCESSDENIED);
    stg->Release();
    ASSERT_EQ(StgOpenStorage(cfb.c_str(), nullptr, kRO, nullptr, 0, &other), S_OK);
    other->Release();
}

TEST(DocfileFileBytes, CommitWritesOnlyWhenSomethingChanged) {
    TempDir dir;
    std::string path = (dir.path() / "c.cfb").string();
    IStorage* stg = nullptr;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW, 0, &stg), S_OK);
    auto mtime = [&] {
        std::error_code ec;
        return std::filesystem::last_write_time(path, ec);
    };
    auto before = mtime();
    std::string bytes = TempDir::slurpFile(path);
    ASSERT_EQ(stg->Commit(0), S_OK);
    EXPECT_EQ(TempDir::slurpFile(path), bytes);
    EXPECT_EQ(mtime(), before);
    IStream* s = nullptr;
    ASSERT_EQ(stg->CreateStream("x", kRW, 0, 0, &s), S_OK);
    ASSERT_EQ(s->Write("data", 4, nullptr), S_OK);
    ASSERT_EQ(stg->Commit(0), S_OK);
    std::string after = TempDir::slurpFile(path);
    // Root entry modification time (directory sector 1, offset 108) is now set.
    ASSERT_GE(after.size(), 1536u);
    EXPECT_NE(rd32(reinterpret_cast<const uint8_t*>(after.data()) + 1024 + 108) |
                  rd32(reinterpret_cast<const uint8_t*>(after.data()) + 1024 + 112),
              0u);
    s->Release();
    stg->Release();
}
