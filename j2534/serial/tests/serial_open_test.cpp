// QuarlexSerial with a scripted adapter of each dialect: the port opened by
// name, by registration or not at all, the set-up each firmware is given,
// frames both ways, the nine bit rates, listen-only, and the adapter's time
// stamps across their wrap.
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <vector>

#include "j2534/serial/tests/serial_test_support.h"

namespace qsim::test {

namespace {

struct DialectCase {
    const char* name;
    FakeDialect dialect;
    FakeTransport transport;
    std::vector<std::string> setUp;  // the lines the adapter gets from PassThruOpen and a connect at 500 kbit/s
    const char* firmware;            // in the firmware version text
};

const DialectCase kDialects[] = {
    {"Lawicel on a pty", FakeDialect::Lawicel, FakeTransport::Pty, {"C", "V", "F", "C", "S6", "Z1", "O"}, "V1013"},
    {"Lawicel over TCP", FakeDialect::Lawicel, FakeTransport::Tcp, {"C", "V", "F", "C", "S6", "Z1", "O"}, "V1013"},
    {"slcanpty", FakeDialect::Slcanpty, FakeTransport::Pty, {"C", "V", "F", "C", "S6", "Z1", "O"}, "V1013"},
    {"CANable", FakeDialect::Canable, FakeTransport::Pty, {"C", "V", "F", "C", "S6", "M0", "O"}, "canable-fw"},
};

TEST(SerialOpen, EachDialectIsSetUpAndCarriesFramesBothWays) {
    for (const DialectCase& c : kDialects) {
        SCOPED_TRACE(c.name);
        FakeAdapter fake(c.dialect, c.transport);
        {
            Opened o(fake.Port());
            ASSERT_TRUE(o.Ok()) << LastError();
            ASSERT_TRUE(fake.AwaitLines("O", 1, kAwaitMs));  // CANable is not waited for
            EXPECT_EQ(c.setUp, fake.Lines());
            char firmware[80] = {}, dll[80] = {}, api[80] = {};
            ASSERT_EQ(STATUS_NOERROR, PassThruReadVersion(o.device, firmware, dll, api));
            EXPECT_NE(nullptr, std::strstr(firmware, c.firmware)) << firmware;

            // Adapter to application: standard and extended data frames.
            fake.Send("t1232AABB\rT18FEF10081122334455667788\r");
            PASSTHRU_MSG m{};
            ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&m)) << LastError();
            EXPECT_EQ(Can(0x123, {0xAA, 0xBB}), DataOf(m));
            EXPECT_EQ(0u, m.RxStatus);
            ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&m)) << LastError();
            EXPECT_EQ(Can(0x18FEF100, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), DataOf(m));
            EXPECT_EQ(uint32_t(CAN_29BIT_ID), m.RxStatus);

            // Application to adapter.
            fake.ClearLines();
            ASSERT_EQ(STATUS_NOERROR, o.Write(Can(0x7E0, {0x02, 0x01, 0x0D}))) << LastError();
            ASSERT_EQ(STATUS_NOERROR, o.Write(Can(0x18DA00F1, {0x03}), CAN_29BIT_ID)) << LastError();
            ASSERT_TRUE(fake.AwaitLines("T", 1, kAwaitMs));
            EXPECT_EQ((std::vector<std::string>{"t7E0302010D", "T18DA00F1103"}), fake.Lines());
            fake.ClearLines();
        }
        // Closing the device closes the adapter's channel.
        if (c.dialect != FakeDialect::Canable) {
            EXPECT_TRUE(fake.AwaitLines("C", 1, kAwaitMs));
        }
    }
}

TEST(SerialOpen, AnAdapterThatAnswersNothingIsRefusedNamingThePortAndTheQueries) {
    FakeAdapter fake(FakeDialect::Mute, FakeTransport::Pty);
    uint32_t device = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, PassThruOpen(const_cast<char*>(fake.Port().c_str()), &device));
    EXPECT_LT(ElapsedMs(start), 3000u);  // two probes of 500 ms and the settling
    std::string text = LastError();
    EXPECT_NE(std::string::npos, text.find("QuarlexSerial: /tmp/qs-")) << text;
    EXPECT_NE(std::string::npos, text.find("V or F")) << text;
    // The port is free again: an adapter that answers is opened on it.
    fake.SetDialect(FakeDialect::Lawicel);
    Opened o(fake.Port());
    EXPECT_TRUE(o.Ok()) << LastError();
}

TEST(SerialOpen, NamesThatReachNoPortAreRefusedWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/ttyACM7", "cannot open /nonexistent/ttyACM7"},
        {"/dev/null", "not a serial port"},
        {"127.0.0.1:0", "not host:port"},
        {"ttyACM0", "is not a port"},
        {"/dev/null@12", "line rate 12"},
    };
    for (const auto& [name, reason] : cases) {
        uint32_t device = 0;
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, PassThruOpen(const_cast<char*>(name), &device)) << name;
        EXPECT_NE(std::string::npos, LastError().find(reason)) << name << ": " << LastError();
    }
}

TEST(SerialOpen, TheNineBitRatesAreSentAsS0ToS8) {
    const std::pair<uint32_t, const char*> rates[] = {
        {10000, "S0"},  {20000, "S1"},  {50000, "S2"},  {100000, "S3"},  {125000, "S4"},
        {250000, "S5"}, {500000, "S6"}, {800000, "S7"}, {1000000, "S8"},
    };
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    for (const auto& [rate, command] : rates) {
        fake.ClearLines();
        Opened o(fake.Port(), rate);
        ASSERT_TRUE(o.Ok()) << rate << ": " << LastError();
        EXPECT_EQ(1u, fake.CountLines(command)) << rate;
        SCONFIG c{DATA_RATE, 0};
        SCONFIG_LIST list{1, &c};
        ASSERT_EQ(STATUS_NOERROR, PassThruIoctl(o.channel, GET_CONFIG, &list, nullptr));
        EXPECT_EQ(rate, c.Value);
    }
    // CANable's firmware runs S7 at 750 kbit/s: 800 kbit/s is refused there.
    FakeAdapter canable(FakeDialect::Canable, FakeTransport::Pty);
    Opened o(canable.Port(), 800000);
    EXPECT_EQ(ERR_INVALID_BAUDRATE, o.connectStatus);
    EXPECT_NE(std::string::npos, LastError().find("750 kbit/s")) << LastError();
}

TEST(SerialOpen, ARateChangeOfTheOnlyChannelReopensTheAdapterAtTheNewRate) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port(), 250000);
    ASSERT_TRUE(o.Ok()) << LastError();
    fake.ClearLines();
    SCONFIG c{DATA_RATE, 500000};
    SCONFIG_LIST list{1, &c};
    ASSERT_EQ(STATUS_NOERROR, PassThruIoctl(o.channel, SET_CONFIG, &list, nullptr)) << LastError();
    EXPECT_EQ((std::vector<std::string>{"C", "S6", "Z1", "O"}), fake.Lines());
    // A second channel at another rate would change it under the first: refused.
    uint32_t iso = 0;
    EXPECT_EQ(ERR_INVALID_BAUDRATE, PassThruConnect(o.device, ISO15765, 0, 250000, &iso));
    EXPECT_EQ(STATUS_NOERROR, PassThruConnect(o.device, ISO15765, 0, 500000, &iso)) << LastError();
}

struct ListenCase {
    const char* name;
    FakeDialect dialect;
    int32_t connectStatus;
    const char* command;  // how the firmware is told
    size_t opens;         // O commands: CANable opens in its silent mode, the others open with L
};

const ListenCase kListen[] = {
    {"Lawicel", FakeDialect::Lawicel, STATUS_NOERROR, "L", 0},
    {"CANable", FakeDialect::Canable, STATUS_NOERROR, "M1", 1},
    {"slcanpty", FakeDialect::Slcanpty, ERR_NOT_SUPPORTED, "L", 0},
};

TEST(SerialOpen, ListenOnlyIsAskedAsEachFirmwareKnowsItAndSendsNothing) {
    setenv("QUARLEX_SERIAL_LISTEN_ONLY", "1", 1);
    for (const ListenCase& c : kListen) {
        SCOPED_TRACE(c.name);
        FakeAdapter fake(c.dialect, FakeTransport::Pty);
        Opened o(fake.Port());
        EXPECT_EQ(c.connectStatus, o.connectStatus) << LastError();
        EXPECT_TRUE(fake.AwaitLines(c.command, 1, kAwaitMs));
        EXPECT_EQ(c.opens, fake.CountLines("O"));
        if (o.Ok()) {
            EXPECT_EQ(ERR_FAILED, o.Write(Can(0x100, {1})));
            EXPECT_NE(std::string::npos, LastError().find("listens only")) << LastError();
            EXPECT_EQ(0u, fake.CountLines("t"));
        } else {
            EXPECT_NE(std::string::npos, LastError().find("listen-only")) << LastError();
        }
    }
    unsetenv("QUARLEX_SERIAL_LISTEN_ONLY");
}

TEST(SerialOpen, TimeStampsOfTheAdapterCountOnAcrossTheirWrap) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    // 59990 ms, then 10 ms of the next minute: 20 ms later, not 59980 earlier.
    fake.Send("t1001AAEA56\r");
    PASSTHRU_MSG first{}, second{};
    ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&first));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the frame is read after it was stamped
    fake.Send("t1001BB000A\r");
    ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&second));
    EXPECT_EQ(20000u, second.Timestamp - first.Timestamp);
    EXPECT_EQ(Can(0x100, {0xBB}), DataOf(second));
}

TEST(SerialOpen, WithoutANameThePortOfTheRegistrationIsOpened) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    std::string home = fake.Port() + ".home";
    std::filesystem::create_directories(home + "/.passthru");
    std::ofstream(home + "/.passthru/other.json") << R"({"NAME": "Other", "VENDOR": "QUARLEX", "PORT": "/nowhere"})";
    std::ofstream(home + "/.passthru/serial.json")
        << R"({"NAME": "QuarlexSerial", "VENDOR": "QUARLEX", "FUNCTION_LIB": "/usr/lib/libQuarlexSerial.so", "PORT": ")"
        << fake.Port() << R"("})";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    uint32_t device = 0;
    EXPECT_EQ(STATUS_NOERROR, PassThruOpen(nullptr, &device)) << LastError();
    EXPECT_EQ(1u, fake.CountLines("V"));
    PassThruClose(device);
    // A registration without a port, and no name: the text says what to do.
    std::ofstream(home + "/.passthru/serial.json") << R"({"NAME": "QuarlexSerial", "VENDOR": "QUARLEX"})";
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, PassThruOpen(nullptr, &device));
    EXPECT_NE(std::string::npos, LastError().find("no port named")) << LastError();
    setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

TEST(SerialOpen, OneAdapterAtATime) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty), other(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    uint32_t same = 0, second = 0;
    EXPECT_EQ(STATUS_NOERROR, PassThruOpen(const_cast<char*>(fake.Port().c_str()), &same)) << LastError();
    EXPECT_EQ(ERR_DEVICE_IN_USE, PassThruOpen(const_cast<char*>(other.Port().c_str()), &second));
    EXPECT_NE(std::string::npos, LastError().find("one adapter at a time")) << LastError();
    PassThruClose(same);
}

// The front end's four devices, all on the one adapter: a fifth is refused,
// and the text names this library.
TEST(SerialOpen, AFifthDeviceIsRefusedInTheNameOfQuarlexSerial) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    std::vector<uint32_t> devices;
    for (int i = 0; i < kMaxDevices; ++i) {
        uint32_t device = 0;
        EXPECT_EQ(STATUS_NOERROR, PassThruOpen(const_cast<char*>(fake.Port().c_str()), &device)) << LastError();
        devices.push_back(device);
    }
    uint32_t fifth = 0;
    EXPECT_EQ(ERR_DEVICE_IN_USE, PassThruOpen(const_cast<char*>(fake.Port().c_str()), &fifth));
    EXPECT_EQ("Every QuarlexSerial adapter is open", LastError());
    for (uint32_t device : devices) PassThruClose(device);
}

}  // namespace

}  // namespace qsim::test
