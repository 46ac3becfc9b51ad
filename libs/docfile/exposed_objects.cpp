// Exposed storage, stream and enumerator, and the library's exports.
//
// Argument checks come first, in the order callers can rely on, then the
// signature check, then the body inside `cfGuard`.
#include "libs/docfile/exposed_objects.h"

#include "libs/docfile/file_lock_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace docfile {

namespace {

template <class F> HRESULT cfGuard(F&& body) {
    try {
        return cfMask(body());
    } catch (const CfError& e) {
        return cfMask(e.hr);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        return STG_E_UNKNOWN;
    }
}

const CfEntryName kBackslash = CfEntryName::fromUtf16(u"\\");
const CfEntryName kContents = CfEntryName::fromUtf16(u"CONTENTS");

void clearStat(STATSTG* st) {
    if (st->pwcsName)
        cfTaskFree(st->pwcsName);
    std::memset(st, 0, sizeof *st);
}

// Copies all of `src` into `dst` (both chain streams of this library).
void copyChainData(CfChainStream& src, CfChainStream& dst) {
    dst.setSize(src.size());
    std::vector<uint8_t> buf(8192);
    for (uint32_t at = 0;;) {
        uint32_t n = src.readAt(at, buf.data(), uint32_t(buf.size()));
        if (n == 0)
            return;
        if (dst.writeAt(at, buf.data(), n) < n)
            cfThrow(STG_E_WRITEFAULT);
        at += n;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CfStorage

HRESULT CfStorage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_doc->reverted())
        return STG_E_REVERTED;
    if (IsEqualIID(riid, IID_IStorage) || IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, kCfStorageIid)) {
        AddRef();
        *ppv = static_cast<IStorage*>(this);
        return S_OK;
    }
    return CF_E_NOINTERFACE;
}

ULONG CfStorage::AddRef() {
    return alive() ? ++m_refCount : 0;
}

ULONG CfStorage::Release() {
    if (!alive())
        return 0;
    ULONG n = --m_refCount;
    if (n == 0) {
        m_doc->Release();
        signature = cfSig("EdFl");
        delete this;
    }
    return n;
}

HRESULT CfStorage::openElement(const CfEntryName& name, bool stream, DWORD mode, void** out) {
    if ((mode & 0x70) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFUNCTION;
    uint16_t word = CfModeFromStgm(mode);
    return cfGuard([&] {
        if (stream) {
            CfStreamLink* link = m_doc->OpenStream(name, word);
            *out = static_cast<IStream*>(new CfStream(link, 0));
        } else {
            CfDocument* child = m_doc->OpenStorage(name, word);
            *out = static_cast<IStorage*>(new CfStorage(child));
        }
        return S_OK;
    });
}

HRESULT CfStorage::createElement(const CfEntryName& name, bool stream, DWORD mode, void** out) {
    if ((mode & 0x70) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFUNCTION;
    return cfGuard([&]() -> HRESULT {
        bool converting = false;
        if (mode & (STGM_CREATE | STGM_CONVERT)) {
            if (m_doc->reverted())
                return STG_E_REVERTED;
            uint32_t id = m_doc->file().Find(m_doc->entryId(), name);
            if (id != NOSTREAM) {
                uint8_t type = m_doc->file().entry(id).type;
                bool sameKind = stream ? type == CF_TYPE_STREAM : type == CF_TYPE_STORAGE;
                if (sameKind && (mode & STGM_CREATE)) {
                    m_doc->DestroyElement(name);
                } else if (type == CF_TYPE_STREAM && !stream && (mode & STGM_CONVERT)) {
                    m_doc->RenameElement(name, kBackslash);
                    converting = true;
                } else {
                    return STG_E_FILEALREADYEXISTS;
                }
            }
        }
        uint16_t word = CfModeFromStgm(mode);
        if (stream) {
            CfStreamLink* link = m_doc->CreateStream(name, word);
            *out = static_cast<IStream*>(new CfStream(link, 0));
            return S_OK;
        }
        CfDocument* child = nullptr;
        try {
            child = m_doc->CreateStorage(name, word);
        } catch (const CfError&) {
            if (converting)
                m_doc->RenameElement(kBackslash, name);
            throw;
        }
        auto* storage = new CfStorage(child);
        if (!converting) {
            *out = static_cast<IStorage*>(storage);
            return S_OK;
        }
        try {
            CfStreamLink* from = m_doc->OpenStream(kBackslash, 0x03C0);
            CfStreamLink* to = nullptr;
            try {
                to = child->CreateStream(kContents, 0x0380);
                copyChainData(*from->stream, *to->stream);
                to->MarkDirty();
            } catch (...) {
                if (to)
                    to->Release();
                from->Release();
                throw;
            }
            to->Release();
            from->Release();
            m_doc->DestroyElement(kBackslash);
        } catch (const CfError&) {
            // Give the old stream its name back rather than leave it unreachable.
            storage->Release();
            m_doc->DestroyElement(name);
            m_doc->RenameElement(kBackslash, name);
            throw;
        }
        *out = static_cast<IStorage*>(storage);
        return STG_S_CONVERTED;
    });
}

// The checks the four element openers share, in the order callers rely on:
// out-pointer, name, exclusions, reserved arguments, mode, refused mode bits
// and priority, signature; then the opener itself.
template <class T>
HRESULT CfStorage::elementCall(T** out, const ElementArgs& a, ElementOpener opener, bool stream) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = CfValidateName(a.name); FAILED(hr))
        return hr;
    if (a.exclusions)
        return STG_E_INVALIDFUNCTION;
    if (a.reserved)
        return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = CfValidateMode(a.mode); FAILED(hr))
        return hr;
    if (a.priority || (a.mode & a.refusedModeBits))
        return STG_E_INVALIDFUNCTION;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    void* made = nullptr;
    HRESULT hr = (this->*opener)(cfNameFromNarrow(a.name), stream, a.mode, &made);
    *out = static_cast<T*>(made);
    return hr;
}

HRESULT CfStorage::CreateStream(const char* name, DWORD mode, DWORD r1, DWORD r2, IStream** out) {
    return elementCall(out, {name, mode, 0x04070000, r1 || r2}, &CfStorage::createElement, true);
}

HRESULT CfStorage::OpenStream(const char* name, void* r1, DWORD mode, DWORD r2, IStream** out) {
    return elementCall(out, {name, mode, 0x04050000, r1 || r2}, &CfStorage::openElement, true);
}

HRESULT CfStorage::CreateStorage(const char* name, DWORD mode, DWORD r1, DWORD r2, IStorage** out) {
    return elementCall(out, {name, mode, 0x04040000, r1 || r2}, &CfStorage::createElement, false);
}

HRESULT CfStorage::OpenStorage(const char* name, IStorage* priority, DWORD mode, SNB exclude,
                               DWORD reserved, IStorage** out) {
    return elementCall(
        out, {name, mode, 0x04040000, reserved != 0, exclude != nullptr, priority != nullptr},
        &CfStorage::openElement, false);
}

HRESULT CfStorage::copyTree(uint32_t entry, IStorage* dest, const std::vector<CfEntryName>& exclude,
                            unsigned flags) {
    CfMultiStream& f = m_doc->file();
    const CfDirEntry& self = f.entry(entry);
    if (HRESULT hr = dest->SetClass(self.clsid); FAILED(hr))
        return cfMask(hr);
    if (HRESULT hr = dest->SetStateBits(self.stateBits, 0xFFFFFFFF); FAILED(hr))
        return cfMask(hr);
    for (uint32_t id : f.Children(entry)) {
        const CfDirEntry& d = f.entry(id);
        if ((d.type & 0x80) || !CfNameNotExcluded(d.name, exclude))
            continue;
        bool storage = d.type == CF_TYPE_STORAGE;
        if ((storage && !(flags & 1)) || (d.type == CF_TYPE_STREAM && !(flags & 2)) ||
            (!storage && d.type != CF_TYPE_STREAM))
            continue;
        std::string name8 = cfNameToNarrow(d.name.view(), 32);
        HRESULT hr;
        if (storage) {
            IStorage* sub = nullptr;
            hr = dest->CreateStorage(name8.c_str(), 0x11, 0, 0, &sub);
            if (cfMask(hr) == STG_E_FILEALREADYEXISTS)
                hr = dest->OpenStorage(name8.c_str(), nullptr, 0x11, nullptr, 0, &sub);
            if (FAILED(hr))
                return cfMask(hr);
            hr = copyTree(id, sub, {}, flags);
            sub->Release();
        } else {
            IStream* out = nullptr;
            hr = dest->CreateStream(name8.c_str(), 0x1011, 0, 0, &out);
            if (FAILED(hr))
                return cfMask(hr);
            hr = cfGuard([&]() -> HRESULT {
                std::shared_ptr<CfChainStream> src = f.streamFor(id);
                if (HRESULT r = out->SetSize(pgtMakeUlarge(src->size())); FAILED(r))
                    return r;
                std::vector<uint8_t> buf(8192);
                for (uint32_t at = 0;;) {
                    uint32_t n = src->readAt(at, buf.data(), uint32_t(buf.size()));
                    if (n == 0)
                        return S_OK;
                    ULONG put = 0;
                    if (HRESULT r = out->Write(buf.data(), n, &put); FAILED(r))
                        return r;
                    if (put < n)
                        return STG_E_WRITEFAULT;
                    at += put;
                }
            });
            out->Release();
        }
        if (FAILED(hr)) {
            dest->DestroyElement(name8.c_str());
            return cfMask(hr);
        }
    }
    return S_OK;
}

HRESULT CfStorage::CopyTo(DWORD ciid, const IID* iids, SNB exclude, IStorage* dest) {
    std::vector<CfEntryName> wide;
    try {
        wide = CfSnbToWide(exclude);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_doc->reverted())
        return STG_E_REVERTED;
    if (!dest)
        return STG_E_INVALIDPOINTER;
    unsigned flags = 3;
    for (DWORD i = 0; iids && i < ciid; ++i) {
        if (IsEqualIID(iids[i], IID_IStorage))
            flags &= ~1u;
        if (IsEqualIID(iids[i], IID_IStream))
            flags &= ~2u;
    }
    // Copying a storage into itself or below itself would never end. Our own
    // storages answer a private interface id; a caller's never does.
    void* self = nullptr;
    if (SUCCEEDED(dest->QueryInterface(kCfStorageIid, &self)) && self) {
        auto* ours = static_cast<CfStorage*>(static_cast<IStorage*>(self));
        bool inside = false;
        if (&ours->m_doc->file() == &m_doc->file())
            for (CfDocument* d = ours->m_doc; d && !inside; d = d->parentDoc())
                inside = d->entryId() == m_doc->entryId();
        ours->Release();
        if (inside)
            return STG_E_ACCESSDENIED;
    }
    return cfGuard([&] { return copyTree(m_doc->entryId(), dest, wide, flags); });
}

HRESULT CfStorage::MoveElementTo(const char* name, IStorage* dest, const char* newName,
                                 DWORD flags) {
    if (HRESULT hr = CfValidateName(name); FAILED(hr))
        return hr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (flags > 1)
        return STG_E_INVALIDFLAG;
    if (!dest || !newName)
        return STG_E_INVALIDPOINTER;
    CfEntryName wide = cfNameFromNarrow(name);
    void* opened = nullptr;
    bool isStorage = true;
    HRESULT hr = openElement(wide, false, 0x10, &opened);
    if (hr == STG_E_FILENOTFOUND) {
        isStorage = false;
        hr = openElement(wide, true, 0x10, &opened);
    }
    if (FAILED(hr))
        return hr;
    IStorage* srcStorage = isStorage ? static_cast<IStorage*>(opened) : nullptr;
    IStream* srcStream = isStorage ? nullptr : static_cast<IStream*>(opened);
    IUnknown* src = isStorage ? static_cast<IUnknown*>(srcStorage) : srcStream;
    STATSTG st{};
    hr = isStorage ? srcStorage->Stat(&st, STATFLAG_NONAME) : srcStream->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) {
        src->Release();
        return hr;
    }
    if (isStorage) {
        IStorage* to = nullptr;
        hr = dest->CreateStorage(newName, 0x11, 0, 0, &to);
        if (cfMask(hr) == STG_E_FILEALREADYEXISTS && flags == STGMOVE_COPY)
            hr = dest->OpenStorage(newName, nullptr, 0x11, nullptr, 0, &to);
        if (FAILED(hr)) {
            src->Release();
            return cfMask(hr);
        }
        hr = srcStorage->CopyTo(0, nullptr, nullptr, to);
        to->Release();
    } else {
        IStream* to = nullptr;
        hr = dest->CreateStream(newName, flags == STGMOVE_COPY ? 0x1011 : 0x11, 0, 0, &to);
        if (FAILED(hr)) {
            src->Release();
            return cfMask(hr);
        }
        hr = srcStream->CopyTo(to, pgtMakeUlarge(~0ull), nullptr, nullptr);
        to->Release();
    }
    if (SUCCEEDED(hr)) {
        dest->SetElementTimes(newName, &st.ctime, nullptr, nullptr);
        if (flags == STGMOVE_MOVE)
            hr = cfGuard([&] {
                m_doc->DestroyElement(wide);
                return S_OK;
            });
    }
    if (FAILED(hr))
        dest->DestroyElement(newName);
    src->Release();
    return cfMask(hr);
}

HRESULT CfStorage::Commit(DWORD flags) {
    if (flags >= 8)
        return STG_E_INVALIDFLAG;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->Commit(flags);
        return S_OK;
    });
}

HRESULT CfStorage::Revert() {
    return alive() ? S_OK : STG_E_INVALIDHANDLE;
}

HRESULT CfStorage::EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (r1 || r2 || r3)
        return STG_E_INVALIDPARAMETER;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        if (!(m_doc->flags & CFM_READ))
            return STG_E_ACCESSDENIED;
        CfEnumSnapshot* snap = m_doc->CreateEnumSnapshot();
        *out = new CfEnumElements(snap, 0);
        return S_OK;
    });
}

HRESULT CfStorage::DestroyElement(const char* name) {
    if (HRESULT hr = CfValidateName(name); FAILED(hr))
        return hr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->DestroyElement(cfNameFromNarrow(name));
        return S_OK;
    });
}

HRESULT CfStorage::RenameElement(const char* oldName, const char* newName) {
    if (HRESULT hr = CfValidateName(oldName); FAILED(hr))
        return hr;
    if (HRESULT hr = CfValidateName(newName); FAILED(hr))
        return hr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->RenameElement(cfNameFromNarrow(oldName), cfNameFromNarrow(newName));
        return S_OK;
    });
}

HRESULT CfStorage::SetElementTimes(const char* name, const FILETIME* c, const FILETIME* a,
                                   const FILETIME* m) {
    if (HRESULT hr = CfValidateName(name); FAILED(hr))
        return hr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->SetElementTimes(cfNameFromNarrow(name), c, a, m);
        return S_OK;
    });
}

HRESULT CfStorage::SetClass(REFCLSID clsid) {
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->SetClass(clsid);
        return S_OK;
    });
}

HRESULT CfStorage::SetStateBits(DWORD bits, DWORD mask) {
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_doc->SetStateBits(bits, mask);
        return S_OK;
    });
}

HRESULT CfStorage::Stat(STATSTG* st, DWORD flag) {
    if (!st)
        return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof *st);
    if (flag > 1)
        return STG_E_INVALIDFLAG;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    HRESULT hr = cfGuard([&] {
        m_doc->Stat(*st, flag);
        return S_OK;
    });
    if (FAILED(hr)) {
        clearStat(st);
        return hr;
    }
    st->type = STGTY_STORAGE;
    st->cbSize.QuadPart = 0;
    st->grfLocksSupported = 0;
    st->reserved = 0;
    return S_OK;
}

HRESULT CfStorage::SwitchToFile(const char*) {
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

// ---------------------------------------------------------------------------
// CfStream

HRESULT CfStream::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_link->reverted())
        return STG_E_REVERTED;
    if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_IUnknown)) {
        AddRef();
        *ppv = static_cast<IStream*>(this);
        return S_OK;
    }
    return CF_E_NOINTERFACE;
}

ULONG CfStream::AddRef() {
    return alive() ? ++m_refCount : 0;
}

ULONG CfStream::Release() {
    if (!alive())
        return 0;
    ULONG n = --m_refCount;
    if (n == 0) {
        signature = cfSig("ExSt");
        m_link->Release();
        delete this;
    }
    return n;
}

HRESULT CfStream::Read(void* pv, ULONG cb, ULONG* read) {
    if (read)
        *read = 0;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_link->reverted())
        return STG_E_REVERTED;
    if (!(m_link->flags & CFM_READ))
        return STG_E_ACCESSDENIED;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    return cfGuard([&] {
        uint32_t n = m_link->stream->readAt(m_position, pv, cb);
        m_position += n;
        if (read)
            *read = n;
        return S_OK;
    });
}

HRESULT CfStream::Write(const void* pv, ULONG cb, ULONG* written) {
    if (written)
        *written = 0;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_link->reverted())
        return STG_E_REVERTED;
    if (!(m_link->flags & CFM_WRITE))
        return STG_E_ACCESSDENIED;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    return cfGuard([&] {
        uint32_t n = m_link->stream->writeAt(m_position, pv, cb);
        m_position += n;
        if (written)
            *written = n;
        m_link->MarkDirty();
        return S_OK;
    });
}

HRESULT CfStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) {
    if (newPos)
        newPos->QuadPart = 0;
    if (origin > STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    int64_t m;
    if (origin == STREAM_SEEK_SET)
        m = move.u.HighPart != 0 ? 0xFFFFFFFFll : int64_t(move.u.LowPart);
    else
        m = std::clamp<int64_t>(move.QuadPart, -0x80000000ll, 0x7FFFFFFFll);
    if (!alive())
        return STG_E_INVALIDHANDLE;
    uint32_t pos;
    if (origin == STREAM_SEEK_SET) {
        pos = uint32_t(m);
    } else {
        uint32_t base = m_position;
        if (origin == STREAM_SEEK_END) {
            if (m_link->reverted())
                return STG_E_REVERTED;
            base = m_link->stream->size();
        }
        if (m < 0 && uint64_t(-m) > base)
            return STG_E_INVALIDFUNCTION;
        if (m > 0)
            m = std::min<int64_t>(m, int64_t(0xFFFFFFFFu - base));
        pos = uint32_t(int64_t(base) + m);
    }
    m_position = pos;
    if (newPos)
        newPos->QuadPart = pos;
    return S_OK;
}

HRESULT CfStream::SetSize(ULARGE_INTEGER size) {
    if (size.u.HighPart != 0)
        return STG_E_INVALIDFUNCTION;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_link->reverted())
        return STG_E_REVERTED;
    if (!(m_link->flags & CFM_WRITE))
        return STG_E_ACCESSDENIED;
    return cfGuard([&] {
        m_link->stream->setSize(size.u.LowPart);
        m_link->MarkDirty();
        return S_OK;
    });
}

HRESULT CfStream::CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) {
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    uint32_t count = cb.u.HighPart ? 0xFFFFFFFFu : cb.u.LowPart;
    if (m_link->reverted())
        return STG_E_REVERTED;
    if (!dest)
        return STG_E_INVALIDPOINTER;
    uint32_t size = m_link->stream->size();
    uint32_t start = m_position;
    count = start > size ? 0 : std::min(count, size - start);
    ULARGE_INTEGER d{};
    if (HRESULT hr = dest->Seek(pgtMakeLarge(0), STREAM_SEEK_CUR, &d); FAILED(hr))
        return cfMask(hr);
    uint32_t dstart = d.u.LowPart;
    count = std::min<uint32_t>(count, 0xFFFFFFFFu - dstart);
    std::vector<uint8_t> buf;
    try {
        buf.resize(8192);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    // A destination range that begins inside the source range (a clone of
    // this stream) is copied from the end, so no byte is overwritten unread.
    bool backward = dstart > start && uint64_t(start) + count > dstart;
    uint32_t copied = 0;
    HRESULT hr = S_OK;
    while (copied < count) {
        uint32_t piece = std::min<uint32_t>(count - copied, 8192);
        if (backward) {
            uint32_t at = count - copied - piece;
            m_position = start + at;
            hr = dest->Seek(pgtMakeLarge(int64_t(dstart) + at), STREAM_SEEK_SET, nullptr);
            if (FAILED(hr))
                break;
        }
        ULONG got = 0, put = 0;
        hr = Read(buf.data(), piece, &got);
        if (FAILED(hr))
            break;
        if (got < piece) {
            hr = STG_E_READFAULT;
            break;
        }
        hr = dest->Write(buf.data(), got, &put);
        if (FAILED(hr))
            break;
        if (put < got) {
            hr = STG_E_WRITEFAULT;
            break;
        }
        copied += piece;
    }
    if (FAILED(hr))
        return cfMask(hr);
    if (backward) {
        m_position = start + copied;
        dest->Seek(pgtMakeLarge(int64_t(dstart) + copied), STREAM_SEEK_SET, nullptr);
    }
    if (read)
        read->QuadPart = copied;
    if (written)
        written->QuadPart = copied;
    return S_OK;
}

HRESULT CfStream::Commit(DWORD) {
    if (!alive())
        return STG_E_INVALIDHANDLE;
    return cfGuard([&] {
        m_link->Flush();
        return S_OK;
    });
}

HRESULT CfStream::Revert() {
    return S_OK;
}
HRESULT CfStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}
HRESULT CfStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT CfStream::Stat(STATSTG* st, DWORD flag) {
    if (!st)
        return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof *st);
    if (flag > 1)
        return STG_E_INVALIDFLAG;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    HRESULT hr = cfGuard([&] {
        m_link->Stat(*st, flag);
        return S_OK;
    });
    if (FAILED(hr)) {
        clearStat(st);
        return hr;
    }
    st->type = STGTY_STREAM;
    st->ctime = st->mtime = st->atime = FILETIME{0, 0};
    st->grfLocksSupported = 0;
    st->reserved = 0;
    return S_OK;
}

HRESULT CfStream::Clone(IStream** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_link->reverted())
        return STG_E_REVERTED;
    return cfGuard([&] {
        *out = new CfStream(m_link, m_position);
        ++m_link->refCount;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// CfEnumElements

HRESULT CfEnumElements::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IEnumSTATSTG) || IsEqualIID(riid, IID_IUnknown)) {
        ++m_refCount;
        *ppv = static_cast<IEnumSTATSTG*>(this);
        return S_OK;
    }
    return CF_E_NOINTERFACE;
}

ULONG CfEnumElements::AddRef() {
    return alive() ? ++m_refCount : 0;
}

ULONG CfEnumElements::Release() {
    if (!alive())
        return 0;
    ULONG n = --m_refCount;
    if (n == 0) {
        signature = cfSig("EdFi");
        m_snap->Release();
        delete this;
    }
    return n;
}

HRESULT CfEnumElements::Next(ULONG count, STATSTG* elements, ULONG* fetched) {
    if (fetched)
        *fetched = 0;
    if (!elements && count)
        return STG_E_INVALIDPOINTER;
    if (count)
        std::memset(elements, 0, sizeof(STATSTG) * count);
    if (!fetched && count >= 2)
        return STG_E_INVALIDPARAMETER;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_snap->reverted())
        return STG_E_REVERTED;
    ULONG filled = 0;
    HRESULT hr = cfGuard([&]() -> HRESULT {
        while (filled < count) {
            HRESULT r = m_snap->GetEntry(m_cursor, elements[filled]);
            if (r != S_OK)
                return r;
            ++filled;
            ++m_cursor;
        }
        return S_OK;
    });
    if (FAILED(hr)) {
        for (ULONG i = 0; i < count; ++i)
            clearStat(&elements[i]);
        return hr;
    }
    if (fetched)
        *fetched = filled;
    return filled == count ? S_OK : S_FALSE;
}

HRESULT CfEnumElements::Skip(ULONG count) {
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_snap->reverted())
        return STG_E_REVERTED;
    return cfGuard([&]() -> HRESULT {
        for (ULONG i = 0; i < count; ++i) {
            STATSTG st{};
            HRESULT r = m_snap->GetEntry(m_cursor, st);
            if (r != S_OK)
                return r;
            cfTaskFree(st.pwcsName);
            ++m_cursor;
        }
        return S_OK;
    });
}

HRESULT CfEnumElements::Reset() {
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_snap->reverted())
        return STG_E_REVERTED;
    m_cursor = 0;
    return S_OK;
}

HRESULT CfEnumElements::Clone(IEnumSTATSTG** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!alive())
        return STG_E_INVALIDHANDLE;
    if (m_snap->reverted())
        return STG_E_REVERTED;
    return cfGuard([&] {
        *out = new CfEnumElements(m_snap, m_cursor);
        ++m_snap->refCount;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Root storage

HRESULT CfMakeRootStorage(ILockBytes* lb, uint16_t mode, unsigned openFlags,
                          const std::vector<CfEntryName>& exclusions, IStorage** out) {
    if (openFlags == 0) {
        HRESULT hr = StgIsStorageILockBytes(lb);
        if (FAILED(hr))
            return hr;
    }
    CfRootDocument* root = nullptr;
    return cfGuard([&] {
        root = new CfRootDocument();
        HRESULT hr;
        try {
            hr = root->Init(lb, openFlags, mode, exclusions);
        } catch (...) {
            delete root;
            throw;
        }
        *out = new CfStorage(root);
        return hr;
    });
}

static HRESULT cfOpenStorageOnLockBytes(ILockBytes* lb, IStorage* priority, DWORD stgm,
                                        const std::vector<CfEntryName>& exclusions,
                                        bool haveExclusions, DWORD reserved, IStorage** out) {
    if (HRESULT hr = CfValidateMode(stgm); FAILED(hr))
        return hr;
    if (stgm & STGM_DELETEONRELEASE)
        return STG_E_INVALIDFUNCTION;
    if (haveExclusions && (stgm & 3) != STGM_READWRITE)
        return STG_E_ACCESSDENIED;
    if (reserved)
        return STG_E_INVALIDPARAMETER;
    uint8_t header[512];
    ULONG got = 0;
    HRESULT hr = lb->ReadAt(pgtMakeUlarge(0), header, 512, &got);
    if (FAILED(hr))
        return cfMask(hr);
    if (got < 512)
        return STG_E_FILENOTFOUND;
    if (std::equal(kSignature.begin(), kSignature.end(), header)) {
        if (rd16(header + 26) > 3)
            return STG_E_OLDDLL;
    } else if (!std::equal(kOldSignature.begin(), kOldSignature.end(), header)) {
        return STG_E_FILENOTFOUND;
    }
    if (priority)
        priority->Release();
    return CfMakeRootStorage(lb, CfModeFromStgm(stgm), 0, exclusions, out);
}

} // namespace docfile

using namespace docfile;

extern "C" {

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lb, DWORD mode, DWORD reserved, IStorage** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved)
        return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = CfValidateMode(mode); FAILED(hr))
        return hr;
    if (!lb)
        return STG_E_INVALIDPOINTER;
    unsigned flags = CF_OPEN_CREATEIFEMPTY;
    if (mode & STGM_CREATE)
        flags |= CF_OPEN_CREATE;
    if (mode & STGM_CONVERT)
        flags |= CF_OPEN_CONVERT;
    HRESULT hr = CfMakeRootStorage(lb, CfModeFromStgm(mode), flags, {}, out);
    if (FAILED(hr) && (mode & STGM_CREATE))
        lb->SetSize(pgtMakeUlarge(0));
    return cfMask(hr);
}

HRESULT StgCreateDocfile(const char* name, DWORD mode, DWORD reserved, IStorage** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved)
        return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = CfValidateMode(mode); FAILED(hr))
        return hr;
    return cfGuard([&] {
        auto* lb = new CfFileLockBytes(name, mode | CF_FILE_CREATE);
        HRESULT hr = lb->openResult();
        if (SUCCEEDED(hr))
            hr = StgCreateDocfileOnILockBytes(lb, mode, 0, out);
        lb->Release();
        return hr;
    });
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* lb, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!lb)
        return STG_E_INVALIDPOINTER;
    return cfGuard([&] {
        std::vector<CfEntryName> wide = CfSnbToWide(exclude);
        return cfOpenStorageOnLockBytes(lb, priority, mode, wide, exclude != nullptr, reserved,
                                        out);
    });
}

HRESULT StgOpenStorage(const char* name, IStorage* priority, DWORD mode, SNB exclude,
                       DWORD reserved, IStorage** out) {
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (mode & (STGM_CREATE | STGM_CONVERT))
        return STG_E_INVALIDFLAG;
    if (!name)
        return STG_E_INVALIDNAME;
    return cfGuard([&] {
        auto* lb = new CfFileLockBytes(name, mode);
        HRESULT hr = lb->openResult();
        if (SUCCEEDED(hr))
            hr = StgOpenStorageOnILockBytes(lb, priority, mode, exclude, reserved, out);
        lb->Release();
        return hr;
    });
}

HRESULT StgIsStorageILockBytes(ILockBytes* lb) {
    if (!lb)
        return STG_E_INVALIDPOINTER;
    return cfGuard([&] {
        uint8_t head[24];
        ULONG got = 0;
        HRESULT hr = lb->ReadAt(pgtMakeUlarge(0), head, 24, &got);
        if (FAILED(hr))
            return hr;
        if (got < 24)
            return S_FALSE;
        bool ours = std::equal(kSignature.begin(), kSignature.end(), head) ||
                    std::equal(kOldSignature.begin(), kOldSignature.end(), head);
        return ours ? S_OK : S_FALSE;
    });
}

HRESULT StgIsStorageFile(const char* name) {
    if (!name)
        return STG_E_INVALIDNAME;
    return cfGuard([&] {
        auto* lb = new CfFileLockBytes(name, STGM_SHARE_DENY_WRITE);
        HRESULT hr = lb->openResult();
        if (SUCCEEDED(hr))
            hr = StgIsStorageILockBytes(lb);
        lb->Release();
        return hr;
    });
}

HRESULT StgSetTimes(const char*, const FILETIME*, const FILETIME*, const FILETIME*) {
    return STG_E_UNIMPLEMENTEDFUNCTION;
}

} // extern "C"
