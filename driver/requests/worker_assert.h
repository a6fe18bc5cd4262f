// One worker thread owns every table. Code that must run on it says so with
// AssertOnWorker, as a lock's owner is asserted where the lock must be held.
#pragma once

#include <cstdint>

// Stops the process when table-owning code runs on another thread while a
// worker is running (debug builds only; the release build checks nothing).
void AssertOnWorker();

// The worker that owns the tables: set by the worker when it starts taking
// messages, 0 when it has closed everything at exit (no worker running).
void SetTableOwner(uint32_t threadId);
