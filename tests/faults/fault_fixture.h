// Fault injection: QuarlexSim makes one J2534 call fail with a chosen status
// in each path of the driver that uses it. Every row gives the RP1210 code
// and the recorded text the driver owes for it; after each row the tables
// must still serve a new connect and send, and the sanitizer build finds no
// leak.
//
// What the fault tests share: the row and path types, and the fixture that
// runs a table of rows, with the helpers that more than one area uses. Each
// area's file (connections, traffic, commands, I/O controls, J1939
// transport) holds its tables, its paths and their runners, and its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostile/j1939_frames.h"
#include "support/sim_driver.h"

namespace testenv {
class TestWindow;
}

namespace faulttest {

using simdriver::J1939Id;
using simdriver::J1939TxMessage;

class FaultTest;
struct Case;

// Where the failing call is made: the name the traces give it and the
// fixture's function that drives it and returns its RP1210 result. Each
// area's file defines its paths in namespace Path, beside their runners.
struct FaultPath {
    const char* name;
    int (FaultTest::*run)(const Case&);
    bool operator==(const FaultPath&) const = default;
};

struct Case {
    const char* function;
    uint32_t count;  // how many calls fail in a row
    int32_t status;
    FaultPath path;
    const char* protocol;  // of the client the path runs for
    int expected;          // RP1210 result
    std::string text;      // the last error text afterwards; empty: not checked
};

// The simulator's text for a failure it was asked to make.
inline std::string Injected(const char* function) { return std::string(function) + " failed as QSim_FailNext asked"; }

inline const std::string kEarlierError = "an earlier error";

// The PassThruIoctl statuses that the driver describes with the library's
// text; any other one yields the same code with nothing recorded.
inline constexpr int32_t kDescribedIoctlStatuses[] = {
    ERR_NOT_SUPPORTED,        ERR_INVALID_CHANNEL_ID, ERR_NULL_PARAMETER,   ERR_INVALID_IOCTL_VALUE, ERR_FAILED,
    ERR_DEVICE_NOT_CONNECTED, ERR_INVALID_MSG,        ERR_INVALID_IOCTL_ID, ERR_INVALID_DEVICE_ID};

// J1939 parties of the transport rows and of the frames peers inject.
constexpr uint8_t kOwnAddress = 0x80;
constexpr uint8_t kPeer = 0x21;
constexpr uint32_t kTransportPgn = 0xFEE5;
constexpr size_t kTransportSize = 20;  // 3 packets

// Bytes of a command buffer, written as numbers.
inline std::vector<char> Bytes(std::initializer_list<int> values) {
    std::vector<char> bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// A frame the driver's channel put on the first CAN bus.
struct BusFrame {
    uint32_t id = 0;
    std::vector<uint8_t> data;
    uint8_t Pf() const { return static_cast<uint8_t>(id >> 16); }
    uint8_t Ps() const { return static_cast<uint8_t>(id >> 8); }
    uint8_t Sa() const { return static_cast<uint8_t>(id); }
    bool IsTpCm(uint8_t control, uint8_t destination) const {
        return Sa() == kOwnAddress && Pf() == J1939_PF_TP_CM && Ps() == destination && !data.empty() &&
               data[0] == control;
    }
    bool IsTpDt(uint8_t destination) const {
        return Sa() == kOwnAddress && Pf() == J1939_PF_TP_DT && Ps() == destination;
    }
};

// The J1939 transport write that a row makes fail.
enum class Stage { Announce, Data, Rts, Burst };

// The rate-change command of a protocol, and the rates around it.
struct BaudCommand {
    int16_t number;
    int code;         // byte 1 of the command
    uint32_t before;  // the rate of the connect, bit/s
    uint32_t after;   // the rate the code asks for
};

class FaultTest : public simdriver::SimDriverTest {
  public:
    // The runners of the paths, one per path or per family of paths; each
    // is defined in the file of its area, beside the rows that name it.
    // Public, since the paths there hold their addresses.

    // connection_faults_test.cpp
    int RunConnect(const Case& c);
    int RunDisconnect(const Case& c);
    int RunLeaveSharedChannel(const Case& c);
    // traffic_faults_test.cpp
    int RunTransmit(const Case& c);
    int RunReceive(const Case& c);
    // command_faults_test.cpp
    int RunPassAll(const Case& c);
    int RunMessageFilter(const Case& c);
    int RunDiscard(const Case& c);
    int RunFlowControlSet(const Case& c);
    int RunFlowControlClear(const Case& c);
    int RunBaudChange(const Case& c);
    int RunBaudRead(const Case& c);
    int RunClearingCommand(const Case& c);
    int RunReset(const Case& c);
    int RunProtect(const Case& c);
    int RunBroadcastAdd(const Case& c);
    int RunBroadcastRemove(const Case& c);
    int RunBroadcastDestroy(const Case& c);
    // ioctl_faults_test.cpp
    int RunConfigIoctl(const Case& c);
    int RunFiveBaudInit(const Case& c);
    int RunFastInit(const Case& c);
    // transport_faults_test.cpp: one instance per stage, numbered or blocking.
    template <Stage stage, bool blocking>
    int RunTransportAt(const Case& c);

  protected:
    // A message that the client's protocol accepts, in its transmit layout.
    static std::vector<char> MessageFor(const std::string& protocol);

    // After every row: the next connect and send work and leave nothing.
    void ExpectTablesWhole();

    // Runs each row on a fresh attach, checks its result and text, and that
    // the tables are whole after it.
    void RunTable(const std::vector<Case>& cases);

    std::string text;
    bool textTaken = false;  // the path took the text right after the failing call

    // ---- What the command, I/O control and transport paths share ----

    static int16_t Command(int16_t id, int16_t number);
    static int16_t Command(int16_t id, int16_t number, std::vector<char>& bytes);
    static int16_t Connected(const char* protocol);

    // Makes the row's call fail while `call` runs, after an earlier error,
    // so that a failure that records nothing shows; takes the text then.
    template <typename F>
    int Failing(const Case& c, F call) {
        SET_ERROR(ERR_INVALID_COMMAND, "%s", kEarlierError.c_str());
        sim.FailNext(c.function, c.count, c.status);
        int rc = call();
        sim.FailNext(c.function, 0, 0);
        text = LastText();
        textTaken = true;
        return rc;
    }

    // The oldest frame of the driver's channels on a bus that satisfies
    // `wanted`, waiting up to timeoutMs; frames before it are dropped.
    template <typename F>
    std::optional<BusFrame> WaitForFrame(F wanted, uint32_t timeoutMs, uint32_t bus = QSIM_BUS_CAN1) {
        const uint32_t start = plat::TickCount();
        auto frame = std::make_unique<QSIM_FRAME>();
        for (;;) {
            const uint32_t spent = plat::TickCount() - start;
            if (spent > timeoutMs) return std::nullopt;
            if (sim.TakeBusFrame(bus, frame.get(), timeoutMs - spent) != STATUS_NOERROR) return std::nullopt;
            if (frame->Sender >= QSIM_SENDER_INJECT || frame->DataSize < 4) continue;
            BusFrame f;
            const unsigned char* d = frame->Data;
            f.id = ((uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3]) & 0x1FFFFFFF;
            f.data.assign(d + 4, d + frame->DataSize);
            if (wanted(f)) return f;
        }
    }

    // ISO 15765 flow control: the filter record of a tester and an ECU, and
    // the proof that the adapter answers the ECU's first frame with it.
    static std::vector<char> FlowRecord();
    void ExpectFlowControlAnswered(int16_t id);

    // The broadcast list: an add request for the client's protocol, a
    // sub-command run for its result byte, the number of entries.
    static std::vector<char> AddRequest(const std::string& protocol);
    static int16_t BroadcastCommandOf(const std::string& protocol);
    static uint8_t Broadcast(int16_t id, const std::string& protocol, std::vector<char> request);
    static uint8_t ListLength(int16_t id, const std::string& protocol);

    // The baud-rate command of the client's protocol, and the rate a client
    // reads back.
    static BaudCommand BaudFor(const std::string& protocol);
    static uint32_t ReadBaud(int16_t id);

    // Protect J1939 Address: the address, a NAME, block till the claim is settled.
    static int16_t Protect(int16_t id, uint8_t address);

    // A J1939 message from kOwnAddress of `size` bytes, too long for one
    // frame: the transport carries it.
    static std::vector<char> LongMessage(uint8_t destination, size_t size = kTransportSize);

    void Inject(const hostile::Frame& f) { EXPECT_EQ(SimDriverTest::Inject(f.id, f.data), STATUS_NOERROR); }
    using SimDriverTest::Inject;

    // ---- Helpers of one area, defined in its file ----

    // command_faults_test.cpp: a frame of another node reaches the client.
    bool ReceivesFromPeer(int16_t id);
    // transport_faults_test.cpp: the peer of a connection-mode transfer, the
    // transfer after the failure, and the runner of every stage.
    void AnswerAsPeer();
    void ExpectNextTransferCompletes(int16_t id, testenv::TestWindow& window, bool broadcast);
    int RunTransport(const Case& c, Stage stage, bool blocking);
};

}  // namespace faulttest
