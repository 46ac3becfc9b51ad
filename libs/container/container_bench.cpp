// Writing and reading back 100 MB in 1,000 streams, in a Bento container and
// in a compound file, in the same run.
#include "libs/container/container.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times writing 1,000 equal streams and reading them all back, once through each storage library.
// Small adapters give both libraries the same create and open signatures, so one timed loop drives
// either of them with the same bytes, chunk size and access modes. Each pass creates the
// container, releases it and opens it again by path. A create, open or write that fails aborts the
// process, so no figure is reported for it.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr int kStreams = 1000;
// Integer division gives 104,857 bytes a stream, so a pass stores 104,857,000 bytes, a little
// under 100 MB.
constexpr size_t kStreamSize = 100u * 1024 * 1024 / kStreams;
constexpr size_t kChunk = 16384;

using CreateFn = HRESULT (*)(const char*, IStorage**);
using OpenFn = HRESULT (*)(const char*, IStorage**);

HRESULT createBento(const char* p, IStorage** o) {
    return StgCreateBento(p, kRW | STGM_CREATE, 0, o);
}
HRESULT openBento(const char* p, IStorage** o) {
    return StgOpenBento(p, nullptr, kRO, nullptr, 0, o);
}
HRESULT createCompound(const char* p, IStorage** o) {
    return StgCreateDocfile(p, kRW | STGM_CREATE, 0, o);
}
HRESULT openCompound(const char* p, IStorage** o) {
    return StgOpenStorage(p, nullptr, kRO, nullptr, 0, o);
}

// Filled on the first call and reused for every stream, so both libraries store identical
// contents.
const std::vector<char>& data() {
    static std::vector<char> d = [] {
        std::vector<char> v(kStreamSize);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = char((i * 2654435761u) >> 13);
        return v;
    }();
    return d;
}

// The process id keeps concurrent runs apart, and the kind keeps the two benchmarks apart.
std::string benchPath(const char* kind) {
    return (std::filesystem::temp_directory_path() /
            ("container_bench_" + std::to_string(getpid()) + "." + kind))
        .string();
}

void writeAll(CreateFn create, const std::string& path) {
    IStorage* root = nullptr;
    if (FAILED(create(path.c_str(), &root)))
        std::abort();
    for (int i = 0; i < kStreams; ++i) {
        IStream* s = nullptr;
        if (FAILED(
                root->CreateStream(("s" + std::to_string(i)).c_str(), kRW | STGM_CREATE, 0, 0, &s)))
            std::abort();
        for (size_t at = 0; at < kStreamSize; at += kChunk) {
            // The last chunk is short: 104,857 bytes go out as six writes of 16,384 and one of
            // 6,553.
            ULONG n = ULONG(std::min(kChunk, kStreamSize - at));
            if (FAILED(s->Write(data().data() + at, n, nullptr)))
                std::abort();
        }
        s->Release();
    }
    // Released before readAll opens the same path, because both sides ask for exclusive access.
    root->Release();
}

uint64_t readAll(OpenFn open, const std::string& path) {
    IStorage* root = nullptr;
    if (FAILED(open(path.c_str(), &root)))
        std::abort();
    std::vector<char> buf(kChunk);
    uint64_t total = 0;
    for (int i = 0; i < kStreams; ++i) {
        IStream* s = nullptr;
        if (FAILED(root->OpenStream(("s" + std::to_string(i)).c_str(), nullptr, kRO, 0, &s)))
            std::abort();
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf.data(), ULONG(buf.size()), &got)) && got)
            total += got;
        s->Release();
    }
    root->Release();
    return total;
}

void run(benchmark::State& state, CreateFn create, OpenFn open, const char* kind) {
    std::string path = benchPath(kind);
    for (auto _ : state) {
        // The file stays between passes; STGM_CREATE lets the next pass replace it.
        writeAll(create, path);
        benchmark::DoNotOptimize(readAll(open, path));
    }
    std::filesystem::remove(path);
    // Doubled because a pass moves the data twice, once out and once back.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kStreamSize * kStreams));
}

void BM_BentoWriteRead100MB(benchmark::State& state) {
    run(state, createBento, openBento, "bnt");
}
void BM_CompoundFileWriteRead100MB(benchmark::State& state) {
    run(state, createCompound, openCompound, "cfb");
}

BENCHMARK(BM_BentoWriteRead100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompoundFileWriteRead100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
