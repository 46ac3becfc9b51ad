#include "platform/kernel/time_api.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

FILETIME ft(uint64_t t) {
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}
uint64_t ticks(const FILETIME& f) {
    return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

TEST(TimeConversions, FileTimeAndSystemTimeRoundTrip) {
    struct Case {
        uint64_t ticks;
        SYSTEMTIME st; // year, month, weekday, day, hour, minute, second, ms
    };
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {125911584000000000ULL, {2000, 1, 6, 1, 0, 0, 0, 0}},
        {125962560000000000ULL, {2000, 2, 2, 29, 0, 0, 0, 0}},       // leap day
        {126227807999990000ULL, {2000, 12, 0, 31, 23, 59, 59, 999}}, // last ms of a year
        {0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st{};
        FILETIME f = ft(c.ticks);
        ASSERT_TRUE(FileTimeToSystemTime(&f, &st)) << c.ticks;
        EXPECT_EQ(st.wYear, c.st.wYear) << c.ticks;
        EXPECT_EQ(st.wMonth, c.st.wMonth) << c.ticks;
        EXPECT_EQ(st.wDay, c.st.wDay) << c.ticks;
        EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek) << c.ticks;
        EXPECT_EQ(st.wHour, c.st.wHour) << c.ticks;
        EXPECT_EQ(st.wMinute, c.st.wMinute) << c.ticks;
        EXPECT_EQ(st.wSecond, c.st.wSecond) << c.ticks;
        EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds) << c.ticks;
        if (st.wYear <= 30827) {
            FILETIME back{};
            ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
            EXPECT_EQ(ticks(back), c.ticks - c.ticks % 10000); // to the millisecond
        }
    }
    FILETIME beyond = ft(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(TimeConversions, SystemTimeFieldsOutOfRangeAreRefused) {
    const SYSTEMTIME bad[] = {{1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
                              {2001, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0},
                              {2000, 13, 0, 1, 0, 0, 0, 0},  {2000, 0, 0, 1, 0, 0, 0, 0},
                              {2000, 4, 0, 31, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0, 0},
                              {2000, 1, 0, 1, 24, 0, 0, 0},  {2000, 1, 0, 1, 0, 60, 0, 0},
                              {2000, 1, 0, 1, 0, 0, 60, 0},  {2000, 1, 0, 1, 0, 0, 0, 1000}};
    for (const SYSTEMTIME& st : bad) {
        FILETIME f{1, 2};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &f))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The day of the week is not checked.
    SYSTEMTIME st{2000, 2, 6, 29, 0, 0, 0, 0};
    FILETIME f{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &f));
}

TEST(TimeConversions, LocalTimeFollowsTheZone) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC-3", 1); // three hours east, no daylight saving
    tzset();
    FILETIME utc = ft(125911584000000000ULL), local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(ticks(local) - ticks(utc), 3ULL * 3600 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(ticks(back), ticks(utc));
    DATETIME dt{};
    EXPECT_EQ(DosGetDateTime(&dt), 0u);
    EXPECT_EQ(dt.timezone, -180);
    SYSTEMTIME a{}, b{};
    GetSystemTime(&a);
    GetLocalTime(&b);
    FILETIME fa{}, fb{};
    ASSERT_TRUE(SystemTimeToFileTime(&a, &fa));
    ASSERT_TRUE(SystemTimeToFileTime(&b, &fb));
    EXPECT_NEAR(double(ticks(fb)) - double(ticks(fa)), 3.0 * 3600 * 1e7, 60 * 1e7);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Clocks, TickCountNeverGoesBack) {
    ULONGLONG last = GetTickCount64();
    for (int i = 0; i < 50; ++i) {
        Sleep(i % 2);
        ULONGLONG now = GetTickCount64();
        EXPECT_GE(now, last);
        last = now;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    EXPECT_GT(ticks(now), 132000000000000000ULL); // after 2019
}

} // namespace
