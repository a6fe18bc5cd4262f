// Reassembled messages into the client queues, end to end through the
// receive queue and ReadMessage: layouts, who gets them, echoes, filters,
// ReceiveEnabled, and the window notifications.
#include <algorithm>

#include "driver/connections/client_setup.h"
#include "platform/platform.h"
#include "support/test_window.h"
#include "transport_fixture.h"

namespace tptest {
namespace {

using testenv::Posted;
using testenv::TestWindow;

constexpr uint32_t kStamp = 0x01020304;
constexpr uint32_t kRxMessage = 0xC100;
constexpr uint32_t kErrorMessage = 0xC101;

class Delivery : public TransportTest {
  protected:
    void SetUp() override {
        DriverProcessAttach();
        TransportTest::SetUp();
        for (int j = 0; j < 3; ++j) Join(j);
        Hold(0, 0x80, {0});
    }
    void TearDown() override {
        for (ClientRecord& client : ClientData) {
            FreeRxQueue(client.Queue);
            client.Queue = nullptr;
        }
        TransportTest::TearDown();
    }
    // A connected J1939 client with a queue, passing everything.
    void Join(int j) {
        ResetClientForConnect(j);
        AddClient(j);
        PublishClientDeviceIndex(j, 0);
        ClientData[j].Traffic.RPCurrentFilterState = 1;
        ClientData[j].Settings.EchoTxMessages = 1;  // reads show the echo byte
        ASSERT_EQ(AllocateRxQueue(j, 0), 0);
    }
    static std::vector<Bytes> ReadAll(int j) {
        std::vector<Bytes> out;
        for (;;) {
            char buffer[2000];
            ReadRequest req;
            req.ClientID = static_cast<int16_t>(j + kFirstClientId);
            req.fpchAPIMessage = buffer;
            req.BufferSize = sizeof buffer;
            int16_t n = HandleRead(&req);
            if (n <= 0) return out;
            out.emplace_back(buffer, buffer + n);
        }
    }
    static int Stamped(const Bytes& frame, bool loopback = false, int sender = 0) {
        PASSTHRU_MSG msg = Frame(frame, loopback, sender);
        msg.Timestamp = kStamp;
        return OnTransportFrame(0, msg);
    }
    // A 9-byte broadcast of PGN 0x00FECA with priority 6 from `source`.
    static void Broadcast(uint8_t source, bool loopback = false, int sender = 0) {
        Stamped({0x18, 0xEC, 0xFF, source, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, loopback, sender);
        Stamped({0x18, 0xEB, 0xFF, source, 0x01, 1, 2, 3, 4, 5, 6, 7}, loopback, sender);
        Stamped({0x18, 0xEB, 0xFF, source, 0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, loopback, sender);
    }
    static Bytes BroadcastEntry(uint8_t source, uint8_t echo) {
        return {0x01,   0x02, 0x03, 0x04,  // time stamp of the last packet
                echo,                      // echo byte
                0xCA,   0xFE, 0x00,        // PGN
                0x86,                      // broadcast, priority 6
                source,                    // source
                0xFF,                      // destination: global
                1,      2,    3,    4,    5, 6, 7, 8, 9};
    }
};

TEST_F(Delivery, BroadcastReachesEveryJ1939ClientOnceWithOrWithoutAnAddress) {
    Hold(1, 0x81, {0, 1});  // client 0 in two slots, client 2 holds no address
    Broadcast(0x22);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        std::vector<Bytes> got = ReadAll(j);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], BroadcastEntry(0x22, 0));
    }
}

TEST_F(Delivery, BroadcastSurvivesAClaimBetweenItsPackets) {
    ResetAddressSlots(0);  // no address held yet: the claim below takes slot 0
    const uint8_t name[kNameSize] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
    // A DM1 of 20 bytes in three packets from 0x22.
    Stamped({0x18, 0xEC, 0xFF, 0x22,  // priority 6, TP.CM, to global, from 0x22
             0x20,                    // BAM
             0x14, 0x00,              // 20 bytes
             0x03,                    // 3 packets
             0xFF,                    // reserved
             0xCA, 0xFE, 0x00});      // PGN 65226 (DM1)
    Stamped({0x18, 0xEB, 0xFF, 0x22, 0x01, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(ProtectAddress(1, 0x81, name), 0);
    ASSERT_EQ(MemberSlot(1, 0x81), &ConnectData[0].AddressSlots[0]);
    Stamped({0x18, 0xEB, 0xFF, 0x22, 0x02, 8, 9, 10, 11, 12, 13, 14});
    Stamped({0x18, 0xEB, 0xFF, 0x22, 0x03, 15, 16, 17, 18, 19, 20, 0xFF});
    Bytes entry = {0x01, 0x02, 0x03, 0x04,  // time stamp of the last packet
                   0x00,                    // echo byte
                   0xCA, 0xFE, 0x00,        // PGN
                   0x86,                    // broadcast, priority 6
                   0x22,                    // source
                   0xFF};                   // destination: global
    for (uint8_t b = 1; b <= 20; ++b) entry.push_back(b);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(ReadAll(j), (std::vector<Bytes>{entry}));
    }
}

// Packets 3.1 s apart are no broadcast: the reception ends 750 ms after
// its last packet whether the connection holds an address or not, and the
// later packets find none.
TEST_F(Delivery, APausedBroadcastIsNeverDeliveredWithOrWithoutAnAddress) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "an address held" : "no address held");
        if (!held) ResetAddressSlots(0);
        Stamped({0x18, 0xEC, 0xFF, 0x22, 0x20, 0x14, 0x00, 0x03, 0xFF, 0xCA, 0xFE, 0x00});  // BAM: 20 bytes, 3 packets
        Tick(2);
        Stamped({0x18, 0xEB, 0xFF, 0x22, 0x01, 1, 2, 3, 4, 5, 6, 7});  // at about 1.05 s
        Tick(100);                                                     // 3.1 s later
        Stamped({0x18, 0xEB, 0xFF, 0x22, 0x02, 8, 9, 10, 11, 12, 13, 14});
        Tick(2);
        Stamped({0x18, 0xEB, 0xFF, 0x22, 0x03, 15, 16, 17, 18, 19, 20, 0xFF});
        for (int j = 0; j < 3; ++j) EXPECT_TRUE(ReadAll(j).empty()) << j;
    }
}

TEST_F(Delivery, BroadcastEchoOnlyForItsSender) {
    Broadcast(0x80, true, 1);  // the loopback of client 1's broadcast
    EXPECT_EQ(ReadAll(1), (std::vector<Bytes>{BroadcastEntry(0x80, 1)}));
    EXPECT_EQ(ReadAll(0), (std::vector<Bytes>{BroadcastEntry(0x80, 0)}));
    ClientData[1].Settings.EchoTxMessages = 0;  // its own echo is then not queued
    Broadcast(0x80, true, 1);
    EXPECT_TRUE(ReadAll(1).empty());
}

// A reassembled message is queued without a receive notification: that
// window message stands for the frames the receive poll queues.
TEST_F(Delivery, FiltersAndReceiveEnabledApplyAndNoEntryIsNotified) {
    TestWindow window;
    ClientData[0].HwndClient = window.Handle();
    ClientData[0].RxMessageId = kRxMessage;
    ClientData[1].Traffic.RPCurrentFilterState = 0;  // discards everything
    ClientData[2].Settings.ReceiveEnabled = 0;
    Broadcast(0x22);
    EXPECT_EQ(ReadAll(0).size(), 1u);
    EXPECT_TRUE(ReadAll(1).empty());
    EXPECT_TRUE(ReadAll(2).empty());
    EXPECT_TRUE(window.Taken().empty());
}

TEST_F(Delivery, ConnectionModeMessageGoesToTheMembersOfItsAddress) {
    Hold(0, 0x80, {0, 1});
    Stamped({0x18, 0xEC, 0x80, 0x22, 0x10, 0x0A, 0x00, 0x02, 0x10, 0x00, 0xEF, 0x00});
    Stamped({0x18, 0xEB, 0x80, 0x22, 0x01, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(ReadAll(0).empty());  // only a whole message is delivered
    Stamped({0x18, 0xEB, 0x80, 0x22, 0x02, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF});
    Bytes entry = {0x01, 0x02, 0x03, 0x04,  // time stamp
                   0x00,                    // echo byte
                   0x00, 0xEF, 0x00,        // PGN
                   0x06,                    // connection mode, priority 6 (of the RTS)
                   0x22,                    // source
                   0x80,                    // destination: our address
                   1,    2,    3,    4,    5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ReadAll(0), (std::vector<Bytes>{entry}));
    EXPECT_EQ(ReadAll(1), (std::vector<Bytes>{entry}));
    EXPECT_TRUE(ReadAll(2).empty());  // no member of 0x80
}

TEST_F(Delivery, OwnConnectionModeMessageEchoesToItsSender) {
    Hold(0, 0x80, {0, 1});
    Stamped({0x1C, 0xEC, 0x17, 0x80, 0x10, 0x0A, 0x00, 0x02, 0x10, 0x00, 0xEF, 0x00}, true, 1);
    Stamped({0x1C, 0xEB, 0x17, 0x80, 0x01, 1, 2, 3, 4, 5, 6, 7}, true, 1);
    Stamped({0x1C, 0xEB, 0x17, 0x80, 0x02, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF}, true, 1);
    std::vector<Bytes> got = ReadAll(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][4], 1);     // echo byte
    EXPECT_EQ(got[0][8], 0x07);  // priority 7, connection mode
    EXPECT_EQ(got[0][9], 0x80);
    EXPECT_EQ(got[0][10], 0x17);
    EXPECT_TRUE(ReadAll(0).empty());
}

// Two members of one address with different echo settings: the echo of a
// member's connection-mode message follows the sender's setting alone, and
// no reception is held for a sender that wants no echo.
TEST_F(Delivery, TheEchoOfASharedAddressFollowsItsSendersSetting) {
    struct Case {
        int16_t ownerEcho;   // client 0, the slot's owner
        int16_t senderEcho;  // client 1, the other member, sends
    } cases[] = {{0, 1}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owner echo " << c.ownerEcho << ", sender echo " << c.senderEcho);
        AddressSlot& slot = Hold(0, 0x80, {0, 1});
        ClientData[0].Settings.EchoTxMessages = c.ownerEcho;
        ClientData[1].Settings.EchoTxMessages = c.senderEcho;
        Stamped({0x1C, 0xEC, 0x17, 0x80, 0x10, 0x0A, 0x00, 0x02, 0x10, 0x00, 0xEF, 0x00}, true, 1);  // RTS
        int echoSessions = 0;
        for (const CmRxSession& rx : slot.Transport.CmRx) echoSessions += rx.State == CmRxState::Echo;
        EXPECT_EQ(echoSessions, c.senderEcho);
        Stamped({0x1C, 0xEB, 0x17, 0x80, 0x01, 1, 2, 3, 4, 5, 6, 7}, true, 1);
        Stamped({0x1C, 0xEB, 0x17, 0x80, 0x02, 8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF}, true, 1);
        EXPECT_EQ(ReadAll(1).size(), c.senderEcho == 1 ? 1u : 0u);
        EXPECT_TRUE(ReadAll(0).empty());
        EXPECT_TRUE(ReadAll(2).empty());
    }
}

TEST_F(Delivery, NumberedTransfersAreNotifiedOnEveryEnd) {
    TestWindow window;
    ClientData[0].HwndClient = window.Handle();
    ClientData[0].ErrorMessageId = kErrorMessage;
    // A broadcast that completes: the number.
    ASSERT_EQ(Send(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 9), 1), 1);
    Tick(5);
    // A broadcast stopped before its first frame, and a connection-mode
    // transfer that times out: the number + 128.
    ASSERT_EQ(Send(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 9), 1), 2);
    StopSlotTransfers(0, ConnectData[0].AddressSlots[0], SlotStop::Lost);
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20), 1), 3);
    Tick(41);
    EXPECT_EQ(window.Taken(), (std::vector<Posted>{{kErrorMessage, ERR_TXMESSAGE_STATUS, 1},
                                                   {kErrorMessage, ERR_TXMESSAGE_STATUS, 2 + 128},
                                                   {kErrorMessage, ERR_TXMESSAGE_STATUS, 3 + 128}}));
}

TEST_F(Delivery, AMemberLeavingASharedAddressLearnsThatItsTransfersFailed) {
    TestWindow window;
    ClientData[0].HwndClient = window.Handle();
    ClientData[0].ErrorMessageId = kErrorMessage;
    Hold(0, 0x80, {0, 1});
    ASSERT_EQ(Send(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 20), 1), 1);  // a broadcast under way
    Tick();
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20), 1), 2);  // a connection to 0x17
    ForgetWrites();
    ASSERT_EQ(ReleaseAddress(0, 0x80), 0);  // client 1 keeps the address
    EXPECT_EQ(window.Taken(), (std::vector<Posted>{{kErrorMessage, ERR_TXMESSAGE_STATUS, 1 + 128},
                                                   {kErrorMessage, ERR_TXMESSAGE_STATUS, 2 + 128}}));
    // Its receiver hears at once that the connection is closed.
    std::vector<Bytes> frames = Written();
    EXPECT_EQ(1, std::count(frames.begin(), frames.end(),
                            Bytes{0x1C, 0xEC, 0x17, 0x80, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));
    ForgetWrites();
    Tick(50);
    EXPECT_EQ(WriteCalls(), 0);  // neither goes on
}

}  // namespace
}  // namespace tptest
