// Shared set-up of the transmit tests: fresh tables, the recording fake J2534
// library, and one connected client of a chosen protocol kind on channel 100.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic.h"
#include "support/fake_passthru.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace txtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChannel = 100;
constexpr uint32_t kClientProtocolId = 0x1234;  // written into every message
constexpr uintptr_t kWindow = 77;
constexpr uint32_t kErrorMessageId = 0xC001;

using testenv::LogCapture;

class TransmitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetAllTables();
        fake::Fake().Reset();
        fake::Fake().Install();
        ClearLastError();
        ClearPassThruErrorText();
    }
    void TearDown() override {
        ResetAllTables();
        UnbindLibrary();
    }

    // A connected client on connection 0; returns its client id.
    static int16_t AddClient(int32_t kind, int clientIndex = 3) {
        ConnectData[0].ChannelID = static_cast<int32_t>(kChannel);
        ConnectData[0].InUse = true;
        ClientRecord& client = ClientData[clientIndex];
        client = ClientRecord{};
        client.DeviceIndex = 0;
        client.ConnectIndex = 0;
        client.ProtocolID = kClientProtocolId;
        client.ProtocolKind = kind;
        PublishClientDeviceIndex(clientIndex, 0);
        return static_cast<int16_t>(clientIndex + kFirstClientId);
    }
    static ClientRecord& Client(int16_t clientId) { return ClientData[clientId - kFirstClientId]; }
    static void GiveWindow(int16_t clientId) {
        Client(clientId).HwndClient = kWindow;
        Client(clientId).ErrorMessageId = kErrorMessageId;
    }

    // RP1210_SendMessage as the worker runs it. The message lives in a buffer
    // of exactly its size, so a read past it is caught by the sanitizer.
    struct Sent {
        int16_t result;
        SendRequest req;
        Bytes buffer;  // the application's buffer after the call
    };
    static Sent Send(int16_t clientId, const Bytes& message, int16_t notify = 0, int16_t block = 0,
                     uint32_t workerThreadId = 0) {
        return SendSized(clientId, message, static_cast<int16_t>(message.size()), notify, block, workerThreadId);
    }
    static Sent SendSized(int16_t clientId, const Bytes& message, int16_t size, int16_t notify = 0, int16_t block = 0,
                          uint32_t workerThreadId = 0) {
        Sent sent{0, {}, message};
        sent.req.ClientID = clientId;
        sent.req.fpchClientMessage = reinterpret_cast<char*>(sent.buffer.data());
        sent.req.MessageSize = size;
        sent.req.NotifyStatusOnTx = notify;
        sent.req.Block = block;
        sent.result = HandleSend(&sent.req, workerThreadId);
        return sent;
    }

    static std::vector<fake::Call> Writes() { return fake::Fake().CallsOf("PassThruWriteMsgs"); }
    static std::string LastErrorText() { return ReadLastError().text; }
    static int32_t LastErrorCode() { return ReadLastError().code; }
    static Bytes EchoCopy(int16_t clientId, size_t size) {
        const uint8_t* copy = Client(clientId).Traffic.LastTxMessage;
        return Bytes(copy, copy + size);
    }
};

// A message of `size` bytes: the given leading bytes, then 0x5A filler.
inline Bytes MessageOf(size_t size, Bytes head = {}) {
    Bytes m(size, 0x5A);
    for (size_t i = 0; i < head.size() && i < size; ++i) m[i] = head[i];
    return m;
}

}  // namespace txtest
