// A small compound file written byte by byte, without the library's writer,
// with its pieces laid out in an order the test chooses: any piece (the FAT,
// the directory, the MiniFAT, the mini stream, a stream's data) can be the
// one the end of the file cuts into, and every byte it claims is known.
#pragma once

#include "libs/docfile/compound_file.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace docfile::test {

enum class Piece { Fat, Directory, MiniFat, MiniStream, Big, Reg };

struct HandBuiltFile {
    struct Stream {
        std::string name;
        std::string data;
        uint32_t entry = 0;
        uint32_t start = 0;    // first sector, or first mini sector when small
        uint64_t claimEnd = 0; // file offset just past the stream's last byte
    };

    std::vector<uint8_t> bytes;
    std::vector<Stream> streams; // children of the root, in entry order
    std::map<Piece, std::vector<uint32_t>> chains;
    // File offset just past the last byte each piece claims: a table up to
    // its last live entry, a stream up to its size.
    std::map<Piece, uint64_t> claimEnd;
    uint32_t miniSectors = 0;

    static size_t sectorAt(uint32_t s) { return 512 + size_t(s) * 512; }
    size_t entryAt(uint32_t id) const {
        return sectorAt(chains.at(Piece::Directory).at(id / 4)) + 128 * (id % 4);
    }
    size_t fatEntryAt(uint32_t s) const { return sectorAt(chains.at(Piece::Fat)[0]) + 4 * s; }
    size_t miniFatEntryAt(uint32_t m) const {
        return sectorAt(chains.at(Piece::MiniFat)[0]) + 4 * m;
    }
    const Stream& stream(const std::string& name) const {
        for (const Stream& s : streams)
            if (s.name == name)
                return s;
        throw std::out_of_range(name);
    }
    // Where byte `at` of the mini stream lies in the file.
    size_t miniByteAt(uint64_t at) const {
        return sectorAt(chains.at(Piece::MiniStream).at(at / 512)) + at % 512;
    }

    static HandBuiltFile make(const std::vector<Piece>& order);
};

inline HandBuiltFile HandBuiltFile::make(const std::vector<Piece>& order) {
    HandBuiltFile f;
    const std::vector<std::pair<std::string, size_t>> content = {
        {"big", 10000}, {"reg", 5000}, {"a", 116}, {"b", 300}, {"c", 64}, {"d", 1}, {"e", 200}};
    uint32_t entry = 1;
    for (const auto& [name, size] : content) {
        Stream s{name, std::string(size, '\0'), entry++};
        for (size_t i = 0; i < size; ++i)
            s.data[i] = char((i * 37 + s.entry * 11 + (i >> 8)) & 0xFF);
        f.streams.push_back(s);
    }
    // Mini sectors in entry order.
    std::vector<uint32_t> miniFat;
    for (Stream& s : f.streams) {
        if (s.data.size() >= kMiniCutoff)
            continue;
        s.start = f.miniSectors;
        uint32_t n = uint32_t((s.data.size() + 63) / 64);
        for (uint32_t i = 0; i < n; ++i)
            miniFat.push_back(i + 1 < n ? f.miniSectors + i + 1 : ENDOFCHAIN);
        f.miniSectors += n;
    }
    const uint32_t miniBytes = f.miniSectors * 64;
    std::map<Piece, uint32_t> counts = {
        {Piece::Fat, 1},     {Piece::Directory, 2},
        {Piece::MiniFat, 1}, {Piece::MiniStream, (miniBytes + 511) / 512},
        {Piece::Big, 20},    {Piece::Reg, 10}};
    uint32_t next = 0;
    for (Piece p : order)
        for (uint32_t i = 0; i < counts.at(p); ++i)
            f.chains[p].push_back(next++);
    const uint32_t total = next;

    f.bytes.assign(512 + size_t(total) * 512, 0);
    uint8_t* b = f.bytes.data();
    std::copy(kSignature.begin(), kSignature.end(), b);
    wr16(b + 24, 0x3E);
    wr16(b + 26, 3);
    wr16(b + 28, 0xFFFE);
    wr16(b + 30, 9);
    wr16(b + 32, 6);
    wr32(b + 44, 1);
    wr32(b + 48, f.chains[Piece::Directory][0]);
    wr32(b + 56, kMiniCutoff);
    wr32(b + 60, f.chains[Piece::MiniFat][0]);
    wr32(b + 64, 1);
    wr32(b + 68, ENDOFCHAIN);
    for (uint32_t k = 0; k < kHeaderDifatSlots; ++k)
        wr32(b + 76 + 4 * k, k == 0 ? f.chains[Piece::Fat][0] : FREESECT);

    for (uint32_t s = 0; s < kEntriesPerSector; ++s)
        wr32(b + f.fatEntryAt(s), FREESECT);
    for (const auto& [piece, chain] : f.chains)
        for (size_t i = 0; i < chain.size(); ++i)
            wr32(b + f.fatEntryAt(chain[i]), piece == Piece::Fat    ? FATSECT
                                             : i + 1 < chain.size() ? chain[i + 1]
                                                                    : ENDOFCHAIN);
    for (uint32_t m = 0; m < kEntriesPerSector; ++m)
        wr32(b + f.miniFatEntryAt(m), m < miniFat.size() ? miniFat[m] : FREESECT);

    // The children form a perfect tree of 7, so all-black entries are balanced.
    std::vector<uint32_t> sorted;
    for (const Stream& s : f.streams)
        sorted.push_back(s.entry);
    auto nameOf = [&](uint32_t id) {
        return CfEntryName::fromUtf16(
            std::u16string(f.streams[id - 1].name.begin(), f.streams[id - 1].name.end()));
    };
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t x, uint32_t y) { return cfCompareNames(nameOf(x), nameOf(y)) < 0; });
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> links;
    auto build = [&](auto& self, size_t lo, size_t hi) -> uint32_t {
        if (lo >= hi)
            return NOSTREAM;
        size_t mid = (lo + hi) / 2;
        links[sorted[mid]] = {self(self, lo, mid), self(self, mid + 1, hi)};
        return sorted[mid];
    };
    const uint32_t top = build(build, 0, sorted.size());
    auto putEntry = [&](uint32_t id, const std::string& name, uint8_t type, uint32_t left,
                        uint32_t right, uint32_t child, uint32_t start, uint32_t size) {
        uint8_t* e = b + f.entryAt(id);
        for (size_t i = 0; i < name.size(); ++i)
            wr16(e + 2 * i, uint8_t(name[i]));
        wr16(e + 64, uint16_t((name.size() + 1) * 2));
        e[66] = type;
        e[67] = 1;
        wr32(e + 68, left);
        wr32(e + 72, right);
        wr32(e + 76, child);
        wr32(e + 116, start);
        wr32(e + 120, size);
    };
    putEntry(0, "Root Entry", CF_TYPE_ROOT, NOSTREAM, NOSTREAM, top, f.chains[Piece::MiniStream][0],
             miniBytes);
    for (Stream& s : f.streams) {
        bool small = s.data.size() < kMiniCutoff;
        if (!small)
            s.start = f.chains[s.name == "big" ? Piece::Big : Piece::Reg][0];
        putEntry(s.entry, s.name, CF_TYPE_STREAM, links[s.entry].first, links[s.entry].second,
                 NOSTREAM, s.start, uint32_t(s.data.size()));
        for (size_t i = 0; i < s.data.size(); ++i) {
            size_t at =
                small ? f.miniByteAt(uint64_t(s.start) * 64 + i)
                      : sectorAt(f.chains[s.name == "big" ? Piece::Big : Piece::Reg][i / 512]) +
                            i % 512;
            b[at] = uint8_t(s.data[i]);
            s.claimEnd = std::max<uint64_t>(s.claimEnd, at + 1);
        }
    }

    auto lastAt = [&](Piece p) { return sectorAt(f.chains[p].back()); };
    f.claimEnd[Piece::Fat] = lastAt(Piece::Fat) + 4 * total;
    f.claimEnd[Piece::Directory] = lastAt(Piece::Directory) + 512; // 8 live entries
    f.claimEnd[Piece::MiniFat] = lastAt(Piece::MiniFat) + 4 * miniFat.size();
    f.claimEnd[Piece::MiniStream] = f.miniByteAt(miniBytes - 1) + 1;
    f.claimEnd[Piece::Big] = f.stream("big").claimEnd;
    f.claimEnd[Piece::Reg] = f.stream("reg").claimEnd;
    return f;
}

} // namespace docfile::test
