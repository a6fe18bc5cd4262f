// The driver's table of J2534 entry points, and the stand-ins that fill it
// while no library is loaded: each logs that it was called and fails with 255.
// The table holds the stubs from the start (constant-initialised), so a call
// through it before the first binding fails cleanly.
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"

namespace {

constexpr int32_t kStubStatus = 255;

int32_t PTAPI StubOpen(void*, uint32_t*) {
    DebugLog(1, "   PassThruOpen() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubClose(uint32_t) {
    DebugLog(1, "   DummyPassThruClose() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubConnect(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
    DebugLog(1, "   DummyPassThruConnect() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubDisconnect(uint32_t) {
    DebugLog(1, "   DummyPassThruDisconnect() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubReadMsgs(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) {
    DebugLog(1, "   DummyPassThruReadMsgs() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubWriteMsgs(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) {
    DebugLog(1, "   DummyPassThruWriteMsgs() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubStartPeriodicMsg(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) {
    DebugLog(1, "   DummyPassThruStartPeriodicMsg() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubStopPeriodicMsg(uint32_t, uint32_t) {
    DebugLog(1, "   DummyPassThruStopPeriodicMsg() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubStartMsgFilter(uint32_t, uint32_t, PASSTHRU_MSG*, PASSTHRU_MSG*, PASSTHRU_MSG*, uint32_t*) {
    DebugLog(1, "   DummyPassThruStartMsgFilter() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubStopMsgFilter(uint32_t, uint32_t) {
    DebugLog(1, "   DummyPassThruStopMsgFilter() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubSetProgrammingVoltage(uint32_t, uint32_t, uint32_t) {
    DebugLog(1, "   DummyPassThruSetProgrammingVoltage() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubReadVersion(uint32_t, char*, char*, char*) {
    DebugLog(1, "   DummyPassThruReadVersion() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubGetLastError(char* description) {
    if (description != nullptr) std::strcpy(description, "DLL not loaded");
    DebugLog(1, "   DummyPassThruGetLastError() called when DLL not loaded");
    return kStubStatus;
}

int32_t PTAPI StubIoctl(uint32_t, uint32_t, void*, void*) {
    DebugLog(1, "   DummyPassThruIoctl() called when DLL not loaded");
    return kStubStatus;
}

constexpr PassThruApi kStubTable = {
    .PassThruOpen = StubOpen,
    .PassThruClose = StubClose,
    .PassThruConnect = StubConnect,
    .PassThruDisconnect = StubDisconnect,
    .PassThruReadMsgs = StubReadMsgs,
    .PassThruWriteMsgs = StubWriteMsgs,
    .PassThruStartPeriodicMsg = StubStartPeriodicMsg,
    .PassThruStopPeriodicMsg = StubStopPeriodicMsg,
    .PassThruStartMsgFilter = StubStartMsgFilter,
    .PassThruStopMsgFilter = StubStopMsgFilter,
    .PassThruSetProgrammingVoltage = StubSetProgrammingVoltage,
    .PassThruReadVersion = StubReadVersion,
    .PassThruGetLastError = StubGetLastError,
    .PassThruIoctl = StubIoctl,
    .PassThruReadIPSetup = nullptr,
    .PassThruGetNextVoxtra = nullptr,
};

}  // namespace

constinit PassThruApi PassThru = kStubTable;

void InstallStubs(PassThruApi& api) { api = kStubTable; }
