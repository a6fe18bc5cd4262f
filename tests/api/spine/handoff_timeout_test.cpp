// A worker held past the caller's wait, then released: the caller returns
// 142 and the worker later skips the abandoned request.
#include "driver_fixture.h"

#include <atomic>

#include "driver/api/api_request.h"
#include "driver/diag/errors.h"
#include "quarlex_j2534.h"

namespace {

std::atomic<bool> HoldNextSendQueue{false};

void HoldSendQueuePastTheWait(uint32_t message) {
    if (message == MSG_SEND_QUEUE && HoldNextSendQueue.exchange(false)) plat::SleepMs(11500);
}

using HandOffTimeoutTest = DriverTest;

TEST_F(HandOffTimeoutTest, CallerGivesUpAndTheWorkerSkipsTheAbandonedRequest) {
    Attach(LoggingIni(1));
    char description[80];
    ASSERT_EQ(RP1210_GetErrorMsg(0, description), 0);
    SetWorkerMessageHook(HoldSendQueuePastTheWait);
    HoldNextSendQueue = true;
    {
        auto* msgs = new PASSTHRU_MSG[1]();
        EXPECT_EQ(RP1210_SendQueue(10, 1, msgs), 142);
        delete[] msgs;  // the call has returned: its record and buffers are gone
    }
    EXPECT_STREQ(ReadLastError().text, "Timeout waiting for Thread");
    EXPECT_EQ(RP1210_GetErrorMsg(142, description), 0);
    EXPECT_STREQ(description, "Hardware not responding, Timeout waiting for Thread");

    // Once released the worker answers new calls again.
    PASSTHRU_MSG msg = {};
    EXPECT_EQ(RP1210_SendQueue(10, 1, &msg), 148);
}

}  // namespace
