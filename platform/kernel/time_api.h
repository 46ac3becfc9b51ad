// Clocks and calendar conversions.
//
// A FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC.
// GetTickCount is monotonic (it wraps after 49.7 days like Win32's).
#pragma once

#include "platform/win32/types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);
// FALSE and ERROR_INVALID_PARAMETER for times beyond 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// FALSE and ERROR_INVALID_PARAMETER for a field out of range (years
// 1601..30827, a day that the month has); the day of the week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Applies the local time zone's current offset, as Win32 does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);

// OS/2 local date and time; timezone is minutes west of UTC.
struct DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;
    UCHAR weekday; // 0 = Sunday
};
ULONG DosGetDateTime(DATETIME* dateTime);
