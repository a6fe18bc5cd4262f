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
// The hexadecimal bytes, separated by blanks, at most maxBytes ("..." after).
std::string HexBytes(const uint8_t* data, size_t size, size_t maxBytes);
