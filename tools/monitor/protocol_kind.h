// Which RP1210 receive layout a connection's messages come in. An RP1210
// driver picks the protocol from the connect's protocol string, and the
// protocol fixes the layout of every message ReadMessage returns; the monitor
// finds it the way the QUARLEX driver does: the text in upper case, searched
// for the protocol names in one order, the first one found deciding.
#pragma once

#include <string>

enum class RxLayout {
    J1939,     // J1939, J1939 on the second CAN pair
    Can,       // CAN, IESCAN, J2284, CAN on the second pair
    Iso15765,  // ISO 15765-2 messages, either pair
    J1708,     // J1708 (with J1587 parameters)
    J1850,     // J1850 VPW and PWM
    Iso9141,   // ISO 9141-2
    Kwp2000,   // ISO 14230
    Aldl,      // GM ALDL
    Cec1,      // the adapter-specific CEC1
    Unknown,   // a string the QUARLEX driver refuses; another driver may take it
};

RxLayout RxLayoutOf(const std::string& protocol);
// "J1708", "ISO 15765"...: the layout's protocol as the user reads it.
const char* RxLayoutName(RxLayout layout);
// Whether the messages are CAN frames (or J1939 messages made of them), as
// -w, -W and -s need them.
bool CarriesCanFrames(RxLayout layout);
