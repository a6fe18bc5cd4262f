// Shared set-up of the transport tests: one J1939 connection (index 0,
// channel 100) with J1939 clients, address slots set up directly in the
// table as a claimed address would be, the fake J2534 library recording
// every frame written, and the tick run by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"
#include "driver/traffic/traffic.h"
#include "support/fake_passthru.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace tptest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChannel = 100;
constexpr uint32_t kCanProtocol = CAN;

using testenv::LogCapture;

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetAllTables();
        fake::Fake().Reset();
        fake::Fake().Install();
        ClearLastError();
        ConnectRecord& conn = ConnectData[0];
        conn.InUse = true;
        conn.ChannelID = static_cast<int32_t>(kChannel);
        conn.ProtocolID = kCanProtocol;
        conn.IsAppPacketizingIncomingMsgs = 0;
        AddClient(0);
    }
    void TearDown() override {
        ResetAllTables();
        fake::Fake().Reset();
    }

    static void AddClient(int j) {
        ClientRecord& c = ClientData[j];
        c.DeviceIndex = 0;
        c.ConnectIndex = 0;
        c.ProtocolID = kCanProtocol;
        c.ProtocolKind = KIND_J1939;
    }
    // The slot of an address as a finished claim leaves it, with its members.
    static AddressSlot& Hold(int slotIndex, uint8_t address, std::vector<int> members) {
        AddressSlot& slot = ConnectData[0].AddressSlots[slotIndex];
        ResetAddressSlot(slot);
        slot.ProtocolId = kCanProtocol;
        slot.OwnerClient = members.front();
        slot.Address = address;
        slot.Claim.State = ClaimState::HaveAddress;
        for (int j : members) slot.Members[j] = true;
        return slot;
    }

    // Ticks of the J1939 services, as the worker runs them.
    static void Tick(int times = 1) {
        for (int t = 0; t < times; ++t) TickJ1939();
    }

    // A received frame: 4 identifier bytes then 8 data bytes.
    static PASSTHRU_MSG Frame(const Bytes& bytes, bool loopback = false, int senderClient = 0) {
        PASSTHRU_MSG msg = fake::MakeMessage(kCanProtocol, static_cast<uint32_t>(senderClient) << 12, bytes);
        msg.RxStatus = CAN_29BIT_ID | (loopback ? TX_MSG_TYPE : 0);
        msg.ExtraDataIndex = msg.DataSize;
        return msg;
    }
    static int Receive(const Bytes& bytes, bool loopback = false, int senderClient = 0) {
        return OnTransportFrame(0, Frame(bytes, loopback, senderClient));
    }

    // Every frame written so far, one entry per message, and the number of
    // PassThruWriteMsgs calls.
    static std::vector<Bytes> Written() {
        std::vector<Bytes> frames;
        for (const fake::Call& call : fake::Fake().CallsOf("PassThruWriteMsgs"))
            for (const PASSTHRU_MSG& msg : call.messages) frames.push_back(fake::DataOf(msg));
        return frames;
    }
    static int WriteCalls() { return fake::Fake().CountOf("PassThruWriteMsgs"); }
    static void ForgetWrites() { fake::Fake().ClearCalls(); }

    // A message in the RP1210 J1939 transmit layout.
    static Bytes TxMessage(uint32_t pgn, uint8_t how, uint8_t source, uint8_t destination, int dataBytes) {
        Bytes m = {static_cast<uint8_t>(pgn),
                   static_cast<uint8_t>(pgn >> 8),
                   static_cast<uint8_t>(pgn >> 16),
                   how,
                   source,
                   destination};
        for (int i = 0; i < dataBytes; ++i) m.push_back(static_cast<uint8_t>(i + 1));
        return m;
    }
    static int16_t Send(const Bytes& m, int16_t notify = 0, int16_t block = 0, int client = 0) {
        // The transmit path leaves the message in LastTxMessage first.
        TrafficClientState& traffic = ClientData[client].Traffic;
        std::copy(m.begin(), m.end(), traffic.LastTxMessage);
        traffic.ExpectedEchoLength = static_cast<int32_t>(m.size()) + 5;
        return StartTransportSend(client, m.data(), static_cast<int16_t>(m.size()), notify, block);
    }
};

}  // namespace tptest
