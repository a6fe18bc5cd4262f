// quarlex-monitor's protocols: which receive layout each protocol string
// gets, the ISO 15765 layout byte by byte, J1587 parameters, the serial lines'
// traces, and the options each protocol can take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_message.h"
#include "j1587.h"
#include "live_view.h"
#include "options.h"
#include "protocol_kind.h"
#include "trace_serial.h"

using Bytes = std::vector<uint8_t>;

TEST(ProtocolLayouts, FoundAsTheDriverFindsTheProtocol) {
    struct Case {
        const char* protocol;
        RxLayout layout;
    } cases[] = {
        {"J1939:Baud=250", RxLayout::J1939},
        {"j1939:baud=500", RxLayout::J1939},  // any letter case
        {"J1939_2:Baud=250", RxLayout::J1939},
        {"J1939:Baud=250;Channel=2", RxLayout::J1939},
        {"CAN:Baud=500,IDSize=11", RxLayout::Can},
        {"CAN_2", RxLayout::Can},
        {"IESCAN", RxLayout::Can},
        {"IESCAN;Channel=2", RxLayout::Can},
        {"J2284:Baud=500", RxLayout::Can},
        {"ISO15765:Baud=500", RxLayout::Iso15765},
        {"ISO15765_2", RxLayout::Iso15765},
        {"J1708:Baud=9600", RxLayout::J1708},
        {"J1850_104K", RxLayout::J1850},
        {"J1850_416K:Baud=41.6", RxLayout::J1850},
        {"ISO9141", RxLayout::Iso9141},
        {"KWP2000", RxLayout::Kwp2000},
        {"ALDL", RxLayout::Aldl},
        {"CEC1", RxLayout::Cec1},
        {"FOO", RxLayout::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(c.layout, RxLayoutOf(c.protocol)) << c.protocol;
}

TEST(Iso15765Layout, IndicationTypeIdentifierAddressAndData) {
    BusMessage m;
    // Time stamp, indication 0, type 0 (11-bit), identifier 7E8, address byte 0, data.
    Bytes plain = {0, 0, 0, 10, 0, 0, 0, 0, 0x07, 0xE8, 0, 0x62, 0xF1, 0x90, 0x31};
    ASSERT_TRUE(DecodeIso15765Message(plain.data(), plain.size(), false, 1, &m));
    EXPECT_EQ(RxLayout::Iso15765, m.layout);
    EXPECT_EQ(0x7E8u, m.canId);
    EXPECT_FALSE(m.extended);
    EXPECT_EQ(-1, m.extendedAddress);
    EXPECT_EQ((Bytes{0x62, 0xF1, 0x90, 0x31}), Bytes(m.data, m.data + m.size));
    EXPECT_EQ("   0.000000       7E8  [4]  62 F1 90 31\n", FormatTraceLine(m, m.timeUs));
    // Type 3 (29-bit with an extended address).
    Bytes addressed = {0, 0, 0, 10, 0, 3, 0x18, 0xDA, 0xF1, 0x10, 0x55, 0x41, 0x0C};
    ASSERT_TRUE(DecodeIso15765Message(addressed.data(), addressed.size(), false, 1, &m));
    EXPECT_TRUE(m.extended);
    EXPECT_EQ(0x18DAF110u, m.canId);
    EXPECT_EQ(0x55, m.extendedAddress);
    EXPECT_EQ("   0.000000  18DAF110  [2]  41 0C  address 55\n", FormatTraceLine(m, m.timeUs));
    // A first-frame indication has no data; a transmit-done one has a 0 byte that is none.
    Bytes first = {0, 0, 0, 10, 2, 0, 0x00, 0x00, 0x07, 0xE8, 0};
    ASSERT_TRUE(DecodeIso15765Message(first.data(), first.size(), false, 1, &m));
    EXPECT_EQ(Iso15765Indication::FirstFrame, m.indication);
    EXPECT_EQ("   0.000000       7E8  [0]    (first frame received)\n", FormatTraceLine(m, m.timeUs));
    Bytes done = {0, 0, 0, 10, 1, 0, 0x00, 0x00, 0x07, 0xE0, 0, 0};
    ASSERT_TRUE(DecodeIso15765Message(done.data(), done.size(), false, 1, &m));
    EXPECT_EQ(Iso15765Indication::TransmitDone, m.indication);
    EXPECT_EQ(0u, m.size);
    Bytes shortOne = {0, 0, 0, 10, 0, 0, 0x00, 0x00, 0x07, 0xE8};
    EXPECT_FALSE(DecodeIso15765Message(shortOne.data(), shortOne.size(), false, 1, &m));
}

TEST(J1587, ParametersByTheLengthTheirPidTells) {
    struct Case {
        Bytes data;
        const char* text;
    } cases[] = {
        {{0x54, 0x19, 0xBE, 0xC0, 0x0A}, "PID 54 road speed 20.1 km/h, PID BE engine speed 688.00 rpm"},
        {{0x6E, 0x68}, "PID 6E coolant temperature 104 degF"},
        {{0xBE, 0xFF, 0xFF}, "PID BE engine speed not available"},
        {{0xA8, 0x18, 0x01}, "PID A8 battery potential 14.00 V"},
        {{0x2A, 0x12}, "PID 2A 12"},  // a one-byte PID the table does not know
        {{0xF3, 0x03, 0x41, 0x42, 0x43, 0x54, 0x00}, "PID F3 41 42 43, PID 54 road speed 0.0 km/h"},  // counted
        {{0xFF, 0x02, 0x07, 0x54, 0x01}, "PID 102 07, PID 54 road speed 0.8 km/h"},  // page 2, then page 1 again
        {{0xFE, 0x01, 0x02, 0x03}, "PID FE 01 02 03"},                               // the MID's own data
        {{0xBE, 0x10}, "PID BE 10 (cut short)"},
        {{0xF3}, "PID F3 (cut short)"},
        {{0xF3, 0x05, 0x01}, "PID F3 01 (cut short)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, J1587Text(c.data.data(), c.data.size()));
}

TEST(SerialTraces, TheBytesFromTheHeaderOnAndJ1708AsMidAndParameters) {
    BusMessage m;
    Bytes kwp = {0, 0, 0x27, 0x10, 3, 0xC2, 0xF1, 0x33, 0x01, 0x0C};  // time 10000 us, header form 3
    ASSERT_TRUE(DecodeSerialMessage(RxLayout::Kwp2000, kwp.data(), kwp.size(), false, 1, &m));
    EXPECT_EQ("   0.010000  header form 3  [5]  C2 F1 33 01 0C\n", FormatTraceLine(m, 0));
    Bytes vpw = {0, 0, 0x27, 0x10, 0x00, 0x02, 0x68, 0x6A, 0xF1, 0x01, 0x0C};  // its length 5 - 3
    ASSERT_TRUE(DecodeSerialMessage(RxLayout::J1850, vpw.data(), vpw.size(), false, 1, &m));
    EXPECT_EQ("   0.010000  [5]  68 6A F1 01 0C\n", FormatTraceLine(m, 0));
    Bytes j1708 = {0, 0, 0x27, 0x10, 0x80, 0x6E, 0x68};
    ASSERT_TRUE(DecodeSerialMessage(RxLayout::J1708, j1708.data(), j1708.size(), false, 1, &m));
    EXPECT_EQ("   0.010000  MID 80  [2]  6E 68  PID 6E coolant temperature 104 degF\n", FormatTraceLine(m, 0));
    LiveView view;
    view.Update(m);
    std::string table = view.Render(false);
    EXPECT_NE(std::string::npos, table.find("     MID     count")) << table;
    EXPECT_NE(std::string::npos, table.find("  MID 80         1")) << table;
    EXPECT_NE(std::string::npos, table.find("  MID 80  PID 6E coolant temperature 104 degF\n")) << table;
}

TEST(ProtocolOptions, AnIso15765ConnectionIsSaidToShowNothingWithoutAFlowControlFilter) {
    MonitorOptions o;
    o.protocol = "ISO15765:Baud=500";
    ASSERT_EQ(1u, ProtocolWarnings(o).size());
    EXPECT_EQ(0u, ProtocolWarnings(o)[0].find("warning: an ISO 15765 connection delivers messages only for a "
                                              "flow-control filter (command 34)"));
    o.protocol = "CAN:Baud=500";
    EXPECT_TRUE(ProtocolWarnings(o).empty());
}

TEST(ProtocolOptions, WhatAConnectionCannotCarryIsRefusedBeforeItConnects) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-p", "J1708", "-s", "18EA00F9#E5FE00"}, "-s sends CAN frames, which the J1708 connection does not carry"},
        {{"-p", "ISO9141", "-w", "x.log"},
         "-w and -W record CAN frames, which the ISO 9141 connection does not carry (a trace on stdout does)"},
        {{"-p", "KWP2000", "-W", "x.pcap"},
         "-w and -W record CAN frames, which the KWP2000 connection does not carry (a trace on stdout does)"},
        {{"-p", "J1708", "-c", "7E8"}, "-c needs a CAN protocol"},
        {{"-p", "ISO15765", "-c", "7E8"}, "-c needs a CAN protocol"},
        {{"-p", "J1708", "-P", "FEEC"}, "-a, -P, -S and -r need a J1939 protocol"},
    };
    for (const Case& c : cases) {
        MonitorOptions o;
        std::string error;
        EXPECT_FALSE(ParseMonitorOptions(c.args, &o, &error)) << c.error;
        EXPECT_EQ(c.error, error);
    }
    for (std::vector<std::string> good : {std::vector<std::string>{"-p", "J1708", "-L", "-t", "0"},
                                          {"-p", "j1939:baud=250", "-P", "FEEC"},
                                          {"-p", "J1939_2:Baud=250", "-w", "x.log"},
                                          {"-p", "IESCAN", "-c", "7E8", "-s", "7DF#02010C"}}) {
        MonitorOptions o;
        std::string error;
        EXPECT_TRUE(ParseMonitorOptions(good, &o, &error)) << good[1] << ": " << error;
    }
}

// Another driver may deliver anything: every layout takes every length, short
// ones refused, none read past the message (the sanitizer trees check the
// reads), and the trace and the live view take whatever was decoded.
TEST(ProtocolLayouts, EveryLengthIsReadWithinTheMessage) {
    const RxLayout layouts[] = {RxLayout::J1939, RxLayout::Can,     RxLayout::Iso15765, RxLayout::J1708,
                                RxLayout::J1850, RxLayout::Iso9141, RxLayout::Kwp2000,  RxLayout::Aldl,
                                RxLayout::Cec1,  RxLayout::Unknown};
    for (RxLayout layout : layouts) {
        LiveView view;
        for (size_t length = 0; length <= 40; ++length) {
            std::vector<uint8_t> message(length);
            for (size_t i = 0; i < length; ++i) message[i] = uint8_t(0xF0 + i * 37);  // PIDs of every kind
            BusMessage m;
            if (!DecodeRxMessage(layout, message.data(), length, false, 1, &m)) continue;
            EXPECT_LE(m.size, length) << RxLayoutName(layout) << " " << length;
            EXPECT_FALSE(FormatTraceLine(m, 0).empty());
            view.Update(m);
        }
        EXPECT_FALSE(view.Render(false).empty());
    }
}
