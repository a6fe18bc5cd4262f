// Shared set-up of the receive tests: an attached driver with fresh tables,
// the fake J2534 library in the PassThru table, one channel connection, and
// client records placed on it directly with their queues, as a connect
// leaves them. The debug log goes to a private file at level 2.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/connections/client_setup.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/call_pacing.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "support/fake_passthru.h"
#include "support/test_env.h"

namespace rxtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChannel = 100;
constexpr uint32_t kStamp = 0x01020304;  // time stamp of the test messages: bytes 01 02 03 04

// A client of the kind on connection 0, pass-all unless told otherwise.
inline int AddClient(int32_t kind, int16_t filterState = 1, int connectIndex = 0) {
    int j = 0;
    while (ClientData[j].DeviceIndex != -1) ++j;
    ResetClientForConnect(j);
    ClientRecord& client = ClientData[j];
    client.DeviceIndex = 0;
    PublishClientDeviceIndex(j, 0);
    client.ConnectIndex = connectIndex;
    client.ProtocolKind = kind;
    client.Traffic.RPCurrentFilterState = filterState;
    EXPECT_EQ(AllocateRxQueue(j, 0), 0);
    return j;
}

inline int16_t IdOf(int j) { return static_cast<int16_t>(j + kFirstClientId); }

// A received J2534 message with the test time stamp; ExtraDataIndex =
// the data length unless given.
inline PASSTHRU_MSG Rx(uint32_t protocol, Bytes data, uint32_t rxStatus = 0, int64_t extraDataIndex = -1) {
    PASSTHRU_MSG msg = fake::MakeMessage(protocol, 0, data);
    msg.RxStatus = rxStatus;
    msg.Timestamp = kStamp;
    msg.ExtraDataIndex = extraDataIndex < 0 ? msg.DataSize : static_cast<uint32_t>(extraDataIndex);
    return msg;
}
// The loopback of a transmission of client j.
inline PASSTHRU_MSG Loopback(int j, uint32_t protocol, Bytes data, uint32_t rxStatus = 0) {
    PASSTHRU_MSG msg = Rx(protocol, std::move(data), rxStatus | TX_MSG_TYPE);
    msg.TxFlags = static_cast<uint32_t>(j) << TX_CLIENT_INDEX_SHIFT;
    return msg;
}

inline void Queue(const PASSTHRU_MSG& msg) { fake::Fake().pendingRx.push_back(msg); }

// Reads one message of client j (echo byte as the client's setting has
// it); the result of the read and the bytes read.
inline int16_t Read(int j, Bytes& out, int16_t bufferSize = 4200) {
    std::vector<char> buffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1));
    ReadRequest req;
    req.ClientID = IdOf(j);
    req.fpchAPIMessage = buffer.data();
    req.BufferSize = bufferSize;
    req.CallStart = plat::TickCount();
    int16_t result = HandleRead(&req);
    out.assign(buffer.begin(), buffer.begin() + (result > 0 ? result : 0));
    return result;
}
inline Bytes ReadBytes(int j) {
    Bytes out;
    EXPECT_GT(Read(j, out), 0);
    return out;
}

// Delivers msg to client j and reads back the message as stored (echo
// byte included); empty when nothing was published.
inline Bytes Stored(int j, const PASSTHRU_MSG& msg) {
    if (DeliverToClient(j, msg) != 1) return {};
    ClientData[j].Settings.EchoTxMessages = 1;
    Bytes out = ReadBytes(j);
    ClientData[j].Settings.EchoTxMessages = 0;
    return out;
}

// The clock of the paced polls: it stands still unless a test moves it, so
// a poll takes no time and every read of an empty queue polls.
inline uint64_t gPacingNowUs = 0;
inline uint64_t PacingTestClock() { return gPacingNowUs; }

class ReceiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DriverProcessAttach();
        gPacingNowUs = 1;
        SetPacingClock(PacingTestClock);
        ForgetConnectionPolls();
        dir_ = testenv::MakeTempDir("rxlog");
        logPath_ = (dir_ / "log.txt").string();
        ResetDebugLog();
        SetLogPath(logPath_.c_str());
        SetDebugLevel(2);
        fake::Fake().Reset();
        fake::Fake().Install();
        ClearLastError();
        ConnectData[0].ChannelID = static_cast<int32_t>(kChannel);
        ConnectData[0].InUse = true;
    }
    void TearDown() override {
        for (ClientRecord& client : ClientData) {
            FreeRxQueue(client.Queue);
            client.Queue = nullptr;
        }
        ResetAllTables();
        ResetDebugLog();
        SetDebugLevel(0);
        SetReadTimeoutCapForTests(0);
        SetPacingClock(nullptr);
        ForgetConnectionPolls();
        std::error_code ignored;
        testenv::fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> LogLines() const { return testenv::ReadLines(logPath_); }
    bool Logged(const std::string& text) const { return testenv::Contains(LogLines(), text); }
    int CountLogged(const std::string& text) const { return testenv::CountContaining(LogLines(), text); }

  private:
    testenv::fs::path dir_;
    std::string logPath_;
};

}  // namespace rxtest
