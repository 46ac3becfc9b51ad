// Start-up, the main loop and shut-down.
//
// Start-up states, each a step of AppMain:
//   floating point masked -> platform settings -> library path ->
//   resource library loaded ->
//   core services -> window classes -> PATH -> play list -> main window ->
//   F1 hook -> application objects -> shown -> late init -> first command
//   -> message loop (normal mode) -> resource library freed.
// A failing step ends the run with exit value 1 and one line on standard
// error naming the step; the player's own message boxes are shown as well.
#include "player/app_main.h"

#include "player/main_dialog.h"
#include "player/play_list.h"

#include "exchange/printer_state.h"
#include "libs/helpbridge/helpbridge.h"
#include "media/media_item.h"
#include "media/media_playback.h"
#include "objects/core/object_core.h"
#include "objects/core/port/port_text_state.h"
#include "presentation/document_summary.h"
#include "presentation/page_preview.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/app_environment.h"
#include "shell/code_page_record.h"
#include "shell/custom_controls.h"
#include "shell/debug_trace.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/geometry_utils.h"
#include "shell/misc_utils.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "show/icon_controls.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

AppGlobals g_app = {};
const char* g_failure = nullptr;

// The program's own strings.
constexpr const char* kProgramStrings[] = {"Warning", "Out of Memory",
                                           "Unable to load resource file: '%s'"};

int fail(const char* what) {
    g_failure = what;
    std::fprintf(stderr, "pgtview: %s\n", what);
    return 1;
}

} // namespace

AppGlobals* AppGlobalsGet() {
    return &g_app;
}

const char* AppStartupFailure() {
    return g_failure;
}

AppCommandLine AppParseCommandLine(const char* commandLine) {
    AppCommandLine out{};
    const char* text = commandLine ? commandLine : "";
    while (*text == ' ')
        ++text;
    // The language option counts only where the command line begins, as a
    // word of its own ("/Lectures/talk.prs" is a path).
    if ((text[0] == '/' || text[0] == '-') && (text[1] == 'L' || text[1] == 'l') && text[2] &&
        text[3] && (text[4] == '\0' || text[4] == ' ' || text[4] == '\t')) {
        out.languageCode[0] = text[2];
        out.languageCode[1] = text[3];
        text += 4;
        if (*text)
            ++text; // the separator
    }
    out.fileArgument = text;
    out.remote = std::strcmp(text, "-sssui:rss") == 0;
    return out;
}

const char* const kAppUsage =
    "usage: pgtview [-Lxx] [file]\n"
    "  file   a presentation, or a list file naming one presentation a line;\n"
    "         without it the main dialog opens with its play list\n"
    "  -Lxx   use the resource library of language xx (VWRESxx.DLL beside the\n"
    "         program; the English one, EN, is installed)\n"
    "  -h     show this help\n";

AppArgsCheck AppCheckArguments(int argc, const char* const* argv) {
    auto language = [](const char* a) {
        return (a[0] == '-' || a[0] == '/') && (a[1] == 'L' || a[1] == 'l') && a[2] && a[3] &&
               !a[4];
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)
            return APP_ARGS_HELP;
        if (i == 1 && language(a))
            continue;
        if (argc == 2 && std::strcmp(a, "-sssui:rss") == 0)
            continue;
        if (a[0] == '-')
            return APP_ARGS_UNKNOWN;
    }
    return APP_ARGS_RUN;
}

int AppGetInstallPath(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    auto read = [&](HKEY root, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, PREF_COMPONENTS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0, length = DWORD(size);
        bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                   &length) == ERROR_SUCCESS &&
                  type == REG_SZ && buffer[0];
        RegCloseKey(key);
        buffer[size - 1] = '\0';
        if (!ok)
            buffer[0] = '\0';
        return ok;
    };
    return (read(HKEY_CURRENT_USER, "User Path") || read(HKEY_LOCAL_MACHINE, "LocalPath") ||
            read(HKEY_LOCAL_MACHINE, "NetworkPath"))
               ? 1
               : 0;
}

int AppInitCore() {
    HMODULE resources = g_app.resourceModule, second = g_app.resourceModule2;
    DbgInit();
    // A second run in one process (the tests) finds the memory manager up.
    if (!MMIsReady() && MMInit("GlobalHeap") != 0)
        return 0;
    PrefInitComponentPaths();
    PrefLoad();
    // Shapes, curves and lines are drawn with smooth edges unless the
    // player's "Smooth Edges" value is 0.
    PlatSetSmoothEdges(PrefReadPlayerDword(nullptr, kPrefSmoothEdges, 1) != 0 ? TRUE : FALSE);
    g_app.resourceModule = resources;
    g_app.resourceModule2 = second;
    return 1;
}

int AppRegisterClasses() {
    HMODULE res = g_app.resourceModule;
    if (LoadStringA(res, 44100, g_app.className, sizeof g_app.className) <= 0)
        std::strcpy(g_app.className, "PgtViewMainDialog");
    LoadStringA(res, 44300, g_app.title, sizeof g_app.title);

    WNDCLASSA main{};
    main.lpfnWndProc = DefDlgProcA;
    main.cbWndExtra = DLGWINDOWEXTRA;
    main.hInstance = res;
    main.hIcon = LoadIconA(g_app.programModule, "ShowIcon");
    main.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.lpszMenuName = "PgtShowMenu";
    main.lpszClassName = g_app.className;
    // Classes registered by an earlier run in this process stay valid.
    auto registered = [](const WNDCLASSA& wc) {
        WNDCLASSA existing{};
        return GetClassInfoA(wc.hInstance, wc.lpszClassName, &existing) || RegisterClassA(&wc);
    };
    if (!registered(main))
        return 0;

    WNDCLASSA remote = main;
    remote.lpfnWndProc = AppRemoteWndProc;
    remote.cbWndExtra = 0;
    remote.hIcon = LoadIconA(g_app.programModule, "TeamviewIcon");
    remote.lpszClassName = "SSSRemote";
    if (!registered(remote))
        return 0;
    // The show's panels and the main dialog's picture buttons.
    if (!IconBoxRegisterClasses(g_app.programModule))
        return 0;
    WNDCLASSA tip{};
    if (GetClassInfoA(g_app.programModule, "TipBox", &tip))
        return 1;
    return UIRegisterTipBox(g_app.programModule);
}

int AppInitObjects() {
    HDC dc = GetDC(g_app.mainWindow);
    FontInit(g_app.programModule, MMGlobalHeap(), dc);
    ReleaseDC(g_app.mainWindow, dc);
    // The go-to-page dialog of the resource module holds a page preview.
    PrsRegisterSampleClass(g_app.resourceModule);
    IntlCreate();
    PrnInitLibrary();
    UIMeasureDisplay();
    ErrLoadStrTable(g_app.resourceModule, 2, 700);
    ErrLoadStrTable(g_app.resourceModule, 23, 600);
    UIInitCursors();
    PrsInitLibrary();
    // Saved presentations show on the desktop.
    PrsSetSavedNotify(FDlgNoteSave);
    ErrLoadStrTable(g_app.resourceModule, 1, 256);
    g_app.showHeap = MMHeapCreate("PgtShow", 0, 0, 0);
    if (!g_app.showHeap)
        return 0;
    // Its answer does not end start-up: a movie that cannot get its window
    // is left out when it plays.
    MediaRegisterClasses();
    return 1;
}

int AppShutdown() {
    if (g_app.showHeap)
        MMHeapDestroy(g_app.showHeap);
    g_app.showHeap = nullptr;
    PrefFreeRecord();
    PrefFreeComponentPaths();
    IntlCloseSessions();
    // Nothing plays past the end; the players' libraries go.
    MediaStopAll(1);
    MediaUnloadLibraries();
    GRShutdownClasses();
    AppTermHook();
    FontTerm();
    PrnTermLibrary();
    return MMTerminate();
}

LRESULT AppF1Hook(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code < 0 || !msg || msg->message != WM_KEYDOWN || msg->wParam != VK_F1)
        return CallNextHookEx(g_app.hook, code, wParam, lParam);
    DWORD helpId = 0;
    if (HWND active = GetActiveWindow())
        SendMessageA(active, WMU_HELPQUERY, 2, reinterpret_cast<LPARAM>(&helpId));
    if (helpId != 0) {
        AppShowHelp(1, 1, helpId);
        return 1;
    }
    return CallNextHookEx(g_app.hook, code, wParam, lParam);
}

int AppShowHelp(int mappingFlag, UINT command, DWORD data) {
    if (mappingFlag == 1 && data >= 0x28000 && data <= 0x2FFFF)
        data -= 0x8000;
    char name[64] = "VWHLPOEN.HLP";
    IntlSubstLangCode(name, g_app.languageCode);
    if (!std::strchr(name, '>'))
        ErrCopyTableStr(2, 57, int(sizeof name - std::strlen(name)), name + std::strlen(name));
    return WinHelpX(g_app.mainWindow, name, command, data);
}

// Gives the help its files and title, and lets its help text reach the
// main dialog's own commands (and nothing else).
static void AppRegisterHelp() {
    std::string files;
    for (const char* stem : {"VWHLPZEN.HLP", "VWHLPOEN.HLP"}) {
        char name[16];
        std::strcpy(name, stem);
        IntlSubstLangCode(name, g_app.languageCode);
        files += (files.empty() ? "" : " ") + std::string(name);
    }
    char title[64] = "";
    ErrCopyTableStr(2, 624, sizeof title, title);
    WinHelpX(g_app.mainWindow, files.c_str(), 9, reinterpret_cast<ULONG_PTR>(title));
    for (UINT command : {UINT(APPCMD_OPEN), 103u, UINT(APPCMD_PLAY), 105u})
        WinHelpXAllowCommand(g_app.className, command);
}

namespace {

// A language code names the resource library to load: two letters, never
// anything that could make a path of it.
bool isLanguageCode(const char* code) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return letter(code[0]) && letter(code[1]) && code[2] == '\0';
}

// The "Player" directory of the installation joins the library path.
void addPlayerLibraryPath() {
    char install[256];
    if (AppGetInstallPath(install, sizeof install)) {
        std::string dir = std::string(install) + "/Player";
        if (PrefIsInstalledPath(dir.c_str()))
            AppSetExtLibPath((dir + ";").c_str());
    }
}

// The language code from the command line, else the registry's default,
// and the resource library that carries it; false when it cannot be
// loaded, which the user is told.
bool loadResources(HINSTANCE instance, const AppCommandLine& line) {
    std::strcpy(g_app.languageCode, "EN");
    char code[3] = "EN";
    if (isLanguageCode(line.languageCode)) {
        std::memcpy(code, line.languageCode, 2);
    } else {
        char stored[3] = "EN";
        PrefReadPlayerString("Languages", "Default", "EN", stored, sizeof stored);
        if (isLanguageCode(stored)) {
            std::memcpy(g_app.languageCode, stored, 3);
            std::memcpy(code, stored, 3);
        }
    }
    IntlSetLangCode(g_app.languageCode);

    char dll[32] = "VWRESEN.DLL";
    IntlSubstLangCode(dll, code);
    g_app.programModule = instance;
    g_app.resourceModule = LoadLibraryA(dll);
    UtilMaskFPExceptions();
    if (!g_app.resourceModule) {
        char text[128];
        std::snprintf(text, sizeof text, kProgramStrings[2], dll);
        std::fprintf(stderr, "pgtview: %s\n", text);
        g_failure = "the language resource library could not be loaded";
        MessageBoxA(GetActiveWindow(), text, "", MB_OK);
        return false;
    }
    g_app.resourceModule2 = g_app.resourceModule;
    ErrSetModules(g_app.resourceModule, instance);
    return true;
}

PlayList* allocatePlayList() {
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(PlayList));
    auto* list = memory ? static_cast<PlayList*>(GlobalLock(memory)) : nullptr;
    if (!list) {
        if (memory)
            GlobalFree(memory);
        return nullptr;
    }
    list->memory = memory;
    g_app.playList = list;
    PlayListSetCurrent(list);
    return list;
}

// The remote-mode window or the modeless main dialog, with the program's
// icon and the F1 hook; false when the window cannot be made.
bool createMainWindow(HINSTANCE instance, bool remote) {
    if (remote) {
        LoadStringA(g_app.resourceModule, 44912, g_app.title, sizeof g_app.title);
        g_app.mainWindow = CreateWindowExA(0, "SSSRemote", g_app.title, 0xCB0000, CW_USEDEFAULT,
                                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                           nullptr, g_app.resourceModule, nullptr);
    } else {
        g_app.mainWindow = CreateDialogParamA(g_app.resourceModule, MAKEINTRESOURCEA(201), nullptr,
                                              AppMainDlgProc, 0);
    }
    if (!g_app.mainWindow)
        return false;
    AppSetMainWindow(g_app.mainWindow);
    ErrSetMainWindow(g_app.mainWindow);
    UIInstallDialogFramework();

    if (HICON icon = LoadIconA(g_app.programModule, MAKEINTRESOURCEA(8192)))
        SetClassLongPtrA(g_app.mainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    g_app.hookProc = AppF1Hook;
    // The player runs on one thread: the hook is that thread's.
    g_app.hook = SetWindowsHookExA(WH_GETMESSAGE, AppF1Hook, instance, 0);
    return true;
}

void forgetMainWindow() {
    g_app.mainWindow = nullptr;
    AppSetMainWindow(nullptr);
    ErrSetMainWindow(nullptr);
}

// Without a file: the file dialog (in remote mode the networked session,
// whose failure is shown here, as remote mode has no loop). With one: it
// is played and the program closes.
void runFirstCommand(bool remote, const char* file) {
    if (remote || !file[0]) {
        SendMessageA(g_app.mainWindow, WM_COMMAND, APPCMD_OPEN, 0);
        int queued = remote ? ErrPeekQueue(0, nullptr, nullptr) : 0;
        if (queued) {
            WORD code = 0;
            ErrPeekQueue(queued - 1, &code, nullptr);
            char text[256] = "";
            ErrLoadMessage(g_app.resourceModule, code, text, sizeof text);
            g_failure = "the networked show could not run";
            std::fprintf(stderr, "pgtview: %s: %s\n", g_failure,
                         text[0] ? text : "no reason given");
            ErrShowLast();
            SendMessageA(g_app.mainWindow, WM_CLOSE, 0, 0);
            forgetMainWindow();
        }
        return;
    }
    HWND listBox = GetDlgItem(g_app.mainWindow, APPDLG_PLAY_LIST);
    if (PlayListAddFile(listBox, file)) {
        UpdateWindow(g_app.mainWindow);
        SendMessageA(g_app.mainWindow, WM_COMMAND, APPDLG_PLAY, 0);
        // A file that reads as a presentation but cannot be shown (a
        // damaged one) fails the run like a missing one.
        if (g_app.playList && g_app.playList->unplayable > 0) {
            g_failure = "the presentation could not be played";
            std::fprintf(stderr, "pgtview: %s: %s\n", g_failure, file);
        }
    } else {
        UpdateWindow(g_app.mainWindow);
        if (ErrPeekQueue(0, nullptr, nullptr))
            SendMessageA(g_app.mainWindow, WMU_SHOWERRORS, 0, 0);
        g_failure = "the presentation could not be played";
        std::fprintf(stderr, "pgtview: %s: %s\n", g_failure, file);
    }
    PostMessageA(g_app.mainWindow, WM_CLOSE, 0, 0);
}

// The one message loop: after each message, queued errors are shown. The
// window and hook go before the process ends, so that nothing of this run
// answers while the library is freed.
int runMessageLoop() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (ErrPeekQueue(0, nullptr, nullptr))
            PostMessageA(g_app.mainWindow, WMU_SHOWERRORS, 0, 0);
    }
    if (g_app.hook)
        UnhookWindowsHookEx(g_app.hook);
    g_app.hook = nullptr;
    DestroyWindow(g_app.mainWindow);
    forgetMainWindow();
    return int(msg.wParam);
}

} // namespace

int AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showState) {
    g_failure = nullptr;
    UtilMaskFPExceptions();
    if (previous)
        return 0;
    // What the platform needs to know of the player: where the drive
    // letters of stored paths point, and the screen window's title.
    PrefInstallDriveMap();
    PlatformSetDisplayTitle("pgtview");
    addPlayerLibraryPath();

    AppCommandLine line = AppParseCommandLine(commandLine);
    if (!loadResources(instance, line))
        return 1;
    if (!AppInitCore())
        return fail("the memory manager could not start");
    if (!AppRegisterClasses())
        return fail("a window class could not be registered");
    // PATH is only extended here; a system without one goes on.
    AppExtendPath();

    PlayList* list = allocatePlayList();
    if (!list)
        return fail("the play list could not be allocated");
    bool remote = line.remote;
    const char* file = remote ? "" : line.fileArgument;
    if (!createMainWindow(instance, remote))
        return fail("the main window could not be created");

    PlayListInit(list);
    if (!AppInitObjects())
        return fail("the show heap could not be created");
    PlayListSetHost(list, {g_app.mainWindow, g_app.programModule, g_app.showHeap});

    if (remote) {
        ShowWindow(g_app.mainWindow, SW_SHOWMINIMIZED);
    } else if (!file[0]) {
        ShowWindow(g_app.mainWindow, showState);
        UpdateWindow(g_app.mainWindow);
    }
    AppRegisterHelp();
    SendMessageA(g_app.mainWindow, WMU_LATEINIT, 0, 0);
    runFirstCommand(remote, file);

    int exitValue = remote ? 0 : runMessageLoop();
    FreeLibrary(g_app.resourceModule);
    if (PlatDisplayLost())
        return 1; // the display layer has said so
    if (g_failure)
        return 1;
    return exitValue;
}
