// Replay driver for fuzz targets in builds without libFuzzer: runs every seed
// file given on the command line (files or directories), then a fixed series of
// deterministic mutations of each (bit flips, truncations, splices), so damaged
// input reaches the reader in every test run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void runOne(const Bytes& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); }

void collect(const std::filesystem::path& p, std::vector<Bytes>& seeds) {
    if (std::filesystem::is_directory(p)) {
        for (const auto& e : std::filesystem::directory_iterator(p))
            collect(e.path(), seeds);
        return;
    }
    std::ifstream in(p, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], seeds);
    seeds.push_back({});
    std::mt19937 rng(12345);
    size_t runs = 0;
    for (const Bytes& seed : seeds) {
        runOne(seed);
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
            runOne(m);
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
