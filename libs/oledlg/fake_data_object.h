// A data object for tests, fuzz targets and probes: it offers a list of
// format records and hands out the bytes given for some of them.
#pragma once

#include "libs/oledlg/dialog_common.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace oledlg::testing {

class FakeEnumFormats final : public IEnumFORMATETC {
public:
    explicit FakeEnumFormats(std::vector<FORMATETC> formats) : m_formats(std::move(formats)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Next(ULONG celt, FORMATETC* out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < celt && m_at < m_formats.size())
            out[n++] = m_formats[m_at++];
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        m_at += celt;
        return S_OK;
    }
    HRESULT Reset() override {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC**) override { return E_NOTIMPL; }

private:
    ~FakeEnumFormats() = default;
    std::vector<FORMATETC> m_formats;
    size_t m_at = 0;
    ULONG m_refs = 1;
};

class FakeData final : public IDataObject {
public:
    // Format records offered, and the bytes of each format (global memory).
    std::vector<FORMATETC> formats;
    std::vector<std::pair<CLIPFORMAT, std::string>> contents;
    bool ownsMedium = false; // hands out media with a release object

    void offer(UINT format, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT) {
        formats.push_back(FORMATETC{CLIPFORMAT(format), nullptr, aspect, -1, tymed});
    }
    void offerBytes(UINT format, const std::string& bytes) {
        offer(format);
        contents.emplace_back(CLIPFORMAT(format), bytes);
    }

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetData(FORMATETC* f, STGMEDIUM* medium) override {
        for (auto& [format, bytes] : contents) {
            if (format != f->cfFormat)
                continue;
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            if (!bytes.empty()) {
                std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
                GlobalUnlock(h);
            }
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = h;
            medium->pUnkForRelease = nullptr;
            if (ownsMedium) {
                held.push_back(h);
                medium->pUnkForRelease = this;
                AddRef();
            }
            return S_OK;
        }
        return DV_E_FORMATETC;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* f) override {
        for (const FORMATETC& o : formats)
            if (o.cfFormat == f->cfFormat && (o.tymed & f->tymed))
                return S_OK;
        return DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        *out = new FakeEnumFormats(formats);
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

    ~FakeData() {
        for (HGLOBAL h : held)
            GlobalFree(h);
    }
    ULONG refs = 1;
    std::vector<HGLOBAL> held;
};

} // namespace oledlg::testing
