// J1939 address claim end to end: two J1939 clients on two adapters of one
// simulated vehicle bus, each driving its claim with Protect J1939 Address
// through the exports, as applications on two ECUs would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/diag/errors.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"
#include "support/private_registry.h"
#include "support/sim_driver.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kVelmora[] = "Velmora Systems Inc.";

// The simulator's control calls, with the frames that reached the bus.
struct Sim : simdriver::SimControl {
    // The frames that reached the J1939 bus, until none comes for quietMs.
    std::vector<Bytes> Frames(uint32_t quietMs) {
        std::vector<Bytes> frames;
        QSIM_FRAME frame;
        while (TakeBusFrame(QSIM_BUS_CAN1, &frame, quietMs) == STATUS_NOERROR) {
            frames.emplace_back(frame.Data, frame.Data + frame.DataSize);
        }
        return frames;
    }
};

class ClaimApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sim.Load(QSIM_LIBRARY));
        // Both KELT models (types 1 and 9) open their own adapter on the one vehicle.
        registry.Register("kelt", "KELT", kVelmora, QSIM_LIBRARY);
        registry.WriteIni("[VendorInformation]\nDebugLevel=2\n");
        DriverProcessAttach();
        attached = true;
    }
    void TearDown() override {
        if (attached) DriverProcessDetach();
        sim.Unload();
    }

    static std::string LastText() { return ReadLastError().text; }

    // Protect J1939 Address: address, NAME, mode 0 (block till the claim is decided).
    static int16_t ProtectBlocking(int16_t client, uint8_t address, const Bytes& name) {
        char command[10] = {static_cast<char>(address)};
        std::memcpy(command + 1, name.data(), 8);
        command[9] = 0;
        return RP1210_SendCommand(RP1210_Protect_J1939_Address, client, command, sizeof command);
    }

    testenv::PrivateRegistry registry;
    Sim sim;
    bool attached = false;
};

Bytes AddressClaimed(uint8_t address, const Bytes& name) {
    Bytes frame = {
        0x18,     // priority 6
        0xEE,     // PF: Address Claimed
        0xFF,     // to the global address
        address,  // SA
    };
    for (uint8_t byte : name) frame.push_back(byte);
    return frame;
}

TEST_F(ClaimApiTest, ContentionForOneAddressEndsWithOneHolderAndOneCannotClaim) {
    const Bytes high = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    const Bytes low = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // lower: has priority
    const int16_t a = RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0);
    ASSERT_EQ(10, a) << LastText();
    const int16_t b = RP1210_ClientConnect(0, 9, "J1939", 0, 0, 0);
    ASSERT_EQ(11, b) << LastText();

    ASSERT_EQ(0, ProtectBlocking(a, 0x80, high)) << LastText();
    // The second ECU claims the same address with the lower NAME: the first
    // gives the address up while the second waits out its claim.
    ASSERT_EQ(0, ProtectBlocking(b, 0x80, low)) << LastText();
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, high), AddressClaimed(0x80, low), AddressClaimed(0xFE, high)}),
              sim.Frames(500));

    // A global request for Address Claimed: the holder answers with its
    // claim, the loser with Cannot Claim (after at most 153 ms).
    const unsigned char request[] = {
        0x18, 0xEA, 0xFF, 0x20,  // request from 0x20 to the global address
        0x00, 0xEE, 0x00,        // PGN 60928
    };
    sim.InjectFrame(QSIM_BUS_CAN1, CAN_29BIT_ID, request, sizeof request, 0);
    std::vector<Bytes> answers = sim.Frames(1000);
    std::erase(answers, Bytes(request, request + sizeof request));
    std::sort(answers.begin(), answers.end());
    std::vector<Bytes> expected = {AddressClaimed(0x80, low), AddressClaimed(0xFE, high)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, answers);

    char release[1] = {static_cast<char>(0x80)};
    EXPECT_EQ(ERR_ADDRESS_RELEASE_FAILED, RP1210_SendCommand(RP1210_Release_J1939_Address, a, release, 1));
    EXPECT_EQ(0, RP1210_SendCommand(RP1210_Release_J1939_Address, b, release, 1)) << LastText();
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0xFE, low)}), sim.Frames(500));
    EXPECT_EQ(0, RP1210_ClientDisconnect(a));
    EXPECT_EQ(0, RP1210_ClientDisconnect(b));
}

// A J1939 message in the RP1210 transmit layout: PGN (least significant byte
// first), how/priority, source, destination, data.
std::vector<char> J1939Message(uint32_t pgn, uint8_t how, uint8_t source, uint8_t destination, const Bytes& data) {
    std::vector<char> msg = {static_cast<char>(pgn), static_cast<char>(pgn >> 8), static_cast<char>(pgn >> 16),
                             static_cast<char>(how), static_cast<char>(source),   static_cast<char>(destination)};
    msg.reserve(msg.size() + data.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    msg.insert(msg.end(), data.begin(), data.end());
    return msg;
}

Bytes Payload(size_t size, uint8_t seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

// Reads the client's messages (blocking, echo off) until one of the PGN comes;
// empty when none came.
Bytes ReadPgn(int16_t client, uint32_t pgn) {
    std::vector<char> buffer(1900);
    for (int i = 0; i < 50; ++i) {
        int16_t n = RP1210_ReadMessage(client, buffer.data(), static_cast<int16_t>(buffer.size()), 1);
        if (n <= 0) return {};
        Bytes msg(buffer.begin(), buffer.begin() + n);
        uint32_t got = msg[4] | (uint32_t{msg[5]} << 8) | (uint32_t{msg[6]} << 16);
        if (got == pgn) return msg;
    }
    return {};
}

// One ECU sends to the other by RTS/CTS and to everyone by BAM; both
// transfers arrive reassembled and byte-exact.
TEST_F(ClaimApiTest, LongMessagesCrossTheBusByRtsCtsAndByBam) {
    const int16_t a = RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0);
    ASSERT_EQ(10, a) << LastText();
    const int16_t b = RP1210_ClientConnect(0, 9, "J1939", 0, 0, 0);
    ASSERT_EQ(11, b) << LastText();
    ASSERT_EQ(0, ProtectBlocking(a, 0x80, {0x01, 0, 0, 0, 0, 0, 0, 0x80})) << LastText();
    ASSERT_EQ(0, ProtectBlocking(b, 0x81, {0x02, 0, 0, 0, 0, 0, 0, 0x80})) << LastText();
    ASSERT_EQ(0, RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, b, nullptr, 0)) << LastText();

    struct Case {
        const char* what;
        uint32_t pgn;
        uint8_t how;  // bit 7: broadcast; bits 0..2: priority (the transport frames go at 7)
        uint8_t destination;
        size_t size;
    } cases[] = {
        {"RTS/CTS of 1785 bytes", 0x00EF00, 0x06, 0x81, 1785},
        {"BAM of 100 bytes", 0x00FF10, 0x86, 0xFF, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = Payload(c.size, static_cast<uint8_t>(c.size));
        std::vector<char> msg = J1939Message(c.pgn, c.how, 0x80, c.destination, data);
        ASSERT_EQ(0, RP1210_SendMessage(a, msg.data(), static_cast<int16_t>(msg.size()), 0, 1)) << LastText();
        const Bytes got = ReadPgn(b, c.pgn);
        ASSERT_EQ(got.size(), 4 + 6 + c.size);   // time stamp, PGN, priority, source, destination, data
        EXPECT_EQ(got[7] & 0x07, 7);             // the priority of the transport frames
        EXPECT_EQ(got[7] & 0x80, c.how & 0x80);  // reassembled: broadcast or connection mode
        EXPECT_EQ(got[8], 0x80);                 // source
        EXPECT_EQ(got[9], c.destination);
        EXPECT_EQ(Bytes(got.begin() + 10, got.end()), data);
    }
    EXPECT_EQ(0, RP1210_ClientDisconnect(a));
    EXPECT_EQ(0, RP1210_ClientDisconnect(b));
}

// A blocking broadcast that lasts longer than the client's block time-out
// (100 bytes: 15 packets, about a second of ticks; block time-out 200 ms)
// returns success once its last packet has gone, and every packet arrives.
TEST_F(ClaimApiTest, ABlockingBroadcastEndsWithItsTransferNotAtTheBlockTimeout) {
    const int16_t a = RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0);
    ASSERT_EQ(10, a) << LastText();
    ASSERT_EQ(0, ProtectBlocking(a, 0x80, {0x01, 0, 0, 0, 0, 0, 0, 0x80})) << LastText();
    char timeout[2] = {10, 20};  // 10 x 20 = 200 ms
    ASSERT_EQ(0, RP1210_SendCommand(RP1210_Set_BlockTimeout, a, timeout, 2)) << LastText();
    sim.Frames(100);  // the claim

    const Bytes data = Payload(100, 3);
    std::vector<char> msg = J1939Message(0x00FF10, 0x86, 0x80, 0xFF, data);
    const uint32_t start = plat::TickCount();
    ASSERT_EQ(0, RP1210_SendMessage(a, msg.data(), static_cast<int16_t>(msg.size()), 0, 1)) << LastText();
    EXPECT_GT(plat::TickCount() - start, 200u);  // it did wait past the time-out

    // Every packet reached the bus.
    std::vector<Bytes> frames = sim.Frames(100);
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(frames[0], (Bytes{0x1C, 0xEC, 0xFF, 0x80,  // priority 7, TP.CM, to global, from 0x80
                                0x20,                    // BAM
                                100, 0x00,               // 100 bytes
                                15,                      // packets
                                0xFF,                    // reserved
                                0x10, 0xFF, 0x00}));     // PGN
    Bytes sent;
    for (size_t p = 1; p < frames.size(); ++p) {
        ASSERT_EQ(frames[p].size(), 12u);
        EXPECT_EQ(frames[p][4], p);  // sequence number
        sent.insert(sent.end(), frames[p].begin() + 5, frames[p].end());
    }
    sent.resize(data.size());
    EXPECT_EQ(sent, data);
    EXPECT_EQ(0, RP1210_ClientDisconnect(a));
}

}  // namespace
