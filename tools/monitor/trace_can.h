// The CAN trace: one line per frame with time, identifier, length and data,
// in the manner of candump's default output; ISO 15765 messages the same way,
// with their extended address and the first-frame and transmit-done
// indications marked.
#pragma once

#include <string>

#include "bus_message.h"

std::string FormatCanLine(const BusMessage& m, uint64_t startUs);
