// The objects callers hold: `CfStorage` (IStorage, with IRootStorage beside
// it), `CfStream` (IStream) and `CfEnumElements` (IEnumSTATSTG).
//
// Each carries a signature word checked on every call and changed to mixed
// case when the object dies. Every method runs its body inside `cfGuard`, so
// internal failures (thrown as CfError) come back as results, masked with
// 0x800FFFFF; nothing thrown inside crosses the interface.
#pragma once

#include "libs/docfile/documents.h"

namespace docfile {

constexpr uint32_t cfSig(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
           (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

// Unknown interfaces are answered with the older numbering of E_NOINTERFACE.
constexpr HRESULT CF_E_NOINTERFACE = HRESULT(0x80000004u);

// Answered only by our own storages, so that CopyTo can recognise them.
inline constexpr IID kCfStorageIid = {
    0x6c0f2a91, 0x3d5e, 0x4b7a, {0x9e, 0x21, 0x58, 0xc4, 0x0d, 0x7b, 0xa3, 0x16}};

class CfStorage final : public IStorage, public IRootStorage {
public:
    explicit CfStorage(CfDocument* doc) : m_doc(doc) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateStream(const char* name, DWORD mode, DWORD r1, DWORD r2, IStream** out) override;
    HRESULT OpenStream(const char* name, void* r1, DWORD mode, DWORD r2, IStream** out) override;
    HRESULT CreateStorage(const char* name, DWORD mode, DWORD r1, DWORD r2,
                          IStorage** out) override;
    HRESULT OpenStorage(const char* name, IStorage* priority, DWORD mode, SNB exclude,
                        DWORD reserved, IStorage** out) override;
    HRESULT CopyTo(DWORD ciid, const IID* iids, SNB exclude, IStorage* dest) override;
    HRESULT MoveElementTo(const char* name, IStorage* dest, const char* newName,
                          DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override;
    HRESULT DestroyElement(const char* name) override;
    HRESULT RenameElement(const char* oldName, const char* newName) override;
    HRESULT SetElementTimes(const char* name, const FILETIME* c, const FILETIME* a,
                            const FILETIME* m) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD bits, DWORD mask) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;
    HRESULT SwitchToFile(const char* file) override;

    CfDocument* document() const { return m_doc; }
    uint32_t signature = cfSig("EDFL");

private:
    ~CfStorage() = default;
    bool alive() const { return signature == cfSig("EDFL"); }
    struct ElementArgs {
        const char* name;
        DWORD mode;
        DWORD refusedModeBits;
        bool reserved;
        bool exclusions = false;
        bool priority = false;
    };
    using ElementOpener = HRESULT (CfStorage::*)(const CfEntryName&, bool, DWORD, void**);
    template <class T>
    HRESULT elementCall(T** out, const ElementArgs& args, ElementOpener opener, bool stream);
    HRESULT openElement(const CfEntryName& name, bool stream, DWORD mode, void** out);
    HRESULT createElement(const CfEntryName& name, bool stream, DWORD mode, void** out);
    HRESULT copyTree(uint32_t entry, IStorage* dest, const std::vector<CfEntryName>& exclude,
                     unsigned flags);

    CfDocument* m_doc;
    ULONG m_refCount = 1;
};

class CfStream final : public IStream {
public:
    CfStream(CfStreamLink* link, uint32_t position) : m_link(link), m_position(position) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;
    HRESULT Clone(IStream** out) override;

    uint32_t signature = cfSig("EXST");

private:
    ~CfStream() = default;
    bool alive() const { return signature == cfSig("EXST"); }

    CfStreamLink* m_link;
    ULONG m_refCount = 1;
    uint32_t m_position;
};

class CfEnumElements final : public IEnumSTATSTG {
public:
    CfEnumElements(CfEnumSnapshot* snap, uint32_t cursor) : m_snap(snap), m_cursor(cursor) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, STATSTG* elements, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumSTATSTG** out) override;

    uint32_t signature = cfSig("EDFI");

private:
    ~CfEnumElements() = default;
    bool alive() const { return signature == cfSig("EDFI"); }

    CfEnumSnapshot* m_snap;
    uint32_t m_cursor;
    ULONG m_refCount = 1;
};

// Opens or creates the root storage on a byte array (see the exports).
HRESULT CfMakeRootStorage(ILockBytes* lb, uint16_t mode, unsigned openFlags,
                          const std::vector<CfEntryName>& exclusions, IStorage** out);

} // namespace docfile
