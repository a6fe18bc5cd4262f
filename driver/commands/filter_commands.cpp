// The receive-filter commands: pass all, discard all, adding filter records
// of each protocol, and the filter type.
#include <cstring>
#include <iterator>

#include "driver/commands/commands_priv.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/channel_filters.h"
#include "driver/passthru/passthru_errors.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

constexpr int16_t kFilterStateDiscard = 0;
constexpr int16_t kFilterStatePass = 1;
constexpr int16_t kFilterStateList = 2;

using RecordLogger = void (*)(int entry, const uint8_t* record);

void LogJ1939Record(int entry, const uint8_t* r) {
    DebugLog(1, "   Filter %d: Flags 0x%x, PGNlsb 0x%x, 0x%x, PGNmsb 0x%x, Priority 0x%x, Source 0x%x, Dest 0x%x",
             entry, r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
}

void LogJ1708Record(int entry, const uint8_t* r) { DebugLog(1, "   Filter %d: MID 0x%x", entry, r[0]); }

// One message-filtering command: which kinds may use it, its record layout
// and its texts.
struct FilterCommand {
    int16_t Number;
    KindSet Kinds;
    int RecordSize;
    const char* KindText;
    const char* SizeText;
    const char* NotSetText;
    RecordLogger Logger;  // nullptr: the records are not logged
};

constexpr FilterCommand kFilterCommands[] = {
    {RP1210_Set_Message_Filtering_For_J1939, kJ1939Kinds, 7, "Client NOT J1939",
     "nBufferSize < sizeof(RP1210J1939FILTER)", "%d J1939 Filters not set", LogJ1939Record},
    {RP1210_Set_Message_Filtering_For_CAN, kCanKinds, 9, "Client NOT a CAN Protocol",
     "nBufferSize < sizeof(RP1210CANFILTER)", "%d CAN Filters not set", nullptr},
    {RP1210_Set_Message_Filtering_For_J1708, KindBit(KIND_J1708) | KindBit(KIND_CEC1), 1, "Client NOT J1708",
     "nBufferSize < sizeof(RP1210J1708FILTER)", "%d J1708 Filters not set", LogJ1708Record},
    {RP1210_Set_Message_Filtering_For_J1850, kJ1850Kinds, 6, "Client NOT J1850",
     "nBufferSize < sizeof(RP1210J1850FILTER)", "%d J1850 Filters not set", nullptr},
    {RP1210_Set_Message_Filtering_For_ISO15765, kIso15765Kinds, 11, "Client NOT ISO15765",
     "nBufferSize < sizeof(RP1210ISO15765FILTER)", "%d ISO15765 Filters not set", nullptr},
};
static_assert(sizeof(RxFilterEntry::Record) >= 11, "a filter entry holds the largest record");

const FilterCommand& FilterCommandOf(int16_t number) {
    for (const FilterCommand& command : kFilterCommands)
        if (command.Number == number) return command;
    return kFilterCommands[0];  // the dispatch table sends only these numbers here
}

void FreeAllFilters(ClientRecord& client) {
    for (RxFilterEntry& entry : client.Traffic.Filters) entry = RxFilterEntry{};
}

// Places records into the free entries in index order; the number of records
// left over for lack of a free entry.
int PlaceRecords(ClientRecord& client, const FilterCommand& command, const uint8_t* records, int count) {
    int next = 0;
    for (int e = 0; e < kMaxRxFilters && next < count; ++e) {
        RxFilterEntry& entry = client.Traffic.Filters[e];
        if (entry.InUse) continue;
        const uint8_t* record = records + next * command.RecordSize;
        entry.InUse = 1;
        std::memset(entry.Record, 0, sizeof entry.Record);
        std::memcpy(entry.Record, record, static_cast<size_t>(command.RecordSize));
        if (command.Logger != nullptr) command.Logger(e, record);
        ++next;
    }
    return count - next;
}

// The channel's pass-all filter, which lets frames reach the client's own
// filters: 0, or the refusal when the library would not start it. Without
// it the client would receive nothing, so the command fails and changes
// nothing.
int16_t StartPassAllFilter(const CommandContext& c) {
    const int32_t status = SetPassAllFilter(c.ClientIndex);
    if (status == STATUS_NOERROR) return 0;
    return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Error setting J2534 Pass All filter %ld, %s",
                        static_cast<long>(status), ReadPassThruLastError());
}

}  // namespace

int16_t SetAllFiltersToPass(const CommandContext& c) {
    if (int16_t refused = StartPassAllFilter(c)) return refused;
    ClientRecord& client = c.Client();
    client.Traffic.RPCurrentFilterState = kFilterStatePass;
    FreeAllFilters(client);
    return 0;
}

int16_t SetAllFiltersToDiscard(const CommandContext& c) {
    ClientRecord& client = c.Client();
    client.Traffic.RPCurrentFilterState = kFilterStateDiscard;
    FreeAllFilters(client);
    // The channel's pass-all filter serves every client on it.
    if (CountClientsOnConnection(c.ClientIndex) > 1) return 0;
    StopPassAllFilter(c.ClientIndex);
    return 0;
}

int16_t SetMessageFiltering(const CommandContext& c) {
    const FilterCommand& command = FilterCommandOf(c.Number);
    ClientRecord& client = c.Client();
    if (!InKindSet(command.Kinds, client.ProtocolKind))
        return RETURN_ERROR(ERR_INVALID_COMMAND, "%s", command.KindText);
    if (!c.Holds(command.RecordSize)) return RETURN_ERROR(ERR_INVALID_COMMAND, "%s", command.SizeText);

    if (int16_t refused = StartPassAllFilter(c)) return refused;
    // A trailing partial record is ignored.
    const int count = c.Size / command.RecordSize;
    const int leftOver = PlaceRecords(client, command, c.Buffer, count);
    client.Traffic.RPCurrentFilterState = kFilterStateList;
    if (leftOver > 0) return RETURN_ERROR(ERR_MAX_FILTERS_EXCEEDED, command.NotSetText, leftOver);
    return 0;
}

int16_t SetFilterType(const CommandContext& c) {
    if (!c.Holds(1)) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < 1");
    ClientRecord& client = c.Client();
    if (CheckCommandProtocol(c.Number, client.ProtocolKind) != 0)
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol");
    const uint8_t type = c.Byte(0);
    if (type != 0 && type != 1) return RETURN_ERROR(ERR_INVALID_COMMAND, "chCleintCommand incorrect");
    client.Traffic.FilterType = type;
    FreeAllFilters(client);
    return 0;
}
