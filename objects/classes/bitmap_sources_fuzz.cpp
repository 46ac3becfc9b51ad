// Damaged device-independent bitmaps (as the clipboard hands them over)
// against the conversion into the store's form: one that converts must
// have the store's depth, a bottom-up uncompressed layout and exactly the
// bytes its header says.
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/image_store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER))
        return 0;
    // The header aligned, as the clipboard's global memory holds it.
    std::vector<BYTE> packed(data, data + size);
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(packed.data());
    const int extra = GRImageDibColorBytes(h);
    if (extra < 0 || h->biSize > size || size - h->biSize < size_t(extra))
        return 0;
    const size_t at = h->biSize + size_t(extra);
    std::vector<BYTE> plain;
    if (!GRImagePlainDib(h, packed.data() + at, size - at, &plain))
        return 0;
    BITMAPINFOHEADER out;
    if (plain.size() < sizeof out)
        std::abort();
    std::memcpy(&out, plain.data(), sizeof out);
    const int bits = out.biBitCount;
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || out.biCompression != BI_RGB ||
        out.biHeight <= 0 || out.biWidth != h->biWidth)
        std::abort();
    const size_t rows = size_t(GRImageRowBytes(int(out.biWidth), bits)) * size_t(out.biHeight);
    if (plain.size() != sizeof out + size_t(GRImageColorTableSize(&out)) + rows ||
        out.biSizeImage != rows)
        std::abort();
    return 0;
}
