// Message filters: pass, block and ISO 15765 flow control filters of a channel.
#include <cstring>

#include "j2534/bridges/replay.h"
#include "j2534/sim_core.h"

namespace qsim {

bool FilterMatches(const Filter& f, const std::vector<uint8_t>& data) {
    if (data.size() < f.mask.size()) return false;
    for (size_t i = 0; i < f.mask.size(); ++i)
        if ((data[i] & f.mask[i]) != f.pattern[i]) return false;
    return true;
}

bool Admitted(const Channel& ch, const std::vector<uint8_t>& data) {
    bool passed = false;
    for (const Filter& f : ch.filters) {
        if (f.type == BLOCK_FILTER && FilterMatches(f, data)) return false;
        if (f.type == PASS_FILTER && !passed && FilterMatches(f, data)) passed = true;
    }
    return passed;
}

namespace {

std::vector<uint8_t> Bytes(const PASSTHRU_MSG* m) { return std::vector<uint8_t>(m->Data, m->Data + m->DataSize); }

bool SameFilter(const Filter& a, const Filter& b) {
    return a.type == b.type && a.mask == b.mask && a.pattern == b.pattern && a.flow == b.flow &&
           (a.type != FLOW_CONTROL_FILTER || a.txFlags == b.txFlags);
}

// Flow control filters must not share an identifier (with its extended address).
bool FlowIdsClash(const Filter& a, const Filter& b) {
    return a.type == FLOW_CONTROL_FILTER && b.type == FLOW_CONTROL_FILTER &&
           (a.pattern == b.pattern || a.flow == b.flow || a.pattern == b.flow || a.flow == b.pattern);
}

bool ProtocolFits(const Channel& ch, uint32_t protocolId, uint32_t type) {
    if (protocolId == ch.protocolId) return true;
    // Raw CAN filters on an ISO 15765 channel select the frames of the mixed format.
    return type != FLOW_CONTROL_FILTER && IsIsoTpProtocol(ch.protocolId) &&
           protocolId == RawCanProtocolOf(ch.protocolId);
}

size_t CountOfKind(const Channel& ch, bool flowControl) {
    size_t n = 0;
    for (const Filter& f : ch.filters) n += (f.type == FLOW_CONTROL_FILTER) == flowControl;
    return n;
}

int32_t CheckFlowControl(const Channel& ch, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern,
                         const PASSTHRU_MSG* flow) {
    if (!IsIsoTpProtocol(ch.protocolId))
        return Fail(ERR_FAILED, "Flow control filters are only for ISO 15765 channels");
    if (!flow) return Fail(ERR_NULL_PARAMETER, "A flow control filter needs pFlowControlMsg");
    if (flow->ProtocolID != ch.protocolId) return Fail(ERR_MSG_PROTOCOL_ID, "Flow control message of another protocol");
    // Five bytes mean extended addressing, with or without ISO15765_ADDR_TYPE in TxFlags.
    size_t header = flow->DataSize;
    bool sizeValid = header == 5 || (header == 4 && !IsoTpExtended(flow->TxFlags));
    if (!sizeValid || mask->DataSize != header || pattern->DataSize != header)
        return Fail(ERR_INVALID_MSG, "Flow control filter messages need 4 bytes (5 extended)");
    return STATUS_NOERROR;
}

}  // namespace

int32_t AddFilter(Channel& ch, uint32_t type, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern,
                  const PASSTHRU_MSG* flow, uint32_t* filterId) {
    if (!mask || !pattern || !filterId) return Fail(ERR_NULL_PARAMETER, "NULL mask, pattern or filter id pointer");
    if (type != PASS_FILTER && type != BLOCK_FILTER && type != FLOW_CONTROL_FILTER)
        return Fail(ERR_FAILED, "Unknown filter type");
    if (!ProtocolFits(ch, mask->ProtocolID, type) || pattern->ProtocolID != mask->ProtocolID)
        return Fail(ERR_MSG_PROTOCOL_ID, "Filter message protocol does not match the channel");
    if (type == FLOW_CONTROL_FILTER) {
        if (int32_t status = CheckFlowControl(ch, mask, pattern, flow)) return status;
    } else {
        if (flow) return Fail(ERR_INVALID_MSG, "pFlowControlMsg must be NULL for pass and block filters");
        if (mask->DataSize == 0 || mask->DataSize > 12 || mask->DataSize != pattern->DataSize)
            return Fail(ERR_INVALID_MSG, "Mask and pattern need the same size of 1 to 12 bytes");
    }
    Filter f;
    f.type = type;
    f.protocolId = mask->ProtocolID;
    f.mask = Bytes(mask);
    f.pattern = Bytes(pattern);
    for (size_t i = 0; i < f.mask.size(); ++i) f.pattern[i] &= f.mask[i];
    if (flow) {
        f.flow = Bytes(flow);
        f.txFlags = flow->TxFlags;
    }
    bool flowControl = type == FLOW_CONTROL_FILTER;
    if (CountOfKind(ch, flowControl) >= (flowControl ? kMaxFlowControlFilters : kMaxPassBlockFilters))
        return Fail(ERR_EXCEEDED_LIMIT, "All filters of the channel are in use");
    for (const Filter& other : ch.filters)
        if (SameFilter(other, f) || FlowIdsClash(other, f))
            return Fail(ERR_NOT_UNIQUE, "The same filter (or flow control id) is already set");
    f.id = ch.nextFilterId++;
    ch.filters.push_back(std::move(f));
    *filterId = ch.filters.back().id;
    if (type == PASS_FILTER) ReplayNoticesChannel(ch);
    return STATUS_NOERROR;
}

int32_t RemoveFilter(Channel& ch, uint32_t filterId) {
    for (size_t i = 0; i < ch.filters.size(); ++i) {
        if (ch.filters[i].id != filterId) continue;
        ch.filters.erase(ch.filters.begin() + long(i));
        for (size_t j = 0; j < ch.isoRx.size(); ++j)
            if (ch.isoRx[j].fcFilterId == filterId) ch.isoRx.erase(ch.isoRx.begin() + long(j--));
        return STATUS_NOERROR;
    }
    return Fail(ERR_INVALID_FILTER_ID, "No filter of the channel has this FilterID");
}

}  // namespace qsim
