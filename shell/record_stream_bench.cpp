// Reading a 50 MB record stream of small records, against a plain
// sequential read() of the same file.
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileSize = 50u << 20;

// Records of 8 to 71 data bytes with short headers, and a long one now and
// then, as a presentation's object records are.
const std::string& benchFile() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("pgt_record_bench_" + std::to_string(getpid()) + ".pgt"))
                            .string();
        std::vector<char> bytes;
        bytes.reserve(kFileSize + 128);
        unsigned n = 0;
        while (bytes.size() < kFileSize) {
            unsigned len = 8 + (n * 37) % 64;
            bool longForm = n % 50 == 0;
            WORD type = WORD(longForm ? (20 | 0x4000) : 20 + n % 40);
            bytes.push_back(char(type));
            bytes.push_back(char(type >> 8));
            bytes.push_back(char(len));
            bytes.push_back(char(len >> 8));
            if (longForm) {
                bytes.push_back(0);
                bytes.push_back(0);
            }
            for (unsigned i = 0; i < len; ++i)
                bytes.push_back(char(i + n));
            ++n;
        }
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::atexit([] { std::filesystem::remove(benchFile()); });
        return p;
    }();
    return path;
}

void BM_RecordStreamRead(benchmark::State& state) {
    if (!MMIsReady())
        MMInit(nullptr);
    const std::string& path = benchFile();
    size_t records = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        IOStream* opened = nullptr;
        if (IOOpen(path.c_str(), 17, &opened) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        // Held as a reader holds its stream: a parameter, not a variable
        // whose address went out.
        IOStream* const s = opened;
        IOBeginRead(s);
        BYTE data[128];
        WORD type = 0;
        while (IOGetRecType(s, &type) == 0) {
            DWORD length = 0;
            IOGetRecLen(s, &length);
            IOReadData(s, WORD(length), data);
            benchmark::DoNotOptimize(data);
            ++records;
            bytes += length;
            IOSkipRec(s);
        }
        IOClose(s, TRUE);
    }
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_RecordStreamRead)->Unit(benchmark::kMillisecond);

void BM_PlainSequentialRead(benchmark::State& state) {
    const std::string& path = benchFile();
    std::vector<char> buffer(size_t(state.range(0)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}
// Reads of the stream's block size, and of 64 KB.
BENCHMARK(BM_PlainSequentialRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
