// The worker seen through the exports, with the fake J2534 library standing
// in for the adapter's: what shutdown closes and keeps, the drain after a
// disconnect, how long a connect and a detach wait for the worker, and a
// worker abandoned at start-up.
#include "worker_fixture.h"

#include <thread>

#include "driver/api/handoff.h"
#include "driver/passthru/passthru_api.h"

namespace {

TEST_F(WorkerTest, ShutdownClosesTheDevicesAndKeepsTheLibrary) {
    ASSERT_EQ(ConnectJ1939(), 10);
    ASSERT_EQ(RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0), 11);
    fake::Fake().ClearCalls();

    DriverProcessDetach();

    EXPECT_EQ(fake::Fake().CountOf("PassThruClose"), 1);
    EXPECT_EQ(fake::Fake().CountOf("PassThruDisconnect"), 0) << "channels are not disconnected one by one";
    EXPECT_EQ(ClientsInUse(), 0);
    EXPECT_EQ(CountOpenDevices(), 0);
    for (const ConnectRecord& conn : ConnectData) EXPECT_EQ(conn.ChannelID, -1);
    for (const ClientRecord& client : ClientData) {
        EXPECT_EQ(client.Queue, nullptr);
        EXPECT_EQ(client.ClientSemaphore, nullptr);
    }
    // The library stays bound: a call through the table reaches it, not a stub.
    char fw[80], dll[80], api[80];
    EXPECT_EQ(PassThru.PassThruReadVersion(1, fw, dll, api), 0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadVersion"), 1);
    DriverProcessAttach();  // for TearDown
}

TEST_F(WorkerTest, ExitWithoutASemaphoreStillClearsTheTables) {
    ASSERT_EQ(ConnectJ1939(), 10);
    ASSERT_TRUE(plat::PostToThread(WorkerThreadId(), MSG_EXIT, 0, 0));
    for (int i = 0; i < 500 && CountOpenDevices() != 0; ++i) plat::SleepMs(10);
    EXPECT_EQ(CountOpenDevices(), 0);
    EXPECT_EQ(ClientsInUse(), 0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruClose"), 1);
    // The worker has ended: a request now times out or cannot be posted.
}

// Detach without a semaphore for its exit message does not wait for the
// answer, but the worker still closes everything.
TEST_F(WorkerTest, DetachWithoutAnExitSemaphoreStillClosesTheDevices) {
    ASSERT_EQ(ConnectJ1939(), 10);
    FailNextHandOffSemaphores(1);
    DriverProcessDetach();
    EXPECT_TRUE(Eventually([] { return CountOpenDevices() == 0; }));
    EXPECT_TRUE(Eventually([] { return LiveWorkerCount() == 0; }));
    EXPECT_EQ(fake::Fake().CountOf("PassThruClose"), 1);
    EXPECT_EQ(ClientsInUse(), 0);
    DriverProcessAttach();  // for TearDown
}

TEST_F(WorkerTest, DisconnectDrainsTheWorkerQueue) {
    ASSERT_EQ(ConnectJ1939(), 10);
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
    auto lines = LogLines();
    int disconnectReturn = -1, drain = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("RP1210_ClientDisconnect return 0") != std::string::npos) disconnectReturn = int(i);
        if (lines[i].find("s Disconnect Clean Msg Queue") != std::string::npos) drain = int(i);
    }
    EXPECT_GE(disconnectReturn, 0);
    EXPECT_GT(drain, disconnectReturn) << "the drain is handled after the disconnect";
    EXPECT_EQ(ClientsInUse(), 0);
}

// Ids without a record, MSG_TX_NOTIFY for no client, and request messages
// whose lParam is not a posted record of the driver's own table (as another
// process could post to the worker's thread) are passed over; the worker
// goes on serving requests.
TEST_F(WorkerTest, MessagesWithoutARecordOfTheDriversOwnAreIgnored) {
    ASSERT_EQ(ConnectJ1939(), 10);
    ConnectRequest forged;
    forged.fpchProtocol = "J1708";
    struct Post {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        uintptr_t lParam;
    };
    const Post posts[] = {
        {"the unused id", plat::kUserMessageBase + 15, 0, 0},
        {"no such client", MSG_TX_NOTIFY, kMaxClients, 0},
        {"negative client index", MSG_TX_NOTIFY, static_cast<uintptr_t>(-1), 0},
        {"a record outside the table", MSG_CONNECT, 0, reinterpret_cast<uintptr_t>(&forged)},
        {"no record", MSG_DISCONNECT, 0, 0},
        {"inside a slot", MSG_READ, 0, HandOffSlotAddress(7) + 2},
        {"a slot not posted", MSG_SEND, 0, HandOffSlotAddress(100)},
    };
    for (const Post& post : posts) {
        SCOPED_TRACE(post.what);
        ASSERT_TRUE(plat::PostToThread(WorkerThreadId(), post.message, post.wParam, post.lParam));
    }
    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0), 11);
    EXPECT_EQ(ClientsInUse(), 2) << "the forged connect made no client";
    EXPECT_EQ(testenv::CountContaining(LogLines(), "RP1210_ClientConnect HwndClient"), 2);
}

std::atomic<bool> HoldNextConnect{false};
std::atomic<int> ConnectsHeld{0};
TestGate* ConnectGate = nullptr;

void HoldConnect(uint32_t message) {
    if (message != MSG_CONNECT || !HoldNextConnect.exchange(false)) return;
    ConnectGate->Pass();
    ++ConnectsHeld;
}

// The first connect, which opens the adapter, waits much longer than the
// others; once a device is open a connect gives up at the worker wait limit,
// and the request it gave up leaves no client behind.
TEST_F(WorkerTest, ConnectWaitsLongerWhileNoDeviceIsOpen) {
    TestGate gate;
    ConnectGate = &gate;
    ConnectsHeld = 0;
    SetWaitLimitMs(WaitLimit::Worker, kShortWaitMs);
    SetWorkerMessageHook(HoldConnect);
    HoldNextConnect = true;
    std::thread opener([&] {
        plat::SleepMs(3 * kShortWaitMs);  // well past the worker wait limit
        gate.Open();
    });
    EXPECT_EQ(ConnectJ1939(), 10);
    opener.join();

    HoldNextConnect = true;
    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0), ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_STREQ(ReadLastError().text, "ClientConnect: Timeout waiting for Thread");
    gate.Open();
    ASSERT_TRUE(Eventually([] { return ConnectsHeld == 2; }));
    SetWaitLimitMs(WaitLimit::Worker, 0);
    char status[16] = {};
    EXPECT_EQ(RP1210_GetHardwareStatus(10, status, sizeof status, 0), 0) << "the worker has gone past it";
    EXPECT_EQ(RP1210_ClientDisconnect(11), ERR_CLIENT_DISCONNECTED) << "the connect given up was skipped";
    EXPECT_EQ(ClientsInUse(), 1);
}

std::atomic<bool> HoldNextInit{false};
TestGate* InitGate = nullptr;

void HoldInit(uint32_t message) {
    if (message == MSG_INIT && HoldNextInit.exchange(false)) InitGate->Pass();
}

// A worker that answered MSG_INIT too late is abandoned: when it wakes up it
// neither ticks nor touches the tables of the driver started after it (it
// would close the device and free the client of the new worker otherwise).
TEST_F(WorkerTest, AbandonedWorkerLeavesTheNewWorkersClientsAndDevicesAlone) {
    TestGate gate;
    InitGate = &gate;
    SetWaitLimitMs(WaitLimit::Init, kShortWaitMs);
    SetWorkerMessageHook(HoldInit);
    HoldNextInit = true;
    EXPECT_EQ(ConnectJ1939(), ERR_DLL_NOT_INITIALIZED);
    EXPECT_STREQ(ReadLastError().text, "ClientConnect: DLL did not initialize correctly.");

    ASSERT_EQ(ConnectJ1939(), 10) << "the next call starts a new worker";
    ASSERT_EQ(CountOpenDevices(), 1);
    gate.Open();
    ASSERT_TRUE(Eventually([] { return LiveWorkerCount() == 1; })) << "the abandoned worker leaves";

    EXPECT_EQ(ClientsInUse(), 1);
    EXPECT_EQ(CountOpenDevices(), 1);
    EXPECT_EQ(fake::Fake().CountOf("PassThruClose"), 0);
    char status[16] = {};
    EXPECT_EQ(RP1210_GetHardwareStatus(10, status, sizeof status, 0), 0) << "the client is still served";
    EXPECT_EQ(status[1], 1) << "one client connected on the device";
    auto lines = LogLines();
    EXPECT_EQ(testenv::CountContaining(lines, "Tread Init"), 1);
}

// An adapter whose PassThruClose hangs cannot keep the unload from
// returning: detach gives up at its limit.
TEST_F(WorkerTest, DetachReturnsAtItsLimitWhenPassThruCloseHangs) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::Exit, kShortWaitMs);
    fake::HangNext("PassThruClose");

    DriverProcessDetach();

    EXPECT_EQ(fake::HangsEntered(), 1);
    EXPECT_EQ(fake::HangsLeft(), 0) << "detach returned while the close still hangs";
    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0), ERR_DLL_NOT_INITIALIZED);
    fake::ReleaseHang();
    EXPECT_TRUE(Eventually([] { return LiveWorkerCount() == 0; })) << "the worker leaves once the close returns";
    DriverProcessAttach();  // for TearDown
}

// The close that hung comes back after the driver was loaded again and a new
// client opened the device: the old worker leaves the new device record alone.
TEST_F(WorkerTest, ALateCloseLeavesTheNextAttachsDeviceOpen) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::Exit, kShortWaitMs);
    fake::HangNext("PassThruClose");
    DriverProcessDetach();
    ASSERT_EQ(fake::HangsLeft(), 0);

    DriverProcessAttach();
    ASSERT_EQ(ConnectJ1939(), 10);
    int32_t handle = J2534HandleOfDevice(0);
    ASSERT_NE(handle, -1);
    fake::ReleaseHang();
    EXPECT_TRUE(Eventually([] { return LiveWorkerCount() == 1; })) << "the old worker leaves";

    EXPECT_EQ(CountOpenDevices(), 1);
    EXPECT_EQ(J2534HandleOfDevice(0), handle);
    EXPECT_EQ(ConnectJ1939(), 11) << "the second client shares the open device";
    EXPECT_EQ(fake::Fake().CountOf("PassThruOpen"), 2) << "one open per attach";
}

}  // namespace
