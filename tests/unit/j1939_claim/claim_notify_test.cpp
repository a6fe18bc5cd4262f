// Claim results posted to the windows of the members that asked for them.
#include "support/test_window.h"
#include "unit/j1939_claim/claim_fixture.h"

namespace claimtest {
namespace {

using testenv::Posted;
using testenv::TestWindow;

constexpr uint32_t kErrorMessageId = 0xC321;
const Name kOurs = MakeName(0x55, 0x80);
const Name kLower = MakeName(0x55, 0x00);

// A member with a window; postAfterClaim as the command sets it for mode 1.
void AddNotifiedClient(int j, TestWindow& window, bool postAfterClaim) {
    ClaimTest::AddClient(j);
    ClientData[j].HwndClient = window.Handle();
    ClientData[j].ErrorMessageId = kErrorMessageId;
    ClientData[j].J1939.PostAfterClaim = postAfterClaim ? 1 : 0;
}

TEST_F(ClaimTest, AFinishedClaimIsPostedToMembersInPostAfterClaimMode) {
    TestWindow notified, quiet;
    AddNotifiedClient(0, notified, true);
    AddNotifiedClient(1, quiet, false);
    ASSERT_EQ(0, Protect(0, 0x80, kOurs));
    ASSERT_EQ(0, Protect(1, 0x80, kOurs));
    Tick(8);
    EXPECT_TRUE(notified.Taken().empty());
    Tick();
    EXPECT_EQ((std::vector<Posted>{{kErrorMessageId, RP1210_Protect_J1939_Address, 0}}), notified.Taken());
    EXPECT_TRUE(quiet.Taken().empty());
    Tick(3);
    EXPECT_TRUE(notified.Taken().empty());  // once
}

TEST_F(ClaimTest, ALostClaimIsPostedAs146WhileClaimingAndAs153WithTheAddressOnceHeld) {
    TestWindow window;
    AddNotifiedClient(0, window, true);
    ASSERT_EQ(0, Protect(0, 0x80, kOurs));
    Tick(2);
    ASSERT_EQ(1, Receive(AddressClaimed(0x80, kLower)));
    EXPECT_EQ((std::vector<Posted>{{kErrorMessageId, RP1210_Protect_J1939_Address, ERR_ADDRESS_CLAIM_FAILED}}),
              window.Taken());

    Claim(0, 0x81, kOurs);
    window.Taken();
    ASSERT_EQ(1, Receive(AddressClaimed(0x81, kLower)));
    EXPECT_EQ((std::vector<Posted>{{kErrorMessageId, ERR_ADDRESS_LOST, 0x81}}), window.Taken());
}

TEST_F(ClaimTest, ReleasesPostNothing) {
    TestWindow window;
    AddNotifiedClient(0, window, true);
    AddNotifiedClient(1, window, true);
    Claim(0, 0x80, kOurs);
    ASSERT_EQ(0, Protect(1, 0x80, kOurs));
    window.Taken();
    EXPECT_EQ(0, ReleaseAddress(0, 0x80));
    EXPECT_EQ(0, ReleaseAddress(1, 0x80));
    EXPECT_TRUE(window.Taken().empty());
}

}  // namespace
}  // namespace claimtest
