// The parameters of a J1708 message as SAE J1587 lays them out: after the MID,
// each parameter is its PID and its data, whose length the PID tells (PIDs 0
// to 127 one byte, 128 to 191 two bytes, 192 to 253 a length byte and that
// many bytes); PID 255 moves the next PID to page 2 (256 to 511, the same
// rules), and PID 254 leaves the rest of the message to the MID's own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct J1587Parameter {
    uint16_t pid = 0;  // 0..511
    std::vector<uint8_t> data;
    bool truncated = false;  // the message ended before the PID's data did
};

// The parameters of a message's bytes after its MID.
std::vector<J1587Parameter> ReadJ1587Parameters(const uint8_t* data, size_t size);
// "PID BE engine speed 700.00 rpm", "PID 54 road speed not available", or the
// PID and its bytes for one the table does not know ("PID 2A 12 34").
std::string J1587ParameterText(const J1587Parameter& parameter);
// The parameters of a message, "PID 54 ..., PID BE ...".
std::string J1587Text(const uint8_t* data, size_t size);
