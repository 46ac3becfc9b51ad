// The metafile picture of an embedded object: the object's view draws
// itself into a memory metafile over its extent.
#include "libs/oledlg/oledlg.h"

#include "platform/win32/gdi.h"
#include "platform/win32/memory.h"

// Records an object's own drawing in a memory metafile and hands it back in a movable global block
// holding a METAFILEPICT. The size comes from the caller's extent or else from the view, and it
// sets the recording window, the drawing bounds and the picture's extents alike. The caller owns
// both the block and the metafile inside it.
HGLOBAL OleStdGetMetafilePictFromOleObject(IOleObject* object, DWORD aspect, SIZE* extent,
                                           DVTARGETDEVICE* device) {
    if (!object)
        return nullptr;
    IViewObject2* view = nullptr;
    if (object->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view)) != S_OK || !view)
        return nullptr;
    SIZE size{0, 0};
    if (extent)
        size = *extent;
    else if (view->GetExtent(aspect, -1, device, &size) != S_OK)
        size = SIZE{0, 0};
    HGLOBAL block = nullptr;
    if (HDC dc = CreateMetaFileA(nullptr)) {
        SetWindowOrgEx(dc, 0, 0, nullptr);
        // The window equals the bounds given to Draw, so a player that sets only a viewport scales
        // the whole drawing into it.
        SetWindowExtEx(dc, size.cx, size.cy, nullptr);
        RECT bounds{0, 0, size.cx, size.cy};
        view->Draw(aspect, -1, nullptr, device, nullptr, dc, &bounds, nullptr, nullptr, 0);
        HMETAFILE metafile = CloseMetaFile(dc);
        block = metafile ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE,
                                       sizeof(METAFILEPICT))
                         : nullptr;
        auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
        if (picture) {
            *picture = METAFILEPICT{MM_ANISOTROPIC, size.cx, size.cy, metafile};
            GlobalUnlock(block);
        } else {
            // No METAFILEPICT took the handle, so block and metafile are released separately.
            if (block)
                GlobalFree(block);
            block = nullptr;
            DeleteMetaFile(metafile);
        }
    }
    view->Release();
    return block;
}
