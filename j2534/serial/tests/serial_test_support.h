// What QuarlexSerial's tests share: the PassThru calls (the library's front
// end and backend are linked into the test program), a device and channel
// opened on a fake adapter, and reads with bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quarlex_j2534.h"
#include "j2534/serial/serial_adapter.h"
#include "j2534/serial/tests/fake_adapter.h"
#include "j2534/sim_core.h"

extern "C" {
int32_t PassThruOpen(void* pName, uint32_t* pDeviceID);
int32_t PassThruClose(uint32_t DeviceID);
int32_t PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t BaudRate,
                        uint32_t* pChannelID);
int32_t PassThruDisconnect(uint32_t ChannelID);
int32_t PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
int32_t PassThruWriteMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
int32_t PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, PASSTHRU_MSG* pMaskMsg,
                               PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterID);
int32_t PassThruReadVersion(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion, char* pApiVersion);
int32_t PassThruGetLastError(char* pErrorDescription);
int32_t PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, void* pInput, void* pOutput);
}

namespace qsim::test {

using Bytes = std::vector<uint8_t>;

// Generous: the machine is shared, and a bound only ends a wait that failed.
constexpr uint32_t kAwaitMs = 5000;

inline std::string LastError() {
    char text[80] = {};
    PassThruGetLastError(text);
    return text;
}

inline Bytes Can(uint32_t id, Bytes data = {}) {
    Bytes b{uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    b.reserve(b.size() + data.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline PASSTHRU_MSG Message(const Bytes& data, uint32_t txFlags = 0) {
    PASSTHRU_MSG m{};
    m.ProtocolID = CAN;
    m.TxFlags = txFlags;
    m.DataSize = uint32_t(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

inline Bytes DataOf(const PASSTHRU_MSG& m) { return Bytes(m.Data, m.Data + m.DataSize); }

// The counts of the backend's session (there must be one).
inline SerialCounts Counts() {
    std::lock_guard<std::mutex> hold(V().lock);
    SerialSession* s = CurrentSerialSession();
    return s != nullptr ? SerialCountsOf(*s) : SerialCounts{};
}

inline uint64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    auto d = std::chrono::steady_clock::now() - since;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// A device and a CAN channel (both identifier sizes, every frame passed) on
// a fake adapter.
struct Opened {
    uint32_t device = 0, channel = 0;
    int32_t openStatus = -1, connectStatus = -1;

    Opened(const std::string& port, uint32_t rate = 500000) {
        openStatus = PassThruOpen(const_cast<char*>(port.c_str()), &device);
        if (openStatus != STATUS_NOERROR) return;
        connectStatus = PassThruConnect(device, CAN, CAN_ID_BOTH, rate, &channel);
        if (connectStatus != STATUS_NOERROR) return;
        PASSTHRU_MSG mask = Message(Can(0)), pattern = Message(Can(0));
        uint32_t filter = 0;
        PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &filter);
    }
    ~Opened() {
        if (openStatus == STATUS_NOERROR) PassThruClose(device);
    }
    bool Ok() const { return openStatus == STATUS_NOERROR && connectStatus == STATUS_NOERROR; }

    // One message within the bound: its status, the message in *out.
    int32_t ReadOne(PASSTHRU_MSG* out, uint32_t timeoutMs = kAwaitMs) {
        uint32_t count = 1;
        return PassThruReadMsgs(channel, out, &count, timeoutMs);
    }
    int32_t Write(const Bytes& data, uint32_t txFlags = 0) {
        PASSTHRU_MSG m = Message(data, txFlags);
        uint32_t count = 1;
        return PassThruWriteMsgs(channel, &m, &count, 0);
    }
};

}  // namespace qsim::test
