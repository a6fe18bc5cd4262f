// The commands that change a client's settings: raw or converted mode, echo,
// message receive, block time-out, the error text size, further connections;
// the buffer flush; and the commands this driver answers as unsupported.
#include "driver/commands/commands_priv.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/traffic/traffic.h"
#include "quarlex_rp1210.h"

namespace {

// The largest error text size a client can ask for.
constexpr int32_t kLargestErrorMessageSize = 256;

// Messages kept under the old setting are not read under the new one.
void ClearTxAndRx(int clientIndex) {
    ClearOwnTxBuffer(clientIndex);
    FlushRxQueue(clientIndex);
}

// The commands whose only size check is a size of 0. A negative size holds
// no byte either: the application's buffer is not known to hold byte 0, and
// the hand-off copies none of it, so byte 0 would be a byte the application
// never gave. It is refused as well instead of being read.
int16_t CheckNotEmpty(const CommandContext& c) {
    if (c.Size == 0) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize == 0");
    if (!c.Holds(1)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < 1");
    return 0;
}

}  // namespace

int16_t SetMode(const CommandContext& c) {
    if (int16_t refused = CheckNotEmpty(c)) return refused;
    ClientRecord& client = c.Client();
    if (CheckCommandProtocol(c.Number, client.ProtocolKind) != 0)
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol");
    const int16_t converted = c.Byte(0) == 0 ? 0 : 1;
    client.Settings.J1708ChecksumByDriver = converted;
    client.Settings.ISO9141ChecksumByDriver = converted;
    DebugLog(1, "%s", converted ? "   Raw Mode Cleared" : "   Raw Mode Set");
    ClearTxAndRx(c.ClientIndex);
    return 0;
}

int16_t SetEcho(const CommandContext& c) {
    if (int16_t refused = CheckNotEmpty(c)) return refused;
    const int16_t echo = (c.Byte(0) & 0x01) != 0 ? 1 : 0;
    c.Client().Settings.EchoTxMessages = echo;
    DebugLog(1, "%s", echo ? "   Set" : "   Cleared");
    ClearTxAndRx(c.ClientIndex);
    return 0;
}

int16_t SetMessageReceive(const CommandContext& c) {
    if (!c.Holds(1)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < 1");
    const uint8_t on = c.Byte(0);
    if (on != 0 && on != 1) return RETURN_ERROR(ERR_INVALID_COMMAND, "chCleintCommand incorrect");
    c.Client().Settings.ReceiveEnabled = on;
    if (on == 0) FlushRxQueue(c.ClientIndex);
    return 0;
}

int16_t FlushBuffers(const CommandContext& c) {
    ClearTxAndRx(c.ClientIndex);
    return 0;
}

int16_t SetBlockTimeout(const CommandContext& c) {
    if (!c.Holds(2)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < 2");
    const int32_t timeout = static_cast<int32_t>(c.Byte(0)) * c.Byte(1);  // ms
    DebugLog(1, "   Timeout = %d ms", static_cast<int>(timeout));
    c.Client().Settings.BlockTimeout = timeout != 0 ? timeout : kDefaultBlockTimeoutMs;
    return 0;
}

int16_t SetMaxErrorMessageSize(const CommandContext& c) {
    if (c.Size != 2) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize != 2");
    int32_t size = c.Byte(0) + 256 * c.Byte(1);
    if (size <= kDefaultMaxErrorMessageSize) {
        DebugLog(1, "   Error Buffer size unchanged (request < 80)");
        return 0;
    }
    if (size > kLargestErrorMessageSize) size = kLargestErrorMessageSize;
    PublishClientMaxErrorMessageSize(c.ClientIndex, size);
    DebugLog(1, "   Maximum Error Message Size = %d", static_cast<int>(size));
    return 0;
}

int16_t DisallowConnections(const CommandContext& c) {
    if (CountClientsOnConnection(c.ClientIndex) > 1)
        return RETURN_ERROR(ERR_MULTIPLE_CLIENTS_CONNECTED, "Multiple Clients are connected");
    c.Client().Settings.DisallowConnections = 1;
    return 0;
}

int16_t SetInterpacketTime(const CommandContext& c) {
    if (c.Size != 4) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize != 4");
    if (CheckCommandProtocol(c.Number, c.Client().ProtocolKind) != 0)
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol");
    return RETURN_ERROR(ERR_COMMAND_NOT_SUPPORTED, "Not Supported");
}

int16_t GenericDriverCommand(const CommandContext&) {
    return RETURN_ERROR(ERR_COMMAND_NOT_SUPPORTED, "Generic Command Not supported");
}

int16_t GetWirelessState(const CommandContext&) {
    return RETURN_ERROR(ERR_COMMAND_NOT_SUPPORTED, "Get Wireless State not supported");
}
