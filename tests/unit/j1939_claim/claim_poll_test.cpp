// The poll of a blocking Protect J1939 Address.
#include "platform/platform.h"
#include "unit/j1939_claim/claim_fixture.h"

namespace claimtest {
namespace {

const Name kOurs = MakeName(0x33, 0x80);

CommandRequest PollOf(int clientIndex, uint32_t waitedMs = 0) {
    CommandRequest req;
    req.CommandNumber = RP1210_Protect_J1939_Address;
    req.ClientID = static_cast<int16_t>(clientIndex + kFirstClientId);
    req.BlockStart = plat::TickCount() - waitedMs;
    return req;
}

int16_t Poll(int clientIndex, uint32_t waitedMs = 0) {
    CommandRequest req = PollOf(clientIndex, waitedMs);
    return HandleCommandPoll(&req);
}

// As the command does after a started claim.
void ProtectBlocking(int j, uint8_t address) {
    ClientData[j].J1939.AddressRequested = 1;
    ASSERT_EQ(0, ProtectAddress(j, address, kOurs.data()));
    ClientData[j].J1939.ProtectedAddress = address;
}

TEST_F(ClaimTest, BlockedProtectReturnsWhenTheClaimHasFinished) {
    AddClient(0);
    ProtectBlocking(0, 0x80);
    for (int tick = 1; tick <= 8; ++tick) {
        EXPECT_EQ(BLOCK_PENDING, Poll(0));
        Tick();
    }
    EXPECT_EQ(BLOCK_PENDING, Poll(0));
    Tick();
    EXPECT_EQ(0, Poll(0));
}

TEST_F(ClaimTest, BlockedProtectEndsWith146WhenTheClaimIsLostOrTheWaitRunsOut) {
    conntest::LogCapture log;
    AddClient(0);
    ClientData[0].Settings.BlockTimeout = 500;
    ProtectBlocking(0, 0x80);
    EXPECT_EQ(BLOCK_PENDING, Poll(0, 500));
    EXPECT_FALSE(log.Has("   Command timed out"));
    EXPECT_EQ(ERR_ADDRESS_CLAIM_FAILED, Poll(0, 501));
    EXPECT_TRUE(log.Has("   Command timed out"));
    EXPECT_EQ(ClaimState::Claiming, SlotOf(0x80)->Claim.State);  // the claim itself goes on

    ASSERT_EQ(1, Receive(AddressClaimed(0x80, MakeName(0x33, 0x00))));
    EXPECT_EQ(ERR_ADDRESS_CLAIM_FAILED, Poll(0));  // lost while claiming: the slot is gone
}

TEST_F(ClaimTest, BlockedProtectPollRefusals) {
    AddClient(0);
    AddClient(1);
    AddClient(2, 0, KIND_CAN);
    ProtectBlocking(0, 0x80);
    ClientData[1].J1939.ProtectedAddress = kFreeAddress;  // released while it waited
    EXPECT_EQ(ERR_ADDRESS_LOST, Poll(1));
    ClientData[2].J1939.ProtectedAddress = 0x80;
    ClearLastError();
    EXPECT_EQ(ERR_INVALID_CLIENT_ID, Poll(2));
    EXPECT_STREQ("Client NOT J1939", ReadLastError().text);
    EXPECT_EQ(ERR_CLIENT_DISCONNECTED, Poll(7));  // free record
    CommandRequest outside = PollOf(0);
    outside.ClientID = 26;
    EXPECT_EQ(ERR_INVALID_CLIENT_ID, HandleCommandPoll(&outside));
    CommandRequest other = PollOf(0);
    other.CommandNumber = RP1210_Release_J1939_Address;
    EXPECT_EQ(0, HandleCommandPoll(&other));
}

}  // namespace
}  // namespace claimtest
