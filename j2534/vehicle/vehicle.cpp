// The one simulated vehicle of the process, its start and its reset.
#include <mutex>

#include "j2534/os.h"
#include "j2534/backend.h"
#include "j2534/sim_core.h"

namespace qsim {

Vehicle& V() {
    static Vehicle* vehicle = new Vehicle;
    return *vehicle;
}

static void SetDefaults(Vehicle& v) {
    v.batteryMv = 12000;
    v.firmwareVersion = "1.00.000 QuarlexSim virtual adapter firmware";
    v.dllVersion = "1.00.000 QuarlexSim J2534 library";
    v.apiVersion = "04.04";
    v.ipText1 = "127.0.0.1";
    v.ipText2 = "255.0.0.0";
    v.noAdapter = false;
    v.klineAddress = 0x33;
    v.klineKey1 = 0x08;
    v.klineKey2 = 0x08;
    SetCallLatencyUs(0);
}

void EnsureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        os::PinLibrary();
        Vehicle& v = V();
        std::lock_guard<std::mutex> hold(v.lock);
        ResetClock();
        SetDefaults(v);
        StartScheduler();
        Backend().Configure();
    });
}

std::vector<SlcanBridge*> ResetVehicle() {
    Vehicle& v = V();
    std::vector<SlcanBridge*> bridges;
    for (uint32_t bus = 0; bus < QSIM_BUS_COUNT; ++bus) {
        if (SlcanBridge* b = DetachBridge(bus)) bridges.push_back(b);
        StopRecorder(v.buses[bus].recorder);
        v.buses[bus] = BusState{};
    }
    while (!v.channels.empty()) CloseChannel(v.channels.begin()->first);
    for (Device& d : v.devices) d = Device{};
    v.nextChannelId = 1;
    StopVirtualVehicle();
    v.responders.clear();
    v.failRules.clear();
    v.tasks.clear();
    ++v.generation;
    SetDefaults(v);
    ResetClock();
    v.changed.notify_all();
    return bridges;
}

}  // namespace qsim
