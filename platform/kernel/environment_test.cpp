#include "platform/kernel/environment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Environment, BufferRules) {
    ASSERT_TRUE(SetEnvironmentVariableA("PGT_ENV_TEST", "value"));
    struct Case {
        DWORD size;
        DWORD result;
        const char* buffer; // what the buffer holds afterwards
    };
    const Case cases[] = {
        {6, 5, "value"}, {100, 5, "value"}, {5, 6, "????"}, {1, 6, "????"}, {0, 6, "????"}};
    for (const Case& c : cases) {
        char buffer[100] = "????";
        EXPECT_EQ(GetEnvironmentVariableA("PGT_ENV_TEST", buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.buffer) << c.size;
    }
    EXPECT_EQ(GetEnvironmentVariableA("PGT_ENV_TEST", nullptr, 0), 6u);

    // Empty value: 0 with no error, unlike a missing one.
    ASSERT_TRUE(SetEnvironmentVariableA("PGT_ENV_TEST", ""));
    char buffer[8] = "x";
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(GetEnvironmentVariableA("PGT_ENV_TEST", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "");

    ASSERT_TRUE(SetEnvironmentVariableA("PGT_ENV_TEST", nullptr)); // removes it
    EXPECT_EQ(GetEnvironmentVariableA("PGT_ENV_TEST", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(Environment, BadNames) {
    for (const char* name : {"", "A=B", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(SetEnvironmentVariableA(name, "v"));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        char buffer[4];
        EXPECT_EQ(GetEnvironmentVariableA(name, buffer, 4), 0u);
    }
}

} // namespace
