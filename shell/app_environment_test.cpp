// Language codes and ids, drives and directories of the environment.
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/app_environment.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(IntlSubstLangCode, ReplacesTheFirstEnglishCode) {
    const struct {
        const char* name;
        const char* result;
        bool replaced;
    } cases[] = {
        {"VWHLPOEN.HLP", "VWHLPODE.HLP", true},
        {"vwresen.dll", "vwresDE.dll", true},
        {"ENGLISH-en", "DEGLISH-en", true},
        {"PLAYER.HLP", "PLAYER.HLP", false},
    };
    for (const auto& c : cases) {
        char name[32];
        strcpy(name, c.name);
        char* at = IntlSubstLangCode(name, "DE");
        EXPECT_EQ(at != nullptr, c.replaced) << c.name;
        EXPECT_STREQ(name, c.result);
    }
    EXPECT_STREQ(IntlGetLangCode(), "EN");
}

TEST(IntlLanguageId, ThreeLetterCodes) {
    const struct {
        const char* code;
        WORD id;
    } cases[] = {{"", 1}, {"enu", 1}, {"ENG", 2}, {"deu", 7}, {"JPN", 30}, {"KOR", 33}, {"XYZ", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(IntlLanguageIdFromCode(c.code), c.id) << c.code;
    EXPECT_EQ(IntlGetLanguageId(), 1) << "the player compares an empty code";
}

TEST(UtilDriveReady, DrivesNeedAMappedDirectory) {
    testkit::TempRegistry registry;
    testkit::TempDir dir;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PREF_DRIVE_MAP_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string target = dir.str(), missing = dir.str() + "/missing";
    // A value may name the drive with or without its colon.
    RegSetValueExA(key, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   DWORD(target.size() + 1));
    RegSetValueExA(key, "E:", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   DWORD(target.size() + 1));
    RegSetValueExA(key, "F", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                   DWORD(missing.size() + 1));
    RegSetValueExA(key, "G", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
    PrefInstallDriveMap();
    const struct {
        const char* path;
        int ready;
    } cases[] = {
        {nullptr, 0},        {"", 0},
        {"relative\\x", 1},  {"A:\\SHOW.PRS", 0}, // a drive that maps nowhere
        {"d:\\SHOW.PRS", 1}, {"E:\\SHOW.PRS", 1},
        {"F:\\SHOW.PRS", 0}, {"G:\\SHOW.PRS", 0}, // no directory, an empty name
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilDriveReady(c.path), c.ready) << (c.path ? c.path : "null");
    PlatformSetDriveMap(nullptr);
    EXPECT_EQ(UtilDriveReady("d:\\SHOW.PRS"), 0) << "the drive map is the program's setting";
}

TEST(UtilSetCurrentDir, DropsTrailingSeparators) {
    testkit::TempDir dir;
    char old[512];
    GetCurrentDirectoryA(sizeof old, old);
    std::string withSlashes = dir.str() + "//";
    EXPECT_EQ(UtilSetCurrentDir(withSlashes.c_str()), 1);
    char now[512];
    GetCurrentDirectoryA(sizeof now, now);
    EXPECT_EQ(std::string(now), dir.str());
    EXPECT_EQ(UtilSetCurrentDir((dir.str() + "/missing").c_str()), 0);
    SetCurrentDirectoryA(old);
}

TEST(PathGetPersonalDir, FallsBackToTheProgramDirectory) {
    char personal[256], program[256];
    ASSERT_EQ(PathGetProgramDir(program), 0);
    PathGetPersonalDir(personal);
    EXPECT_STREQ(personal, program) << "preference 49 is empty";
    EXPECT_EQ(std::string(program), platform::programDirectory());
}

} // namespace

namespace {

TEST(NativeHelpers, CountrySharedMemoryAndHandleLimit) {
    EXPECT_EQ(AppGetCountryCodePage(), 0u) << "nothing queried yet";
    AppQueryCountryInfo();
    EXPECT_EQ(AppGetCountryCodePage(), GetACP());
    EXPECT_EQ(AppCountryInfoRecord()->decimal[0], PrefGetChar(69));
    auto* block = static_cast<unsigned char*>(AppGiveSharedMem(nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[255], 0) << "zero-filled and writable";
    block[255] = 7;
    void* second = AppGiveSharedMem(nullptr);
    EXPECT_NE(second, block);
    EXPECT_EQ(AppFreeMem(block), 0);
    EXPECT_EQ(AppFreeMem(second), 0);
    EXPECT_NE(AppFreeMem(reinterpret_cast<void*>(0x1000)), 0);
    EXPECT_GT(AppSetMaxFiles(256), 0);
}

// A stand-in for the native spin button: it answers the native message
// numbers, written out here so a wrong number in the helpers shows, and
// keeps its value within its limits as the native control does.
struct FakeSpin {
    LONG value = 0, lower = 0, upper = 0;
    bool refuseQuery = false;
    LPARAM queryFlags = -1;
};
std::vector<UINT> g_plainMessages;

LRESULT FakeSpinProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* s = reinterpret_cast<FakeSpin*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    switch (m) {
    case 0x0208: // set current value
        s->value = std::clamp(LONG(wp), s->lower, s->upper);
        return TRUE;
    case 0x0207: // set limits: upper, lower
        s->upper = LONG(wp);
        s->lower = LONG(lp);
        s->value = std::clamp(s->value, s->lower, s->upper);
        return TRUE;
    case 0x0205: // query value into a LONG
        s->queryFlags = lp;
        *reinterpret_cast<LONG*>(wp) = s->value;
        return s->refuseQuery ? FALSE : TRUE;
    default:
        return DefWindowProcA(w, m, wp, lp);
    }
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m >= 0x0200 && m <= 0x020F)
        g_plainMessages.push_back(m);
    return DefWindowProcA(w, m, wp, lp);
}

class SpinButtons : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = FakeSpinProc;
        wc.lpszClassName = APP_SPINBUTTON_CLASS;
        RegisterClassA(&wc);
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "PlainControl";
        RegisterClassA(&wc);
        dialog = CreateWindowExA(0, "PlainControl", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        HWND spinWindow = CreateWindowExA(0, APP_SPINBUTTON_CLASS, "", WS_CHILD, 0, 0, 40, 12,
                                          dialog, HMENU(intptr_t(10)), nullptr, nullptr);
        SetWindowLongPtrA(spinWindow, GWLP_USERDATA, LONG_PTR(&spin));
        CreateWindowExA(0, "PlainControl", "", WS_CHILD, 0, 20, 40, 12, dialog, HMENU(intptr_t(11)),
                        nullptr, nullptr);
        g_plainMessages.clear();
    }
    void TearDown() override { DestroyWindow(dialog); }
    HWND dialog = nullptr;
    FakeSpin spin;
};

TEST_F(SpinButtons, LimitsThenValueReachTheControl) {
    const struct {
        LONG upper, lower, set, shown;
    } cases[] = {
        {100, 0, 42, 42},
        {100, 0, 150, 100}, // upper travels first: swapped limits would clamp to 0
        {100, 0, -5, 0},
        {10, -10, -7, -7}, // negative values survive the message
        {0x7FFFFFFF, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1},
    };
    for (const auto& c : cases) {
        AppSpinSetLimits(dialog, 10, c.upper, c.lower);
        EXPECT_EQ(spin.upper, c.upper);
        EXPECT_EQ(spin.lower, c.lower);
        AppSpinSetValue(dialog, 10, c.set);
        EXPECT_EQ(AppSpinQueryValue(dialog, 10), c.shown) << c.set;
        EXPECT_EQ(spin.queryFlags, MAKELPARAM(0, SPBQ_DONOTUPDATE)) << "numeric, field untouched";
    }
}

TEST_F(SpinButtons, QueriesThatFailAnswerZero) {
    AppSpinSetLimits(dialog, 10, 50, 0);
    AppSpinSetValue(dialog, 10, 30);
    spin.refuseQuery = true;
    EXPECT_EQ(AppSpinQueryValue(dialog, 10), 0) << "a refused query, whatever it wrote";
    EXPECT_EQ(AppSpinQueryValue(dialog, 99), 0) << "no such item";
    EXPECT_EQ(AppSpinQueryValue(nullptr, 10), 0);

    // Other controls never see the native numbers, which are mouse
    // messages here.
    AppSpinSetLimits(dialog, 11, 50, 0);
    AppSpinSetValue(dialog, 11, 30);
    EXPECT_EQ(AppSpinQueryValue(dialog, 11), 0);
    EXPECT_TRUE(g_plainMessages.empty());
}

} // namespace
