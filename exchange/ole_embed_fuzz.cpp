// Stored data of embedded objects, as a storage of another program may hold
// it: the first byte picks what the rest is -- 0 the object's format and
// user type stream (and, the same bytes, its convert mark), 1 its stored
// picture, which becomes a picture object in place of a shape.
#include "exchange/ole_embed.h"

#include "libs/docfile/memory_lock_bytes.h"
#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "platform/win32/ole.h"
#include "platform/win32/storage.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <cstdint>

namespace {

// Feeds arbitrary bytes to the readers of embedded-object data through a compound file held in
// memory. Every run goes through storageWith, which builds a root with one object storage and
// hands both to the caller to release. One path then reads the bytes as format and convert-mark
// streams; the other builds a bare drawing context with one shape and lets OlePictureFromStorage
// replace it.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The process handles many inputs, so the flag keeps registration to the first one. The shape
// class goes in before the OLE class that derives from it.
void registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    GRShapeRegister();
    GRShapeRegisterFrame();
    GRPictRegister();
    OleRegisterObjClass();
}

// The object's storage "Object1" with `name` holding the bytes.
IStorage* storageWith(const char* name, const uint8_t* data, size_t size, IStorage** object) {
    auto* bytes = new docfile::CfMemoryLockBytes();
    IStorage* root = nullptr;
    HRESULT hr = StgCreateDocfileOnILockBytes(bytes, kCreate, 0, &root);
    // The root storage holds its own reference to the bytes, so dropping this one leaves them to
    // be freed with the root.
    bytes->Release();
    if (FAILED(hr) || !root)
        return nullptr;
    IStream* s = nullptr;
    if (FAILED(root->CreateStorage("Object1", kCreate, 0, 0, object)) ||
        FAILED((*object)->CreateStream(name, kCreate, 0, 0, &s))) {
        // The caller must pass `object` pointing at a null pointer: it is still null here when
        // CreateStorage itself failed.
        if (*object)
            (*object)->Release();
        root->Release();
        return nullptr;
    }
    ULONG n = 0;
    s->Write(data, ULONG(size), &n);
    s->Release();
    return root;
}

void formatAndMark(const uint8_t* data, size_t size) {
    IStorage* object = nullptr;
    IStorage* root = storageWith("\001CompObj", data, size, &object);
    if (!root)
        return;
    IStream* s = nullptr;
    if (SUCCEEDED(object->CreateStream("\001Ole", kCreate, 0, 0, &s))) {
        ULONG n = 0;
        s->Write(data, ULONG(size), &n);
        s->Release();
    }
    CLIPFORMAT format = 0;
    LPSTR type = nullptr;
    ReadFmtUserTypeStg(object, &format, &type);
    // CoTaskMemFree accepts null, so a failed read needs no separate path.
    CoTaskMemFree(type);
    // Reads the mark from the raw bytes, then sets it over them and reads it back.
    GetConvertStg(object);
    SetConvertStg(object, TRUE);
    GetConvertStg(object);
    object->Release();
    root->Release();
}

void picture(const uint8_t* data, size_t size) {
    IStorage* object = nullptr;
    IStorage* root = storageWith(OLE_PRES_STREAM, data, size, &object);
    if (!root)
        return;
    object->Release(); // opened again by name, exclusively
    MMHeap heap = MMHeapCreate("FuzzOle", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
    if (heap) {
        ViewContext view{};
        view.ghostHeap = heap;
        view.presHeap = heap;
        view.lineUnit = 1;
        GRContext ctx{};
        ctx.view = &view;
        ctx.heap = heap;
        GRInitHeader(&ctx.selGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
        GRRect box{100, 900, 900, 100};
        GRStyleBlock style{};
        style.flags = GR_DEFAULT_FLAG_WORD;
        GRObject* shape = GRShapeCreate(&ctx, &box, &style);
        // Index 0 is taken as "in no list yet", so the shape is not linked twice.
        if (shape && GRObjectIndex(shape) == 0)
            GRInsertObject(&ctx, shape);
        OlePictureFromStorage(&ctx, shape, root, 1, box);
        // Whether the shape or its picture is left, it is destroyed before the heap it was made
        // in.
        while (ctx.head)
            GRDestroyObject(&ctx, &ctx.head, ctx.head);
        MMHeapDestroy(heap);
    }
    root->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    registerClasses();
    ErrClearQueue();
    // Only the lowest bit counts: 6 goes to the streams, 7 to the picture.
    if (data[0] & 1)
        picture(data + 1, size - 1);
    else
        formatAndMark(data + 1, size - 1);
    ErrClearQueue();
    return 0;
}
