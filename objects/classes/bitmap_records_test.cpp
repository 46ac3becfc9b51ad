// Bitmap header records: every field at its offset, round trips of linked
// and embedded records of every depth, short records, damaged tails.
#include "objects/classes/bitmap_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Gives neighbouring fields different values so that a swapped offset shows up, and uses negative
// ones for handle and contrast to exercise sign handling.
GRBmpHeaderRec embedded(int bits, int width, int height) {
    GRBmpHeaderRec rec;
    rec.kind = GR_BMP_EMBEDDED;
    rec.handle = -1;
    rec.name = "Picture 1";
    rec.contrast = -3;
    rec.sharpness = 2;
    rec.brightness = 5;
    rec.ropCode = 3;
    // Filled in declaration order, where bottom comes before right: the edges are left -100,
    // bottom 2000, right 1500, top 200, followed by reference size 64 × 48, rotation 270 and
    // mirrored 1.
    rec.frame = {1, 2, 30, 40, -100, 2000, 1500, 200, 64, 48, 270, 1, 0};
    rec.width = width;
    rec.height = height;
    rec.bitCount = bits;
    const int n = GRBmpColorCount(bits);
    // Each channel follows its own pattern, so exchanged blue, green and red are noticed. Red
    // wraps at 256: entry 100 gets 300 - 256 = 44. At 24 bits the count is 0 and the table stays
    // empty.
    for (int i = 0; i < n; i++)
        rec.colors.push_back(
            {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3)});
    return rec;
}

void expectSame(const GRBmpHeaderRec& a, const GRBmpHeaderRec& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.contrast, b.contrast);
    EXPECT_EQ(a.sharpness, b.sharpness);
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.ropCode, b.ropCode);
    EXPECT_EQ(a.missing, b.missing);
    // GRBmpFrameBlock has no equality operator, so the geometry is compared through its 48
    // formatted bytes.
    const Bytes fa = GRBmpFormatHeaderRec(a), fb = GRBmpFormatHeaderRec(b);
    EXPECT_EQ(
        Bytes(fa.begin() + GR_BMP_FRAME_AT, fa.begin() + GR_BMP_FRAME_AT + GR_BMP_FRAME_BYTES),
        Bytes(fb.begin() + GR_BMP_FRAME_AT, fb.begin() + GR_BMP_FRAME_AT + GR_BMP_FRAME_BYTES));
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.bitCount, b.bitCount);
    EXPECT_EQ(a.colors, b.colors);
}

TEST(BitmapRecords, FieldsSitAtTheirOffsets) {
    // Both sizes have unequal high and low bytes, so a wrong byte order would fail.
    const Bytes b = GRBmpFormatHeaderRec(embedded(4, 0x1234, 0x0567));
    // Stops the test on a wrong size, since the checks below index up to the last colour.
    ASSERT_EQ(b.size(), 348u + 12 + 3 * 16);
    // Decodes the bytes on its own, so the expected offsets do not lean on the reader under test.
    auto at16 = [&](size_t i) { return b[i] | b[i + 1] << 8; };
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(at16(1), 0xFFFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[3])), "Picture 1");
    EXPECT_EQ(at16(258), 0xFFFD);    // contrast
    EXPECT_EQ(at16(262), 5);         // brightness
    EXPECT_EQ(at16(264), 3);         // raster operation code
    // Reads only the low half of a 32-bit field, which is enough for these small positive values.
    EXPECT_EQ(at16(272 + 2), 1);     // crop left
    EXPECT_EQ(at16(272 + 22), 2000); // bottom edge
    EXPECT_EQ(at16(272 + 26), 1500); // right edge
    EXPECT_EQ(at16(272 + 42), 270);  // rotation
    EXPECT_EQ(at16(272 + 44), 1);    // mirrored
    EXPECT_EQ(at16(346), 12 + 48);   // length of the tail
    EXPECT_EQ(at16(348), 12);        // core header size
    EXPECT_EQ(at16(352), 0x1234);
    EXPECT_EQ(at16(354), 0x0567);
    EXPECT_EQ(at16(356), 1);
    EXPECT_EQ(at16(358), 4);
    EXPECT_EQ(b[360 + 3 * 15], 15); // last colour's blue
    EXPECT_EQ(b[360 + 3 * 15 + 2], 45);
}

TEST(BitmapRecords, RecordsReadBackAsWritten) {
    GRBmpHeaderRec linked;
    linked.kind = GR_BMP_LINKED;
    linked.name = "C:\\PICTURES\\LOGO.BMP";
    linked.missing = 1;
    linked.frame.right = 99;
    // Covers each depth GRBmpColorCount accepts. The linked record keeps depth 0 and no colours,
    // as the reader leaves them for that kind.
    const GRBmpHeaderRec cases[] = {linked, embedded(1, 33, 7), embedded(4, 9, 2),
                                    embedded(8, 640, 480), embedded(24, 4000, 3000)};
    for (const GRBmpHeaderRec& rec : cases) {
        SCOPED_TRACE(rec.bitCount);
        const Bytes b = GRBmpFormatHeaderRec(rec);
        GRBmpHeaderRec back;
        // A failed read leaves back at its defaults, so comparing further would only add noise.
        ASSERT_TRUE(GRBmpParseHeaderRec(b, &back));
        expectSame(back, rec);
    }
}

TEST(BitmapRecords, ShortFixedPartReadsAsZeros) {
    Bytes b = GRBmpFormatHeaderRec(embedded(8, 10, 10));
    // Cuts inside the name field: kind still says embedded and the short name survives. With no
    // byte past 346, the reader skips its tail checks and accepts the record.
    b.resize(100);
    GRBmpHeaderRec rec;
    ASSERT_TRUE(GRBmpParseHeaderRec(b, &rec));
    EXPECT_EQ(rec.name, "Picture 1");
    EXPECT_EQ(rec.frame.right, 0);
    EXPECT_EQ(rec.frame.bottom, 0); // default placement follows
    EXPECT_EQ(rec.bitCount, 1);     // depth 0 reads as 1
    EXPECT_EQ(rec.width, 0);
    EXPECT_EQ(rec.colors.size(), 2u);
    // A name without its NUL stops before the field's last byte, as written.
    Bytes full(346, 'A');
    full[0] = GR_BMP_LINKED;
    // rec still holds the embedded record from above; a successful read replaces it whole,
    // including its colours.
    ASSERT_TRUE(GRBmpParseHeaderRec(full, &rec));
    EXPECT_EQ(rec.name.size(), 254u);
    // Offset 257 is the last byte of the name field.
    EXPECT_EQ(GRBmpFormatHeaderRec(rec)[3 + 254], 0);
}

TEST(BitmapRecords, DamagedEmbeddedTailsAreRefused) {
    // An intact record here is 1128 bytes with a length field of 780. The cut colour table ends at
    // 1125, one entry short, and a cut at 347 leaves a single byte of tail, enough for the reader
    // to treat the tail as present.
    struct Case {
        const char* name;
        size_t at;
        int value; // -1: cut the record to `at` bytes
        bool ok;
    } cases[] = {
        {"intact", 0, 2, true},
        {"depth 16", 358, 16, false},
        {"depth 32", 358, 32, false},
        {"depth 3", 358, 3, false},
        {"length field too long", 346, 12 + 3 * 256 + 3, false},
        {"length field too short", 346, 12, false},
        {"colour table cut short", 360 + 3 * 255, -1, false},
        {"tail cut inside the length field", 347, -1, false},
        {"tail cut inside the core header", 352, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = GRBmpFormatHeaderRec(embedded(8, 10, 10));
        if (c.value < 0)
            b.resize(c.at);
        else {
            // Overwrites two bytes, low first. In the intact case this rewrites kind as 2 and
            // clears the low byte of handle, neither of which affects whether the tail agrees.
            b[c.at] = static_cast<BYTE>(c.value);
            b[c.at + 1] = static_cast<BYTE>(c.value >> 8);
        }
        GRBmpHeaderRec rec;
        EXPECT_EQ(GRBmpParseHeaderRec(b, &rec), c.ok);
    }
    // A depth at which a linked record's tail would be wrong does not matter.
    Bytes linked = GRBmpFormatHeaderRec(embedded(8, 10, 10));
    // Only the kind changes, so the whole embedded tail is still there and must be ignored.
    linked[0] = GR_BMP_LINKED;
    linked[358] = 16;
    GRBmpHeaderRec rec;
    EXPECT_TRUE(GRBmpParseHeaderRec(linked, &rec));
}

} // namespace

namespace {

// Lets one EXPECT_EQ compare all four crop values together.
struct Crop {
    int32_t x, y, w, h;
    bool operator==(const Crop&) const = default;
};

Crop cropOf(const GRBmpPlacement& p) {
    return {p.cropX, p.cropY, p.cropWidth, p.cropHeight};
}

TEST(BitmapFrames, StoredCropsScaleToTheCurrentSizeOrShowTheWholeImage) {
    // Header and current sizes are equal, as for an unrotated image, so the whole-image fallback
    // starts at row 200 - 200 = 0.
    const GRBmpImageSize size{400, 200, 400, 200};
    // In the rounded case 400 / 3 gives 133 and 200 / 3 gives 67 for both the bottom offset and
    // the height, so the top row is 200 - 67 - 67 = 66.
    struct Case {
        const char* name;
        int32_t left, bottom, right, top, refW, refH;
        Crop crop;
    } cases[] = {
        // 10..110 × 20..70 of a 200 × 100 reference, on an image twice as big;
        // 40 rows from the bottom and 100 high is row 60 from the top.
        {"scaled", 10, 20, 110, 70, 200, 100, {20, 60, 200, 100}},
        {"rounded", 1, 1, 2, 2, 3, 3, {133, 66, 133, 67}},
        {"no reference width", 10, 20, 110, 70, 0, 100, {0, 0, 400, 200}},
        {"no reference height", 10, 20, 110, 70, 200, 0, {0, 0, 400, 200}},
        {"wider than the image", 0, 0, 500, 100, 400, 200, {0, 0, 400, 200}},
        {"negative left", -5, 0, 100, 100, 400, 200, {0, 0, 400, 200}},
        {"top below bottom", 0, 100, 100, 50, 400, 200, {0, 0, 400, 200}},
        {"beyond 32 bits", 0, 0, INT32_MAX, INT32_MAX, 1, 1, {0, 0, 400, 200}},
        {"span beyond 32 bits", INT32_MIN, 0, INT32_MAX, 10, 1, 1, {0, 0, 400, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placement, rotation and mirror flags stay 0, leaving the crop as the only thing that
        // varies.
        GRBmpFrameBlock f;
        f.cropLeft = c.left;
        f.cropBottom = c.bottom;
        f.cropRight = c.right;
        f.cropTop = c.top;
        f.refWidth = c.refW;
        f.refHeight = c.refH;
        GRBmpPlacement p;
        GRBmpSetFrame(f, size, &p);
        EXPECT_EQ(cropOf(p), c.crop);
    }
}

TEST(BitmapFrames, PlacementTurnsAndMirrorsComeFromTheBlock) {
    // The reference size stays 0, so the crop falls back to the whole image; this test looks only
    // at placement, turns and mirror bits.
    GRBmpFrameBlock f;
    f.left = -100;
    f.right = 1500;
    f.top = 200;
    f.bottom = 2000;
    f.mirrored = 1;
    const struct {
        int16_t degrees, turns;
    } turns[] = {{0, 0}, {90, 3}, {180, 2}, {270, 1}, {45, 2}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.degrees);
        f.rotation = t.degrees;
        GRBmpPlacement p;
        p.quarterTurns = 2; // an unknown rotation leaves this
        GRBmpSetFrame(f, {10, 10, 10, 10}, &p);
        EXPECT_EQ(p.x, -100);
        EXPECT_EQ(p.y, 200);
        // 1500 - (-100) = 1600, and the height is bottom minus top, 2000 - 200 = 1800.
        EXPECT_EQ(p.width, 1600);
        EXPECT_EQ(p.height, 1800);
        EXPECT_EQ(p.quarterTurns, t.turns);
        EXPECT_EQ(p.mirrorBits, 1u);
    }
    f.mirrored = 0;
    // A value other than 1 shows that the flag is tested for nonzero and not copied into the bits.
    f.flipped = 7;
    GRBmpPlacement p;
    GRBmpSetFrame(f, {10, 10, 10, 10}, &p);
    EXPECT_EQ(p.mirrorBits, 2u);
}

TEST(BitmapFrames, StoringAPlacementAndApplyingItAgainGivesItBack) {
    // Unequal width and height would expose the two being exchanged.
    const GRBmpImageSize size{200, 300, 200, 300};
    // The last case is the single pixel in the bottom right corner: its stored bottom is 300 - 1 -
    // 299 = 0, the lowest crop offset that is still accepted.
    const GRBmpPlacement cases[] = {
        {0, 0, 100, 50, 0, 0, 200, 200, 0, 0},
        {-20, 400, 1600, 1800, 10, 30, 150, 170, 1, 1},
        {5, 5, 1, 1, 199, 299, 1, 1, 3, 3},
    };
    for (const GRBmpPlacement& want : cases) {
        const GRBmpFrameBlock f = GRBmpGetFrame(want, size);
        // Starts with 0 turns, so the expected 1 and 3 can only come from the stored 270 and 90
        // degrees.
        GRBmpPlacement got;
        GRBmpSetFrame(f, size, &got);
        EXPECT_EQ(cropOf(got), cropOf(want));
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.quarterTurns, want.quarterTurns);
        EXPECT_EQ(got.mirrorBits, want.mirrorBits);
    }
}

} // namespace
