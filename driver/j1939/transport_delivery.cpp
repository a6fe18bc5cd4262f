// Reassembled transport messages into the client receive queues, in the
// RP1210 J1939 receive layout, as the receive poll delivers single frames:
// through each client's filter, honouring ReceiveEnabled.
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939_priv.h"
#include "driver/traffic/traffic.h"

namespace {

// The messages are built in the RP1210 J1939 receive layout with the echo
// byte (RP1210_J1939_RX_*); the how bit is set for a reassembled broadcast.

struct Entry {
    uint32_t Timestamp;
    const Pgn3& Pgn;
    uint8_t Priority;  // how sent and priority byte
    uint8_t Source;
    uint8_t Destination;
    const uint8_t* Data;
    int Size;
};

bool Listens(int clientIndex, int connectIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    return client.DeviceIndex != -1 && client.ConnectIndex == connectIndex && IsJ1939Kind(client.ProtocolKind) &&
           client.Settings.ReceiveEnabled != 0 && client.Queue != nullptr;
}

// Builds the entry in the client's slot at the write index: false when the
// client has no room for it.
bool BuildAtWriteIndex(int clientIndex, const Entry& e, uint8_t echo) {
    RxSlotView view = SlotAtWriteIndex(clientIndex);
    uint32_t length = static_cast<uint32_t>(RP1210_J1939_RX_DATA + e.Size);
    if (view.Message == nullptr || view.Length == nullptr || view.Room < length) return false;
    uint8_t* m = view.Message;
    m[0] = static_cast<uint8_t>(e.Timestamp >> 24);
    m[1] = static_cast<uint8_t>(e.Timestamp >> 16);
    m[2] = static_cast<uint8_t>(e.Timestamp >> 8);
    m[3] = static_cast<uint8_t>(e.Timestamp);
    m[RP1210_J1939_RX_ECHO] = echo;
    std::memcpy(m + RP1210_J1939_RX_PGN, e.Pgn.data(), e.Pgn.size());
    m[RP1210_J1939_RX_HOW_PRIORITY] = e.Priority;
    m[RP1210_J1939_RX_SOURCE] = e.Source;
    m[RP1210_J1939_RX_DESTINATION] = e.Destination;
    std::memcpy(m + RP1210_J1939_RX_DATA, e.Data, static_cast<size_t>(e.Size));
    *view.Length = length;
    return true;
}

void Publish(int clientIndex, const Entry& e, uint8_t echo, const char* filterLine) {
    if (!BuildAtWriteIndex(clientIndex, e, echo)) return;
    int filter = kFilterReject;
    if (echo == 0) {
        filter = FilterJ1939(clientIndex, SlotAtWriteIndex(clientIndex).Message);
        DebugLog(2, filterLine, filter);
    }
    // No receive notification: the receive window message announces the
    // frames the receive poll queues, not the messages reassembled here.
    SlotAdmission(clientIndex, echo, filter);
}

}  // namespace

void DeliverBroadcast(int connectIndex, const BamRxSession& rx, uint32_t timestamp, uint8_t priority,
                      int senderClient) {
    Entry e{timestamp, rx.Pgn, static_cast<uint8_t>(RP1210_J1939_HOW_BAM | priority), rx.Source, J1939_GLOBAL_ADDRESS,
            rx.Data,   rx.Size};
    for (int j = 0; j < kMaxClients; ++j) {
        if (!Listens(j, connectIndex)) continue;
        Publish(j, e, j == senderClient ? 1 : 0, "J1939 BAM, FilterResult %d");
    }
}

void DeliverCmMessage(int connectIndex, const AddressSlot& slot, const CmRxSession& rx, uint32_t timestamp) {
    Entry e{timestamp, rx.Pgn, static_cast<uint8_t>(rx.Priority & 0x07), rx.Source, rx.Destination, rx.Data, rx.Size};
    for (int j = 0; j < kMaxClients; ++j) {
        if (!slot.Members[j] || !Listens(j, connectIndex)) continue;
        Publish(j, e, 0, "J1939 CM, FilterResult %d");
    }
}

void DeliverCmEcho(const CmRxSession& rx, uint32_t timestamp) {
    int j = rx.EchoClient;
    if (j < 0 || j >= kMaxClients || !Listens(j, ClientData[j].ConnectIndex)) return;
    Entry e{timestamp, rx.Pgn, static_cast<uint8_t>(rx.Priority & 0x07), rx.Source, rx.Destination, rx.Data, rx.Size};
    Publish(j, e, 1, "");
}
