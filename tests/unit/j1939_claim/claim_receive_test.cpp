// Received address-claim traffic: contention, requests for Address Claimed,
// the answers of a lost address, NAME management, and frames left alone.
#include <algorithm>

#include "driver/requests/tick_period.h"
#include "unit/j1939_claim/claim_fixture.h"

namespace claimtest {
namespace {

const Name kOurs = MakeName(0x40, 0x80);
const Name kLower = MakeName(0x40, 0x7F);
const Name kHigher = MakeName(0x40, 0x81);

struct ContentionCase {
    const char* what;
    bool held;  // contention after the claim has finished
    Name theirs;
    bool weKeep;
    ClaimState after;
};

TEST_F(ClaimTest, ContentionWithLowerEqualAndHigherNames) {
    const ContentionCase cases[] = {
        {"claiming, lower", false, kLower, false, ClaimState::Idle},
        {"claiming, equal", false, kOurs, false, ClaimState::Idle},
        {"claiming, higher", false, kHigher, true, ClaimState::Claiming},
        {"held, lower", true, kLower, false, ClaimState::Lost},
        {"held, equal", true, kOurs, false, ClaimState::Lost},
        {"held, higher", true, kHigher, true, ClaimState::HaveAddress},
    };
    for (const ContentionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAllTables();
        OpenConnection(0, kChannel);
        AddClient(2);
        ASSERT_EQ(0, Protect(2, 0x80, kOurs));
        Tick(c.held ? 9 : 3);
        TakeWritten();
        AddressSlot& slot = ConnectData[0].AddressSlots[0];
        EXPECT_EQ(1, Receive(AddressClaimed(0x80, c.theirs)));
        EXPECT_EQ(c.after, slot.Claim.State);
        if (c.weKeep) {
            EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kOurs)}), TakeWrittenBytes());
            EXPECT_TRUE(HoldsAddress(2, 0x80));
        } else {
            EXPECT_EQ((std::vector<Bytes>{CannotClaim(kOurs)}), TakeWrittenBytes());
            EXPECT_EQ(kFreeAddress, slot.Address);
            EXPECT_FALSE(slot.Members[2]);
            EXPECT_FALSE(HoldsAddress(2, 0x80));
        }
    }
}

TEST_F(ClaimTest, AWonContentionWhileClaimingKeepsTheWaitRunning) {
    AddClient(0);
    ASSERT_EQ(0, Protect(0, 0x80, kOurs));
    Tick(5);
    EXPECT_EQ(1, Receive(AddressClaimed(0x80, kHigher)));
    Tick(3);
    EXPECT_EQ(ClaimState::Claiming, SlotOf(0x80)->Claim.State);
    Tick();
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80)->Claim.State);  // ninth tick since the first claim
}

TEST_F(ClaimTest, OwnLoopbacksClaimsOfOtherAddressesAndShortClaimsAreNoContention) {
    AddClient(0);
    Claim(0, 0x80, kOurs);
    TakeWritten();
    EXPECT_EQ(0, Receive(AddressClaimed(0x80, kLower), TX_MSG_TYPE));  // our own echo
    EXPECT_EQ(0, Receive(AddressClaimed(0x81, kLower)));               // someone else's address
    Bytes shortClaim = AddressClaimed(0x80, kLower);
    shortClaim.pop_back();  // 7 data bytes
    EXPECT_EQ(0, Receive(shortClaim));
    Bytes pagedClaim = AddressClaimed(0x80, kLower);
    pagedClaim[0] = 0x19;  // data page 1
    EXPECT_EQ(0, Receive(pagedClaim));
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80)->Claim.State);
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(ClaimTest, ClaimTrafficIsLeftAloneWithoutJ1939Clients) {
    AddClient(0);
    Claim(0, 0x80, kOurs);
    TakeWritten();
    ConnectData[0].IsAppPacketizingIncomingMsgs = -1;
    EXPECT_EQ(0, Receive(RequestForClaim(0xFF)));
    EXPECT_EQ(0, Receive(AddressClaimed(0x80, kLower)));
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(0, OnClaimFrame(-1, PASSTHRU_MSG{}));
    EXPECT_EQ(0, OnClaimFrame(kMaxConnections, PASSTHRU_MSG{}));
}

TEST_F(ClaimTest, RequestsAreAnsweredByHeldAddressesOnly) {
    AddClient(0);
    AddClient(1);
    Claim(0, 0x80, kOurs);
    ASSERT_EQ(0, Protect(1, 0x90, kHigher));  // still claiming
    TakeWritten();

    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));  // global
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kOurs)}), TakeWrittenBytes());
    EXPECT_EQ(1, Receive(RequestForClaim(0x80)));  // to our address
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kOurs)}), TakeWrittenBytes());
    // Not answered, so not consumed: the clients see them.
    EXPECT_EQ(0, Receive(RequestForClaim(0x90)));                       // claiming: no answer
    EXPECT_EQ(0, Receive(RequestForClaim(0x33)));                       // a foreign address
    EXPECT_EQ(0, Receive({0x18, 0xEA, 0xFF, 0x20, 0x00, 0xEE}));        // two PGN bytes only
    EXPECT_EQ(0, Receive({0x18, 0xEA, 0xFF, 0x20, 0x00, 0xEC, 0x00}));  // another PGN
    EXPECT_TRUE(TakeWritten().empty());
    Tick(9);
    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, kOurs), AddressClaimed(0x90, kHigher)}), TakeWrittenBytes());
}

TEST_F(ClaimTest, AFailedAnswerToARequestChangesNothing) {
    conntest::LogCapture log;
    AddClient(0);
    Claim(0, 0x80, kOurs);
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));
    EXPECT_TRUE(log.Has("Sending Address Claim failed 2"));
    EXPECT_EQ(ClaimState::HaveAddress, SlotOf(0x80)->Claim.State);
}

// Loses 0x80 (slot 0) to a lower NAME after holding it; client 1 keeps
// `kept` addresses from 0x90 on, so the connection goes on ticking.
void LoseHeldAddress(int kept) {
    ClaimTest::AddClient(0);
    ClaimTest::AddClient(1);
    ASSERT_EQ(0, ProtectAddress(0, 0x80, kOurs.data()));
    for (int k = 0; k < kept; ++k) {
        ASSERT_EQ(0, ProtectAddress(1, static_cast<uint8_t>(0x90 + k), kHigher.data()));
    }
    ClaimTest::Tick(9);
    ASSERT_EQ(1, ClaimTest::Receive(ClaimTest::AddressClaimed(0x80, kLower)));
    ASSERT_EQ(ClaimState::Lost, ConnectData[0].AddressSlots[0].Claim.State);
    ClaimTest::TakeWritten();
}

// More ticks than the longest delay of a Cannot Claim (153 ms) takes.
constexpr int kTicksPastAnyDelay = 6;
void TickPastAnyDelay() { ClaimTest::Tick(kTicksPastAnyDelay); }

// The tick that sends a Cannot Claim delayed by `delayMs`: the first one that
// has counted the delay, and never the request's own moment.
int TicksToAnswer(int32_t delayMs) {
    const int period = static_cast<int>(kTickPeriodMs);
    return std::max(1, (delayMs + period - 1) / period);
}

// Receives a global request, then runs the tick until the lost NAME's
// Cannot Claim goes: the ms the ticks counted by then, -1 when none went
// within `limitTicks`. The addresses still held answer at once, the lost
// NAME never before a tick.
int DelayOfCannotClaim(int heldAnswers, int limitTicks) {
    EXPECT_EQ(1, ClaimTest::Receive(ClaimTest::RequestForClaim(0xFF)));
    EXPECT_EQ(static_cast<size_t>(heldAnswers), ClaimTest::TakeWritten().size()) << "a Cannot Claim at once";
    for (int ticks = 1; ticks <= limitTicks; ++ticks) {
        ClaimTest::Tick();
        std::vector<Bytes> written = ClaimTest::TakeWrittenBytes();
        if (written.empty()) continue;
        EXPECT_EQ((std::vector<Bytes>{ClaimTest::CannotClaim(kOurs)}), written);
        return ticks * static_cast<int>(kTickPeriodMs);
    }
    return -1;
}

TEST_F(ClaimTest, ALostAddressAnswersGlobalRequestsWithCannotClaimAfterARandomDelay) {
    // The commonest case first: the tool held one address and lost it, so
    // no used slot remains for the tick.
    const int period = static_cast<int>(kTickPeriodMs);
    for (int kept : {0, 2}) {
        SCOPED_TRACE(kept);
        ResetAllTables();
        OpenConnection(0, kChannel);
        LoseHeldAddress(kept);
        std::vector<int> delays;
        for (int round = 0; round < 40; ++round) {
            int delay = DelayOfCannotClaim(kept, 20);
            ASSERT_GE(delay, 0) << "no Cannot Claim";
            EXPECT_LE(delay, TicksToAnswer(153) * period);  // J1939's 0..153 ms, counted in ticks
            delays.push_back(delay);
            TickPastAnyDelay();
            EXPECT_TRUE(TakeWritten().empty());  // one answer per request
        }
        // Spread over the range.
        EXPECT_EQ(period, *std::min_element(delays.begin(), delays.end()));
        EXPECT_GE(*std::max_element(delays.begin(), delays.end()), 4 * period);
    }
    EXPECT_EQ(0, Receive(RequestForClaim(0x80)));  // a lost address answers global requests only
}

TEST_F(ClaimTest, ACannotClaimGoesAtTheTickThatCountedItsDelay) {
    LoseHeldAddress(0);
    const AddressSlot& lost = ConnectData[0].AddressSlots[0];
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(1, Receive(RequestForClaim(0xFF)));
        ASSERT_TRUE(lost.Claim.ReplyPending);
        const int due = TicksToAnswer(lost.Claim.ReplyDelay);
        Tick(due - 1);
        EXPECT_TRUE(TakeWritten().empty()) << "before its delay, " << lost.Claim.ReplyDelay << " ms";
        Tick();
        EXPECT_EQ((std::vector<Bytes>{CannotClaim(kOurs)}), TakeWrittenBytes());
    }
}

// At its boundary: a delay that the ticks reach exactly (a multiple of the
// tick period) is over at that tick, not one later.
TEST_F(ClaimTest, ACannotClaimDelayOfWholeTicksEndsAtItsLastTick) {
    LoseHeldAddress(0);
    AddressSlot& lost = ConnectData[0].AddressSlots[0];
    const int32_t period = static_cast<int32_t>(kTickPeriodMs);
    struct Case {
        int32_t delayMs;
        int ticks;
    } cases[] = {{period - 1, 1}, {period, 1}, {period + 1, 2}, {2 * period, 2}, {3 * period, 3}, {4 * period, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        ASSERT_EQ(1, Receive(RequestForClaim(0xFF)));
        ASSERT_TRUE(lost.Claim.ReplyPending);
        lost.Claim.ReplyDelay = c.delayMs;  // the drawn delay, fixed for the case
        Tick(c.ticks - 1);
        EXPECT_TRUE(TakeWritten().empty());
        Tick();
        EXPECT_EQ((std::vector<Bytes>{CannotClaim(kOurs)}), TakeWrittenBytes());
    }
}

TEST_F(ClaimTest, ASecondGlobalRequestWhileACannotClaimIsPendingIsAnsweredByIt) {
    LoseHeldAddress(0);
    const AddressSlot& lost = ConnectData[0].AddressSlots[0];
    // A request whose answer waits at least two ticks, so that others come
    // in between.
    int due = 0;
    for (int round = 0; round < 40 && due < 2; ++round) {
        ASSERT_EQ(1, Receive(RequestForClaim(0xFF)));
        due = TicksToAnswer(lost.Claim.ReplyDelay);
        if (due < 2) TickPastAnyDelay();
    }
    ASSERT_GE(due, 2) << "no delay of more than one tick in 40 requests";
    TakeWritten();
    const int32_t delay = lost.Claim.ReplyDelay;
    for (int tick = 1; tick < due; ++tick) {
        Tick();
        for (int again = 0; again < 3; ++again) ASSERT_EQ(1, Receive(RequestForClaim(0xFF)));
        EXPECT_TRUE(TakeWritten().empty());
        EXPECT_EQ(tick * static_cast<int>(kTickPeriodMs), lost.Claim.ReplyTimer);  // still counting from the first
    }
    EXPECT_EQ(delay, lost.Claim.ReplyDelay);  // not armed again
    Tick();
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kOurs)}), TakeWrittenBytes());
    TickPastAnyDelay();
    EXPECT_TRUE(TakeWritten().empty());  // one answer for all of them
    // Once it went, the next request gets its own.
    EXPECT_GE(DelayOfCannotClaim(0, 20), 0);
}

TEST_F(ClaimTest, ADelayedCannotClaimKeepsItsDelayWhenTheLastUsedSlotIsFreed) {
    LoseHeldAddress(1);
    const AddressSlot& lost = ConnectData[0].AddressSlots[0];
    ASSERT_EQ(1, Receive(RequestForClaim(0xFF)));
    ASSERT_EQ((std::vector<Bytes>{AddressClaimed(0x90, kHigher)}), TakeWrittenBytes());
    ASSERT_TRUE(lost.Claim.ReplyPending);
    const int due = TicksToAnswer(lost.Claim.ReplyDelay);
    ASSERT_EQ(0, ReleaseAddress(1, 0x90));  // no used slot remains
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kHigher)}), TakeWrittenBytes());
    Tick(due - 1);
    EXPECT_TRUE(TakeWritten().empty());
    Tick();
    EXPECT_EQ((std::vector<Bytes>{CannotClaim(kOurs)}), TakeWrittenBytes());
}

TEST_F(ClaimTest, ALostNameFallsSilentOnceItHoldsAnotherAddressOrItsClientsAreGone) {
    AddClient(0);
    AddClient(1);
    Claim(1, 0x70, kHigher);  // slot 0, given up below so that the next claim takes it
    Claim(0, 0x80, kOurs);    // slot 1, lost
    ASSERT_EQ(0, ReleaseAddress(1, 0x70));
    ASSERT_EQ(1, Receive(AddressClaimed(0x80, kLower)));
    ASSERT_EQ(ClaimState::Lost, ConnectData[0].AddressSlots[1].Claim.State);
    ASSERT_EQ(0, Protect(0, 0x81, kOurs));  // the same NAME claims again, in slot 0
    ASSERT_EQ(&ConnectData[0].AddressSlots[0], SlotOf(0x81));
    TakeWritten();
    EXPECT_EQ(0, Receive(RequestForClaim(0xFF)));  // 0x81 is still claiming; the lost slot is silent
    Tick(9);
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));
    TickPastAnyDelay();
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x81, kOurs)}), TakeWrittenBytes());

    ResetAllTables();
    OpenConnection(0, kChannel);
    LoseHeldAddress(1);
    EXPECT_EQ(0, ReleaseAddress(0, kFreeAddress));  // as a disconnect does
    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));   // only 0x90 answers
    TickPastAnyDelay();
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x90, kHigher)}), TakeWrittenBytes());
}

TEST_F(ClaimTest, ReusingALostSlotEndsItsAnswers) {
    LoseHeldAddress(0);
    ASSERT_EQ(0, Protect(1, 0x70, kHigher));  // takes slot 0, the lowest free one
    EXPECT_EQ(&ConnectData[0].AddressSlots[0], SlotOf(0x70));
    Tick(9);
    TakeWritten();
    EXPECT_EQ(1, Receive(RequestForClaim(0xFF)));
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x70, kHigher)}), TakeWrittenBytes());
}

// NAME management message from 0x31: qualifier, mode, then NAME bytes 3..7.
Bytes NameManagement(uint8_t destination, uint8_t qualifier, uint8_t mode, const Name& name, uint8_t source = 0x31) {
    return {0x18,
            0x93,
            destination,
            source,
            name[0],                                        // byte 0
            qualifier,                                      // byte 1: qualifier
            static_cast<uint8_t>((name[2] & 0xF0) | mode),  // byte 2: mode in bits 0..3
            name[3],
            name[4],
            name[5],
            name[6],
            name[7]};
}

TEST_F(ClaimTest, NameManagementIsAnsweredByClaimingAndHoldingSlots) {
    const Name ours = {0x01, 0x02, 0x63, 0x04, 0x05, 0x06, 0x07, 0x88};
    AddClient(0);
    Claim(0, 0x80, ours);
    TakeWritten();
    EXPECT_EQ(1, Receive(NameManagement(0x80, 0x00, 8, ours)));  // matching NAME
    EXPECT_EQ((std::vector<Bytes>{AddressClaimed(0x80, ours)}), TakeWrittenBytes());
    Name other = ours;
    other[5] = 0x99;  // another function
    EXPECT_EQ(1, Receive(NameManagement(0xFF, 0x00, 8, other)));
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(1, Receive(NameManagement(0xFF, 0x08, 8, other)));  // function left out
    EXPECT_EQ(1u, TakeWritten().size());

    EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, 6, ours)));
    EXPECT_EQ((std::vector<Bytes>{{
                  0x18,  // priority 6
                  0x93,  // PF: NAME management
                  0x31,  // to the requester
                  0x80,  // from our address
                  0xFF, 0xFF,
                  0x62,                          // NAME byte 2 bits 5..7, mode 2
                  0x04, 0x05, 0x06, 0x07, 0x88,  // NAME bytes 3..7
              }}),
              TakeWrittenBytes());
    EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, 0, ours)));
    EXPECT_EQ((std::vector<Bytes>{{0x18, 0x93, 0x31, 0x80, 0x01, 0xFF, 0xF4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
              TakeWrittenBytes());
    EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, 5, ours)));
    EXPECT_EQ((std::vector<Bytes>{{0x18, 0x93, 0x31, 0x80, 0x04, 0xFF, 0xF4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
              TakeWrittenBytes());
    for (uint8_t mode : {1, 2, 3, 4, 7, 9, 15}) EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, mode, ours)));
    EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, 6, ours, 0xFE)));  // from the null address
    EXPECT_EQ(1, Receive(NameManagement(0x80, 0xFF, 6, ours, 0xFF)));
    EXPECT_TRUE(TakeWritten().empty());

    EXPECT_EQ(0, Receive(NameManagement(0x33, 0xFF, 6, ours)));  // not our address
    Bytes shortMessage = NameManagement(0x80, 0xFF, 6, ours);
    shortMessage.pop_back();
    EXPECT_EQ(0, Receive(shortMessage));
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(ClaimTest, GlobalNameManagementWithoutAnAddressIsLeftToTheClients) {
    AddClient(0);
    EXPECT_EQ(0, Receive(NameManagement(0xFF, 0xFF, 6, kOurs)));
    EXPECT_TRUE(TakeWritten().empty());
}

}  // namespace
}  // namespace claimtest
