// Configuration from the environment, read at first use and after QSim_Reset.
#include <cstdlib>
#include <string>

#include "j2534/os.h"
#include "j2534/bridges/replay.h"
#include "j2534/sim_core.h"
#include "j2534/bridges/slcan.h"

namespace qsim {

namespace {

bool Number(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0') return false;
    *value = uint32_t(v);
    return true;
}

void StartBridgeFromEnvironment(const char* variable, uint32_t bus) {
    uint32_t port = 0;
    if (Number(os::GetEnv(variable), &port) && port > 0 && port <= 0xFFFF) StartBridge(bus, uint16_t(port), nullptr);
}

// QUARLEX_SIM_ISOTP_RESPONDER=7E0:7E8 (hexadecimal identifiers on the first CAN bus).
void ResponderFromEnvironment() {
    std::string text = os::GetEnv("QUARLEX_SIM_ISOTP_RESPONDER");
    size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    uint32_t rx = uint32_t(std::strtoul(text.substr(0, colon).c_str(), nullptr, 16));
    uint32_t tx = uint32_t(std::strtoul(text.substr(colon + 1).c_str(), nullptr, 16));
    IsoTpResponder r;
    r.bus = QSIM_BUS_CAN1;
    r.rxId = rx;
    r.txId = tx;
    r.flags = (rx > 0x7FF || tx > 0x7FF) ? CAN_29BIT_ID : 0;
    V().responders.push_back(r);
}

}  // namespace

void ApplyEnvironment() {
    Vehicle& v = V();
    uint32_t mv = 0;
    if (Number(os::GetEnv("QUARLEX_SIM_VBATT_MV"), &mv)) v.batteryMv = mv;
    uint32_t latencyUs = 0;
    if (Number(os::GetEnv("QUARLEX_SIM_CALL_LATENCY_US"), &latencyUs)) SetCallLatencyUs(latencyUs);
    StartBridgeFromEnvironment("QUARLEX_SIM_SLCAN_PORT", QSIM_BUS_CAN1);
    StartBridgeFromEnvironment("QUARLEX_SIM_SLCAN_PORT2", QSIM_BUS_CAN2);
    std::string log = os::GetEnv("QUARLEX_SIM_LOG");
    if (!log.empty()) {
        Recorder& rec = v.buses[QSIM_BUS_CAN1].recorder;
        rec.file = std::fopen(log.c_str(), "w");
        std::string iface = os::GetEnv("QUARLEX_SIM_LOG_IFACE");
        rec.iface = iface.empty() ? "can0" : iface;
    }
    ResponderFromEnvironment();
    // Only the simulated backend applies these settings: a library whose buses
    // are real CAN interfaces never puts the virtual vehicle on them.
    v.vehicleOnOpen = os::GetEnv("QUARLEX_SIM_VEHICLE") == "1";
    if (os::GetEnv("QUARLEX_SIM_VIRTUAL_TIME") == "1") SetVirtualTime(true);
}

void OnFirstOpen() {
    if (V().vehicleOnOpen) StartVirtualVehicle();
    std::string path = os::GetEnv("QUARLEX_SIM_REPLAY");
    if (path.empty()) return;
    uint32_t delay = 0, loop = 0;
    Number(os::GetEnv("QUARLEX_SIM_REPLAY_DELAY_MS"), &delay);
    Number(os::GetEnv("QUARLEX_SIM_REPLAY_LOOP"), &loop);
    // The replay waits for a listener: opening the device comes before any
    // channel or filter that could receive it.
    StartReplay(QSIM_BUS_CAN1, path.c_str(), delay, loop ? QSIM_REPLAY_LOOP : 0, nullptr,
                ReplayClock::AtFirstPassFilter);
}

}  // namespace qsim
