// The periodic broadcast list: up to 16 messages per client that the adapter
// sends on its own, each one J2534 periodic message; and the broadcast
// commands that manage it.
#include <cstring>

#include "driver/commands/commands_priv.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/traffic/traffic.h"
#include "quarlex_rp1210.h"

namespace {

// ---- Message limits ----

constexpr int kShortestInterval = 5;   // ms
constexpr int kRequestHeaderSize = 4;  // interval and length

struct BroadcastLimits {
    int Minimum;
    int Maximum;
};
// What the log shows for a message that can never be broadcast.
constexpr BroadcastLimits kNeverValid = {15, 0};

// ISO 15765 message types with extended addressing (the extension byte
// takes one data byte of the single frame).
constexpr bool IsExtendedAddressing(uint8_t type) { return type == 2 || type == 3; }

// Each family's limits; a periodic message is one frame on the bus, so each
// maximum is what one frame of the family carries.
BroadcastLimits J1850Limits(const ClientRecord&, uint8_t) { return {1, 12}; }
BroadcastLimits J1708Limits(const ClientRecord& client, uint8_t) {
    return {2, client.Settings.J1708ChecksumByDriver ? 12 : 13};
}
BroadcastLimits J1939Limits(const ClientRecord&, uint8_t) { return {6, 14}; }
BroadcastLimits CanLimits(const ClientRecord&, uint8_t type) {
    if (type == 0) return {3, 11};  // 11-bit identifier
    if (type == 1) return {5, 13};  // 29-bit identifier
    return kNeverValid;
}
BroadcastLimits Iso9141Limits(const ClientRecord&, uint8_t) { return {2, 13}; }
// A single frame carries 7 data bytes, 6 with the extension byte.
BroadcastLimits Iso15765Limits(const ClientRecord&, uint8_t type) { return {6, IsExtendedAddressing(type) ? 12 : 13}; }

using LimitsOf = BroadcastLimits (*)(const ClientRecord& client, uint8_t firstByte);
struct FamilyLimits {
    KindFamily Family;
    LimitsOf Limits;
};
constexpr FamilyLimits kFamilyLimits[] = {
    {KindFamily::J1850, J1850Limits}, {KindFamily::J1708, J1708Limits},     {KindFamily::J1939, J1939Limits},
    {KindFamily::Can, CanLimits},     {KindFamily::Iso9141, Iso9141Limits}, {KindFamily::Iso15765, Iso15765Limits},
};

BroadcastLimits LimitsFor(const ClientRecord& client, uint8_t firstByte) {
    for (const FamilyLimits& row : kFamilyLimits)
        if (row.Family == FamilyOf(client.ProtocolKind)) return row.Limits(client, firstByte);
    DebugLog(2, "  Broadcast Protocol not supported");
    return kNeverValid;
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t IntervalOf(const uint8_t* request) { return Word(request); }
uint16_t LengthOf(const uint8_t* request) { return Word(request + 2); }

bool WithinLimits(const ClientRecord& client, const uint8_t* request) {
    const int length = LengthOf(request);
    const int interval = IntervalOf(request);
    const BroadcastLimits limits = LimitsFor(client, length > 0 ? request[kRequestHeaderSize] : 0xFF);
    if (length <= limits.Maximum && length >= limits.Minimum && interval >= kShortestInterval) return true;
    DebugLog(2, "  Broadcast Message error, length %d, Min %d, Max %d, TimeInverval %d", length, limits.Minimum,
             limits.Maximum, interval);
    return false;
}

// ---- Conversion ----

// Module storage: the converted message, and the client's echo record kept
// while the conversion runs (all calls run on the worker, one at a time).
PASSTHRU_MSG PeriodicMsg;
uint8_t SavedEchoRecord[kLastTxMessageSize];

// Converts the message of a request as RP1210_SendMessage would. The echo
// record of the client belongs to its transmissions (a blocking send may be
// waiting for its echo): whatever the conversion does to it is undone.
bool ConvertRequest(int clientIndex, const uint8_t* request) {
    TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    std::memcpy(SavedEchoRecord, traffic.LastTxMessage, sizeof SavedEchoRecord);
    const int32_t savedEchoLength = traffic.ExpectedEchoLength;
    std::memset(&PeriodicMsg, 0, sizeof PeriodicMsg);
    const int16_t status = ConvertTxMessage(clientIndex, request + kRequestHeaderSize,
                                            static_cast<int16_t>(LengthOf(request)), &PeriodicMsg);
    std::memcpy(traffic.LastTxMessage, SavedEchoRecord, sizeof SavedEchoRecord);
    traffic.ExpectedEchoLength = savedEchoLength;
    return status == 0;
}

// ---- The list ----

bool ValidEntry(int entry) { return entry >= 0 && entry < kMaxBroadcasts; }

int FreeEntry(const ClientRecord& client) {
    for (int e = 0; e < kMaxBroadcasts; ++e)
        if (client.Commands.BroadcastList[e].MsgID == -1) return e;
    return -1;
}

uint32_t ChannelOf(int clientIndex) {
    return static_cast<uint32_t>(ConnectData[ClientData[clientIndex].ConnectIndex].ChannelID);
}

}  // namespace

uint8_t AddBroadcast(int clientIndex, const uint8_t* request) {
    ClientRecord& client = ClientData[clientIndex];
    if (!WithinLimits(client, request)) return kBroadcastAddFailed;
    uint8_t copy[kBroadcastRequestSize] = {};
    std::memcpy(copy, request, kRequestHeaderSize + LengthOf(request));
    // A message without a conversion (an ISO 15765 type above 3) fails the
    // add like any other; the command itself still succeeds.
    if (!ConvertRequest(clientIndex, copy)) return kBroadcastAddFailed;
    const int e = FreeEntry(client);
    if (e == -1) return kBroadcastAddFailed;
    uint32_t msgId = 0;
    const int32_t status =
        PassThru.PassThruStartPeriodicMsg(ChannelOf(clientIndex), &PeriodicMsg, &msgId, IntervalOf(copy));
    if (status != STATUS_NOERROR) {
        DebugLog(2, "  PTStartPeriod failed %ld, %s", static_cast<long>(status), ReadPassThruLastError());
        return kBroadcastAddFailed;
    }
    BroadcastEntry& entry = client.Commands.BroadcastList[e];
    std::memcpy(entry.Request, copy, sizeof entry.Request);
    entry.MsgID = static_cast<int32_t>(msgId);
    entry.InUse = 1;
    return static_cast<uint8_t>(e);
}

uint8_t ViewBroadcast(int clientIndex, int entry, uint8_t* out) {
    if (!ValidEntry(entry)) return 1;
    const BroadcastEntry& stored = ClientData[clientIndex].Commands.BroadcastList[entry];
    if (stored.MsgID == -1) return 1;
    std::memcpy(out, stored.Request, sizeof stored.Request);
    return 0;
}

uint8_t DestroyBroadcasts(int clientIndex) {
    uint8_t stopped = 0;
    for (BroadcastEntry& entry : ClientData[clientIndex].Commands.BroadcastList) {
        if (entry.MsgID == -1) continue;
        const int32_t status =
            PassThru.PassThruStopPeriodicMsg(ChannelOf(clientIndex), static_cast<uint32_t>(entry.MsgID));
        entry = BroadcastEntry{};
        // An entry the library failed to stop is freed all the same, but not
        // counted as stopped.
        if (status == STATUS_NOERROR) ++stopped;
    }
    return stopped;
}

uint8_t RemoveBroadcast(int clientIndex, int entry) {
    if (!ValidEntry(entry)) return 1;
    BroadcastEntry& stored = ClientData[clientIndex].Commands.BroadcastList[entry];
    if (stored.MsgID == -1) return 1;
    const int32_t status =
        PassThru.PassThruStopPeriodicMsg(ChannelOf(clientIndex), static_cast<uint32_t>(stored.MsgID));
    stored = BroadcastEntry{};
    return status == STATUS_NOERROR ? 0 : 1;
}

uint8_t CountBroadcasts(int clientIndex) {
    uint8_t count = 0;
    for (const BroadcastEntry& entry : ClientData[clientIndex].Commands.BroadcastList)
        if (entry.MsgID != -1) ++count;
    return count;
}

// ---- The broadcast commands ----

namespace {

// Buffer: sub-command, result, then the sub-command's data.
constexpr int kResultOffset = 1;
constexpr int kDataOffset = 2;

enum BroadcastSubCommand : uint8_t { kAdd = 1, kView = 2, kDestroy = 3, kRemove = 4, kListLength = 5 };

int EntryNumber(const CommandContext& c) { return static_cast<int8_t>(c.Byte(kDataOffset)); }

// Bytes a sub-command reads or writes: its result byte and its data.
int BytesNeeded(const CommandContext& c, uint8_t sub) {
    switch (sub) {
        case kAdd: {
            const int header = kDataOffset + kRequestHeaderSize;
            return c.Holds(header) ? header + LengthOf(c.Buffer + kDataOffset) : header;
        }
        case kView: return kDataOffset + kBroadcastRequestSize;
        case kRemove: return kDataOffset + 1;
        default: return kResultOffset + 1;
    }
}

uint8_t RunSubCommand(const CommandContext& c, uint8_t sub) {
    const int j = c.ClientIndex;
    switch (sub) {
        case kAdd: DebugLog(1, "   Add Broadcast"); return AddBroadcast(j, c.Buffer + kDataOffset);
        case kView:
            DebugLog(1, "   View Broadcast #%d", EntryNumber(c));
            return ViewBroadcast(j, EntryNumber(c), c.Buffer + kDataOffset);
        case kDestroy: DebugLog(1, "   Destroy Broadcast"); return DestroyBroadcasts(j);
        case kRemove: DebugLog(1, "   Remove Broadcast #%d", EntryNumber(c)); return RemoveBroadcast(j, EntryNumber(c));
        default: DebugLog(1, "   List Length"); return CountBroadcasts(j);
    }
}

const char* ResultLogOf(uint8_t sub) {
    switch (sub) {
        case kAdd: return "   Add Broadcast result %d";
        case kView: return "   View Broadcast result %d";
        case kDestroy: return "   Destroy Broadcast result %d";
        case kRemove: return "   Remove Broadcast result %d";
        default: return "   List Broadcast result %d";
    }
}

}  // namespace

int16_t SetBroadcast(const CommandContext& c) {
    if (!c.Holds(1)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < 1");
    if (CheckCommandProtocol(c.Number, c.Client().ProtocolKind) != 0)
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol");
    const uint8_t sub = c.Byte(0);
    if (sub < kAdd || sub > kListLength)
        return RETURN_ERROR(ERR_INVALID_COMMAND, "Broadcast command unknown %d", static_cast<int8_t>(sub));
    const int needed = BytesNeeded(c, sub);
    if (!c.Holds(needed))
        return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize %d < %d for Broadcast command %d", c.Size, needed, sub);
    const uint8_t result = RunSubCommand(c, sub);
    c.Buffer[kResultOffset] = result;
    DebugLog(1, ResultLogOf(sub), static_cast<int8_t>(result));
    return 0;
}
