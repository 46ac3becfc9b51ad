// What a stored object says about itself (class, format, user type, the
// convert mark) in both container kinds; treating and converting it; the
// "Link Source" data of a link; and streams over global memory.
#include "libs/oledlg/oledlg.h"

#include "libs/container/container.h"
#include "platform/testkit/com_ref.h"
#include "platform/testkit/temp_dir.h"
#include "platform/win32/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using testkit::Ref;

// Checks what is stored beside an object about its class, format, user type and convert mark, and
// the OleStd calls that read or change it. The StoredObject tests run twice, on a compound file
// and on a Bento container, each with a new child storage; expectStored reads everything back
// through the plain OLE calls, so a conversion is judged by what it left in the storage. Expected
// streams are put together from small byte builders. The remaining two tests need no container:
// one covers the link data of a moniker, the other streams over global memory.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr CLSID kApp = {0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kOther = {0x22222222, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}};
constexpr CLSID kNewer = {0x33333333, 5, 6, {1, 1, 2, 3, 5, 8, 13, 21}};

// Frees the string it is given; (none) keeps a null string apart from an empty one.
std::string take(LPSTR s) {
    std::string out = s ? s : "(none)";
    CoTaskMemFree(s);
    return out;
}

// Rewinds first, so the result is the whole stream wherever it stood; afterwards it stands at the
// end.
std::string bytesOf(IStream* s) {
    s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
    std::string out;
    char buf[512];
    ULONG n = 0;
    while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n)
        out.append(buf, n);
    return out;
}

std::string classBytes(REFCLSID c) {
    return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}
std::string dword(DWORD v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
// The length counts the terminator: Type becomes the number 5, four letters and a zero, nine bytes
// in all.
std::string text(const std::string& s) {
    return dword(DWORD(s.size() + 1)) + s + '\0';
}

// STGM_CREATE in kCreate replaces a stream of the same name, so a test can write it again and
// again. The stream is closed on return, which lets the code under test open it though it was made
// for exclusive use.
void writeStream(IStorage* storage, const char* name, const std::string& bytes) {
    Ref<IStream> s;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, s.put()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(s->Write(bytes.data(), ULONG(bytes.size()), &n), S_OK);
}

// The two container kinds, each a new root storage in a file.
struct Kind {
    // Becomes the suffix of the test name, so letters, digits and underscores only.
    const char* name;
    HRESULT (*create)(const char*, DWORD, DWORD, IStorage**);
};
HRESULT createCompound(const char* path, DWORD mode, DWORD, IStorage** out) {
    return StgCreateDocfile(path, mode, 0, out);
}
HRESULT createBento(const char* path, DWORD mode, DWORD, IStorage** out) {
    return StgCreateBento(path, mode, 0, out);
}

class StoredObject : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::string file = m_dir.str() + "/object";
        ASSERT_EQ(GetParam().create(file.c_str(), kCreate, 0, m_root.put()), S_OK);
        ASSERT_EQ(m_root->CreateStorage("Object1", kCreate, 0, 0, m_object.put()), S_OK);
    }
    IStorage* object() { return m_object.get(); }
    // What the object says about itself; `mark` is the convert mark's answer.
    void expectStored(REFCLSID cls, CLIPFORMAT format, const char* userType, HRESULT mark) {
        CLSID c{};
        ReadClassStg(object(), &c);
        EXPECT_TRUE(IsEqualCLSID(c, cls));
        CLIPFORMAT f = 0;
        LPSTR type = nullptr;
        ASSERT_EQ(ReadFmtUserTypeStg(object(), &f, &type), S_OK);
        EXPECT_EQ(f, format);
        EXPECT_EQ(take(type), userType);
        EXPECT_EQ(GetConvertStg(object()), mark);
    }
    // Declared before the storages, so it is destroyed after them, when the file in it is no
    // longer open.
    testkit::TempDir m_dir;
    Ref<IStorage> m_root, m_object;
};

TEST_P(StoredObject, ClassFormatUserTypeAndConvertMarkRoundTrip) {
    // Starts as another class, to show that reading a storage without one overwrites it.
    CLSID c = kApp;
    EXPECT_EQ(ReadClassStg(object(), &c), S_OK);
    EXPECT_TRUE(IsEqualCLSID(c, CLSID_NULL)) << "a new storage has no class";
    ASSERT_EQ(WriteClassStg(object(), kOther), S_OK);
    ASSERT_EQ(ReadClassStg(object(), &c), S_OK);
    EXPECT_TRUE(IsEqualCLSID(c, kOther));

    CLIPFORMAT rtf = CLIPFORMAT(RegisterClipboardFormatA("Rich Text Format"));
    struct Case {
        CLIPFORMAT format;
        const char* userType;
    } cases[] = {{3, "Picture"}, {rtf, "Document"}, {0, nullptr}, {2, ""}};
    // Each round overwrites the last in the same storage. A null user type must come back null and
    // an empty one empty, which take tells apart.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        ASSERT_EQ(WriteFmtUserTypeStg(object(), k.format, k.userType), S_OK);
        CLIPFORMAT f = 99;
        LPSTR type = nullptr;
        ASSERT_EQ(ReadFmtUserTypeStg(object(), &f, &type), S_OK);
        EXPECT_EQ(f, k.format);
        EXPECT_EQ(take(type), k.userType ? k.userType : "(none)");
    }

    EXPECT_EQ(GetConvertStg(object()), S_FALSE) << "no mark before any is set";
    ASSERT_EQ(SetConvertStg(object(), TRUE), S_OK);
    EXPECT_EQ(GetConvertStg(object()), S_OK);
    ASSERT_EQ(SetConvertStg(object(), FALSE), S_OK);
    EXPECT_EQ(GetConvertStg(object()), S_FALSE);
}

TEST_P(StoredObject, DamagedFormatStreamsAreRefused) {
    CLIPFORMAT f = 0;
    LPSTR type = nullptr;
    EXPECT_EQ(ReadFmtUserTypeStg(object(), &f, &type), STG_E_FILENOTFOUND);
    // Three words and a class, 28 bytes; the cases below then add the user type and the format,
    // each led by a length or marker.
    const std::string header = dword(0xFFFE0001u) + dword(0x0A03) + dword(0xFFFFFFFFu) +
                               classBytes(kOther);
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
    } cases[] = {
        {"short header", header.substr(0, 20), STG_E_INVALIDHEADER},
        {"wrong first word", dword(1) + header.substr(4), STG_E_INVALIDHEADER},
        {"user type past the end", header + dword(1000) + "abc", STG_E_READFAULT},
        {"no format", header + text("Type"), STG_E_READFAULT},
        {"format name past the end", header + text("Type") + dword(50) + "x", STG_E_READFAULT},
        {"standard format cut", header + text("Type") + dword(0xFFFFFFFFu), STG_E_READFAULT},
        {"unterminated type", header + dword(3) + "abc" + dword(0) + dword(0), S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An octal escape ends after three digits, so the C is a letter of the name.
        writeStream(object(), "\001CompObj", c.bytes);
        EXPECT_EQ(ReadFmtUserTypeStg(object(), &f, &type), c.result);
        take(type);
        // take has freed what it pointed to; a failing call in the next round may leave the
        // pointer as it is, and it would be freed twice.
        type = nullptr;
    }
}

TEST_P(StoredObject, TreatAsNeedsAnotherClassWithAFormat) {
    // Values that a refusal must clear, as the checks after the first call show.
    CLSID c = kApp;
    CLIPFORMAT f = 7;
    LPSTR type = nullptr;
    EXPECT_FALSE(OleStdGetTreatAsFmtUserType(kApp, object(), &c, &f, &type)) << "no class";
    EXPECT_TRUE(IsEqualCLSID(c, CLSID_NULL));
    EXPECT_EQ(f, 0);
    WriteClassStg(object(), kApp);
    EXPECT_FALSE(OleStdGetTreatAsFmtUserType(kApp, object(), &c, &f, &type)) << "the app's own";
    WriteClassStg(object(), kOther);
    // With no format stored the class's default is tried, which is 0 as well.
    EXPECT_FALSE(OleStdGetTreatAsFmtUserType(kApp, object(), &c, &f, &type)) << "no format";
    WriteFmtUserTypeStg(object(), 3, "Old Picture");
    ASSERT_TRUE(OleStdGetTreatAsFmtUserType(kApp, object(), &c, &f, &type));
    EXPECT_TRUE(IsEqualCLSID(c, kOther));
    EXPECT_EQ(f, 3);
    EXPECT_EQ(take(type), "Old Picture");
}

TEST_P(StoredObject, ConvertKeepsTheFormatAndMarksTheObject) {
    WriteClassStg(object(), kOther);
    WriteFmtUserTypeStg(object(), 3, "Old Picture");
    // The format stays 3 because the data itself is still in the old form; the mark is what tells
    // the new class to convert it.
    ASSERT_EQ(OleStdDoConvert(object(), kNewer), S_OK);
    // The new class's user type, which no class names.
    expectStored(kNewer, 3, "", S_OK);
}

INSTANTIATE_TEST_SUITE_P(BothContainers, StoredObject,
                         ::testing::Values(Kind{"compound", createCompound},
                                           Kind{"bento", createBento}),
                         [](const auto& info) { return std::string(info.param.name); });

// A storage that forwards to a real one and fails the creation of one
// stream by name.
class FailingStorage final : public IStorage {
public:
    FailingStorage(IStorage* real, const char* failing) : m_real(real), m_failing(failing) {}
    // Goes to the real storage, so an interface fetched here bypasses the planned failure.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return m_real->QueryInterface(iid, out);
    }
    // Fixed counts: the object lives on the test's stack and must not delete itself.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateStream(const char* name, DWORD mode, DWORD r1, DWORD r2,
                         IStream** out) override {
        // The null check comes first because a std::string must not be compared with a null
        // pointer. Only creating fails; opening the same stream still works.
        if (name && m_failing == name)
            return STG_E_MEDIUMFULL;
        return m_real->CreateStream(name, mode, r1, r2, out);
    }
    HRESULT OpenStream(const char* name, void* r1, DWORD mode, DWORD r2, IStream** out) override {
        return m_real->OpenStream(name, r1, mode, r2, out);
    }
    HRESULT CreateStorage(const char* n, DWORD m, DWORD a, DWORD b, IStorage** out) override {
        return m_real->CreateStorage(n, m, a, b, out);
    }
    HRESULT OpenStorage(const char* n, IStorage* p, DWORD m, SNB x, DWORD r,
                        IStorage** out) override {
        return m_real->OpenStorage(n, p, m, x, r, out);
    }
    HRESULT CopyTo(DWORD n, const IID* i, SNB x, IStorage* to) override {
        return m_real->CopyTo(n, i, x, to);
    }
    HRESULT MoveElementTo(const char* a, IStorage* to, const char* b, DWORD f) override {
        return m_real->MoveElementTo(a, to, b, f);
    }
    HRESULT Commit(DWORD f) override { return m_real->Commit(f); }
    HRESULT Revert() override { return m_real->Revert(); }
    HRESULT EnumElements(DWORD a, void* b, DWORD c, IEnumSTATSTG** out) override {
        return m_real->EnumElements(a, b, c, out);
    }
    HRESULT DestroyElement(const char* n) override { return m_real->DestroyElement(n); }
    HRESULT RenameElement(const char* a, const char* b) override {
        return m_real->RenameElement(a, b);
    }
    HRESULT SetElementTimes(const char* n, const FILETIME* a, const FILETIME* b,
                            const FILETIME* c) override {
        return m_real->SetElementTimes(n, a, b, c);
    }
    HRESULT SetClass(REFCLSID c) override { return m_real->SetClass(c); }
    HRESULT SetStateBits(DWORD a, DWORD b) override { return m_real->SetStateBits(a, b); }
    HRESULT Stat(STATSTG* st, DWORD f) override { return m_real->Stat(st, f); }

private:
    // Borrowed; it must outlive this object.
    IStorage* m_real;
    std::string m_failing;
};

TEST_P(StoredObject, AFailedConvertPutsTheOldObjectBack) {
    WriteClassStg(object(), kOther);
    WriteFmtUserTypeStg(object(), 3, "Old Picture");
    // The convert mark lives in the Ole stream and is written last, so class, format and user type
    // have already changed and must be written back. The CompObj stream fails one step earlier:
    // the class has changed, while the old format stream was never replaced and is still there.
    for (const char* failing : {"\001Ole", "\001CompObj"}) {
        SCOPED_TRACE(failing);
        FailingStorage storage(object(), failing);
        EXPECT_EQ(OleStdDoConvert(&storage, kNewer), STG_E_MEDIUMFULL);
        expectStored(kOther, 3, "Old Picture", S_FALSE);
    }
}

TEST(OleStdLinkSource, TheMonikerThenTheClassInAStream) {
    Ref<IMoniker> file, item, link;
    ASSERT_EQ(CreateFileMoniker("/decks/plan.pgt", file.put()), S_OK);
    ASSERT_EQ(CreateItemMoniker("!", "Page 2", item.put()), S_OK);
    ASSERT_EQ(CreateGenericComposite(file.get(), item.get(), link.put()), S_OK);
    CLSID cls = kOther;
    // The composite writes its class, the count 2 and each part with its own class; the link's
    // class follows at the very end.
    const std::string expected = classBytes(CLSID_CompositeMoniker) + dword(2) +
                                 classBytes(CLSID_FileMoniker) + text("/decks/plan.pgt") +
                                 classBytes(CLSID_ItemMoniker) + text("!") + text("Page 2") +
                                 classBytes(kOther);

    // Two media are allowed here; the function looks only for the stream bit.
    FORMATETC asked{1, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM | TYMED_HGLOBAL};
    // An empty medium makes the function create the stream, which is then the caller's to release.
    STGMEDIUM m{};
    ASSERT_EQ(OleStdGetLinkSourceData(link.get(), &cls, &asked, &m), S_OK);
    ASSERT_EQ(m.tymed, TYMED_ISTREAM);
    EXPECT_EQ(m.pUnkForRelease, nullptr);
    ULONG n = 0;
    char first[16];
    // Read without a seek, since bytesOf rewinds by itself and would hide a stream left at its
    // end.
    m.pstm->Read(first, sizeof first, &n);
    EXPECT_EQ(std::string(first, n), classBytes(CLSID_CompositeMoniker)) << "read from the start";
    EXPECT_EQ(bytesOf(m.pstm), expected);
    ReleaseStgMedium(&m);

    // The caller's own stream is written where it stands.
    Ref<IStream> mine;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, mine.put()), S_OK);
    mine->Write("HEAD", 4, &n);
    STGMEDIUM given{};
    given.tymed = TYMED_ISTREAM;
    // No reference is added, so given is not released; mine owns the stream.
    given.pstm = mine.get();
    // A medium that already has a stream needs no format record.
    ASSERT_EQ(OleStdGetLinkSourceData(link.get(), &cls, nullptr, &given), S_OK);
    EXPECT_EQ(bytesOf(mine.get()), "HEAD" + expected);

    FORMATETC global{1, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM none{};
    EXPECT_EQ(OleStdGetLinkSourceData(link.get(), &cls, &global, &none), DV_E_FORMATETC);
    EXPECT_EQ(none.tymed, TYMED_NULL);
    STGMEDIUM typed{};
    typed.tymed = TYMED_HGLOBAL;
    EXPECT_EQ(OleStdGetLinkSourceData(link.get(), &cls, &asked, &typed), DV_E_FORMATETC);
}

TEST(StreamOnGlobal, GrowsSeeksClonesAndKeepsTheBlockWhenAsked) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &s), S_OK);
    ULONG n = 0;
    char buf[32] = {};
    ASSERT_EQ(s->Read(buf, 2, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "ab");
    std::string big(5000, 'x');
    // Written at position 2: cd is replaced and the size becomes 2+5000 = 5002.
    ASSERT_EQ(s->Write(big.data(), ULONG(big.size()), &n), S_OK);
    EXPECT_EQ(n, big.size());
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    EXPECT_EQ(st.cbSize.QuadPart, 5002u);
    ULARGE_INTEGER at{};
    EXPECT_EQ(s->Seek(pgtMakeLarge(-3), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 4999u);
    EXPECT_EQ(s->Seek(pgtMakeLarge(-1), STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
    // A clone shares the bytes but has its own position.
    IStream* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    clone->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(clone->Read(buf, 3, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "abx") << "the clone sees the writes";
    ASSERT_EQ(s->SetSize(pgtMakeUlarge(3)), S_OK);
    clone->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
    // A read that runs into the end succeeds with a smaller count.
    ASSERT_EQ(clone->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "abx");
    clone->Release();
    // Not given away: the caller's block outlives the stream, grown.
    s->Release();
    // Locked afresh, as growing may have moved the memory; the handle stays the same.
    auto* p = static_cast<const char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 3), "abx");
    // Cutting the stream to 3 bytes did not shrink the block.
    EXPECT_GE(GlobalSize(block), 5002u);
    GlobalUnlock(block);
    GlobalFree(block);
}

} // namespace
