// The fault fixture's table runner and the helpers that more than one
// area's paths use.
#include "faults/fault_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace faulttest {

std::vector<char> FaultTest::MessageFor(const std::string& protocol) {
    if (protocol.rfind("J1708", 0) == 0) return {8, static_cast<char>(0x80), 1, 2};
    // A CAN channel takes 29-bit identifiers by default: type 1, then the
    // identifier, most significant byte first.
    if (protocol.rfind("CAN", 0) == 0)
        return {1, 0x18, static_cast<char>(0xFE), static_cast<char>(0xF1), 0x21, 1, 2, 3};
    return J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
}

void FaultTest::ExpectTablesWhole() {
    int16_t id = Connect("J1939:Baud=250");
    ASSERT_EQ(id, kFirstClientId) << LastText();
    std::vector<char> msg = MessageFor("J1939");
    EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED);
}

void FaultTest::RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " status " + std::to_string(c.status) + " in " + c.path.name + " of " +
                     c.protocol);
        Attach(2);
        text.clear();
        textTaken = false;
        int rc = (this->*c.path.run)(c);
        if (!textTaken) text = LastText();
        EXPECT_EQ(rc, c.expected);
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text);
        }
        ExpectTablesWhole();
        Detach();
        sim.Reset();
    }
}

int16_t FaultTest::Command(int16_t id, int16_t number) {
    char none = 0;
    return RP1210_SendCommand(number, id, &none, 0);
}

int16_t FaultTest::Command(int16_t id, int16_t number, std::vector<char>& bytes) {
    return RP1210_SendCommand(number, id, bytes.data(), static_cast<int16_t>(bytes.size()));
}

int16_t FaultTest::Connected(const char* protocol) {
    int16_t id = Connect(protocol);
    EXPECT_GE(id, kFirstClientId) << protocol << ": " << LastText();
    return id;
}

// ---- ISO 15765 flow-control filters ----

constexpr uint32_t kEcuId = 0x18DAF110;     // the ECU's responses
constexpr uint32_t kTesterId = 0x18DA10F1;  // where flow control goes
constexpr uint8_t kBlockSize = 8;
constexpr uint8_t kStMin = 5;

std::vector<char> FaultTest::FlowRecord() {
    return Bytes({1,                       // 29-bit identifiers, normal addressing
                  0x18, 0xDA, 0xF1, 0x10,  // incoming identifier: kEcuId
                  0,                       // incoming extension byte
                  0x18, 0xDA, 0x10, 0xF1,  // outgoing identifier: kTesterId
                  0,                       // outgoing extension byte
                  kBlockSize, kStMin,      // block size, STmin
                  0, 0});
}

// The client sets the filter, and the adapter answers the ECU's first
// frame with flow control carrying the record's block size and STmin.
void FaultTest::ExpectFlowControlAnswered(int16_t id) {
    std::vector<char> record = FlowRecord();
    EXPECT_EQ(Command(id, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
    sim.ClearBusFrames(QSIM_BUS_CAN1);
    EXPECT_EQ(Inject(kEcuId, {0x10, 0x14, 1, 2, 3, 4, 5, 6}), STATUS_NOERROR);  // first frame of 20 bytes
    auto fc = WaitForFrame([](const BusFrame& f) { return f.id == kTesterId && f.data.size() >= 3; }, 2000);
    ASSERT_TRUE(fc.has_value()) << "no flow control";
    EXPECT_EQ(fc->data[0], 0x30);  // flow control: continue to send
    EXPECT_EQ(fc->data[1], kBlockSize);
    EXPECT_EQ(fc->data[2], kStMin);
}

// ---- The broadcast list ----

constexpr int kBroadcastIntervalMs = 100;

int16_t FaultTest::BroadcastCommandOf(const std::string& protocol) {
    if (protocol == "J1708") return RP1210_Set_Broadcast_For_J1708;
    if (protocol == "CAN") return RP1210_Set_Broadcast_For_CAN;
    return RP1210_Set_Broadcast_For_J1939;
}

// Add: sub-command, result, interval (ms, least significant byte first),
// message length, the message.
std::vector<char> FaultTest::AddRequest(const std::string& protocol) {
    std::vector<char> msg = MessageFor(protocol);
    std::vector<char> request = Bytes({1, 0, kBroadcastIntervalMs, 0, static_cast<int>(msg.size()), 0});
    request.insert(request.end(), msg.begin(), msg.end());
    return request;
}

// Runs a broadcast sub-command: its result byte.
uint8_t FaultTest::Broadcast(int16_t id, const std::string& protocol, std::vector<char> request) {
    EXPECT_EQ(Command(id, BroadcastCommandOf(protocol), request), 0) << LastText();
    return static_cast<uint8_t>(request[1]);
}

uint8_t FaultTest::ListLength(int16_t id, const std::string& protocol) {
    return Broadcast(id, protocol, Bytes({5, 0}));
}

// ---- Baud rate ----

BaudCommand FaultTest::BaudFor(const std::string& protocol) {
    if (protocol == "J1708") return {RP1210_Set_J1708_Baud, 1, 9600, 19200};
    if (protocol == "ISO15765") return {RP1210_Set_ISO15765_Baud, 6, 250000, 500000};
    if (protocol == "CAN") return {RP1210_Set_CAN_Baud, 6, 250000, 500000};
    return {RP1210_Set_J1939_Baud, 6, 250000, 500000};
}

uint32_t FaultTest::ReadBaud(int16_t id) {
    std::vector<char> rate(17, 0x55);
    EXPECT_EQ(Command(id, RP1210_Get_Protocol_Connection_Speed, rate), 0) << LastText();
    return static_cast<uint32_t>(std::strtoul(rate.data(), nullptr, 10));
}

// ---- J1939 addresses and long messages ----

int16_t FaultTest::Protect(int16_t id, uint8_t address) {
    std::vector<char> request = Bytes({address, 0x01, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x80, 0});
    return Command(id, RP1210_Protect_J1939_Address, request);
}

std::vector<char> FaultTest::LongMessage(uint8_t destination, size_t size) {
    return J1939TxMessage(kTransportPgn, kOwnAddress, destination, std::vector<unsigned char>(size, 0x5A));
}

}  // namespace faulttest
