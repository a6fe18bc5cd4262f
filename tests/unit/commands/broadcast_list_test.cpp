// The periodic broadcast list: buffer sizes per sub-command, entry numbers,
// the message limits and the J2534 periodic messages behind the entries.
#include <cstring>

#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandBuffer;
using cmdtest::CommandTest;
using conntest::LogCapture;

constexpr uint8_t kAdd = 1, kView = 2, kDestroy = 3, kRemove = 4, kList = 5;

// An add buffer: sub-command, result, interval and length (least significant
// byte first), message.
Bytes AddRequest(uint16_t interval, const Bytes& message) {
    Bytes b = {kAdd,
               0x77,
               static_cast<uint8_t>(interval & 0xFF),
               static_cast<uint8_t>(interval >> 8),
               static_cast<uint8_t>(message.size() & 0xFF),
               static_cast<uint8_t>(message.size() >> 8)};
    b.reserve(b.size() + message.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    b.insert(b.end(), message.begin(), message.end());
    return b;
}

// A J1939 message of n bytes: PGN 0xFEF1, priority 6, source 0x25, global.
Bytes J1939Message(size_t n) {
    Bytes m = {0xF1, 0xFE, 0x00, 0x06, 0x25, 0xFF};
    for (size_t i = m.size(); i < n; ++i) m.push_back(static_cast<uint8_t>(i));
    m.resize(n);
    return m;
}

class BroadcastTest : public CommandTest {
  protected:
    // Runs a broadcast command on the client; the result byte, or -1000 when
    // the command itself was refused (its code in lastCode).
    int Broadcast(int16_t number, int16_t clientId, const Bytes& bytes) {
        CommandBuffer buffer(bytes);
        lastCode = Command(number, clientId, buffer);
        if (lastCode != 0) return -1000;
        lastBuffer = buffer.Range(0, buffer.Size());
        return buffer[1];
    }
    int16_t lastCode = 0;
    Bytes lastBuffer;
};

struct ShortBuffer {
    Bytes Content;
    const char* Text;
};

TEST_F(BroadcastTest, ABufferTooShortForItsSubCommandIsRefusedAndLeftAlone) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Bytes longAdd = AddRequest(100, J1939Message(8));
    longAdd.pop_back();  // states 8 message bytes, holds 7
    const ShortBuffer cases[] = {
        {{kAdd, 0, 100, 0, 6}, "nBufferSize 5 < 6 for Broadcast command 1"},
        {longAdd, "nBufferSize 13 < 14 for Broadcast command 1"},
        {Bytes(21, 0), "nBufferSize 21 < 22 for Broadcast command 2"},
        {{kDestroy}, "nBufferSize 1 < 2 for Broadcast command 3"},
        {{kRemove, 0}, "nBufferSize 2 < 3 for Broadcast command 4"},
        {{kList}, "nBufferSize 1 < 2 for Broadcast command 5"},
    };
    for (ShortBuffer c : cases) {
        if (c.Content.size() == 21) c.Content[0] = kView;
        CommandBuffer buffer(c.Content);
        EXPECT_EQ(Command(RP1210_Set_Broadcast_For_J1939, 10, buffer), ERR_INVALID_COMMAND);
        EXPECT_EQ(LastErrorText(), c.Text);
        EXPECT_EQ(buffer.Range(0, buffer.Size()), c.Content) << "nothing written";
    }
    EXPECT_TRUE(Fake().CallsOf("PassThruStartPeriodicMsg").empty());
}

TEST_F(BroadcastTest, EntryNumbersOutsideTheListAndFreeEntriesYieldOne) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    for (uint8_t entry : {uint8_t{16}, uint8_t{0xFF}, uint8_t{3}}) {
        Bytes view(22, 0x55);
        view[0] = kView;
        view[2] = entry;
        EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, view), 1) << int(entry);
        EXPECT_EQ(lastBuffer[3], 0x55) << "nothing copied";
        EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, Bytes{kRemove, 0, entry}), 1);
    }
    LogCapture log;
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, Bytes{kRemove, 0, 0xFE}), 1);
    EXPECT_TRUE(log.Has("   Remove Broadcast #-2"));
    EXPECT_TRUE(log.Has("   Remove Broadcast result 1"));
    EXPECT_TRUE(Fake().CallsOf("PassThruStopPeriodicMsg").empty());
}

// Entry 16 of client 10 would be the first bytes of client 11's record;
// with client 11 connected they look like an entry in use. Neither view nor
// remove may touch them.
TEST_F(BroadcastTest, EntrySixteenIsOutsideTheListWithANeighbourConnected) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    ASSERT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 11, AddRequest(100, J1939Message(8))), 0);
    const ClientRecord before = ClientData[1];
    Fake().ClearCalls();
    Bytes view(22, 0x55);
    view[0] = kView;
    view[2] = 16;
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, view), 1);
    EXPECT_EQ(lastBuffer[3], 0x55) << "nothing copied";
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, Bytes{kRemove, 0, 16}), 1);
    EXPECT_TRUE(Fake().CallsOf("PassThruStopPeriodicMsg").empty());
    EXPECT_EQ(ClientData[1].DeviceIndex, before.DeviceIndex);
    EXPECT_EQ(ClientData[1].ConnectIndex, before.ConnectIndex);
    EXPECT_EQ(ClientData[1].ProtocolID, before.ProtocolID);
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 11, Bytes{kList, 0x77}), 1) << "the neighbour's list is intact";
}

struct LimitCase {
    const char* Protocol;
    int16_t Number;
    uint16_t Interval;
    Bytes Message;
};

TEST_F(BroadcastTest, MessagesOutsideTheLimitsFailWithoutReachingTheAdapter) {
    const LimitCase cases[] = {
        {"J1939", RP1210_Set_Broadcast_For_J1939, 4, J1939Message(6)},     // interval too short
        {"J1939", RP1210_Set_Broadcast_For_J1939, 100, J1939Message(5)},   // below the J1939 header
        {"J1939", RP1210_Set_Broadcast_For_J1939, 100, J1939Message(15)},  // more than one frame
        {"CAN", RP1210_Set_Broadcast_For_CAN, 100, {2, 0, 0, 1, 0x23}},    // no such CAN type
        {"CAN", RP1210_Set_Broadcast_For_CAN, 100, {0, 0x01, 0x23, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"CAN", RP1210_Set_Broadcast_For_CAN, 100, {1, 0, 0, 1}},
        {"J1708", RP1210_Set_Broadcast_For_J1708, 100, Bytes(13, 1)},  // 13 only in raw mode
        {"J1708", RP1210_Set_Broadcast_For_J1708, 100, {1}},
        {"J1850_104K", RP1210_Set_Broadcast_For_J1850, 100, Bytes(13, 1)},
        {"J1850_104K", RP1210_Set_Broadcast_For_J1850, 100, {}},
        {"ISO9141", RP1210_Set_Broadcast_For_ISO9141, 100, Bytes(14, 1)},
        {"KWP2000", RP1210_Set_Broadcast_For_KWP2000, 100, {1}},
        // A single frame carries 7 data bytes, 6 with the extension byte.
        {"ISO15765", RP1210_Set_Broadcast_For_ISO15765, 100, {0, 0, 0, 7, 0xE0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"ISO15765", RP1210_Set_Broadcast_For_ISO15765, 100, {2, 0, 0, 7, 0xE0, 0x33, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const LimitCase& c : cases) {
        SetUp();
        ASSERT_EQ(Connect(1, c.Protocol), 10);
        LogCapture log;
        EXPECT_EQ(Broadcast(c.Number, 10, AddRequest(c.Interval, c.Message)), 0xFF)
            << c.Protocol << " length " << c.Message.size();
        EXPECT_EQ(lastCode, 0);
        EXPECT_TRUE(log.Has("  Broadcast Message error, length " + std::to_string(c.Message.size())));
        EXPECT_TRUE(log.Has("   Add Broadcast result -1"));
        EXPECT_TRUE(Fake().CallsOf("PassThruStartPeriodicMsg").empty());
        TearDown();
    }
}

// A message type above 3 has no conversion: the add fails in its result
// byte and the command itself succeeds, as for any add that fails.
TEST_F(BroadcastTest, AnIso15765TypeAboveThreeFailsTheAddButNotTheCommand) {
    ASSERT_EQ(Connect(1, "ISO15765"), 10);
    const Bytes message = {4, 0, 0, 7, 0xE0, 0, 0x3E, 0x00};
    CommandBuffer buffer(AddRequest(100, message));
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Set_Broadcast_For_ISO15765, 10, buffer), 0);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_TRUE(log.Has("   Add Broadcast result -1"));
    EXPECT_TRUE(Fake().CallsOf("PassThruStartPeriodicMsg").empty());
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_ISO15765, 10, Bytes{kList, 0x77}), 0) << "no entry taken";
}

TEST_F(BroadcastTest, DestroyAndListOfAnEmptyListGiveZero) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, Bytes{kDestroy, 0x77}), 0);
    EXPECT_EQ(Broadcast(RP1210_Set_Broadcast_For_J1939, 10, Bytes{kList, 0x77}), 0);
}

}  // namespace
