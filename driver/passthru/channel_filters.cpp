// The pass-all filter and the ISO 15765 flow-control filter of a client's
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
    return protocolId == ISO9141_PS || protocolId == ISO14230_PS || protocolId == GM_UART_PS ||
           protocolId == J1708_PS;
}

}  // namespace

void SetPassAllFilter(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    ConnectRecord& conn = ConnectData[client.ConnectIndex];
    if (conn.PassAllFilterID != -1) return;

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

    uint32_t filterId = 0;
    int32_t status = PassThru.PassThruStartMsgFilter(static_cast<uint32_t>(conn.ChannelID), PASS_FILTER, &MaskMsg,
                                                     &PatternMsg, nullptr, &filterId);
    if (status != STATUS_NOERROR) {
        DebugLog(2, "   Error setting J2534 Pass All filter %ld", static_cast<long>(status));
        conn.PassAllFilterID = -1;
        return;
    }
    conn.PassAllFilterID = static_cast<int32_t>(filterId);
}

int32_t SetFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status) {
    const ClientRecord& client = ClientData[clientIndex];
    const ConnectRecord& conn = ConnectData[client.ConnectIndex];
    const uint32_t channel = static_cast<uint32_t>(conn.ChannelID);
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

    uint32_t filterId = 0;
    *status = PassThru.PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &MaskMsg, &PatternMsg, &FlowControlMsg,
                                              &filterId);
    if (*status != STATUS_NOERROR) {
        DebugLog(1, "   Error setting J2534 Flow Control filter %ld, %s", static_cast<long>(*status),
                 ReadPassThruLastError());
        return -1;
    }

    SCONFIG params[2] = {{ISO15765_BS, record[11]}, {ISO15765_STMIN, record[12]}};
    SCONFIG_LIST list = {2, params};
    int32_t configStatus = PassThru.PassThruIoctl(channel, SET_CONFIG, &list, nullptr);
    if (configStatus != STATUS_NOERROR) {
        DebugLog(1, "   Error setting J2534 BS and STmin %ld, %s", static_cast<long>(configStatus),
                 ReadPassThruLastError());
    }
    return static_cast<int32_t>(filterId);
}
