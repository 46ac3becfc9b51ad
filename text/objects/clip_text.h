// Plain 8-bit text from another program turned into the text engine's
// markup, so that it can replace or join the text of a text block.
#pragma once

#include "platform/win32.h"

// CR ends a paragraph ("<="), TAB is a tab mark ("<|"), "<" is doubled and
// LF is dropped; the bytes are then read in the process code page when
// asked, else in `codePage`, else in the clipboard code page of the
// preferences. A new block the caller frees with MMFree, or null when the
// text is null, memory runs out or the code page cannot be read.
WCHAR* ClipPlainToRichText(const char* text, int useProcessCodePage, UINT codePage);
