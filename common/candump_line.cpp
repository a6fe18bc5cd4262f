#include "common/candump_line.h"

#include <limits>

namespace candump {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kStandardDigits = 3;
constexpr size_t kExtendedDigits = 8;
constexpr uint64_t kUsPerSecond = 1000000;

void AppendHex(std::string& out, uint64_t value, size_t digits) {
    for (size_t shift = digits * 4; shift > 0; shift -= 4) out += kHex[(value >> (shift - 4)) & 0x0F];
}

// Decimal digits, at least `width` of them, as printf's "%0*llu".
void AppendDecimal(std::string& out, uint64_t value, size_t width) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; n < width; --width) out += '0';
    while (n > 0) out += digits[--n];
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over a line; every step leaves it unchanged when it fails.
struct Cursor {
    std::string_view rest;

    void SkipBlanks() {
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    }
    bool Take(char c) {
        if (rest.empty() || rest.front() != c) return false;
        rest.remove_prefix(1);
        return true;
    }
    // One or more decimal digits that fit in 64 bits.
    bool TakeNumber(uint64_t* value) {
        uint64_t v = 0;
        size_t n = 0;
        for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
            unsigned d = unsigned(rest[n] - '0');
            if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
            v = v * 10 + d;
        }
        if (n == 0) return false;
        rest.remove_prefix(n);
        *value = v;
        return true;
    }
    // Characters up to the next blank; empty at the end of the line.
    std::string_view TakeWord() {
        size_t n = 0;
        while (n < rest.size() && !IsBlank(rest[n])) ++n;
        std::string_view word = rest.substr(0, n);
        rest.remove_prefix(n);
        return word;
    }
};

// "(seconds.microseconds)" as microseconds since 1970; false when it does not fit.
bool TakeTimeStamp(Cursor& c, uint64_t* wallUs) {
    uint64_t sec = 0, usec = 0;
    if (!c.Take('(') || !c.TakeNumber(&sec) || !c.Take('.') || !c.TakeNumber(&usec) || !c.Take(')')) return false;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    if (sec > max / kUsPerSecond || usec > max - sec * kUsPerSecond) return false;
    *wallUs = sec * kUsPerSecond + usec;
    return true;
}

// The identifier digits before '#'; their count gives the format.
bool ParseId(std::string_view digits, Frame* frame) {
    if (digits.size() != kStandardDigits && digits.size() != kExtendedDigits) return false;
    uint32_t id = 0;
    for (char ch : digits) {
        int d = HexDigit(ch);
        if (d < 0) return false;
        id = id << 4 | uint32_t(d);
    }
    frame->extended = digits.size() == kExtendedDigits;
    // Eight digits above 29 bits carry the error, remote or extended flags of
    // a socketcan identifier (error frames); three digits above 11 bits are
    // no frame at all.
    if (id > (frame->extended ? kMaxExtendedId : kMaxStandardId)) return false;
    frame->id = id;
    return true;
}

// After "R": an optional length digit; a digit beyond 8 or any other
// character leaves the length unknown (0), as canplayer reads it.
void ParseRemote(std::string_view text, Frame* frame) {
    frame->remote = true;
    int d = text.empty() ? -1 : HexDigit(text.front());
    frame->length = d >= 0 && size_t(d) <= kMaxData ? uint8_t(d) : 0;
}

// Pairs of hex digits, each pair optionally after a '.', up to the end or a
// '_' (the length code suffix).
bool ParseData(std::string_view text, Frame* frame) {
    size_t i = 0;
    uint8_t n = 0;
    while (i < text.size() && text[i] != '_') {
        if (text[i] == '.') {
            ++i;
            continue;
        }
        int hi = HexDigit(text[i]);
        int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n == kMaxData) return false;
        frame->data[n++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    frame->length = n;
    return true;
}

}  // namespace

std::string FormatFrame(const Frame& frame) {
    std::string out;
    if (frame.extended)
        AppendHex(out, frame.id & kMaxExtendedId, kExtendedDigits);
    else
        AppendHex(out, frame.id & kMaxStandardId, kStandardDigits);
    out += '#';
    if (frame.remote) {
        out += 'R';
        if (frame.length > 0 && frame.length <= kMaxData) out += kHex[frame.length];
        return out;
    }
    for (size_t i = 0; i < frame.length && i < kMaxData; ++i) AppendHex(out, frame.data[i], 2);
    return out;
}

std::string FormatLine(const Frame& frame, uint64_t wallUs, std::string_view iface) {
    std::string out = "(";
    AppendDecimal(out, wallUs / kUsPerSecond, 10);
    out += '.';
    AppendDecimal(out, wallUs % kUsPerSecond, 6);
    out += ") ";
    out += iface;
    out += ' ';
    out += FormatFrame(frame);
    out += '\n';
    return out;
}

bool ParseFrame(std::string_view text, Frame* frame) {
    size_t hash = text.find('#');
    if (hash == std::string_view::npos) return false;
    Frame parsed;
    if (!ParseId(text.substr(0, hash), &parsed)) return false;
    std::string_view body = text.substr(hash + 1);
    if (!body.empty() && body.front() == '#') return false;  // CAN FD
    if (!body.empty() && (body.front() == 'R' || body.front() == 'r'))
        ParseRemote(body.substr(1), &parsed);
    else if (!ParseData(body, &parsed))
        return false;
    *frame = parsed;
    return true;
}

bool ParseLine(std::string_view text, Line* line) {
    Cursor c{text};
    uint64_t wallUs = 0;
    c.SkipBlanks();
    if (!TakeTimeStamp(c, &wallUs)) return false;
    c.SkipBlanks();
    std::string_view iface = c.TakeWord();
    c.SkipBlanks();
    std::string_view body = c.TakeWord();
    Frame frame;
    if (iface.empty() || body.empty() || !ParseFrame(body, &frame)) return false;
    line->wallUs = wallUs;
    line->iface = iface;
    line->frame = frame;
    return true;
}

}  // namespace candump
