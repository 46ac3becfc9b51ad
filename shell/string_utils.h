// The player's own string routines: bounded copies, integer and number
// text, DBCS counting, comma lists and the 16-bit strings of the rich-text
// engine. Byte strings end at a zero byte, 16-bit strings at a zero unit.
#pragma once

#include "platform/win32/types.h"

// Copies until the terminator or n characters; dest needs n + 1 bytes.
char* StrCopyN(char* dest, const char* src, WORD n);
// When buf holds an empty string, StrCopyN(buf, def, size); returns null.
char* StrDefaultIfEmpty(LONG_PTR ignored1, LONG_PTR ignored2, const char* def, char* buf,
                        WORD size);
// Both return the position of the terminator written.
char* StrFromInt(LONG value, char* out);
char* StrFromUlong(ULONG value, char* out);
int StrToInt(const char* text);
LONG StrToLong(const char* text);
ULONG StrHexToUl(const char* text, const char** end);
const char* StrSkipNumber(const char* text);
const char* StrFindOtherByte(const void* data, WORD length, BYTE byte);
WORD StrCharsToBytes(const char* text, WORD count);
WORD StrCharCount(const char* text);
int StrIsLeadByteAt(const char* text, WORD index);
char* StrTrimRight(char* text);
int StrReplaceSuffix(char* text, const char* suffix, const char* newSuffix);
int StrInCommaList(const char* text, const char* list);

// Numbers with the user's decimal separator.
int StrToDoubleLocale(char* text, double* out);
int StrIsNumberLocale(const char* text, char separator);
// -1e308 stands for "no value" and gives an empty text.
inline constexpr double STR_NO_VALUE = -1e308;
char* StrFormatFixed(double value, int decimals, char* out);
char* StrFormatExp(double value, int decimals, char* out);
char* StrFormatAuto(double value, int width, char* out);

// 16-bit strings.
const WCHAR* StrWChr(const WCHAR* s, WCHAR unit);
int StrWCmp(const WCHAR* a, const WCHAR* b);
SHORT StrWnCmp(const WCHAR* a, const WCHAR* b, WORD n);
WCHAR* StrWCpy(WCHAR* dest, const WCHAR* src);
WCHAR* StrWnCpy(WCHAR* dest, const WCHAR* src, WORD n);
WCHAR* StrWCat(WCHAR* dest, const WCHAR* src);
int StrWLen(const WCHAR* s);
LONG StrWAtol(const WCHAR* s);
