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

// The fine clock runs on with a sleep, at the same pace as the tick count
// (bounds generous against a loaded machine), and never backwards.
TEST(MonotonicMicroseconds, KeepsPaceWithTheTickCountAndNeverGoesBack) {
    uint64_t before = plat::MonotonicMicroseconds();
    uint32_t ticksBefore = plat::TickCount();
    plat::SleepMs(100);
    uint64_t elapsedUs = plat::MonotonicMicroseconds() - before;
    uint32_t elapsedMs = plat::TickCount() - ticksBefore;
    EXPECT_GE(elapsedUs, 90000u) << "a sleep of 100 ms";
    EXPECT_NEAR(static_cast<double>(elapsedUs) / 1000.0, static_cast<double>(elapsedMs), 40.0);
    uint64_t last = plat::MonotonicMicroseconds();
    for (int i = 0; i < 100000; ++i) {
        uint64_t now = plat::MonotonicMicroseconds();
        ASSERT_GE(now, last);
        last = now;
    }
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
