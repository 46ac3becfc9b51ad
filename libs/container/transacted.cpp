// Transacted storages: changes collect in a working copy held in a scratch
// container (a temporary file deleted on release) until Commit writes them
// into the base, the storage as stored; Revert throws them away.
#include "libs/container/container_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts a wrapper in front of a base storage and sends element calls to a private working copy.
// fresh() makes that copy by mirroring the base into a new scratch storage, both at the start and
// on Revert. Commit mirrors the other way and then commits the base. mirror() walks the tree and
// calls itself for substorages, with entriesOf and copyStream doing the listing and the stream
// copies. The wrapper checks its own mode before changes, because the working copy is writable
// even for a read-only transaction.
constexpr DWORD kScratchMode = 0x4001012;
// Also used for streams the target already has, so it has to let CreateStream replace an element
// of the same name.
constexpr DWORD kCopyMode = 0x1012;
constexpr DWORD kOpenRW = 0x12;

struct Entry {
    std::string name;
    STATSTG st;
};

std::vector<Entry> entriesOf(IStorage* s) {
    std::vector<Entry> out;
    IEnumSTATSTG* e = nullptr;
    if (FAILED(s->EnumElements(0, nullptr, 0, &e)))
        return out;
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        Entry x{st.pwcsName ? st.pwcsName : "", st};
        CoTaskMemFree(st.pwcsName);
        // The name now lives in the std::string and the original was just freed, so the copied
        // struct must not keep the pointer.
        x.st.pwcsName = nullptr;
        out.push_back(x);
    }
    e->Release();
    return out;
}

HRESULT copyStream(IStorage* from, IStorage* to, const std::string& name, const STATSTG& st) {
    IStream* a = nullptr;
    IStream* b = nullptr;
    HRESULT hr = from->OpenStream(name.c_str(), nullptr, 0x10, 0, &a);
    if (SUCCEEDED(hr))
        hr = to->CreateStream(name.c_str(), kCopyMode, 0, 0, &b);
    // The largest count means the whole stream.
    if (SUCCEEDED(hr))
        hr = a->CopyTo(b, pgtMakeUlarge(~0ULL), nullptr, nullptr);
    if (b)
        b->Release();
    if (a)
        a->Release();
    // Times go on last, after the writes and the release of both streams, so nothing later in this
    // copy touches the element. The result does not affect the outcome.
    if (SUCCEEDED(hr))
        to->SetElementTimes(name.c_str(), &st.ctime, &st.atime, &st.mtime);
    return hr;
}

// Makes `to` hold exactly what `from` holds.
HRESULT mirror(IStorage* from, IStorage* to) {
    // Both lists are taken before the first change, so destroying elements does not disturb an
    // enumeration in progress.
    std::vector<Entry> want = entriesOf(from), have = entriesOf(to);
    for (const Entry& h : have) {
        bool keep = false;
        // Name and type must both match. If "sub" is a stream in one and a storage in the other,
        // the old one is destroyed first, which frees the name for the new kind.
        for (const Entry& w : want)
            keep |= w.name == h.name && w.st.type == h.st.type;
        if (!keep)
            if (HRESULT hr = to->DestroyElement(h.name.c_str()); FAILED(hr))
                return hr;
    }
    for (const Entry& w : want) {
        HRESULT hr = S_OK;
        if (w.st.type == STGTY_STREAM) {
            hr = copyStream(from, to, w.name, w.st);
        } else if (w.st.type == STGTY_STORAGE) {
            IStorage* a = nullptr;
            IStorage* b = nullptr;
            hr = from->OpenStorage(w.name.c_str(), nullptr, 0x10, nullptr, 0, &a);
            if (SUCCEEDED(hr)) {
                // A substorage that exists is opened and brought into line by the nested call; it
                // is created just when it is not found. Other errors end the copy.
                hr = to->OpenStorage(w.name.c_str(), nullptr, kOpenRW, nullptr, 0, &b);
                if (hr == STG_E_FILENOTFOUND)
                    hr = to->CreateStorage(w.name.c_str(), kCopyMode, 0, 0, &b);
            }
            if (SUCCEEDED(hr))
                hr = mirror(a, b);
            if (b) {
                b->SetClass(w.st.clsid);
                b->SetStateBits(w.st.grfStateBits, 0xFFFFFFFF);
                b->Release();
            }
            if (a)
                a->Release();
            if (SUCCEEDED(hr))
                to->SetElementTimes(w.name.c_str(), &w.st.ctime, &w.st.atime, &w.st.mtime);
        }
        if (FAILED(hr))
            return hr;
    }
    // Class and state bits of the top storage are not part of its element list, so they are
    // carried over separately.
    STATSTG own;
    if (SUCCEEDED(from->Stat(&own, STATFLAG_NONAME))) {
        to->SetClass(own.clsid);
        to->SetStateBits(own.grfStateBits, 0xFFFFFFFF);
    }
    return S_OK;
}

// Holds one reference on the base and one on the working copy. Streams and substorages handed out
// belong to the working copy, so writes through them stay pending until Commit.
class CBenTxStorage final : public CBenMemoryBase, public IStorage {
public:
    CBenTxStorage(IStorage* base, DWORD mode) : m_base(base), m_mode(mode) {}

    HRESULT start() { return fresh(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        BenLock lock;
        if (!ppv)
            return STG_E_INVALIDPOINTER;
        *ppv = nullptr;
        // These two are answered here so that Commit and Revert reach the wrapper and not the
        // working copy.
        if (riid == IID_IUnknown || riid == IID_IStorage) {
            *ppv = static_cast<IStorage*>(this);
            ++m_refs;
            return S_OK;
        }
        // Our own interface is the working copy's, so that copies into this
        // storage are recognised as ours.
        return m_work ? m_work->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override {
        BenLock lock;
        return ++m_refs;
    }
    ULONG Release() override {
        BenLock lock;
        if (--m_refs)
            return m_refs;
        // Null when start() failed, since BenNewTransacted then releases the object before a
        // working copy exists.
        if (m_work)
            m_work->Release();
        m_base->Release();
        delete this;
        return 0;
    }
    HRESULT CreateStream(const char* n, DWORD m, DWORD a, DWORD b, IStream** o) override {
        BenLock lock;
        if (HRESULT hr = writableFor(o); FAILED(hr))
            return hr;
        return m_work->CreateStream(n, m, a, b, o);
    }
    HRESULT OpenStream(const char* n, void* r, DWORD m, DWORD b, IStream** o) override {
        BenLock lock;
        // A read-only transaction refuses write access in the requested mode and clears the
        // output; a null output pointer gets its own error.
        if ((m & 3) && !(m_mode & 3))
            return o ? (*o = nullptr, STG_E_ACCESSDENIED) : STG_E_INVALIDPOINTER;
        return m_work->OpenStream(n, r, m, b, o);
    }
    HRESULT CreateStorage(const char* n, DWORD m, DWORD a, DWORD b, IStorage** o) override {
        BenLock lock;
        if (HRESULT hr = writableFor(o); FAILED(hr))
            return hr;
        return m_work->CreateStorage(n, m, a, b, o);
    }
    HRESULT OpenStorage(const char* n, IStorage* p, DWORD m, SNB x, DWORD r,
                        IStorage** o) override {
        BenLock lock;
        if ((m & 3) && !(m_mode & 3))
            return o ? (*o = nullptr, STG_E_ACCESSDENIED) : STG_E_INVALIDPOINTER;
        return m_work->OpenStorage(n, p, m, x, r, o);
    }
    HRESULT CopyTo(DWORD c, const IID* i, SNB x, IStorage* d) override {
        BenLock lock;
        return m_work->CopyTo(c, i, x, d);
    }
    HRESULT MoveElementTo(const char* n, IStorage* d, const char* nn, DWORD f) override {
        BenLock lock;
        // A read-only transaction must keep its element, so a requested move is carried out as a
        // copy.
        if (!(m_mode & 3))
            f = STGMOVE_COPY;
        return m_work->MoveElementTo(n, d, nn, f);
    }
    HRESULT Commit(DWORD) override {
        BenLock lock;
        if (!(m_mode & 3))
            return STG_E_ACCESSDENIED;
        // The base is committed after the whole mirror has succeeded. The working copy stays in
        // use, so more changes can be made and committed again.
        HRESULT hr = mirror(m_work, m_base);
        return FAILED(hr) ? hr : m_base->Commit(STGC_DEFAULT);
    }
    HRESULT Revert() override {
        BenLock lock;
        return fresh();
    }
    HRESULT EnumElements(DWORD a, void* b, DWORD c, IEnumSTATSTG** o) override {
        BenLock lock;
        return m_work->EnumElements(a, b, c, o);
    }
    HRESULT DestroyElement(const char* n) override {
        BenLock lock;
        return (m_mode & 3) ? m_work->DestroyElement(n) : STG_E_ACCESSDENIED;
    }
    HRESULT RenameElement(const char* a, const char* b) override {
        BenLock lock;
        return (m_mode & 3) ? m_work->RenameElement(a, b) : STG_E_ACCESSDENIED;
    }
    HRESULT SetElementTimes(const char* n, const FILETIME* c, const FILETIME* a,
                            const FILETIME* m) override {
        BenLock lock;
        return (m_mode & 3) ? m_work->SetElementTimes(n, c, a, m) : STG_E_ACCESSDENIED;
    }
    HRESULT SetClass(REFCLSID c) override {
        BenLock lock;
        return (m_mode & 3) ? m_work->SetClass(c) : STG_E_ACCESSDENIED;
    }
    HRESULT SetStateBits(DWORD b, DWORD m) override {
        BenLock lock;
        return (m_mode & 3) ? m_work->SetStateBits(b, m) : STG_E_ACCESSDENIED;
    }
    HRESULT Stat(STATSTG* st, DWORD flag) override {
        BenLock lock;
        // Name, size and times come from the base, while class and state bits come from the
        // working copy, where uncommitted changes to them are held.
        HRESULT hr = m_base->Stat(st, flag);
        if (FAILED(hr))
            return hr;
        STATSTG w;
        if (SUCCEEDED(m_work->Stat(&w, STATFLAG_NONAME))) {
            st->clsid = w.clsid;
            st->grfStateBits = w.grfStateBits;
        }
        st->grfMode = m_mode;
        return S_OK;
    }

private:
    ~CBenTxStorage() = default;

    // Shared check for the two create calls: clears the output first, then refuses a read-only
    // transaction with STG_E_INVALIDFLAG, where the other changing calls give STG_E_ACCESSDENIED.
    HRESULT writableFor(void* out) {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *static_cast<void**>(out) = nullptr;
        return (m_mode & 3) ? S_OK : STG_E_INVALIDFLAG;
    }

    // A new working copy holding what the base holds.
    HRESULT fresh() {
        IStorage* work = nullptr;
        HRESULT hr = StgCreateBento(nullptr, kScratchMode, 0, &work);
        if (SUCCEEDED(hr))
            hr = mirror(m_base, work);
        if (FAILED(hr)) {
            if (work)
                work->Release();
            return hr;
        }
        // The old copy is let go after the new one is complete, so a failed Revert keeps the
        // pending changes. Streams opened before a successful Revert still belong to the old copy.
        if (m_work)
            m_work->Release();
        m_work = work;
        // Revert replaces the working copy's node, so the link to the base's node is set again
        // each time.
        if (CBenStorageNode* node = BenStorageNodeOf(m_work))
            node->base = BenStorageNodeOf(m_base);
        return S_OK;
    }

    IStorage* m_base;
    IStorage* m_work = nullptr;
    DWORD m_mode;
    ULONG m_refs = 1;
};

} // namespace

// Takes over the caller's reference on base in each outcome: released here if allocation fails,
// through t->Release() if start() fails, otherwise by the wrapper's last Release.
HRESULT BenNewTransacted(IStorage* base, DWORD mode, IStorage** out) {
    *out = nullptr;
    auto* t = new (std::nothrow) CBenTxStorage(base, mode);
    if (!t) {
        base->Release();
        return E_OUTOFMEMORY;
    }
    if (HRESULT hr = t->start(); FAILED(hr)) {
        t->Release();
        return hr;
    }
    *out = t;
    return S_OK;
}
