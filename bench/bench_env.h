// The set-up every row shares: QuarlexSim registered as the J2534 library of
// the KELT models in a private HOME and Windows directory, its control calls,
// and a fresh driver per row.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_sim.h"

namespace bench {

// The QuarlexSim calls the rows use: the control interface and the PassThru
// calls of the direct J2534 row.
struct SimCalls {
    int32_t(PTAPI* Reset)() = nullptr;
    int32_t(PTAPI* InjectFrame)(uint32_t, uint32_t, const unsigned char*, uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* TakeBusFrame)(uint32_t, QSIM_FRAME*, uint32_t) = nullptr;
    int32_t(PTAPI* ClearBusFrames)(uint32_t) = nullptr;
    int32_t(PTAPI* Replay)(uint32_t, const char*, uint32_t, uint32_t, uint32_t*) = nullptr;
    int32_t(PTAPI* StopReplay)(uint32_t) = nullptr;
    int32_t(PTAPI* SetCallLatency)(uint32_t) = nullptr;
    PTOPEN Open = nullptr;
    PTCLOSE Close = nullptr;
    PTCONNECT Connect = nullptr;
    PTDISCONNECT Disconnect = nullptr;
    PTREADMSGS ReadMsgs = nullptr;
    PTSTARTMSGFILTER StartMsgFilter = nullptr;
};

// Loads QuarlexSim and writes the registration and QUARLEX.INI. Returns false
// with a reason in `error` when the library or one of its calls is missing.
bool SetUpEnvironment(std::string* error);
void TearDownEnvironment();

const SimCalls& Sim();
// A directory of the private environment for the rows' own files.
std::string ScratchPath(const char* fileName);

// A fresh driver with a fresh simulated vehicle; the worker is not started yet.
void StartDriver();
void StopDriver();

// Puts `count` extended data frames (identifier 0x18FEF100 + sequence low
// byte, 8 data bytes whose first four carry the sequence number) on a bus now.
void InjectFrames(uint32_t bus, uint32_t count, uint32_t firstSequence = 0);

}  // namespace bench
