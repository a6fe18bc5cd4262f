// The QuarlexSim library loaded as an application loads it, with every entry point
// the tests call.
#pragma once

#include <string>
#include <vector>

#include "quarlex_j2534.h"
#include "quarlex_sim.h"

// Loads a library; nullptr when it does not load.
void* LoadSimLibrary(const char* path);
void* FindSymbol(void* library, const char* name);

struct SimApi {
    void* library = nullptr;
    PTOPEN Open = nullptr;
    PTCLOSE Close = nullptr;
    PTCONNECT Connect = nullptr;
    PTDISCONNECT Disconnect = nullptr;
    PTREADMSGS ReadMsgs = nullptr;
    PTWRITEMSGS WriteMsgs = nullptr;
    PTSTARTPERIODICMSG StartPeriodicMsg = nullptr;
    PTSTOPPERIODICMSG StopPeriodicMsg = nullptr;
    PTSTARTMSGFILTER StartMsgFilter = nullptr;
    PTSTOPMSGFILTER StopMsgFilter = nullptr;
    PTSETPROGRAMMINGVOLTAGE SetProgrammingVoltage = nullptr;
    PTREADVERSION ReadVersion = nullptr;
    PTGETLASTERROR GetLastError = nullptr;
    PTIOCTL Ioctl = nullptr;
    PTREADIPSETUP ReadIPSetup = nullptr;
    PTGETNEXTVOXTRA GetNextVoxtra = nullptr;

    int32_t(PTAPI* Reset)() = nullptr;
    QSIM_INJECTFRAME InjectFrame = nullptr;
    QSIM_TAKEBUSFRAME TakeBusFrame = nullptr;
    int32_t(PTAPI* ClearBusFrames)(uint32_t) = nullptr;
    int32_t(PTAPI* FailNext)(const char*, uint32_t, int32_t) = nullptr;
    int32_t(PTAPI* SetBatteryVoltage)(uint32_t) = nullptr;
    int32_t(PTAPI* SetVersions)(const char*, const char*, const char*) = nullptr;
    int32_t(PTAPI* SetIPSetup)(const char*, const char*) = nullptr;
    int32_t(PTAPI* SetNoAdapter)(uint32_t) = nullptr;
    int32_t(PTAPI* HoldBus)(uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* StartSlcanBridge)(uint32_t, uint32_t, uint32_t*) = nullptr;
    int32_t(PTAPI* StopSlcanBridge)(uint32_t) = nullptr;
    int32_t(PTAPI* StartSlcanPty)(uint32_t, char*) = nullptr;
    int32_t(PTAPI* StartRecording)(uint32_t, const char*, const char*) = nullptr;
    int32_t(PTAPI* StopRecording)(uint32_t) = nullptr;
    int32_t(PTAPI* Replay)(uint32_t, const char*, uint32_t, uint32_t, uint32_t*) = nullptr;
    int32_t(PTAPI* StopReplay)(uint32_t) = nullptr;
    int32_t(PTAPI* AddIsoTpResponder)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* SetKLineNode)(uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* SetVirtualTime)(uint32_t) = nullptr;
    int32_t(PTAPI* AdvanceTime)(uint32_t) = nullptr;
    int32_t(PTAPI* SetCallLatency)(uint32_t) = nullptr;

    std::string LastError() const {
        char text[80] = {};
        GetLastError(text);
        return text;
    }
};

// Binds every entry point the library has (missing ones stay nullptr).
bool BindSimApi(const char* path, SimApi* api);
// The standard library, loaded once per test program.
SimApi& Sim();
// Sets an environment variable of the test process ("" removes it).
void SetEnvironment(const char* name, const char* value);
// A file name in the temporary directory.
std::string TempPath(const char* name);

// A TCP client of the SLCAN bridge (blocking, with time-outs).
intptr_t TcpConnect(uint16_t port);
void TcpSend(intptr_t s, const std::string& text);
// Reads until the text ends with a CR or BEL, or 3 s pass.
std::string TcpReadReply(intptr_t s);
// True when nothing arrives within timeoutMs.
bool TcpQuiet(intptr_t s, uint32_t timeoutMs);
void TcpClose(intptr_t s);

// The machine's own addresses that are not loopback ones (IPv4 and IPv6, as
// text), of interfaces that are up; link-local IPv6 ones left out.
std::vector<std::string> OtherAddressesOfThisMachine();
// True when a TCP connection to address:port is accepted within timeoutMs.
bool TcpReachable(const std::string& address, uint16_t port, uint32_t timeoutMs);
// Gives the machine an address of its own on a dummy interface, for a
// machine that has no other than loopback; "" when it cannot (no privilege,
// no dummy interfaces). RemoveTestAddress takes it away again.
std::string AddTestAddress();
void RemoveTestAddress();
