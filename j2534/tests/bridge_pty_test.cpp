// The SLCAN bridge on a pseudo-terminal: a program opens its slave side as it
// opens an SLCAN adapter's serial port, and meets the same protocol as over
// TCP; closing the port ends its session.
#include <string>

#include "j2534/tests/sim_fixture.h"

#ifdef _WIN32

// Windows has no pseudo-terminals: the call says so instead of pretending.
TEST_F(SimTest, APtyBridgeIsRefusedWithItsReason) {
    char path[QSIM_PTY_PATH_SIZE] = {};
    EXPECT_EQ(ERR_FAILED, api.StartSlcanPty(QSIM_BUS_CAN1, path));
    EXPECT_NE(std::string::npos, api.LastError().find("POSIX")) << api.LastError();
}

#else

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kReplyWaitMs = 3000;
// Long enough for the bridge's thread, which looks every few milliseconds,
// to notice that the port was closed, on a loaded machine too.
constexpr auto kNoticeWait = std::chrono::milliseconds(500);

class PtyBridgeTest : public SimTest {
  protected:
    std::string path;
    int port = -1;

    void StartPty() {
        char text[QSIM_PTY_PATH_SIZE] = {};
        ASSERT_EQ(STATUS_NOERROR, api.StartSlcanPty(QSIM_BUS_CAN1, text)) << api.LastError();
        path = text;
        ASSERT_EQ(0u, path.rfind("/dev/", 0)) << path;
        OpenPort();
    }
    void OpenPort() {
        port = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(port, 0) << path;
    }
    void ClosePort() {
        if (port >= 0) close(port);
        port = -1;
    }
    void TearDown() override {
        ClosePort();
        SimTest::TearDown();
    }
    void Send(const std::string& text) { ASSERT_EQ(ssize_t(text.size()), write(port, text.data(), text.size())); }
    // What arrives until a CR or BEL ends it, within kReplyWaitMs.
    std::string Reply() {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
        while (got.empty() || (got.back() != '\r' && got.back() != '\a')) {
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{port, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) break;
            char buffer[256];
            ssize_t n = read(port, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    std::string Command(const std::string& command) {
        Send(command + "\r");
        return Reply();
    }
    bool Quiet(int ms) {
        pollfd p{port, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }
};

}  // namespace

// The commands and frames of the TCP bridge, on the port; a TCP client of the
// same bus and the port's program hear each other.
TEST_F(PtyBridgeTest, ThePortSpeaksSlcanAndIsOneMoreNodeOnTheBus) {
    ASSERT_NO_FATAL_FAILURE(StartPty());
    EXPECT_EQ("V1013\r", Command("V"));
    EXPECT_EQ("\a", Command("F")) << "the channel is not open yet";
    EXPECT_EQ("\r", Command("S5"));
    EXPECT_EQ("\r", Command("O"));
    EXPECT_EQ("F00\r", Command("F"));
    EXPECT_EQ("\r", Command("Z0"));

    EXPECT_EQ("Z\r", Command("T18FEF10021122"));
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(Can(0x18FEF100, {0x11, 0x22}), DataOf(f));
    EXPECT_EQ(uint32_t(CAN_29BIT_ID), f.Flags);
    EXPECT_EQ(QSIM_SENDER_SLCAN, f.Sender);

    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x03, 0x41, 0x0D, 0x32}));
    EXPECT_EQ("t7E8403410D32\r", Reply());  // t, identifier 7E8, length 4, the data

    uint32_t tcpPort = 0;
    ASSERT_EQ(STATUS_NOERROR, api.StartSlcanBridge(QSIM_BUS_CAN1, 0, &tcpPort)) << api.LastError();
    intptr_t tcp = TcpConnect(uint16_t(tcpPort));
    ASSERT_NE(-1, tcp);
    TcpSend(tcp, "O\r");
    ASSERT_EQ("\r", TcpReadReply(tcp));
    TcpSend(tcp, "t1231AA\r");
    ASSERT_EQ("z\r", TcpReadReply(tcp));
    EXPECT_EQ("t1231AA\r", Reply());
    EXPECT_EQ("z\r", Command("t4560"));
    EXPECT_EQ("t4560\r", TcpReadReply(tcp));
    TcpClose(tcp);

    EXPECT_EQ("\r", Command("C"));
    Inject(QSIM_BUS_CAN1, Can(0x100));
    EXPECT_TRUE(Quiet(200)) << "a closed channel hears nothing";
}

// A program that closes the port takes its session along: the next one finds
// the channel closed and none of the frames of the time between.
TEST_F(PtyBridgeTest, ClosingThePortEndsItsSession) {
    ASSERT_NO_FATAL_FAILURE(StartPty());
    ASSERT_EQ("\r", Command("O"));
    Send("t1232AA");  // a line left unfinished
    ClosePort();
    std::this_thread::sleep_for(kNoticeWait);
    Inject(QSIM_BUS_CAN1, Can(0x321, {0x01}));
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_TRUE(Quiet(200)) << "a frame of the time without a program came through";
    EXPECT_EQ("\a", Command("F")) << "the channel of the last session is still open";
    EXPECT_EQ("\a", Command("BB")) << "the left line's rest is no part of the new session";
    ASSERT_EQ("\r", Command("O"));
    Inject(QSIM_BUS_CAN1, Can(0x322, {0x02}));
    EXPECT_EQ("t322102\r", Reply());  // t, identifier 322, length 1, 02
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(Can(0x321, {0x01}), DataOf(f)) << "the unfinished line reached the bus";
}

// One pseudo-terminal per bus, the CAN buses only; stopping the bridge hangs
// the port up.
TEST_F(PtyBridgeTest, RefusalsAndStop) {
    ASSERT_NO_FATAL_FAILURE(StartPty());
    char other[QSIM_PTY_PATH_SIZE] = {};
    EXPECT_EQ(ERR_DEVICE_IN_USE, api.StartSlcanPty(QSIM_BUS_CAN1, other));
    EXPECT_EQ(ERR_NOT_SUPPORTED, api.StartSlcanPty(QSIM_BUS_J1708, other));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.StartSlcanPty(QSIM_BUS_CAN2, nullptr));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.StartSlcanPty(QSIM_BUS_COUNT, other));
    ASSERT_EQ(STATUS_NOERROR, api.StartSlcanPty(QSIM_BUS_CAN2, other)) << api.LastError();
    EXPECT_NE(path, std::string(other));

    EXPECT_EQ(STATUS_NOERROR, api.StopSlcanBridge(QSIM_BUS_CAN1));
    char buffer[16];
    pollfd p{port, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, kReplyWaitMs));
    EXPECT_LE(read(port, buffer, sizeof buffer), 0) << "the port still answers after the bridge stopped";
}

#endif
