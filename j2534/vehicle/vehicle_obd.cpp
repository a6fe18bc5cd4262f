// The virtual vehicle's OBD controller on the first CAN bus (ISO 15765, 11-bit
// identifiers, requests to 7E0 or the functional 7DF, answers from 7E8, padded):
// service 01 PIDs 00, 05, 0C, 0D and service 09 PIDs 00 and 02 (the VIN, a
// multi-frame answer).
#include <algorithm>

#include "j2534/vehicle/virtual_vehicle.h"

namespace qsim {

namespace {

constexpr uint32_t kObdRequestId = 0x7E0;
constexpr uint32_t kObdFunctionalId = 0x7DF;
constexpr uint32_t kObdAnswerId = 0x7E8;
constexpr uint8_t kPositive = 0x40;
constexpr uint8_t kNegative = 0x7F;
constexpr uint8_t kServiceNotSupported = 0x11;
constexpr uint8_t kSubFunctionNotSupported = 0x12;

// Appends one PID's answer; false when the PID is not supported.
bool CurrentData(uint8_t pid, const DriveState& s, std::vector<uint8_t>* out) {
    uint32_t rpm = uint32_t(s.engineRpm * 4.0);
    switch (pid) {
        case 0x00:  // PIDs 01..20 supported: 05, 0C, 0D
            out->insert(out->end(), {pid, 0x08, 0x18, 0x00, 0x00});
            return true;
        case 0x05:  // coolant temperature, -40 °C offset
            out->insert(out->end(), {pid, uint8_t(std::clamp(s.coolantC + 40.0, 0.0, 255.0))});
            return true;
        case 0x0C:  // engine speed, 0.25 rpm per bit
            out->insert(out->end(), {pid, uint8_t(rpm >> 8), uint8_t(rpm)});
            return true;
        case 0x0D:  // vehicle speed, km/h
            out->insert(out->end(), {pid, uint8_t(std::min(s.vehicleKmh, 255.0))});
            return true;
        default: return false;
    }
}

std::vector<uint8_t> Negative(uint8_t service, uint8_t code) { return {kNegative, service, code}; }

std::vector<uint8_t> Service01(const std::vector<uint8_t>& request) {
    DriveState s = DriveAt(VehicleTimeUs());
    std::vector<uint8_t> answer{uint8_t(0x01 + kPositive)};
    for (size_t i = 1; i < request.size() && i <= 6; ++i) CurrentData(request[i], s, &answer);
    if (answer.size() == 1) return Negative(0x01, kSubFunctionNotSupported);
    return answer;
}

std::vector<uint8_t> Service09(const std::vector<uint8_t>& request) {
    if (request.size() != 2) return Negative(0x09, kSubFunctionNotSupported);
    // PIDs 01..20 supported: 02
    if (request[1] == 0x00) return {0x49, 0x00, 0x40, 0x00, 0x00, 0x00};
    if (request[1] != 0x02) return Negative(0x09, kSubFunctionNotSupported);
    std::vector<uint8_t> answer{0x49, 0x02, 0x01};  // one data item
    answer.insert(answer.end(), kVehicleVin, kVehicleVin + 17);
    return answer;
}

std::vector<uint8_t> ObdService(const std::vector<uint8_t>& request) {
    switch (request[0]) {
        case 0x01: return Service01(request);
        case 0x09: return Service09(request);
        default: return Negative(request[0], kServiceNotSupported);
    }
}

}  // namespace

void StartObdNode() {
    IsoTpResponder r;
    r.bus = QSIM_BUS_CAN1;
    r.rxId = kObdRequestId;
    r.functionalId = kObdFunctionalId;
    r.txId = kObdAnswerId;
    r.flags = ISO15765_FRAME_PAD;
    r.service = ObdService;
    V().responders.push_back(r);
}

}  // namespace qsim
