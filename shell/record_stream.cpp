// This module owns the record layer of the presentation file and the
// buffered stream under it; plain byte files use the same stream.
//
// A stream sees its file through one buffer holding a block of 4096 bytes
// (32768 for a file opened read-only) that starts at a multiple of its size;
// seeks are lazy and only recorded until the next access. A record file is
// a run of records, each a 4-byte header (u16 type, u16 length) or, with bit
// 0x4000 in the type (except type 30000), a 6-byte one (u16 type, u32
// length), followed by the data. A record longer than a piece is a chain of
// short headers of one type, bit 0x8000 on all but the last piece, 2044 data
// bytes in each but the last.
//
// Readers arm the stream's error jump (IOCatchErrJump): while it is armed, a
// failing read, skip or seek throws IOErrJump, which unwinds to the arming
// point. Damaged input never runs past a buffer: a record gathered whole must
// fit the shared 32768-byte record buffer, and a header whose data would run
// past the end of the file is refused, both with 9669 on the error queue.
//
// States of an IOStream:
//   buffer      invalid -> valid (a block loaded, loadBuffer) -> dirty
//               (bufWrite) -> written back (writeBuffer, IOFlush, IOClose);
//               a pending seek (setFilePos) is applied at the next access
//   record      header pending (IOPeekRecType read a header, data untouched)
//               -> consumed (IOReadData / IOReadLarge took part of the data;
//               a chain is gathered into the shared buffer first) -> left
//               (IOSkipRec moved past it and peeked the next header)
//   error jump  disarmed <-> armed (IOSetErrJump / IOClearErrJump)
// Any absolute seek (IOSetFilePos, IOSeek from the start) leaves the record:
// the next header is read exactly at the new position.
//
// IOGetRecType, IOGetRecLen, IOReadData and IOSkipRec are inline in the
// header for a hot record; their full paths are io_detail here.
#include "shell/record_stream.h"

#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/preferences.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kRecordPosMask = 0x0FFFFFFF;

// One gathered record for the whole program (kept for the run).
alignas(8) std::array<BYTE, IO_SHARED_BUF_SIZE> g_sharedBuf;
bool g_sharedReady = false;

struct SkipList {
    std::array<WORD, 10> types{};
    bool loaded = false;
};
SkipList g_skip;

bool diag() {
    return (DbgGetFlags() & DBG_STREAM_DIAG) != 0;
}

int usage() {
    ErrPost(0, IO_ERR_USAGE);
    return IO_ERR_USAGE;
}

int damaged() {
    ErrPost(0, IO_ERR_BAD_LENGTH);
    return IO_ERR_BAD_LENGTH;
}

// Delivers a failure of a jumping operation to the arming point.
int jump(IOStream* s, int rc) {
    if (rc != 0 && s && s->jumpArmed)
        throw IOErrJump{s, rc};
    return rc;
}

void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void put32(BYTE* p, DWORD v) {
    put16(p, WORD(v));
    put16(p + 2, WORD(v >> 16));
}
using io_detail::get16;
DWORD get32(const BYTE* p) {
    return get16(p) | (DWORD(get16(p + 2)) << 16);
}

using io_detail::isLongHeader;

// The end of the file as far as the stream knows it.
DWORD endPos(const IOStream* s) {
    // An empty block loaded past the end says nothing about the size.
    DWORD bufEnd = s->valid && s->bufLen ? s->bufFilePos + s->bufLen : 0;
    return s->size > bufEnd ? s->size : bufEnd;
}

// The common case of a header read: the header at buffer offset `at` sits
// in the buffer whole and its data ends inside the file. The caller has left
// the previous record and no seek is pending. False leaves the stream
// untouched.
bool peekInBuffer(IOStream* s, WORD at) {
    if (!s->valid || s->bufLen < 6 || at > s->bufLen - 6)
        return false;
    const BYTE* p = s->block + at;
    WORD type = get16(p);
    bool isLong = isLongHeader(type);
    DWORD length = io_detail::headerLength(p, isLong);
    WORD dataAt = WORD(at + (isLong ? 6 : 4));
    DWORD dataPos = s->bufFilePos + dataAt;
    if ((unsigned long long)dataPos + length > endPos(s))
        return false;
    s->bufPos = dataAt;
    s->chain = (type & IO_REC_CONTINUED) ? TRUE : FALSE;
    s->gathered = FALSE;
    s->peek = {type, length};
    s->recPos = dataPos;
    s->recLen = length;
    s->consumed = 0;
    s->headerPending = 1;
    return true;
}

// Every operation but the inline ones starts here: the record at hand stops
// being hot, so the inline paths take nothing this one changes for granted.
void cool(IOStream* s) {
    if (!s->hotEnd)
        return;
    DWORD start = DWORD(s->hotEnd) - s->peek.length;
    s->recPos = s->bufFilePos + start;
    s->recLen = s->peek.length;
    s->consumed = s->bufPos - start;
    s->hotEnd = 0;
}

// ---------------------------------------------------------------------------
// Block buffering

int writeBuffer(IOStream* s) {
    int rc = 0;
    if (s->backPos != s->bufFilePos) {
        DWORD pos = 0;
        rc = IOBackSeek(s, LONG(s->bufFilePos), 0, &pos);
        s->backPos = rc ? 0xFFFFFFFF : pos;
    }
    if (rc == 0 && s->bufLen > 0) {
        rc = IOBackWrite(s, s->block, s->bufLen);
        s->backPos = rc ? 0xFFFFFFFF : s->backPos + s->bufLen;
    }
    s->valid = FALSE;
    if (rc == 0 && s->backPos > s->size) {
        s->size = s->backPos;
        s->endInBuffer = TRUE;
    }
    return rc;
}

// A file opened read-only is read this much per call.
constexpr WORD kLargeBlockSize = 8 * IO_BLOCK_SIZE;

// Where the stream keeps its block.
BYTE* blockHome(IOStream* s) {
    return s->largeBlock ? s->largeBlock : s->buffer;
}

// Reads up to `count` bytes at `pos` from the back end.
int backReadAt(IOStream* s, DWORD pos, BYTE* dest, WORD count, WORD* got) {
    *got = 0;
    if (s->backPos != pos) {
        DWORD at = 0;
        int rc = IOBackSeek(s, LONG(pos), 0, &at);
        s->backPos = rc ? 0xFFFFFFFF : at;
        if (rc)
            return rc;
    }
    int rc = IOBackRead(s, dest, count, got);
    s->backPos += *got;
    return rc;
}

// Makes the block holding `pos` current, reading it when asked.
int loadBuffer(IOStream* s, DWORD pos, bool read) {
    DWORD blockStart = pos & ~DWORD(s->blockMask);
    if (s->valid && s->bufFilePos == blockStart) {
        s->bufPos = WORD(pos & s->blockMask);
        return 0;
    }
    int rc = 0;
    if (s->dirty) {
        rc = writeBuffer(s);
        s->dirty = FALSE;
    }
    s->bufFilePos = blockStart;
    s->bufPos = WORD(pos & s->blockMask);
    s->bufLen = 0;
    s->block = blockHome(s);
    if (read && rc == 0) {
        WORD got = 0;
        rc = backReadAt(s, blockStart, s->block, s->blockSize, &got);
        s->bufLen = got;
        s->endInBuffer = got < s->blockSize;
    }
    // Bytes past the block's end read as zero if a write leaves a gap.
    std::memset(s->block + s->bufLen, 0, s->blockSize - s->bufLen);
    s->valid = rc == 0;
    return rc;
}

int applySeek(IOStream* s) {
    if (!s->seekPending)
        return 0;
    s->seekPending = FALSE;
    return loadBuffer(s, s->pendingPos, true);
}

int ensureCurrent(IOStream* s) {
    if (s->seekPending)
        return applySeek(s);
    if (!s->valid)
        return loadBuffer(s, s->bufFilePos + s->bufPos, true);
    return 0;
}

// Reads up to n bytes; a short count at the end of the file is no error,
// nothing at all is 9441.
int bufRead(IOStream* s, void* dest, size_t n, size_t* outCount) {
    *outCount = 0;
    if (int rc = ensureCurrent(s))
        return rc;
    auto* out = static_cast<BYTE*>(dest);
    size_t done = 0;
    for (;;) {
        if (s->bufPos < s->bufLen) {
            size_t k = std::min<size_t>(n - done, s->bufLen - s->bufPos);
            std::memcpy(out + done, s->block + s->bufPos, k);
            s->bufPos = WORD(s->bufPos + k);
            done += k;
        }
        if (done == n || s->endInBuffer)
            break;
        if (int rc = loadBuffer(s, s->bufFilePos + s->blockSize, true)) {
            *outCount = done;
            return rc;
        }
    }
    *outCount = done;
    return done == 0 && n > 0 ? IO_ERR_EOF : 0;
}

int bufWrite(IOStream* s, const void* data, size_t n) {
    // A stream opened for reading never takes data it could not save.
    if (s->access != IO_READWRITE)
        return usage();
    if (int rc = ensureCurrent(s))
        return rc;
    auto* in = static_cast<const BYTE*>(data);
    size_t done = 0;
    while (done < n) {
        size_t k = std::min<size_t>(n - done, s->blockSize - s->bufPos);
        std::memcpy(s->block + s->bufPos, in + done, k);
        s->dirty = TRUE;
        s->bufPos = WORD(s->bufPos + k);
        s->bufLen = std::max(s->bufLen, s->bufPos);
        done += k;
        if (done < n) {
            if (int rc = loadBuffer(s, s->bufFilePos + s->blockSize, !s->endInBuffer))
                return rc;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Positions

inline DWORD curPos(const IOStream* s) {
    return s->seekPending ? s->pendingPos : s->bufFilePos + s->bufPos;
}

inline DWORD tell(const IOStream* s) {
    return s->chain && s->gathered ? s->recPos + s->consumed : curPos(s);
}

// Records a seek; `absolute` leaves the current record.
int setFilePos(IOStream* s, LONG position, WORD origin, DWORD* outPosition) {
    long long target;
    if (s->kind == IO_BYTE_FILE) {
        if (origin == 0)
            target = DWORD(position);
        else if (origin == 1)
            target = (long long)IOCurPos(s) + position;
        else if (origin == 2)
            target = (long long)IOGetEnd(s) + position;
        else
            return usage();
        if (target < 0 || target > 0xFFFFFFFFLL)
            return IO_ERR_BAD_LENGTH;
        if (s->access == IO_READ && target > (long long)s->size)
            return IO_ERR_BAD_LENGTH;
    } else {
        if (origin != 0)
            return usage();
        DWORD p = DWORD(position);
        s->segment = WORD(p >> 28);
        target = p & kRecordPosMask;
    }
    s->pendingPos = DWORD(target);
    s->seekPending = TRUE;
    s->recState = 0;
    s->headerPending = 0;
    if (outPosition)
        *outPosition = DWORD(target);
    return 0;
}

// Leaves the current record: the next header read starts at the position.
void leaveRecord(IOStream* s) {
    s->chain = FALSE;
    s->gathered = FALSE;
    s->consumed = s->recLen;
}

int seekInternal(IOStream* s, DWORD offset, WORD origin, DWORD* outPosition) {
    if (origin > 1)
        return usage();
    s->consumed += offset;
    if (origin == 1 && s->chain && s->gathered)
        return 0;
    DWORD target = origin == 1 ? tell(s) + offset : offset;
    // A move inside the block at hand needs no pending seek.
    if (origin == 1 && !s->seekPending && s->valid && target >= s->bufFilePos &&
        target - s->bufFilePos <= s->bufLen && s->kind == IO_RECORD_FILE && (target >> 28) == 0) {
        s->segment = 0;
        s->recState = 0;
        s->headerPending = 0;
        s->bufPos = WORD(target - s->bufFilePos);
        if (outPosition)
            *outPosition = target;
        return 0;
    }
    if (origin == 0)
        leaveRecord(s);
    if (int rc = setFilePos(s, LONG(target), 0, outPosition))
        return rc;
    return applySeek(s);
}

// Moves forward to `end`, the end of the record at hand.
int skipTo(IOStream* s, unsigned long long end) {
    if (end > endPos(s))
        return damaged();
    int rc = seekInternal(s, DWORD(end - tell(s)), 1, nullptr);
    s->consumed = s->recLen;
    return rc;
}

// ---------------------------------------------------------------------------
// Reading records

int peek(IOStream* s, WORD* outType, BOOL* outContinued) {
    auto report = [&](WORD type, BOOL continued) {
        if (outType)
            *outType = type;
        if (outContinued)
            *outContinued = continued;
    };
    if (s->headerPending) {
        BOOL continued = (s->peek.type & IO_REC_CONTINUED) ? TRUE : FALSE;
        if (continued && diag())
            DbgTrace("[DB] Multiple Records\n");
        s->chain = continued;
        report(s->peek.type, continued);
        return 0;
    }
    bool diagnose = diag();
    if (!diagnose && s->consumed >= s->recLen && !s->seekPending && peekInBuffer(s, s->bufPos)) {
        report(s->peek.type, s->chain);
        return 0;
    }
    if (s->consumed < s->recLen && !(s->chain && s->gathered)) {
        if (diagnose)
            DbgMessage("Read %ld bytes in record of length %ld at position %ld.\n",
                       long(s->consumed), long(s->recLen), long(s->recPos));
        if (int rc = skipTo(s, (unsigned long long)s->recPos + s->recLen)) {
            report(IO_TYPE_FAILED, FALSE);
            return rc;
        }
    }
    BYTE raw[4];
    size_t got = 0;
    int rc = bufRead(s, raw, 2, &got);
    if (rc == 0 && got < 2)
        rc = damaged();
    WORD type = get16(raw);
    DWORD length = 0;
    if (rc == 0) {
        size_t want = isLongHeader(type) ? 4 : 2;
        rc = bufRead(s, raw, want, &got);
        if (rc != 0 || got < want)
            rc = damaged();
        else
            length = want == 4 ? get32(raw) : get16(raw);
    }
    if (rc == 0 && (unsigned long long)curPos(s) + length > endPos(s))
        rc = damaged();
    if (rc != 0) {
        report(IO_TYPE_FAILED, FALSE);
        return rc;
    }
    BOOL continued = (type & IO_REC_CONTINUED) ? TRUE : FALSE;
    if (continued && diagnose)
        DbgTrace("[DB] Multiple Records\n");
    s->chain = continued;
    s->gathered = FALSE;
    s->peek = {type, length};
    s->headerPending = 1;
    s->recPos = curPos(s);
    s->recLen = length;
    s->consumed = 0;
    if (diagnose)
        DbgTrace("IOPeekRecType type %d (%x hex) len %ld\r\b\n filepos=%ld\n", type, type,
                 long(length), long(s->recPos));
    report(type, continued);
    return 0;
}

using io_detail::cleanType;

int readRec(IOStream* s, WORD* outLength, BYTE** outBuffer) {
    g_sharedReady = true;
    BYTE* base = g_sharedBuf.data();
    DWORD length = 0;
    BOOL continued = FALSE;
    if (int rc = peek(s, nullptr, &continued))
        return rc;
    bool wasChain = continued;
    while (continued) {
        if (s->peek.length != IO_PIECE_SIZE || length + IO_PIECE_SIZE > IO_SHARED_BUF_SIZE)
            return damaged();
        size_t got = 0;
        int rc = bufRead(s, base + length, IO_PIECE_SIZE, &got);
        if (rc != 0 || got < IO_PIECE_SIZE)
            return damaged();
        length += IO_PIECE_SIZE;
        s->headerPending = 0;
        s->consumed = length;
        if (peek(s, nullptr, &continued) != 0)
            return damaged(); // a chain cut short
    }
    DWORD last = s->peek.length;
    if (length + last > IO_SHARED_BUF_SIZE)
        return damaged();
    size_t got = 0;
    if (last > 0) {
        int rc = bufRead(s, base + length, last, &got);
        if (rc != 0 || got < last)
            return damaged();
    }
    length += last;
    s->consumed = s->recLen = length;
    s->headerPending = 0;
    s->chain = wasChain;
    s->gathered = wasChain;
    if (outLength)
        *outLength = WORD(length);
    if (outBuffer)
        *outBuffer = base;
    return 0;
}

int readData(IOStream* s, WORD count, void* dest) {
    if (diag() && (unsigned long long)s->consumed + count > s->recLen)
        DbgMessage("Attempting to read past end of record: type %d, len %ld, filepos %ld\n",
                   s->peek.type, long(s->recLen), long(s->recPos));
    if (s->chain) {
        if (s->consumed == 0 && !s->gathered) {
            if (int rc = readRec(s, nullptr, nullptr))
                return rc;
            s->chain = TRUE;
            s->gathered = TRUE;
            s->consumed = 0;
        }
        if ((unsigned long long)s->consumed + count > IO_SHARED_BUF_SIZE)
            return damaged();
        std::memmove(dest, g_sharedBuf.data() + s->consumed, count);
        s->consumed += count;
    } else if (!s->seekPending && s->valid && s->bufLen - s->bufPos >= count &&
               s->bufPos <= s->bufLen) {
        std::memcpy(dest, s->block + s->bufPos, count);
        s->bufPos = WORD(s->bufPos + count);
        s->consumed += count;
    } else {
        size_t got = 0;
        int rc = bufRead(s, dest, count, &got);
        s->consumed += DWORD(got);
        if (got < count) {
            // The caller's buffer never keeps stale bytes of a cut record.
            std::memset(static_cast<BYTE*>(dest) + got, 0, count - got);
            if (rc == 0 || rc == IO_ERR_EOF)
                rc = damaged();
        }
        if (rc)
            return rc;
    }
    s->headerPending = 0;
    return 0;
}

// Moves past the record at hand without peeking the next one.
int skipCurrent(IOStream* s) {
    if (!s->chain) {
        if (int rc = skipTo(s, (unsigned long long)s->recPos + s->recLen))
            return rc;
    } else if (s->consumed == 0 && !s->gathered) {
        if (int rc = readRec(s, nullptr, nullptr))
            return rc;
    }
    s->getHeader = s->peek;
    s->recState = 1;
    s->headerPending = 0;
    return 0;
}

int getRecType(IOStream* s, WORD* outType) {
    for (;;) {
        WORD raw = 0;
        BOOL continued = FALSE;
        if (int rc = peek(s, &raw, &continued)) {
            if (outType)
                *outType = raw;
            return rc;
        }
        WORD type = cleanType(raw);
        if (IOIsSkipType(type)) {
            if (int rc = skipCurrent(s))
                return rc;
            continue;
        }
        if (outType)
            *outType = type;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Writing records

int writeHeader(IOStream* s, WORD type, WORD length) {
    BYTE raw[4];
    put16(raw, type);
    put16(raw + 2, length);
    return bufWrite(s, raw, 4);
}

int writeHeaderLong(IOStream* s, WORD type, DWORD length) {
    BYTE raw[6];
    put16(raw, WORD(type | IO_REC_LONG));
    put32(raw + 2, length);
    return bufWrite(s, raw, 6);
}

int writeRec(IOStream* s, WORD type, WORD length, const void* data) {
    int rc = writeHeader(s, type, length);
    if (rc == 0 && length > 0)
        rc = bufWrite(s, data, length);
    return rc;
}

std::string fileNamePart(const char* path) {
    std::string p(path ? path : "");
    size_t cut = p.find_last_of("\\/:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing

int IOOpenEx(IStream* istream, const char* path, WORD mode, IOStream** out, DocFile* doc) {
    *out = nullptr;
    WORD access = mode & 0x3;
    WORD createBits = mode & 0xC;
    WORD kind = mode & 0xF0;
    WORD option = mode & 0xF00;
    if ((kind != IO_RECORD_FILE && kind != IO_BYTE_FILE) ||
        (createBits != IO_EMPTY_OR_CREATE && createBits != IO_CREATE && access != IO_READ &&
         access != IO_READWRITE))
        return usage();
    std::string heapName = fileNamePart(path);
    MMHeap heap = MMHeapCreate(heapName.empty() ? "IOStream" : heapName.c_str(), 4610, 4096,
                               MM_HEAP_NOT_DEFAULT);
    if (!heap)
        return MM_ERR_NO_MEMORY;
    auto* s = static_cast<IOStream*>(MMHeapAlloc(heap, sizeof(IOStream), 1));
    if (!s) {
        MMHeapDestroy(heap);
        return MM_ERR_NO_MEMORY;
    }
    s->file = INVALID_HANDLE_VALUE;
    s->heap = heap;
    s->block = s->buffer;
    s->blockMask = IO_BLOCK_SIZE - 1;
    s->blockSize = IO_BLOCK_SIZE;
    s->kind = kind;
    s->createBits = createBits;
    s->access = createBits ? IO_READWRITE : access;
    s->option = option == 256 ? 256 : 512;
    s->tabWidth = WORD(mode >> 12);
    s->istream = istream;
    s->doc = doc;
    s->seekPending = TRUE; // the first access loads block 0
    if (path && *path) {
        char full[MAX_PATH];
        DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full)
            std::strncpy(s->path, path, sizeof s->path - 1);
        else
            std::memcpy(s->path, full, n + 1);
    }
    int rc = 0;
    if (createBits == IO_CREATE) {
        rc = IOBackCreate(s->path, s);
    } else if (createBits == IO_EMPTY_OR_CREATE) {
        rc = IOBackOpenReadWrite(s->path, s);
        if (rc != 0) {
            ErrClearQueue();
            rc = IOBackCreate(s->path, s);
        } else if (int t = IOBackTruncate(s)) {
            rc = FSPostOSError(t);
        }
    } else {
        rc = access == IO_READ ? IOBackOpenRead(s->path, s) : IOBackOpenReadWrite(s->path, s);
        if (rc == 0) {
            DWORD here = 0, end = 0;
            rc = IOBackSeek(s, 0, 1, &here);
            if (rc == 0)
                rc = IOBackSeek(s, 0, 2, &end);
            if (rc == 0)
                rc = IOBackSeek(s, LONG(here), 0, &here);
            s->size = end;
            s->backPos = here;
        }
        if (rc == 0 && access == IO_READ && !istream) {
            // One call reads a large block; a reader's records then rarely
            // straddle two.
            if (auto* large = static_cast<BYTE*>(MMHeapAlloc(heap, kLargeBlockSize, 0))) {
                s->largeBlock = s->block = large;
                s->blockSize = kLargeBlockSize;
                s->blockMask = kLargeBlockSize - 1;
            }
        }
    }
    if (rc != 0) {
        IOBackClose(s);
        MMHeapDestroy(heap);
        return rc;
    }
    *out = s;
    return 0;
}

int IOOpen(const char* path, WORD mode, IOStream** out) {
    return IOOpenEx(nullptr, path, mode, out, nullptr);
}

int IOOpenOnStorage(DbItemStream* item, DocFile* doc, IOStream** out) {
    *out = nullptr;
    MMHeap heap = MMHeapCreate("Tessary", 4610, 4096, MM_HEAP_NOT_DEFAULT);
    if (!heap)
        return MM_ERR_NO_MEMORY;
    auto* s = static_cast<IOStream*>(MMHeapAlloc(heap, sizeof(IOStream), 1));
    if (!s) {
        MMHeapDestroy(heap);
        return MM_ERR_NO_MEMORY;
    }
    s->heap = heap;
    // A fresh stream has no file: handle 0 would be closed as one.
    s->file = INVALID_HANDLE_VALUE;
    IOReopenOnStorage(s, doc, item);
    *out = s;
    return 0;
}

int IOReopenOnStorage(IOStream* s, DocFile* doc, DbItemStream* item) {
    if (!s)
        return usage();
    if (s->dbStream || s->istream || s->file != INVALID_HANDLE_VALUE)
        IOBackClose(s);
    MMHeap heap = s->heap;
    DWORD version = s->version;
    DWORD readFlags = s->readFlags;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->heap = heap;
    s->version = version;
    s->readFlags = readFlags;
    s->file = INVALID_HANDLE_VALUE;
    s->block = s->buffer;
    s->blockMask = IO_BLOCK_SIZE - 1;
    s->blockSize = IO_BLOCK_SIZE;
    s->kind = IO_RECORD_FILE;
    s->access = IO_READWRITE;
    s->option = 512;
    s->doc = doc;
    s->dbStream = item;
    s->seekPending = TRUE;
    DWORD end = 0;
    if (item && IOBackSeek(s, 0, 2, &end) == 0) {
        s->size = end;
        IOBackSeek(s, 0, 0, &s->backPos);
    }
    return 0;
}

int IOClose(IOStream* s, BOOL discard) {
    if (!s)
        return usage();
    int writeResult = 0;
    if (s->dirty && !discard)
        writeResult = writeBuffer(s);
    int closeResult = IOBackClose(s);
    MMHeapDestroy(s->heap);
    return writeResult ? writeResult : closeResult;
}

void IOSetIStream(IOStream* s, IStream* istream) {
    if (s) {
        cool(s);
        s->istream = istream;
    }
}

void IOSetDbStream(IOStream* s, DbItemStream* item) {
    if (s) {
        cool(s);
        s->dbStream = item;
        s->istream = nullptr;
    }
}

DbItemStream* IOGetDbStream(const IOStream* s) {
    return s ? s->dbStream : nullptr;
}

DocFile* IOGetDoc(const IOStream* s) {
    return s ? s->doc : nullptr;
}

// ---------------------------------------------------------------------------
// Byte files

int IOReadBytes(IOStream* s, void* buffer, WORD count, WORD* outCount) {
    if (outCount)
        *outCount = 0;
    if (!s || s->kind != IO_BYTE_FILE)
        return usage();
    cool(s);
    size_t got = 0;
    int rc = bufRead(s, buffer, count, &got);
    if (outCount)
        *outCount = WORD(got);
    return rc;
}

int IOWriteBytes(IOStream* s, const void* data, WORD count, WORD* outCount) {
    if (outCount)
        *outCount = 0;
    if (!s || s->kind != IO_BYTE_FILE || s->access != IO_READWRITE)
        return usage();
    cool(s);
    int rc = bufWrite(s, data, count);
    if (rc == 0 && outCount)
        *outCount = count;
    return rc;
}

int IOReadLine(IOStream* s, char* buffer, WORD max, WORD* outCount) {
    if (outCount)
        *outCount = 0;
    if (!s || s->kind != IO_BYTE_FILE)
        return usage();
    cool(s);
    if (int rc = ensureCurrent(s))
        return rc;
    WORD n = 0;
    WORD stored = 0;
    WORD w = s->tabWidth;
    for (;;) {
        if (s->bufPos >= s->bufLen) {
            if (s->endInBuffer || loadBuffer(s, s->bufFilePos + s->blockSize, true) != 0) {
                if (n)
                    ++n;
                break;
            }
            continue;
        }
        if (n == max)
            break;
        BYTE b = s->block[s->bufPos];
        if (b == '\n' && n != 0) {
            // A line feed that does not follow a carriage return ends the
            // line too: text files written on this system end lines so.
            ++s->bufPos;
            ++n;
            break;
        } else if (b == 0 || b == '\n') {
            ++s->bufPos;
        } else if (b == '\t' && w != 0) {
            WORD k = std::min<WORD>(WORD(w - n % w), WORD(max - n));
            std::memset(buffer + stored, ' ', k);
            stored = WORD(stored + k);
            n = WORD(n + k);
            ++s->bufPos;
        } else if (b == '\r') {
            ++s->bufPos;
            ++n;
            break;
        } else if (b == 26) {
            if (n)
                ++n;
            break;
        } else {
            buffer[stored++] = char(b);
            ++n;
            ++s->bufPos;
        }
    }
    if (n)
        buffer[stored] = 0;
    if (outCount)
        *outCount = n;
    return 0;
}

// ---------------------------------------------------------------------------
// Positions and file-level operations

DWORD IOCurPos(const IOStream* s) {
    return curPos(s);
}

DWORD IOTell(const IOStream* s) {
    return tell(s);
}

DWORD IOGetEnd(const IOStream* s) {
    return endPos(s);
}

int IOGetSize(const IOStream* s, DWORD* out) {
    if (!s)
        return usage();
    *out = IOGetEnd(s);
    return 0;
}

int IOSeek(IOStream* s, DWORD offset, WORD origin, DWORD* outPosition) {
    if (!s)
        return usage();
    cool(s);
    return jump(s, seekInternal(s, offset, origin, outPosition));
}

int IOSeekTo(IOStream* s, DWORD position) {
    return IOSeek(s, position, 0, nullptr);
}

int IOSkipLongHeader(IOStream* s) {
    return IOSeek(s, 6, 1, nullptr);
}

int IOSkipShortHeader(IOStream* s) {
    return IOSeek(s, 4, 1, nullptr);
}

int IOSetFilePos(IOStream* s, LONG position, WORD origin, DWORD* outPosition) {
    if (!s)
        return usage();
    cool(s);
    if (s->kind == IO_RECORD_FILE && origin == 0)
        leaveRecord(s);
    return setFilePos(s, position, origin, outPosition);
}

DWORD IOGetRecStart(const IOStream* s) {
    DWORD pos = IOCurPos(s);
    if (s->recState == 1) {
        pos += DWORD(s->recSegment) << 28;
        if (s->getHeader.type != IO_TYPE_NONE)
            pos -= s->getHeader.length + 4;
        return pos;
    }
    return pos + (DWORD(s->segment) << 28);
}

int IOGetPos(const IOStream* s, DWORD* out) {
    if (!s)
        return usage();
    *out = s->kind == IO_RECORD_FILE ? IOGetRecStart(s) : IOCurPos(s);
    return 0;
}

int IOGetAccess(const IOStream* s, WORD* out) {
    if (!s)
        return usage();
    *out = s->access;
    return 0;
}

int IOSetKind(IOStream* s, WORD kind) {
    if (!s || (kind != IO_RECORD_FILE && kind != IO_BYTE_FILE))
        return usage();
    cool(s);
    if (kind == s->kind)
        return 0;
    if (s->dirty || (s->valid && s->bufLen > 0))
        return usage();
    s->kind = kind;
    return 0;
}

int IOFlush(IOStream* s) {
    if (!s)
        return usage();
    cool(s);
    if (!s->dirty) {
        s->valid = FALSE;
        return 0;
    }
    int rc = writeBuffer(s);
    // Data the system could not put on the disk is a failed write, whatever
    // the system's reason.
    if (rc == 0 && IOBackFlush(s) != 0)
        rc = IO_ERR_SHORT_WRITE;
    s->dirty = FALSE;
    return rc;
}

int IOTruncate(IOStream* s) {
    if (!s)
        return usage();
    cool(s);
    s->valid = FALSE;
    s->dirty = FALSE;
    s->bufLen = s->bufPos = 0;
    s->bufFilePos = 0;
    s->size = s->backPos = s->pendingPos = 0;
    s->block = blockHome(s);
    s->seekPending = TRUE;
    s->recState = 0;
    s->segment = 0;
    s->endInBuffer = TRUE;
    if (int rc = IOBackTruncate(s))
        return FSPostOSError(rc);
    IOBackFlush(s);
    return 0;
}

int IOBackupFile(IOStream* s, char* outName) {
    if (!s)
        return usage();
    std::string path(s->path);
    std::string name = fileNamePart(s->path);
    std::string backup;
    const char* dir = PrefGetString(PREF_BACKUP_DIR);
    if (dir && *dir) {
        backup = dir;
        if (backup.back() != '\\' && backup.back() != '/')
            backup += '\\';
        backup += name;
    } else {
        size_t dot = name.find_last_of('.');
        size_t cut = path.size() - name.size();
        backup =
            path.substr(0, cut) + (dot == std::string::npos ? name : name.substr(0, dot)) + ".BAK";
    }
    int rc = FSCopyFile(s->path, backup.c_str());
    if (outName) {
        std::strncpy(outName, backup.c_str(), 255);
        outName[255] = 0;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Versions, flags and the error jump

DWORD IOGetVersion(const IOStream* s) {
    return s ? s->version : 0;
}

void IOSetVersion(IOStream* s, DWORD version) {
    if (s)
        s->version = version;
}

void IOSetReadFlags(IOStream* s, DWORD flags) {
    if (s)
        s->readFlags = flags;
}

DWORD IOGetReadFlags(const IOStream* s) {
    return s ? s->readFlags : 0;
}

void IOSetErrJump(IOStream* s) {
    if (s)
        s->jumpArmed = TRUE;
}

void IOClearErrJump(IOStream* s) {
    if (s)
        s->jumpArmed = FALSE;
}

bool IOIsErrJumpArmed(const IOStream* s) {
    return s && s->jumpArmed;
}

// ---------------------------------------------------------------------------
// Reading records

BYTE* IOSharedRecBuf() {
    return g_sharedReady ? g_sharedBuf.data() : nullptr;
}

int IOBeginRead(IOStream*) {
    g_sharedReady = true;
    IOLoadSkipList(nullptr);
    return 0;
}

int IOEndRead(IOStream*) {
    return 0;
}

int IOPeekRecType(IOStream* s, WORD* outType, BOOL* outContinued) {
    if (!s) {
        if (outType)
            *outType = IO_TYPE_FAILED;
        return usage();
    }
    cool(s);
    return peek(s, outType, outContinued);
}

namespace io_detail {

bool skipListEnabled = false;

int getRecTypeSlow(IOStream* s, WORD* outType) {
    if (!s)
        return usage();
    cool(s);
    return jump(s, getRecType(s, outType));
}

int getRecLenSlow(IOStream* s, DWORD* outLength) {
    if (!s)
        return usage();
    cool(s);
    if (!s->headerPending)
        if (int rc = peek(s, nullptr, nullptr))
            return jump(s, rc);
    *outLength = s->peek.length;
    return 0;
}

int readDataSlow(IOStream* s, WORD count, void* dest) {
    if (!s)
        return usage();
    cool(s);
    return jump(s, readData(s, count, dest));
}

int skipRecSlow(IOStream* s) {
    if (!s)
        return usage();
    cool(s);
    DWORD end = s->recPos + s->recLen;
    if (!s->chain && !s->seekPending && s->valid && end >= s->recPos && end >= s->bufFilePos &&
        end - s->bufFilePos <= s->bufLen) {
        s->bufPos = WORD(end - s->bufFilePos);
        s->consumed = s->recLen;
        s->segment = 0;
        s->getHeader = s->peek;
        s->recState = 1;
        s->headerPending = 0;
        if (!io_detail::skipListEnabled && !diag() &&
            (io_detail::peekHot(s, s->bufPos) || peekInBuffer(s, s->bufPos)))
            return 0;
        return jump(s, getRecType(s, nullptr));
    }
    int rc = skipCurrent(s);
    if (rc == 0)
        rc = getRecType(s, nullptr);
    return jump(s, rc);
}

} // namespace io_detail

int IOReadLarge(IOStream* s, DWORD count, void* dest) {
    if (!s)
        return usage();
    cool(s);
    g_sharedReady = true;
    auto* out = static_cast<BYTE*>(dest);
    while (count > 0) {
        WORD piece = WORD(std::min<DWORD>(count, IO_SHARED_BUF_SIZE));
        if (int rc = readData(s, piece, g_sharedBuf.data()))
            return jump(s, rc);
        std::memcpy(out, g_sharedBuf.data(), piece);
        out += piece;
        count -= piece;
    }
    return 0;
}

int IOReadRec(IOStream* s, WORD* outLength, BYTE** outBuffer) {
    if (!s)
        return usage();
    cool(s);
    return jump(s, readRec(s, outLength, outBuffer));
}

int IOSkipPieces(IOStream* s) {
    if (!s)
        return usage();
    cool(s);
    if (!s->headerPending || !s->chain || s->gathered)
        return 0;
    const WORD type = cleanType(s->peek.type);
    for (;;) {
        const bool last = !(s->peek.type & IO_REC_CONTINUED);
        if (int rc = skipTo(s, (unsigned long long)s->recPos + s->recLen))
            return jump(s, rc);
        leaveRecord(s);
        s->headerPending = 0;
        if (last)
            break;
        WORD raw = 0;
        if (int rc = peek(s, &raw, nullptr))
            return jump(s, rc);
        if (cleanType(raw) != type)
            break; // the chain ends without its last piece: the next record stays
    }
    return jump(s, getRecType(s, nullptr));
}

DWORD IOGetRecPos(const IOStream* s) {
    DWORD dataPos = s->hotEnd ? s->bufFilePos + s->hotEnd - s->peek.length : s->recPos;
    return dataPos - (isLongHeader(s->peek.type) ? 6 : 4);
}

int IOGotoRec(IOStream* s, DWORD headerPosition) {
    if (!s)
        return usage();
    cool(s);
    int rc = seekInternal(s, headerPosition, 0, nullptr);
    if (rc == 0)
        rc = getRecType(s, nullptr);
    return jump(s, rc);
}

int IOGetRec(IOStream* s, WORD* outType, WORD* outLength, void* buffer) {
    if (!s || s->kind != IO_RECORD_FILE)
        return usage();
    cool(s);
    s->recState = 1;
    if (s->headerPending) {
        s->getHeader = s->peek;
    } else {
        BYTE raw[4];
        size_t got = 0;
        bufRead(s, raw, 4, &got);
        if (got == 0)
            return IO_ERR_EOF;
        s->recSegment = s->segment;
        if (got < 4) {
            s->getHeader = {IO_TYPE_NONE, 0};
            if (outType)
                *outType = IO_TYPE_NONE;
            if (outLength)
                *outLength = 0;
            return damaged();
        }
        s->getHeader = {get16(raw), get16(raw + 2)};
    }
    s->headerPending = 0;
    if (s->getHeader.length == 0) {
        if (outType)
            *outType = s->getHeader.type;
        if (outLength)
            *outLength = 0;
        return 0;
    }
    if (s->getHeader.length > IO_PIECE_SIZE)
        return damaged();
    if (!buffer) {
        ErrPostStr2(0, IO_ERR_NO_BUFFER, "Rbufp", "IOGetRec");
        return IO_ERR_NO_BUFFER;
    }
    size_t got = 0;
    bufRead(s, buffer, s->getHeader.length, &got);
    if (outType)
        *outType = s->getHeader.type;
    if (outLength)
        *outLength = WORD(got);
    return got < s->getHeader.length ? IO_ERR_BAD_LENGTH : 0;
}

// ---------------------------------------------------------------------------
// Writing records

int IOWriteRecHdr(IOStream* s, WORD type, WORD length) {
    if (!s)
        return usage();
    cool(s);
    return writeHeader(s, type, length);
}

int IOWriteRecHdrLong(IOStream* s, WORD type, DWORD length) {
    if (!s)
        return usage();
    cool(s);
    return writeHeaderLong(s, type, length);
}

int IOWrite(IOStream* s, WORD count, const void* data) {
    if (!s)
        return usage();
    cool(s);
    return bufWrite(s, data, count);
}

int IOWriteRec(IOStream* s, WORD type, WORD length, const void* data) {
    if (!s)
        return usage();
    cool(s);
    return writeRec(s, type, length, data);
}

int IOWriteLarge(IOStream* s, DWORD count, const void* data) {
    if (!s)
        return usage();
    cool(s);
    auto* in = static_cast<const BYTE*>(data);
    while (count > 0) {
        DWORD piece = std::min<DWORD>(count, IO_SHARED_BUF_SIZE);
        if (int rc = bufWrite(s, in, piece))
            return rc;
        in += piece;
        count -= piece;
    }
    return 0;
}

int IOPutRec(IOStream* s, WORD type, WORD length, const void* data) {
    if (!s || s->kind != IO_RECORD_FILE || s->access != IO_READWRITE)
        return usage();
    cool(s);
    if (length > IO_PIECE_SIZE)
        return damaged();
    if (type > IO_TYPE_NONE) {
        ErrPost(0, IO_ERR_BAD_TYPE);
        return IO_ERR_BAD_TYPE;
    }
    s->recState = 2;
    s->putType = type;
    s->putLen = length;
    int rc = writeHeader(s, type, length);
    if (rc == 0 && length > 0)
        rc = bufWrite(s, data, length);
    s->recState = 0;
    return rc;
}

int IOWriteRecChain(IOStream* s, WORD type, WORD length, const void* data) {
    if (length > IO_SHARED_BUF_SIZE) {
        ErrPost(0, IO_ERR_CHAIN_TOO_LONG);
        return -1;
    }
    auto* p = static_cast<const BYTE*>(data);
    DWORD remaining = length;
    while (remaining > IO_PIECE_SIZE) {
        if (int rc = IOPutRec(s, WORD(type | IO_REC_CONTINUED), IO_PIECE_SIZE, p))
            return rc;
        p += IO_PIECE_SIZE;
        remaining -= IO_PIECE_SIZE;
    }
    return IOPutRec(s, type, WORD(remaining), p);
}

DWORD IOBeginRec(IOStream* s, BOOL longForm) {
    cool(s);
    DWORD pos = IOTell(s);
    if (longForm)
        writeHeaderLong(s, 0, 0);
    else
        writeHeader(s, 0, 0);
    return pos;
}

int IOEndRec(IOStream* s, DWORD headerPosition, WORD type, BOOL longForm) {
    if (!s)
        return usage();
    cool(s);
    DWORD end = IOTell(s);
    DWORD headerSize = longForm ? 6 : 4;
    if (end < headerPosition + headerSize)
        return usage();
    DWORD length = end - headerPosition - headerSize;
    bool asChain = !longForm && length > IO_PIECE_SIZE &&
                   (s->version == IO_VERSION_9_1 || s->version == IO_VERSION_9_4);
    // A short header cannot say more than 65535 bytes; cutting the length
    // would corrupt every record after it.
    if (!longForm && !asChain && length > 0xFFFF)
        return damaged();
    int rc = seekInternal(s, headerPosition, 0, nullptr);
    if (rc == 0)
        rc = longForm ? writeHeaderLong(s, type, length) : writeHeader(s, type, WORD(length));
    if (rc == 0 && asChain)
        return IORewriteAsChain(s, type, length);
    if (rc == 0)
        rc = seekInternal(s, end, 0, nullptr);
    return rc;
}

int IORewriteAsChain(IOStream* s, WORD type, DWORD length) {
    if (!s)
        return usage();
    cool(s);
    if (length > IO_SHARED_BUF_SIZE)
        return damaged();
    DWORD pos = IOTell(s) - 4;
    // The short header just written holds only the low 16 bits; the data is
    // read back by the true length.
    int rc = seekInternal(s, pos, 0, nullptr);
    BYTE* data = g_sharedBuf.data();
    g_sharedReady = true;
    if (rc == 0) {
        size_t got = 0;
        rc = seekInternal(s, pos + 4, 0, nullptr);
        if (rc == 0)
            rc = bufRead(s, data, length, &got);
        if (rc == 0 && got < length)
            rc = damaged();
    }
    if (rc == 0)
        rc = seekInternal(s, pos, 0, nullptr);
    if (rc != 0)
        return rc;
    DWORD remaining = length;
    const BYTE* p = data;
    while (remaining > IO_PIECE_SIZE) {
        if ((rc = writeRec(s, WORD(type | IO_REC_CONTINUED), IO_PIECE_SIZE, p)) != 0)
            return rc;
        p += IO_PIECE_SIZE;
        remaining -= IO_PIECE_SIZE;
    }
    return writeRec(s, type, WORD(remaining), p);
}

int IOWriteFileHeader(IOStream* s, WORD headerFlag) {
    if (!s)
        return usage();
    cool(s);
    if ((s->version >> 16) >= 10) {
        BYTE rec[15];
        std::memcpy(rec, "PAGEANTRA", 9);
        put32(rec + 9, IO_VERSION_10_4);
        put16(rec + 13, headerFlag);
        return writeRec(s, IO_TYPE_FILE_HEADER, sizeof rec, rec);
    }
    BYTE rec[64] = {};
    DWORD version = (s->version >> 16) == 8 ? IO_VERSION_8_0 : IO_VERSION_9_4;
    std::memcpy(rec, "ZUPA", 4);
    put16(rec + 4, 64);
    put32(rec + 6, 0x00010004);
    put32(rec + 10, 0x00080000);
    put32(rec + 14, version);
    put32(rec + 18, version);
    std::memcpy(rec + 22, "KELM", 4);
    put32(rec + 44, 0x000A000A);
    put16(rec + 58, headerFlag);
    put16(rec + 60, 0xFFFF);
    put16(rec + 62, 0xFFFF);
    return writeRec(s, IO_TYPE_FILE_HEADER, sizeof rec, rec);
}

// ---------------------------------------------------------------------------
// Skip list

WORD IOReadSkipRecValue(HKEY key, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "SkipRec %d", n);
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != 4)
        return 0;
    return WORD(value);
}

void IOLoadSkipList(HKEY key) {
    if (!key || g_skip.loaded)
        return;
    g_skip.types.fill(0);
    io_detail::skipListEnabled = IOReadSkipRecValue(key, 1) != 0;
    if (io_detail::skipListEnabled)
        for (int i = 0; i < 10; ++i)
            g_skip.types[size_t(i)] = IOReadSkipRecValue(key, i + 1);
    g_skip.loaded = true;
}

int IOIsSkipType(WORD type) {
    if (!io_detail::skipListEnabled)
        return 0;
    return std::find(g_skip.types.begin(), g_skip.types.end(), type) != g_skip.types.end() ? 1 : 0;
}

void IOResetSkipList() {
    g_skip = SkipList{};
    io_detail::skipListEnabled = false;
}
