// The line of a candump -l log, as can-utils writes it (candump -l) and reads
// it (canplayer, log2asc): "(1700000000.123456) can0 18FEF100#0102030405060708".
// One grammar for every writer and reader of the project: the simulator's
// recorder and replay, the monitor's log and the benchmark's traffic.
//
// Frame part, after the interface name:
//   123#DEADBEEF      11-bit identifier (three digits), 0 to 8 data bytes
//   12345678#11.22    29-bit identifier (eight digits); '.' may separate bytes
//   7DF#R  7DF#R3     remote frame, with or without its length
// Error frames (eight digits with flag bits above the 29 identifier bits) and
// CAN FD frames ("123##1...") are not classic CAN frames: they are refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace candump {

constexpr size_t kMaxData = 8;
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

// A classic CAN frame, free of any bus's own record.
struct Frame {
    uint32_t id = 0;
    bool extended = false;  // a 29-bit identifier
    bool remote = false;
    // Data frames: the number of bytes in data. Remote frames: the length they
    // request, 0 when the line gives none.
    uint8_t length = 0;
    std::array<uint8_t, kMaxData> data{};
};

// The frame part ("123#DEADBEEF"), without time stamp or newline. The
// identifier is cut to its format's bits and the data to 8 bytes.
std::string FormatFrame(const Frame& frame);

// A whole line with its newline: "(seconds.microseconds) iface frame\n", the
// seconds written with ten digits at least and the microseconds with six.
std::string FormatLine(const Frame& frame, uint64_t wallUs, std::string_view iface);

// Reads a frame part; false for error frames, CAN FD and anything malformed.
// A "_" suffix (a length code beyond 8) is accepted and ignored.
bool ParseFrame(std::string_view text, Frame* frame);

// Reads a whole line: blanks, "(seconds.microseconds)", blanks, the interface
// name, blanks, the frame part; anything after a further blank is ignored (the
// "R"/"T" direction that candump -x writes). False when the line is no frame:
// comments, empty lines, error frames, CAN FD and anything malformed.
struct Line {
    uint64_t wallUs = 0;  // microseconds since 1970
    std::string_view iface;
    Frame frame;
};
bool ParseLine(std::string_view text, Line* line);

}  // namespace candump
