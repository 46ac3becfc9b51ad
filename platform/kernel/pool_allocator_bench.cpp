// Pools against the C library's malloc for the player's typical blocks
// (16..256 bytes): steady churn, and filling a pool then dropping it whole.
#include "platform/kernel/pool_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kLive = 4096;   // blocks kept alive during churn
constexpr size_t kBatch = 10000; // blocks per fill-and-drop round

std::vector<size_t> sizes(size_t n, size_t lo, size_t hi) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<size_t> d(lo, hi);
    std::vector<size_t> v(n);
    for (auto& s : v)
        s = d(rng);
    return v;
}

struct Malloc {
    void* alloc(size_t n) { return std::malloc(n); }
    void free(void* p) { std::free(p); }
};

struct Pool {
    MEM_POOL pool = MemPoolInit(MEM_POOL_DEFAULT);
    ~Pool() { MemPoolFree(pool); }
    void* alloc(size_t n) { return MemAllocPtr(pool, n, 0); }
    void free(void* p) { MemFreePtr(p); }
};

// Frees one of the live blocks and allocates another, round and round.
template <typename A> void churn(benchmark::State& state) {
    size_t lo = size_t(state.range(0)), hi = size_t(state.range(1));
    auto sz = sizes(8192, lo, hi);
    A a;
    std::vector<void*> live(kLive);
    for (size_t i = 0; i < kLive; ++i)
        live[i] = a.alloc(sz[i]);
    size_t i = 0;
    for (auto _ : state) {
        size_t slot = (i * 2654435761u) % kLive;
        a.free(live[slot]);
        live[slot] = a.alloc(sz[i % sz.size()]);
        benchmark::DoNotOptimize(live[slot]);
        ++i;
    }
    for (void* p : live)
        a.free(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocChurn(benchmark::State& s) {
    churn<Malloc>(s);
}
void BM_PoolChurn(benchmark::State& s) {
    churn<Pool>(s);
}

// Allocates a batch and releases it: every block for malloc, the pool for pools.
void BM_MallocFillAndFreeAll(benchmark::State& state) {
    auto sz = sizes(kBatch, size_t(state.range(0)), size_t(state.range(1)));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i)
            blocks[i] = std::malloc(sz[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PoolFillAndDestroy(benchmark::State& state) {
    auto sz = sizes(kBatch, size_t(state.range(0)), size_t(state.range(1)));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        MEM_POOL pool = MemPoolInit(MEM_POOL_DEFAULT);
        for (size_t i = 0; i < kBatch; ++i)
            blocks[i] = MemAllocPtr(pool, sz[i], 0);
        benchmark::DoNotOptimize(blocks.data());
        MemPoolFree(pool);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Once a process has started a thread, pools need their lock: the thread
// that made the pool still takes it without a locked instruction, the way
// the player's main thread does. Registered last, because the process
// stays that way.
void BM_PoolChurnMultiThreaded(benchmark::State& s) {
    static bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    benchmark::DoNotOptimize(started);
    churn<Pool>(s);
}

#define PGT_SIZE_RANGES Args({16, 16})->Args({64, 64})->Args({256, 256})->Args({16, 256})
BENCHMARK(BM_MallocChurn)->PGT_SIZE_RANGES;
BENCHMARK(BM_PoolChurn)->PGT_SIZE_RANGES;
BENCHMARK(BM_MallocFillAndFreeAll)->PGT_SIZE_RANGES;
BENCHMARK(BM_PoolFillAndDestroy)->PGT_SIZE_RANGES;
BENCHMARK(BM_PoolChurnMultiThreaded)->PGT_SIZE_RANGES;

} // namespace
