// A data object for tests, fuzz targets and probes: it offers a list of
// format records and hands out the bytes given for some of them.
#pragma once

#include "libs/oledlg/dialog_common.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace oledlg::testing {

// An enumerator over a copy of some items; `copy` makes what Next hands out
// (for items that own memory the receiver frees).
template <class Base, class Item>
class FakeEnum final : public RefCounted<Base> {
public:
    using Copy = Item (*)(const Item&);
    // The items are taken by value, so later changes to the caller's list do not affect a running
    // enumeration. Without a copy function they are handed out by plain assignment.
    explicit FakeEnum(std::vector<Item> items, Copy copy = nullptr)
        : m_items(std::move(items)), m_copy(copy) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Hands out up to celt items and moves on by as many. With 3 items, asking for 2 gives 2 and
    // S_OK, asking for 2 again gives 1 and S_FALSE. The caller may pass null for fetched.
    HRESULT Next(ULONG celt, Item* out, ULONG* fetched) override {
        ULONG n = 0;
        for (; n < celt && m_at < m_items.size(); ++n, ++m_at)
            out[n] = m_copy ? m_copy(m_items[m_at]) : m_items[m_at];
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
    HRESULT Clone(Base**) override { return E_NOTIMPL; }

private:
    // Being private, it keeps enumerators off the stack: they are made with new and given up
    // through their reference count.
    ~FakeEnum() = default;
    std::vector<Item> m_items;
    Copy m_copy;
    // Index of the next item. Skip can move it past the end, where Next finds nothing more to hand
    // out.
    size_t m_at = 0;
};

// Keeps two separate lists: formats answers EnumFormatEtc and QueryGetData, while contents answers
// GetData. The references are counted but never delete the object, so whoever created it decides
// how long it lives.
class FakeData final : public IDataObject {
public:
    // Format records offered, and the bytes of each format (global memory).
    std::vector<FORMATETC> formats;
    std::vector<std::pair<CLIPFORMAT, std::string>> contents;
    bool ownsMedium = false; // hands out media with a release object

    // Offers a format without bytes: QueryGetData accepts it, but GetData returns DV_E_FORMATETC
    // unless contents has an entry too.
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
    // Looks only at the clipboard format, not at the aspect or medium asked for, and the first
    // matching entry wins. Each call allocates a new block of global memory.
    HRESULT GetData(FORMATETC* f, STGMEDIUM* medium) override {
        for (auto& [format, bytes] : contents) {
            if (format != f->cfFormat)
                continue;
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            // An empty string leaves nothing to copy, and a movable block of size zero cannot be
            // locked to a usable pointer.
            if (!bytes.empty()) {
                std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
                GlobalUnlock(h);
            }
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = h;
            medium->pUnkForRelease = nullptr;
            // With no release object the receiver frees the memory itself. With one,
            // ReleaseStgMedium only calls Release on it, so the block stays ours and is kept in
            // held; that Release balances the AddRef here.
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
    // One shared medium bit is enough: an offer of TYMED_HGLOBAL (1) matches a request for 1 | 4.
    // The aspect is not compared.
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
        *out = new FakeEnum<IEnumFORMATETC, FORMATETC>(formats);
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

    // Frees the blocks that were handed out with this object as their release object, so such
    // media must not be used after it is gone.
    ~FakeData() {
        for (HGLOBAL h : held)
            GlobalFree(h);
    }
    // Starts at 1 for the creator; a different value after a test shows unbalanced AddRef and
    // Release calls.
    ULONG refs = 1;
    std::vector<HGLOBAL> held;
};

} // namespace oledlg::testing
