// Client connect against the fake J2534 library: what is opened, bound and
// configured, the sharing rules of channels, every refusal with its code and
// text, and the undo of exactly what a failing connect did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "connection_fixture.h"
#include "driver/connections/channel_setup.h"
#include "driver/connections/client_setup.h"
#include "driver/connections/device_open.h"
#include "driver/connections/driver_ini.h"
#include "support/private_registry.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;
using fake::DataOf;

using Strings = std::vector<std::string>;

class ConnectTest : public ConnectionTest {
  protected:
    static std::vector<std::pair<uint32_t, uint32_t>> ConfigSequence() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const fake::Call& call : Fake().CallsOf("PassThruIoctl")) {
            if (call.args[1] != SET_CONFIG) continue;
            for (const SCONFIG& c : call.config) out.emplace_back(c.Parameter, c.Value);
        }
        return out;
    }
    static bool NothingInUse() {
        for (const ClientRecord& c : ClientData)
            if (c.DeviceIndex != -1) return false;
        for (const ConnectRecord& c : ConnectData)
            if (c.InUse) return false;
        return CountOpenDevices() == 0;
    }
};

TEST_F(ConnectTest, FirstConnectBindsOpensConfiguresAndFillsTheClientRecord) {
    LogCapture log;
    Fake().dllVersion = "Velmora KELT J2534 v2.3.45";
    const uintptr_t window = 0x1234;
    int16_t id = Connect(1, "J1939:Baud=250", 0, 0, window);
    ASSERT_EQ(id, 10);

    EXPECT_EQ(Fake().boundPaths, Strings{"fake-library"});
    EXPECT_EQ(Fake().Sequence(), (Strings{"PassThruOpen", "PassThruReadVersion", "PassThruConnect", "PassThruIoctl",
                                          "PassThruIoctl", "PassThruStartMsgFilter", "PassThruStartMsgFilter"}));
    EXPECT_EQ(Fake().CallsOf("PassThruOpen")[0].name, "<null>");
    // J1939 runs on an ISO 15765 channel in mixed format.
    EXPECT_EQ(Fake().CallsOf("PassThruConnect")[0].args, (std::vector<uint32_t>{1, ISO15765, 0x100, 250000}));
    EXPECT_EQ(ConfigSequence(), (std::vector<std::pair<uint32_t, uint32_t>>{{CAN_MIXED_FORMAT, 2}, {LOOPBACK, 1}}));

    // The J1939 protocol filters: both page bits blocked, PDU formats E8..EF passed.
    auto filters = Fake().CallsOf("PassThruStartMsgFilter");
    EXPECT_EQ(filters[0].args, (std::vector<uint32_t>{100, BLOCK_FILTER}));
    EXPECT_EQ(DataOf(filters[0].messages[0]), (std::vector<uint8_t>{0x03, 0, 0, 0}));
    EXPECT_EQ(DataOf(filters[0].messages[1]), (std::vector<uint8_t>{0x03, 0, 0, 0}));
    EXPECT_EQ(filters[1].args, (std::vector<uint32_t>{100, PASS_FILTER}));
    EXPECT_EQ(DataOf(filters[1].messages[0]), (std::vector<uint8_t>{0x03, 0xF8, 0, 0}));
    EXPECT_EQ(DataOf(filters[1].messages[1]), (std::vector<uint8_t>{0x00, 0xE8, 0, 0}));
    for (const fake::Call& f : filters) {
        EXPECT_TRUE(f.flowControlNull);
        for (const PASSTHRU_MSG& m : f.messages) {
            EXPECT_EQ(m.ProtocolID, static_cast<uint32_t>(CAN));
            EXPECT_EQ(m.TxFlags, static_cast<uint32_t>(CAN_29BIT_ID));
        }
    }

    const ClientRecord& client = Client(id);
    EXPECT_EQ(client.DeviceIndex, 0);
    EXPECT_EQ(client.ConnectIndex, 0);
    EXPECT_EQ(client.ProtocolKind, KIND_J1939);
    EXPECT_EQ(client.ProtocolID, static_cast<uint32_t>(CAN));
    EXPECT_EQ(client.HwndClient, window);
    EXPECT_EQ(client.RxMessageId, RxMessageNumber());
    EXPECT_EQ(client.ErrorMessageId, ErrorMessageNumber());
    EXPECT_NE(client.ClientSemaphore, nullptr);
    EXPECT_EQ(ClientSemaphoreShared(0), client.ClientSemaphore);
    EXPECT_EQ(ClientDeviceIndexShared(0), 0);
    ASSERT_NE(client.Queue, nullptr);
    EXPECT_EQ(client.Queue->Capacity, 4000u);
    EXPECT_EQ(client.Queue->WriteIndex, 0u);
    EXPECT_EQ(client.Queue->ReadIndex, 0u);
    EXPECT_EQ(client.Settings.ReceiveEnabled, 1);
    EXPECT_EQ(client.Settings.BlockTimeout, 10000);
    EXPECT_EQ(ClientMaxErrorMessageSizeShared(0), 80);
    EXPECT_EQ(client.Traffic.TxMessageNumber, 1);
    EXPECT_EQ(client.J1939.ProtectedAddress, kFreeAddress);
    EXPECT_EQ(client.Traffic.RPCurrentFilterState, 0);
    EXPECT_EQ(client.Commands.FlowFilterIDs[63], -1);

    const ConnectRecord& conn = ConnectData[0];
    EXPECT_EQ(conn.ChannelID, 100);
    EXPECT_EQ(conn.ProtocolID, static_cast<uint32_t>(ISO15765));
    EXPECT_EQ(conn.BaudRate, 250000u);
    EXPECT_EQ(conn.ConnectFlags, 0x100u);
    EXPECT_EQ(conn.PassAllFilterID, -1);
    EXPECT_EQ(conn.IsAppPacketizingIncomingMsgs, 0);

    const DeviceRecord& dev = DeviceData[0];
    EXPECT_EQ(dev.RP1210DeviceID, 1);
    EXPECT_EQ(dev.DeviceType, 1);
    EXPECT_EQ(dev.J2534DeviceID, 1);
    EXPECT_STREQ(dev.VersionText, "KELT v2.3.45");
    EXPECT_EQ(CountOpenDevices(), 1);

    for (const char* line :
         {"   Device Index = 1, Name = Device1", "   loaded Device DLL fake-library", "   J2534 Frimware: FW 1.0",
          "   J2534 DLL: Velmora KELT J2534 v2.3.45", "   Protocol String J1939:BAUD=250",
          "New Connection: Client Index 0, Connect Index 0", "PassThruConnect returned 0", "   Client ID = 10"})
        EXPECT_NE(log.IndexOf(line), -1) << line;
}

TEST_F(ConnectTest, TheIniFileIsReadWhenTheCatalogueIsEmpty) {
    testenv::PrivateRegistry registry;
    ResetDeviceInfo();
    // No registration and no file: the default devices, none with a library.
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_EQ(LastErrorText(),
              "Could not load device driver: not registered: J2534 \"KELT\" by \"Velmora Systems Inc.\"");
    EXPECT_FALSE(DeviceInfoEmpty());
    EXPECT_STREQ(DeviceInfo[0].DeviceName, "KELT");
    EXPECT_TRUE(Fake().boundPaths.empty());

    registry.Register("kelt", "KELT", "Velmora Systems Inc.", "kelt-library");
    ResetDeviceInfo();
    EXPECT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(Fake().boundPaths, Strings{"kelt-library"});
}

struct ShareCase {
    const char* first;
    int16_t firstPacketizing;
    const char* second;
    int16_t secondPacketizing;
    int16_t result;       // 0: the second client shares the first one's channel
    const char* refusal;  // the step's own text
};

TEST_F(ConnectTest, ASecondClientSharesTheChannelOnlyWhenItsParametersMatch) {
    const ShareCase cases[] = {
        {"J1939:Baud=250", 0, "J1939:Baud=250", 0, 0, nullptr},
        {"J1939:Baud=250", 0, "J1939:Baud=500", 0, 457, "J1939 Baudrates not equal."},
        {"J1939", 0, "J1939", 1, 149, "J1939 IsAppPacketizingIncomingMsgs is not equal."},
        {"J1939;Channel=2", 1, "J1939_2", 1, 0, nullptr},
        {"J1939_2", 0, "J1939_2:Baud=500", 0, 457, "J1939 Baudrates not equal."},
        {"CAN:Baud=250", 0, "J1939:Baud=250", 1, 0, nullptr},
        {"CAN;IDSIZE=11", 0, "CAN;IDSIZE=29", 0, 149, "CAN ID Size not equal."},
        {"CAN", 0, "CAN:Baud=500", 0, 454, "CAN Baudrates not equal."},
        {"CAN_2", 0, "CAN_2;IDSIZE=11", 0, 149, "CAN ID Size not equal."},
        {"ISO15765", 0, "ISO15765:Baud=500", 0, 454, "ISO15765 Baudrates not equal."},
        {"ISO15765", 0, "ISO15765;IDSIZE=11", 0, 149, "ISO15765 ID Size not equal."},
        {"CAN", 0, "ISO15765", 0, 0, nullptr},
        {"ISO15765_2", 0, "ISO15765_2:Baud=500", 0, 454, "ISO15765_2 Baudrates not equal."},
        {"ISO15765_2", 0, "ISO15765_2;IDSIZE=11", 0, 149, "ISO15765_2 ID Size not equal."},
        {"J1708", 0, "J1708", 0, 0, nullptr},
        {"J1708", 0, "J1708:Baud=19200", 0, 456, "J1708 Baudrates not equal."},
        {"ISO9141", 0, "ISO9141", 0, 0, nullptr},
        {"ISO9141", 0, "ISO9141:Baud=9600", 0, 456, "ISO9141 Baudrates not equal."},
        {"KWP2000", 0, "KWP2000:Baud=9600", 0, 456, "ISO9141 Baudrates not equal."},
        {"ISO9141", 0, "KWP2000", 0, 130, "Serial connection exists."},
        {"ALDL", 0, "CEC1", 0, 130, "Serial connection exists."},
        {"J1850_104K", 0, "J1850_104K:Baud=41.6", 0, 0, nullptr},  // no checks for J1850
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        TearDown();
        SetUp();
        LogCapture log;
        ASSERT_EQ(Connect(1, c.first, 0, c.firstPacketizing), 10);
        const int channels = Fake().CountOf("PassThruConnect");
        int16_t second = Connect(1, c.second, 0, c.secondPacketizing);
        if (c.result == 0) {
            ASSERT_EQ(second, 11);
            EXPECT_EQ(Client(11).ConnectIndex, Client(10).ConnectIndex);
            EXPECT_EQ(Client(11).DeviceIndex, Client(10).DeviceIndex);
            EXPECT_EQ(Fake().CountOf("PassThruConnect"), channels);
            EXPECT_NE(log.IndexOf("New Client on existing Connection: Client Index 1, Connect Index 0"), -1);
            continue;
        }
        EXPECT_EQ(second, c.result);
        EXPECT_TRUE(log.Has(std::string("'") + c.refusal + "'"));
        EXPECT_EQ(LastErrorCode(), c.result);
        EXPECT_EQ(LastErrorText(), "Error Connecting: ");
        // Nothing changed: no new channel, the record stays free, the device stays open.
        EXPECT_EQ(Fake().CountOf("PassThruConnect"), channels);
        EXPECT_EQ(Client(11).DeviceIndex, -1);
        EXPECT_EQ(Client(11).ConnectIndex, -1);
        EXPECT_EQ(Client(11).Queue, nullptr);
        EXPECT_EQ(Fake().CountOf("PassThruClose"), 0);
        EXPECT_TRUE(LibraryLoaded());
    }
}

TEST_F(ConnectTest, ARawCanClientKeepsItsProtocolOnTheSharedIso15765Channel) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    ASSERT_EQ(Connect(1, "J1939", 0, 1), 11);
    EXPECT_EQ(Client(10).ProtocolID, static_cast<uint32_t>(CAN));
    EXPECT_EQ(ConnectionOf(10).ProtocolID, static_cast<uint32_t>(ISO15765));
    // The J1939 client brings its packetizing value to the channel.
    EXPECT_EQ(ConnectionOf(10).IsAppPacketizingIncomingMsgs, 1);
}

// Any non-zero packetizing flag means the application reassembles J1939
// transport. The channel keeps 0 or 1: a -1 from the application would
// otherwise read as "no J1939 client" and stop the J1939 services.
TEST_F(ConnectTest, TheJ1939PacketizingFlagIsKeptAsZeroOrOne) {
    struct Case {
        int16_t given;
        int16_t kept;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{-1, 1}, Case{INT16_MIN, 1}}) {
        SCOPED_TRACE(c.given);
        TearDown();
        SetUp();
        ASSERT_EQ(Connect(1, "J1939", 0, c.given), 10);
        EXPECT_EQ(ConnectionOf(10).IsAppPacketizingIncomingMsgs, c.kept);
        // A second client that states the same choice in other words shares.
        EXPECT_EQ(Connect(1, "J1939", 0, c.kept), 11);
    }
}

// J2534 channel ids are the library's own: one that reads as -1 in the
// record's 32-bit field is still an open channel.
TEST_F(ConnectTest, AChannelIdOfAllOnesIsAnOpenChannel) {
    Fake().nextChannelId = 0xFFFFFFFFu;
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_TRUE(ConnectData[0].InUse);
    // A second client of the protocol joins it; another protocol gets a record of its own.
    ASSERT_EQ(Connect(1, "J1939"), 11);
    EXPECT_EQ(Client(11).ConnectIndex, 0);
    ASSERT_EQ(Connect(1, "J1708"), 12);
    EXPECT_EQ(Client(12).ConnectIndex, 1);
    EXPECT_EQ(Fake().CountOf("PassThruConnect"), 2);
    ASSERT_EQ(DisconnectClient(10), 0);
    ASSERT_EQ(DisconnectClient(11), 0);
    ASSERT_EQ(Fake().CountOf("PassThruDisconnect"), 1);
    EXPECT_EQ(Fake().CallsOf("PassThruDisconnect")[0].args[0], 0xFFFFFFFFu);
    EXPECT_FALSE(ConnectData[0].InUse);
    EXPECT_TRUE(ConnectData[1].InUse);
}

TEST_F(ConnectTest, J1939ProtocolFiltersAreStartedOncePerChannel) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    ASSERT_EQ(Connect(1, "J1939_2"), 12);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 4);
    auto filters = Fake().CallsOf("PassThruStartMsgFilter");
    EXPECT_EQ(filters[2].args[0], 101u);  // the second channel got its own pair
    EXPECT_EQ(filters[2].messages[0].ProtocolID, static_cast<uint32_t>(CAN_PS));
    ASSERT_EQ(Connect(1, "CAN"), 13);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 4);  // raw CAN sets none
}

TEST_F(ConnectTest, DisallowedConnectionsRefuseOnlyTheirOwnChannel) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    // The second member forbids further members: that holds although the first does not.
    Client(11).Settings.DisallowConnections = 1;
    EXPECT_EQ(Connect(1, "J1939"), 455);
    EXPECT_EQ(LastErrorCode(), 455);
    ASSERT_EQ(Connect(1, "J1708"), 12);
    EXPECT_NE(Client(12).ConnectIndex, Client(10).ConnectIndex);
}

TEST_F(ConnectTest, ConnectionsRunOutAfterEightChannelsAndTheDeviceOpenedForTheNinthIsClosed) {
    SetDevice(1, 11, 1);  // a third KELT device
    for (const char* protocol : {"J1939", "CAN_2", "J1708", "J1850_104K", "J1850_416K", "ISO9141"})
        ASSERT_GT(Connect(1, protocol), 0) << protocol;
    ASSERT_GT(Connect(9, "J1939"), 0);
    ASSERT_GT(Connect(9, "J1708"), 0);
    EXPECT_EQ(Fake().CountOf("PassThruConnect"), 8);
    Fake().ClearCalls();
    LogCapture log;
    EXPECT_EQ(Connect(11, "J1939"), 131);
    EXPECT_TRUE(log.Has("'Number of Connections maxed out at 8'"));
    EXPECT_EQ(Fake().Sequence(), (Strings{"PassThruOpen", "PassThruReadVersion", "PassThruClose"}));
    EXPECT_EQ(CountOpenDevices(), 2);
    EXPECT_TRUE(LibraryLoaded());
}

TEST_F(ConnectTest, SeventeenthClientIsRefused) {
    for (int i = 0; i < kMaxClients; ++i) ASSERT_EQ(Connect(1, "J1708"), 10 + i);
    EXPECT_EQ(Connect(1, "J1708"), 131);
    EXPECT_EQ(LastErrorText(), "Number of Clients maxed out at 16");
}

TEST_F(ConnectTest, TenthDeviceIsRefused) {
    for (int i = 0; i < kMaxDevices; ++i) PublishDeviceId(i, static_cast<int16_t>(100 + i));
    EXPECT_EQ(Connect(1, "J1939"), 149);
    EXPECT_EQ(LastErrorText(), "To many devices, Maximum = 9");
    EXPECT_TRUE(Fake().Calls().empty());
    for (int i = 0; i < kMaxDevices; ++i) PublishDeviceId(i, -1);
}

TEST_F(ConnectTest, UnknownDeviceIdIsRefused) {
    EXPECT_EQ(Connect(77, "J1939"), 134);
    EXPECT_EQ(LastErrorText(), "Invalid Device ID 77");
    EXPECT_TRUE(Fake().boundPaths.empty());
}

// Failures while the first device is opened: each leaves no device open and
// no library bound, and the next connect binds again.
TEST_F(ConnectTest, FirstDeviceFailuresUndoTheBinding) {
    struct Case {
        const char* what;
        void (*arrange)();
        const char* text;
        Strings calls;
    };
    const Case cases[] = {
        {"library not loadable",
         [] { fake::Fake().unloadablePaths = {"fake-library"}; },
         "Could not load device driver",
         {}},
        {"no adapter present",
         [] {
             fake::Fake().offerGetNextVoxtra = true;
             fake::Fake().getNextVoxtraResult = 1;
         },
         "No devices found (power on?)",
         {"PassThruGetNextVoxtra"}},
        {"adapter does not open",
         [] { fake::Fake().FailNext("PassThruOpen", ERR_DEVICE_NOT_CONNECTED, 2); },
         "Could not open device RTN=8: fake error",
         {"PassThruOpen", "PassThruOpen", "PassThruGetLastError"}},
        {"IP set-up not readable",
         [] {
             fake::Fake().offerReadIPSetup = true;
             fake::Fake().FailNext("PassThruReadIPSetup", ERR_FAILED);
         },
         "Could not read IPSetup, RTN=7",
         {"PassThruOpen", "PassThruReadIPSetup", "PassThruClose"}},
        {"versions not readable",
         [] { fake::Fake().FailNext("PassThruReadVersion", ERR_FAILED); },
         "Could not read Revision, RTN=7",
         {"PassThruOpen", "PassThruReadVersion", "PassThruClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange();
        LogCapture log;
        EXPECT_EQ(Connect(1, "J1939"), 142);
        EXPECT_EQ(LastErrorCode(), 142);
        EXPECT_EQ(LastErrorText(), c.text);
        EXPECT_EQ(Fake().Sequence(), c.calls);
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_EQ(DeviceData[0].J2534DeviceID, -1);
        EXPECT_TRUE(NothingInUse());
        // The stubs are back.
        uint32_t device = 0;
        EXPECT_EQ(PassThru.PassThruOpen(nullptr, &device), 255);

        Fake().Reset();
        Fake().ActAsLibrary();
        EXPECT_EQ(Connect(1, "J1939"), 10);
        EXPECT_EQ(Fake().boundPaths.size(), 1u);
    }
}

TEST_F(ConnectTest, LoadFailureLogsThePathAndTheReason) {
    Fake().unloadablePaths = {"fake-library"};
    LogCapture log;
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_NE(log.IndexOf("   failed loading DLL fake-library"), -1);
    EXPECT_NE(log.IndexOf("    No J2534 DLLs found."), -1);
}

TEST_F(ConnectTest, AnAdapterThatRefusesItsNameIsOpenedAsTheDefault) {
    Fake().FailNext("PassThruOpen", ERR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(Connect(1, "J1939:Name=AB,Baud=250"), 10);
    auto opens = Fake().CallsOf("PassThruOpen");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].name, "AB");
    EXPECT_EQ(opens[1].name, "<null>");
}

TEST_F(ConnectTest, IpSetupTextsAreKeptWhenTheLibraryOffersThemAndEmptyWhenItDoesNot) {
    Fake().offerReadIPSetup = true;
    Fake().ipSetupText1 = "10.0.0.7";
    Fake().ipSetupText2 = "255.255.255.0";
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_STREQ(DeviceData[0].IPSetupText[0], "10.0.0.7");
    EXPECT_STREQ(DeviceData[0].IPSetupText[1], "255.255.255.0");

    // The same device record opened through a library without the function
    // keeps nothing of the earlier texts.
    ASSERT_EQ(DisconnectClient(10), 0);
    Fake().offerReadIPSetup = false;
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(Fake().CountOf("PassThruReadIPSetup"), 1);
    EXPECT_STREQ(DeviceData[0].IPSetupText[0], "");
    EXPECT_STREQ(DeviceData[0].IPSetupText[1], "");
}

TEST_F(ConnectTest, FurtherDevicesUseTheBoundLibraryAndMustSuitTheOpenOne) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().ClearCalls();
    ASSERT_EQ(Connect(9, "J1939:SerialNumber=77"), 11);  // KELT beside KELT
    EXPECT_EQ(Fake().boundPaths.size(), 1u);
    EXPECT_EQ(Fake().CallsOf("PassThruOpen").at(0).name, "77");
    EXPECT_EQ(Client(11).DeviceIndex, 1);
    EXPECT_NE(Client(11).ConnectIndex, Client(10).ConnectIndex);  // channels are per device

    Fake().ClearCalls();
    EXPECT_EQ(Connect(2, "J1939"), 149);
    EXPECT_EQ(LastErrorText(), "Can not connect MARN or Voxtra with KELT");
    EXPECT_TRUE(Fake().Calls().empty());

    // A connect for an open device id opens nothing and checks nothing again.
    ASSERT_EQ(Connect(9, "J1708"), 12);
    EXPECT_EQ(Fake().CountOf("PassThruOpen"), 0);
    EXPECT_EQ(Client(12).DeviceIndex, 1);
}

TEST_F(ConnectTest, FurtherDeviceFailuresCloseOnlyThatDevice) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().FailNext("PassThruOpen", J2534_ERR_DEVICE_IN_USE);
    EXPECT_EQ(Connect(9, "J1939"), 142);
    EXPECT_EQ(LastErrorText(), "Could not open second device RTN=14");
    EXPECT_EQ(Fake().CountOf("PassThruOpen"), 2);  // no second attempt without a name
    Fake().FailNext("PassThruReadVersion", ERR_FAILED);
    EXPECT_EQ(Connect(9, "J1939"), 142);
    EXPECT_EQ(LastErrorText(), "Could not read Revision, RTN=7");
    ASSERT_EQ(Fake().CountOf("PassThruClose"), 1);
    EXPECT_EQ(Fake().CallsOf("PassThruClose")[0].args[0], 2u);
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(CountOpenDevices(), 1);
    EXPECT_EQ(DeviceData[1].J2534DeviceID, -1);
}

TEST_F(ConnectTest, DeviceCompatibilityTable) {
    const char* kelt = "Can not connect MARN or Voxtra with KELT";
    const char* marn = "Can not connect device with MARN 2.6k";
    const char* voxtra = "Can not connect device with Voxtra";
    const char* voxtraM = "Can not connect MARN, KELT or Voxtra Plus with Voxtra-M";
    const char* plus2 = "Can not connect MARN, KELT or Voxtra Plus with Voxtra-Plus 2";
    const char* simulator = "Can not connect another adapter with QuarlexSim";
    const char* serial = "Can not connect another adapter with QuarlexSerial";
    // refusal[open type][new type], nullptr where accepted. The simulator and
    // a serial adapter (types 10, 11) share their library with no other model.
    const char* expected[12][12] = {};
    for (int open = 1; open <= 11; ++open) {
        for (int added = 1; added <= 11; ++added) {
            bool keltGroup = open == 1 || open == 9;
            bool voxtraGroup = open >= 3 && open <= 6;
            bool ok = keltGroup ? (added == 1 || added == 9) : voxtraGroup ? (added >= 3 && added <= 6) : added == open;
            const char* refusal = keltGroup     ? kelt
                                  : voxtraGroup ? voxtra
                                  : open == 2   ? marn
                                  : open == 7   ? voxtraM
                                  : open == 8   ? plus2
                                  : open == 10  ? simulator
                                                : serial;
            expected[open][added] = ok ? nullptr : refusal;
        }
    }
    for (int open = 1; open <= 11; ++open) {
        for (int added = 1; added <= 11; ++added) {
            SCOPED_TRACE(std::to_string(open) + " then " + std::to_string(added));
            int16_t result = CheckDeviceCompatibility(static_cast<int16_t>(open), static_cast<int16_t>(added));
            if (expected[open][added] == nullptr) {
                EXPECT_EQ(result, 0);
            } else {
                EXPECT_EQ(result, 149);
                EXPECT_EQ(LastErrorText(), expected[open][added]);
            }
        }
    }
}

TEST_F(ConnectTest, MarnOpenRefusesAVoxtra) {
    ASSERT_EQ(Connect(2, "J1708"), 10);
    EXPECT_EQ(Connect(3, "J1708"), 149);
    EXPECT_EQ(LastErrorText(), "Can not connect device with MARN 2.6k");
}

// Failures after the device is open undo exactly what this connect did.
TEST_F(ConnectTest, LaterFailuresUndoChannelDeviceAndLibrary) {
    struct Case {
        const char* what;
        const char* protocol;
        int32_t rcvSize;
        void (*arrange)();
        int16_t result;
        Strings undo;  // the calls after the device texts were read
    };
    const Case cases[] = {
        {"unknown protocol", "J1587", 0, [] {}, 136, {"PassThruClose"}},
        {"channel refused",
         "J1939",
         0,
         [] { fake::Fake().FailNext("PassThruConnect", ERR_INVALID_PROTOCOL_ID); },
         136,
         {"PassThruConnect", "PassThruGetLastError", "PassThruClose"}},
        {"configuration refused",
         "J1708",
         0,
         [] { fake::Fake().FailNext("PassThruIoctl", ERR_NOT_SUPPORTED); },
         142,
         {"PassThruConnect", "PassThruIoctl", "PassThruGetLastError", "PassThruGetLastError", "PassThruDisconnect",
          "PassThruClose"}},
        {"negative receive buffer",
         "J1939",
         -1,
         [] {},
         133,
         {"PassThruConnect", "PassThruIoctl", "PassThruIoctl", "PassThruGetLastError", "PassThruDisconnect",
          "PassThruClose"}},
        // The J1939 protocol filters are not started for a client that is refused.
        {"client semaphore not created",
         "J1939",
         0,
         [] { FailNextClientSemaphores(1); },
         133,
         {"PassThruConnect", "PassThruIoctl", "PassThruIoctl", "PassThruGetLastError", "PassThruDisconnect",
          "PassThruClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange();
        EXPECT_EQ(Connect(1, c.protocol, c.rcvSize), c.result);
        Strings calls = Fake().Sequence();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(Strings(calls.begin() + 2, calls.end()), c.undo);
        EXPECT_EQ(LastErrorCode(), c.result);
        EXPECT_EQ(LastErrorText().rfind("Error Connecting: ", 0), 0u) << LastErrorText();
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_TRUE(NothingInUse());
        EXPECT_EQ(Client(10).ConnectIndex, -1);
        EXPECT_EQ(Client(10).Queue, nullptr);
    }
}

TEST_F(ConnectTest, TheLibraryTextOfAFailedChannelEndsTheErrorText) {
    Fake().lastErrorText = "protocol not supported";
    Fake().FailNext("PassThruConnect", ERR_INVALID_PROTOCOL_ID);
    EXPECT_EQ(Connect(1, "J1939"), 136);
    EXPECT_EQ(LastErrorText(), "Error Connecting: protocol not supported");
}

TEST_F(ConnectTest, AFailingConnectOnASharedChannelLeavesTheOthersAsTheyWere) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    EXPECT_EQ(ConnectionOf(10).IsAppPacketizingIncomingMsgs, -1);
    Fake().ClearCalls();
    EXPECT_EQ(Connect(1, "J1939", -5, 1), 133);
    EXPECT_EQ(ConnectionOf(10).IsAppPacketizingIncomingMsgs, -1);
    EXPECT_EQ(Fake().CountOf("PassThruDisconnect"), 0);
    EXPECT_EQ(Fake().CountOf("PassThruClose"), 0);
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(Client(11).DeviceIndex, -1);
}

TEST_F(ConnectTest, AClientWithoutItsSemaphoreIsRefusedAndTheSharedChannelStays) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().ClearCalls();
    LogCapture log;
    FailNextClientSemaphores(1);
    EXPECT_EQ(Connect(1, "J1939"), 133);
    EXPECT_TRUE(log.Has("'Could not create client semaphore'"));
    EXPECT_EQ(LastErrorText().rfind("Error Connecting: ", 0), 0u);
    EXPECT_EQ(Client(11).DeviceIndex, -1);
    EXPECT_EQ(Client(11).ConnectIndex, -1);
    EXPECT_EQ(Client(11).Queue, nullptr);
    EXPECT_EQ(Client(11).ClientSemaphore, nullptr);
    EXPECT_EQ(Fake().CountOf("PassThruDisconnect"), 0);
    EXPECT_EQ(Fake().CountOf("PassThruClose"), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 0);
    // The record serves the next connect, which makes its semaphore.
    ASSERT_EQ(Connect(1, "J1939"), 11);
    EXPECT_NE(Client(11).ClientSemaphore, nullptr);
}

TEST_F(ConnectTest, ChannelConfigurationFollowsTheChannelProtocolAndDeviceType) {
    using Config = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t protocol;
        int16_t type;
        Config expected;
    };
    const Case cases[] = {
        {ISO15765, 1, {{CAN_MIXED_FORMAT, 2}, {LOOPBACK, 1}}},
        {ISO15765, 7, {{CAN_MIXED_FORMAT, 2}, {LOOPBACK, 1}}},
        {ISO15765, 9, {{CAN_MIXED_FORMAT, 2}, {LOOPBACK, 1}}},
        {ISO15765, 3, {{CAN_MIXED_FORMAT, 1}, {LOOPBACK, 1}}},
        {ISO15765_PS, 8, {{J1962_PINS, 0x030B}, {CAN_MIXED_FORMAT, 1}, {LOOPBACK, 1}}},
        {CAN_PS, 1, {{J1962_PINS, 0x030B}, {LOOPBACK, 1}}},
        {J1708_PS, 1, {{J1962_PINS, 0x0C07}, {LOOPBACK, 1}}},
        {CEC1_PROTOCOL_ID, 1, {{J1962_PINS, 0x1D03}}},
        {GM_UART_PS, 1, {{J1962_PINS, 0x0300}, {LOOPBACK, 1}}},
        {ISO9141_PS, 1, {{J1962_PINS, 0x0B00}, {LOOPBACK, 1}}},
        {ISO14230_PS, 1, {{J1962_PINS, 0x0B00}, {LOOPBACK, 1}}},
        {J1850VPW, 1, {{LOOPBACK, 1}}},
        {J1850PWM, 1, {{LOOPBACK, 1}}},
    };
    Fake().Install();
    ConnectData[0].ChannelID = 55;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        Fake().ClearCalls();
        ConnectData[0].ProtocolID = c.protocol;
        EXPECT_EQ(ConfigureChannel(0, c.type), 0);
        EXPECT_EQ(ConfigSequence(), c.expected);
        for (const fake::Call& call : Fake().Calls()) EXPECT_EQ(call.args[0], 55u);
    }
    // The first refused step ends the configuration.
    Fake().ClearCalls();
    ConnectData[0].ProtocolID = ISO15765_PS;
    Fake().FailNext("PassThruIoctl", ERR_PIN_INVALID);
    EXPECT_EQ(ConfigureChannel(0, 1), 142);
    EXPECT_EQ(Fake().CountOf("PassThruIoctl"), 1);
}

TEST(ReceiveQueue, BlockSizeGrowsInUnitsOf4000Slots) {
    struct Case {
        int32_t kind;
        int32_t requested;
        uint32_t capacity;
        uint32_t bytes;
    };
    const Case cases[] = {
        {KIND_J1939, 0, 4000, 4000 * 1800 + 12},
        {KIND_J1939, 7200011, 4000, 4000 * 1800 + 12},
        {KIND_J1939, 7200012, 8000, 2 * (4000 * 1800 + 12)},
        {KIND_CAN, 200000, 12000, 3 * (4000 * 24 + 12)},
        {KIND_J1708, 0, 4000, 4000 * 516 + 12},
        {KIND_CEC1, 0, 4000, 4000 * 516 + 12},
        {KIND_ALDL, 0, 4000, 4000 * 184 + 12},
        {KIND_ISO9141, 0, 4000, 4000 * 4144 + 12},
        {KIND_ISO15765_2, 0, 4000, 4000 * 4112 + 12},
        {KIND_J1850_416K, 0, 4000, 4000 * 4112 + 12},
        // The largest request a long can carry still fits in 32 bits.
        {KIND_ISO15765, INT32_MAX, 131 * 4000, 131u * (4000 * 4112 + 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        uint32_t bytes = 0;
        uint32_t capacity = 0;
        ASSERT_TRUE(RxQueueBlockSize(c.kind, c.requested, &bytes, &capacity));
        EXPECT_EQ(capacity, c.capacity);
        EXPECT_EQ(bytes, c.bytes);
    }
    uint32_t bytes = 0;
    uint32_t capacity = 0;
    EXPECT_FALSE(RxQueueBlockSize(KIND_J1939, -1, &bytes, &capacity));
    EXPECT_FALSE(RxQueueBlockSize(KIND_J1939, INT32_MIN, &bytes, &capacity));
    EXPECT_FALSE(RxQueueBlockSize(KIND_UNUSED, 0, &bytes, &capacity));
}

TEST_F(ConnectTest, AKindWithoutQueueLayoutIsRefused) {
    ClientData[3].ProtocolKind = KIND_UNUSED;
    EXPECT_EQ(AllocateRxQueue(3, 0), 136);
    EXPECT_EQ(LastErrorText(), "Invalid Protocol String in Connect");
    ClientData[3].ProtocolKind = KIND_CAN;
    EXPECT_EQ(AllocateRxQueue(3, -100), 133);
    EXPECT_EQ(LastErrorText(), "Not enough memory for buffer");
    EXPECT_EQ(ClientData[3].Queue, nullptr);
}

TEST(VersionText, KeltTypesQuoteTheLibraryVersionOthersJoinLibraryAndFirmware) {
    struct Case {
        int16_t type;
        const char* firmware;
        const char* library;
        const char bytes[17];
    };
    const Case cases[] = {
        {1, "fw", "Velmora KELT J2534 v2.3.45", "KELT v2.3.45"},
        {9, "fw", "0123456789012345678ABCDEFGHIJKLMN", "KELT ABCDEFGHIJK"},
        {1, "fw", "0123456789012345678", "KELT "},  // 19 characters: nothing from the 20th on
        {9, "fw", "01234567890123456789", "KELT 9"},
        {3, "FW987654321", "LIB12345678", "LIB12345FW987654"},
        {5, "F1", "L1", {'L', '1', 0, 0, 0, 0, 0, 0, 'F', '1', 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        char out[17];
        std::memset(out, 'x', sizeof out);
        BuildVersionText(c.type, c.firmware, c.library, out);
        EXPECT_EQ(std::memcmp(out, c.bytes, sizeof out), 0) << std::string(out, 16);
    }
}

}  // namespace
