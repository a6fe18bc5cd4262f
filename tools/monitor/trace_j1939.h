// The J1939 trace: one line per message with time, priority, PGN and the name
// of common groups, source, destination and data; reassembled transport
// messages marked; address claims, trouble codes and identification texts
// spelled out.
#pragma once

#include <string>

#include "bus_message.h"

// The acronym of a common parameter group, "" for others.
const char* PgnName(uint32_t pgn);
// One line (with its newline); times relative to startUs.
std::string FormatJ1939Line(const BusMessage& m, uint64_t startUs);
// A NAME (8 bytes, least significant first) as 16 hexadecimal digits.
std::string NameText(const uint8_t* data);
// A time in µs as seconds with six decimals, "   2.000001".
std::string SecondsText(uint64_t us);
// The hexadecimal bytes, separated by blanks, at most maxBytes ("..." after).
std::string HexBytes(const uint8_t* data, size_t size, size_t maxBytes);
