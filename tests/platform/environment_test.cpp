// Environment variables, the Windows directory and the path separator.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "test_support.h"

#ifdef _WIN32
#undef GetSystemWindowsDirectory  // a <windows.h> macro that would rename ours
#endif

namespace {

// Checks what the environment and directory lookups leave in a caller's buffer: a variable too
// long for it is cut and still counts as found, while a directory path that does not fit gives 0.
TEST(Environment, ValuesAreCutToTheBufferAndMissingOnesReported) {
    platform_test::SetEnvironment("QUARLEX_PLATFORM_TEST_VAR", "abcdef");
    char text[16];
    ASSERT_TRUE(plat::GetEnvironmentText("QUARLEX_PLATFORM_TEST_VAR", text, sizeof text));
    EXPECT_STREQ(text, "abcdef");
    char small[4];
    ASSERT_TRUE(plat::GetEnvironmentText("QUARLEX_PLATFORM_TEST_VAR", small, sizeof small));
    // Four bytes hold three characters and the terminator, so abcdef becomes abc.
    EXPECT_STREQ(small, "abc");
    platform_test::SetEnvironment("QUARLEX_PLATFORM_TEST_VAR", nullptr);
    EXPECT_FALSE(plat::GetEnvironmentText("QUARLEX_PLATFORM_TEST_VAR", text, sizeof text));
}

TEST(WindowsDirectory, IsAnAbsolutePathAndTooSmallABufferFails) {
    char dir[260];
    size_t length = plat::GetSystemWindowsDirectory(dir, sizeof dir);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(dir), length);
#ifdef _WIN32
    EXPECT_EQ(dir[1], ':');
    EXPECT_EQ(plat::PathSeparator(), '\\');
#else
    EXPECT_STREQ(dir, "/etc/quarlex");
    EXPECT_EQ(plat::PathSeparator(), '/');
#endif
    char small[4];
    // Outside Windows the path has 12 characters and needs 13 bytes with its terminator, so 4
    // bytes must give 0, not a cut path.
    EXPECT_EQ(plat::GetSystemWindowsDirectory(small, sizeof small), 0u);
}

}  // namespace
