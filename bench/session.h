// Driver sessions of the rows: clients connected through the exports, the
// worker thread found among the process's threads, and a probe for the
// pieces of the driver a row needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Starts a fresh driver with its worker and returns the worker's thread id
// (-1 when it could not be told apart from other new threads).
int StartDriverWithWorker();

// RP1210_ClientConnect; the client id, or the error code (below 10).
int16_t ConnectClient(int16_t device, const char* protocol);

// Sets the client's filters to pass everything. "" on success, else what the
// driver lacks for it.
std::string PassAll(int16_t client);

// Sets the client's filters to pass everything, puts one frame on its bus and
// reads it back: "" when the client received it, else what the driver lacks.
std::string ReceiveMissing(int16_t client, uint32_t bus);

// The same for several clients: all pass everything, the first reads.
std::string ReceiveMissingAll(const std::vector<int16_t>& clients, uint32_t bus);

// Non-blocking reads until the queue is empty; the number of messages read.
int DrainClient(int16_t client);

// The largest receive message of a CAN or J1939 client, with room to spare.
constexpr int kReadBufferSize = 2048;

// Waits for two ticks of the worker, so that what reached the adapter is in
// the clients' queues.
void WaitTwoTicks();

}  // namespace bench
