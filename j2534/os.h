// The few operating-system facilities QuarlexSim needs beyond the C++ library:
// clocks, a precise sleep, environment, keeping the library loaded, TCP sockets on the
// loopback interface and pseudo-terminals. os_posix.cpp and os_win32.cpp
// implement them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qsim::os {

uint64_t MonotonicUs();
uint64_t WallClockUs();  // µs since 1970
// Waits at least the time given and little more, asleep for all but the last
// fraction of a millisecond at most, also below a millisecond and between
// whole milliseconds (which the C++ library's sleep rounds down on Windows).
void SleepUs(uint32_t microseconds);
// The variable's value, or "" when it is not set.
std::string GetEnv(const char* name);
// Keeps this library loaded until the process ends, so that its threads never run
// in unmapped code after the application unloads it.
void PinLibrary();

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;
// Listens on 127.0.0.1:port (0 picks a free port); the bound port goes to *bound.
// kNoSocket when it cannot, with the system's reason in *error.
Socket ListenLoopback(uint16_t port, uint16_t* bound, std::string* error);
// Accepts a pending connection of a listening socket, or kNoSocket.
Socket Accept(Socket listener);
// Waits up to timeoutMs until one of the sockets is readable; ready[i] tells which.
void WaitReadable(const std::vector<Socket>& sockets, uint32_t timeoutMs, std::vector<bool>* ready);
constexpr long kWouldBlock = -2;
// Receives what is there: the byte count, 0 when the peer closed, -1 on error,
// kWouldBlock when nothing is waiting.
long Receive(Socket s, char* buffer, size_t size);
// Sends without blocking: the bytes taken, kWouldBlock, or -1 on error.
long Send(Socket s, const char* data, size_t size);
void CloseSocket(Socket s);

// A pseudo-terminal, for programs that speak to a serial port: the master
// side (a Socket that WaitReadable watches), non-blocking, with its slave side
// in raw mode and the slave's path in *slavePath. kNoSocket when none can be
// made, the reason in *error (always so on Windows, which has none).
Socket OpenPty(std::string* slavePath, std::string* error);
// Whether a program holds the slave side open (the master reads and writes
// again once one opens it after the last one closed it).
bool PtyPeerPresent(Socket master);
// Drops what was written to the slave side and not yet read there.
void DiscardPtyOutput(Socket master);
// As Receive and Send: -1 also when no program holds the slave side.
long ReadPty(Socket master, char* buffer, size_t size);
long WritePty(Socket master, const char* data, size_t size);
void ClosePty(Socket master);

}  // namespace qsim::os
