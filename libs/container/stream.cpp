// CBenStream: IStream over the data value of a stream element.
#include "libs/container/container_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Gives COM clients byte access to a stored value. BenNewStream wraps a node in a handle that
// carries the seek position, so several streams can share one node yet move independently. Data
// methods take BenLock, check gone() before using the node, then work on the engine value
// directly, which leaves Commit no data to write. Write and SetSize also make sure the element has
// a reference and mark the storage modified. The last Release gives up the handle, then the node
// if no other handle uses it, then the session.
constexpr uint32_t kCopyChunk = 16384;

class CBenStream final : public CBenMemoryBase, public IStream, public IBenStream {
public:
    CBenStream(CBenStreamHandle* handle, CBenThreadSession* session)
        : m_handle(handle), m_session(session) {
        // Paired with BenReleaseSession in the last Release, so the stream counts as a session
        // user for its whole life.
        if (m_session)
            ++m_session->uses;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;
    HRESULT Clone(IStream** out) override;
    HRESULT GetContainer(uint32_t* container) override;
    HRESULT GetObjectId(uint32_t* id) override;

    CBenStreamNode* node() const { return m_handle ? m_handle->node : nullptr; }

private:
    ~CBenStream() = default;
    // True once the node is unusable: missing, marked gone, without a storage, or in a reverted
    // storage. The tests run left to right so that no null pointer is followed.
    bool gone() const {
        CBenStreamNode* n = node();
        return !n || n->gone || !n->storage || n->storage->reverted;
    }
    // Looks the element up by name on each call instead of keeping a pointer, so one removed in
    // the meantime gives null. A storage that now has the name gives null too, because of the type
    // test.
    CBenElement* element() const {
        CBenStreamNode* n = node();
        if (!n || !n->storage)
            return nullptr;
        CBenElement* e = BenFindElement(n->storage, n->name.c_str());
        return e && e->type == STGTY_STREAM ? e : nullptr;
    }
    // The low two mode bits hold the access: 0 read, 1 write, 2 both. node() is used unchecked, so
    // gone() must have been ruled out first.
    bool writable() const { return (node()->mode & 3) != 0; }
    HRESULT ensureReference();
    HRESULT zeroFill(uint64_t target);
    void modified();

    CBenStreamHandle* m_handle;
    ULONG m_refs = 1;
    CBenThreadSession* m_session;
};

HRESULT CBenStream::QueryInterface(REFIID riid, void** ppv) {
    BenLock lock;
    if (!ppv)
        return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (!node())
        return E_NOINTERFACE;
    // IUnknown is answered through the IStream base, so clients comparing IUnknown pointers see
    // one identity, as COM requires.
    if (riid == IID_IUnknown || riid == IID_IStream)
        *ppv = static_cast<IStream*>(this);
    else if (riid == IID_IBenStream)
        *ppv = static_cast<IBenStream*>(this);
    else
        return E_NOINTERFACE;
    ++m_refs;
    return S_OK;
}

ULONG CBenStream::AddRef() {
    BenLock lock;
    return ++m_refs;
}

ULONG CBenStream::Release() {
    BenLock lock;
    if (!m_handle)
        return 0;
    if (--m_refs)
        return m_refs;
    CBenStreamNode* n = m_handle->node;
    // Two counts unwind here: users of this handle, then handles on the node. With a stream and
    // its clone open, the first to go takes handles from 2 to 1 and the node stays for the other.
    if (--m_handle->users == 0) {
        if (--n->handles == 0) {
            // A gone node is freed without being closed. For a live one the reference is made
            // before the close, and a failure there is dropped because Release can return only a
            // count.
            if (!n->gone) {
                ensureReference();
                BenCloseStreamNode(n);
            }
            delete n;
        }
        delete m_handle;
    }
    m_handle = nullptr;
    BenReleaseSession(m_session);
    delete this;
    return 0;
}

// Fills e->reference with a reference to the value's object the first time it is needed; later
// calls find it present and do nothing. A missing element counts as success.
HRESULT CBenStream::ensureReference() {
    CBenElement* e = element();
    CBenStreamNode* n = node();
    if (!e || e->hasReference())
        return S_OK;
    int st = CM_STATUS_OK;
    if (!bentoeng::NewReference(&st, n->storage->directory, n->object, e->reference) ||
        st != CM_STATUS_OK)
        return BEN_E_CORRUPT;
    return S_OK;
}

void CBenStream::modified() {
    if (CBenElement* e = element())
        e->flags |= kElemModified;
    BenMarkModified(node()->storage);
}

// Appends zeros from n->size up to target, so callers refresh n->size from the engine first. Going
// from 10000 to 30000 writes chunks of 16384 and 3616 bytes. n->size moves after the last chunk,
// so a failed fill leaves it unchanged.
HRESULT CBenStream::zeroFill(uint64_t target) {
    CBenStreamNode* n = node();
    static const uint8_t zeros[kCopyChunk] = {};
    uint64_t at = n->size;
    while (at < target) {
        uint32_t chunk = uint32_t(std::min<uint64_t>(kCopyChunk, target - at));
        int st = CM_STATUS_OK;
        bentoeng::WriteValueData(&st, n->value, zeros, uint32_t(at), chunk);
        if (st != CM_STATUS_OK)
            return BenMapStatus(st, STG_E_WRITEFAULT);
        at += chunk;
    }
    n->size = target;
    return ensureReference();
}

HRESULT CBenStream::Read(void* pv, ULONG cb, ULONG* read) {
    BenLock lock;
    if (read)
        *read = 0;
    if (gone())
        return STG_E_REVERTED;
    if (cb == 0)
        return S_OK;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    CBenStreamNode* n = node();
    if ((n->mode & 3) == STGM_WRITE)
        return STG_E_ACCESSDENIED;
    ULONG got = 0;
    // An empty value is not passed to the engine: the call succeeds with 0 bytes, which is how end
    // of stream looks to the caller.
    if (n->size != 0) {
        int st = CM_STATUS_OK;
        got = bentoeng::ReadValueData(&st, n->value, pv, m_handle->position, cb);
        if (st != CM_STATUS_OK)
            return BenMapStatus(st, STG_E_READFAULT);
        // A count above the request cannot be right, so it is taken as nothing read and the
        // position stays put.
        if (got > cb)
            got = 0;
        m_handle->position += got;
    }
    if (read)
        *read = got;
    return S_OK;
}

HRESULT CBenStream::Write(const void* pv, ULONG cb, ULONG* written) {
    BenLock lock;
    if (written)
        *written = 0;
    if (gone())
        return STG_E_REVERTED;
    if (cb == 0)
        return S_OK;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    CBenStreamNode* n = node();
    if (!writable())
        return STG_E_ACCESSDENIED;
    // Positions are 32-bit, so the sum is made in 64 bits. Position 0xFFFFFFF0 with cb 16 gives
    // 0x100000000 and is refused before any write, while cb 15 just fits.
    if (uint64_t(m_handle->position) + cb > 0xFFFFFFFFu)
        return STG_E_MEDIUMFULL;
    int st = CM_STATUS_OK;
    uint32_t size = bentoeng::GetValueSize(&st, n->value);
    if (st != CM_STATUS_OK)
        return BenMapStatus(st, STG_E_WRITEFAULT);
    n->size = size;
    // A seek may have left the position past the end. With size 10 and position 25, bytes 10 to 24
    // become zeros before the data goes in at 25.
    if (m_handle->position > size)
        if (HRESULT hr = zeroFill(m_handle->position); FAILED(hr))
            return hr;
    bentoeng::WriteValueData(&st, n->value, pv, m_handle->position, cb);
    if (st != CM_STATUS_OK)
        return BenMapStatus(st, STG_E_WRITEFAULT);
    m_handle->position += cb;
    // Overwriting must not shrink the size: 5 bytes at position 10 of a 100-byte stream leave 100,
    // while 5 bytes at 98 give 103.
    n->size = std::max<uint64_t>(n->size, m_handle->position);
    if (written)
        *written = cb;
    modified();
    return ensureReference();
}

// Moves this handle's position without touching data. Positions past the end are accepted up to
// 0xFFFFFFFF; a failed seek changes nothing.
HRESULT CBenStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    BenLock lock;
    HRESULT hr = S_OK;
    if (gone()) {
        hr = STG_E_REVERTED;
    } else if (move.HighPart != 0 && move.HighPart != -1) {
        hr = STG_E_INVALIDFUNCTION;
    } else {
        uint64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = m_handle->position;
        } else if (origin == STREAM_SEEK_END) {
            int st = CM_STATUS_OK;
            base = bentoeng::GetValueSize(&st, node()->value);
            if (st != CM_STATUS_OK)
                hr = BenMapStatus(st, STG_E_READFAULT);
        } else if (origin != STREAM_SEEK_SET) {
            hr = STG_E_INVALIDFUNCTION;
        }
        if (SUCCEEDED(hr)) {
            if (origin == STREAM_SEEK_SET) {
                m_handle->position = move.LowPart;
            } else {
                // Rebuilds the signed move from its halves. HighPart -1 with LowPart 0xFFFFFFF6
                // gives 4294967286 - 4294967296 = -10, so a base of 100 leads to 90.
                int64_t delta = move.HighPart == -1 ? int64_t(move.LowPart) - (int64_t(1) << 32)
                                                    : int64_t(move.LowPart);
                int64_t target = int64_t(base) + delta;
                if (target < 0 || target > int64_t(0xFFFFFFFFu))
                    hr = STG_E_INVALIDFUNCTION;
                else
                    m_handle->position = uint32_t(target);
            }
        }
    }
    // Filled on failure too, with the position as it stood.
    if (position && m_handle)
        position->QuadPart = m_handle->position;
    return hr;
}

// Grows by zero fill or cuts the tail. The seek position is left alone, so after a cut it may lie
// past the end until a later Write fills the gap. An equal size changes no data but still marks
// the storage modified.
HRESULT CBenStream::SetSize(ULARGE_INTEGER size) {
    BenLock lock;
    if (gone())
        return STG_E_REVERTED;
    if (size.HighPart != 0)
        return STG_E_INVALIDFUNCTION;
    if (!writable())
        return STG_E_ACCESSDENIED;
    CBenStreamNode* n = node();
    int st = CM_STATUS_OK;
    n->size = bentoeng::GetValueSize(&st, n->value);
    if (st != CM_STATUS_OK)
        return BenMapStatus(st, STG_E_WRITEFAULT);
    if (size.LowPart > n->size) {
        if (HRESULT hr = zeroFill(size.LowPart); FAILED(hr))
            return hr;
    } else if (size.LowPart < n->size) {
        // Cutting 100 bytes down to 30 deletes 70 bytes starting at offset 30.
        bentoeng::DeleteValueData(&st, n->value, size.LowPart, uint32_t(n->size - size.LowPart));
        if (st != CM_STATUS_OK)
            return BenMapStatus(st, STG_E_WRITEFAULT);
        n->size = size.LowPart;
    }
    if (HRESULT hr = ensureReference(); FAILED(hr))
        return hr;
    modified();
    return S_OK;
}

HRESULT CBenStream::CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) {
    BenLock lock;
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    if (gone())
        return STG_E_REVERTED;
    if (!dest)
        return STG_E_INVALIDPOINTER;
    STATSTG st;
    // Tests that the target answers before a source byte is read. Leaving out the name means there
    // is no string to free.
    if (HRESULT hr = dest->Stat(&st, STATFLAG_NONAME); FAILED(hr))
        return hr;
    // A request of 4 GB or more is clamped to the 32-bit limit, so callers can pass the largest
    // value to mean everything up to the end.
    uint32_t count = cb.HighPart ? 0xFFFFFFFFu : cb.LowPart;
    if (count == 0)
        return S_OK;
    uint64_t totalRead = 0, totalWritten = 0;
    HRESULT hr = S_OK;
    if (BenStreamNodeOf(dest) == node()) {
        // Source and target overlap: the bytes go through a scratch stream.
        IStorage* scratch = nullptr;
        IStream* x = nullptr;
        hr = StgCreateBento(nullptr, 0x4001012, 0, &scratch);
        if (SUCCEEDED(hr))
            hr = scratch->CreateStream("X", 0x1012, 0, 0, &x);
        ULARGE_INTEGER r = {}, w = {};
        // The scratch stream has another node, so this nested call takes the plain loop below. r
        // receives the bytes really read and limits the copy back.
        if (SUCCEEDED(hr))
            hr = CopyTo(x, pgtMakeUlarge(count), &r, nullptr);
        if (SUCCEEDED(hr))
            hr = x->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr))
            hr = x->CopyTo(dest, r, nullptr, &w);
        totalRead = r.QuadPart;
        totalWritten = w.QuadPart;
        if (x)
            x->Release();
        if (scratch)
            scratch->Release();
    } else {
        std::vector<uint8_t> buf(std::min<uint32_t>(count, kCopyChunk));
        while (totalRead < count) {
            // A count of 40000 goes in pieces of 16384, 16384 and 7232. Reaching the end of the
            // source earlier stops the loop with success, since Read then returns S_OK and 0
            // bytes.
            ULONG want = ULONG(std::min<uint64_t>(buf.size(), count - totalRead));
            ULONG got = 0, put = 0;
            hr = Read(buf.data(), want, &got);
            if (FAILED(hr) || got == 0)
                break;
            totalRead += got;
            hr = dest->Write(buf.data(), got, &put);
            totalWritten += put;
            if (FAILED(hr))
                break;
        }
    }
    if (read)
        read->QuadPart = totalRead;
    if (written)
        written->QuadPart = totalWritten;
    return hr;
}

HRESULT CBenStream::Commit(DWORD) {
    BenLock lock;
    if (gone())
        return STG_E_REVERTED;
    CBenElement* e = element();
    if (!e)
        return STG_E_FILENOTFOUND;
    // The data is already in the value, so a commit just stamps the times and marks the storage
    // dirty.
    e->mtime = e->atime = BenNow();
    node()->storage->dirty = true;
    return S_OK;
}

// No earlier state is kept at this level, so there is nothing to undo and a live stream reports
// success.
HRESULT CBenStream::Revert() {
    BenLock lock;
    return gone() ? STG_E_REVERTED : S_OK;
}

HRESULT CBenStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    BenLock lock;
    return gone() ? STG_E_REVERTED : STG_E_INVALIDFUNCTION;
}

HRESULT CBenStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    BenLock lock;
    return gone() ? STG_E_REVERTED : STG_E_INVALIDFUNCTION;
}

HRESULT CBenStream::Stat(STATSTG* st, DWORD flag) {
    BenLock lock;
    if (!st)
        return STG_E_INVALIDPOINTER;
    // Cleared ahead of the other checks, so a failing call leaves no stale name pointer for the
    // caller to free.
    std::memset(st, 0, sizeof *st);
    if (gone())
        return STG_E_REVERTED;
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME)
        return STG_E_INVALIDFLAG;
    CBenElement* e = element();
    if (!e)
        return STG_E_FILENOTFOUND;
    BenFillStat(*e, st);
    // Set after BenFillStat, so the node's size and open mode are the ones reported.
    st->cbSize.QuadPart = node()->size;
    st->grfMode = node()->mode;
    if (flag == STATFLAG_DEFAULT) {
        st->pwcsName = BenTaskStrdup(m_session, e->name, 0);
        if (!st->pwcsName)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The clone starts at this stream's position and then moves on its own; both see the same data
// because they share the node.
HRESULT CBenStream::Clone(IStream** out) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (gone())
        return STG_E_REVERTED;
    *out = BenNewStream(node(), m_handle->position);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBenStream::GetContainer(uint32_t* container) {
    BenLock lock;
    if (!container)
        return STG_E_INVALIDPOINTER;
    *container = 0;
    if (gone())
        return STG_E_REVERTED;
    CBenRootRecord* root = BenRootOf(node()->storage);
    if (!root || !root->container)
        return BEN_E_CORRUPT;
    *container = root->container;
    return S_OK;
}

HRESULT CBenStream::GetObjectId(uint32_t* id) {
    BenLock lock;
    if (!id)
        return STG_E_INVALIDPOINTER;
    *id = 0;
    if (gone())
        return STG_E_REVERTED;
    CBenElement* e = element();
    if (!e)
        return BEN_E_CORRUPT;
    std::memcpy(id, e->reference, 4);
    return S_OK;
}

} // namespace

IStream* BenNewStream(CBenStreamNode* node, uint32_t position) {
    auto* handle = new (std::nothrow) CBenStreamHandle;
    if (!handle)
        return nullptr;
    handle->node = node;
    handle->position = position;
    auto* s = new (std::nothrow) CBenStream(handle, node->session);
    if (!s) {
        delete handle;
        return nullptr;
    }
    // Counted once both allocations have succeeded, so a failure leaves the node as it was. The
    // last Release of the new stream takes it back.
    ++node->handles;
    return s;
}

// Gives null for streams that do not answer IID_IBenStream; the cast relies on CBenStream being
// what does. The node is borrowed: after own is released, the caller's reference on the stream is
// what keeps it alive.
CBenStreamNode* BenStreamNodeOf(IUnknown* unknown) {
    if (!unknown)
        return nullptr;
    IBenStream* own = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IBenStream, reinterpret_cast<void**>(&own))) || !own)
        return nullptr;
    CBenStreamNode* node = static_cast<CBenStream*>(own)->node();
    own->Release();
    return node;
}
