// Decoding drawn text: code-page bytes, and names kept as UTF-8 because the
// code page cannot hold their letters, each character with its bytes.
#include "platform/gdi/text_decode.h"

#include "platform/kernel/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::gdi::decodeText;
using platform::gdi::SymbolMap;

TEST(TextDecode, CodePageBytesAndDesktopNamesGiveTheirCharacters) {
    platform::setProcessCodePage(1252);
    struct Case {
        std::string text;
        std::vector<char32_t> chars;
        std::vector<int> bytes;
    } cases[] = {
        {"\xDC" "b", {0xDC, 'b'}, {0, 1}},
        {"\xD0\xB4\xD0\xBE c", {0x434, 0x43E, ' ', 'c'}, {0, 2, 4, 5}},
        {"\xE5\xB9\xBB" ".prs", {0x5E7B, '.', 'p', 'r', 's'}, {0, 3, 4, 5, 6}},
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}, {0, 4}},
    };
    for (const Case& c : cases) {
        auto units = decodeText(c.text, SymbolMap::None);
        ASSERT_EQ(units.size(), c.chars.size()) << c.text;
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].ch, c.chars[i]) << c.text << " " << i;
            EXPECT_EQ(units[i].byte, c.bytes[i]) << c.text << " " << i;
        }
    }
}

} // namespace
