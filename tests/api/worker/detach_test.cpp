// Detach with the fake J2534 library: at the end of the process it waits for
// nothing, and adapters that run a reader thread per open device (joined at
// close) are closed by the last disconnect and by the unload alike.
#include "worker_fixture.h"

namespace {

// The frame the reader threads receive: PGN 0xFEF1 from address 0x00.
PASSTHRU_MSG ReaderFrame() {
    PASSTHRU_MSG msg = fake::MakeMessage(CAN, 0, {0x18, 0xFE, 0xF1, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
    msg.RxStatus = CAN_29BIT_ID;
    msg.ExtraDataIndex = msg.DataSize;
    return msg;
}

class ReaderThreadTest : public WorkerTest {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        fake::Fake().readerThreads = true;
        fake::Fake().readerFrame = ReaderFrame();
        joinedBefore = fake::ReaderThreadsJoined();
    }
    // A J1939 client that lets everything through and has read one frame of
    // the reader's.
    int16_t ConnectAndRead() {
        int16_t client = ConnectJ1939();
        EXPECT_EQ(client, 10);
        EXPECT_EQ(RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, nullptr, 0), 0);
        char message[64];
        int16_t got = 0;
        for (uint32_t waited = 0; got == 0 && waited < kCertainlyMs; waited += 5) {
            got = RP1210_ReadMessage(client, message, sizeof message, 0);
            if (got == 0) plat::SleepMs(5);
        }
        EXPECT_GT(got, 0) << "the reader's frames never arrive";
        return client;
    }
    int joinedBefore = 0;
};

TEST_F(ReaderThreadTest, TheLastDisconnectStopsTheReader) {
    int16_t client = ConnectAndRead();
    EXPECT_EQ(fake::ReaderThreadsRunning(), 1);
    EXPECT_EQ(RP1210_ClientDisconnect(client), 0);
    EXPECT_EQ(fake::ReaderThreadsRunning(), 0);
    EXPECT_EQ(fake::ReaderThreadsJoined(), joinedBefore + 1);
}

TEST_F(ReaderThreadTest, TheUnloadStopsTheReaderAndALaterLoadReads) {
    ConnectAndRead();
    DriverProcessDetach();
    EXPECT_EQ(fake::ReaderThreadsRunning(), 0) << "detach returned before the close had stopped the reader";
    EXPECT_EQ(fake::ReaderThreadsJoined(), joinedBefore + 1);
    EXPECT_EQ(CountOpenDevices(), 0);
    for (const ClientRecord& client : ClientData) EXPECT_EQ(client.Queue, nullptr);

    DriverProcessAttach();
    ConnectAndRead();
}

// At the end of a Windows process the worker is gone before detach runs; a
// detach that posted to it or waited for it could only hang there. Here the
// worker still runs: detach leaves it alone, and it never touches the tables
// again (the adapter's close would hang if it were called).
TEST_F(WorkerTest, DetachAtTheEndOfTheProcessWaitsForNothing) {
    ASSERT_EQ(ConnectJ1939(), 10);
    const uint32_t oldWorker = WorkerThreadId();
    fake::HangNext("PassThruClose");
    fake::Fake().ClearCalls();

    DriverProcessDetach(true);

    EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0), ERR_DLL_NOT_INITIALIZED);
    ASSERT_TRUE(plat::PostToThread(oldWorker, MSG_EXIT, 0, 0)) << "the worker was told something already";
    EXPECT_TRUE(Eventually([] { return LiveWorkerCount() == 0; })) << "the left worker does not end";
    EXPECT_EQ(fake::HangsEntered(), 0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruClose"), 0) << "the devices end with the process";
    EXPECT_NE(ClientData[0].ClientSemaphore, nullptr) << "the client record was left as it was";
    // What the end of a process leaves goes with it; this process goes on.
    plat::CloseSemaphoreObject(ClientData[0].ClientSemaphore);
    DriverProcessAttach();  // for TearDown
}

}  // namespace
