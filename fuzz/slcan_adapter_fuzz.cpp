// What an SLCAN adapter sends, read by QuarlexSerial's line protocol. The
// input is the byte stream, cut into the pieces a read returns: each piece is
// led by one byte giving its length. For any bytes and any cut:
// - how the stream was cut changes nothing: the messages and the over-long
//   lines counted are those of the same bytes read at once;
// - the unfinished rest stays within the line limit;
// - every frame read is a classic CAN frame (identifier within its format,
//   at most 8 bytes, a time stamp below 60000 ms) and writes back to a line
//   that reads to the same frame;
// - after any of it, a frame on a line of its own is read.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "j2534/serial/slcan_line.h"

namespace {

using slcan::Kind;
using slcan::Message;
using slcan::Splitter;

struct Outcome {
    std::vector<std::string> messages;  // each message written out, to compare
    int overlong = 0;
};

std::string Describe(const Message& m) {
    std::string d = std::to_string(int(m.kind)) + ":" + m.text;
    if (m.kind == Kind::Frame) d += slcan::FrameReport(m.frame, m.hasTimestamp ? m.timestampMs : -1);
    if (m.kind == Kind::Status) d += std::to_string(m.status);
    return d;
}

void CheckFrame(const Message& m) {
    const slcan::Frame& f = m.frame;
    fuzz::Check(f.id <= (f.extended ? slcan::kMaxExtendedId : slcan::kMaxStandardId),
                "an identifier within its format");
    fuzz::Check(f.length <= slcan::kMaxData, "at most 8 bytes");
    fuzz::Check(!m.hasTimestamp || m.timestampMs < slcan::kTimestampWrapMs, "a time stamp below the wrap");
    std::string line = slcan::FrameReport(f, m.hasTimestamp ? m.timestampMs : -1);
    Message again = slcan::ParseMessage(std::string_view(line).substr(0, line.size() - 1));
    fuzz::Check(again.kind == Kind::Frame && Describe(again) == Describe(m), "a frame writes back to itself");
}

Outcome Read(Splitter& splitter, const std::vector<std::string>& pieces) {
    Outcome out;
    for (const std::string& piece : pieces) {
        for (char c : piece) {
            Message m;
            Splitter::Event e = splitter.Take(c, &m);
            if (e == Splitter::Event::Overlong) ++out.overlong;
            if (e != Splitter::Event::Message) continue;
            if (m.kind == Kind::Frame) CheckFrame(m);
            out.messages.push_back(Describe(m));
        }
        fuzz::Check(splitter.Pending() <= slcan::kMaxLine, "the unfinished rest stays within the line limit");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces;
    std::string stream;
    for (size_t at = 0; at < size;) {
        size_t n = data[at++];
        if (n == 0 || n > size - at) n = size - at;
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), n);
        stream += pieces.back();
        at += n;
    }
    Splitter cut, whole;
    Outcome a = Read(cut, pieces);
    Outcome b = Read(whole, {stream});
    fuzz::Check(a.messages == b.messages, "the messages do not depend on how the stream was cut");
    fuzz::Check(a.overlong == b.overlong, "the over-long lines counted do not depend on the cut");

    // Whatever came before, a frame on a line of its own is read.
    Outcome after = Read(cut, {"\rt1232AABB\r"});
    fuzz::Check(!after.messages.empty(), "a frame after any input is read");
    Message last = slcan::ParseMessage("t1232AABB");
    fuzz::Check(after.messages.back() == Describe(last), "the frame after any input is the frame sent");
    return 0;
}
