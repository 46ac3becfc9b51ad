// The file dialog that adds presentations and play lists to the list.
#include "player/app_main.h"
#include "player/main_dialog.h"

#include "presentation/file_dialogs.h"

#include <cstdio>

// Returns 1 with the chosen path, or 0 with the buffer untouched, so a caller's empty string stays
// empty. The buffer must hold 256 bytes.
int AppOpenFileDialog(HWND owner, char* path) {
    FDlgRequest request{};
    FDlgResult result{};
    // Fills in the defaults, so it must run before the fields below are set.
    FDlgInitRequest(25, &request, &result);
    request.helpId = 3;
    request.filterIndex = 1;
    request.filterCount = 3;
    request.owner = owner;
    FDlgFilterTable filters{};
    filters.marks[0] = 1;
    filters.marks[1] = 1;
    HMODULE res = AppGlobalsGet()->resourceModule;
    // The sizes count the terminator: three characters of extension and forty of description.
    LoadStringA(res, 9174, filters.extensions[0], 4);
    LoadStringA(res, 9175, filters.descriptions[0], 41);
    LoadStringA(res, 44710, filters.extensions[1], 4);
    LoadStringA(res, 44720, filters.descriptions[1], 41);
    request.filters = &filters;
    if (FDlgOpenFile(&request, &result) != 0)
        return 0;
    std::snprintf(path, 256, "%s", result.path);
    return 1;
}
