// CBenEnumSTATSTG: a snapshot of a storage's elements, taken on creation and
// on every Reset.
#include "libs/container/container_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// A reference-counted COM enumerator. snapshot() copies the element list into m_entries, Next and
// Skip move m_cursor through it, and Reset builds it anew. Names in front of m_cursor have been
// handed out or freed, so just the range [m_cursor, m_count) still owns strings, and m_cursor <=
// m_count has to hold for the subtractions in Next and Skip.
class CBenEnumSTATSTG final : public CBenMemoryBase, public IEnumSTATSTG {
public:
    CBenEnumSTATSTG(IStorage* storage, CBenThreadSession* session)
        : m_session(session), m_storage(storage) {
        ++m_session->uses;
        // Held, so that a Reset after the caller let go of it stays safe.
        m_storage->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG celt, STATSTG* out, ULONG* fetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumSTATSTG** out) override;

    HRESULT snapshot();

private:
    ~CBenEnumSTATSTG() = default;
    void freeEntries();
    IMalloc* malloc() const { return m_session->malloc; }

    CBenThreadSession* m_session;
    IUnknown* m_outer = nullptr;
    IStorage* m_storage;
    ULONG m_refs = 1;
    STATSTG* m_entries = nullptr;
    ULONG m_count = 0;
    ULONG m_cursor = 0;
    HRESULT m_error = S_OK;
};

void CBenEnumSTATSTG::freeEntries() {
    if (!m_entries)
        return;
    for (ULONG i = m_cursor; i < m_count; ++i)
        malloc()->Free(m_entries[i].pwcsName);
    malloc()->Free(m_entries);
    m_entries = nullptr;
    m_count = m_cursor = 0;
}

HRESULT CBenEnumSTATSTG::snapshot() {
    freeEntries();
    CBenStorageNode* node = BenStorageNodeOf(m_storage);
    if (!node)
        return m_error = STG_E_REVERTED;
    CBenRootRecord* root = BenRootOf(node);
    size_t first = (node->flags & kNodeRoot) ? 1 : 0;
    // These pointers refer into node->slots, so the slots must not be added to or removed until
    // the loop below is done. Collecting them first also gives the exact size for the single
    // allocation.
    std::vector<const CBenElement*> counted;
    for (size_t i = first; i < node->slots.size(); ++i) {
        const CBenElement& e = node->slots[i];
        if (e.type == 0 || (e.type == STGTY_STORAGE && (e.flags & kElemSavedCopy)))
            continue;
        counted.push_back(&e);
    }
    if (counted.empty())
        return m_error = S_OK;
    m_entries = static_cast<STATSTG*>(malloc()->Alloc(counted.size() * sizeof(STATSTG)));
    if (!m_entries)
        return m_error = E_OUTOFMEMORY;
    std::memset(m_entries, 0, counted.size() * sizeof(STATSTG));
    HRESULT hr = S_OK;
    // Counts finished entries alone. If the third of five fails, built is 2, m_count becomes 2,
    // and freeEntries releases two names and then the array.
    ULONG built = 0;
    for (const CBenElement* e : counted) {
        STATSTG& st = m_entries[built];
        BenFillStat(*e, &st);
        if (e->type == STGTY_STREAM && root) {
            int s = CM_STATUS_OK;
            CMHandle object = bentoeng::GetReferencedObject(&s, node->directory, e->reference);
            // A zero object or value with an OK status is no error here: the entry then keeps the
            // size it had after BenFillStat.
            CMHandle value = 0;
            if (s == CM_STATUS_OK && object)
                value = bentoeng::UseValue(&s, object, root->propStream, root->typeStreamData);
            if (s == CM_STATUS_OK && value)
                st.cbSize.QuadPart = bentoeng::GetValueSize(&s, value);
            // The releases report into a status of their own, so that they cannot overwrite a
            // failure held in s. Both run before the break below, so that a failing element leaks
            // no handle.
            int r = CM_STATUS_OK;
            if (value)
                bentoeng::ReleaseValue(&r, value);
            if (object)
                bentoeng::ReleaseObject(&r, object);
            if (s != CM_STATUS_OK) {
                hr = BenMapStatus(s, BEN_E_CORRUPT);
                break;
            }
        }
        st.pwcsName = BenTaskStrdup(m_session, e->name, kNameBytes);
        if (!st.pwcsName) {
            hr = E_OUTOFMEMORY;
            break;
        }
        ++built;
    }
    m_count = built;
    if (FAILED(hr))
        freeEntries();
    return m_error = hr;
}

HRESULT CBenEnumSTATSTG::QueryInterface(REFIID riid, void** ppv) {
    BenLock lock;
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumSTATSTG)
        return E_NOINTERFACE;
    *ppv = static_cast<IEnumSTATSTG*>(this);
    ++m_refs;
    return S_OK;
}

ULONG CBenEnumSTATSTG::AddRef() {
    BenLock lock;
    return ++m_refs;
}

ULONG CBenEnumSTATSTG::Release() {
    BenLock lock;
    if (--m_refs)
        return m_refs;
    // The entries go first because malloc() reaches the allocator through m_session, which is
    // given up further down.
    freeEntries();
    m_storage->Release();
    BenReleaseSession(m_session);
    delete this;
    return 0;
}

HRESULT CBenEnumSTATSTG::Next(ULONG celt, STATSTG* out, ULONG* fetched) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    if (m_count == 0)
        return S_FALSE;
    // Clears the whole request, so that slots beyond the last element returned hold null names and
    // not stale pointers.
    std::memset(out, 0, size_t(celt) * sizeof(STATSTG));
    // With 5 entries, the cursor at 3 and celt 4, n is min(4, 2) = 2: two elements are returned,
    // the cursor becomes 5 and the result is S_FALSE.
    ULONG n = std::min(celt, m_count - m_cursor);
    for (ULONG i = 0; i < n; ++i) {
        out[i] = m_entries[m_cursor + i];
        // The name string now belongs to the caller.
        m_entries[m_cursor + i].pwcsName = nullptr;
    }
    m_cursor += n;
    if (fetched)
        *fetched = n;
    return n == celt ? S_OK : S_FALSE;
}

HRESULT CBenEnumSTATSTG::Skip(ULONG celt) {
    BenLock lock;
    ULONG n = std::min(celt, m_count - m_cursor);
    for (ULONG i = 0; i < n; ++i) {
        malloc()->Free(m_entries[m_cursor + i].pwcsName);
        m_entries[m_cursor + i].pwcsName = nullptr;
    }
    m_cursor += n;
    // An empty snapshot answers S_FALSE even when asked to skip 0 elements.
    return (n < celt || m_count == 0) ? S_FALSE : S_OK;
}

HRESULT CBenEnumSTATSTG::Reset() {
    BenLock lock;
    return snapshot();
}

HRESULT CBenEnumSTATSTG::Clone(IEnumSTATSTG** out) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    auto* c = new (std::nothrow) CBenEnumSTATSTG(m_storage, m_session);
    if (!c)
        return E_OUTOFMEMORY;
    // The clone copies this snapshot and cursor and does not look at the storage again, so both
    // enumerators go on with the same elements even if the storage has changed since.
    c->m_count = m_count;
    c->m_cursor = m_cursor;
    if (m_count) {
        c->m_entries = static_cast<STATSTG*>(malloc()->Alloc(m_count * sizeof(STATSTG)));
        if (!c->m_entries) {
            c->m_count = 0;
            c->Release();
            return E_OUTOFMEMORY;
        }
        std::memset(c->m_entries, 0, m_count * sizeof(STATSTG));
        // Entries in front of the cursor have no names left to copy and stay zeroed in the clone.
        for (ULONG i = m_cursor; i < m_count; ++i) {
            c->m_entries[i] = m_entries[i];
            c->m_entries[i].pwcsName = BenTaskStrdup(m_session, m_entries[i].pwcsName, kNameBytes);
            if (!c->m_entries[i].pwcsName) {
                // Limits the clone to the names copied so far, so that its Release frees exactly
                // those. That call takes BenLock while Clone holds it, so one thread must be able
                // to take the lock twice.
                c->m_count = i;
                c->Release();
                return E_OUTOFMEMORY;
            }
        }
    }
    *out = c;
    return S_OK;
}

} // namespace

IEnumSTATSTG* BenNewEnum(IStorage* storage, CBenStorageNode*, CBenThreadSession* session) {
    auto* e = new (std::nothrow) CBenEnumSTATSTG(storage, session);
    if (!e)
        return nullptr;
    // The caller receives the one reference that m_refs starts with.
    e->snapshot();
    return e;
}
