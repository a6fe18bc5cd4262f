// The worker thread: one message at a time, and the 31 ms tick between two
// messages whenever it is due, however many wait in the queue.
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

// Test seam: called by the worker before the handler of each request
// message; when it returns true, *result is taken as the handler's result (it
// may also change the request, as a handler would, e.g. clear a send's Block
// flag) and the handler is not called. The worker's log lines around the
// handler are written as usual.
struct ApiRequest;
using HandlerOverride = bool (*)(uint32_t message, ApiRequest* request, int16_t* result);
void SetHandlerOverride(HandlerOverride hook);

// Worker threads still inside their entry point, current or abandoned
// (tests wait for an abandoned one to leave).
int LiveWorkerCount();
