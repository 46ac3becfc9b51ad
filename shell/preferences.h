// The player's preferences record: about 90 named values of the player's
// registry key, read once at start-up and read by numeric id afterwards.
#pragma once

#include "platform/win32.h"

using PrefId = UINT;

int PrefGetFlag(PrefId id);
WORD PrefGetShort(PrefId id);
DWORD PrefGetLong(PrefId id);
char PrefGetChar(PrefId id);
const char* PrefGetString(PrefId id);

int PrefSetFlag(PrefId id, int value);
int PrefSetShort(PrefId id, WORD value);
int PrefSetLong(PrefId id, DWORD value);
int PrefSetString(PrefId id, const char* text);

// 1 when the record exists after reading the player's key.
int PrefLoad();
// Writes the changed values that are written back; 1 on success.
int PrefWrite();
// The record, zero-filled from the global heap; 1 when it exists.
int PrefCreateRecord();
void PrefFreeRecord();
// Frees the record (the getters then answer the defaults).
void PrefFree();

int PrefReadRecentFile(int list, int n, int last, char* buffer, DWORD size, HKEY* key);
int PrefWriteRecentFile(int list, int n, int last, const char* text, HKEY* key);
void PrefMapFaceName(const char* face, char* out, DWORD size);
int PrefGetFontMapping(const char* face, char* out, DWORD size);
void PrefGetKinsoku(char* begin, char* end);
int PrefGetDictFile(const char* name, char* out, DWORD size);
int PrefGetIconBarInfo(const char* name, char* out, DWORD size);
int PrefSetIconBarInfo(const char* name, const char* text);
const char* PrefGetImportName(int n);
const char* PrefGetExportName(int n);
const char* PrefGetImportFile(int n);
const char* PrefGetExportFile(int n);
int PrefLinkErrorsDisabled();
const char* PrefGetHelpPath(const char* name);
const char* PrefGetDefaultMaster();
// Reads the locale's international values again (they are read once).
void PrefReloadIntl();
const char* PrefPlayerKeyName();
const char* PrefProductName();
