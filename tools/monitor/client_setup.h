// Setting up the monitor's client after it connected: the protected address,
// the receive filters and the requests, as RP1210 command buffers and messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver_library.h"
#include "options.h"

// Command 19's buffer: address, NAME (least significant byte first), mode 0 (block until claimed).
std::array<uint8_t, 10> ProtectAddressBuffer(uint8_t address, uint64_t name);
// Command 4's records: one per PGN (and source) filter, then one per source filter.
std::vector<uint8_t> J1939FilterRecords(const std::vector<PgnFilter>& pgns, const std::vector<int>& sources);
// Command 5's records.
std::vector<uint8_t> CanFilterRecords(const std::vector<CanFilter>& filters);
// A request (PGN 0xEA00) in the RP1210 J1939 transmit layout.
std::array<uint8_t, 9> RequestMessage(const PgnRequest& request, uint8_t source);

// A frame of -s in the RP1210 CAN transmit layout (type, identifier most
// significant byte first, data).
std::vector<uint8_t> CanSendMessage(const FrameToSend& frame);
// A frame of -s with a 29-bit identifier in the RP1210 J1939 transmit layout:
// its PGN, priority, source and destination taken from the identifier.
std::vector<uint8_t> J1939SendMessage(const FrameToSend& frame);

// Runs the set-up on a connected client; false with a message when a step failed.
bool SetUpClient(const DriverLibrary& driver, int16_t client, const MonitorOptions& options, std::string* error);
// Sends the requests; false with a message when one was refused.
bool SendRequests(const DriverLibrary& driver, int16_t client, const MonitorOptions& options, std::string* error);
// Sends the frames of -s once; false with a message when one was refused.
bool SendFrames(const DriverLibrary& driver, int16_t client, const MonitorOptions& options, std::string* error);
// The driver's text of an error code, "136: Error Connecting: Invalid protocol":
// the code once, then the last error's details (RP1210_GetLastErrorMsg without
// the code it starts with), completed by the code's description
// (RP1210_GetErrorMsg without the details it appends) when the details are
// empty or end in a colon.
std::string ComposeErrorText(int code, const std::string& lastError, const std::string& errorMsg);
std::string DriverErrorText(const DriverLibrary& driver, int code);
