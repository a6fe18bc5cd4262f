// The adapter's millisecond stamps on the host clock: steps across the wrap
// at 60000, whole minutes of silence, and an adapter clock that runs fast,
// runs slow or was reset. Each row is one frame: its stamp, when it was read
// (host µs), and the time it gets.
#include <gtest/gtest.h>

#include <vector>

#include "j2534/serial/stamp_clock.h"

namespace {

struct Step {
    uint32_t stampMs;
    uint64_t readUs;
    uint64_t wantUs;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

constexpr uint64_t kStart = 5000000;  // the host clock when the first frame is read

const Scenario kScenarios[] = {
    {"steps within the minute",
     {{1000, kStart, kStart}, {1010, kStart + 10500, kStart + 10000}, {1500, kStart + 501000, kStart + 500000}}},
    {"across the wrap",
     {{59990, kStart, kStart}, {10, kStart + 20300, kStart + 20000}, {59999, kStart + 60009300, kStart + 60009000}}},
    {"two minutes and five seconds of silence",
     {{30000, kStart, kStart}, {35000, kStart + 125000200, kStart + 125000000}}},
    // Stamped later than it was read: the adapter's clock runs fast, the tie moves.
    {"a fast adapter clock",
     {{1000, kStart, kStart}, {1100, kStart + 50000, kStart + 50000}, {1110, kStart + 70000, kStart + 60000}}},
    // Far earlier than it was read: the adapter's clock stood or was reset.
    {"a reset adapter clock",
     {{40000, kStart, kStart}, {5, kStart + 3000000, kStart + 3000000}, {15, kStart + 3010100, kStart + 3010000}}},
    {"the same stamp twice", {{7, kStart, kStart}, {7, kStart + 100, kStart}}},
};

TEST(StampClock, StampsBecomeHostTimesThatKeepCountingAndInOrder) {
    for (const Scenario& s : kScenarios) {
        qsim::StampClock clock;
        uint64_t previous = 0;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            uint64_t got = clock.HostTimeOf(step.stampMs, step.readUs);
            EXPECT_EQ(step.wantUs, got) << s.name << ", frame " << i;
            EXPECT_LE(got, step.readUs) << s.name << ", frame " << i;
            EXPECT_GE(got, previous) << s.name << ", frame " << i;
            previous = got;
        }
    }
}

}  // namespace
