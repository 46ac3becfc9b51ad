// Replay driver for fuzz targets in builds without libFuzzer: runs every seed
// file given on the command line (files or directories), then a fixed series of
// deterministic mutations of each (bit flips, truncations, splices), so damaged
// input reaches the reader in every test run.
//
// Each input has a time limit (10 s, or -timeout=N as libFuzzer takes it):
// an input that runs past it ends the run with a failure naming the seed
// and mutation, so a hang fails the test instead of stalling it.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// What the alarm reports: set before each input, read only in the handler.
char g_current[256] = "";

extern "C" void onTimeout(int) {
    const char head[] = "fuzz replay: input ran past its time limit: ";
    ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
    ignored = write(STDERR_FILENO, g_current, strnlen(g_current, sizeof g_current));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    _exit(70);
}

void runOne(const Bytes& b, unsigned limit, const std::string& seed, int round) {
    if (round < 0)
        std::snprintf(g_current, sizeof g_current, "seed %s (%zu bytes)", seed.c_str(), b.size());
    else
        std::snprintf(g_current, sizeof g_current, "seed %s, mutation %d (%zu bytes)", seed.c_str(),
                      round, b.size());
    alarm(limit);
    LLVMFuzzerTestOneInput(b.data(), b.size());
    alarm(0);
}

void collect(const std::filesystem::path& p, std::vector<Bytes>& seeds,
             std::vector<std::string>& names) {
    if (std::filesystem::is_directory(p)) {
        for (const auto& e : std::filesystem::directory_iterator(p))
            collect(e.path(), seeds, names);
        return;
    }
    std::ifstream in(p, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    names.push_back(p.filename().string());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Bytes> seeds;
    std::vector<std::string> names;
    unsigned limit = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-timeout=", 9) == 0)
            limit = unsigned(std::strtoul(argv[i] + 9, nullptr, 10));
        else
            collect(argv[i], seeds, names);
    }
    std::signal(SIGALRM, onTimeout);
    seeds.push_back({});
    names.push_back("(empty)");
    std::mt19937 rng(12345);
    size_t runs = 0;
    for (size_t index = 0; index < seeds.size(); ++index) {
        const Bytes& seed = seeds[index];
        runOne(seed, limit, names[index], -1);
        ++runs;
        for (int round = 0; round < 400; ++round) {
            Bytes m = seed;
            switch (rng() % 4) {
            case 0: // flip a few bits
                for (int k = 0; k < 1 + int(rng() % 8) && !m.empty(); ++k)
                    m[rng() % m.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1: // truncate
                if (!m.empty())
                    m.resize(rng() % m.size());
                break;
            case 2: // overwrite with extreme values
                for (int k = 0; k < 1 + int(rng() % 4) && !m.empty(); ++k)
                    m[rng() % m.size()] = (rng() & 1) ? 0xFF : 0x00;
                break;
            default: // splice with another seed
                if (!seeds.empty()) {
                    const Bytes& other = seeds[rng() % seeds.size()];
                    size_t cut = m.empty() ? 0 : rng() % m.size();
                    m.resize(cut);
                    if (!other.empty()) {
                        size_t from = rng() % other.size();
                        m.insert(m.end(), other.begin() + long(from), other.end());
                    }
                }
                break;
            }
            runOne(m, limit, names[index], round);
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
