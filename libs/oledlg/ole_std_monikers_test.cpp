// The OleStd helpers over monikers: parsing display names, the file part of
// a moniker, temporary file monikers and the running object table.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/testkit/temp_dir.h"
#include "platform/win32/registry.h"

#include <fstream>

namespace oledlg::testing {
namespace {

// Copies the display name before freeing it, so tests can compare plain strings.
std::string Name(IMoniker* m) {
    LPSTR n = nullptr;
    EXPECT_EQ(m->GetDisplayName(nullptr, nullptr, &n), S_OK);
    std::string s = n ? n : "";
    CoTaskMemFree(n);
    return s;
}

class OleStdMonikers : public OleDlgTest {
protected:
    // An object to register: nothing but its identity.
    struct Object final : IUnknown {
        // Refuses every interface, so the table has to manage with IUnknown alone.
        HRESULT QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        // Nothing is deleted at zero because the object is a member of the fixture; the count is
        // there to be inspected.
        ULONG Release() override { return --refs; }
        ULONG refs = 1;
    } object;
};

// Each name is checked whole and by its first part. The prefix stays 16, the length of
// "/data/budget.rdx", however many items follow, while the kind turns from file moniker to
// composite as soon as there is one item.
TEST_F(OleStdMonikers, DisplayNamesParseIntoAFileAndItsItems) {
    struct Case {
        const char* name;
        DWORD kind;
        const char* first;
        ULONG prefix;
    } cases[] = {
        {"/data/budget.rdx", MKSYS_FILEMONIKER, "/data/budget.rdx", 16},
        {"/data/budget.rdx!Q1", MKSYS_GENERICCOMPOSITE, "/data/budget.rdx", 16},
        {"/data/budget.rdx!Q1!R1C1", MKSYS_GENERICCOMPOSITE, "/data/budget.rdx", 16},
    };
    IBindCtx* bc = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &bc), S_OK);
    for (const Case& c : cases) {
        IMoniker* m = nullptr;
        ULONG eaten = 0;
        // A null class skips the OLE 1 branch, so the name goes to the parser unchanged.
        ASSERT_EQ(OleStdMkParseDisplayName(nullptr, bc, const_cast<LPSTR>(c.name), &eaten, &m),
                  S_OK)
            << c.name;
        EXPECT_EQ(eaten, std::strlen(c.name));
        EXPECT_EQ(Name(m), c.name);
        DWORD kind = 0;
        m->IsSystemMoniker(&kind);
        EXPECT_EQ(kind, c.kind) << c.name;
        IMoniker* first = OleStdGetFirstMoniker(m);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Name(first), c.first);
        EXPECT_EQ(OleStdGetLenFilePrefixOfMoniker(m), c.prefix) << c.name;
        first->Release();
        m->Release();
    }
    IMoniker* m = nullptr;
    ULONG eaten = 0;
    // Two separators in a row leave an empty item between them, which the parser rejects.
    EXPECT_EQ(OleStdMkParseDisplayName(nullptr, bc, const_cast<LPSTR>("/a.rdx!!x"), &eaten, &m),
              MK_E_SYNTAX);
    EXPECT_EQ(OleStdGetFirstMoniker(nullptr), nullptr);
    EXPECT_EQ(OleStdGetLenFilePrefixOfMoniker(nullptr), 0u);
    bc->Release();
}

// The OLE1Class key is what makes CoIsOle1Class accept the class, and the default value of ProgID
// supplies the name put after the '@'. Both must exist before the call, or the name would be
// parsed without its prefix.
TEST_F(OleStdMonikers, AnOldStyleClassNamesItsDocumentThroughItsProgramId) {
    const char* key = "CLSID\\{00020810-0000-0000-C000-000000000046}";
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(key) + "\\OLE1Class").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(key) + "\\ProgID").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminator: five letters and a zero make 6.
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Sheet"), 6);
    RegCloseKey(k);
    // The same id as in the registry path above, written out as a structure; the two must stay
    // equal for the lookup to find the keys.
    CLSID old{0x00020810, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    IMoniker* m = nullptr;
    ULONG eaten = 0;
    ASSERT_EQ(OleStdMkParseDisplayName(&old, nullptr, const_cast<LPSTR>("q1.rdx"), &eaten, &m),
              S_OK);
    EXPECT_EQ(Name(m), "@Sheet!q1.rdx");
    m->Release();
    // Already qualified: parsed as it is.
    ASSERT_EQ(OleStdMkParseDisplayName(&old, nullptr, const_cast<LPSTR>("@X!y"), &eaten, &m), S_OK);
    EXPECT_EQ(Name(m), "@X!y");
    m->Release();
}

TEST_F(OleStdMonikers, TemporaryNamesSkipWhatIsRunningAndTheTableKeepsChangeTimes) {
    // Occupies number 3, the very number the search below starts from, so that the search has to
    // skip it.
    IMoniker* running = nullptr;
    ASSERT_EQ(CreateFileMoniker("/tmp/Untitled3", &running), S_OK);
    // Zero means no earlier registration, so the first call has nothing to revoke.
    DWORD reg = 0;
    OleStdRegisterAsRunning(&object, running, &reg);
    ASSERT_NE(reg, 0u);
    EXPECT_EQ(object.refs, 2u); // the table holds it

    // Goes in as the first number to try and comes out as the one after the number used: 3 in, 4
    // taken, 5 out.
    UINT number = 3;
    char name[64];
    IMoniker* temp = nullptr;
    ASSERT_TRUE(OleStdCreateTempFileMoniker("/tmp/Untitled", &number, name, &temp));
    EXPECT_STREQ(name, "/tmp/Untitled4");
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(Name(temp), "/tmp/Untitled4");

    // Registering again under another name revokes the old registration.
    DWORD first = reg;
    OleStdRegisterAsRunning(&object, temp, &reg);
    EXPECT_NE(reg, first);
    IRunningObjectTable* rot = nullptr;
    GetRunningObjectTable(0, &rot);
    EXPECT_EQ(rot->IsRunning(running), S_FALSE);
    EXPECT_EQ(rot->IsRunning(temp), S_OK);

    testkit::TempDir dir;
    std::string file = dir.path().string() + "/q1.rdx";
    std::ofstream(file) << "x";
    // Taken before the note, so the recorded time may be equal or later but not earlier.
    FILETIME before{}, noted{};
    CoFileTimeNow(&before);
    OleStdNoteObjectChangeTime(reg);
    ASSERT_EQ(rot->GetTimeOfLastChange(temp, &noted), S_OK);
    // The two 32-bit halves are joined into one 64-bit value, since comparing the low halves alone
    // would go wrong when they wrap.
    EXPECT_GE((uint64_t(noted.dwHighDateTime) << 32) | noted.dwLowDateTime,
              (uint64_t(before.dwHighDateTime) << 32) | before.dwLowDateTime);
    // Replaces the time noted just before with the file's last write time, which is then read
    // independently through a search of its own.
    OleStdNoteFileChangeTime(file.c_str(), reg);
    WIN32_FIND_DATAA found;
    FindClose(FindFirstFileA(file.c_str(), &found));
    ASSERT_EQ(rot->GetTimeOfLastChange(temp, &noted), S_OK);
    EXPECT_EQ(noted.dwLowDateTime, found.ftLastWriteTime.dwLowDateTime);

    OleStdRevokeAsRunning(&reg);
    EXPECT_EQ(reg, 0u);
    EXPECT_EQ(rot->IsRunning(temp), S_FALSE);
    // Back to the fixture's own reference: the table has let go of both registrations, the one
    // replaced and the one revoked here.
    EXPECT_EQ(object.refs, 1u);
    rot->Release();
    temp->Release();
    running->Release();
}

} // namespace
} // namespace oledlg::testing
