// RP1210_SendCommand on the worker: the command table, the client check, and
// the checks that several commands share.
#include <iterator>

#include "driver/commands/commands.h"
#include "driver/commands/commands_priv.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "quarlex_rp1210.h"

namespace {

struct CommandRow {
    int16_t Number;
    CommandHandler Handler;
    const char* StartLog;  // nullptr: the command logs nothing at its start
    int StartLogLevel;
};

// Every command number the driver knows; any other number is refused.
constexpr CommandRow kCommands[] = {
    {RP1210_Reset_Device, ResetDevice, "   Reset Device", 1},
    {RP1210_Set_All_Filters_States_to_Pass, SetAllFiltersToPass, "   Set All Filter States To Pass", 1},
    {RP1210_Set_Message_Filtering_For_J1939, SetMessageFiltering, "   Set Message Filtering for J1939", 1},
    {RP1210_Set_Message_Filtering_For_CAN, SetMessageFiltering, "   Set Message Filtering for CAN", 1},
    {RP1210_Set_Message_Filtering_For_J1708, SetMessageFiltering, "   Set Message Filtering for J1708", 1},
    {RP1210_Set_Message_Filtering_For_J1850, SetMessageFiltering, "   Set Message Filtering for J1850", 1},
    {RP1210_Set_Message_Filtering_For_ISO15765, SetMessageFiltering, "Set Message Filtering for ISO15765", 1},
    {RP1210_Generic_Driver_Command, GenericDriverCommand, nullptr, 1},
    {RP1210_Set_J1708_Mode, SetMode, "   Set Mode", 1},
    {RP1210_Echo_Transmitted_Messages, SetEcho, "   Echo Transmitted Messages", 1},
    {RP1210_Set_All_Filters_States_to_Discard, SetAllFiltersToDiscard, "   Set all filters states to discard", 1},
    {RP1210_Set_Message_Receive, SetMessageReceive, "   Set Message Receive", 1},
    {RP1210_Protect_J1939_Address, ProtectJ1939Address, "   Protect J1939 Address", 1},
    {RP1210_Set_Broadcast_For_J1708, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_Broadcast_For_CAN, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_Broadcast_For_J1939, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_Broadcast_For_J1850, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_J1708_Filter_Type, SetFilterType, "   Set Filter Type", 1},
    {RP1210_Set_J1939_Filter_Type, SetFilterType, "   Set Filter Type", 1},
    {RP1210_Set_CAN_Filter_Type, SetFilterType, "   Set Filter Type", 1},
    {RP1210_Set_J1939_Interpacket_Time, SetInterpacketTime, "   Set J1939 Interpacket Time", 1},
    {RP1210_SetMaxErrorMsgSize, SetMaxErrorMessageSize, "   Set Maximum Error Message Size", 1},
    {RP1210_Disallow_Further_Connections, DisallowConnections, "   Disallow further connections", 1},
    {RP1210_Set_J1850_Filter_Type, SetFilterType, "   Set Filter Type", 1},
    {RP1210_Release_J1939_Address, ReleaseJ1939Address, "   Release J1939 Address", 1},
    {RP1210_Set_ISO15765_Filter_Type, SetFilterType, "   Set Filter Type", 1},
    {RP1210_Set_Broadcast_For_ISO15765, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_ISO15765_Flow_Control, SetFlowControlFilters, "   Set ISO15765 Flow Control Filter(s)", 1},
    {RP1210_Clear_ISO15765_Flow_Control, ClearFlowControlFilters, "   Clear ISO15765 Flow Control Filters", 1},
    {RP1210_Set_J1939_Baud, SetBaudRate, "   Set J1939 Baud rate", 1},
    {RP1210_Set_ISO15765_Baud, SetBaudRate, "   Set ISO15765 Baud rate", 1},
    {RP1210_Flush_Tx_Rx_Buffers, FlushBuffers, "   Flush Tx and Rx buffers", 2},
    {RP1210_Set_Broadcast_For_KWP2000, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Set_Broadcast_For_ISO9141, SetBroadcast, "   Set Broadcast", 1},
    {RP1210_Get_Protocol_Connection_Speed, GetConnectionBaudRate, "   Get Protocol Connection Baud Rate", 2},
    {RP1210_Set_ISO9141KWP2000_Mode, SetMode, "   Set Mode", 1},
    {RP1210_Set_CAN_Baud, SetBaudRate, nullptr, 1},
    {RP1210_Get_Wireless_State, GetWirelessState, "   Get Wireless State", 1},
    {RP1210_Set_BlockTimeout, SetBlockTimeout, "   Set Block Timeout", 1},
    {RP1210_Set_J1708_Baud, SetBaudRate, "   Set J1708 Baud rate", 1},
};

const CommandRow* FindCommand(int16_t number) {
    for (const CommandRow& row : kCommands)
        if (row.Number == number) return &row;
    return nullptr;
}

struct ProtocolCheckRow {
    int16_t Number;
    const char* Log;
    KindSet Kinds;
};

// The commands that are meant for one protocol family only.
constexpr ProtocolCheckRow kProtocolChecks[] = {
    {RP1210_Set_J1708_Mode, "   Client J1708", KindBit(KIND_J1708)},
    {RP1210_Set_Broadcast_For_J1708, "   Client J1708", KindBit(KIND_J1708)},
    {RP1210_Set_J1708_Filter_Type, "   Client J1708", KindBit(KIND_J1708)},
    {RP1210_Set_Broadcast_For_CAN, "   Client CAN", kCanKinds},
    {RP1210_Set_CAN_Filter_Type, "   Client CAN", kCanKinds},
    {RP1210_Set_Broadcast_For_J1939, "   Client J1939", kJ1939Kinds},
    {RP1210_Set_J1939_Filter_Type, "   Client J1939", kJ1939Kinds},
    {RP1210_Set_J1939_Interpacket_Time, "   Client J1939", kJ1939Kinds},
    {RP1210_Set_Broadcast_For_J1850, "   Client J1850", kJ1850Kinds},
    {RP1210_Set_J1850_Filter_Type, "   Client J1850", kJ1850Kinds},
    {RP1210_Set_ISO15765_Filter_Type, "   Client ISO15765", kIso15765Kinds},
    {RP1210_Set_Broadcast_For_ISO15765, "   Client ISO15765", kIso15765Kinds},
    {RP1210_Set_ISO9141KWP2000_Mode, "   Client ISO9141 KWP2000", KindBit(KIND_ISO9141) | KindBit(KIND_KWP2000)},
    {RP1210_Set_Broadcast_For_KWP2000, "   Client KWP2000", KindBit(KIND_KWP2000)},
    {RP1210_Set_Broadcast_For_ISO9141, "   Client ISO9141", KindBit(KIND_ISO9141)},
};

int CountClients(int clientIndex, bool sameConnection) {
    const ClientRecord& client = ClientData[clientIndex];
    int count = 0;
    for (const ClientRecord& other : ClientData) {
        if (other.DeviceIndex == -1 || other.DeviceIndex != client.DeviceIndex) continue;
        if (sameConnection && other.ConnectIndex != client.ConnectIndex) continue;
        ++count;
    }
    return count;
}

}  // namespace

int16_t CheckCommandProtocol(int16_t number, int32_t kind) {
    for (const ProtocolCheckRow& row : kProtocolChecks) {
        if (row.Number != number) continue;
        DebugLog(1, "%s", row.Log);
        return InKindSet(row.Kinds, kind) ? 0 : ERR_INVALID_CLIENT_ID;
    }
    return ERR_INVALID_CLIENT_ID;
}

int CountClientsOnDevice(int clientIndex) { return CountClients(clientIndex, false); }

int CountClientsOnConnection(int clientIndex) { return CountClients(clientIndex, true); }

void ClearOwnTxBuffer(int clientIndex) {
    if (CountClientsOnConnection(clientIndex) > 1) {
        DebugLog(2, "   Transmit buffer kept: the channel is shared");
        return;
    }
    ClearTxBuffer(clientIndex);
}

int16_t HandleCommand(CommandRequest* req) {
    AssertOnWorker();
    if (int16_t invalid = CHECK_INVALIDCLIENTID(req->ClientID); invalid != 0) return invalid;
    const CommandRow* row = FindCommand(req->CommandNumber);
    if (row == nullptr) return RETURN_ERROR(ERR_INVALID_COMMAND, "Invalid Command %d", req->CommandNumber);
    if (row->StartLog != nullptr) DebugLog(row->StartLogLevel, "%s", row->StartLog);
    const CommandContext context{req->CommandNumber, req->ClientID, req->ClientID - kFirstClientId,
                                 reinterpret_cast<uint8_t*>(req->fpchClientCommand), req->MessageSize};
    return row->Handler(context);
}
