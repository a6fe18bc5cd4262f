// A session's conversation with its adapter: the link read and cut into
// messages, answers matched to the questions in the order they were asked,
// received frames kept for the deliverer, and lines written whole.
#include "j2534/os.h"
#include "j2534/serial/serial_session.h"
#include "j2534/serial/serial_trace.h"

namespace qsim::serial {

std::string Named(const SerialSession& s, const std::string& what) { return "QuarlexSerial: " + s.port.text + what; }

int32_t Refused(SerialSession& s, int32_t status, const std::string& what) {
    return Fail(status, Named(s, what).c_str());
}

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

namespace {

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

}  // namespace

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

bool FinishTail(SerialSession& s, SerialLink* link, Written* why, uint32_t boundMs) {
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

}  // namespace qsim::serial
