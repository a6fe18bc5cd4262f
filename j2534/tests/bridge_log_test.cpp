// The SLCAN bridge, candump recording and replay, and the environment settings.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "j2534/tests/sim_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class BridgeTest : public SimTest {
  protected:
    uint32_t port = 0;
    intptr_t client = -1;

    void StartBridge() {
        ASSERT_EQ(STATUS_NOERROR, api.StartSlcanBridge(QSIM_BUS_CAN1, 0, &port)) << api.LastError();
        client = TcpConnect(uint16_t(port));
        ASSERT_NE(-1, client);
    }
    void TearDown() override {
        if (client != -1) TcpClose(client);
        SimTest::TearDown();
    }
    std::string Command(const std::string& command) {
        TcpSend(client, command + "\r");
        return TcpReadReply(client);
    }
};

}  // namespace

TEST_F(BridgeTest, CommandsAnswerAsTheLawicelProtocol) {
    StartBridge();
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"C", "\a"},      {"S6", "\r"}, {"S9", "\a"},    {"s011C", "\r"},   {"V", "V1013\r"},  {"v", "v1013\r"},
        {"N", "NA123\r"}, {"F", "\a"},  {"t1230", "\a"}, {"O", "\r"},       {"O", "\a"},       {"S4", "\a"},
        {"F", "F00\r"},   {"Z1", "\r"}, {"Z0", "\r"},    {"t12", "\a"},     {"t8001AA", "\a"}, {"t1232AA", "\a"},
        {"x", "\a"},      {"C", "\r"},  {"L", "\r"},     {"t1231AA", "\a"}, {"C", "\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reply, Command(c.command)) << c.command;
}

// The bridge serves programs of this machine only: it is not reachable on
// any other address the machine has, nor on one made for the test when the
// machine has none.
TEST_F(BridgeTest, IsReachableOnTheLoopbackAddressOnly) {
    StartBridge();
    constexpr uint32_t kConnectWaitMs = 3000;
    ASSERT_TRUE(TcpReachable("127.0.0.1", uint16_t(port), kConnectWaitMs)) << "the bridge does not answer at all";
    std::vector<std::string> others = OtherAddressesOfThisMachine();
    bool made = false;
    if (others.empty()) {
        std::string address = AddTestAddress();
        if (address.empty())
            GTEST_SKIP() << "this machine has no address but loopback ones, and the test could not add one "
                            "(on Linux a dummy interface needs root and the dummy driver; on Windows it adds none)";
        others.push_back(address);
        made = true;
    }
    for (const std::string& address : others)
        EXPECT_FALSE(TcpReachable(address, uint16_t(port), kConnectWaitMs)) << "the bridge answers on " << address;
    if (made) RemoveTestAddress();
}

// A line longer than any command is answered with one BEL and none of it is
// carried out, whether it comes whole or in pieces: the rest of a line cut
// by the limit is not a command of its own.
TEST_F(BridgeTest, ALineTooLongIsAnsweredOnceAndNoneOfItIsCarriedOut) {
    StartBridge();
    ASSERT_EQ("\r", Command("O"));
    EXPECT_EQ("\a", Command("C" + std::string(80, '0'))) << "whole";
    EXPECT_EQ("F00\r", Command("F")) << "the long C line closed the channel";
    TcpSend(client, std::string(100, '0'));  // past the limit, no line end yet
    EXPECT_EQ("\a", TcpReadReply(client));
    TcpSend(client, "00t1230\r");  // the end of that line
    EXPECT_EQ("V1013\r", Command("V")) << "the end of the long line was taken as a command";
    QSIM_FRAME f;
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 0)) << "a frame from the end of the long line reached the bus";
}

// A peer that leaves in the middle of a line takes it along: the bridge
// serves the next client as before.
TEST_F(BridgeTest, APeerThatLeavesMidLineLeavesTheBridgeServing) {
    StartBridge();
    ASSERT_EQ("\r", Command("O"));
    TcpSend(client, "t1232AA");
    TcpClose(client);
    client = TcpConnect(uint16_t(port));
    ASSERT_NE(-1, client);
    EXPECT_EQ("V1013\r", Command("V"));
    EXPECT_EQ("\a", Command("BB")) << "the left line's rest is no part of another client's";
    QSIM_FRAME f;
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 0));
}

TEST_F(BridgeTest, AClientIsOneMoreNodeOnTheBus) {
    StartBridge();
    uint32_t ch = Connect(CAN, CAN_ID_BOTH);
    PassAll(ch, CAN);
    ASSERT_EQ("\r", Command("O"));
    ASSERT_EQ("z\r", Command("t1232AABB"));
    ASSERT_EQ("Z\r", Command("T18DAF1103010203"));
    ASSERT_EQ("z\r", Command("r7DF8"));
    PASSTHRU_MSG m;
    ASSERT_TRUE(ReadOne(ch, &m));
    EXPECT_EQ(Can(0x123, {0xAA, 0xBB}), DataOf(m));
    ASSERT_TRUE(ReadOne(ch, &m));
    EXPECT_EQ(Can(0x18DAF110, {1, 2, 3}), DataOf(m));
    EXPECT_EQ(uint32_t(CAN_29BIT_ID), m.RxStatus);
    EXPECT_TRUE(Read(ch).empty());  // remote frames do not reach PassThru channels
    QSIM_FRAME f;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(QSIM_SENDER_SLCAN, f.Sender);
    EXPECT_EQ(QSIM_FRAME_RTR, f.Flags);
    EXPECT_EQ(8u, f.DataLength);

    ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN, Can(0x456, {1, 2, 3}))));
    EXPECT_EQ("t4563010203\r", TcpReadReply(client));
    Inject(QSIM_BUS_CAN1, Can(0x1ABCDEF0), CAN_29BIT_ID);
    EXPECT_EQ("T1ABCDEF00\r", TcpReadReply(client));
    ASSERT_EQ("\r", Command("Z1"));
    Inject(QSIM_BUS_CAN1, Can(0x7FF, {0x11}));
    std::string line = TcpReadReply(client);
    EXPECT_TRUE(std::regex_match(line, std::regex("t7FF111[0-9A-F]{4}\r"))) << line;
    ASSERT_EQ("\r", Command("C"));
    Inject(QSIM_BUS_CAN1, Can(0x100));
    EXPECT_TRUE(TcpQuiet(client, 200));  // a closed channel hears nothing
    EXPECT_EQ(STATUS_NOERROR, api.StopSlcanBridge(QSIM_BUS_CAN1));
    EXPECT_EQ(ERR_FAILED, api.StopSlcanBridge(QSIM_BUS_CAN1));
    EXPECT_EQ(ERR_NOT_SUPPORTED, api.StartSlcanBridge(QSIM_BUS_J1708, 0, &port));
}

TEST_F(SimTest, RecordedLogReplaysToTheSameFrames) {
    std::string path = TempPath("record.log");
    ASSERT_EQ(STATUS_NOERROR, api.StartRecording(QSIM_BUS_CAN1, path.c_str(), "vcan0"));
    Inject(QSIM_BUS_CAN1, Can(0x123, {0xDE, 0xAD, 0xBE, 0xEF}));
    Inject(QSIM_BUS_CAN1, Can(0x18DAF110, {}), CAN_29BIT_ID, 100);
    Inject(QSIM_BUS_CAN1, Can(0x7DF, Bytes(3)), QSIM_FRAME_RTR, 200);
    QSIM_FRAME original[3];
    for (QSIM_FRAME& f : original) ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    ASSERT_EQ(STATUS_NOERROR, api.StopRecording(QSIM_BUS_CAN1));
    auto lines = Lines(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\(\d{10}\.\d{6}\) vcan0 123#DEADBEEF)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\(\d{10}\.\d{6}\) vcan0 18DAF110#)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\(\d{10}\.\d{6}\) vcan0 7DF#R3)"))) << lines[2];

    uint32_t count = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(STATUS_NOERROR, api.Replay(QSIM_BUS_CAN1, path.c_str(), 0, 0, &count));
    EXPECT_EQ(3u, count);
    QSIM_FRAME replayed[3];
    for (QSIM_FRAME& f : replayed) ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DataOf(original[i]), DataOf(replayed[i]));
        EXPECT_EQ(original[i].Flags, replayed[i].Flags);
        EXPECT_EQ(original[i].DataLength, replayed[i].DataLength);
        EXPECT_EQ(QSIM_SENDER_REPLAY, replayed[i].Sender);
    }
    // The timing of the log is kept: no frame comes earlier than its offset
    // in the log (a slow machine can only make them later).
    EXPECT_GE(elapsedUs.count() + 1000, int64_t(original[2].Timestamp - original[0].Timestamp));
    std::remove(path.c_str());
}

TEST_F(SimTest, ReplayReadsCandumpFilesOfOtherTools) {
    std::string path = TempPath("other.log");
    {
        std::ofstream file(path);
        file << "(1436509052.249713) can0 123#DEADBEEF\n"
                "(1436509052.259713) vcan1 12345678#R\n"
                "(1436509052.269713) can0 123##1AABB\n"     // CAN FD: not replayed
                "(1436509052.279713) can0 20000080#0000\n"  // an error frame: not replayed
                "garbage\n"
                "(1436509052.284713) can0 D7F#01\n"  // three digits above 7FF: no such frame
                "(1436509052.289713) can1 7FF#11.22.33\n";
    }
    uint32_t ch = Connect(CAN);
    PassAll(ch, CAN);
    uint32_t count = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(STATUS_NOERROR, api.Replay(QSIM_BUS_CAN1, path.c_str(), 10, 0, &count));
    EXPECT_EQ(3u, count);
    PASSTHRU_MSG a, b;
    ASSERT_TRUE(ReadOne(ch, &a));
    ASSERT_TRUE(ReadOne(ch, &b));  // the extended remote frame does not reach the channel
    auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(Can(0x123, {0xDE, 0xAD, 0xBE, 0xEF}), DataOf(a));
    EXPECT_EQ(Can(0x7FF, {0x11, 0x22, 0x33}), DataOf(b));
    EXPECT_GT(b.Timestamp, a.Timestamp);
    // 10 ms of delay, then the 40 ms between the two frames of the log.
    EXPECT_GE(elapsedUs.count() + 1000, 50000);
    EXPECT_EQ(ERR_FAILED, api.Replay(QSIM_BUS_CAN1, "/nonexistent/x.log", 0, 0, &count));
    EXPECT_EQ(ERR_NOT_SUPPORTED, api.Replay(QSIM_BUS_KLINE, path.c_str(), 0, 0, &count));
    std::remove(path.c_str());
}

TEST_F(SimTest, EnvironmentConfiguresBridgeLogVoltageAndReplay) {
    uint32_t port = 0;
    ASSERT_EQ(STATUS_NOERROR, api.StartSlcanBridge(QSIM_BUS_CAN1, 0, &port));
    ASSERT_EQ(STATUS_NOERROR, api.StopSlcanBridge(QSIM_BUS_CAN1));
    std::string log = TempPath("env.log"), replay = TempPath("env_replay.log");
    {
        std::ofstream file(replay);
        file << "(1.000000) can0 321#01\n";
    }
    SetEnvironment("QUARLEX_SIM_SLCAN_PORT", std::to_string(port).c_str());
    SetEnvironment("QUARLEX_SIM_LOG", log.c_str());
    SetEnvironment("QUARLEX_SIM_VBATT_MV", "13500");
    SetEnvironment("QUARLEX_SIM_REPLAY", replay.c_str());
    ASSERT_EQ(STATUS_NOERROR, api.Reset());
    SetEnvironment("QUARLEX_SIM_SLCAN_PORT", "");
    SetEnvironment("QUARLEX_SIM_LOG", "");
    SetEnvironment("QUARLEX_SIM_VBATT_MV", "");

    intptr_t client = TcpConnect(uint16_t(port));
    ASSERT_NE(-1, client);
    TcpSend(client, "O\r");
    EXPECT_EQ("\r", TcpReadReply(client));
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
    SetEnvironment("QUARLEX_SIM_REPLAY", "");
    PassAll(Connect(CAN), CAN);  // the replay starts for its first listener
    EXPECT_EQ("t321101\r", TcpReadReply(client));
    TcpClose(client);
    uint32_t mv = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Ioctl(device, READ_VBATT, nullptr, &mv));
    EXPECT_EQ(13500u, mv);
    ASSERT_EQ(STATUS_NOERROR, api.Reset());  // ends the recording
    auto lines = Lines(log);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" can0 321#01"));
    std::remove(log.c_str());
    std::remove(replay.c_str());
}

// The replay of the environment waits until a channel on its bus has a pass
// filter, then keeps its delay: an application that opens the device,
// connects and sets its filter sees every frame of the log.
TEST_F(SimTest, AnEnvironmentReplayWaitsForItsFirstListenerAndIsSeenWhole) {
    std::string path = TempPath("whole.log");
    {
        std::ofstream file(path);
        for (int i = 0; i < 5; ++i) file << "(1436509052.00" << i << "000) can0 10" << i << "#0" << i << "\n";
    }
    SetEnvironment("QUARLEX_SIM_REPLAY", path.c_str());
    SetEnvironment("QUARLEX_SIM_REPLAY_DELAY_MS", "5");
    ASSERT_EQ(STATUS_NOERROR, api.Reset());
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
    SetEnvironment("QUARLEX_SIM_REPLAY", "");
    SetEnvironment("QUARLEX_SIM_REPLAY_DELAY_MS", "");

    uint32_t ch = Connect(CAN);
    // Neither a channel nor a block filter is a listener.
    ASSERT_EQ(STATUS_NOERROR, AddFilter(ch, BLOCK_FILTER, CAN, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x07, 0xFF}));
    QSIM_FRAME early;
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &early, 50));
    PassAll(ch, CAN);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        PASSTHRU_MSG m;
        ASSERT_TRUE(ReadOne(ch, &m));
        const Bytes expected = {0x00, 0x00, 0x01, uint8_t(i), uint8_t(i)};  // identifier 0x10i, one data byte i
        EXPECT_EQ(expected, DataOf(m));
    }
    std::remove(path.c_str());
}
