// A worker held past the caller's (shortened) wait, then released: the
// caller returns its 142 at the limit, and the worker later skips the
// request that the caller withdrew.
#include "driver_fixture.h"

#include <atomic>

#include "driver/api/handoff.h"
#include "driver/api/wait_limits.h"
#include "driver/diag/errors.h"
#include "driver/requests/api_request.h"
#include "quarlex_j2534.h"

namespace {

constexpr uint32_t kShortWaitMs = 100;

std::atomic<bool> HoldNextSendQueue{false};
plat::Semaphore Release = nullptr;

void HoldSendQueue(uint32_t message) {
    if (message == MSG_SEND_QUEUE && HoldNextSendQueue.exchange(false)) plat::WaitSemaphoreObject(Release, 20000);
}

using HandOffTimeoutTest = DriverTest;

TEST_F(HandOffTimeoutTest, CallerGivesUpAndTheWorkerSkipsTheWithdrawnRequest) {
    Attach(LoggingIni(1));
    char description[80];
    ASSERT_EQ(RP1210_GetErrorMsg(0, description), 0);
    Release = plat::CreateSemaphoreObject(0, 1);
    SetWaitLimitMs(WaitLimit::Worker, kShortWaitMs);
    SetWorkerMessageHook(HoldSendQueue);
    HoldNextSendQueue = true;
    {
        auto* msgs = new PASSTHRU_MSG[1]();
        EXPECT_EQ(RP1210_SendQueue(10, 1, msgs), ERR_HARDWARE_NOT_RESPONDING);
        delete[] msgs;  // the call has returned: its buffers are gone
    }
    EXPECT_STREQ(ReadLastError().text, "Timeout waiting for Thread");
    EXPECT_EQ(HandOffSlotsInUse(), 0) << "the withdrawn request gave its slot back";
    EXPECT_EQ(RP1210_GetErrorMsg(ERR_HARDWARE_NOT_RESPONDING, description), 0);
    EXPECT_STREQ(description, "Hardware not responding, Timeout waiting for Thread");

    // Once released the worker answers new calls again.
    plat::ReleaseSemaphoreObject(Release, 1);
    SetWaitLimitMs(WaitLimit::Worker, 0);
    PASSTHRU_MSG msg = {};
    EXPECT_EQ(RP1210_SendQueue(10, 1, &msg), ERR_CLIENT_DISCONNECTED);
    EXPECT_EQ(testenv::CountContaining(LogLines(), "   Send Queue return 148"), 1) << "the skipped request never ran";
    plat::CloseSemaphoreObject(Release);
}

}  // namespace
