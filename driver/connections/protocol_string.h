// Reading a connect's protocol string: protocol kind, J2534 protocol, baud
// rate and connect flags; and the RP1210 baud-rate codes of the baud-rate
// commands.
#pragma once

#include <cstdint>

constexpr int kProtocolTextLength = 255;

struct ProtocolSettings {
    int32_t Kind;         // ProtocolKind
    uint32_t ProtocolID;  // the client's J2534 protocol
    uint32_t BaudRate;
    uint32_t ConnectFlags;
};

// Parses the text (its first 255 characters, without regard to case) and
// logs what it found. Keyword values end at ',' or ';'; the rate is read only
// from the value of BAUD=, and the values of the adapter-selection keywords
// (NAME=, SERIALNUMBER=, TCPIPADDRESS=) are not searched for protocols. 0, or ERR_INVALID_PROTOCOL with its error
// recorded when the text names no protocol or a baud rate that cannot be right (negative or beyond 32 bits).
int16_t ReadProtocolText(const char* text, ProtocolSettings* out);

// Resets the client record to its connect values, reads the protocol text,
// sets the client's ProtocolKind and joins or creates the client's connection
// on the device. 0 or an RP1210 error code.
int16_t ParseProtocolString(int clientIndex, int deviceIndex, const char* text, int16_t isAppPacketizing);

// The baud rate of an RP1210 baud-rate code of the CAN, J1939 and ISO 15765
// commands (4..7), or 0 for any other code.
uint32_t CanBaudOfCode(uint8_t code);
// The baud rate of a J1708 baud-rate code (0..3), or 0 for any other code.
uint32_t J1708BaudOfCode(uint8_t code);
