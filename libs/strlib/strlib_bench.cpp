// Conversions by the library and by iconv on the same data, side by side:
// 100 MB of mixed text 850 -> UCS-2 -> 1252, UTF-8 <-> UCS-2, 32 MB of
// mostly double-byte text (kanji, kana, hangul, hanzi) 932, 936, 949 and 950
// <-> UCS-2, and the coding modules (ISO-2022-JP, EUC-JP, ISO-2022-KR)
// against iconv on 8 MB of Japanese and Korean text. Sorting a million words
// by the library's collation and by ICU's root collator.
#include "strlib/strlib.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucol.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr end a session with the library's own close call. unique_ptr never calls its
// deleter on null, so an empty Session closes nothing.
struct SessionCloser {
    void operator()(qxSTRSession* s) const { qxSTRCloseStrSession(s); }
};
using Session = std::unique_ptr<qxSTRSession, SessionCloser>;

// Points the library at the table file named by PGT_ROOT or, when that is not set, by the build's
// STRLIB_ROOT. Library benchmarks call this before they open a session.
void useBuiltTables() {
    const char* root = std::getenv("PGT_ROOT");
    // Built on the first call and kept for the whole process, so the characters behind c_str()
    // stay valid after the return. A later change of PGT_ROOT has no effect.
    static const std::string path = std::string(root ? root : STRLIB_ROOT) + "/vrstrlib.tlb";
    // The null entry ends the list; no count of paths is passed.
    const char* paths[] = {path.c_str(), nullptr};
    qxSTRSetTLBPath(paths, 3);
}

// Opens a session for one character set, with "**" as both country and language. The status is
// dropped, so callers notice a failure through the conversion that uses the session.
Session open(uint16_t csid) {
    static const char any[3] = "**";
    // Starts as null so that an open that stores nothing yields an empty Session instead of a wild
    // pointer.
    qxSTRSession* s = nullptr;
    qxSTROpenStrSession(&s, any, any, csid);
    return Session(s);
}
using Bytes = std::vector<uint8_t>;
// 104,857,600 bytes. Twice this plus the terminators is about 210 million, which still fits the
// uint32_t sizes the library calls take.
constexpr size_t kSize = 100u << 20;

// Words of ASCII with accented letters that 850 and 1252 both have.
const Bytes& text850() {
    // Built once, on first use, then shared by both sides. Callers ask for it ahead of their timed
    // loop, so making it is not measured.
    static Bytes t = [] {
        const uint8_t accents[] = {0x82, 0x81, 0x84, 0x94, 0x8A, 0x85,
                                   0xA4, 0x87, 0xE1, 0x90, 0x9A};
        // A fixed seed and plain remainders, not a standard distribution, give the same text on
        // every run and with every standard library.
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
        // The last word may run past the size. Each character is one byte here, so the cut cannot
        // split one.
        b.resize(kSize);
        // The library reads up to a zero byte, while the iconv runs pass kSize and leave it out.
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
        // Whole pieces are added and each ends in an ASCII byte, so no sequence is cut. The
        // longest has 8 bytes, so the text exceeds kSize by at most 7, and the reserved 16 also
        // cover the terminator.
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

// Converts `inLen` bytes in one call and returns the bytes written. The status of iconv is not
// looked at: bad input or a full buffer shows only as a smaller count, which callers compare with
// the expected one. `out` keeps its size, so it can be reused.
size_t runIconv(iconv_t cd, const Bytes& in, size_t inLen, Bytes& out) {
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = inLen, ol = out.size();
    // Returns the descriptor to its initial shift state. Without it, a stateful coding such as
    // ISO-2022-JP could start a repeat run in the double-byte mode where the last one ended.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    return out.size() - ol;
}

// iconv from `from` to `to` over the first `inLen` bytes of `in`, timed; a
// result other than `expect` bytes (0: any but none) is an error.
void timeIconv(benchmark::State& state, const char* to, const char* from, const Bytes& in,
               size_t inLen, size_t outSize, size_t expect, const char* label) {
    iconv_t cd = iconv_open(to, from);
    Bytes out(outSize);
    // An untimed first run, so that first use of the converter and of the output pages does not
    // count.
    runIconv(cd, in, inLen, out);
    for (auto _ : state) {
        size_t n = runIconv(cd, in, inLen, out);
        if (expect ? n != expect : n == 0)
            state.SkipWithError("iconv stopped");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetLabel(label);
    // Throughput is counted in source bytes, without the terminator. The library's benchmarks
    // count the same way, so the figures of a pair compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inLen));
}

void BM_Library850ToUcs2To1252(benchmark::State& state) {
    useBuiltTables();
    // The numbers are the library's identifiers for the two code pages. In the calls below the
    // target session comes first and the source second.
    Session ucs = open(QXSTR_CSID_UCS2), cp850 = open(9), cp1252 = open(82);
    const Bytes& src = text850();
    // One source byte becomes one two-byte unit, and both sizes leave room for a terminator.
    Bytes mid(2 * src.size() + 2), out(src.size() + 1);
    for (auto _ : state) {
        // A fresh copy of the source for each iteration; making it is part of the measured time.
        Bytes s = src;
        // A non-zero status means failure. The second conversion reads what the first wrote, and
        // || skips it when the first fails.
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
        // Both code pages use one byte per character, so 104,857,600 bytes become 209,715,200 and
        // then 104,857,600 again. A stop in either step makes the final count fall short.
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
    // A UTF-8 byte yields at most one unit: ASCII takes one byte for it, \xC3\xA9 two and
    // \xE2\x82\xAC three. Two bytes of room per source byte are therefore enough.
    Bytes out(2 * src.size() + 2);
    for (auto _ : state) {
        // The cast only satisfies the parameter type. The text is shared with later iterations and
        // benchmarks, so it must stay unchanged.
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

// UCS-2 of the UTF-8 text, through iconv.
const Bytes& textUcs2() {
    // Made by iconv, so the library's UCS-2 input does not depend on the library's own decoder.
    static Bytes t = [] {
        const Bytes& u8 = textUtf8();
        Bytes out(2 * u8.size() + 2);
        iconv_t cd = iconv_open("UCS-2LE", "UTF-8");
        size_t n = runIconv(cd, u8, u8.size() - 1, out);
        iconv_close(cd);
        // Cut to the bytes written before the terminator goes on. That is two zero bytes, since
        // UCS-2 text ends with a whole zero unit; users subtract 2 to get the text length.
        out.resize(n);
        out.push_back(0);
        out.push_back(0);
        return out;
    }();
    return t;
}

void BM_LibraryUcs2ToUtf8(benchmark::State& state) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2), utf8 = open(QXSTR_CSID_UTF8);
    const Bytes& src = textUcs2();
    // A two-byte unit needs at most three UTF-8 bytes, 1.5 times its size, so twice the source
    // always holds the result.
    Bytes out(2 * src.size());
    for (auto _ : state) {
        if (qxSTRCpyXlate(utf8.get(), ucs.get(), out.data(), uint32_t(out.size()),
                          const_cast<uint8_t*>(src.data()), 0))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() - 2));
}

void BM_IconvUcs2ToUtf8(benchmark::State& state) {
    iconv_t a = iconv_open("UTF-8", "UCS-2LE");
    const Bytes& src = textUcs2();
    Bytes out(2 * src.size());
    for (auto _ : state) {
        // Converting back must give exactly the length of the UTF-8 text the units came from. Any
        // other count means iconv stopped early.
        if (runIconv(a, src, src.size() - 2, out) != textUtf8().size() - 1)
            state.SkipWithError("iconv stopped");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(a);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() - 2));
}

constexpr size_t kDbcsSize = 32u << 20;

struct DbcsText {
    Bytes bytes; // in the code page, null-terminated
    Bytes ucs2;  // the same text, null-terminated
};

// Random double-byte characters of the code page, one in eight bytes an
// ASCII letter, space or line end: only pairs iconv reads and writes back
// unchanged, so that iconv runs through the whole text.
const DbcsText& dbcsText(const char* iconvName) {
    // Kept for the whole process and keyed by iconv's name for the code page. Map nodes do not
    // move, so references handed out earlier stay valid when another set is added. Non-empty
    // `bytes` marks a finished entry.
    static std::map<std::string, DbcsText> cache;
    DbcsText& t = cache[iconvName];
    if (!t.bytes.empty())
        return t;
    iconv_t dec = iconv_open("UCS-2LE", iconvName), enc = iconv_open(iconvName, "UCS-2LE");
    std::vector<uint16_t> pairs;
    // Tries 126 lead values with 191 trail values, 24,066 combinations, instead of relying on a
    // list of valid ranges per code page.
    for (uint32_t lead = 0x81; lead < 0xFF; ++lead)
        for (uint32_t trail = 0x40; trail < 0xFF; ++trail) {
            // Four bytes leave room for two units. With only two, a combination read as two
            // single-byte characters would be cut after the first and pass for a pair.
            Bytes in = {uint8_t(lead), uint8_t(trail)}, wide(4), back(4);
            // One character must give one unit. In CP932, 0xB1 0x41 is a half-width katakana and
            // an A, which gives 4 bytes and is dropped.
            if (runIconv(dec, in, 2, wide) != 2)
                continue;
            // Where two codes share one unit, iconv writes back just one of them, and that one is
            // kept. This lets the encoding benchmarks expect the exact byte count of the original.
            if (runIconv(enc, wide, 2, back) == 2 && back[0] == lead && back[1] == trail)
                pairs.push_back(uint16_t(lead << 8 | trail));
        }
    std::mt19937 rng(11);
    t.bytes.reserve(kDbcsSize + 2);
    // The last pair may pass the limit by one byte; with the terminator that makes the two extra
    // bytes reserved above.
    while (t.bytes.size() < kDbcsSize) {
        // One draw in eight adds a single ASCII byte and the others add two bytes, so about one
        // byte in fifteen is ASCII.
        if (rng() % 8 == 0) {
            t.bytes.push_back(rng() % 5 == 0 ? ' ' : rng() % 9 == 0 ? '\n' : uint8_t('a' + rng() % 26));
            continue;
        }
        uint16_t p = pairs[rng() % pairs.size()];
        // Lead byte first, whatever the machine's byte order: 0x889F is stored as 0x88 0x9F.
        t.bytes.push_back(uint8_t(p >> 8));
        t.bytes.push_back(uint8_t(p));
    }
    t.ucs2.resize(2 * t.bytes.size() + 2);
    // The conversion fills the buffer at its full size first, then its count shrinks it. It must
    // come before the terminators are added, or iconv would convert the zero byte too.
    t.ucs2.resize(runIconv(dec, t.bytes, t.bytes.size(), t.ucs2));
    t.bytes.push_back(0);
    t.ucs2.push_back(0);
    t.ucs2.push_back(0);
    iconv_close(dec);
    iconv_close(enc);
    return t;
}

// Ties the library's identifier of a code page to iconv's name for it. Both must mean the same
// set, since the text made through iconv is also the library's input and reference.
struct DbcsSet {
    uint16_t csid;
    const char* iconvName;
};
// Benchmarks take their argument as an index into this table, so its order and length must agree
// with the DenseRange calls and labels at the end.
constexpr DbcsSet kDbcs[] = {{18, "CP932"}, {27, "CP936"}, {24, "CP949"}, {26, "CP950"}};

void BM_LibraryDbcsToUcs2(benchmark::State& state) {
    useBuiltTables();
    const DbcsSet& set = kDbcs[state.range(0)];
    Session ucs = open(QXSTR_CSID_UCS2), cp = open(set.csid);
    const DbcsText& t = dbcsText(set.iconvName);
    Bytes out(t.ucs2.size() + 16);
    // The per-table maps are made once per process, as iconv_open loads its
    // module: not timed.
    qxSTRXlateStats warm{};
    // The length of -1 goes with terminated text. This run's status is not used, as the timed
    // calls below check theirs.
    XlateText(ucs.get(), cp.get(), out.data(), uint32_t(out.size()),
              const_cast<uint8_t*>(t.bytes.data()), -1, 0, XLATE_TERMINATE, &warm);
    for (auto _ : state) {
        // Cleared on each pass, so that the count compared below belongs to this conversion alone.
        qxSTRXlateStats st{};
        // Besides the status, the bytes written must match iconv's result. The 2 taken off is the
        // zero unit, which dstBytes does not include.
        if (XlateText(ucs.get(), cp.get(), out.data(), uint32_t(out.size()),
                      const_cast<uint8_t*>(t.bytes.data()), -1, 0, XLATE_TERMINATE, &st) ||
            st.dstBytes != t.ucs2.size() - 2)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(set.iconvName);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.bytes.size() - 1));
}

void BM_IconvDbcsToUcs2(benchmark::State& state) {
    const DbcsSet& set = kDbcs[state.range(0)];
    // Uses the same cached text as the library's run, and expects iconv to produce every unit of
    // it.
    const DbcsText& t = dbcsText(set.iconvName);
    timeIconv(state, "UCS-2LE", set.iconvName, t.bytes, t.bytes.size() - 1, t.ucs2.size() + 16,
              t.ucs2.size() - 2, set.iconvName);
}

void BM_LibraryUcs2ToDbcs(benchmark::State& state) {
    useBuiltTables();
    const DbcsSet& set = kDbcs[state.range(0)];
    Session ucs = open(QXSTR_CSID_UCS2), cp = open(set.csid);
    const DbcsText& t = dbcsText(set.iconvName);
    // Converting back must not need more than the original bytes, because only pairs that survive
    // the round trip were picked. The 16 are spare.
    Bytes out(t.bytes.size() + 16);
    qxSTRXlateStats warm{};
    XlateText(cp.get(), ucs.get(), out.data(), uint32_t(out.size()),
              const_cast<uint8_t*>(t.ucs2.data()), -1, 0, XLATE_TERMINATE, &warm);
    for (auto _ : state) {
        qxSTRXlateStats st{};
        // Checks the length against the original code-page text without its zero byte; the bytes
        // themselves are not compared.
        if (XlateText(cp.get(), ucs.get(), out.data(), uint32_t(out.size()),
                      const_cast<uint8_t*>(t.ucs2.data()), -1, 0, XLATE_TERMINATE, &st) ||
            st.dstBytes != t.bytes.size() - 1)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(set.iconvName);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.ucs2.size() - 2));
}

void BM_IconvUcs2ToDbcs(benchmark::State& state) {
    const DbcsSet& set = kDbcs[state.range(0)];
    const DbcsText& t = dbcsText(set.iconvName);
    timeIconv(state, set.iconvName, "UCS-2LE", t.ucs2, t.ucs2.size() - 2, t.bytes.size() + 16,
              t.bytes.size() - 1, set.iconvName);
}

// --- coding modules ----------------------------------------------------------

struct CodingText {
    Bytes ucs2;  // terminated
    Bytes coded; // terminated
};

// Words of JIS X 0208 level-1 kanji and hiragana, or of KS X 1001 hangul,
// with ASCII between them, in the coding iconv writes.
const CodingText& codingText(const char* coding) {
    // Finished texts by coding name. Returned references stay valid, because a map does not move
    // its elements.
    static std::map<std::string, CodingText> made;
    auto it = made.find(coding);
    if (it != made.end())
        return it->second;
    // ISO-2022-KR needs Korean source text; the other codings get Japanese.
    const bool korean = std::strcmp(coding, "ISO-2022-KR") == 0;
    std::mt19937 rng(11);
    Bytes euc;
    while (euc.size() < (4u << 20)) {
        unsigned n = 1 + rng() % 6;
        for (unsigned i = 0; i < n; ++i) {
            if (korean) {
                // Leads 0xB0 to 0xC8 and trails 0xA1 to 0xFE are the 25 full rows of 94 hangul,
                // 2,350 in all, so every draw is a defined character.
                euc.push_back(uint8_t(0xB0 + rng() % 25));
                euc.push_back(uint8_t(0xA1 + rng() % 94));
            } else if (rng() % 3 == 0) {
                euc.push_back(0xA4);
                // Row 0xA4 holds the hiragana, 83 of them from 0xA1 to 0xF3; a wider range would
                // draw undefined cells.
                euc.push_back(uint8_t(0xA1 + rng() % 83));
            } else {
                // Leads 0xB0 to 0xC6 are completely filled rows of level-1 kanji, so any trail
                // from 0xA1 to 0xFE is valid.
                euc.push_back(uint8_t(0xB0 + rng() % 23));
                euc.push_back(uint8_t(0xA1 + rng() % 94));
            }
        }
        // An ASCII byte after each word of one to six characters makes the ISO-2022 codings switch
        // character sets often, which is much of their work.
        euc.push_back(rng() % 4 == 0 ? 'a' : ' ');
    }
    auto run = [](const char* to, const char* from, const Bytes& in) {
        iconv_t cd = iconv_open(to, from);
        // A one-kanji word with its ASCII byte is 4 bytes of UCS-2 but 9 in ISO-2022-JP: escape 3,
        // kanji 2, escape 3, ASCII 1. That is 2.25 times the input, so three times is enough.
        Bytes out(in.size() * 3 + 64);
        char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
        char* op = reinterpret_cast<char*>(out.data());
        size_t il = in.size(), ol = out.size();
        iconv(cd, &ip, &il, &op, &ol);
        // The null input makes iconv write any sequence needed to return to the initial state.
        // runIconv does not do this.
        iconv(cd, nullptr, nullptr, &op, &ol);
        iconv_close(cd);
        out.resize(out.size() - ol);
        return out;
    };
    CodingText t;
    t.ucs2 = run("UCS-2LE", korean ? "EUC-KR" : "EUC-JP", euc);
    // Encoded from the UCS-2 text and not from the EUC bytes, so the two are exact counterparts.
    // Both terminators come later, to keep them out of the conversion.
    t.coded = run(coding, "UCS-2LE", t.ucs2);
    t.ucs2.insert(t.ucs2.end(), {0, 0});
    t.coded.push_back(0);
    return made[coding] = std::move(t);
}

// Pairs the library's identifier of a coding with iconv's name, which also selects the text in
// codingText.
struct Coding {
    uint16_t csid;
    const char* iconvName;
};
constexpr Coding kCodings[] = {{3277, "ISO-2022-JP"}, {3301, "EUC-JP"}, {3303, "ISO-2022-KR"}};

void BM_LibraryCodingToUcs2(benchmark::State& state) {
    useBuiltTables();
    const Coding& c = kCodings[state.range(0)];
    Session ucs = open(QXSTR_CSID_UCS2), coded = open(c.csid);
    const CodingText& t = codingText(c.iconvName);
    Bytes out(t.ucs2.size() + 16);
    for (auto _ : state) {
        // Compares the whole output with iconv's, including the zero unit at the end, so a missing
        // terminator fails as well. The comparison is inside the timed loop.
        if (qxSTRCpyXlate(ucs.get(), coded.get(), out.data(), uint32_t(out.size()),
                          const_cast<uint8_t*>(t.coded.data()), XLATE_TERMINATE) ||
            std::memcmp(out.data(), t.ucs2.data(), t.ucs2.size()) != 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(c.iconvName);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.coded.size() - 1));
}

void BM_IconvCodingToUcs2(benchmark::State& state) {
    const Coding& c = kCodings[state.range(0)];
    const CodingText& t = codingText(c.iconvName);
    // The decoded length is fixed by the reference text, so iconv must return exactly that many
    // bytes.
    timeIconv(state, "UCS-2LE", c.iconvName, t.coded, t.coded.size() - 1, t.ucs2.size() + 16,
              t.ucs2.size() - 2, c.iconvName);
}

void BM_LibraryUcs2ToCoding(benchmark::State& state) {
    useBuiltTables();
    const Coding& c = kCodings[state.range(0)];
    Session ucs = open(QXSTR_CSID_UCS2), coded = open(c.csid);
    const CodingText& t = codingText(c.iconvName);
    Bytes out(t.coded.size() + 64);
    for (auto _ : state) {
        // Success is judged by the status alone; the coded bytes are not compared with iconv's.
        if (qxSTRCpyXlate(coded.get(), ucs.get(), out.data(), uint32_t(out.size()),
                          const_cast<uint8_t*>(t.ucs2.data()), XLATE_TERMINATE))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(c.iconvName);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.ucs2.size() - 2));
}

void BM_IconvUcs2ToCoding(benchmark::State& state) {
    const Coding& c = kCodings[state.range(0)];
    const CodingText& t = codingText(c.iconvName);
    // The 0 accepts any non-empty result. The reference had iconv's closing sequence flushed into
    // it, which runIconv does not request, so no exact length is set.
    timeIconv(state, c.iconvName, "UCS-2LE", t.ucs2, t.ucs2.size() - 2, t.coded.size() + 64, 0,
              c.iconvName);
}

// --- collation ---------------------------------------------------------------

// A million words of mixed case, some with accents, as terminated UCS-2.
const std::vector<std::u16string>& words() {
    static std::vector<std::u16string> w = [] {
        const char16_t accents[] = u"\u00E9\u00E8\u00FC\u00F6\u00E4\u00E7\u00F1";
        std::mt19937 rng(5);
        std::vector<std::u16string> v(1000000);
        for (std::u16string& s : v) {
            // Words have 3 to 12 characters.
            unsigned n = 3 + rng() % 10;
            for (unsigned i = 0; i < n; ++i) {
                char16_t c = char16_t('a' + rng() % 26);
                // ASCII capitals lie 32 below the small letters: 97 - 32 = 65. An accent drawn
                // next replaces the letter, so the accented ones stay lower case.
                if (rng() % 10 == 0)
                    c = char16_t(c - 32);
                if (rng() % 15 == 0)
                    c = accents[rng() % 7];
                s.push_back(c);
            }
        }
        return v;
    }();
    return w;
}

void BM_LibrarySortMillionWords(benchmark::State& state) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2);
    const std::vector<std::u16string>& w = words();
    for (auto _ : state) {
        // Sorts pointers, so the shared words keep their random order for the next iteration and
        // for the other library. Filling the list is timed on both sides.
        std::vector<const std::u16string*> order;
        for (const std::u16string& s : w)
            order.push_back(&s);
        std::sort(order.begin(), order.end(), [&](const std::u16string* a, const std::u16string* b) {
            // If a call fails without storing a result, the words count as equal.
            int16_t r = 0;
            qxSTREqual(ucs.get(), a->c_str(), b->c_str(), 0, &r);
            // std::sort needs a strict order, so equal words must give false.
            return r < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.size()));
}

void BM_IcuSortMillionWords(benchmark::State& state) {
    UErrorCode e = U_ZERO_ERROR;
    // The empty locale name selects ICU's root collation, with no language's own rules.
    UCollator* coll = ucol_open("", &e);
    if (U_FAILURE(e)) {
        state.SkipWithError("ICU has no root collator");
        return;
    }
    const std::vector<std::u16string>& w = words();
    for (auto _ : state) {
        std::vector<const std::u16string*> order;
        for (const std::u16string& s : w)
            order.push_back(&s);
        std::sort(order.begin(), order.end(), [&](const std::u16string* a, const std::u16string* b) {
            // Lengths are passed here, while the library's comparison reads up to the zero unit.
            // The casts are there because UChar need not be the same type as char16_t.
            return ucol_strcoll(coll, reinterpret_cast<const UChar*>(a->data()), int32_t(a->size()),
                                reinterpret_cast<const UChar*>(b->data()),
                                int32_t(b->size())) == UCOL_LESS;
        });
        benchmark::DoNotOptimize(order.data());
    }
    ucol_close(coll);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.size()));
}

// A fixed iteration count replaces the framework's search for a suitable one, which would be slow
// with inputs this large.
BENCHMARK(BM_Library850ToUcs2To1252)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Iconv850ToUcs2To1252)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryUtf8ToUcs2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IconvUtf8ToUcs2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryUcs2ToUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IconvUcs2ToUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each set's pair runs next to each other: 0 932, 1 936, 2 949, 3 950.
BENCHMARK(BM_LibraryDbcsToUcs2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);
// DenseRange includes both ends, so 0 to 3 covers the four entries of kDbcs; a new entry needs a
// higher end in each of these lines.
BENCHMARK(BM_IconvDbcsToUcs2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibraryUcs2ToDbcs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IconvUcs2ToDbcs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);
// 0 ISO-2022-JP, 1 EUC-JP, 2 ISO-2022-KR.
BENCHMARK(BM_LibraryCodingToUcs2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
// The argument is an index into kCodings, and the end of 2 must follow its length.
BENCHMARK(BM_IconvCodingToUcs2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryUcs2ToCoding)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IconvUcs2ToCoding)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
// A single pass already makes millions of comparisons.
BENCHMARK(BM_LibrarySortMillionWords)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IcuSortMillionWords)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
