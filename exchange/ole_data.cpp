/*
 * Offers data for transfer through a COM data object and reads data offered by others through the
 * same handle type. An OleDataObj is either an own object, which lists formats and renders them on
 * demand through a callback, or a wrapper around a foreign IDataObject; queries go through its
 * `data` interface in both cases. Its interface parts share one reference count, and an IID map
 * common to the class finds them. Private slots hold data for use inside the program beside the
 * listed formats. The last section puts such an object on the clipboard and keeps it in one global
 * until another takes its place.
 */
#include "exchange/ole_data.h"

#include "exchange/clip_formats.h"

#include "platform/win32/memory.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Framework

namespace {

// Shared by the whole process and replaced as a whole by KiosanSetContext. `diagnostics` may stay
// null, and nothing here frees either pointer.
struct KiosanContext {
    CKiosanDiagnostics* diagnostics = nullptr;
    void* second = nullptr;
} g_context;

// Reports the error if diagnostics are set and then posts a quit message. It does return, so a
// caller has to leave its own function with a harmless result.
void fatal(const char* format, const void* argument) {
    if (g_context.diagnostics)
        g_context.diagnostics->Fatal(format, argument);
    PostQuitMessage(KIOSAN_FATAL_EXIT);
}

} // namespace

void KiosanSetContext(CKiosanDiagnostics* diagnostics, void* second) {
    g_context = {diagnostics, second};
}

CKiosanDiagnostics* CKiosanBase::Diagnostics() const {
    return g_context.diagnostics;
}
void* CKiosanBase::ContextWord() const {
    return g_context.second;
}

// Space for both lists is set aside up front; entry i of one belongs to entry i of the other.
CKiosanIIDMap::CKiosanIIDMap(int capacity) : m_capacity(capacity) {
    m_entries.reserve(size_t(capacity));
    m_hashes.reserve(size_t(capacity));
}

// Turns the byte left by one bit and mixes in the next byte of the id: 0x81 turned is 0x03, and
// with 0x0F it gives 0x0C. Different ids can share a hash, so Lookup still compares the full id.
BYTE CKiosanIIDMap::Hash(REFIID iid) {
    const auto* b = reinterpret_cast<const BYTE*>(&iid);
    BYTE h = 0;
    for (size_t i = 0; i < sizeof(IID); ++i)
        h = BYTE((h << 1 | h >> 7) ^ b[i]);
    return h;
}

// Stores where a part lies relative to its outer object, not its address. Objects of one class
// have the same layout, so the offset taken from the first object serves the later ones too.
void CKiosanIIDMap::AddEntry(const void* outer, REFIID iid, void* part) {
    // A positive count marks a finished map, and later objects register nothing. While the map is
    // being filled the count is zero or negative: two entries leave it at -2, and the next goes to
    // position 2.
    if (m_count >= 1)
        return;
    int position = -m_count;
    if (position >= m_capacity) {
        fatal("CKiosanIIDMap::AddEntry: KIOSAN_INTERFACES SET TOO LOW, Couldn't register "
              "interface",
              nullptr);
        return;
    }
    m_entries.push_back(
        {iid, static_cast<const char*>(part) - static_cast<const char*>(outer)});
    m_hashes.push_back(Hash(iid));
    m_count = -(position + 1);
}

void* CKiosanIIDMap::Lookup(void* outer, REFIID iid) const {
    BYTE h = Hash(iid);
    int n = int(m_entries.size());
    // COM compares objects by their IUnknown pointer, so this id must give the same part on every
    // call. It gives the first one registered, which for OleDataObj is dataPart, as it is declared
    // before enumPart.
    if (h == Hash(IID_IUnknown) && IsEqualIID(iid, IID_IUnknown)) {
        if (n == 0) {
            fatal("CKiosanIIDMAP::Lookup can't lookup IUnknown if nothing registered. This=%LX",
                  outer);
            return nullptr;
        }
        return static_cast<char*>(outer) + m_entries[0].offset;
    }
    // Searches from the end, so if an id was registered twice the later part is found. The hash
    // comparison comes first to spare most of the full ones.
    for (int i = n - 1; i >= 0; --i)
        if (m_hashes[size_t(i)] == h && IsEqualIID(m_entries[size_t(i)].iid, iid))
            return static_cast<char*>(outer) + m_entries[size_t(i)].offset;
    return nullptr;
}

CKiosanUnknown::CKiosanUnknown(CKiosanIIDMap* map) : m_map(map) {
    // From the second object of a class on the map is complete.
    map->MarkComplete();
}

// On success the caller holds one more reference and must release it. For an unknown id `out` is
// set to null and the count stays as it was.
HRESULT CKiosanUnknown::InternalQueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    void* part = m_map->Lookup(this, iid);
    *out = part;
    if (!part)
        return E_NOINTERFACE;
    InternalAddRef();
    return S_OK;
}

ULONG CKiosanUnknown::InternalRelease() {
    // A release at zero does nothing, and in particular doesn't destroy the object. A new object
    // starts at zero, so the count must be raised once before a release can delete it.
    if (m_refs == 0)
        return 0;
    // The count is copied first because FinalRelease may delete this object, after which m_refs
    // can't be read.
    ULONG n = --m_refs;
    if (n == 0)
        FinalRelease();
    return n;
}

// ---------------------------------------------------------------------------
// The data object

namespace {

constexpr HRESULT kNoData = E_UNEXPECTED;

// The slots stand for the formats from OLE_DATA_FIRST_PRIVATE upwards, in order. The record exists
// only for own objects; a wrapper's `priv` stays null.
struct PrivateRecord {
    void* data[OLE_DATA_PRIVATE_SLOTS];
    OleDataFreeProc freeProc;
};

// These formats travel as an IStorage, so what the render callback returns for them is a memory
// block carrying an interface pointer.
bool isStorageFormat(UINT format) {
    return format == ClipFormatId(CLIP_EMBED_SOURCE) || format == ClipFormatId(CLIP_EMBEDDED_OBJECT);
}

// One map for the whole class: two parts are registered, the data object and its enumerator,
// within a capacity of three.
CKiosanIIDMap g_map(3);

} // namespace

// The parts are members, not separate objects, so their lifetime is that of the whole. It is
// deleted when the common count falls to zero.
struct OleDataObj final : CKiosanUnknown {
    struct DataPart final : CKiosanPart<IDataObject> {
        DataPart(OleDataObj* o) : CKiosanPart(o, IID_IDataObject, true), obj(o) {}
        HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
        HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
        // S_FALSE also passes the SUCCEEDED test, so a caller has to compare with S_OK, as
        // OleDataHasFormatEx does.
        HRESULT QueryGetData(FORMATETC* format) override {
            return obj->find(format) ? S_OK : S_FALSE;
        }
        HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
        HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
        HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
            if (!out)
                return E_FAIL;
            *out = nullptr;
            if (direction != DATADIR_GET)
                return E_FAIL;
            // The enumerator is a member of this object, so no memory is needed; the walk is put
            // back to the start and the reference handed out keeps the object alive.
            obj->position = 0;
            obj->enumPart.AddRef();
            *out = &obj->enumPart;
            return S_OK;
        }
        HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
            return OLE_E_ADVISENOTSUPPORTED;
        }
        HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
        HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
        OleDataObj* obj;
    };

    struct EnumPart final : CKiosanPart<IEnumFORMATETC> {
        EnumPart(OleDataObj* o, bool registerPart)
            : CKiosanPart(o, IID_IEnumFORMATETC, registerPart), obj(o) {}
        HRESULT Next(ULONG n, FORMATETC* out, ULONG* fetched) override {
            // `fetched` may be null only when at most one entry is asked for, as the caller
            // couldn't otherwise tell how many were filled.
            if ((n > 1 && !fetched) || !out) {
                if (fetched)
                    *fetched = 0;
                return E_INVALIDARG;
            }
            ULONG got = 0;
            // With 3 formats and the position at 2, a request for 2 copies one entry, reports 1
            // and returns S_FALSE.
            while (got < n && obj->position < ULONG(obj->formatCount))
                out[got++] = obj->formats[obj->position++];
            if (fetched)
                *fetched = got;
            return got == n ? S_OK : S_FALSE;
        }
        HRESULT Skip(ULONG n) override {
            // The position never passes formatCount, so this unsigned subtraction can't wrap. If
            // too few entries remain, nothing is skipped and the position stays.
            if (ULONG(obj->formatCount) - obj->position < n)
                return S_FALSE;
            obj->position += n;
            return S_OK;
        }
        HRESULT Reset() override {
            obj->position = 0;
            return S_OK;
        }
        HRESULT Clone(IEnumFORMATETC** out) override {
            if (!out)
                return E_INVALIDARG;
            *out = nullptr;
            // The clone lives with its outer object and counts on its count.
            auto* clone = new (std::nothrow) EnumPart(obj, false);
            if (!clone)
                return E_OUTOFMEMORY;
            // The list is what lets the destructor delete the clone, whose own release only lowers
            // the count of the outer object.
            obj->clones.push_back(clone);
            clone->AddRef();
            *out = clone;
            return S_OK;
        }
        OleDataObj* obj;
    };

    // Registers the parts in the map as they are built, while the reference count is still zero.
    // The blank format entries aren't seen by find, which stops at formatCount.
    explicit OleDataObj(DWORD k) : CKiosanUnknown(&g_map), kind(k) {
        for (auto& f : formats)
            f = FORMATETC{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    }

    ~OleDataObj() override {
        // Only a wrapper gives back `data`. In an own object it points into the object itself, and
        // the reference it stood for was already given up on the way here.
        if ((kind & 2) && data)
            data->Release();
        if (foreignEnum)
            foreignEnum->Release();
        if (priv) {
            std::vector<void*> freed;
            // One pointer may sit in several slots or be the user data as well. The list of freed
            // pointers makes sure it is passed to the callback once, with the format of the first
            // slot it was found in.
            auto freeOnce = [&](void* p, UINT format) {
                if (!p || std::find(freed.begin(), freed.end(), p) != freed.end())
                    return;
                freed.push_back(p);
                if (priv->freeProc)
                    priv->freeProc(user, p, format);
            };
            for (int i = 0; i < OLE_DATA_PRIVATE_SLOTS; ++i)
                freeOnce(priv->data[i], OLE_DATA_FIRST_PRIVATE + UINT(i));
            // The user data goes after the slots, because the callback receives it as its first
            // argument. Without ownsUser it is left to whoever created the object.
            if (ownsUser)
                freeOnce(user, 0);
            delete priv;
        }
        // Clones count on this object's count, so by now no reference to one of them is left.
        for (EnumPart* clone : clones)
            delete clone;
    }

    void FinalRelease() override { delete this; }

    // The condition for using the private slots: an own object with its record allocated and its
    // creation finished. A wrapper fails it.
    bool own() const { return (kind & 1) && priv && valid; }

    // Format and aspect must be equal, but one common bit in the medium is enough: an entry
    // offering TYMED_HGLOBAL matches a request for TYMED_HGLOBAL | TYMED_ISTREAM. The index and
    // target device aren't compared.
    const FORMATETC* find(const FORMATETC* f) const {
        if (!f)
            return nullptr;
        for (int i = 0; i < formatCount; ++i)
            if (formats[i].cfFormat == f->cfFormat && formats[i].dwAspect == f->dwAspect &&
                (formats[i].tymed & f->tymed) != 0)
                return &formats[i];
        return nullptr;
    }

    // The interface pointer a rendered block carries; the block is freed.
    static IUnknown* takePointer(HANDLE block) {
        IUnknown* p = nullptr;
        auto h = HGLOBAL(block);
        // A block too small to hold a pointer gives null. The reference the pointer carries passes
        // to the caller, since freeing the block doesn't release it.
        if (GlobalSize(h) >= sizeof p)
            if (void* at = GlobalLock(h)) {
                std::memcpy(&p, at, sizeof p);
                GlobalUnlock(h);
            }
        GlobalFree(h);
        return p;
    }

    DWORD kind;
    PrivateRecord* priv = nullptr;
    IDataObject* data = nullptr;
    IEnumFORMATETC* foreignEnum = nullptr;
    DataPart dataPart{this};
    EnumPart enumPart{this, true};
    FORMATETC formats[OLE_DATA_MAX_FORMATS];
    // The highest usable index in `formats`; OleDataAddFormat refuses once formatCount has gone
    // past it.
    int lastIndex = OLE_DATA_MAX_FORMATS - 1;
    int formatCount = 0;
    // Next entry to hand out, kept here rather than in EnumPart, so the built-in enumerator and
    // its clones work from the same place.
    ULONG position = 0;
    void* user = nullptr;
    OleDataRenderProc render = nullptr;
    OleDataFreeProc freeProc = nullptr;
    int valid = 0;
    LONG pair[2] = {0, 0};
    int tag = -1;
    bool ownsUser = false;
    std::vector<EnumPart*> clones;
};

// Nothing is rendered until someone asks: the callback makes the data on the spot, and what it
// returns is handed over for the receiver to free.
HRESULT OleDataObj::DataPart::GetData(FORMATETC* format, STGMEDIUM* medium) {
    const FORMATETC* entry = obj->find(format);
    if (!entry || !medium)
        return DV_E_FORMATETC;
    HANDLE h = obj->render ? obj->render(obj->user, format->cfFormat) : nullptr;
    if (!h)
        return kNoData;
    // Null tells the receiver that it owns the medium and frees it with ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    if (isStorageFormat(format->cfFormat)) {
        medium->tymed = TYMED_ISTORAGE;
        medium->pstg = reinterpret_cast<IStorage*>(takePointer(h));
    } else if (format->cfFormat == ClipFormatId(CLIP_LINK_SOURCE)) {
        medium->tymed = TYMED_ISTREAM;
        medium->pstm = reinterpret_cast<IStream*>(takePointer(h));
    } else {
        medium->tymed = entry->tymed;
        // The handle members of STGMEDIUM share their storage, so setting hGlobal serves bitmap
        // and metafile handles too; `tymed` tells which one it is.
        medium->hGlobal = HGLOBAL(h);
    }
    return S_OK;
}

HRESULT OleDataObj::DataPart::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
    // Covers only the storage formats, as the caller brings the storage to be filled. The
    // arguments are checked before rendering, so a refused call leaves no rendered data to clean
    // up.
    if (!format || !medium || !isStorageFormat(format->cfFormat) || !obj->find(format))
        return DV_E_FORMATETC;
    if (!medium->pstg)
        return E_INVALIDARG;
    HANDLE h = obj->render ? obj->render(obj->user, format->cfFormat) : nullptr;
    auto* rendered = h ? reinterpret_cast<IStorage*>(takePointer(h)) : nullptr;
    if (!rendered)
        return kNoData;
    HRESULT hr = rendered->CopyTo(0, nullptr, nullptr, medium->pstg);
    medium->tymed = TYMED_ISTORAGE;
    // The contents were copied into the caller's storage, so the reference taken from the block is
    // given back even if CopyTo failed.
    rendered->Release();
    return hr;
}

const CKiosanIIDMap& OleDataClassMap() {
    return g_map;
}

// Returns an object holding three references, which OleDataDestroyOwn gives back together. On
// failure the result is null and `userData` still belongs to the caller, as ownsUser is not yet
// set.
OleDataObj* OleDataCreate(void* userData, OleDataFreeProc freeProc, OleDataRenderProc renderProc) {
    if (!userData || !freeProc || !renderProc)
        return nullptr;
    auto* obj = new (std::nothrow) OleDataObj(OLE_DATA_OWN);
    if (!obj)
        return nullptr;
    obj->priv = new (std::nothrow) PrivateRecord{};
    if (!obj->priv) {
        delete obj;
        return nullptr;
    }
    obj->priv->freeProc = freeProc;
    obj->user = userData;
    obj->render = renderProc;
    obj->freeProc = freeProc;
    void* self = nullptr;
    if (obj->InternalQueryInterface(IID_IDataObject, &self) != S_OK || !self) {
        // The count is still zero here and a release at zero does nothing, so it is raised to one
        // first to make the release delete the object.
        obj->InternalAddRef();
        obj->InternalRelease();
        return nullptr;
    }
    obj->data = static_cast<IDataObject*>(self);
    obj->valid = 1;
    // The interface query above gave the first reference; this line and the next add the other
    // two.
    obj->InternalAddRef();
    obj->data->AddRef();
    return obj;
}

// Takes a reference of its own on `foreign`, so the caller still has to release the one it holds.
// The wrapper starts with a count of one, and a single OleDataRelease ends it.
OleDataObj* OleDataWrap(IDataObject* foreign) {
    if (!foreign)
        return nullptr;
    auto* obj = new (std::nothrow) OleDataObj(OLE_DATA_WRAPPER);
    if (!obj)
        return nullptr;
    foreign->AddRef();
    obj->data = foreign;
    obj->valid = 1;
    obj->InternalAddRef();
    return obj;
}

int OleDataRelease(OleDataObj* object) {
    if (object)
        object->InternalRelease();
    return 0;
}

ULONG OleDataReleaseCount(OleDataObj* object) {
    return object ? object->InternalRelease() : 0;
}

void OleDataDestroyOwn(OleDataObj* object) {
    if (!object)
        return;
    // A wrapper was made with one reference, so it gives back just one.
    if (!(object->kind & 1)) {
        object->InternalRelease();
        return;
    }
    // Made with three: the controlling one, one more, and the interface's.
    IDataObject* self = object->data;
    // The interface pointer was read beforehand because the object must not be touched after its
    // last release. If someone else still holds a reference, such as the clipboard, the object
    // lives on until that is given back.
    object->InternalRelease();
    object->InternalRelease();
    if (self)
        self->Release();
}

// From here on the destructor passes the user data to the free callback with format 0. Wrappers
// are left alone, as they carry no user data.
void OleDataOwnUserData(OleDataObj* object) {
    if (object && (object->kind & 1))
        object->ownsUser = true;
}

// The caller gets a reference of its own and must release it.
IDataObject* OleDataGetInterface(OleDataObj* object) {
    if (!object || !object->data)
        return nullptr;
    object->data->AddRef();
    return object->data;
}

IUnknown* OleDataGetControlling(OleDataObj* object) {
    return object ? object->Controlling() : nullptr;
}

namespace {

// `index` is written only on success, so a value the caller set beforehand survives a format
// outside the range.
bool privateIndex(UINT format, int* index) {
    if (format < OLE_DATA_FIRST_PRIVATE || format >= OLE_DATA_FIRST_PRIVATE + OLE_DATA_PRIVATE_SLOTS)
        return false;
    *index = int(format - OLE_DATA_FIRST_PRIVATE);
    return true;
}

// Bitmaps, palettes and metafile pictures can't travel as plain memory blocks, so the caller's
// medium is replaced for them. This lets OleDataGetHandle ask for any format with TYMED_HGLOBAL.
DWORD askingMedium(UINT format, DWORD medium) {
    if (format == CF_BITMAP || format == CF_PALETTE)
        return TYMED_GDI;
    if (format == CF_METAFILEPICT)
        return TYMED_MFPICT;
    return medium;
}

} // namespace

int OleDataHasFormatEx(OleDataObj* object, UINT format, DWORD medium, DWORD aspect) {
    if (!object)
        return 0;
    int i = 0;
    // A filled private slot answers at once, whatever medium and aspect were asked for; an empty
    // one leaves the question to the data interface.
    if (object->priv && privateIndex(format, &i) && object->priv->data[i])
        return 1;
    if (!object->data)
        return 0;
    FORMATETC f{CLIPFORMAT(format), nullptr, aspect, -1, askingMedium(format, medium)};
    return object->data->QueryGetData(&f) == S_OK ? 1 : 0;
}

int OleDataHasFormat(OleDataObj* object, UINT format) {
    return OleDataHasFormatEx(object, format, ClipFormatMedium(format, false), DVASPECT_CONTENT);
}

// The caller owns the returned handle. A medium that isn't a handle, such as a stream, is released
// again and gives null.
HANDLE OleDataGetData(OleDataObj* object, UINT format, DWORD medium, DWORD aspect) {
    if (!object || !object->data)
        return nullptr;
    FORMATETC f{CLIPFORMAT(format), nullptr, aspect, -1, askingMedium(format, medium)};
    STGMEDIUM m{};
    if (object->data->GetData(&f, &m) != S_OK)
        return nullptr;
    HANDLE h = nullptr;
    if (m.tymed == TYMED_HGLOBAL || m.tymed == TYMED_GDI || m.tymed == TYMED_MFPICT) {
        h = m.hGlobal;
        // A release object means that the sender keeps the data, and it may vanish with
        // ReleaseStgMedium below. A memory block is therefore copied; for the other handle kinds
        // the result is null.
        if (m.pUnkForRelease) {
            // The data stays the sender's: the caller gets a copy of it.
            h = m.tymed == TYMED_HGLOBAL
                    ? OleDuplicateData(m.hGlobal, CLIPFORMAT(format), GMEM_MOVEABLE)
                    : nullptr;
        } else {
            // Emptying the medium keeps ReleaseStgMedium from freeing the handle that is about to
            // be returned.
            m.hGlobal = nullptr;
        }
    }
    ReleaseStgMedium(&m);
    return h;
}

HANDLE OleDataGetHandle(OleDataObj* object, UINT format) {
    return OleDataGetData(object, format, TYMED_HGLOBAL, DVASPECT_CONTENT);
}

// Walks the formats: start with 0, pass in the previous result, stop at 0. Filled private slots
// come first, then those of the data interface. With slots 0 and 2 filled, the first two results
// are OLE_DATA_FIRST_PRIVATE and that plus 2.
UINT OleDataNextFormat(OleDataObj* object, UINT format) {
    if (!object)
        return 0;
    int i = -1;
    bool fromPrivate = format == 0 || privateIndex(format, &i);
    if (format == 0)
        i = -1;
    if (fromPrivate && object->priv)
        for (int j = i + 1; j < OLE_DATA_PRIVATE_SLOTS; ++j)
            if (object->priv->data[j])
                return OLE_DATA_FIRST_PRIVATE + UINT(j);
    if (!object->data)
        return 0;
    // An enumerator left over from a walk that was broken off would go on from the middle, so it
    // is rewound when the private part ends.
    if (fromPrivate && object->foreignEnum)
        object->foreignEnum->Reset();
    if (!object->foreignEnum &&
        (object->data->EnumFormatEtc(DATADIR_GET, &object->foreignEnum) != S_OK ||
         !object->foreignEnum)) {
        object->foreignEnum = nullptr;
        return 0;
    }
    FORMATETC f{};
    // From here the enumerator's own position decides what comes next; the value of `format` no
    // longer matters.
    ULONG got = 0;
    if (object->foreignEnum->Next(1, &f, &got) == S_OK && got == 1)
        return f.cfFormat;
    // The end of the list, or a failure, drops the enumerator, so the next walk asks for a new one
    // and sees formats added since.
    object->foreignEnum->Release();
    object->foreignEnum = nullptr;
    return 0;
}

void* OleDataGetPrivate(OleDataObj* object, UINT format) {
    int i = 0;
    if (!object || !object->own() || !privateIndex(format, &i))
        return nullptr;
    return object->priv->data[i];
}

HRESULT OleDataSetPrivate(OleDataObj* object, void* data, UINT format) {
    int i = 0;
    if (!object || !object->own() || !privateIndex(format, &i))
        return E_FAIL;
    void* old = object->priv->data[i];
    object->priv->data[i] = data;
    // The slot already holds the new pointer, so the loop finds the old one only if another slot
    // still uses it. It is freed unless it is held there or is user data the object owns; storing
    // the same pointer again frees nothing.
    if (old && old != data) {
        bool held = old == object->user && object->ownsUser;
        for (void* p : object->priv->data)
            held = held || p == old;
        if (!held)
            object->priv->freeProc(object->user, old, format);
    }
    return S_OK;
}

// Makes a format available to others; its data is rendered later, when asked for. A format added
// twice takes two entries, and find returns the first that matches.
int OleDataAddFormat(OleDataObj* object, UINT format) {
    if (!object || !object->own() || object->formatCount > object->lastIndex)
        return 0;
    object->formats[object->formatCount++] = FORMATETC{
        CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, ClipFormatMedium(format, true)};
    return 1;
}

int OleDataCanCreateObject(OleDataObj* object, UINT format) {
    if (!OleDataHasFormat(object, format))
        return 0;
    HRESULT hr = OleQueryCreateFromData(object->data);
    // OLE_S_STATIC means that only a static picture object can be made, which counts as possible
    // here.
    return hr == S_OK || hr == OLE_S_STATIC ? 1 : 0;
}

int OleDataGetTag(OleDataObj* object) {
    return object ? object->tag : -1;
}
int OleDataSetTag(OleDataObj* object, int tag) {
    if (!object)
        return -1;
    int old = object->tag;
    object->tag = tag;
    return old;
}
int OleDataGetSubKind(OleDataObj* object) {
    return object ? int(object->kind & 0xF0) : 0;
}
int OleDataSetSubKind(OleDataObj* object, int subKind) {
    if (!object)
        return 0;
    int old = int(object->kind & 0xF0);
    // Only bits 4 to 7 change, so the bits that tell own object from wrapper are kept: kind 0x01
    // with sub-kind 0x20 becomes 0x21, and the old sub-kind 0 is returned.
    object->kind = (object->kind & ~DWORD(0xF0)) | (DWORD(subKind) & 0xF0);
    return old;
}
HRESULT OleDataGetPair(OleDataObj* object, LONG* first, LONG* second) {
    // The pair has meaning only under this sub-kind, so the sub-kind must be set before the pair
    // is written or read. Either output pointer may be null.
    if (!object || (object->kind & 0xF0) != OLE_DATA_SUBKIND_PAIR)
        return E_FAIL;
    if (first)
        *first = object->pair[0];
    if (second)
        *second = object->pair[1];
    return S_OK;
}
HRESULT OleDataSetPair(OleDataObj* object, LONG first, LONG second) {
    if (!object || (object->kind & 0xF0) != OLE_DATA_SUBKIND_PAIR)
        return E_FAIL;
    object->pair[0] = first;
    object->pair[1] = second;
    return S_OK;
}
void* OleDataGetUserData(OleDataObj* object) {
    return object ? object->user : nullptr;
}
DWORD OleDataGetKind(OleDataObj* object) {
    return object ? object->kind : 0;
}

// ---------------------------------------------------------------------------
// The OLE clipboard

namespace {
// The object last placed on the clipboard from here. It can go stale when another program takes
// the clipboard over, so it is checked with current() before it is relied on.
OleDataObj* g_clipDataObj = nullptr;

bool current(OleDataObj* object) {
    return object && object->data && OleIsCurrentClipboard(object->data) == S_OK;
}
} // namespace

// On success the object's references pass to this module, which gives them back once it is
// replaced. On failure the caller still owns it.
HRESULT OleSetClipboardData(OleDataObj* object) {
    if (!object || !object->data)
        return E_FAIL;
    // An object that has already lost the clipboard is cleaned up whether or not the new one can
    // be placed. One that is still current is kept until the call below has succeeded.
    if (g_clipDataObj && g_clipDataObj != object && !current(g_clipDataObj)) {
        OleDataDestroyOwn(g_clipDataObj);
        g_clipDataObj = nullptr;
    }
    if (OleSetClipboard(object->data) != S_OK)
        return E_FAIL;
    // The one it replaced is no longer reachable through the clipboard.
    if (g_clipDataObj && g_clipDataObj != object)
        OleDataDestroyOwn(g_clipDataObj);
    g_clipDataObj = object;
    return S_OK;
}

// Returns an object that the caller ends with OleDataRelease, or null if the clipboard gives
// nothing.
OleDataObj* OleGetClipboardData() {
    IDataObject* data = nullptr;
    if (OleGetClipboard(&data) != S_OK || !data)
        return nullptr;
    if (g_clipDataObj) {
        // When the data is our own, the original object is returned rather than a wrapper, so its
        // private slots and user data can be reached. The extra count lets the caller release it
        // like a wrapper.
        if (current(g_clipDataObj)) {
            data->Release();
            g_clipDataObj->InternalAddRef();
            return g_clipDataObj;
        }
        // The clipboard has moved on to other data, so the old object's references are given back
        // before the new data is wrapped.
        OleDataDestroyOwn(g_clipDataObj);
        g_clipDataObj = nullptr;
    }
    OleDataObj* wrapper = OleDataWrap(data);
    // The wrapper took its own reference, so the one from OleGetClipboard is given back, also when
    // no wrapper could be made.
    data->Release();
    return wrapper;
}

int OleClipIsOurs() {
    return current(g_clipDataObj) ? 1 : 0;
}

// Clears the pointer without releasing anything, so the references it stood for have to be given
// back elsewhere.
void OleClipForget() {
    g_clipDataObj = nullptr;
}
