// Receiving through the exports: clients of one channel each through their
// own filters, a second device on the same simulated bus, blocking reads,
// window notifications and a long numbered stream read by two clients.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/test_window.h"
#include "traffic_fixture.h"

#include "support/bounded_wait.h"

namespace traffictest {
namespace {

constexpr uint32_t kIdA = 0x18FEF100;
constexpr uint32_t kIdB = 0x18FEF200;

TEST_F(TrafficTest, TwoClientsOfOneChannelReceiveThroughTheirOwnFilters) {
    int16_t a = Connect(1, "CAN");
    int16_t b = Connect(1, "CAN");
    ASSERT_EQ(a, 10) << ReadLastError().text;
    ASSERT_EQ(b, 11) << ReadLastError().text;
    FilterExtendedId(a, kIdA);
    FilterExtendedId(b, kIdB);
    ASSERT_EQ(sim.InjectExtended(kIdA, {0x0A}), STATUS_NOERROR);
    ASSERT_EQ(sim.InjectExtended(kIdB, {0x0B}), STATUS_NOERROR);
    ASSERT_EQ(sim.InjectExtended(0x18FEF300, {0x0C}), STATUS_NOERROR);

    Bytes read;
    ASSERT_EQ(Read(a, read, 1), 10);
    EXPECT_EQ(IdOf(read), kIdA);
    EXPECT_EQ(read[4], 1);  // extended
    EXPECT_EQ(read[9], 0x0A);
    ASSERT_EQ(Read(b, read, 1), 10);
    EXPECT_EQ(IdOf(read), kIdB);
    EXPECT_EQ(read[9], 0x0B);
    EXPECT_EQ(Read(a, read), 0);
    EXPECT_EQ(Read(b, read), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(a), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(b), 0);
}

TEST_F(TrafficTest, ANewClientReceivesNothingUntilItPassesAll) {
    int16_t id = Connect(1, "CAN");
    ASSERT_EQ(id, 10) << ReadLastError().text;
    ASSERT_EQ(sim.InjectExtended(kIdA, {0x01}), STATUS_NOERROR);
    Bytes read;
    SetReadTimeoutCapForTests(200);
    EXPECT_EQ(Read(id, read, 1), 0);
    SetPassAll(id);
    ASSERT_EQ(sim.InjectExtended(kIdA, {0x02}), STATUS_NOERROR);
    ASSERT_EQ(Read(id, read, 1), 10);
    EXPECT_EQ(read[9], 0x02);
}

TEST_F(TrafficTest, ASecondDeviceOnTheSameBusReceivesToo) {
    int16_t first = Connect(1, "CAN");
    int16_t second = Connect(9, "CAN");  // another KELT adapter
    ASSERT_EQ(first, 10) << ReadLastError().text;
    ASSERT_EQ(second, 11) << ReadLastError().text;
    SetPassAll(first);
    SetPassAll(second);
    ASSERT_EQ(sim.InjectExtended(kIdA, {0x55, 0x66}), STATUS_NOERROR);
    Bytes read;
    for (int16_t id : {first, second}) {
        ASSERT_EQ(Read(id, read, 1), 11) << id;
        EXPECT_EQ(IdOf(read), kIdA);
        EXPECT_EQ(read[10], 0x66);
    }
}

TEST_F(TrafficTest, ABlockingReadIsWokenByAFrameAndOtherwiseTimesOut) {
    int16_t id = Connect(1, "CAN");
    ASSERT_EQ(id, 10) << ReadLastError().text;
    SetPassAll(id);
    ASSERT_EQ(sim.InjectExtended(kIdA, {0x42}, 300), STATUS_NOERROR);  // arrives while the read waits
    Bytes read;
    ASSERT_EQ(Read(id, read, 1), 10);
    EXPECT_EQ(read[9], 0x42);

    SetReadTimeoutCapForTests(150);
    EXPECT_EQ(Read(id, read, 1), 0);
    EXPECT_TRUE(Logged("RP1210_ReadMessage (10) timed out, return 0"));
}

TEST_F(TrafficTest, EachQueuedMessageIsNotifiedToTheClientsWindow) {
    testenv::TestWindow window;
    ASSERT_TRUE(window.Valid());
    uint32_t rxMessage = plat::RegisterNamedMessage(kRxMessageName);
    int16_t id = Connect(1, "CAN", window.Handle());
    ASSERT_EQ(id, 10) << ReadLastError().text;
    SetPassAll(id);
    for (uint8_t n = 0; n < 3; ++n) ASSERT_EQ(sim.InjectExtended(kIdA, {n}), STATUS_NOERROR);
    for (int n = 0; n < 3; ++n) {
        auto note = window.Take(5000);
        ASSERT_TRUE(note.has_value()) << n;
        EXPECT_EQ(note->message, rxMessage);
        EXPECT_EQ(note->wParam, 0u);
        EXPECT_EQ(note->lParam, 0u);
    }
    Bytes read;
    for (uint8_t n = 0; n < 3; ++n) {
        ASSERT_EQ(Read(id, read), 10);
        EXPECT_EQ(read[9], n);
    }
    EXPECT_FALSE(window.Take(100).has_value());
}

// The queue's messages as the worker counts them.
uint32_t Waiting(int16_t clientId) {
    uint32_t count = 0;
    OnWorker(clientId, [clientId, &count] { count = QueueCount(clientId - kFirstClientId); });
    return count;
}

// More frames than the receive queue holds (4000 slots, one kept free),
// injected in batches the adapter's buffer takes, while nobody reads. The
// read that reports the overflow still hands over the oldest message.
TEST_F(TrafficTest, TheReadThatReportsAFullQueueHandsOverTheOldestMessage) {
    constexpr uint32_t kFrames = 4100;
    constexpr uint32_t kBatch = 500;
    constexpr uint32_t kQueueHolds = 3999;
    int16_t id = Connect(1, "CAN");
    ASSERT_EQ(id, 10) << ReadLastError().text;
    SetPassAll(id);
    for (uint32_t sent = 0; sent < kFrames;) {
        for (uint32_t end = std::min(sent + kBatch, kFrames); sent < end; ++sent)
            ASSERT_EQ(sim.InjectExtended(kIdA, {static_cast<uint8_t>(sent >> 8), static_cast<uint8_t>(sent)}),
                      STATUS_NOERROR);
        uint32_t expected = std::min(sent, kQueueHolds);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Waiting(id) < expected) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the queue holds " << Waiting(id) << " of " << expected;
            plat::SleepMs(5);
        }
    }
    char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(RP1210_ReadMessage(id, buffer, sizeof buffer, 0), -ERR_RX_QUEUE_FULL);
    Bytes first(buffer, buffer + 11);
    EXPECT_EQ(IdOf(first), kIdA);
    EXPECT_EQ(first[9], 0x00);  // frame 0
    EXPECT_EQ(first[10], 0x00);
    EXPECT_EQ(static_cast<uint8_t>(buffer[11]), 0x5A) << "nothing past the message";
    Bytes read;
    ASSERT_EQ(Read(id, read), 11);
    EXPECT_EQ(read[10], 0x01);  // frame 1 follows
}

// 10,000 numbered frames, injected no faster than the two readers follow
// (the adapter's receive buffer is finite); each client gets every frame
// once and in order.
TEST_F(TrafficTest, TwoClientsEachReadEveryNumberedFrameOnceAndInOrder) {
    constexpr uint32_t kFrames = 10000;
    constexpr uint32_t kAhead = 400;
    int16_t ids[2] = {Connect(1, "CAN"), Connect(1, "CAN")};
    ASSERT_EQ(ids[0], 10) << ReadLastError().text;
    ASSERT_EQ(ids[1], 11) << ReadLastError().text;
    for (int16_t id : ids) SetPassAll(id);

    std::atomic<uint32_t> got[2] = {0, 0};
    std::atomic<bool> failed{false};
    auto reader = [&](int k) {
        Bytes read;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (got[k] < kFrames && !failed && std::chrono::steady_clock::now() < end) {
            int16_t n = Read(ids[k], read, 1);
            if (n == 0) continue;
            if (n != 11 || IdOf(read) != kIdA) {
                ADD_FAILURE() << "client " << ids[k] << " read " << n;
                failed = true;
                return;
            }
            uint32_t number = (uint32_t{read[9]} << 8) | read[10];
            if (number != got[k]) {
                ADD_FAILURE() << "client " << ids[k] << " expected frame " << got[k] << ", got " << number;
                failed = true;
                return;
            }
            ++got[k];
        }
    };
    std::thread readers[2] = {std::thread(reader, 0), std::thread(reader, 1)};
    for (uint32_t n = 0; n < kFrames && !failed; ++n) {
        if (!testsupport::WaitUntil([&] { return failed || n - std::min(got[0].load(), got[1].load()) < kAhead; })) {
            ADD_FAILURE() << "the readers stopped reading at frame " << n;
            failed = true;
            break;
        }
        ASSERT_EQ(sim.InjectExtended(kIdA, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}), STATUS_NOERROR);
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(got[0].load(), kFrames);
    EXPECT_EQ(got[1].load(), kFrames);
    Bytes read;
    for (int16_t id : ids) EXPECT_EQ(Read(id, read), 0);  // nothing twice
}

}  // namespace
}  // namespace traffictest
