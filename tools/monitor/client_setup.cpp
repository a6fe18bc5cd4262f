#include "client_setup.h"

#include "quarlex_j1939.h"

namespace {

constexpr uint8_t kRequestPriority = 6;
constexpr uint8_t kBlockUntilClaimed = 0;
constexpr int16_t kNoNotification = 0;
constexpr int16_t kBlockOnSend = 1;
// Flags of a J1939 filter record: which of its fields are compared.
constexpr uint8_t kFilterPgn = 0x01;
constexpr uint8_t kFilterSource = 0x04;
constexpr uint8_t kCanStandard = 0, kCanExtended = 1;  // the CAN message type byte

int16_t Send(const DriverLibrary& driver, int16_t client, std::vector<uint8_t> message) {
    return driver.RP1210_SendMessage(client, reinterpret_cast<char*>(message.data()), int16_t(message.size()),
                                     kNoNotification, kBlockOnSend);
}

std::string CommandFailed(const DriverLibrary& driver, const char* what, int16_t rc) {
    return std::string(what) + ": " + DriverErrorText(driver, rc);
}

int16_t Command(const DriverLibrary& driver, int16_t number, int16_t client, std::vector<uint8_t> buffer) {
    char none = 0;
    char* data = buffer.empty() ? &none : reinterpret_cast<char*>(buffer.data());
    return driver.RP1210_SendCommand(number, client, data, int16_t(buffer.size()));
}

}  // namespace

std::array<uint8_t, 10> ProtectAddressBuffer(uint8_t address, uint64_t name) {
    std::array<uint8_t, 10> b{};
    b[0] = address;
    for (int i = 0; i < 8; ++i) b[1 + i] = uint8_t(name >> (8 * i));
    b[9] = kBlockUntilClaimed;
    return b;
}

std::vector<uint8_t> J1939FilterRecords(const std::vector<PgnFilter>& pgns, const std::vector<int>& sources) {
    std::vector<uint8_t> records;
    for (const PgnFilter& f : pgns) {
        uint8_t flags = kFilterPgn | (f.source >= 0 ? kFilterSource : 0);
        records.insert(records.end(), {flags, uint8_t(f.pgn), uint8_t(f.pgn >> 8), uint8_t(f.pgn >> 16), 0,
                                       uint8_t(f.source >= 0 ? f.source : 0), 0});
    }
    for (int sa : sources) records.insert(records.end(), {kFilterSource, 0, 0, 0, 0, uint8_t(sa), 0});
    return records;
}

std::vector<uint8_t> CanFilterRecords(const std::vector<CanFilter>& filters) {
    std::vector<uint8_t> records;
    for (const CanFilter& f : filters) {
        records.push_back(f.extended ? 1 : 0);
        for (uint32_t v : {f.mask, f.id})
            records.insert(records.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    return records;
}

std::array<uint8_t, 9> RequestMessage(const PgnRequest& r, uint8_t source) {
    return {uint8_t(J1939_PGN_REQUEST),
            uint8_t(J1939_PGN_REQUEST >> 8),
            uint8_t(J1939_PGN_REQUEST >> 16),
            kRequestPriority,
            source,
            r.destination,
            uint8_t(r.pgn),
            uint8_t(r.pgn >> 8),
            uint8_t(r.pgn >> 16)};
}

std::vector<uint8_t> CanSendMessage(const FrameToSend& f) {
    std::vector<uint8_t> m{f.extended ? kCanExtended : kCanStandard};
    for (int shift = f.extended ? 24 : 8; shift >= 0; shift -= 8) m.push_back(uint8_t(f.id >> shift));
    m.insert(m.end(), f.data.begin(), f.data.end());
    return m;
}

std::vector<uint8_t> J1939SendMessage(const FrameToSend& f) {
    uint8_t priority = uint8_t((f.id >> 26) & 0x07);
    uint8_t page = uint8_t((f.id >> 24) & 0x03);  // extended data page and data page
    uint8_t pf = uint8_t(f.id >> 16), ps = uint8_t(f.id >> 8), sa = uint8_t(f.id);
    bool broadcast = pf >= J1939_PF_PDU2_FIRST;  // the PDU specific byte is part of the PGN
    std::vector<uint8_t> m{
        broadcast ? ps : uint8_t(0), pf, page, priority, sa, broadcast ? uint8_t(J1939_GLOBAL_ADDRESS) : ps};
    m.insert(m.end(), f.data.begin(), f.data.end());
    return m;
}

std::string ComposeErrorText(int code, const std::string& lastError, const std::string& errorMsg) {
    std::string prefix = std::to_string(code) + ": ";
    std::string detail = lastError.compare(0, prefix.size(), prefix) == 0 ? lastError.substr(prefix.size()) : lastError;
    std::string table = errorMsg;
    std::string appended = ", " + detail;
    if (table.size() > appended.size() && table.compare(table.size() - appended.size(), appended.size(), appended) == 0)
        table.resize(table.size() - appended.size());
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    if (detail.empty())
        detail = table;
    else if (detail.back() == ':' && !table.empty())
        detail += " " + table;  // a driver's text that says nothing after its colon
    return prefix + detail;
}

std::string DriverErrorText(const DriverLibrary& driver, int code) {
    char lastError[257] = {}, errorMsg[257] = {};
    int sub = 0;
    driver.RP1210_GetLastErrorMsg(int16_t(code), &sub, lastError, -1);
    driver.RP1210_GetErrorMsg(int16_t(code), errorMsg);
    lastError[sizeof lastError - 1] = errorMsg[sizeof errorMsg - 1] = '\0';
    return ComposeErrorText(code, lastError, errorMsg);
}

bool SetUpClient(const DriverLibrary& driver, int16_t client, const MonitorOptions& o, std::string* error) {
    if (o.protect) {
        std::array<uint8_t, 10> b = ProtectAddressBuffer(o.address, o.name);
        if (int16_t rc = Command(driver, RP1210_Protect_J1939_Address, client, {b.begin(), b.end()})) {
            *error = CommandFailed(driver, "protect address", rc);
            return false;
        }
    }
    int16_t rc = 0;
    if (!o.pgnFilters.empty() || !o.sourceFilters.empty())
        rc = Command(driver, RP1210_Set_Message_Filtering_For_J1939, client,
                     J1939FilterRecords(o.pgnFilters, o.sourceFilters));
    else if (!o.canFilters.empty())
        rc = Command(driver, RP1210_Set_Message_Filtering_For_CAN, client, CanFilterRecords(o.canFilters));
    else
        rc = Command(driver, RP1210_Set_All_Filters_States_to_Pass, client, {});
    if (rc != 0) *error = CommandFailed(driver, "filters", rc);
    return rc == 0;
}

bool SendFrames(const DriverLibrary& driver, int16_t client, const MonitorOptions& o, std::string* error) {
    bool j1939 = IsJ1939Protocol(o.protocol);
    for (const FrameToSend& f : o.frames) {
        if (int16_t rc = Send(driver, client, j1939 ? J1939SendMessage(f) : CanSendMessage(f))) {
            *error = CommandFailed(driver, "sending a frame of -s", rc);
            return false;
        }
    }
    return true;
}

bool SendRequests(const DriverLibrary& driver, int16_t client, const MonitorOptions& o, std::string* error) {
    for (const PgnRequest& r : o.requests) {
        std::array<uint8_t, 9> m = RequestMessage(r, o.protect ? o.address : J1939_NULL_ADDRESS);
        int16_t rc = driver.RP1210_SendMessage(client, reinterpret_cast<char*>(m.data()), int16_t(m.size()),
                                               kNoNotification, kBlockOnSend);
        if (rc != 0) {
            *error = CommandFailed(driver, "request", rc);
            return false;
        }
    }
    return true;
}
