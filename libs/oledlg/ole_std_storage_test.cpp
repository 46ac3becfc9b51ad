// Committing storages: a full medium is retried once with overwrite, and a
// commit that still fails tells the user.
#include "libs/oledlg/oledlg_test_support.h"

namespace oledlg::testing {
namespace {

// Only Commit does anything; it answers from a list.
class CommitLog final : public IStorage {
public:
    // Results for the coming commits, used up from the front; once the list is empty, Commit
    // succeeds.
    std::vector<HRESULT> answers;
    // The flags of each Commit in order, so the length is also the number of attempts.
    std::vector<DWORD> flags;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the object lives on the test's stack and must not delete
    // itself.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateStream(const char*, DWORD, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    HRESULT OpenStream(const char*, void*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    HRESULT CreateStorage(const char*, DWORD, DWORD, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT OpenStorage(const char*, IStorage*, DWORD, SNB, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(const char*, IStorage*, const char*, DWORD) override { return E_NOTIMPL; }
    // The flags are recorded before the answer is chosen, so failed attempts are logged too.
    HRESULT Commit(DWORD f) override {
        flags.push_back(f);
        HRESULT hr = answers.empty() ? S_OK : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return hr;
    }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT DestroyElement(const char*) override { return E_NOTIMPL; }
    HRESULT RenameElement(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT SetElementTimes(const char*, const FILETIME*, const FILETIME*,
                            const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT SetClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

class OleStdStorage : public OleDlgTest {};

TEST_F(OleStdStorage, AFullMediumIsRetriedOnceWithOverwrite) {
    CommitLog storage;
    // The first commit, with the default flags, takes the full-medium error; the second, with
    // overwrite, takes S_OK and makes the whole call succeed.
    storage.answers = {STG_E_MEDIUMFULL, S_OK};
    EXPECT_TRUE(OleStdCommitStorage(&storage));
    EXPECT_EQ(storage.flags, (std::vector<DWORD>{STGC_DEFAULT, STGC_OVERWRITE}));
}

TEST_F(OleStdStorage, ACommitThatStillFailsSaysTheDiskIsFull) {
    CommitLog storage;
    storage.answers = {STG_E_MEDIUMFULL, STG_E_MEDIUMFULL};
    std::string said;
    // Queued before the commit because the message box is modal: the call below returns only after
    // something has closed the box. The text is captured by reference, as the box is gone by the
    // time it is checked.
    then([&] {
        HWND box = Active();
        char text[128] = {};
        // The message box's text is its only static with text.
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            GetWindowTextA(child, text, sizeof text);
            if (std::string(text).find("Disk") != std::string::npos)
                said = text;
        }
        // Return presses the box's default button and lets the blocked commit call go on.
        headless::PressKey(VK_RETURN);
    });
    EXPECT_FALSE(OleStdCommitStorage(&storage));
    EXPECT_EQ(said, "Disk full--unable to complete save operation");
    storage.answers = {STG_E_ACCESSDENIED};
    // The log still holds the two attempts of the first commit; without clearing it the
    // single-attempt check below would fail.
    storage.flags.clear();
    // This failure brings up a box as well, so a key press must be waiting or the call would not
    // return. Its text is not checked.
    then([] { headless::PressKey(VK_RETURN); });
    EXPECT_FALSE(OleStdCommitStorage(&storage));
    EXPECT_EQ(storage.flags, std::vector<DWORD>{STGC_DEFAULT}); // other failures are not retried
}

} // namespace
} // namespace oledlg::testing
