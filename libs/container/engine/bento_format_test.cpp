// The table of contents: what decodes, what is refused as damage, and that
// encoding and decoding agree.
#include "libs/container/engine/bento_format.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace bento;

namespace {

// Checks the table and label code by building tables byte by byte and by sending a model through
// encodeToc and back. Toc8 is the byte builder: its calls chain, and its words go in little-endian
// to match littleLabel. object() supplies the opening entry, so that a case adds just the part
// under test, and parse() runs the decoder for its verdict alone.
struct Toc8 {
    std::vector<uint8_t> b;
    Toc8& code(uint8_t c) {
        b.push_back(c);
        return *this;
    }
    Toc8& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Toc8& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
};

// A size of 0 KB is for the end-of-buffer case, where the decoder must refuse the code rather than
// divide by zero.
Label littleLabel(uint16_t kilobytes = 1) {
    Label l;
    l.bufferSize = kilobytes;
    return l;
}

bool parse(const Toc8& t, uint32_t limit = 1000, Label l = littleLabel()) {
    Toc toc;
    return parseToc(t.b.data(), t.b.size(), l, limit, toc);
}

Toc8 object(uint32_t id = 0x10000) {
    Toc8 t;
    t.code(1).u32(id).u32(0x10001).u32(0x10002);
    return t;
}

} // namespace

// The segment case puts 20 bytes at 990 under a limit of 1000. The value past 4 GB adds up two
// segments of 0x90000000, each within the limit, to 0x120000000. In the last case code 11, a
// 2-byte immediate, arrives while code 6 still awaits a further segment.
TEST(BentoToc, DamageIsRefused) {
    struct Case {
        const char* what;
        Toc8 toc;
        uint32_t limit;
        uint16_t kilobytes;
        bool ok;
    } cases[] = {
        {"plain value", object().code(5).u32(10).u32(20), 1000, 1, true},
        {"filler and reserved entries", object().code(0xFF).code(16).u32(0).code(5).u32(0).u32(4),
         1000, 1, true},
        {"unknown code", object().code(30), 1000, 1, false},
        {"entry cut short", object().code(5).u32(10), 1000, 1, false},
        {"data before any object", Toc8().code(5).u32(0).u32(1), 1000, 1, false},
        {"object id 0", object(0).code(5).u32(0).u32(1), 1000, 1, false},
        {"segment beyond the data", object().code(5).u32(990).u32(20), 1000, 1, false},
        {"offset and length wrap", object().code(5).u32(0xFFFFFFF0u).u32(0x20), 0xFFFFFFFFu, 1,
         false},
        {"8-byte offset past 4 GB", object().code(7).u64(uint64_t(1) << 33).u32(1), 0xFFFFFFFFu, 1,
         false},
        {"value past 4 GB",
         object().code(6).u32(0).u32(0x90000000u).code(5).u32(0).u32(0x90000000u), 0xFFFFFFFFu, 1,
         false},
        {"end of buffer without blocks", object().code(24), 1000, 0, false},
        {"split immediate", object().code(14).u32(0), 1000, 1, false},
        {"immediate after segments", object().code(6).u32(0).u32(4).code(11).u32(0), 1000, 1,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.toc, c.limit, littleLabel(c.kilobytes)), c.ok) << c.what;
}

// The opening entry takes bytes 0 to 12 and code 24 sits at 13, so reading resumes at 1024. The
// filler 0x77 is no valid code: had it been read, parsing would fail.
TEST(BentoToc, EndOfBufferSkipsToTheNextBlock) {
    Toc8 t = object();
    t.code(24);
    t.b.resize(1024, 0x77); // junk after the end-of-buffer code is skipped
    t.code(5).u32(1).u32(2);
    Toc toc;
    ASSERT_TRUE(parseToc(t.b.data(), t.b.size(), littleLabel(), 100, toc));
    ASSERT_EQ(toc.objects.size(), 1u);
    EXPECT_EQ(toc.objects[0x10000].properties[0].values[0].segments[0].offset, 1u);
}

TEST(BentoToc, EncodeAndDecodeAgreeInBothByteOrders) {
    Toc toc;
    toc.seed = 0x20000;
    Object& o = toc.objects[0x10010];
    o.id = 0x10010;
    Property p{0x10001, {}};
    Value a;
    a.type = 0x10002;
    a.segments = {{0, 10}, {50, 20}};
    Value b;
    b.type = 0x10003;
    b.immediate = true;
    b.immediateLength = 3;
    std::memcpy(b.immediateBytes, "xyz", 3);
    // The next value has the same type and generation 0, so the encoder has to write the
    // generation again to go back.
    b.generation = 7;
    Value c;
    c.type = 0x10003; // a second value of the same type
    c.referenceList = 0x10011;
    c.immediate = true;
    p.values = {a, b, c};
    o.properties = {p, Property{kObjectReferences, {Value{}}}};
    o.properties[1].values[0].type = kReferenceData;
    o.properties[1].values[0].segments = {{60, 8}};
    for (bool be : {false, true}) {
        SCOPED_TRACE(be);
        // Many objects, so that the table spans several blocks.
        Toc big = toc;
        // Each of these objects takes 57 bytes, so 200 of them make some 11 KB against blocks of 1
        // KB.
        for (uint32_t i = 0; i < 200; ++i) {
            Object& x = big.objects[0x11000 + i];
            x.id = 0x11000 + i;
            x.properties = {p};
        }
        std::vector<uint8_t> bytes = encodeToc(big, 100, be);
        Label l = littleLabel();
        l.bigEndian = be;
        Toc back;
        // The limit equals the table's offset. The data ends at 70 and fits, while the table's own
        // entries reach past the limit and must be skipped.
        ASSERT_TRUE(parseToc(bytes.data(), bytes.size(), l, 100, back));
        ASSERT_EQ(back.objects.size(), big.objects.size());
        EXPECT_EQ(back.seed, 0x20000u);
        const Object& r = back.objects[0x10010];
        ASSERT_EQ(r.properties.size(), 2u);
        ASSERT_EQ(r.properties[0].values.size(), 3u);
        const Value& ra = r.properties[0].values[0];
        EXPECT_EQ(ra.size(), 30u);
        EXPECT_EQ(ra.segments[1].offset, 50u);
        const Value& rb = r.properties[0].values[1];
        EXPECT_TRUE(rb.immediate);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rb.immediateBytes), 3), "xyz");
        EXPECT_EQ(rb.generation, 7u);
        EXPECT_EQ(r.properties[0].values[2].referenceList, 0x10011u);
        EXPECT_EQ(r.properties[1].values[0].segments[0].length, 8u);
        // The table describes itself and the whole file.
        EXPECT_EQ(load32(bytes.data() + 28, be), 100u);
        // The payload at 28 follows entries of 13, 5 and 9 bytes and one code byte, with the
        // length 4 bytes on. The container's length, at 50, comes after a 9-byte property entry, a
        // code and an offset.
        EXPECT_EQ(load32(bytes.data() + 32, be), uint32_t(bytes.size()));
        EXPECT_EQ(load32(bytes.data() + 50, be), 100 + bytes.size() + kLabelSize);
    }
}

TEST(BentoToc, SeedStaysAboveEveryIdInUse) {
    Toc8 t;
    t.code(1).u32(kTocObject).u32(kTocSeed).u32(kTocType).code(13).u32(0x10005);
    t.code(1).u32(0x30000).u32(0x10001).u32(0x10002).code(9);
    Toc toc;
    ASSERT_TRUE(parseToc(t.b.data(), t.b.size(), littleLabel(), 10, toc));
    // Id 0x30000 lies above the recorded seed 0x10005, so the next free id wins.
    EXPECT_EQ(toc.seed, 0x30001u);
    EXPECT_EQ(toc.objects.count(kTocObject), 0u);
}

TEST(BentoLabel, MagicVersionAndByteOrder) {
    Label le;
    EXPECT_TRUE(acceptLabel(kMagic, le));
    EXPECT_FALSE(le.bigEndian);
    Label be;
    be.major = 0x0200;
    be.tocOffset = 0x01000000;
    EXPECT_TRUE(acceptLabel(kMagic, be));
    EXPECT_TRUE(be.bigEndian);
    EXPECT_EQ(be.tocOffset, 1u);
    Label old;
    old.major = 1;
    EXPECT_FALSE(acceptLabel(kMagic, old));
    uint8_t wrong[8];
    std::memcpy(wrong, kMagic, 8);
    // One flipped bit in the last byte: the whole magic has to match.
    wrong[7] ^= 1;
    Label l;
    EXPECT_FALSE(acceptLabel(wrong, l));
}
