// Load, lazy start-up and unload of the driver.
#pragma once

#include <cstdint>

// 0 when the driver is ready; starts it on the first call of a process.
int16_t EnsureInitialized();
// Id of the current worker thread, to which the exports post.
uint32_t WorkerThreadId();
// Test seam: the next start-up fails to create its worker thread.
void FailNextWorkerStart();
