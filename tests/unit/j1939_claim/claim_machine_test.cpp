// Protecting an address: the claim, its 250 ms wait counted by ticks, shared
// slots and the failures of the claim itself.
#include "unit/j1939_claim/claim_fixture.h"

namespace claimtest {
namespace {

const Name kNameA = MakeName(0x11, 0x80);

TEST_F(ClaimTest, ClaimSendsAddressClaimedAndHoldsTheAddressOnTheNinthTick) {
    conntest::LogCapture log;
    AddClient(3);
    ASSERT_EQ(0, Protect(3, 0x80, kNameA));
    const std::vector<PASSTHRU_MSG> sent = TakeWritten();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kJ1939ProtocolId, sent[0].ProtocolID);
    EXPECT_EQ(CAN_29BIT_ID | 0x3000u, sent[0].TxFlags);  // sender tag: ClientIndex 3
    EXPECT_EQ((Bytes{
                  0x18,                                      // priority 6
                  0xEE,                                      // PF: Address Claimed
                  0xFF,                                      // to the global address
                  0x80,                                      // from the address claimed
                  0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  // NAME bytes 0..6
                  0x80,                                      // NAME byte 7
              }),
              BytesOf(sent[0]));
    AddressSlot* slot = SlotOf(0x80);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(&ConnectData[0].AddressSlots[0], slot);
    EXPECT_TRUE(slot->Members[3]);
    EXPECT_EQ(3, slot->OwnerClient);
    for (int tick = 1; tick <= 8; ++tick) {
        Tick();
        EXPECT_EQ(ClaimState::Claiming, slot->Claim.State) << "tick " << tick;
    }
    EXPECT_FALSE(log.Has("   Address Claimed!"));
    Tick();
    EXPECT_EQ(ClaimState::HaveAddress, slot->Claim.State);
    EXPECT_EQ(279, slot->Claim.ClaimTimer);
    EXPECT_TRUE(log.Has("   Address Claimed!"));
    EXPECT_TRUE(TakeWritten().empty());  // the claim needs no second frame
    Tick(5);
    EXPECT_EQ(279, slot->Claim.ClaimTimer);  // a held address counts no more
}

TEST_F(ClaimTest, ClaimOnlyForJ1939Clients) {
    AddClient(1, 0, KIND_CAN);
    EXPECT_EQ(ERR_INVALID_CLIENT_ID, Protect(1, 0x80, kNameA));
    EXPECT_EQ(ERR_INVALID_CLIENT_ID, Protect(7, 0x80, kNameA));  // free record
    AddClient(2, 0, KIND_J1939_2);
    EXPECT_EQ(0, Protect(2, 0x80, kNameA));
    EXPECT_EQ(1u, TakeWritten().size());
}

TEST_F(ClaimTest, RefusedAddressClaimedLeavesTheSlotFree) {
    conntest::LogCapture log;
    AddClient(0);
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(ERR_COULD_NOT_TX_ADDRESS_CLAIMED, Protect(0, 0x80, kNameA));
    EXPECT_TRUE(log.Has("Sending Address Claim failed 2"));
    EXPECT_EQ(nullptr, SlotOf(0x80));
    EXPECT_FALSE(ConnectData[0].AddressSlots[0].Members[0]);
    EXPECT_FALSE(HoldsAddress(0, 0x80));
    EXPECT_EQ(0, Protect(0, 0x80, kNameA));  // the slot is there again for the next try
}

TEST_F(ClaimTest, SixteenAddressesPerConnectionAndASecondClientJoins) {
    AddClient(0);
    AddClient(1);
    for (int a = 0; a < kAddressSlotsPerConnection; ++a) ASSERT_EQ(0, Protect(0, static_cast<uint8_t>(a), kNameA));
    TakeWritten();
    EXPECT_EQ(ERR_ADDRESS_CLAIM_FAILED, Protect(0, 0x40, kNameA));
    EXPECT_STREQ("Exceeded max num claimed addresses", ReadLastError().text);
    EXPECT_EQ(0, Protect(1, 5, MakeName(0x11, 0x90)));  // joins, takes no slot
    EXPECT_TRUE(ConnectData[0].AddressSlots[5].Members[1]);
    EXPECT_TRUE(TakeWritten().empty());  // a higher NAME is not announced
    EXPECT_TRUE(HoldsAddress(1, 5));
    EXPECT_FALSE(HoldsAddress(1, 6));
}

TEST_F(ClaimTest, ALowerJoiningNameIsAnnouncedAHigherOneIsNot) {
    const Name high = MakeName(0x11, 0x80);
    const Name low = MakeName(0x11, 0x00);
    AddClient(0);
    AddClient(1);
    ASSERT_EQ(0, Protect(0, 0x80, high));
    TakeWritten();
    ASSERT_EQ(0, Protect(1, 0x80, low));
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, low)}), TakeWrittenBytes());
    EXPECT_EQ(1, SlotOf(0x80)->OwnerClient);
    EXPECT_EQ(0, SlotOf(0x80)->Claim.ClaimTimer);  // the wait goes on
    Tick(9);
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80)->Claim.State);

    ReleaseAddress(0, 0x80);
    ReleaseAddress(1, 0x80);
    TakeWritten();
    ASSERT_EQ(0, Protect(1, 0x81, low));
    ASSERT_EQ(0, Protect(0, 0x81, high));
    EXPECT_EQ(1u, TakeWritten().size());  // only the claim itself
    EXPECT_EQ(1, SlotOf(0x81)->OwnerClient);
}

TEST_F(ClaimTest, RefreshTakesTheNewNameOfAMemberOnly) {
    AddClient(0);
    AddClient(1);
    const Name lower = MakeName(0x11, 0x10);
    EXPECT_FALSE(RefreshMemberName(0, 0x80, kNameA.data()));  // nothing protected yet
    ASSERT_EQ(0, Protect(0, 0x80, kNameA));
    TakeWritten();
    EXPECT_FALSE(RefreshMemberName(1, 0x80, lower.data()));                // not a member
    EXPECT_TRUE(RefreshMemberName(0, 0x80, MakeName(0x11, 0x90).data()));  // claiming; higher: kept quiet
    EXPECT_TRUE(TakeWritten().empty());
    Tick(9);
    EXPECT_TRUE(RefreshMemberName(0, 0x80, lower.data()));
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, lower)}), TakeWrittenBytes());
    AddClient(5, 0, KIND_CAN);
    EXPECT_FALSE(RefreshMemberName(5, 0x80, lower.data()));
}

TEST_F(ClaimTest, TickLeavesFreeSlotsAndOtherConnectionsAlone) {
    OpenConnection(1, 101);
    AddClient(0, 0);
    AddClient(1, 1);
    ASSERT_EQ(0, Protect(0, 0x80, kNameA));
    EXPECT_EQ(1u, TakeWritten(kChannel).size());
    Tick(4);
    ASSERT_EQ(0, Protect(1, 0x80, kNameA));  // same address, other channel: its own slot
    EXPECT_EQ(1u, TakeWritten(101).size());
    ASSERT_NE(nullptr, SlotOf(0x80, 1));
    Tick(5);
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80, 0)->Claim.State);
    EXPECT_EQ(ClaimState::Claiming, SlotOf(0x80, 1)->Claim.State);
    AddressSlot& freeSlot = ConnectData[0].AddressSlots[3];
    TickAddressClaim(0, freeSlot);
    EXPECT_EQ(ClaimState::Idle, freeSlot.Claim.State);
    EXPECT_EQ(0, freeSlot.Claim.ClaimTimer);
}

// An application that does its own transport packetizing still has the
// driver claim its addresses: the tick runs their claims as on any J1939
// connection.
TEST_F(ClaimTest, ClaimsRunWhereTheApplicationPacketizes) {
    ConnectData[0].IsAppPacketizingIncomingMsgs = 1;
    AddClient(0);
    ASSERT_EQ(0, Protect(0, 0x80, kNameA));
    TakeWritten();
    Tick(8);
    EXPECT_EQ(ClaimState::Claiming, SlotOf(0x80)->Claim.State);
    Tick();
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80)->Claim.State);
}

}  // namespace
}  // namespace claimtest
