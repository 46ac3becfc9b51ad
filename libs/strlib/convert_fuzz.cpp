// Conversion of arbitrary text between the library's character sets, into
// targets of every size: byte 0 picks the pair, byte 1 the flags and mode,
// byte 2 the target size; the rest is the source.
#include "strlib_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint16_t kSets[] = {
    QXSTR_CSID_UCS2, 9,  82,   18,   24,   26,  27, QXSTR_CSID_VMBCS, QXSTR_CSID_UTF8,
    QXSTR_CSID_UTF7, 87, 3073, 2816, 2817, 2832};
constexpr size_t kCount = sizeof kSets / sizeof kSets[0];

qxSTRSession* session(size_t i) {
    static qxSTRSession* sessions[kCount] = {};
    static bool ready = [] {
        const char* root = std::getenv("PGT_ROOT");
        static std::string path = root ? std::string(root) + "/vrstrlib.tlb" : STRLIB_TABLE_FILE;
        const char* paths[] = {path.c_str(), nullptr};
        qxSTRSetTLBPath(paths, 3);
        for (size_t k = 0; k < kCount; ++k)
            strlib::openSession(&sessions[k], kSets[k]);
        return true;
    }();
    (void)ready;
    return sessions[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    // Pairs with UCS-2 on one side: the tables the library has.
    size_t other = 1 + data[0] % (kCount - 1);
    bool toUcs2 = data[0] & 0x80;
    qxSTRSession* ucs = session(0);
    qxSTRSession* s = session(other);
    if (!ucs || !s)
        return 0;
    qxSTRSession* target = toUcs2 ? ucs : s;
    qxSTRSession* source = toUcs2 ? s : ucs;
    uint16_t flags = uint16_t((data[1] & 0x2E));
    int32_t mode = data[1] & 1;
    uint32_t room = data[2];
    // A counted source gets a buffer of exactly its bytes, so that any read
    // past the count is an over-read; one that runs to its null gets the
    // null (a whole zero unit for UCS-2).
    const bool terminated = data[1] & 0x40;
    size_t textBytes = size - 3;
    const size_t nullBytes = terminated ? 2 + (textBytes & 1) : 0;
    std::unique_ptr<uint8_t[]> src(new uint8_t[textBytes + nullBytes]);
    std::memcpy(src.get(), data + 3, textBytes);
    std::memset(src.get() + textBytes, 0, nullBytes);
    std::vector<uint8_t> dst(room + 16, 0xA5);
    int32_t length =
        terminated ? -1
                   : int32_t(source->csid == QXSTR_CSID_UCS2 && !mode ? textBytes / 2 : textBytes);
    // A count of characters must not promise more than the bytes hold: a
    // multi-byte character takes up to three, one of the multi-byte set up
    // to four (group, marker and a double-byte pair). Double-byte text,
    // UTF-7 and UTF-8 are counted in bytes.
    const uint16_t cs = source->csid;
    if (!mode && length >= 0 && cs != QXSTR_CSID_UCS2 && !strlib::isDbcsCsid(cs) &&
        cs != QXSTR_CSID_UTF7 && cs != QXSTR_CSID_UTF8 && cs > QXSTR_CSID_UTF8)
        length = int32_t(textBytes / (cs == QXSTR_CSID_VMBCS ? 4 : 3));
    qxSTRXlateStats st{};
    XlateText(target, source, dst.data(), room, src.get(), length, mode, flags, &st);
    for (size_t i = room; i < dst.size(); ++i)
        if (dst[i] != 0xA5)
            std::abort(); // wrote past the target
    return 0;
}
