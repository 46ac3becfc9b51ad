// The player's OLE data object and the small COM framework it is built on.
//
// Framework: an outer object owns one reference count and a per-class map
// of interface ids to the member objects (parts) that expose them; each
// part's IUnknown forwards to the outer object. The first object of a
// class fills the map while its parts are built; later objects find it
// complete.
//
// `OleDataObj` either carries the player's own data, rendered on demand
// through callbacks (kind 17), or wraps a data object another program put
// on the clipboard (kind 18), so that both are asked the same questions.
#pragma once

#include "platform/win32.h"
#include "platform/win32/ole.h"

#include <cstddef>
#include <vector>

// ---------------------------------------------------------------------------
// Framework

// Where fatal framework messages go (a format with one %-argument).
struct CKiosanDiagnostics {
    virtual void Fatal(const char* format, const void* argument) = 0;

protected:
    ~CKiosanDiagnostics() = default;
};
// The program-wide context: the diagnostics object and a second word.
void KiosanSetContext(CKiosanDiagnostics* diagnostics, void* second);

inline constexpr int KIOSAN_FATAL_EXIT = 128;

class CKiosanBase {
public:
    virtual CKiosanDiagnostics* Diagnostics() const;
    virtual void* ContextWord() const;

protected:
    ~CKiosanBase() = default;
};

class CKiosanIIDMap {
public:
    explicit CKiosanIIDMap(int capacity);
    // Appends {identifier, part - outer} while the map is being filled.
    void AddEntry(const void* outer, REFIID iid, void* part);
    // The part exposing `iid` in `outer`, or null. IUnknown is the first
    // registered part.
    void* Lookup(void* outer, REFIID iid) const;
    // 0 at start, -n while the first object registers n parts, n after.
    int Count() const { return m_count; }
    void MarkComplete() {
        if (m_count < 0)
            m_count = -m_count;
    }
    static BYTE Hash(REFIID iid);

private:
    struct Entry {
        IID iid;
        ptrdiff_t offset;
    };
    std::vector<Entry> m_entries;
    std::vector<BYTE> m_hashes;
    int m_capacity;
    int m_count = 0;
};

class CKiosanUnknown : public CKiosanBase {
public:
    explicit CKiosanUnknown(CKiosanIIDMap* map);
    CKiosanUnknown(const CKiosanUnknown&) = delete;
    CKiosanUnknown& operator=(const CKiosanUnknown&) = delete;

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    ULONG InternalAddRef() { return ++m_refs; }
    ULONG InternalRelease();
    IUnknown* Controlling() { return &m_controlling; }
    CKiosanIIDMap* Map() const { return m_map; }
    ULONG RefCount() const { return m_refs; }

protected:
    virtual ~CKiosanUnknown() = default;
    // Runs when the count reaches 0: derived classes delete themselves.
    virtual void FinalRelease() {}

private:
    struct ControllingUnknown final : IUnknown {
        explicit ControllingUnknown(CKiosanUnknown* o) : outer(o) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            return outer->InternalQueryInterface(iid, out);
        }
        ULONG AddRef() override { return outer->InternalAddRef(); }
        ULONG Release() override { return outer->InternalRelease(); }
        CKiosanUnknown* outer;
    };

    CKiosanIIDMap* m_map;
    ControllingUnknown m_controlling{this};
    ULONG m_refs = 0;
};

// An interface part: exposes `Interface` for its outer object.
template <class Interface> class CKiosanPart : public Interface {
public:
    CKiosanPart(CKiosanUnknown* outer, REFIID iid, bool registerPart) : m_outer(outer) {
        if (registerPart)
            outer->Map()->AddEntry(outer, iid, static_cast<Interface*>(this));
    }
    virtual ~CKiosanPart() = default;
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return m_outer->InternalQueryInterface(iid, out);
    }
    ULONG AddRef() override { return m_outer->InternalAddRef(); }
    ULONG Release() override { return m_outer->InternalRelease(); }

protected:
    CKiosanUnknown* m_outer;
};

// ---------------------------------------------------------------------------
// The data object

struct OleDataObj;

// Renders `format` of the owner's data: a global-memory handle (for the
// storage and stream formats a block holding the interface pointer).
using OleDataRenderProc = HANDLE (*)(void* userData, UINT format);
// Frees data of a private slot.
using OleDataFreeProc = void (*)(void* userData, void* data, UINT format);

inline constexpr DWORD OLE_DATA_OWN = 0x11;
inline constexpr DWORD OLE_DATA_WRAPPER = 0x12;
inline constexpr DWORD OLE_DATA_SUBKIND_PAIR = 0x20;
inline constexpr int OLE_DATA_MAX_FORMATS = 12;
inline constexpr UINT OLE_DATA_FIRST_PRIVATE = 512;
inline constexpr int OLE_DATA_PRIVATE_SLOTS = 8;

// An own-data object holding three references; null when a callback is
// missing or memory runs out.
OleDataObj* OleDataCreate(void* userData, OleDataFreeProc freeProc, OleDataRenderProc renderProc);
// A wrapper holding one reference (and one on `foreign`).
OleDataObj* OleDataWrap(IDataObject* foreign);
int OleDataRelease(OleDataObj* object);
ULONG OleDataReleaseCount(OleDataObj* object);
// Lets go of the three references an own-data object was made with.
void OleDataDestroyOwn(OleDataObj* object);
// Frees the user data through the free callback at destruction unless a
// private slot holds it (the object owns it).
void OleDataOwnUserData(OleDataObj* object);
IDataObject* OleDataGetInterface(OleDataObj* object);
IUnknown* OleDataGetControlling(OleDataObj* object);

int OleDataHasFormat(OleDataObj* object, UINT format);
int OleDataHasFormatEx(OleDataObj* object, UINT format, DWORD medium, DWORD aspect);
HANDLE OleDataGetData(OleDataObj* object, UINT format, DWORD medium, DWORD aspect);
HANDLE OleDataGetHandle(OleDataObj* object, UINT format);
UINT OleDataNextFormat(OleDataObj* object, UINT format);
void* OleDataGetPrivate(OleDataObj* object, UINT format);
HRESULT OleDataSetPrivate(OleDataObj* object, void* data, UINT format);
int OleDataAddFormat(OleDataObj* object, UINT format);
int OleDataCanCreateObject(OleDataObj* object, UINT format);

int OleDataGetTag(OleDataObj* object);
int OleDataSetTag(OleDataObj* object, int tag);
int OleDataGetSubKind(OleDataObj* object);
int OleDataSetSubKind(OleDataObj* object, int subKind);
HRESULT OleDataGetPair(OleDataObj* object, LONG* first, LONG* second);
HRESULT OleDataSetPair(OleDataObj* object, LONG first, LONG second);
void* OleDataGetUserData(OleDataObj* object);
DWORD OleDataGetKind(OleDataObj* object);

// The class's map (tests look at its count).
const CKiosanIIDMap& OleDataClassMap();

// ---------------------------------------------------------------------------
// The OLE clipboard's bookkeeping of our own object

// Puts the object's data interface on the clipboard; 0 or E_FAIL.
HRESULT OleSetClipboardData(OleDataObj* object);
// Our own object while it is still the clipboard's (one more reference),
// else a new wrapper around the clipboard's object; null without one.
OleDataObj* OleGetClipboardData();
int OleClipIsOurs();
void OleClipForget();
