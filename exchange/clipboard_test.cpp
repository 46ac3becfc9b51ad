// The clipboard's text conversions, copy and paste transactions, delayed
// rendering and the object descriptor; and copied text seen by another
// program on the desktop clipboard.
#include "exchange/clipboard.h"

#include "exchange/clip_formats.h"
#include "libs/oledlg/oledlg.h"
#include "objects/core/port/port_text_fixture.h"
#include "platform/kernel/code_page.h"
#include "platform/testkit/xclip.h"
#include "platform/user/display.h"
#include "platform/user/headless_display.h"
#include "platform/win32/memory.h"
#include "platform/win32/user.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The block comes from MMAlloc with its terminator. A copy hands the markup over to the clipboard,
// so a test that copies gives it a fresh block and does not free it.
WCHAR* newMarkup(const std::u16string& s) {
    auto* m = static_cast<WCHAR*>(MMAlloc((s.size() + 1) * sizeof(WCHAR), 1));
    std::memcpy(m, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    return m;
}

// Copies the result into a string and frees it. Null becomes "(null)", which keeps a refused
// conversion apart from one that gave empty text.
std::u16string take(WCHAR* w) {
    std::u16string s = w ? std::u16string(w) : u"(null)";
    MMFree(w);
    return s;
}

// Stands in for another program: plain Win32 calls, with none of the player's transactions. The
// size counts the terminator, which matters for the limit test.
void putPlainText(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    // From here the memory belongs to the clipboard, so it is unlocked beforehand and not freed
    // here.
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
}

// Gives "(none)" both when the clipboard cannot be opened and when it holds no CF_TEXT. The text
// is copied out before the close, because the handle stays the clipboard's.
std::string clipboardText() {
    std::string text = "(none)";
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(HGLOBAL(h)));
        GlobalUnlock(HGLOBAL(h));
    }
    CloseClipboard();
    return text;
}

// The resource library is loaded once for the suite; registry, install root, preferences and code
// page session are set up anew for each test.
class Clipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        s_resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr) << "the player's resources are missing";
        // TearDown does not shut the memory manager down, so only the first test in the process
        // initialises it.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ErrSetModules(s_resources, nullptr);
        // The descriptor test compares against strings 33 and 526 of table 2, so the table must be
        // loaded before it.
        ErrLoadStrTable(s_resources, 2, 700);
        PrefResetRegistryCaches();
        ASSERT_EQ(PrefCreateRecord(), 1);
        ASSERT_NO_FATAL_FAILURE(useInstallRootCopy(m_install));
        ASSERT_EQ(IntlCreateFor(1252), 1);
        OleSetClipboard(nullptr);
    }
    void TearDown() override {
        // Closes a transaction that a failed assertion may have left open; with none open it does
        // nothing. It comes before the clipboard is emptied because ending a copy puts its object
        // there.
        ClipEnd();
        OleSetClipboard(nullptr);
        OleDataRelease(OleGetClipboardData());
        IntlCloseSessions();
        PrefFreeRecord();
        PrefResetRegistryCaches();
    }
    static inline HMODULE s_resources = nullptr;
    testkit::TempRegistry m_registry;
    testkit::TempDir m_install;
};

TEST_F(Clipboard, MarkupAndPlainText) {
    struct Case {
        std::u16string markup;
        std::u16string widePlain;
    } cases[] = {
        {u"a<<b<|c<=", u"a<b\tc\r\n"},
        {u"one<-two", u"one\r\ntwo"},
        {u"x<b>y", u"xy"},
        {u"x<>y", u"xy"},
        {u"open<tag", u"open"},
        {u"<<<<", u"<<"},
        {u"caf\u00e9", u"caf\u00e9"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        // Cuts each character to one byte; this is used only to label failures.
        std::string narrow(c.markup.begin(), c.markup.end());
        EXPECT_EQ(take(ClipRichTextToWidePlain(c.markup.c_str())), c.widePlain) << narrow;
        char* plain = ClipRichTextToPlain(c.markup.c_str());
        ASSERT_NE(plain, nullptr) << narrow;
        std::string expected;
        for (char16_t u : c.widePlain)
            expected += char(u); // Latin-1 agrees with 1252 here
        EXPECT_EQ(std::string(plain), expected) << narrow;
        MMFree(plain);
    }
    // Plain text in, and back out with CR LF.
    const char16_t wide[] = u"a<b\tc\r\n";
    std::u16string markup = take(ClipWidePlainToRichText(wide, -1));
    EXPECT_EQ(markup, u"a<<b<|c<=");
    // A length of 3 takes "a<b" and stops before the tab, while -1 above runs to the terminator.
    // The doubled "<" makes the result longer than the input.
    EXPECT_EQ(take(ClipWidePlainToRichText(wide, 3)), u"a<<b");
    EXPECT_EQ(take(ClipRichTextToWidePlain(markup.c_str())), u"a<b\tc\r\n");

    HGLOBAL g = ClipRichTextToGlobal(u"t<|u");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GlobalFlags(g) & GMEM_LOCKCOUNT, 0u) << "handed over unlocked";
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(g))), u"t\tu");
    GlobalUnlock(g);
    GlobalFree(g);
    EXPECT_EQ(ClipRichTextToPlain(nullptr), nullptr);
}

// A converter that worked byte by byte could take the trail byte for a character of its own. Three
// characters of two bytes plus one tab give seven bytes, and the tag adds none.
TEST_F(Clipboard, PlainTextIsInTheNativeCodePage) {
    IntlCloseSessions();
    platform::setProcessCodePage(932);
    ASSERT_EQ(IntlCreateFor(932), 1);
    // U+30BC is 83 5B in code page 932, its trail byte a "[".
    char* plain = ClipRichTextToPlain(u"\u30bc<|\u30bc<b>\u30bc");
    // Set back before the result is checked, so that a failed assertion on it does not leave later
    // tests in code page 932.
    platform::setProcessCodePage(1252);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain), "\x83\x5b\t\x83\x5b\x83\x5b");
    MMFree(plain);
}

TEST_F(Clipboard, CopiedTextPastesBackAsMarkupAndOthersSeePlainText) {
    EXPECT_EQ(ClipCopyText(newMarkup(u"Title<=a<<b"), 0), 1);
    EXPECT_EQ(ClipIsOurs(), 1);
    UINT format = 0;
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"Title<=a<<b");
    EXPECT_EQ(format, UINT(CF_KYM_TEXT));
    // Without the markup: the plain text read back in the process code page.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, CLIP_TEXT_NO_MARKUP)), u"Title<=a<<b");
    EXPECT_EQ(format, UINT(CF_TEXT));
    EXPECT_EQ(clipboardText(), "Title\r\na<b");

    // Other programs see only plain text; the player sees its markup first.
    ClipBeginPaste();
    // Enumeration starts from 0, each answer is passed in to get the next, and 0 again marks the
    // end.
    EXPECT_EQ(ClipNextFormat(0), UINT(CF_KYM_TEXT));
    EXPECT_EQ(ClipNextFormat(CF_KYM_TEXT), UINT(CF_TEXT));
    EXPECT_EQ(ClipNextFormat(CF_TEXT), 0u);
    ClipEnd();

    // Flags leave out one form or the other.
    ClipCopyText(newMarkup(u"only plain"), CLIP_TEXT_NO_MARKUP);
    // The paste allows markup, but the copy offered none, so it falls back to plain text and
    // reports that in the format.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"only plain");
    EXPECT_EQ(format, UINT(CF_TEXT));
    ClipCopyText(newMarkup(u"only<|markup"), CLIP_TEXT_NO_PLAIN);
    EXPECT_EQ(clipboardText(), "(none)");
    // Here the copy left out one form and the paste refuses the other, so nothing is left to take.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, CLIP_TEXT_NO_MARKUP)), u"(null)");

    // Flushed: the object goes, its text stays.
    ClipCopyText(newMarkup(u"kept<|after"), 0);
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    EXPECT_EQ(ClipIsOurs(), 0);
    EXPECT_EQ(clipboardText(), "kept\tafter");
    // The tab survives because the plain text held a real tab, which is turned into "<|" again.
    // The format shows that the markup itself was not used.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"kept<|after");
    EXPECT_EQ(format, UINT(CF_TEXT));

    // Another program's text replaces ours.
    putPlainText("Theirs\r\n<x>");
    EXPECT_EQ(ClipIsOurs(), 0);
    // Only "<" is doubled; the ">" needs no escape, since it has a meaning only inside a tag.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"Theirs<=<<x>");
    EXPECT_EQ(format, UINT(CF_TEXT));
}

TEST_F(Clipboard, TextAboveTheLimitIsNotTaken) {
    // With its terminator this text fills a block of exactly CLIP_MAX_TEXT bytes, 65534 + 1, and
    // is still taken. One more character makes 65536 and is refused.
    putPlainText(std::string(CLIP_MAX_TEXT - 1, 'a'));
    UINT format = 9;
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)).size(), CLIP_MAX_TEXT - 1);
    putPlainText(std::string(CLIP_MAX_TEXT, 'a'));
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"(null)");
    // A refused paste also clears the format, so the caller does not see the one from the paste
    // before.
    EXPECT_EQ(format, 0u);
}

TEST_F(Clipboard, TransactionsAskTheOpenObject) {
    auto* markup = newMarkup(u"text");
    // The result is 0 here and also for the second begin below, so it does not tell a new copy
    // from one already open.
    EXPECT_EQ(ClipBeginCopy(markup, ClipGetFreeProc(), ClipGetRenderProc()), 0);
    EXPECT_EQ(ClipSetPrivate(markup, CF_KYM_TEXT), S_OK);
    EXPECT_EQ(ClipAddFormat(nullptr, CF_TEXT), 1);
    WORD descriptor = ClipFormatIdByIndex(CLIP_OBJECT_DESCRIPTOR);
    EXPECT_EQ(ClipAddFormat(nullptr, descriptor), 1);
    // A second begin keeps the open copy; a paste does not start meanwhile.
    EXPECT_EQ(ClipBeginCopy(newMarkup(u"never"), ClipGetFreeProc(), ClipGetRenderProc()), 0);
    ClipBeginPaste();
    EXPECT_EQ(ClipHasFormat(CF_KYM_TEXT), 1) << "asked of the copy object";
    // A private format hands back the very pointer that was set, not a copy of the text.
    EXPECT_EQ(ClipGetPrivate(CF_KYM_TEXT), markup);
    EXPECT_EQ(ClipHasBitmap(), 0) << "not while copying";
    EXPECT_EQ(ClipIsOurs(), 0) << "not on the clipboard until the end";

    // Only the end puts the object on the clipboard, which is why ClipIsOurs turns from 0 to 1
    // across this call.
    EXPECT_EQ(ClipEnd(), S_OK);
    EXPECT_EQ(ClipIsOurs(), 1);
    EXPECT_EQ(ClipEnd(), S_OK) << "a second end does nothing";
    EXPECT_EQ(ClipIsOurs(), 1);

    // The object descriptor is built when asked for.
    ClipBeginPaste();
    // The handle outlives the transaction: it is read after ClipEnd, and the test frees it.
    HANDLE h = ClipGetHandle(descriptor);
    ClipEnd();
    ASSERT_NE(h, nullptr);
    auto* block = static_cast<const BYTE*>(GlobalLock(HGLOBAL(h)));
    // Fields are read at their fixed offsets in the OLE object descriptor. The two at 44 and 48
    // are themselves offsets from the start of the block to the strings.
    DWORD size = 0, typeAt = 0, sourceAt = 0, aspect = 0;
    std::memcpy(&size, block, 4);
    std::memcpy(&aspect, block + 20, 4);
    std::memcpy(&typeAt, block + 44, 4);
    std::memcpy(&sourceAt, block + 48, 4);
    std::string type = reinterpret_cast<const char*>(block + typeAt);
    std::string source = reinterpret_cast<const char*>(block + sourceAt);
    EXPECT_EQ(type, ErrGetTableStr(2, 33));
    EXPECT_EQ(source, ErrGetTableStr(2, 526));
    EXPECT_FALSE(type.empty());
    EXPECT_FALSE(source.empty());
    // The fixed part is 52 bytes and each string adds its terminator: names of 4 and 6 characters
    // would give 52 + 5 + 7 = 64.
    EXPECT_EQ(size, 52 + type.size() + 1 + source.size() + 1);
    EXPECT_EQ(aspect, DVASPECT_CONTENT);
    GlobalUnlock(HGLOBAL(h));
    GlobalFree(HGLOBAL(h));

    // Without either object nothing answers.
    EXPECT_EQ(ClipHasFormat(CF_TEXT), 0);
    EXPECT_EQ(ClipGetHandle(CF_TEXT), nullptr);
    EXPECT_EQ(ClipGetPrivate(CF_KYM_TEXT), nullptr);
    EXPECT_EQ(ClipNextFormat(0), 0u);
    EXPECT_EQ(ClipSetPrivate(nullptr, CF_KYM_TEXT), E_FAIL);
}

TEST_F(Clipboard, GlobalMemoryWrappers) {
    auto* p = static_cast<BYTE*>(ClipMemAlloc(16, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    HGLOBAL h = ClipMemHandle(p);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    p[0] = 42;
    // Growing may move the block, so the old pointer must be replaced by the result. The bytes
    // added are zeroed, as the last one shows.
    p = static_cast<BYTE*>(ClipMemReAlloc(p, 4096, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 42) << "contents move with the block";
    EXPECT_EQ(p[4095], 0);
    EXPECT_EQ(GlobalSize(ClipMemHandle(p)), 4096u);
    // GlobalUnlock returns zero once the lock count reaches zero, so a zero result is accepted
    // when the flags confirm that no lock is left.
    EXPECT_TRUE(ClipMemUnlock(p) || GlobalFlags(ClipMemHandle(p)) == 0);
    EXPECT_EQ(ClipMemLock(ClipMemHandle(p)), p);
    ClipMemUnlock(p);
    EXPECT_EQ(ClipMemFree(ClipMemHandle(p)), nullptr);
    void* shared = ClipMemAllocShared(8, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GlobalFlags(ClipMemHandle(shared)) & GMEM_LOCKCOUNT, 1u);
    ClipMemUnlock(shared);
    ClipMemFree(ClipMemHandle(shared));
}

TEST_F(Clipboard, CopiedTextReachesTheDesktopAndTheDesktopsTextPastes) {
    ASSERT_NO_FATAL_FAILURE(testkit::UseDesktopClipboard());

    ClipCopyText(newMarkup(u"Copied<=from the <b>player<<"), 0);
    auto seen = testkit::XclipReadClipboard();
    ASSERT_TRUE(seen) << "xclip could not read the clipboard";
    EXPECT_EQ(*seen, "Copied\r\nfrom the player<");
    UINT format = 0;
    // The tag is missing from what xclip read but is back here, so the paste took the markup and
    // not the desktop's plain text.
    EXPECT_EQ(take(ClipPasteText(nullptr, &format, 0)), u"Copied<=from the <b>player<<")
        << "the desktop holds ours: our markup comes back";

    pid_t owner = testkit::XclipOwnClipboard("Desktop\ttext <1>");
    ASSERT_GT(owner, 0) << "xclip could not take the clipboard";
    std::u16string pasted;
    // The other process takes the clipboard in its own time, so the paste is repeated every 50 ms,
    // for about 5 seconds at most.
    for (int i = 0; i < 100 && pasted != u"Desktop<|text <<1>"; ++i) {
        usleep(50000);
        pasted = take(ClipPasteText(nullptr, &format, 0));
    }
    EXPECT_EQ(pasted, u"Desktop<|text <<1>");
    EXPECT_EQ(format, UINT(CF_TEXT));
    EXPECT_EQ(ClipIsOurs(), 0);
    testkit::XclipRelease(owner);

    // Leaves a headless display in place of the desktop one for whatever runs next.
    platform::user::SetCurrentDisplay(platform::user::CreateHeadlessDisplay(1024, 768));
}

} // namespace
