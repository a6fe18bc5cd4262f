// The traces of the serial lines: a J1708 message as its MID and its J1587
// parameters with their values; J1850, ISO 9141, KWP2000, ALDL and CEC1
// messages as their bytes from the header on.
#pragma once

#include <string>

#include "bus_message.h"

// "   0.100000  MID 80  [5]  54 19 BE C0 0A  PID 54 road speed 20.1 km/h, ..."
std::string FormatJ1708Line(const BusMessage& m, uint64_t startUs);
// "   0.100000  [4]  68 6A F1 01" (KWP2000 with the form of its header).
std::string FormatSerialLine(const BusMessage& m, uint64_t startUs);
// The line of a message in its connection's layout (J1939, CAN, ISO 15765 or a serial line).
std::string FormatTraceLine(const BusMessage& m, uint64_t startUs);
