// The private environment of the benchmark run: QUARLEX.INI in a private
// windir, QuarlexSim registered as the KELT adapter's library (the system's
// own part in sim_registration.h), and the simulator's calls.
#include "bench/bench_env.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/sim_registration.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

plat::Library gLibrary = nullptr;
SimCalls gSim;
fs::path gDir;

template <typename F>
bool Find(F& entry, const char* name, std::string* error) {
    entry = reinterpret_cast<F>(plat::FindLibrarySymbol(gLibrary, name));
    if (entry == nullptr) *error = std::string("QuarlexSim lacks ") + name;
    return entry != nullptr;
}

bool FindAll(std::string* error) {
    return Find(gSim.Reset, "QSim_Reset", error) && Find(gSim.InjectFrame, "QSim_InjectFrame", error) &&
           Find(gSim.TakeBusFrame, "QSim_TakeBusFrame", error) &&
           Find(gSim.ClearBusFrames, "QSim_ClearBusFrames", error) && Find(gSim.Replay, "QSim_Replay", error) &&
           Find(gSim.StopReplay, "QSim_StopReplay", error) && Find(gSim.SetCallLatency, "QSim_SetCallLatency", error) &&
           Find(gSim.Open, "PassThruOpen", error) && Find(gSim.Close, "PassThruClose", error) &&
           Find(gSim.Connect, "PassThruConnect", error) && Find(gSim.Disconnect, "PassThruDisconnect", error) &&
           Find(gSim.ReadMsgs, "PassThruReadMsgs", error) && Find(gSim.StartMsgFilter, "PassThruStartMsgFilter", error);
}

}  // namespace

bool SetUpEnvironment(std::string* error) {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    gDir = fs::temp_directory_path() / ("quarlex-bench-" + std::to_string(stamp));
    fs::create_directories(gDir / "windows");
    plat::SetEnvironmentText("windir", (gDir / "windows").string().c_str());
    // The debug log stays off: the rows measure the driver as it runs in use.
    std::ofstream(gDir / "windows" / "QUARLEX.INI") << "[VendorInformation]\nDebugLevel=0\n";
    if (!RegisterSim(gDir, error)) return false;
    gLibrary = plat::LoadSharedLibrary(QSIM_LIBRARY);
    if (gLibrary == nullptr) {
        *error = "cannot load " QSIM_LIBRARY;
        return false;
    }
    return FindAll(error);
}

void TearDownEnvironment() {
    if (gLibrary != nullptr) {
        gSim.Reset();
        plat::FreeSharedLibrary(gLibrary);
        gLibrary = nullptr;
    }
    UnregisterSim();
    std::error_code ignored;
    fs::remove_all(gDir, ignored);
}

const SimCalls& Sim() { return gSim; }

std::string ScratchPath(const char* fileName) { return (gDir / fileName).string(); }

void StartDriver() {
    gSim.Reset();
    DriverProcessAttach();
}

void StopDriver() {
    DriverProcessDetach();
    gSim.Reset();
}

void InjectFrames(uint32_t bus, uint32_t count, uint32_t firstSequence) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t seq = firstSequence + i;
        unsigned char data[12] = {0x18,
                                  0xFE,
                                  0xF1,
                                  static_cast<unsigned char>(seq),
                                  static_cast<unsigned char>(seq >> 24),
                                  static_cast<unsigned char>(seq >> 16),
                                  static_cast<unsigned char>(seq >> 8),
                                  static_cast<unsigned char>(seq),
                                  0,
                                  0,
                                  0,
                                  0};
        gSim.InjectFrame(bus, CAN_29BIT_ID, data, sizeof data, 0);
    }
}

}  // namespace bench
