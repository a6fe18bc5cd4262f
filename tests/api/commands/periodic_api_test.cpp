// The periodic broadcast list on QuarlexSim: each entry's frame on the
// simulated bus at its interval, and no frame after remove or disconnect.
#include "commands_api_fixture.h"

namespace {

using cmdapi::Bytes;
using cmdapi::CommandsApiTest;

constexpr uint8_t kAdd = 1, kRemove = 4;
constexpr uint16_t kIntervalMs = 40;
// Long enough for several intervals: a frame that still came would be seen.
constexpr uint32_t kQuietWaitMs = 5 * kIntervalMs;

// Add request: sub-command, result, interval, length, then a J1939 message
// of PGN 0xFEF1 (F1 FE 00), priority 6, source 0x25, global, data 11 22.
Bytes AddJ1939(uint16_t interval) {
    return {kAdd,
            0,
            static_cast<uint8_t>(interval),
            static_cast<uint8_t>(interval >> 8),
            8,
            0,
            0xF1,
            0xFE,
            0x00,
            0x06,
            0x25,
            0xFF,
            0x11,
            0x22};
}

const Bytes kFrame = {0x18, 0xFE, 0xF1, 0x25,  // identifier 0x18FEF125
                      0x11, 0x22};

class PeriodicApiTest : public CommandsApiTest {
  protected:
    // Adds the broadcast on the client: its entry number.
    int Add(int16_t clientId) {
        Bytes buffer = AddJ1939(kIntervalMs);
        EXPECT_EQ(RP1210_SendCommand(RP1210_Set_Broadcast_For_J1939, clientId, reinterpret_cast<char*>(buffer.data()),
                                     static_cast<int16_t>(buffer.size())),
                  0)
            << LastText();
        return buffer[1];
    }
    // The next frame of the broadcast on CAN1.
    bool NextFrame(QSIM_FRAME* frame, uint32_t waitMs = 2000) {
        return sim.TakeBusFrame(QSIM_BUS_CAN1, frame, waitMs) == STATUS_NOERROR;
    }
    void ExpectQuiet() {
        sim.ClearBusFrames(QSIM_BUS_CAN1);
        QSIM_FRAME frame{};
        EXPECT_FALSE(NextFrame(&frame, kQuietWaitMs)) << "a frame after the broadcast was stopped";
    }
};

TEST_F(PeriodicApiTest, TheBroadcastGoesOutAtItsIntervalUntilRemoved) {
    ASSERT_EQ(Connect(1, "J1939"), 10) << LastText();
    sim.ClearBusFrames(QSIM_BUS_CAN1);
    ASSERT_EQ(Add(10), 0);

    QSIM_FRAME frames[4] = {};
    for (QSIM_FRAME& frame : frames) {
        ASSERT_TRUE(NextFrame(&frame));
        EXPECT_EQ(Bytes(frame.Data, frame.Data + frame.DataSize), kFrame);
        EXPECT_NE(frame.Flags & CAN_29BIT_ID, 0u);
    }
    // The frames are due at fixed multiples of the interval after the first:
    // a late frame shortens the next gap, but three intervals cannot pass in
    // less than two, however late the first frame was.
    for (int i = 1; i < 4; ++i) EXPECT_GT(frames[i].Timestamp, frames[i - 1].Timestamp) << i;
    EXPECT_GE(frames[3].Timestamp - frames[0].Timestamp, 2u * kIntervalMs * 1000u);

    Bytes remove = {kRemove, 0xAA, 0};
    ASSERT_EQ(RP1210_SendCommand(RP1210_Set_Broadcast_For_J1939, 10, reinterpret_cast<char*>(remove.data()), 3), 0);
    EXPECT_EQ(remove[1], 0);
    ExpectQuiet();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(PeriodicApiTest, AClientsBroadcastsStopWhenItDisconnectsFromASharedChannel) {
    ASSERT_EQ(Connect(1, "J1939"), 10) << LastText();
    ASSERT_EQ(Connect(1, "J1939"), 11) << LastText();
    ASSERT_EQ(Add(11), 0);
    QSIM_FRAME frame{};
    ASSERT_TRUE(NextFrame(&frame));
    // Client 10 keeps the channel open; client 11's broadcast goes with it.
    ASSERT_EQ(RP1210_ClientDisconnect(11), 0);
    ExpectQuiet();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(PeriodicApiTest, TheLastClientsBroadcastsEndWithItsChannel) {
    ASSERT_EQ(Connect(1, "J1939"), 10) << LastText();
    ASSERT_EQ(Add(10), 0);
    QSIM_FRAME frame{};
    ASSERT_TRUE(NextFrame(&frame));
    ASSERT_EQ(RP1210_ClientDisconnect(10), 0);
    ExpectQuiet();
}

}  // namespace
