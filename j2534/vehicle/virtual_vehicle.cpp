// The virtual vehicle (QUARLEX_SIM_VEHICLE=1): an engine and a transmission
// controller on the first CAN bus (J1939), the engine's J1708 node, and an OBD
// controller (ISO 15765) on the first CAN bus. It starts when the first device
// opens and runs until the simulation is reset.
#include "j2534/vehicle/virtual_vehicle.h"

#include <cmath>

namespace qsim {

const char kVehicleVin[18] = "1ZXTR47E9RL000417";

VirtualVehicle& VehicleNodes() {
    static VirtualVehicle* vehicle = new VirtualVehicle;
    return *vehicle;
}

uint64_t VehicleTimeUs() { return NowUs() - VehicleNodes().startUs; }

// A drive in a loop of 90 s: from standstill up to 100 km/h and back, the
// engine warming up from 40 °C towards 88 °C.
DriveState DriveAt(uint64_t timeUs) {
    constexpr double kPi = 3.14159265358979;
    double t = double(timeUs) / 1e6;
    DriveState s;
    s.vehicleKmh = 50.0 - 50.0 * std::cos(2 * kPi * t / 90.0);
    s.gear = s.vehicleKmh < 1.0 ? 0 : std::min(12, 1 + int(s.vehicleKmh / 9.0));
    double inGear = s.gear == 0 ? 0.0 : std::fmod(s.vehicleKmh, 9.0) / 9.0;
    s.engineRpm = 700.0 + (s.gear == 0 ? 0.0 : 300.0 + 900.0 * inGear) + 25.0 * std::sin(2 * kPi * t / 3.0);
    s.loadPercent = 20.0 + 15.0 * (1.0 + std::sin(2 * kPi * t / 13.0)) + (s.gear == 0 ? -15.0 : 0.0);
    s.coolantC = 88.0 - 48.0 * std::exp(-t / 120.0);
    s.fuelRateLph = 1.5 + s.engineRpm / 1000.0 * s.loadPercent / 100.0 * 40.0;
    return s;
}

void StartVirtualVehicle() {
    VirtualVehicle& vv = VehicleNodes();
    if (vv.running) return;
    vv.running = true;
    vv.startUs = NowUs();
    vv.j1939.assign(2, J1939Node{});
    vv.j1939[0].profile = &EngineProfile();
    vv.j1939[1].profile = &TransmissionProfile();
    for (size_t i = 0; i < vv.j1939.size(); ++i) StartJ1939Node(i);
    StartJ1708Node();
    StartObdNode();
}

void StopVirtualVehicle() { VehicleNodes() = VirtualVehicle{}; }

void VirtualVehicleSees(const BusFrame& frame) {
    VirtualVehicle& vv = VehicleNodes();
    if (!vv.running || frame.bus != QSIM_BUS_CAN1 || !(frame.flags & CAN_29BIT_ID) || frame.bytes.size() < 4) return;
    J1939Id id = DecodeJ1939Id(CanId(frame));
    const uint8_t* data = frame.bytes.data() + 4;
    size_t size = frame.bytes.size() - 4;
    for (J1939Node& node : vv.j1939) {
        bool own = frame.sender == QSIM_SENDER_J1939_NODE && id.sa == node.address;
        if (!own) J1939NodeSees(node, id, data, size);
    }
}

}  // namespace qsim
