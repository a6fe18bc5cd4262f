// Configuration and protocol filters of a J2534 channel.
#include "driver/connections/channel_setup.h"

#include <cstring>
#include <initializer_list>

#include "driver/connections/device_models.h"
#include "driver/connections/tables.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_status.h"
#include "quarlex_j2534.h"

namespace {

// J1962 pin pairs by channel protocol (high byte and low byte a pin each).
constexpr uint32_t kJ1708Pins = 0x0C07;
constexpr uint32_t kCec1Pins = 0x1D03;
constexpr uint32_t kSecondCanPins = 0x030B;
constexpr uint32_t kUartPins = 0x0300;
constexpr uint32_t kKLinePins = 0x0B00;

// Mixed-format values: 2 = CAN_MIXED_FORMAT_ALL_FRAMES, 1 = ON.
constexpr uint32_t kMixedAllFrames = 2;
constexpr uint32_t kMixedOn = 1;

bool PinsOf(uint32_t protocolId, uint32_t* pins) {
    switch (protocolId) {
        case J1708_PS: *pins = kJ1708Pins; return true;
        case CEC1_PROTOCOL_ID: *pins = kCec1Pins; return true;
        case CAN_PS:
        case ISO15765_PS: *pins = kSecondCanPins; return true;
        case GM_UART_PS: *pins = kUartPins; return true;
        case ISO9141_PS:
        case ISO14230_PS: *pins = kKLinePins; return true;
        default: return false;
    }
}

int16_t SetConfig(uint32_t channel, uint32_t parameter, uint32_t value) {
    SCONFIG config = {parameter, value};
    SCONFIG_LIST list = {1, &config};
    return IoctlStatus(PassThru.PassThruIoctl(channel, SET_CONFIG, &list, nullptr));
}

PASSTHRU_MSG FilterMask;
PASSTHRU_MSG FilterPattern;

void StartJ1939Filter(uint32_t channel, uint32_t type, uint32_t protocolId, uint32_t txFlags, const uint8_t mask[4],
                      const uint8_t pattern[4]) {
    for (PASSTHRU_MSG* msg : {&FilterMask, &FilterPattern}) {
        std::memset(msg, 0, sizeof *msg);
        msg->ProtocolID = protocolId;
        msg->TxFlags = txFlags;
        msg->DataSize = 4;
    }
    std::memcpy(FilterMask.Data, mask, 4);
    std::memcpy(FilterPattern.Data, pattern, 4);
    uint32_t filterId = 0;
    PassThru.PassThruStartMsgFilter(channel, type, &FilterMask, &FilterPattern, nullptr, &filterId);
}

}  // namespace

int16_t ConfigureChannel(int connectIndex, int16_t deviceType) {
    const ConnectRecord& conn = ConnectData[connectIndex];
    const uint32_t channel = static_cast<uint32_t>(conn.ChannelID);
    uint32_t pins = 0;
    if (PinsOf(conn.ProtocolID, &pins)) {
        if (int16_t result = SetConfig(channel, J1962_PINS, pins); result != 0) return result;
    }
    if (conn.ProtocolID == ISO15765 || conn.ProtocolID == ISO15765_PS) {
        const DeviceModel* model = DeviceModelOf(deviceType);
        uint32_t mixed = model != nullptr && model->MixedAllFrames ? kMixedAllFrames : kMixedOn;
        if (int16_t result = SetConfig(channel, CAN_MIXED_FORMAT, mixed); result != 0) return result;
    }
    if (conn.ProtocolID != CEC1_PROTOCOL_ID) {
        if (int16_t result = SetConfig(channel, LOOPBACK, 1); result != 0) return result;
    }
    return 0;
}

void SetJ1939ProtocolFilters(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    ConnectRecord& conn = ConnectData[client.ConnectIndex];
    // Every J1939 client relies on the same two filters; starting them again
    // for each client would only fill the adapter's filter table.
    if (conn.J1939FiltersSet != 0) return;
    conn.J1939FiltersSet = 1;
    const uint32_t channel = static_cast<uint32_t>(conn.ChannelID);
    const uint32_t txFlags = conn.ConnectFlags & CAN_29BIT_ID;
    // Identifier bytes as the adapter sees them: byte 0 holds the priority,
    // the extended data page (0x02) and data page (0x01) bits, byte 1 the PDU format.
    const uint8_t pageMask[4] = {0x03, 0x00, 0x00, 0x00};
    const uint8_t bothPages[4] = {0x03, 0x00, 0x00, 0x00};
    StartJ1939Filter(channel, BLOCK_FILTER, client.ProtocolID, txFlags, pageMask, bothPages);
    const uint8_t serviceMask[4] = {0x03, 0xF8, 0x00, 0x00};
    const uint8_t serviceFormats[4] = {0x00, 0xE8, 0x00, 0x00};
    StartJ1939Filter(channel, PASS_FILTER, client.ProtocolID, txFlags, serviceMask, serviceFormats);
}
