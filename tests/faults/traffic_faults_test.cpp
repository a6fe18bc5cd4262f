// Fault injection in the traffic paths: a transmit, a send queue, and the
// receive poll.
#include "faults/fault_fixture.h"

#include "driver/api/wait_limits.h"

namespace faulttest {

// ---- Transmit and send queue ----

namespace {

namespace Path {
constexpr FaultPath Transmit{"transmit", &FaultTest::RunTransmit};
constexpr FaultPath SendQueue{"send queue", &FaultTest::RunTransmit};
}  // namespace Path

std::vector<Case> TransmitCases(FaultPath path, const char* protocol) {
    struct Row {
        int32_t status;
        int expected;
    };
    const Row rows[] = {
        {ERR_NOT_SUPPORTED, ERR_MESSAGE_NOT_SENT},
        {ERR_INVALID_CHANNEL_ID, ERR_MESSAGE_NOT_SENT},
        {ERR_NULL_PARAMETER, ERR_MESSAGE_NOT_SENT},
        {ERR_FAILED, ERR_MESSAGE_NOT_SENT},
        {ERR_TIMEOUT, ERR_MESSAGE_NOT_SENT},
        {ERR_INVALID_MSG, ERR_MESSAGE_NOT_SENT},
        {ERR_MSG_PROTOCOL_ID, ERR_MESSAGE_NOT_SENT},
        {ERR_NO_FLOW_CONTROL, ERR_MESSAGE_NOT_SENT},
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
                         path == Path::SendQueue && r.status == ERR_BUFFER_FULL ? "" : Injected("PassThruWriteMsgs")});
    }
    // A status without a mapping: hardware not responding, and the last
    // error is left as it was.
    cases.push_back(
        {"PassThruWriteMsgs", 1, ERR_BUFFER_EMPTY, path, protocol, ERR_HARDWARE_NOT_RESPONDING, kEarlierError});
    return cases;
}

}  // namespace

int FaultTest::RunTransmit(const Case& c) {
    int16_t id = Connect(c.protocol);
    EXPECT_GE(id, kFirstClientId) << LastText();
    int rc = Failing(c, [&] {
        if (c.path == Path::Transmit) {
            std::vector<char> msg = MessageFor(c.protocol);
            return RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0);
        }
        PASSTHRU_MSG queue[2] = {};
        for (PASSTHRU_MSG& m : queue) {
            const unsigned char bytes[6] = {0x18, 0xFE, 0xF1, 0x80, 1, 2};
            std::memcpy(m.Data, bytes, sizeof bytes);
            m.DataSize = sizeof bytes;
            m.TxFlags = CAN_29BIT_ID;
        }
        return RP1210_SendQueue(id, 2, queue);
    });
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, Transmit) {
    for (const char* protocol : {"J1939", "J1708", "CAN"}) RunTable(TransmitCases(Path::Transmit, protocol));
}

TEST_F(FaultTest, SendQueue) {
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 50);
    RunTable(TransmitCases(Path::SendQueue, "J1939"));
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 0);
}

// ---- Receive poll ----

namespace {

namespace Path {
constexpr FaultPath ReceivePoll{"receive poll", &FaultTest::RunReceive};
}  // namespace Path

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

}  // namespace

int FaultTest::RunReceive(const Case& c) {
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

TEST_F(FaultTest, ReceivePoll) { RunTable(ReceiveCases()); }

}  // namespace faulttest
