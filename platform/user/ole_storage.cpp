// Storage helpers over any IStorage and IStream: a storage's class, its
// clipboard format and user type ("\1CompObj"), its convert mark ("\1Ole"),
// class ids in streams, objects saved into streams, and streams over
// global memory.
#include "platform/win32/memory.h"
#include "platform/win32/ole.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kCompObj = "\001CompObj";
constexpr const char* kOleStream = "\001Ole";
// Read access is part of the mode because SetConvertStg reads the old bytes of the stream before
// it writes them back.
constexpr DWORD kOpenWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreate = STGM_CREATE | kOpenWrite;
// Header of the "\1CompObj" stream: reserved word 1, byte order FFFE, the
// format version, a reserved -1, then the class id.
constexpr DWORD kCompObjFirst = 0xFFFE0001u, kCompObjVersion = 0x00000A03u;
// Three DWORDs and a 16-byte class id: 3 * 4 + 16 = 28. The user type string starts at this
// offset.
constexpr size_t kCompObjHeader = 28;
// More than either stream ever holds.
constexpr ULONG kMaxHelperStream = 0x10000;
// "\1Ole": version, flags, link update option, reserved, moniker size.
constexpr DWORD kOleVersion = 0x02000001u;
constexpr DWORD kOleConvert = 0x4;
constexpr size_t kOleStreamSize = 20;

// Appends the value low byte first, whatever the machine's byte order: 0xFFFE0001 becomes 01 00 FE
// FF.
void putDword(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out += char(BYTE(v >> (8 * i)));
}
// Reads the order that putDword writes. The caller must have checked that four bytes are there.
DWORD getDword(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

HRESULT writeAll(IStream* s, const void* data, ULONG size) {
    ULONG n = 0;
    HRESULT hr = s->Write(data, size, &n);
    return FAILED(hr) ? hr : n == size ? S_OK : STG_E_MEDIUMFULL;
}

// Takes the stream in one Read of up to kMaxHelperStream bytes and cuts the buffer to the count
// that came back, so callers can check their offsets against out.size().
HRESULT readWhole(IStorage* storage, const char* name, std::vector<BYTE>& out) {
    IStream* s = nullptr;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
    if (FAILED(hr) || !s)
        return FAILED(hr) ? hr : STG_E_FILENOTFOUND;
    out.assign(kMaxHelperStream, 0);
    ULONG n = 0;
    hr = s->Read(out.data(), ULONG(out.size()), &n);
    s->Release();
    if (FAILED(hr))
        return hr;
    out.resize(n);
    return S_OK;
}

// A length-prefixed string of the "\1CompObj" stream; false past the end.
bool readString(const std::vector<BYTE>& in, size_t& at, std::string* out, bool* present) {
    // The subtraction is unsigned, so at must not lie past in.size(); the checks below keep that
    // true.
    if (in.size() - at < 4)
        return false;
    DWORD length = getDword(&in[at]);
    at += 4;
    *present = length != 0;
    // Compared with what is left rather than by adding to at, so a huge length cannot wrap around
    // and pass.
    if (length > in.size() - at)
        return false;
    const char* p = reinterpret_cast<const char*>(&in[at]);
    // The stored length counts the terminating zero, which strnlen leaves out of the string; at
    // still moves by the full stored length.
    out->assign(p, strnlen(p, length));
    at += length;
    return true;
}

// A null text becomes length 0, which readString reports as not present. An empty text becomes
// length 1 and a single zero byte, so the two stay distinct; "Doc" becomes length 4 and four
// bytes.
void putString(std::string& out, LPCSTR text) {
    if (!text) {
        putDword(out, 0);
        return;
    }
    size_t n = std::strlen(text) + 1;
    putDword(out, DWORD(n));
    out.append(text, n);
}

// The memory comes from CoTaskMemAlloc, so the receiver frees it with CoTaskMemFree. Null when the
// allocation fails.
LPSTR taskCopy(const std::string& s) {
    auto* p = static_cast<LPSTR>(CoTaskMemAlloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A stream over a global-memory block; clones share the block.
class GlobalStream final : public RefCounted<IStream> {
public:
    // Held through a shared_ptr by a stream and its clones; the last one to go runs the
    // destructor. size counts the bytes that belong to the stream, while the allocation behind
    // handle can be larger.
    struct Block {
        HGLOBAL handle;
        ULONGLONG size;
        bool freeOnRelease;
        ~Block() {
            if (freeOnRelease && handle)
                GlobalFree(handle);
        }
    };
    explicit GlobalStream(std::shared_ptr<Block> block) : m_block(std::move(block)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // At or past the end this succeeds with a count of 0. With size 10 and position 8, a request
    // for 4 bytes gives 2. The block is locked for the copy alone, because a later grow may move
    // it.
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        ULONG n = 0;
        if (m_at < m_block->size)
            n = ULONG(std::min<ULONGLONG>(cb, m_block->size - m_at));
        if (n) {
            auto* p = static_cast<const BYTE*>(GlobalLock(m_block->handle));
            if (!p)
                return STG_E_READFAULT;
            std::memcpy(pv, p + m_at, n);
            GlobalUnlock(m_block->handle);
        }
        m_at += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        if (written)
            *written = 0;
        if (cb == 0)
            return S_OK;
        // Must come before GlobalLock: growing may move the block and replace the handle, which
        // would leave an earlier pointer dangling.
        if (HRESULT hr = grow(m_at + cb); FAILED(hr))
            return hr;
        auto* p = static_cast<BYTE*>(GlobalLock(m_block->handle));
        if (!p)
            return STG_E_WRITEFAULT;
        std::memcpy(p + m_at, pv, cb);
        GlobalUnlock(m_block->handle);
        m_at += cb;
        m_block->size = std::max(m_block->size, m_at);
        if (written)
            *written = cb;
        return S_OK;
    }
    // An unknown origin gives base -1 and is refused, as is a move to before the start. Moving -4
    // from the end of 10 bytes gives 6. Positions past the end are accepted; the block does not
    // grow until something is written there.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? LONGLONG(m_at)
                        : origin == STREAM_SEEK_END ? LONGLONG(m_block->size)
                                                    : -1;
        if (base < 0 || (move.QuadPart < 0 && -move.QuadPart > base))
            return STG_E_INVALIDFUNCTION;
        m_at = ULONGLONG(base + move.QuadPart);
        if (now)
            now->QuadPart = m_at;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (HRESULT hr = grow(size.QuadPart); FAILED(hr))
            return hr;
        // Shrinking changes just this number: grow returns early and the allocation keeps its
        // length. The position is not adjusted.
        m_block->size = size.QuadPart;
        return S_OK;
    }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        ULONGLONG left = cb.QuadPart, in = 0, out = 0;
        BYTE buffer[4096];
        HRESULT hr = S_OK;
        // Runs until cb is used up, the source ends or the target reports an error. With 5000
        // bytes left and a larger cb it copies 4096, then 904, and the next read of 0 ends the
        // loop.
        while (left > 0 && SUCCEEDED(hr)) {
            ULONG n = 0, w = 0;
            Read(buffer, ULONG(std::min<ULONGLONG>(left, sizeof buffer)), &n);
            if (n == 0)
                break;
            in += n;
            left -= n;
            hr = to->Write(buffer, n, &w);
            out += w;
        }
        if (read)
            read->QuadPart = in;
        if (written)
            written->QuadPart = out;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* st, DWORD) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        std::memset(st, 0, sizeof *st);
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = m_block->size;
        st->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (!out)
            return STG_E_INVALIDPOINTER;
        auto* clone = new (std::nothrow) GlobalStream(m_block);
        *out = clone;
        if (!clone)
            return E_OUTOFMEMORY;
        // The clone starts at the same place, but from then on each stream moves its own position
        // over the common bytes.
        clone->m_at = m_at;
        return S_OK;
    }

private:
    ~GlobalStream() = default;
    // Makes the block hold at least size bytes, up to 2 GB less one; the stream size is left to
    // the caller. A 64-byte block that must hold 70 becomes 128, since twice the old size is more
    // than the need.
    HRESULT grow(ULONGLONG size) {
        if (size > 0x7FFFFFFFull)
            return STG_E_MEDIUMFULL;
        if (size <= GlobalSize(m_block->handle))
            return S_OK;
        // Room for more than this write, so that small writes do not move
        // the block each time.
        SIZE_T want = SIZE_T(std::max<ULONGLONG>(size, GlobalSize(m_block->handle) * 2));
        HGLOBAL moved = GlobalReAlloc(m_block->handle, want, GMEM_MOVEABLE);
        if (!moved)
            return E_OUTOFMEMORY;
        // Stored in the shared Block, so clones go on with the new handle too.
        m_block->handle = moved;
        return S_OK;
    }

    std::shared_ptr<Block> m_block;
    ULONGLONG m_at = 0;
};

} // namespace

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
    if (!storage || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    STATSTG st{};
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here. On
    // failure *clsid stays CLSID_NULL.
    HRESULT hr = storage->Stat(&st, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        *clsid = st.clsid;
    return hr;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
    return storage ? storage->SetClass(clsid) : E_INVALIDARG;
}

// The id is the raw 16 bytes, as WriteClassStm leaves them. A short read is an error, and *clsid
// may then be partly overwritten.
HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
    if (!stream || !clsid)
        return E_INVALIDARG;
    ULONG n = 0;
    HRESULT hr = stream->Read(clsid, sizeof *clsid, &n);
    if (FAILED(hr))
        return hr;
    return n == sizeof *clsid ? S_OK : STG_E_READFAULT;
}

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    return stream ? writeAll(stream, &clsid, sizeof clsid) : E_INVALIDARG;
}

// The class id goes first, so a reader can tell which object to create before it loads the data. A
// null object is saved as CLSID_NULL with nothing after it. TRUE tells the object to clear its
// dirty flag.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
    if (!stream)
        return E_INVALIDARG;
    if (!object)
        return WriteClassStm(stream, CLSID_NULL);
    CLSID clsid = CLSID_NULL;
    HRESULT hr = object->GetClassID(&clsid);
    if (SUCCEEDED(hr))
        hr = WriteClassStm(stream, clsid);
    if (SUCCEEDED(hr))
        hr = object->Save(stream, TRUE);
    return hr;
}

HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, LPCSTR userType) {
    if (!storage)
        return E_INVALIDARG;
    CLSID clsid = CLSID_NULL;
    ReadClassStg(storage, &clsid);
    std::string data;
    putDword(data, kCompObjFirst);
    putDword(data, kCompObjVersion);
    putDword(data, 0xFFFFFFFFu);
    data.append(reinterpret_cast<const char*>(&clsid), sizeof clsid);
    putString(data, userType);
    // A standard format by number, a registered one by its name.
    char name[256] = {};
    if (format == 0) {
        putDword(data, 0);
    } else if (format >= 0xC000 && GetClipboardFormatNameA(format, name, sizeof name) > 0) {
        putString(data, name);
    } else {
        // Reached for standard formats, and also when the name of a registered one cannot be
        // found. Format 1 is stored as FF FF FF FF 01 00 00 00.
        putDword(data, 0xFFFFFFFFu);
        putDword(data, format);
    }
    putDword(data, 0); // no program id
    IStream* s = nullptr;
    HRESULT hr = storage->CreateStream(kCompObj, kCreate, 0, 0, &s);
    if (FAILED(hr) || !s)
        return FAILED(hr) ? hr : STG_E_CANTSAVE;
    hr = writeAll(s, data.data(), ULONG(data.size()));
    s->Release();
    return hr;
}

HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, LPSTR* userType) {
    if (format)
        *format = 0;
    if (userType)
        *userType = nullptr;
    if (!storage)
        return E_INVALIDARG;
    std::vector<BYTE> in;
    if (HRESULT hr = readWhole(storage, kCompObj, in); FAILED(hr))
        return hr;
    if (in.size() < kCompObjHeader || getDword(in.data()) != kCompObjFirst)
        return STG_E_INVALIDHEADER;
    size_t at = kCompObjHeader;
    std::string type, name;
    bool hasType = false, hasName = false;
    if (!readString(in, at, &type, &hasType) || in.size() - at < 4)
        return STG_E_READFAULT;
    // Looked at without moving at: if it is no marker, it is the length of the format name, and
    // readString has to read it again.
    DWORD marker = getDword(&in[at]);
    CLIPFORMAT found = 0;
    if (marker == 0xFFFFFFFFu || marker == 0xFFFFFFFEu) {
        if (in.size() - at < 8)
            return STG_E_READFAULT;
        found = CLIPFORMAT(getDword(&in[at + 4]));
    } else if (!readString(in, at, &name, &hasName)) {
        return STG_E_READFAULT;
    } else if (hasName) {
        // Registering a name that is already known returns its existing number, so a format stored
        // by name is found again even if its number differs between sessions.
        found = CLIPFORMAT(RegisterClipboardFormatA(name.c_str()));
    }
    if (format)
        *format = found;
    if (userType && hasType) {
        *userType = taskCopy(type);
        if (!*userType)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT SetConvertStg(IStorage* storage, BOOL convert) {
    if (!storage)
        return E_INVALIDARG;
    IStream* s = nullptr;
    BYTE data[kOleStreamSize] = {};
    HRESULT hr = storage->OpenStream(kOleStream, nullptr, kOpenWrite, 0, &s);
    if (SUCCEEDED(hr) && s) {
        ULONG n = 0;
        // The flags end at byte 8, so fewer bytes are unusable. With 8 to 19 bytes the rest of
        // data stays zero, and the write below fills the stream up to 20.
        hr = s->Read(data, sizeof data, &n);
        if (SUCCEEDED(hr) && n < 8)
            hr = STG_E_READFAULT;
    } else {
        // A new mark: version, then everything zero.
        hr = storage->CreateStream(kOleStream, kCreate, 0, 0, &s);
        for (int i = 0; i < 4; ++i)
            data[i] = BYTE(kOleVersion >> (8 * i));
    }
    if (SUCCEEDED(hr) && s) {
        DWORD flags = getDword(data + 4);
        // Changes the one bit and keeps the other flags: 0x1 becomes 0x5 with convert set, and 0x5
        // goes back to 0x1 without.
        flags = convert ? flags | kOleConvert : flags & ~kOleConvert;
        for (int i = 0; i < 4; ++i)
            data[4 + i] = BYTE(flags >> (8 * i));
        // The read left the position behind the old bytes; without this the record would land
        // after them.
        hr = s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr))
            hr = writeAll(s, data, sizeof data);
    }
    if (s)
        s->Release();
    return FAILED(hr) ? hr : S_OK;
}

// S_FALSE stands both for a clear mark and for a stream that is missing, unreadable or too short.
// Compare with S_OK, since SUCCEEDED holds for both answers.
HRESULT GetConvertStg(IStorage* storage) {
    if (!storage)
        return E_INVALIDARG;
    std::vector<BYTE> in;
    if (FAILED(readWhole(storage, kOleStream, in)) || in.size() < 8)
        return S_FALSE;
    return getDword(in.data() + 4) & kOleConvert ? S_OK : S_FALSE;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // An existing block counts as full of data, with GlobalSize as its length, which can be a
    // little more than was asked for at allocation. A block made here starts as an empty stream
    // with room for 64 bytes.
    ULONGLONG size = block ? GlobalSize(block) : 0;
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 64);
        if (!block)
            return E_OUTOFMEMORY;
    }
    auto shared = std::shared_ptr<GlobalStream::Block>(
        new (std::nothrow) GlobalStream::Block{block, size, deleteOnRelease != 0});
    if (!shared)
        return E_OUTOFMEMORY;
    auto* s = new (std::nothrow) GlobalStream(std::move(shared));
    if (!s)
        return E_OUTOFMEMORY;
    *out = s;
    return S_OK;
}
