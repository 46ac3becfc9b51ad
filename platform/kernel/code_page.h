// The process code page and conversion between it and UTF-8 or UTF-16.
//
// Text inside the player is in the process code page: 1252 for the Western
// languages, 932, 949, 936 or 950 for the Far-East ones. Linux speaks UTF-8,
// so text is converted wherever it crosses over (file names, standard error,
// fonts). Conversion runs through glibc iconv; a character that the target
// cannot hold becomes "?" (UTF-8 and code pages) or U+FFFD (UTF-16), so a
// conversion never fails and never loses the rest of the text.
#pragma once

#include "platform/win32/types.h"

#include <string>
#include <string_view>

namespace platform {

// The start-up code sets this from the player's two-letter language code
// before anything converts text. Until then the code page is 1252.
void setProcessCodePage(UINT codePage);
UINT processCodePage();

// "JA"/"JP" 932, "KO"/"KR" 949, "ZH"/"CN"/"SC" 936, "TW"/"ZT"/"TC" 950, any
// other code 1252; case does not matter.
UINT codePageForLanguage(std::string_view languageCode);

// True for 1252, 932, 949, 936, 950, 65001 (UTF-8) and 20127 (ASCII).
bool isSupportedCodePage(UINT codePage);
bool isDoubleByteCodePage(UINT codePage);
// Lead bytes of the double-byte code pages; always false for the others.
bool isLeadByte(UINT codePage, BYTE byte);

// Text in `codePage` (0 means the process code page) to UTF-8 and back.
std::string toUtf8(std::string_view text, UINT codePage = 0);
std::string fromUtf8(std::string_view utf8, UINT codePage = 0);
// Strict form of fromUtf8: false (and `out` untouched) when the text is not
// valid UTF-8 or holds a character the code page lacks.
bool fromUtf8Exact(std::string_view utf8, std::string& out, UINT codePage = 0);

// Names from the desktop (file names, the command line) are UTF-8 and may
// hold letters of any script, which a single-byte process code page cannot.
// nativeName gives such a name to the A interfaces: in the process code
// page when every character fits, else its UTF-8 bytes unchanged. hostName
// reads a name back as UTF-8: text that is valid UTF-8 beyond ASCII under a
// single-byte code page is taken as it stands (such byte runs are very
// unlikely in code-page text), anything else is converted.
std::string nativeName(std::string_view utf8);
std::string hostName(std::string_view native);
// Valid UTF-8 holding at least one character beyond ASCII, under a
// single-byte process code page: the UTF-8 a name kept from the desktop.
bool isDesktopUtf8(std::string_view text);

std::u16string toUtf16(std::string_view text, UINT codePage = 0);
std::string fromUtf16(std::u16string_view text, UINT codePage = 0);

// Writes process-code-page text to standard error as UTF-8.
void writeStderr(std::string_view text);

} // namespace platform
