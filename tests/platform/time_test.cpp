// The tick count (including its wrap at 2^32), sleeping and local time.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

#ifndef _WIN32
#include "platform/posix/testing.h"
#endif

namespace {

TEST(TickCount, AdvancesAcrossASleep) {
    uint32_t before = plat::TickCount();
    plat::SleepMs(30);
    uint32_t elapsed = plat::TickCount() - before;
    EXPECT_GT(elapsed, 0u);
    EXPECT_LT(elapsed, 600000u);
}

#ifndef _WIN32
// Differences of tick counts stay right when the count wraps past 2^32 - 1.
TEST(TickCount, DifferencesAreRightAcrossTheWrap) {
    struct Restore {
        ~Restore() { plat::posix::ResetTickCountForTesting(); }
    } restore;
    plat::posix::SetTickCountForTesting(0xFFFFFFFFu - 200u);
    uint32_t before = plat::TickCount();
    ASSERT_GE(before, 0xFFFFFFFFu - 200u);
    plat::SleepMs(400);
    uint32_t after = plat::TickCount();
    EXPECT_LT(after, before);  // wrapped
    uint32_t elapsed = after - before;
    EXPECT_GT(elapsed, 0u);  // not the four thousand million a signed or 64-bit slip would give
    EXPECT_LT(elapsed, 600000u);
}
#endif

TEST(LocalTime, FormatsWithStrftimeRulesAndFailsWhenTooLong) {
    char text[32];
    ASSERT_EQ(plat::FormatLocalTime("%Y-%m-%d", text, sizeof text), 10u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[7], '-');
    EXPECT_EQ(std::strlen(text), 10u);
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(plat::FormatLocalTime("%Y-%m-%d", small, sizeof small), 0u);
    EXPECT_EQ(small[0], '\0');
}

}  // namespace
