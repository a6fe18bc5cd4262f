// One unload of the driver in a process of its own, so that a hang, a crash
// after the unload, or the end of the process with a client connected can be
// watched from outside (unload_test.cpp runs it and judges the result).
//
//   unload_child CASE MODE DRIVER ADAPTER REPORT
//
// CASE: "disconnect" (disconnect, then unload), "unload" (unload with the
// client connected), "exit" (end the process with the client connected),
// "hung" (unload with the client connected while the adapter's close hangs,
// then load the driver again while the old worker still waits in it),
// "reload" (only the connect and read that every case does after its unload)
// or "cycles" (200 loads, each connecting, reading, disconnecting and
// unloading, with what the process holds counted before and after).
// MODE: "threads" (the fake adapter library runs a reader thread per open
// device and joins it at close), "plain", or "sim" (QuarlexSim is the
// adapter's library). DRIVER and ADAPTER are the paths of the driver and of
// the J2534 library that the parent has registered as the adapter's. REPORT receives one "name value" line per
// measurement. Exit status 0 when every step held; otherwise the failed step is on stderr.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "process_holdings.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

#if defined(_WIN32)
#include <windows.h>
using LibraryHandle = HMODULE;
static LibraryHandle Load(const char* path) { return LoadLibraryA(path); }
static void* Find(LibraryHandle lib, const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); }
static void Unload(LibraryHandle lib) { FreeLibrary(lib); }
static bool StillMapped(const char* path) {
    const char* name = std::strrchr(path, '/');
    return GetModuleHandleA(name != nullptr ? name + 1 : path) != nullptr;
}
#else
#include <dlfcn.h>
using LibraryHandle = void*;
static LibraryHandle Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(LibraryHandle lib, const char* name) { return dlsym(lib, name); }
static void Unload(LibraryHandle lib) { dlclose(lib); }
static bool StillMapped(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (lib != nullptr) dlclose(lib);
    return lib != nullptr;
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds against hangs; none of them is a speed target.
constexpr auto kReadBound = std::chrono::seconds(20);
constexpr auto kLateCloseBound = std::chrono::seconds(30);
constexpr auto kImageGoneBound = std::chrono::seconds(30);

// The frame the fake adapter receives: PGN 0xFEF1 from source address 0x00,
// identifier first, then eight data bytes.
const unsigned char kFrame[] = {0x18, 0xFE, 0xF1, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};

FILE* Report = nullptr;

[[noreturn]] void Fail(const std::string& step) {
    std::fprintf(stderr, "unload_child: %s\n", step.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void Check(bool ok, const std::string& step) {
    if (!ok) Fail(step);
}

void Note(const char* name, long long value) {
    std::fprintf(Report, "%s %lld\n", name, value);
    std::fflush(Report);
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

template <class Condition>
bool Within(std::chrono::seconds bound, Condition condition) {
    const auto start = Clock::now();
    while (!condition()) {
        if (Clock::now() - start > bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

template <class F>
F Entry(LibraryHandle lib, const char* name) {
    auto f = reinterpret_cast<F>(Find(lib, name));
    if (f == nullptr) Fail(std::string("missing export ") + name);
    return f;
}

struct FakeControl {
    void(PTAPI* UseReaderThreads)(uint32_t);
    void(PTAPI* SetReaderFrame)(uint32_t, uint32_t, const unsigned char*, uint32_t);
    void(PTAPI* QueueFrame)(uint32_t, uint32_t, const unsigned char*, uint32_t);
    int32_t(PTAPI* CountOf)(const char*);
    int32_t(PTAPI* ReaderThreadsJoined)();
    void(PTAPI* HangNextClose)();
    void(PTAPI* ReleaseHang)();
    int32_t(PTAPI* HangsLeft)();
};

FakeControl BindFake(LibraryHandle lib) {
    using Use = void(PTAPI*)(uint32_t);
    using Frame = void(PTAPI*)(uint32_t, uint32_t, const unsigned char*, uint32_t);
    using Count = int32_t(PTAPI*)(const char*);
    using Number = int32_t(PTAPI*)();
    using Step = void(PTAPI*)();
    return FakeControl{
        Entry<Use>(lib, "FakeJ2534_UseReaderThreads"),       Entry<Frame>(lib, "FakeJ2534_SetReaderFrame"),
        Entry<Frame>(lib, "FakeJ2534_QueueFrame"),           Entry<Count>(lib, "FakeJ2534_CountOf"),
        Entry<Number>(lib, "FakeJ2534_ReaderThreadsJoined"), Entry<Step>(lib, "FakeJ2534_HangNextClose"),
        Entry<Step>(lib, "FakeJ2534_ReleaseHang"),           Entry<Number>(lib, "FakeJ2534_HangsLeft")};
}

// QuarlexSim in the fake's place: its frames come from its control call, and
// it counts no calls (-1). Its close needs no thread of its own to end.
using InjectFrame = int32_t(PTAPI*)(uint32_t, uint32_t, const unsigned char*, uint32_t, uint32_t);
InjectFrame SimInject = nullptr;

void PTAPI SimQueueFrame(uint32_t, uint32_t rxStatus, const unsigned char* data, uint32_t size) {
    constexpr uint32_t kCan1 = 0;  // QSIM_BUS_CAN1
    SimInject(kCan1, rxStatus, data, size, 0);
}
void PTAPI SimIgnoreMode(uint32_t) {}
void PTAPI SimIgnoreFrame(uint32_t, uint32_t, const unsigned char*, uint32_t) {}
int32_t PTAPI SimUncounted(const char*) { return -1; }
int32_t PTAPI SimNoNumber() { return -1; }
void PTAPI SimNoStep() { Fail("QuarlexSim cannot hang its close"); }

FakeControl BindSim(LibraryHandle lib) {
    SimInject = Entry<InjectFrame>(lib, "QSim_InjectFrame");
    return FakeControl{SimIgnoreMode, SimIgnoreFrame, SimQueueFrame, SimUncounted,
                       SimNoNumber,   SimNoStep,      SimNoStep,     SimNoNumber};
}

struct Driver {
    LibraryHandle lib = nullptr;
    fxRP1210_ClientConnect connect = nullptr;
    fxRP1210_ClientDisconnect disconnect = nullptr;
    fxRP1210_ReadMessage read = nullptr;
    fxRP1210_SendCommand command = nullptr;
};

Driver LoadDriver(const char* path) {
    Driver d;
    d.lib = Load(path);
    Check(d.lib != nullptr, std::string("the driver does not load: ") + path);
    d.connect = Entry<fxRP1210_ClientConnect>(d.lib, "RP1210_ClientConnect");
    d.disconnect = Entry<fxRP1210_ClientDisconnect>(d.lib, "RP1210_ClientDisconnect");
    d.read = Entry<fxRP1210_ReadMessage>(d.lib, "RP1210_ReadMessage");
    d.command = Entry<fxRP1210_SendCommand>(d.lib, "RP1210_SendCommand");
    return d;
}

void ReadOne(const Driver& d, const FakeControl& fake, int16_t client) {
    fake.QueueFrame(CAN, CAN_29BIT_ID, kFrame, sizeof kFrame);
    char message[64];
    int16_t got = 0;
    Check(Within(kReadBound, [&] { return (got = d.read(client, message, sizeof message, 0)) != 0; }),
          "no message read");
    Check(got > 0, "read returned " + std::to_string(got));
}

// A J1939 client on device 1 that lets every message through and reads one.
int16_t ConnectAndRead(const Driver& d, const FakeControl& fake) {
    int16_t client = d.connect(0, 1, "J1939", 0, 0, 0);
    Check(client == 10, "connect returned " + std::to_string(client));
    Check(d.command(RP1210_Set_All_Filters_States_to_Pass, client, nullptr, 0) == 0, "filters to pass");
    ReadOne(d, fake, client);
    return client;
}

// Unloads the driver and notes how long that took.
void TimedUnload(const Driver& d, const char* name) {
    const auto start = Clock::now();
    Unload(d.lib);
    Note(name, MsSince(start));
}

// Loaded again at once, the driver serves a client, and lets its image go
// at the end: no reference is left behind.
void ReloadAndRead(const char* driverPath, const FakeControl& fake) {
    Driver d = LoadDriver(driverPath);
    int16_t client = ConnectAndRead(d, fake);
    Check(d.disconnect(client) == 0, "disconnect after the reload");
    TimedUnload(d, "reload_unload_ms");
    Check(Within(kImageGoneBound, [&] { return !StillMapped(driverPath); }), "the driver's image stays mapped");
}

// The old worker still waits in the adapter's close while the driver is
// loaded again (into the image it keeps mapped, on Windows); when the close
// comes back, the old worker leaves the new driver's client alone.
void UnloadWhileTheCloseHangs(const Driver& old, const char* driverPath, const FakeControl& fake) {
    fake.HangNextClose();
    TimedUnload(old, "unload_ms");
    Note("mapped_after_unload", StillMapped(driverPath) ? 1 : 0);
    Driver d = LoadDriver(driverPath);
    int16_t client = ConnectAndRead(d, fake);
    Check(fake.HangsLeft() == 0, "the hanging close came back too early");
    // The new driver is kept busy while the old worker comes back and leaves:
    // every one of these calls must be answered as usual.
    std::atomic<bool> busy{true};
    std::atomic<int> failedReads{0};
    std::thread reader([&] {
        char message[64];
        while (busy.load()) {
            if (d.read(client, message, sizeof message, 0) < 0) failedReads.fetch_add(1);
        }
    });
    fake.ReleaseHang();
    bool returned = Within(kLateCloseBound, [&] { return fake.HangsLeft() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the old worker on its way out
    busy.store(false);
    reader.join();
    Check(returned, "the hanging close never returned");
    Note("failed_reads", failedReads.load());
    ReadOne(d, fake, client);
    Check(d.disconnect(client) == 0, "disconnect after the late close");
    TimedUnload(d, "reload_unload_ms");
    Check(Within(kImageGoneBound, [&] { return !StillMapped(driverPath); }), "the driver's image stays mapped");
}

// What the process holds, noted under the given prefix ("before_", "after_").
void NoteHoldings(const std::string& prefix) {
#if defined(_WIN32)
    Note((prefix + "handles").c_str(), holdings::OpenHandles());
    Note((prefix + "next_handle").c_str(), holdings::NextHandleValue());
#else
    Note((prefix + "descriptors").c_str(), holdings::Descriptors());
    Note((prefix + "mappings").c_str(), holdings::Mappings());
    Note((prefix + "heap").c_str(), holdings::HeapInUse());
#endif
    Note((prefix + "threads").c_str(), holdings::Threads());
}

// Loads, connects, reads, disconnects and unloads the driver, as an
// application that loads the driver for each session does. The first rounds
// make what lives as long as the process (system libraries the driver
// loads); the count is taken after them, and again once the last round's
// image and worker have gone.
void Cycles(const char* driverPath, const FakeControl& fake) {
    constexpr int kWarmUpCycles = 5;
    constexpr int kCycles = 200;
    auto cycle = [&] {
        Driver d = LoadDriver(driverPath);
        int16_t client = ConnectAndRead(d, fake);
        Check(d.disconnect(client) == 0, "disconnect");
        Unload(d.lib);
    };
    for (int i = 0; i < kWarmUpCycles; ++i) cycle();
    Check(Within(kImageGoneBound, [&] { return !StillMapped(driverPath); }), "the driver's image stays mapped");
    const long long threads = holdings::Threads();
    NoteHoldings("before_");
    for (int i = 0; i < kCycles; ++i) cycle();
    Check(Within(kImageGoneBound, [&] { return !StillMapped(driverPath); }), "the driver's image stays mapped");
    // The last worker is on its way out of the system's thread code.
    Within(kImageGoneBound, [&] { return holdings::Threads() <= threads; });
    NoteHoldings("after_");
    Note("cycles", kCycles);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // A crash ends the process with its exception code, without a debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
    if (argc != 6) {
        std::fprintf(
            stderr,
            "Usage: unload_child disconnect|unload|exit|hung|reload|cycles threads|plain|sim DRIVER ADAPTER REPORT\n");
        return 2;
    }
    const std::string which = argv[1];
    const bool threads = std::strcmp(argv[2], "threads") == 0;
    const bool sim = std::strcmp(argv[2], "sim") == 0;
    const char* driverPath = argv[3];
    Report = std::fopen(argv[5], "w");
    Check(Report != nullptr, "report file");

    // Loaded first, so that at the end of the process it goes after the driver.
    LibraryHandle fakeLib = Load(argv[4]);
    Check(fakeLib != nullptr, "the adapter library does not load");
    FakeControl fake = sim ? BindSim(fakeLib) : BindFake(fakeLib);
    fake.UseReaderThreads(threads ? 1 : 0);
    fake.SetReaderFrame(CAN, CAN_29BIT_ID, kFrame, sizeof kFrame);

    if (which == "reload") {
        ReloadAndRead(driverPath, fake);
        Note("done", 1);
        return 0;
    }
    if (which == "cycles") {
        Cycles(driverPath, fake);
        Note("done", 1);
        return 0;
    }
    Driver d = LoadDriver(driverPath);
    int16_t client = ConnectAndRead(d, fake);
    if (which == "exit") {
        Note("exiting", 1);
        return 0;  // with the client connected and the driver loaded
    }
    if (which == "hung") {
        UnloadWhileTheCloseHangs(d, driverPath, fake);
        Note("closes", fake.CountOf("PassThruClose"));
        Note("done", 1);
        return 0;
    }
    if (which == "disconnect") {
        Check(d.disconnect(client) == 0, "disconnect");
        Check(sim || fake.CountOf("PassThruClose") == 1, "the last disconnect closes the device");
        TimedUnload(d, "unload_ms");
    } else {
        TimedUnload(d, "unload_ms");
        // The unload closes the device, at once where the adapter's close can
        // finish under the loader lock, else as soon as the unload is over.
        Note("closes_at_unload", fake.CountOf("PassThruClose"));
        if (threads) {
            Check(Within(kLateCloseBound, [&] { return fake.ReaderThreadsJoined() == 1; }),
                  "the device's reader thread was never stopped");
        }
    }
    ReloadAndRead(driverPath, fake);
    Note("closes", fake.CountOf("PassThruClose"));
    Note("done", 1);
    return 0;
}
