// The call latency: every PassThru call takes at least the time asked for,
// set by QSim_SetCallLatency or the environment, and QSim_Reset forgets it;
// latencies below a millisecond and between whole milliseconds take what
// they say, on average, over many calls.
#include <chrono>
#include <functional>

#include "j2534/tests/sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLatencyUs = 25000;
// Far above what any call takes without a latency, even under a sanitizer
// on a loaded machine; a latency of a second would reach it.
constexpr auto kWithoutLatency = std::chrono::milliseconds(900);

std::chrono::microseconds Took(const std::function<void()>& call) {
    Clock::time_point start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

class CallLatencyTest : public SimTest {
  protected:
    // A few PassThru calls of different kinds, each timed.
    void ExpectEveryCallTakesAtLeast(std::chrono::microseconds least) {
        uint32_t ch = 0;
        EXPECT_GE(Took([&] { ASSERT_EQ(STATUS_NOERROR, api.Connect(device, CAN, 0, 500000, &ch)); }), least)
            << "PassThruConnect";
        PASSTHRU_MSG msg{};
        uint32_t count = 1;
        EXPECT_GE(Took([&] { EXPECT_EQ(ERR_BUFFER_EMPTY, api.ReadMsgs(ch, &msg, &count, 0)); }), least)
            << "PassThruReadMsgs";
        char fw[80], dll[80], version[80];
        EXPECT_GE(Took([&] { EXPECT_EQ(STATUS_NOERROR, api.ReadVersion(device, fw, dll, version)); }), least)
            << "PassThruReadVersion";
        char text[80];
        EXPECT_GE(Took([&] { EXPECT_EQ(STATUS_NOERROR, api.GetLastError(text)); }), least) << "PassThruGetLastError";
    }
};

TEST_F(CallLatencyTest, EveryPassThruCallTakesTheLatencySet) {
    ASSERT_NE(api.SetCallLatency, nullptr);
    ASSERT_EQ(STATUS_NOERROR, api.SetCallLatency(kLatencyUs));
    ExpectEveryCallTakesAtLeast(std::chrono::microseconds(kLatencyUs));
    // Above a second is refused and leaves the latency as it was.
    EXPECT_EQ(ERR_INVALID_MSG, api.SetCallLatency(QSIM_CALL_LATENCY_MAX_US + 1));
    std::chrono::microseconds close = Took([&] { api.Close(device); });
    EXPECT_GE(close, std::chrono::microseconds(kLatencyUs));
    EXPECT_LT(close, kWithoutLatency);
}

// The mean of many calls, so that one late wake-up on a loaded machine does
// not decide; the bounds are wide: a wait that rounds a latency down to whole
// milliseconds (none at all below one) falls under the lower, one that rounds
// it up to a scheduler tick passes the upper.
constexpr int kTimedCalls = 200;
constexpr double kLeastShareOfLatency = 0.8;
constexpr auto kMostAboveLatency = std::chrono::microseconds(4000);

TEST_F(CallLatencyTest, ShortLatenciesTakeWhatTheySayOnAverage) {
    for (uint32_t latencyUs : {100u, 500u, 1500u}) {
        SCOPED_TRACE(std::to_string(latencyUs) + " us per call");
        ASSERT_EQ(STATUS_NOERROR, api.SetCallLatency(latencyUs));
        char text[80];
        std::chrono::microseconds total = Took([&] {
            for (int i = 0; i < kTimedCalls; ++i) api.GetLastError(text);
        });
        std::chrono::microseconds mean = total / kTimedCalls, latency(latencyUs);
        EXPECT_GE(mean.count(), kLeastShareOfLatency * double(latencyUs));
        EXPECT_LT(mean, latency + kMostAboveLatency);
    }
}

TEST_F(CallLatencyTest, TheEnvironmentSetsItAndResetForgetsWhatACallSet) {
    SetEnvironment("QUARLEX_SIM_CALL_LATENCY_US", std::to_string(kLatencyUs).c_str());
    ASSERT_EQ(STATUS_NOERROR, api.Reset());
    SetEnvironment("QUARLEX_SIM_CALL_LATENCY_US", "");
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
    ExpectEveryCallTakesAtLeast(std::chrono::microseconds(kLatencyUs));

    ASSERT_EQ(STATUS_NOERROR, api.SetCallLatency(QSIM_CALL_LATENCY_MAX_US));
    ASSERT_EQ(STATUS_NOERROR, api.Reset());
    EXPECT_LT(Took([&] { ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device)); }), kWithoutLatency);
}

}  // namespace
