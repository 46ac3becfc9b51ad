// The OleStd helpers that change or read what a stored object says about
// itself (its class, clipboard format and user type), and the "Link
// Source" data of a link.
#include "libs/oledlg/dialog_common.h"
#include "libs/oledlg/fixed_entries.h"

#include <cstring>

extern "C" {

BOOL OleStdGetTreatAsFmtUserType(REFCLSID appClass, IStorage* storage, CLSID* outClass,
                                 CLIPFORMAT* outFormat, LPSTR* outUserType) {
    if (outClass)
        *outClass = CLSID_NULL;
    if (outFormat)
        *outFormat = 0;
    if (outUserType)
        *outUserType = nullptr;
    CLSID stored = CLSID_NULL;
    if (!storage || FAILED(ReadClassStg(storage, &stored)) || IsEqualCLSID(stored, CLSID_NULL) ||
        IsEqualCLSID(stored, appClass))
        return FALSE;
    CLIPFORMAT format = 0;
    LPSTR type = nullptr;
    ReadFmtUserTypeStg(storage, &format, &type);
    // Without a stored format the class's default one would do (classes
    // name none here).
    if (format == 0)
        format = OleStdGetDefaultFileFormatOfClass(stored);
    if (format == 0) {
        CoTaskMemFree(type);
        return FALSE;
    }
    if (outClass)
        *outClass = stored;
    if (outFormat)
        *outFormat = format;
    if (outUserType)
        *outUserType = type;
    else
        CoTaskMemFree(type);
    return TRUE;
}

HRESULT OleStdDoConvert(IStorage* storage, REFCLSID newClass) {
    CLSID oldClass = CLSID_NULL;
    if (HRESULT hr = ReadClassStg(storage, &oldClass); FAILED(hr))
        return hr;
    CLIPFORMAT format = 0;
    LPSTR oldType = nullptr;
    ReadFmtUserTypeStg(storage, &format, &oldType);
    char newType[256] = "";
    OleStdGetUserTypeOfClass(newClass, newType, sizeof newType, nullptr);
    HRESULT hr = WriteClassStg(storage, newClass);
    if (FAILED(hr)) {
        CoTaskMemFree(oldType);
        return hr;
    }
    hr = WriteFmtUserTypeStg(storage, format, newType);
    if (SUCCEEDED(hr))
        hr = SetConvertStg(storage, TRUE);
    if (FAILED(hr)) {
        WriteClassStg(storage, oldClass);
        WriteFmtUserTypeStg(storage, format, oldType);
    }
    CoTaskMemFree(oldType);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT OleStdGetLinkSourceData(IMoniker* moniker, CLSID* clsid, FORMATETC* format,
                                STGMEDIUM* medium) {
    if (!moniker || !clsid || !medium)
        return E_INVALIDARG;
    if (medium->tymed != TYMED_NULL && medium->tymed != TYMED_ISTREAM)
        return DV_E_FORMATETC;
    bool made = false;
    if (medium->tymed == TYMED_NULL) {
        if (!format || !(format->tymed & TYMED_ISTREAM))
            return DV_E_FORMATETC;
        IStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_ISTREAM;
        medium->pstm = stream;
        made = true;
    }
    medium->pUnkForRelease = nullptr;
    HRESULT hr = OleSaveToStream(moniker, medium->pstm);
    if (SUCCEEDED(hr))
        hr = WriteClassStm(medium->pstm, *clsid);
    if (made) {
        if (FAILED(hr)) {
            // The caller never gets a half-written stream of ours.
            medium->pstm->Release();
            std::memset(medium, 0, sizeof *medium);
        } else {
            // The receiver reads it from the start.
            medium->pstm->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
        }
    }
    return FAILED(hr) ? hr : S_OK;
}

} // extern "C"
