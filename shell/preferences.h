// The player's preferences record: about 90 named values of the player's
// registry key, read once at start-up and read by numeric id afterwards.
#pragma once

#include "platform/win32.h"

using PrefId = UINT;

// The ids other modules read. The locale's values (country to currency
// digits) answer from the "intl" profile section and cannot be set.
enum : PrefId {
    PREF_MEDIA_DIR = 20,           // string "Media Directory"
    PREF_BACKUP_FLAGS = 30,        // short: low two bits, the backup mode
    PREF_WORKING_DIR = 40,         // string "Working Directory"
    PREF_TEMPLATE_DIR = 41,        // string "Template Directory"
    PREF_BACKUP_DIR = 42,          // string "Backup Directory"
    PREF_COUNTRY = 44,             // string
    PREF_PERSONAL_DIR = 49,        // string "Personal Directory"
    PREF_DATE_ORDER = 60,          // short: 0 month-day-year, 1 day-month-year, 2 year-month-day
    PREF_DATE_SEPARATOR = 61,      // char
    PREF_CLOCK_24 = 62,            // short: 1 for a 24-hour clock
    PREF_AM_TEXT = 63,             // string
    PREF_PM_TEXT = 64,             // string
    PREF_HOUR_LEADING_ZERO = 65,   // short
    PREF_TIME_SEPARATOR = 66,      // char
    PREF_CURRENCY_PLACEMENT = 67,  // short
    PREF_THOUSANDS_SEPARATOR = 68, // char
    PREF_DECIMAL_SEPARATOR = 69,   // char
    PREF_CURRENCY = 72,            // string
    PREF_LEADING_ZERO = 73,        // short
    PREF_METRIC = 74,              // short
    PREF_COUNTRY_CODE = 76,        // long
    PREF_MOVIE_TYPE = 77,          // long "My Movie Type"
    PREF_SOUND_TYPE = 78,          // long "My Sound Type"
    PREF_CURRENCY_DIGITS = 123,    // long
    PREF_ALLOW_TOUR_EDITING = 146, // flag: the owner keeps a tutor show
    PREF_LANGUAGE_GROUP = 147,     // long "Pre VMBCS Opt Group"
    PREF_CONSTANT_UNDERLINE = 150, // long: nonzero, the port draws underlines this far down
};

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
