// The frames of J1939 address claim and NAME management: building the frames
// the driver sends and reading the ones it receives. Pure functions of their
// arguments; no table is touched.
#pragma once

#include <cstdint>

#include "quarlex_j1939.h"
#include "quarlex_j2534.h"
#include "driver/j1939/address_slot.h"
#include "driver/j1939/claim_state.h"

// The PGNs and PDU formats of the frames (J1939_PF_REQUEST,
// J1939_PF_ADDRESS_CLAIMED, J1939_PF_NAME_MANAGEMENT) are those of
// quarlex_j1939.h.

constexpr uint8_t kClaimPriority = 6;  // Address Claimed, Cannot Claim and NAME management replies

// A J2534 CAN message: the identifier (most significant first), then the data.
constexpr uint32_t kCanFrameBytes = J2534_CAN_ID_BYTES + J1939_FRAME_DATA_BYTES;
// A request carries the requested PGN in its first 3 data bytes.
constexpr uint32_t kRequestDataBytes = 3;

// Identifier byte 0: priority in bits 2..4, extended data page in bit 1,
// data page in bit 0.
constexpr uint8_t kPriorityShift = 2;
constexpr uint8_t kPriorityMask = 0x1C;
constexpr uint8_t kDataPageBits = 0x03;

// One received CAN frame as J1939 reads it.
struct J1939Frame {
    uint8_t Priority = 0;
    uint8_t DataPages = 0;  // extended data page and data page bits
    uint8_t Pf = 0;
    uint8_t Ps = 0;  // destination address of PDU1 formats
    uint8_t Sa = 0;
    const uint8_t* Data = nullptr;
    uint32_t DataBytes = 0;
};

// Reads a received message of `length` bytes (identifier and data): false
// when it is not one CAN frame (shorter than an identifier or longer than
// 12 bytes).
bool ParseJ1939Frame(const uint8_t* bytes, uint32_t length, J1939Frame& frame);
// A request for Address Claimed (PGN 60928), with its 3 PGN bytes present.
bool IsAddressClaimRequest(const J1939Frame& frame);
// An Address Claimed or Cannot Claim frame with its whole NAME.
bool IsAddressClaimFrame(const J1939Frame& frame);
// A NAME management message with all 8 data bytes.
bool IsNameManagementFrame(const J1939Frame& frame);

// Compares NAMEs as unsigned 64-bit numbers: negative when a is lower (a has
// priority), 0 when equal, positive when a is higher.
int CompareNames(const uint8_t a[kNameSize], const uint8_t b[kNameSize]);

// Fills a message to send: a 29-bit identifier from priority, PF, PS and SA,
// the 8 data bytes, and the sender tag (ClientIndex in TxFlags bits 12..15).
void BuildJ1939Frame(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, uint8_t pf, uint8_t ps, uint8_t sa,
                     const uint8_t data[J1939_FRAME_DATA_BYTES]);
// Address Claimed: the NAME, from the address to the global address.
void BuildAddressClaimed(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, uint8_t address,
                         const uint8_t name[kNameSize]);
// Cannot Claim: the NAME, from the null address to the global address.
void BuildCannotClaim(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, const uint8_t name[kNameSize]);

// NAME management (data byte 1 the qualifier, low nibble of byte 2 the mode).
constexpr uint8_t kNmModeMask = 0x0F;
constexpr uint8_t kNmSetPendingName = 0;       // a request to change our NAME: refused
constexpr uint8_t kNmCurrentNameReply = 2;     // our answer carrying the current NAME
constexpr uint8_t kNmNegativeAck = 4;          // our refusal
constexpr uint8_t kNmAdoptPendingName = 5;     // a request to adopt the changed NAME: refused
constexpr uint8_t kNmRequestCurrentName = 6;   // answered with our current NAME
constexpr uint8_t kNmRequestAddressClaim = 8;  // answered with Address Claimed when the qualifier matches
// Refusal reasons (data byte 0 of a negative acknowledgement).
constexpr uint8_t kNmRefuseSetPendingName = 0x01;
constexpr uint8_t kNmRefuseAdoptPendingName = 0x04;

uint8_t NameManagementMode(const J1939Frame& frame);
// Mode 8: true when every NAME field whose qualifier bit is clear is equal in
// the message and in the NAME (a set bit leaves its field out).
bool NameMatchesQualifier(const J1939Frame& frame, const uint8_t name[kNameSize]);
// The 8 data bytes that answer modes 0, 5 and 6; false for other modes.
bool BuildNameManagementAnswer(uint8_t mode, const uint8_t name[kNameSize], uint8_t answer[J1939_FRAME_DATA_BYTES]);
