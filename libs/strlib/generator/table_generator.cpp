// Writes the string library's table file "vrstrlib.tlb" from ICU's converter
// data and the Unicode properties it carries. Runs on the build host only; the
// library itself never links ICU.
//
// File layout (all little-endian):
//   0   32 bytes free text
//   32  u16 signature "T4", u16 table count N, u16+u16 header-record size R
//   48  N header records of R bytes: the first 148 bytes of the table, then
//       "CRC1" and the table's checksum at 148, "#" at 322 and the table
//       number in decimal
//   ... N directory entries {u32 offset, u32 size}
//   ... the tables, each starting with its own copy of the table header
//
// Character sets written (CSID: source):
//   160 UCS-2; 0 and 31 ASCII (31 is the set table names are kept in);
//   8/437 9/850 2/852 4/857 11/860 13/863 14/865 7/866 15/869 38/813
//   80-84/1250-1254 87/1257 (921 shares CSID 87 and gets the 1257 mapping)
//   3073/1004 (ICU lacks it; glibc iconv is the source for this one set)
//   18/932 24/949 26/950 27/936 in their Windows forms
//   170 UTF-7 and 171 UTF-8 (empty tables naming the built-in modules 14, 15)
//   2816 ASCII with the accent prefixes 0xC1-0xCF (against UCS-2 and the
//   multi-byte set, composed by modules 4 and 1)
//   2817 ISO 8859-1 (against UCS-2 and the multi-byte set)
//   2832 tagged text in 2816 or 2817 (empty tables naming modules 0 and 5)
//   61442, 61443 the Chinese extension sets (see kExtensions)
//   256 the library's multi-byte set, with these groups:
//     0x01 code page 850           0x02 code page 1253 (Greek)
//     0x03, 0x04 reserved (Hebrew, Arabic), no characters
//     0x05 code page 866 (Cyrillic) 0x06 code page 852 (Central European)
//     0x07 code page 1257 (Baltic)  0x08 code page 1254 (Turkish)
//     0x10-0x13 code pages 932, 949, 950, 936 (converted by module 2)
//     0x14 any UCS-2 unit as 0x14 hi lo (module 2)
//   A Unicode character in several groups is written in the first of
//   1, 6, 2, 5, 7, 8. Text bytes 0x20-0x7F, tab, LF and CR are ASCII; the C0
//   controls are written in group 1.
// Single-byte IBM code pages and 932 map their C0 controls and 0x7F to
// themselves (ICU swaps 0x1A, 0x1C and 0x7F), as Windows does, so that ASCII
// runs can be copied as is.
//
// Besides translation tables: lead bytes (class 2) of the double-byte sets and
// of the multi-byte set, upper and lower case (9, 10), character properties
// (13), line-break classes (12), and collation weights (4) with their
// expansions (16) and contractions (5) for UCS-2, per tailored language.
#include "../table_checksum.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kSignature = 0x3454;
constexpr uint16_t kRecordSize = 336;
constexpr uint16_t kVersion = 0x0100;

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

uint16_t rd16le(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "table_generator: %s\n", why.c_str());
    std::exit(1);
}

// One record of a lookup section.
struct Record {
    uint8_t kind = 0;
    uint8_t width = 0;
    uint32_t lo = 0, hi = 0; // kinds 0 and 2
    uint16_t count = 0;      // kind 1
    uint8_t keySize = 0, entrySize = 0;
    Bytes data;
};

struct Section {
    uint8_t outKind = 0;
    uint8_t action = 0;
    std::vector<Record> records;

    Bytes serialize() const {
        Bytes out(4, 0);
        out[0] = outKind;
        out[1] = action;
        put16(out, 2, records.empty() ? 0 : 4);
        for (size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            size_t at = out.size();
            Bytes hdr(16, 0);
            hdr[0] = r.kind;
            hdr[1] = r.width;
            put16(hdr, 4, 16);
            if (r.kind == 1) {
                put16(hdr, 6, r.count);
                hdr[8] = r.keySize;
                hdr[9] = r.entrySize;
            } else {
                put32(hdr, 8, r.lo);
                put32(hdr, 12, r.hi);
            }
            size_t len = 16 + r.data.size();
            len += len & 1;
            if (i + 1 < records.size()) {
                if (len > 0xFFFF)
                    fail("record too large");
                put16(hdr, 2, uint32_t(len));
            }
            out.insert(out.end(), hdr.begin(), hdr.end());
            out.insert(out.end(), r.data.begin(), r.data.end());
            out.resize(at + len, 0);
        }
        return out;
    }
};

// Dense records of `width`-byte values over [lo, hi], split so that each
// record stays within the 16-bit record distances.
void addDense(Section& s, uint32_t lo, uint32_t hi, uint8_t width,
              const std::map<uint32_t, Bytes>& values) {
    const uint32_t perRecord = (0xFFFF - 17) / width;
    for (uint32_t from = lo; from <= hi;) {
        uint32_t to = std::min<uint64_t>(hi, uint64_t(from) + perRecord - 1);
        Record r;
        r.kind = 0;
        r.width = width;
        r.lo = from;
        r.hi = to;
        r.data.assign(size_t(to - from + 1) * width, 0);
        for (auto it = values.lower_bound(from); it != values.end() && it->first <= to; ++it)
            std::copy(it->second.begin(), it->second.end(),
                      r.data.begin() + (it->first - from) * width);
        s.records.push_back(std::move(r));
        from = to + 1;
    }
}

// Sorted entry lists (big-endian keys) of the given values.
void addSorted(Section& s, uint8_t keySize, uint8_t width,
               const std::map<uint32_t, Bytes>& values) {
    const size_t entry = keySize + width;
    const size_t perRecord = (0xFFFF - 17) / entry;
    auto it = values.begin();
    while (it != values.end()) {
        Record r;
        r.kind = 1;
        r.width = width;
        r.keySize = keySize;
        r.entrySize = uint8_t(entry);
        for (; it != values.end() && r.count < perRecord; ++it, ++r.count) {
            for (int k = keySize - 1; k >= 0; --k)
                r.data.push_back(uint8_t(it->first >> (8 * k)));
            Bytes v = it->second;
            v.resize(width, 0);
            r.data.insert(r.data.end(), v.begin(), v.end());
        }
        s.records.push_back(std::move(r));
    }
}

struct Table {
    std::string name;
    uint16_t csid = 0;
    uint16_t cls = 0;
    uint16_t module = 0;
    uint16_t moduleArg = 0;
    bool noFastPaths = false;
    std::string country = "**", language = "**";
    // Further country and language pairs after the first (up to 8 in all).
    std::vector<std::pair<std::string, std::string>> places;
    // Collation tables: the parameter bytes 89-102 and the direct array of
    // 256 weights at offset 128, which the lookup section's records follow.
    std::array<uint8_t, 14> collParams{};
    std::vector<uint32_t> direct;
    // class 1
    std::string name2;
    uint16_t csid2 = 0;
    Section first;  // source is `csid`
    Section second; // source is `csid2`

    Bytes serialize() const {
        Bytes t(cls == 1 ? 148 : 108, 0);
        put16(t, 0, kSignature);
        if (name.size() > 31 || name2.size() > 31)
            fail("name too long: " + name);
        std::memcpy(&t[2], name.data(), name.size());
        put16(t, 34, csid);
        put16(t, 36, cls);
        put16(t, 38, kVersion);
        if (places.empty()) {
            std::memcpy(&t[40], country.c_str(), 2);
            std::memcpy(&t[64], language.c_str(), 2);
        }
        if (places.size() > 8)
            fail("too many places: " + name);
        for (size_t i = 0; i < places.size(); ++i) {
            std::memcpy(&t[40 + 3 * i], places[i].first.c_str(), 2);
            std::memcpy(&t[64 + 3 * i], places[i].second.c_str(), 2);
        }
        t[88] = noFastPaths ? 1 : 0;
        put16(t, 104, module);
        put16(t, 106, moduleArg);
        if (cls != 1) {
            std::copy(collParams.begin(), collParams.end(), t.begin() + 89);
            Bytes s = first.serialize();
            if (!direct.empty()) {
                Bytes array(128 - 112 + 4 * direct.size(), 0);
                for (size_t i = 0; i < direct.size(); ++i)
                    put32(array, 16 + 4 * i, direct[i]);
                if (rd16le(s, 2))
                    put16(s, 2, uint32_t(4 + array.size()));
                s.insert(s.begin() + 4, array.begin(), array.end());
            }
            t.insert(t.end(), s.begin(), s.end());
            // A table is never shorter than a header record's copy of it.
            if (t.size() < 148)
                t.resize(148, 0);
            return t;
        }
        std::memcpy(&t[108], name2.data(), name2.size());
        put16(t, 140, csid2);
        Bytes a = first.serialize();
        t.insert(t.end(), a.begin(), a.end());
        t.resize((t.size() + 3) & ~size_t(3), 0);
        put32(t, 144, uint32_t(t.size()));
        Bytes b = second.serialize();
        t.insert(t.end(), b.begin(), b.end());
        return t;
    }
};

// --- code-page data --------------------------------------------------------

struct CodePageMap {
    std::map<uint32_t, uint16_t> decode; // byte or lead*256+trail -> unit
    std::map<uint16_t, Bytes> encode;    // unit -> 1 or 2 bytes
    std::array<bool, 256> lead{};
};

bool icuDecode(UConverter* c, const uint8_t* s, int n, uint16_t& unit) {
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(c);
    UChar u[4];
    int len = ucnv_toUChars(c, u, 4, reinterpret_cast<const char*>(s), n, &e);
    if (U_FAILURE(e) || len != 1 || U16_IS_SURROGATE(u[0]))
        return false;
    unit = u[0];
    return true;
}

std::optional<Bytes> icuEncode(UConverter* c, UChar u) {
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(c);
    char out[8];
    int len = ucnv_fromUChars(c, out, sizeof out, &u, 1, &e);
    if (U_FAILURE(e) || len < 1 || len > 2)
        return std::nullopt;
    return Bytes(out, out + len);
}

UConverter* openIcu(const char* name) {
    UErrorCode e = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &e);
    if (U_FAILURE(e) || !c)
        fail(std::string("ICU converter missing: ") + name);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFallback(c, false);
    return c;
}

CodePageMap icuCodePage(const char* icuName, bool doubleByte, bool ibmControls) {
    CodePageMap m;
    UConverter* c = openIcu(icuName);
    for (int b = 0; b < 256; ++b) {
        uint8_t s = uint8_t(b);
        uint16_t u;
        if (ibmControls && (b < 0x20 || b == 0x7F))
            m.decode[b] = uint16_t(b);
        else if (icuDecode(c, &s, 1, u))
            m.decode[b] = u;
        else if (doubleByte && b >= 0x81)
            m.lead[b] = true;
    }
    if (doubleByte) {
        for (int l = 0x81; l < 0xFF; ++l) {
            if (!m.lead[l])
                continue;
            for (int t = 0x40; t < 0xFF; ++t) {
                uint8_t s[2] = {uint8_t(l), uint8_t(t)};
                uint16_t u;
                if (icuDecode(c, s, 2, u))
                    m.decode[uint32_t(l) << 8 | uint32_t(t)] = u;
            }
        }
        // A byte that starts no pair is no lead byte but an unmapped byte, so
        // that the byte after it keeps its own meaning.
        for (int l = 0x81; l < 0x100; ++l) {
            auto it = m.decode.lower_bound(uint32_t(l) << 8);
            if (m.lead[l] && (it == m.decode.end() || it->first > (uint32_t(l) << 8 | 0xFF)))
                m.lead[l] = false;
        }
    }
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (U16_IS_SURROGATE(u))
            continue;
        if (ibmControls && (u < 0x20 || u == 0x7F)) {
            m.encode[uint16_t(u)] = Bytes{uint8_t(u)};
            continue;
        }
        if (auto b = icuEncode(c, UChar(u)))
            m.encode[uint16_t(u)] = *b;
    }
    // A control the IBM tables put elsewhere must not keep a second home.
    if (ibmControls)
        for (auto it = m.encode.begin(); it != m.encode.end();) {
            bool moved = it->second.size() == 1 &&
                         (it->second[0] < 0x20 || it->second[0] == 0x7F) &&
                         it->first != it->second[0];
            it = moved ? m.encode.erase(it) : std::next(it);
        }
    ucnv_close(c);
    return m;
}

CodePageMap iconvCodePage(const char* name) {
    CodePageMap m;
    iconv_t dec = iconv_open("UCS-2LE", name);
    iconv_t enc = iconv_open(name, "UCS-2LE");
    if (dec == iconv_t(-1) || enc == iconv_t(-1))
        fail(std::string("iconv lacks ") + name);
    for (int b = 0; b < 256; ++b) {
        char in = char(b), out[4];
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = 4;
        iconv(dec, nullptr, nullptr, nullptr, nullptr);
        if (iconv(dec, &ip, &il, &op, &ol) != size_t(-1) && ol == 2)
            m.decode[b] = uint16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
    }
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (U16_IS_SURROGATE(u))
            continue;
        char in[2] = {char(u & 0xFF), char(u >> 8)}, out[4];
        char* ip = in;
        char* op = out;
        size_t il = 2, ol = 4;
        iconv(enc, nullptr, nullptr, nullptr, nullptr);
        if (iconv(enc, &ip, &il, &op, &ol) != size_t(-1) && ol == 3)
            m.encode[uint16_t(u)] = Bytes{uint8_t(out[0])};
    }
    iconv_close(dec);
    iconv_close(enc);
    return m;
}

// Set 31 is also the ISO 646 set that ISO 2022 escapes designate: there
// ESC, SO and SI are controls of the coding, not characters, so its table
// leaves them to the engine's ISO 2022 handler.
CodePageMap asciiCodePage(bool iso646 = false) {
    CodePageMap m;
    for (int b = 0; b < 128; ++b) {
        if (iso646 && (b == 0x0E || b == 0x0F || b == 0x1B))
            continue;
        m.decode[b] = uint16_t(b);
        m.encode[uint16_t(b)] = Bytes{uint8_t(b)};
    }
    return m;
}

Bytes le16(uint16_t v) {
    return Bytes{uint8_t(v), uint8_t(v >> 8)};
}

// A code page against UCS-2: the first section decodes, the second encodes.
Table translationTable(const std::string& label, uint16_t csid, const CodePageMap& m,
                       bool doubleByte) {
    Table t;
    t.cls = 1;
    t.name = label + " -> UCS-2";
    t.name2 = "UCS-2 -> " + label;
    t.csid = csid;
    t.csid2 = 160;
    for (int b = 0x20; b < 0x80; ++b) {
        auto it = m.decode.find(b);
        if (it == m.decode.end() || it->second != b)
            t.noFastPaths = true;
    }
    for (int b : {9, 10, 13})
        if (auto it = m.decode.find(b); it == m.decode.end() || it->second != b)
            t.noFastPaths = true;

    t.first.outKind = 0x24;
    t.first.action = 0;
    std::map<uint32_t, Bytes> singles, pairs;
    for (auto [k, u] : m.decode)
        (k < 0x100 ? singles : pairs)[k] = le16(u);
    addDense(t.first, 0, 0xFF, 2, singles);
    if (!pairs.empty())
        addDense(t.first, pairs.begin()->first, pairs.rbegin()->first, 2, pairs);

    // Encoding: the values are the bytes, a single byte padded with a zero
    // that output kind 1 leaves out.
    const uint8_t width = doubleByte ? 2 : 1;
    t.second.outKind = 1;
    t.second.action = 0;
    std::map<uint32_t, Bytes> page0, rest;
    for (auto& [u, bytes] : m.encode) {
        if (bytes.empty() || bytes[0] == 0)
            continue; // a zero first byte reads as "not found"
        Bytes v = bytes;
        v.resize(width, 0);
        (u < 0x100 ? page0 : rest)[u] = v;
    }
    addDense(t.second, 0, 0xFF, width, page0);
    if (doubleByte && !rest.empty())
        addDense(t.second, rest.begin()->first, rest.rbegin()->first, width, rest);
    else if (!rest.empty())
        addSorted(t.second, 2, width, rest);
    return t;
}

// --- the multi-byte set ------------------------------------------------------

struct Group {
    uint8_t id;
    const char* icuName;
};
constexpr Group kGroups[] = {{1, "ibm-850"}, {6, "ibm-852"},      {2, "windows-1253"},
                             {5, "ibm-866"}, {7, "windows-1257"}, {8, "windows-1254"}};

Table multiByteTable(std::map<uint32_t, Bytes>& enc, std::map<uint32_t, Bytes>& dec) {
    Table t;
    t.cls = 1;
    t.name = "VMBCS -> UCS-2";
    t.name2 = "UCS-2 -> VMBCS";
    t.csid = 256;
    t.csid2 = 160;
    t.module = 2;
    for (int b = 0x20; b < 0x80; ++b) {
        dec[b] = le16(uint16_t(b));
        enc[b] = Bytes{0, uint8_t(b)};
    }
    for (int b : {9, 10, 13}) {
        dec[b] = le16(uint16_t(b));
        enc[b] = Bytes{0, uint8_t(b)};
    }
    for (const Group& g : kGroups) {
        bool ibm = std::strncmp(g.icuName, "ibm-", 4) == 0;
        CodePageMap m = icuCodePage(g.icuName, false, ibm);
        for (auto [k, u] : m.decode)
            dec[uint32_t(g.id) << 8 | k] = le16(u);
        for (auto& [u, bytes] : m.encode)
            if (bytes.size() == 1 && !enc.count(u) && u != 0)
                enc[u] = Bytes{g.id, bytes[0]};
    }
    t.first.outKind = 0x24;
    t.first.action = 0;
    addDense(t.first, 0, 0x08FF, 2, dec);
    t.second.outKind = 0x43;
    t.second.action = 0;
    std::map<uint32_t, Bytes> page0, rest;
    for (auto& [u, v] : enc)
        (u < 0x100 ? page0 : rest)[u] = v;
    addDense(t.second, 0, 0xFF, 2, page0);
    addSorted(t.second, 2, 2, rest);
    return t;
}

// --- accent-prefix text (CSID 2816) ------------------------------------------
//
// Set 2816 is ASCII with the non-spacing accents 0xC1-0xCF written before
// their base letter; modules 4 (into UCS-2) and 1 (into the multi-byte set)
// compose the pairs from the list written by writeAccentPairs.

struct Accent {
    uint8_t byte;
    UChar mark;    // combining form
    UChar spacing; // the accent followed by a space
    const char* bases;
};
const Accent kAccents[] = {
    {0xC1, 0x0300, 0x0060, "AEIOUaeiou"},
    {0xC2, 0x0301, 0x00B4, "ACEILNORSUYZacegilnorsuyz"},
    {0xC3, 0x0302, 0x005E, "ACEGHIJOSUWYaceghijosuwy"},
    {0xC4, 0x0303, 0x007E, "AINOUainou"},
    {0xC5, 0x0304, 0x00AF, "AEIOUaeiou"},
    {0xC6, 0x0306, 0x02D8, "AGUagu"},
    {0xC7, 0x0307, 0x02D9, "CEGIZcegz"},
    {0xC8, 0x0308, 0x00A8, "AEIOUYaeiouy"},
    {0xCA, 0x030A, 0x02DA, "AUau"},
    {0xCB, 0x0327, 0x00B8, "CGKLNRSTcklnrst"},
    {0xCD, 0x030B, 0x02DD, "OUou"},
    {0xCE, 0x0328, 0x02DB, "AEIUaeiu"},
    {0xCF, 0x030C, 0x02C7, "CDELNRSTZcdelnrstz"},
};

UChar compose(UChar base, UChar mark) {
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&e);
    UChar in[2] = {base, mark}, out[4];
    int n = unorm2_normalize(nfc, in, 2, out, 4, &e);
    if (U_FAILURE(e) || n != 1)
        fail("no precomposed form");
    return out[0];
}

// {accent, base, unit, group, byte}: the multi-byte form is group and byte,
// group 0 for ASCII, group 0x14 for a unit no group has (written hi lo).
void writeAccentPairs(const std::string& path, const std::map<uint32_t, Bytes>& vmbcs) {
    std::string out = "// Written by the table generator: accent-prefix pairs, sorted.\n";
    for (const Accent& a : kAccents) {
        std::string bases = std::string(" ") + a.bases;
        std::sort(bases.begin(), bases.end());
        for (char b : bases) {
            UChar u = b == ' ' ? a.spacing : compose(UChar(b), a.mark);
            auto it = vmbcs.find(u);
            unsigned group = 0x14, byte = 0;
            if (it != vmbcs.end()) {
                group = it->second[0];
                byte = it->second[1];
            }
            char line[96];
            std::snprintf(line, sizeof line, "{0x%02X, 0x%02X, 0x%04X, 0x%02X, 0x%02X},\n", a.byte,
                          unsigned(uint8_t(b)), unsigned(u), group, byte);
            out += line;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
        fail("cannot write " + path);
}

std::vector<Table> accentTextTables() {
    Table u = translationTable("ISO-6937", 2816, asciiCodePage(), false);
    u.module = 4;
    Table v;
    v.cls = 1;
    v.name = "ISO-6937 -> VMBCS";
    v.name2 = "VMBCS -> ISO-6937";
    v.csid = 2816;
    v.csid2 = 256;
    v.module = 1;
    std::map<uint32_t, Bytes> dec, enc;
    for (int b = 1; b < 0x80; ++b) {
        if (b >= 0x20 || b == 9 || b == 10 || b == 13) {
            dec[b] = Bytes{0, uint8_t(b)};
            enc[b] = Bytes{uint8_t(b)};
        }
    }
    v.first.outKind = 0x43;
    addDense(v.first, 0, 0xFF, 2, dec);
    v.second.outKind = 1;
    addDense(v.second, 0, 0xFF, 1, enc);
    return {u, v};
}

// --- Latin-1 (CSID 2817) and tagged two-set text (CSID 2832) ----------------
//
// Set 2817 is ISO 8859-1 as ICU defines it. Against the multi-byte set it
// decodes into the group forms the multi-byte table prefers and encodes from
// every group that holds a Latin-1 character. Tagged text carries 2816 or
// 2817 behind a 5-byte header; its tables hold no mappings and name modules
// 0 (multi-byte set) and 5 (UCS-2), which do the work.

std::vector<Table> latinTables(const std::map<uint32_t, Bytes>& vmbcsEnc,
                               const std::map<uint32_t, Bytes>& vmbcsDec) {
    CodePageMap latin = icuCodePage("ISO-8859-1", false, false);
    Table u = translationTable("ISO-8859-1", 2817, latin, false);
    Table v;
    v.cls = 1;
    v.name = "ISO-8859-1 -> VMBCS";
    v.name2 = "VMBCS -> ISO-8859-1";
    v.csid = 2817;
    v.csid2 = 256;
    std::map<uint32_t, Bytes> dec, enc, encRest;
    for (auto [b, unit] : latin.decode) {
        if (b < 0x80 && (b >= 0x20 || b == 9 || b == 10 || b == 13)) {
            dec[b] = Bytes{0, uint8_t(b)};
            enc[b] = Bytes{uint8_t(b)};
        } else if (auto it = vmbcsEnc.find(unit); b >= 0x80 && it != vmbcsEnc.end()) {
            dec[b] = it->second;
        }
    }
    for (auto& [key, unit] : vmbcsDec) {
        uint16_t c = uint16_t(unit[0] | unit[1] << 8);
        if (key > 0xFF && c >= 0x80 && c <= 0xFF)
            encRest[key] = Bytes{uint8_t(c)};
    }
    v.first.outKind = 0x43;
    addDense(v.first, 0, 0xFF, 2, dec);
    v.second.outKind = 1;
    addDense(v.second, 0, 0xFF, 1, enc);
    addSorted(v.second, 2, 1, encRest);
    return {u, v};
}

std::vector<Table> taggedTextTables() {
    std::vector<Table> out;
    // Module number 0 means none: entry 0 is named as 0x100 + 0.
    for (auto [side, label, module] :
         {std::tuple<uint16_t, const char*, uint16_t>{256, "VMBCS", 0x100}, {160, "UCS-2", 5}}) {
        Table t;
        t.cls = 1;
        t.name = std::string("Tagged text -> ") + label;
        t.name2 = std::string(label) + " -> Tagged text";
        t.csid = 2832;
        t.csid2 = side;
        t.module = module;
        t.first.outKind = 0x24;
        t.second.outKind = 1;
        out.push_back(t);
    }
    return out;
}

// --- Chinese extension sets (CSIDs 61442, 61443) -----------------------------
//
// 61442 holds the two-byte codes of ICU's Big5-HKSCS (ibm-1375) that code page
// 950 lacks or leaves to private use, 61443 likewise those of ICU's GB 18030
// against code page 936. Modules 3
// and 6 convert through them what the plain tables can't; they are bound to
// second tables of sets 26 and 27, listed after the plain ones so that a
// session only gets them by choosing them.

CodePageMap extensionOf(const char* icuName, const CodePageMap& base) {
    CodePageMap full = icuCodePage(icuName, true, false);
    CodePageMap m;
    m.lead = full.lead;
    // The base sets give their user-defined pairs private-use units; where
    // the fuller set has a real character there, the extension keeps it.
    auto privateUse = [](uint16_t u) { return u >= 0xE000 && u <= 0xF8FF; };
    for (auto [k, u] : full.decode) {
        auto b = base.decode.find(k);
        if (k > 0xFF && !privateUse(u) && (b == base.decode.end() || privateUse(b->second)))
            m.decode[k] = u;
    }
    for (auto& [u, bytes] : full.encode)
        if (bytes.size() == 2 && !base.encode.count(u))
            m.encode[u] = bytes;
    return m;
}

struct Extension {
    uint16_t csid;
    const char* label;
    const char* icuName;
    uint16_t base;
    uint8_t group; // of the base set in the multi-byte set
    const char* withLabel;
    uint16_t module;
};
constexpr Extension kExtensions[] = {
    {61442, "HKSCS-EXT", "ibm-1375", 26, 0x12, "CP-950+HKSCS", 3},
    {61443, "GB18030-EXT", "gb18030", 27, 0x13, "CP-936+GB18030", 6}};

// --- other tables ------------------------------------------------------------

Table emptyTranslation(const std::string& label, uint16_t csid, uint16_t module,
                       uint16_t side = 160) {
    const char* sideName = side == 160 ? "UCS-2" : "VMBCS";
    Table t;
    t.cls = 1;
    t.name = label + " -> " + sideName;
    t.name2 = std::string(sideName) + " -> " + label;
    t.csid = csid;
    t.csid2 = side;
    t.module = module;
    t.first.outKind = 0x24;
    t.second.outKind = 1;
    return t;
}

Table leadByteTable(const std::string& name, uint16_t csid, uint32_t firstKey,
                    const std::vector<std::array<bool, 256>>& groups) {
    Table t;
    t.cls = 2;
    t.name = name;
    t.csid = csid;
    t.first.outKind = 1;
    t.first.action = 3;
    std::map<uint32_t, Bytes> v;
    for (size_t g = 0; g < groups.size(); ++g)
        for (int b = 0; b < 256; ++b)
            v[firstKey + uint32_t(g) * 256 + b] = Bytes{uint8_t(groups[g][b] ? 1 : 0)};
    addDense(t.first, firstKey, firstKey + uint32_t(groups.size()) * 256 - 1, 1, v);
    return t;
}

// A table of one sorted entry list.
Table sortedTable(const std::string& name, uint16_t csid, uint16_t cls, uint8_t outKind,
                  uint8_t keySize, uint8_t width, const std::map<uint32_t, Bytes>& values) {
    Table t;
    t.cls = cls;
    t.name = name;
    t.csid = csid;
    t.first.outKind = outKind;
    addSorted(t.first, keySize, width, values);
    return t;
}

Table ucs2Table(const std::string& name, uint16_t cls, uint8_t outKind, uint8_t width,
                const std::map<uint32_t, Bytes>& values, bool dense) {
    Table t;
    t.cls = cls;
    t.name = name;
    t.csid = 160;
    t.first.outKind = outKind;
    t.first.action = 0;
    if (dense)
        addDense(t.first, 0, 0xFFFF, width, values);
    else
        addSorted(t.first, 2, width, values);
    return t;
}

// Property numbers for UCS-2: 1 upper-case and uncased letters, 2 lower-case
// letters, 3 dashes, 4 marks, 5 other punctuation, 6 symbols and other
// numbers, 7 decimal digits, 9 final quotes, 10 opening brackets, 11 closing
// brackets, 12 initial quotes; 0 for spaces, controls and the unassigned.
uint16_t propertyOf(UChar32 c) {
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return 1;
    case U_LOWERCASE_LETTER:
        return 2;
    case U_DASH_PUNCTUATION:
        return 3;
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
        return 4;
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return 5;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
    case U_OTHER_NUMBER:
    case U_LETTER_NUMBER:
        return 6;
    case U_DECIMAL_DIGIT_NUMBER:
        return 7;
    case U_FINAL_PUNCTUATION:
        return 9;
    case U_START_PUNCTUATION:
        return 10;
    case U_END_PUNCTUATION:
        return 11;
    case U_INITIAL_PUNCTUATION:
        return 12;
    default:
        return 0;
    }
}

// Property bits of a character of a byte-coded set: 0x4000 upper-case and
// uncased letters, 0x0200 lower-case letters, 0x0400 decimal digits, 0x1000
// white space, 0x0800 punctuation, 0x0010 symbols, 0x0008 other numbers;
// 0x2000 more for ideographs (a word by themselves).
uint16_t propertyBits(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC))
        return 0x4000 | 0x2000;
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return 0x4000;
    case U_LOWERCASE_LETTER:
        return 0x0200;
    case U_DECIMAL_DIGIT_NUMBER:
        return 0x0400;
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return 0x1000;
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
        return 0x0800;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return 0x0010;
    case U_OTHER_NUMBER:
    case U_LETTER_NUMBER:
        return 0x0008;
    default:
        return 0;
    }
}

// Properties (13), upper and lower case (9, 10) and accents (15) of a
// byte-coded set, from the characters of its keys of 0x80 and above (a
// byte, a lead and trail byte, or a multi-byte group and byte or pair).
// Case and accent results stay in the key's own group and are given as the
// byte; double-byte characters get properties only.
void byteSetTables(std::vector<Table>& tables, const std::string& label, uint16_t csid,
                   const std::map<uint32_t, uint16_t>& chars, uint8_t keySize) {
    std::map<uint32_t, Bytes> props, upper, lower, accents;
    std::map<std::pair<uint32_t, uint16_t>, uint32_t> keyOf; // (group, unit) -> key
    for (auto [k, u] : chars)
        keyOf.emplace(std::make_pair(k >> 8, u), k);
    auto sameGroup = [&](uint32_t k, UChar32 u) -> std::optional<uint8_t> {
        if (u < 0x80 && u > 0)
            return uint8_t(u);
        auto it = keyOf.find({k >> 8, uint16_t(u)});
        if (it == keyOf.end() || u > 0xFFFF)
            return std::nullopt;
        return uint8_t(it->second);
    };
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&e);
    for (auto [k, u] : chars) {
        if ((k & 0xFF) < 0x80 && k < 0x100)
            continue;
        if (uint16_t bits = propertyBits(u))
            props[k] = le16(bits);
        // Case and accents only where one byte stands for the character.
        if (keySize == 2 || k > 0x08FF)
            continue;
        UChar32 up = u_toupper(u), low = u_tolower(u);
        if (auto b = sameGroup(k, up); up != u && b)
            upper[k] = le16(*b);
        if (auto b = sameGroup(k, low); low != u && b)
            lower[k] = le16(*b);
        UChar in = UChar(u), d[8];
        UErrorCode err = U_ZERO_ERROR;
        int n = unorm2_normalize(nfd, &in, 1, d, 8, &err);
        if (U_SUCCESS(err) && n >= 2 && d[0] != u)
            if (auto b = sameGroup(k, d[0]))
                accents[k] = Bytes{*b};
    }
    auto add = [&](const char* what, uint16_t cls, uint8_t outKind, uint8_t width,
                   const std::map<uint32_t, Bytes>& values) {
        if (values.empty())
            return;
        tables.push_back(sortedTable(label + " " + what, csid, cls, outKind, keySize, width, values));
    };
    add("Properties", 13, 2, 2, props);
    add("Upper Case", 9, 2, 2, upper);
    add("Lower Case", 10, 2, 2, lower);
    add("Accents", 15, 1, 1, accents);
}

// Weights of one language, from ICU's collator for it. A weight holds the
// primary rank in the top 16 bits, the accent rank in 0x3000 (1, 2, 3 and
// more accent classes above the plain letter), the case in the low bits
// (0x01 the case that sorts first, 0x02 the other), and the marks 0x8000 (expansion) and 0x4000
// (contraction). The digits weigh 0x0F000000 + digit x 0x01000000, what
// sorts between two digits just above the smaller one, what sorts before
// them the ranks below 0x0F00 and what sorts after them the ranks from
// 0x1900 on. The letters a-z start on a multiple of 256 ranks: an expanded
// character's first weight keeps only the top byte, so characters that
// expand to two weights (æ, ß, œ, ligatures) must start with one of those.
// The ideographs of extension A share ranks four at a time, told apart by
// their accent bits.
struct CollationData {
    std::map<uint32_t, uint32_t> weights;      // unit -> weight
    std::map<uint32_t, uint32_t> expansions;   // unit -> second weight
    std::map<uint32_t, uint32_t> contractions; // first unit << 16 | second -> weight
    uint8_t digitShift = 0; // top byte added to digits placed after the letters
    bool upperFirst = false; // the case bits swap where upper case sorts first
};

constexpr uint32_t kExpansionMark = 0x8000;
constexpr uint32_t kContractionMark = 0x4000;
constexpr uint8_t kDigitTop = 0x0F;

bool combining(UChar32 c) {
    int8_t t = u_charType(c);
    return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK ||
           u_getCombiningClass(c) != 0;
}

CollationData collationFor(const char* locale) {
    UErrorCode e = U_ZERO_ERROR;
    UCollator* full = ucol_open(locale, &e);
    UCollator* secondary = ucol_open(locale, &e);
    UCollator* primary = ucol_open(locale, &e);
    if (U_FAILURE(e))
        fail(std::string("no collator for ") + locale);
    ucol_setStrength(secondary, UCOL_SECONDARY);
    ucol_setStrength(primary, UCOL_PRIMARY);
    std::vector<std::u16string> items;
    for (uint32_t u = 1; u < 0x10000; ++u)
        if (!U16_IS_SURROGATE(u) && u_isdefined(UChar32(u)) && !u_iscntrl(UChar32(u)))
            items.push_back(std::u16string(1, char16_t(u)));
    // Two-letter contractions (Czech "ch", Hungarian "cs", Thai leading
    // vowels); those with combining marks are left to the composed forms.
    USet* contractionSet = uset_openEmpty();
    ucol_getContractionsAndExpansions(full, contractionSet, nullptr, false, &e);
    for (int32_t i = 0, n = uset_getItemCount(contractionSet); i < n; ++i) {
        UChar32 lo, hi;
        UChar str[8];
        int32_t len = uset_getItem(contractionSet, i, &lo, &hi, str, 8, &e);
        if (U_FAILURE(e))
            fail("contraction set");
        if (len != 2 || U16_IS_SURROGATE(str[0]) || U16_IS_SURROGATE(str[1]) ||
            combining(str[0]) || combining(str[1]) || u_iscntrl(str[0]) || u_iscntrl(str[1]))
            continue;
        items.push_back(std::u16string{char16_t(str[0]), char16_t(str[1])});
    }
    uset_close(contractionSet);
    auto cmp = [](UCollator* c, const std::u16string& a, const std::u16string& b) {
        return ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                            reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()));
    };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        return cmp(full, a, b) == UCOL_LESS;
    });
    auto digitOf = [&](const std::u16string& s) -> int {
        if (s.size() != 1 || !(u_isdigit(s[0]) || (s[0] >= '0' && s[0] <= '9')))
            return -1;
        for (char16_t d = '0'; d <= '9'; ++d)
            if (cmp(primary, s, std::u16string(1, d)) == UCOL_EQUAL)
                return d - '0';
        return -1;
    };
    // The primary weights of a text (a long primary and its continuation
    // make one).
    auto primaries = [&](const std::u16string& s) {
        std::vector<uint64_t> p;
        UErrorCode err = U_ZERO_ERROR;
        UCollationElements* ce = ucol_openElements(
            full, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), &err);
        for (int32_t v; U_SUCCESS(err) && (v = ucol_next(ce, &err)) != UCOL_NULLORDER;) {
            uint32_t order = uint32_t(v);
            uint32_t weight = uint32_t(ucol_primaryOrder(v));
            if ((order & 0xC0) == 0xC0 && !p.empty())
                p.back() = p.back() << 16 | weight;
            else if (weight)
                p.push_back(weight);
        }
        ucol_closeElements(ce);
        return p;
    };
    CollationData out;
    out.upperFirst = cmp(full, u"A", u"a") == UCOL_LESS;
    std::map<uint64_t, uint32_t> primaryOf; // primary of one character -> rank
    std::map<uint32_t, std::u16string> letterOf; // rank -> its first character
    std::vector<uint32_t> itemWeight(items.size());
    uint32_t rank = 0, accent = 0, cur = 0, packed = 0;
    int lastDigit = -1;
    bool afterDigits = false;
    uint32_t zTop = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string& it = items[i];
        bool newPrimary = i == 0 || cmp(primary, items[i - 1], it) != UCOL_EQUAL;
        bool newAccent = newPrimary || cmp(secondary, items[i - 1], it) != UCOL_EQUAL;
        accent = newPrimary ? 0 : newAccent ? std::min<uint32_t>(accent + 1, 3) : accent;
        const bool extA = it.size() == 1 && it[0] >= 0x3400 && it[0] <= 0x4DBF;
        int digit = digitOf(it);
        if (digit >= 0) {
            cur = uint32_t(kDigitTop + digit) << 8;
            lastDigit = digit;
            afterDigits = digit == 9;
        } else if (newPrimary) {
            if (lastDigit < 0) {
                cur = ++rank;
                if (cur >= uint32_t(kDigitTop) << 8)
                    fail(std::string("too many weights before the digits: ") + locale);
            } else if (!afterDigits) {
                if ((++cur & 0xFF) == 0)
                    fail("too many weights between two digits");
            } else if (extA && packed < 3 && i > 0 && items[i - 1].size() == 1 &&
                       items[i - 1][0] >= 0x3400 && items[i - 1][0] <= 0x4DBF) {
                accent = ++packed;
            } else {
                packed = 0;
                cur = std::max<uint32_t>(cur + 1, uint32_t(kDigitTop + 10) << 8);
                UChar32 lower = it.size() == 1 ? u_tolower(it[0]) : 0;
                if (lower >= 'a' && lower <= 'z') {
                    cur = (cur + 0xFF) & ~0xFFu;
                    if (lower == 'z')
                        zTop = cur >> 8;
                }
                if (cur > 0xFFFF)
                    fail(std::string("too many weights: ") + locale);
            }
        }
        uint32_t caseBits = (u_isupper(it[0]) != 0) != out.upperFirst ? 0x02u : 0x01u;
        itemWeight[i] = cur << 16 | accent << 12 | caseBits;
        if (it.size() == 1 && newPrimary) {
            std::vector<uint64_t> p = primaries(it);
            if (p.size() == 1 && primaryOf.emplace(p[0], cur).second)
                letterOf.emplace(cur, it);
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string& it = items[i];
        if (it.size() == 1) {
            out.weights[it[0]] = itemWeight[i];
            continue;
        }
        out.contractions[uint32_t(it[0]) << 16 | it[1]] = itemWeight[i];
    }
    // Characters that weigh as two: the first weight an aligned letter's.
    for (auto& [u, w] : out.weights) {
        std::vector<uint64_t> p = primaries(std::u16string(1, char16_t(u)));
        if (p.size() != 2)
            continue;
        auto a = primaryOf.find(p[0]), b = primaryOf.find(p[1]);
        if (a == primaryOf.end() || b == primaryOf.end() || (a->second & 0xFF) != 0)
            continue;
        uint32_t caseBits = w & 0x03;
        // An accent of its own (ß against "ss") goes on the second weight.
        const std::u16string plain = letterOf[a->second] + letterOf[b->second];
        uint32_t accent =
            cmp(secondary, std::u16string(1, char16_t(u)), plain) == UCOL_GREATER ? 0x1000 : 0;
        w = a->second << 16 | kExpansionMark | caseBits;
        out.expansions[u] = b->second << 16 | accent | caseBits;
    }
    for (auto& [pair, w] : out.contractions) {
        auto first = out.weights.find(pair >> 16);
        if (first != out.weights.end() && !(first->second & kExpansionMark))
            first->second |= kContractionMark;
    }
    std::erase_if(out.contractions, [&](const auto& c) {
        auto first = out.weights.find(c.first >> 16);
        return first == out.weights.end() || !(first->second & kContractionMark);
    });
    // "Digits after letters" moves them just behind the Latin letters.
    out.digitShift = uint8_t(zTop + 1 - kDigitTop);
    ucol_close(full);
    ucol_close(secondary);
    ucol_close(primary);
    return out;
}

Bytes le32(uint32_t v) {
    return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Bit numbers of the case (lower 1, upper 2, or swapped), expansion,
// contraction and the two accent bits; the primary keeps the top 16 bits;
// byte 91 stays 0: direct array present; the digit range and its shift.
void setCollationParams(Table& t, const CollationData& c) {
    const uint8_t lower = c.upperFirst ? 2 : 1;
    const uint8_t params[14] = {lower, uint8_t(3 - lower), 0, 16, 15, 14, 13, 16, 0, kDigitTop,
                                kDigitTop + 9, c.digitShift, 0, 0};
    std::copy(std::begin(params), std::end(params), t.collParams.begin());
}

Table collationTable(const CollationData& c, const std::string& label) {
    std::map<uint32_t, Bytes> values;
    for (auto [u, v] : c.weights)
        values[u] = le32(v);
    Table t = ucs2Table("UCS-2 Collation" + label, 4, 0x84, 4, values, true);
    setCollationParams(t, c);
    t.direct.assign(256, 0);
    for (uint32_t u = 0; u < 256; ++u)
        if (auto it = c.weights.find(u); it != c.weights.end())
            t.direct[u] = it->second;
    return t;
}

// The characters of the multi-byte set by their lookup keys: the text bytes,
// group and byte of the single-byte groups, and of the double-byte groups
// 0x10-0x13 group, lead and trail (a single byte of 0x80 and above with the
// group twice); group 0x14 holds every UCS-2 unit.
std::map<uint32_t, uint16_t> vmbcsKeys(const std::map<uint32_t, uint16_t>& singleByte,
                                       const std::map<uint16_t, CodePageMap>& dbcs) {
    std::map<uint32_t, uint16_t> keys = singleByte;
    const std::pair<uint16_t, uint32_t> groups[] = {{18, 0x10}, {24, 0x11}, {26, 0x12}, {27, 0x13}};
    for (auto [csid, g] : groups)
        for (auto [k, u] : dbcs.at(csid).decode) {
            if (k > 0xFF)
                keys[g << 16 | k] = u;
            else if (k >= 0x80)
                keys[g << 16 | g << 8 | k] = u;
            else
                keys[g << 8 | k] = u;
        }
    return keys;
}

// Weights of the multi-byte set: those of its characters' UCS-2 units in the
// root order, with the direct array of group 1. No contractions.
Table vmbcsCollationTable(const CollationData& c, const std::map<uint32_t, uint16_t>& singleByte,
                          const std::map<uint16_t, CodePageMap>& dbcs) {
    std::map<uint32_t, uint32_t> w;
    auto weightOf = [&](uint32_t u) {
        auto it = c.weights.find(u);
        return it == c.weights.end() ? 0u : it->second & ~kContractionMark;
    };
    for (auto [k, u] : vmbcsKeys(singleByte, dbcs))
        if (uint32_t v = weightOf(u))
            w[k] = v;
    Table t;
    t.cls = 4;
    t.name = "VMBCS Collation";
    t.csid = 256;
    t.first.outKind = 0x84;
    std::map<uint32_t, Bytes> low, high, wide;
    for (auto [k, v] : w)
        (k <= 0x08FF ? low : k >= 0x140000 ? wide : high)[k] = le32(v);
    for (uint32_t u = 0; u < 0x10000; ++u)
        if (uint32_t v = weightOf(u))
            wide[0x140000 | u] = le32(v);
    addDense(t.first, 0, 0x08FF, 4, low);
    addSorted(t.first, 3, 4, high);
    addDense(t.first, 0x140000, 0x14FFFF, 4, wide);
    setCollationParams(t, c);
    t.direct.assign(256, 0);
    for (uint32_t b = 0x20; b < 0x100; ++b) {
        auto it = w.find(b < 0x80 ? b : 0x0100 | b);
        t.direct[b] = it == w.end() ? 0 : it->second;
    }
    return t;
}

std::optional<Table> vmbcsExpansionTable(const CollationData& c,
                                         const std::map<uint32_t, uint16_t>& singleByte,
                                         const std::map<uint16_t, CodePageMap>& dbcs) {
    std::map<uint32_t, Bytes> x;
    for (auto [k, u] : vmbcsKeys(singleByte, dbcs))
        if (auto it = c.expansions.find(u); it != c.expansions.end())
            x[k] = le32(it->second);
    for (auto [u, v] : c.expansions)
        x[0x140000 | u] = le32(v);
    if (x.empty())
        return std::nullopt;
    return sortedTable("VMBCS Expansions", 256, 16, 0x84, 3, 4, x);
}

// The expansion (16) and contraction (5) tables beside a weight table.
void secondaryTables(std::vector<Table>& tables, const CollationData& c, const std::string& label,
                     const std::vector<std::pair<std::string, std::string>>& places) {
    std::map<uint32_t, Bytes> x, j;
    for (auto [u, v] : c.expansions)
        x[u] = le32(v);
    for (auto [u, v] : c.contractions)
        j[u] = le32(v);
    if (!x.empty()) {
        tables.push_back(ucs2Table("UCS-2 Expansions" + label, 16, 0x84, 4, x, false));
        tables.back().places = places;
    }
    if (!j.empty()) {
        tables.push_back(sortedTable("UCS-2 Contractions" + label, 160, 5, 0x84, 4, 4, j));
        tables.back().places = places;
    }
}

// Width, accent and composition tables of UCS-2, from the compatibility and
// canonical decompositions.
void widthAndAccentTables(std::vector<Table>& tables) {
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&e);
    const UNormalizer2* nfd = unorm2_getNFDInstance(&e);
    if (U_FAILURE(e))
        fail("no normalizers");
    auto decompose = [&](const UNormalizer2* n, uint32_t u, UChar (&out)[8]) {
        UErrorCode err = U_ZERO_ERROR;
        UChar in = UChar(u);
        int len = unorm2_normalize(n, &in, 1, out, 8, &err);
        return U_FAILURE(err) ? 0 : len;
    };
    std::map<uint32_t, Bytes> half, full, accents, composed;
    std::set<uint32_t> marks;
    for (uint32_t u = 0x80; u < 0x10000; ++u) {
        if (U16_IS_SURROGATE(u) || !u_isdefined(UChar32(u)))
            continue;
        UChar d[8];
        int type = u_getIntPropertyValue(UChar32(u), UCHAR_DECOMPOSITION_TYPE);
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && decompose(nfkd, u, d) == 1) {
            uint32_t other = d[0];
            uint32_t wide = type == U_DT_WIDE ? u : other;
            uint32_t narrow = type == U_DT_WIDE ? other : u;
            if (wide >= 0x2000 && !half.count(wide))
                half[wide] = le16(uint16_t(narrow));
            if (!full.count(narrow))
                full[narrow] = le16(uint16_t(wide));
        }
        int n = decompose(nfd, u, d);
        if (n >= 2 && !U16_IS_SURROGATE(d[0]) && d[0] != u) {
            accents[u] = le16(d[0]);
            if (n == 2) {
                composed[uint32_t(d[1]) << 16 | d[0]] = le16(uint16_t(u));
                marks.insert(d[1]);
            }
        }
    }
    full[0x20] = le16(0x3000);
    half[0x3000] = le16(0x20);
    for (uint32_t m : marks)
        composed[m << 16 | 0xFFFF] = le16(0xFFFF);
    tables.push_back(ucs2Table("UCS-2 Half Width", 7, 2, 2, half, false));
    tables.push_back(ucs2Table("UCS-2 Full Width", 8, 2, 2, full, false));
    tables.push_back(ucs2Table("UCS-2 Accents", 15, 2, 2, accents, false));
    tables.push_back(sortedTable("UCS-2 Composed Characters", 160, 6, 2, 4, 2, composed));
}

std::vector<Table> allTables() {
    std::vector<Table> tables;
    struct Sbcs {
        const char* label;
        uint16_t csid;
        const char* icuName;
        bool ibm;
    };
    const Sbcs sbcs[] = {
        {"IBM-437", 8, "ibm-437", true},        {"IBM-850", 9, "ibm-850", true},
        {"IBM-852", 2, "ibm-852", true},        {"IBM-857", 4, "ibm-857", true},
        {"IBM-860", 11, "ibm-860", true},       {"IBM-863", 13, "ibm-863", true},
        {"IBM-865", 14, "ibm-865", true},       {"IBM-866", 7, "ibm-866", true},
        {"IBM-869", 15, "ibm-869", true},       {"IBM-813", 38, "ibm-813", false},
        {"CP-1250", 80, "windows-1250", false}, {"CP-1251", 81, "windows-1251", false},
        {"CP-1252", 82, "windows-1252", false}, {"CP-1253", 83, "windows-1253", false},
        {"CP-1254", 84, "windows-1254", false}, {"CP-1257", 87, "windows-1257", false},
        {"CP-874", 144, "windows-874", false},
    };
    // Characters ICU reads elsewhere that these code pages still take on the
    // way out, as other converters do (one way only: the byte reads as ICU
    // says).
    struct OneWay {
        uint16_t csid;
        uint16_t unit;
        uint8_t byte;
    };
    const OneWay oneWay[] = {{8, 0x00B5, 0xE6},  {11, 0x00B5, 0xE6}, {13, 0x00B5, 0xE6},
                             {14, 0x00B5, 0xE6}, {15, 0x00B7, 0x88}, {38, 0x00B7, 0xB7},
                             {2, 0x00AC, 0xAA}};
    for (const Sbcs& s : sbcs) {
        CodePageMap m = icuCodePage(s.icuName, false, s.ibm);
        for (const OneWay& w : oneWay)
            if (w.csid == s.csid)
                m.encode.emplace(w.unit, Bytes{w.byte});
        tables.push_back(translationTable(s.label, s.csid, m, false));
        byteSetTables(tables, s.label, s.csid, m.decode, 1);
    }
    const CodePageMap cp1004 = iconvCodePage("CP1004");
    tables.push_back(translationTable("IBM-1004", 3073, cp1004, false));
    byteSetTables(tables, "IBM-1004", 3073, cp1004.decode, 1);

    struct Dbcs {
        const char* label;
        uint16_t csid;
        const char* icuName;
    };
    const Dbcs dbcs[] = {{"CP-932", 18, "windows-932"},
                         {"CP-949", 24, "windows-949"},
                         {"CP-950", 26, "windows-950"},
                         {"CP-936", 27, "windows-936"}};
    std::vector<std::array<bool, 256>> leads;
    std::map<uint16_t, CodePageMap> dbcsMaps;
    for (const Dbcs& d : dbcs) {
        // ICU's 932 moves the controls 0x1A, 0x1C and 0x7F as the IBM tables
        // do; Windows keeps them in place.
        CodePageMap m = icuCodePage(d.icuName, true, d.csid == 18);
        tables.push_back(translationTable(d.label, d.csid, m, true));
        byteSetTables(tables, d.label, d.csid, m.decode, 2);
        leads.push_back(m.lead);
        dbcsMaps[d.csid] = std::move(m);
    }
    for (size_t i = 0; i < 4; ++i)
        tables.push_back(leadByteTable(std::string(dbcs[i].label) + " Lead Bytes", dbcs[i].csid,
                                       0x1000 + uint32_t(i) * 256, {leads[i]}));
    tables.push_back(leadByteTable("VMBCS Lead Byte Table", 256, 0x1000, leads));

    tables.push_back(translationTable("ASCII", 0, asciiCodePage(), false));
    tables.push_back(translationTable("Names", 31, asciiCodePage(true), false));
    std::map<uint32_t, Bytes> vmbcs, vmbcsDec;
    tables.push_back(multiByteTable(vmbcs, vmbcsDec));
    std::map<uint32_t, uint16_t> vmbcsChars;
    for (auto& [k, v] : vmbcsDec)
        vmbcsChars[k] = rd16le(v, 0);
    byteSetTables(tables, "VMBCS", 256, vmbcsKeys(vmbcsChars, dbcsMaps), 3);
    for (Table& t : accentTextTables())
        tables.push_back(std::move(t));
    for (Table& t : latinTables(vmbcs, vmbcsDec))
        tables.push_back(std::move(t));
    for (Table& t : taggedTextTables())
        tables.push_back(std::move(t));
    for (const Extension& x : kExtensions) {
        const CodePageMap& base = dbcsMaps[x.base];
        CodePageMap ext = extensionOf(x.icuName, base);
        tables.push_back(translationTable(x.label, x.csid, ext, true));
        tables.push_back(leadByteTable(std::string(x.label) + " Lead Bytes", x.csid,
                                       uint32_t(x.group) << 8, {ext.lead}));
        Table with = translationTable(x.withLabel, x.base, base, true);
        with.module = x.module;
        tables.push_back(with);
    }
    tables.push_back(emptyTranslation("UTF-7", 170, 14));
    tables.push_back(emptyTranslation("UTF-8", 171, 15));

    std::map<uint32_t, Bytes> upper, lower, props, breaks;
    for (uint32_t u = 0; u < 0x10000; ++u) {
        if (U16_IS_SURROGATE(u))
            continue;
        UChar32 up = u_toupper(UChar32(u)), low = u_tolower(UChar32(u));
        if (up != UChar32(u) && up < 0x10000)
            upper[u] = le16(uint16_t(up));
        if (low != UChar32(u) && low < 0x10000)
            lower[u] = le16(uint16_t(low));
        if (uint16_t p = propertyOf(UChar32(u)))
            props[u] = le16(p);
        if (int lb = u_getIntPropertyValue(UChar32(u), UCHAR_LINE_BREAK))
            breaks[u] = Bytes{uint8_t(lb)};
    }
    tables.push_back(ucs2Table("UCS-2 Upper Case", 9, 2, 2, upper, false));
    tables.push_back(ucs2Table("UCS-2 Lower Case", 10, 2, 2, lower, false));
    tables.push_back(ucs2Table("UCS-2 Properties", 13, 2, 2, props, true));
    tables.push_back(ucs2Table("UCS-2 Line Break Classes", 12, 1, 1, breaks, true));
    // Languages whose collation tailors the root order get weights of their
    // own, ahead of the root tables so that a session of the language finds
    // them first.
    struct Tailored {
        const char* locale;
        std::vector<const char*> languages;
    };
    const Tailored tailored[] = {
        {"da", {"da"}}, {"nb", {"nb", "no"}}, {"sv", {"sv"}}, {"fi", {"fi"}}, {"is", {"is"}},
        {"cs", {"cs"}}, {"sk", {"sk"}},       {"pl", {"pl"}}, {"hu", {"hu"}}, {"hr", {"hr"}},
        {"sl", {"sl"}}, {"ro", {"ro"}},       {"tr", {"tr"}}, {"et", {"et"}}, {"lv", {"lv"}},
        {"lt", {"lt"}}, {"es", {"es"}},
    };
    for (const Tailored& l : tailored) {
        const CollationData c = collationFor(l.locale);
        std::vector<std::pair<std::string, std::string>> places;
        for (const char* language : l.languages)
            places.emplace_back("**", language);
        const std::string label = std::string(" ") + l.locale;
        Table t = collationTable(c, label);
        t.places = places;
        tables.push_back(t);
        secondaryTables(tables, c, label, places);
    }
    const CollationData root = collationFor("");
    tables.push_back(collationTable(root, ""));
    secondaryTables(tables, root, "", {});
    tables.push_back(vmbcsCollationTable(root, vmbcsChars, dbcsMaps));
    if (auto x = vmbcsExpansionTable(root, vmbcsChars, dbcsMaps))
        tables.push_back(*x);
    // The ideographs of Chinese, Japanese and Korean sessions sort in the
    // order of their national code page: those tables leave the unified
    // ideographs to collation module 0, whose argument names the code page.
    struct National {
        const char *country, *language;
        uint16_t codePage;
    };
    for (const National& n : {National{"CN", "zh", 27}, National{"TW", "zh", 26},
                              National{"JP", "ja", 18}, National{"KR", "ko", 24}}) {
        Table t = collationTable(root, std::string(" ") + n.country);
        t.country = n.country;
        t.language = n.language;
        t.module = 0x100;
        t.moduleArg = n.codePage;
        t.first.records.clear();
        std::map<uint32_t, Bytes> values;
        for (auto [u, v] : root.weights)
            if (u < 0x4E00 || u > 0x9FFF)
                values[u] = le32(v);
        addDense(t.first, 0, 0x4DFF, 4, values);
        addDense(t.first, 0xA000, 0xFFFF, 4, values);
        tables.push_back(t);
    }
    // Thai text in code page 874 compares through collation module 1.
    Table thai;
    thai.cls = 4;
    thai.name = "CP-874 Thai Collation";
    thai.csid = 144;
    thai.module = 1;
    thai.first.outKind = 0x84;
    // Case bits as the defaults, no secondary, no direct array.
    const uint8_t thaiParams[14] = {2, 1, 3, 16, 15, 14, 13, 16, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(thaiParams), std::end(thaiParams), thai.collParams.begin());
    tables.push_back(thai);
    widthAndAccentTables(tables);
    // Codings converted by modules through a code page (JIS, EUC, ISO 2022
    // Korean, Taiwanese EUC), against UCS-2 and against the multi-byte set.
    struct Coding {
        const char* label;
        uint16_t csid, ucs2Module, vmbcsModule;
    };
    const Coding codings[] = {{"ISO-2022-JP", 3277, 10, 12}, {"JIS X 0208", 3300, 10, 12},
                              {"EUC-JP", 3301, 11, 13},      {"EUC-TW", 3302, 16, 17},
                              {"ISO-2022-KR", 3303, 18, 19}};
    for (const Coding& c : codings) {
        tables.push_back(emptyTranslation(c.label, c.csid, c.ucs2Module));
        tables.push_back(emptyTranslation(c.label, c.csid, c.vmbcsModule, 256));
    }
    return tables;
}

Bytes buildFile(const std::vector<Table>& tables) {
    const uint16_t n = uint16_t(tables.size());
    Bytes file(48, 0);
    const char banner[] = "String library tables\r\n\x1a";
    std::memcpy(file.data(), banner, sizeof banner - 1);
    put16(file, 32, kSignature);
    put16(file, 34, n);
    put16(file, 36, kRecordSize);
    put16(file, 38, 0);
    std::vector<Bytes> bodies;
    for (const Table& t : tables)
        bodies.push_back(t.serialize());
    size_t dirAt = 48 + size_t(n) * kRecordSize;
    size_t at = dirAt + size_t(n) * 8;
    file.resize(at, 0);
    for (uint16_t i = 0; i < n; ++i) {
        size_t rec = 48 + size_t(i) * kRecordSize;
        std::copy_n(bodies[i].begin(), 148, file.begin() + rec);
        std::memcpy(&file[rec + strlib::kChecksumAt], strlib::kChecksumTag, 4);
        put32(file, rec + strlib::kChecksumAt + 4,
              strlib::tableChecksum(bodies[i].data(), bodies[i].size()));
        file[rec + 322] = '#';
        std::string num = std::to_string(i + 1);
        std::memcpy(&file[rec + 323], num.c_str(), num.size() + 1);
        at = (at + 15) & ~size_t(15);
        put32(file, dirAt + i * 8, uint32_t(at));
        put32(file, dirAt + i * 8 + 4, uint32_t(bodies[i].size()));
        file.resize(at, 0);
        file.insert(file.end(), bodies[i].begin(), bodies[i].end());
        at = file.size();
    }
    return file;
}

void writeFile(const std::string& path, const Bytes& file) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
        fail("cannot write " + tmp);
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        fail("cannot rename to " + path);
}

// A small file with a few tables of each kind, the seed of the table-file
// fuzz target.
Bytes sampleFile(const std::vector<Table>& all) {
    std::vector<Table> some;
    for (const Table& t : all)
        if ((t.cls == 1 && (t.csid == 0 || t.csid == 9 || t.csid == 31 || t.csid == 171)) ||
            (t.cls == 2 && t.csid == 256) || (t.cls == 9))
            some.push_back(t);
    return buildFile(some);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--accents") {
        std::map<uint32_t, Bytes> vmbcs;
        std::map<uint32_t, Bytes> decoded;
        multiByteTable(vmbcs, decoded);
        writeAccentPairs(argv[2], vmbcs);
        return 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: table_generator OUTPUT [SAMPLE] | --accents INCLUDE\n");
        return 2;
    }
    std::vector<Table> tables = allTables();
    writeFile(argv[1], buildFile(tables));
    if (argc == 3)
        writeFile(argv[2], sampleFile(tables));
    return 0;
}
