// What lies behind the buses of the J2534 front end: QuarlexSim's simulated
// vehicle, or real CAN interfaces (QuarlexCan, over SocketCAN). The front end
// (devices, channels, filters, loopback, ISO 15765, periodic messages) is the
// same for both; each library links exactly one backend.
#pragma once

#include <cstdint>

#include "sim/sim_core.h"

namespace qsim {

struct BusBackend {
    // Applies the backend's settings at first use and after QSim_Reset
    // (vehicle lock held).
    void (*Configure)();
    // A channel of the protocol is about to be connected on the bus: 0, or a
    // J2534 status with the last-error text set (vehicle lock held).
    int32_t (*PrepareBus)(uint32_t bus, uint32_t protocolId);
    // A frame was put on a bus (vehicle lock held): the backend carries it
    // outside when it has an outside.
    void (*Outgoing)(const BusFrame& frame);
    // The adapter measures the battery and programming voltages; a bare CAN
    // interface cannot, and READ_VBATT is then not supported.
    bool MeasuresVoltages;
};

// The backend of this library.
const BusBackend& Backend();

} // namespace qsim
