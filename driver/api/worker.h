// The worker thread: one message at a time, the 31 ms tick between messages.
#pragma once

#include <cstdint>

// Entry point of the worker thread; param carries the worker's generation.
uint32_t WorkerMain(void* param);

// Generation of the current worker. A start-up that fails moves it on, so
// that the worker it created (which may still come alive) knows it was
// abandoned and ends without ticking or touching the tables.
uint32_t NewWorkerGeneration();
void AbandonWorkerGeneration();

// Test seam: called by the worker with each message id before it handles it.
using WorkerMessageHook = void (*)(uint32_t message);
void SetWorkerMessageHook(WorkerMessageHook hook);

// Stops the process when table-owning code runs on another thread while a
// worker is running (debug builds only; the release build checks nothing).
void AssertOnWorker();
