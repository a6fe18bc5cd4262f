// The SLCAN line protocol both ways: what adapters send reads to the messages
// it carries, the frames write back to the same lines, the commands are the
// bytes the firmwares expect, and noise is told apart from messages.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "j2534/serial/slcan_line.h"

namespace {

using slcan::Frame;
using slcan::Kind;
using slcan::Message;

Frame Data(uint32_t id, bool extended, std::initializer_list<uint8_t> bytes) {
    Frame f;
    f.id = id;
    f.extended = extended;
    for (uint8_t b : bytes) f.data[f.length++] = b;
    return f;
}

Frame Remote(uint32_t id, bool extended, uint8_t length) {
    Frame f;
    f.id = id;
    f.extended = extended;
    f.remote = true;
    f.length = length;
    return f;
}

void ExpectSame(const Frame& want, const Frame& got, const std::string& line) {
    EXPECT_EQ(want.id, got.id) << line;
    EXPECT_EQ(want.extended, got.extended) << line;
    EXPECT_EQ(want.remote, got.remote) << line;
    ASSERT_EQ(want.length, got.length) << line;
    if (want.remote) return;
    for (size_t i = 0; i < want.length; ++i) EXPECT_EQ(want.data[i], got.data[i]) << line << " byte " << i;
}

// Frame reports as the firmwares write them (upper-case hex): each reads to
// its frame and writes back byte for byte. stamp -1: no time stamp.
struct FrameRow {
    const char* line;  // without its CR
    Frame frame;
    int stamp;
};

const FrameRow kFrames[] = {
    {"t1232AABB", Data(0x123, false, {0xAA, 0xBB}), -1},
    {"t0000", Data(0x000, false, {}), -1},
    {"t7FF80102030405060708", Data(0x7FF, false, {1, 2, 3, 4, 5, 6, 7, 8}), -1},
    {"T18FEF10080102030405060708", Data(0x18FEF100, true, {1, 2, 3, 4, 5, 6, 7, 8}), -1},
    {"T1FFFFFFF0", Data(0x1FFFFFFF, true, {}), -1},
    {"r7DF0", Remote(0x7DF, false, 0), -1},
    {"r7DF8", Remote(0x7DF, false, 8), -1},
    {"R123456783", Remote(0x12345678, true, 3), -1},
    // Z1: four digits of milliseconds, 0 to 59999 (EA5F).
    {"t1232AABB0000", Data(0x123, false, {0xAA, 0xBB}), 0},
    {"t1232AABBEA5F", Data(0x123, false, {0xAA, 0xBB}), 59999},
    {"T18FEF1008010203040506070812AB", Data(0x18FEF100, true, {1, 2, 3, 4, 5, 6, 7, 8}), 0x12AB},
    {"r7DF81234", Remote(0x7DF, false, 8), 0x1234},
    {"t00001F40", Data(0x000, false, {}), 8000},
};

TEST(SlcanLine, FrameReportsReadToTheirFramesAndWriteBackTheSame) {
    for (const FrameRow& row : kFrames) {
        Message m = slcan::ParseMessage(row.line);
        ASSERT_EQ(Kind::Frame, m.kind) << row.line;
        ExpectSame(row.frame, m.frame, row.line);
        EXPECT_EQ(row.stamp >= 0, m.hasTimestamp) << row.line;
        if (row.stamp >= 0) {
            EXPECT_EQ(row.stamp, m.timestampMs) << row.line;
        } else {
            EXPECT_EQ(std::string(row.line) + "\r", slcan::FrameCommand(row.frame));
        }
        EXPECT_EQ(std::string(row.line) + "\r", slcan::FrameReport(row.frame, row.stamp));
    }
}

TEST(SlcanLine, LowerCaseHexReadsAsWell) {
    Message m = slcan::ParseMessage("T18fef1002abcd");
    ASSERT_EQ(Kind::Frame, m.kind);
    ExpectSame(Data(0x18FEF100, true, {0xAB, 0xCD}), m.frame, "lower case");
}

// Everything else an adapter says, and how it reads.
struct AnswerRow {
    const char* line;
    Kind kind;
    const char* text;  // Version, SoftVersion, Serial, Text
    uint8_t status;    // Status
};

const AnswerRow kAnswers[] = {
    {"", Kind::Done, "", 0},
    {"z", Kind::Sent, "", 0},
    {"Z", Kind::Sent, "", 0},
    {"F00", Kind::Status, "", 0x00},
    {"F08", Kind::Status, "", slcan::kStatusDataOverrun},
    {"F0a", Kind::Status, "", slcan::kStatusDataOverrun | slcan::kStatusTxFifoFull},
    {"FFF", Kind::Status, "", 0xFF},
    {"V1013", Kind::Version, "1013", 0},      // Lawicel CANUSB, slcanpty
    {"V0107", Kind::Version, "0107", 0},      // USBtin
    {"v1014", Kind::SoftVersion, "1014", 0},  // slcanpty
    {"N4242", Kind::Serial, "4242", 0},       // slcanpty
    {"NA123", Kind::Serial, "A123", 0},
    // CANable's slcan firmware answers V with its build and source.
    {"4c6e4ac https://github.com/normaldotcom/canable-fw.git", Kind::Text,
     "4c6e4ac https://github.com/normaldotcom/canable-fw.git", 0},
    // Forks' builds name longer addresses: still a line, not noise.
    {"0f3e9d2a https://gitlab.example.org/vehicle-tools/slcan-firmware-for-canable-class-boards.git", Kind::Text,
     "0f3e9d2a https://gitlab.example.org/vehicle-tools/slcan-firmware-for-canable-class-boards.git", 0},
};

TEST(SlcanLine, AnswersReadToTheirKinds) {
    for (const AnswerRow& row : kAnswers) {
        // Read through the splitter as well: no answer is too long for it.
        slcan::Splitter splitter;
        Message split;
        for (const char* c = row.line; *c; ++c) EXPECT_EQ(slcan::Splitter::Event::None, splitter.Take(*c, &split));
        ASSERT_EQ(slcan::Splitter::Event::Message, splitter.Take('\r', &split)) << row.line;
        EXPECT_EQ(row.kind, split.kind) << row.line;
        Message m = slcan::ParseMessage(row.line);
        EXPECT_EQ(row.kind, m.kind) << '"' << row.line << '"';
        if (row.kind == Kind::Status) {
            EXPECT_EQ(row.status, m.status) << row.line;
        }
        bool texts = row.kind == Kind::Version || row.kind == Kind::SoftVersion || row.kind == Kind::Serial ||
                     row.kind == Kind::Text;
        if (texts) {
            EXPECT_EQ(row.text, m.text) << row.line;
        }
    }
    EXPECT_TRUE(slcan::ParseMessage("Z").extendedSent);
    EXPECT_FALSE(slcan::ParseMessage("z").extendedSent);
}

TEST(SlcanLine, BrokenFramesAndAnswersAreMalformed) {
    const char* broken[] = {
        "t123",           // no length
        "t1239",          // length beyond 8
        "t1232AA",        // half the data
        "t1232AABBC",     // a digit too many: no time stamp is three digits
        "t1232AABBEA60",  // a time stamp of 60000 ms
        "t800",           // three digits above 11 bits
        "t12G0",          // not hex
        "T2000000000",    // eight digits above 29 bits
        "T1234567",       // seven identifier digits
        "r7DF9",          // remote length beyond 8
        "r7DF0AA",        // remote frames carry no data
        "zz",             // acknowledgements are one letter
        "F0",             // one status digit
        "F0G",            // not hex
        "F000",           // three status digits
        "t1232AA\x01B",   // an unprintable byte
        "V10\xff",        // in any message
    };
    for (const char* line : broken) EXPECT_EQ(Kind::Malformed, slcan::ParseMessage(line).kind) << line;
}

std::vector<Message> Split(slcan::Splitter& splitter, const std::string& bytes, int* overlong) {
    std::vector<Message> out;
    for (char c : bytes) {
        Message m;
        slcan::Splitter::Event e = splitter.Take(c, &m);
        if (e == slcan::Splitter::Event::Message) out.push_back(m);
        if (e == slcan::Splitter::Event::Overlong) ++*overlong;
    }
    return out;
}

TEST(SlcanLine, TheStreamIsCutAtCrAndBelAndLfEndsOnlyALine) {
    slcan::Splitter splitter;
    int overlong = 0;
    // A frame, an acknowledgement, a refusal, a status, then a frame ended by CR LF (no
    // empty acknowledgement from the LF), then a frame ended by LF alone.
    std::vector<Message> got = Split(splitter, "t1230\rz\r\aF00\rt4561AA\r\nt7890\n", &overlong);
    std::vector<Kind> kinds;
    for (const Message& m : got) kinds.push_back(m.kind);
    std::vector<Kind> want = {Kind::Frame, Kind::Sent, Kind::Refused, Kind::Status, Kind::Frame, Kind::Frame};
    EXPECT_EQ(want, kinds);
    EXPECT_EQ(0, overlong);
    EXPECT_EQ(0u, splitter.Pending());
    // An empty line ended by CR is the acknowledgement of a command.
    got = Split(splitter, "\r\r", &overlong);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Kind::Done, got[0].kind);
}

TEST(SlcanLine, AnOverlongLineIsDroppedToItsEndAndCountedOnce) {
    slcan::Splitter splitter;
    int overlong = 0;
    std::string noise(3 * slcan::kMaxLine, '7');
    // The over-long line starts like a frame: none of it may come out as one.
    std::vector<Message> got = Split(splitter, "t123" + noise + "\rt1230\r", &overlong);
    EXPECT_EQ(1, overlong);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Kind::Frame, got[0].kind);
    EXPECT_EQ(0x123u, got[0].frame.id);
    // The unfinished rest never grows past the limit.
    Split(splitter, noise, &overlong);
    EXPECT_LE(splitter.Pending(), slcan::kMaxLine);
    EXPECT_EQ(2, overlong);
    // A BEL in the middle of a line is a refusal; the half line before it is dropped.
    got = Split(splitter, "\rt12\at1230\r", &overlong);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Kind::Refused, got[0].kind);
    EXPECT_EQ(Kind::Frame, got[1].kind);
}

TEST(SlcanLine, CommandsAreTheBytesTheFirmwaresExpect) {
    const std::pair<uint32_t, const char*> rates[] = {
        {10000, "S0\r"},  {20000, "S1\r"},  {50000, "S2\r"},  {100000, "S3\r"},  {125000, "S4\r"},
        {250000, "S5\r"}, {500000, "S6\r"}, {800000, "S7\r"}, {1000000, "S8\r"},
    };
    for (const auto& [rate, command] : rates) {
        EXPECT_EQ(command, slcan::BitRateCommand(rate)) << rate;
        EXPECT_EQ(command[1] - '0', slcan::BitRateCode(rate));
    }
    for (uint32_t other : {0u, 33333u, 83333u, 750000u, 2000000u}) {
        EXPECT_EQ("", slcan::BitRateCommand(other)) << other;
        EXPECT_EQ(-1, slcan::BitRateCode(other));
    }
    EXPECT_EQ("O\r", slcan::kOpen);
    EXPECT_EQ("L\r", slcan::kListenOnly);
    EXPECT_EQ("C\r", slcan::kClose);
    EXPECT_EQ("F\r", slcan::kReadStatus);
    EXPECT_EQ("V\r", slcan::kReadVersion);
    EXPECT_EQ("Z1\r", slcan::kTimestampsOn);
    EXPECT_EQ("Z0\r", slcan::kTimestampsOff);
    // A frame command is cut to its format: 11 or 29 identifier bits, 8 bytes.
    Frame wide = Data(0xFFFF, false, {1});
    EXPECT_EQ("t7FF101\r", slcan::FrameCommand(wide));
    Frame longer = Data(0x1, true, {});
    longer.length = 12;
    EXPECT_EQ("T000000018" + std::string(16, '0') + "\r", slcan::FrameCommand(longer));
}

}  // namespace
