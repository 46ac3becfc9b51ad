// Throughput of writing and reading back a compound file with 1,000 streams
// of mixed sizes and one 200 MB stream, beside an independent tool (gsf)
// doing the same work on the same data, timed as a command: writing copies
// the same source files into streams, reading copies every stream out.
//
// The tool runs as a child process, whose CPU time the benchmark's own
// clock never sees; every benchmark here therefore also reports the CPU
// time of the process and of the commands it waited for, and the report
// compares that figure.
#include "libs/docfile/file_lock_bytes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr size_t kBigSize = 200u << 20;
constexpr size_t kChunk = 1u << 20;

struct Workload {
    std::filesystem::path dir;
    std::vector<std::pair<std::string, size_t>> streams; // name, size
    std::vector<char> data;                              // source bytes, reused by every stream
    uint64_t totalBytes = 0;

    Workload() {
        dir =
            std::filesystem::temp_directory_path() / ("docfile_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "src");
        data.resize(kBigSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 2654435761u) >> 13);
        // Sizes from a few bytes to 64 KB, both sides of the mini-stream cutoff.
        for (int i = 0; i < 1000; ++i) {
            size_t size = (size_t(i) * 7919u) % 65536u + 1;
            streams.emplace_back("s" + std::to_string(i), size);
        }
        streams.emplace_back("big", kBigSize);
        for (const auto& [name, size] : streams) {
            std::ofstream(dir / "src" / name, std::ios::binary).write(data.data(), long(size));
            totalBytes += size;
        }
    }
    ~Workload() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Workload& workload() {
    static Workload w;
    return w;
}

// CPU time of this process and of every child it has waited for.
double cpuSecondsWithChildren() {
    auto seconds = [](int who) {
        rusage r{};
        getrusage(who, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    return seconds(RUSAGE_SELF) + seconds(RUSAGE_CHILDREN);
}

// Runs `body` once per iteration and records the CPU time spent with children.
template <class Body>
void timed(benchmark::State& state, Body body) {
    double cpu = 0;
    for (auto _ : state) {
        double before = cpuSecondsWithChildren();
        body();
        cpu += cpuSecondsWithChildren() - before;
    }
    state.counters["cpu_with_children_ns"] =
        benchmark::Counter(cpu * 1e9, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations() * workload().totalBytes));
}

// Copies every source file into a stream, as the tool does: the same work
// includes reading the sources.
void writeOurs(const std::string& path) {
    Workload& w = workload();
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, &root)))
        std::abort();
    std::vector<char> buf(kChunk);
    for (const auto& [name, size] : w.streams) {
        int fd = open((w.dir / "src" / name).c_str(), O_RDONLY | O_CLOEXEC);
        IStream* s = nullptr;
        if (fd < 0 || FAILED(root->CreateStream(name.c_str(), kRW, 0, 0, &s)))
            std::abort();
        size_t copied = 0;
        for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0; copied += size_t(n))
            if (FAILED(s->Write(buf.data(), ULONG(n), nullptr)))
                std::abort();
        close(fd);
        if (copied != size)
            std::abort();
        s->Release();
    }
    root->Release();
}

void BM_DocfileWrite(benchmark::State& state) {
    Workload& w = workload();
    std::string path = (w.dir / "ours.cfb").string();
    timed(state, [&] { writeOurs(path); });
}

void BM_DocfileRead(benchmark::State& state) {
    Workload& w = workload();
    std::string path = (w.dir / "ours.cfb").string();
    writeOurs(path);
    std::vector<char> buf(kChunk);
    timed(state, [&] {
        IStorage* root = nullptr;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, kRO, nullptr, 0, &root)))
            std::abort();
        uint64_t got = 0;
        for (const auto& [name, size] : w.streams) {
            IStream* s = nullptr;
            if (FAILED(root->OpenStream(name.c_str(), nullptr, kRO, 0, &s)))
                std::abort();
            ULONG n = 0;
            while (SUCCEEDED(s->Read(buf.data(), ULONG(buf.size()), &n)) && n > 0)
                got += n;
            s->Release();
        }
        root->Release();
        if (got != w.totalBytes)
            std::abort();
        benchmark::DoNotOptimize(got);
    });
}

bool haveGsf() {
    return std::system("gsf --version >/dev/null 2>&1") == 0;
}

std::string gsfNames() {
    std::string names;
    for (const auto& [name, size] : workload().streams)
        names += " " + name;
    return names;
}

void BM_GsfWrite(benchmark::State& state) {
    if (!haveGsf()) {
        state.SkipWithError("gsf is not installed");
        return;
    }
    Workload& w = workload();
    std::string cmd = "cd '" + (w.dir / "src").string() + "' && gsf createole '" +
                      (w.dir / "theirs.cfb").string() + "'" + gsfNames() + " >/dev/null 2>&1";
    timed(state, [&] {
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    });
}

void BM_GsfRead(benchmark::State& state) {
    if (!haveGsf()) {
        state.SkipWithError("gsf is not installed");
        return;
    }
    Workload& w = workload();
    std::string file = (w.dir / "theirs.cfb").string();
    std::string make = "cd '" + (w.dir / "src").string() + "' && gsf createole '" + file + "'" +
                       gsfNames() + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        std::abort();
    std::string cmd = "gsf cat '" + file + "'" + gsfNames() + " >/dev/null 2>&1";
    timed(state, [&] {
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    });
}

} // namespace

BENCHMARK(BM_DocfileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GsfWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DocfileRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GsfRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
