// 100 MB of mixed text converted 850 -> UCS-2 -> 1252 and UTF-8 -> UCS-2,
// by the library and by iconv on the same data.
#include "strlib/strlib.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct SessionCloser {
    void operator()(qxSTRSession* s) const { qxSTRCloseStrSession(s); }
};
using Session = std::unique_ptr<qxSTRSession, SessionCloser>;

void useBuiltTables() {
    const char* root = std::getenv("PGT_ROOT");
    static const std::string path = std::string(root ? root : STRLIB_ROOT) + "/vrstrlib.tlb";
    const char* paths[] = {path.c_str(), nullptr};
    qxSTRSetTLBPath(paths, 3);
}

Session open(uint16_t csid) {
    static const char any[3] = "**";
    qxSTRSession* s = nullptr;
    qxSTROpenStrSession(&s, any, any, csid);
    return Session(s);
}
using Bytes = std::vector<uint8_t>;
constexpr size_t kSize = 100u << 20;

// Words of ASCII with accented letters that 850 and 1252 both have.
const Bytes& text850() {
    static Bytes t = [] {
        const uint8_t accents[] = {0x82, 0x81, 0x84, 0x94, 0x8A, 0x85,
                                   0xA4, 0x87, 0xE1, 0x90, 0x9A};
        std::mt19937 rng(7);
        Bytes b;
        b.reserve(kSize + 1);
        while (b.size() < kSize) {
            unsigned n = 2 + rng() % 8;
            for (unsigned i = 0; i < n; ++i)
                b.push_back(rng() % 6 == 0 ? accents[rng() % sizeof accents]
                                           : uint8_t('a' + rng() % 26));
            b.push_back(rng() % 12 == 0 ? '\n' : ' ');
        }
        b.resize(kSize);
        b.push_back(0);
        return b;
    }();
    return t;
}

const Bytes& textUtf8() {
    static Bytes t = [] {
        const char* pieces[] = {"the ",
                                "caf\xC3\xA9 ",
                                "na\xC3\xAFve ",
                                "\xE2\x82\xAC"
                                "5 ",
                                "stra\xC3\x9F"
                                "e ",
                                "\xE6\x97\xA5\xE6\x9C\xAC ",
                                "word ",
                                "line\n"};
        std::mt19937 rng(9);
        Bytes b;
        b.reserve(kSize + 16);
        while (b.size() < kSize) {
            const char* p = pieces[rng() % 8];
            b.insert(b.end(), p, p + std::strlen(p));
        }
        while (b.size() > kSize && (b.back() & 0xC0) == 0x80)
            b.pop_back();
        b.push_back(0);
        return b;
    }();
    return t;
}

size_t runIconv(iconv_t cd, const Bytes& in, size_t inLen, Bytes& out) {
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = inLen, ol = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    return out.size() - ol;
}

void BM_Library850ToUcs2To1252(benchmark::State& state) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2), cp850 = open(9), cp1252 = open(82);
    const Bytes& src = text850();
    Bytes mid(2 * src.size() + 2), out(src.size() + 1);
    for (auto _ : state) {
        Bytes s = src;
        if (qxSTRCpyXlate(ucs.get(), cp850.get(), mid.data(), uint32_t(mid.size()), s.data(), 0) ||
            qxSTRCpyXlate(cp1252.get(), ucs.get(), out.data(), uint32_t(out.size()), mid.data(), 0))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Iconv850ToUcs2To1252(benchmark::State& state) {
    iconv_t a = iconv_open("UCS-2LE", "CP850"), b = iconv_open("CP1252", "UCS-2LE");
    const Bytes& src = text850();
    Bytes mid(2 * src.size() + 2), out(src.size() + 1);
    for (auto _ : state) {
        size_t n = runIconv(a, src, kSize, mid);
        if (runIconv(b, mid, n, out) != kSize)
            state.SkipWithError("iconv stopped");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(a);
    iconv_close(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_LibraryUtf8ToUcs2(benchmark::State& state) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2), utf8 = open(QXSTR_CSID_UTF8);
    const Bytes& src = textUtf8();
    Bytes out(2 * src.size() + 2);
    for (auto _ : state) {
        if (qxSTRCpyXlate(ucs.get(), utf8.get(), out.data(), uint32_t(out.size()),
                          const_cast<uint8_t*>(src.data()), 0))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() - 1));
}

void BM_IconvUtf8ToUcs2(benchmark::State& state) {
    iconv_t a = iconv_open("UCS-2LE", "UTF-8");
    const Bytes& src = textUtf8();
    Bytes out(2 * src.size() + 2);
    for (auto _ : state) {
        runIconv(a, src, src.size() - 1, out);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(a);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() - 1));
}

BENCHMARK(BM_Library850ToUcs2To1252)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Iconv850ToUcs2To1252)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryUtf8ToUcs2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IconvUtf8ToUcs2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
