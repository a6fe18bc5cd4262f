// The driver's tables as the worker-side fuzz programs set them up: eight
// channels with a client of every protocol kind, each client's settings,
// filters and echo record taken from the input.
#pragma once

#include <cstdint>

#include "driver/connections/client_setup.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "support/fake_passthru.h"

namespace fuzz {

struct ClientPlan {
    int Connect;
    int32_t Kind;
    uint32_t ProtocolID;
};

// Eight channels and a client of every kind on them.
constexpr uint32_t kChannelProtocols[kMaxConnections] = {ISO15765, ISO15765_PS, J1708_PS, J1850VPW,
                                                         J1850PWM, ISO9141,     ISO14230, GM_UART_PS};
constexpr ClientPlan kClients[] = {
    {0, KIND_J1939, CAN},           {0, KIND_CAN, CAN},
    {0, KIND_ISO15765, ISO15765},   {1, KIND_J1939_2, CAN_PS},
    {1, KIND_CAN_2, CAN_PS},        {1, KIND_ISO15765_2, ISO15765_PS},
    {2, KIND_J1708, J1708_PS},      {2, KIND_CEC1, CEC1_PROTOCOL_ID},
    {3, KIND_J1850_104K, J1850VPW}, {4, KIND_J1850_416K, J1850PWM},
    {5, KIND_ISO9141, ISO9141},     {6, KIND_KWP2000, ISO14230},
    {7, KIND_ALDL, GM_UART_PS},     {0, KIND_J1939, CAN},
};
constexpr uint32_t kProtocols[] = {CAN,     CAN_PS,   ISO15765,   ISO15765_PS,      J1708_PS, J1850VPW,   J1850PWM,
                                   ISO9141, ISO14230, GM_UART_PS, CEC1_PROTOCOL_ID, 0,        0xFFFFFFFFu};

inline void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    DriverProcessAttach();
    SetLogPath("/dev/null");
    SetDebugLevel(2);
    fake::Fake().Install();
}

inline void SetUpTables(Input& in) {
    for (int c = 0; c < kMaxConnections; ++c) {
        ConnectRecord& conn = ConnectData[c];
        conn.ChannelID = 100 + c;
        conn.InUse = true;
        conn.ProtocolID = kChannelProtocols[c];
        conn.IsAppPacketizingIncomingMsgs = c < 2 ? int16_t(in.Byte() & 1) : -1;
    }
    int i = 0;
    for (const ClientPlan& plan : kClients) {
        ClientRecord& client = ClientData[i];
        if (client.Queue == nullptr) {
            ResetClientForConnect(i);
            client.ProtocolKind = plan.Kind;
            AllocateRxQueue(i, 0);
        }
        client.ConnectIndex = plan.Connect;
        client.ProtocolID = plan.ProtocolID;
        client.ProtocolKind = plan.Kind;
        client.HwndClient = 0;
        client.Settings.ReceiveEnabled = int16_t(in.Byte() % 4 != 0);
        client.Settings.EchoTxMessages = int16_t(in.Byte() & 1);
        client.Settings.J1708ChecksumByDriver = int16_t(in.Byte() & 1);
        client.Settings.ISO9141ChecksumByDriver = int16_t(in.Byte() & 1);
        client.Traffic.RPCurrentFilterState = int16_t(in.Byte() % 3);
        client.Traffic.FilterType = int16_t(in.Byte() & 1);
        client.Traffic.TxDone = int16_t(in.Byte() & 1);
        client.Traffic.ExpectedEchoLength = in.Byte();
        in.Bytes(client.Traffic.LastTxMessage, 32);
        int filters = in.Byte() % (kMaxRxFilters + 1);
        for (int f = 0; f < kMaxRxFilters; ++f) {
            client.Traffic.Filters[f].InUse = int16_t(f < filters);
            in.Bytes(client.Traffic.Filters[f].Record, f < 2 ? kRxFilterRecordSize : 0);
        }
        PublishClientDeviceIndex(i, 0);
        ++i;
    }
}

constexpr int kClientCount = int(sizeof kClients / sizeof kClients[0]);

}  // namespace fuzz
