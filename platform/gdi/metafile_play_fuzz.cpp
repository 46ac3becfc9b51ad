// Fuzz target of the metafile players: the input as Windows-metafile bits,
// as records behind a valid header, and as enhanced-metafile records
// behind a valid header, played into a small memory DC.
#include "platform/win32/gdi.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

HDC target() {
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        SelectObject(d, CreateCompatibleBitmap(screen, 64, 64));
        DeleteDC(screen);
        return d;
    }();
    return dc;
}

void playWmf(const std::vector<uint8_t>& bits) {
    if (HMETAFILE mf = SetMetaFileBitsEx(UINT(bits.size()), bits.data())) {
        PlayMetaFile(target(), mf);
        DeleteMetaFile(mf);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    playWmf(std::vector<uint8_t>(data, data + size));

    // Behind a header that claims up to 16 objects.
    METAHEADER h{1, 9, 0x300, DWORD((18 + size) / 2), WORD(size ? data[0] % 17 : 0), 0, 0};
    std::vector<uint8_t> wmf(sizeof h);
    std::memcpy(wmf.data(), &h, sizeof h);
    wmf.insert(wmf.end(), data, data + size);
    playWmf(wmf);

    ENHMETAHEADER e{};
    e.iType = EMR_HEADER;
    e.nSize = sizeof e;
    e.rclFrame = RECT{0, 0, 1000, 1000};
    e.dSignature = ENHMETA_SIGNATURE;
    e.nVersion = 0x10000;
    e.nBytes = DWORD(sizeof e + size);
    e.nHandles = WORD(size ? data[0] % 9 + 1 : 1);
    e.szlDevice = SIZE{640, 480};
    e.szlMillimeters = SIZE{169, 127};
    std::vector<uint8_t> emf(sizeof e);
    std::memcpy(emf.data(), &e, sizeof e);
    emf.insert(emf.end(), data, data + size);
    if (HENHMETAFILE m = SetEnhMetaFileBits(UINT(emf.size()), emf.data())) {
        RECT r{0, 0, 64, 64};
        PlayEnhMetaFile(target(), m, &r);
        DeleteEnhMetaFile(m);
    }
    return 0;
}
