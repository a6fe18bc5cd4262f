// The candump -l grammar both ways: the lines can-utils writes read to the
// frames they carry, the frames write back to the same lines, and what is no
// classic CAN frame is refused.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "common/candump_line.h"

namespace {

using candump::Frame;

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

// Lines as candump -l writes them: each reads to its frame and writes back
// byte for byte.
struct Canonical {
    const char* line;
    uint64_t wallUs;
    const char* iface;
    Frame frame;
};

const Canonical kCanonical[] = {
    {"(1700000000.123456) can0 18FEF100#0102030405060708\n", 1700000000123456, "can0",
     Data(0x18FEF100, true, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"(1700000000.123456) can1 7E8#410D00\n", 1700000000123456, "can1", Data(0x7E8, false, {0x41, 0x0D, 0x00})},
    {"(1436509052.249713) vcan0 000#\n", 1436509052249713, "vcan0", Data(0x000, false, {})},
    {"(1436509052.249713) vcan0 00000123#\n", 1436509052249713, "vcan0", Data(0x123, true, {})},
    {"(1436509052.249713) can0 7FF#FF\n", 1436509052249713, "can0", Data(0x7FF, false, {0xFF})},
    {"(1436509052.249713) can0 1FFFFFFF#00\n", 1436509052249713, "can0", Data(0x1FFFFFFF, true, {0x00})},
    {"(1436509052.249713) can0 7DF#R\n", 1436509052249713, "can0", Remote(0x7DF, false, 0)},
    {"(1436509052.249713) can0 7DF#R3\n", 1436509052249713, "can0", Remote(0x7DF, false, 3)},
    {"(1436509052.249713) can0 12345678#R8\n", 1436509052249713, "can0", Remote(0x12345678, true, 8)},
    // Seconds take ten digits at least, microseconds six.
    {"(0000000012.000001) can0 7DF#0201\n", 12000001, "can0", Data(0x7DF, false, {2, 1})},
    {"(0000000000.000000) slcan0 001#AB\n", 0, "slcan0", Data(0x001, false, {0xAB})},
    {"(18446744073709.551615) can0 001#\n", 18446744073709551615u, "can0", Data(0x001, false, {})},
};

TEST(CandumpLine, CanonicalLinesReadToTheirFramesAndWriteBackTheSame) {
    for (const Canonical& c : kCanonical) {
        candump::Line parsed;
        ASSERT_TRUE(candump::ParseLine(c.line, &parsed)) << c.line;
        EXPECT_EQ(c.wallUs, parsed.wallUs) << c.line;
        EXPECT_EQ(c.iface, std::string(parsed.iface)) << c.line;
        ExpectSame(c.frame, parsed.frame, c.line);
        EXPECT_EQ(c.line, candump::FormatLine(c.frame, c.wallUs, c.iface));
    }
}

// Lines other tools write, or that people edit: read as can-utils' canplayer
// reads them.
struct Variant {
    const char* line;
    uint64_t wallUs;
    Frame frame;
};

const Variant kVariants[] = {
    {"(1.5) can0 123#11.22.33", 1000005, Data(0x123, false, {0x11, 0x22, 0x33})},  // microseconds as a number
    {"  (1.000000)  can0\t123#deadbeef\r", 1000000, Data(0x123, false, {0xDE, 0xAD, 0xBE, 0xEF})},
    {"(1.000000) can0 123#0102 R", 1000000, Data(0x123, false, {1, 2})},  // candump -x direction
    {"(1.000000) can0 123#0102030405060708_9", 1000000, Data(0x123, false, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"(1.000000) can0 1bc#r2", 1000000, Remote(0x1BC, false, 2)},
    {"(1.000000) can0 123#R9", 1000000, Remote(0x123, false, 0)},  // no classic length: unknown
    {"(1.000000) can0 123#RX", 1000000, Remote(0x123, false, 0)},
    {"(1.1234567) can0 123#", 2234567, Data(0x123, false, {})},
};

TEST(CandumpLine, LinesOfOtherToolsReadAsCanplayerReadsThem) {
    for (const Variant& v : kVariants) {
        candump::Line parsed;
        ASSERT_TRUE(candump::ParseLine(v.line, &parsed)) << v.line;
        EXPECT_EQ(v.wallUs, parsed.wallUs) << v.line;
        EXPECT_EQ("can0", std::string(parsed.iface)) << v.line;
        ExpectSame(v.frame, parsed.frame, v.line);
    }
}

TEST(CandumpLine, WhatIsNoClassicFrameIsRefused) {
    const char* refused[] = {
        "(1436509052.249713) can0 123##1AABB",     // CAN FD
        "(1436509052.249713) can0 123##0",         // CAN FD without data
        "(1436509052.249713) can0 20000080#0000",  // error frame
        "(1436509052.249713) can0 40000123#",      // a remote flag in the identifier
        "(1436509052.249713) can0 800#00",         // three digits above 11 bits
        "(1436509052.249713) can0 FFF#",
        "(1436509052.249713) can0 1234#00",  // four identifier digits
        "(1436509052.249713) can0 12#00",
        "(1436509052.249713) can0 #00",
        "(1436509052.249713) can0 12G#00",
        "(1436509052.249713) can0 123#1",  // half a byte
        "(1436509052.249713) can0 123#112",
        "(1436509052.249713) can0 123#1.2",
        "(1436509052.249713) can0 123#ZZ",
        "(1436509052.249713) can0 123#010203040506070809",  // nine bytes
        "(1436509052.249713) can0 123",                     // no '#'
        "(1436509052.249713) can0",                         // no frame
        "(1436509052.249713)",
        "1436509052.249713 can0 123#00",  // no parentheses
        "(1436509052) can0 123#00",       // no microseconds
        "(.249713) can0 123#00",
        "(1436509052.249713 can0 123#00",
        "(-1.000000) can0 123#00",
        "(99999999999999999999.000000) can0 123#00",  // seconds beyond 64 bits
        "(18446744073709.551616) can0 123#00",        // microseconds beyond 64 bits
        "# a comment",
        "",
    };
    for (const char* line : refused) {
        candump::Line parsed;
        EXPECT_FALSE(candump::ParseLine(line, &parsed)) << line;
    }
}

TEST(CandumpLine, WritingCutsToWhatTheFormatCarries) {
    Frame wide = Data(0xFFFFFFFF, false, {1});
    EXPECT_EQ("7FF#01", candump::FormatFrame(wide));
    wide.extended = true;
    EXPECT_EQ("1FFFFFFF#01", candump::FormatFrame(wide));
    Frame remote = Remote(0x7DF, false, 9);  // no classic length: none written
    EXPECT_EQ("7DF#R", candump::FormatFrame(remote));
    Frame overlong = Data(0x123, false, {1, 2, 3, 4, 5, 6, 7, 8});
    overlong.length = 200;
    EXPECT_EQ("123#0102030405060708", candump::FormatFrame(overlong));
}

}  // namespace
