// The three fixed tables: free markers, reset and the lookups on them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/connections/device_info.h"
#include "driver/connections/tables.h"
#include "support/bounded_wait.h"

namespace {

TEST(Tables, ResetLeavesEveryRecordFree) {
    ClientData[3].DeviceIndex = 1;
    ClientData[3].HwndClient = 7;
    ConnectData[2].ChannelID = 5;
    ConnectData[2].IsAppPacketizingIncomingMsgs = 0;
    ConnectData[2].AddressSlots[4].Address = 0x80;
    DeviceData[1].RP1210DeviceID = 12;
    DeviceData[1].J2534DeviceID = 3;
    DeviceInfo[0].DeviceID = 12;

    ResetAllTables();

    for (const ClientRecord& c : ClientData) {
        EXPECT_EQ(c.DeviceIndex, -1);
        EXPECT_EQ(c.ConnectIndex, -1);
        EXPECT_EQ(c.Queue, nullptr);
        EXPECT_EQ(c.HwndClient, 0u);
        EXPECT_EQ(c.ClientSemaphore, nullptr);
        EXPECT_EQ(c.RxMessageId, 0u);
        EXPECT_EQ(c.ErrorMessageId, 0u);
    }
    for (const ConnectRecord& c : ConnectData) {
        EXPECT_EQ(c.ChannelID, -1);
        EXPECT_EQ(c.PassAllFilterID, -1);
        EXPECT_EQ(c.IsAppPacketizingIncomingMsgs, -1);
        for (const AddressSlot& s : c.AddressSlots) {
            EXPECT_EQ(s.Address, kFreeAddress);
            EXPECT_EQ(s.OwnerClient, -1);
            EXPECT_EQ(s.Claim.State, ClaimState::Idle);
        }
    }
    for (const DeviceRecord& d : DeviceData) {
        EXPECT_EQ(d.RP1210DeviceID, -1);
        EXPECT_EQ(d.J2534DeviceID, -1);
        EXPECT_STREQ(d.VersionText, "");
        EXPECT_STREQ(d.IPSetupText[0], "");
        EXPECT_STREQ(d.IPSetupText[1], "");
    }
    for (const DeviceInfoEntry& e : DeviceInfo) EXPECT_EQ(e.DeviceID, -1);
}

TEST(Tables, AddressSlotResetTouchesOnlyThatConnection) {
    ResetAllTables();
    ConnectData[0].AddressSlots[0].Address = 0x10;
    ConnectData[0].AddressSlots[0].Members[3] = true;
    ConnectData[0].AddressSlots[0].Name[2] = 9;
    ConnectData[1].AddressSlots[0].Address = 0x20;
    ResetAddressSlots(0);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Address, kFreeAddress);
    EXPECT_FALSE(ConnectData[0].AddressSlots[0].Members[3]);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Name[2], 0);
    EXPECT_EQ(ConnectData[1].AddressSlots[0].Address, 0x20);
}

TEST(Tables, OpenDeviceCountAndHandleLookup) {
    ResetAllTables();
    EXPECT_EQ(CountOpenDevices(), 0);
    PublishDeviceId(0, 1);
    DeviceData[0].J2534DeviceID = 77;
    PublishDeviceId(8, 2);
    EXPECT_EQ(CountOpenDevices(), 2);
    EXPECT_EQ(J2534HandleOfDevice(0), 77);
    EXPECT_EQ(J2534HandleOfDevice(1), -1);
    EXPECT_EQ(J2534HandleOfDevice(9), -1);
    EXPECT_EQ(J2534HandleOfDevice(-1), -1);
    ResetAllTables();
}

TEST(Tables, ClientIdsMapToIndexes) {
    EXPECT_EQ(kFirstClientId, 10);
    EXPECT_EQ(kLastClientId, 25);
    EXPECT_EQ(kLastClientId - kFirstClientId + 1, kMaxClients);
}

}  // namespace

namespace {

// An application thread keeps pausing on client 0's semaphore while the
// worker retires it again and again: the semaphore is never closed under a
// pausing thread (ASan would see the use after free).
TEST(Tables, RetiredClientSemaphoreIsNotClosedUnderAPausingThread) {
    ResetAllTables();
    std::atomic<bool> stop{false};
    std::atomic<int> pauses{0};
    std::thread pauser([&] {
        while (!stop) {
            PauseOnClientSemaphore(0, 1);
            ++pauses;
        }
    });
    for (int round = 0; round < 200; ++round) {
        PublishClientSemaphore(0, plat::CreateSemaphoreObject(0, 10));
        // Once it has paused on this semaphore it is most likely pausing again.
        int seen = pauses.load();
        if (!testsupport::WaitUntil([&] { return pauses.load() >= seen + 2; })) {
            ADD_FAILURE() << "the pausing thread stopped pausing in round " << round;
            break;
        }
        RetireClientSemaphore(0);
        EXPECT_EQ(ClientSemaphoreShared(0), nullptr);
    }
    stop = true;
    pauser.join();
    RetireClientSemaphore(0);  // nothing left: no effect
}

}  // namespace
