// Documents, open-element links and snapshots (see documents.h).
#include "libs/docfile/documents.h"

#include "libs/docfile/file_lock_bytes.h"

#include <algorithm>
#include <cstring>

namespace docfile {

static FILETIME toFiletime(uint64_t t) {
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}

// ---------------------------------------------------------------------------
// CfStreamLink

void CfStreamLink::Revert() {
    flags |= CFM_REVERTED;
    stream.reset();
}

void CfStreamLink::MarkDirty() {
    dirty = true;
    if (!reverted() && parent)
        parent->MarkDirty();
}

void CfStreamLink::Flush() {
    if (reverted() || !dirty)
        return;
    parent->MarkDirty();
    parent->file().Flush();
}

void CfStreamLink::Release() {
    --refCount;
    try {
        Flush();
    } catch (...) {
        // A release has no result to carry a failed flush.
    }
    if (refCount == 0) {
        if (!reverted())
            parent->Unregister(this);
        delete this;
    }
}

void CfStreamLink::Stat(STATSTG& st, DWORD flag) {
    if (reverted())
        cfThrow(STG_E_REVERTED);
    const CfDirEntry& d = parent->file().entry(stream->entryId());
    st.grfMode = CfStgmFromMode(flags & ~CFM_REVERTED);
    st.ctime = toFiletime(d.ctime);
    st.mtime = toFiletime(d.mtime);
    st.atime = st.mtime;
    st.cbSize.QuadPart = stream->size();
    if (!(flag & STATFLAG_NONAME)) {
        st.pwcsName = cfTaskString(cfNameToNarrow(name.view(), 32));
        if (!st.pwcsName)
            cfThrow(STG_E_INSUFFICIENTMEMORY);
    }
}

// ---------------------------------------------------------------------------
// CfEnumSnapshot

void CfEnumSnapshot::Revert() {
    flags |= CFM_REVERTED;
}

void CfEnumSnapshot::Release() {
    if (--refCount == 0) {
        if (!reverted())
            parent->Unregister(this);
        delete this;
    }
}

HRESULT CfEnumSnapshot::GetEntry(uint32_t index, STATSTG& st) {
    if (!filled) {
        if (reverted())
            return STG_E_REVERTED;
        CfMultiStream& f = parent->file();
        std::vector<CfSnapshotRecord> out;
        for (uint32_t id : f.Children(parent->entryId())) {
            const CfDirEntry& d = f.entry(id);
            if (d.type & 0x80)
                continue;
            bool storage = (d.type & 3) == 1;
            out.push_back(
                {d.type, d.name, d.mtime, d.mtime, d.ctime, storage ? 0 : uint64_t(d.size)});
        }
        records = std::move(out);
        filled = true;
    }
    if (index >= records.size())
        return S_FALSE;
    const CfSnapshotRecord& r = records[index];
    st.pwcsName = cfTaskString(cfNameToNarrow(r.name.view(), 32));
    if (!st.pwcsName)
        return STG_E_INSUFFICIENTMEMORY;
    st.type = r.type;
    st.cbSize.QuadPart = r.size;
    st.mtime = toFiletime(r.mtime);
    st.ctime = toFiletime(r.ctime);
    st.atime = toFiletime(r.atime);
    st.grfMode = 0;
    st.grfLocksSupported = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------
// CfDocument

CfDocument::CfDocument(CfDocument* p, CfMultiStream* ms, uint32_t e, uint16_t mode,
                       const CfEntryName& n)
    : parent(p), multiStream(ms), entry(e) {
    flags = mode;
    name = n;
}

CfDocument::~CfDocument() {
    signature = kDocDead;
}

void CfDocument::checkAlive() const {
    if (reverted())
        cfThrow(STG_E_REVERTED);
}

void CfDocument::need(uint16_t bits) const {
    checkAlive();
    if (!(flags & bits))
        cfThrow(STG_E_ACCESSDENIED);
}

void CfDocument::MarkDirty() {
    for (CfDocument* d = this; d; d = d->parent)
        d->dirty = true;
}

void CfDocument::Unregister(CfRevertable* child) {
    openChildren.erase(std::remove(openChildren.begin(), openChildren.end(), child),
                       openChildren.end());
}

void CfDocument::revertChildren() {
    std::vector<CfRevertable*> kids;
    kids.swap(openChildren);
    for (CfRevertable* c : kids)
        c->Revert();
}

void CfDocument::Revert() {
    flags |= CFM_REVERTED;
    revertChildren();
}

void CfDocument::checkConflict(const CfEntryName& n, uint16_t mode) const {
    std::vector<uint16_t> same;
    for (CfRevertable* c : openChildren)
        if (c->name.length == n.length && cfCompareNames(c->name, n) == 0)
            same.push_back(c->flags);
    cfCheck(CfCheckOpenConflict(same, mode, flags));
}

CfStreamLink* CfDocument::OpenStream(const CfEntryName& n, uint16_t mode) {
    need(CFM_READ);
    checkConflict(n, mode);
    uint32_t id = multiStream->Find(entry, n);
    if (id == NOSTREAM || multiStream->entry(id).type != CF_TYPE_STREAM)
        cfThrow(STG_E_FILENOTFOUND);
    auto link = std::make_unique<CfStreamLink>();
    link->stream = multiStream->streamFor(id);
    link->stream->size(); // the entry is readable
    link->parent = this;
    link->flags = mode;
    link->name = multiStream->entry(id).name;
    openChildren.insert(openChildren.begin(), link.get());
    return link.release();
}

CfStreamLink* CfDocument::CreateStream(const CfEntryName& n, uint16_t mode) {
    need(CFM_WRITE);
    checkConflict(n, mode);
    uint32_t id = multiStream->CreateEntry(entry, n, CF_TYPE_STREAM);
    MarkDirty();
    auto link = std::make_unique<CfStreamLink>();
    link->stream = multiStream->streamFor(id);
    link->parent = this;
    link->flags = mode;
    link->name = n;
    openChildren.insert(openChildren.begin(), link.get());
    return link.release();
}

CfDocument* CfDocument::OpenStorage(const CfEntryName& n, uint16_t mode) {
    need(CFM_READ);
    checkConflict(n, mode);
    uint32_t id = multiStream->Find(entry, n);
    if (id == NOSTREAM || multiStream->entry(id).type != CF_TYPE_STORAGE)
        cfThrow(STG_E_FILENOTFOUND);
    auto doc =
        std::make_unique<CfDocument>(this, multiStream, id, mode, multiStream->entry(id).name);
    openChildren.insert(openChildren.begin(), doc.get());
    return doc.release();
}

CfDocument* CfDocument::CreateStorage(const CfEntryName& n, uint16_t mode) {
    need(CFM_WRITE);
    checkConflict(n, mode);
    uint32_t id = multiStream->CreateEntry(entry, n, CF_TYPE_STORAGE);
    MarkDirty();
    auto doc = std::make_unique<CfDocument>(this, multiStream, id, mode, n);
    openChildren.insert(openChildren.begin(), doc.get());
    return doc.release();
}

void CfDocument::RenameElement(const CfEntryName& oldName, const CfEntryName& newName) {
    need(CFM_WRITE | CFM_TRANSACTED);
    multiStream->RenameEntry(entry, oldName, newName);
    for (CfRevertable* c : openChildren)
        if (cfCompareNames(c->name, oldName) == 0) {
            c->name = newName;
            break;
        }
    MarkDirty();
}

void CfDocument::DestroyElement(const CfEntryName& n) {
    need(CFM_WRITE | CFM_TRANSACTED);
    // Open objects of that name die first, so none holds a stream that is
    // about to be freed.
    std::vector<CfRevertable*> dead;
    for (CfRevertable* c : openChildren)
        if (c->name.length && cfCompareNames(c->name, n) == 0)
            dead.push_back(c);
    if (multiStream->Find(entry, n) == NOSTREAM)
        cfThrow(STG_E_FILENOTFOUND);
    for (CfRevertable* c : dead) {
        Unregister(c);
        c->Revert();
    }
    multiStream->DestroyEntry(entry, n);
    MarkDirty();
}

void CfDocument::SetStateBits(DWORD bits, DWORD mask) {
    need(CFM_WRITE);
    CfDirEntry& d = multiStream->entryForWrite(entry);
    d.stateBits = (bits & mask) | (d.stateBits & ~mask);
    MarkDirty();
}

void CfDocument::SetClass(REFCLSID clsid) {
    need(CFM_WRITE);
    multiStream->entryForWrite(entry).clsid = clsid;
    MarkDirty();
}

void CfDocument::SetElementTimes(const CfEntryName& n, const FILETIME* c, const FILETIME*,
                                 const FILETIME* m) {
    need(CFM_WRITE);
    for (CfRevertable* o : openChildren)
        if (o->name.length && cfCompareNames(o->name, n) == 0)
            cfThrow(STG_E_ACCESSDENIED);
    uint32_t id = multiStream->Find(entry, n);
    if (id == NOSTREAM || multiStream->entry(id).type != CF_TYPE_STORAGE)
        cfThrow(STG_E_FILENOTFOUND);
    CfDirEntry& d = multiStream->entryForWrite(id);
    if (c)
        d.ctime = c->dwLowDateTime | (uint64_t(c->dwHighDateTime) << 32);
    if (m)
        d.mtime = m->dwLowDateTime | (uint64_t(m->dwHighDateTime) << 32);
    MarkDirty();
}

CfEnumSnapshot* CfDocument::CreateEnumSnapshot() {
    need(CFM_READ);
    auto s = std::make_unique<CfEnumSnapshot>();
    s->parent = this;
    s->flags = flags & ~CFM_REVERTED;
    openChildren.insert(openChildren.begin(), s.get());
    return s.release();
}

void CfDocument::Commit(DWORD) {
    need(CFM_WRITE);
    multiStream->requireSound();
    if (!dirty)
        return;
    multiStream->entryForWrite(entry).mtime = cfGetCurrentTime();
    multiStream->Flush();
    for (CfDocument* d = parent; d; d = d->parent)
        d->dirty = true;
    dirty = false;
}

void CfDocument::Release() {
    if (extRefs > 0)
        --extRefs;
    if (!reverted() && dirty) {
        try {
            multiStream->entryForWrite(entry).mtime = cfGetCurrentTime();
            for (CfDocument* d = parent; d; d = d->parent)
                d->dirty = true;
            multiStream->Flush();
        } catch (...) {
            // Release has no result; the next commit or release tries again.
        }
    }
    dirty = false;
    if (extRefs == 0) {
        if (!reverted()) {
            if (parent)
                parent->Unregister(this);
            revertChildren();
        }
        delete this;
    }
}

void CfDocument::Stat(STATSTG& st, DWORD flag) {
    checkAlive();
    const CfDirEntry& d = multiStream->entry(entry);
    st.ctime = toFiletime(d.ctime);
    st.mtime = toFiletime(d.mtime);
    st.atime = FILETIME{0, 0};
    st.clsid = d.clsid;
    st.grfStateBits = d.stateBits;
    st.grfMode = CfStgmFromMode(flags & ~CFM_REVERTED);
    if (!(flag & STATFLAG_NONAME)) {
        st.pwcsName = cfTaskString(cfNameToNarrow(name.view(), 260));
        if (!st.pwcsName)
            cfThrow(STG_E_INSUFFICIENTMEMORY);
    }
}

// ---------------------------------------------------------------------------
// CfRootDocument

CfRootDocument::CfRootDocument() : CfDocument(nullptr, nullptr, 0, 0, CfEntryName{}) {}

CfRootDocument::~CfRootDocument() {
    revertChildren();
    m_file.reset();
    if (m_lb) {
        // Our slot goes with us; left held, it would shut out every later opener.
        CfUnlockRegions(m_lb, flags & ~CFM_REVERTED, m_slot);
        m_lb->Release();
    }
}

HRESULT CfRootDocument::Init(ILockBytes* lb, unsigned openFlags, uint16_t mode,
                             const std::vector<CfEntryName>& exclusions) {
    STATSTG st{};
    cfCheck(lb->Stat(&st, STATFLAG_NONAME));
    m_slot = 0;
    if (st.grfLocksSupported & LOCK_ONLYONCE)
        cfCheck(CfLockRegions(lb, mode, &m_slot));
    HRESULT hr = S_OK;
    try {
        m_file = CfMultiStream::Open(lb, openFlags, &hr);
        if (!exclusions.empty()) {
            for (uint32_t id : m_file->Children(0)) {
                const CfDirEntry& d = m_file->entry(id);
                if (CfNameNotExcluded(d.name, exclusions))
                    continue;
                if (d.type == CF_TYPE_STORAGE)
                    m_file->DestroyChildren(id);
                else if (d.type == CF_TYPE_STREAM)
                    m_file->streamFor(id)->setSize(0);
            }
            m_file->Flush();
        }
    } catch (const CfError& e) {
        m_file.reset();
        if (m_slot)
            CfUnlockRegions(lb, mode, m_slot);
        m_slot = 0;
        throw CfError{e.hr == STG_E_INVALIDHEADER ? STG_E_FILEALREADYEXISTS : e.hr};
    } catch (...) {
        m_file.reset();
        if (m_slot)
            CfUnlockRegions(lb, mode, m_slot);
        m_slot = 0;
        throw;
    }
    multiStream = m_file.get();
    flags = mode;
    m_lb = lb;
    m_lb->AddRef();
    return hr;
}

void CfRootDocument::Stat(STATSTG& st, DWORD flag) {
    checkAlive();
    cfCheck(m_lb->Stat(&st, flag));
    std::string path = st.pwcsName ? st.pwcsName : "";
    if (st.pwcsName) {
        cfTaskFree(st.pwcsName);
        st.pwcsName = nullptr;
    }
    const CfDirEntry& d = multiStream->entry(0);
    st.clsid = d.clsid;
    st.grfStateBits = d.stateBits;
    st.grfMode = CfStgmFromMode(flags & ~CFM_REVERTED);
    if (!(flag & STATFLAG_NONAME)) {
        if (path.size() >= 260)
            path.resize(259);
        st.pwcsName = cfTaskString(path);
        if (!st.pwcsName)
            cfThrow(STG_E_INSUFFICIENTMEMORY);
    }
}

// ---------------------------------------------------------------------------
// Region locks

namespace {
constexpr uint64_t kUpdateByte = 0xFFFFFF12;
constexpr uint64_t kRegion[4] = {0xFFFFFF13, 0xFFFFFF27, 0xFFFFFF3B, 0xFFFFFF4F};
constexpr uint16_t kRegionBit[4] = {CFM_READ, CFM_WRITE, CFM_DENYREAD, CFM_DENYWRITE};

HRESULT lockAt(ILockBytes* lb, uint64_t at, uint64_t len) {
    return cfMask(lb->LockRegion(pgtMakeUlarge(at), pgtMakeUlarge(len), LOCK_ONLYONCE));
}
void unlockAt(ILockBytes* lb, uint64_t at, uint64_t len) {
    lb->UnlockRegion(pgtMakeUlarge(at), pgtMakeUlarge(len), LOCK_ONLYONCE);
}
} // namespace

HRESULT CfLockRegions(ILockBytes* lb, uint16_t mode, ULONG* slot) {
    *slot = 0;
    HRESULT hr = lockAt(lb, kUpdateByte, 1);
    if (FAILED(hr))
        return hr;
    // A holder of a region's byte conflicts with what we ask: deny-read openers
    // stop readers, and so on.
    const std::pair<uint16_t, int> tests[4] = {
        {CFM_DENYREAD, 0}, {CFM_DENYWRITE, 1}, {CFM_READ, 2}, {CFM_WRITE, 3}};
    for (auto [bit, region] : tests) {
        if (!(mode & bit))
            continue;
        hr = lockAt(lb, kRegion[region], 20);
        if (FAILED(hr))
            break;
        unlockAt(lb, kRegion[region], 20);
    }
    if (SUCCEEDED(hr)) {
        hr = STG_E_TOOMANYOPENFILES;
        for (ULONG i = 0; i < 20; ++i) {
            int taken = 0;
            while (taken < 4 && SUCCEEDED(lockAt(lb, kRegion[taken] + i, 1)))
                ++taken;
            if (taken < 4) {
                while (taken-- > 0)
                    unlockAt(lb, kRegion[taken] + i, 1);
                continue;
            }
            for (int r = 0; r < 4; ++r)
                if (!(mode & kRegionBit[r]))
                    unlockAt(lb, kRegion[r] + i, 1);
            *slot = i + 1;
            hr = S_OK;
            break;
        }
    }
    unlockAt(lb, kUpdateByte, 1);
    return hr;
}

void CfUnlockRegions(ILockBytes* lb, uint16_t mode, ULONG slot) {
    if (slot == 0)
        return;
    for (int r = 0; r < 4; ++r)
        if (mode & kRegionBit[r])
            unlockAt(lb, kRegion[r] + slot - 1, 1);
}

} // namespace docfile
