#include "j2534/serial/slcan_line.h"

namespace slcan {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBel = '\a';
constexpr size_t kStandardIdDigits = 3;
constexpr size_t kExtendedIdDigits = 8;
constexpr size_t kTimestampDigits = 4;
constexpr size_t kStatusDigits = 2;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of count hex digits at from; false when any is not one.
bool Hex(std::string_view s, size_t from, size_t count, uint32_t* value) {
    if (from + count > s.size()) return false;
    uint32_t v = 0;
    for (size_t i = from; i < from + count; ++i) {
        int digit = HexDigit(s[i]);
        if (digit < 0) return false;
        v = v << 4 | uint32_t(digit);
    }
    *value = v;
    return true;
}

bool Printable(std::string_view s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

Message Malformed() { return Message{}; }

// t, T, r and R: identifier, length, data, and perhaps a time stamp.
Message ParseFrame(std::string_view line) {
    Message m;
    Frame& f = m.frame;
    f.extended = line[0] == 'T' || line[0] == 'R';
    f.remote = line[0] == 'r' || line[0] == 'R';
    size_t idDigits = f.extended ? kExtendedIdDigits : kStandardIdDigits;
    uint32_t length = 0;
    if (!Hex(line, 1, idDigits, &f.id) || !Hex(line, 1 + idDigits, 1, &length)) return Malformed();
    if (f.id > (f.extended ? kMaxExtendedId : kMaxStandardId) || length > kMaxData) return Malformed();
    f.length = uint8_t(length);
    size_t at = 2 + idDigits;
    size_t dataDigits = f.remote ? 0 : 2 * size_t(length);
    for (size_t i = 0; i < dataDigits / 2; ++i) {
        uint32_t byte = 0;
        if (!Hex(line, at + 2 * i, 2, &byte)) return Malformed();
        f.data[i] = uint8_t(byte);
    }
    at += dataDigits;
    if (line.size() == at) {
        m.kind = Kind::Frame;
        return m;
    }
    uint32_t stamp = 0;
    if (line.size() != at + kTimestampDigits || !Hex(line, at, kTimestampDigits, &stamp) || stamp >= kTimestampWrapMs)
        return Malformed();
    m.kind = Kind::Frame;
    m.hasTimestamp = true;
    m.timestampMs = uint16_t(stamp);
    return m;
}

Message WithText(Kind kind, std::string_view text) {
    Message m;
    m.kind = kind;
    m.text = std::string(text);
    return m;
}

}  // namespace

Message ParseMessage(std::string_view line) {
    if (!Printable(line)) return Malformed();
    if (line.empty()) return WithText(Kind::Done, "");
    switch (line[0]) {
        case 't':
        case 'T':
        case 'r':
        case 'R': return ParseFrame(line);
        case 'z':
        case 'Z': {
            if (line.size() != 1) return Malformed();
            Message m;
            m.kind = Kind::Sent;
            m.extendedSent = line[0] == 'Z';
            return m;
        }
        case 'F': {
            uint32_t flags = 0;
            if (line.size() != 1 + kStatusDigits || !Hex(line, 1, kStatusDigits, &flags)) return Malformed();
            Message m;
            m.kind = Kind::Status;
            m.status = uint8_t(flags);
            return m;
        }
        case 'V': return WithText(Kind::Version, line.substr(1));
        case 'v': return WithText(Kind::SoftVersion, line.substr(1));
        case 'N': return WithText(Kind::Serial, line.substr(1));
        default: return WithText(Kind::Text, line);
    }
}

Splitter::Event Splitter::Take(char c, Message* message) {
    if (c == kBel) {
        // A refusal is complete in itself; a line it interrupts is noise.
        Reset();
        *message = Message{};
        message->kind = Kind::Refused;
        return Event::Message;
    }
    if (c == kCr || c == kLf) {
        bool wasOverlong = overlong_;
        std::string line = std::move(line_);
        Reset();
        if (wasOverlong || (c == kLf && line.empty())) return Event::None;
        *message = ParseMessage(line);
        return Event::Message;
    }
    if (overlong_) return Event::None;
    if (line_.size() == kMaxLine) {
        // Reported once, when the line passes the limit; the rest up to its end is dropped.
        overlong_ = true;
        line_.clear();
        return Event::Overlong;
    }
    line_ += c;
    return Event::None;
}

void Splitter::Reset() {
    line_.clear();
    overlong_ = false;
}

int BitRateCode(uint32_t rate) {
    for (size_t i = 0; i < kBitRates.size(); ++i)
        if (kBitRates[i] == rate) return int(i);
    return -1;
}

std::string BitRateCommand(uint32_t rate) {
    int code = BitRateCode(rate);
    if (code < 0) return "";
    return std::string{'S', char('0' + code), kCr};
}

std::string FrameReport(const Frame& frame, int timestampMs) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line;
    line += frame.remote ? (frame.extended ? 'R' : 'r') : (frame.extended ? 'T' : 't');
    uint32_t id = frame.id & (frame.extended ? kMaxExtendedId : kMaxStandardId);
    size_t idDigits = frame.extended ? kExtendedIdDigits : kStandardIdDigits;
    for (size_t i = idDigits; i-- > 0;) line += kDigits[(id >> (4 * i)) & 0xF];
    uint8_t length = frame.length > kMaxData ? uint8_t(kMaxData) : frame.length;
    line += char('0' + length);
    for (size_t i = 0; !frame.remote && i < length; ++i) {
        line += kDigits[frame.data[i] >> 4];
        line += kDigits[frame.data[i] & 0xF];
    }
    if (timestampMs >= 0) {
        uint32_t stamp = uint32_t(timestampMs) % kTimestampWrapMs;
        for (size_t i = kTimestampDigits; i-- > 0;) line += kDigits[(stamp >> (4 * i)) & 0xF];
    }
    return line + kCr;
}

std::string FrameCommand(const Frame& frame) { return FrameReport(frame, -1); }

}  // namespace slcan
