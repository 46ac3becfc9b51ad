// Text in the process code page (or a symbol font's byte encoding) as the
// characters fonts are asked for, each with the bytes it came from, so
// that per-byte advances (ExtTextOut's lpDx) can follow the characters.
#pragma once

#include "platform/gdi/font_engine.h"

#include <string_view>
#include <vector>

namespace platform::gdi {

struct TextUnit {
    char32_t ch;
    int byte;  // index of its first byte
    int bytes; // 1, or 2 for a double-byte character
};

// A lone lead byte at the end and an unconvertible character become
// U+FFFD; they still take their bytes.
std::vector<TextUnit> decodeText(std::string_view text, SymbolMap symbols);
// The same into `out`, replacing what it held (a buffer kept between runs).
void decodeTextInto(std::string_view text, SymbolMap symbols, std::vector<TextUnit>& out);

// One byte of a symbol font as a character.
char32_t symbolCharacter(SymbolMap symbols, BYTE byte);

} // namespace platform::gdi
