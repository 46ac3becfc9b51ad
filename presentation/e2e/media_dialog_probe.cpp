// The media file dialog on the real display, for the end-to-end check: once
// the movie dialog is up it reports its title, where its preview area, its
// Preview button and its OK button stand, then waits for the user (the
// test's keys and clicks). At the end it says which item came back.
//
//   presentation_media_dialog_probe <resource library>
#include "presentation/file_dialogs.h"
#include "presentation/media_file_dialog.h"

#include "media/media_item.h"
#include "media/media_playback.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"

#include "platform/user/display.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The players come from the installation root.
HMODULE fromRoot(const char* path) {
    const char* root = std::getenv("PGT_ROOT");
    std::string base = std::filesystem::path(path).filename().string();
    return LoadLibraryA((std::string(root ? root : ".") + "/player/" + base).c_str());
}

POINT centreOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Report(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = GetActiveWindow();
    HWND area = dialog ? GetDlgItem(dialog, FDLG_MEDIA_PREVIEW) : nullptr;
    if (!area)
        return; // not up yet
    KillTimer(nullptr, id);
    char title[128] = "";
    GetWindowTextA(dialog, title, sizeof title);
    PlatPresentNow();
    RECT client{};
    GetClientRect(area, &client);
    POINT a = centreOf(area), preview = centreOf(GetDlgItem(dialog, FDLG_PREVIEW_BUTTON)),
          ok = centreOf(GetDlgItem(dialog, IDOK));
    std::printf("SHOWN area %ld %ld size %ld %ld preview %ld %ld ok %ld %ld title %s\n",
                long(a.x), long(a.y), long(client.right), long(client.bottom), long(preview.x),
                long(preview.y), long(ok.x), long(ok.y), title);
    std::fflush(stdout);
}

int report(HWND, const char* text) {
    std::fprintf(stderr, "message: %s\n", text ? text : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: presentation_media_dialog_probe <resource library>\n");
        return 2;
    }
    if (platform::user::CurrentDisplay().isHeadless()) {
        std::printf("NO-DISPLAY\n");
        return 1;
    }
    if (MMInit(nullptr) != 0)
        return 1;
    HMODULE resources = LoadLibraryA(argv[1]);
    if (!resources) {
        std::printf("NO-RESOURCES\n");
        return 1;
    }
    ErrSetModules(resources, nullptr);
    ErrLoadStrTable(resources, 2, 700);
    ErrLoadStrTable(resources, 23, 600);
    ErrSetBoxProc([](HWND w, const char* text, const char*, UINT, DWORD) { return report(w, text); });
    AppSetLibraryLoader(&fromRoot);
    MediaRegisterClasses();
    SetTimer(nullptr, 0, 200, Report);
    DWORD option = 1;
    MediaItem* item = MediaChooseFile(2, &option, nullptr, 4, 0, nullptr);
    if (!item) {
        std::printf("CHOSEN none\n");
        return 1;
    }
    const char* name = reinterpret_cast<const char*>(MediaItemGetProp(item, MEDIA_PROP_FILE_NAME));
    std::printf("CHOSEN type %d embedded %d option %lu name %s\n", MediaItemType(item),
                int(MediaItemGetProp(item, MEDIA_PROP_EMBEDDED)), static_cast<unsigned long>(option),
                name ? name : "");
    std::fflush(stdout);
    MediaItemDestroy(item);
    MediaUnloadLibraries();
    return 0;
}
