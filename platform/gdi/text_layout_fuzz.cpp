// Arbitrary bytes as text: formatted and plain output, measuring and the
// double-byte decoder must take any input, unpaired lead bytes and stray
// prefixes and tabs included. The first byte picks the code page and the
// DrawText format.
#include "platform/kernel/code_page.h"
#include "platform/win32/gdi.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Seeds built in, since the replay build hands this target no corpus: an
// empty input runs each of them and a series of byte mutations.
const char* const kSeeds[] = {
    "\x10\x04&File\tOpen\r\nSave &&As...",
    "\x11\x04\x82\xA0\x82\xA2 \x82\xA4\x82",
    "\x12\x01wrap these words across a narrow box please",
    "\x13\x40\xB0\xA1\x81\t&\x81",
    // Split so that the hex escape ends before the text.
    ("\x20\x80"
     "a sentence far too long for its little box &x"),
};

int fuzzOne(const uint8_t* data, size_t size);

void runSeeds() {
    std::mt19937 rng(7);
    for (const char* seed : kSeeds) {
        std::string s(seed);
        fuzzOne(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        for (int round = 0; round < 60; ++round) {
            std::string m = s;
            for (int k = 0; k < 1 + int(rng() % 4) && !m.empty(); ++k)
                m[rng() % m.size()] = char(rng());
            if (rng() % 4 == 0 && !m.empty())
                m.resize(rng() % m.size());
            fuzzOne(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        }
    }
}

int fuzzOne(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateBitmap(96, 48, 1, 32, nullptr));
        SelectObject(
            d, CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
        return d;
    }();
    static const UINT pages[] = {1252, 932, 949, 936};
    platform::setProcessCodePage(pages[data[0] & 3]);
    UINT format = (UINT(data[1]) << 2 | (data[0] >> 2)) & 0x1FFFF;
    format &= ~UINT(DT_TABSTOP); // its size bits would read as other flags
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (text.size() > 512)
        text.resize(512);
    RECT r{2, 2, 90, 46};
    DrawTextA(dc, text.c_str(), int(text.size()), &r, format);
    RECT calc{2, 2, 90, 46};
    DrawTextA(dc, text.c_str(), int(text.size()), &calc, format | DT_CALCRECT);
    std::vector<INT> dx(text.size(), 3);
    ExtTextOutA(dc, 1, 1, ETO_CLIPPED, &r, text.data(), UINT(text.size()), dx.data());
    SIZE s{};
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &s);
    platform::setProcessCodePage(1252);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        runSeeds();
        return 0;
    }
    return fuzzOne(data, size);
}
