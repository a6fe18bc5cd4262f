// Protect and Release J1939 Address: the checks and log lines of the
// commands in front of the J1939 address claim.
#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandTest;
using conntest::LogCapture;

Bytes Protect(uint8_t address, uint8_t mode) {
    return {address, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, mode};  // address, NAME, mode
}

class AddressCommandTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(Connect(1, "J1939"), 10);
    }
};

TEST_F(AddressCommandTest, ProtectTakesExactlyTenBytes) {
    Bytes bytes = Protect(0x25, 2);  // a valid request: address, NAME, return right away
    bytes.push_back(0x00);           // room for an 11th byte
    for (int16_t size : {9, 11, -1}) {
        SCOPED_TRACE(size);
        cmdtest::CommandBuffer buffer(bytes, size);
        EXPECT_EQ(Command(RP1210_Protect_J1939_Address, 10, buffer), ERR_INVALID_COMMAND);
        EXPECT_EQ(LastErrorText(), "nBufferSize != 10");
        EXPECT_EQ(Client(10).J1939.AddressRequested, 0);  // nothing claimed
        EXPECT_EQ(Client(10).J1939.ProtectedAddress, 0xFF);
        EXPECT_EQ(Fake().CountOf("PassThruWriteMsgs"), 0);
    }
}

TEST_F(AddressCommandTest, TheNullAddressIsRefusedAfterTheRequestIsLogged) {
    Client(10).J1939.PostAfterClaim = 1;
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Protect_J1939_Address, 10, Protect(254, 1)), ERR_INVALID_COMMAND);
    EXPECT_EQ(LastErrorText(), "Source Address can not equal 254 (NULL address)");
    EXPECT_TRUE(log.Has("   Source Address 0xfe"));
    EXPECT_TRUE(log.Has("   J1939 Name 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88"));
    EXPECT_TRUE(log.Has("   Post Message after Claim"));
    // The flag is cleared before the checks of the address.
    EXPECT_EQ(Client(10).J1939.PostAfterClaim, 0);
    EXPECT_EQ(Client(10).J1939.AddressRequested, 0);
}

TEST_F(AddressCommandTest, TheGlobalAddressReleasesEveryAddressOfTheClient) {
    Client(10).J1939.ProtectedAddress = 0x25;
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Protect_J1939_Address, 10, Protect(255, 0)), 0);
    EXPECT_EQ(Client(10).J1939.ProtectedAddress, 0xFF);
    EXPECT_TRUE(log.Has("   Request Global Address, thus all address released"));
    EXPECT_TRUE(log.Has("   Block till Claim"));
    EXPECT_EQ(Client(10).J1939.AddressRequested, 0);
}

TEST_F(AddressCommandTest, AClaimTheServicesRefuseIsPassedOnAndProtectsNothing) {
    // Every address slot of the channel is taken by other addresses.
    ConnectRecord& conn = ConnectionOf(10);
    for (int k = 0; k < kAddressSlotsPerConnection; ++k) {
        conn.AddressSlots[k].Address = static_cast<uint8_t>(0x80 + k);
        conn.AddressSlots[k].ProtocolId = conn.ProtocolID;
    }
    LogCapture log;
    const int16_t r = Command(RP1210_Protect_J1939_Address, 10, Protect(0x25, 2));
    EXPECT_NE(r, 0);
    EXPECT_NE(r, BLOCK_PENDING);
    EXPECT_TRUE(log.Has("   return right away"));
    EXPECT_TRUE(log.Has("   Requesting Claim returned: " + std::to_string(r)));
    EXPECT_EQ(Client(10).J1939.AddressRequested, 1);
    EXPECT_EQ(Client(10).J1939.ProtectedAddress, 0xFF);
}

TEST_F(AddressCommandTest, AReProtectKeepsTheModeItAsksFor) {
    ASSERT_EQ(Command(RP1210_Protect_J1939_Address, 10, Protect(0x25, 2)), 0);  // claim, return right away
    EXPECT_EQ(Client(10).J1939.PostAfterClaim, 0);
    // The same address and NAME again, now asking for the claim notifications.
    ASSERT_EQ(Command(RP1210_Protect_J1939_Address, 10, Protect(0x25, 1)), 0);
    EXPECT_EQ(Client(10).J1939.PostAfterClaim, 1);
    EXPECT_EQ(Client(10).J1939.ProtectedAddress, 0x25);
}

}  // namespace
