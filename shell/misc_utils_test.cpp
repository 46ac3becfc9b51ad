// Abbreviated paths, date and duration texts, memory helpers and arcs as
// Bezier curves.
#include "platform/testkit/temp_registry.h"
#include "shell/misc_utils.h"
#include "shell/registry_paths.h"
#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

TEST(PathAbbreviate, KeepsTheDriveAndTheFileName) {
    const struct {
        const char* path;
        int maximum;
        const char* result;
    } cases[] = {
        {"C:\\ABC\\DEF\\GHI\\FILE56.PRS", 20, "C:\\...\\FILE56.PRS"},
        {"C:\\SHORT.PRS", 20, "C:\\SHORT.PRS"},
        {"C:\\ABC\\AVERYLONGFILENAMEINDEED.PRS", 20, "C:\\...\\AVERYLONGF..."},
    };
    for (const auto& c : cases) {
        char out[256];
        PathAbbreviate(c.path, out, c.maximum);
        EXPECT_STREQ(out, c.result) << c.path;
    }
}

TEST(IntlFormat, DatesAndDurations) {
    char sep = PrefGetChar(61), timeSep = PrefGetChar(66);
    char out[64];
    IntlFormatDate(2001, 3, 5, out);
    std::string fields[3] = {"03", "05", "01"};
    int order = PrefGetShort(60);
    std::string expected = order == 0   ? fields[0] + sep + fields[1] + sep + fields[2]
                           : order == 1 ? fields[1] + sep + fields[0] + sep + fields[2]
                                        : fields[2] + sep + fields[0] + sep + fields[1];
    EXPECT_EQ(out, expected);
    IntlFormatDuration(59, out);
    EXPECT_EQ(std::string(out), std::string("0") + timeSep + "59");
    IntlFormatDuration(3600, out);
    EXPECT_EQ(std::string(out), std::string("1") + timeSep + "00" + timeSep + "00");
}

TEST(IntlFormat, TwelveAndTwentyFourHourClocks) {
    testkit::TempRegistry registry;
    const struct {
        const char* clock;
        int hour, minute;
        const char* text;
    } cases[] = {
        {"0", 12, 30, "12:30 PM"}, {"0", 0, 15, "0:15 AM"}, {"0", 13, 5, "1:05 PM"},
        {"1", 0, 15, "0:15"},      {"1", 23, 59, "23:59"},
    };
    WriteProfileStringA("intl", "s1159", "AM");
    WriteProfileStringA("intl", "s2359", "PM");
    WriteProfileStringA("intl", "sTime", ":");
    WriteProfileStringA("intl", "iTLZero", "0");
    for (const auto& c : cases) {
        WriteProfileStringA("intl", "iTime", c.clock);
        PrefReloadIntl();
        char out[64];
        IntlFormatTime(c.hour, c.minute, out);
        EXPECT_STREQ(out, c.text);
    }
    PrefReloadIntl();
}

TEST(AppExtendPath, AppendsTheInstallationRoot) {
    testkit::TempRegistry registry;
    PrefResetRegistryCaches();
    HKEY k = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, &k));
    RegCloseKey(k);
    ASSERT_TRUE(PrefRegSetString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, "LocalPath", "/opt/pgt"));
    char old[4096] = "";
    GetEnvironmentVariableA("PATH", old, sizeof old);
    EXPECT_EQ(AppExtendPath(), 1);
    char now[4096];
    GetEnvironmentVariableA("PATH", now, sizeof now);
    EXPECT_EQ(std::string(now), std::string(old) + ":/opt/pgt") << "PATH entries are separated by colons";
    SetEnvironmentVariableA("PATH", old);
    PrefResetRegistryCaches();
}

TEST(MemoryHelpers, FillSumAndCopyInPieces) {
    std::vector<BYTE> a(200000), b(200000, 0);
    UtilMemFill(a.data(), 0xFF, DWORD(a.size()));
    EXPECT_EQ(UtilChecksum(a.data(), DWORD(a.size())), -200000) << "bytes count as signed";
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = BYTE(i);
    EXPECT_EQ(UtilMemCopy(a.data(), b.data(), 5000), 5000u - 2 * 2048);
    EXPECT_EQ(memcmp(a.data(), b.data(), 5000), 0);
    EXPECT_EQ(b[5000], 0);
    EXPECT_EQ(UtilMemCopy(a.data(), b.data(), 0), 0u);
    EXPECT_EQ(UtilMemCopy(a.data(), b.data(), -5), 0u);
}

TEST(GeoAngles, NormaliseVectorsAndMidpoints) {
    double angle = 0;
    EXPECT_EQ(GeoVectorAngle({0, 0}, &angle), 0);
    EXPECT_EQ(GeoVectorAngle({0, -1}, &angle), 1);
    EXPECT_NEAR(angle, 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(GeoNormalizeAngle(-kPi / 2), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(GeoNormalizeAngle(5 * kPi), kPi, 1e-12);
    EXPECT_NEAR(GeoMidAngle(3 * kPi / 2, kPi / 2), 0, 1e-12) << "counter-clockwise through 0";
    POINT p;
    GeoPolarPoint({10, 10}, kPi, 5, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 10);
}

// Samples a cubic Bezier. One cubic per half circle strays up to 1.8% from it.
POINT bezier(const POINT* p, double t) {
    double u = 1 - t;
    double x = u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x +
               t * t * t * p[3].x;
    double y = u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y +
               t * t * t * p[3].y;
    return {LONG(std::lround(x)), LONG(std::lround(y))};
}

TEST(GeoEllipseArcToBezier, FollowsTheTrueCircle) {
    const struct {
        double start, sweep;
        int points;
    } cases[] = {
        {0, 2 * kPi, 7}, {0, kPi / 2, 4}, {kPi / 4, 3 * kPi / 2, 7}, {-kPi / 2, kPi, 7},
        {3 * kPi / 2, kPi, 7}, {0.005, 0.005, 0},
    };
    const POINT c = {1000, 1000};
    const SHORT r = 800;
    for (const auto& k : cases) {
        POINT out[13];
        int n = GeoEllipseArcToBezier(c, r, r, k.start, k.sweep, out);
        EXPECT_EQ(n, k.points) << k.start << " " << k.sweep;
        for (int seg = 0; seg + 3 < n; seg += 3)
            for (double t = 0; t <= 1.0; t += 0.125) {
                POINT p = bezier(out + seg, t);
                double dist = std::hypot(p.x - c.x, p.y - c.y);
                EXPECT_NEAR(dist, r, r * 0.02) << "segment " << seg / 3 << " t " << t;
            }
        if (n > 0) {
            // The points run from the arc's end back to its start.
            POINT end, start;
            GeoPolarPoint(c, k.start + k.sweep, r, &end);
            GeoPolarPoint(c, k.start, r, &start);
            EXPECT_NEAR(out[0].x, end.x, 2);
            EXPECT_NEAR(out[0].y, end.y, 2);
            EXPECT_NEAR(out[n - 1].x, start.x, 2);
            EXPECT_NEAR(out[n - 1].y, start.y, 2);
        }
    }
    POINT out[13];
    EXPECT_EQ(GeoEllipseArcToBezier(c, 0, 10, 0, kPi, out), 0);
    ASSERT_EQ(GeoEllipseArcToBezier(c, 100, 50, 0, kPi / 2, out), 4);
    EXPECT_EQ(out[0].y, c.y + 50) << "y scaled by ry / rx";
}

} // namespace
