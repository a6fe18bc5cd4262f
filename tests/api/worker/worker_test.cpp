// The worker seen through the exports, with the fake J2534 library standing
// in for the adapter's: what shutdown closes and keeps, the drain after a
// disconnect, and how long a connect waits for the worker.
#include <gtest/gtest.h>

#include <atomic>

#include "driver/api/api_request.h"
#include "driver/api/startup.h"
#include "driver/api/worker.h"
#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"
#include "support/fake_passthru.h"
#include "support/private_registry.h"

namespace {

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry.Register("a", "KELT", "Velmora Systems Inc.", "/opt/fake/kelt-j2534.so");
        registry.WriteIni("[VendorInformation]\nDebugLevel=1\n");
        fake::Fake().Reset();
        fake::Fake().ActAsLibrary();
        DriverProcessAttach();
    }
    void TearDown() override {
        DriverProcessDetach();
        SetWorkerMessageHook(nullptr);
        fake::FakePassThru::StopActingAsLibrary();
    }

    int16_t ConnectJ1939() { return RP1210_ClientConnect(0, 1, "J1939:Baud=250", 0, 0, 0); }

    static int ClientsInUse() {
        int n = 0;
        for (int i = 0; i < kMaxClients; ++i) n += ClientDeviceIndexShared(i) != -1 ? 1 : 0;
        return n;
    }

    std::vector<std::string> LogLines() {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }

    testenv::PrivateRegistry registry;
};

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

// Ids without a record, and MSG_TX_NOTIFY for no client, are passed over;
// the worker goes on serving requests.
TEST_F(WorkerTest, MessagesWithoutARecordAreIgnored) {
    ASSERT_EQ(ConnectJ1939(), 10);
    struct Post {
        uint32_t message;
        uintptr_t wParam;
    };
    const Post posts[] = {
        {plat::kUserMessageBase + 15, 0},            // the unused id
        {MSG_TX_NOTIFY, kMaxClients},                 // no such client
        {MSG_TX_NOTIFY, static_cast<uintptr_t>(-1)},  // negative index
    };
    for (const Post& post : posts) {
        SCOPED_TRACE(post.message);
        ASSERT_TRUE(plat::PostToThread(WorkerThreadId(), post.message, post.wParam, 0));
    }
    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0), 11);
    EXPECT_EQ(ClientsInUse(), 2);
}

std::atomic<bool> HoldNextConnect{false};

void HoldConnectPastTenSeconds(uint32_t message) {
    if (message == MSG_CONNECT && HoldNextConnect.exchange(false)) plat::SleepMs(11500);
}

// The first connect, which opens the adapter, may wait much longer than ten
// seconds; once a device is open a connect gives up after ten, and the
// request it gave up leaves no client behind.
TEST_F(WorkerTest, ConnectWaitsLongerWhileNoDeviceIsOpen) {
    SetWorkerMessageHook(HoldConnectPastTenSeconds);
    HoldNextConnect = true;
    EXPECT_EQ(ConnectJ1939(), 10);

    HoldNextConnect = true;
    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0), 142);
    EXPECT_STREQ(ReadLastError().text, "ClientConnect: Timeout waiting for Thread");
    EXPECT_EQ(RP1210_ClientDisconnect(11), 148) << "the abandoned connect was skipped";
    EXPECT_EQ(ClientsInUse(), 1);
}

}  // namespace
