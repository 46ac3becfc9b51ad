// CBenStorage: IStorage over a storage node.
#include "libs/container/container_internal.h"

#include <cstring>

namespace {

// Implements IStorage as a reference-counted front for a storage node, which several objects may
// share. The node's slots list holds the elements, and its streams and children lists hold what is
// open at the moment. Interface methods take the library lock, check the node's state and access
// mode, and then change the slots in memory. Changes are marked as modified, passed up to the
// parent by Commit, and written to the file when the root is committed. Copying and moving are
// built from the same create and open calls that clients use, except that the source is opened
// without a sharing check.
constexpr DWORD kCopyMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE; // 0x1012
constexpr DWORD kOpenRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                 // 0x12

class CBenStorage final : public CBenMemoryBase, public IStorage, public IBenStorage {
public:
    // Adds a use to the session but no count to storageObjects. openChild raises that count itself
    // when the node was already open, and Release lowers it.
    explicit CBenStorage(CBenStorageNode* node) : m_node(node), m_session(node->session) {
        ++m_session->uses;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateStream(const char* name, DWORD mode, DWORD, DWORD, IStream** out) override;
    HRESULT OpenStream(const char* name, void*, DWORD mode, DWORD, IStream** out) override;
    HRESULT CreateStorage(const char* name, DWORD mode, DWORD, DWORD, IStorage** out) override;
    HRESULT OpenStorage(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                        IStorage** out) override;
    HRESULT CopyTo(DWORD ciid, const IID* iids, SNB exclude, IStorage* dest) override;
    HRESULT MoveElementTo(const char* name, IStorage* dest, const char* newName,
                          DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override;
    HRESULT DestroyElement(const char* name) override;
    HRESULT RenameElement(const char* oldName, const char* newName) override;
    HRESULT SetElementTimes(const char* name, const FILETIME* c, const FILETIME* a,
                            const FILETIME* m) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD bits, DWORD mask) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;
    HRESULT GetContainer(uint32_t* container) override;
    HRESULT GetObjectId(uint32_t* id) override;
    HRESULT DetachFile(DWORD* position) override;
    HRESULT ReattachFile(DWORD position) override;

    CBenStorageNode* node() const { return m_node; }

private:
    ~CBenStorage() = default;
    // Tells an object without a node from one whose node was reverted underneath it. A client may
    // still hold a reverted storage, so methods ask this before they touch the elements.
    HRESULT usable() const {
        if (!m_node)
            return STG_E_UNKNOWN;
        return m_node->reverted ? STG_E_REVERTED : S_OK;
    }
    HRESULT destroy(CBenElement* e);
    // A change to the storage's own element, which marks it modified.
    template <class F> HRESULT changeOwn(F&& change) {
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!BenWritable(m_node))
            return STG_E_ACCESSDENIED;
        CBenElement* own = BenOwnElement(m_node);
        if (!own)
            return STG_E_FILENOTFOUND;
        // Runs only after the access check and with an element that exists, so the callbacks of
        // SetClass and SetStateBits need no checks or error path of their own.
        change(*own);
        BenMarkModified(m_node);
        return S_OK;
    }
    HRESULT openChild(const char* name, DWORD mode, bool forCopy, IStorage** out);
    HRESULT openStreamFor(const char* name, DWORD mode, bool forCopy, IStream** out);

    CBenStorageNode* m_node;
    ULONG m_refs = 1;
    CBenThreadSession* m_session;
};

// An open stream node of that name, if any.
CBenStreamNode* openStreamNode(CBenStorageNode* node, const char* name) {
    for (CBenStreamNode* s : node->streams)
        if (!s->gone && s->name == name)
            return s;
    return nullptr;
}

HRESULT copyStreamWhole(IStream* from, IStream* to) {
    // IStream::CopyTo starts at the current position and stops at the end of the source, so the
    // largest count means everything, provided both streams are freshly opened.
    ULARGE_INTEGER all = pgtMakeUlarge(~0ULL);
    return from->CopyTo(to, all, nullptr, nullptr);
}

bool excludedName(SNB exclude, const char* name) {
    if (!exclude)
        return false;
    // The list ends with a null pointer, and names are compared with regard to case.
    for (char** n = exclude; *n; ++n)
        if (std::strcmp(*n, name) == 0)
            return true;
    return false;
}

HRESULT CBenStorage::QueryInterface(REFIID riid, void** ppv) {
    BenLock lock;
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    // A reverted storage answers no interface at all, which also makes BenStorageNodeOf return
    // null for it.
    if (m_node && m_node->reverted)
        return STG_E_REVERTED;
    // Both bases bring their own IUnknown, so IUnknown is always answered with the IStorage one.
    // COM compares that pointer to tell whether two interfaces belong to the same object.
    if (riid == IID_IUnknown || riid == IID_IStorage)
        *ppv = static_cast<IStorage*>(this);
    else if (riid == IID_IBenStorage)
        *ppv = static_cast<IBenStorage*>(this);
    else
        return E_NOINTERFACE;
    ++m_refs;
    return S_OK;
}

ULONG CBenStorage::AddRef() {
    BenLock lock;
    return ++m_refs;
}

ULONG CBenStorage::Release() {
    BenLock lock;
    if (--m_refs)
        return m_refs;
    // The node goes before the session use is given back, because the node works with that same
    // session while it is being closed.
    if (m_node && --m_node->storageObjects == 0)
        BenReleaseNode(m_node);
    BenReleaseSession(m_session);
    delete this;
    return 0;
}

// Deletes an element with everything below it and frees its slot. It works on nodes instead of
// storage objects so that it can call itself for nested storages.
HRESULT destroyIn(CBenStorageNode* node, CBenElement* e) {
    if (e->type == STGTY_STREAM) {
        // An open stream is closed first, so that no stream node goes on using an object that has
        // been deleted.
        if (CBenStreamNode* s = openStreamNode(node, e->name))
            BenCloseStreamNode(s);
        BenDeleteElementObject(node, e);
    } else if (e->type == STGTY_STORAGE) {
        // Everything below goes, open or not, so that no object is left in
        // the container without a reference.
        CBenStorageNode* child = e->node;
        bool internal = false;
        // A storage that is not open but has an object in the container is opened for the moment,
        // as its elements can be reached only through a node. If that fails, only the element's
        // own object is deleted.
        if (!child && e->hasReference() && !(e->flags & kElemNoObject)) {
            if (SUCCEEDED(BenOpenChildStorage(node, e, kOpenRW, false, &child)))
                internal = true;
            else
                child = nullptr;
        }
        if (child) {
            for (size_t i = 0; i < child->slots.size(); ++i)
                if (child->slots[i].type != 0)
                    destroyIn(child, &child->slots[i]);
            // The nested calls have just set this flag. It is cleared because the child's table is
            // about to be deleted and need not be saved.
            child->dirty = false;
            // Takes back the count from the internal opening above; no CBenStorage exists whose
            // Release would do it.
            if (internal)
                --child->storageObjects;
            BenRevertTree(child);
        }
        BenDeleteElementObject(node, e);
    } else {
        return STG_E_ACCESSDENIED;
    }
    // The slot stays in the list and type 0 marks it as free, which is why loops over slots test
    // the type.
    e->type = 0;
    node->dirty = true;
    return S_OK;
}

HRESULT CBenStorage::destroy(CBenElement* e) {
    return destroyIn(m_node, e);
}

HRESULT CBenStorage::CreateStream(const char* name, DWORD mode, DWORD, DWORD, IStream** out) {
    BenLock lock;
    if (!out || !name)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (mode & (STGM_CONVERT | STGM_TRANSACTED | STGM_DELETEONRELEASE))
        return STG_E_INVALIDFUNCTION;
    if (!BenWritable(m_node))
        return STG_E_INVALIDFLAG;
    if (!BenValidName(name))
        return STG_E_INVALIDNAME;
    if (BenCheckMode(mode) != S_OK)
        return STG_E_INVALIDFLAG;
    CBenStreamNode* open = openStreamNode(m_node, name);
    // Without STGM_CREATE an open stream of that name is tested for a sharing conflict. With it
    // the test is skipped, since the stream is replaced below even if it is open.
    if (!BenModeWithin(mode, m_node) ||
        (!(mode & STGM_CREATE) && open && BenSharingConflict(open->mode, mode)))
        return STG_E_ACCESSDENIED;
    if (CBenElement* e = BenFindElement(m_node, name)) {
        if (e->type != STGTY_STREAM || !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        if (HRESULT hr = destroy(e); FAILED(hr))
            return hr;
    }
    CBenElement* e = BenAddElement(m_node, name, STGTY_STREAM);
    e->ctime = e->mtime = e->atime = BenNow();
    CBenStreamNode* node = nullptr;
    // The create flag is taken off because the node keeps this mode and later opens are compared
    // with it.
    HRESULT hr = BenOpenStreamNode(m_node, e, mode & ~DWORD(STGM_CREATE), true, &node);
    if (FAILED(hr)) {
        // Looked up again by name, since the slot list may have changed during the failed call and
        // left the old pointer stale. Type 0 then gives the slot back.
        e = BenFindElement(m_node, name);
        if (e)
            e->type = 0;
        return hr;
    }
    BenMarkModified(m_node);
    *out = BenNewStream(node, 0);
    return S_OK;
}

// forCopy leaves out the sharing check, so that CopyTo and MoveElementTo can read a stream a
// client holds exclusively. An open node is reused, so the copy sees what was written through it.
HRESULT CBenStorage::openStreamFor(const char* name, DWORD mode, bool forCopy, IStream** out) {
    CBenElement* e = BenFindElement(m_node, name);
    if (!e || e->type != STGTY_STREAM)
        return STG_E_FILENOTFOUND;
    if (CBenStreamNode* open = openStreamNode(m_node, name)) {
        if (!forCopy && BenSharingConflict(open->mode, mode))
            return STG_E_ACCESSDENIED;
        *out = BenNewStream(open, 0);
        return S_OK;
    }
    CBenStreamNode* node = nullptr;
    if (HRESULT hr = BenOpenStreamNode(m_node, e, mode, false, &node); FAILED(hr))
        return hr;
    *out = BenNewStream(node, 0);
    return S_OK;
}

HRESULT CBenStorage::OpenStream(const char* name, void*, DWORD mode, DWORD, IStream** out) {
    BenLock lock;
    if (!out || !name)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (mode & (STGM_CREATE | STGM_CONVERT | STGM_TRANSACTED | STGM_DELETEONRELEASE))
        return STG_E_INVALIDFUNCTION;
    if (BenCheckMode(mode) != S_OK)
        return STG_E_INVALIDFLAG;
    if (!BenModeWithin(mode, m_node))
        return STG_E_ACCESSDENIED;
    return openStreamFor(name, mode, false, out);
}

HRESULT CBenStorage::openChild(const char* name, DWORD mode, bool forCopy, IStorage** out) {
    CBenElement* e = BenFindElement(m_node, name);
    // In a root node slot 0 describes the root itself, so its name must not be found as a child.
    if (!e || e->type != STGTY_STORAGE || (e == &m_node->slots[0] && (m_node->flags & kNodeRoot)))
        return STG_E_FILENOTFOUND;
    if (CBenStorageNode* open = e->node) {
        if (!forCopy && BenSharingConflict(open->mode, mode))
            return STG_E_ACCESSDENIED;
        // A second object on the same node needs its own count, or the first Release would close
        // the node under the other.
        ++open->storageObjects;
        *out = BenNewStorage(open);
        return S_OK;
    }
    CBenStorageNode* node = nullptr;
    if (HRESULT hr = BenOpenChildStorage(m_node, e, mode, false, &node); FAILED(hr))
        return hr;
    *out = BenNewStorage(node);
    return S_OK;
}

HRESULT CBenStorage::CreateStorage(const char* name, DWORD mode, DWORD, DWORD, IStorage** out) {
    BenLock lock;
    if (!out || !name)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (!BenWritable(m_node))
        return STG_E_INVALIDFLAG;
    if (!BenValidName(name))
        return STG_E_INVALIDNAME;
    if (BenCheckMode(mode) != S_OK)
        return STG_E_INVALIDFLAG;
    if (mode & STGM_TRANSACTED) {
        IStorage* base = nullptr;
        // The transaction sits on top of a direct, exclusive storage. Masking with 0x1003 keeps
        // only the create flag and the access: 0x11012 becomes 0x1002, and with exclusive sharing
        // 0x1012. The base is handed to BenNewTransacted and not released here.
        HRESULT hr = CreateStorage(name, (mode & 0x1003) | STGM_SHARE_EXCLUSIVE, 0, 0, &base);
        if (FAILED(hr))
            return hr;
        HRESULT made = BenNewTransacted(base, mode, out);
        return FAILED(made) ? made : hr;
    }
    CBenElement* existing = BenFindElement(m_node, name);
    // The root's own element does not count as existing, so a child may have the same name as the
    // root.
    if (existing && existing == &m_node->slots[0] && (m_node->flags & kNodeRoot))
        existing = nullptr;
    if (!BenModeWithin(mode, m_node) || (!(mode & STGM_CREATE) && existing && existing->node &&
                                         BenSharingConflict(existing->node->mode, mode)))
        return STG_E_ACCESSDENIED;
    DWORD childMode = mode & ~DWORD(STGM_CREATE | STGM_CONVERT);
    if (existing && existing->type == STGTY_STREAM && (mode & STGM_CONVERT)) {
        // The stream moves into a new storage of its name as "CONTENTS".
        std::string temp = std::string(":") + name;
        IStorage* holder = nullptr;
        CBenElement* e = BenAddElement(m_node, temp.c_str(), STGTY_STORAGE);
        e->ctime = e->mtime = e->atime = BenNow();
        CBenStorageNode* node = nullptr;
        HRESULT hr = BenOpenChildStorage(m_node, e, kOpenRW, true, &node);
        if (SUCCEEDED(hr)) {
            holder = BenNewStorage(node);
            // Moving also destroys the original stream, which frees its name for the rename below.
            hr = MoveElementTo(name, holder, "CONTENTS", STGMOVE_MOVE);
        }
        if (SUCCEEDED(hr)) {
            // Must come before the rename, because RenameElement refuses a storage that still has
            // storage objects.
            holder->Release();
            holder = nullptr;
            hr = RenameElement(temp.c_str(), name);
        }
        if (FAILED(hr)) {
            if (holder)
                holder->Release();
            if (CBenElement* t = BenFindElement(m_node, temp.c_str()))
                destroy(t);
            return hr;
        }
        if (HRESULT o = openChild(name, childMode, false, out); FAILED(o))
            return o;
        BenMarkModified(m_node);
        // This is a success code, so a caller that only tests for failure does not notice the
        // conversion.
        return STG_S_CONVERTED;
    }
    if (existing && (existing->type != STGTY_STORAGE || !(mode & STGM_CREATE)))
        return STG_E_FILEALREADYEXISTS;
    if (existing)
        if (HRESULT hr = destroy(existing); FAILED(hr))
            return hr;
    CBenElement* e = BenAddElement(m_node, name, STGTY_STORAGE);
    e->ctime = e->mtime = e->atime = BenNow();
    CBenStorageNode* node = nullptr;
    HRESULT hr = BenOpenChildStorage(m_node, e, childMode, true, &node);
    if (FAILED(hr)) {
        if ((e = BenFindElement(m_node, name)))
            e->type = 0;
        return hr;
    }
    node->dirty = true;
    // Commit returns early unless the storage's own element is marked modified, so the mark must
    // come first. Commit then stamps the times and marks the parent, which records the new storage
    // even if it stays empty.
    BenMarkModified(node);
    IStorage* s = BenNewStorage(node);
    s->Commit(STGC_ONLYIFCURRENT);
    *out = s;
    return S_OK;
}

HRESULT CBenStorage::OpenStorage(const char* name, IStorage* priority, DWORD mode, SNB exclude,
                                 DWORD, IStorage** out) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (!name && !priority)
        return STG_E_INVALIDNAME;
    std::string chosen = name ? name : "";
    // If a priority storage is given, its node's name wins over the name argument.
    if (priority)
        if (CBenStorageNode* p = BenStorageNodeOf(priority))
            chosen = p->name;
    if (mode & (STGM_CREATE | STGM_CONVERT | STGM_PRIORITY))
        return STG_E_INVALIDFLAG;
    if (BenCheckMode(mode) != S_OK)
        return STG_E_INVALIDFLAG;
    if (mode & STGM_TRANSACTED) {
        IStorage* base = nullptr;
        // Only the access bits are kept for the base, which is opened exclusively: 0x10042 becomes
        // 0x12. The exclusions are applied during this inner call, before the transaction starts.
        HRESULT hr = OpenStorage(chosen.c_str(), nullptr, (mode & 3) | STGM_SHARE_EXCLUSIVE,
                                 exclude, 0, &base);
        return FAILED(hr) ? hr : BenNewTransacted(base, mode, out);
    }
    if (!BenModeWithin(mode, m_node))
        return STG_E_ACCESSDENIED;
    // Excluded elements are emptied, not removed: a stream is cut to size 0 and a storage loses
    // its elements. Names that do not exist are skipped, and a parent without write access leaves
    // everything as it is.
    if (exclude && BenWritable(m_node)) {
        IStorage* s = nullptr;
        if (HRESULT hr = openChild(chosen.c_str(), kOpenRW, false, &s); FAILED(hr))
            return hr;
        CBenStorageNode* n = BenStorageNodeOf(s);
        for (char** x = exclude; *x; ++x) {
            CBenElement* e = BenFindElement(n, *x);
            if (!e)
                continue;
            if (e->type == STGTY_STREAM) {
                IStream* st = nullptr;
                if (SUCCEEDED(s->OpenStream(*x, nullptr, kOpenRW, 0, &st))) {
                    st->SetSize(pgtMakeUlarge(0));
                    st->Release();
                }
            } else if (e->type == STGTY_STORAGE) {
                IStorage* sub = nullptr;
                if (SUCCEEDED(s->OpenStorage(*x, nullptr, kOpenRW, nullptr, 0, &sub))) {
                    CBenStorageNode* sn = BenStorageNodeOf(sub);
                    // The name is copied into a string first because it lies in the slot that
                    // DestroyElement gives up during the call.
                    for (size_t i = 0; i < sn->slots.size(); ++i)
                        if (sn->slots[i].type)
                            sub->DestroyElement(std::string(sn->slots[i].name).c_str());
                    sub->Release();
                }
            }
        }
        // Has to go before the final open: this object is exclusive (0x12), and while its node
        // stays open any further mode counts as a sharing conflict.
        s->Release();
    }
    return openChild(chosen.c_str(), mode, false, out);
}

HRESULT CBenStorage::CopyTo(DWORD ciid, const IID* iids, SNB exclude, IStorage* dest) {
    BenLock lock;
    if (!dest || (ciid && !iids))
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    // Walks from the destination up to its root. Copying a storage into itself or into something
    // below it would keep finding its own copies. A destination that is not one of our storages
    // has no node and passes.
    for (CBenStorageNode* d = BenStorageNodeOf(dest); d; d = d->parent)
        if (d == m_node)
            return STG_E_ACCESSDENIED;
    // The interface list names what to leave out: a storage interface skips all child storages, a
    // stream interface all streams.
    bool skipStorages = false, skipStreams = false;
    for (DWORD i = 0; i < ciid; ++i) {
        if (iids[i] == IID_IStorage || iids[i] == IID_IBenStorage)
            skipStorages = true;
        if (iids[i] == IID_IStream || iids[i] == IID_IBenStream)
            skipStreams = true;
    }
    // The names first: copying may add slots to this storage's list.
    std::vector<std::pair<std::string, DWORD>> elements;
    // Slot 0 of a root is the root's own element. Its class and state bits are copied at the end
    // instead.
    size_t first = (m_node->flags & kNodeRoot) ? 1 : 0;
    for (size_t i = first; i < m_node->slots.size(); ++i) {
        const CBenElement& e = m_node->slots[i];
        if (e.type != 0 && !(e.flags & kElemSavedCopy) && !excludedName(exclude, e.name))
            elements.emplace_back(e.name, e.type);
    }
    for (const auto& [name, type] : elements) {
        HRESULT hr = S_OK;
        if (type == STGTY_STORAGE && !skipStorages) {
            IStorage* from = nullptr;
            IStorage* to = nullptr;
            hr = openChild(name.c_str(), STGM_SHARE_EXCLUSIVE, true, &from);
            if (SUCCEEDED(hr))
                hr = dest->CreateStorage(name.c_str(), kCopyMode, 0, 0, &to);
            STATSTG st = {};
            // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
            if (SUCCEEDED(hr) && SUCCEEDED(hr = from->Stat(&st, STATFLAG_NONAME))) {
                to->SetClass(st.clsid);
                to->SetStateBits(st.grfStateBits, 0xFFFFFFFF);
                // The excluded names apply to this level only, hence the null, while the interface
                // filter is passed on to every level below.
                hr = from->CopyTo(ciid, iids, nullptr, to);
            }
            if (to)
                to->Release();
            if (from)
                from->Release();
        } else if (type == STGTY_STREAM && !skipStreams) {
            IStream* from = nullptr;
            IStream* to = nullptr;
            hr = openStreamFor(name.c_str(), STGM_SHARE_EXCLUSIVE, true, &from);
            if (SUCCEEDED(hr))
                hr = dest->CreateStream(name.c_str(), kCopyMode, 0, 0, &to);
            if (SUCCEEDED(hr))
                hr = copyStreamWhole(from, to);
            if (to)
                to->Release();
            if (from)
                from->Release();
        }
        // The first failure ends the copy, and elements copied before it stay in the destination.
        if (FAILED(hr))
            return hr;
    }
    if (CBenElement* own = BenOwnElement(m_node)) {
        dest->SetClass(own->clsid);
        dest->SetStateBits(own->stateBits, 0xFFFFFFFF);
    }
    return S_OK;
}

HRESULT CBenStorage::MoveElementTo(const char* name, IStorage* dest, const char* newName,
                                   DWORD flags) {
    BenLock lock;
    if (!name || !dest || !newName)
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY)
        return STG_E_INVALIDFLAG;
    // A source that cannot be written cannot lose the element, so a move from it becomes a copy
    // and reports success.
    if (!BenWritable(m_node))
        flags = STGMOVE_COPY;
    // Copying an element onto itself is already done. As a move it must be refused, because the
    // source is destroyed at the end.
    if (BenStorageNodeOf(dest) == m_node && std::strcmp(name, newName) == 0)
        return flags == STGMOVE_MOVE ? STG_E_FILEALREADYEXISTS : S_OK;
    CBenElement* e = BenFindElement(m_node, name);
    if (!e || (e == &m_node->slots[0] && (m_node->flags & kNodeRoot)))
        return STG_E_FILENOTFOUND;
    // kCopyMode contains STGM_CREATE and replaces an element of the new name. A move uses kOpenRW
    // without it, so a name already taken in the destination makes the move fail.
    DWORD targetMode = flags == STGMOVE_MOVE ? kOpenRW : kCopyMode;
    HRESULT hr;
    if (e->type == STGTY_STREAM) {
        IStream* from = nullptr;
        IStream* to = nullptr;
        hr = openStreamFor(name, STGM_SHARE_EXCLUSIVE, true, &from);
        if (SUCCEEDED(hr))
            hr = dest->CreateStream(newName, targetMode, 0, 0, &to);
        if (SUCCEEDED(hr))
            hr = copyStreamWhole(from, to);
        if (to)
            to->Release();
        if (from)
            from->Release();
    } else {
        IStorage* from = nullptr;
        IStorage* to = nullptr;
        hr = openChild(name, STGM_SHARE_EXCLUSIVE, true, &from);
        if (SUCCEEDED(hr))
            hr = dest->CreateStorage(newName, targetMode, 0, 0, &to);
        if (SUCCEEDED(hr))
            hr = from->CopyTo(0, nullptr, nullptr, to);
        if (to)
            to->Release();
        if (from)
            from->Release();
    }
    if (FAILED(hr))
        return hr;
    // The source goes only after a complete copy, so a failed move leaves it in place. It is found
    // again by name because the creation above may have changed the slot list.
    if (flags == STGMOVE_MOVE)
        return DestroyElement(name);
    return S_OK;
}

HRESULT CBenStorage::Commit(DWORD) {
    BenLock lock;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (!BenWritable(m_node))
        return STG_E_ACCESSDENIED;
    CBenElement* own = BenOwnElement(m_node);
    // Nothing has changed since the last successful save, so there is nothing to write.
    if (!own || !(own->flags & kElemModified))
        return S_OK;
    // A nested storage only passes the mark on. Committing outer/inner marks outer, committing
    // outer marks the root, and the root's Commit then finds something to write.
    if (m_node->parent)
        BenMarkModified(m_node->parent);
    own->mtime = own->atime = BenNow();
    m_node->dirty = true;
    if (!(m_node->flags & kNodeRoot))
        return S_OK;
    HRESULT hr = BenFlushTree(m_node);
    // The mark is cleared only on success, so that a later Commit tries again after a failed
    // write.
    if (SUCCEEDED(hr))
        own->flags &= ~kElemModified;
    return hr;
}

HRESULT CBenStorage::Revert() {
    BenLock lock;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    // Goes from the back because closing a node may take it out of the list. Only streams whose
    // element no longer exists are closed.
    for (size_t i = m_node->streams.size(); i-- > 0;) {
        CBenStreamNode* s = m_node->streams[i];
        CBenElement* e = BenFindElement(m_node, s->name.c_str());
        if (!e || e->type != STGTY_STREAM)
            BenCloseStreamNode(s);
    }
    // Ends only because BenRevertTree takes the child out of this list; a revert that left it
    // there would loop forever.
    while (!m_node->children.empty())
        BenRevertTree(m_node->children.back());
    return S_OK;
}

HRESULT CBenStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    // Listing elements counts as reading, so a write-only storage refuses it.
    if ((m_node->mode & 3) == STGM_WRITE)
        return STG_E_ACCESSDENIED;
    *out = BenNewEnum(this, m_node, m_session);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBenStorage::DestroyElement(const char* name) {
    BenLock lock;
    if (!name)
        return STG_E_INVALIDPOINTER;
    // Unlike usable(), this reports an object without a node as reverted too.
    if (!m_node || m_node->reverted)
        return STG_E_REVERTED;
    if (!BenWritable(m_node))
        return STG_E_ACCESSDENIED;
    CBenElement* e = BenFindElement(m_node, name);
    if (!e || (e == &m_node->slots[0] && (m_node->flags & kNodeRoot)))
        return STG_E_FILENOTFOUND;
    if (HRESULT hr = destroy(e); FAILED(hr))
        return hr;
    BenMarkModified(m_node);
    return S_OK;
}

HRESULT CBenStorage::RenameElement(const char* oldName, const char* newName) {
    BenLock lock;
    if (!oldName || !newName)
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (!BenWritable(m_node))
        return STG_E_ACCESSDENIED;
    // Lets the temporary names of CreateStorage through, a colon and up to 31 characters, which
    // BenValidName would refuse.
    bool internal = oldName[0] == ':' && std::strlen(oldName) <= 32;
    if (!BenValidName(newName))
        return STG_E_INVALIDNAME;
    CBenElement* e = BenFindElement(m_node, oldName);
    if (!e || (e == &m_node->slots[0] && (m_node->flags & kNodeRoot)) ||
        (!internal && !BenValidName(oldName)))
        return STG_E_FILENOTFOUND;
    // Any element of the new name blocks the rename, so renaming an element to its present name is
    // refused as well.
    if (BenFindElement(m_node, newName))
        return STG_E_ACCESSDENIED;
    // Open nodes keep their own copy of the name and are looked up by it, so renaming under them
    // would break the link to the element.
    if ((e->type == STGTY_STORAGE && e->node && e->node->storageObjects > 0) ||
        (e->type == STGTY_STREAM && openStreamNode(m_node, oldName)))
        return STG_E_ACCESSDENIED;
    if (e->type != STGTY_STORAGE && e->type != STGTY_STREAM)
        return STG_E_INVALIDNAME;
    // The whole field is cleared first, so that no bytes of a longer old name stay behind the new
    // one. Copying at most kNameBytes - 1 bytes keeps the final zero.
    std::memset(e->name, 0, sizeof e->name);
    std::strncpy(e->name, newName, kNameBytes - 1);
    BenMarkModified(m_node);
    return S_OK;
}

HRESULT CBenStorage::SetElementTimes(const char* name, const FILETIME* c, const FILETIME* a,
                                     const FILETIME* m) {
    BenLock lock;
    if (!name)
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (!BenWritable(m_node))
        return STG_E_ACCESSDENIED;
    CBenElement* e = BenFindElement(m_node, name);
    if (!e)
        return STG_E_FILENOTFOUND;
    // Refused while the element is open; an open storage, for one, stamps its own times in Commit.
    if ((e->node && e->node->storageObjects > 0) || openStreamNode(m_node, name))
        return STG_E_ACCESSDENIED;
    // A null pointer leaves that time unchanged.
    if (c)
        e->ctime = *c;
    if (a)
        e->atime = *a;
    if (m)
        e->mtime = *m;
    BenMarkModified(m_node);
    return S_OK;
}

HRESULT CBenStorage::SetClass(REFCLSID clsid) {
    BenLock lock;
    return changeOwn([&](CBenElement& own) { own.clsid = clsid; });
}

HRESULT CBenStorage::SetStateBits(DWORD bits, DWORD mask) {
    BenLock lock;
    return changeOwn(
        [&](CBenElement& own) { own.stateBits = (bits & mask) | (own.stateBits & ~mask); });
}

HRESULT CBenStorage::Stat(STATSTG* st, DWORD flag) {
    BenLock lock;
    if (!st)
        return STG_E_INVALIDPOINTER;
    // Cleared before the checks, so that after a failure pwcsName is null and not a leftover
    // pointer.
    std::memset(st, 0, sizeof *st);
    if (HRESULT hr = usable(); FAILED(hr))
        return hr;
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME)
        return STG_E_INVALIDFLAG;
    CBenElement* own = BenOwnElement(m_node);
    if (!own)
        return STG_E_FILENOTFOUND;
    BenFillStat(*own, st);
    st->cbSize.QuadPart = 0;
    st->grfMode = m_node->mode;
    if (flag == STATFLAG_DEFAULT) {
        // The string comes from the task allocator and belongs to the caller, who has to free it.
        st->pwcsName = BenTaskStrdup(m_session, m_node->name.c_str(), 0);
        if (!st->pwcsName)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBenStorage::GetContainer(uint32_t* container) {
    BenLock lock;
    if (!container)
        return STG_E_INVALIDPOINTER;
    *container = 0;
    if (!m_node)
        return STG_E_UNKNOWN;
    // The handle is kept once per tree in the root record, so each nested storage returns the same
    // one. A reverted node is not refused here.
    CBenRootRecord* root = BenRootOf(m_node);
    if (!root || !root->container)
        return BEN_E_CORRUPT;
    *container = root->container;
    return S_OK;
}

HRESULT CBenStorage::GetObjectId(uint32_t* id) {
    BenLock lock;
    if (!id)
        return STG_E_INVALIDPOINTER;
    *id = 0;
    if (!m_node)
        return STG_E_UNKNOWN;
    CBenElement* own = BenOwnElement(m_node);
    if (!own)
        return BEN_E_CORRUPT;
    // The first four bytes of the stored reference are copied in memory order, without any
    // swapping. memcpy also avoids asking for alignment from the field.
    std::memcpy(id, own->reference, 4);
    return S_OK;
}

// The base file of a transaction's working copy can be closed and opened
// again while the working copy stays in use.
CBenFileBody* baseFile(CBenStorageNode* node) {
    // base is set only for a working copy, so for other storages this gives null and there is no
    // file to detach.
    CBenRootRecord* root = node->base ? BenRootOf(node->base) : nullptr;
    return root && root->file ? root->file->body : nullptr;
}

HRESULT CBenStorage::DetachFile(DWORD* position) {
    BenLock lock;
    if (!position)
        return STG_E_INVALIDPOINTER;
    if (!m_node)
        return BEN_E_CORRUPT;
    CBenFileBody* body = baseFile(m_node);
    // Having no base file, or one that is already closed, counts as success, and *position is then
    // left untouched.
    if (!body)
        return S_OK;
    if (body->file == INVALID_HANDLE_VALUE)
        return S_OK;
    // Moving by zero from the current position changes nothing and returns the offset that
    // ReattachFile needs later.
    DWORD at = SetFilePointer(body->file, 0, nullptr, FILE_CURRENT);
    if (at == INVALID_SET_FILE_POINTER)
        return E_FAIL;
    CloseHandle(body->file);
    // This value marks the file as detached; ReattachFile refuses to run without it.
    body->file = INVALID_HANDLE_VALUE;
    *position = at;
    return S_OK;
}

HRESULT CBenStorage::ReattachFile(DWORD position) {
    BenLock lock;
    if (!m_node)
        return BEN_E_CORRUPT;
    CBenFileBody* body = baseFile(m_node);
    if (!body || body->file != INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    // Sharing follows the mode the base file was first opened with, so other users of the file
    // meet the same limits as before.
    DWORD mode = BenRootOf(m_node->base)->file->accessMode;
    HANDLE h = CreateFileA(body->name, GENERIC_READ | GENERIC_WRITE, BenShareMode(mode), nullptr,
                           OPEN_EXISTING, 0x8000080, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return E_FAIL;
    // The new handle starts at 0, so the old offset is restored. The body's own record of the
    // position is set to match, and its cached seek state is dropped because it belonged to the
    // closed handle.
    SetFilePointer(h, LONG(position), nullptr, FILE_BEGIN);
    body->file = h;
    body->position = position;
    body->seekCached = 0;
    return S_OK;
}

} // namespace

IStorage* BenNewStorage(CBenStorageNode* node) {
    return new CBenStorage(node);
}

// Returns the node behind one of our storages, or null for null, foreign and reverted objects. The
// reference taken for the query is given back at once, so the pointer is borrowed and the caller
// must keep the storage alive while using it.
CBenStorageNode* BenStorageNodeOf(IUnknown* unknown) {
    if (!unknown)
        return nullptr;
    IBenStorage* own = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IBenStorage, reinterpret_cast<void**>(&own))) || !own)
        return nullptr;
    // The cast is valid only as long as CBenStorage is the sole class that answers
    // IID_IBenStorage.
    CBenStorageNode* node = static_cast<CBenStorage*>(own)->node();
    own->Release();
    return node;
}

// Fills only what the element itself stores. Name, size and mode are left alone, so the caller has
// to clear the structure first and add them, as Stat does.
void BenFillStat(const CBenElement& e, STATSTG* st) {
    st->type = e.type;
    st->mtime = e.mtime;
    st->ctime = e.ctime;
    st->atime = e.atime;
    st->clsid = e.clsid;
    st->grfStateBits = e.stateBits;
}
