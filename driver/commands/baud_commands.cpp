// The baud-rate commands: changing the rate of the client's channel, and
// reading it back.
#include <cstdio>

#include "driver/commands/commands_priv.h"
#include "driver/connections/protocol_string.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/passthru/passthru_status.h"
#include "quarlex_rp1210.h"

namespace {

using RateOfCode = uint32_t (*)(uint8_t code);

// One baud-rate command: the kinds it is for and its texts. The rate applies
// to the whole channel, so it is refused while the channel is shared.
struct BaudCommand {
    int16_t Number;
    const char* RateLog;
    int RateLogLevel;
    KindSet Kinds;
    const char* KindText;
    const char* SharedText;
    RateOfCode Rate;
    int16_t FailureCode;
};

constexpr BaudCommand kBaudCommands[] = {
    {RP1210_Set_J1939_Baud, "   Baud rate ID %d", 1, kJ1939Kinds, "Client NOT J1939", "More than 1 J1939 client",
     CanBaudOfCode, ERR_J1939_BAUD_SET_NONSTANDARD},
    {RP1210_Set_ISO15765_Baud, "   Baud rate ID %d", 1, kIso15765Kinds, "Client NOT ISO15765",
     "More than 1 ISO15765 client", CanBaudOfCode, ERR_CAN_BAUD_SET_NONSTANDARD},
    {RP1210_Set_CAN_Baud, "   Baud rateID %d", 2, KindBit(KIND_CAN), "Client NOT CAN", "More than 1 CAN client",
     CanBaudOfCode, ERR_CAN_BAUD_SET_NONSTANDARD},
    {RP1210_Set_J1708_Baud, "   Baud rateID %d", 1, KindBit(KIND_J1708), "Client NOT J1708", "More than 1 J1708 client",
     J1708BaudOfCode, ERR_J1708_BAUD_SET_NONSTANDARD},
};

const BaudCommand& BaudCommandOf(int16_t number) {
    for (const BaudCommand& command : kBaudCommands)
        if (command.Number == number) return command;
    return kBaudCommands[0];  // the dispatch table sends only these numbers here
}

// The J1708 command's byte 0 asks for the MSG-first transfer mode.
constexpr uint8_t kJ1708MsgFirst = 1;

// Bytes of the baud-rate read: the rate right-aligned in 15 characters, the
// text's terminator and one more zero. A larger buffer is accepted (as
// applications pass generous ones for a read-back); only these bytes are
// written, the rest is left as the application had it.
constexpr int kBaudTextSize = 17;

int16_t ChangeRate(const CommandContext& c, const BaudCommand& command, uint32_t rate) {
    ConnectRecord& conn = c.Connection();
    if (rate == conn.BaudRate) return 0;
    SCONFIG param = {DATA_RATE, rate};
    SCONFIG_LIST list = {1, &param};
    int16_t status =
        IoctlStatus(PassThru.PassThruIoctl(static_cast<uint32_t>(conn.ChannelID), SET_CONFIG, &list, nullptr));
    if (status != 0) return RETURN_ERROR(command.FailureCode, "Error %s", ReadPassThruLastError());
    conn.BaudRate = rate;
    return 0;
}

}  // namespace

int16_t SetBaudRate(const CommandContext& c) {
    const BaudCommand& command = BaudCommandOf(c.Number);
    if (c.Size != 2) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize != 2");
    DebugLog(command.RateLogLevel, command.RateLog, c.Byte(1));
    if (!InKindSet(command.Kinds, c.Client().ProtocolKind))
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "%s", command.KindText);
    if (CountClientsOnConnection(c.ClientIndex) > 1)
        return RETURN_ERROR(ERR_MULTIPLE_CLIENTS_CONNECTED, "%s", command.SharedText);
    if (c.Number == RP1210_Set_J1708_Baud && c.Byte(0) == kJ1708MsgFirst)
        return RETURN_ERROR(ERR_INVALID_COMMAND, "MSG First not supported");
    const uint32_t rate = command.Rate(c.Byte(1));
    if (rate == 0) return RETURN_ERROR(ERR_INVALID_COMMAND, "fpchClientCommand[1] incorrect");
    return ChangeRate(c, command, rate);
}

int16_t GetConnectionBaudRate(const CommandContext& c) {
    if (!c.Holds(kBaudTextSize)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < %d", kBaudTextSize);
    c.Buffer[0] = 0;
    ConnectRecord& conn = c.Connection();
    SCONFIG param = {DATA_RATE, 0};
    SCONFIG_LIST list = {1, &param};
    int16_t status =
        IoctlStatus(PassThru.PassThruIoctl(static_cast<uint32_t>(conn.ChannelID), GET_CONFIG, &list, nullptr));
    if (status != 0) return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "%s", ReadPassThruLastError());
    conn.BaudRate = param.Value;
    char text[kBaudTextSize] = {};
    std::snprintf(text, kBaudTextSize - 1, "%15lu", static_cast<unsigned long>(param.Value));
    for (int i = 0; i < kBaudTextSize; ++i) c.Buffer[i] = static_cast<uint8_t>(text[i]);
    return 0;
}
