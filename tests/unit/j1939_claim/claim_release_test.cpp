// Giving addresses up: shared slots and their successor NAMEs, the last
// member leaving a held or a still claiming address, releases of all
// addresses.
#include "unit/j1939_claim/claim_fixture.h"

namespace claimtest {
namespace {

const Name kHigh = MakeName(0x22, 0x90);
const Name kMid = MakeName(0x22, 0x50);
const Name kLow = MakeName(0x22, 0x10);

TEST_F(ClaimTest, TheOwnersReleaseHandsTheAddressToTheLowestRemainingName) {
    for (int j : {0, 1, 2}) AddClient(j);
    Claim(0, 0x80, kLow);
    ASSERT_EQ(0, Protect(1, 0x80, kHigh));
    ASSERT_EQ(0, Protect(2, 0x80, kMid));
    TakeWritten();
    EXPECT_EQ(0, ReleaseAddress(0, 0x80));
    // The successor's NAME is announced; the address is never given up.
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kMid)}), TakeWrittenBytes());
    AddressSlot* slot = SlotOf(0x80);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(2, slot->OwnerClient);
    EXPECT_EQ(ClaimState::HaveAddress, slot->Claim.State);
    EXPECT_FALSE(HoldsAddress(0, 0x80));
    EXPECT_TRUE(HoldsAddress(1, 0x80));

    EXPECT_EQ(0, ReleaseAddress(1, 0x80));  // not the owner: nothing to announce
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(2, slot->OwnerClient);
}

TEST_F(ClaimTest, EqualSuccessorNamesGoToTheLowerClientIndex) {
    for (int j : {4, 6, 9}) AddClient(j);
    Claim(4, 0x80, kLow);
    ASSERT_EQ(0, Protect(9, 0x80, kMid));
    ASSERT_EQ(0, Protect(6, 0x80, kMid));
    TakeWritten();
    EXPECT_EQ(0, ReleaseAddress(4, 0x80));
    EXPECT_EQ(6, SlotOf(0x80)->OwnerClient);
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kMid)}), TakeWrittenBytes());
}

TEST_F(ClaimTest, TheLastMemberOfAHeldAddressGivesItUpWithCannotClaim) {
    conntest::LogCapture log;
    AddClient(0);
    Claim(0, 0x80, kLow);
    TakeWritten();
    EXPECT_EQ(0, ReleaseAddress(0, 0x80));
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kLow)}), TakeWrittenBytes());
    EXPECT_TRUE(log.Has("   Release Claim while in have Address state"));
    AddressSlot& slot = ConnectData[0].AddressSlots[0];
    EXPECT_EQ(kFreeAddress, slot.Address);
    EXPECT_EQ(ClaimState::Idle, slot.Claim.State);
    // A released address is no lost one: global requests get no Cannot Claim.
    EXPECT_EQ(0, Receive(RequestForClaim(0xFF)));
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(ClaimTest, TheLastMemberLeavingAClaimStopsTheClaim) {
    AddClient(0);
    AddClient(1);
    ASSERT_EQ(0, Protect(0, 0x80, kLow));
    Tick(3);
    TakeWritten();
    // The slot must not go on defending the address for nobody.
    EXPECT_EQ(0, ReleaseAddress(0, 0x80));
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kLow)}), TakeWrittenBytes());
    EXPECT_EQ(nullptr, SlotOf(0x80));
    Tick(9);
    EXPECT_TRUE(TakeWritten().empty());
    // Another client of the connection starts a claim of its own.
    ASSERT_EQ(0, Protect(1, 0x80, kHigh));
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kHigh)}), TakeWrittenBytes());
    EXPECT_EQ(ClaimState::Claiming, SlotOf(0x80)->Claim.State);
}

TEST_F(ClaimTest, ReleasingAnAddressNotHeld) {
    AddClient(0);
    AddClient(1);
    AddClient(2, 0, KIND_CAN);
    Claim(0, 0x80, kLow);
    ClearLastError();
    EXPECT_EQ(ERR_ADDRESS_RELEASE_FAILED, ReleaseAddress(1, 0x80));  // not a member
    EXPECT_STREQ("Could not find claimed Address", ReadLastError().text);
    EXPECT_EQ(ERR_ADDRESS_RELEASE_FAILED, ReleaseAddress(0, 0x81));
    EXPECT_EQ(ERR_INVALID_CLIENT_ID, ReleaseAddress(2, 0x80));
    EXPECT_EQ(0, ReleaseAddress(1, kFreeAddress));  // nothing to give up is no failure
    EXPECT_TRUE(HoldsAddress(0, 0x80));
}

TEST_F(ClaimTest, ReleasingAllGivesUpEveryAddressOfTheClientOnly) {
    AddClient(0);
    AddClient(1);
    Claim(0, 0x80, kLow);
    Claim(0, 0x81, kLow);
    Claim(1, 0x82, kHigh);
    ASSERT_EQ(0, Protect(1, 0x81, kHigh));  // shares 0x81
    TakeWritten();
    EXPECT_EQ(0, ReleaseAddress(0, kFreeAddress));
    // 0x80 is given up; 0x81 passes to client 1 and is announced under its NAME.
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kLow), AddressClaimed(0x81, kHigh)}), TakeWrittenBytes());
    EXPECT_FALSE(HoldsAddress(0, 0x80));
    EXPECT_FALSE(HoldsAddress(0, 0x81));
    EXPECT_TRUE(HoldsAddress(1, 0x81));
    EXPECT_TRUE(HoldsAddress(1, 0x82));
}

}  // namespace
}  // namespace claimtest
