/*
 * One switch unpacks the pointer-sized arguments according to the code, so the same parameter can
 * be an item, a window, a pointer to read through or a place to write to. Items leave as plain
 * integers and come back that way in later calls, from code 0, which makes one, to code 4, which
 * destroys it. Each call has two results: a status stored through the result pointer, and a
 * returned object that stays 0 except for codes 0, 2 and 12.
 */
#include "media/media_preview.h"

#include "media/media_item.h"
#include "media/media_item_classes.h"
#include "media/media_playback.h"

#include <cstring>

namespace {

MediaItem* itemOf(LONG_PTR p) {
    return reinterpret_cast<MediaItem*>(p);
}

} // namespace

LONG_PTR MediaFileDialogProc(int code, LONG_PTR first, LONG_PTR second, LONG_PTR rect,
                             LONG_PTR value, LONG_PTR window, int* result) {
    int answer = 0;
    LONG_PTR object = 0;
    switch (code) {
    case 0: {
        // The kind pointer may be null. Only a value of exactly 1 passes 1 on; null, 0 or 2 all
        // pass 2.
        const int* kind = reinterpret_cast<const int*>(second);
        object = reinterpret_cast<LONG_PTR>(
            MediaNewItem(reinterpret_cast<const char*>(first), kind && *kind == 1 ? 1 : 2));
        break;
    }
    case 1: {
        MediaItem* item = itemOf(first);
        const HDC* dc = reinterpret_cast<const HDC*>(second);
        // A null item, or one with neither name nor embedded data, counts as drawn without a call
        // to Draw.
        if (!item || (!item->name[0] && !item->embedded))
            answer = 1;
        else
            answer = dc && item->Draw(*dc, reinterpret_cast<const RECT*>(rect), 1) ? 1 : 0;
        break;
    }
    case 2:
        answer = MediaItemPlay(reinterpret_cast<HWND>(first), reinterpret_cast<HWND>(window),
                               itemOf(second), 1, reinterpret_cast<const RECT*>(rect), int(value));
        object = second;
        break;
    case 3:
        MediaStopAll(int(first));
        break;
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
    case 8:
        answer = int(MediaOnPlayerNotify(WORD(second), WPARAM(rect), LPARAM(value)));
        break;
    case 9:
        // With no place to write, the answer stays 0; code 10 keeps the same rule.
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
    case 12: {
        MediaItem* item = itemOf(second);
        HWND in = reinterpret_cast<HWND>(window);
        // If creating a window also yields null, Preview is not called and the answer is 0.
        if (!in)
            in = MediaCreateWindow(reinterpret_cast<HWND>(first), nullptr, 0);
        answer = item && in && item->Preview(in, reinterpret_cast<const RECT*>(rect), LONG(value),
                                             in)
                     ? 1
                     : 0;
        object = second;
        break;
    }
    case 13:
        if (auto* out = reinterpret_cast<int*>(second))
            *out = MediaItemType(itemOf(first)) == MEDIA_TYPE_ANIMATION ? 1 : 0;
        // Unlike codes 9 and 10, this answers 1 even when nothing was written.
        answer = 1;
        break;
    case 14:
        if (MediaItem* movie = MediaCurrentMovie()) {
            int done = 0;
            answer = int(movie->OnEvent(WORD(second), WPARAM(rect), LPARAM(value), &done));
            if (done)
                MediaSetCurrentMovie(nullptr);
        }
        break;
    default:
        break;
    }
    if (result)
        *result = answer;
    return object;
}
