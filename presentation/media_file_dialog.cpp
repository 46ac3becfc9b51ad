/*
 * Lets the user pick a movie or sound file and returns it as a media item. MediaChooseFile fills a
 * dialog request with filters, a help topic and a preview callback, then runs the dialog. While it
 * runs, MediaDialogPreview translates the dialog's calls into MediaFileDialogProc calls. The two
 * share g_previewKind, which must be set before the dialog opens because the callback's arguments
 * do not carry the kind. The item made for the preview is the one returned.
 */
#include "presentation/media_file_dialog.h"

#include "presentation/file_dialogs.h"

#include "media/media_item.h"
#include "media/media_playback.h"
#include "media/media_preview.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/preferences.h"

#include "platform/win32/user.h"

#include <cstdio>
#include <cstring>

namespace {

int g_previewKind = 2; // the media kind of the dialog that runs

// size counts characters without the terminator, so 3 loads at most three characters through a
// buffer length of 4. The length is capped at the 64-byte array, and a string that can't be loaded
// comes back empty.
std::string resourceText(UINT id, int size) {
    char text[64] = "";
    LoadStringA(ErrResourceModule(), id, text, size + 1 < int(sizeof text) ? size + 1 : int(sizeof text));
    return text;
}

// Each file type takes two consecutive string ids, the extension and then its description. Movies
// use the pairs from 9195 to 9200, sounds those from 9201 to 9204.
void addFilter(FDlgFilterTable* table, int at, UINT typeId) {
    std::snprintf(table->extensions[at], sizeof table->extensions[at], "%s",
                  resourceText(typeId, 3).c_str());
    std::snprintf(table->descriptions[at], sizeof table->descriptions[at], "%s",
                  resourceText(typeId + 1, 40).c_str());
    table->marks[at] = 1;
}

} // namespace

// The file dialog hands the item first and the rest in its own order; the
// media code's callback takes its arguments as its codes define them.
LONG_PTR MediaDialogPreview(int code, LONG_PTR item, LONG_PTR a, LONG_PTR b, LONG_PTR c,
                            LONG_PTR d, int* acted) {
    int result = 0;
    LONG_PTR answer = 0;
    switch (code) {
    case 0: {
        // Any kind but 1 is previewed as 2. The callee gets the address of this local, which is
        // valid only during the call.
        int kind = g_previewKind == 1 ? 1 : 2;
        answer = MediaFileDialogProc(0, d, reinterpret_cast<LONG_PTR>(&kind), 0, 0, 0, &result);
        break;
    }
    case 1: {
        HDC dc = reinterpret_cast<HDC>(a);
        MediaFileDialogProc(1, item, reinterpret_cast<LONG_PTR>(&dc), b, 0, c, &result);
        break;
    }
    case 2:
        answer = MediaFileDialogProc(2, reinterpret_cast<LONG_PTR>(GetActiveWindow()), item, 0, 0,
                                     0, &result);
        break;
    case 6:
        MediaFileDialogProc(6, item, a, 0, 0, 0, &result);
        break;
    case 7:
        MediaFileDialogProc(7, item, a, 0, 0, 0, &result);
        break;
    // Codes 8 and 14 trade places between the two numberings, so neither may fall through to the
    // default, which passes codes on unchanged.
    case 8: // the movie kit's event
        MediaFileDialogProc(14, item, MEDIA_WM_EVENT, a, b, 0, &result);
        break;
    case 9: {
        const char* path = nullptr;
        MediaFileDialogProc(9, item, reinterpret_cast<LONG_PTR>(&path), 0, 0, 0, &result);
        answer = reinterpret_cast<LONG_PTR>(path);
        break;
    }
    case 12: {
        // The dialog names the area in its own client coordinates; the
        // movie's window is placed on the screen.
        HWND area = reinterpret_cast<HWND>(c);
        RECT on{};
        const RECT* given = reinterpret_cast<const RECT*>(b);
        if (given && area) {
            on = *given;
            // The rectangle is converted as two points, in a copy that leaves the dialog's own
            // rectangle untouched. Without a rectangle or an area window, the pointer goes on as
            // it came.
            MapWindowPoints(area, nullptr, reinterpret_cast<POINT*>(&on), 2);
            given = &on;
        }
        answer = MediaFileDialogProc(12, reinterpret_cast<LONG_PTR>(GetParent(area)), item,
                                     reinterpret_cast<LONG_PTR>(given), 1, c, &result);
        break;
    }
    case 13: {
        int animation = 0;
        MediaFileDialogProc(13, item, reinterpret_cast<LONG_PTR>(&animation), 0, 0, 0, &result);
        answer = animation;
        break;
    }
    case 14: // the plug-in's notification
        MediaFileDialogProc(8, item, MEDIA_WM_NOTIFY, a, b, 0, &result);
        break;
    default:
        answer = MediaFileDialogProc(code, item, a, b, c, d, &result);
        break;
    }
    if (acted)
        *acted = result;
    return answer;
}

// Returns null on cancel; otherwise the caller receives the item. A nonzero option is passed in as
// the dialog's question flag.
MediaItem* MediaChooseFile(int mediaKind, DWORD* option, void* ownerData, DWORD dialogKind,
                           LONG initialValue, HWND owner) {
    FDlgRequest request;
    FDlgResult result;
    FDlgInitRequest(dialogKind, &request, &result);
    FDlgFilterTable filters{};
    // The dialog's help topic: movies and sounds have one each.
    if (mediaKind == 2 || mediaKind == 1)
        request.helpId = mediaKind == 2 ? 507 : 506;
    if (mediaKind == 2) {
        for (int i = 0; i < 3; ++i)
            addFilter(&filters, i, UINT(9195 + 2 * i));
        request.filterCount = 3;
        LONG remembered = LONG(PrefGetLong(PREF_MOVIE_TYPE));
        if (remembered > 0)
            request.filterIndex = DWORD(remembered);
    } else if (mediaKind == 1) {
        for (int i = 0; i < 2; ++i)
            addFilter(&filters, i, UINT(9201 + 2 * i));
        request.filterCount = 2;
        LONG remembered = LONG(PrefGetLong(PREF_SOUND_TYPE));
        if (remembered > 0)
            request.filterIndex = DWORD(remembered);
        // For sounds, a nonzero initialValue overrides the remembered type; movies ignore it.
        if (initialValue)
            request.filterIndex = DWORD(initialValue);
    } else {
        request.filterCount = 0;
    }
    request.filters = mediaKind == 1 || mediaKind == 2 ? &filters : nullptr;
    request.validateData = ownerData;
    request.owner = owner;
    request.questionFlag = option ? *option : 0;
    request.preview = MediaDialogPreview;
    // The previous kind is put back afterwards, so a dialog opened while another runs leaves the
    // outer one's kind intact.
    int kind = g_previewKind;
    g_previewKind = mediaKind;
    int cancelled = FDlgOpenFile(&request, &result);
    g_previewKind = kind;
    auto* item = reinterpret_cast<MediaItem*>(result.previewItem);
    // The preview may already have made an item when the user cancels, so it is destroyed here.
    if (cancelled || !result.path[0] || !item) {
        MediaItemDestroy(item);
        return nullptr;
    }
    // The option is only ever cleared, never switched on, and a cancelled dialog leaves it alone.
    if (option && *option && !result.questionFlag)
        *option = 0;
    MediaItemSetProp(item, MEDIA_PROP_FILE_NAME, reinterpret_cast<intptr_t>(result.path));
    if (result.openChoice) {
        // Pending repaints of the main window are done now, before the embedding step runs under
        // the wait state.
        if (HWND main = AppMainWindow())
            UpdateWindow(main);
        UIBeginWait(0);
        MediaItemSetProp(item, MEDIA_PROP_EMBEDDED, LONG_PTR(result.openChoice));
        UIEndWait(0);
    }
    return item;
}
