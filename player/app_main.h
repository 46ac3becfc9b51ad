// The player's spine: the main routine, the order in which services and
// objects come up, the main window (the modeless main dialog, or the
// remote-mode window), the F1 hook, the one message loop and shut-down.
#pragma once

#include "platform/win32.h"
#include "shell/memory_manager.h"

struct PlayList;

struct AppGlobals {
    HINSTANCE programModule;
    HMODULE resourceModule;
    HMODULE resourceModule2; // cursors are loaded through this copy
    HWND mainWindow;
    HOOKPROC hookProc;
    HHOOK hook;
    PlayList* playList;
    MMHeap showHeap;
    char languageCode[3];
    char className[256];
    char title[256];
};

AppGlobals* AppGlobalsGet();

// Player messages of the main window.
inline constexpr UINT WMU_SHOWERRORS = 1228;
inline constexpr UINT WMU_LATEINIT = 1229;
inline constexpr WORD APPCMD_OPEN = 100;
inline constexpr WORD APPCMD_EXIT = 101;
inline constexpr WORD APPCMD_ABOUT = 103;
inline constexpr WORD APPCMD_PLAY = 104;
inline constexpr WORD APPCMD_HELP_CONTENTS = 105;

// Controls of the main dialog; their commands are the buttons'.
inline constexpr int APPDLG_PLAY_LIST = 1000;
inline constexpr WORD APPDLG_ADD = 1001;
inline constexpr WORD APPDLG_REMOVE = 1002;
inline constexpr WORD APPDLG_PLAY = 1003;
inline constexpr WORD APPDLG_HELP = 1004;

// What the command line asks for.
struct AppCommandLine {
    char languageCode[3]; // empty: none given
    const char* fileArgument; // points into the command line
    bool remote;
};
AppCommandLine AppParseCommandLine(const char* commandLine);

// The program's arguments before they become one command line: options
// begin with "-" (a "/" begins a path), except the language option, which
// may also be written "/Lxx". Answers APP_ARGS_RUN, APP_ARGS_HELP (-h,
// --help) or APP_ARGS_UNKNOWN (any other option: the usage goes to
// standard error and the program ends with 2).
// The player's registry value that turns smooth shape edges off (0).
inline constexpr const char* kPrefSmoothEdges = "Smooth Edges";

enum AppArgsCheck { APP_ARGS_RUN = 0, APP_ARGS_HELP = 1, APP_ARGS_UNKNOWN = 2 };
AppArgsCheck AppCheckArguments(int argc, const char* const* argv);
extern const char* const kAppUsage;

int AppMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showState);
int AppInitCore();
int AppRegisterClasses();
int AppInitObjects();
int AppShutdown();
LRESULT AppF1Hook(int code, WPARAM wParam, LPARAM lParam);
int AppShowHelp(int mappingFlag, UINT command, DWORD data);
int AppGetInstallPath(char* buffer, int size);

// What start-up could not do, for the one line on standard error.
const char* AppStartupFailure();
