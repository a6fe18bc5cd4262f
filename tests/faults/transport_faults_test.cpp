// Fault injection in the J1939 transport: the writes of a broadcast (BAM)
// and of a connection-mode transfer refused by the library, for a numbered
// send and for a blocking one.
#include "faults/fault_fixture.h"

#include <optional>
#include <thread>

#include "support/test_window.h"

namespace faulttest {
namespace {

namespace Path {
// The transport of a 20-byte message (a numbered send, or blocking): the
// TP.CM_BAM write; a TP.DT write, after the announce went out; the RTS
// write; the TP.DT burst that answers the CTS.
constexpr FaultPath BamAnnounce{"numbered BAM announce", &FaultTest::RunTransportAt<Stage::Announce, false>};
constexpr FaultPath BamData{"numbered BAM data", &FaultTest::RunTransportAt<Stage::Data, false>};
constexpr FaultPath CmRts{"numbered RTS", &FaultTest::RunTransportAt<Stage::Rts, false>};
constexpr FaultPath CmBurst{"numbered TP.DT burst", &FaultTest::RunTransportAt<Stage::Burst, false>};
constexpr FaultPath BlockingBamAnnounce{"blocking BAM announce", &FaultTest::RunTransportAt<Stage::Announce, true>};
constexpr FaultPath BlockingBamData{"blocking BAM data", &FaultTest::RunTransportAt<Stage::Data, true>};
constexpr FaultPath BlockingCmRts{"blocking RTS", &FaultTest::RunTransportAt<Stage::Rts, true>};
constexpr FaultPath BlockingCmBurst{"blocking TP.DT burst", &FaultTest::RunTransportAt<Stage::Burst, true>};
}  // namespace Path

constexpr size_t kLongBamSize = 100;  // 15 packets, about a second of BAM

// J1939 transport frames refused by the library. A numbered send returns its
// number at once and is told number + 128 when the transfer ends; a blocking
// send returns 159. An RTS refused is refused at once. Every other status is
// a refusal the same way: there is no mapping.
std::vector<Case> TransportCases() {
    constexpr int kFirstNumber = 1;  // a new client's first transmit message number
    std::vector<Case> cases;
    for (int32_t status : {ERR_BUFFER_FULL, ERR_DEVICE_NOT_CONNECTED}) {
        const std::string rtsRefused = "Sending CM RTS msg failed " + std::to_string(status);
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BamAnnounce, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BamData, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::CmRts, "J1939", ERR_MESSAGE_NOT_SENT, rtsRefused});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::CmBurst, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingBamAnnounce, "J1939", ERR_MESSAGE_NOT_SENT, ""});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingBamData, "J1939", ERR_MESSAGE_NOT_SENT, ""});
        cases.push_back(
            {"PassThruWriteMsgs", 1, status, Path::BlockingCmRts, "J1939", ERR_MESSAGE_NOT_SENT, rtsRefused});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingCmBurst, "J1939", ERR_MESSAGE_NOT_SENT, ""});
    }
    return cases;
}

// A transfer ends within this: a BAM of 15 packets, or the 1250 ms a
// connection-mode sender waits for a CTS.
constexpr uint32_t kTransferEndMs = 5000;

// The lParam of the next transmit notification (145), or -1.
long TxNotification(testenv::TestWindow& window) {
    const uint32_t start = plat::TickCount();
    for (;;) {
        const uint32_t spent = plat::TickCount() - start;
        if (spent > kTransferEndMs) return -1;
        std::optional<testenv::Posted> n = window.Take(kTransferEndMs - spent);
        if (!n) return -1;
        if (n->wParam == ERR_TXMESSAGE_STATUS) return static_cast<long>(n->lParam);
    }
}

// The frame after which the stage's write comes, seen by the peer thread.
bool PrecedesFailure(Stage stage, const BusFrame& f) {
    return stage == Stage::Data ? f.IsTpCm(J1939_TP_CMD_BAM, J1939_GLOBAL_ADDRESS) : f.IsTpCm(J1939_TP_CMD_RTS, kPeer);
}

}  // namespace

template <Stage stage, bool blocking>
int FaultTest::RunTransportAt(const Case& c) {
    return RunTransport(c, stage, blocking);
}

// The peer's side of a connection-mode transfer of kTransportSize bytes:
// a CTS for every packet after the RTS, the end of message after them.
void FaultTest::AnswerAsPeer() {
    ASSERT_TRUE(WaitForFrame([](const BusFrame& f) { return f.IsTpCm(J1939_TP_CMD_RTS, kPeer); }, kTransferEndMs));
    const uint32_t packets = (kTransportSize + 6) / 7;
    Inject(hostile::Cts(kPeer, kOwnAddress, static_cast<uint8_t>(packets), 1, kTransportPgn));
    for (uint32_t p = 0; p < packets; ++p)
        ASSERT_TRUE(WaitForFrame([](const BusFrame& f) { return f.IsTpDt(kPeer); }, kTransferEndMs));
    Inject(hostile::EndOfMsgAck(kPeer, kOwnAddress, kTransportSize, packets, kTransportPgn));
}

// The transfer of the failure is over: the next one completes.
void FaultTest::ExpectNextTransferCompletes(int16_t id, testenv::TestWindow& window, bool broadcast) {
    std::vector<char> msg = LongMessage(broadcast ? J1939_GLOBAL_ADDRESS : kPeer);
    int16_t number = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 1, 0);
    ASSERT_GE(number, 1) << LastText();
    ASSERT_LE(number, 127);
    if (!broadcast) AnswerAsPeer();
    EXPECT_EQ(TxNotification(window), number) << "the next transfer completed";
}

int FaultTest::RunTransport(const Case& c, Stage stage, bool blocking) {
    testenv::TestWindow window;
    EXPECT_TRUE(window.Valid());
    int16_t id = RP1210_ClientConnect((RP1210_HWND)window.Handle(), 1, "J1939:Baud=250", 0, 0, 0);
    EXPECT_EQ(id, kFirstClientId) << LastText();
    EXPECT_EQ(Protect(id, kOwnAddress), 0) << LastText();
    sim.ClearBusFrames(QSIM_BUS_CAN1);
    const bool broadcast = stage == Stage::Announce || stage == Stage::Data;
    std::vector<char> msg =
        LongMessage(broadcast ? J1939_GLOBAL_ADDRESS : kPeer, stage == Stage::Data ? kLongBamSize : kTransportSize);
    // The first frame of a transfer fails at once; a later one once the
    // peer (a thread: a blocking send holds this one) has seen the frame
    // before it. A late peer only makes a later TP.DT of the BAM fail.
    // The peer thread asserts nothing: it reports through these.
    bool armed = false;
    int32_t ctsStatus = STATUS_NOERROR;
    std::thread peer;
    if (stage == Stage::Announce || stage == Stage::Rts) {
        sim.FailNext(c.function, c.count, c.status);
        armed = true;
    } else {
        peer = std::thread([&] {
            if (!WaitForFrame([&](const BusFrame& f) { return PrecedesFailure(stage, f); }, kTransferEndMs)) return;
            sim.FailNext(c.function, c.count, c.status);
            armed = true;
            if (stage != Stage::Burst) return;
            const hostile::Frame cts = hostile::Cts(kPeer, kOwnAddress, 3, 1, kTransportPgn);
            ctsStatus = SimDriverTest::Inject(cts.id, cts.data);
        });
    }
    SET_ERROR(ERR_INVALID_COMMAND, "%s", kEarlierError.c_str());
    int rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), blocking ? 0 : 1, blocking ? 1 : 0);
    text = LastText();
    textTaken = true;
    if (!blocking && rc >= 1 && rc <= 127) {
        EXPECT_EQ(TxNotification(window), rc + 128) << "failure notified";
    }
    if (peer.joinable()) peer.join();
    sim.FailNext(c.function, 0, 0);
    EXPECT_TRUE(armed) << "the frame before the failing one never came";
    EXPECT_EQ(ctsStatus, STATUS_NOERROR);
    if (stage == Stage::Burst) {
        // The sender waited for a CTS that never came, and gave up.
        auto abort =
            WaitForFrame([](const BusFrame& f) { return f.IsTpCm(J1939_TP_CMD_ABORT, kPeer); }, kTransferEndMs);
        EXPECT_TRUE(abort.has_value()) << "no abort";
        if (abort) {
            EXPECT_EQ(abort->data[1], 3) << "time-out";
        }
    }
    if (stage == Stage::Data) {
        int sent = 0;
        while (WaitForFrame([](const BusFrame& f) { return f.IsTpDt(J1939_GLOBAL_ADDRESS); }, 0)) ++sent;
        EXPECT_LT(sent, static_cast<int>((kLongBamSize + 6) / 7)) << "the broadcast stopped at the failure";
    }
    ExpectNextTransferCompletes(id, window, broadcast);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, J1939Transport) { RunTable(TransportCases()); }

}  // namespace faulttest
