// Fault injection in the connection paths: connect, disconnect, a client
// leaving a channel that another keeps, the release of the library after a
// failed first connect, and the hardware status.
#include "faults/fault_fixture.h"

namespace faulttest {

// ---- Connect ----

namespace {

namespace Path {
constexpr FaultPath Connect{"connect", &FaultTest::RunConnect};
}  // namespace Path

const std::string kConnecting = "Error Connecting: ";

// The first open names the adapter, the second asks for any: both fail.
std::vector<Case> ConnectCases() {
    std::vector<Case> cases = {
        {"PassThruOpen", 2, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not open device RTN=8: " + Injected("PassThruOpen")},
        {"PassThruOpen", 2, ERR_FAILED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not open device RTN=7: " + Injected("PassThruOpen")},
        {"PassThruReadVersion", 1, ERR_FAILED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not read Revision, RTN=7"},
        {"PassThruReadVersion", 1, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1708", ERR_HARDWARE_NOT_RESPONDING,
         "Could not read Revision, RTN=8"},
        {"PassThruConnect", 1, ERR_INVALID_PROTOCOL_ID, Path::Connect, "J1939", ERR_INVALID_PROTOCOL,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_CHANNEL_IN_USE, Path::Connect, "J1708", ERR_CLIENT_ALREADY_CONNECTED,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_INVALID_DEVICE_ID, Path::Connect, "CAN", ERR_INVALID_DEVICE,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_FAILED, Path::Connect, "ISO15765", ERR_HARDWARE_NOT_RESPONDING,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         kConnecting + Injected("PassThruConnect")},
    };
    // The channel's configuration: every status the wrapper describes with
    // the library's text, and one it does not.
    const char* protocols[] = {"J1939", "J1708", "CAN", "ISO15765", "J1939:Channel=2"};
    int i = 0;
    for (int32_t status : kDescribedIoctlStatuses) {
        cases.push_back({"PassThruIoctl", 1, status, Path::Connect, protocols[i++ % 5], ERR_HARDWARE_NOT_RESPONDING,
                         kConnecting + Injected("PassThruIoctl")});
    }
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::Connect, "J1708", ERR_HARDWARE_NOT_RESPONDING,
                     kConnecting + Injected("PassThruIoctl")});
    // The J1939 protocol filters are best effort: a connect goes on, when
    // both fail and when only the first (the block filter) does, on either
    // CAN channel.
    cases.push_back({"PassThruStartMsgFilter", 2, ERR_EXCEEDED_LIMIT, Path::Connect, "J1939", kFirstClientId, ""});
    cases.push_back({"PassThruStartMsgFilter", 1, ERR_FAILED, Path::Connect, "J1939", kFirstClientId, ""});
    cases.push_back(
        {"PassThruStartMsgFilter", 2, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939:Channel=2", kFirstClientId, ""});
    return cases;
}

}  // namespace

// The connect's result is the client id or the error code.
int FaultTest::RunConnect(const Case& c) {
    sim.FailNext(c.function, c.count, c.status);
    int16_t id = Connect(c.protocol);
    sim.FailNext(c.function, 0, 0);
    if (id >= kFirstClientId) RP1210_ClientDisconnect(id);
    return id;
}

TEST_F(FaultTest, Connect) { RunTable(ConnectCases()); }

// ---- Disconnect ----

namespace {

namespace Path {
constexpr FaultPath Disconnect{"disconnect", &FaultTest::RunDisconnect};
}  // namespace Path

// Closing fails: logged only, the records are freed all the same.
std::vector<Case> DisconnectCases() {
    return {
        {"PassThruDisconnect", 1, ERR_INVALID_CHANNEL_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruDisconnect", 1, ERR_FAILED, Path::Disconnect, "J1708", 0, ""},
        {"PassThruClose", 1, ERR_INVALID_DEVICE_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruClose", 1, ERR_DEVICE_NOT_CONNECTED, Path::Disconnect, "CAN", 0, ""},
    };
}

}  // namespace

int FaultTest::RunDisconnect(const Case& c) {
    int16_t id = Connect(c.protocol);
    EXPECT_GE(id, kFirstClientId) << LastText();
    sim.FailNext(c.function, c.count, c.status);
    int16_t rc = RP1210_ClientDisconnect(id);
    sim.FailNext(c.function, 0, 0);
    EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED) << "the record is free";
    return rc;
}

TEST_F(FaultTest, Disconnect) { RunTable(DisconnectCases()); }

// ---- A client leaves a channel that another client keeps ----

namespace {

namespace Path {
constexpr FaultPath LeaveSharedChannel{"disconnect from a shared channel", &FaultTest::RunLeaveSharedChannel};
}  // namespace Path

// A client leaves a channel that another keeps: its flow-control filters and
// periodic messages stop; a stop that fails is logged, and the disconnect
// succeeds.
std::vector<Case> LeaveSharedChannelCases() {
    return {
        {"PassThruStopMsgFilter", 1, ERR_FAILED, Path::LeaveSharedChannel, "ISO15765", 0, ""},
        {"PassThruStopMsgFilter", 1, ERR_DEVICE_NOT_CONNECTED, Path::LeaveSharedChannel, "ISO15765", 0, ""},
        {"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::LeaveSharedChannel, "J1939", 0, ""},
        {"PassThruStopPeriodicMsg", 1, ERR_INVALID_MSG_ID, Path::LeaveSharedChannel, "CAN", 0, ""},
    };
}

}  // namespace

int FaultTest::RunLeaveSharedChannel(const Case& c) {
    const bool flowFilter = std::string(c.protocol) == "ISO15765";
    int16_t leaving = Connected(c.protocol);
    int16_t staying = Connected(c.protocol);
    if (flowFilter) {
        std::vector<char> record = FlowRecord();
        EXPECT_EQ(Command(leaving, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
    } else {
        EXPECT_EQ(Broadcast(leaving, c.protocol, AddRequest(c.protocol)), 0);
    }
    int rc = Failing(c, [&] { return RP1210_ClientDisconnect(leaving); });
    EXPECT_EQ(RP1210_ClientDisconnect(leaving), ERR_CLIENT_DISCONNECTED) << "the record is free";
    if (flowFilter) {
        EXPECT_TRUE(Logged("   Error stopping J2534 Flow filter " + std::to_string(c.status)));
        ExpectFlowControlAnswered(staying);
    } else {
        std::vector<char> msg = MessageFor(c.protocol);
        EXPECT_EQ(RP1210_SendMessage(staying, msg.data(), static_cast<int16_t>(msg.size()), 0, 1), 0) << LastText();
    }
    EXPECT_EQ(RP1210_ClientDisconnect(staying), 0);
    return rc;
}

TEST_F(FaultTest, LeaveSharedChannel) { RunTable(LeaveSharedChannelCases()); }

// ---- The library and the hardware status ----

// A connect that fails after it opened the first device leaves no library
// bound: the log says so, and the next connect binds it again.
TEST_F(FaultTest, AFailedFirstConnectReleasesTheLibrary) {
    Attach(2);
    sim.FailNext("PassThruConnect", 1, ERR_FAILED);
    EXPECT_EQ(Connect("J1939"), ERR_HARDWARE_NOT_RESPONDING);
    std::vector<char> msg = J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(RP1210_SendMessage(10, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), ERR_CLIENT_DISCONNECTED);
    ExpectTablesWhole();
    EXPECT_EQ(testenv::CountContaining(LogLines(), "   loaded Device DLL"), 2);
}

// The battery voltage of the hardware status: a failed read leaves its two
// bytes 0 and is logged; the rest of the block and the result stand.
TEST_F(FaultTest, HardwareStatusWithoutTheBatteryVoltage) {
    for (int32_t status : {ERR_FAILED, ERR_DEVICE_NOT_CONNECTED, ERR_NOT_SUPPORTED}) {
        SCOPED_TRACE(status);
        Attach(1);
        int16_t id = Connect("J1939");
        ASSERT_EQ(id, kFirstClientId) << LastText();
        sim.FailNext("PassThruIoctl", 1, status);
        unsigned char block[16];
        std::memset(block, 0xAA, sizeof block);
        EXPECT_EQ(RP1210_GetHardwareStatus(id, reinterpret_cast<char*>(block), sizeof block, 0), 0);
        sim.FailNext("PassThruIoctl", 0, 0);
        EXPECT_EQ(block[2], 0x01) << "one J1939 client";
        EXPECT_EQ(block[10], 0);
        EXPECT_EQ(block[11], 0);
        EXPECT_TRUE(Logged("   Read Battery Voltage failed: " + std::to_string(status)));
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        ExpectTablesWhole();
        Detach();
        sim.Reset();
    }
}

}  // namespace faulttest
