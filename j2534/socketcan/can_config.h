// Which SocketCAN interfaces QuarlexCan's buses use.
#pragma once

#include <string>

namespace qsim {

struct CanInterfaces {
    std::string first;   // the first CAN pair (CAN, ISO15765, the _PS forms on pins 6 and 14)
    std::string second;  // the second pair (CAN_PS, ISO15765_PS on pins 3 and 11)
};

// QUARLEX_CAN_INTERFACE and QUARLEX_CAN_INTERFACE2 when set; else the
// "INTERFACE" and "INTERFACE2" keys of the J2534 registration file whose
// "FUNCTION_LIB" is this library; else "can0" and "can1".
CanInterfaces ReadCanInterfaces();

}  // namespace qsim
