// Fault injection in RP1210_SendCommand: the receive filter commands, the
// ISO 15765 flow-control filters, the baud-rate commands, the commands that
// clear the transmit buffer, reset the device or claim an address, and the
// broadcast list.
#include "faults/fault_fixture.h"

#include <cstdlib>

namespace faulttest {

// ---- Receive filter commands ----

namespace {

namespace Path {
// Set all filter states to pass.
constexpr FaultPath PassAll{"set all filters to pass", &FaultTest::RunPassAll};
// The message filter command of the client's protocol.
constexpr FaultPath MessageFilter{"set message filtering", &FaultTest::RunMessageFilter};
// Set all filter states to discard, after a pass; count: cycles.
constexpr FaultPath Discard{"set all filters to discard", &FaultTest::RunDiscard};
}  // namespace Path

// Pass, discard cycles whose filter stop fails: more than the pass and block
// filters a J2534 channel usually holds (10).
constexpr uint32_t kLeakCycles = 12;

std::string PassAllRefused(int32_t status) {
    return "Error setting J2534 Pass All filter " + std::to_string(status) + ", " + Injected("PassThruStartMsgFilter");
}

// The receive filter commands. A pass-all filter the library refuses leaves
// the client receiving nothing: the command fails with the library's text
// and changes nothing. A pass-all filter whose stop fails stays the
// channel's, so that cycles of pass and discard do not fill the adapter.
std::vector<Case> FilterCommandCases() {
    std::vector<Case> cases;
    const std::pair<int32_t, const char*> passAll[] = {{ERR_EXCEEDED_LIMIT, "J1939"},
                                                       {ERR_FAILED, "CAN"},
                                                       {ERR_DEVICE_NOT_CONNECTED, "J1708"},
                                                       {ERR_INVALID_CHANNEL_ID, "ISO15765"},
                                                       {ERR_INVALID_MSG, "J1939:Channel=2"}};
    for (const auto& [status, protocol] : passAll) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::PassAll, protocol, ERR_HARDWARE_NOT_RESPONDING,
                         PassAllRefused(status)});
    }
    const std::pair<int32_t, const char*> messageFilter[] = {
        {ERR_EXCEEDED_LIMIT, "J1939"}, {ERR_FAILED, "CAN"}, {ERR_NOT_SUPPORTED, "J1708"}, {ERR_TIMEOUT, "J1939"}};
    for (const auto& [status, protocol] : messageFilter) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::MessageFilter, protocol,
                         ERR_HARDWARE_NOT_RESPONDING, PassAllRefused(status)});
    }
    // Discarding works without the adapter: the command succeeds and records
    // nothing. A library that no longer knows the filter id lets it go.
    cases.push_back({"PassThruStopMsgFilter", kLeakCycles, ERR_FAILED, Path::Discard, "J1939", 0, kEarlierError});
    cases.push_back(
        {"PassThruStopMsgFilter", kLeakCycles, ERR_DEVICE_NOT_CONNECTED, Path::Discard, "CAN", 0, kEarlierError});
    cases.push_back({"PassThruStopMsgFilter", kLeakCycles, ERR_TIMEOUT, Path::Discard, "J1708", 0, kEarlierError});
    cases.push_back({"PassThruStopMsgFilter", 1, ERR_INVALID_FILTER_ID, Path::Discard, "J1939", 0, kEarlierError});
    return cases;
}

// The protocols whose clients read the frames injected below.
bool ReadsPeerFrames(const std::string& protocol) { return protocol == "J1939" || protocol == "CAN"; }

// A filter record of the client's protocol that admits the peer's frame.
std::pair<int16_t, std::vector<char>> MessageFilterFor(const std::string& protocol) {
    if (protocol.rfind("J1708", 0) == 0) return {RP1210_Set_Message_Filtering_For_J1708, Bytes({0x80})};  // MID
    if (protocol.rfind("CAN", 0) == 0)
        return {RP1210_Set_Message_Filtering_For_CAN, Bytes({1,               // 29-bit identifier
                                                             0, 0, 0, 0,      // mask: no bit compared
                                                             0, 0, 0, 0})};   // header
    return {RP1210_Set_Message_Filtering_For_J1939, Bytes({1,                 // compare the PGN
                                                           0xF1, 0xFE, 0x00,  // PGN 0xFEF1
                                                           0, 0, 0})};        // priority, source, destination
}

}  // namespace

// A frame of another node on the first CAN bus (PGN 0xFEF1 from kPeer)
// reaches the client; its last data byte is 2 in every receive layout.
bool FaultTest::ReceivesFromPeer(int16_t id) {
    EXPECT_EQ(Inject(J1939Id(6, 0xFE, 0xF1, kPeer), {9, 8, 7, 6, 5, 4, 3, 2}), STATUS_NOERROR);
    char buffer[64];
    for (int i = 0; i < 400; ++i) {
        int16_t n = RP1210_ReadMessage(id, buffer, sizeof buffer, 0);
        if (n > 0 && buffer[n - 1] == 2) return true;
        plat::SleepMs(5);
    }
    return false;
}

int FaultTest::RunPassAll(const Case& c) {
    int16_t id = Connected(c.protocol);
    int rc = Failing(c, [&] { return Command(id, RP1210_Set_All_Filters_States_to_Pass); });
    // Nothing was left half set: the command works now, and frames arrive.
    EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << LastText();
    if (ReadsPeerFrames(c.protocol)) {
        EXPECT_TRUE(ReceivesFromPeer(id));
    }
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunMessageFilter(const Case& c) {
    int16_t id = Connected(c.protocol);
    auto [number, record] = MessageFilterFor(c.protocol);
    std::vector<char> first = record;
    int rc = Failing(c, [&] { return Command(id, number, first); });
    EXPECT_EQ(Command(id, number, record), 0) << LastText();
    if (ReadsPeerFrames(c.protocol)) {
        EXPECT_TRUE(ReceivesFromPeer(id));
    }
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

// count cycles of pass, then discard with the filter stop failing. A
// filter whose stop failed still runs; were it forgotten, each pass
// would start one more, and the channel's filter table would fill up.
int FaultTest::RunDiscard(const Case& c) {
    int16_t id = Connected(c.protocol);
    int rc = 0;
    Case once = c;
    once.count = 1;
    for (uint32_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << "cycle " << i << ": " << LastText();
        int r = Failing(once, [&] { return Command(id, RP1210_Set_All_Filters_States_to_Discard); });
        if (rc == 0) rc = r;
    }
    EXPECT_TRUE(Logged("   Error stopping J2534 Pass All filter " + std::to_string(c.status)));
    if (c.status == ERR_INVALID_FILTER_ID) {
        // The driver let the filter go and starts a new one; the
        // simulator, which was only told to fail the stop, still runs
        // the old one and refuses its twin.
        EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), ERR_HARDWARE_NOT_RESPONDING);
        EXPECT_TRUE(Logged("   Error setting J2534 Pass All filter " + std::to_string(ERR_NOT_UNIQUE)));
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }
    EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << LastText();
    if (ReadsPeerFrames(c.protocol)) {
        EXPECT_TRUE(ReceivesFromPeer(id));
    }
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, FilterCommands) { RunTable(FilterCommandCases()); }

// ---- ISO 15765 flow-control filters ----

namespace {

namespace Path {
// Set an ISO 15765 flow-control filter; clear the flow-control filters.
constexpr FaultPath FlowControlSet{"set flow-control filter", &FaultTest::RunFlowControlSet};
constexpr FaultPath FlowControlClear{"clear flow-control filters", &FaultTest::RunFlowControlClear};
}  // namespace Path

// ISO 15765 flow-control filters: a start refused for any reason but "the
// same filter exists" fails the command; block size and STmin that cannot
// be set, and a filter that cannot be stopped, are only logged.
std::vector<Case> FlowControlCases() {
    std::vector<Case> cases;
    for (int32_t status : {ERR_FAILED, ERR_EXCEEDED_LIMIT, ERR_INVALID_MSG, ERR_DEVICE_NOT_CONNECTED}) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::FlowControlSet, "ISO15765", ERR_INVALID_COMMAND,
                         "Error Setting Flow filter"});
    }
    cases.push_back({"PassThruStartMsgFilter", 1, ERR_NOT_UNIQUE, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    for (int32_t status : {ERR_FAILED, ERR_INVALID_FILTER_ID, ERR_DEVICE_NOT_CONNECTED}) {
        cases.push_back({"PassThruStopMsgFilter", 1, status, Path::FlowControlClear, "ISO15765", 0, kEarlierError});
    }
    return cases;
}

}  // namespace

int FaultTest::RunFlowControlSet(const Case& c) {
    int16_t id = Connected(c.protocol);
    std::vector<char> record = FlowRecord();
    int rc = Failing(c, [&] { return Command(id, RP1210_Set_ISO15765_Flow_Control, record); });
    const std::string what = std::string(c.function) == "PassThruIoctl" ? "   Error setting J2534 BS and STmin "
                                                                        : "   Error setting J2534 Flow Control filter ";
    EXPECT_TRUE(Logged(what + std::to_string(c.status) + ", " + Injected(c.function)));
    ExpectFlowControlAnswered(id);
    EXPECT_EQ(Command(id, RP1210_Clear_ISO15765_Flow_Control), 0) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunFlowControlClear(const Case& c) {
    int16_t id = Connected(c.protocol);
    std::vector<char> record = FlowRecord();
    EXPECT_EQ(Command(id, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
    int rc = Failing(c, [&] { return Command(id, RP1210_Clear_ISO15765_Flow_Control); });
    EXPECT_TRUE(Logged("   Error stopping J2534 Flow filter " + std::to_string(c.status)));
    ExpectFlowControlAnswered(id);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, FlowControlFilters) { RunTable(FlowControlCases()); }

// ---- Baud rate ----

namespace {

namespace Path {
// The baud-rate command of the client's protocol.
constexpr FaultPath BaudChange{"baud-rate change", &FaultTest::RunBaudChange};
// Get protocol connection baud rate.
constexpr FaultPath BaudRead{"baud-rate read", &FaultTest::RunBaudRead};
}  // namespace Path

// The baud-rate commands: the code of the protocol's command with the
// library's text, whether or not the status is one the wrapper describes;
// the read of the rate: 129 with the library's text.
std::vector<Case> BaudCases() {
    const std::pair<const char*, int> commands[] = {{"J1939", ERR_J1939_BAUD_SET_NONSTANDARD},
                                                    {"ISO15765", ERR_CAN_BAUD_SET_NONSTANDARD},
                                                    {"CAN", ERR_CAN_BAUD_SET_NONSTANDARD},
                                                    {"J1708", ERR_J1708_BAUD_SET_NONSTANDARD}};
    std::vector<Case> cases;
    for (const auto& [protocol, code] : commands) {
        for (int32_t status : {ERR_FAILED, ERR_INVALID_IOCTL_VALUE, ERR_EXCEEDED_LIMIT}) {
            cases.push_back(
                {"PassThruIoctl", 1, status, Path::BaudChange, protocol, code, "Error " + Injected("PassThruIoctl")});
        }
    }
    const std::pair<int32_t, const char*> reads[] = {
        {ERR_FAILED, "J1939"}, {ERR_INVALID_IOCTL_ID, "CAN"}, {ERR_BUFFER_EMPTY, "J1708"}};
    for (const auto& [status, protocol] : reads) {
        cases.push_back(
            {"PassThruIoctl", 1, status, Path::BaudRead, protocol, ERR_INVALID_CLIENT_ID, Injected("PassThruIoctl")});
    }
    return cases;
}

}  // namespace

int FaultTest::RunBaudChange(const Case& c) {
    int16_t id = Connected(c.protocol);
    const BaudCommand b = BaudFor(c.protocol);
    std::vector<char> change = Bytes({0, b.code});
    int rc = Failing(c, [&] { return Command(id, b.number, change); });
    // The connection kept its old rate: the same command goes to the
    // adapter again (instead of finding the rate set) and takes effect.
    EXPECT_EQ(Command(id, b.number, change), 0) << LastText();
    EXPECT_EQ(ReadBaud(id), b.after);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunBaudRead(const Case& c) {
    int16_t id = Connected(c.protocol);
    std::vector<char> rate(17, 0x55);
    int rc = Failing(c, [&] { return Command(id, RP1210_Get_Protocol_Connection_Speed, rate); });
    EXPECT_EQ(rate[0], 0) << "an empty text";
    EXPECT_EQ(ReadBaud(id), BaudFor(c.protocol).before);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, BaudRate) { RunTable(BaudCases()); }

// ---- Commands that clear the transmit buffer, reset, protect ----

namespace {

namespace Path {
// Raw mode (J1708, ISO 9141 / KWP2000).
constexpr FaultPath SetMode{"set mode", &FaultTest::RunClearingCommand};
// Echo transmitted messages on.
constexpr FaultPath Echo{"echo", &FaultTest::RunClearingCommand};
// Flush the transmit and receive buffers.
constexpr FaultPath Flush{"flush buffers", &FaultTest::RunClearingCommand};
constexpr FaultPath Reset{"reset device", &FaultTest::RunReset};
// Protect J1939 address: the Address Claimed frame.
constexpr FaultPath Protect{"protect address", &FaultTest::RunProtect};
}  // namespace Path

// The commands that clear the adapter's transmit buffer, reset the device
// or claim an address.
std::vector<Case> OtherCommandCases() {
    std::vector<Case> cases;
    // The setting changes; a failed clear is recorded (with the library's
    // text where the wrapper describes the status) but not returned.
    const std::pair<FaultPath, const char*> clears[] = {
        {Path::SetMode, "J1708"}, {Path::SetMode, "ISO9141"}, {Path::SetMode, "KWP2000"}, {Path::Echo, "J1939"},
        {Path::Echo, "CAN"},      {Path::Flush, "J1939"},     {Path::Flush, "J1708"}};
    for (const auto& [path, protocol] : clears) {
        cases.push_back({"PassThruIoctl", 1, ERR_FAILED, path, protocol, 0, Injected("PassThruIoctl")});
        cases.push_back({"PassThruIoctl", 1, ERR_EXCEEDED_LIMIT, path, protocol, 0, kEarlierError});
    }
    // Reset device disconnects as RP1210_ClientDisconnect does: closing
    // failures are logged, the record is freed.
    cases.push_back({"PassThruDisconnect", 1, ERR_FAILED, Path::Reset, "J1939", 0, ""});
    cases.push_back({"PassThruClose", 1, ERR_DEVICE_NOT_CONNECTED, Path::Reset, "CAN", 0, ""});
    // The Address Claimed frame refused: the address is not taken.
    const std::string claimRefused = "Sending Address Claim failed: " + Injected("PassThruWriteMsgs");
    cases.push_back(
        {"PassThruWriteMsgs", 1, ERR_FAILED, Path::Protect, "J1939", ERR_COULD_NOT_TX_ADDRESS_CLAIMED, claimRefused});
    cases.push_back({"PassThruWriteMsgs", 1, ERR_BUFFER_FULL, Path::Protect, "J1939:Channel=2",
                     ERR_COULD_NOT_TX_ADDRESS_CLAIMED, claimRefused});
    cases.push_back({"PassThruWriteMsgs", 1, ERR_DEVICE_NOT_CONNECTED, Path::Protect, "J1939",
                     ERR_COULD_NOT_TX_ADDRESS_CLAIMED, claimRefused});
    return cases;
}

int16_t ClearingCommandOf(FaultPath path, const std::string& protocol) {
    if (path == Path::Echo) return RP1210_Echo_Transmitted_Messages;
    if (path == Path::Flush) return RP1210_Flush_Tx_Rx_Buffers;
    return protocol == "J1708" ? RP1210_Set_J1708_Mode : RP1210_Set_ISO9141KWP2000_Mode;
}

}  // namespace

int FaultTest::RunClearingCommand(const Case& c) {
    int16_t id = Connected(c.protocol);
    // Echo on; raw mode; the flush reads no byte.
    std::vector<char> setting = Bytes({c.path == Path::Echo ? 1 : 0});
    int rc = Failing(c, [&] { return Command(id, ClearingCommandOf(c.path, c.protocol), setting); });
    if (c.path == Path::Echo) {
        // Echo is on all the same: the client reads its own message back.
        std::vector<char> msg = MessageFor(c.protocol);
        EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
        char buffer[64];
        int16_t n = 0;
        for (int i = 0; i < 400 && n <= 0; ++i, plat::SleepMs(5)) n = RP1210_ReadMessage(id, buffer, sizeof buffer, 0);
        EXPECT_GT(n, 0) << "no echo";
        if (n > 0) {
            EXPECT_EQ(buffer[n - 1], msg.back());
        }
    }
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunReset(const Case& c) {
    int16_t id = Connected(c.protocol);
    int rc = Failing(c, [&] { return Command(id, RP1210_Reset_Device); });
    EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED) << "the record is free";
    return rc;
}

int FaultTest::RunProtect(const Case& c) {
    int16_t id = Connected(c.protocol);
    int rc = Failing(c, [&] { return Protect(id, kOwnAddress); });
    // The address was not taken: a new protect claims it, and a long
    // message goes out from it.
    EXPECT_EQ(Protect(id, kOwnAddress), 0) << LastText();
    std::vector<char> msg = LongMessage(J1939_GLOBAL_ADDRESS);
    EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 1), 0) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, OtherCommands) { RunTable(OtherCommandCases()); }

// ---- The broadcast list ----

namespace {

namespace Path {
constexpr FaultPath BroadcastAdd{"broadcast add", &FaultTest::RunBroadcastAdd};
constexpr FaultPath BroadcastRemove{"broadcast remove", &FaultTest::RunBroadcastRemove};
// Destroy, of two entries.
constexpr FaultPath BroadcastDestroy{"broadcast destroy", &FaultTest::RunBroadcastDestroy};
}  // namespace Path

// The broadcast list: the command succeeds and its result byte tells; the
// list stays true to what runs.
std::vector<Case> BroadcastCases() {
    std::vector<Case> cases;
    const std::pair<int32_t, const char*> adds[] = {{ERR_EXCEEDED_LIMIT, "J1939"},
                                                    {ERR_FAILED, "CAN"},
                                                    {ERR_INVALID_MSG, "J1708"},
                                                    {ERR_INVALID_TIME_INTERVAL, "J1939"}};
    for (const auto& [status, protocol] : adds)
        cases.push_back({"PassThruStartPeriodicMsg", 1, status, Path::BroadcastAdd, protocol, 0, kEarlierError});
    cases.push_back(
        {"PassThruStopPeriodicMsg", 1, ERR_INVALID_MSG_ID, Path::BroadcastRemove, "J1939", 0, kEarlierError});
    cases.push_back({"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::BroadcastRemove, "CAN", 0, kEarlierError});
    cases.push_back({"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::BroadcastDestroy, "J1939", 0, kEarlierError});
    cases.push_back(
        {"PassThruStopPeriodicMsg", 2, ERR_DEVICE_NOT_CONNECTED, Path::BroadcastDestroy, "J1708", 0, kEarlierError});
    return cases;
}

}  // namespace

int FaultTest::RunBroadcastAdd(const Case& c) {
    int16_t id = Connected(c.protocol);
    std::vector<char> add = AddRequest(c.protocol);
    int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), add); });
    EXPECT_EQ(static_cast<uint8_t>(add[1]), 0xFF) << "the add failed";
    EXPECT_TRUE(Logged("  PTStartPeriod failed " + std::to_string(c.status) + ", " + Injected(c.function)));
    EXPECT_EQ(ListLength(id, c.protocol), 0) << "the entry stayed free";
    EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0) << "entry 0 serves the next add";
    EXPECT_EQ(Broadcast(id, c.protocol, Bytes({3, 0})), 1) << "destroy stops that one entry";
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunBroadcastRemove(const Case& c) {
    int16_t id = Connected(c.protocol);
    EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
    std::vector<char> remove = Bytes({4, 0, 0});  // remove entry 0
    int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), remove); });
    EXPECT_EQ(static_cast<uint8_t>(remove[1]), 1) << "the stop failed";
    EXPECT_EQ(ListLength(id, c.protocol), 0) << "the entry is freed all the same";
    EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

// Two entries, of which `count` fail to stop: the result counts the others.
int FaultTest::RunBroadcastDestroy(const Case& c) {
    int16_t id = Connected(c.protocol);
    EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
    EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 1);
    std::vector<char> destroy = Bytes({3, 0});
    int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), destroy); });
    EXPECT_EQ(static_cast<uint8_t>(destroy[1]), 2 - c.count) << "entries stopped";
    EXPECT_EQ(ListLength(id, c.protocol), 0) << "every entry is freed";
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, BroadcastList) { RunTable(BroadcastCases()); }

}  // namespace faulttest
