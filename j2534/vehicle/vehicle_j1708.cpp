// The virtual vehicle's engine on J1708 (MID 128, J1587 parameters): road speed
// and engine speed every 100 ms, coolant temperature every second. Each message
// ends with its checksum, the two's complement of the sum of its bytes.
#include <algorithm>

#include "j2534/frontend/checksums.h"
#include "j2534/vehicle/virtual_vehicle.h"

namespace qsim {

namespace {

constexpr uint8_t kMidEngine = 128;
constexpr uint8_t kPidRoadSpeed = 84;     // 0.805 km/h per bit
constexpr uint8_t kPidCoolantTemp = 110;  // 1 °F per bit
constexpr uint8_t kPidEngineSpeed = 190;  // 0.25 rpm per bit, two bytes
constexpr uint32_t kFastPeriodMs = 100;
constexpr uint32_t kSlowPeriodMs = 1000;

void SendJ1708(std::vector<uint8_t> message) {
    message.push_back(CheckValue(Family::J1708, message, message.size()));
    BusFrame f;
    f.bus = QSIM_BUS_J1708;
    f.sender = QSIM_SENDER_J1708_NODE;
    f.bytes = std::move(message);
    Transmit(std::move(f));
}

// Sends now (when the scheduler runs) and then every periodMs, drift-free.
void Every(uint64_t dueUs, uint32_t periodMs, void (*send)(uint64_t)) {
    uint32_t generation = V().generation;
    Schedule(dueUs, [generation, dueUs, periodMs, send] {
        if (V().generation != generation) return;
        send(VehicleTimeUs());
        Every(dueUs + uint64_t(periodMs) * 1000u, periodMs, send);
    });
}

void SendSpeeds(uint64_t t) {
    DriveState s = DriveAt(t);
    uint32_t rpm = uint32_t(s.engineRpm / 0.25);
    SendJ1708({kMidEngine, kPidRoadSpeed, uint8_t(std::min(s.vehicleKmh / 0.805, 255.0)), kPidEngineSpeed, uint8_t(rpm),
               uint8_t(rpm >> 8)});
}

void SendCoolant(uint64_t t) {
    double fahrenheit = DriveAt(t).coolantC * 9.0 / 5.0 + 32.0;
    SendJ1708({kMidEngine, kPidCoolantTemp, uint8_t(std::clamp(fahrenheit, 0.0, 255.0))});
}

}  // namespace

void StartJ1708Node() {
    Every(NowUs(), kFastPeriodMs, SendSpeeds);
    Every(NowUs(), kSlowPeriodMs, SendCoolant);
}

}  // namespace qsim
