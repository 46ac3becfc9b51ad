#include "platform/kernel/profile_store.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32/kernel.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using platform::ProfileStore;

namespace {

class Profiles : public ::testing::Test {
protected:
    std::string file(const char* name) const {
        std::ifstream in(m_registry.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const char* name, const std::string& text) const {
        std::ofstream(m_registry.path() / name, std::ios::binary) << text;
        testkit::TempRegistry::reload();
    }

    testkit::TempRegistry m_registry;
};

// Sets a locale variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old.empty())
            unsetenv(m_name);
        else
            setenv(m_name, m_old.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_old;
};

} // namespace

TEST_F(Profiles, WindowsProfileStringsDefaultsAndBuffers) {
    writeFile("win.ini", "[windows]\ndevice = PS,drv,LPT1\nempty=\n\n; comment\n[Other]\nk=v\n");
    char buffer[64];
    EXPECT_EQ(GetProfileStringA("Windows", "DEVICE", "x", buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, "PS,drv,LPT1");
    EXPECT_EQ(GetProfileStringA("windows", "empty", "dflt", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetProfileStringA("windows", "missing", "dflt  ", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "dflt") << "blanks after a default are cut";
    EXPECT_EQ(GetProfileStringA("nosection", "k", nullptr, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // Too long: cut to size - 1, terminated.
    EXPECT_EQ(GetProfileStringA("windows", "device", "", buffer, 5), 4u);
    EXPECT_STREQ(buffer, "PS,d");
    EXPECT_EQ(GetProfileStringA("windows", "device", "", nullptr, 5), 0u);

    // Lists of sections and keys, NUL-separated with a final extra NUL.
    DWORD n = GetProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n + 1), std::string("windows\0Other\0\0", 15));
    n = GetProfileStringA("WINDOWS", nullptr, "", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n + 1), std::string("device\0empty\0\0", 14));
    n = GetProfileStringA("windows", nullptr, "", buffer, 8);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buffer, 8), std::string("device\0\0", 8));
}

TEST_F(Profiles, WindowsProfileIntegers) {
    writeFile("win.ini", "[n]\na=42\nb= -7\nc=12abc\nd=abc\ne=99999999999\n");
    struct Case {
        const char* key;
        UINT value;
    };
    const Case cases[] = {{"a", 42}, {"b", UINT(-7)},  {"c", 12},
                          {"d", 0},  {"e", INT32_MAX}, {"missing", UINT(5)}};
    for (const Case& c : cases)
        EXPECT_EQ(GetProfileIntA("n", c.key, 5), c.value) << c.key;
}

TEST_F(Profiles, WritesAndDeletionsPersist) {
    EXPECT_TRUE(WriteProfileStringA("Player", "Last", "C:\\SHOWS\\A.PRS"));
    EXPECT_TRUE(WriteProfileStringA("player", "LAST", "/home/u/b.prs"));
    EXPECT_TRUE(WriteProfileStringA("Player", "Other", " padded "));
    EXPECT_TRUE(WriteProfileStringA("Gone", "k", "v"));
    EXPECT_TRUE(WriteProfileStringA("Gone", nullptr, nullptr));
    EXPECT_EQ(file("win.ini"), "[Player]\nLast=/home/u/b.prs\nOther=hex:2070616464656420"
                               "00\n");
    testkit::TempRegistry::reload();
    char buffer[32];
    GetProfileStringA("PLAYER", "other", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, " padded ") << "blanks survive";
    EXPECT_TRUE(WriteProfileStringA("Player", "Other", nullptr));
    EXPECT_EQ(GetProfileStringA("Player", "Other", "-", buffer, sizeof buffer), 1u);
    EXPECT_FALSE(WriteProfileStringA(nullptr, "k", "v"));
    EXPECT_FALSE(WriteProfileStringA("s", "a=b", "v")) << "a key the file cannot hold";
    EXPECT_FALSE(WriteProfileStringA("s]", "k", "v"));
}

TEST_F(Profiles, TheIntlSectionAnswersFromTheLocale) {
    ScopedEnv all("LC_ALL", "C");
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"sDecimal", "."},
        {"sThousand", ","},
        {"iCountry", "1"},
        {"sLanguage", "enu"},
        {"sShortDate", "MM/dd/yy"},
        {"iDate", "0"},
        {"sDate", "/"},
        {"sTime", ":"},
        {"iTime", "1"},
        {"s1159", "AM"},
        {"s2359", "PM"},
        {"sCurrency", "$"},
        {"iCurrDigits", "2"},
        {"sList", ","},
        {"iLZero", "1"},
    };
    char buffer[32];
    for (const Case& c : cases) {
        GetProfileStringA("intl", c.key, "?", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.value) << c.key;
    }
    EXPECT_EQ(GetProfileIntA("intl", "iCountry", 0), 1u);
    EXPECT_EQ(GetProfileIntA("intl", "iUnknown", 9), 9u);
    GetProfileStringA("intl", "sUnknown", "dflt", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "dflt");
    // A value written to the section wins over the locale.
    WriteProfileStringA("intl", "sDecimal", ",");
    GetProfileStringA("INTL", "sdecimal", "?", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, ",");
}

TEST_F(Profiles, Os2ProfilesQueryAndWriteStringsIntegersAndData) {
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Tessary", "PATH", "/opt/tessary"));
    char buffer[32];
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "tessary", "path", "", buffer, sizeof buffer),
              13u)
        << "the count includes the terminator";
    EXPECT_STREQ(buffer, "/opt/tessary");
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Tessary", "PATH", "", buffer, 5), 5u);
    EXPECT_STREQ(buffer, "/opt");
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Tessary", "none", "d", buffer, 32), 2u);
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Tessary", "none", nullptr, buffer, 32), 0u);
    ULONG size = 0;
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "Tessary", "PATH", &size));
    EXPECT_EQ(size, 13u);

    // Driver data: binary, with NULs and no terminator.
    const uint8_t data[] = {8, 0, 0, 0, 0xFF, 0, 'x', 1};
    EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "VarloPrint", "LPT1.PSCRIPT.Printer",
                                    const_cast<uint8_t*>(data), sizeof data));
    uint8_t back[16] = {};
    ULONG length = sizeof back;
    EXPECT_TRUE(
        PrfQueryProfileData(HINI_USERPROFILE, "VarloPrint", "LPT1.PSCRIPT.Printer", back, &length));
    EXPECT_EQ(length, sizeof data);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
    length = 4;
    EXPECT_FALSE(
        PrfQueryProfileData(HINI_USERPROFILE, "VarloPrint", "LPT1.PSCRIPT.Printer", back, &length))
        << "too small";
    EXPECT_EQ(length, 4u);
    length = sizeof back;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "VarloPrint", "none", back, &length));
    EXPECT_EQ(length, 0u);

    EXPECT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "PM_SPOOLER", "QUEUE", "LPT1Q;"));
    EXPECT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "Tessary", "PATH", "system"));
    EXPECT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "Numbers", "n", "-12"));
    // HINI_PROFILE reads the user profile, then the system one.
    PrfQueryProfileString(HINI_PROFILE, "PM_SPOOLER", "QUEUE", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "LPT1Q;");
    PrfQueryProfileString(HINI_PROFILE, "Tessary", "PATH", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/opt/tessary");
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "Numbers", "n", 3), -12);
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "Numbers", "none", 3), 3);

    // Null key: the key names; null application: the application names.
    char list[64];
    ULONG n = PrfQueryProfileString(HINI_PROFILE, nullptr, nullptr, "", list, sizeof list);
    EXPECT_EQ(std::string(list, n),
              std::string("Tessary\0VarloPrint\0PM_SPOOLER\0Numbers\0\0", 39));
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "VarloPrint", nullptr, &size));
    EXPECT_EQ(size, 22u);

    EXPECT_TRUE(
        PrfWriteProfileData(HINI_USERPROFILE, "VarloPrint", "LPT1.PSCRIPT.Printer", nullptr, 0));
    EXPECT_FALSE(
        PrfQueryProfileSize(HINI_USERPROFILE, "VarloPrint", "LPT1.PSCRIPT.Printer", &size));
    EXPECT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "Numbers", nullptr, nullptr));
    EXPECT_FALSE(PrfQueryProfileSize(HINI_SYSTEMPROFILE, "Numbers", nullptr, &size));

    EXPECT_FALSE(PrfWriteProfileString(HINI(1234), "a", "b", "c"));
    EXPECT_EQ(PrfQueryProfileString(HINI(1234), "a", "b", "d", buffer, sizeof buffer), 2u);
    EXPECT_EQ(file("user.ini"), "[Tessary]\nPATH=/opt/tessary\n\n[VarloPrint]\n");
}

TEST_F(Profiles, ADamagedProfileIsReadAsFarAsItIsSoundAndBackedUp) {
    const std::string damaged = "[ok]\na=1\nthis line is damage\nb=2\n";
    writeFile("user.ini", damaged);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "ok", "a", 0), 1);
    EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "ok", "b", 0), 0);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("user.ini"), std::string::npos) << message;
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "ok", "c", "3"));
    EXPECT_EQ(file("user.ini.bak"), damaged);
    EXPECT_EQ(file("user.ini"), "[ok]\na=1\nc=3\n");

    const char* damage[] = {"k=v\n",          "[s]\nno equals sign\n", "[s\n",
                            "[s]\nk=hex:0\n", "[s]\nk=hex:zz\n",       "[]\n",
                            "[s]\n=v\n"};
    for (const char* text : damage) {
        std::string why;
        ProfileStore::parse(text, why);
        EXPECT_NE(why, "") << text;
    }
}

TEST_F(Profiles, EveryValueSurvivesTheFileFormat) {
    std::vector<ProfileStore::Section> sections = {
        {"S",
         {{"text", {'a', 'b', 0}},
          {"empty", {0}},
          {"blanks", {' ', 'x', ' ', 0}},
          {"looksHex", {'h', 'e', 'x', ':', '0', '0', 0}},
          {"binary", {1, 0, 2}},
          {"none", {}},
          {"newline", {'a', '\n', 0}}}},
        {"Empty section", {}},
    };
    std::string text = ProfileStore::serialise(sections);
    std::string damage;
    auto back = ProfileStore::parse(text, damage);
    EXPECT_EQ(damage, "") << text;
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].entries.size(), sections[0].entries.size());
    for (size_t i = 0; i < back[0].entries.size(); ++i) {
        EXPECT_EQ(back[0].entries[i].key, sections[0].entries[i].key);
        EXPECT_EQ(back[0].entries[i].value, sections[0].entries[i].value)
            << sections[0].entries[i].key;
    }
    EXPECT_EQ(back[1].name, "Empty section");
}
