// The SLCAN bridge's side of a TCP stream from any local program. The input
// is the stream, cut into the pieces the bridge reads: each piece is led by
// one byte giving its length. For any bytes and any cut:
// - every answer is one the protocol knows, and a malformed command is
//   answered with BEL (and puts nothing on the bus);
// - how the stream was cut changes nothing: the answers and the frames on
//   the bus are those of the same bytes read at once;
// - the unfinished rest a client leaves stays within the line limit;
// - after any of it (and after a peer that left mid-line) the bridge still
//   answers a version request.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "j2534/sim_core.h"
#include "j2534/bridges/slcan.h"

namespace {

using qsim::SlcanBridge;

bool IsHex(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

uint32_t HexValue(const std::string& s, size_t from, size_t count) {
    uint32_t v = 0;
    for (size_t i = from; i < from + count; ++i) {
        char c = s[i];
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// A frame command as the Lawicel protocol writes it: t iii l dd.., T
// iiiiiiii l dd.., r iii l, R iiiiiiii l.
bool WellFormedFrame(const std::string& line) {
    bool extended = line[0] == 'T' || line[0] == 'R';
    bool remote = line[0] == 'r' || line[0] == 'R';
    size_t idDigits = extended ? 8 : 3;
    if (!IsHex(line, 1, idDigits) || line.size() < 2 + idDigits) return false;
    char dlc = line[1 + idDigits];
    if (dlc < '0' || dlc > '8') return false;
    if (HexValue(line, 1, idDigits) > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    size_t data = remote ? 0 : 2 * size_t(dlc - '0');
    return line.size() == 2 + idDigits + data && IsHex(line, 2 + idDigits, data);
}

// False for a line that no state of a client makes acceptable.
bool WellFormed(const std::string& line) {
    switch (line[0]) {
        case 'S': return line.size() == 2 && line[1] >= '0' && line[1] <= '8';
        case 'Z': return line.size() == 2 && (line[1] == '0' || line[1] == '1');
        case 't':
        case 'T':
        case 'r':
        case 'R': return WellFormedFrame(line);
        case 's':
        case 'O':
        case 'L':
        case 'C':
        case 'V':
        case 'v':
        case 'N':
        case 'F':
        case 'M':
        case 'm': return true;
        default: return false;
    }
}

bool KnownAnswer(const std::string& a) {
    static const char* const kAnswers[] = {"\r", "\a", "z\r", "Z\r", "V1013\r", "v1013\r", "NA123\r", "F00\r"};
    for (const char* known : kAnswers)
        if (a == known) return true;
    return false;
}

// The answers one after the other: each ends with CR or BEL.
std::vector<std::string> Answers(const std::string& output) {
    std::vector<std::string> answers;
    std::string current;
    for (char c : output) {
        current += c;
        if (c == '\r' || c == '\a') {
            answers.push_back(current);
            current.clear();
        }
    }
    fuzz::Check(current.empty(), "every answer is ended");
    return answers;
}

std::vector<std::vector<uint8_t>> TakeBusFrames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const qsim::BusFrame& f : qsim::V().buses[QSIM_BUS_CAN1].log) frames.push_back(f.bytes);
    qsim::V().buses[QSIM_BUS_CAN1].log.clear();
    return frames;
}

struct Outcome {
    std::string output;
    std::vector<std::vector<uint8_t>> frames;
};

// Feeds the pieces to one client as the bridge's reader does.
Outcome Serve(SlcanBridge& bridge, const std::vector<std::string>& pieces) {
    SlcanBridge::Client client;
    client.tag = bridge.nextTag++;
    for (const std::string& piece : pieces) {
        client.input += piece;
        qsim::TakeClientInput(bridge, client);
        fuzz::Check(client.input.size() <= qsim::kSlcanLineLimit, "the unfinished rest stays within the line limit");
    }
    // The peer closes here, perhaps mid-line: what it left is dropped with it.
    return Outcome{client.output, TakeBusFrames()};
}

// Each complete line given to the command set alone: a malformed one is
// answered with BEL and transmits nothing.
void CheckEachCommand(SlcanBridge& bridge, const std::string& stream) {
    SlcanBridge::Client client;
    client.tag = bridge.nextTag++;
    size_t start = 0;
    for (size_t i = 0; i <= stream.size(); ++i) {
        if (i < stream.size() && stream[i] != '\r' && stream[i] != '\n') continue;
        std::string line = stream.substr(start, i - start);
        start = i + 1;
        if (line.empty() || i == stream.size()) continue;
        bool wasOpen = client.open, listenOnly = client.listenOnly;
        std::string answer = qsim::SlcanCommand(bridge, client, line);
        fuzz::Check(KnownAnswer(answer), "a known answer to a command");
        std::vector<std::vector<uint8_t>> sent = TakeBusFrames();
        if (!WellFormed(line)) {
            fuzz::Check(answer == "\a", "a malformed command is answered with BEL");
            fuzz::Check(sent.empty(), "a malformed command transmits nothing");
        }
        bool frame = line[0] == 't' || line[0] == 'T' || line[0] == 'r' || line[0] == 'R';
        if (frame && WellFormed(line) && wasOpen && !listenOnly) {
            fuzz::Check(answer != "\a" && sent.size() == 1, "a well-formed frame on an open channel is sent");
        }
        if (frame && (!wasOpen || listenOnly)) fuzz::Check(sent.empty(), "a closed or listening client sends nothing");
    }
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
    std::lock_guard<std::mutex> hold(qsim::V().lock);
    SlcanBridge bridge;
    bridge.bus = QSIM_BUS_CAN1;
    TakeBusFrames();

    Outcome cut = Serve(bridge, pieces);
    Outcome whole = Serve(bridge, {stream});
    for (const std::string& answer : Answers(cut.output)) fuzz::Check(KnownAnswer(answer), "a known answer");
    fuzz::Check(cut.output == whole.output, "the answers do not depend on how the stream was cut");
    fuzz::Check(cut.frames == whole.frames, "the frames sent do not depend on how the stream was cut");

    CheckEachCommand(bridge, stream);

    // The bridge keeps serving: a client that sent all this, ended its line
    // and asks for the version gets it.
    Outcome after = Serve(bridge, {stream, "\rV\r"});
    std::vector<std::string> answers = Answers(after.output);
    fuzz::Check(!answers.empty() && answers.back() == "V1013\r", "a version request after any input is answered");
    return 0;
}
