// Shared set-up of the address-claim tests: fresh tables, the recording fake
// J2534 library, J1939 clients placed straight into the client table, and
// the tick run as the worker runs it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/j1939/claim_frames.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"
#include "driver/passthru/passthru_api.h"
#include "support/fake_passthru.h"
#include "unit/connections/connection_fixture.h"

namespace claimtest {

using Name = std::array<uint8_t, kNameSize>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChannel = 100;
constexpr uint32_t kJ1939ProtocolId = CAN;

// A NAME whose bytes are all `fill` except byte 7 (the most significant).
inline Name MakeName(uint8_t fill, uint8_t top) { return {fill, fill, fill, fill, fill, fill, fill, top}; }

class ClaimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conntest::FreeAllClients();
        ResetAllTables();
        fake::Fake().Reset();
        fake::Fake().Install();
        ClearLastError();
        OpenConnection(0, kChannel);
    }
    void TearDown() override {
        conntest::FreeAllClients();
        ResetAllTables();
    }

  public:
    static void OpenConnection(int c, uint32_t channel) {
        ConnectData[c].InUse = true;
        ConnectData[c].ChannelID = static_cast<int32_t>(channel);
        ConnectData[c].ProtocolID = kJ1939ProtocolId;
        ConnectData[c].IsAppPacketizingIncomingMsgs = 0;
    }
    static void AddClient(int j, int c = 0, int32_t kind = KIND_J1939) {
        ClientData[j] = ClientRecord{};
        PublishClientDeviceIndex(j, 0);
        ClientData[j].ConnectIndex = c;
        ClientData[j].ProtocolID = kJ1939ProtocolId;
        ClientData[j].ProtocolKind = kind;
    }

    // Ticks of the J1939 timers, as the worker runs them.
    static void Tick(int times = 1) {
        for (int t = 0; t < times; ++t) TickJ1939();
    }

    static int16_t Protect(int j, uint8_t address, const Name& name) { return ProtectAddress(j, address, name.data()); }
    // Protects and runs the claim to its end without contention.
    static void Claim(int j, uint8_t address, const Name& name) {
        ASSERT_EQ(0, Protect(j, address, name));
        Tick(9);
        ASSERT_NE(nullptr, SlotOf(address));
        ASSERT_EQ(ClaimState::HaveAddress, SlotOf(address)->Claim.State);
    }

    static AddressSlot* SlotOf(uint8_t address, int c = 0) {
        for (AddressSlot& slot : ConnectData[c].AddressSlots)
            if (slot.Address != kFreeAddress && slot.Address == address) return &slot;
        return nullptr;
    }

    // A received frame: identifier and data bytes as they came off the bus.
    static int Receive(const Bytes& bytes, uint32_t rxStatus = 0, int c = 0) {
        PASSTHRU_MSG msg{};
        msg.ProtocolID = kJ1939ProtocolId;
        msg.RxStatus = rxStatus | CAN_29BIT_ID;
        msg.DataSize = static_cast<uint32_t>(bytes.size());
        msg.ExtraDataIndex = msg.DataSize;
        std::memcpy(msg.Data, bytes.data(), bytes.size());
        return OnClaimFrame(c, msg);
    }

    // The frames written since the last call, each checked to be one
    // message with time-out 0 on the channel.
    static std::vector<PASSTHRU_MSG> TakeWritten(uint32_t channel = kChannel) {
        std::vector<PASSTHRU_MSG> frames;
        for (const fake::Call& call : fake::Fake().CallsOf("PassThruWriteMsgs")) {
            EXPECT_EQ((std::vector<uint32_t>{channel, 1u, 0u}), call.args);
            frames.insert(frames.end(), call.messages.begin(), call.messages.end());
        }
        fake::Fake().ClearCalls();
        return frames;
    }
    static Bytes BytesOf(const PASSTHRU_MSG& msg) { return Bytes(msg.Data, msg.Data + msg.DataSize); }

    // Address Claimed from `address` with the NAME, as the driver writes it.
    static Bytes AddressClaimed(uint8_t address, const Name& name) {
        return {0x18, 0xEE, 0xFF, address, name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7]};
    }
    static Bytes CannotClaim(const Name& name) { return AddressClaimed(J1939_NULL_ADDRESS, name); }
    static Bytes RequestForClaim(uint8_t destination, uint8_t source = 0x20) {
        return {0x18, 0xEA, destination, source, 0x00, 0xEE, 0x00};
    }
    // The frames written since the last call, as bytes.
    static std::vector<Bytes> TakeWrittenBytes() {
        std::vector<Bytes> out;
        for (const PASSTHRU_MSG& msg : TakeWritten()) out.push_back(BytesOf(msg));
        return out;
    }
};

}  // namespace claimtest
