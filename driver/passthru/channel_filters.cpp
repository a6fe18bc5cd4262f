// The pass-all filter and the ISO 15765 flow-control filters of a client's
// channel.
#include "driver/passthru/channel_filters.h"

#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_errors.h"

namespace {

// Shared scratch messages (worker thread only).
PASSTHRU_MSG MaskMsg;
PASSTHRU_MSG PatternMsg;
PASSTHRU_MSG FlowControlMsg;

void ClearMessage(PASSTHRU_MSG& msg, uint32_t protocolId, uint32_t txFlags) {
    std::memset(&msg, 0, sizeof msg);
    msg.ProtocolID = protocolId;
    msg.TxFlags = txFlags;
}

constexpr bool IsSerialChannel(uint32_t protocolId) {
    return protocolId == ISO9141_PS || protocolId == ISO14230_PS || protocolId == GM_UART_PS || protocolId == J1708_PS;
}

uint32_t ChannelOf(int clientIndex) {
    return static_cast<uint32_t>(ConnectData[ClientData[clientIndex].ConnectIndex].ChannelID);
}

// A filter the library handed out under the id that reads as "none": stopped
// again, so that nothing runs that the driver cannot name.
bool RefuseUnusableFilterId(uint32_t channel, uint32_t filterId) {
    if (filterId != kUnusableFilterId) return false;
    PassThru.PassThruStopMsgFilter(channel, filterId);
    DebugLog(1, "   J2534 FilterID %lu refused: it reads as no filter", static_cast<unsigned long>(filterId));
    return true;
}

// One ISO 15765 flow-control filter running on a channel: its identifiers
// (as the pattern and flow-control messages carry them) and the clients of
// the channel that hold it, one bit per ClientIndex.
struct ChannelFlowFilter {
    bool InUse = false;
    uint32_t FilterID = 0;  // the library's id, opaque
    uint16_t Clients = 0;
    uint32_t DataSize = 0;
    uint8_t Pattern[5] = {};
    uint8_t FlowControl[5] = {};
};

ChannelFlowFilter ChannelFlowFilters[kMaxConnections][kChannelFlowFilters];

uint16_t ClientBit(int clientIndex) { return static_cast<uint16_t>(1u << clientIndex); }

// Fills the three scratch messages from an RP1210 flow-control record.
void BuildFlowControlMessages(int clientIndex, const uint8_t* record) {
    const ClientRecord& client = ClientData[clientIndex];
    const ConnectRecord& conn = ConnectData[client.ConnectIndex];
    const uint32_t txFlags = (conn.ConnectFlags & CAN_29BIT_ID) | ISO15765_FRAME_PAD;
    // Normal and mixed 11-bit addressing carry 4 identifier bytes; extended
    // addressing adds the extension byte.
    const uint8_t addressing = record[0];
    const uint32_t dataSize = (addressing == 0 || addressing == 1 || addressing == 4) ? 4 : 5;

    ClearMessage(MaskMsg, client.ProtocolID, txFlags);
    ClearMessage(PatternMsg, client.ProtocolID, txFlags);
    ClearMessage(FlowControlMsg, client.ProtocolID, txFlags);
    const uint8_t mask[5] = {0xE3, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(MaskMsg.Data, mask, sizeof mask);
    PatternMsg.Data[0] = record[1] & 0xE3;
    std::memcpy(&PatternMsg.Data[1], &record[2], 4);
    std::memcpy(FlowControlMsg.Data, &record[6], 5);
    MaskMsg.DataSize = PatternMsg.DataSize = FlowControlMsg.DataSize = dataSize;
}

// Starts the filter of the scratch messages. The status goes to *status;
// false when no filter runs.
bool StartFlowControlFilter(uint32_t channel, uint32_t* filterId, int32_t* status) {
    *status =
        PassThru.PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &MaskMsg, &PatternMsg, &FlowControlMsg, filterId);
    if (*status != STATUS_NOERROR) {
        DebugLog(1, "   Error setting J2534 Flow Control filter %ld, %s", static_cast<long>(*status),
                 ReadPassThruLastError());
        return false;
    }
    return true;
}

// The block size and STmin of the record, for the whole channel. A failure is
// logged; the filter stays.
void SetBlockSizeAndStMin(uint32_t channel, const uint8_t* record) {
    SCONFIG params[2] = {{ISO15765_BS, record[11]}, {ISO15765_STMIN, record[12]}};
    SCONFIG_LIST list = {2, params};
    int32_t configStatus = PassThru.PassThruIoctl(channel, SET_CONFIG, &list, nullptr);
    if (configStatus != STATUS_NOERROR) {
        DebugLog(1, "   Error setting J2534 BS and STmin %ld, %s", static_cast<long>(configStatus),
                 ReadPassThruLastError());
    }
}

bool SameIdentifiers(const ChannelFlowFilter& entry) {
    return entry.InUse && entry.DataSize == PatternMsg.DataSize &&
           std::memcmp(entry.Pattern, PatternMsg.Data, entry.DataSize) == 0 &&
           std::memcmp(entry.FlowControl, FlowControlMsg.Data, entry.DataSize) == 0;
}

// The entry of the channel's list that runs the scratch messages' filter, or -1.
int FindRunningFilter(int connectIndex) {
    for (int e = 0; e < kChannelFlowFilters; ++e)
        if (SameIdentifiers(ChannelFlowFilters[connectIndex][e])) return e;
    return -1;
}

int FreeFilterEntry(int connectIndex) {
    for (int e = 0; e < kChannelFlowFilters; ++e)
        if (!ChannelFlowFilters[connectIndex][e].InUse) return e;
    return -1;
}

void KeepRunningFilter(ChannelFlowFilter& entry, uint32_t filterId, int clientIndex) {
    entry.InUse = true;
    entry.FilterID = filterId;
    entry.Clients = ClientBit(clientIndex);
    entry.DataSize = PatternMsg.DataSize;
    std::memcpy(entry.Pattern, PatternMsg.Data, sizeof entry.Pattern);
    std::memcpy(entry.FlowControl, FlowControlMsg.Data, sizeof entry.FlowControl);
}

}  // namespace

int32_t SetPassAllFilter(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    ConnectRecord& conn = ConnectData[client.ConnectIndex];
    if (conn.PassAllFilterID != -1) return STATUS_NOERROR;

    uint32_t protocolId = client.ProtocolID;
    uint32_t txFlags = 0;
    uint32_t dataSize = 3;
    if (conn.ProtocolID == CAN || conn.ProtocolID == CAN_PS) {
        txFlags = conn.ConnectFlags & CAN_29BIT_ID;
        dataSize = 4;
    } else if (conn.ProtocolID == ISO15765 || conn.ProtocolID == ISO15765_PS) {
        // The pass-all filter of a mixed channel admits its raw CAN frames.
        txFlags = conn.ConnectFlags & CAN_29BIT_ID;
        dataSize = 4;
        protocolId = conn.ProtocolID == ISO15765 ? CAN : CAN_PS;
    } else if (IsSerialChannel(conn.ProtocolID)) {
        dataSize = 1;
    }
    ClearMessage(MaskMsg, protocolId, txFlags);
    ClearMessage(PatternMsg, protocolId, txFlags);
    MaskMsg.DataSize = PatternMsg.DataSize = dataSize;

    const uint32_t channel = static_cast<uint32_t>(conn.ChannelID);
    uint32_t filterId = 0;
    int32_t status = PassThru.PassThruStartMsgFilter(channel, PASS_FILTER, &MaskMsg, &PatternMsg, nullptr, &filterId);
    if (status != STATUS_NOERROR) {
        DebugLog(2, "   Error setting J2534 Pass All filter %ld", static_cast<long>(status));
        conn.PassAllFilterID = -1;
        return status;
    }
    if (RefuseUnusableFilterId(channel, filterId)) {
        conn.PassAllFilterID = -1;
        return ERR_FAILED;
    }
    conn.PassAllFilterID = static_cast<int32_t>(filterId);
    return STATUS_NOERROR;
}

void StopPassAllFilter(int clientIndex) {
    ConnectRecord& conn = ConnectData[ClientData[clientIndex].ConnectIndex];
    if (conn.PassAllFilterID == -1) return;
    const int32_t status = PassThru.PassThruStopMsgFilter(static_cast<uint32_t>(conn.ChannelID),
                                                          static_cast<uint32_t>(conn.PassAllFilterID));
    if (status != STATUS_NOERROR) {
        DebugLog(1, "   Error stopping J2534 Pass All filter %ld", static_cast<long>(status));
        // Still running in the adapter: kept, so that the next pass-all uses
        // it again instead of starting another one in the few filter slots.
        if (status != ERR_INVALID_FILTER_ID) return;
    }
    conn.PassAllFilterID = -1;
}

int32_t SetFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status) {
    const uint32_t channel = ChannelOf(clientIndex);
    BuildFlowControlMessages(clientIndex, record);
    uint32_t filterId = 0;
    if (!StartFlowControlFilter(channel, &filterId, status)) return -1;
    // The caller keeps the id where -1 means none.
    if (RefuseUnusableFilterId(channel, filterId)) {
        *status = ERR_FAILED;
        return -1;
    }
    SetBlockSizeAndStMin(channel, record);
    return static_cast<int32_t>(filterId);
}

int32_t AddFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status) {
    const int connectIndex = ClientData[clientIndex].ConnectIndex;
    const uint32_t channel = ChannelOf(clientIndex);
    BuildFlowControlMessages(clientIndex, record);
    *status = STATUS_NOERROR;
    int entry = FindRunningFilter(connectIndex);
    if (entry != -1) {
        ChannelFlowFilters[connectIndex][entry].Clients |= ClientBit(clientIndex);
    } else {
        entry = FreeFilterEntry(connectIndex);
        if (entry == -1) {
            *status = ERR_EXCEEDED_LIMIT;
            DebugLog(1, "   Error setting J2534 Flow Control filter %ld, %s", static_cast<long>(*status),
                     "all flow filters of the channel in use");
            return -1;
        }
        uint32_t filterId = 0;
        if (!StartFlowControlFilter(channel, &filterId, status)) return -1;
        KeepRunningFilter(ChannelFlowFilters[connectIndex][entry], filterId, clientIndex);
    }
    SetBlockSizeAndStMin(channel, record);
    return entry;
}

void ReleaseFlowControlFilters(int clientIndex) {
    const int connectIndex = ClientData[clientIndex].ConnectIndex;
    const uint32_t channel = ChannelOf(clientIndex);
    for (ChannelFlowFilter& entry : ChannelFlowFilters[connectIndex]) {
        if (!entry.InUse || (entry.Clients & ClientBit(clientIndex)) == 0) continue;
        entry.Clients = static_cast<uint16_t>(entry.Clients & ~ClientBit(clientIndex));
        if (entry.Clients != 0) continue;
        int32_t status = PassThru.PassThruStopMsgFilter(channel, entry.FilterID);
        if (status != STATUS_NOERROR) DebugLog(1, "   Error stopping J2534 Flow filter %ld", static_cast<long>(status));
        entry = ChannelFlowFilter{};
    }
}

int FlowControlFiltersHeld(int clientIndex) {
    const int connectIndex = ClientData[clientIndex].ConnectIndex;
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return 0;
    int held = 0;
    for (const ChannelFlowFilter& entry : ChannelFlowFilters[connectIndex])
        held += entry.InUse && (entry.Clients & ClientBit(clientIndex)) != 0;
    return held;
}

void ForgetFlowControlFilters(int connectIndex) {
    for (ChannelFlowFilter& entry : ChannelFlowFilters[connectIndex]) entry = ChannelFlowFilter{};
}
