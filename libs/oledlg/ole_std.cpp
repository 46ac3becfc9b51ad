// The OleStd helpers: task memory, interfaces, child storages, clipboard
// data, format records, target devices and item names.
#include "libs/oledlg/dialog_common.h"

#include <cstring>

namespace oledlg {

namespace {

// Small C helpers around OLE for memory, storages, clipboard data, format records and print
// devices. Memory runs through the task allocator: TaskAllocator hands out a reference that its
// caller must release, and target devices are copied and deleted through the same malloc and free
// helpers. Comparing two format records is the base for finding duplicates and for marking paste
// entries, and the marked list in turn decides the entry to paste. Functions that need the
// library's registered formats first call EnsureResLib and give up unless it answers 1.
IMalloc* TaskAllocator() {
    IMalloc* malloc = nullptr;
    return SUCCEEDED(CoGetMalloc(MEMCTX_TASK, &malloc)) ? malloc : nullptr;
}

// Fills the empty slots of a method table; its address is also the mark by which OleStdCheckVtbl
// knows a slot that nobody set.
HRESULT NotImplementedMethod(void*) {
    MessageBoxA(nullptr, "ERROR: INTERFACE METHOD NOT IMPLEMENTED!\r\n", nullptr,
                MB_ICONHAND | MB_SYSTEMMODAL);
    return E_NOTIMPL;
}

DWORD TymedFor(CLIPFORMAT format) {
    return format == 2 ? TYMED_GDI : format == 3 ? TYMED_MFPICT : TYMED_HGLOBAL;
}

void PutDword(BYTE* at, DWORD v) {
    std::memcpy(at, &v, 4);
}

// The end of a device-names block's strings: the largest of the three name
// offsets plus the length of the string there.
size_t NamesEnd(const BYTE* names, size_t size) {
    // With names at 8, 16 and 30 of lengths 3, 6 and 4 the ends are 11, 22 and 34, so the result
    // is 34, the place of the last terminator. An offset outside the block is skipped, and strnlen
    // stops at the block's end when no terminator comes.
    size_t end = 0;
    for (int i = 0; i < 3; ++i) {
        WORD offset;
        std::memcpy(&offset, names + 2 * i, 2);
        if (offset >= size)
            continue;
        size_t n = strnlen(reinterpret_cast<const char*>(names) + offset, size - offset);
        end = std::max(end, size_t(offset) + n);
    }
    return end;
}

const char* NameAt(const DVTARGETDEVICE* device, WORD offset) {
    return offset ? reinterpret_cast<const char*>(device) + offset : nullptr;
}

} // namespace

} // namespace oledlg

using namespace oledlg;

extern "C" {

LPVOID OleStdMalloc(ULONG size) {
    IMalloc* m = TaskAllocator();
    if (!m)
        return nullptr;
    void* p = m->Alloc(size);
    m->Release();
    return p;
}

// When a nonzero size cannot be had, the result is null and the old block stays allocated, so the
// caller must keep its old pointer until the call has succeeded.
LPVOID OleStdRealloc(LPVOID block, ULONG size) {
    IMalloc* m = TaskAllocator();
    if (!m)
        return nullptr;
    void* p = m->Realloc(block, size);
    m->Release();
    return p;
}

void OleStdFree(LPVOID block) {
    if (!block)
        return;
    if (IMalloc* m = TaskAllocator()) {
        m->Free(block);
        m->Release();
    }
}

ULONG OleStdGetSize(LPVOID block) {
    IMalloc* m = TaskAllocator();
    if (!m)
        return ULONG(-1);
    ULONG size = ULONG(m->GetSize(block));
    m->Release();
    return size;
}

// The reference is released only when it was fetched here; a caller's allocator keeps its count.
// The copy must later go to OleStdFreeString with the same allocator.
LPSTR OleStdCopyString(LPCSTR text, IMalloc* allocator) {
    if (!text)
        return nullptr;
    IMalloc* m = allocator ? allocator : TaskAllocator();
    if (!m)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(m->Alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    if (!allocator)
        m->Release();
    return copy;
}

void OleStdFreeString(LPSTR text, IMalloc* allocator) {
    if (!text)
        return;
    IMalloc* m = allocator ? allocator : TaskAllocator();
    if (!m)
        return;
    m->Free(text);
    if (!allocator)
        m->Release();
}

// The pointer is the very one QueryInterface gave for iid, so the caller casts it to that
// interface, and it carries a reference the caller must release.
LPUNKNOWN OleStdQueryInterface(LPUNKNOWN object, REFIID iid) {
    void* result = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &result)))
        return nullptr;
    return static_cast<LPUNKNOWN>(result);
}

ULONG OleStdRelease(LPUNKNOWN object) {
    return object ? object->Release() : 0;
}

ULONG OleStdVerifyRelease(LPUNKNOWN object, LPCSTR) {
    return OleStdRelease(object);
}

BOOL OleStdIsOleLink(LPUNKNOWN object) {
    LPUNKNOWN link = OleStdQueryInterface(object, IID_IOleLink);
    if (!link)
        return FALSE;
    link->Release();
    return TRUE;
}

// Tables: two header words, then a function word and an adjustment word
// per method.
BOOL OleStdInitVtbl(LPVOID table, UINT size) {
    auto* words = static_cast<void**>(table);
    size_t count = size / sizeof(void*);
    // Starting at 2 and stepping by 2 hits the function words only: 64 bytes of 8-byte words make
    // count 8, and slots 2, 4 and 6 are filled. Real methods must be set after this call, as it
    // overwrites them.
    for (size_t i = 2; i < count; i += 2)
        words[i] = reinterpret_cast<void*>(&NotImplementedMethod);
    return TRUE;
}

BOOL OleStdCheckVtbl(LPVOID table, UINT size) {
    auto* words = static_cast<void**>(table);
    size_t count = size / sizeof(void*);
    for (size_t i = 2; i < count; i += 2)
        if (!words[i] || words[i] == reinterpret_cast<void*>(&NotImplementedMethod))
            return FALSE;
    return TRUE;
}

BOOL OleStdCommitStorage(IStorage* storage) {
    if (!storage)
        return FALSE;
    // The default commit keeps the old data until the new is written and so needs room for both;
    // when the medium is full, overwriting is tried as the last resort.
    HRESULT hr = storage->Commit(STGC_DEFAULT);
    if (hr == STG_E_MEDIUMFULL)
        hr = storage->Commit(STGC_OVERWRITE);
    if (SUCCEEDED(hr))
        return TRUE;
    char text[64] = {};
    OleUIVroLoadString(702, text, sizeof text);
    MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

IStorage* OleStdOpenChildStorage(IStorage* storage, LPCSTR name, DWORD mode) {
    IStorage* child = nullptr;
    if (!storage ||
        FAILED(storage->OpenStorage(name, nullptr, mode | STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE,
                                    nullptr, 0, &child)))
        return nullptr;
    return child;
}

// Without STGM_CREATE an element that already has this name makes the call fail instead of being
// replaced.
IStorage* OleStdCreateChildStorage(IStorage* storage, LPCSTR name) {
    IStorage* child = nullptr;
    if (!storage ||
        FAILED(storage->CreateStorage(name, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                      0, 0, &child)))
        return nullptr;
    return child;
}

HRESULT OleStdDestroyAllElements(IStorage* storage) {
    if (!storage)
        return E_INVALIDARG;
    IEnumSTATSTG* elements = nullptr;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, &elements);
    if (FAILED(hr))
        return hr;
    STATSTG stat;
    ULONG got = 0;
    while (elements->Next(1, &stat, &got) == S_OK && got == 1) {
        storage->DestroyElement(stat.pwcsName);
        // The enumerator allocates each name for the caller to free.
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
    return S_OK;
}

// The returned handle is the same one that medium holds, so releasing the medium ends it too.
HGLOBAL OleStdGetData(IDataObject* data, CLIPFORMAT format, DVTARGETDEVICE* device, DWORD aspect,
                      STGMEDIUM* medium) {
    if (!data || !medium)
        return nullptr;
    FORMATETC f{format, device, aspect, -1, TymedFor(format)};
    if (FAILED(data->GetData(&f, medium)))
        return nullptr;
    HGLOBAL h = medium->hGlobal;
    if (medium->tymed == TYMED_HGLOBAL) {
        if (!h || !GlobalLock(h)) {
            ReleaseStgMedium(medium);
            return nullptr;
        }
        GlobalUnlock(h);
    }
    // A release object means that the source still owns the memory. The caller gets a copy of its
    // own, and tymed is kept aside because ReleaseStgMedium resets it. If copying fails, null is
    // returned.
    if (medium->pUnkForRelease) {
        HANDLE copy = OleDuplicateData(h, format, GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE);
        DWORD tymed = medium->tymed;
        ReleaseStgMedium(medium);
        medium->tymed = tymed;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        h = copy;
    }
    return h;
}

HGLOBAL OleStdGetObjectDescriptorData(CLSID clsid, DWORD aspect, SIZE extent, POINT position,
                                      DWORD status, LPCSTR fullUserTypeName, LPCSTR sourceOfCopy) {
    size_t typeLength = fullUserTypeName ? std::strlen(fullUserTypeName) + 1 : 0;
    LPCSTR source = sourceOfCopy ? sourceOfCopy : fullUserTypeName;
    size_t sourceLength = sourceOfCopy ? std::strlen(sourceOfCopy) + 1 : typeLength;
    // 52 bytes of fixed fields, then the strings. For the type Sheet and the source Book that is
    // 52+6+5 = 63, with the type at 52 and the source at 58. Without a source the type is stored a
    // second time in its place.
    size_t size = 52 + typeLength + sourceLength;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    auto* p = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h)
            GlobalFree(h);
        return nullptr;
    }
    std::memset(p, 0, 52);
    PutDword(p, DWORD(size));
    std::memcpy(p + 4, &clsid, 16);
    PutDword(p + 20, aspect);
    PutDword(p + 24, DWORD(extent.cx));
    PutDword(p + 28, DWORD(extent.cy));
    PutDword(p + 32, DWORD(position.x));
    PutDword(p + 36, DWORD(position.y));
    PutDword(p + 40, status);
    if (fullUserTypeName) {
        std::memcpy(p + 52, fullUserTypeName, typeLength);
        PutDword(p + 44, 52);
    }
    if (source && sourceLength) {
        std::memcpy(p + 52 + typeLength, source, sourceLength);
        PutDword(p + 48, DWORD(52 + typeLength));
    }
    GlobalUnlock(h);
    return h;
}

// The formats are tried in the order object descriptor, owner link, file name, and format tells
// which was found. The first hands back the data as it came; the other two build a new descriptor,
// so the result is then a different block from the one in medium.
HGLOBAL OleStdFillObjectDescriptorFromData(IDataObject* data, STGMEDIUM* medium,
                                           CLIPFORMAT* format) {
    if (EnsureResLib() != 1 || !data || !medium || !format)
        return nullptr;
    const ModuleState& s = state();
    if (HGLOBAL h = OleStdGetData(data, CLIPFORMAT(s.cfObjectDescriptor), nullptr, DVASPECT_CONTENT,
                                  medium)) {
        *format = CLIPFORMAT(s.cfObjectDescriptor);
        return h;
    }
    if (HGLOBAL h =
            OleStdGetData(data, CLIPFORMAT(s.cfOwnerLink), nullptr, DVASPECT_CONTENT, medium)) {
        *format = CLIPFORMAT(s.cfOwnerLink);
        // Three strings: class, document, item.
        SIZE_T size = GlobalSize(h);
        auto* p = static_cast<const char*>(GlobalLock(h));
        if (!p)
            return nullptr;
        std::string parts[3];
        size_t at = 0;
        // For Sheet, a.xls and R1 the starts are 0, 6 and 12. A string missing at the end comes
        // out empty; at may then lie past size, and the min keeps the pointer from leaving the
        // block.
        for (std::string& part : parts) {
            size_t n = at < size ? strnlen(p + at, size - at) : 0;
            part.assign(p + std::min(at, size_t(size)), n);
            at += n + 1;
        }
        GlobalUnlock(h);
        // The type name comes from the class's own registration.
        char type[256] = {};
        LONG length = sizeof type;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, parts[0].c_str(), 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return nullptr;
        DWORD bytes = DWORD(length);
        LONG status =
            RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(type), &bytes);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return nullptr;
        std::string source = std::string(type) + " " + parts[1] + " " + parts[2];
        CLSID cls = CLSID_NULL;
        CLSIDFromProgID(parts[0].c_str(), &cls);
        return OleStdGetObjectDescriptorData(cls, DVASPECT_CONTENT, SIZE{0, 0}, POINT{0, 0}, 0,
                                             type, source.c_str());
    }
    if (HGLOBAL h =
            OleStdGetData(data, CLIPFORMAT(s.cfFileName), nullptr, DVASPECT_CONTENT, medium)) {
        *format = CLIPFORMAT(s.cfFileName);
        SIZE_T size = GlobalSize(h);
        auto* p = static_cast<const char*>(GlobalLock(h));
        if (!p)
            return nullptr;
        std::string file(p, strnlen(p, size));
        GlobalUnlock(h);
        CLSID cls = CLSID_NULL;
        CLSIDFromProgID("Package", &cls);
        // A class's user type is never found here: the empty string.
        return OleStdGetObjectDescriptorData(cls, DVASPECT_CONTENT, SIZE{0, 0}, POINT{0, 0}, 0, "",
                                             file.c_str());
    }
    return nullptr;
}

// 0 means the same, -1 that b offers all that a asks for and more, 1 that it does not. With equal
// formats and aspects, tymed 1 against 5 gives -1, since 1 is among the bits of 5; 5 against 1
// gives 1. The lindex field plays no part.
int OleStdCompareFormatEtc(FORMATETC* a, FORMATETC* b) {
    if (a->cfFormat != b->cfFormat || !OleStdCompareTargetDevice(a->ptd, b->ptd))
        return 1;
    if (a->dwAspect & ~b->dwAspect)
        return 1;
    if (a->tymed != b->tymed && (a->tymed & ~b->tymed))
        return 1;
    return (a->dwAspect == b->dwAspect && a->tymed == b->tymed) ? 0 : -1;
}

BOOL OleStdCompareTargetDevice(DVTARGETDEVICE* a, DVTARGETDEVICE* b) {
    if (a == b)
        return TRUE;
    if (!a || !b || a->tdSize != b->tdSize)
        return FALSE;
    return std::memcmp(a, b, a->tdSize) == 0;
}

DVTARGETDEVICE* OleStdCopyTargetDevice(DVTARGETDEVICE* device) {
    if (!device)
        return nullptr;
    auto* copy = static_cast<DVTARGETDEVICE*>(OleStdMalloc(device->tdSize));
    if (copy)
        std::memcpy(copy, device, device->tdSize);
    return copy;
}

BOOL OleStdDeleteTargetDevice(DVTARGETDEVICE* device) {
    OleStdFree(device);
    return TRUE;
}

DVTARGETDEVICE* OleStdCreateTargetDevice(const void* printDialog) {
    if (!printDialog)
        return nullptr;
    // The print dialog record: size, owner, device mode, device names.
    struct PrintRecordStart {
        // The record is read through a cast, so the order and types of these fields must match its
        // start.
        DWORD size;
        HWND owner;
        HGLOBAL devMode;
        HGLOBAL devNames;
    };
    const auto* pd = static_cast<const PrintRecordStart*>(printDialog);
    auto* names = pd->devNames ? static_cast<BYTE*>(GlobalLock(pd->devNames)) : nullptr;
    auto* mode = pd->devMode ? static_cast<BYTE*>(GlobalLock(pd->devMode)) : nullptr;
    DVTARGETDEVICE* device = nullptr;
    SIZE_T namesSize = names ? GlobalSize(pd->devNames) : 0;
    SIZE_T modeSize = mode ? GlobalSize(pd->devMode) : 0;
    // Eight bytes hold the four words of the names block; forty reach just past the two size words
    // read at 36 and 38.
    if (names && mode && namesSize >= 8 && modeSize >= 40) {
        // Capped at the last byte, since d+1 bytes are copied below.
        size_t d = std::min<size_t>(NamesEnd(names, namesSize), namesSize - 1);
        WORD dmSize, dmExtra;
        std::memcpy(&dmSize, mode + 36, 2);
        std::memcpy(&dmExtra, mode + 38, 2);
        size_t modeBytes = std::min<size_t>(size_t(dmSize) + dmExtra, modeSize);
        // Four bytes of size, d+1 bytes of names, then the mode: with d = 34 and a mode of 156
        // bytes the mode starts at 39 and the total is 195.
        size_t total = d + 5 + modeBytes;
        device = static_cast<DVTARGETDEVICE*>(OleStdMalloc(ULONG(total)));
        if (device) {
            auto* out = reinterpret_cast<BYTE*>(device);
            PutDword(out, DWORD(total));
            std::memcpy(out + 4, names, d + 1);
            for (int i = 0; i < 3; ++i) {
                WORD offset;
                std::memcpy(&offset, out + 4 + 2 * i, 2);
                // The names now sit four bytes further in, behind the size, so each offset grows
                // by 4.
                offset = WORD(offset + 4);
                std::memcpy(out + 4 + 2 * i, &offset, 2);
            }
            // The fourth word, at 4+6 = 10, has another use in the names block; here it becomes
            // the offset of the mode.
            WORD modeOffset = WORD(d + 5);
            std::memcpy(out + 10, &modeOffset, 2);
            std::memcpy(out + d + 5, mode, modeBytes);
        }
    }
    if (names)
        GlobalUnlock(pd->devNames);
    if (mode)
        GlobalUnlock(pd->devMode);
    return device;
}

HDC OleStdCreateDC(DVTARGETDEVICE* device) {
    if (!device)
        return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    return CreateDCA(
        NameAt(device, device->tdDriverNameOffset), NameAt(device, device->tdDeviceNameOffset),
        NameAt(device, device->tdPortNameOffset), NameAt(device, device->tdExtDevmodeOffset));
}

HDC OleStdCreateIC(DVTARGETDEVICE* device) {
    if (!device)
        return CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    return CreateICA(
        NameAt(device, device->tdDriverNameOffset), NameAt(device, device->tdDeviceNameOffset),
        NameAt(device, device->tdPortNameOffset), NameAt(device, device->tdExtDevmodeOffset));
}

BOOL OleStdCopyFormatEtc(FORMATETC* destination, FORMATETC* source) {
    if (!destination || !source)
        return FALSE;
    *destination = *source;
    // The plain copy shares the source's device; giving the destination its own lets each be
    // deleted separately.
    destination->ptd = OleStdCopyTargetDevice(source->ptd);
    return TRUE;
}

// Only 0 counts; an array entry that merely covers the format, which compares as -1, is no
// duplicate.
BOOL OleStdIsDuplicateFormat(FORMATETC* format, FORMATETC* array, int count) {
    for (int i = 0; i < count; ++i)
        if (OleStdCompareFormatEtc(format, &array[i]) == 0)
            return TRUE;
    return FALSE;
}

void OleStdMarkPasteEntryList(IDataObject* data, PasteEntry* entries, int count) {
    // Cleared first, so that an early return leaves no stale marks.
    for (int i = 0; i < count; ++i)
        entries[i].available = FALSE;
    if (EnsureResLib() != 1 || !data)
        return;
    const ModuleState& s = state();
    for (int i = 0; i < count; ++i) {
        // Format 0 needs nothing from the source. For the embedding and linking formats OLE itself
        // is asked, and an entry it turns down can still be found in the list below.
        UINT f = entries[i].fmtetc.cfFormat;
        if (f == 0)
            entries[i].available = TRUE;
        else if (f == s.cfEmbeddedObject || f == s.cfEmbedSource || f == s.cfFileName)
            entries[i].available = OleQueryCreateFromData(data) == S_OK;
        else if (f == s.cfLinkSource)
            entries[i].available = OleQueryLinkFromData(data) == S_OK;
    }
    IEnumFORMATETC* formats = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || !formats)
        return;
    constexpr ULONG kBatch = 20;
    FORMATETC batch[kBatch];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = formats->Next(kBatch, batch, &got);
        // A last, partly filled batch comes with S_FALSE and is still used: 45 formats arrive as
        // 20, 20 and 5, and only then does the loop end. A count above kBatch is refused because
        // it would read past the array.
        if (FAILED(hr) || got == 0 || got > kBatch)
            break;
        for (int i = 0; i < count; ++i) {
            if (entries[i].available)
                continue;
            // An entry matches when it equals an offered format or asks for less than it, hence 0
            // or -1.
            for (ULONG k = 0; k < got; ++k)
                if (OleStdCompareFormatEtc(&entries[i].fmtetc, &batch[k]) <= 0) {
                    entries[i].available = TRUE;
                    break;
                }
        }
        // The enumerator's devices belong to the receiver; they are freed only after the
        // comparisons that read them.
        for (ULONG k = 0; k < got; ++k)
            OleStdDeleteTargetDevice(batch[k].ptd);
        if (hr != S_OK)
            break;
    }
    formats->Release();
}

int OleStdGetPriorityClipboardFormat(IDataObject* data, PasteEntry* entries, int count) {
    OleStdMarkPasteEntryList(data, entries, count);
    // The order of the entries is the priority. Flags of 0 count as plain paste, and an entry
    // without the paste flag among its other flags is passed over.
    for (int i = 0; i < count; ++i)
        if (entries[i].available &&
            (entries[i].flags == 0 || (entries[i].flags & OLEUIPASTE_PASTE)))
            return i;
    return -1;
}

ULONG OleStdGetItemToken(LPCSTR source, LPSTR destination, int maximum) {
    if (!source)
        return 0;
    auto delimiter = [](char c) { return c == '!' || c == '/' || c == ':' || c == '\\'; };
    size_t limit = maximum < 0 ? SIZE_MAX : size_t(maximum);
    size_t i = 0;
    // Leading delimiters are skipped but counted, so the caller can add the result to source for
    // the next token: with room enough, !Sheet1!R1 gives Sheet1 and 7, and the rest starts at the
    // second mark.
    while (i < limit && source[i] && delimiter(source[i]))
        ++i;
    std::string token;
    while (i < limit && source[i] && !delimiter(source[i])) {
        // A double-byte character counts two and is never split.
        if (IsDBCSLeadByte(BYTE(source[i]))) {
            if (i + 1 >= limit || !source[i + 1])
                break;
            token += source[i];
            token += source[i + 1];
            i += 2;
            continue;
        }
        token += source[i++];
    }
    // maximum limits both the characters scanned and the buffer: Sheet1 with 4 scans four, returns
    // 4 and stores She. With a negative maximum the whole token is scanned and nothing is stored.
    if (maximum >= 1 && destination) {
        size_t n = std::min(token.size(), size_t(maximum - 1));
        token.copy(destination, n);
        destination[n] = 0;
    }
    return ULONG(i);
}

} // extern "C"
