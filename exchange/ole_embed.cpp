#include "exchange/ole_embed.h"

#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/property_lists.h"
#include "shell/document_container.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/win32/gdi.h"
#include "platform/win32/gdi_metafile.h"
#include "platform/win32/memory.h"
#include "platform/win32/storage.h"

#include <algorithm>
#include <cstring>

namespace {

// The class's own state: kept from registration to shutdown.
void* g_classState = nullptr;

constexpr DWORD kShareExclusive = STGM_SHARE_EXCLUSIVE;
// The writer's flag asking an embedded object for its storage.
constexpr GRParam kWriteStorage = 2;
constexpr LONG kStandardFormat = -1;
constexpr DWORD kMetafilePicture = 3;
// A presentation without a target device stores the device's size as 4.
constexpr DWORD kNoTargetDevice = 4;

DWORD le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The header says: a standard clipboard format, the metafile picture, and
// no target device.
bool headerFits(const BYTE* bits, DWORD size) {
    return size >= OLE_PRES_HEADER_SIZE && LONG(le32(bits)) == kStandardFormat &&
           le32(bits + 4) == kMetafilePicture && le32(bits + 8) == kNoTargetDevice;
}

template <class T> void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

GRObject* OlePictureFromStorage(GRContext* context, GRObject* object, IStorage* root, LONG number,
                                const GRRect& box) {
    char name[32];
    DocObjStorageName(number, name);
    IStorage* sub = nullptr;
    IStream* stream = nullptr;
    GRObject* picture = nullptr;
    HGLOBAL block = nullptr;
    STATSTG st{};
    if (!context || !root)
        return nullptr;
    if (FAILED(root->OpenStorage(name, nullptr, kShareExclusive, nullptr, 0, &sub)) || !sub ||
        FAILED(sub->OpenStream(OLE_PRES_STREAM, nullptr, kShareExclusive, 0, &stream)) ||
        !stream || FAILED(stream->Stat(&st, STATFLAG_DEFAULT))) {
        release(stream);
        release(sub);
        return nullptr;
    }
    if (st.pwcsName) {
        IMalloc* malloc = nullptr;
        if (SUCCEEDED(CoGetMalloc(1, &malloc)) && malloc) {
            malloc->Free(st.pwcsName);
            malloc->Release();
        }
    }
    ULONGLONG size = st.cbSize.QuadPart;
    BYTE* bits = nullptr;
    if (size >= OLE_PRES_HEADER_SIZE && size <= 0xFFFFFFFFull)
        block = GlobalAlloc(GHND, SIZE_T(size));
    if (block)
        bits = static_cast<BYTE*>(GlobalLock(block));
    ULONG read = 0;
    if (bits && SUCCEEDED(stream->Read(bits, ULONG(size), &read)) && read == size &&
        headerFits(bits, read)) {
        if (HMETAFILE mf = SetMetaFileBitsEx(read - OLE_PRES_HEADER_SIZE,
                                             bits + OLE_PRES_HEADER_SIZE)) {
            if (HGLOBAL mfp = GlobalAlloc(GHND, sizeof(METAFILEPICT))) {
                auto* p = static_cast<METAFILEPICT*>(GlobalLock(mfp));
                *p = METAFILEPICT{MM_ANISOTROPIC, 0, 0, mf};
                GlobalUnlock(mfp);
                picture = GRPictCreateFromMetafile(context, mfp, &box, 0, 0);
                GlobalFree(mfp);
            }
            if (picture && object) {
                GRRestack(picture, object, 2);
                GRDeleteObject(object);
            }
            DeleteMetaFile(mf);
        }
    }
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    release(stream);
    release(sub);
    return picture;
}

namespace {

// The embeddings storage of the stream's document that holds object `number`.
IStorage* storageFor(IOStream* stream, LONG number) {
    DocFile* doc = IOGetDoc(stream);
    IStorage* root = nullptr;
    if (!doc || DocAttachObjStorage(doc, nullptr, number, &root) == 0)
        return nullptr;
    return root;
}

void standFor(GRObject* picture, LONG number, LONG value1, LONG value2) {
    GRPropSet(picture, OLE_PROP_OBJECT, GRParam(number));
    GRPropSet(picture, OLE_PROP_VALUE1, GRParam(value1));
    GRPropSet(picture, OLE_PROP_VALUE2, GRParam(value2));
}

// An old file's picture record naming an embedded object: the object's
// stored picture takes the record's place, standing for the object as one
// read from the object's own record would.
GRObject* fromOldPicture(GRContext* context, GRObject* replaced, IOStream* stream, LONG number,
                         const GRRect& box) {
    IStorage* root = storageFor(stream, number);
    if (!root)
        return nullptr;
    GRObject* picture = OlePictureFromStorage(context, replaced, root, number, box);
    if (picture)
        standFor(picture, number, 0, 0);
    return picture;
}

GRParam readEmbed(GRContext* context, GRObject* object, IOStream* stream) {
    BYTE head[12] = {};
    int rc = IOCatchErrJump(stream, [&]() -> int {
        DWORD length = 0;
        IOGetRecLen(stream, &length);
        if (WORD n = WORD(std::min<DWORD>(length, sizeof head)))
            if (int err = IOReadData(stream, n, head))
                return err;
        return IOSkipRec(stream);
    });
    LONG number = LONG(le32(head));
    if (rc != 0 || number == 0)
        return 0;
    IStorage* root = storageFor(stream, number);
    if (!root)
        return 0;
    if (GRReadFromFile(object, stream, GR_CLASS_SHAPE) != reinterpret_cast<GRParam>(object))
        return 0;
    GRRect box{};
    GRGetGeom(object, 3, &box);
    GRObject* picture = OlePictureFromStorage(context, object, root, number, box);
    if (!picture)
        return 0;
    standFor(picture, number, LONG(le32(head + 4)), LONG(le32(head + 8)));
    return reinterpret_cast<GRParam>(picture);
}

void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

// The object's own form, as it was read: its number and the two values,
// then the shape. A picture standing for the object is written so; its
// reading makes the picture again from the object's storage.
GRParam writeEmbed(GRObject* object, IOStream* stream) {
    BYTE head[12];
    put32(head, DWORD(GRPropGet(object, OLE_PROP_OBJECT)));
    put32(head + 4, DWORD(GRPropGet(object, OLE_PROP_VALUE1)));
    put32(head + 8, DWORD(GRPropGet(object, OLE_PROP_VALUE2)));
    if (int rc = IOWriteRec(stream, GR_REC_OLE_EMBED, sizeof head, head))
        return rc;
    return GRShapeWrite(object, stream);
}

} // namespace

int OleRegisterObjClass() {
    if (g_classState)
        return 0;
    g_classState = MMAlloc(12, 1);
    if (!g_classState)
        return 0;
    if (!GRRegisterClass(GR_CLASS_OLE_EMBED, OleEmbedProc, GR_CLASS_SHAPE, 0)) {
        g_classState = MMFree(g_classState);
        return 0;
    }
    GRPictSetOleMaker(fromOldPicture);
    return 1;
}

GRParam OleEmbedProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_VIEWCREATED:
        return 2;
    case GRM_READ:
        return readEmbed(context, object, reinterpret_cast<IOStream*>(p1));
    case GRM_WRITE:
        // Asked for its storage: it stays in the document's container as
        // it was read; the shape would write a record in its place.
        if (p2 == kWriteStorage)
            return 0;
        if (GRPropGet(object, OLE_PROP_OBJECT) != 0)
            return writeEmbed(object, reinterpret_cast<IOStream*>(p1));
        return GRShapeProc(message, context, object, p1, p2);
    case GRM_SHUTDOWN:
        if (g_classState)
            g_classState = MMFree(g_classState);
        GRPictSetOleMaker(nullptr);
        return 1;
    default:
        return GRShapeProc(message, context, object, p1, p2);
    }
}
