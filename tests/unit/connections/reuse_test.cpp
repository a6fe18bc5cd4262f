// Records reused by a later connect, the address slots of a closing channel,
// the second-channel kinds on their pin-selected channel, and what the
// protocol string leaves in the log and in the channel's filter flags.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "connection_fixture.h"
#include "driver/connections/protocol_string.h"
#include "driver/passthru/channel_filters.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;
using Config = std::vector<std::pair<uint32_t, uint32_t>>;

class ReuseTest : public ConnectionTest {
  protected:
    static Config ConfigSequence() {
        Config out;
        for (const fake::Call& call : Fake().CallsOf("PassThruIoctl"))
            if (call.args[1] == SET_CONFIG)
                for (const SCONFIG& c : call.config) out.emplace_back(c.Parameter, c.Value);
        return out;
    }
    // Every field a connect sets, and the settings later calls change, away
    // from its connect value.
    static void Dirty(int16_t clientId) {
        ClientRecord& c = Client(clientId);
        c.Settings.ReceiveEnabled = 0;
        c.Settings.EchoTxMessages = 1;
        c.Settings.BlockingAllowed = 0;
        c.Settings.BlockTimeout = 77;
        c.Settings.J1708ChecksumByDriver = 0;
        c.Settings.ISO9141ChecksumByDriver = 0;
        c.Settings.DisallowConnections = 1;
        PublishClientMaxErrorMessageSize(clientId - kFirstClientId, 255);
        c.Traffic.RxTrafficSeen = 1;
        c.Traffic.LastRxTick = 1;
        c.Traffic.TxMessageNumber = 99;
        c.Traffic.TxDone = 0;
        c.Traffic.ExpectedEchoLength = 12;
        c.Traffic.LastTxMessage[0] = 0xAA;
        c.Traffic.RPCurrentFilterState = 2;
        c.Traffic.FilterType = 1;
        c.Traffic.Filters[63].InUse = 1;
        c.Traffic.Filters[63].Record[0] = 0x55;
        c.J1939.ProtectedAddress = 0x80;
        c.J1939.AddressRequested = 1;
        c.J1939.BamTxPending = 1;
        c.J1939.CmTxPending = 1;
        c.J1939.PostAfterClaim = 1;
        c.Commands.FlowFilterIDs[17] = 3;
        c.Commands.BroadcastList[15] = BroadcastEntry{1, 905};
    }
    static void DirtySlot(AddressSlot& slot, int owner) {
        slot.ProtocolId = CAN;
        slot.OwnerClient = owner;
        slot.Members[owner] = true;
        slot.Address = 0x80;
        slot.Name[7] = 0x12;
        slot.Claim.ClaimTimer = 250;
        slot.Transport.BamTx.State = BamTxState::Sending;
    }
    static bool SlotIsReset(const AddressSlot& slot) {
        for (bool member : slot.Members)
            if (member) return false;
        for (uint8_t byte : slot.Name)
            if (byte != 0) return false;
        return slot.ProtocolId == 0 && slot.OwnerClient == -1 && slot.Address == kFreeAddress &&
               slot.Claim.State == ClaimState::Idle && slot.Claim.ClaimTimer == 0 &&
               slot.Transport.BamTx.State == BamTxState::Idle;
    }
};

TEST_F(ReuseTest, AReconnectIntoReusedRecordsStartsFromTheConnectValues) {
    ASSERT_EQ(Connect(1, "J1939", 0, 1, 0x1234), 10);
    Dirty(10);
    ASSERT_EQ(DisconnectClient(10), 0);
    // What a free connection record may still hold (a shutdown leaves it).
    ConnectRecord& freed = ConnectData[0];
    ASSERT_FALSE(freed.InUse);
    freed.J1939FiltersSet = 1;
    freed.PassAllFilterID = 7;
    freed.IsAppPacketizingIncomingMsgs = 1;
    Fake().ClearCalls();

    ASSERT_EQ(Connect(1, "J1939:Baud=500", 0, 0), 10);
    const ClientRecord& c = Client(10);
    EXPECT_EQ(c.ConnectIndex, 0);
    EXPECT_EQ(c.HwndClient, 0u);
    EXPECT_EQ(c.Settings.ReceiveEnabled, 1);
    EXPECT_EQ(c.Settings.EchoTxMessages, 0);
    EXPECT_EQ(c.Settings.BlockingAllowed, 1);
    EXPECT_EQ(c.Settings.BlockTimeout, 10000);
    EXPECT_EQ(c.Settings.J1708ChecksumByDriver, 1);
    EXPECT_EQ(c.Settings.ISO9141ChecksumByDriver, 1);
    EXPECT_EQ(c.Settings.DisallowConnections, 0);
    EXPECT_EQ(ClientMaxErrorMessageSizeShared(0), 80);
    EXPECT_EQ(c.Traffic.RxTrafficSeen, 0);
    EXPECT_NE(c.Traffic.LastRxTick, 1u);
    EXPECT_EQ(c.Traffic.TxMessageNumber, 1);
    EXPECT_EQ(c.Traffic.TxDone, 1);
    EXPECT_EQ(c.Traffic.ExpectedEchoLength, 0);
    EXPECT_EQ(c.Traffic.LastTxMessage[0], 0);
    EXPECT_EQ(c.Traffic.RPCurrentFilterState, 0);
    EXPECT_EQ(c.Traffic.FilterType, 0);
    EXPECT_EQ(c.Traffic.Filters[63].InUse, 0);
    EXPECT_EQ(c.Traffic.Filters[63].Record[0], 0);
    EXPECT_EQ(c.J1939.ProtectedAddress, kFreeAddress);
    EXPECT_EQ(c.J1939.AddressRequested, 0);
    EXPECT_EQ(c.J1939.BamTxPending, 0);
    EXPECT_EQ(c.J1939.CmTxPending, 0);
    EXPECT_EQ(c.J1939.PostAfterClaim, 0);
    EXPECT_EQ(c.Commands.FlowFilterIDs[17], -1);
    EXPECT_EQ(c.Commands.BroadcastList[15].InUse, 0);
    EXPECT_EQ(c.Commands.BroadcastList[15].MsgID, -1);

    // The new channel in the old record: its own rate and packetizing, no
    // pass-all filter yet, and the J1939 protocol filters started again.
    EXPECT_TRUE(freed.InUse);
    EXPECT_EQ(freed.BaudRate, 500000u);
    EXPECT_EQ(freed.PassAllFilterID, -1);
    EXPECT_EQ(freed.IsAppPacketizingIncomingMsgs, 0);
    EXPECT_EQ(freed.J1939FiltersSet, 1);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 2);
}

TEST_F(ReuseTest, AddressSlotsAreResetWhenTheirChannelCloses) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    ASSERT_EQ(Connect(1, "J1708"), 12);
    DirtySlot(ConnectData[0].AddressSlots[0], 0);
    DirtySlot(ConnectData[0].AddressSlots[15], 1);
    DirtySlot(ConnectData[1].AddressSlots[3], 2);  // another channel's slot

    ASSERT_EQ(DisconnectClient(10), 0);
    EXPECT_FALSE(SlotIsReset(ConnectData[0].AddressSlots[0]));  // the channel stays: so do its slots
    ASSERT_EQ(DisconnectClient(11), 0);
    for (int s = 0; s < kAddressSlotsPerConnection; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(SlotIsReset(ConnectData[0].AddressSlots[s]));
    }
    EXPECT_FALSE(SlotIsReset(ConnectData[1].AddressSlots[3]));
}

// J1939_2, CAN_2 and ISO15765_2 all run on the second CAN pair: one
// ISO15765_PS channel, its pins set, carrying raw CAN in mixed format.
TEST_F(ReuseTest, TheSecondChannelKindsShareOnePinSelectedChannel) {
    struct Case {
        int16_t device;  // its model decides the mixed format
        uint32_t mixedFormat;
    };
    for (const Case& k : {Case{1, 2}, Case{3, 1}}) {
        SCOPED_TRACE(k.device);
        TearDown();
        SetUp();
        ASSERT_EQ(Connect(k.device, "J1939_2"), 10);
        ASSERT_EQ(Connect(k.device, "CAN_2"), 11);
        ASSERT_EQ(Connect(k.device, "ISO15765_2"), 12);
        ASSERT_EQ(Connect(k.device, "CAN:Channel=2"), 13);
        ASSERT_EQ(Connect(k.device, "J1939"), 14);  // the first pair: a channel of its own
        for (int16_t id : {11, 12, 13}) EXPECT_EQ(Client(id).ConnectIndex, Client(10).ConnectIndex) << id;
        EXPECT_NE(Client(14).ConnectIndex, Client(10).ConnectIndex);
        EXPECT_EQ(Client(10).ProtocolID, static_cast<uint32_t>(CAN_PS));
        EXPECT_EQ(Client(11).ProtocolID, static_cast<uint32_t>(CAN_PS));
        EXPECT_EQ(Client(12).ProtocolID, static_cast<uint32_t>(ISO15765_PS));

        auto connects = Fake().CallsOf("PassThruConnect");
        ASSERT_EQ(connects.size(), 2u);
        EXPECT_EQ(connects[0].args, (std::vector<uint32_t>{1, ISO15765_PS, CAN_29BIT_ID, 250000}));
        EXPECT_EQ(connects[1].args, (std::vector<uint32_t>{1, ISO15765, CAN_29BIT_ID, 250000}));
        EXPECT_EQ(ConfigSequence(), (Config{{J1962_PINS, 0x030B},
                                            {CAN_MIXED_FORMAT, k.mixedFormat},
                                            {LOOPBACK, 1},
                                            {CAN_MIXED_FORMAT, k.mixedFormat},
                                            {LOOPBACK, 1}}));
        // The J1939 protocol filters of the pin-selected channel carry CAN_PS.
        auto filters = Fake().CallsOf("PassThruStartMsgFilter");
        ASSERT_EQ(filters.size(), 4u);
        EXPECT_EQ(filters[0].args[0], 100u);  // the first channel opened
        EXPECT_EQ(filters[0].messages[0].ProtocolID, static_cast<uint32_t>(CAN_PS));
        EXPECT_EQ(filters[2].messages[0].ProtocolID, static_cast<uint32_t>(CAN));
    }
}

TEST(ProtocolLog, TheKindsWithALineOfTheirOwnSayWhatWasFound) {
    struct Case {
        const char* text;
        const char* line;  // nullptr: no "Found" line
    };
    const Case cases[] = {
        {"CAN_2", "   Found CAN_2"},
        {"CAN;Channel=2", "   Found CAN_2"},
        {"ISO15765_2", "   Found ISO15765_2"},
        {"ISO15765:Channel=2", "   Found ISO15765_2"},
        {"IESCAN", "   Found IESCAN"},
        {"CAN", "   Found CAN"},
        {"ISO15765", "   Found ISO15765"},
        {"J1939_2", nullptr},
        {"J1939", nullptr},
        {"J1708", nullptr},
        {"J2284", nullptr},
        {"KWP2000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        ProtocolSettings settings{};
        ASSERT_EQ(ReadProtocolText(c.text, &settings), 0);
        EXPECT_EQ(log.Count("   Found"), c.line == nullptr ? 0 : 1);
        if (c.line != nullptr) {
            EXPECT_NE(log.IndexOf(c.line), -1);
        }
    }
}

// The driver's own filters on a channel opened for 11-bit identifiers carry
// no CAN_29BIT_ID; on a 29-bit channel they do.
TEST_F(ReuseTest, TheDriversFiltersFollowTheChannelsIdentifierSize) {
    struct Case {
        const char* protocol;
        uint32_t passAllFlags;
        uint32_t flowFlags;
    };
    const Case cases[] = {
        {"ISO15765;IDSIZE=11", 0, ISO15765_FRAME_PAD},
        {"ISO15765;IDSIZE=29", CAN_29BIT_ID, CAN_29BIT_ID | ISO15765_FRAME_PAD},
        {"ISO15765_2;IDSIZE=11", 0, ISO15765_FRAME_PAD},
        {"ISO15765;IDSIZE=BOTH", 0, ISO15765_FRAME_PAD},
    };
    const uint8_t record[kFlowControlRecordSize] = {0, 0, 0, 0x07, 0xE8, 0, 0, 0, 0x07, 0xE0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        TearDown();
        SetUp();
        ASSERT_EQ(Connect(1, c.protocol), 10);
        Fake().ClearCalls();
        SetPassAllFilter(0);
        int32_t status = 0;
        ASSERT_NE(AddFlowControlFilter(0, record, &status), -1);
        auto filters = Fake().CallsOf("PassThruStartMsgFilter");
        ASSERT_EQ(filters.size(), 2u);
        for (const PASSTHRU_MSG& m : filters[0].messages) EXPECT_EQ(m.TxFlags, c.passAllFlags);
        for (const PASSTHRU_MSG& m : filters[1].messages) EXPECT_EQ(m.TxFlags, c.flowFlags);
    }
}

}  // namespace
