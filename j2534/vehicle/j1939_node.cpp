// A J1939 node of the virtual vehicle: identifiers, sending, its address claim
// (claims at start and when asked, defends its address against a NAME of lower
// priority, gives way to a higher one) and its answers to requests.
#include "j2534/vehicle/j1939_node.h"

#include "j2534/vehicle/virtual_vehicle.h"

namespace qsim {

J1939Id DecodeJ1939Id(uint32_t canId) {
    J1939Id id;
    id.priority = uint8_t((canId >> 26) & 7);
    id.sa = uint8_t(canId);
    uint32_t pf = (canId >> 16) & 0xFF;
    id.pgn = (canId >> 8) & 0x3FFFF;
    if (pf < J1939_PF_PDU2_FIRST) {
        id.da = uint8_t(canId >> 8);
        id.pgn &= 0x3FF00;
    }
    return id;
}

uint32_t EncodeJ1939Id(const J1939Id& id) {
    uint32_t pgn = id.pgn;
    if (J1939_PGN_PF(pgn) < J1939_PF_PDU2_FIRST) pgn = (pgn & 0x3FF00) | id.da;
    return (uint32_t(id.priority & 7) << 26) | (pgn << 8) | id.sa;
}

void NodeSendFrame(J1939Node& node, uint8_t priority, uint32_t pgn, uint8_t da, const uint8_t* data, size_t size) {
    J1939Id id{priority, pgn, da, node.address};
    uint32_t canId = EncodeJ1939Id(id);
    uint8_t bytes[12] = {uint8_t(canId >> 24), uint8_t(canId >> 16), uint8_t(canId >> 8), uint8_t(canId)};
    size_t n = size > 8 ? 8 : size;
    for (size_t i = 0; i < n; ++i) bytes[4 + i] = data[i];
    Transmit(CanFrame(node.bus, QSIM_SENDER_J1939_NODE, bytes, 4 + n, CAN_29BIT_ID));
}

J1939Node* NodeAt(size_t index) {
    auto& nodes = VehicleNodes().j1939;
    return index < nodes.size() ? &nodes[index] : nullptr;
}

size_t IndexOf(const J1939Node& node) { return size_t(&node - VehicleNodes().j1939.data()); }

void NodeLater(size_t index, uint64_t delayUs, void (*fn)(J1939Node&, uint32_t), uint32_t arg) {
    uint32_t generation = V().generation;
    Schedule(NowUs() + delayUs, [index, generation, fn, arg] {
        J1939Node* node = V().generation == generation ? NodeAt(index) : nullptr;
        if (node) fn(*node, arg);
    });
}

namespace {

void SendClaim(J1939Node& node, uint32_t = 0) {
    uint8_t name[8];
    for (int i = 0; i < 8; ++i) name[i] = uint8_t(node.profile->name >> (8 * i));
    NodeSendFrame(node, kControlPriority, J1939_PGN_ADDRESS_CLAIMED, J1939_GLOBAL_ADDRESS, name, 8);
}

bool ArbitraryAddressCapable(const J1939Node& node) { return (node.profile->name >> 63) != 0; }

// An address in 128..247 that no other node claimed, or J1939_NULL_ADDRESS.
uint8_t FreeAddress(const J1939Node& node) {
    for (int a = 128; a <= 247; ++a)
        if (!node.claimedByOthers[a] && a != node.address) return uint8_t(a);
    return J1939_NULL_ADDRESS;
}

uint64_t NameOf(const uint8_t* data) {
    uint64_t name = 0;
    for (int i = 7; i >= 0; --i) name = (name << 8) | data[i];
    return name;
}

// Another node claimed an address: the lower NAME keeps it.
void OnAddressClaimed(J1939Node& node, uint8_t address, uint64_t name) {
    if (address >= J1939_NULL_ADDRESS || name == node.profile->name) return;
    node.claimedByOthers[address] = true;
    if (address != node.address) return;
    if (node.profile->name < name) {
        SendClaim(node);  // ours has priority: the address stays ours
        return;
    }
    node.address = ArbitraryAddressCapable(node) ? FreeAddress(node) : J1939_NULL_ADDRESS;
    SendClaim(node);  // from J1939_NULL_ADDRESS this is Cannot Claim
}

void Acknowledge(J1939Node& node, uint8_t control, uint8_t requester, uint32_t pgn) {
    uint8_t d[8] = {control, 0xFF, 0xFF, 0xFF, requester, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
    NodeSendFrame(node, kControlPriority, J1939_PGN_ACKNOWLEDGMENT, J1939_GLOBAL_ADDRESS, d, 8);
}

const J1939Periodic* FindPeriodic(const J1939Node& node, uint32_t pgn) {
    for (const J1939Periodic& p : node.profile->periodic)
        if (p.pgn == pgn) return &p;
    return nullptr;
}

const J1939Content* FindContent(const J1939Node& node, uint32_t pgn) {
    for (const J1939Content& c : node.profile->content)
        if (c.pgn == pgn) return &c;
    return nullptr;
}

// Sends a group of any length to everyone (single frame or BAM) or to one peer
// (single frame or RTS/CTS).
void SendGroup(J1939Node& node, uint32_t pgn, std::vector<uint8_t> data, uint8_t peer) {
    if (data.size() <= 8) {
        data.resize(8, 0xFF);
        NodeSendFrame(node, kControlPriority, pgn, peer, data.data(), 8);
    } else if (peer == J1939_GLOBAL_ADDRESS) {
        SendBam(node, pgn, std::move(data));
    } else if (!SendByRtsCts(node, peer, pgn, std::move(data))) {
        Acknowledge(node, kAckCannotRespond, peer, pgn);
    }
}

void OnRequest(J1939Node& node, const J1939Id& id, const uint8_t* data) {
    uint32_t pgn = data[0] | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16);
    bool global = id.da == J1939_GLOBAL_ADDRESS;
    if (pgn == J1939_PGN_ADDRESS_CLAIMED) {
        SendClaim(node);  // also without an address: Cannot Claim
        return;
    }
    if (node.address == J1939_NULL_ADDRESS) return;
    uint64_t now = VehicleTimeUs();
    if (const J1939Periodic* p = FindPeriodic(node, pgn)) {
        uint8_t d[8];
        p->fill(now, d);
        NodeSendFrame(node, p->priority, pgn, global ? J1939_GLOBAL_ADDRESS : id.sa, d, 8);
    } else if (const J1939Content* c = FindContent(node, pgn)) {
        SendGroup(node, pgn, c->build(now), global ? J1939_GLOBAL_ADDRESS : id.sa);
    } else if (!global) {
        Acknowledge(node, kAckNegative, id.sa, pgn);
    }
}

void SendPeriodic(J1939Node& node, uint32_t which) {
    const J1939Periodic& p = node.profile->periodic[which];
    if (node.address != J1939_NULL_ADDRESS) {
        uint8_t d[8];
        p.fill(VehicleTimeUs(), d);
        NodeSendFrame(node, p.priority, p.pgn, J1939_GLOBAL_ADDRESS, d, 8);
    }
    NodeLater(IndexOf(node), uint64_t(p.periodMs) * 1000u, SendPeriodic, which);
}

void SendPeriodicContent(J1939Node& node, uint32_t which) {
    const J1939Content& c = node.profile->content[which];
    if (node.address != J1939_NULL_ADDRESS) SendGroup(node, c.pgn, c.build(VehicleTimeUs()), J1939_GLOBAL_ADDRESS);
    NodeLater(IndexOf(node), uint64_t(c.periodMs) * 1000u, SendPeriodicContent, which);
}

// The node's traffic starts at once after its claim: addresses below 128 may.
void StartTraffic(J1939Node& node, uint32_t) {
    size_t index = IndexOf(node);
    for (uint32_t i = 0; i < node.profile->periodic.size(); ++i) NodeLater(index, 0, SendPeriodic, i);
    for (uint32_t i = 0; i < node.profile->content.size(); ++i)
        if (node.profile->content[i].periodMs != 0) NodeLater(index, 0, SendPeriodicContent, i);
}

}  // namespace

void StartJ1939Node(size_t index) {
    J1939Node* node = NodeAt(index);
    node->address = node->profile->preferredAddress;
    NodeLater(index, 0, SendClaim);
    NodeLater(index, 0, StartTraffic);
}

void J1939NodeSees(J1939Node& node, const J1939Id& id, const uint8_t* data, size_t size) {
    if (id.pgn == J1939_PGN_ADDRESS_CLAIMED && size >= 8) {
        OnAddressClaimed(node, id.sa, NameOf(data));
        return;
    }
    bool toUs = id.da == J1939_GLOBAL_ADDRESS || (node.address != J1939_NULL_ADDRESS && id.da == node.address);
    if (!toUs) return;
    if (id.pgn == J1939_PGN_REQUEST && size >= 3)
        OnRequest(node, id, data);
    else if ((id.pgn == J1939_PGN_TP_CM || id.pgn == J1939_PGN_TP_DT) && id.da == node.address)
        OnTransportFrame(node, id, data, size);
}

}  // namespace qsim
