// Attribute text and style-sheet text from damaged input: the bytes are read
// as little-endian 16-bit units, both readers run on them, and what they
// produced must survive its own round trip.
#include "attribute_text_form.h"
#include "named_styles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    static const uint16_t first[] = {3, 9, 8, 7, 6};
    static const uint16_t second[] = {2, 5, 4, 3};
    TEColorMaps maps{first, second};
    TEAttrSet set = TEAttrTextRead(text, maps);
    std::u16string written = TEAttrTextWrite(set, maps);
    TEAttrTextRead(written, TEColorMaps{});

    TESharedSets sets;
    TEAttrSet defaults;
    TEAttrSetDefaults(defaults);
    TEAttrNode* node = sets.FindOrAdd(defaults);
    TESetNumbering numbering;
    TEStyleEnv env{&sets, node, TEColorMaps{}, &numbering, nullptr};
    {
        TEStyleSheet sheet(env);
        sheet.Read(text);
        std::u16string sheetText = sheet.Write();
        TEStyleSheet copy(env);
        if (!copy.Read(sheetText) || copy.Write() != sheetText)
            std::abort(); // what was written must read back as itself
    }
    sets.Release(node);
    return 0;
}
