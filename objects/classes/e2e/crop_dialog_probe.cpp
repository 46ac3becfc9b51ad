// The crop dialog on the real display, for the end-to-end check: a
// one-coloured picture with a crop. Once the dialog is up it reports where
// on the screen a point of the picture and the crop's bottom-right corner
// stand, and the colours they must show; then it waits for the test's
// mouse and keys and prints the dialog's answer.
#include "objects/classes/bitmap_crop.h"
#include "objects/classes/bitmap_object.h"
#include "objects/classes/image_store.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_core.h"
#include "objects/core/view_context.h"

#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/user/display.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kPicture = 0x3060C0;

void Report(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND dialog = GetActiveWindow();
    auto* param = reinterpret_cast<GRCropDlgParam*>(UIGetDialogParam(dialog));
    GRImageEntry* e = param ? GRImageAt(param->index) : nullptr;
    if (e == nullptr) {
        std::printf("NO-DIALOG\n");
        std::fflush(stdout);
        return;
    }
    RECT crop{};
    GRCropGetRect(param->index, &crop);
    POINT inside{e->x + 4, e->y + e->height - 4}, corner{crop.right, crop.bottom};
    ClientToScreen(dialog, &inside);
    ClientToScreen(dialog, &corner);
    PlatPresentNow();
    const uint32_t inverted = ~kPicture & 0xFFFFFF;
    std::printf("SHOWN picture %ld %ld %u,%u,%u corner %ld %ld %u,%u,%u\n", long(inside.x),
                long(inside.y), kPicture >> 16, (kPicture >> 8) & 0xFF, kPicture & 0xFF,
                long(corner.x), long(corner.y), inverted >> 16, (inverted >> 8) & 0xFF,
                inverted & 0xFF);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (platform::user::CurrentDisplay().isHeadless()) {
        std::printf("NO-DISPLAY\n");
        return 1;
    }
    // The English resource library, as the test names it.
    HMODULE resources = argc > 1 ? LoadLibraryA(argv[1]) : nullptr;
    if (resources == nullptr || MMInit(nullptr) != 0) {
        std::printf("NO-RESOURCES\n");
        return 1;
    }
    ErrSetModules(resources, nullptr);
    MMHeap heap = MMHeapCreate("CropProbe", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
    ViewContext view{};
    view.ghostHeap = heap;
    view.presHeap = heap;
    GRContext context{};
    context.view = &view;
    context.heap = heap;
    GRInitContextGroups(&context);
    GRSelGroupRegister();
    GRBmpRegister();

    // 160 x 100 pixels, crop (20, 10) 80 x 50: the dialog shows it one to one.
    const int w = 160, h = 100, rowBytes = (w * 3 + 3) & ~3;
    std::vector<BYTE> rows(size_t(rowBytes) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = rows.data() + size_t(y) * rowBytes + 3 * x;
            p[0] = BYTE(kPicture), p[1] = BYTE(kPicture >> 8), p[2] = BYTE(kPicture >> 16);
        }
    BITMAPINFOHEADER header{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
    GRRect place{0, 1000, 1000, 0};
    GRObject* picture = GRBmpCreate(&context, &place, &header, rows.data(), "EMBEDDED");
    if (picture == nullptr) {
        std::printf("NO-PICTURE\n");
        return 1;
    }
    GRBmpSetCrop(picture, 20, 10, 80, 50);

    SetTimer(nullptr, 0, 500, Report);
    GRRect out{};
    const int result = GRBmpCropDialog(picture, &out);
    std::printf("RESULT %d %d %d %d %d\n", result, out.left, out.top, out.right, out.bottom);
    std::fflush(stdout);
    GRDeleteObject(picture);
    MMHeapDestroy(heap);
    return 0;
}
