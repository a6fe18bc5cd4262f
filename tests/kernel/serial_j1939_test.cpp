// QUARLEX over QuarlexSerial over an SLCAN adapter that is not ours:
// can-utils' slcanpty offers the emulated controller can0 on a
// pseudo-terminal, QuarlexSerial opens it as an adapter's serial port, and
// on the other controller, can1, the Linux kernel's own J1939 stack and
// can-utils' cansend and candump are the other nodes. Raw CAN both ways,
// J1939 single frames both ways, the address claim won and lost, and BAM
// and RTS/CTS transfers both ways, byte for byte.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string>

#include "can_peer.h"
#include "j1939_peer.h"
#include "quarlex_app.h"
#include "slcan_adapter.h"

namespace {

using kerneltest::Bytes;
using kerneltest::J1939Message;
using kerneltest::J1939Peer;
using kerneltest::J1939TxMessage;
using kerneltest::kGlobalAddress;
using kerneltest::kNullAddress;
using kerneltest::kPgnAddressClaimed;
using kerneltest::kPgnProprietaryA;
using kerneltest::NameBytes;
using kerneltest::ProtectBuffer;
using kerneltest::RawFrame;
using kerneltest::RawPeer;

constexpr char kAdapterBus[] = "can0";  // slcanpty's
constexpr char kKernelBus[] = "can1";   // the kernel's nodes and can-utils
constexpr uint32_t kBitRate = 250000;
constexpr char kProtocolJ1939[] = "J1939:Baud=250";
constexpr char kProtocolCan[] = "CAN:Baud=250,IDSize=B";  // 11- and 29-bit identifiers
constexpr uint8_t kDriverAddress = 0x80;
constexpr uint8_t kKernelAddress = 0x30;
constexpr uint8_t kHowBroadcast = 0x80;  // bit 7 of the how/priority byte
constexpr uint32_t kPgnDm1 = 0x0FECA;
constexpr uint32_t kPgnProbe = 0x0FF00;  // what a kernel node sends to see that it holds its address
// NAMEs, compared as 64-bit numbers: the lower one has priority.
constexpr uint64_t kDriverName = 0x8000'0B00'00E0'1234;
constexpr uint64_t kLowerName = 0x8000'0A00'0000'0010;
constexpr uint64_t kHigherName = 0x8000'0D00'0000'0020;
constexpr uint8_t kContestedAddress = 0xA0;
// Layout of a CAN message (received: after the time stamp, without the echo
// byte): type 0 and an 11-bit identifier in 2 bytes, or type 1 and a 29-bit
// one in 4, most significant byte first; then the data.
constexpr size_t kTimeStampSize = 4;
// A transfer of 1785 bytes by RTS/CTS: 255 packets in blocks, through the
// serial line both ways.
constexpr int kTransferWaitMs = 60000;
constexpr int kCandumpWaitMs = 10000;
constexpr size_t kLogTail = 8000;

std::string Errno(int e) { return std::to_string(e) + " " + std::strerror(e); }

Bytes Payload(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + size);
    return data;
}

Bytes AfterTimeStamp(const Bytes& m) { return Bytes(m.begin() + kTimeStampSize, m.end()); }

// slcanpty ends when a write to its CAN socket fails, as it does with ENOBUFS
// when the interface's transmit queue is full: the queue gets room for a
// whole burst of transport packets.
constexpr int kTransmitQueueLength = 256;

int SetRate(const std::string& iface) {
    return kerneltest::Shell("/sbin/ip link set " + iface + " down && /sbin/ip link set " + iface +
                             " type can bitrate " + std::to_string(kBitRate) + " && /sbin/ip link set " + iface +
                             " txqueuelen " + std::to_string(kTransmitQueueLength) + " && /sbin/ip link set " + iface +
                             " up");
}

// The controllers at their rate and slcanpty on can0, once per process.
kerneltest::SlcanPtyAdapter& Adapter() {
    static kerneltest::SlcanPtyAdapter* adapter = new kerneltest::SlcanPtyAdapter;
    return *adapter;
}

const std::string& AdapterError() {
    static const std::string error = [] {
        for (const char* iface : {kAdapterBus, kKernelBus})
            if (SetRate(iface) != 0) return std::string("cannot set the bit rate of ") + iface;
        return Adapter().Start(kAdapterBus);
    }();
    return error;
}

std::string SerialLibrary() {
    const char* path = std::getenv("QUARLEX_SERIAL_LIBRARY");
    return path != nullptr && path[0] != '\0' ? path : "/opt/libQuarlexSerial.so";
}

// QuarlexSerial's registration, its port slcanpty's.
std::string Registration() {
    return "{\"NAME\": \"QuarlexSerial\", \"VENDOR\": \"QUARLEX\", \"FUNCTION_LIB\": \"" + SerialLibrary() +
           "\", \"PORT\": \"" + Adapter().port() + "\"}";
}

// QuarlexSerial's device, as config/QUARLEX.INI has it.
constexpr int16_t kSerialDevice = 11;
constexpr char kIni[] =
    "[VendorInformation]\n"
    "Name=QUARLEX\n"
    "DebugLevel=1\n"
    "Devices=11\n"
    "Protocols=1,2\n"
    "[DeviceInformation11]\n"
    "DeviceID=11\n"
    "DeviceDescription=QUARLEX QuarlexSerial, an SLCAN adapter on a serial port\n"
    "DeviceName=QuarlexSerial\n"
    "DeviceParams=J2534 QuarlexSerial by QUARLEX\n"
    "[ProtocolInformation1]\n"
    "ProtocolString=J1939\n"
    "ProtocolSpeed=250,500\n"
    "Devices=11\n"
    "[ProtocolInformation2]\n"
    "ProtocolString=CAN\n"
    "ProtocolSpeed=250,500\n"
    "Devices=11\n";

kerneltest::QuarlexApp& SharedApp() {
    static kerneltest::QuarlexApp* app = new kerneltest::QuarlexApp;
    return *app;
}

const std::string& LoadError() {
    static const std::string error = SharedApp().LoadWith("quarlexserial.json", Registration(), kIni);
    return error;
}

class DriverOverSlcanPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AdapterError(), "");
        ASSERT_EQ(LoadError(), "");
    }
    void TearDown() override {
        if (client >= 10) {
            int16_t rc = app.Disconnect(client);
            EXPECT_EQ(rc, 0) << app.ErrorText(rc);
        }
        if (HasFailure()) {
            std::string log = app.Log();
            std::cout << "--- end of the driver log\n"
                      << log.substr(log.size() > kLogTail ? log.size() - kLogTail : 0) << "---\n";
        }
    }
    void Connect(const char* protocol) {
        client = app.Connect(protocol, kSerialDevice);
        ASSERT_GE(client, 10) << app.ErrorText(client);
        int16_t rc = app.Command(client, RP1210_Set_All_Filters_States_to_Pass, {});
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
    }
    int16_t Protect(uint8_t address, uint64_t name) {
        return app.Command(client, RP1210_Protect_J1939_Address,
                           ProtectBuffer(address, NameBytes(name), kerneltest::kBlockTillClaim));
    }
    // An Address Claimed of the NAME from the source, as the kernel saw it.
    void ExpectAddressClaimed(J1939Peer& bus, uint8_t source, uint64_t name) {
        J1939Message m;
        do {
            ASSERT_TRUE(bus.ReceiveFrom(kPgnAddressClaimed, source, &m))
                << "no Address Claimed from " << int(source) << " with NAME " << std::hex << name;
        } while (m.data != NameBytes(name));
    }

    kerneltest::QuarlexApp& app = SharedApp();
    int16_t client = 0;
};

// What Candump sends on can1 until candump prints it.
constexpr uint32_t kMarkerId = 0x7AA;
constexpr char kMarker[] = "7AA#";

// can-utils' candump on can1, its lines read as they come.
class Candump {
  public:
    Candump() {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], 1);
            close(ends[0]);
            execl("/bin/candump", "candump", "-L", kKernelBus, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        out_ = ends[0];
    }
    ~Candump() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    // Sends a marker frame on can1 until candump prints it: then it listens.
    bool WaitUntilListening() {
        RawPeer marker(kKernelBus);
        for (int i = 0; i < kMarkerTries; ++i) {
            if (!marker.Send({kMarkerId, false, {}})) return false;
            if (NextLine(kMarkerPauseMs) == kMarker) return true;
        }
        return false;
    }
    // The next frame candump printed, as "ID#DATA", or "" after timeoutMs;
    // markers are passed over.
    std::string Frame(int timeoutMs) {
        std::string frame;
        do frame = NextLine(timeoutMs);
        while (frame == kMarker);
        return frame;
    }

  private:
    std::string NextLine(int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t newline;
        while ((newline = text_.find('\n')) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            char buffer[256];
            ssize_t n = 0;
            if (out_ < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 ||
                (n = read(out_, buffer, sizeof buffer)) <= 0)
                return "";
            text_.append(buffer, size_t(n));
        }
        std::string line = text_.substr(0, newline);
        text_.erase(0, newline + 1);
        size_t at = line.rfind(' ');  // "(time) can1 ID#DATA"
        return at == std::string::npos ? line : line.substr(at + 1);
    }

    static constexpr int kMarkerTries = 50, kMarkerPauseMs = 200;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

// The rig on its own, before QUARLEX joins it: slcanpty answers the protocol
// on its port and carries frames between it and can1, where cansend and
// candump meet them.
TEST(SlcanPtyRig, TheAdapterCarriesFramesBetweenItsPortAndTheBus) {
    ASSERT_EQ(AdapterError(), "");
    kerneltest::SlcanPtyAdapter& adapter = Adapter();
    Candump candump;
    ASSERT_TRUE(candump.WaitUntilListening());
    EXPECT_EQ(adapter.Command("V"), "V1013\r");
    ASSERT_EQ(adapter.Command("O"), "\r");
    ASSERT_EQ(adapter.Command("T18FEF1002AABB"), "\r");  // slcanpty answers a sent frame with CR
    EXPECT_EQ(candump.Frame(kCandumpWaitMs), "18FEF100#AABB");
    ASSERT_EQ(kerneltest::Shell(std::string("/bin/cansend ") + kKernelBus + " 123#0102"), 0);
    EXPECT_EQ(adapter.Line(), "t12320102\r");
    EXPECT_EQ(adapter.Command("C"), "\r");
}

// cansend's frames on can1 reach a CAN client through slcanpty and
// QuarlexSerial; the client's frames reach candump on can1.
TEST_F(DriverOverSlcanPty, RawCanPassesBothWaysThroughCansendAndCandump) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolCan));
    Candump candump;
    ASSERT_TRUE(candump.WaitUntilListening());
    struct Sent {
        Bytes message;  // type (1: extended identifier), identifier, data
        const char* candump;
    } sent[] = {
        {{0, 0x04, 0x56, 0x11, 0x22}, "456#1122"},
        {{1, 0x18, 0xDA, 0xF1, 0x10, 0x02, 0x01, 0x0D}, "18DAF110#02010D"},
    };
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.candump);
        int16_t rc = app.Send(client, s.message);
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
        EXPECT_EQ(candump.Frame(kCandumpWaitMs), s.candump);
    }

    const Bytes marker = {0, uint8_t(kMarkerId >> 8), uint8_t(kMarkerId)};
    struct Received {
        const char* cansend;
        Bytes layout;  // type, identifier, data
    } received[] = {
        {"123#DEADBEEF", {0, 0x01, 0x23, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"18FEF100#0102030405060708", {1, 0x18, 0xFE, 0xF1, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"7FF#", {0, 0x07, 0xFF}},
    };
    for (const Received& r : received) {
        SCOPED_TRACE(r.cansend);
        ASSERT_EQ(kerneltest::Shell(std::string("/bin/cansend ") + kKernelBus + " " + r.cansend), 0);
        Bytes m;
        do ASSERT_TRUE(app.Read(client, &m));
        while (AfterTimeStamp(m) == marker);  // candump's, before it listened
        EXPECT_EQ(AfterTimeStamp(m), r.layout);
    }
}

// J1939 single frames both ways in the RP1210 layouts.
TEST_F(DriverOverSlcanPty, J1939FramesPassBothWays) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolJ1939));
    J1939Peer bus(kKernelBus, 0, kGlobalAddress, true);
    J1939Peer node(kKernelBus, 0, 0x17);
    ASSERT_TRUE(bus.ok() && node.ok()) << Errno(errno);

    ASSERT_EQ(node.SendTo(kPgnProprietaryA, 0x25, {0xA1, 0xA2, 0xA3}, 3), 0);
    Bytes m;
    ASSERT_TRUE(app.ReadPgn(client, kPgnProprietaryA, &m));
    EXPECT_EQ(AfterTimeStamp(m), (Bytes{0x00, 0xEF, 0x00, 3, 0x17, 0x25, 0xA1, 0xA2, 0xA3}));

    int16_t rc = app.Send(client, J1939TxMessage(kPgnDm1, 6, 0x81, kGlobalAddress, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(rc, 0) << app.ErrorText(rc);
    J1939Message got;
    ASSERT_TRUE(bus.ReceiveFrom(kPgnDm1, 0x81, &got));
    EXPECT_EQ(got.priority, 6);
    EXPECT_EQ(got.destination, kGlobalAddress);
    EXPECT_EQ(got.data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// An address the kernel's node holds, claimed by the driver: the lower NAME
// keeps it. Winning, the driver's blocked claim succeeds and the kernel
// drops its node's address; losing, the driver sends Cannot Claim and its
// claim fails.
TEST_F(DriverOverSlcanPty, TheLowerNameKeepsAContestedAddress) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolJ1939));
    J1939Peer bus(kKernelBus, 0, kGlobalAddress, true);
    ASSERT_TRUE(bus.ok()) << Errno(errno);
    struct Case {
        const char* what;
        bool driverWins;
    } cases[] = {{"the driver's NAME is lower", true}, {"the driver's NAME is higher", false}};
    for (uint8_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const uint8_t address = kContestedAddress + i;
        uint64_t driverName = (c.driverWins ? kLowerName : kHigherName) + i;
        uint64_t kernelName = (c.driverWins ? kHigherName : kLowerName) + i;
        J1939Peer node(kKernelBus, kernelName, address);
        ASSERT_TRUE(node.ok()) << Errno(errno);
        ASSERT_EQ(node.Claim(), 0);
        ASSERT_EQ(node.SendWhenClaimed(kPgnProbe, kGlobalAddress, {0x01}), 0);
        bus.Drain();
        auto claim = std::async(std::launch::async, [&] { return Protect(address, driverName); });
        ExpectAddressClaimed(bus, address, driverName);
        if (!c.driverWins) {
            ASSERT_EQ(node.Claim(), 0);  // the node defends its address
        }
        int16_t rc = claim.get();
        EXPECT_EQ(rc, c.driverWins ? 0 : ERR_ADDRESS_CLAIM_FAILED) << app.ErrorText(rc);
        if (c.driverWins) {
            EXPECT_EQ(node.SendTo(kPgnProbe, kGlobalAddress, {0x02}), EADDRNOTAVAIL);
        } else {
            ExpectAddressClaimed(bus, kNullAddress, driverName);
            EXPECT_EQ(node.SendWhenClaimed(kPgnProbe, kGlobalAddress, {0x04}), 0);
        }
        app.Command(client, RP1210_Release_J1939_Address, {address});
    }
}

// BAM to all and RTS/CTS to one address, both ways: the kernel's transport
// on one side, the driver's on the other, every packet through the serial
// line.
TEST_F(DriverOverSlcanPty, TransportMessagesPassBothWaysByteExact) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolJ1939));
    int16_t rc = Protect(kDriverAddress, kDriverName);
    ASSERT_EQ(rc, 0) << app.ErrorText(rc);
    J1939Peer node(kKernelBus, 0, kKernelAddress);
    ASSERT_TRUE(node.ok()) << Errno(errno);
    struct Case {
        size_t size;
        bool broadcast;
    } cases[] = {{9, true}, {100, true}, {9, false}, {100, false}, {1785, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.broadcast ? " bytes by BAM" : " bytes by RTS/CTS"));
        Bytes data = Payload(c.size);
        uint32_t pgn = c.broadcast ? kPgnDm1 : kPgnProprietaryA;
        uint8_t destination = c.broadcast ? kGlobalAddress : kKernelAddress;

        uint8_t how = (c.broadcast ? kHowBroadcast : 0) | 7;
        rc = app.Send(client, J1939TxMessage(pgn, how, kDriverAddress, destination, data));
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
        J1939Message got;
        ASSERT_TRUE(node.ReceiveFrom(pgn, kDriverAddress, &got, kTransferWaitMs));
        EXPECT_EQ(got.destination, destination);
        EXPECT_EQ(got.data, data);

        uint8_t back = c.broadcast ? kGlobalAddress : kDriverAddress;
        ASSERT_EQ(node.SendTo(pgn, back, data, 7), 0);
        Bytes m;
        ASSERT_TRUE(app.ReadPgn(client, pgn, &m, kTransferWaitMs));
        Bytes expected = {uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), how, kKernelAddress, back};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(AfterTimeStamp(m), expected);
    }
}

}  // namespace
