// WinHelpX: WinHelp-style calls onto the help manager.
//
// The help instance that serves a window is found by walking the window's
// owners and parents with WM_QUERYHELPINFO; a chain without one gets a new
// instance, associated with the frame found on the way. The command then
// becomes help-manager messages to that instance. The settings are read
// once, when the library is loaded.
#include "libs/helpbridge/bridge_internal.h"

#include "platform/user/help_file.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr UINT kHelpContext = 1;
constexpr UINT kHelpQuit = 2;
constexpr UINT kHelpContents = 3;
constexpr UINT kHelpHelpOnHelp = 4;
constexpr UINT kHelpIndex = 6;
constexpr UINT kHelpFinder = 7;
constexpr UINT kHelpSetFiles = 9;
constexpr UINT kHelpCommand = 258;
constexpr rlim_t kExtraFileHandles = 25;

HxSettings g_settings;
std::vector<std::unique_ptr<HelpInstanceData>> g_records;
std::function<void(const std::string&)> g_sink;

// The list of base names: after the first colon, after the last slash or
// backslash, before a ">" window suffix; joined by blanks, upper case.
std::vector<std::string> helpFileList(const char* files) {
    std::vector<std::string> names;
    for (std::string entry : platform::user::SplitHelpNames(files ? files : "", " ")) {
        if (size_t colon = entry.find(':'); colon != std::string::npos)
            entry = entry.substr(colon + 1);
        if (size_t slash = entry.find_last_of("/\\"); slash != std::string::npos)
            entry = entry.substr(slash + 1);
        if (size_t gt = entry.find('>'); gt != std::string::npos)
            entry = entry.substr(0, gt);
        names.push_back(platform::user::UpperHelpName(entry));
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

// Sends the library to open before a display when the list names one
// file; several names cannot say which one is meant.
void fileStep(HWND instance, const std::vector<std::string>& names, const char* command) {
    if (names.empty())
        return;
    if (names.size() == 1)
        SendMessageA(instance, HM_OPEN_LIBRARY, reinterpret_cast<WPARAM>(names[0].c_str()), 0);
    else
        HxMessage(std::string("WinHelpX: ") + command + " expects a single filename");
}

void adjustFileHandles(bool raise) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (raise)
        limit.rlim_cur = std::min(limit.rlim_cur + kExtraFileHandles, limit.rlim_max);
    else if (limit.rlim_cur > kExtraFileHandles)
        limit.rlim_cur -= kExtraFileHandles;
    setrlimit(RLIMIT_NOFILE, &limit);
}

__attribute__((constructor)) void hxLoad() {
    adjustFileHandles(true);
    HxReadSettings();
}

__attribute__((destructor)) void hxUnload() {
    adjustFileHandles(false);
}

} // namespace

HxSettings& HxGetSettings() {
    return g_settings;
}

void HxReadSettings() {
    g_settings = HxSettings{};
    const char* v = std::getenv("VRHELPCO");
    if (!v)
        return;
    if (std::strstr(v, "DEBUG"))
        g_settings.debugMode = 1;
    if (std::strstr(v, "NO@FILE"))
        g_settings.fileInPanelName = 0;
    else if (std::strstr(v, "@FILE"))
        g_settings.fileInPanelName = 1;
}

HelpInstanceData* HxFindInstanceData(HWND helpInstance) {
    for (auto& r : g_records)
        if (r->hwndHelpInstance == helpInstance)
            return r.get();
    return nullptr;
}

HelpInstanceData* HxFindCoverData(HWND coverPage) {
    for (auto& r : g_records)
        if (r->hwndCoverpage == coverPage)
            return r.get();
    return nullptr;
}

void HxAppendInstanceData(HelpInstanceData* data) {
    g_records.emplace_back(data);
}

void HxFreeInstanceData(HelpInstanceData* data) {
    for (auto it = g_records.begin(); it != g_records.end(); ++it)
        if (it->get() == data) {
            g_records.erase(it);
            return;
        }
    delete data; // never listed
}

void HxSetMessageSink(std::function<void(const std::string&)> sink) {
    g_sink = std::move(sink);
}

void HxMessage(const std::string& text) {
    if (g_sink) {
        g_sink(text);
        return;
    }
    MessageBoxA(nullptr, text.c_str(), "Message from VRHELPCO", MB_OK | MB_ICONWARNING);
}

void HxAssertFailed(const char* condition, const char* source, unsigned line) {
    char text[512];
    std::snprintf(text, sizeof text, "assertion %s failed: %s(%u)\n", condition, source, line);
    HxMessage(text);
}

HWND HxCreateHelpInstance(HWND window, const char* libraryNames, const char* title) {
    HELPINIT init;
    init.pszHelpWindowTitle = title;
    init.fShowPanelId = ULONG(g_settings.debugMode);
    init.pszHelpLibraryName = libraryNames;
    HINSTANCE instance =
        window ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) : nullptr;
    HWND help = WinCreateHelpInstance(instance, &init);
    if (!help) {
        if (g_settings.debugMode)
            HxMessage("WinCreateHelpInstance failed");
        return nullptr;
    }
    if (init.ulReturnCode != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "WinCreateHelpInstance() succeeded but ulReturnCode=%lu",
                      static_cast<unsigned long>(init.ulReturnCode));
        HxMessage(text);
        WinDestroyHelpInstance(help);
        return nullptr;
    }
    return help;
}

extern "C" {

HX_EXPORT HWND WinQueryHelpInstanceX(HWND window, HWND* frameOut) {
    HWND desktop = GetDesktopWindow();
    DWORD queue = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    HWND frame = nullptr, help = nullptr;
    for (HWND w = window; w && IsWindow(w) && w != desktop;) {
        if (GetWindowThreadProcessId(w, nullptr) != queue)
            break;
        // A frame: a window with a client child, or any top-level window.
        if (GetDlgItem(w, FID_CLIENT) || !(GetWindowLongA(w, GWL_STYLE) & WS_CHILD))
            frame = w;
        help = reinterpret_cast<HWND>(SendMessageA(w, WM_QUERYHELPINFO, 0, 0));
        if (help)
            break;
        HWND owner = GetWindow(w, GW_OWNER);
        w = owner ? owner : GetParent(w);
    }
    if (frameOut)
        *frameOut = frame ? frame : window;
    return help;
}

HX_EXPORT HWND WinHelpXInit(HWND window, const char* title) {
    return HxCreateHelpInstance(window, "", title);
}

HX_EXPORT BOOL WinHelpX(HWND window, const char* files, UINT command, ULONG_PTR data) {
    std::vector<std::string> names = helpFileList(files);
    HWND frame = nullptr;
    HWND help = WinQueryHelpInstanceX(window, &frame);
    if (!help) {
        std::string list = joined(names);
        bool setFiles = command == kHelpSetFiles;
        help = HxCreateHelpInstance(window, setFiles ? list.c_str() : "",
                                    setFiles ? reinterpret_cast<const char*>(data) : "");
        if (!help) {
            if (g_settings.debugMode)
                HxMessage("WinHelpX: WinCreateHelpInstance failed");
            return 0;
        }
        WinAssociateHelpInstance(help, frame);
        names.clear();
    }

    HelpInstanceData* record = HxFindInstanceData(help);
    HWND objcom = reinterpret_cast<HWND>(SendMessageA(help, HM_QUERY, HMQW_OBJCOM_WINDOW, 0));
    if (record != HxObjcomData(objcom))
        HxMessage("WinhelpX: pidata!=pidata2");
    if (record && record->hwndHelpInstance != help)
        HxMessage("WinHelpX: pdata->hwndHelpInstance!=hwndHelpInstance");

    std::string list = joined(names);
    switch (command) {
    case kHelpContext: {
        fileStep(help, names, "HELP_CONTEXT");
        char number[16];
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(data & 0xFFFFFFFF));
        std::string panel = number;
        if (!names.empty() && g_settings.fileInPanelName)
            panel += "@" + list;
        SendMessageA(help, HM_DISPLAY_HELP, reinterpret_cast<WPARAM>(panel.c_str()), HM_PANELNAME);
        return 1;
    }
    case kHelpQuit:
        return 1;
    case kHelpContents:
    case kHelpFinder:
        fileStep(help, names, "HELP_CONTENTS");
        SendMessageA(help, HM_HELP_CONTENTS, 0, 0);
        return 1;
    case kHelpHelpOnHelp:
        SendMessageA(help, HM_DISPLAY_HELP, 0, 0);
        return 1;
    case kHelpIndex:
        fileStep(help, names, "HELP_INDEX");
        SendMessageA(help, HM_HELP_INDEX, 0, 0);
        return 1;
    case kHelpSetFiles:
        if (data)
            SendMessageA(help, HM_SET_HELP_WINDOW_TITLE, WPARAM(data), 0);
        if (!names.empty())
            SendMessageA(help, HM_SET_HELP_LIBRARY_NAME, reinterpret_cast<WPARAM>(list.c_str()), 0);
        return 1;
    case kHelpCommand:
        if (g_settings.debugMode) {
            const char* text = reinterpret_cast<const char*>(data);
            HxMessage(std::string("WinHelpX: HELP_COMMAND ") + (text ? text : "") +
                      " not supported");
        }
        return 0;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "WinHelpX: invalid command %lu",
                      static_cast<unsigned long>(command));
        HxMessage(text);
        return 0;
    }
    }
}

} // extern "C"
