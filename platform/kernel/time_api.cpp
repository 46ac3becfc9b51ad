// Clocks and calendar conversions (see time_api.h).
//
// Conversions between FILETIME and SYSTEMTIME go through days since
// 1601-01-01 with the proleptic Gregorian calendar, which is what FILETIME
// counts in; no C library time zone call is involved except for the local
// offset.
#include "platform/kernel/time_api.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr int64_t kUnixEpochSeconds = 11'644'473'600; // 1601-01-01 to 1970-01-01
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's method).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

const int64_t kDays1601 = daysFromCivil(1601, 1, 1);

uint64_t toTicks(const FILETIME& ft) {
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fromTicks(uint64_t t) {
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}

uint64_t nowTicks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec + kUnixEpochSeconds) * kTicksPerSecond + uint64_t(ts.tv_nsec) / 100;
}

void ticksToSystemTime(uint64_t t, SYSTEMTIME& st) {
    int64_t days = int64_t(t / kTicksPerDay);
    uint64_t rest = t % kTicksPerDay;
    int y;
    unsigned m, d;
    civilFromDays(days + kDays1601, y, m, d);
    st.wYear = WORD(y);
    st.wMonth = WORD(m);
    st.wDay = WORD(d);
    st.wDayOfWeek = WORD((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = WORD(rest / (kTicksPerSecond * 3600));
    st.wMinute = WORD(rest / (kTicksPerSecond * 60) % 60);
    st.wSecond = WORD(rest / kTicksPerSecond % 60);
    st.wMilliseconds = WORD(rest / 10000 % 1000);
}

// Seconds east of UTC in force now.
int64_t localOffsetSeconds() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

} // namespace

DWORD GetTickCount() {
    return DWORD(GetTickCount64());
}

ULONGLONG GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ULONGLONG(ts.tv_sec) * 1000 + ULONGLONG(ts.tv_nsec) / 1'000'000;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    if (time)
        *time = fromTicks(nowTicks());
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time)
        ticksToSystemTime(nowTicks(), *time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (time)
        ticksToSystemTime(nowTicks() + uint64_t(localOffsetSeconds() * int64_t(kTicksPerSecond)),
                          *time);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime || toTicks(*fileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ticksToSystemTime(toTicks(*fileTime), *systemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) - kDays1601;
    uint64_t t = uint64_t(days) * kTicksPerDay +
                 (uint64_t(st->wHour) * 3600 + st->wMinute * 60 + st->wSecond) * kTicksPerSecond +
                 uint64_t(st->wMilliseconds) * 10000;
    *fileTime = fromTicks(t);
    return TRUE;
}

namespace {
BOOL shiftFileTime(const FILETIME* in, LPFILETIME out, int64_t seconds) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t delta = seconds * int64_t(kTicksPerSecond);
    uint64_t t = toTicks(*in);
    if ((delta < 0 && t < uint64_t(-delta)) || (delta > 0 && t > kMaxFileTime - uint64_t(delta))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = fromTicks(t + uint64_t(delta));
    return TRUE;
}
} // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    return shiftFileTime(fileTime, localFileTime, localOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    return shiftFileTime(localFileTime, fileTime, -localOffsetSeconds());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1'000'000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

ULONG DosGetDateTime(DATETIME* dateTime) {
    if (!dateTime)
        return ERROR_INVALID_PARAMETER;
    int64_t offset = localOffsetSeconds();
    uint64_t t = nowTicks() + uint64_t(offset * int64_t(kTicksPerSecond));
    SYSTEMTIME st{};
    ticksToSystemTime(t, st);
    dateTime->hours = UCHAR(st.wHour);
    dateTime->minutes = UCHAR(st.wMinute);
    dateTime->seconds = UCHAR(st.wSecond);
    dateTime->hundredths = UCHAR(st.wMilliseconds / 10);
    dateTime->day = UCHAR(st.wDay);
    dateTime->month = UCHAR(st.wMonth);
    dateTime->year = st.wYear;
    dateTime->timezone = SHORT(-offset / 60);
    dateTime->weekday = UCHAR(st.wDayOfWeek);
    return NO_ERROR;
}
