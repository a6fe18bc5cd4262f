// What the parts of a session with an adapter share: its record, the
// questions asked of it and the answers awaited, and the steps the other
// parts call. serial_exchange.cpp reads the link and matches answers to
// questions, and writes lines; serial_setup.cpp learns the dialect and sets
// the adapter up; serial_adapter.cpp runs the reader and the deliverer and
// offers the session to the backend (serial_adapter.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "j2534/serial/serial_adapter.h"
#include "j2534/serial/serial_link.h"
#include "j2534/serial/slcan_line.h"
#include "j2534/serial/stamp_clock.h"

namespace qsim {

namespace serial {

constexpr uint32_t kProbeMs = 500;         // for the answer to V, and to F
constexpr uint32_t kSettleMs = 100;        // after the line flush and close, for their answers to pass
constexpr uint32_t kCommandMs = 500;       // for the answer to S, Z, O, L
constexpr uint32_t kFrameAnswerMs = 100;   // for the answer to one frame; later ones are still matched
constexpr uint32_t kRoomMs = 250;          // for room: on the link, and among the unanswered frames
constexpr size_t kAnswerWindow = 8;        // frames written and not yet answered
constexpr uint32_t kStatusPollMs = 1000;   // between two F while the channel is open
constexpr uint32_t kReopenPeriodMs = 250;  // between two tries to open a port that is gone
constexpr uint32_t kCloseBoundMs = 1000;   // for the reader to close the port at the end
constexpr size_t kInboxLimit = 8192;       // frames read and not yet on the bus
// An acknowledging adapter that leaves a question unanswered this long is
// gone, though its port is not (a wedged adapter, a TCP peer that vanished
// without closing): it is opened and set up again.
constexpr uint32_t kAnswerSilenceMs = 5000;
constexpr size_t kReadChunk = 512;
constexpr uint64_t kUsPerMs = 1000;

// What a line written waits to be answered with.
enum class Ask { Command, Frame, Version, Status };

struct Expectation {
    uint64_t seq = 0;
    Ask ask = Ask::Command;
    bool waited = false;   // somebody waits for this answer
    uint64_t askedUs = 0;  // on os::MonotonicUs
};

struct Inbound {
    slcan::Frame frame;
    uint64_t hostUs = 0;  // on os::MonotonicUs
};

enum class LinkState { Working, Lost, Restoring };

}  // namespace serial

struct SerialSession {
    PortName port;
    bool listenOnly = false;
    std::mutex writeLock;  // one line at a time; taken before `lock`
    std::string tail;      // the rest of a line the link took only part of (guarded by writeLock)
    std::mutex lock;       // guards everything below
    std::condition_variable changed;
    SerialLink* link = nullptr;
    serial::LinkState state = serial::LinkState::Working;
    std::string lostText;
    bool stop = false, closed = false;
    std::atomic<std::thread::id> reader{};
    SerialDialect dialect = SerialDialect::Silent;
    bool probing = false;
    bool timestamps = false, statusPolls = false;
    uint32_t rate = 0;
    bool busOpen = false;
    std::string firmware;
    std::deque<serial::Expectation> expected;
    uint64_t nextSeq = 1;
    size_t unansweredFrames = 0;
    std::map<uint64_t, slcan::Kind> answers;
    std::string versionText;
    bool stalled = false;  // a wait for room ran out, and nothing was answered since
    std::deque<serial::Inbound> inbox;
    bool overflow = false, faultNotice = false;
    SerialCounts counts;
    slcan::Splitter splitter;  // the reader's
    StampClock clock;          // the reader's
    uint64_t nextPollUs = 0;   // the reader's
};

namespace serial {

using Hold = std::unique_lock<std::mutex>;

// "QuarlexSerial: <port><what>", the start of every text of a session.
std::string Named(const SerialSession& s, const std::string& what);
int32_t Refused(SerialSession& s, int32_t status, const std::string& what);
bool OnReader(const SerialSession& s);
// The port is gone: waiters learn it, the reader reopens it (lock held).
void MarkLost(SerialSession& s, const std::string& text);

// --- serial_exchange.cpp ---
// One read of the link by the reader, and what it brought.
void ReadOnce(SerialSession& s);
enum class Written { Whole, Full, Gone };
// Writes what is left of a line begun earlier: true when nothing is left
// (writeLock held).
bool FinishTail(SerialSession& s, SerialLink* link, Written* why, uint32_t boundMs = kRoomMs);
// Writes one line and, when an answer is to come, expects it; *seq tells
// which (0: none). A line is taken whole or not at all: when the link takes
// only its beginning, the rest is written before anything else.
Written WriteLine(SerialSession& s, std::string_view line, Ask ask, bool waited, uint64_t* seq);
// Writes bytes that nobody expects an answer to.
void WriteLoose(SerialSession& s, std::string_view bytes);
// Waits for the answer to seq: true with *kind set, or false when the time
// ran out or the port was lost. The reader reads while it waits.
bool WaitAnswer(SerialSession& s, uint64_t seq, uint32_t boundMs, slcan::Kind* kind);
// Asks and waits: 1 answered (*kind), 0 not answered, -1 gone or full.
int Exchange(SerialSession& s, std::string_view line, Ask ask, uint32_t boundMs, slcan::Kind* kind);
// Lets ms pass; the reader reads meanwhile.
void Pause(SerialSession& s, uint32_t ms);

// --- serial_setup.cpp ---
// Clears what an earlier user left (a half line, an open channel), then asks
// V and F: the dialect is learnt from what answers. 0, or the status with
// the last-error text.
int32_t Probe(SerialSession& s);
// Sets the rate and opens the adapter's channel as its dialect knows it.
int32_t StartBus(SerialSession& s, uint32_t rate);

}  // namespace serial

}  // namespace qsim
