// Runtime questions about data objects and the release of storage media.
#include "platform/win32/gdi.h"
#include "platform/win32/memory.h"
#include "platform/win32/ole.h"
#include "platform/win32/registry.h"
#include "platform/win32/user.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Offers(IDataObject* data, CLIPFORMAT format, DWORD tymed) {
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, tymed};
    return data->QueryGetData(&f) == S_OK;
}

constexpr CLIPFORMAT kBitmap = 2, kMetafilePict = 3, kDib = 8, kEnhMetafile = 14;

} // namespace

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium)
        return;
    IUnknown* owner = medium->pUnkForRelease;
    if (owner) {
        owner->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL:
        case TYMED_MFPICT:
            if (medium->hGlobal)
                GlobalFree(medium->hGlobal);
            break;
        case TYMED_FILE:
            CoTaskMemFree(medium->lpszFileName);
            break;
        case TYMED_ISTREAM:
            if (medium->pstm)
                medium->pstm->Release();
            break;
        case TYMED_ISTORAGE:
            if (medium->pstg)
                medium->pstg->Release();
            break;
        case TYMED_GDI:
            if (medium->hBitmap)
                DeleteObject(medium->hBitmap);
            break;
        default:
            break;
        }
    }
    std::memset(medium, 0, sizeof *medium);
}

HRESULT OleQueryCreateFromData(IDataObject* data) {
    if (!data)
        return E_INVALIDARG;
    for (const char* name : {"Embedded Object", "Embed Source", "FileName"})
        if (Offers(data, CLIPFORMAT(RegisterClipboardFormatA(name)), DWORD(-1)))
            return S_OK;
    for (CLIPFORMAT f : {kMetafilePict, kEnhMetafile, kDib, kBitmap})
        if (Offers(data, f, DWORD(-1)))
            return OLE_S_STATIC;
    return S_FALSE;
}

HRESULT OleQueryLinkFromData(IDataObject* data) {
    if (!data)
        return E_INVALIDARG;
    return Offers(data, CLIPFORMAT(RegisterClipboardFormatA("Link Source")), DWORD(-1)) ? S_OK
                                                                                        : S_FALSE;
}

HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags) {
    if (!source || format == kBitmap || format == kMetafilePict || format == kEnhMetafile)
        return nullptr;
    SIZE_T size = GlobalSize(source);
    const void* from = GlobalLock(source);
    if (!from)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(flags ? flags : GMEM_MOVEABLE, size);
    void* to = copy ? GlobalLock(copy) : nullptr;
    if (to) {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    } else if (copy) {
        GlobalFree(copy);
        copy = nullptr;
    }
    GlobalUnlock(source);
    return copy;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL contained) {
    if (!object)
        return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
        !runnable)
        return S_OK;
    HRESULT hr = runnable->SetContainedObject(contained);
    runnable->Release();
    return hr;
}
