// Pools of small blocks over 64 KiB slabs (see pool_allocator.h).
//
// Allocation pops the pool's free list of the size class, else bumps into
// the never-used space of the class's current page, else opens a page.
// Freed blocks of any page go onto their class's list (last in, first
// out, which keeps hot blocks in cache); MemPoolShrink counts them per page
// to find the pages that are wholly free.
// A pool handle is an index into a registry of pool records that are never
// given back to the system, with a generation, so a freed or made-up pool
// handle is refused without touching freed memory.
#include "platform/kernel/pool_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::pool {
namespace {

#define PGT_HOT inline __attribute__((always_inline))
#define PGT_COLD __attribute__((noinline))

constexpr uintptr_t kSlabMask = ~uintptr_t(kSlabSize - 1);
constexpr uint32_t kSlabMagic = 0x42414C53;  // "SLAB"
constexpr uint32_t kLargeMagic = 0x4752414C; // "LARG"
constexpr uint32_t kDeadMagic = 0x44414544;  // "DEAD"
constexpr unsigned kMinPageShift = 12;
constexpr unsigned kMaxPageShift = 16;
constexpr unsigned kMaxPages = 1u << (16 - kMinPageShift);
constexpr unsigned kClassCount = 32;
constexpr unsigned kFsClass = kClassCount; // the fixed-size class
constexpr uintptr_t kFreeCookie = 0x5A17F4EE0DDBA11ULL;
constexpr size_t kLargeHeader = 64;
constexpr size_t kSlabCacheLimit = 64;

constexpr uint32_t kClassSizes[kClassCount] = {
    16,  32,  48,  64,   80,   96,   112,  128,  160,  192,  224,  256,  320,  384,  448,  512,
    640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};

struct ClassTable {
    uint8_t byGranule[kLargestClass / 16 + 1];
    constexpr ClassTable() : byGranule() {
        unsigned c = 0;
        for (unsigned g = 0; g <= kLargestClass / 16; ++g) {
            while (kClassSizes[c] < g * 16)
                ++c;
            byGranule[g] = uint8_t(c);
        }
    }
};
constexpr ClassTable kClasses;

struct Pool;
struct Slab;

struct FreeBlock {
    FreeBlock* next;
    uintptr_t cookie;
};

enum class PageState : uint8_t { Unused, InUse, Filler };

// A page that is not in use (pages past the slab's count among them) has
// its bump at its start, so that no block address lies in [start, bump)
// and a lookup need not read the state. What a free reads comes first.
struct Page {
    char* start;
    char* bump;
    // ceil(2^64 / blockSize): an offset below 2^32 is a multiple of the
    // block size exactly when its product with this, modulo 2^64, is below it.
    uint64_t multiple;
    uint32_t blockSize;
    uint16_t sizeClass;
    PageState state;
    char* end;
    uint32_t scratch; // free blocks, while MemPoolShrink counts them
};

// The first bytes of every slab and every large block.
struct SlabBase {
    uint32_t magic;
    uint32_t reserved;
    Pool* pool;
};

// What a free reads of a slab of one page (the default page size) lies in
// its first cache line: the base, the page shift and the start of page 0.
struct Slab : SlabBase {
    uint8_t pageShift;
    uint8_t pageCount;
    uint8_t usedPages;
    bool open;
    Page pages[kMaxPages];
    Slab* next;
    Slab* prev;
    Slab* nextOpen; // slabs of this page shift with unused pages
};
static_assert(sizeof(SlabBase) + 8 + offsetof(Page, end) <= 64);

struct Large : SlabBase {
    Large* next;
    Large* prev;
    size_t size;    // usable bytes
    size_t mapping; // bytes mapped; 0 when it is a cached slab
};
static_assert(sizeof(Large) <= kLargeHeader);

constexpr size_t kSlabHeader = (sizeof(Slab) + 63) & ~size_t(63);

struct alignas(64) Pool {
    // What an allocation or a free reads and writes, but for the free
    // list, in one cache line. The counters stand apart, so that the
    // compiler keeps them plain adds.
    std::atomic<uintptr_t> handle{0}; // while live, else 0
    bool serialized = true;
    // Blocks handed out and given back: their difference is the live count,
    // their sum (with the shrinks) changes with every change of the free
    // lists, which is what MemPoolWalk's cache needs; one add a call.
    uint64_t allocs;
    // The thread that made the pool takes its short holds with plain
    // stores until another thread locks it (see biasedHold).
    const void* biasOwner = nullptr; // its thread pointer
    uint64_t frees;
    std::atomic<uint32_t> biasHeld{0};
    std::atomic<uint32_t> biasState{0};
    size_t liveBytes;
    // Requests of 1..quickLimit bytes may take the quick paths: the whole
    // class range, or none in a pool that zero-fills or has fixed blocks.
    size_t quickLimit = 0;

    std::atomic<pthread_t> owner{};
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> lockWord{0};
    uint32_t depth = 0;
    unsigned flags = 0;
    unsigned pageShift = kMaxPageShift;
    size_t fsSize = 0;
    FreeBlock* freeList[kClassCount + 1];
    Page* current[kClassCount + 1]; // where never-used blocks are bumped from
    Slab* openSlabs[kMaxPageShift + 1];
    Slab* slabs;
    Large* larges;
    size_t slabCount;
    size_t largeCount;
    size_t largeBytes; // mapped for large blocks
    // MemPoolWalk's cache: which blocks of each page are free.
    std::unordered_map<const Page*, std::vector<bool>>* walkFree = nullptr;
    uint64_t shrinks;
    uint64_t walkStamp;

    size_t liveCount() const { return size_t(allocs - frees); }
    uint64_t stamp() const { return allocs + frees + shrinks; }

    void setQuickLimit();
    void reset();
};
static_assert(offsetof(Pool, quickLimit) + sizeof(size_t) <= 64);

void Pool::setQuickLimit() {
    quickLimit = fsSize || (flags & MEM_POOL_ZEROINIT) ? 0 : kLargestClass;
}

void Pool::reset() {
    std::fill(std::begin(current), std::end(current), nullptr);
    std::fill(std::begin(freeList), std::end(freeList), nullptr);
    std::fill(std::begin(openSlabs), std::end(openSlabs), nullptr);
    slabs = nullptr;
    larges = nullptr;
    slabCount = largeCount = largeBytes = liveBytes = 0;
    allocs = frees = shrinks = 0;
    fsSize = 0;
    delete walkFree;
    walkFree = nullptr;
    walkStamp = 0;
    pageShift = kMaxPageShift;
    depth = 0;
    owner.store(pthread_t{}, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Error handler and task registration

std::atomic<MEM_ERROR_FN> g_errorHandler{nullptr};
std::atomic<int> g_taskCount{0};

PGT_COLD MEM_BOOL reportError(MEM_ERROR_CODE code, MEM_API api, MEM_POOL pool,
                              MEM_POINTER ptr = nullptr, MEM_SIZE size = 0, unsigned flags = 0) {
    MEM_ERROR_FN fn = g_errorHandler.load(std::memory_order_acquire);
    if (!fn)
        return 0;
    MEM_ERROR_INFO info{code, api, pool, ptr, size, flags};
    return fn(&info);
}

// ---------------------------------------------------------------------------
// Pool registry: records live in chunks that are never freed.

constexpr unsigned kChunkPools = 256;
constexpr unsigned kMaxChunks = 256;
constexpr uintptr_t kPoolTag = uintptr_t(0x4D) << 48;

constexpr unsigned kMaxPools = kMaxChunks * kChunkPools;

struct Registry {
    // Each record by its index, so that a handle finds its record with one
    // load; null past the chunks made so far.
    std::atomic<Pool*> records[kMaxPools] = {};
    std::mutex mutex;
    std::atomic<uint32_t> count{0};
    std::vector<uint32_t> freeSlots;
};

// Constant-initialised and never destroyed: pools may be made by static
// constructors and freed by static destructors of any library.
template <typename T> union NoDestroy {
    T value;
    constexpr NoDestroy() : value() {}
    ~NoDestroy() {}
};
constinit NoDestroy<Registry> g_registry;
PGT_HOT Registry& registry() {
    return g_registry.value;
}

MEM_POOL encodePool(uint32_t index, uint32_t generation) {
    return reinterpret_cast<MEM_POOL>(kPoolTag | (uintptr_t(generation & 0xFFFFFF) << 24) |
                                      uintptr_t(index + 1));
}

PGT_HOT Pool* lookupPool(MEM_POOL handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    // Index 0 wraps and is refused with the indices past the last chunk.
    uint32_t index = uint32_t(v & 0xFFFFFF) - 1;
    if (index >= kMaxPools)
        return nullptr;
    // Records past the count are in no chunk yet, or were never live. One
    // load checks that the pool is live and that the whole handle, tag and
    // generation too, is its own.
    Pool* p = registry().records[index].load(std::memory_order_acquire);
    if (!p || p->handle.load(std::memory_order_acquire) != v)
        return nullptr;
    return p;
}

// A live pool's handle.
MEM_POOL handleOf(const Pool* p) {
    return reinterpret_cast<MEM_POOL>(p->handle.load(std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// Locking: a spin lock that the owner may take again (MemPoolLock nests).

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Bias: the thread that made a pool takes its short holds without a locked
// instruction, which is most of an allocation's cost once threads exist. It
// sets `biasHeld` and then reads `biasState`; a compiler fence is all that
// orders the two on its side. Any other thread that wants the pool first
// revokes the bias for good: it marks the state, runs a process-wide memory
// barrier (membarrier), which orders the owner's store and load as a full
// fence would, and waits for the owner's hold to end. So either the owner
// sees the revocation and takes the lock word, or the revoker sees the hold.
enum : uint32_t { kBiased, kRevoking, kRevoked };

// Without the barrier (an old kernel) pools start revoked.
bool biasUsable() {
    static const bool usable =
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return usable;
}

// A live thread's own pointer names it without a call.
PGT_HOT const void* selfId() {
    return __builtin_thread_pointer();
}

PGT_HOT bool biasedHold(Pool* p) {
    if (p->biasOwner != selfId())
        return false;
    p->biasHeld.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (p->biasState.load(std::memory_order_acquire) == kBiased)
        return true;
    p->biasHeld.store(0, std::memory_order_release);
    return false;
}

PGT_COLD void revokeBias(Pool* p) {
    uint32_t state = kBiased;
    if (p->biasState.compare_exchange_strong(state, kRevoking, std::memory_order_seq_cst)) {
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        while (p->biasHeld.load(std::memory_order_acquire))
            sched_yield();
        p->biasState.store(kRevoked, std::memory_order_release);
        return;
    }
    while (p->biasState.load(std::memory_order_acquire) != kRevoked)
        sched_yield();
}

// `owner` is set only while MemPoolLock holds the pool, so the common path
// needs no thread id. While the process has a single thread (the player)
// a call's own short hold takes no lock at all (depth stays 0): no thread
// can appear before the call returns. A MemPoolLock hold (`hold`) writes
// the word, without a locked instruction: a thread created later sees the
// word as it was left and takes the atomic path.
PGT_HOT void lockPool(Pool* p, bool hold = false) {
    if (!p->serialized)
        return;
    pthread_t owner = p->owner.load(std::memory_order_relaxed);
    if (owner) {
        if (pthread_equal(owner, pthread_self())) {
            ++p->depth;
            return;
        }
    } else if (!hold && __libc_single_threaded) {
        return;
    }
    if (__libc_single_threaded) {
        p->lockWord.store(1, std::memory_order_relaxed);
    } else {
        if (!hold && biasedHold(p))
            return;
        if (p->biasState.load(std::memory_order_acquire) != kRevoked && p->biasOwner != selfId())
            revokeBias(p);
        unsigned spins = 0;
        while (p->lockWord.exchange(1, std::memory_order_acquire)) {
            while (p->lockWord.load(std::memory_order_relaxed)) {
                if (++spins < 64)
                    cpuRelax();
                else
                    sched_yield();
            }
        }
    }
    p->depth = 1;
}

// The owner is cleared by MemPoolUnlock, the only caller that can end a
// MemPoolLock hold, so the common unlock leaves it alone.
// A biased hold leaves `depth` at 0: no lock word holder exists beside it.
PGT_HOT void unlockPool(Pool* p) {
    if (!p->serialized)
        return;
    if (p->depth) {
        if (--p->depth == 0)
            p->lockWord.store(0, std::memory_order_release);
    } else if (p->biasHeld.load(std::memory_order_relaxed)) {
        p->biasHeld.store(0, std::memory_order_release);
    }
}

// A short hold that takes no locked instruction, for the quick paths:
// kNoHold when none is needed, kBiasHold when the calling thread holds the
// pool's bias, 0 when neither (the pool is as it was). A hold is ended
// with quickRelease.
// A process with one thread needs none, even while MemPoolLock holds the
// pool: the holder is the caller, and no thread can appear before the call
// returns. Nor does the bias mind a MemPoolLock hold: a thread other than
// the maker revokes the bias before it takes the lock word, so while the
// bias stands any holder is the maker itself.
enum : int { kNoHold = 1, kBiasHold = 2 };

PGT_HOT int quickHold(Pool* p) {
    if (__libc_single_threaded || !p->serialized)
        return kNoHold;
    return biasedHold(p) ? kBiasHold : 0;
}

PGT_HOT void quickRelease(Pool* p, int hold) {
    if (hold == kBiasHold)
        p->biasHeld.store(0, std::memory_order_release);
}

// Does the calling thread hold the pool through MemPoolLock?
bool heldBySelf(Pool* p) {
    pthread_t owner = p->owner.load(std::memory_order_relaxed);
    return p->serialized && owner && pthread_equal(owner, pthread_self());
}

class PoolGuard {
public:
    explicit PoolGuard(Pool* p) : m_pool(p) { lockPool(p); }
    ~PoolGuard() { unlockPool(m_pool); }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

private:
    Pool* m_pool;
};

// ---------------------------------------------------------------------------
// Slabs from the system, with a small process-wide cache of released ones.

struct SlabSource {
    std::mutex mutex;
    std::vector<void*> cache;
    char* arena = nullptr;
    size_t arenaLeft = 0;
};

SlabSource& slabSource() {
    static SlabSource* s = new SlabSource;
    return *s;
}

// Maps `bytes` (a multiple of the slab size) aligned to the slab size.
void* mapAligned(size_t bytes) {
    size_t span = bytes + kSlabSize;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (base + kSlabSize - 1) & kSlabMask;
    if (aligned > base)
        munmap(raw, aligned - base);
    uintptr_t tail = aligned + bytes;
    if (base + span > tail)
        munmap(reinterpret_cast<void*>(tail), base + span - tail);
    return reinterpret_cast<void*>(aligned);
}

void* takeSlab() {
    SlabSource& s = slabSource();
    std::lock_guard lock(s.mutex);
    if (!s.cache.empty()) {
        void* slab = s.cache.back();
        s.cache.pop_back();
        return slab;
    }
    if (s.arenaLeft == 0) {
        constexpr size_t kArena = 64 * kSlabSize;
        s.arena = static_cast<char*>(mapAligned(kArena));
        if (!s.arena)
            return nullptr;
        s.arenaLeft = kArena;
    }
    void* slab = s.arena;
    s.arena += kSlabSize;
    s.arenaLeft -= kSlabSize;
    return slab;
}

void giveSlab(void* slab) {
    static_cast<SlabBase*>(slab)->magic = kDeadMagic;
    SlabSource& s = slabSource();
    std::lock_guard lock(s.mutex);
    if (s.cache.size() < kSlabCacheLimit) {
        s.cache.push_back(slab);
        return;
    }
    munmap(slab, kSlabSize);
}

// ---------------------------------------------------------------------------
// Pages

unsigned shiftFor(const Pool* p, uint32_t blockSize) {
    unsigned shift = p->pageShift;
    while (shift < kMaxPageShift && (size_t(1) << shift) < size_t(blockSize) * 8)
        ++shift;
    return shift;
}

Slab* newSlab(Pool* p, unsigned shift) {
    void* mem = takeSlab();
    if (!mem)
        return nullptr;
    Slab* s = static_cast<Slab*>(mem);
    s->magic = kSlabMagic;
    s->reserved = 0;
    s->pool = p;
    s->prev = nullptr;
    s->next = p->slabs;
    if (p->slabs)
        p->slabs->prev = s;
    p->slabs = s;
    s->pageShift = uint8_t(shift);
    s->pageCount = uint8_t(kSlabSize >> shift);
    s->usedPages = 0;
    s->open = true;
    s->nextOpen = p->openSlabs[shift];
    p->openSlabs[shift] = s;
    for (unsigned i = 0; i < kMaxPages; ++i) {
        s->pages[i] = Page{};
        s->pages[i].state = PageState::Unused;
    }
    ++p->slabCount;
    return s;
}

inline uint32_t classBlockSize(const Pool* p, unsigned c) {
    return c == kFsClass ? uint32_t((p->fsSize + 15) & ~size_t(15)) : kClassSizes[c];
}

PGT_COLD Page* newPage(Pool* p, unsigned sizeClass) {
    uint32_t blockSize = classBlockSize(p, sizeClass);
    unsigned shift = shiftFor(p, blockSize);
    for (;;) {
        Slab* s = p->openSlabs[shift];
        while (s && s->usedPages == s->pageCount) {
            s->open = false;
            s = p->openSlabs[shift] = s->nextOpen;
        }
        if (!s && !(s = newSlab(p, shift)))
            return nullptr;
        unsigned i = 0;
        while (s->pages[i].state != PageState::Unused)
            ++i;
        Page& pg = s->pages[i];
        char* base = reinterpret_cast<char*>(s) + (size_t(i) << shift);
        pg.start = i == 0 ? reinterpret_cast<char*>(s) + kSlabHeader : base;
        pg.end = base + (size_t(1) << shift);
        pg.bump = pg.start;
        ++s->usedPages;
        // Page 0 shares its space with the slab header; a big class may not
        // fit there, and the page stays a filler until the slab goes.
        if (size_t(pg.end - pg.start) < blockSize) {
            pg.state = PageState::Filler;
            continue;
        }
        pg.blockSize = blockSize;
        pg.multiple = ~uint64_t(0) / blockSize + 1;
        pg.sizeClass = uint16_t(sizeClass);
        pg.state = PageState::InUse;
        return &pg;
    }
}

// A block of the class off its free list, or null.
PGT_HOT FreeBlock* popBlock(Pool* p, unsigned c) {
    FreeBlock* b = p->freeList[c];
    if (b) {
        p->freeList[c] = b->next;
        b->cookie = 0;
    }
    return b;
}

// A never-used block of the class's current page; null when the class
// needs a new page.
PGT_HOT FreeBlock* bumpBlock(Pool* p, unsigned c) {
    Page* pg = p->current[c];
    if (!pg || size_t(pg->end - pg->bump) < pg->blockSize)
        return nullptr;
    FreeBlock* b = reinterpret_cast<FreeBlock*>(pg->bump);
    pg->bump += pg->blockSize;
    b->cookie = 0;
    return b;
}

PGT_HOT void* takeBlock(Pool* p, unsigned c) {
    if (FreeBlock* b = popBlock(p, c))
        return b;
    if (FreeBlock* b = bumpBlock(p, c))
        return b;
    Page* pg = newPage(p, c);
    if (!pg)
        return nullptr;
    p->current[c] = pg;
    return bumpBlock(p, c);
}

PGT_HOT void countTaken(Pool* p, size_t usable) {
    ++p->allocs;
    p->liveBytes += usable;
}

// ---------------------------------------------------------------------------
// Large blocks

PGT_COLD void* allocLarge(Pool* p, size_t size) {
    size_t usable = (size + 15) & ~size_t(15);
    size_t need = kLargeHeader + usable;
    if (usable < size || need < usable)
        return nullptr;
    void* mem;
    size_t mapping = 0;
    if (need <= kSlabSize) {
        mem = takeSlab();
    } else {
        mapping = (need + kSlabSize - 1) & kSlabMask;
        if (mapping < need)
            return nullptr;
        mem = mapAligned(mapping);
    }
    if (!mem)
        return nullptr;
    Large* l = static_cast<Large*>(mem);
    l->magic = kLargeMagic;
    l->reserved = 0;
    l->pool = p;
    l->size = usable;
    l->mapping = mapping;
    l->prev = nullptr;
    l->next = p->larges;
    if (p->larges)
        p->larges->prev = l;
    p->larges = l;
    ++p->largeCount;
    p->largeBytes += mapping ? mapping : kSlabSize;
    return reinterpret_cast<char*>(l) + kLargeHeader;
}

void releaseLarge(Large* l) {
    if (l->mapping) {
        size_t bytes = l->mapping;
        l->magic = kDeadMagic;
        munmap(l, bytes);
    } else {
        giveSlab(l);
    }
}

void freeLarge(Pool* p, Large* l) {
    if (l->prev)
        l->prev->next = l->next;
    else
        p->larges = l->next;
    if (l->next)
        l->next->prev = l->prev;
    --p->largeCount;
    p->largeBytes -= l->mapping ? l->mapping : kSlabSize;
    ++p->frees;
    p->liveBytes -= l->size;
    releaseLarge(l);
}

// ---------------------------------------------------------------------------
// Finding a block

struct BlockRef {
    Pool* pool = nullptr;
    Slab* slab = nullptr;
    Page* page = nullptr;
    Large* large = nullptr;
};

// The slab or large header a pointer would belong to; trusted no further
// than its magic.
PGT_HOT SlabBase* baseOf(const void* block) {
    if (!block || (reinterpret_cast<uintptr_t>(block) & 15))
        return nullptr;
    SlabBase* b = reinterpret_cast<SlabBase*>(reinterpret_cast<uintptr_t>(block) & kSlabMask);
    if (static_cast<const char*>(block) - reinterpret_cast<char*>(b) < ptrdiff_t(sizeof(SlabBase)))
        return nullptr;
    return b;
}

// Under the pool lock: the page of the slab whose handed-out block (live,
// or freed onto a list) starts at `c`, else null.
// Pages past the slab's count are never in use (see Page).
PGT_HOT Page* pageOfBlock(Slab* s, const char* c) {
    size_t index = (size_t(c - reinterpret_cast<char*>(s)) >> s->pageShift) & (kMaxPages - 1);
    Page* pg = &s->pages[index];
    if (c < pg->start || c >= pg->bump)
        return nullptr;
    if (uint64_t(c - pg->start) * pg->multiple >= pg->multiple)
        return nullptr;
    return pg;
}

// Under the pool lock: is this the start of a block that was handed out
// (live, or freed onto a list)?
PGT_HOT bool resolve(SlabBase* base, const void* block, BlockRef& ref) {
    const char* c = static_cast<const char*>(block);
    if (base->magic == kLargeMagic) {
        Large* l = static_cast<Large*>(base);
        if (c != reinterpret_cast<char*>(l) + kLargeHeader)
            return false;
        ref.large = l;
        return true;
    }
    if (base->magic != kSlabMagic)
        return false;
    Slab* s = static_cast<Slab*>(base);
    Page* pg = pageOfBlock(s, c);
    if (!pg)
        return false;
    ref.slab = s;
    ref.page = pg;
    return true;
}

PGT_COLD bool onFreeList(const Pool* p, unsigned c, const void* block) {
    size_t limit = p->slabCount * (kSlabSize / 16);
    const FreeBlock* f = p->freeList[c];
    for (size_t n = 0; f && n <= limit; ++n, f = f->next)
        if (f == block)
            return true;
    return false;
}

PGT_HOT bool looksFree(const void* block) {
    const FreeBlock* f = static_cast<const FreeBlock*>(block);
    return f->cookie == (reinterpret_cast<uintptr_t>(f) ^ kFreeCookie);
}

PGT_HOT void freeSmall(Pool* p, Page* pg, void* block) {
    FreeBlock* b = static_cast<FreeBlock*>(block);
    unsigned c = pg->sizeClass;
    b->next = p->freeList[c];
    b->cookie = reinterpret_cast<uintptr_t>(b) ^ kFreeCookie;
    p->freeList[c] = b;
    ++p->frees;
    p->liveBytes -= pg->blockSize;
}

PGT_HOT void* allocLocked(Pool* p, MEM_SIZE size, unsigned flags, size_t* usableOut = nullptr) {
    void* block;
    size_t usable;
    if (p->fsSize && size <= p->fsSize) {
        block = takeBlock(p, kFsClass);
        usable = classBlockSize(p, kFsClass);
    } else if (size <= kLargestClass) {
        unsigned c = kClasses.byGranule[(size + 15) >> 4];
        block = takeBlock(p, c);
        usable = kClassSizes[c];
    } else {
        block = allocLarge(p, size);
        usable =
            block ? reinterpret_cast<Large*>(static_cast<char*>(block) - kLargeHeader)->size : 0;
    }
    if (!block)
        return nullptr;
    countTaken(p, usable);
    if ((flags & MEM_ZEROINIT) || (p->flags & MEM_POOL_ZEROINIT))
        std::memset(block, 0, usable);
    if (usableOut)
        *usableOut = usable;
    return block;
}

size_t usableSize(const BlockRef& ref) {
    return ref.large ? ref.large->size : ref.page->blockSize;
}

enum class Lookup { Live, NotABlock, AlreadyFree };

// Finds a block and takes its pool's lock (unless NotABlock); the caller
// unlocks ref.pool.
PGT_HOT Lookup lockBlock(MEM_POINTER block, BlockRef& ref) {
    SlabBase* base = baseOf(block);
    if (!base || (base->magic != kSlabMagic && base->magic != kLargeMagic))
        return Lookup::NotABlock;
    Pool* p = base->pool;
    lockPool(p);
    if (base->pool != p || !resolve(base, block, ref)) {
        unlockPool(p);
        return Lookup::NotABlock;
    }
    ref.pool = p;
    if (ref.page && looksFree(block) && onFreeList(p, ref.page->sizeClass, block))
        return Lookup::AlreadyFree;
    return Lookup::Live;
}

void releasePoolMemory(Pool* p) {
    for (Slab* s = p->slabs; s;) {
        Slab* next = s->next;
        giveSlab(s);
        s = next;
    }
    for (Large* l = p->larges; l;) {
        Large* next = l->next;
        releaseLarge(l);
        l = next;
    }
}

void unlinkSlab(Pool* p, Slab* s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        p->slabs = s->next;
    if (s->next)
        s->next->prev = s->prev;
    --p->slabCount;
}

// Frees every page of the pool whose blocks are all on free lists (with
// `onlyClass` set, only pages of that class, and all of them); gives back
// slabs left without pages. Returns the bytes the pool still holds.
size_t shrinkPool(Pool* p, int onlyClass) {
    for (Slab* s = p->slabs; s; s = s->next)
        for (unsigned i = 0; i < s->pageCount; ++i)
            s->pages[i].scratch = 0;
    for (unsigned c = 0; c <= kClassCount; ++c)
        for (FreeBlock* f = p->freeList[c]; f; f = f->next) {
            Slab* s = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(f) & kSlabMask);
            ++s->pages[size_t(reinterpret_cast<char*>(f) - reinterpret_cast<char*>(s)) >>
                       s->pageShift]
                  .scratch;
        }
    auto releasable = [&](const Page& pg) {
        if (pg.state == PageState::Filler)
            return onlyClass < 0;
        if (pg.state != PageState::InUse)
            return false;
        if (onlyClass >= 0)
            return pg.sizeClass == onlyClass;
        return pg.scratch == size_t(pg.bump - pg.start) / pg.blockSize;
    };
    // Drop the blocks of releasable pages from the free lists.
    for (unsigned c = 0; c <= kClassCount; ++c) {
        FreeBlock** link = &p->freeList[c];
        while (FreeBlock* f = *link) {
            Slab* s = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(f) & kSlabMask);
            const Page& pg =
                s->pages[size_t(reinterpret_cast<char*>(f) - reinterpret_cast<char*>(s)) >>
                         s->pageShift];
            if (releasable(pg))
                *link = f->next;
            else
                link = &f->next;
        }
        if (p->current[c] && releasable(*p->current[c]))
            p->current[c] = nullptr;
    }
    std::fill(std::begin(p->openSlabs), std::end(p->openSlabs), nullptr);
    for (Slab* s = p->slabs; s;) {
        Slab* next = s->next;
        for (unsigned i = 0; i < s->pageCount; ++i)
            if (releasable(s->pages[i])) {
                s->pages[i].state = PageState::Unused;
                s->pages[i].bump = s->pages[i].start;
                --s->usedPages;
            }
        if (s->usedPages == 0) {
            unlinkSlab(p, s);
            giveSlab(s);
        } else if (s->usedPages < s->pageCount) {
            s->open = true;
            s->nextOpen = p->openSlabs[s->pageShift];
            p->openSlabs[s->pageShift] = s;
        } else {
            s->open = false;
        }
        s = next;
    }
    ++p->shrinks;
    return p->slabCount * kSlabSize + p->largeBytes;
}

// Marks the free blocks of every page in the walk cache; false when a free
// list is damaged.
bool buildFreeMaps(Pool* p) {
    if (p->walkFree && p->walkStamp == p->stamp())
        return true;
    if (!p->walkFree)
        p->walkFree = new std::unordered_map<const Page*, std::vector<bool>>;
    p->walkFree->clear();
    size_t limit = p->slabCount * (kSlabSize / 16);
    for (unsigned c = 0; c <= kClassCount; ++c) {
        size_t steps = 0;
        for (const FreeBlock* f = p->freeList[c]; f; f = f->next) {
            BlockRef ref;
            SlabBase* base = baseOf(f);
            if (++steps > limit || !base || base->pool != p || !resolve(base, f, ref) ||
                !ref.page || ref.page->sizeClass != c) {
                p->walkFree->clear();
                return false;
            }
            auto& bits = (*p->walkFree)[ref.page];
            if (bits.empty())
                bits.assign(size_t(ref.page->bump - ref.page->start) / ref.page->blockSize, false);
            bits[size_t(reinterpret_cast<const char*>(f) - ref.page->start) / ref.page->blockSize] =
                true;
        }
    }
    p->walkStamp = p->stamp();
    return true;
}

// Live blocks of the fixed-size class: all handed out less those freed.
size_t fsLiveCount(const Pool* p) {
    size_t n = 0;
    for (const Slab* s = p->slabs; s; s = s->next)
        for (unsigned i = 0; i < s->pageCount; ++i) {
            const Page& pg = s->pages[i];
            if (pg.state == PageState::InUse && pg.sizeClass == kFsClass)
                n += size_t(pg.bump - pg.start) / pg.blockSize;
        }
    for (const FreeBlock* f = p->freeList[kFsClass]; f; f = f->next)
        --n;
    return n;
}

bool isFreeInMap(const Pool* p, const Page* pg, const void* block) {
    auto it = p->walkFree->find(pg);
    if (it == p->walkFree->end())
        return false;
    return it->second[size_t(static_cast<const char*>(block) - pg->start) / pg->blockSize];
}

} // namespace

size_t cachedSlabCount() {
    SlabSource& s = slabSource();
    std::lock_guard lock(s.mutex);
    return s.cache.size();
}

} // namespace platform::pool

using namespace platform::pool;

// ---------------------------------------------------------------------------
// Pool calls

MEM_POOL MemPoolInit(unsigned flags) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    uint32_t index;
    if (!r.freeSlots.empty()) {
        index = r.freeSlots.back();
        r.freeSlots.pop_back();
    } else {
        index = r.count.load(std::memory_order_relaxed);
        if (index >= kMaxPools) {
            reportError(MEM_OUT_OF_MEMORY, MEM_API_POOL_INIT, nullptr);
            return nullptr;
        }
        if (!r.records[index].load(std::memory_order_relaxed)) {
            Pool* chunk = new Pool[kChunkPools];
            uint32_t first = index / kChunkPools * kChunkPools;
            for (unsigned i = 0; i < kChunkPools; ++i)
                r.records[first + i].store(chunk + i, std::memory_order_release);
        }
    }
    Pool* p = r.records[index].load(std::memory_order_relaxed);
    p->reset();
    p->flags = flags;
    p->serialized = !(flags & MEM_POOL_UNSERIALIZED);
    p->setQuickLimit();
    p->biasOwner = selfId();
    p->biasHeld.store(0, std::memory_order_relaxed);
    p->biasState.store(biasUsable() ? kBiased : kRevoked, std::memory_order_relaxed);
    uint32_t generation = (p->generation.load(std::memory_order_relaxed) + 1) & 0xFFFFFF;
    if (generation == 0)
        generation = 1;
    p->generation.store(generation, std::memory_order_relaxed);
    MEM_POOL handle = encodePool(index, generation);
    p->handle.store(reinterpret_cast<uintptr_t>(handle), std::memory_order_release);
    if (index == r.count.load(std::memory_order_relaxed))
        r.count.store(index + 1, std::memory_order_release);
    return handle;
}

MEM_BOOL MemPoolFree(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_FREE, pool);
        return 0;
    }
    {
        PoolGuard guard(p);
        p->handle.store(0, std::memory_order_release);
        releasePoolMemory(p);
        p->slabs = nullptr;
        p->larges = nullptr;
        delete p->walkFree;
        p->walkFree = nullptr;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.freeSlots.push_back(uint32_t(reinterpret_cast<uintptr_t>(pool) & 0xFFFFFF) - 1);
    return 1;
}

MEM_SIZE MemPoolSetPageSize(MEM_POOL pool, MEM_SIZE pageSize) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_SET_PAGE_SIZE, pool);
        return MEM_ERROR_RET;
    }
    PoolGuard guard(p);
    unsigned shift = kMaxPageShift;
    if (pageSize) {
        shift = kMinPageShift;
        while (shift < kMaxPageShift && (size_t(1) << shift) < pageSize)
            ++shift;
    }
    p->pageShift = shift;
    return size_t(1) << shift;
}

MEM_BOOL MemPoolSetBlockSizeFS(MEM_POOL pool, MEM_SIZE size) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_SET_BLOCK_SIZE_FS, pool);
        return 0;
    }
    PoolGuard guard(p);
    if (size > kLargestClass || fsLiveCount(p)) {
        reportError(MEM_BAD_BLOCK_SIZE, MEM_API_POOL_SET_BLOCK_SIZE_FS, pool, nullptr, size);
        return 0;
    }
    // Pages of the old size must not serve the new one; none is live.
    if (((size + 15) & ~size_t(15)) != ((p->fsSize + 15) & ~size_t(15)))
        shrinkPool(p, int(kFsClass));
    p->fsSize = size;
    p->setQuickLimit();
    return 1;
}

MEM_SIZE MemPoolShrink(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_SHRINK, pool);
        return MEM_ERROR_RET;
    }
    PoolGuard guard(p);
    return shrinkPool(p, -1);
}

MEM_SIZE MemPoolSize(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_SIZE, pool);
        return MEM_ERROR_RET;
    }
    PoolGuard guard(p);
    return p->liveBytes;
}

MEM_SIZE MemPoolCount(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_COUNT, pool);
        return MEM_ERROR_RET;
    }
    PoolGuard guard(p);
    return p->liveCount();
}

MEM_BOOL MemPoolInfo(MEM_POOL pool, MEM_POINTER pointer, MEM_POOL_INFO* info) {
    if (!pool && pointer)
        pool = MemPoolOfPtr(pointer);
    Pool* p = lookupPool(pool);
    if (!p || !info) {
        reportError(p ? MEM_BAD_ARGUMENT : MEM_BAD_POOL, MEM_API_POOL_INFO, pool, pointer);
        return 0;
    }
    PoolGuard guard(p);
    size_t pages = 0;
    for (Slab* s = p->slabs; s; s = s->next)
        for (unsigned i = 0; i < s->pageCount; ++i)
            pages += s->pages[i].state == PageState::InUse;
    *info = MEM_POOL_INFO{pool,
                          p->flags,
                          size_t(1) << p->pageShift,
                          p->fsSize,
                          kLargestClass,
                          pages,
                          p->largeCount,
                          p->slabCount * kSlabSize + p->largeBytes};
    return 1;
}

MEM_POOL_STATUS MemPoolWalk(MEM_POOL pool, MEM_POOL_ENTRY* entry) {
    Pool* p = lookupPool(pool);
    if (!p || !entry) {
        reportError(p ? MEM_BAD_ARGUMENT : MEM_BAD_POOL, MEM_API_POOL_WALK, pool);
        return MEM_POOL_BAD_ENTRY;
    }
    PoolGuard guard(p);
    if (!buildFreeMaps(p)) {
        reportError(MEM_POOL_CORRUPTED, MEM_API_POOL_WALK, pool);
        return MEM_POOL_CORRUPT;
    }
    Slab* slab = p->slabs;
    unsigned pageIndex = 0;
    const char* after = nullptr; // resume behind this block of the page
    Large* large = p->larges;
    bool inLarges = false;
    if (entry->entry) {
        SlabBase* base = baseOf(entry->entry);
        BlockRef ref;
        if (!base || base->pool != p || !resolve(base, entry->entry, ref) ||
            (ref.page && isFreeInMap(p, ref.page, entry->entry)))
            return MEM_POOL_BAD_ENTRY;
        if (ref.large) {
            inLarges = true;
            large = ref.large->next;
        } else {
            slab = ref.slab;
            pageIndex = unsigned(ref.page - ref.slab->pages);
            after = static_cast<const char*>(entry->entry);
        }
    }
    for (; !inLarges && slab; slab = slab->next, pageIndex = 0, after = nullptr) {
        for (; pageIndex < slab->pageCount; ++pageIndex, after = nullptr) {
            const Page* pg = &slab->pages[pageIndex];
            if (pg->state != PageState::InUse)
                continue;
            size_t n = size_t(pg->bump - pg->start) / pg->blockSize;
            auto it = p->walkFree->find(pg);
            const std::vector<bool>* bits = it == p->walkFree->end() ? nullptr : &it->second;
            size_t k = after ? size_t(after - pg->start) / pg->blockSize + 1 : 0;
            for (; k < n; ++k) {
                if (bits && (*bits)[k])
                    continue;
                entry->entry = const_cast<char*>(pg->start) + k * pg->blockSize;
                entry->pool = pool;
                entry->type = pg->sizeClass == kFsClass ? MEM_FS_BLOCK : MEM_SMALL_BLOCK;
                entry->isInUse = 1;
                entry->size = pg->blockSize;
                return MEM_POOL_OK;
            }
        }
    }
    if (large) {
        entry->entry = reinterpret_cast<char*>(large) + kLargeHeader;
        entry->pool = pool;
        entry->type = MEM_LARGE_BLOCK;
        entry->isInUse = 1;
        entry->size = large->size;
        return MEM_POOL_OK;
    }
    entry->entry = nullptr;
    return MEM_POOL_END;
}

MEM_BOOL MemPoolCheck(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_CHECK, pool);
        return 0;
    }
    PoolGuard guard(p);
    bool ok = true;
    size_t handedOut = 0, handedOutBytes = 0, slabs = 0;
    for (Slab* s = p->slabs; s && ok; s = s->next) {
        ++slabs;
        if (s->magic != kSlabMagic || s->pool != p || (s->next && s->next->prev != s)) {
            ok = false;
            break;
        }
        for (unsigned i = 0; i < s->pageCount; ++i) {
            const Page& pg = s->pages[i];
            if (pg.state != PageState::InUse)
                continue;
            if (pg.start > pg.bump || pg.bump > pg.end || pg.blockSize == 0 ||
                pg.sizeClass > kClassCount) {
                ok = false;
                break;
            }
            size_t n = size_t(pg.bump - pg.start) / pg.blockSize;
            handedOut += n;
            handedOutBytes += n * pg.blockSize;
        }
    }
    // Every free block lies on a block boundary of a page of its class and
    // carries its cookie; together with the live blocks they make up all
    // blocks ever handed out.
    size_t freeCount = 0, freeBytes = 0;
    size_t limit = handedOut;
    for (unsigned c = 0; c <= kClassCount && ok; ++c)
        for (const FreeBlock* f = p->freeList[c]; f && ok; f = f->next) {
            BlockRef ref;
            SlabBase* base = baseOf(f);
            if (++freeCount > limit || !base || base->pool != p || base->magic != kSlabMagic ||
                !resolve(base, f, ref) || ref.page->sizeClass != c || !looksFree(f)) {
                ok = false;
                break;
            }
            freeBytes += ref.page->blockSize;
        }
    size_t larges = 0, largeBytes = 0;
    for (Large* l = p->larges; l && ok; l = l->next) {
        ++larges;
        if (l->magic != kLargeMagic || l->pool != p || (l->next && l->next->prev != l))
            ok = false;
        largeBytes += l->size;
    }
    if (ok && (handedOut - freeCount + larges != p->liveCount() ||
               handedOutBytes - freeBytes + largeBytes != p->liveBytes || slabs != p->slabCount ||
               larges != p->largeCount))
        ok = false;
    if (!ok)
        reportError(MEM_POOL_CORRUPTED, MEM_API_POOL_CHECK, pool);
    return ok ? 1 : 0;
}

MEM_BOOL MemPoolLock(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_POOL_LOCK, pool);
        return 0;
    }
    lockPool(p, true);
    if (p->serialized)
        p->owner.store(pthread_self(), std::memory_order_relaxed);
    return 1;
}

MEM_BOOL MemPoolUnlock(MEM_POOL pool) {
    Pool* p = lookupPool(pool);
    if (p && !p->serialized)
        return 1;
    if (!p || !heldBySelf(p)) {
        reportError(p ? MEM_BAD_ARGUMENT : MEM_BAD_POOL, MEM_API_POOL_UNLOCK, pool);
        return 0;
    }
    if (p->depth == 1)
        p->owner.store(pthread_t{}, std::memory_order_relaxed);
    unlockPool(p);
    return 1;
}

// ---------------------------------------------------------------------------
// Block calls

namespace {

PGT_COLD MEM_POINTER allocSlow(MEM_POOL pool, Pool* p, MEM_SIZE size, unsigned flags) {
    if (!p) {
        reportError(MEM_BAD_POOL, MEM_API_ALLOC_PTR, pool, nullptr, size, flags);
        return nullptr;
    }
    for (int attempt = 0;; ++attempt) {
        lockPool(p);
        void* block = allocLocked(p, size, flags);
        unlockPool(p);
        if (block)
            return block;
        if (!reportError(MEM_OUT_OF_MEMORY, MEM_API_ALLOC_PTR, pool, nullptr, size, flags) ||
            attempt > 0)
            return nullptr;
    }
}

PGT_COLD MEM_BOOL freeSlow(MEM_POINTER block) {
    BlockRef ref;
    switch (lockBlock(block, ref)) {
    case Lookup::NotABlock:
        reportError(MEM_BAD_POINTER, MEM_API_FREE_PTR, nullptr, block);
        return 0;
    case Lookup::AlreadyFree: {
        MEM_POOL handle = handleOf(ref.pool);
        unlockPool(ref.pool);
        reportError(MEM_DOUBLE_FREE, MEM_API_FREE_PTR, handle, block);
        return 0;
    }
    case Lookup::Live:
        break;
    }
    Pool* p = ref.pool;
    if (ref.large)
        freeLarge(p, ref.large);
    else
        freeSmall(p, ref.page, block);
    unlockPool(p);
    return 1;
}

// Under a quick hold, with the class's free list empty: a block off the
// class's page, else the long way. Out of line and called last, so that
// the free-list case keeps no registers.
__attribute__((noinline)) MEM_POINTER bumpQuick(MEM_POOL pool, Pool* p, MEM_SIZE size, unsigned c,
                                                int hold) {
    FreeBlock* b = bumpBlock(p, c);
    if (b)
        countTaken(p, kClassSizes[c]);
    quickRelease(p, hold);
    return b ? b : allocSlow(pool, p, size, 0);
}

} // namespace

// The quick paths below take no lock and call nothing but as their last
// step, so they need no stack frame; anything else goes the long way.
MEM_POINTER MemAllocPtr(MEM_POOL pool, MEM_SIZE size, unsigned flags) {
    Pool* p = lookupPool(pool);
    // The common case: a small block off its class's free list or page.
    if (p && size - 1 < p->quickLimit && !(flags & MEM_ZEROINIT)) {
        if (int hold = quickHold(p)) {
            unsigned c = kClasses.byGranule[(size + 15) >> 4];
            FreeBlock* b = popBlock(p, c);
            if (!b)
                return bumpQuick(pool, p, size, c, hold);
            countTaken(p, kClassSizes[c]);
            quickRelease(p, hold);
            return b;
        }
    }
    return allocSlow(pool, p, size, flags);
}

MEM_BOOL MemFreePtr(MEM_POINTER block) {
    // The common case: a live small block. A block that carries the free
    // cookie goes the long way, which tells a double free from live data
    // that happens to look like the cookie. Below the first slab (null
    // among them) there is no header to read; a pointer off the block
    // boundaries, misaligned or in the header, has no page.
    uintptr_t a = reinterpret_cast<uintptr_t>(block);
    SlabBase* base = reinterpret_cast<SlabBase*>(a & kSlabMask);
    if (a >= kSlabSize && base->magic == kSlabMagic) {
        Pool* p = base->pool;
        if (int hold = quickHold(p)) {
            // Under the hold the slab is known to be still this pool's.
            Page* pg = base->pool == p && base->magic == kSlabMagic
                           ? pageOfBlock(static_cast<Slab*>(base), static_cast<const char*>(block))
                           : nullptr;
            bool freed = pg && !looksFree(block);
            if (freed) {
                freeSmall(p, pg, block);
            }
            quickRelease(p, hold);
            if (freed)
                return 1;
        }
    }
    return freeSlow(block);
}

MEM_SIZE MemSizePtr(MEM_POINTER block) {
    BlockRef ref;
    Lookup found = lockBlock(block, ref);
    if (found != Lookup::Live) {
        if (found == Lookup::AlreadyFree)
            unlockPool(ref.pool);
        reportError(MEM_BAD_POINTER, MEM_API_SIZE_PTR, nullptr, block);
        return MEM_ERROR_RET;
    }
    size_t size = usableSize(ref);
    unlockPool(ref.pool);
    return size;
}

MEM_POOL MemPoolOfPtr(MEM_POINTER block) {
    BlockRef ref;
    Lookup found = lockBlock(block, ref);
    if (found != Lookup::Live) {
        if (found == Lookup::AlreadyFree)
            unlockPool(ref.pool);
        return nullptr;
    }
    MEM_POOL handle = handleOf(ref.pool);
    unlockPool(ref.pool);
    return handle;
}

MEM_POINTER MemReAllocPtr(MEM_POINTER block, MEM_SIZE size, unsigned flags) {
    BlockRef ref;
    Lookup found = lockBlock(block, ref);
    if (found != Lookup::Live) {
        if (found == Lookup::AlreadyFree)
            unlockPool(ref.pool);
        reportError(MEM_BAD_POINTER, MEM_API_REALLOC_PTR, nullptr, block, size, flags);
        return nullptr;
    }
    Pool* p = ref.pool;
    size_t old = usableSize(ref);
    bool fsBlock = ref.page && ref.page->sizeClass == kFsClass;
    // Stay in place while the block fits and is not more than twice too big.
    if (size <= old && (size * 2 >= old || old <= 16 || fsBlock || (flags & MEM_RESIZE_IN_PLACE))) {
        unlockPool(p);
        return block;
    }
    if (flags & MEM_RESIZE_IN_PLACE) {
        MEM_POOL handle = handleOf(p);
        unlockPool(p);
        reportError(MEM_OUT_OF_MEMORY, MEM_API_REALLOC_PTR, handle, block, size, flags);
        return nullptr;
    }
    size_t freshSize = 0;
    void* fresh = allocLocked(p, size, 0, &freshSize);
    if (!fresh) {
        MEM_POOL handle = handleOf(p);
        unlockPool(p);
        reportError(MEM_OUT_OF_MEMORY, MEM_API_REALLOC_PTR, handle, block, size, flags);
        return nullptr;
    }
    std::memcpy(fresh, block, std::min(old, freshSize));
    if (freshSize > old && ((flags & MEM_ZEROINIT) || (p->flags & MEM_POOL_ZEROINIT)))
        std::memset(static_cast<char*>(fresh) + old, 0, freshSize - old);
    if (ref.large)
        freeLarge(p, ref.large);
    else
        freeSmall(p, ref.page, block);
    unlockPool(p);
    return fresh;
}

// ---------------------------------------------------------------------------
// Task registration and the error handler

MEM_BOOL MemRegisterTask() {
    g_taskCount.fetch_add(1);
    return 1;
}

MEM_BOOL MemUnregisterTask() {
    int n = g_taskCount.load();
    while (n > 0 && !g_taskCount.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? 1 : 0;
}

MEM_ERROR_FN MemSetErrorHandler(MEM_ERROR_FN handler) {
    return g_errorHandler.exchange(handler, std::memory_order_acq_rel);
}
