// How long the driver's own threads wait for one another, in milliseconds.
// Tests shorten them through SetWaitLimitMs, so that no test has to sleep
// for seconds to see a limit pass.
#pragma once

#include <cstdint>

// An exported call waiting for the worker's answer.
constexpr uint32_t kWorkerWaitMs = 10000;
// The first connect of a process, which opens the adapter.
constexpr uint32_t kFirstConnectWaitMs = 600000;
// The start-up waiting for the worker's acknowledgement.
constexpr uint32_t kInitWaitMs = 1000;
// The start-up's pause between posts while the new worker has no queue yet.
constexpr uint32_t kInitPostPauseMs = 20;
// Process detach waiting for the worker to close everything and leave.
constexpr uint32_t kExitWaitMs = 60000;
// A send queue polling for its loopback after blocking began.
constexpr uint32_t kSendQueueBlockMs = 1000;

enum class WaitLimit { Worker, FirstConnect, Init, InitPostPause, Exit, SendQueueBlock, Count };

uint32_t WaitLimitMs(WaitLimit limit);
// Test seam: sets a limit; 0 restores its default.
void SetWaitLimitMs(WaitLimit limit, uint32_t ms);
