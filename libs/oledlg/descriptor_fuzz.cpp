// Clipboard data other programs put there, as the descriptor builder reads
// it: the first byte picks the format (owner link or file name), the rest
// is the data.
#include "libs/oledlg/fake_data_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace oledlg;
    if (state().resLib == kResNone && OleUIInitialize("en") != 0)
        return 0;
    if (EnsureResLib() != 1 || size == 0)
        return 0;
    UINT format = (data[0] & 1) ? state().cfFileName : state().cfOwnerLink;
    testing::FakeData source;
    source.offerBytes(format, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    STGMEDIUM medium{};
    CLIPFORMAT got = 0;
    HGLOBAL h = OleStdFillObjectDescriptorFromData(&source, &medium, &got);
    if (h && h != medium.hGlobal)
        GlobalFree(h);
    ReleaseStgMedium(&medium);
    return 0;
}
