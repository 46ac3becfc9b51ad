// Test-side builders of bitmaps: device-independent bitmaps in memory and
// the records of a bitmap object, composed from bytes independently of the
// writer.
#pragma once

#include "objects/classes/bitmap_coding.h"
#include "objects/classes/bitmap_object.h"
#include "objects/classes/bitmap_records.h"
#include "objects/classes/classes_test_fixture.h"
#include "objects/classes/image_store.h"

#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_registry.h"

#include <memory>

#include <string>
#include <vector>

namespace bmptest {

using classtest::le16;
using classtest::shortRec;
using streamtest::longRec;

struct Dib {
    int width = 0, height = 0, bits = 0;
    std::vector<RGBQUAD> colours;
    std::vector<BYTE> rows; // bottom row first
    int rowBytes() const { return GRImageRowBytes(width, bits); }
    // The packed form: header, colours, rows.
    std::vector<BYTE> packed() const {
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = WORD(bits);
        h.biSizeImage = DWORD(rows.size());
        std::vector<BYTE> out(sizeof h);
        std::memcpy(out.data(), &h, sizeof h);
        const auto* c = reinterpret_cast<const BYTE*>(colours.data());
        out.insert(out.end(), c, c + 4 * colours.size());
        out.insert(out.end(), rows.begin(), rows.end());
        return out;
    }
};

// Pixels from a function of (x, y from the top); noisy pictures do not
// code shorter, smooth ones do. Grey or coloured tables by depth.
template <class F> Dib makeDib(int width, int height, int bits, F pixel) {
    Dib d;
    d.width = width;
    d.height = height;
    d.bits = bits;
    const int n = bits == 24 ? 0 : 1 << bits;
    for (int i = 0; i < n; ++i)
        d.colours.push_back(RGBQUAD{BYTE(i * 255 / (n - 1)), BYTE(255 - i * 255 / (n - 1)),
                                    BYTE((i * 97) & 0xFF), 0});
    const int rb = d.rowBytes();
    d.rows.assign(size_t(rb) * height, 0);
    for (int y = 0; y < height; ++y) {
        BYTE* row = d.rows.data() + size_t(height - 1 - y) * rb;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            switch (bits) {
            case 1:
                if (v & 1)
                    row[x / 8] |= BYTE(0x80 >> (x % 8));
                break;
            case 4:
                row[x / 2] |= BYTE(x % 2 ? v & 15 : (v & 15) << 4);
                break;
            case 8:
                row[x] = BYTE(v);
                break;
            default:
                row[3 * x] = BYTE(v);
                row[3 * x + 1] = BYTE(v >> 8);
                row[3 * x + 2] = BYTE(v >> 16);
            }
        }
        // The run-length coder fills each row's tail with its last data
        // byte; pictures that already hold it read back byte for byte.
        const int data = bits == 1 ? (width + 7) / 8 : bits == 4 ? (width + 1) / 2
                                                                 : width * bits / 8;
        std::fill(row + data, row + rb, row[data - 1]);
    }
    return d;
}

inline Dib noiseDib(int width, int height, int bits, uint32_t seed = 1) {
    return makeDib(width, height, bits, [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    });
}

inline Dib stripesDib(int width, int height, int bits) {
    return makeDib(width, height, bits, [&](int x, int y) {
        const uint32_t v = uint32_t((x / 7 + y / 5) % 3);
        return bits == 24 ? v * 0x405060u : v;
    });
}

inline GRBmpHeaderRec headerFor(const Dib& d, const GRBmpFrameBlock& frame) {
    GRBmpHeaderRec rec;
    rec.kind = GR_BMP_EMBEDDED;
    rec.handle = -1;
    rec.name = "Picture";
    rec.frame = frame;
    rec.width = d.width;
    rec.height = d.height;
    rec.bitCount = d.bits;
    for (const RGBQUAD& c : d.colours)
        rec.colors.push_back({c.rgbBlue, c.rgbGreen, c.rgbRed});
    return rec;
}

inline GRBmpFrameBlock frameAt(int left, int top, int right, int bottom, const Dib& d) {
    GRBmpFrameBlock f;
    f.cropRight = d.width;
    f.cropTop = d.height;
    f.left = left;
    f.top = top;
    f.right = right;
    f.bottom = bottom;
    f.refWidth = d.width;
    f.refHeight = d.height;
    return f;
}

inline std::string bytesOf(const std::vector<BYTE>& v) {
    return std::string(v.begin(), v.end());
}

// The new form: header 67, bands of 65472 / row bytes rows, each raw or,
// when asked and shorter, run-length coded after a record 709.
inline std::string newForm(const GRBmpHeaderRec& rec, const Dib& d, bool code) {
    std::string out = shortRec(GR_REC_BITMAP, bytesOf(GRBmpFormatHeaderRec(rec)));
    const int rb = d.rowBytes();
    const int perBand = std::max(1, std::min(GR_BAND_MAX_BYTES / rb, d.height));
    for (int first = 0; first < d.height; first += perBand) {
        const int n = std::min(perBand, d.height - first);
        std::vector<BYTE> band(d.rows.begin() + size_t(first) * rb,
                               d.rows.begin() + size_t(first + n) * rb);
        std::vector<BYTE> coded(band.size());
        GRRleOut o{coded.data(), WORD(band.size()), 0};
        GRBandCode c;
        std::vector<BYTE> scratch = band;
        const int len = code ? GRRleEncodeBand({d.width, d.bits, rb}, scratch.data(), n, &o, &c)
                             : int(band.size());
        if (code && len < int(band.size())) {
            BYTE cr[GR_BAND_CODE_BYTES];
            GRBandCodeWrite(c, cr);
            out += shortRec(GR_REC_BAND_CODE, std::string(cr, cr + 6));
            out += longRec(GR_REC_BITMAP_ROWS, std::string(coded.begin(), coded.begin() + len));
        } else {
            out += longRec(GR_REC_BITMAP_ROWS, bytesOf(band));
        }
    }
    return out;
}

// The old form: header 67 (91 for 65473 bytes of rows or more) with the
// old 3-byte header, records of 4096 / row bytes rows (at least one) in
// pieces of 2044 bytes, then an empty record 27.
inline std::string oldForm(const GRBmpHeaderRec& rec, const Dib& d) {
    std::string head = std::string("\x03\x11\x00", 3) + bytesOf(GRBmpFormatHeaderRec(rec));
    const int rb = d.rowBytes();
    const bool large = int64_t(rb) * d.height >= 65473;
    std::string out = shortRec(large ? GR_REC_BITMAP_LARGE : GR_REC_BITMAP, head);
    const int per = std::max(1, 4096 / rb);
    for (int first = 0; first < d.height; first += per) {
        const int n = std::min(per, d.height - first);
        std::string rows(d.rows.begin() + size_t(first) * rb,
                         d.rows.begin() + size_t(first + n) * rb);
        // Pieces of at most 2044 bytes, all but the last marked continued.
        for (size_t at = 0; at < rows.size(); at += 2044) {
            const std::string piece = rows.substr(at, 2044);
            le16(out, uint16_t(GR_REC_BITMAP_ROWS | (at + 2044 < rows.size() ? 0x8000 : 0)));
            le16(out, uint16_t(piece.size()));
            out += piece;
        }
    }
    return out + shortRec(GR_REC_BITMAP_END, "");
}

// The rows of an entry's temporary file, bottom row first (as a DIB).
inline std::vector<BYTE> storedRows(int index) {
    GRImageEntry* e = GRImageAt(index);
    std::vector<BYTE> out;
    if (!e || GRImageOpenTemp(index) != 0)
        return out;
    out.resize(size_t(e->rowBytes) * e->imageHeight);
    for (int r = 0; r < e->imageHeight; ++r)
        if (GRImageReadAt(index, out.data() + size_t(e->imageHeight - 1 - r) * e->rowBytes,
                          DWORD(e->rowBytes), GRImagePixelOffset(e) + DWORD(r * e->rowBytes)))
            out.clear();
    GRImageCloseTemp(index);
    return out;
}

// The classes with the bitmap, temporary files in the test's folder.
class BitmapTest : public classtest::ClassesTest {
protected:
    void SetUp() override {
        ClassesTest::SetUp();
        ASSERT_EQ(GRBmpRegister(), 1);
        // Temporary image files go to the personal directory: the test's.
        m_registry = std::make_unique<testkit::TempRegistry>();
        PrefResetRegistryCaches();
        HKEY key = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &key));
        RegCloseKey(key);
        ASSERT_TRUE(PrefPlayerKeySetString(nullptr, "Personal Directory",
                                           m_dir.path().string().c_str()));
        ASSERT_EQ(PrefLoad(), 1);
    }
    void TearDown() override {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        EXPECT_EQ(GRImageCapacity(), 0) << "image entries left behind";
        PrefFreeRecord();
        m_registry.reset();
        PrefResetRegistryCaches();
        ClassesTest::TearDown();
    }
    std::unique_ptr<testkit::TempRegistry> m_registry;
    int tempFiles() const {
        int n = 0;
        for (const auto& f : std::filesystem::directory_iterator(m_dir.path()))
            n += f.path().filename().string().rfind("KYM", 0) == 0;
        return n;
    }
};

} // namespace bmptest
