// The help file format of the help viewer: plain text, line by line.
//
//   HELP 1                          first non-empty line
//   # a comment                     skipped anywhere
//   .title Player Help              the library's title
//   .object libx.so Entry opts...   communication object: library, entry,
//                                   and the rest of the line as its options
//   .panel 2 The main dialog        a panel: number, title; its text follows
//   .panel 3 level=2 group=5 Title  optional contents level (1-3), group
//   .index Play list                an index keyword of the current panel
//   Text lines. A blank line ends a paragraph. [[3|a link]] shows panel 3,
//   [[7@OTHER.HLP|a link]] panel 7 of another file, and
//   [[inform:0x0002,0,0x0101|an inform link]] sends its 16-bit words to the
//   communication object.
//
// Panels are listed in the contents in file order. Anything else is
// damage: the reader answers no file and names the line and the fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::user {

inline constexpr size_t kHelpFileMaxBytes = 4 << 20;
inline constexpr size_t kHelpTitleMax = 255;
inline constexpr size_t kHelpInformMaxWords = 256; // a header and 255 values

struct HelpRun {
    enum class Kind { Text, Link, Inform };
    Kind kind = Kind::Text;
    std::string text;
    std::string target;          // Link: "3" or "7@OTHER.HLP"
    std::vector<uint16_t> words; // Inform
};

struct HelpParagraph {
    std::vector<HelpRun> runs;
};

struct HelpPanel {
    uint32_t id = 0;
    std::string title;
    int level = 1;
    uint32_t group = 0;
    std::vector<HelpParagraph> paragraphs;
    std::vector<std::string> keywords;
};

struct HelpFile {
    std::string title;
    std::string objectLibrary, objectEntry, objectOptions;
    std::vector<HelpPanel> panels;

    const HelpPanel* find(uint32_t id) const;
};

// The file for a text; none with `error` set to "line N: reason".
std::optional<HelpFile> ParseHelpFile(std::string_view text, std::string& error);
std::optional<HelpFile> LoadHelpFile(const std::string& path, std::string& error);

// A panel name "N" or "N@FILE": the number and the file part (empty for
// none); false when the number is missing or out of range.
bool SplitPanelName(std::string_view name, uint32_t& id, std::string& file);

// The non-empty pieces of a list of names between any of the separators.
std::vector<std::string> SplitHelpNames(std::string_view text, std::string_view separators);
// ASCII letters in upper case, as help file names are compared.
std::string UpperHelpName(std::string name);

} // namespace platform::user
