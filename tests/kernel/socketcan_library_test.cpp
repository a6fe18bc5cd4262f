// QuarlexCan, the J2534 library over SocketCAN, on vcan interfaces of a real
// kernel: its J2534 behaviour against frames that the kernel's own CAN stack
// sends and receives (raw and ISO-TP sockets as the other node).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <net/if.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "can_peer.h"
#include "quarlex_j2534.h"

namespace {

using kerneltest::IsoTpPeer;
using kerneltest::RawFrame;
using kerneltest::RawPeer;

struct Library {
    void* handle = nullptr;
    PTOPEN Open;
    PTCLOSE Close;
    PTCONNECT Connect;
    PTDISCONNECT Disconnect;
    PTREADMSGS Read;
    PTWRITEMSGS Write;
    PTSTARTPERIODICMSG StartPeriodic;
    PTSTOPPERIODICMSG StopPeriodic;
    PTSTARTMSGFILTER StartFilter;
    PTGETLASTERROR LastError;
    PTIOCTL Ioctl;
    int32_t(PTAPI* Reset)();
};

template <typename T>
void Bind(void* handle, const char* name, T* fn) {
    *fn = reinterpret_cast<T>(dlsym(handle, name));
    ASSERT_NE(*fn, nullptr) << name;
}

Library& Lib() {
    static Library lib = [] {
        Library l;
        const char* path = std::getenv("QUARLEX_CAN_LIBRARY");
        l.handle = dlopen(path ? path : "/opt/libQuarlexCan.so", RTLD_NOW);
        if (l.handle == nullptr) {
            ADD_FAILURE() << dlerror();
            return l;
        }
        Bind(l.handle, "PassThruOpen", &l.Open);
        Bind(l.handle, "PassThruClose", &l.Close);
        Bind(l.handle, "PassThruConnect", &l.Connect);
        Bind(l.handle, "PassThruDisconnect", &l.Disconnect);
        Bind(l.handle, "PassThruReadMsgs", &l.Read);
        Bind(l.handle, "PassThruWriteMsgs", &l.Write);
        Bind(l.handle, "PassThruStartPeriodicMsg", &l.StartPeriodic);
        Bind(l.handle, "PassThruStopPeriodicMsg", &l.StopPeriodic);
        Bind(l.handle, "PassThruStartMsgFilter", &l.StartFilter);
        Bind(l.handle, "PassThruGetLastError", &l.LastError);
        Bind(l.handle, "PassThruIoctl", &l.Ioctl);
        Bind(l.handle, "QSim_Reset", &l.Reset);
        return l;
    }();
    return lib;
}

PASSTHRU_MSG Message(uint32_t protocol, uint32_t txFlags, std::vector<uint8_t> bytes) {
    PASSTHRU_MSG m{};
    m.ProtocolID = protocol;
    m.TxFlags = txFlags;
    m.DataSize = uint32_t(bytes.size());
    std::memcpy(m.Data, bytes.data(), bytes.size());
    return m;
}

std::string LastErrorText() {
    char text[80] = {};
    Lib().LastError(text);
    return text;
}

class SocketCanLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QUARLEX_CAN_INTERFACE", "vcan0", 1);
        setenv("QUARLEX_CAN_INTERFACE2", "vcan1", 1);
        ASSERT_NE(Lib().handle, nullptr);
        ASSERT_EQ(Lib().Reset(), STATUS_NOERROR);
        ASSERT_EQ(Lib().Open(nullptr, &device), STATUS_NOERROR);
    }
    void TearDown() override { Lib().Close(device); }

    // A CAN channel on the first pair that passes everything, with loopback.
    uint32_t OpenCan(uint32_t protocol = CAN, uint32_t flags = CAN_ID_BOTH) {
        uint32_t channel = 0;
        EXPECT_EQ(Lib().Connect(device, protocol, flags, 500000, &channel), STATUS_NOERROR) << LastErrorText();
        SCONFIG loopback{LOOPBACK, 1};
        SCONFIG_LIST list{1, &loopback};
        EXPECT_EQ(Lib().Ioctl(channel, SET_CONFIG, &list, nullptr), STATUS_NOERROR);
        return channel;
    }
    void PassAll(uint32_t channel, uint32_t protocol = CAN) {
        PASSTHRU_MSG mask = Message(protocol, 0, {0, 0, 0, 0});
        PASSTHRU_MSG pattern = Message(protocol, 0, {0, 0, 0, 0});
        uint32_t filter = 0;
        ASSERT_EQ(Lib().StartFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &filter), STATUS_NOERROR);
    }
    void SetRate(uint32_t channel, uint32_t rate, int32_t expected = STATUS_NOERROR) {
        SCONFIG param{DATA_RATE, rate};
        SCONFIG_LIST list{1, &param};
        EXPECT_EQ(Lib().Ioctl(channel, SET_CONFIG, &list, nullptr), expected) << LastErrorText();
    }
    uint32_t Rate(uint32_t channel) {
        SCONFIG param{DATA_RATE, 0};
        SCONFIG_LIST list{1, &param};
        EXPECT_EQ(Lib().Ioctl(channel, GET_CONFIG, &list, nullptr), STATUS_NOERROR) << LastErrorText();
        return param.Value;
    }
    int32_t WriteCan(uint32_t channel, uint32_t id, uint32_t* count, uint32_t timeoutMs = 0) {
        PASSTHRU_MSG msgs[2] = {Message(CAN, 0, {0, 0, uint8_t(id >> 8), uint8_t(id), 0x11}),
                                Message(CAN, 0, {0, 0, uint8_t(id >> 8), uint8_t(id), 0x22})};
        return Lib().Write(channel, msgs, count, timeoutMs);
    }
    // The next message of the channel within timeoutMs.
    bool ReadOne(uint32_t channel, PASSTHRU_MSG* out, uint32_t timeoutMs = 2000) {
        uint32_t count = 1;
        return Lib().Read(channel, out, &count, timeoutMs) == STATUS_NOERROR && count == 1;
    }

    uint32_t device = 0;
};

TEST_F(SocketCanLibrary, FramesFromTheKernelArriveWithTheirIdentifierSizeAndData) {
    uint32_t channel = OpenCan();
    PassAll(channel);
    RawPeer peer("vcan0");
    ASSERT_TRUE(peer.Send({0x123, false, {0xDE, 0xAD}}));
    ASSERT_TRUE(peer.Send({0x18FEF100, true, {1, 2, 3, 4, 5, 6, 7, 8}}));
    PASSTHRU_MSG m{};
    ASSERT_TRUE(ReadOne(channel, &m));
    EXPECT_EQ(m.RxStatus & CAN_29BIT_ID, 0u);
    EXPECT_EQ(std::vector<uint8_t>(m.Data, m.Data + m.DataSize), (std::vector<uint8_t>{0, 0, 0x01, 0x23, 0xDE, 0xAD}));
    uint32_t first = m.Timestamp;
    ASSERT_TRUE(ReadOne(channel, &m));
    EXPECT_NE(m.RxStatus & CAN_29BIT_ID, 0u);
    EXPECT_EQ(std::vector<uint8_t>(m.Data, m.Data + m.DataSize),
              (std::vector<uint8_t>{0x18, 0xFE, 0xF1, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_GE(m.Timestamp, first);
}

TEST_F(SocketCanLibrary, AWrittenFrameReachesTheKernelAndComesBackAsLoopbackWithItsFlags) {
    uint32_t channel = OpenCan();
    PassAll(channel);
    RawPeer peer("vcan0");
    PASSTHRU_MSG out = Message(CAN, CAN_29BIT_ID | 0x3000, {0x18, 0xEA, 0xFF, 0x25, 0x00, 0xEE, 0x00});
    uint32_t count = 1;
    ASSERT_EQ(Lib().Write(channel, &out, &count, 100), STATUS_NOERROR) << LastErrorText();
    RawFrame seen;
    ASSERT_TRUE(peer.Receive(&seen, 2000));
    EXPECT_TRUE(seen.extended);
    EXPECT_EQ(seen.id, 0x18EAFF25u);
    EXPECT_EQ(seen.data, (std::vector<uint8_t>{0x00, 0xEE, 0x00}));
    PASSTHRU_MSG loop{};
    ASSERT_TRUE(ReadOne(channel, &loop));
    EXPECT_NE(loop.RxStatus & TX_MSG_TYPE, 0u);
    EXPECT_EQ(loop.TxFlags, CAN_29BIT_ID | 0x3000u);
    EXPECT_EQ(std::vector<uint8_t>(loop.Data, loop.Data + loop.DataSize),
              std::vector<uint8_t>(out.Data, out.Data + out.DataSize));
}

TEST_F(SocketCanLibrary, PassFiltersSelectWhatTheKernelDelivers) {
    uint32_t channel = OpenCan();
    PASSTHRU_MSG mask = Message(CAN, 0, {0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG pattern = Message(CAN, 0, {0x00, 0x00, 0x01, 0x23});
    uint32_t filter = 0;
    ASSERT_EQ(Lib().StartFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &filter), STATUS_NOERROR);
    RawPeer peer("vcan0");
    ASSERT_TRUE(peer.Send({0x124, false, {1}}));
    ASSERT_TRUE(peer.Send({0x123, false, {2}}));
    PASSTHRU_MSG m{};
    ASSERT_TRUE(ReadOne(channel, &m));
    EXPECT_EQ(m.Data[3], 0x23);
    EXPECT_EQ(m.Data[4], 2);
    EXPECT_FALSE(ReadOne(channel, &m, 200));
}

TEST_F(SocketCanLibrary, IsoTpMessagesPassBothWaysWithTheKernelsIsoTpStack) {
    uint32_t channel = 0;
    ASSERT_EQ(Lib().Connect(device, ISO15765, 0, 500000, &channel), STATUS_NOERROR) << LastErrorText();
    PASSTHRU_MSG mask = Message(ISO15765, 0, {0xFF, 0xFF, 0xFF, 0xFF});
    PASSTHRU_MSG pattern = Message(ISO15765, 0, {0x00, 0x00, 0x07, 0xE8});
    PASSTHRU_MSG flow = Message(ISO15765, ISO15765_FRAME_PAD, {0x00, 0x00, 0x07, 0xE0});
    uint32_t filter = 0;
    ASSERT_EQ(Lib().StartFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &filter), STATUS_NOERROR);
    IsoTpPeer ecu("vcan0", 0x7E8, 0x7E0);
    std::vector<uint8_t> answer(100);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = uint8_t(i);
    ASSERT_TRUE(ecu.Send(answer));
    PASSTHRU_MSG m{};
    // The first-frame indication, then the whole message.
    do {
        ASSERT_TRUE(ReadOne(channel, &m, 3000));
    } while (m.DataSize == 4);
    ASSERT_EQ(m.DataSize, 104u);
    EXPECT_EQ(std::vector<uint8_t>(m.Data + 4, m.Data + 104), answer);

    std::vector<uint8_t> request(50, 0x5A);
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x07, 0xE0};
    bytes.insert(bytes.end(), request.begin(), request.end());
    PASSTHRU_MSG out = Message(ISO15765, ISO15765_FRAME_PAD, bytes);
    uint32_t count = 1;
    ASSERT_EQ(Lib().Write(channel, &out, &count, 2000), STATUS_NOERROR) << LastErrorText();
    std::vector<uint8_t> got;
    ASSERT_TRUE(ecu.Receive(&got, 3000));
    EXPECT_EQ(got, request);
}

TEST_F(SocketCanLibrary, TheSecondPairIsTheSecondInterface) {
    uint32_t channel = 0;
    ASSERT_EQ(Lib().Connect(device, CAN_PS, CAN_ID_BOTH, 500000, &channel), STATUS_NOERROR) << LastErrorText();
    SCONFIG pins{J1962_PINS, 0x030B};
    SCONFIG_LIST list{1, &pins};
    ASSERT_EQ(Lib().Ioctl(channel, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << LastErrorText();
    PassAll(channel, CAN_PS);
    RawPeer first("vcan0"), second("vcan1");
    ASSERT_TRUE(first.Send({0x100, false, {1}}));
    ASSERT_TRUE(second.Send({0x200, false, {2}}));
    PASSTHRU_MSG m{};
    ASSERT_TRUE(ReadOne(channel, &m));
    EXPECT_EQ(m.Data[2], 0x02);
    EXPECT_EQ(m.Data[4], 2);
    EXPECT_FALSE(ReadOne(channel, &m, 200));
}

TEST_F(SocketCanLibrary, PeriodicMessagesGoOutUntilStopped) {
    uint32_t channel = OpenCan();
    RawPeer peer("vcan0");
    PASSTHRU_MSG msg = Message(CAN, 0, {0x00, 0x00, 0x07, 0xDF, 0x02, 0x01, 0x00});
    uint32_t id = 0;
    ASSERT_EQ(Lib().StartPeriodic(channel, &msg, &id, 50), STATUS_NOERROR) << LastErrorText();
    int seen = 0;
    RawFrame f;
    for (int i = 0; i < 3 && peer.Receive(&f, 1000); ++i) {
        EXPECT_EQ(f.id, 0x7DFu);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    ASSERT_EQ(Lib().StopPeriodic(channel, id), STATUS_NOERROR);
    while (peer.Receive(&f, 300)) {}
    EXPECT_FALSE(peer.Receive(&f, 500));
}

// An interface that is missing, not CAN, or badly named: a status and a text
// at PassThruConnect.
TEST_F(SocketCanLibrary, UnusableInterfacesAreRefusedAtConnectWithAClearText) {
    struct Case {
        const char* iface;
        const char* text;
    } cases[] = {
        {"vcan9", "QuarlexCan: interface vcan9 does not exist; ip link show type can lists them"},
        {"lo", "QuarlexCan: interface lo is not a CAN interface"},
        {"a-name-far-too-long-for-linux", "QuarlexCan: no usable CAN interface name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iface);
        Lib().Close(device);
        setenv("QUARLEX_CAN_INTERFACE", c.iface, 1);
        ASSERT_EQ(Lib().Reset(), STATUS_NOERROR);
        ASSERT_EQ(Lib().Open(nullptr, &device), STATUS_NOERROR);
        uint32_t channel = 0;
        EXPECT_EQ(Lib().Connect(device, CAN, 0, 500000, &channel), ERR_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(LastErrorText().rfind(c.text, 0), 0u) << LastErrorText();
    }
    uint32_t channel = 0;
    EXPECT_EQ(Lib().Connect(device, J1708_PS, 0, 9600, &channel), ERR_NOT_SUPPORTED);
    uint32_t millivolts = 0;
    EXPECT_EQ(Lib().Ioctl(device, READ_VBATT, nullptr, &millivolts), ERR_NOT_SUPPORTED);
    EXPECT_EQ(LastErrorText(), "A CAN interface has no voltage to read");
}

TEST_F(SocketCanLibrary, TheRegistrationFileNamesTheInterface) {
    Lib().Close(device);
    unsetenv("QUARLEX_CAN_INTERFACE");
    std::string dir = std::string(std::getenv("HOME")) + "/.passthru";
    ASSERT_EQ(kerneltest::Shell("mkdir -p " + dir), 0);
    std::ofstream(dir + "/quarlexcan.json")
        << "{\"NAME\": \"SocketCAN\", \"VENDOR\": \"QUARLEX\", \"FUNCTION_LIB\": \"/opt/libQuarlexCan.so\","
           " \"INTERFACE\": \"vcan1\"}";
    ASSERT_EQ(Lib().Reset(), STATUS_NOERROR);
    ASSERT_EQ(Lib().Open(nullptr, &device), STATUS_NOERROR);
    uint32_t channel = OpenCan();
    PassAll(channel);
    RawPeer second("vcan1");
    ASSERT_TRUE(second.Send({0x321, false, {7}}));
    PASSTHRU_MSG m{};
    ASSERT_TRUE(ReadOne(channel, &m));
    EXPECT_EQ(m.Data[3], 0x21);
    std::remove((dir + "/quarlexcan.json").c_str());
}

// A virtual interface has no bit timing: DATA_RATE is the channel's own,
// whatever it is set to.
TEST_F(SocketCanLibrary, OnAVirtualInterfaceDataRateIsTheChannels) {
    uint32_t channel = OpenCan();
    EXPECT_EQ(Rate(channel), 500000u);
    SetRate(channel, 250000);
    EXPECT_EQ(Rate(channel), 250000u);
    SetRate(channel, 12345, ERR_INVALID_BAUDRATE);
    EXPECT_EQ(Rate(channel), 250000u);
}

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// vcan0 taken down under a connected channel: writes are refused with the
// status of a device that is not connected and a text that says what to do,
// nothing is counted as written, reads find nothing without failing, and the
// reader does not spin; once vcan0 is up again frames pass both ways.
TEST_F(SocketCanLibrary, AnInterfaceTakenDownAndUpAgainCarriesFramesAgain) {
    uint32_t channel = OpenCan();
    PassAll(channel);
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link set vcan0 down"), 0);
    double cpuBefore = CpuSeconds();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint32_t count = 2;
        EXPECT_EQ(WriteCan(channel, 0x120, &count, i == 2 ? 100 : 0), ERR_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(LastErrorText(), "QuarlexCan: vcan0 is down; bring it up: ip link set vcan0 up");
        PASSTHRU_MSG m{};
        count = 1;
        int32_t read = Lib().Read(channel, &m, &count, 300);
        EXPECT_TRUE(read == ERR_TIMEOUT || read == ERR_BUFFER_EMPTY) << read << " " << LastErrorText();
        EXPECT_EQ(count, 0u);
    }
    // About a second down: a reader that spun would have used most of it.
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.5);
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link set vcan0 up"), 0);

    RawPeer peer("vcan0");
    uint32_t count = 2;
    ASSERT_EQ(WriteCan(channel, 0x121, &count, 100), STATUS_NOERROR) << LastErrorText();
    EXPECT_EQ(count, 2u);
    RawFrame seen;
    ASSERT_TRUE(peer.Receive(&seen, 2000));
    EXPECT_EQ(seen.id, 0x121u);
    EXPECT_EQ(seen.data, (std::vector<uint8_t>{0x11}));
    ASSERT_TRUE(peer.Send({0x321, false, {0x33}}));
    PASSTHRU_MSG m{};
    do {
        ASSERT_TRUE(ReadOne(channel, &m));
    } while (m.RxStatus & TX_MSG_TYPE);
    EXPECT_EQ(std::vector<uint8_t>(m.Data, m.Data + m.DataSize), (std::vector<uint8_t>{0, 0, 0x03, 0x21, 0x33}));
}

// An interface removed under a connected channel (an adapter unplugged):
// writes say it is gone; once an interface of that name is back the library
// binds to it again by itself, and frames pass both ways.
TEST_F(SocketCanLibrary, AnInterfaceRemovedAndAddedAgainIsUsedAgain) {
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link add dev vcan5 type vcan && /sbin/ip link set vcan5 up"), 0);
    Lib().Close(device);
    setenv("QUARLEX_CAN_INTERFACE", "vcan5", 1);
    ASSERT_EQ(Lib().Reset(), STATUS_NOERROR);
    ASSERT_EQ(Lib().Open(nullptr, &device), STATUS_NOERROR);
    uint32_t channel = OpenCan();
    PassAll(channel);
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link del dev vcan5"), 0);
    uint32_t count = 2;
    EXPECT_EQ(WriteCan(channel, 0x130, &count), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(LastErrorText(), "QuarlexCan: interface vcan5 is gone; it is used again once it is back");
    // Meanwhile a new channel on that pair is refused with the same text (once
    // the reader, woken by the kernel's report, has let the socket go).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint32_t refused = 0;
    EXPECT_EQ(Lib().Connect(device, ISO15765, 0, 500000, &refused), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(LastErrorText(), "QuarlexCan: interface vcan5 is gone; it is used again once it is back");
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link add dev vcan5 type vcan && /sbin/ip link set vcan5 up"), 0);

    // The library looks for the interface a few times a second.
    RawPeer peer("vcan5");
    int32_t status = ERR_DEVICE_NOT_CONNECTED;
    for (int i = 0; i < 50 && status != STATUS_NOERROR; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        count = 2;
        status = WriteCan(channel, 0x131, &count);
    }
    ASSERT_EQ(status, STATUS_NOERROR) << LastErrorText();
    RawFrame seen;
    ASSERT_TRUE(peer.Receive(&seen, 2000));
    EXPECT_EQ(seen.id, 0x131u);
    ASSERT_TRUE(peer.Send({0x331, false, {0x44}}));
    PASSTHRU_MSG m{};
    do {
        ASSERT_TRUE(ReadOne(channel, &m));
    } while (m.RxStatus & TX_MSG_TYPE);
    EXPECT_EQ(m.Data[3], 0x31);
    EXPECT_EQ(m.Data[4], 0x44);
    Lib().Close(device);
    kerneltest::Shell("/sbin/ip link del dev vcan5");
}

// Emulated SJA1000 controllers (can0 and can1 on one emulated bus, when the
// machine has them): interfaces with real bit timing, set by the system.
class SocketCanController : public SocketCanLibrary {
  protected:
    void SetUp() override {
        if (if_nametoindex("can0") == 0 || if_nametoindex("can1") == 0) GTEST_SKIP() << "no emulated CAN controllers";
        for (const char* iface : {"can0", "can1"}) ASSERT_EQ(SetInterfaceRate(iface, 250000), 0);
        SocketCanLibrary::SetUp();
        Lib().Close(device);
        setenv("QUARLEX_CAN_INTERFACE", "can0", 1);
        setenv("QUARLEX_CAN_INTERFACE2", "can1", 1);
        ASSERT_EQ(Lib().Reset(), STATUS_NOERROR);
        ASSERT_EQ(Lib().Open(nullptr, &device), STATUS_NOERROR);
    }
    // What a user does to change the rate: down, the rate, up.
    static int SetInterfaceRate(const std::string& iface, uint32_t rate) {
        return kerneltest::Shell("/sbin/ip link set " + iface + " down && /sbin/ip link set " + iface +
                                 " type can bitrate " + std::to_string(rate) + " && /sbin/ip link set " + iface +
                                 " up");
    }
    uint32_t Connect(uint32_t protocol, uint32_t rate) {
        uint32_t channel = 0;
        EXPECT_EQ(Lib().Connect(device, protocol, CAN_ID_BOTH, rate, &channel), STATUS_NOERROR) << LastErrorText();
        return channel;
    }
};

constexpr char kRefusedRateText[] = "QuarlexCan: can0 runs 250000; ip link set can0 type can bitrate 500000";

// A channel at another rate than the controller's is refused, at connect and
// at SET_CONFIG, with the command that changes the interface; DATA_RATE is
// the controller's rate, read again each time.
TEST_F(SocketCanController, DataRateIsTheControllersAndAnotherRateIsRefused) {
    uint32_t channel = 0;
    EXPECT_EQ(Lib().Connect(device, CAN, 0, 500000, &channel), ERR_INVALID_BAUDRATE);
    EXPECT_EQ(LastErrorText(), kRefusedRateText);
    channel = Connect(CAN, 250000);
    EXPECT_EQ(Rate(channel), 250000u);
    SetRate(channel, 500000, ERR_INVALID_BAUDRATE);
    EXPECT_EQ(LastErrorText(), kRefusedRateText);
    SetRate(channel, 250000);

    ASSERT_EQ(SetInterfaceRate("can0", 500000), 0);
    EXPECT_EQ(Rate(channel), 500000u);

    // The second pair: pins that put a channel at 250000 on can1, now at
    // 500000, are refused.
    ASSERT_EQ(SetInterfaceRate("can1", 500000), 0);
    uint32_t second = Connect(CAN_PS, 250000);
    SCONFIG pins{J1962_PINS, 0x030B};
    SCONFIG_LIST list{1, &pins};
    EXPECT_EQ(Lib().Ioctl(second, SET_CONFIG, &list, nullptr), ERR_INVALID_BAUDRATE);
    EXPECT_EQ(LastErrorText().rfind("QuarlexCan: can1 runs 500000", 0), 0u) << LastErrorText();
}

// Frames pass both ways through the controller driver, and again after the
// interface went down and up under the connected channel.
TEST_F(SocketCanController, FramesPassThroughTheControllerBeforeAndAfterADownAndUp) {
    uint32_t channel = Connect(CAN, 250000);
    PassAll(channel);
    for (const char* when : {"first", "after down and up"}) {
        SCOPED_TRACE(when);
        RawPeer peer("can1");
        uint32_t count = 2;
        ASSERT_EQ(WriteCan(channel, 0x140, &count, 200), STATUS_NOERROR) << LastErrorText();
        RawFrame seen;
        ASSERT_TRUE(peer.Receive(&seen, 2000));
        EXPECT_EQ(seen.id, 0x140u);
        ASSERT_TRUE(peer.Send({0x341, false, {0x55}}));
        PASSTHRU_MSG m{};
        do {
            ASSERT_TRUE(ReadOne(channel, &m));
        } while (m.RxStatus & TX_MSG_TYPE);
        EXPECT_EQ(m.Data[3], 0x41);
        ASSERT_EQ(SetInterfaceRate("can0", 250000), 0);
    }
}

// Sets an interface's transmit queue length for one test and back to the
// default of 10 after it, whatever the test's outcome.
class TransmitQueueLength {
  public:
    TransmitQueueLength(const std::string& iface, int frames) : iface_(iface) {
        ok_ = kerneltest::Shell("/sbin/ip link set " + iface_ + " txqueuelen " + std::to_string(frames)) == 0;
    }
    ~TransmitQueueLength() { kerneltest::Shell("/sbin/ip link set " + iface_ + " txqueuelen 10"); }
    bool ok() const { return ok_; }

  private:
    std::string iface_;
    bool ok_ = false;
};

constexpr uint32_t kBurstFrames = 40;

// kBurstFrames CAN messages with identifier 0x150 and their number as data.
std::vector<PASSTHRU_MSG> NumberedBurst() {
    std::vector<PASSTHRU_MSG> msgs;
    for (uint32_t i = 0; i < kBurstFrames; ++i) msgs.push_back(Message(CAN, 0, {0, 0, 0x01, 0x50, uint8_t(i)}));
    return msgs;
}

// The frame numbers that `peer` receives until kBurstFrames came or nothing
// more comes; generous gaps, as the emulated machine may be slow.
std::vector<uint32_t> BurstNumbersSeen(RawPeer& peer) {
    std::vector<uint32_t> numbers;
    RawFrame f;
    while (numbers.size() < kBurstFrames && peer.Receive(&f, 3000)) {
        EXPECT_EQ(f.id, 0x150u);
        numbers.push_back(f.data.empty() ? 0xFFFFu : f.data[0]);
    }
    EXPECT_FALSE(peer.Receive(&f, 300)) << "a frame more than was written";
    return numbers;
}

// The receive overruns an interface's controller has counted: frames that
// arrived while its receive FIFO was full and that it could not keep.
uint64_t ReceiveOverruns(const std::string& iface) {
    std::ifstream in("/sys/class/net/" + iface + "/statistics/rx_over_errors");
    uint64_t count = 0;
    EXPECT_TRUE(in >> count) << "no overrun counter for " << iface;
    return count;
}

// Whether `numbers` are distinct frame numbers in rising order.
bool InOrderOnce(const std::vector<uint32_t>& numbers) {
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1]) return false;
    return true;
}

// One write of more frames than can0's transmit queue holds (the controller
// takes one frame at a time): the library waits for room as the frames leave,
// so every frame goes onto the bus, in order and once, and the write succeeds.
//
// What went onto the bus is what can0 echoes: the kernel hands a sent frame
// to can0's other sockets when the controller reports it transmitted. The
// emulated bus carries frames without a bus's time, so the receiving
// SJA1000's 64-byte FIFO can overflow when its interrupt is served late (the
// emulated machine shares two slow CPUs): can1 must see the frames in order
// and once, and may miss some only where its controller counted an overrun.
TEST_F(SocketCanController, AWriteOfMoreFramesThanTheTransmitQueueHoldsWaitsForRoom) {
    struct Case {
        int queueLength;
        uint32_t timeoutMs;
    } cases[] = {{1, 0}, {2, 0}, {1, 2000}};
    uint32_t channel = Connect(CAN, 250000);
    std::vector<uint32_t> expected(kBurstFrames);
    for (uint32_t i = 0; i < kBurstFrames; ++i) expected[i] = i;
    for (const Case& c : cases) {
        SCOPED_TRACE("txqueuelen " + std::to_string(c.queueLength) + ", time-out " + std::to_string(c.timeoutMs));
        TransmitQueueLength queue("can0", c.queueLength);
        ASSERT_TRUE(queue.ok());
        RawPeer onBus("can0");
        RawPeer peer("can1");
        uint64_t overrunsBefore = ReceiveOverruns("can1");
        std::vector<PASSTHRU_MSG> msgs = NumberedBurst();
        uint32_t count = kBurstFrames;
        EXPECT_EQ(Lib().Write(channel, msgs.data(), &count, c.timeoutMs), STATUS_NOERROR) << LastErrorText();
        EXPECT_EQ(count, kBurstFrames);
        EXPECT_EQ(BurstNumbersSeen(onBus), expected) << "the frames that can0 transmitted";
        std::vector<uint32_t> received = BurstNumbersSeen(peer);
        EXPECT_TRUE(InOrderOnce(received)) << "can1 received a frame twice or out of order";
        if (received.size() < kBurstFrames) {
            EXPECT_GT(ReceiveOverruns("can1"), overrunsBefore)
                << "can1 missed " << kBurstFrames - received.size() << " frames without an overrun";
        }
    }
}

// Frames that another node sends while a write waits for room are all
// received, in order: the reader hands them over between the waits, and the
// socket keeps them meanwhile. The channel must deliver exactly the frames
// that the kernel received on can0 (a socket of the test's own on can0 shows
// them); can0's controller may miss some of the peer's only where it counted
// an overrun (see above).
TEST_F(SocketCanController, FramesReceivedWhileAWriteWaitsForRoomAreAllDelivered) {
    uint32_t channel = Connect(CAN, 250000);
    PassAll(channel);
    TransmitQueueLength queue("can0", 1);
    ASSERT_TRUE(queue.ok());
    constexpr int kPeerFrames = 20;
    RawPeer kernelSide("can0");
    RawPeer peer("can1");
    uint64_t overrunsBefore = ReceiveOverruns("can0");
    std::thread other([&peer] {
        for (int i = 0; i < kPeerFrames; ++i) {
            peer.Send({0x160, false, {uint8_t(i)}});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a node that paces its own frames
        }
    });
    std::vector<PASSTHRU_MSG> msgs = NumberedBurst();
    uint32_t count = kBurstFrames;
    EXPECT_EQ(Lib().Write(channel, msgs.data(), &count, 0), STATUS_NOERROR) << LastErrorText();
    other.join();
    EXPECT_EQ(count, kBurstFrames);
    // What the kernel received from the peer, in the order it received it.
    std::vector<uint32_t> inKernel;
    RawFrame f;
    while (kernelSide.Receive(&f, 3000)) {
        if (f.id == 0x160 && !f.data.empty()) inKernel.push_back(f.data[0]);
        if (inKernel.size() == size_t(kPeerFrames)) break;
    }
    EXPECT_TRUE(InOrderOnce(inKernel)) << "can0 received a frame twice or out of order";
    if (inKernel.size() < size_t(kPeerFrames)) {
        EXPECT_GT(ReceiveOverruns("can0"), overrunsBefore)
            << "can0 missed " << kPeerFrames - inKernel.size() << " frames without an overrun";
    }
    std::vector<uint32_t> delivered;
    PASSTHRU_MSG m{};
    while (delivered.size() < inKernel.size() && ReadOne(channel, &m, 3000)) {
        EXPECT_EQ(m.Data[3], 0x60);
        delivered.push_back(m.Data[4]);
    }
    EXPECT_FALSE(ReadOne(channel, &m, 300)) << "a frame more than can0 received";
    EXPECT_EQ(delivered, inKernel);
}

}  // namespace
