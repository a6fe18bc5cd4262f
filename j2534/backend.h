// What lies behind the buses of the J2534 front end: QuarlexSim's simulated
// vehicle, real CAN interfaces (QuarlexCan, over SocketCAN), or an SLCAN
// adapter on a serial port or TCP connection (QuarlexSerial). The front end
// (devices, channels, filters, loopback, ISO 15765, periodic messages) is the
// same for all; each library links exactly one backend.
#pragma once

#include <cstdint>

#include "j2534/sim_core.h"

namespace qsim {

struct BusBackend {
    // Applies the backend's settings at first use and after QSim_Reset
    // (vehicle lock held).
    void (*Configure)();
    // A channel of the protocol is to run on the bus at `rate` bit/s: at
    // PassThruConnect (bus kNoBus while a _PS channel has no pins), when
    // J1962_PINS puts it on a bus, and at SET_CONFIG DATA_RATE. 0, or a J2534
    // status with the last-error text set (vehicle lock held).
    int32_t (*PrepareBus)(uint32_t bus, uint32_t protocolId, uint32_t rate);
    // The bit rate the bus itself runs at, 0 when it has none of its own (the
    // simulated vehicle, a virtual CAN interface): DATA_RATE is then the
    // front end's value (vehicle lock held).
    uint32_t (*BusBitRate)(uint32_t bus);
    // A frame is going onto a bus (vehicle lock held): the backend carries it
    // outside when it has an outside. 0, or the J2534 status of a refusal with
    // the last-error text set; a refused frame reaches nobody.
    int32_t (*Outgoing)(const BusFrame& frame);
    // The adapter measures the battery and programming voltages; a bare CAN
    // interface cannot, and READ_VBATT is then not supported.
    bool MeasuresVoltages;
    // For a backend whose adapter PassThruOpen names (a port): the adapter
    // the name gives (nullptr or "": the one the library is registered with)
    // is opened, or found open, for one more device. 0, or a J2534 status
    // with the last-error text set (vehicle lock held). nullptr: the front
    // end's own names (QuarlexSim1 to QuarlexSim4), nothing to open.
    int32_t (*OpenAdapter)(const char* name);
    // The last open device was closed (vehicle lock held); nullptr: nothing to do.
    void (*CloseAdapter)();
    // 0 while the adapter behind the bus works, or the J2534 status (with the
    // last-error text set) that a read of an empty receive buffer returns
    // while it is gone (vehicle lock held); nullptr: it always works.
    int32_t (*BusFault)(uint32_t bus);
    // The library's name (QuarlexSim, QuarlexCan, QuarlexSerial), as the
    // front end's texts name it.
    const char* LibraryName;
};

// The backend of this library.
const BusBackend& Backend();

}  // namespace qsim
