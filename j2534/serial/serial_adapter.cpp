#include "j2534/serial/serial_adapter.h"

#include <algorithm>

#include "j2534/os.h"
#include "j2534/serial/serial_session.h"
#include "j2534/serial/serial_trace.h"

namespace qsim {

using namespace serial;

namespace {

std::shared_ptr<SerialSession>& Current() {
    static auto* current = new std::shared_ptr<SerialSession>();  // never destroyed: threads may outlive exit
    return *current;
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
