// A J1939 node of the virtual vehicle: its profile (NAME, address, parameter
// groups), its address claim, and its transport sessions. The node files share
// what is declared here; everything runs under the vehicle lock.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "quarlex_j1939.h"
#include "j2534/sim_core.h"

namespace qsim {

// The PGNs, special addresses, TP control bytes, abort reasons and the
// largest transport size are those of quarlex_j1939.h.

// Acknowledgment control bytes.
constexpr uint8_t kAckNegative = 1;
constexpr uint8_t kAckCannotRespond = 3;

constexpr uint8_t kTpPriority = 7;
constexpr uint8_t kControlPriority = 6;   // claims, requests' answers, acknowledgments
constexpr uint32_t kBamPacketGapMs = 50;  // between BAM packets and between two BAMs
constexpr uint32_t kCtsPacketsMax = 8;    // packets this node asks for per CTS
constexpr uint32_t kT1Ms = 750;           // receiver: between two data packets
constexpr uint32_t kT2Ms = 1250;          // receiver: after its CTS, for data
constexpr uint32_t kT3Ms = 1250;          // sender: after the last packet of a block, for CTS or EndOfMsgAck
constexpr uint32_t kT4Ms = 1050;          // sender: after a CTS that holds the connection open

struct J1939Id {
    uint8_t priority = 6;
    uint32_t pgn = 0;  // PDU1 groups with their destination byte cleared
    uint8_t da = J1939_GLOBAL_ADDRESS;
    uint8_t sa = 0;
};

J1939Id DecodeJ1939Id(uint32_t canId);
uint32_t EncodeJ1939Id(const J1939Id& id);

// A parameter group sent at a fixed rate; fill writes its 8 data bytes for a time
// (µs since the vehicle started).
struct J1939Periodic {
    uint32_t pgn;
    uint8_t priority;
    uint32_t periodMs;
    void (*fill)(uint64_t timeUs, uint8_t* data);
};

// A parameter group sent when asked for (and, with periodMs, also at that rate):
// any length up to J1939_TP_MAX_SIZE bytes.
struct J1939Content {
    uint32_t pgn;
    uint32_t periodMs;  // 0: only on request
    std::vector<uint8_t> (*build)(uint64_t timeUs);
};

struct J1939Profile {
    const char* label;
    uint8_t preferredAddress;
    uint64_t name;  // bit 63: arbitrary address capable
    std::span<const J1939Periodic> periodic;
    std::span<const J1939Content> content;
};

enum class CmTxState { Idle, WaitCts, Holding, WaitEndOfMsgAck };
enum class CmRxState { Idle, Receiving };

// A message sent by RTS/CTS to one peer.
struct CmTx {
    CmTxState state = CmTxState::Idle;
    uint8_t peer = 0;
    uint32_t pgn = 0;
    std::vector<uint8_t> data;
    uint32_t timer = 0;  // advanced by every (re)arming; a stale time-out sees another value
};

// A message received by RTS/CTS from one peer.
struct CmRx {
    CmRxState state = CmRxState::Idle;
    uint8_t peer = 0;
    uint32_t pgn = 0;
    size_t size = 0;
    uint32_t packets = 0;
    uint32_t peerPacketsMax = 0xFF;  // from the RTS
    uint32_t nextPacket = 1;
    uint32_t blockEnd = 0;  // last packet the current CTS asked for
    std::vector<uint8_t> data;
    uint32_t timer = 0;
};

struct BamMessage {
    uint32_t pgn = 0;
    std::vector<uint8_t> data;
};

struct BamTx {
    bool active = false;
    BamMessage msg;
    uint32_t nextPacket = 1;
    std::deque<BamMessage> waiting;
};

struct J1939Node {
    const J1939Profile* profile = nullptr;
    uint32_t bus = QSIM_BUS_CAN1;
    uint8_t address = J1939_NULL_ADDRESS;  // J1939_NULL_ADDRESS: no address (lost it)
    bool claimedByOthers[256] = {};        // addresses other nodes claimed, for picking a free one
    BamTx bam;
    CmTx cmTx;
    CmRx cmRx;
    std::vector<uint8_t> lastReceived;  // the latest message that reached it by RTS/CTS
};

// --- j1939_node.cpp: sending, address claim, requests ---
void NodeSendFrame(J1939Node& node, uint8_t priority, uint32_t pgn, uint8_t da, const uint8_t* data, size_t size);
// Runs fn on the node later, unless the vehicle was reset meanwhile.
void NodeLater(size_t node, uint64_t delayUs, void (*fn)(J1939Node&, uint32_t), uint32_t arg = 0);
J1939Node* NodeAt(size_t index);
size_t IndexOf(const J1939Node& node);
void StartJ1939Node(size_t index);
void J1939NodeSees(J1939Node& node, const J1939Id& id, const uint8_t* data, size_t size);

// --- j1939_transport.cpp: BAM and RTS/CTS ---
void SendBam(J1939Node& node, uint32_t pgn, std::vector<uint8_t> data);
// False when a connection-mode transfer of the node is already running.
bool SendByRtsCts(J1939Node& node, uint8_t peer, uint32_t pgn, std::vector<uint8_t> data);
void OnTransportFrame(J1939Node& node, const J1939Id& id, const uint8_t* data, size_t size);

}  // namespace qsim
