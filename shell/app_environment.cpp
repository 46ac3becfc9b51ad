// Application environment helpers.
//
// The language code starts as "EN" until start-up sets it; the language
// id is worked out once from a three-letter code (the player compares an
// empty one, so the id is 1) and then cached.
#include "shell/app_environment.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/dos_path.h"
#include "shell/misc_utils.h"
#include "shell/path_utils.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "shell/string_utils.h"

#include <cctype>
#include <cfenv>
#include <cstring>
#include <strings.h>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <sys/resource.h>

UIMetrics g_uiMetrics = {};

namespace {

char g_langCode[3] = "EN";
WORD g_languageId = 0;
LONG_PTR g_paletteNotify = 0;
HWND g_mainWindow = nullptr;
HMODULE g_helpModule = nullptr;
using RegisterOwningFileProc = intptr_t (*)(LONG_PTR, LONG_PTR);
using MoveDlgForHelpProc = intptr_t (*)(const RECT*);
RegisterOwningFileProc g_registerOwningFile = nullptr;
MoveDlgForHelpProc g_moveDlgForHelp = nullptr;

constexpr UINT WMU_PALETTE_NOTIFY = 783;

AppCountryInfo g_country = {};
int g_sharedCount = 0;

// The native spin-button messages share their numbers with the mouse
// messages of the Win32 layer (0x0205 is WM_RBUTTONUP), so they go only to
// a spin button; any other control would take them as clicks.
HWND spinButton(HWND dialog, int item) {
    HWND control = GetDlgItem(dialog, item);
    char name[32] = "";
    if (control == nullptr || GetClassNameA(control, name, sizeof name) == 0)
        return nullptr;
    return strcasecmp(name, APP_SPINBUTTON_CLASS) == 0 ? control : nullptr;
}

} // namespace

char* IntlGetLangCode() {
    return g_langCode;
}

void IntlSetLangCode(const char* code) {
    StrCopyN(g_langCode, code ? code : "", 2);
}

char* IntlSubstLangCode(char* fileName, const char* code) {
    char* at = strstr(fileName, "EN");
    if (at == nullptr)
        at = strstr(fileName, "en");
    if (at == nullptr || code == nullptr || code[0] == '\0' || code[1] == '\0')
        return nullptr;
    at[0] = code[0];
    at[1] = code[1];
    return at;
}

WORD IntlLanguageIdFromCode(const char* code) {
    static const struct {
        const char* code;
        WORD id;
    } kIds[] = {{"", 1},     {"ENU", 1},  {"ENG", 2},  {"FRA", 3},  {"FRC", 4},  {"ITA", 5},
                {"ESN", 6},  {"DEU", 7},  {"NLD", 8},  {"NOR", 9},  {"SVE", 10}, {"DAN", 11},
                {"PTG", 12}, {"FIN", 13}, {"ESP", 21}, {"JPN", 30}, {"CHT", 31}, {"CHS", 32},
                {"KOR", 33}};
    if (code == nullptr)
        return 1;
    for (const auto& e : kIds)
        if (strcasecmp(e.code, code) == 0)
            return e.id;
    return 1;
}

WORD IntlGetLanguageId() {
    if (g_languageId == 0)
        g_languageId = IntlLanguageIdFromCode("");
    return g_languageId;
}

UINT IntlGetCodePage() {
    return GetACP();
}

UINT UtilMaskFPExceptions() {
    // Libraries may unmask exceptions when they load; the player's
    // arithmetic expects them masked.
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    unsigned short cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<unsigned short>(cw | 0x3F);
    __asm__ volatile("fldcw %0" : : "m"(cw));
    return cw;
#else
    return 0x3F;
#endif
}

int AppSetExtLibPath(const char* text) {
    if (text == nullptr)
        return 0;
    platform::appendExtLibPath(text);
    return 1;
}

int PathGetProgramDir(char* buffer) {
    char file[256];
    buffer[0] = '\0';
    DWORD n = GetModuleFileNameA(nullptr, file, sizeof file);
    if (n == 0)
        return 1;
    PathGetDir(file, buffer);
    return 0;
}

void PathGetPersonalDir(char* buffer) {
    const char* personal = PrefGetString(PREF_PERSONAL_DIR);
    if (personal != nullptr && personal[0] != '\0')
        StrCopyN(buffer, personal, 255);
    else
        PathGetProgramDir(buffer);
}

void UIMeasureDisplay() {
    UIMetrics& m = g_uiMetrics;
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    if (ic != nullptr) {
        m.aspectX = GetDeviceCaps(ic, ASPECTX);
        m.aspectY = GetDeviceCaps(ic, ASPECTY);
        m.pixelsPerInchX = GetDeviceCaps(ic, LOGPIXELSX);
        m.pixelsPerInchY = GetDeviceCaps(ic, LOGPIXELSY);
        m.screenWidth = GetDeviceCaps(ic, HORZRES);
        m.screenHeight = GetDeviceCaps(ic, VERTRES);
        m.planes = GetDeviceCaps(ic, PLANES);
        m.bitsPerPixel = GetDeviceCaps(ic, BITSPIXEL);
        DeleteDC(ic);
    }
    m.pixelsPerMetreX = m.pixelsPerInchX * 394 / 10;
    m.pixelsPerMetreY = m.pixelsPerInchY * 394 / 10;
    m.captionHeight = GetSystemMetrics(SM_CYCAPTION);
    m.menuHeight = GetSystemMetrics(SM_CYMENU);
    m.vScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m.hScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m.borderWidth = GetSystemMetrics(SM_CXBORDER);
    m.borderHeight = GetSystemMetrics(SM_CYBORDER);
    // Zero aspects would divide by zero; they only happen without a display.
    m.squareScrollWidth = m.aspectY ? m.vScrollWidth * m.aspectX / m.aspectY : m.vScrollWidth;
    m.squareScrollHeight = m.aspectX ? m.aspectY * m.hScrollHeight / m.aspectX : m.hScrollHeight;
    LONG units = GetDialogBaseUnits();
    m.dialogBaseX = m.dialogBaseX2 = LOWORD(DWORD(units));
    m.dialogBaseY = HIWORD(DWORD(units));
    LOGFONTA systemFont = {};
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof systemFont, &systemFont);
    LOGFONTA uiFont = {};
    UIGetDefaultLogFont(&uiFont);
    LONG systemHeight = systemFont.lfHeight < 0 ? -systemFont.lfHeight : systemFont.lfHeight;
    LONG uiHeight = uiFont.lfHeight < 0 ? -uiFont.lfHeight : uiFont.lfHeight;
    m.scaledCaptionHeight = uiHeight ? systemHeight * m.captionHeight / uiHeight : m.captionHeight;
}

int UtilDriveReady(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (path[1] != ':')
        return 1;
    // A drive is ready when the drive map points it at an existing directory.
    auto dir = platform::driveMapLookup(path[0]);
    if (!dir)
        return 0;
    DWORD attributes = GetFileAttributesA(dir->c_str());
    return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ? 1
                                                                                              : 0;
}

int UtilSetCurrentDir(const char* path) {
    if (path == nullptr)
        return 0;
    char copy[MAX_PATH];
    StrCopyN(copy, path, MAX_PATH - 1);
    size_t n = strlen(copy);
    // Linux names are case-sensitive: only a DOS drive path is upper-cased.
    bool dos = n >= 2 && copy[1] == ':';
    if (dos)
        for (char* p = copy; *p; ++p)
            *p = char(toupper(BYTE(*p)));
    while (n > 3 && (copy[n - 1] == '\\' || (copy[n - 1] == '/' && n > 1))) {
        copy[--n] = '\0';
    }
    if (dos) {
        std::string resolved = PlatformResolvePath(copy, nullptr);
        return SetCurrentDirectoryA(resolved.c_str()) ? 1 : 0;
    }
    return SetCurrentDirectoryA(copy) ? 1 : 0;
}

BOOL UIGetOpenFileName(OPENFILENAMEA* request) {
    return GetOpenFileNameA(request);
}

BOOL UIGetSaveFileName(OPENFILENAMEA* request) {
    return GetSaveFileNameA(request);
}

DWORD UIFileDlgError(DWORD value) {
    return value;
}

DWORD UtilTickCount() {
    return GetTickCount();
}

LONG_PTR AppSetPaletteNotify(LONG_PTR value) {
    g_paletteNotify = value;
    return value;
}

LRESULT AppPaletteNotify() {
    if (g_paletteNotify == 0 || g_mainWindow == nullptr)
        return 0;
    return SendMessageA(g_mainWindow, WMU_PALETTE_NOTIFY, 0, g_paletteNotify);
}

int AppMoveDlgForHelp(const RECT* rect) {
    return g_moveDlgForHelp ? int(g_moveDlgForHelp(rect)) : 0;
}

int AppLoadHelpVariant(LONG_PTR a, LONG_PTR b) {
    if (g_helpModule == nullptr) {
        const char* dir = PrefGetComponentPath(76);
        if (dir != nullptr && dir[0] != '\0') {
            char path[512];
            PathBuildComponentDir(path, dir, "", "VRHELPNT.DLL");
            g_helpModule = LoadLibraryA(path);
            UtilMaskFPExceptions();
        }
        if (g_helpModule != nullptr) {
            g_registerOwningFile = reinterpret_cast<RegisterOwningFileProc>(
                reinterpret_cast<void*>(GetProcAddress(g_helpModule, "RegisterOwningFile")));
            g_moveDlgForHelp =
                reinterpret_cast<MoveDlgForHelpProc>(
                reinterpret_cast<void*>(GetProcAddress(g_helpModule, "MoveDlgForHelp")));
        }
    }
    return g_registerOwningFile ? int(g_registerOwningFile(a, b)) : 0;
}

void AppFreeHelpVariant() {
    if (g_helpModule != nullptr)
        FreeLibrary(g_helpModule);
    g_helpModule = nullptr;
    g_registerOwningFile = nullptr;
    g_moveDlgForHelp = nullptr;
}

int AppScaledCaption(int flag) {
    return flag ? 0 : g_uiMetrics.scaledCaptionHeight;
}

void AppSetMainWindow(HWND window) {
    g_mainWindow = window;
}

HWND AppMainWindow() {
    return g_mainWindow;
}

int AppSetMaxFiles(int count) {
    // The handle limit of the process: raised (or lowered) to the count,
    // never above the hard limit.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || count <= 0)
        return 0;
    rlim_t wanted = rlim_t(count);
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
        wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? int(wanted) : 0;
}

void AppClearSyncPaint(HWND window) {
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    SetWindowLongPtrA(window, GWL_STYLE, style & ~LONG_PTR(0x02000000));
}

void AppSetOwner(HWND window, HWND owner) {
    SetWindowLongPtrA(window, GWLP_HWNDPARENT, LONG_PTR(owner));
}

int AppLogoEnabled() {
    return PrfQueryProfileInt(HINI_USERPROFILE, "PM_ControlPanel", "LogoDisplayTime", 1) != 0 ? 1
                                                                                             : 0;
}

int AppQueryCountryInfo() {
    AppCountryInfo info = {};
    info.country = ULONG(PrefGetLong(PREF_COUNTRY_CODE));
    info.codePage = GetACP();
    info.dateFormat = PrefGetShort(PREF_DATE_ORDER);
    StrCopyN(info.currency, PrefGetString(PREF_CURRENCY) ? PrefGetString(PREF_CURRENCY) : "", 4);
    info.thousands[0] = PrefGetChar(PREF_THOUSANDS_SEPARATOR);
    info.decimal[0] = PrefGetChar(PREF_DECIMAL_SEPARATOR);
    info.dateSeparator[0] = PrefGetChar(PREF_DATE_SEPARATOR);
    info.timeSeparator[0] = PrefGetChar(PREF_TIME_SEPARATOR);
    info.currencyFormat = BYTE(PrefGetShort(PREF_CURRENCY_PLACEMENT));
    info.currencyDecimals = BYTE(PrefGetLong(PREF_CURRENCY_DIGITS));
    info.timeFormat = BYTE(PrefGetShort(PREF_CLOCK_24));
    info.dataSeparator[0] = ',';
    g_country = info;
    return 0;
}

const AppCountryInfo* AppCountryInfoRecord() {
    return &g_country;
}

ULONG AppGetCountryCodePage() {
    return g_country.codePage;
}

ULONG AppGetCountryCode() {
    return g_country.country;
}

void* AppGiveSharedMem(HWND) {
    // Every window here belongs to this process, so giving the block is
    // only a matter of making it: a fresh named region of 256 bytes.
    char name[64];
    snprintf(name, sizeof name, "\\SHAREMEM\\PGTGIVE.%d.%d", int(getpid()), ++g_sharedCount);
    void* base = nullptr;
    if (DosAllocSharedMem(&base, name, 256, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return nullptr;
    return base;
}

int AppFreeMem(void* address) {
    return address ? int(DosFreeMem(address)) : 0;
}

void AppPatchSysMenuTabs(HWND frame) {
    HMENU menu = GetSystemMenu(frame, FALSE);
    if (menu == nullptr)
        return;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        UINT id = GetMenuItemID(menu, i);
        if (id == SC_CLOSE || id == SC_TASKLIST || id == UINT(-1))
            continue;
        char text[128];
        if (GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION) <= 0)
            continue;
        if (char* tab = strchr(text, '\t')) {
            *tab = '\0';
            ModifyMenuA(menu, UINT(i), MF_BYPOSITION | MF_STRING, id, text);
        }
    }
}

void AppSpinSetValue(HWND dialog, int item, LONG value) {
    if (HWND spin = spinButton(dialog, item))
        SendMessageA(spin, SPBM_SETCURRENTVALUE, WPARAM(value), 0);
}

LONG AppSpinQueryValue(HWND dialog, int item) {
    HWND spin = spinButton(dialog, item);
    LONG value = 0;
    // Numeric storage (size 0); the field is left as the user typed it.
    if (spin == nullptr ||
        !SendMessageA(spin, SPBM_QUERYVALUE, WPARAM(&value), MAKELPARAM(0, SPBQ_DONOTUPDATE)))
        return 0;
    return value;
}

void AppSpinSetLimits(HWND dialog, int item, LONG upper, LONG lower) {
    if (HWND spin = spinButton(dialog, item))
        SendMessageA(spin, SPBM_SETLIMITS, WPARAM(upper), LPARAM(lower));
}
