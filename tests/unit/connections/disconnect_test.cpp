// Client disconnect against the fake J2534 library: what is torn down when
// the leaving client was the last user of its channel, its device and the
// library, and what stays for the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_fixture.h"
#include "driver/connections/disconnect.h"
#include "driver/j1939/j1939.h"
#include "driver/passthru/channel_filters.h"
#include "driver/requests/dll_attached.h"
#include "driver/traffic/traffic.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;
using Strings = std::vector<std::string>;

class DisconnectTest : public ConnectionTest {};

TEST_F(DisconnectTest, TheLastClientTakesChannelDeviceAndLibraryWithItInOrder) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    const int channel = ConnectionOf(10).ChannelID;
    Fake().ClearCalls();
    LogCapture log;

    EXPECT_EQ(DisconnectClient(10), 0);
    EXPECT_TRUE(Fake().Calls().empty());
    EXPECT_EQ(ConnectData[0].ChannelID, channel);
    EXPECT_EQ(Client(11).DeviceIndex, 0);
    EXPECT_TRUE(LibraryLoaded());

    EXPECT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(Fake().Sequence(), (Strings{"PassThruDisconnect", "PassThruClose"}));
    EXPECT_EQ(Fake().CallsOf("PassThruDisconnect")[0].args[0], static_cast<uint32_t>(channel));
    EXPECT_EQ(Fake().CallsOf("PassThruClose")[0].args[0], 1u);
    EXPECT_EQ(ConnectData[0].ChannelID, -1);
    EXPECT_EQ(DeviceData[0].RP1210DeviceID, -1);
    EXPECT_EQ(DeviceData[0].J2534DeviceID, -1);
    EXPECT_EQ(CountOpenDevices(), 0);
    EXPECT_FALSE(LibraryLoaded());
    int disconnectLine = log.IndexOf("No other Clients connected, Disconnect");
    int closeLine = log.IndexOf("No other protocols on device, Close device");
    int freeLine = log.IndexOf("No more devices, Free DLL");
    EXPECT_NE(disconnectLine, -1);
    EXPECT_LT(disconnectLine, closeLine);
    EXPECT_LT(closeLine, freeLine);

    // Calls through the table now reach the stubs.
    uint32_t id = 0;
    EXPECT_EQ(PassThru.PassThruConnect(1, CAN, 0, 250000, &id), 255);
    EXPECT_NE(log.IndexOf("   DummyPassThruConnect() called when DLL not loaded"), -1);
}

TEST_F(DisconnectTest, TheRecordIsFreedAndItsQueueReleased) {
    ASSERT_EQ(Connect(1, "CAN", 0, 0, 77), 10);
    ASSERT_EQ(DisconnectClient(10), 0);
    const ClientRecord& client = Client(10);
    EXPECT_EQ(client.DeviceIndex, -1);
    EXPECT_EQ(ClientDeviceIndexShared(0), -1);
    EXPECT_EQ(client.ConnectIndex, -1);
    EXPECT_EQ(client.Queue, nullptr);
    EXPECT_EQ(client.HwndClient, 0u);
    EXPECT_EQ(client.RxMessageId, 0u);
    EXPECT_EQ(client.ErrorMessageId, 0u);
}

TEST_F(DisconnectTest, LeavingOneChannelOfADeviceKeepsTheDeviceOpen) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    ASSERT_EQ(Connect(1, "J1708"), 11);
    const int j1708Channel = ConnectionOf(11).ChannelID;
    Fake().ClearCalls();
    ASSERT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(Fake().Sequence(), Strings{"PassThruDisconnect"});
    EXPECT_EQ(Fake().CallsOf("PassThruDisconnect")[0].args[0], static_cast<uint32_t>(j1708Channel));
    EXPECT_EQ(CountOpenDevices(), 1);
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_NE(ConnectionOf(10).ChannelID, -1);
}

TEST_F(DisconnectTest, LeavingOneOfTwoDevicesKeepsTheLibrary) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(9, "J1939"), 11);
    Fake().ClearCalls();
    ASSERT_EQ(DisconnectClient(10), 0);
    EXPECT_EQ(Fake().Sequence(), (Strings{"PassThruDisconnect", "PassThruClose"}));
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(CountOpenDevices(), 1);
}

TEST_F(DisconnectTest, IdsAreCheckedAndASecondDisconnectIsRefused) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(DisconnectClient(10), 0);
    EXPECT_EQ(DisconnectClient(10), 148);
    EXPECT_EQ(LastErrorText(), "Client ID is Disconnected");
    EXPECT_EQ(DisconnectClient(9), 129);
    EXPECT_EQ(DisconnectClient(26), 129);
    EXPECT_EQ(LastErrorText(), "Invalid Client ID, Range 10 to 25");
}

TEST_F(DisconnectTest, AdapterFailuresAreLoggedAndTheRecordsFreedAnyway) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().FailNext("PassThruDisconnect", ERR_FAILED);
    Fake().FailNext("PassThruClose", ERR_DEVICE_NOT_CONNECTED);
    LogCapture log;
    EXPECT_EQ(DisconnectClient(10), 0);
    EXPECT_NE(log.IndexOf("Error on Disconnect 7, ConnectID = 100, Client Index = 0"), -1);
    EXPECT_NE(log.IndexOf("   Error on Close 8, DeviceID = 1, Client Index = 0"), -1);
    EXPECT_EQ(ConnectData[0].ChannelID, -1);
    EXPECT_EQ(CountOpenDevices(), 0);
    EXPECT_FALSE(LibraryLoaded());
}

TEST_F(DisconnectTest, ANewConnectAfterTheLastDisconnectBindsAgain) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(DisconnectClient(10), 0);
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(Fake().boundPaths, (Strings{"fake-library", "fake-library"}));
    EXPECT_EQ(Fake().CountOf("PassThruOpen"), 2);
}

TEST_F(DisconnectTest, PeriodicMessagesStopWhenTheChannelStays) {
    ASSERT_EQ(Connect(1, "ISO15765"), 10);
    ASSERT_EQ(Connect(1, "ISO15765"), 11);
    const uint32_t channel = static_cast<uint32_t>(ConnectionOf(10).ChannelID);
    // What the broadcast and flow-control commands would have started.
    Client(10).Commands.BroadcastList[0].MsgID = 900;
    Client(10).Commands.BroadcastList[5].MsgID = 905;
    Client(11).Commands.BroadcastList[0].MsgID = 901;
    const uint8_t record[kFlowControlRecordSize] = {0, 0, 0, 0x07, 0xE8, 0, 0, 0, 0x07, 0xE0, 0, 0, 0};
    int32_t status = 0;
    Fake().nextFilterId = 500;
    ASSERT_EQ(AddFlowControlFilter(0, record, &status), 0);
    Client(10).Commands.FlowFilterIDs[0] = 0;
    Fake().ClearCalls();
    ASSERT_EQ(DisconnectClient(10), 0);
    auto stops = Fake().CallsOf("PassThruStopPeriodicMsg");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].args, (std::vector<uint32_t>{channel, 900}));
    EXPECT_EQ(stops[1].args, (std::vector<uint32_t>{channel, 905}));
    // The filter only the leaving client held goes too.
    auto filters = Fake().CallsOf("PassThruStopMsgFilter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].args, (std::vector<uint32_t>{channel, 500}));
    EXPECT_EQ(Client(10).Commands.BroadcastList[0].MsgID, -1);
    EXPECT_EQ(Client(10).Commands.FlowFilterIDs[0], -1);

    // The last client's items end with the channel itself.
    Fake().ClearCalls();
    ASSERT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(Fake().Sequence(), (Strings{"PassThruDisconnect", "PassThruClose"}));
}

TEST_F(DisconnectTest, TheClientSemaphoreWakesAWaiterAndServesTheNextClientOfTheRecord) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    plat::Semaphore sem = Client(10).ClientSemaphore;
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::TimedOut);
    ASSERT_EQ(DisconnectClient(10), 0);
    // Released once for a call that was blocked on it; still open, since an
    // application thread may hold the handle.
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::Signaled);
    EXPECT_TRUE(plat::ReleaseSemaphoreObject(sem, 1));
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(Client(10).ClientSemaphore, sem);
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::TimedOut);  // drained at connect
}

TEST_F(DisconnectTest, TheHandlerTakesTheIdFromTheRequest) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    DisconnectRequest req;
    req.ClientID = 10;
    EXPECT_EQ(HandleDisconnect(&req), 0);
    EXPECT_EQ(HandleDisconnect(&req), 148);
}

TEST_F(DisconnectTest, ShutdownClosesOnlyOpenDevices) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().ClearCalls();
    CloseDeviceAtShutdown(1);
    EXPECT_TRUE(Fake().Calls().empty());
    CloseDeviceAtShutdown(0);
    EXPECT_EQ(Fake().Sequence(), Strings{"PassThruClose"});
    EXPECT_EQ(Fake().Calls()[0].args[0], static_cast<uint32_t>(DeviceData[0].J2534DeviceID));
}

// A frame of a 20-byte broadcast from 0x22 on the client's channel: the
// announcement (packet 0) or TP.DT `packet`.
void BroadcastFrame(int16_t clientId, uint8_t packet) {
    PASSTHRU_MSG msg{};
    msg.ProtocolID = CAN;
    msg.RxStatus = CAN_29BIT_ID;
    const uint8_t announce[] = {0x18, 0xEC, 0xFF, 0x22, 0x20, 20, 0, 3, 0xFF, 0xCA, 0xFE, 0x00};
    const uint8_t data[] = {0x18, 0xEB, 0xFF, 0x22, packet, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(msg.Data, packet == 0 ? announce : data, sizeof data);
    msg.DataSize = msg.ExtraDataIndex = sizeof data;
    OnTransportFrame(ClientData[clientId - kFirstClientId].ConnectIndex, msg);
}

// A broadcast half received when the last J1939 client of a channel leaves
// (a CAN client keeps the channel open) is never finished for the next
// J1939 client; while another J1939 client stays, it goes on for that one.
TEST_F(DisconnectTest, TheLastJ1939ClientOfAChannelEndsItsBroadcastReceptions) {
    SetDllAttached(true);
    struct Case {
        const char* name;
        bool otherJ1939Stays;
    } cases[] = {{"a CAN client keeps the channel", false}, {"a second J1939 client stays", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Connect(1, "J1939"), 10);
        ASSERT_EQ(Connect(1, c.otherJ1939Stays ? "J1939" : "CAN"), 11);
        ASSERT_EQ(Client(11).ConnectIndex, Client(10).ConnectIndex);
        BroadcastFrame(10, 0);
        BroadcastFrame(10, 1);
        ASSERT_EQ(DisconnectClient(10), 0);
        ASSERT_EQ(Connect(1, "J1939"), 10);
        Client(10).Traffic.RPCurrentFilterState = 1;  // pass all
        Client(11).Traffic.RPCurrentFilterState = 1;
        BroadcastFrame(10, 2);
        BroadcastFrame(10, 3);
        EXPECT_EQ(QueueCount(10 - kFirstClientId), c.otherJ1939Stays ? 1u : 0u);
        EXPECT_EQ(QueueCount(11 - kFirstClientId), c.otherJ1939Stays ? 1u : 0u);
        ASSERT_EQ(DisconnectClient(10), 0);
        ASSERT_EQ(DisconnectClient(11), 0);
    }
}

}  // namespace
