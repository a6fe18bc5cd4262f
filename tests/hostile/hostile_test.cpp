// Hostile peers on a J1939 bus: floods of broadcast announcements from every
// source address, clear-to-send frames with impossible packet numbers,
// announcements larger than the transport carries, data packets numbered 0,
// aborts in every state and address claims spoofed at a high rate. The
// driver must not crash, must keep its memory bounded, and must go on
// delivering lawful traffic to its clients.
//
// The lawful-traffic checks use what the build offers: a blocking send that
// ends at its loopback always; a read of a lawful frame once the filter
// commands are there; a reassembled broadcast once address protection and
// the transport are there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/requests/tick_period.h"
#include "hostile/j1939_frames.h"
#include "support/sim_driver.h"

namespace {

constexpr uint32_t kBroadcastSessionTimeoutMs = 750;

using hostile::Frame;
using simdriver::J1939TxMessage;

constexpr uint8_t kOwnAddress = 0x80;
constexpr uint64_t kOwnName = 0x8000000000A00001ull;
constexpr uint32_t kLawfulPgn = 0xFEF1;
constexpr uint32_t kLawfulBamPgn = 0xFEE5;
constexpr uint8_t kLawfulPeer = 0x21;
constexpr int kReadAttempts = 400;
constexpr int kDrainLimit = 100000;
// Nothing read for this long: the tick has polled the adapter empty several
// times over.
constexpr uint32_t kDrainQuietMs = 5 * kTickPeriodMs;
constexpr long kMemoryGrowthLimitKb = 64 * 1024;

// Resident memory of the process, in kB; -1 where the system does not say.
long ResidentKb() {
#if defined(_WIN32)
    return -1;
#else
    long pages = 0;
    long resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * 4 : -1;
#endif
}

class HostileTest : public simdriver::SimDriverTest {
  protected:
    int16_t client = 0;
    bool readable = false;    // the filter commands exist: the client reads all traffic
    bool protects = false;    // the client holds kOwnAddress
    bool transports = false;  // the J1939 transport runs for it
    long memoryBefore = -1;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimDriverTest::SetUp());
        Attach(1);
        client = Connect("J1939:Baud=250");
        ASSERT_EQ(client, kFirstClientId) << LastText();
        readable = RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, nullptr, 0) == 0;
        char protect[10] = {static_cast<char>(kOwnAddress)};
        for (int i = 0; i < 8; ++i) protect[1 + i] = static_cast<char>(kOwnName >> (8 * i));
        protect[9] = 0;  // block till the claim has settled
        protects = RP1210_SendCommand(RP1210_Protect_J1939_Address, client, protect, sizeof protect) == 0;
        // A broadcast of 20 bytes from the protected address: refused as
        // not available where the build has no transport.
        std::vector<char> longMsg =
            J1939TxMessage(kLawfulBamPgn, kOwnAddress, 0xFF, std::vector<unsigned char>(20, 0x77));
        transports = protects && RP1210_SendMessage(client, longMsg.data(), static_cast<int16_t>(longMsg.size()), 0,
                                                    0) != ERR_COMMAND_NOT_SUPPORTED;
        memoryBefore = ResidentKb();
    }

    void Send(const Frame& f) { ASSERT_EQ(Inject(f.id, f.data), STATUS_NOERROR); }
    void Send(const std::vector<Frame>& frames) {
        for (const Frame& f : frames) Send(f);
    }

    // Reads until a message with the PGN, source and length shows up.
    bool ReadUntil(uint32_t pgn, uint8_t sa, int length) {
        char buffer[2048];
        for (int i = 0; i < kReadAttempts; ++i) {
            int16_t rc = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
            if (rc < 0 && rc != -ERR_RX_QUEUE_FULL) {
                ADD_FAILURE() << "ReadMessage returned " << rc << ": " << LastText();
                return false;
            }
            if (rc <= 0) {
                plat::SleepMs(5);
                continue;
            }
            const auto* m = reinterpret_cast<const unsigned char*>(buffer);
            // Time stamp 0..3, PGN 4..6, priority 7, source 8, destination 9, data 10..
            uint32_t got = m[4] | (m[5] << 8) | (m[6] << 16);
            if (rc == length && got == pgn && m[8] == sa) return true;
        }
        return false;
    }

    // Empties the client's queue, and the adapter's buffer behind it, of
    // what the attack left (a full queue or adapter buffer drops new
    // messages, lawful ones too). The attack is injected faster than any bus
    // carries it, so the adapter's buffer may still be full when the
    // attack's last call returns; a read of an empty queue polls the adapter
    // only when the poll is due, so the drain ends once nothing has come for
    // several tick periods, in which the tick has polled the adapter dry.
    void Drain() {
        char buffer[2048];
        uint32_t quietSince = plat::TickCount();
        for (int i = 0; i < kDrainLimit; ++i) {
            int16_t rc = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
            if (rc < 0 && rc != -ERR_RX_QUEUE_FULL) {
                ADD_FAILURE() << "ReadMessage returned " << rc << ": " << LastText();
                return;
            }
            if (rc != 0) {
                quietSince = plat::TickCount();
                continue;
            }
            if (plat::TickCount() - quietSince > kDrainQuietMs) return;
            plat::SleepMs(1);
        }
        ADD_FAILURE() << "the queue did not empty";
    }

    // The driver still serves its client and the bus after the attack.
    void ExpectLawfulTrafficDelivered() {
        std::vector<char> msg = J1939TxMessage(kLawfulPgn, kOwnAddress, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(RP1210_SendMessage(client, msg.data(), static_cast<int16_t>(msg.size()), 0, 1), 0)
            << "a blocking send ends at its loopback: " << LastText();
        char status[16];
        EXPECT_EQ(RP1210_GetHardwareStatus(client, status, sizeof status, 0), 0);
        // What the attack left in the queue and in the adapter goes first.
        if (readable) Drain();
        if (readable) {
            Send(Frame{simdriver::J1939Id(6, 0xFE, kLawfulPgn & 0xFF, kLawfulPeer), {9, 8, 7, 6, 5, 4, 3, 2}});
            EXPECT_TRUE(ReadUntil(kLawfulPgn, kLawfulPeer, 10 + 8)) << "a lawful single frame";
        }
        if (readable && transports) {
            // The driver reassembles ten broadcasts at once and ignores further
            // announcements while all ten are open; those the attack opened
            // time out 750 ms after their last frame.
            plat::SleepMs(kBroadcastSessionTimeoutMs + 100);
            const uint32_t size = 20;
            Send(hostile::Bam(kLawfulPeer, size, 3, kLawfulBamPgn));
            Send(hostile::TransportPackets(kLawfulPeer, J1939_GLOBAL_ADDRESS, size, 0x40));
            EXPECT_TRUE(ReadUntil(kLawfulBamPgn, kLawfulPeer, 10 + size)) << "a lawful broadcast transfer";
        }
        long after = ResidentKb();
        if (memoryBefore > 0 && after > 0) {
            EXPECT_LT(after - memoryBefore, kMemoryGrowthLimitKb)
                << "resident memory grew by " << after - memoryBefore << " kB";
        }
    }
};

TEST_F(HostileTest, BroadcastAnnouncementsFromEverySourceAddress) {
    for (int round = 0; round < 4; ++round) {
        for (int sa = 0; sa < 254; ++sa) {
            // The largest announcement, then a first packet only: every
            // source address holds a transfer open at once.
            Send(hostile::Bam(static_cast<uint8_t>(sa), J1939_TP_MAX_SIZE, 255, 0xFE00 + round));
            Send(hostile::TransportData(static_cast<uint8_t>(sa), J1939_GLOBAL_ADDRESS, 1, static_cast<uint8_t>(sa)));
        }
    }
    ExpectLawfulTrafficDelivered();
}

TEST_F(HostileTest, ClearToSendWithBadPacketNumbers) {
    const uint32_t pgn = 0xEF00;
    // Unasked clear-to-send frames to our address and to everyone, with
    // packet numbers of 0, beyond any message, and counts of 0 and 255.
    for (uint8_t next : {0, 1, 37, 255}) {
        for (uint8_t count : {0, 1, 16, 255}) {
            Send(hostile::Cts(kLawfulPeer, kOwnAddress, count, next, pgn));
            Send(hostile::Cts(kLawfulPeer, J1939_GLOBAL_ADDRESS, count, next, pgn));
        }
    }
    // During our own connection-mode send, where the build has one.
    std::vector<unsigned char> data(100, 0x5A);
    std::vector<char> msg = J1939TxMessage(pgn, kOwnAddress, kLawfulPeer, data);
    int16_t rc = RP1210_SendMessage(client, msg.data(), static_cast<int16_t>(msg.size()), 0, 0);
    if (rc == 0) {
        for (uint8_t next : {0, 16, 17, 200, 255}) Send(hostile::Cts(kLawfulPeer, kOwnAddress, 4, next, pgn));
        Send(hostile::Abort(kLawfulPeer, kOwnAddress, 3, pgn));
    }
    ExpectLawfulTrafficDelivered();
}

TEST_F(HostileTest, AnnouncementsLargerThanTheTransportCarries) {
    struct Sizes {
        uint32_t size;
        uint32_t packets;
    };
    const Sizes sizes[] = {
        {J1939_TP_MAX_SIZE + 1, 255},  // one byte past 255 packets
        {0xFFFF, 255},                 // the largest size the field holds
        {0xFFFF, 0},                   // no packets at all
        {100, 2},                      // fewer packets than the size needs
        {8, 2},                        // a size a single frame carries
        {0, 0},                        // nothing
    };
    for (const Sizes& s : sizes) {
        Send(hostile::Bam(0x30, s.size, s.packets, 0xFECA));
        Send(hostile::Rts(0x31, kOwnAddress, s.size, s.packets, 0xEF00));
        Send(hostile::TransportPackets(0x30, J1939_GLOBAL_ADDRESS, 255 * 7, 0x11));
        Send(hostile::TransportPackets(0x31, kOwnAddress, 255 * 7, 0x22));
    }
    ExpectLawfulTrafficDelivered();
}

TEST_F(HostileTest, DataPacketsNumberedZero) {
    for (uint8_t sa : {0x40, 0x41}) {
        Send(hostile::Bam(sa, 20, 3, 0xFECA));
        Send(hostile::TransportData(sa, J1939_GLOBAL_ADDRESS, 0, 0xEE));  // sequence 0 is no packet
        Send(hostile::TransportData(sa, J1939_GLOBAL_ADDRESS, 1, 0x01));
        Send(hostile::TransportData(sa, J1939_GLOBAL_ADDRESS, 0, 0xEE));
        Send(hostile::TransportData(sa, J1939_GLOBAL_ADDRESS, 2, 0x02));
        Send(hostile::TransportData(sa, J1939_GLOBAL_ADDRESS, 3, 0x03));
    }
    Send(hostile::Rts(0x42, kOwnAddress, 20, 3, 0xEF00));
    for (int i = 0; i < 10; ++i) Send(hostile::TransportData(0x42, kOwnAddress, 0, static_cast<uint8_t>(i)));
    ExpectLawfulTrafficDelivered();
}

TEST_F(HostileTest, AbortsInEveryState) {
    const uint32_t pgn = 0xEF00;
    for (uint8_t reason : {1, 2, 3, 4, 5, 250, 254, 255}) {
        // With no transfer at all.
        Send(hostile::Abort(0x50, kOwnAddress, reason, pgn));
        Send(hostile::Abort(0x50, J1939_GLOBAL_ADDRESS, reason, pgn));
        // After an announcement, and in the middle of its packets.
        Send(hostile::Bam(0x51, 30, 5, 0xFECA));
        Send(hostile::Abort(0x51, J1939_GLOBAL_ADDRESS, reason, 0xFECA));
        Send(hostile::TransportData(0x51, J1939_GLOBAL_ADDRESS, 1, 0));
        Send(hostile::Abort(0x51, J1939_GLOBAL_ADDRESS, reason, 0xFECA));
        // After a request to send to us, after some packets, and after the last.
        Send(hostile::Rts(0x52, kOwnAddress, 30, 5, pgn));
        Send(hostile::Abort(0x52, kOwnAddress, reason, pgn));
        Send(hostile::Rts(0x52, kOwnAddress, 30, 5, pgn));
        std::vector<Frame> packets = hostile::TransportPackets(0x52, kOwnAddress, 30, 0x33);
        Send(packets[0]);
        Send(packets[1]);
        Send(hostile::Abort(0x52, kOwnAddress, reason, pgn));
        Send(hostile::Rts(0x52, kOwnAddress, 30, 5, pgn));
        Send(packets);
        Send(hostile::Abort(0x52, kOwnAddress, reason, pgn));
        Send(hostile::EndOfMsgAck(0x52, kOwnAddress, 30, 5, pgn));  // acknowledging what we never sent
    }
    ExpectLawfulTrafficDelivered();
}

TEST_F(HostileTest, AddressClaimsSpoofedAtAHighRate) {
    const int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        // Our address claimed by NAMEs above and below ours, the null
        // address, requests that ask for claims, and claims of the address
        // of a lawful peer.
        uint64_t name = (i % 2 == 0) ? kOwnName + 1 + i : 0x0000000000000100ull + i;
        if (i % 50 != 49) Send(hostile::AddressClaim(kOwnAddress, name | 0x8000000000000000ull));
        Send(hostile::AddressClaim(J1939_NULL_ADDRESS, name));
        if (i % 10 == 0) Send(hostile::RequestAddressClaim(static_cast<uint8_t>(i), J1939_GLOBAL_ADDRESS));
        if (i % 10 == 5) Send(hostile::RequestAddressClaim(static_cast<uint8_t>(i), kOwnAddress));
        if (i % 7 == 0) Send(hostile::AddressClaim(kLawfulPeer, name));
    }
    // A claiming stack answers a frame with at most a frame of its own: the
    // driver's claims on the bus stay within what the spoofer sent.
    QSIM_FRAME frame;
    int ownClaims = 0;
    while (sim.TakeBusFrame(QSIM_BUS_CAN1, &frame, 0) == STATUS_NOERROR) {
        bool claim =
            frame.Sender != QSIM_SENDER_INJECT && frame.DataSize >= 4 && frame.Data[1] == J1939_PF_ADDRESS_CLAIMED;
        ownClaims += claim ? 1 : 0;
    }
    EXPECT_LE(ownClaims, 2 * kRounds);
    // The lawful traffic goes out from an address the client may still
    // use: a lost claim leaves kOwnAddress to the spoofer, and that is the
    // only frame the test asks of the driver.
    ExpectLawfulTrafficDelivered();
}

}  // namespace
