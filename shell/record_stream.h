// The record stream: typed, length-prefixed records over a buffered stream,
// and plain byte files over the same stream object.
//
// Results are 0 or a message code. Operations marked "jumps" throw
// IOErrJump instead of returning a failure while the stream's error jump is
// armed; readers arm it with IOCatchErrJump (or IOSetErrJump and a catch of
// their own) so that a damaged file unwinds the whole reader in one step.
#pragma once

#include "shell/debug_trace.h"
#include "shell/memory_manager.h"

#include "platform/win32/storage.h"

#include <cstring>
#include <utility>

struct DocFile;

// Record header bits and fixed record types.
inline constexpr WORD IO_REC_CONTINUED = 0x8000;
inline constexpr WORD IO_REC_LONG = 0x4000;
inline constexpr WORD IO_TYPE_SHORT_ALWAYS = 30000; // has bit 0x4000, still short
inline constexpr WORD IO_TYPE_NONE = 0xFF00;        // no more records
inline constexpr WORD IO_TYPE_FAILED = 14;          // a failed header read
inline constexpr WORD IO_TYPE_FILE_HEADER = 256;
inline constexpr WORD IO_PIECE_SIZE = 2044;
inline constexpr DWORD IO_SHARED_BUF_SIZE = 32768;
inline constexpr WORD IO_BLOCK_SIZE = 4096;

// Mode words of IOOpen: access, create bits, kind, option, tab width << 12.
inline constexpr WORD IO_READ = 1;
inline constexpr WORD IO_READWRITE = 2;
inline constexpr WORD IO_EMPTY_OR_CREATE = 4;
inline constexpr WORD IO_CREATE = 8;
inline constexpr WORD IO_RECORD_FILE = 16;
inline constexpr WORD IO_BYTE_FILE = 32;

// File-format versions, major in the high half.
inline constexpr DWORD IO_VERSION_8_0 = 0x80000;
inline constexpr DWORD IO_VERSION_9_1 = 0x90001;
inline constexpr DWORD IO_VERSION_9_4 = 0x90004;
inline constexpr DWORD IO_VERSION_10 = 0xA0000;
inline constexpr DWORD IO_VERSION_10_4 = 0xA0004;

// Message codes of the stream.
inline constexpr WORD IO_ERR_EOF = 9441;
inline constexpr WORD IO_ERR_CHAIN_TOO_LONG = 9473;
inline constexpr WORD IO_ERR_USAGE = 9667;
inline constexpr WORD IO_ERR_BAD_TYPE = 9668;
inline constexpr WORD IO_ERR_BAD_LENGTH = 9669;
inline constexpr WORD IO_ERR_SHORT_WRITE = 9672;
inline constexpr WORD IO_ERR_NO_BUFFER = 9679;

// A database-item stream under a record stream; the database-note storage
// implements it. Results are 0 or a message code.
struct DbItemStream {
    virtual int Read(void* buffer, WORD count, WORD* outCount) = 0;
    virtual int Write(const void* data, WORD count) = 0;
    virtual int Seek(LONG offset, WORD origin, DWORD* outPosition) = 0;
    virtual int Reset() = 0;
    // Closes the item and frees the object.
    virtual int Close() = 0;

protected:
    ~DbItemStream() = default;
};

// A record header as read: the raw type and the data length.
struct IORecHeader {
    WORD type;
    DWORD length;
};

// The stream object; it lives in a heap of its own and goes with it.
// Callers use the operations below; the fields are the stream layer's.
struct IOStream {
    // What reading a record touches comes first, in one cache line.
    BYTE* block;      // the block at hand: `buffer` or `largeBlock`
    IORecHeader peek; // the pending header, raw
    WORD bufPos;
    WORD bufLen;
    // Where the record at hand ends in the block, while it is a plain record
    // lying wholly in the block at hand (a hot record); 0 otherwise. A hot
    // record's recPos, recLen and consumed are not written: they follow
    // from hotEnd, the pending header's length and bufPos. Only the
    // inline paths and skipping set it; every other operation writes those
    // three out and clears it first.
    WORD hotEnd;
    WORD headerPending;
    IORecHeader getHeader; // the header the IOGetRec family saw last
    WORD recState;
    WORD segment;
    WORD recSegment;
    DWORD recPos;
    DWORD recLen;
    DWORD consumed;
    DWORD bufFilePos;
    BOOL valid;
    BOOL seekPending;
    BOOL chain;
    BOOL gathered; // the chain's data sits in the shared record buffer

    HANDLE file;
    MMHeap heap;
    BOOL dirty;
    BOOL endInBuffer;
    DWORD size;
    DWORD backPos;
    DWORD pendingPos;
    WORD blockMask;
    WORD blockSize;
    WORD kind;
    WORD createBits;
    WORD access;
    WORD option;
    WORD tabWidth;
    char path[256];
    BYTE buffer[IO_BLOCK_SIZE];
    WORD putType;
    DWORD putLen;
    DWORD version;
    DWORD readFlags;
    BOOL jumpArmed;
    IStream* istream;
    DbItemStream* dbStream;
    DocFile* doc;
    // The large block of a file opened read-only (taken from the stream's
    // heap at the open); null for other streams, whose block is `buffer`.
    BYTE* largeBlock;
};

// What a jumping operation throws while the stream's jump is armed.
struct IOErrJump {
    IOStream* stream;
    int code;
};

// Opening and closing.
int IOOpen(const char* path, WORD mode, IOStream** out);
int IOOpenEx(IStream* istream, const char* path, WORD mode, IOStream** out, DocFile* doc);
int IOOpenOnStorage(DbItemStream* item, DocFile* doc, IOStream** out);
int IOReopenOnStorage(IOStream* s, DocFile* doc, DbItemStream* item);
int IOClose(IOStream* s, BOOL discard);
void IOSetIStream(IOStream* s, IStream* istream);
void IOSetDbStream(IOStream* s, DbItemStream* item);
DbItemStream* IOGetDbStream(const IOStream* s);
DocFile* IOGetDoc(const IOStream* s);
inline DocFile* IOGetOwner(const IOStream* s) {
    return IOGetDoc(s);
}

// Byte files.
int IOReadBytes(IOStream* s, void* buffer, WORD count, WORD* outCount);
int IOWriteBytes(IOStream* s, const void* data, WORD count, WORD* outCount);
int IOReadLine(IOStream* s, char* buffer, WORD max, WORD* outCount);

// Positions and file-level operations.
DWORD IOTell(const IOStream* s);
DWORD IOCurPos(const IOStream* s);
DWORD IOGetEnd(const IOStream* s);
int IOGetSize(const IOStream* s, DWORD* out);
int IOSeek(IOStream* s, DWORD offset, WORD origin, DWORD* outPosition); // jumps
int IOSeekTo(IOStream* s, DWORD position);                              // jumps
int IOSkipLongHeader(IOStream* s);                                      // jumps
int IOSkipShortHeader(IOStream* s);                                     // jumps
int IOSetFilePos(IOStream* s, LONG position, WORD origin, DWORD* outPosition);
int IOGetPos(const IOStream* s, DWORD* out);
DWORD IOGetRecStart(const IOStream* s);
int IOGetAccess(const IOStream* s, WORD* out);
int IOSetKind(IOStream* s, WORD kind);
int IOFlush(IOStream* s);
int IOTruncate(IOStream* s);
int IOBackupFile(IOStream* s, char* outName);

// Versions, flags and the error jump.
DWORD IOGetVersion(const IOStream* s);
void IOSetVersion(IOStream* s, DWORD version);
void IOSetReadFlags(IOStream* s, DWORD flags);
DWORD IOGetReadFlags(const IOStream* s);
void IOSetErrJump(IOStream* s);
void IOClearErrJump(IOStream* s);
bool IOIsErrJumpArmed(const IOStream* s);

// Arms the jump around body() (which returns int) and delivers a jump of this
// stream as the result; the previous arming is restored either way.
template <class Body> int IOCatchErrJump(IOStream* s, Body&& body) {
    bool wasArmed = IOIsErrJumpArmed(s);
    IOSetErrJump(s);
    int result;
    try {
        result = std::forward<Body>(body)();
    } catch (const IOErrJump& jump) {
        if (jump.stream != s) {
            if (!wasArmed)
                IOClearErrJump(s);
            throw;
        }
        result = jump.code;
    }
    if (!wasArmed)
        IOClearErrJump(s);
    return result;
}

// Reading records.
int IOBeginRead(IOStream* s);
int IOEndRead(IOStream* s);
int IOPeekRecType(IOStream* s, WORD* outType, BOOL* outContinued);
int IOGetRecType(IOStream* s, WORD* outType);                  // jumps, inline below
int IOGetRecLen(IOStream* s, DWORD* outLength);                // jumps, inline below
int IOReadData(IOStream* s, WORD count, void* dest);           // jumps, inline below
int IOReadLarge(IOStream* s, DWORD count, void* dest);         // jumps
int IOReadRec(IOStream* s, WORD* outLength, BYTE** outBuffer); // jumps
int IOSkipRec(IOStream* s);                                    // jumps, inline below
// After a failed read: when the record at hand is a piece chain that was
// not gathered (a broken piece, or more than the shared buffer holds), moves
// past its pieces one by one, each by its own length, through its last piece
// or up to a header of another type, and peeks what follows; any other
// record is left where it stands. Jumps.
int IOSkipPieces(IOStream* s);
DWORD IOGetRecPos(const IOStream* s);
int IOGotoRec(IOStream* s, DWORD headerPosition); // jumps
int IOGetRec(IOStream* s, WORD* outType, WORD* outLength, void* buffer);

// The calls a reader makes for every record are inline, the way getc is:
// they serve a header already read and a hot record (see `hotEnd`), and
// leave everything else (the skip list, chains, refills, pending seeks,
// reads past the record, failures) to the full operations. A record becomes
// hot when a skip reaches it; reading on record by record keeps the stream
// hot until a record leaves the block.
namespace io_detail {
extern bool skipListEnabled;
int getRecTypeSlow(IOStream* s, WORD* outType);
int getRecLenSlow(IOStream* s, DWORD* outLength);
int readDataSlow(IOStream* s, WORD count, void* dest);
int skipRecSlow(IOStream* s);

inline WORD get16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

inline bool isLongHeader(WORD rawType) {
    return (rawType & IO_REC_LONG) && WORD(rawType & ~IO_REC_CONTINUED) != IO_TYPE_SHORT_ALWAYS;
}

// The data length a header at p gives.
inline DWORD headerLength(const BYTE* p, bool isLong) {
    return isLong ? get16(p + 2) | (DWORD(get16(p + 4)) << 16) : get16(p + 2);
}

// The next header when it and its data lie in the block at hand and it
// starts no chain: the record becomes hot. The caller has left a record
// that was no chain, with no seek pending and the block valid. False leaves
// the stream untouched.
inline bool peekHot(IOStream* s, WORD at) {
    const unsigned bufLen = s->bufLen;
    if (at + 6u > bufLen)
        return false;
    const BYTE* p = s->block + at;
    WORD type = get16(p);
    if (type & IO_REC_CONTINUED)
        return false;
    bool isLong = isLongHeader(type);
    DWORD length = headerLength(p, isLong);
    unsigned dataAt = at + (isLong ? 6u : 4u);
    if (length > bufLen - dataAt)
        return false;
    s->bufPos = WORD(dataAt);
    s->hotEnd = WORD(dataAt + length);
    s->peek.type = type;
    s->peek.length = length;
    s->headerPending = 1;
    return true;
}

// Copies a record's bytes with moves that may overlap, so that within a size
// class the length picks no branch: two 8-byte moves up to 16 bytes, four
// 16-byte ones up to 64.
inline void copyData(void* dest, const BYTE* from, WORD count) {
    auto* to = static_cast<BYTE*>(dest);
    auto move = [&](unsigned at) { std::memcpy(to + at, from + at, 16); };
    if (count <= 16) {
        if (count >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else {
            std::memcpy(to, from, count);
        }
        return;
    }
    if (count > 64) {
        std::memcpy(to, from, count);
        return;
    }
    const unsigned last = count - 16u;
    const unsigned second = last < 16 ? last : 16;
    const unsigned third = last < 32 ? last : 32;
    move(0);
    move(second);
    move(third);
    move(last);
}

// A raw header type as readers see it: without the continued bit, and
// without the long-form bit except on type 30000, which carries it.
inline WORD cleanType(WORD raw) {
    WORD type = WORD(raw & ~IO_REC_CONTINUED);
    return type == IO_TYPE_SHORT_ALWAYS ? type : WORD(type & ~IO_REC_LONG);
}
} // namespace io_detail

inline int IOGetRecType(IOStream* s, WORD* outType) {
    if (s && s->headerPending && !io_detail::skipListEnabled) {
        if (outType)
            *outType = io_detail::cleanType(s->peek.type);
        return 0;
    }
    return io_detail::getRecTypeSlow(s, outType);
}

inline int IOGetRecLen(IOStream* s, DWORD* outLength) {
    if (s && s->headerPending) {
        *outLength = s->peek.length;
        return 0;
    }
    return io_detail::getRecLenSlow(s, outLength);
}

inline int IOReadData(IOStream* s, WORD count, void* dest) {
    if (s && unsigned(s->bufPos) + count <= s->hotEnd) {
        io_detail::copyData(dest, s->block + s->bufPos, count);
        s->bufPos = WORD(s->bufPos + count);
        s->headerPending = 0;
        return 0;
    }
    return io_detail::readDataSlow(s, count, dest);
}

// From a hot record to the next header, when that one is hot too.
inline int IOSkipRec(IOStream* s) {
    if (s && s->hotEnd && !io_detail::skipListEnabled && !(DbgGetFlags() & DBG_STREAM_DIAG)) {
        WORD skippedType = s->peek.type;
        DWORD skippedLength = s->peek.length;
        if (io_detail::peekHot(s, s->hotEnd)) {
            // recState and segment stay as going hot set them.
            s->getHeader.type = skippedType;
            s->getHeader.length = skippedLength;
            return 0;
        }
    }
    return io_detail::skipRecSlow(s);
}

// Writing records.
int IOWriteRecHdr(IOStream* s, WORD type, WORD length);
int IOWriteRecHdrLong(IOStream* s, WORD type, DWORD length);
int IOWrite(IOStream* s, WORD count, const void* data);
int IOWriteRec(IOStream* s, WORD type, WORD length, const void* data);
int IOWriteLarge(IOStream* s, DWORD count, const void* data);
int IOPutRec(IOStream* s, WORD type, WORD length, const void* data);
int IOWriteRecChain(IOStream* s, WORD type, WORD length, const void* data);
DWORD IOBeginRec(IOStream* s, BOOL longForm);
int IOEndRec(IOStream* s, DWORD headerPosition, WORD type, BOOL longForm);
int IORewriteAsChain(IOStream* s, WORD type, DWORD length);
int IOWriteFileHeader(IOStream* s, WORD headerFlag);

// The shared record buffer (null until first needed).
BYTE* IOSharedRecBuf();

// Skip list.
void IOLoadSkipList(HKEY key);
WORD IOReadSkipRecValue(HKEY key, int n);
int IOIsSkipType(WORD type);
// Forgets the loaded list (tests).
void IOResetSkipList();

// Back end (the file layer dispatches to a database item, an IStream or the
// file handle).
int IOBackRead(IOStream* s, void* buffer, WORD count, WORD* outCount);
int IOBackWrite(IOStream* s, const void* data, WORD count);
int IOBackSeek(IOStream* s, LONG offset, WORD origin, DWORD* outPosition);
int IOBackTruncate(IOStream* s);
int IOBackFlush(IOStream* s);
int IOBackClose(IOStream* s);
int IOBackOpenRead(const char* path, IOStream* s);
int IOBackCreate(const char* path, IOStream* s);
int IOBackOpenReadWrite(const char* path, IOStream* s);
