// Fault injection: QuarlexSim makes one J2534 call fail with a chosen status
// in each path of the driver that uses it. Every row gives the RP1210 code
// and the recorded text the driver owes for it; after each row the tables
// must still serve a new connect and send, and the sanitizer build finds no
// leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/api/wait_limits.h"
#include "support/sim_driver.h"

namespace {

using simdriver::J1939TxMessage;

// The simulator's text for a failure it was asked to make.
std::string Injected(const char* function) { return std::string(function) + " failed as QSim_FailNext asked"; }

// Where the failing call is made.
enum class Path { Connect, Transmit, SendQueue, ReceivePoll, Disconnect };

struct Case {
    const char* function;
    uint32_t count;  // how many calls fail in a row
    int32_t status;
    Path path;
    const char* protocol;  // of the client the path runs for
    int expected;          // RP1210 result
    std::string text;      // the last error text afterwards; empty: not checked
};

const char* PathName(Path p) {
    switch (p) {
        case Path::Connect: return "connect";
        case Path::Transmit: return "transmit";
        case Path::SendQueue: return "send queue";
        case Path::ReceivePoll: return "receive poll";
        case Path::Disconnect: return "disconnect";
    }
    return "?";
}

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
    const int32_t described[] = {ERR_NOT_SUPPORTED,   ERR_INVALID_CHANNEL_ID, ERR_NULL_PARAMETER,
                                 ERR_INVALID_IOCTL_VALUE, ERR_FAILED,     ERR_DEVICE_NOT_CONNECTED,
                                 ERR_INVALID_MSG,     ERR_INVALID_IOCTL_ID, ERR_INVALID_DEVICE_ID};
    const char* protocols[] = {"J1939", "J1708", "CAN", "ISO15765", "J1939:Channel=2"};
    int i = 0;
    for (int32_t status : described) {
        cases.push_back({"PassThruIoctl", 1, status, Path::Connect, protocols[i++ % 5], ERR_HARDWARE_NOT_RESPONDING,
                         kConnecting + Injected("PassThruIoctl")});
    }
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::Connect, "J1708", ERR_HARDWARE_NOT_RESPONDING,
                     kConnecting + Injected("PassThruIoctl")});
    // The J1939 protocol filters are best effort: a connect goes on.
    cases.push_back({"PassThruStartMsgFilter", 2, ERR_EXCEEDED_LIMIT, Path::Connect, "J1939", kFirstClientId, ""});
    return cases;
}

std::vector<Case> TransmitCases(Path path, const char* protocol) {
    struct Row {
        int32_t status;
        int expected;
    };
    const Row rows[] = {
        {ERR_NOT_SUPPORTED, ERR_MESSAGE_NOT_SENT},       {ERR_INVALID_CHANNEL_ID, ERR_MESSAGE_NOT_SENT},
        {ERR_NULL_PARAMETER, ERR_MESSAGE_NOT_SENT},      {ERR_FAILED, ERR_MESSAGE_NOT_SENT},
        {ERR_TIMEOUT, ERR_MESSAGE_NOT_SENT},             {ERR_INVALID_MSG, ERR_MESSAGE_NOT_SENT},
        {ERR_MSG_PROTOCOL_ID, ERR_MESSAGE_NOT_SENT},     {ERR_NO_FLOW_CONTROL, ERR_MESSAGE_NOT_SENT},
        {ERR_DEVICE_NOT_CONNECTED, ERR_HARDWARE_NOT_RESPONDING},
        {ERR_INVALID_DEVICE_ID, ERR_HARDWARE_NOT_RESPONDING},
        {ERR_BUFFER_FULL, ERR_TX_QUEUE_FULL},
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        int expected = r.expected;
        // A send queue whose first write found the buffer full goes on
        // polling: the next poll writes the messages the library did not
        // take, and the loopback of the last one ends the call.
        if (path == Path::SendQueue && expected == ERR_TX_QUEUE_FULL) expected = 0;
        cases.push_back({"PassThruWriteMsgs", 1, r.status, path, protocol, expected,
                         path == Path::SendQueue && r.status == ERR_BUFFER_FULL ? ""
                                                                                : Injected("PassThruWriteMsgs")});
    }
    // A status without a mapping: hardware not responding, and the last
    // error is left as it was.
    cases.push_back({"PassThruWriteMsgs", 1, ERR_BUFFER_EMPTY, path, protocol, ERR_HARDWARE_NOT_RESPONDING,
                     "an earlier error"});
    return cases;
}

// The receive poll says nothing to anyone about a failed read: the
// following polls read on, and a blocking send still sees its loopback.
std::vector<Case> ReceiveCases() {
    std::vector<Case> cases;
    for (int32_t status : {ERR_FAILED, ERR_DEVICE_NOT_CONNECTED, ERR_INVALID_CHANNEL_ID, ERR_BUFFER_OVERFLOW,
                           ERR_TIMEOUT, ERR_BUFFER_EMPTY, ERR_NULL_PARAMETER}) {
        cases.push_back({"PassThruReadMsgs", 5, status, Path::ReceivePoll, "J1939", 0, ""});
    }
    return cases;
}

// Closing fails: logged only, the records are freed all the same.
std::vector<Case> DisconnectCases() {
    return {
        {"PassThruDisconnect", 1, ERR_INVALID_CHANNEL_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruDisconnect", 1, ERR_FAILED, Path::Disconnect, "J1708", 0, ""},
        {"PassThruClose", 1, ERR_INVALID_DEVICE_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruClose", 1, ERR_DEVICE_NOT_CONNECTED, Path::Disconnect, "CAN", 0, ""},
    };
}

class FaultTest : public simdriver::SimDriverTest {
protected:
    // A message that the client's protocol accepts, in its transmit layout.
    static std::vector<char> MessageFor(const std::string& protocol) {
        if (protocol.rfind("J1708", 0) == 0) return {8, static_cast<char>(0x80), 1, 2};
        if (protocol.rfind("CAN", 0) == 0) return {0, 0x01, 0x23, 1, 2, 3};
        return J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
    }

    int Run(const Case& c) {
        switch (c.path) {
            case Path::Connect: {
                sim.FailNext(c.function, c.count, c.status);
                int16_t id = Connect(c.protocol);
                sim.FailNext(c.function, 0, 0);
                if (id >= kFirstClientId) RP1210_ClientDisconnect(id);
                return id;
            }
            case Path::Transmit:
            case Path::SendQueue: return RunTransmit(c);
            case Path::ReceivePoll: return RunReceive(c);
            case Path::Disconnect: {
                int16_t id = Connect(c.protocol);
                EXPECT_GE(id, kFirstClientId) << LastText();
                sim.FailNext(c.function, c.count, c.status);
                int16_t rc = RP1210_ClientDisconnect(id);
                sim.FailNext(c.function, 0, 0);
                EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED) << "the record is free";
                return rc;
            }
        }
        return -1;
    }

    int RunTransmit(const Case& c) {
        int16_t id = Connect(c.protocol);
        EXPECT_GE(id, kFirstClientId) << LastText();
        // An earlier error, so that a failure that records nothing shows.
        SET_ERROR(ERR_INVALID_COMMAND, "an earlier error");
        sim.FailNext(c.function, c.count, c.status);
        int16_t rc;
        if (c.path == Path::Transmit) {
            std::vector<char> msg = MessageFor(c.protocol);
            rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0);
        } else {
            PASSTHRU_MSG queue[2] = {};
            for (PASSTHRU_MSG& m : queue) {
                const unsigned char bytes[6] = {0x18, 0xFE, 0xF1, 0x80, 1, 2};
                std::memcpy(m.Data, bytes, sizeof bytes);
                m.DataSize = sizeof bytes;
                m.TxFlags = CAN_29BIT_ID;
            }
            rc = RP1210_SendQueue(id, 2, queue);
        }
        sim.FailNext(c.function, 0, 0);
        text = LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunReceive(const Case& c) {
        int16_t id = Connect(c.protocol);
        EXPECT_GE(id, kFirstClientId) << LastText();
        sim.FailNext(c.function, c.count, c.status);
        std::vector<char> msg = MessageFor(c.protocol);
        // Blocking: ends when the receive poll has read the loopback.
        int16_t rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 1);
        sim.FailNext(c.function, 0, 0);
        char status[16];
        EXPECT_EQ(RP1210_GetHardwareStatus(id, status, sizeof status, 0), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // After every row: the next connect and send work and leave nothing.
    void ExpectTablesWhole() {
        int16_t id = Connect("J1939:Baud=250");
        ASSERT_EQ(id, kFirstClientId) << LastText();
        std::vector<char> msg = MessageFor("J1939");
        EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED);
    }

    void RunTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.function) + " status " + std::to_string(c.status) + " in " +
                         PathName(c.path) + " of " + c.protocol);
            Attach(2);
            text.clear();
            int rc = Run(c);
            if (c.path != Path::Transmit && c.path != Path::SendQueue) text = LastText();
            EXPECT_EQ(rc, c.expected);
            if (!c.text.empty()) {
                EXPECT_EQ(text, c.text);
            }
            ExpectTablesWhole();
            Detach();
            sim.Reset();
        }
    }

    std::string text;
};

TEST_F(FaultTest, Connect) { RunTable(ConnectCases()); }

TEST_F(FaultTest, Transmit) {
    for (const char* protocol : {"J1939", "J1708", "CAN"}) RunTable(TransmitCases(Path::Transmit, protocol));
}

TEST_F(FaultTest, SendQueue) {
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 50);
    RunTable(TransmitCases(Path::SendQueue, "J1939"));
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 0);
}

TEST_F(FaultTest, ReceivePoll) { RunTable(ReceiveCases()); }

TEST_F(FaultTest, Disconnect) { RunTable(DisconnectCases()); }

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

}  // namespace
