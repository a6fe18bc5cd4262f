#include "sim/serial/serial_adapter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "sim/os.h"
#include "sim/serial/serial_link.h"
#include "sim/serial/serial_trace.h"
#include "sim/serial/slcan_line.h"
#include "sim/serial/stamp_clock.h"

namespace qsim {

namespace {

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

}  // namespace

struct SerialSession {
    PortName port;
    bool listenOnly = false;
    std::mutex writeLock;  // one line at a time; taken before `lock`
    std::string tail;      // the rest of a line the link took only part of (guarded by writeLock)
    std::mutex lock;       // guards everything below
    std::condition_variable changed;
    SerialLink* link = nullptr;
    LinkState state = LinkState::Working;
    std::string lostText;
    bool stop = false, closed = false;
    std::atomic<std::thread::id> reader{};
    SerialDialect dialect = SerialDialect::Silent;
    bool probing = false;
    bool timestamps = false, statusPolls = false;
    uint32_t rate = 0;
    bool busOpen = false;
    std::string firmware;
    std::deque<Expectation> expected;
    uint64_t nextSeq = 1;
    size_t unansweredFrames = 0;
    std::map<uint64_t, slcan::Kind> answers;
    std::string versionText;
    bool stalled = false;  // a wait for room ran out, and nothing was answered since
    std::deque<Inbound> inbox;
    bool overflow = false, faultNotice = false;
    SerialCounts counts;
    slcan::Splitter splitter;  // the reader's
    StampClock clock;          // the reader's
    uint64_t nextPollUs = 0;   // the reader's
};

namespace {

using Hold = std::unique_lock<std::mutex>;

std::shared_ptr<SerialSession>& Current() {
    static auto* current = new std::shared_ptr<SerialSession>();  // never destroyed: threads may outlive exit
    return *current;
}

std::string Named(const SerialSession& s, const std::string& what) { return "QuarlexSerial: " + s.port.text + what; }

bool OnReader(const SerialSession& s) { return std::this_thread::get_id() == s.reader; }

void MarkLost(SerialSession& s, const std::string& text) {
    if (s.state == LinkState::Lost) return;
    SerialTrace('!', text);
    s.state = LinkState::Lost;
    s.lostText = text;
    s.expected.clear();
    s.answers.clear();
    s.unansweredFrames = 0;
    s.faultNotice = true;
    s.changed.notify_all();
}

// --- answers ---

bool Fits(Ask ask, slcan::Kind kind) {
    using slcan::Kind;
    if (kind == Kind::Refused) return true;
    switch (ask) {
        case Ask::Command: return kind == Kind::Done;
        case Ask::Frame: return kind == Kind::Sent || kind == Kind::Done;
        // V is answered with text: a bare CR is a late answer to something else.
        case Ask::Version: return kind == Kind::Version || kind == Kind::SoftVersion || kind == Kind::Text;
        case Ask::Status: return kind == Kind::Status;
    }
    return false;
}

void Answer(SerialSession& s, const slcan::Message& m) {
    if (s.probing) return;  // the answers to the flush and close of the probe
    if (s.expected.empty() || !Fits(s.expected.front().ask, m.kind)) {
        ++(m.kind == slcan::Kind::Text ? s.counts.noise : s.counts.unexpected);
        return;
    }
    Expectation e = s.expected.front();
    s.expected.pop_front();
    if (e.ask == Ask::Frame) {
        --s.unansweredFrames;
        if (m.kind == slcan::Kind::Refused) ++s.counts.refusedFrames;
    }
    // An adapter that refuses F while its channel is open has no status to give.
    if (e.ask == Ask::Status && m.kind == slcan::Kind::Refused && s.busOpen) s.statusPolls = false;
    if (e.ask == Ask::Version) s.versionText = m.kind == slcan::Kind::Version ? "V" + m.text : m.text;
    if (e.waited) s.answers[e.seq] = m.kind;
    s.stalled = false;
    s.changed.notify_all();
}

void Receive(SerialSession& s, const slcan::Message& m, uint64_t hostUs) {
    if (s.probing) return;  // what an earlier user left open
    ++s.counts.frames;
    if (s.inbox.size() >= kInboxLimit) {
        ++s.counts.inboxDropped;
        s.overflow = true;
        return;
    }
    uint64_t at = m.hasTimestamp ? s.clock.HostTimeOf(m.timestampMs, hostUs) : hostUs;
    s.inbox.push_back(Inbound{m.frame, at});
    s.changed.notify_all();
}

void OnMessage(SerialSession& s, const slcan::Message& m, uint64_t hostUs) {
    switch (m.kind) {
        case slcan::Kind::Frame: Receive(s, m, hostUs); return;
        case slcan::Kind::Malformed:
            if (!s.probing) ++s.counts.noise;
            return;
        case slcan::Kind::Status:
            if (m.status & (slcan::kStatusRxFifoFull | slcan::kStatusDataOverrun)) {
                ++s.counts.overruns;
                s.overflow = true;
                s.changed.notify_all();
            }
            Answer(s, m);
            return;
        default: Answer(s, m); return;
    }
}

// One read of the link by the reader, and what it brought.
void ReadOnce(SerialSession& s) {
    SerialLink* link;
    {
        Hold hold(s.lock);
        if (s.link == nullptr || s.state == LinkState::Lost) return;
        link = s.link;
    }
    char buffer[kReadChunk];
    long n = ReadSerialLink(link, buffer, sizeof buffer);
    uint64_t now = os::MonotonicUs();
    if (n > 0) SerialTrace('<', std::string_view(buffer, size_t(n)));
    Hold hold(s.lock);
    if (n == kLinkGone) {
        MarkLost(s, Named(s, " is gone; it is used again once it is back"));
        return;
    }
    for (long i = 0; i < n; ++i) {
        slcan::Message m;
        slcan::Splitter::Event e = s.splitter.Take(buffer[i], &m);
        if (e == slcan::Splitter::Event::Overlong) ++s.counts.overlong;
        if (e == slcan::Splitter::Event::Message) OnMessage(s, m, now);
    }
}

// --- writing ---

enum class Written { Whole, Full, Gone };

// Writes what is left of a line begun earlier: true when nothing is left.
bool FinishTail(SerialSession& s, SerialLink* link, Written* why, uint32_t boundMs = kRoomMs) {
    if (s.tail.empty()) return true;
    long n = WriteSerialLink(link, s.tail.data(), s.tail.size(), boundMs);
    if (n > 0) SerialTrace('>', std::string_view(s.tail).substr(0, size_t(n)));
    if (n < 0) {
        Hold hold(s.lock);
        MarkLost(s, Named(s, " takes no more bytes; it is used again once it is back"));
        *why = Written::Gone;
        return false;
    }
    s.tail.erase(0, size_t(n));
    *why = Written::Full;
    return s.tail.empty();
}

// Writes one line and, when an answer is to come, expects it; *seq tells
// which. A line is taken whole or not at all: when the link takes only its
// beginning, the rest is written before anything else.
Written WriteLine(SerialSession& s, std::string_view line, Ask ask, bool waited, uint64_t* seq) {
    std::lock_guard<std::mutex> one(s.writeLock);
    *seq = 0;
    SerialLink* link;
    {
        Hold hold(s.lock);
        if (s.link == nullptr || s.state == LinkState::Lost) return Written::Gone;
        link = s.link;
    }
    Written why = Written::Whole;
    if (!FinishTail(s, link, &why)) return why;
    {
        Hold hold(s.lock);
        bool answered = s.dialect == SerialDialect::Acknowledging || ask == Ask::Version || ask == Ask::Status;
        if (answered) {
            *seq = s.nextSeq++;
            s.expected.push_back(Expectation{*seq, ask, waited, os::MonotonicUs()});
            if (ask == Ask::Frame) ++s.unansweredFrames;
        }
    }
    long n = WriteSerialLink(link, line.data(), line.size(), kRoomMs);
    SerialTrace('>', n > 0 ? line.substr(0, size_t(n)) : std::string_view("(nothing taken)"));
    if (n > 0) {
        if (size_t(n) < line.size()) s.tail = std::string(line.substr(size_t(n)));
        return Written::Whole;
    }
    Hold hold(s.lock);
    if (n < 0) {
        MarkLost(s, Named(s, " takes no more bytes; it is used again once it is back"));
        return Written::Gone;
    }
    if (*seq != 0 && !s.expected.empty() && s.expected.back().seq == *seq) {
        // Nothing of it went out: no answer is to come.
        s.expected.pop_back();
        if (ask == Ask::Frame) --s.unansweredFrames;
    }
    *seq = 0;
    return Written::Full;
}

// Writes bytes that nobody expects an answer to.
void WriteLoose(SerialSession& s, std::string_view bytes) {
    std::lock_guard<std::mutex> one(s.writeLock);
    Written why;
    bool usable;
    {
        Hold hold(s.lock);
        usable = s.link != nullptr && s.state != LinkState::Lost;
    }
    if (!usable || !FinishTail(s, s.link, &why)) return;
    long n = WriteSerialLink(s.link, bytes.data(), bytes.size(), kRoomMs);
    if (n > 0) SerialTrace('>', bytes.substr(0, size_t(n)));
    if (n > 0 && size_t(n) < bytes.size()) s.tail = std::string(bytes.substr(size_t(n)));
}

// Waits for the answer to seq: true with *kind set, or false when the time
// ran out or the port was lost. The reader reads while it waits.
bool WaitAnswer(SerialSession& s, uint64_t seq, uint32_t boundMs, slcan::Kind* kind) {
    uint64_t deadline = os::MonotonicUs() + boundMs * kUsPerMs;
    Hold hold(s.lock);
    for (;;) {
        auto it = s.answers.find(seq);
        if (it != s.answers.end()) {
            *kind = it->second;
            s.answers.erase(it);
            return true;
        }
        uint64_t now = os::MonotonicUs();
        if (s.state == LinkState::Lost || s.stop || now >= deadline) break;
        if (OnReader(s)) {
            hold.unlock();
            ReadOnce(s);
            hold.lock();
        } else {
            s.changed.wait_for(hold, std::chrono::microseconds(deadline - now));
        }
    }
    // Nobody waits any more. A frame's answer may still come and is matched
    // then; a command that was not answered will not be.
    for (auto it = s.expected.begin(); it != s.expected.end(); ++it) {
        if (it->seq != seq) continue;
        if (it->ask == Ask::Frame) {
            it->waited = false;
        } else {
            s.expected.erase(it);
        }
        break;
    }
    return false;
}

// Asks and waits: 1 answered (*kind), 0 not answered, -1 gone or full.
int Exchange(SerialSession& s, std::string_view line, Ask ask, uint32_t boundMs, slcan::Kind* kind) {
    uint64_t seq = 0;
    if (WriteLine(s, line, ask, true, &seq) != Written::Whole) return -1;
    if (seq == 0) return 0;
    return WaitAnswer(s, seq, boundMs, kind) ? 1 : 0;
}

void Pause(SerialSession& s, uint32_t ms) {
    uint64_t deadline = os::MonotonicUs() + ms * kUsPerMs;
    while (os::MonotonicUs() < deadline) {
        {
            Hold hold(s.lock);
            if (s.stop) return;
        }
        if (OnReader(s)) {
            ReadOnce(s);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLinkPollMs));
        }
    }
}

// --- setting the adapter up ---

std::string FirmwareText(const std::string& answer) {
    if (answer.empty()) return "SLCAN adapter (no version)";
    return "SLCAN " + answer;
}

// Clears what an earlier user left (a half line, an open channel), then asks
// V and F: the dialect is learnt from what answers.
int32_t Probe(SerialSession& s) {
    {
        Hold hold(s.lock);
        s.probing = true;
        s.dialect = SerialDialect::Silent;
    }
    WriteLoose(s, std::string(slcan::kFlushLine) + std::string(slcan::kClose));
    Pause(s, kSettleMs);
    {
        Hold hold(s.lock);
        s.expected.clear();
        s.answers.clear();
        s.unansweredFrames = 0;
        s.inbox.clear();
        s.probing = false;
    }
    slcan::Kind version = slcan::Kind::Malformed, status = slcan::Kind::Malformed;
    int v = Exchange(s, slcan::kReadVersion, Ask::Version, kProbeMs, &version);
    int f = Exchange(s, slcan::kReadStatus, Ask::Status, kProbeMs, &status);
    Hold hold(s.lock);
    if (v != 1 && f != 1) {
        return Fail(ERR_DEVICE_NOT_CONNECTED,
                    Named(s, ": no answer to V or F in " + std::to_string(kProbeMs) + " ms").c_str());
    }
    s.dialect = f == 1 ? SerialDialect::Acknowledging : SerialDialect::Silent;
    s.statusPolls = f == 1;
    s.firmware = FirmwareText(v == 1 && version != slcan::Kind::Refused ? s.versionText : "");
    return STATUS_NOERROR;
}

int32_t Refused(SerialSession& s, int32_t status, const std::string& what) {
    return Fail(status, Named(s, what).c_str());
}

// One command of the set-up in an acknowledging dialect: 0, or the status.
int32_t Command(SerialSession& s, std::string_view line, int32_t refusedStatus, const std::string& refusedText) {
    slcan::Kind kind = slcan::Kind::Malformed;
    std::string name(line.substr(0, line.size() - 1));
    int result = Exchange(s, line, Ask::Command, kCommandMs, &kind);
    if (result == 1) return kind == slcan::Kind::Refused ? Refused(s, refusedStatus, refusedText) : STATUS_NOERROR;
    {
        Hold hold(s.lock);
        if (s.state == LinkState::Lost) return Fail(ERR_DEVICE_NOT_CONNECTED, s.lostText.c_str());
    }
    if (result < 0) return Refused(s, ERR_BUFFER_FULL, ": the link is full");
    return Refused(s, ERR_DEVICE_NOT_CONNECTED, ": no answer to " + name);
}

int32_t StartAcknowledging(SerialSession& s, uint32_t rate) {
    slcan::Kind ignored;
    Exchange(s, slcan::kClose, Ask::Command, kCommandMs, &ignored);  // BEL when it is closed already
    std::string speed = slcan::BitRateCommand(rate);
    if (int32_t status = Command(s, speed, ERR_INVALID_BAUDRATE, " refused " + speed.substr(0, 2))) return status;
    bool stamps = Command(s, slcan::kTimestampsOn, ERR_NOT_SUPPORTED, "") == STATUS_NOERROR;
    {
        Hold hold(s.lock);
        s.timestamps = stamps;
        s.clock.Reset();
    }
    if (s.listenOnly) return Command(s, slcan::kListenOnly, ERR_NOT_SUPPORTED, " refused listen-only (L)");
    return Command(s, slcan::kOpen, ERR_FAILED, " refused to open its CAN channel (O)");
}

// CANable's firmware: nothing is answered; listen-only is its silent mode M1.
constexpr std::string_view kSilentModeOn = "M1\r";
constexpr std::string_view kSilentModeOff = "M0\r";
constexpr uint32_t kSilentS7Rate = slcan::kBitRates[7];  // which it runs at 750 kbit/s

int32_t StartSilent(SerialSession& s, uint32_t rate) {
    if (rate == kSilentS7Rate) return Refused(s, ERR_INVALID_BAUDRATE, ": this firmware runs S7 at 750 kbit/s");
    std::string lines = std::string(slcan::kClose) + slcan::BitRateCommand(rate) +
                        std::string(s.listenOnly ? kSilentModeOn : kSilentModeOff) + std::string(slcan::kOpen);
    uint64_t seq = 0;
    if (WriteLine(s, lines, Ask::Command, false, &seq) != Written::Whole)
        return Refused(s, ERR_DEVICE_NOT_CONNECTED, ": the set-up could not be written");
    return STATUS_NOERROR;
}

int32_t StartBus(SerialSession& s, uint32_t rate) {
    if (slcan::BitRateCode(rate) < 0)
        return Refused(s, ERR_INVALID_BAUDRATE, ": no SLCAN rate is " + std::to_string(rate) + " bit/s");
    {
        Hold hold(s.lock);
        s.busOpen = false;
    }
    int32_t status = s.dialect == SerialDialect::Acknowledging ? StartAcknowledging(s, rate) : StartSilent(s, rate);
    if (status != STATUS_NOERROR) return status;
    Hold hold(s.lock);
    s.rate = rate;
    s.busOpen = true;
    s.nextPollUs = os::MonotonicUs() + kStatusPollMs * kUsPerMs;
    return STATUS_NOERROR;
}

// --- the reader ---

void CloseLink(SerialSession& s) {
    std::lock_guard<std::mutex> one(s.writeLock);
    Hold hold(s.lock);
    CloseSerialLink(s.link);
    s.link = nullptr;
}

// The rest of a line begun goes out as soon as the link takes it, not only
// with the next write; the reader tries once a poll, without waiting.
void PushTail(SerialSession& s) {
    std::unique_lock<std::mutex> one(s.writeLock, std::try_to_lock);
    if (!one.owns_lock() || s.tail.empty()) return;
    bool usable;
    {
        Hold hold(s.lock);
        usable = s.link != nullptr && s.state != LinkState::Lost;
    }
    Written why;
    if (usable) FinishTail(s, s.link, &why, 0);
}

void PollStatus(SerialSession& s) {
    {
        Hold hold(s.lock);
        bool due = s.state == LinkState::Working && s.busOpen && s.statusPolls && s.expected.empty() &&
                   os::MonotonicUs() >= s.nextPollUs;
        if (!due) return;
        s.nextPollUs = os::MonotonicUs() + kStatusPollMs * kUsPerMs;
    }
    uint64_t seq = 0;
    WriteLine(s, slcan::kReadStatus, Ask::Status, false, &seq);
}

// The port came back: the adapter is set up as it was.
bool Restore(SerialSession& s) {
    if (Probe(s) != STATUS_NOERROR) return false;
    uint32_t rate;
    bool wasOpen;
    {
        Hold hold(s.lock);
        rate = s.rate;
        wasOpen = s.busOpen;
    }
    return !wasOpen || StartBus(s, rate) == STATUS_NOERROR;
}

void Reopen(SerialSession& s) {
    CloseLink(s);
    {
        Hold hold(s.lock);
        s.changed.wait_for(hold, std::chrono::milliseconds(kReopenPeriodMs), [&] { return s.stop; });
        if (s.stop) return;
    }
    std::string why;
    SerialLink* link = OpenSerialLink(s.port, &why);
    if (link == nullptr) return;
    {
        std::lock_guard<std::mutex> one(s.writeLock);
        Hold hold(s.lock);
        s.link = link;
        s.tail.clear();  // the rest of a line to the port that went away
        s.state = LinkState::Restoring;
        s.splitter.Reset();
    }
    bool restored = Restore(s);
    Hold hold(s.lock);
    if (!restored || s.state != LinkState::Restoring) {
        s.state = LinkState::Restoring;  // MarkLost acts on a restoring link too
        MarkLost(s, s.lostText);
        return;
    }
    s.state = LinkState::Working;
    ++s.counts.reopened;
    s.faultNotice = true;
    s.changed.notify_all();
}

void CheckSilence(SerialSession& s) {
    Hold hold(s.lock);
    if (s.state != LinkState::Working || s.expected.empty()) return;
    if (os::MonotonicUs() - s.expected.front().askedUs < kAnswerSilenceMs * kUsPerMs) return;
    MarkLost(s, Named(s, " answers nothing; it is opened again"));
}

void ReadLoop(std::shared_ptr<SerialSession> s) {
    s->reader = std::this_thread::get_id();
    for (;;) {
        LinkState state;
        {
            Hold hold(s->lock);
            if (s->stop) break;
            state = s->state;
        }
        if (state == LinkState::Lost) {
            Reopen(*s);
            continue;
        }
        ReadOnce(*s);
        PushTail(*s);
        PollStatus(*s);
        CheckSilence(*s);
    }
    CloseLink(*s);
    Hold hold(s->lock);
    s->closed = true;
    s->changed.notify_all();
}

// --- the deliverer ---

// The front end's time of a moment on the host's monotonic clock (vehicle lock held).
uint64_t BusTimeOf(uint64_t hostUs) {
    const Vehicle& v = V();
    if (v.virtualTime) return NowUs();
    return hostUs > v.clockBaseUs ? hostUs - v.clockBaseUs : 1;  // 0 would mean "now"
}

BusFrame ToBus(const Inbound& in) {
    const slcan::Frame& f = in.frame;
    uint8_t bytes[4 + slcan::kMaxData] = {uint8_t(f.id >> 24), uint8_t(f.id >> 16), uint8_t(f.id >> 8), uint8_t(f.id)};
    size_t length = f.remote ? 0 : f.length;
    for (size_t i = 0; i < length; ++i) bytes[4 + i] = f.data[i];
    uint32_t flags = (f.extended ? CAN_29BIT_ID : 0) | (f.remote ? QSIM_FRAME_RTR : 0);
    BusFrame frame = CanFrame(QSIM_BUS_CAN1, kSenderSerialAdapter, bytes, 4 + length, flags);
    frame.dlc = f.length;
    frame.exclude = kSenderSerialAdapter;
    frame.timeUs = BusTimeOf(in.hostUs);
    return frame;
}

void MarkOverflow() {
    for (auto& [id, ch] : V().channels)
        if (ch.bus == QSIM_BUS_CAN1) ch.rxOverflow = true;
}

void DeliverLoop(std::shared_ptr<SerialSession> s) {
    for (;;) {
        std::deque<Inbound> batch;
        bool overflow, notice;
        {
            Hold hold(s->lock);
            s->changed.wait(hold, [&] { return s->stop || !s->inbox.empty() || s->overflow || s->faultNotice; });
            if (s->stop) return;
            batch.swap(s->inbox);
            overflow = s->overflow;
            notice = s->faultNotice;
            s->overflow = s->faultNotice = false;
        }
        std::lock_guard<std::mutex> vehicle(V().lock);
        if (Current().get() != s.get()) return;
        for (const Inbound& in : batch) Transmit(ToBus(in));
        if (overflow) MarkOverflow();
        if (notice || overflow) V().changed.notify_all();  // readers waiting learn the news
    }
}

}  // namespace

std::shared_ptr<SerialSession> OpenSerialSession(const PortName& port, bool listenOnly, int32_t* status) {
    std::string why;
    SerialLink* link = OpenSerialLink(port, &why);
    if (link == nullptr) {
        *status = Fail(ERR_DEVICE_NOT_CONNECTED, why.c_str());
        return nullptr;
    }
    auto s = std::make_shared<SerialSession>();
    s->port = port;
    s->listenOnly = listenOnly;
    s->link = link;
    std::thread(ReadLoop, s).detach();
    std::thread(DeliverLoop, s).detach();
    *status = Probe(*s);
    if (*status != STATUS_NOERROR) {
        std::string text = LastErrorText();
        CloseSerialSession(s);
        SetLastErrorText(text.c_str());
        return nullptr;
    }
    return s;
}

void CloseSerialSession(const std::shared_ptr<SerialSession>& session) {
    if (!session) return;
    SerialSession& s = *session;
    bool open;
    {
        Hold hold(s.lock);
        open = s.busOpen && s.state == LinkState::Working;
    }
    if (open) WriteLoose(s, slcan::kClose);
    Hold hold(s.lock);
    s.stop = true;
    s.changed.notify_all();
    // The port is free for the next user once the reader closed it.
    s.changed.wait_for(hold, std::chrono::milliseconds(kCloseBoundMs), [&] { return s.closed; });
}

SerialSession* CurrentSerialSession() { return Current().get(); }

void SetCurrentSerialSession(std::shared_ptr<SerialSession> session) { Current() = std::move(session); }

std::shared_ptr<SerialSession> ReleaseCurrentSerialSession() { return std::move(Current()); }

int32_t StartSerialBus(SerialSession& s, uint32_t rate) {
    if (int32_t fault = SerialFault(s)) return fault;
    return StartBus(s, rate);
}

uint32_t SerialBusRate(SerialSession& s) {
    Hold hold(s.lock);
    return s.busOpen ? s.rate : 0;
}

namespace {

// Waits, a bounded time, until fewer than kAnswerWindow frames are unanswered.
bool AwaitRoom(SerialSession& s) {
    Hold hold(s.lock);
    auto room = [&] { return s.unansweredFrames < kAnswerWindow || s.state != LinkState::Working; };
    if (room()) return true;
    if (!s.stalled) s.changed.wait_for(hold, std::chrono::milliseconds(kRoomMs), room);
    if (room()) return true;
    s.stalled = true;
    return false;
}

slcan::Frame ToSlcan(const BusFrame& frame) {
    slcan::Frame f;
    f.id = CanId(frame);
    f.extended = (frame.flags & CAN_29BIT_ID) != 0;
    f.remote = (frame.flags & QSIM_FRAME_RTR) != 0;
    size_t length = frame.bytes.size() - 4;
    f.length = uint8_t(f.remote ? frame.dlc : std::min(length, slcan::kMaxData));
    for (size_t i = 0; !f.remote && i < f.length; ++i) f.data[i] = frame.bytes[4 + i];
    return f;
}

}  // namespace

int32_t SendSerialFrame(SerialSession& s, const BusFrame& frame) {
    if (int32_t fault = SerialFault(s)) return fault;
    if (s.listenOnly) return Refused(s, ERR_FAILED, " listens only (LISTEN_ONLY): nothing is sent");
    if (SerialBusRate(s) == 0) return Refused(s, ERR_FAILED, ": its CAN channel is not open");
    bool acknowledging = SerialDialectOf(s) == SerialDialect::Acknowledging;
    if (acknowledging && !AwaitRoom(s)) {
        if (int32_t fault = SerialFault(s)) return fault;
        return Refused(s, ERR_BUFFER_FULL, " answers no frames; write again later");
    }
    uint64_t seq = 0;
    switch (WriteLine(s, slcan::FrameCommand(ToSlcan(frame)), Ask::Frame, true, &seq)) {
        case Written::Whole: break;
        case Written::Full: return Refused(s, ERR_BUFFER_FULL, ": the serial link is full; write again later");
        case Written::Gone: return SerialFault(s);
    }
    slcan::Kind kind;
    if (seq != 0 && WaitAnswer(s, seq, kFrameAnswerMs, &kind) && kind == slcan::Kind::Refused)
        return Refused(s, ERR_BUFFER_FULL, " refused the frame (BEL); write again later");
    return STATUS_NOERROR;
}

int32_t SerialFault(SerialSession& s) {
    Hold hold(s.lock);
    if (s.state == LinkState::Working) return STATUS_NOERROR;
    if (s.state == LinkState::Restoring)
        return Fail(ERR_DEVICE_NOT_CONNECTED, Named(s, " is being set up again").c_str());
    return Fail(ERR_DEVICE_NOT_CONNECTED, s.lostText.c_str());
}

const PortName& SerialPortOf(const SerialSession& s) { return s.port; }

std::string SerialFirmwareText(SerialSession& s) {
    Hold hold(s.lock);
    return s.firmware;
}

SerialDialect SerialDialectOf(SerialSession& s) {
    Hold hold(s.lock);
    return s.dialect;
}

SerialCounts SerialCountsOf(SerialSession& s) {
    Hold hold(s.lock);
    return s.counts;
}

}  // namespace qsim
