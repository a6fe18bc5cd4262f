// The virtual vehicle's nodes and the drive they follow: what the node files
// share. Everything runs under the vehicle lock.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/vehicle/j1939_node.h"

namespace qsim {

struct VirtualVehicle {
    bool running = false;
    uint64_t startUs = 0;  // the clock when it started
    std::vector<J1939Node> j1939;
};

VirtualVehicle& VehicleNodes();
// µs since the vehicle started: the time its values follow.
uint64_t VehicleTimeUs();

// The drive: what the nodes report at a time (µs since the start).
struct DriveState {
    double engineRpm;
    double vehicleKmh;
    double loadPercent;
    double coolantC;
    double fuelRateLph;
    int gear;  // 0: neutral
};
DriveState DriveAt(uint64_t timeUs);

// The vehicle identification number every node reports.
extern const char kVehicleVin[18];

const J1939Profile& EngineProfile();
const J1939Profile& TransmissionProfile();
void StartJ1708Node();
void StartObdNode();

}  // namespace qsim
