// Plain 8-bit text from another program turned into the text engine's
// markup, so that it can replace or join the text of a text block.
#pragma once

#include "platform/win32.h"

#include <string>

// CR ends a paragraph ("<="), TAB is a tab mark ("<|"), "<" is doubled and
// LF is dropped; the bytes are then read in the process code page when
// asked, else in `codePage`, else in the clipboard code page of the
// preferences. A new block the caller frees with MMFree, or null when the
// text is null, memory runs out or the code page cannot be read.
WCHAR* ClipPlainToRichText(const char* text, int useProcessCodePage, UINT codePage);

// The markup of plain text, before any code page: CR becomes "<=", TAB
// "<|", "<" "<<", and LF is dropped. A negative length reads to the null.
template <class Char> std::basic_string<Char> ClipEscapePlain(const Char* text, int length = -1) {
    std::basic_string<Char> markup;
    for (int i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
        switch (text[i]) {
        case Char('\r'):
            markup += Char('<');
            markup += Char('=');
            break;
        case Char('\n'):
            break;
        case Char('\t'):
            markup += Char('<');
            markup += Char('|');
            break;
        case Char('<'):
            markup += Char('<');
            markup += Char('<');
            break;
        default:
            markup += text[i];
        }
    }
    return markup;
}
