// The main dialog and the remote-mode window.
//
// The main dialog is modeless; closing it posts WM_QUIT without
// destroying it, so the main loop ends and AppMain frees the resources.
#include "player/main_dialog.h"

#include "player/app_main.h"
#include "player/play_list.h"

#include "shell/custom_controls.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "show/show.h"
#include "show/team/team_session.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kHelpContents = 901;
constexpr UINT kHelpContext = 2209;

} // namespace

// Any command ends the box, so OK and Escape, which arrives as IDCANCEL, need no separate cases.
INT_PTR AppAboutDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

INT_PTR AppAboutBox() {
    return UIRunDialogMain(4114, AppAboutDlgProc, 0);
}

// Translates a kind of request into the command number AppShowHelp takes: 0 becomes 2, contents
// becomes 3, context becomes 1 or 3, and any other kind becomes 0. The result is 1 even when no
// help is asked for, so it says nothing about success.
int AppHelpRequest(UINT kind, DWORD data, int mappingFlag) {
    switch (kind) {
    case 0:
        AppShowHelp(mappingFlag, 2, data);
        break;
    case kHelpContents:
        AppShowHelp(mappingFlag, 3, 0);
        break;
    case kHelpContext: {
        UINT command = 1;
        // No id was given, so the main window is asked for its own. Without a main window, or with
        // the answer 0x20000, which stands for no help, the request is dropped.
        if (data == 0) {
            HWND main = AppGlobalsGet()->mainWindow;
            if (!main)
                return 1;
            DWORD answer = 0;
            SendMessageA(main, WMU_HELPQUERY, 0, reinterpret_cast<LPARAM>(&answer));
            if (answer == 0x20000)
                return 1;
            data = answer;
            mappingFlag = 1;
        }
        // An id with an empty low word names a group but no item, so it is turned into the
        // contents command. 0x21012 keeps command 1, while 0x10000 goes to command 3.
        if (LOWORD(data) == 0)
            command = 3;
        AppShowHelp(mappingFlag, command, data);
        break;
    }
    default:
        AppShowHelp(mappingFlag, 0, data);
        break;
    }
    return 1;
}

// Handles F1 while a modal dialog (source 0) or a menu (source 2) is idling; -1 is a direct call
// that needs no key. The early returns leave *helpId untouched, so callers must initialise it.
void AppIdleHelp(HWND window, int idleSource, HWND idleWindow, DWORD menuItem, DWORD* helpId) {
    if (idleSource != 0 && idleSource != 2 && idleSource != -1)
        return;
    // A negative key state means the key is down. F1 counts only while Alt is up.
    if (idleSource != -1 && !(GetKeyState(VK_F1) < 0 && GetKeyState(VK_MENU) >= 0))
        return;
    DWORD id;
    if (idleSource == 2) {
        // With menuItem 0, as both window procedures below pass, the id is 0x10000. AppHelpRequest
        // finds its low word empty and shows the contents.
        id = 0x10000 + menuItem;
    } else {
        // Preset to the value for no help, so a window that does not answer the query leaves it
        // unchanged and nothing is posted.
        id = 0x20000;
        if (idleWindow)
            SendMessageA(idleWindow, WMU_HELPQUERY, 2, reinterpret_cast<LPARAM>(&id));
    }
    if (helpId)
        *helpId = id;
    // Posted so that the idle notification returns before help opens. The 1 travels in wParam and
    // reaches AppHelpRequest as the mapping flag.
    if (id != 0x20000)
        PostMessageA(window, WMU_HELP, 1, LPARAM(id));
}

INT_PTR AppMainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        PostQuitMessage(0);
        return TRUE;
    case WM_COMMAND: {
        HWND listBox = GetDlgItem(dialog, APPDLG_PLAY_LIST);
        switch (LOWORD(wParam)) {
        case APPCMD_OPEN:
        case APPDLG_ADD: {
            // AppOpenFileDialog writes up to 256 bytes, terminator included, so this buffer may
            // not be smaller.
            char path[256] = "";
            if (AppOpenFileDialog(dialog, path))
                PlayListAddFile(listBox, path);
            return TRUE;
        }
        case APPCMD_EXIT:
            // Goes through WM_CLOSE so that the menu command and the window's close box end the
            // program the same way.
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case APPCMD_ABOUT:
            AppAboutBox();
            return TRUE;
        case APPCMD_PLAY:
        case APPDLG_PLAY:
            // The whole list plays inside this call; the command returns only after the last show
            // has ended.
            PlayListPlay(listBox);
            return TRUE;
        case APPCMD_HELP_CONTENTS:
            AppHelpRequest(kHelpContents, 0, 0);
            return TRUE;
        case APPDLG_REMOVE:
            PlayListRemove(listBox);
            return TRUE;
        case APPDLG_HELP:
            // The same id that WMU_HELPQUERY answers, so the button and F1 lead to one panel.
            AppHelpRequest(kHelpContext, 2, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_ENTERIDLE: {
        DWORD id = 0;
        AppIdleHelp(dialog, int(wParam), reinterpret_cast<HWND>(lParam), 0, &id);
        return TRUE;
    }
    case WMU_SHOWERRORS:
        ErrShowLast();
        return TRUE;
    // Menu and cursor come from the resource modules, so this message may arrive only once the
    // globals hold them.
    case WMU_LATEINIT: {
        HMODULE res = AppGlobalsGet()->resourceModule;
        SetMenu(dialog, LoadMenuA(res, MAKEINTRESOURCEA(4113)));
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        UIMakeDragList(dialog, APPDLG_PLAY_LIST,
                       LoadCursorA(AppGlobalsGet()->resourceModule2, MAKEINTRESOURCEA(14)));
        return TRUE;
    }
    case WMU_HELPQUERY:
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = 2;
        // A dialog procedure's return value only says whether the message was handled. The
        // sender's result has to be stored here, so the id can be had either way: through the
        // pointer or as the result.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 2);
        return TRUE;
    case WMU_HELP:
        AppHelpRequest(kHelpContext, DWORD(lParam), int(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Remote mode.

LONG_PTR AppShowCallback(void*, UINT command, LONG_PTR windowOrPath, LONG_PTR data) {
    AppGlobals* app = AppGlobalsGet();
    PlayList* list = app->playList;
    // Remote mode holds at most one entry. PlayListReleaseEntry returns 1 for position 0, which
    // these entries have, so the record is freed too. The list is emptied in any case, which makes
    // a second call harmless.
    auto releaseHeld = [&] {
        if (list && list->count == 1 && list->entries) {
            if (PlayListReleaseEntry(list->entries))
                PlayListFreeEntry(list->entries);
        }
        if (list) {
            list->entries = nullptr;
            list->count = 0;
        }
    };
    switch (command) {
    case SHOW_OWNER_OPEN_PATH: {
        // The earlier show goes before the new one is opened, so it is lost even when the new file
        // fails to open.
        releaseHeld();
        auto* path = reinterpret_cast<const char*>(windowOrPath);
        // A value that is not a live window is treated as none. A real one takes no input while
        // the file is being read, and is enabled again whether or not the open succeeds.
        HWND disable = IsWindow(reinterpret_cast<HWND>(data)) ? reinterpret_cast<HWND>(data) : nullptr;
        if (disable)
            EnableWindow(disable, FALSE);
        ShowObj* show = nullptr;
        // Show, presentation and position are not set here, so the record has to come zeroed:
        // PlayListOpenEntry would return a stray show pointer, and position 0 marks the entry as
        // one to be freed on release.
        auto* entry = static_cast<PlayListEntry*>(MMAlloc(sizeof(PlayListEntry), 1));
        if (entry && path) {
            size_t n = std::strlen(path);
            entry->path = static_cast<char*>(MMAlloc(n + 1, 0));
            if (entry->path)
                std::memcpy(entry->path, path, n + 1);
            show = entry->path ? PlayListOpenEntry(list, entry) : nullptr;
        }
        if (disable)
            EnableWindow(disable, TRUE);
        if (show && list) {
            // From here the list owns the entry. The play command and WM_NCDESTROY find the show
            // through it.
            list->entries = entry;
            list->count = 1;
        } else if (entry) {
            PlayListReleaseEntry(entry);
            PlayListFreeEntry(entry);
        }
        return reinterpret_cast<LONG_PTR>(show);
    }
    case SHOW_OWNER_FREE_SHOW:
        releaseHeld();
        return 0;
    case APP_REMOTE_PLAY:
        // Posted so that the session's callback returns before the show starts.
        PostMessageA(app->mainWindow, WM_COMMAND, APPCMD_PLAY, 0);
        return 0;
    case APP_REMOTE_CLOSE:
        PostMessageA(app->mainWindow, WM_CLOSE, 0, 0);
        return 0;
    case APP_REMOTE_FILE_DIALOG:
        return AppOpenFileDialog(reinterpret_cast<HWND>(windowOrPath), reinterpret_cast<char*>(data));
    default:
        return 0;
    }
}

LRESULT AppRemoteWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    AppGlobals* app = AppGlobalsGet();
    switch (message) {
    case WM_CLOSE:
        AppHelpRequest(0, 0, 0);
        // The hook is removed before the window is destroyed, and the handle is cleared so that no
        // later code can release it twice.
        if (app->hook)
            UnhookWindowsHookEx(app->hook);
        app->hook = nullptr;
        DestroyWindow(window);
        return 0;
    // Answering 0 refuses to restore the window, so it stays minimised.
    case WM_QUERYOPEN:
        return 0;
    case WM_NCDESTROY:
        // The order matters: the show is freed while the list and the program's services still
        // exist, then the list, then the rest. The callback empties the list, so PlayListDestroy
        // finds no entry to free again.
        if (app->playList && app->playList->count == 1)
            AppShowCallback(nullptr, SHOW_OWNER_FREE_SHOW, 0, 0);
        PlayListDestroy(app->playList);
        app->playList = nullptr;
        AppShutdown();
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == APPCMD_OPEN) {
            TeamRunSession(window, AppShowCallback);
        } else if (LOWORD(wParam) == APPCMD_PLAY) {
            PlayList* list = app->playList;
            if (list && list->count == 1 && list->entries && list->entries->show) {
                ShowObj* next = nullptr;
                // Plays from page 1. Any following show returned in next is not played.
                ShowRun(list->entries->show, window, 1, 2, &next);
                // A list run has its owner free the entry at its end.
                list->entries = nullptr;
                list->count = 0;
                ShowDestroyLeftWindow(0);
            }
            // Posted even when there was nothing to play: the remote window serves one play
            // request and then closes.
            PostMessageA(app->mainWindow, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_ENTERIDLE: {
        DWORD id = 0;
        AppIdleHelp(window, int(wParam), reinterpret_cast<HWND>(lParam), 0, &id);
        return 0;
    }
    case WMU_SHOWERRORS:
        ErrShowLast();
        return 0;
    case WMU_HELP:
        AppHelpRequest(kHelpContext, DWORD(lParam), int(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
