// The OleStd helpers over monikers and the running object table.
#include "libs/oledlg/dialog_common.h"

#include <cstring>

using namespace oledlg;

namespace {

// Hands back a reference that the caller must release, or null when the table cannot be had, so
// each user checks before calling through it.
IRunningObjectTable* Table() {
    IRunningObjectTable* rot = nullptr;
    return SUCCEEDED(GetRunningObjectTable(0, &rot)) ? rot : nullptr;
}

} // namespace

extern "C" {

HRESULT OleStdMkParseDisplayName(const CLSID* clsid, IBindCtx* bc, LPSTR name, ULONG* eaten,
                                 IMoniker** out) {
    // A leading '@' marks a name that is already qualified, so it is not prefixed twice. For an
    // OLE 1 class with the program id Sheet, "q1.rdx" is first tried as "@Sheet!q1.rdx"; if that
    // does not parse, the plain name is tried below.
    if (clsid && name && name[0] != '@' && CoIsOle1Class(*clsid)) {
        LPSTR progId = nullptr;
        if (SUCCEEDED(ProgIDFromCLSID(*clsid, &progId)) && progId) {
            std::string qualified = std::string("@") + progId + "!" + name;
            CoTaskMemFree(progId);
            if (SUCCEEDED(MkParseDisplayName(bc, qualified.c_str(), eaten, out)))
                return S_OK;
        }
    }
    return MkParseDisplayName(bc, name, eaten, out);
}

// The result carries its own reference on both paths, so callers release it whether or not the
// moniker was a composite.
IMoniker* OleStdGetFirstMoniker(IMoniker* moniker) {
    if (!moniker)
        return nullptr;
    DWORD kind = 0;
    moniker->IsSystemMoniker(&kind);
    // Anything but a generic composite counts as its own first part.
    if (kind != MKSYS_GENERICCOMPOSITE) {
        moniker->AddRef();
        return moniker;
    }
    IEnumMoniker* parts = nullptr;
    if (FAILED(moniker->Enum(TRUE, &parts)) || !parts)
        return nullptr;
    IMoniker* first = nullptr;
    ULONG got = 0;
    if (parts->Next(1, &first, &got) != S_OK || got != 1)
        first = nullptr;
    parts->Release();
    return first;
}

// Counts the characters of the leading file moniker's display name: "/data/budget.rdx!Q1" gives
// 16. The result is 0 when the first part is not a file moniker or has no name.
ULONG OleStdGetLenFilePrefixOfMoniker(IMoniker* moniker) {
    IMoniker* first = OleStdGetFirstMoniker(moniker);
    if (!first)
        return 0;
    ULONG length = 0;
    DWORD kind = 0;
    first->IsSystemMoniker(&kind);
    LPSTR name = nullptr;
    if (kind == MKSYS_FILEMONIKER && SUCCEEDED(first->GetDisplayName(nullptr, nullptr, &name)) &&
        name)
        length = ULONG(std::strlen(name));
    // CoTaskMemFree accepts null, so this also covers the paths where no name was fetched.
    CoTaskMemFree(name);
    first->Release();
    return length;
}

// `name` receives at most 38 characters and the terminator.
BOOL OleStdCreateTempFileMoniker(LPCSTR prefix, UINT* number, LPSTR name, IMoniker** out) {
    if (!out)
        return FALSE;
    *out = nullptr;
    IRunningObjectTable* rot = Table();
    UINT n = number ? *number : 1;
    std::string base(prefix ? prefix : "", prefix ? strnlen(prefix, 260) : 0);
    std::string text;
    // Counts up until a name is not running. Starting at 3 with Untitled3 running, the first
    // candidate is released, Untitled4 is taken and the caller's number becomes 5, ready for the
    // next call. Without a table the first candidate is accepted.
    for (;; ++n) {
        text = base + std::to_string(n);
        IMoniker* candidate = nullptr;
        if (FAILED(CreateFileMoniker(text.c_str(), &candidate)))
            return FALSE;
        if (rot && rot->IsRunning(candidate) == S_OK) {
            candidate->Release();
            continue;
        }
        *out = candidate;
        break;
    }
    if (rot)
        rot->Release();
    if (name) {
        // Only the copy in the buffer is cut; the moniker keeps the full text. The buffer needs
        // room for 39 bytes.
        size_t len = std::min<size_t>(text.size(), 38);
        text.copy(name, len);
        name[len] = 0;
    }
    if (number)
        *number = n + 1;
    return TRUE;
}

void OleStdRegisterAsRunning(IUnknown* object, IMoniker* moniker, DWORD* registration) {
    if (!registration)
        return;
    IRunningObjectTable* rot = Table();
    if (!rot)
        return;
    DWORD previous = *registration;
    DWORD next = 0;
    // The new entry goes in before the old one is revoked, so the object does not drop out of the
    // table in between. Without a moniker or object, next stays 0 and the call only revokes.
    if (moniker && object)
        rot->Register(0, object, moniker, &next);
    *registration = next;
    if (previous)
        rot->Revoke(previous);
    rot->Release();
}

// Clearing the registration makes a second call do nothing.
void OleStdRevokeAsRunning(DWORD* registration) {
    if (!registration || !*registration)
        return;
    if (IRunningObjectTable* rot = Table()) {
        rot->Revoke(*registration);
        rot->Release();
    }
    *registration = 0;
}

void OleStdNoteObjectChangeTime(DWORD registration) {
    if (!registration)
        return;
    FILETIME now{};
    CoFileTimeNow(&now);
    if (IRunningObjectTable* rot = Table()) {
        rot->NoteChangeTime(registration, &now);
        rot->Release();
    }
}

void OleStdNoteFileChangeTime(LPCSTR file, DWORD registration) {
    if (!registration || !file)
        return;
    std::string path(file, strnlen(file, 260));
    WIN32_FIND_DATAA found;
    // The search serves only to read the last write time without opening the file, so its handle
    // is closed at once. If the file is not found, the recorded time stays as it was.
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FindClose(search);
    if (IRunningObjectTable* rot = Table()) {
        rot->NoteChangeTime(registration, &found.ftLastWriteTime);
        rot->Release();
    }
}

} // extern "C"
