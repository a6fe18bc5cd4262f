// Concurrency soak: sixteen application threads call the exports at once,
// on clients of their own, on one shared client, through connects and
// disconnects and with the errors that bad arguments ask for, while another
// node floods the bus. A watchdog gives every call its documented wait limit
// plus slack; a call that outlives it is a hang and ends the program with
// the call's name.
//
// The run lasts QUARLEX_SOAK_SECONDS seconds (3 when unset); the longer runs
// of docs/testing.md set it to 600.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/api/wait_limits.h"
#include "support/bounded_wait.h"
#include "support/sim_driver.h"

namespace {

using simdriver::J1939Id;
using simdriver::J1939TxMessage;

constexpr int kThreads = 16;
constexpr uint32_t kSlackMs = 20000;  // sanitizers and Wine are slow, and 16 callers share one worker
constexpr uint32_t kReadBlockCapMs = 7000;
constexpr uint32_t kBlockTimeoutMs = 10000;
constexpr uint32_t kDocumentedSendQueueBlockMs = 1000;  // a send queue polls for its loopback for one second
constexpr uint32_t kWatchdogPeriodMs = 50;

// The injected sequence: proprietary B PGN 0xFF33 from source address 0x33,
// a 32-bit sequence number in the first four data bytes.
constexpr uint32_t kSequencePgn = 0xFF33;
constexpr uint8_t kSequenceSource = 0x33;

uint32_t SoakSeconds() {
    const char* text = std::getenv("QUARLEX_SOAK_SECONDS");
    long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 3;
}

// What one thread is doing now, for the watchdog.
struct InFlight {
    std::atomic<uint32_t> start{0};
    std::atomic<uint32_t> limit{0};  // 0: not in a call
    std::atomic<const char*> name{nullptr};
};

std::array<InFlight, kThreads + 1> Calls;

// Runs one exported call under the watchdog's eye.
template <typename F>
auto Watched(int thread, const char* name, uint32_t limitMs, F call) {
    InFlight& slot = Calls[thread];
    slot.name.store(name);
    slot.start.store(plat::TickCount());
    slot.limit.store(limitMs + kSlackMs);
    auto result = call();
    slot.limit.store(0);
    return result;
}

// One hand-off each way; the drain of a disconnect is a second one.
uint32_t OneHandOff() { return kWorkerWaitMs; }

void Watchdog(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        plat::SleepMs(kWatchdogPeriodMs);
        for (size_t t = 0; t < Calls.size(); ++t) {
            uint32_t limit = Calls[t].limit.load();
            if (limit == 0) continue;
            // The clock is read after the start, so that a call begun
            // meanwhile never looks as if it started in the future.
            uint32_t start = Calls[t].start.load();
            uint32_t spent = plat::TickCount() - start;
            if (spent > limit && Calls[t].limit.load() != 0 && Calls[t].start.load() == start) {
                std::fprintf(stderr, "hang: thread %zu in %s for %u ms (limit %u ms)\n", t, Calls[t].name.load(), spent,
                             limit);
                std::abort();
            }
        }
    }
}

// Results that a call on a connected client with good arguments must never
// see: they belong to the errors asked for elsewhere.
bool AskedForError(int code) {
    int c = code < 0 ? -code : code;
    return c == ERR_INVALID_CLIENT_ID || c == ERR_CLIENT_DISCONNECTED || c == ERR_INVALID_PORT_PARAM ||
           c == ERR_DLL_NOT_INITIALIZED;
}

struct Tally {
    std::mutex lock;
    std::vector<std::string> wrong;  // the first few unexpected results
    std::atomic<long> calls{0};

    void Expect(bool ok, const char* what, int result) {
        calls.fetch_add(1);
        if (ok) return;
        std::lock_guard<std::mutex> hold(lock);
        if (wrong.size() < 20) wrong.push_back(std::string(what) + " returned " + std::to_string(result));
    }
};

class SoakTest : public simdriver::SimDriverTest {
  protected:
    Tally tally;
    std::atomic<bool> stop{false};
    int16_t sharedClient = 0;
    std::array<int16_t, 4> ownClients{};
    // The sequence reader: a client on the second CAN channel that only
    // reads, with every filter state set to pass. The injector keeps at most
    // kSequenceWindow frames ahead of it, so its queue never overflows.
    int16_t reader = 0;
    std::atomic<uint32_t> injected{0};
    std::atomic<uint32_t> consumed{0};
    std::atomic<bool> injectorDone{false};
    static constexpr uint32_t kSequenceWindow = 500;

    int16_t ConnectOrFail(const char* protocol, int32_t rcvSize = 0) {
        int16_t id = Connect(protocol, rcvSize);
        EXPECT_GE(id, kFirstClientId) << protocol << ": " << LastText();
        return id;
    }

    // Mixed valid calls on a client that stays connected.
    void ValidCalls(int t, int16_t client, uint32_t round) {
        std::vector<char> msg = J1939TxMessage(0xFF00 + t, 0x80 + t, 0xFF, {uint8_t(round), uint8_t(round >> 8), 1, 2});
        char buffer[2048];
        switch (round % 8) {
            case 0:
            case 1: {
                int16_t rc = Watched(t, "SendMessage", OneHandOff(), [&] {
                    return RP1210_SendMessage(client, msg.data(), static_cast<int16_t>(msg.size()), 0, 0);
                });
                tally.Expect(!AskedForError(rc), "SendMessage", rc);
                break;
            }
            case 2: {
                int16_t rc = Watched(t, "SendMessage blocking", kBlockTimeoutMs + 2 * OneHandOff(), [&] {
                    return RP1210_SendMessage(client, msg.data(), static_cast<int16_t>(msg.size()), 0, 1);
                });
                tally.Expect(!AskedForError(rc), "SendMessage blocking", rc);
                break;
            }
            case 3: {
                int16_t rc = Watched(t, "ReadMessage", OneHandOff(),
                                     [&] { return RP1210_ReadMessage(client, buffer, sizeof buffer, 0); });
                tally.Expect(!AskedForError(rc), "ReadMessage", rc);
                break;
            }
            case 4: {
                int16_t rc = Watched(t, "ReadMessage blocking", kReadBlockCapMs + 2 * OneHandOff(),
                                     [&] { return RP1210_ReadMessage(client, buffer, sizeof buffer, 1); });
                tally.Expect(!AskedForError(rc), "ReadMessage blocking", rc);
                break;
            }
            case 5: {
                int16_t rc = Watched(t, "SendCommand", OneHandOff(), [&] {
                    return RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, nullptr, 0);
                });
                tally.Expect(!AskedForError(rc), "SendCommand", rc);
                break;
            }
            case 6: {
                char info[64];
                int16_t rc = Watched(t, "GetHardwareStatus", OneHandOff(),
                                     [&] { return RP1210_GetHardwareStatus(client, info, sizeof info, 0); });
                tally.Expect(rc == 0, "GetHardwareStatus", rc);
                break;
            }
            default: {
                PASSTHRU_MSG queue[3] = {};
                for (PASSTHRU_MSG& m : queue) {
                    m.DataSize = 6;
                    const unsigned char bytes[6] = {0x18, 0xFF, 0x40, static_cast<unsigned char>(0x80 + t), 1, 2};
                    std::memcpy(m.Data, bytes, sizeof bytes);
                }
                int16_t rc = Watched(t, "SendQueue", kDocumentedSendQueueBlockMs + 3 * OneHandOff(),
                                     [&] { return RP1210_SendQueue(client, 3, queue); });
                tally.Expect(!AskedForError(rc), "SendQueue", rc);
                break;
            }
        }
    }

    // The errors that bad arguments ask for, each with its documented code.
    void AskedErrors(int t, uint32_t round) {
        char buffer[64] = {};
        struct Case {
            const char* what;
            int expected;
            int16_t (*call)(char*);
        };
        static const Case cases[] = {
            {"SendMessage id 9", ERR_INVALID_CLIENT_ID, [](char* b) { return RP1210_SendMessage(9, b, 8, 0, 0); }},
            {"SendMessage id 26", ERR_INVALID_CLIENT_ID, [](char* b) { return RP1210_SendMessage(26, b, 8, 0, 0); }},
            {"SendMessage NULL", ERR_INVALID_PORT_PARAM,
             [](char*) { return RP1210_SendMessage(10, nullptr, 8, 0, 0); }},
            {"ReadMessage NULL", -ERR_INVALID_PORT_PARAM, [](char*) { return RP1210_ReadMessage(10, nullptr, 8, 0); }},
            {"ReadMessage id -1", -ERR_INVALID_CLIENT_ID, [](char* b) { return RP1210_ReadMessage(-1, b, 64, 1); }},
            {"ReadMessage free id 25", -ERR_CLIENT_DISCONNECTED,
             [](char* b) { return RP1210_ReadMessage(25, b, 64, 1); }},
            {"SendCommand NULL buffer", ERR_INVALID_PORT_PARAM,
             [](char*) { return RP1210_SendCommand(RP1210_Set_Message_Filtering_For_J1939, 10, nullptr, 4); }},
            {"SendCommand id 30000", ERR_INVALID_CLIENT_ID,
             [](char*) { return RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, 30000, nullptr, 0); }},
            {"Ioctl id 7", ERR_IOCTL_INVALID_ID, [](char*) { return RP1210_Ioctl(10, 7, nullptr, nullptr); }},
            {"Ioctl NULL input", ERR_IOCTL_NULL_PARAMETER,
             [](char*) { return RP1210_Ioctl(10, RP1210_IOCTL_SET_CONFIG, nullptr, nullptr); }},
            {"GetHardwareStatus NULL", ERR_INVALID_PORT_PARAM,
             [](char*) { return RP1210_GetHardwareStatus(10, nullptr, 64, 0); }},
            {"ClientDisconnect free id 25", ERR_CLIENT_DISCONNECTED, [](char*) { return RP1210_ClientDisconnect(25); }},
            {"ClientConnect NULL protocol", ERR_INVALID_PORT_PARAM,
             [](char*) { return RP1210_ClientConnect(0, 1, nullptr, 0, 0, 0); }},
            {"ClientConnect device 99", ERR_INVALID_DEVICE,
             [](char*) { return RP1210_ClientConnect(0, 99, "J1939", 0, 0, 0); }},
            {"SendQueue NULL", ERR_INVALID_PORT_PARAM, [](char*) { return RP1210_SendQueue(10, 3, nullptr); }},
        };
        const Case& c = cases[round % (sizeof cases / sizeof cases[0])];
        int16_t rc = Watched(t, c.what, 2 * OneHandOff(), [&] { return c.call(buffer); });
        tally.Expect(rc == c.expected, c.what, rc);
    }

    // Bad sizes on a connected client: refused with the size's code, never a
    // crash or an overrun of the small buffer behind them.
    void BadSizes(int t, int16_t client, uint32_t round) {
        char small[8] = {0, (char)0xFF, 0, 6, 1, 2, 3, 4};
        const int16_t sizes[] = {-1, 0, 5, 1792, 32767, -32768};
        int16_t size = sizes[round % (sizeof sizes / sizeof sizes[0])];
        // The driver copies exactly `size` bytes: an oversized size must
        // come with a buffer that large, or the copy itself reads beyond it.
        static char large[32767] = {};
        char* buffer = size > static_cast<int16_t>(sizeof small) ? large : small;
        int16_t rc = Watched(t, "SendMessage bad size", OneHandOff(),
                             [&] { return RP1210_SendMessage(client, buffer, size, 0, 0); });
        tally.Expect(rc == ERR_MESSAGE_TOO_LONG, "SendMessage bad size", rc);
        // Read sizes no larger than the buffer really is.
        const int16_t readSizes[] = {-1, 0, 1, 4, 8, -32768};
        int16_t readSize = readSizes[round % (sizeof readSizes / sizeof readSizes[0])];
        int16_t read = Watched(t, "ReadMessage bad size", OneHandOff(),
                               [&] { return RP1210_ReadMessage(client, small, readSize, 0); });
        tally.Expect(!AskedForError(read), "ReadMessage bad size", read);
    }

    // Connect a client of some protocol, use it once, disconnect it.
    void Churn(int t, uint32_t round) {
        static const char* const protocols[] = {"J1939:Baud=250", "CAN:Baud=250", "J1708", "ISO15765:Baud=250",
                                                "J1939:Baud=250,Channel=2"};
        const char* protocol = protocols[(round + t) % (sizeof protocols / sizeof protocols[0])];
        int16_t id = Watched(t, "ClientConnect", OneHandOff(), [&] { return Connect(protocol); });
        // Sixteen clients at most: a full table is a fair answer here.
        tally.Expect(id >= kFirstClientId || id == ERR_CLIENT_AREA_FULL || id == ERR_CONNECT_NOT_ALLOWED ||
                         id == ERR_INVALID_PROTOCOL,
                     protocol, id);
        if (id < kFirstClientId) return;
        char info[64];
        int16_t rc = Watched(t, "GetHardwareStatus", OneHandOff(),
                             [&] { return RP1210_GetHardwareStatus(id, info, sizeof info, 0); });
        tally.Expect(rc == 0, "GetHardwareStatus after connect", rc);
        rc = Watched(t, "ClientDisconnect", 2 * OneHandOff(), [&] { return RP1210_ClientDisconnect(id); });
        tally.Expect(rc == 0, "ClientDisconnect", rc);
    }

    void Worker(int t) {
        for (uint32_t round = 0; !stop.load(); ++round) {
            if (t < 4) {
                ValidCalls(t, ownClients[t], round);
            } else if (t < 8) {
                ValidCalls(t, sharedClient, round);
            } else if (t < 11) {
                Churn(t, round);
            } else if (t < 14) {
                AskedErrors(t, round);
            } else if (t == 15 && reader != 0) {
                ReadSequence(t);
                return;
            } else {
                BadSizes(t, t == 14 ? sharedClient : ownClients[0], round);
            }
        }
    }

    // One message of the reader: the next number of the sequence, or a
    // failure. Other traffic on its channel is passed over.
    void TakeSequenceMessage(const char* buffer, int16_t rc) {
        if (rc < 0) {
            tally.Expect(false, "sequence reader ReadMessage", rc);
            return;
        }
        const auto* m = reinterpret_cast<const unsigned char*>(buffer);
        // Time stamp 0..3, PGN 4..6, priority 7, source 8, destination 9, data 10..
        if (rc < 14) return;
        uint32_t pgn = m[4] | (m[5] << 8) | (m[6] << 16);
        if (pgn != kSequencePgn || m[8] != kSequenceSource) return;
        uint32_t seq = m[10] | (m[11] << 8) | (m[12] << 16) | (uint32_t(m[13]) << 24);
        uint32_t expected = consumed.load();
        tally.Expect(seq == expected, "sequence number read (expected the next one)", static_cast<int>(seq));
        consumed.store(seq + 1 > expected ? seq + 1 : expected);
    }

    void ReadSequence(int t) {
        char buffer[2048];
        while (!stop.load()) {
            int16_t rc = Watched(t, "ReadMessage sequence", kReadBlockCapMs + 2 * OneHandOff(),
                                 [&] { return RP1210_ReadMessage(reader, buffer, sizeof buffer, 1); });
            if (rc != 0) TakeSequenceMessage(buffer, rc);
        }
        // The injector has stopped: read what is left, with a bound.
        if (!testsupport::WaitUntil([&] { return injectorDone.load(); })) {
            tally.Expect(false, "the injector still ran a minute after the stop, frames injected",
                         static_cast<int>(injected.load()));
            return;
        }
        uint32_t start = plat::TickCount();
        while (consumed.load() < injected.load() && plat::TickCount() - start < 10000) {
            int16_t rc = Watched(t, "ReadMessage drain", OneHandOff(),
                                 [&] { return RP1210_ReadMessage(reader, buffer, sizeof buffer, 0); });
            if (rc != 0) {
                TakeSequenceMessage(buffer, rc);
            } else {
                plat::SleepMs(5);
            }
        }
    }

    void InjectSequence() {
        while (!stop.load()) {
            uint32_t n = injected.load();
            if (n - consumed.load() >= kSequenceWindow) {
                plat::SleepMs(1);
                continue;
            }
            if (Inject(J1939Id(6, 0xFF, kSequencePgn & 0xFF, kSequenceSource),
                       {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 0, 0, 0, 0},
                       QSIM_BUS_CAN2) == STATUS_NOERROR) {
                injected.store(n + 1);
            }
        }
        injectorDone.store(true);
    }

    // Other nodes' traffic on the first channel, which the other clients share.
    void InjectNoise() {
        for (uint32_t n = 0; !stop.load(); ++n) {
            Inject(J1939Id(6, 0xFE, 0xF1, 0x21 + n % 8), {uint8_t(n), uint8_t(n >> 8), 0, 0, 0, 0, 0, 0});
            if (n % 8 == 0) plat::SleepMs(1);
        }
    }

    void RunSoak() {
        sharedClient = ConnectOrFail("J1939:Baud=250", 64 * 1024);
        for (int16_t& id : ownClients) id = ConnectOrFail("J1939:Baud=250");
        ASSERT_FALSE(HasFailure());

        std::atomic<bool> watchdogStop{false};
        std::thread watchdog(Watchdog, std::cref(watchdogStop));
        std::thread noise([this] { InjectNoise(); });
        std::thread sequence;
        if (reader != 0) sequence = std::thread([this] { InjectSequence(); });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([this, t] { Worker(t); });

        plat::SleepMs(SoakSeconds() * 1000);
        stop.store(true);
        noise.join();
        if (sequence.joinable()) sequence.join();
        for (std::thread& th : threads) th.join();
        watchdogStop.store(true);
        watchdog.join();

        for (const std::string& w : tally.wrong) ADD_FAILURE() << w;
        EXPECT_GT(tally.calls.load(), kThreads);

        // The tables came through whole: every client still answers, and a
        // new connect and send work.
        for (int16_t id : ownClients) EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(sharedClient), 0);
        int16_t again = Connect("J1939:Baud=250");
        ASSERT_GE(again, kFirstClientId) << LastText();
        std::vector<char> msg = J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(RP1210_SendMessage(again, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(again), 0);
    }
};

TEST_F(SoakTest, SixteenThreadsOfMixedCallsWithTrafficOnTheBus) {
    Attach(1);
    RunSoak();
}

// The same run with one thread reading a numbered sequence that another node
// sends on its channel: every frame queued to the reader is read by it once,
// in order, none lost.
TEST_F(SoakTest, EveryQueuedFrameIsReadOnceInOrder) {
    Attach(1);
    reader = ConnectOrFail("J1939:Baud=250,Channel=2");
    ASSERT_FALSE(HasFailure());
    int16_t pass = RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, reader, nullptr, 0);
    ASSERT_EQ(pass, 0) << LastText();
    RunSoak();
    EXPECT_GT(injected.load(), 0u);
    EXPECT_EQ(consumed.load(), injected.load()) << "frames queued to the reader and not read";
    EXPECT_EQ(RP1210_ClientDisconnect(reader), 0);
}

// The library goes away while calls of every kind are in the driver: each
// returns, with the not-initialised code once detach has begun, and none is
// left waiting for an answer that a departed worker never gives (it would
// return hardware-not-responding at the end of its wait). Nothing crashes,
// and the driver comes back whole at the next attach. Several rounds, since
// each detach meets the callers at another point of their calls.
struct DetachOutcome {
    std::atomic<int> ended{0};
    std::atomic<int> lateWrong{0};   // a call made wholly after detach that was not refused
    std::atomic<int> unanswered{0};  // a call that waited out the worker
};

void CallUntilRefused(int t, int16_t shared, int16_t other, const std::atomic<bool>& detached, DetachOutcome& out) {
    int16_t client = t % 3 == 0 ? other : shared;
    std::vector<char> msg = J1939TxMessage(0xFF10, 0x90, 0xFF, {1, 2, 3});
    char buffer[256];
    PASSTHRU_MSG queue[2] = {};
    for (PASSTHRU_MSG& m : queue) m.DataSize = 6;
    int16_t rc = 0;
    do {
        bool before = detached.load();
        switch (t % 4) {
            case 0:
                rc = Watched(t, "ReadMessage blocking", kReadBlockCapMs + 2 * OneHandOff(),
                             [&] { return RP1210_ReadMessage(client, buffer, sizeof buffer, 1); });
                break;
            case 1:
                rc = Watched(t, "SendMessage blocking", kBlockTimeoutMs + 2 * OneHandOff(), [&] {
                    return RP1210_SendMessage(shared, msg.data(), static_cast<int16_t>(msg.size()), 0, 1);
                });
                break;
            case 2:
                rc = Watched(t, "SendQueue", kDocumentedSendQueueBlockMs + 3 * OneHandOff(),
                             [&] { return RP1210_SendQueue(shared, 2, queue); });
                break;
            default:
                rc = Watched(t, "SendCommand", OneHandOff(), [&] {
                    return RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, nullptr, 0);
                });
                break;
        }
        if (before && rc != ERR_DLL_NOT_INITIALIZED && rc != -ERR_DLL_NOT_INITIALIZED) out.lateWrong.fetch_add(1);
        if (rc == ERR_HARDWARE_NOT_RESPONDING || rc == -ERR_HARDWARE_NOT_RESPONDING) out.unanswered.fetch_add(1);
    } while (rc != ERR_DLL_NOT_INITIALIZED && rc != -ERR_DLL_NOT_INITIALIZED);
    out.ended.fetch_add(1);
}

TEST_F(SoakTest, DetachWhileCallsBlock) {
    constexpr int kRounds = 6;
    std::atomic<bool> watchdogStop{false};
    std::thread watchdog(Watchdog, std::cref(watchdogStop));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Attach(1);
        int16_t shared = ConnectOrFail("J1939:Baud=250");
        int16_t other = ConnectOrFail("J1708");
        ASSERT_TRUE(shared >= kFirstClientId && other >= kFirstClientId);
        sim.HoldBus(QSIM_BUS_CAN1, 1);  // writes wait in the adapter; send queues poll

        std::atomic<bool> detached{false};
        DetachOutcome out;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] { CallUntilRefused(t, shared, other, detached, out); });
        }
        plat::SleepMs(50 + 40 * round);
        Calls[kThreads].name.store("DriverProcessDetach");
        Calls[kThreads].start.store(plat::TickCount());
        Calls[kThreads].limit.store(kExitWaitMs + kSlackMs);
        std::thread detach([&] {
            DriverProcessDetach();
            detached.store(true);
        });
        detach.join();
        Calls[kThreads].limit.store(0);
        for (std::thread& th : threads) th.join();
        attached = false;
        sim.HoldBus(QSIM_BUS_CAN1, 0);

        EXPECT_EQ(out.ended.load(), kThreads);
        EXPECT_EQ(out.lateWrong.load(), 0);
        EXPECT_EQ(out.unanswered.load(), 0);

        Attach(1);
        int16_t id = Connect("J1939:Baud=250");
        ASSERT_EQ(id, kFirstClientId) << LastText();
        std::vector<char> msg = J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        Detach();
        sim.Reset();
    }
    watchdogStop.store(true);
    watchdog.join();
}

}  // namespace
