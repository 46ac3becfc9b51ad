// Clipboard data other programs put there, as the descriptor builder reads
// it: the first byte picks the format (owner link or file name), the rest
// is the data.
#include "libs/oledlg/dialog_common.h"

#include <cstring>
#include <string>

namespace {

class OneFormat final : public IDataObject {
public:
    OneFormat(UINT format, const uint8_t* data, size_t size)
        : m_format(format), m_bytes(reinterpret_cast<const char*>(data), size) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetData(FORMATETC* f, STGMEDIUM* medium) override {
        if (f->cfFormat != m_format)
            return DV_E_FORMATETC;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, m_bytes.size());
        if (!h)
            return E_OUTOFMEMORY;
        if (!m_bytes.empty())
            std::memcpy(GlobalLock(h), m_bytes.data(), m_bytes.size());
        GlobalUnlock(h);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = h;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* f) override {
        return f->cfFormat == m_format ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    UINT m_format;
    std::string m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace oledlg;
    if (state().resLib == kResNone && OleUIInitialize("en") != 0)
        return 0;
    if (EnsureResLib() != 1 || size == 0)
        return 0;
    UINT format = (data[0] & 1) ? state().cfFileName : state().cfOwnerLink;
    OneFormat source(format, data + 1, size - 1);
    STGMEDIUM medium{};
    CLIPFORMAT got = 0;
    HGLOBAL h = OleStdFillObjectDescriptorFromData(&source, &medium, &got);
    if (h && h != medium.hGlobal)
        GlobalFree(h);
    ReleaseStgMedium(&medium);
    return 0;
}
