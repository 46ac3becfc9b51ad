// Memory services of the platform layer: pools, global memory, task memory
// and named shared memory, plus the small base services that live beside
// them in the kernel library (atoms, time, environment, critical sections).
//
// Pools hand out blocks from size-class pages that the pool owns; a block
// finds its pool from its address, so MemFreePtr needs no pool argument,
// and MemPoolFree releases pages, never single blocks. Global memory keeps
// the Win32 handle discipline (fixed blocks: the handle is the pointer;
// moveable blocks: a table handle that GlobalLock turns into a pointer).
// Named shared memory keeps the OS/2 calls and result codes over POSIX
// shared memory; it is never mapped executable.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"

#include "platform/kernel/atom_table.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/time_api.h"

// ---------------------------------------------------------------------------
// Pools

struct MemPool__;
using MEM_POOL = MemPool__*;
using MEM_POINTER = void*;
using MEM_SIZE = size_t;
using MEM_BOOL = int;

constexpr MEM_SIZE MEM_ERROR_RET = MEM_SIZE(-1);

// MemPoolInit flags. Pools are serialised unless created with
// MEM_POOL_UNSERIALIZED; MEM_POOL_DEFAULT is what the player passes.
constexpr unsigned MEM_POOL_SERIALIZE = 0x0001;
constexpr unsigned MEM_POOL_UNSERIALIZED = 0x0002;
constexpr unsigned MEM_POOL_ZEROINIT = 0x1000; // every block zero-filled
constexpr unsigned MEM_POOL_DEFAULT = 0x8000;

// MemAllocPtr / MemReAllocPtr flags.
constexpr unsigned MEM_ZEROINIT = 0x0001;
constexpr unsigned MEM_RESIZE_IN_PLACE = 0x0002; // MemReAllocPtr: fail rather than move

enum MEM_ERROR_CODE : unsigned {
    MEM_NO_ERROR = 0,
    MEM_INTERNAL_ERROR = 1,
    MEM_OUT_OF_MEMORY = 2,
    MEM_BAD_POOL = 3,
    MEM_BAD_POINTER = 4,
    MEM_DOUBLE_FREE = 5,
    MEM_BAD_ARGUMENT = 6,
    MEM_BAD_BLOCK_SIZE = 7,
    MEM_POOL_CORRUPTED = 8,
};

// The call that failed, as the error handler sees it.
enum MEM_API : unsigned {
    MEM_API_NONE = 0,
    MEM_API_POOL_INIT,
    MEM_API_POOL_FREE,
    MEM_API_POOL_SET_PAGE_SIZE,
    MEM_API_POOL_SET_BLOCK_SIZE_FS,
    MEM_API_POOL_SHRINK,
    MEM_API_POOL_SIZE,
    MEM_API_POOL_COUNT,
    MEM_API_POOL_INFO,
    MEM_API_POOL_WALK,
    MEM_API_POOL_CHECK,
    MEM_API_POOL_LOCK,
    MEM_API_POOL_UNLOCK,
    MEM_API_ALLOC_PTR,
    MEM_API_FREE_PTR,
    MEM_API_REALLOC_PTR,
    MEM_API_SIZE_PTR,
};

struct MEM_ERROR_INFO {
    MEM_ERROR_CODE errorCode;
    MEM_API errorAPI;
    MEM_POOL pool;
    MEM_POINTER argPtr; // the block concerned, when there is one
    MEM_SIZE argSize;   // the size asked for, when there is one
    unsigned argFlags;
};

// Called on every failure before the failing call returns. A non-zero
// result after MEM_OUT_OF_MEMORY asks for one more try; it is ignored for
// every other error.
using MEM_ERROR_FN = MEM_BOOL (*)(MEM_ERROR_INFO* info);

struct MEM_POOL_INFO {
    MEM_POOL pool;
    unsigned flags;           // as given to MemPoolInit
    MEM_SIZE pageSize;        // bytes per page of small blocks
    MEM_SIZE blockSizeFS;     // fixed block size, 0 when none
    MEM_SIZE smallBlockLimit; // larger blocks get pages of their own
    MEM_SIZE pageCount;       // pages of small blocks held from the system
    MEM_SIZE largeCount;      // blocks with pages of their own
    MEM_SIZE reservedBytes;   // everything the pool holds from the system
};

enum MEM_POOL_STATUS : int {
    MEM_POOL_OK = 1,
    MEM_POOL_END = 0,
    MEM_POOL_CORRUPT = -1,
    MEM_POOL_BAD_ENTRY = -2,
};

enum MEM_BLOCK_TYPE : int {
    MEM_SMALL_BLOCK = 1,
    MEM_FS_BLOCK = 2,
    MEM_LARGE_BLOCK = 3,
};

// MemPoolWalk cursor: start with entry null; each MEM_POOL_OK fills the
// next live block. Blocks freed or allocated during a walk may or may not
// be seen; an entry that is no longer a live block gives MEM_POOL_BAD_ENTRY.
struct MEM_POOL_ENTRY {
    MEM_POINTER entry;
    MEM_POOL pool;
    MEM_BLOCK_TYPE type;
    MEM_BOOL isInUse; // always 1: only live blocks are walked
    MEM_SIZE size;
};

MEM_POOL MemPoolInit(unsigned flags);
MEM_BOOL MemPoolFree(MEM_POOL pool);
// Rounded up to a power of two between 4 KiB and 64 KiB (0 keeps the
// default, 64 KiB); returns the size in force, MEM_ERROR_RET for a bad pool.
// Pages already held keep their size.
MEM_SIZE MemPoolSetPageSize(MEM_POOL pool, MEM_SIZE pageSize);
// Requests of at most `size` bytes come from one fixed-size class; 0 turns
// it off. Refused while fixed-size blocks are live.
MEM_BOOL MemPoolSetBlockSizeFS(MEM_POOL pool, MEM_SIZE size);
// Returns wholly free pages to the system; gives the bytes still held.
MEM_SIZE MemPoolShrink(MEM_POOL pool);
// Bytes in live blocks (each counted as MemSizePtr gives it).
MEM_SIZE MemPoolSize(MEM_POOL pool);
// Number of live blocks.
MEM_SIZE MemPoolCount(MEM_POOL pool);
// `pointer` may name a block instead of the pool (pool null).
MEM_BOOL MemPoolInfo(MEM_POOL pool, MEM_POINTER pointer, MEM_POOL_INFO* info);
MEM_POOL_STATUS MemPoolWalk(MEM_POOL pool, MEM_POOL_ENTRY* entry);
// Checks every page and free list of the pool; reports MEM_POOL_CORRUPTED
// through the error handler and returns 0 when something is wrong.
MEM_BOOL MemPoolCheck(MEM_POOL pool);
// Exclusive use of the pool by the calling thread; nests.
MEM_BOOL MemPoolLock(MEM_POOL pool);
MEM_BOOL MemPoolUnlock(MEM_POOL pool);

MEM_POINTER MemAllocPtr(MEM_POOL pool, MEM_SIZE size, unsigned flags);
MEM_BOOL MemFreePtr(MEM_POINTER block);
// Keeps the block's pool. With MEM_ZEROINIT the growth is zero-filled.
MEM_POINTER MemReAllocPtr(MEM_POINTER block, MEM_SIZE size, unsigned flags);
// Usable size of the block (at least what was asked), MEM_ERROR_RET when
// the pointer is not a live block.
MEM_SIZE MemSizePtr(MEM_POINTER block);
// The pool a block belongs to, null when it is not a live block.
MEM_POOL MemPoolOfPtr(MEM_POINTER block);

// Registration is counted; nothing requires it, and unregistering does not
// free pools (their owners do).
MEM_BOOL MemRegisterTask();
MEM_BOOL MemUnregisterTask();
// Installs the process-wide handler; returns the previous one.
MEM_ERROR_FN MemSetErrorHandler(MEM_ERROR_FN handler);

// ---------------------------------------------------------------------------
// Global memory

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_NOT_BANKED = 0x1000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_NOTIFY = 0x4000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// GlobalFlags results besides the lock count in the low byte.
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

constexpr DWORD ERROR_DISCARDED = 157;
constexpr DWORD ERROR_NOT_LOCKED = 158;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// A block whose lock count is not zero may still move; callers lock again.
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
// Null on success, the handle when it is not a global block.
HGLOBAL GlobalFree(HGLOBAL memory);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
UINT GlobalFlags(HGLOBAL memory);
// The handle of the block that a GlobalLock pointer points into the start of.
HGLOBAL GlobalHandle(LPCVOID pointer);

// ---------------------------------------------------------------------------
// Pointer probes: TRUE when some byte of the range cannot be read (written).
// Size 0 is always good; a null pointer with a size is bad.

BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR size);
BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR size);
// Up to max characters or the terminator, whichever comes first.
BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR max);
BOOL IsBadCodePtr(FARPROC code);

// ---------------------------------------------------------------------------
// Task memory

constexpr DWORD MEMCTX_TASK = 1;
constexpr DWORD MEMCTX_SHARED = 2;

inline constexpr IID IID_IMalloc = pgtOleIid(0x02);

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T cb) = 0;
    virtual void* Realloc(void* pv, SIZE_T cb) = 0;
    virtual void Free(void* pv) = 0;
    virtual SIZE_T GetSize(void* pv) = 0;
    // 1 when the block is this allocator's, 0 when not, -1 for null.
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
// Only MEMCTX_TASK; the object is the process's one task allocator.
HRESULT CoGetMalloc(DWORD memContext, IMalloc** malloc);

// ---------------------------------------------------------------------------
// Named shared memory (OS/2 calls and result codes)

using APIRET = ULONG;
using PSZ = char*;
using PCSZ = const char*;
using PPVOID = void**;

constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr ULONG PAG_EXECUTE = 0x0004; // accepted; never granted
constexpr ULONG PAG_GUARD = 0x0008;
constexpr ULONG PAG_COMMIT = 0x0010;
constexpr ULONG PAG_DECOMMIT = 0x0020;
constexpr ULONG OBJ_TILE = 0x0040;
constexpr ULONG OBJ_PROTECTED = 0x0080;
constexpr ULONG OBJ_GETTABLE = 0x0100;
constexpr ULONG OBJ_GIVEABLE = 0x0200;
constexpr ULONG fPERM = PAG_READ | PAG_WRITE | PAG_EXECUTE;
constexpr ULONG fSHARE = OBJ_GETTABLE | OBJ_GIVEABLE;

constexpr APIRET ERROR_INVALID_ADDRESS = 487;

// `name` starts with "\SHAREMEM\" (any case; names compare without regard
// to case). Result: NO_ERROR, ERROR_INVALID_PARAMETER (size 0, no access
// flag, unknown flag), ERROR_INVALID_NAME, ERROR_ALREADY_EXISTS,
// ERROR_NOT_ENOUGH_MEMORY. A region is zero-filled when created.
APIRET DosAllocSharedMem(PPVOID base, PCSZ name, ULONG size, ULONG flags);
// Maps an existing region with the access asked for (PAG_READ, PAG_WRITE).
// ERROR_FILE_NOT_FOUND when no such region, ERROR_ACCESS_DENIED when the
// region was created without the write access asked for.
APIRET DosGetNamedSharedMem(PPVOID base, PCSZ name, ULONG flags);
// Unmaps one mapping; the region goes when the last process lets go of it.
// ERROR_INVALID_ADDRESS for anything that is not a mapping's base.
APIRET DosFreeMem(PVOID base);
// The size given to DosAllocSharedMem for the region that `base` maps (the
// mapping itself is whole pages), 0 when it is none.
ULONG DosQuerySharedMemSize(PVOID base);
