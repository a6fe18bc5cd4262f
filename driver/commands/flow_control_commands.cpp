// The ISO 15765 flow-control filter commands: set filters from records of
// the application, and clear every filter the client set.
#include "driver/commands/commands_priv.h"
#include "driver/diag/errors.h"
#include "driver/passthru/channel_filters.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

// An RP1210ISO15765FCFILTER record as the application lays them out; the
// filter set-up reads its first kFlowControlRecordSize bytes.
constexpr int kFlowFilterRecordSize = 15;
static_assert(kFlowControlRecordSize <= kFlowFilterRecordSize, "the set-up reads within one record");

struct FlowFilterScan {
    int LeftOver = 0;
    bool Failed = false;
};

bool AlreadyHeld(const CommandContext& c, int32_t entry) {
    for (int32_t held : c.Client().Commands.FlowFilterIDs)
        if (held == entry) return true;
    return false;
}

// Each record joins or starts a filter of the channel's list; the client
// keeps the list entries it holds.
FlowFilterScan PlaceFlowFilters(const CommandContext& c, int count) {
    FlowFilterScan scan;
    int next = 0;
    for (int32_t& entry : c.Client().Commands.FlowFilterIDs) {
        if (next >= count) break;
        if (entry != -1) continue;
        int32_t status = STATUS_NOERROR;
        const int32_t added = AddFlowControlFilter(c.ClientIndex, c.Buffer + next * kFlowFilterRecordSize, &status);
        ++next;
        // The same filter running already is not a failure of the command.
        if (added == -1 && status != ERR_NOT_UNIQUE) scan.Failed = true;
        // A filter the client asked for before is held once.
        if (added != -1 && !AlreadyHeld(c, added)) entry = added;
    }
    scan.LeftOver = count - next;
    return scan;
}

}  // namespace

int16_t SetFlowControlFilters(const CommandContext& c) {
    if (!IsIso15765Kind(c.Client().ProtocolKind)) return RETURN_ERROR(ERR_INVALID_COMMAND, "Client NOT ISO15765");
    if (!c.Holds(kFlowFilterRecordSize))
        return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize < sizeof(RP1210ISO15765FCFILTER)");
    const FlowFilterScan scan = PlaceFlowFilters(c, c.Size / kFlowFilterRecordSize);
    if (scan.Failed) return RETURN_ERROR(ERR_INVALID_COMMAND, "Error Setting Flow filter");
    if (scan.LeftOver > 0)
        return RETURN_ERROR(ERR_MAX_FILTERS_EXCEEDED, "%d ISO15765 Flow Filters not set", scan.LeftOver);
    return 0;
}

int16_t ClearFlowControlFilters(const CommandContext& c) {
    if (!IsIso15765Kind(c.Client().ProtocolKind)) return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT ISO15765");
    // A filter keeps running while another client of the channel holds it.
    ReleaseFlowControlFilters(c.ClientIndex);
    c.Client().Commands.FlowFilterIDs = NoFlowFilters();
    return 0;
}
