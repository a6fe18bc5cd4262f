// One received message, decoded from its RP1210 receive layout, as every
// output of the monitor sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol_kind.h"
#include "quarlex_j1939.h"

// How a J1939 message came: one frame, or reassembled by the driver's transport.
enum class Transport : uint8_t { Frame, Bam, RtsCts };

// What an ISO 15765 message is: a whole message received or sent, or the
// indication that a first frame came or that a transmission is done.
enum class Iso15765Indication : uint8_t { Message, FirstFrame, TransmitDone };

// The longest data of any receive layout: ISO 9141 and KWP2000 messages of up
// to 4135 bytes (J1850 4099, ISO 15765 4095 and its address, J1939 1785).
constexpr size_t kMaxMessageData = 4135;

struct BusMessage {
    uint64_t timeUs = 0;  // the adapter's time stamp in µs
    RxLayout layout = RxLayout::Can;
    bool j1939 = false;  // priority, pgn, source and destination are valid
    uint8_t priority = 0;
    uint32_t pgn = 0;  // PDU1 groups without their destination byte
    uint8_t source = 0;
    uint8_t destination = J1939_GLOBAL_ADDRESS;
    Transport transport = Transport::Frame;
    bool extended = false;
    uint32_t canId = 0;  // the frame's identifier (J1939: built from the fields above)
    Iso15765Indication indication = Iso15765Indication::Message;
    int extendedAddress = -1;  // ISO 15765 with an extended address: its byte
    uint8_t headerForm = 0;    // KWP2000: the form of the header (1 to 4), as the driver tells it
    size_t size = 0;           // data bytes: J1708 from the MID on, the serial protocols from the header on
    uint8_t data[kMaxMessageData] = {};
};

// The 29-bit identifier of a J1939 frame.
uint32_t J1939CanId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source);

// The RP1210 J1939 receive layout (time stamp, [echo byte], PGN, how/priority,
// source, destination, data); false when too short. weightUs scales the time stamp.
bool DecodeJ1939Message(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out);
// The RP1210 CAN receive layout (time stamp, [echo byte], type, identifier, data).
bool DecodeCanMessage(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out);
// The ISO 15765 layout (time stamp, [echo byte], indication, message type,
// identifier, extended address, data).
bool DecodeIso15765Message(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out);
// The layouts of the serial lines: time stamp, [echo byte], then the message
// (J1708, ALDL, CEC1), its length in two bytes and the message (J1850), or
// the form of its header and the message (ISO 9141, KWP2000).
bool DecodeSerialMessage(RxLayout layout, const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs,
                         BusMessage* out);
// The message in the layout of the connection's protocol.
bool DecodeRxMessage(RxLayout layout, const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs,
                     BusMessage* out);
