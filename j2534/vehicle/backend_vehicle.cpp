// QuarlexSim's backend: the buses are the simulated vehicle's; nothing leaves
// the process except through the SLCAN bridge and the candump recorder.
#include "j2534/backend.h"

namespace qsim {

namespace {

int32_t AnyBus(uint32_t, uint32_t, uint32_t) { return STATUS_NOERROR; }
uint32_t NoOwnRate(uint32_t) { return 0; }
int32_t NoOutside(const BusFrame&) { return STATUS_NOERROR; }

constexpr BusBackend kVehicleBackend = {ApplyEnvironment, AnyBus,  NoOwnRate, NoOutside,   true,
                                        nullptr,          nullptr, nullptr,   "QuarlexSim"};

}  // namespace

const BusBackend& Backend() { return kVehicleBackend; }

}  // namespace qsim
