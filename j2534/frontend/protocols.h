// What QuarlexSim knows about each protocol id: its bus, connect flags and bit rates.
#pragma once

#include <cstdint>

namespace qsim {

enum class Family { Can, IsoTp, KLine, J1850, J1708, Uart, Cec };

struct ProtocolInfo {
    uint32_t protocolId;
    Family family;
    uint32_t bus;           // the bus of the protocol (CAN _PS: decided by the pins)
    bool pinSelected;       // a _PS protocol: on no bus until J1962_PINS is set
    uint32_t allowedFlags;  // connect flags the protocol accepts
    const char* name;
};

const ProtocolInfo* FindProtocol(uint32_t protocolId);
bool BaudSupported(Family family, uint32_t baud);
// The bus a J1962_PINS value selects for the protocol; kNoBus for pins 0, and
// false when the protocol cannot use those pins.
bool BusOfPins(const ProtocolInfo& p, uint32_t pins, uint32_t* bus);

}  // namespace qsim
