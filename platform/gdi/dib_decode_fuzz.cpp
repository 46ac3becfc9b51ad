// Damaged packed DIBs (resources, picture records) through the header
// parser, the decoders and the calls that draw and keep them.
#include "platform/gdi/bitmap.h"
#include "platform/win32/gdi.h"

#include <cstring>
#include <vector>

using namespace platform::gdi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Copied so the header is suitably aligned for the structure reads.
    std::vector<uint32_t> buf((size + 3) / 4 + 1, 0);
    std::memcpy(buf.data(), data, size);
    auto* info = reinterpret_cast<const BITMAPINFO*>(buf.data());
    DibFormat fmt;
    if (!parseDibHeader(info, DIB_RGB_COLORS, nullptr, fmt, size) || fmt.headerSize > size)
        return 0;
    if (int64_t(fmt.width) * fmt.height > 1 << 20)
        return 0; // keep each run small
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(buf.data()) + fmt.headerSize;
    size_t avail = size - fmt.headerSize;
    std::vector<uint32_t> px;
    if (!decodeDib(fmt, bits, avail, px))
        return 0;
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateBitmap(64, 64, 1, 32, nullptr));
        return d;
    }();
    bool rle = fmt.compression == BI_RLE8 || fmt.compression == BI_RLE4;
    if (!rle || reinterpret_cast<const BITMAPINFOHEADER*>(info)->biSizeImage <= avail) {
        StretchDIBits(dc, 0, 0, 64, 64, 0, 0, fmt.width, fmt.height, bits, info, DIB_RGB_COLORS,
                      SRCCOPY);
        SetDIBitsToDevice(dc, -3, -3, DWORD(fmt.width), DWORD(fmt.height), 0, 0, 0,
                          UINT(fmt.height), bits, info, DIB_RGB_COLORS);
    }
    return 0;
}
