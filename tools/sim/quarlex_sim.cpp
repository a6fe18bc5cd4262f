// quarlex-sim: runs QuarlexSim's simulated vehicle (or a replay of a candump
// log) on its own, with SLCAN bridges over TCP or on pseudo-terminals and a
// recording of the bus, so that any CAN tool joins the virtual truck without a
// host application. It
// only drives the library's control calls; the bridges, the recording and the
// replay are the library's own.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim_library.h"
#include "sim_options.h"

namespace {

constexpr int kExitUsage = 1, kExitFailure = 2;
constexpr unsigned kPollMs = 50;
const char* const kBusNames[2] = {"CAN1", "CAN2"};
const uint32_t kBuses[2] = {QSIM_BUS_CAN1, QSIM_BUS_CAN2};

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

std::string DefaultLibrary(const char* program) {
    std::string path = program;
    size_t slash = path.find_last_of("/\\");
    std::string file = SimLibraryFileName();
    if (slash == std::string::npos) return file;
    std::string beside = path.substr(0, slash + 1) + file;
    if (std::FILE* f = std::fopen(beside.c_str(), "rb")) {
        std::fclose(f);
        return beside;
    }
    return file;  // the system's search path
}

bool Check(const SimLibrary& sim, int32_t status, const std::string& what) {
    if (status == STATUS_NOERROR) return true;
    std::fprintf(stderr, "quarlex-sim: %s: %s\n", what.c_str(), SimErrorText(sim, status).c_str());
    return false;
}

// The recording and the bridges come first, so that they see the vehicle's
// first frames (its address claims).
bool StartOutputs(const SimLibrary& sim, const SimOptions& o) {
    if (!o.logPath.empty()) {
        if (!Check(sim, sim.QSim_StartRecording(QSIM_BUS_CAN1, o.logPath.c_str(), o.interfaceName.c_str()),
                   "cannot record to " + o.logPath))
            return false;
        std::printf("recording CAN1 to %s (candump -l, interface %s)\n", o.logPath.c_str(), o.interfaceName.c_str());
    }
    for (int i = 0; i < 2; ++i) {
        if (o.slcanPort[i] == kNoPort) continue;
        uint32_t bound = 0;
        if (!Check(sim, sim.QSim_StartSlcanBridge(kBuses[i], uint32_t(o.slcanPort[i]), &bound),
                   std::string("SLCAN bridge of ") + kBusNames[i]))
            return false;
        std::printf("SLCAN bridge of %s on 127.0.0.1:%u\n", kBusNames[i], unsigned(bound));
    }
    for (int i = 0; i < 2; ++i) {
        if (!o.slcanPty[i]) continue;
        char path[QSIM_PTY_PATH_SIZE] = {};
        if (!Check(sim, sim.QSim_StartSlcanPty(kBuses[i], path),
                   std::string("SLCAN bridge of ") + kBusNames[i] + " on a pseudo-terminal"))
            return false;
        std::printf("SLCAN bridge of %s on %s\n", kBusNames[i], path);
    }
    return true;
}

bool StartTraffic(const SimLibrary& sim, const SimOptions& o, uint32_t* device) {
    // Opening the first device starts the virtual vehicle.
    if (!Check(sim, sim.PassThruOpen(nullptr, device), "cannot open the simulated adapter")) return false;
    if (o.vehicle)
        std::printf(
            "virtual vehicle on CAN1: engine 00 and transmission 03 (J1939, 250 kbit/s), "
            "OBD controller 7E0/7E8 (ISO 15765)\n");
    if (o.replayPath.empty()) return true;
    uint32_t frames = 0;
    if (!Check(sim, sim.QSim_Replay(QSIM_BUS_CAN1, o.replayPath.c_str(), 0, o.loop ? QSIM_REPLAY_LOOP : 0, &frames),
               "cannot replay " + o.replayPath))
        return false;
    std::printf("replay of %s on CAN1: %u frames%s\n", o.replayPath.c_str(), unsigned(frames),
                o.loop ? ", in a loop" : "");
    return true;
}

void WaitForStop(unsigned seconds) {
    using clock = std::chrono::steady_clock;
    if (seconds)
        std::printf("running for %u s (Ctrl-C stops earlier)\n", seconds);
    else
        std::printf("running until interrupted (Ctrl-C)\n");
    std::fflush(stdout);
    auto end = clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested && (seconds == 0 || clock::now() < end)) plat::SleepMs(kPollMs);
}

int Serve(const SimLibrary& sim, const SimOptions& o) {
    uint32_t device = 0;
    bool opened = false;
    bool ok = StartOutputs(sim, o) && (opened = StartTraffic(sim, o, &device));
    if (ok) WaitForStop(o.seconds);
    if (opened) sim.PassThruClose(device);
    // Stops the bridges, the replay and the recording, which is then complete.
    sim.QSim_Reset();
    if (ok) std::printf("stopped\n");
    return ok ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions o;
    std::string error;
    std::string option;
    if (!ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), &o, &error, &option)) {
        PrintSimUsageError(stderr, argv[0], error, option);
        return kExitUsage;
    }
    if (o.help) {
        PrintSimUsage(stdout, argv[0]);
        return 0;
    }
    // The library reads its settings from the environment when it is loaded.
    plat::SetEnvironmentText("QUARLEX_SIM_VEHICLE", o.vehicle ? "1" : "0");
    std::string library = o.library.empty() ? DefaultLibrary(argv[0]) : o.library;
    SimLibrary sim;
    if (!LoadSimLibrary(library, sim, error)) {
        std::fprintf(stderr, "quarlex-sim: %s: %s\n", library.c_str(), error.c_str());
        return kExitFailure;
    }
    std::printf("QuarlexSim %s\n", library.c_str());
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    int rc = Serve(sim, o);
    UnloadSimLibrary(sim);
    return rc;
}
