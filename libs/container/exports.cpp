// The exported functions: root storages over container files.
#include "libs/container/container_internal.h"

#include <cstring>

namespace {

// STGM_CREATE, STGM_SHARE_EXCLUSIVE and STGM_READWRITE together (0x1000 + 0x10 + 0x2), for both
// the temporary root and the stream that wrapFile fills.
constexpr DWORD kCopyMode = 0x1012;

// Holds the calling thread's session for the length of one export.
class SessionUse {
public:
    // The call stands in the body because m_hr is declared after m_session: from an initialiser of
    // m_session, the S_OK default would run later and overwrite the failure written through &m_hr.
    SessionUse() { m_session = BenAttachSession(0, 0, &m_hr); }
    ~SessionUse() { BenReleaseSession(m_session); }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;
    CBenThreadSession* get() const { return m_session; }
    HRESULT error() const { return m_hr; }

private:
    CBenThreadSession* m_session = nullptr;
    HRESULT m_hr = S_OK;
};

// Gives the path up to its last separator, of either kind, and an empty string when there is none.
// A separator at the very start is kept: "\a.bin" gives "\", while "x\y\a.bin" gives "x\y".
std::string directoryPart(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
}

// Checks a name by trying it. The directory part, if there is one, must exist, and a name with no
// file behind it is created for a moment and deleted again. A file that already exists is not
// opened.
HRESULT nameCheck(const char* name) {
    if (!name)
        return STG_E_INVALIDNAME;
    if (!*name)
        return STG_E_PATHNOTFOUND;
    std::string dir = directoryPart(name);
    if (!dir.empty()) {
        DWORD a = GetFileAttributesA(dir.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
            return STG_E_PATHNOTFOUND;
    }
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return STG_E_INVALIDNAME;
        CloseHandle(h);
        DeleteFileA(name);
    }
    return S_OK;
}

HRESULT fullPath(const char* name, std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetFullPathNameA(name, sizeof buf, buf, nullptr);
    // n is 0 on failure and the needed size, terminator included, when buf is too small. The
    // longest path that passes has 259 characters.
    if (n == 0 || n >= sizeof buf)
        return STG_E_INSUFFICIENTMEMORY;
    out = buf;
    return S_OK;
}

HRESULT exists(const std::string& path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return BenMapFindError(GetLastError());
    FindClose(h);
    return S_OK;
}

// An empty dir means the system's temporary directory. wrapFile passes the directory of the file
// it converts instead, which lets its last step be a rename within one volume.
HRESULT tempName(const std::string& dir, std::string& out) {
    char base[MAX_PATH];
    std::string d = dir;
    if (d.empty()) {
        DWORD n = GetTempPathA(sizeof base, base);
        if (n == 0 || n >= sizeof base)
            return STG_E_INSUFFICIENTMEMORY;
        d = base;
    }
    char name[MAX_PATH];
    if (!GetTempFileNameA(d.c_str(), "~DFT", 0, name))
        return BenMapWin32(GetLastError());
    // With 0 as its number, GetTempFileNameA creates the file to reserve the name. Only the name
    // is wanted, since the container is created under it later.
    DeleteFileA(name);
    out = name;
    return S_OK;
}

// A direct mode must fit what the reserved bits ask for; a transacted one skips those two tests.
// With BEN_SHARED_WRITER, 0x22 passes (read-write, deny write) and 0x12 fails on its share bits.
// BenCheckMode is consulted only when reserved is 0.
HRESULT modeRules(DWORD mode, DWORD reserved) {
    if (!(mode & STGM_TRANSACTED)) {
        if ((reserved & BEN_SHARED_WRITER) &&
            ((mode & 3) != STGM_READWRITE || (mode & 0x70) != STGM_SHARE_DENY_WRITE))
            return STG_E_INVALIDFLAG;
        if ((reserved & BEN_DENY_NONE_OPENER) && (mode & 0x70) != STGM_SHARE_DENY_NONE)
            return STG_E_INVALIDFLAG;
    }
    if (reserved == 0 && BenCheckMode(mode) != S_OK)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT openRoot(CBenThreadSession* session, const std::string& path, DWORD mode, bool create,
                 IStorage** out) {
    // The root itself is opened in direct mode; the transacted layer is put on top afterwards,
    // decided by the untouched mode.
    DWORD direct = mode & ~DWORD(STGM_TRANSACTED);
    CBenStorageNode* node = nullptr;
    HRESULT hr = BenOpenRoot(session, path.c_str(), direct, create, &node);
    if (FAILED(hr))
        return hr;
    *out = BenNewStorage(node);
    if (mode & STGM_TRANSACTED) {
        IStorage* base = *out;
        return BenNewTransacted(base, mode, out);
    }
    return S_OK;
}

// A plain file becomes the stream "CONTENTS" of a new container of its name.
HRESULT wrapFile(CBenThreadSession* session, const std::string& path) {
    // The container is built in a temporary file beside the original, and the original is deleted
    // only after the whole copy has succeeded. The steps test hr, so a failure falls through to
    // the releases below.
    std::string temp;
    if (HRESULT hr = tempName(directoryPart(path), temp); FAILED(hr))
        return hr;
    IStorage* root = nullptr;
    IStream* contents = nullptr;
    HRESULT hr = openRoot(session, temp, kCopyMode, true, &root);
    if (SUCCEEDED(hr))
        hr = root->CreateStream("CONTENTS", kCopyMode, 0, 0, &contents);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (SUCCEEDED(hr)) {
        file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            hr = BenMapWin32(GetLastError());
    }
    if (SUCCEEDED(hr)) {
        std::vector<uint8_t> buf(16384);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buf.data(), DWORD(buf.size()), &got, nullptr)) {
                hr = BenMapWin32(GetLastError());
                break;
            }
            if (got && FAILED(hr = contents->Write(buf.data(), got, nullptr)))
                break;
            // A short read marks the end of the file. 40000 bytes arrive as 16384, 16384 and 7232;
            // exactly 32768 bytes need a third read, which gets 0 and writes nothing.
            if (got < buf.size())
                break;
        }
    }
    // Everything is let go before the swap: the stream before its root, and the source handle
    // because it was opened without FILE_SHARE_DELETE, so DeleteFileA would fail while it is open.
    if (contents)
        contents->Release();
    if (root)
        root->Release();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (SUCCEEDED(hr)) {
        if (!DeleteFileA(path.c_str()) || !MoveFileA(temp.c_str(), path.c_str()))
            hr = BenMapWin32(GetLastError());
    }
    if (FAILED(hr))
        DeleteFileA(temp.c_str());
    return hr;
}

// Empties the named elements but keeps them in place: a stream is cut to length 0, a storage loses
// its children. The list ends at a null pointer, and a name that opens as neither is passed over.
void emptyExcluded(IStorage* root, SNB exclude) {
    for (char** x = exclude; *x; ++x) {
        IStream* s = nullptr;
        IStorage* sub = nullptr;
        if (SUCCEEDED(root->OpenStream(*x, nullptr, 0x12, 0, &s))) {
            s->SetSize(pgtMakeUlarge(0));
            s->Release();
        } else if (SUCCEEDED(root->OpenStorage(*x, nullptr, 0x12, nullptr, 0, &sub))) {
            IEnumSTATSTG* e = nullptr;
            // Names are gathered first and destroyed after the enumerator is released, so the
            // storage does not change under a running enumeration. The names come from the COM
            // task allocator and are freed once copied.
            std::vector<std::string> names;
            if (SUCCEEDED(sub->EnumElements(0, nullptr, 0, &e))) {
                STATSTG st;
                while (e->Next(1, &st, nullptr) == S_OK) {
                    names.push_back(st.pwcsName ? st.pwcsName : "");
                    CoTaskMemFree(st.pwcsName);
                }
                e->Release();
            }
            for (const std::string& n : names)
                sub->DestroyElement(n.c_str());
            sub->Release();
        }
    }
}

} // namespace

extern "C" {

HRESULT StgCreateBento(const char* name, DWORD mode, DWORD reserved, IStorage** out) {
    BenLock lock;
    SessionUse session;
    if (!session.get())
        return session.error();
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    // Access bits of 0 mean STGM_READ, which is refused because a new container has to be written.
    if (modeRules(mode, reserved) != S_OK || !(mode & 3) || (mode & STGM_PRIORITY))
        return STG_E_INVALIDFLAG;
    std::string path;
    if (name && *name) {
        if (HRESULT hr = nameCheck(name); FAILED(hr))
            return hr;
        if (HRESULT hr = fullPath(name, path); FAILED(hr))
            return hr;
        if (SUCCEEDED(exists(path))) {
            if (mode & STGM_CONVERT) {
                if (HRESULT hr = wrapFile(session.get(), path); FAILED(hr))
                    return hr;
                // The file is a container by now, so it is opened with the two flags StgOpenBento
                // refuses taken off. That function takes BenLock and a session again, so both must
                // allow nesting on one thread.
                return StgOpenBento(path.c_str(), nullptr,
                                    mode & ~DWORD(STGM_CREATE | STGM_CONVERT), nullptr, reserved,
                                    out);
            }
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
        }
        // Reached when the file is absent or may be replaced, so STGM_CREATE is set for both.
        mode |= STGM_CREATE;
    } else {
        if (HRESULT hr = tempName(std::string(), path); FAILED(hr))
            return hr;
        mode |= STGM_CREATE;
    }
    return openRoot(session.get(), path, mode & ~DWORD(STGM_CONVERT), true, out);
}

HRESULT StgOpenBento(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                     IStorage** out) {
    BenLock lock;
    SessionUse session;
    if (!session.get())
        return session.error();
    if (!name)
        return STG_E_INVALIDNAME;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::string path;
    // A priority storage that is a root supplies its own path. name is then neither checked nor
    // resolved, though the test above still refuses null.
    if (CBenStorageNode* p = BenStorageNodeOf(priority); p && (p->flags & kNodeRoot))
        path = p->name;
    if (path.empty()) {
        if (HRESULT hr = nameCheck(name); FAILED(hr))
            return hr;
        if (HRESULT hr = fullPath(name, path); FAILED(hr))
            return hr;
    }
    if (FAILED(exists(path)))
        return STG_E_FILENOTFOUND;
    if (modeRules(mode, reserved) != S_OK || (mode & (STGM_CREATE | STGM_CONVERT)))
        return STG_E_INVALIDFLAG;
    // The excluded elements are emptied through a separate direct, exclusive read-write open
    // (0x12), whatever mode the caller asked for. It has to be released before the caller's own
    // open, which an exclusive one would block.
    if (exclude) {
        IStorage* first = nullptr;
        if (HRESULT hr = openRoot(session.get(), path, 0x12, false, &first); FAILED(hr))
            return hr;
        emptyExcluded(first, exclude);
        first->Release();
    }
    return openRoot(session.get(), path, mode, false, out);
}

// Tells by a trial open, read-only and denying others nothing. Only S_OK means yes: S_FALSE is a
// success code too, so callers must compare with S_OK and not use SUCCEEDED. A missing file or bad
// name gives a failure instead.
HRESULT StgIsStorageBento(const char* name) {
    BenLock lock;
    SessionUse session;
    if (!session.get())
        return session.error();
    if (!name)
        return STG_E_INVALIDNAME;
    if (HRESULT hr = nameCheck(name); FAILED(hr))
        return hr;
    std::string path;
    if (HRESULT hr = fullPath(name, path); FAILED(hr))
        return hr;
    if (HRESULT hr = exists(path); FAILED(hr))
        return hr;
    IStorage* root = nullptr;
    HRESULT hr = openRoot(session.get(), path, STGM_SHARE_DENY_NONE, false, &root);
    if (SUCCEEDED(hr)) {
        root->Release();
        return S_OK;
    }
    return hr == STG_E_INVALIDNAME ? STG_E_INVALIDNAME : S_FALSE;
}

HRESULT GetClassBento(const char* name, CLSID* out) {
    BenLock lock;
    if (!out || !name)
        return STG_E_INVALIDPOINTER;
    *out = CLSID_NULL;
    if (HRESULT hr = nameCheck(name); FAILED(hr))
        return hr;
    HRESULT is = StgIsStorageBento(name);
    if (is != S_OK)
        return FAILED(is) ? is : E_FAIL; // other kinds of file have no class here
    IStorage* root = nullptr;
    if (HRESULT hr = StgOpenBento(name, nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, &root);
        FAILED(hr))
        return hr;
    // STATFLAG_NONAME leaves out the name, so there is no string to free afterwards.
    STATSTG st;
    if (SUCCEEDED(root->Stat(&st, STATFLAG_NONAME)))
        *out = st.clsid;
    root->Release();
    return S_OK;
}

HRESULT StgSetTimesBento(const char* name, const FILETIME* creation, const FILETIME* access,
                         const FILETIME* modification) {
    BenLock lock;
    HRESULT is = StgIsStorageBento(name);
    if (is != S_OK)
        return is;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return BenMapWin32(GetLastError());
    // The error is read before CloseHandle, which may change it. A null time pointer leaves that
    // time as it was.
    HRESULT hr =
        SetFileTime(h, creation, access, modification) ? S_OK : BenMapWin32(GetLastError());
    CloseHandle(h);
    return hr;
}

// Creates a root inside the container or object whose engine handle the caller passes, reached
// through the caller's file record. The unnamed parameter is not looked at, and conversion and
// delete-on-release are refused.
HRESULT StgCreateBentoEx(const char* name, DWORD mode, DWORD, IStorage** out, uint32_t container,
                         uint32_t object, void* fileRecord) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if ((!container && !object) || !fileRecord)
        return STG_E_INVALIDPARAMETER;
    if (BenCheckMode(mode) != S_OK || !(mode & 3) || (mode & STGM_PRIORITY))
        return STG_E_INVALIDFLAG;
    if (mode & (STGM_DELETEONRELEASE | STGM_CONVERT))
        return STG_E_UNIMPLEMENTEDFUNCTION;
    HRESULT hr = S_OK;
    // SessionUse attaches with 0 and 0, so it does not fit here. From this point there must be no
    // early return: the steps hang on hr and all lead to the one BenReleaseSession at the end.
    CBenThreadSession* session = BenAttachSession(container, object, &hr);
    if (!session)
        return hr;
    std::string path = name && *name ? name : std::string();
    if (path.empty())
        hr = tempName(std::string(), path);
    CBenStorageNode* node = nullptr;
    if (SUCCEEDED(hr))
        hr = BenOpenRootIn(session, container, object, static_cast<CBenFileRecord*>(fileRecord),
                           path.c_str(), mode & ~DWORD(STGM_TRANSACTED | STGM_CREATE), true, &node);
    if (SUCCEEDED(hr)) {
        *out = BenNewStorage(node);
        if (mode & STGM_TRANSACTED) {
            IStorage* base = *out;
            hr = BenNewTransacted(base, mode, out);
        }
    }
    BenReleaseSession(session);
    return hr;
}

HRESULT StgOpenBentoEx(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                       IStorage** out, uint32_t container, uint32_t object, void* fileRecord) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (BenCheckMode(mode) != S_OK || (mode & (STGM_CREATE | STGM_CONVERT)))
        return STG_E_INVALIDFLAG;
    if ((!container && !object) || !fileRecord)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr = S_OK;
    CBenThreadSession* session = BenAttachSession(container, object, &hr);
    if (!session)
        return hr;
    std::string path = name ? name : "";
    if (CBenStorageNode* p = BenStorageNodeOf(priority); p && (p->flags & kNodeRoot))
        path = p->name;
    // Shared by the exclusion pass and the real open, and direct in both. The transacted layer is
    // added further down, to the caller's storage only.
    auto open = [&](DWORD m, IStorage** o) {
        CBenStorageNode* node = nullptr;
        HRESULT r =
            BenOpenRootIn(session, container, object, static_cast<CBenFileRecord*>(fileRecord),
                          path.c_str(), m & ~DWORD(STGM_TRANSACTED), false, &node);
        if (SUCCEEDED(r))
            *o = BenNewStorage(node);
        return r;
    };
    if (exclude) {
        IStorage* first = nullptr;
        // A failed exclusion open leaves its code in hr, which skips the caller's open and is
        // returned.
        if (SUCCEEDED(hr = open(0x12, &first))) {
            emptyExcluded(first, exclude);
            first->Release();
        }
    }
    if (SUCCEEDED(hr))
        hr = open(mode, out);
    if (SUCCEEDED(hr) && (mode & STGM_TRANSACTED)) {
        IStorage* base = *out;
        hr = BenNewTransacted(base, mode, out);
    }
    BenReleaseSession(session);
    return hr;
}

HRESULT StgIsStorageBentoEx(const char* name, uint32_t container, uint32_t object,
                            void* fileRecord) {
    BenLock lock;
    if ((!container && !object) || !fileRecord)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr = S_OK;
    CBenThreadSession* session = BenAttachSession(container, object, &hr);
    if (!session)
        return hr;
    CBenStorageNode* node = nullptr;
    hr = BenOpenRootIn(session, container, object, static_cast<CBenFileRecord*>(fileRecord),
                       name ? name : "", STGM_SHARE_DENY_NONE, false, &node);
    if (SUCCEEDED(hr))
        BenNewStorage(node)->Release();
    BenReleaseSession(session);
    if (SUCCEEDED(hr))
        return S_OK;
    return hr == STG_E_INVALIDNAME ? hr : S_FALSE;
}

HRESULT GetClassBentoEx(const char* name, uint32_t container, uint32_t object, void* fileRecord,
                        CLSID* out) {
    BenLock lock;
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = CLSID_NULL;
    if (HRESULT is = StgIsStorageBentoEx(name, container, object, fileRecord); is != S_OK)
        return FAILED(is) ? is : E_FAIL;
    IStorage* root = nullptr;
    HRESULT hr = StgOpenBentoEx(name, nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, &root, container,
                                object, fileRecord);
    if (FAILED(hr))
        return hr;
    STATSTG st;
    if (SUCCEEDED(root->Stat(&st, STATFLAG_NONAME)))
        *out = st.clsid;
    root->Release();
    return S_OK;
}

// Searches the container for the object whose stored name equals the last part of name. Objects
// passed over are released; the one found is not, and its handle is the result.
HRESULT StgGetRootStorage(const char* name, uint32_t container, uint32_t* object) {
    BenLock lock;
    if (!object || !name)
        return STG_E_INVALIDPOINTER;
    *object = 0;
    if (!container)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr = S_OK;
    CBenThreadSession* session = BenAttachSession(container, 0, &hr);
    if (!session)
        return hr;
    const char* want = name;
    // "C:\docs\a.bin" and "C:a.bin" both leave "a.bin".
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            want = c + 1;
    int st = CM_STATUS_OK;
    CMHandle prop = bentoeng::RegisterProperty(&st, container, "OleRootStorage");
    CMHandle type = bentoeng::RegisterType(&st, container, "Ole2DirectoryStruct");
    // The answer if no object matches. When a registration failed, st already holds the reason,
    // the loop does not start, and the mapped status is returned.
    hr = st == CM_STATUS_OK ? STG_E_FILENOTFOUND : BenMapStatus(st, BEN_E_CORRUPT);
    CMHandle previous = 0;
    // Bounded by the objects of the container: each step moves past one.
    while (st == CM_STATUS_OK) {
        CMHandle candidate = bentoeng::GetNextObjectWithProperty(&st, container, previous, prop);
        // Releases report into r so they cannot overwrite st, which drives the loop. previous is
        // released only after the lookup that needs it as its starting point.
        int r = CM_STATUS_OK;
        if (previous)
            bentoeng::ReleaseObject(&r, previous);
        previous = 0;
        if (st != CM_STATUS_OK || candidate == 0 || candidate == CMHandle(-1))
            break;
        CMHandle value = bentoeng::UseValue(&st, candidate, prop, type);
        uint8_t raw[68] = {};
        uint32_t got = value ? bentoeng::ReadValueData(&st, value, raw, 0, sizeof raw) : 0;
        if (value)
            bentoeng::ReleaseValue(&r, value);
        if (st != CM_STATUS_OK || got < sizeof raw) {
            bentoeng::ReleaseObject(&r, candidate);
            hr = STG_E_READFAULT;
            break;
        }
        WCHAR wide[35] = {};
        // Joins 34 little-endian byte pairs: 41 00 becomes 0x0041, an A. The 35th element stays 0,
        // so the text is terminated even when all 34 are used.
        for (int i = 0; i < 34; ++i)
            wide[i] = WCHAR(raw[2 * i] | (raw[2 * i + 1] << 8));
        char text[kNameBytes * 3] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr);
        if (std::strcmp(text, want) == 0) {
            *object = candidate;
            hr = S_OK;
            break;
        }
        previous = candidate;
    }
    BenReleaseSession(session);
    return hr;
}

} // extern "C"
