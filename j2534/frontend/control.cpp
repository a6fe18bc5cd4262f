// The QSim_ control interface for tests and tools.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "j2534/frontend/export.h"
#include "j2534/bridges/replay.h"
#include "j2534/backend.h"
#include "j2534/sim_core.h"
#include "j2534/bridges/slcan.h"

using namespace qsim;

namespace {

std::unique_lock<std::mutex> Lock() {
    EnsureStarted();
    return std::unique_lock<std::mutex>(V().lock);
}

bool BusValid(uint32_t bus) { return bus < QSIM_BUS_COUNT; }

int32_t BadBus() { return Fail(ERR_INVALID_CHANNEL_ID, "No bus has this number"); }

int32_t NotCan() { return Fail(ERR_NOT_SUPPORTED, "This works on the CAN buses only"); }

std::string Clip(const char* text) { return std::string(text).substr(0, 79); }

const char* const kFunctions[] = {"PassThruOpen",
                                  "PassThruClose",
                                  "PassThruConnect",
                                  "PassThruDisconnect",
                                  "PassThruReadMsgs",
                                  "PassThruWriteMsgs",
                                  "PassThruStartPeriodicMsg",
                                  "PassThruStopPeriodicMsg",
                                  "PassThruStartMsgFilter",
                                  "PassThruStopMsgFilter",
                                  "PassThruSetProgrammingVoltage",
                                  "PassThruReadVersion",
                                  "PassThruGetLastError",
                                  "PassThruIoctl",
                                  "PassThruReadIPSetup",
                                  "PassThruGetNextVoxtra"};

int32_t CheckInjected(uint32_t bus, uint32_t flags, const unsigned char* data, uint32_t size) {
    if (!data && size) return Fail(ERR_NULL_PARAMETER, "data is NULL");
    if (!IsCanBus(bus))
        return size == 0 || size > QSIM_FRAME_DATA_SIZE ? Fail(ERR_INVALID_MSG, "Frame size not valid") : 0;
    if (size < 4 || size > 12) return Fail(ERR_INVALID_MSG, "A CAN frame is 4 identifier bytes and 0 to 8 data bytes");
    uint32_t id = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    if (id > ((flags & CAN_29BIT_ID) ? 0x1FFFFFFFu : 0x7FFu))
        return Fail(ERR_INVALID_MSG, "CAN identifier out of range");
    return STATUS_NOERROR;
}

}  // namespace

QSIM_EXPORT int32_t PTAPI QSim_Reset(void) {
    std::vector<SlcanBridge*> bridges;
    {
        auto hold = Lock();
        bridges = ResetVehicle();
    }
    for (SlcanBridge* b : bridges) JoinBridge(b);
    auto hold = Lock();
    Backend().Configure();
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_InjectFrame(uint32_t bus, uint32_t flags, const unsigned char* data, uint32_t size,
                                           uint32_t delayMs) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (int32_t status = CheckInjected(bus, flags, data, size)) return status;
    BusFrame frame;
    if (IsCanBus(bus)) {
        frame = CanFrame(bus, QSIM_SENDER_INJECT, data, (flags & QSIM_FRAME_RTR) ? 4 : size, flags);
        frame.dlc = size - 4;
    } else {
        frame.bus = bus;
        frame.sender = QSIM_SENDER_INJECT;
        frame.bytes.assign(data, data + size);
    }
    if (delayMs == 0) {
        Transmit(std::move(frame));
        return STATUS_NOERROR;
    }
    uint32_t generation = V().generation;
    Schedule(NowUs() + uint64_t(delayMs) * 1000u, [frame, generation] {
        if (V().generation == generation) Transmit(frame);
    });
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_TakeBusFrame(uint32_t bus, QSIM_FRAME* out, uint32_t timeoutMs) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (!out) return Fail(ERR_NULL_PARAMETER, "frame is NULL");
    Vehicle& v = V();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (v.buses[bus].log.empty())
        if (v.changed.wait_until(hold, deadline) == std::cv_status::timeout && v.buses[bus].log.empty())
            return Fail(ERR_BUFFER_EMPTY, "No frame reached the bus");
    const BusFrame& f = v.buses[bus].log.front();
    out->Bus = bus;
    out->Sender = f.sender;
    out->Timestamp = Timestamp(f.timeUs);
    out->Flags = f.flags;
    out->DataSize = uint32_t(f.bytes.size());
    out->DataLength = IsCanBus(bus) ? f.dlc : uint32_t(f.bytes.size());
    std::memcpy(out->Data, f.bytes.data(), f.bytes.size());
    v.buses[bus].log.pop_front();
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_ClearBusFrames(uint32_t bus) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    V().buses[bus].log.clear();
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_FailNext(const char* functionName, uint32_t count, int32_t status) {
    auto hold = Lock();
    if (!functionName) return Fail(ERR_NULL_PARAMETER, "functionName is NULL");
    bool known = false;
    for (const char* f : kFunctions) known = known || std::strcmp(f, functionName) == 0;
    if (!known) return Fail(ERR_INVALID_MSG, "Not the name of a PassThru function");
    if (count == 0)
        V().failRules.erase(functionName);
    else
        V().failRules[functionName] = FailRule{count, status};
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetBatteryVoltage(uint32_t millivolts) {
    auto hold = Lock();
    V().batteryMv = millivolts;
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetVersions(const char* firmware, const char* dll, const char* api) {
    auto hold = Lock();
    Vehicle& v = V();
    if (firmware) v.firmwareVersion = Clip(firmware);
    if (dll) v.dllVersion = Clip(dll);
    if (api) v.apiVersion = Clip(api);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetIPSetup(const char* text1, const char* text2) {
    auto hold = Lock();
    if (text1) V().ipText1 = Clip(text1);
    if (text2) V().ipText2 = Clip(text2);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetNoAdapter(uint32_t noAdapter) {
    auto hold = Lock();
    V().noAdapter = noAdapter != 0;
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_HoldBus(uint32_t bus, uint32_t hold) {
    auto lock = Lock();
    if (!BusValid(bus)) return BadBus();
    V().buses[bus].held = hold != 0;
    if (!hold) PumpBus(bus);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_StartSlcanBridge(uint32_t bus, uint32_t port, uint32_t* boundPort) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (port > 0xFFFF) return Fail(ERR_INVALID_MSG, "Port out of range");
    return StartBridge(bus, uint16_t(port), boundPort);
}

QSIM_EXPORT int32_t PTAPI QSim_StartSlcanPty(uint32_t bus, char* slavePath) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (!slavePath) return Fail(ERR_NULL_PARAMETER, "slavePath is NULL");
    std::string path;
    int32_t status = StartPtyBridge(bus, QSIM_PTY_PATH_SIZE - 1, &path);
    if (status == STATUS_NOERROR) std::memcpy(slavePath, path.c_str(), path.size() + 1);
    return status;
}

QSIM_EXPORT int32_t PTAPI QSim_StopSlcanBridge(uint32_t bus) {
    SlcanBridge* bridge = nullptr;
    {
        auto hold = Lock();
        if (!BusValid(bus)) return BadBus();
        bridge = DetachBridge(bus);
        if (!bridge) return Fail(ERR_FAILED, "No bridge serves this bus");
    }
    JoinBridge(bridge);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_StartRecording(uint32_t bus, const char* path, const char* iface) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (!IsCanBus(bus)) return NotCan();
    if (!path) return Fail(ERR_NULL_PARAMETER, "path is NULL");
    Recorder& rec = V().buses[bus].recorder;
    StopRecorder(rec);
    rec.file = std::fopen(path, "w");
    if (!rec.file) {
        char text[80];
        std::snprintf(text, sizeof text, "Could not create the log file: %s", std::strerror(errno));
        return Fail(ERR_FAILED, text);
    }
    rec.iface = iface && *iface ? iface : "can0";
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_StopRecording(uint32_t bus) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (!V().buses[bus].recorder.file) return Fail(ERR_FAILED, "The bus is not being recorded");
    StopRecorder(V().buses[bus].recorder);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_Replay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options,
                                      uint32_t* frameCount) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    return StartReplay(bus, path, delayMs, options, frameCount);
}

QSIM_EXPORT int32_t PTAPI QSim_StopReplay(uint32_t bus) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    StopReplay(bus);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_AddIsoTpResponder(uint32_t bus, uint32_t rxId, uint32_t txId, uint32_t flags) {
    auto hold = Lock();
    if (!BusValid(bus)) return BadBus();
    if (!IsCanBus(bus)) return NotCan();
    IsoTpResponder r;
    r.bus = bus;
    r.rxId = rxId;
    r.txId = txId;
    r.flags = flags & (CAN_29BIT_ID | ISO15765_FRAME_PAD);
    V().responders.push_back(r);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetKLineNode(uint32_t address, uint32_t keyByte1, uint32_t keyByte2) {
    auto hold = Lock();
    if (address > 0xFF || keyByte1 > 0xFF || keyByte2 > 0xFF)
        return Fail(ERR_INVALID_MSG, "Address and key bytes are bytes");
    Vehicle& v = V();
    v.klineAddress = address;
    v.klineKey1 = keyByte1;
    v.klineKey2 = keyByte2;
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetVirtualTime(uint32_t on) {
    auto hold = Lock();
    SetVirtualTime(on != 0);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_SetCallLatency(uint32_t microseconds) {
    auto hold = Lock();
    if (microseconds > QSIM_CALL_LATENCY_MAX_US) return Fail(ERR_INVALID_MSG, "A call takes at most one second");
    SetCallLatencyUs(microseconds);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI QSim_AdvanceTime(uint32_t milliseconds) {
    auto hold = Lock();
    if (!V().virtualTime) return Fail(ERR_FAILED, "The clock is not in virtual time");
    AdvanceTime(uint64_t(milliseconds) * 1000u);
    return STATUS_NOERROR;
}
