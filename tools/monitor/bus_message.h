// One received message, decoded from its RP1210 receive layout, as every
// output of the monitor sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarlex_j1939.h"

// How a J1939 message came: one frame, or reassembled by the driver's transport.
enum class Transport : uint8_t { Frame, Bam, RtsCts };

constexpr size_t kMaxMessageData = J1939_TP_MAX_SIZE;

struct BusMessage {
    uint64_t timeUs = 0;  // the adapter's time stamp in µs
    bool j1939 = false;   // priority, pgn, source and destination are valid
    uint8_t priority = 0;
    uint32_t pgn = 0;  // PDU1 groups without their destination byte
    uint8_t source = 0;
    uint8_t destination = J1939_GLOBAL_ADDRESS;
    Transport transport = Transport::Frame;
    bool extended = false;
    uint32_t canId = 0;  // the frame's identifier (J1939: built from the fields above)
    size_t size = 0;
    uint8_t data[kMaxMessageData] = {};
};

// The 29-bit identifier of a J1939 frame.
uint32_t J1939CanId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source);

// The RP1210 J1939 receive layout (time stamp, [echo byte], PGN, how/priority,
// source, destination, data); false when too short. weightUs scales the time stamp.
bool DecodeJ1939Message(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out);
// The RP1210 CAN receive layout (time stamp, [echo byte], type, identifier, data).
bool DecodeCanMessage(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out);
