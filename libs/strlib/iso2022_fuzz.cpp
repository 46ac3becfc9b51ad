// ISO 2022 text (escapes, shifts and single shifts into every registered
// set) through the character-counted engine, the JIS, EUC and Korean
// coding modules (their direct decoding checked against the path through
// the code page), and character-set detection, on arbitrary bytes: byte 0
// picks the source set, byte 1 the flags and target size; the rest is the
// source, which is never written.
#include "strlib_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint16_t kSources[] = {31, 0, 3277, 3300, 3301, 3302, 3303, 18, 24};
constexpr size_t kCount = sizeof kSources / sizeof kSources[0];

struct Sessions {
    qxSTRSession* ucs2 = nullptr;
    qxSTRSession* source[kCount] = {};
};

Sessions& sessions() {
    static Sessions s = [] {
        Sessions r;
        const char* root = std::getenv("PGT_ROOT");
        static std::string path = root ? std::string(root) + "/vrstrlib.tlb" : STRLIB_TABLE_FILE;
        const char* paths[] = {path.c_str(), nullptr};
        qxSTRSetTLBPath(paths, 3);
        strlib::openSession(&r.ucs2, QXSTR_CSID_UCS2);
        for (size_t k = 0; k < kCount; ++k)
            strlib::openSession(&r.source[k], kSources[k]);
        return r;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t n = size - 2;
    int16_t csid = 0;
    static const char* const codes[] = {nullptr, "TW", "KR", "CN", "ko", "zh"};
    const char* country = codes[data[0] % 4];
    const char* language = data[0] & 0x40 ? codes[4 + (data[1] & 1)] : nullptr;
    qxSTRGetCharSetFromText(data + 2, uint32_t(n), country, language, &csid);

    Sessions& s = sessions();
    qxSTRSession* source = s.source[data[0] % kCount];
    if (!s.ucs2 || !source)
        return 0;
    const uint16_t csidBefore = source->csid;
    // The source with a terminator, and a copy to see that it stays as given.
    std::unique_ptr<uint8_t[]> src(new uint8_t[n + 1]);
    std::memcpy(src.get(), data + 2, n);
    src[n] = 0;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n + 1]);
    std::memcpy(copy.get(), src.get(), n + 1);
    const uint32_t room = uint32_t(data[1] >> 1) * 4;
    std::vector<uint8_t> dst(room + 16, 0xA5);
    const uint16_t flags = data[1] & 1 ? XLATE_TERMINATE : XLATE_NO_SUBST;
    const bool toUcs2 = !(data[0] & 0x80);
    qxSTRSession* target = toUcs2 ? s.ucs2 : source;
    qxSTRSession* from = toUcs2 ? source : s.ucs2;
    std::unique_ptr<uint8_t[]> wide;
    void* text = src.get();
    int32_t count = int32_t(n);
    if (!toUcs2) {
        // UCS-2 text of the bytes, terminated.
        wide.reset(new uint8_t[(n & ~size_t(1)) + 2]);
        std::memcpy(wide.get(), src.get(), n & ~size_t(1));
        wide[n & ~size_t(1)] = wide[(n & ~size_t(1)) + 1] = 0;
        text = wide.get();
        count = -1;
    }
    qxSTRXlateStats st{};
    const uint32_t r = XlateText(target, from, dst.data(), room, text, count, 0, flags, &st);
    for (size_t i = room; i < dst.size(); ++i)
        if (dst[i] != 0xA5)
            std::abort(); // wrote past the target
    const uint16_t coding = csidBefore;
    if (toUcs2 && (coding == 3277 || coding == 3300 || coding == 3301 || coding == 3303)) {
        // The decoders' direct path gives what the path through the code page gives.
        std::vector<uint8_t> again(room + 16, 0xA5);
        qxSTRXlateStats st2{};
        strlib::asianDecodeThroughCodePage(true);
        const uint32_t r2 = XlateText(target, from, again.data(), room, text, count, 0, flags, &st2);
        strlib::asianDecodeThroughCodePage(false);
        if (r2 != r || again != dst || std::memcmp(&st, &st2, sizeof st) != 0)
            std::abort();
    }
    if (std::memcmp(copy.get(), src.get(), n + 1) != 0)
        std::abort(); // the caller's text was changed
    if (source->csid != csidBefore)
        std::abort(); // a shift outlived its conversion
    for (int16_t f : source->isoState)
        if (f != 0)
            std::abort();
    return 0;
}
