#include "media/media_preview.h"

#include "media/media_item.h"

#include <cstring>

namespace {

MediaItem* itemOf(LONG_PTR p) {
    return reinterpret_cast<MediaItem*>(p);
}

} // namespace

LONG_PTR MediaFileDialogProc(int code, LONG_PTR first, LONG_PTR second, LONG_PTR rect,
                             LONG_PTR value, LONG_PTR window, int* result) {
    (void)value;
    (void)window;
    int answer = 0;
    LONG_PTR object = 0;
    switch (code) {
    case 0: {
        const int* kind = reinterpret_cast<const int*>(second);
        object = reinterpret_cast<LONG_PTR>(
            MediaNewItem(reinterpret_cast<const char*>(first), kind && *kind == 1 ? 1 : 2));
        break;
    }
    case 4:
        MediaItemDestroy(itemOf(first));
        break;
    case 5:
        MediaItemClose(itemOf(first), 1);
        break;
    case 6:
        answer = MediaItemOpen(itemOf(first), reinterpret_cast<HWND>(second),
                               reinterpret_cast<HWND>(rect));
        break;
    case 7:
        answer = MediaItemGetSize(itemOf(first), reinterpret_cast<RECT*>(second));
        break;
    case 9:
        if (auto* out = reinterpret_cast<const char**>(second)) {
            *out = reinterpret_cast<const char*>(
                MediaItemGetProp(itemOf(first), MEDIA_PROP_FILE_NAME));
            answer = 1;
        }
        break;
    case 10:
        if (auto* out = reinterpret_cast<LONG_PTR*>(rect)) {
            *out = MediaItemGetProp(itemOf(first), WORD(second));
            answer = 1;
        }
        break;
    case 11:
        MediaItemSetProp(itemOf(first), WORD(second), rect);
        answer = 1;
        break;
    case 13:
        if (auto* out = reinterpret_cast<int*>(second))
            *out = MediaItemType(itemOf(first)) == MEDIA_TYPE_ANIMATION ? 1 : 0;
        answer = 1;
        break;
    default:
        break;
    }
    if (result)
        *result = answer;
    return object;
}
