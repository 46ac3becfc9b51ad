// The code-page record: the player's sessions of the string library and the
// conversions between internal 16-bit text and the code pages.
//
// The library is loaded on the first conversion, from the installation root
// (component "CLS"), and its entries are bound by name. Every conversion
// takes the size of its target (bytes for byte text, units for 16-bit text)
// and never writes past it; a result that does not fit is cut at a whole
// character, terminated, and reported as the library's "too small" code.
// While the library or one of the entries the player calls is missing,
// message 9437 is posted on each conversion and every call returns its
// failure value.
#pragma once

#include "libs/strlib/include/strlib/strlib.h"
#include "platform/win32.h"

inline constexpr WORD INTL_ERR_NO_LIBRARY = 9437;
inline constexpr int INTL_CP_SLOTS = 24;
// Shorthand ids of the library below 1000.
inline constexpr WORD INTL_CP_NATIVE = 100;
inline constexpr WORD INTL_CP_INTERNAL = 121;
inline constexpr WORD INTL_CP_VMBCS = 31;

struct IntlSession {
    qxSTRSession* internal;
    qxSTRSession* native;
    qxSTRSession* country;
    qxSTRSession* cp[INTL_CP_SLOTS];
    WORD options;
    HMODULE library;
    DWORD processCp;
    DWORD countryCp;
    DWORD languageGroup;
};

// Start-up: the record for the process code page; nothing is loaded yet.
// IntlCreateFor takes the code page explicitly (the platform's process code
// page is always a Windows one). 1 when the record exists; a record that
// exists already is kept as it is.
int IntlCreate();
int IntlCreateFor(UINT processCodePage);
IntlSession* IntlRecord();

int QXStrInitCheck();
int IntlBindStringLibrary();
qxSTRSession* IntlOpenCsid(WORD csid);
qxSTRSession* IntlGetCpSession(WORD id);

// Internal text <-> the native code page; 0 on success, else the library's
// code (1 when the library is missing or memory runs out). Output may be
// the input.
int IntlTextToNative(char* out, size_t outSize, const WCHAR* in);
int IntlTextToNativeN(char* out, size_t outSize, const WCHAR* in, WORD count);
int IntlNativeToText(WCHAR* out, size_t outUnits, const char* in);
int IntlNativeToTextN(WCHAR* out, size_t outUnits, const char* in, WORD count);
int IntlCountryCpToTextN(WCHAR* out, size_t outUnits, const char* in, WORD count);
// A code page <-> internal text; -1 when the id has no session or names the
// internal set.
int IntlCpToText(WORD id, WCHAR* out, size_t outUnits, const char* in);
int IntlCpToTextN(WORD id, WCHAR* out, size_t outUnits, const char* in, WORD count);
int IntlTextToCp(WORD id, char* out, size_t outSize, const WCHAR* in);

// In place between the process code page and its Windows code page
// (direction 1 to Windows, 2 back); 1 when converted, else 0 and the
// string unchanged.
int IntlConvertWinCp(char* text, int direction);
int IntlIsDoubleByte(WCHAR c);
// Characters and bytes of text in a code page (the internal id takes
// 16-bit text); the byte count omits the terminator unless `withTerminator`.
DWORD IntlStrLen(WORD id, const void* text);
DWORD IntlStrBytes(WORD id, const void* text, int withTerminator);
// Byte text from one code page into another, bounded by `size`; 1 when it
// was converted or copied whole, 0 when cut or not convertible. Neither id
// may be the internal one.
int IntlConvertCpPair(WORD source, WORD target, const char* in, char* out, WORD size,
                      WORD* outLength);
int StrCopyBounded(const char* in, WORD length, char* out, WORD size, WORD* outLength);

UINT IntlGetProcessCp();
// Windows code page of an OS/2 one, 0 for none; language group of a code
// page; 1-based position in the language-group list, 0 when absent.
UINT IntlWinCpOf(UINT codePage);
DWORD IntlLanguageGroup(UINT codePage);
int IntlWinCpIndex(UINT codePage);

void IntlCloseSessions();
void IntlFreeLibrary();
