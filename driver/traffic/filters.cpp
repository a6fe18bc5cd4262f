// The RP1210 receive filters of a client: its filter state, its filter type
// and up to 64 filter records, matched against a built receive message m.
#include "driver/diag/debug_log.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_j2534.h"

namespace {

constexpr int16_t kDiscardAll = 0;
constexpr int16_t kPassAll = 1;
constexpr int16_t kInclusive = 0;

// Bytes every built message of these kinds holds: J1708 up to its MID,
// J1939 up to its destination address.
constexpr int kJ1708RxMidEnd = kRxHeaderBytes + 1;
constexpr int kJ1939RxHeaderBytes = 11;

// J1939 filter flags.
constexpr uint8_t kCompareJ1939Pgn = 0x01;
constexpr uint8_t kCompareJ1939Priority = 0x02;
constexpr uint8_t kCompareJ1939Source = 0x04;
constexpr uint8_t kCompareJ1939Destination = 0x08;

// A built receive message: its bytes and its length.
struct RxView {
    const uint8_t* M;
    int Length;
};

using RecordMatch = bool (*)(const uint8_t* r, const RxView& m);

bool EqualUnderMask(uint8_t record, uint8_t message, uint8_t mask) { return (record & mask) == (message & mask); }

// Record byte against message byte i under mask. A byte the message does not
// have equals no record byte where the mask selects bits: a slot's bytes
// past the message are left from earlier traffic and decide nothing.
bool ByteMatches(uint8_t record, const RxView& m, int i, uint8_t mask) {
    if (i >= m.Length) return mask == 0;
    return EqualUnderMask(record, m.M[i], mask);
}

// The list scan: used entries form an unbroken run from entry 0, and the
// scan never goes past the 64th.
bool AnyEntryMatches(const TrafficClientState& traffic, const RxView& m, RecordMatch match) {
    for (int i = 0; i < kMaxRxFilters && traffic.Filters[i].InUse != 0; ++i) {
        if (match(traffic.Filters[i].Record, m)) return true;
    }
    return false;
}

// Inclusive: a match passes; exclusive: a match rejects.
int ByType(const TrafficClientState& traffic, bool matched) {
    bool inclusive = traffic.FilterType == kInclusive;
    return matched == inclusive ? kFilterPass : kFilterReject;
}

int CommonFilter(int clientIndex, const RxView& m, RecordMatch match) {
    const TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    if (traffic.RPCurrentFilterState == kDiscardAll) return kFilterReject;
    if (traffic.RPCurrentFilterState == kPassAll) return kFilterPass;
    return ByType(traffic, AnyEntryMatches(traffic, m, match));
}

// J1708: the MID.
bool J1708Match(const uint8_t* r, const RxView& m) { return r[0] == m.M[5]; }

// J1850: the first three message bytes under the record's masks (a message
// may be shorter than three bytes).
bool J1850Match(const uint8_t* r, const RxView& m) {
    for (int k = 0; k < 3; ++k) {
        if (!ByteMatches(r[3 + k], m, 7 + k, r[k])) return false;
    }
    return true;
}

// CAN: a standard record compares the two low identifier bytes (11 bits);
// an extended one all four. The record's type is not compared with m[5], so
// an extended record on a standard frame compares its first two data bytes,
// which a short frame may not have.
bool CanMatch(const uint8_t* r, const RxView& m) {
    if (r[0] == 0) return ByteMatches(r[7], m, 6, r[3] & 0x07) && ByteMatches(r[8], m, 7, r[4]);
    for (int k = 0; k < 4; ++k) {
        if (!ByteMatches(r[5 + k], m, 6 + k, r[1 + k])) return false;
    }
    return true;
}

bool NoRecordMatches(const uint8_t*, const RxView&) { return false; }

// J1939 PGN: PDU2 compares all three bytes; PDU1 ignores the PDU specific
// byte, which is a destination address there.
bool J1939PgnMatch(const uint8_t* r, const uint8_t* m) {
    if (r[2] >= J1939_PF_PDU2_FIRST) {
        if (r[1] == m[5] && r[2] == m[6] && r[3] == m[7]) return true;
        DebugLog(2, "Not Match F2 PGN %d %d %d", m[7], m[6], m[5]);
        return false;
    }
    if (r[2] == m[6] && r[3] == m[7]) return true;
    DebugLog(2, "Not Match F1 PGN %d %d", m[7], m[6]);
    return false;
}

// Every J1939 receive message holds its 11 header bytes.
bool J1939Match(const uint8_t* r, const RxView& view) {
    const uint8_t* m = view.M;
    uint8_t flags = r[0];
    bool match = true;
    if ((flags & kCompareJ1939Pgn) && !J1939PgnMatch(r, m)) match = false;
    if ((flags & kCompareJ1939Priority) && r[4] != m[8]) match = false;
    if ((flags & kCompareJ1939Source) && r[5] != m[9]) match = false;
    if ((flags & kCompareJ1939Destination) && r[6] != m[10]) match = false;
    return match;
}

}  // namespace

int FilterJ1708(int clientIndex, const uint8_t* m) {
    return CommonFilter(clientIndex, {m, kJ1708RxMidEnd}, J1708Match);
}
int FilterJ1850(int clientIndex, const uint8_t* m, int length) {
    return CommonFilter(clientIndex, {m, length}, J1850Match);
}
int FilterCAN(int clientIndex, const uint8_t* m, int length) {
    return CommonFilter(clientIndex, {m, length}, CanMatch);
}

// ISO 15765 records are kept but select nothing: the adapter's flow-control
// filters decide what arrives, so every ISO 15765 message passes state 2.
int FilterISO15765(int clientIndex, const uint8_t* m, uint32_t protocolId) {
    const TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    if (traffic.RPCurrentFilterState == kDiscardAll) return kFilterReject;
    if (traffic.RPCurrentFilterState == kPassAll) return kFilterPass;
    if (protocolId == ISO15765 || protocolId == ISO15765_PS) return kFilterPass;
    return ByType(traffic, AnyEntryMatches(traffic, {m, 0}, NoRecordMatches));
}

int FilterJ1939(int clientIndex, const uint8_t* m) {
    const TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    DebugLog(2, "ClientData[ClientIndex%d].RPCurrentFilterState %d", clientIndex, traffic.RPCurrentFilterState);
    if (traffic.RPCurrentFilterState == kDiscardAll) {
        DebugLog(2, "Filter Discard state");
        return kFilterReject;
    }
    if ((m[7] & 0x03) == 0x03) {
        DebugLog(2, "Filter EDP and Data Page both set");
        return kFilterReject;
    }
    if (traffic.RPCurrentFilterState == kPassAll) {
        DebugLog(2, "Filter PassAll");
        return kFilterPass;
    }
    bool inclusive = traffic.FilterType == kInclusive;
    if (AnyEntryMatches(traffic, {m, kJ1939RxHeaderBytes}, J1939Match)) {
        DebugLog(2, inclusive ? "Filter Match InClusive" : "Filter Match ExClusive");
        return inclusive ? kFilterPass : kFilterReject;
    }
    if (inclusive) DebugLog(2, "Filter No Match ExClusive");
    return inclusive ? kFilterReject : kFilterPass;
}
