// Open storages, open streams and enumeration snapshots of one file.
//
// Every storage a caller holds is a `CfDocument` (the root a
// `CfRootDocument`), every open stream a `CfStreamLink`, every enumerator's
// list a `CfEnumSnapshot`. A document keeps its open children in
// `openChildren`, so that destroying an element or dropping an ancestor
// reaches everything opened below it: those objects are reverted
// (`CFM_REVERTED`) and answer STG_E_REVERTED from then on.
//
// Direct mode only: stream data reaches the byte array at once, tables at
// the next flush. A change marks its document and every ancestor dirty;
// `Commit` and the last release of a dirty document flush the whole file.
//
// Lifetimes: a document lives while exposed objects hold `extRefs`; a link
// or snapshot while its own count is above 0. Destroying a document reverts
// its open children first, so a reverted object never reaches its parent.
#pragma once

#include "libs/docfile/compound_file.h"
#include "libs/docfile/storage_helpers.h"

#include <memory>
#include <vector>

namespace docfile {

class CfDocument;

class CfRevertable {
public:
    virtual ~CfRevertable() = default;
    virtual void Revert() = 0;

    bool reverted() const { return flags & CFM_REVERTED; }

    uint16_t flags = 0;
    CfEntryName name;
};

class CfStreamLink final : public CfRevertable {
public:
    void Revert() override;
    void Release();
    void Flush();
    void Stat(STATSTG& st, DWORD flag);
    void MarkDirty();

    std::shared_ptr<CfChainStream> stream;
    CfDocument* parent = nullptr;
    bool dirty = false;
    ULONG refCount = 1;
};

struct CfSnapshotRecord {
    uint32_t type;
    CfEntryName name;
    uint64_t atime, mtime, ctime;
    uint64_t size;
};

class CfEnumSnapshot final : public CfRevertable {
public:
    void Revert() override;
    void Release();
    // S_OK with `st` filled (its 8-bit name in task memory), S_FALSE past
    // the end. The list is taken at the first call and frozen from then on.
    HRESULT GetEntry(uint32_t index, STATSTG& st);

    CfDocument* parent = nullptr;
    bool filled = false;
    std::vector<CfSnapshotRecord> records;
    ULONG refCount = 1;
};

constexpr uint32_t kDocAlive = 0x46444250; // "PBDF" in memory order
constexpr uint32_t kDocDead = 0x66446250;  // "PbDf"

class CfDocument : public CfRevertable {
public:
    CfDocument(CfDocument* parent, CfMultiStream* ms, uint32_t entry, uint16_t mode,
               const CfEntryName& name);
    ~CfDocument() override;

    void Revert() override;
    virtual void Stat(STATSTG& st, DWORD flag);

    CfStreamLink* OpenStream(const CfEntryName& name, uint16_t mode);
    CfStreamLink* CreateStream(const CfEntryName& name, uint16_t mode);
    CfDocument* OpenStorage(const CfEntryName& name, uint16_t mode);
    CfDocument* CreateStorage(const CfEntryName& name, uint16_t mode);
    void RenameElement(const CfEntryName& oldName, const CfEntryName& newName);
    void DestroyElement(const CfEntryName& name);
    void SetStateBits(DWORD bits, DWORD mask);
    void SetClass(REFCLSID clsid);
    void SetElementTimes(const CfEntryName& name, const FILETIME* c, const FILETIME* a,
                         const FILETIME* m);
    CfEnumSnapshot* CreateEnumSnapshot();
    void Commit(DWORD flags);
    void AddRef() { ++extRefs; }
    void Release();

    void MarkDirty(); // this document and every ancestor
    void Unregister(CfRevertable* child);
    CfMultiStream& file() const { return *multiStream; }
    uint32_t entryId() const { return entry; }
    CfDocument* parentDoc() const { return parent; }

    uint32_t signature = kDocAlive;

protected:
    void checkAlive() const;
    void need(uint16_t bits) const;
    void checkConflict(const CfEntryName& name, uint16_t mode) const;
    void revertChildren();

    CfDocument* parent;
    CfMultiStream* multiStream;
    uint32_t entry;
    std::vector<CfRevertable*> openChildren;
    bool dirty = false;
    ULONG extRefs = 1;
};

class CfRootDocument final : public CfDocument {
public:
    CfRootDocument();
    ~CfRootDocument() override;
    // Opens or creates the file on `lb` (which gains a reference on
    // success); S_OK or STG_S_CONVERTED. Throws on failure.
    HRESULT Init(ILockBytes* lb, unsigned openFlags, uint16_t mode,
                 const std::vector<CfEntryName>& exclusions);
    void Stat(STATSTG& st, DWORD flag) override;

private:
    std::unique_ptr<CfMultiStream> m_file;
    ILockBytes* m_lb = nullptr;
    ULONG m_slot = 0;
};

// Region locks of openers sharing a caller's byte array that supports
// LOCK_ONLYONCE; the slot (1..20) is written to `slot`.
HRESULT CfLockRegions(ILockBytes* lb, uint16_t mode, ULONG* slot);
void CfUnlockRegions(ILockBytes* lb, uint16_t mode, ULONG slot);

} // namespace docfile
