// quarlex-monitor's pure parts against hand-checked fixtures: the candump -l
// line, the pcap headers and records, the J1939 and CAN traces, the decoded
// parameters, the CSV and SVG outputs, the live view and its rates, the INI
// listing and the registrations, the command buffers and frames to send, the
// driver's error texts and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adapter_registrations.h"
#include "bus_message.h"
#include "candump_writer.h"
#include "client_setup.h"
#include "csv_writer.h"
#include "ini_catalog.h"
#include "live_view.h"
#include "options.h"
#include "pcap_writer.h"
#include "spn_table.h"
#include "trace_can.h"
#include "trace_j1939.h"
#include "value_series.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kWall = 1700000000123456ull;  // (1700000000.123456)

BusMessage Frame(uint32_t id, bool extended, Bytes data) {
    BusMessage m;
    m.canId = id;
    m.extended = extended;
    m.size = data.size();
    std::copy(data.begin(), data.end(), m.data);
    return m;
}

// An RP1210 J1939 receive message without echo byte.
BusMessage J1939(uint32_t stamp, uint32_t pgn, uint8_t how, uint8_t sa, uint8_t da, const Bytes& data) {
    uint8_t pf = uint8_t(pgn >> 8);
    Bytes m{uint8_t(stamp >> 24),
            uint8_t(stamp >> 16),
            uint8_t(stamp >> 8),
            uint8_t(stamp),
            uint8_t(pf >= 0xF0 ? pgn : 0),
            pf,
            uint8_t(pgn >> 16),
            how,
            sa,
            da};
    m.insert(m.end(), data.begin(), data.end());
    BusMessage out;
    EXPECT_TRUE(DecodeJ1939Message(m.data(), m.size(), false, 1, &out));
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(CandumpLog, LinesAreThoseOfCandumpMinusL) {
    struct Case {
        BusMessage m;
        const char* iface;
        const char* line;
    } cases[] = {
        {Frame(0x18FEF100, true, {1, 2, 3, 4, 5, 6, 7, 8}), "can0",
         "(1700000000.123456) can0 18FEF100#0102030405060708\n"},
        {Frame(0x7E8, false, {0x41, 0x0D, 0x00}), "can1", "(1700000000.123456) can1 7E8#410D00\n"},
        {Frame(0x00000123, true, {}), "vcan0", "(1700000000.123456) vcan0 00000123#\n"},
        {Frame(0x001, false, {0xAB}), "can0", "(1700000000.123456) can0 001#AB\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, FormatCandumpLogLine(c.m, kWall, c.iface));
    EXPECT_EQ("(0000000012.000001) can0 7DF#0201\n",
              FormatCandumpLogLine(Frame(0x7DF, false, {2, 1}), 12000001, "can0"));
    BusMessage reassembled = Frame(0x18FECA00, true, Bytes(10, 0));
    EXPECT_EQ("", FormatCandumpLogLine(reassembled, kWall, "can0"));  // not a CAN frame
}

TEST(Pcap, GlobalHeaderAndRecordsCarryTheSocketCanLayout) {
    const Bytes header{0xD4, 0xC3, 0xB2, 0xA1,              // magic, microseconds
                       0x02, 0x00, 0x04, 0x00,              // version 2.4
                       0,    0,    0,    0,    0, 0, 0, 0,  // time zone, accuracy
                       0xFF, 0xFF, 0x00, 0x00,              // snapshot length 65535
                       0xE3, 0x00, 0x00, 0x00};             // LINKTYPE_CAN_SOCKETCAN (227)
    auto h = PcapGlobalHeader();
    EXPECT_EQ(header, Bytes(h.begin(), h.end()));

    const Bytes extended{0x00, 0xF1, 0x53, 0x65,                 // 1700000000 s
                         0x40, 0xE2, 0x01, 0x00,                 // 123456 µs
                         0x10, 0,    0,    0,    0x10, 0, 0, 0,  // 16 bytes captured, 16 on the wire
                         0x98, 0xFE, 0xF1, 0x00,                 // 0x18FEF100 with CAN_EFF_FLAG, big-endian
                         0x03, 0x00, 0x00, 0x00,                 // length 3, padding, reserved
                         0xAA, 0xBB, 0xCC, 0,    0,    0, 0, 0};
    std::array<uint8_t, kPcapRecordSize> r;
    ASSERT_TRUE(PcapRecord(Frame(0x18FEF100, true, {0xAA, 0xBB, 0xCC}), kWall, &r));
    EXPECT_EQ(extended, Bytes(r.begin(), r.end()));
    ASSERT_TRUE(PcapRecord(Frame(0x7E8, false, {0x02}), kWall, &r));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x07, 0xE8, 0x01}), Bytes(r.begin() + 16, r.begin() + 21));  // no flag
    EXPECT_FALSE(PcapRecord(Frame(0x18FECA00, true, Bytes(9, 0)), kWall, &r));

    std::string path = ::testing::TempDir() + "monitor_test.pcap";
    {
        PcapWriter w;
        ASSERT_TRUE(w.Open(path));
        w.Write(Frame(0x18FEF100, true, {0xAA, 0xBB, 0xCC}), kWall);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    Bytes file(100);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    Bytes expected = header;
    expected.insert(expected.end(), extended.begin(), extended.end());
    EXPECT_EQ(expected, file);
}

TEST(J1939Trace, LinesShowTimePriorityPgnNameAddressesDataAndWhatTheyMean) {
    struct Case {
        BusMessage m;
        const char* line;
    } cases[] = {
        {J1939(123456, 0xFEF1, 6, 0x00, 0xFF, {0xFF, 0x00, 0x32, 0x00, 0x00, 0x00, 0xFF, 0xFF}),
         "   0.123456  6  FEF1 CCVS   00 -> FF  [8] FF 00 32 00 00 00 FF FF  vehicle speed 50.0 km/h\n"},
        {J1939(40000, 0xF004, 3, 0x00, 0xFF, {0xF0, 0x91, 0x91, 0xE8, 0x15, 0x00, 0xF0, 0x91}),
         "   0.040000  3  F004 EEC1   00 -> FF  [8] F0 91 91 E8 15 00 F0 91  actual torque 20 %, engine speed "
         "701.0 rpm\n"},
        {J1939(0, 0xFEEE, 6, 0x00, 0xFF, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         "   0.000000  6  FEEE ET1    00 -> FF  [8] 50 FF FF FF FF FF FF FF  coolant temperature 40 degC, fuel "
         "temperature not available, oil temperature not available\n"},
        {J1939(2000001, 0xEA00, 6, 0xF9, 0x00, {0xEC, 0xFE, 0x00}),
         "   2.000001  6  EA00 RQST   F9 -> 00  [3] EC FE 00\n"},
        {J1939(5, 0xEE00, 6, 0x00, 0xFF, {0x17, 0x04, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x90}),
         "   0.000005  6  EE00 AC     00 -> FF  [8] 17 04 E0 FF 00 00 00 90  address claim: 00 NAME "
         "90000000FFE00417\n"},
        {J1939(5, 0xEE00, 6, 0xFE, 0xFF, {0x18, 0x04, 0xE0, 0xFF, 0x00, 0x03, 0x00, 0x10}),
         "   0.000005  6  EE00 AC     FE -> FF  [8] 18 04 E0 FF 00 03 00 10  cannot claim: NAME "
         "10000300FFE00418\n"},
        {J1939(1000000, 0xFECA, 0x86, 0x00, 0xFF, {0x04, 0xFF, 0x6E, 0x00, 0x10, 0x03, 0x64, 0x00, 0x12, 0x01}),
         "   1.000000  6  FECA DM1    00 -> FF  [10] 04 FF 6E 00 10 03 64 00 12 01  (BAM)  lamps 04, SPN 110 FMI "
         "16 OC 3, SPN 100 FMI 18 OC 1\n"},
        {J1939(0, 0xFEEC, 6, 0x00, 0xF9, Text("1ZXTR47E9RL000417*")),
         "   0.000000  6  FEEC VI     00 -> F9  [18] 31 5A 58 54 52 34 37 45 39 52 4C 30 30 30 34 31 37 2A  "
         "(RTS/CTS)  VIN \"1ZXTR47E9RL000417\"\n"},
        {J1939(0, 0x1EF00, 7, 0x01, 0x02, {0x01}), "   0.000000  7  1EF00        01 -> 02  [1] 01\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, FormatJ1939Line(c.m, 0));
    BusMessage request = cases[3].m;
    EXPECT_EQ(0x18EA00F9u, request.canId);  // the destination goes into the identifier
    EXPECT_EQ(0x18FEF100u, cases[0].m.canId);
}

// Frames with known values for every parameter of the table, and the ranges
// that carry no value.
TEST(SpnTable, DecodesKnownValuesAndTheReservedRanges) {
    constexpr uint8_t X = 0xFF;  // bytes of other parameters
    struct Case {
        uint32_t spn;
        Bytes data;
        SpnState state;
        double value;
        const char* text;
    } cases[] = {
        {190, {X, X, X, 0xE0, 0x2E, X, X, X}, SpnState::Valid, 1500.0, "engine speed 1500.0 rpm"},    // 12000 x 0.125
        {190, {X, X, X, 0xFF, 0xFA, X, X, X}, SpnState::Valid, 8031.875, "engine speed 8031.9 rpm"},  // top of range
        {190, {X, X, X, 0x00, 0xFB, X, X, X}, SpnState::Reserved, 0, "engine speed reserved"},
        {190, {X, X, X, 0x12, 0xFE, X, X, X}, SpnState::Error, 0, "engine speed error"},
        {190, {X, X, X, 0x00, 0xFF, X, X, X}, SpnState::NotAvailable, 0, "engine speed not available"},
        {513, {X, X, 0x91, X, X, X, X, X}, SpnState::Valid, 20.0, "actual torque 20 %"},           // 145 - 125
        {84, {X, 0x80, 0x25, X, X, X, X, X}, SpnState::Valid, 37.5, "vehicle speed 37.5 km/h"},    // 9600 / 256
        {84, {X, 0x01, 0x19}, SpnState::Valid, 25.00390625, "vehicle speed 25.0 km/h"},            // 6401 / 256
        {110, {0x7D, X, X, X, X, X, X, X}, SpnState::Valid, 85.0, "coolant temperature 85 degC"},  // 125 - 40
        {110, {0x00}, SpnState::Valid, -40.0, "coolant temperature -40 degC"},
        {110, {0xFA}, SpnState::Valid, 210.0, "coolant temperature 210 degC"},
        {110, {0xFB}, SpnState::Reserved, 0, "coolant temperature reserved"},
        {110, {0xFE}, SpnState::Error, 0, "coolant temperature error"},
        {110, {0xFF}, SpnState::NotAvailable, 0, "coolant temperature not available"},
        {175, {X, X, 0x00, 0x2D}, SpnState::Valid, 87.0, "oil temperature 87.0 degC"},  // 11520 x 0.03125 - 273
        {91, {X, 0x7D, 0x4B, X, X, X, X, X}, SpnState::Valid, 50.0, "accelerator pedal 50.0 %"},  // 125 x 0.4
        {92, {X, 0x7D, 0x4B, X, X, X, X, X}, SpnState::Valid, 75.0, "engine load 75 %"},
        {92, {X, 0x7D, 0xFE, X, X, X, X, X}, SpnState::Error, 0, "engine load error"},
        {183, {0x90, 0x01, X, X, X, X, X, X}, SpnState::Valid, 20.0, "fuel rate 20.00 L/h"},  // 400 x 0.05
        {183, {0xFF, 0xFE, X, X, X, X, X, X}, SpnState::Error, 0, "fuel rate error"},
        {247, {0x40, 0xC4, 0x03, 0x00, X, X, X, X}, SpnState::Valid, 12342.4, "engine hours 12342.40 h"},
        {247, {0xFF, 0xFF, 0xFF, 0xFA}, SpnState::Valid, 210554060.75, "engine hours 210554060.75 h"},
        {247, {0x00, 0x00, 0x00, 0xFC}, SpnState::Reserved, 0, "engine hours reserved"},
        {247, {0x00, 0x00, 0x00, 0xFE}, SpnState::Error, 0, "engine hours error"},
        {247, {0xFF, 0xFF, 0xFF, 0xFF}, SpnState::NotAvailable, 0, "engine hours not available"},
        {523, {X, X, X, 0x80, X, X, X, X}, SpnState::Valid, 3.0, "current gear 3"},  // 128 - 125
        {523, {X, X, X, 0x7C}, SpnState::Valid, -1.0, "current gear -1"},            // reverse
        {523, {X, X, X, 0x7D}, SpnState::Valid, 0.0, "current gear 0"},              // neutral
        {523, {X, X, X, 0xFF}, SpnState::NotAvailable, 0, "current gear not available"},
    };
    for (const Case& c : cases) {
        const SpnDefinition* d = FindSpn(c.spn);
        ASSERT_NE(nullptr, d) << c.spn;
        SpnReading r;
        ASSERT_TRUE(ReadSpn(*d, c.data.data(), c.data.size(), &r)) << c.text;
        EXPECT_EQ(c.state, r.state) << c.text;
        if (c.state == SpnState::Valid) {
            EXPECT_DOUBLE_EQ(c.value, r.value) << c.text;
        }
        EXPECT_EQ(c.text, SpnReadingText(r));
    }
    // Files get every digit the resolution gives, and nothing for a missing value.
    SpnReading r;
    const Bytes speed{X, 0x01, 0x19}, hours{0x40, 0xC4, 0x03, 0x00}, none{0xFF};
    ASSERT_TRUE(ReadSpn(*FindSpn(84), speed.data(), speed.size(), &r));
    EXPECT_EQ("25.00390625", SpnExactText(r));
    ASSERT_TRUE(ReadSpn(*FindSpn(247), hours.data(), hours.size(), &r));
    EXPECT_EQ("12342.4", SpnExactText(r));
    ASSERT_TRUE(ReadSpn(*FindSpn(110), none.data(), none.size(), &r));
    EXPECT_EQ("", SpnExactText(r));
    // A message too short for a parameter does not carry it.
    const Bytes shortEec1{0xF0, 0x91, 0x91, 0xE8};
    EXPECT_FALSE(ReadSpn(*FindSpn(190), shortEec1.data(), shortEec1.size(), &r));
    std::vector<SpnReading> eec1 = ReadSpns(0xF004, shortEec1.data(), shortEec1.size());
    ASSERT_EQ(1u, eec1.size());
    EXPECT_EQ(513u, eec1[0].definition->spn);
    EXPECT_TRUE(ReadSpns(0xFEF5, speed.data(), speed.size()).empty());  // a group the table does not decode
    // Fields shorter than a byte: all ones not available, all ones but the lowest bit error.
    const SpnDefinition twoBits{1, 0xF004, "switch", 1, 3, 2, 1.0, 0.0, "", 0};
    const uint8_t fields[] = {0x0C, 0x08, 0x04};
    const SpnState states[] = {SpnState::NotAvailable, SpnState::Error, SpnState::Valid};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReadSpn(twoBits, &fields[i], 1, &r));
        EXPECT_EQ(states[i], r.state) << i;
    }
}

// The frames of a short drive, with known values.
std::vector<BusMessage> Drive() {
    constexpr uint8_t X = 0xFF;
    return {
        J1939(1000000, 0xF004, 3, 0x00, 0xFF, {X, X, 0x91, 0xE0, 0x2E, X, X, X}),     // 1500 rpm, 20 %
        J1939(1500000, 0xFEF1, 6, 0x00, 0xFF, {X, 0x01, 0x19, X, X, X, X, X}),        // 25.00390625 km/h
        J1939(1600000, 0xFEEE, 6, 0x00, 0xFF, {0xFF, 0x37, X, X, X, X, X, X}),        // coolant n/a, fuel 15 degC
        J1939(1700000, 0xFECA, 6, 0x00, 0xFF, {0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}),  // DM1: no parameter
        J1939(2000000, 0xF004, 3, 0x00, 0xFF, {X, X, 0x91, 0x00, 0x32, X, X, X}),     // 1600 rpm
        J1939(2250000, 0xF004, 3, 0x17, 0xFF, {X, X, 0x91, 0x00, 0xFF, X, X, X}),     // another engine: n/a
    };
}

TEST(Csv, ColumnsOfTheChosenParametersWithTheValuesOfTheFrames) {
    std::string path = ::testing::TempDir() + "monitor_test.csv";
    {
        CsvWriter w;
        ASSERT_TRUE(w.Open(path, {190, 84, 110}));
        for (const BusMessage& m : Drive()) w.Write(m, 1000000);
        EXPECT_EQ(5u, w.Rows());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::string file(4096, '\0');
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(
        "time_s,source,190 engine speed (rpm),84 vehicle speed (km/h),110 coolant temperature (degC)\n"
        "0.000000,00,1500,,\n"
        "0.500000,00,,25.00390625,\n"
        "0.600000,00,,,\n"  // ET1 carries the coolant temperature, without a value
        "1.000000,00,1600,,\n"
        "1.250000,17,,,\n",
        file);
    EXPECT_EQ(CsvColumns({}).size(), SpnDefinitions().size());  // no choice: every parameter
}

TEST(Plot, OnePathPerParameterAndSourceWithAxesInItsUnit) {
    ValueSeries series({190, 84});
    for (const BusMessage& m : Drive()) series.Add(m, 1000000);
    std::vector<const ValueSeriesLine*> lines = series.Lines();
    ASSERT_EQ(3u, lines.size());  // engine speed from 00 and 17, vehicle speed from 00, in the chosen order
    EXPECT_EQ(190u, lines[0]->definition->spn);
    EXPECT_EQ(0x00, lines[0]->source);
    EXPECT_EQ(190u, lines[1]->definition->spn);
    EXPECT_EQ(0x17, lines[1]->source);
    EXPECT_EQ(84u, lines[2]->definition->spn);
    ASSERT_EQ(2u, lines[0]->samples.size());
    EXPECT_DOUBLE_EQ(1.0, lines[0]->samples[1].seconds);
    EXPECT_DOUBLE_EQ(1600.0, lines[0]->samples[1].value);
    EXPECT_FALSE(lines[1]->samples[0].valid);

    std::string svg = PlotSvg(series);
    auto count = [&svg](const std::string& what) {
        size_t n = 0;
        for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(0u,
              svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0));
    EXPECT_EQ(svg.size() - 7, svg.rfind("</svg>\n"));
    EXPECT_EQ(3u, count("<path "));
    EXPECT_EQ(2u, count(">rpm</text>"));
    EXPECT_EQ(1u, count(">km/h</text>"));
    EXPECT_EQ(1u, count(">time (s)</text>"));
    EXPECT_EQ(1u, count("SPN 190 engine speed from 17"));
    EXPECT_EQ(count("<g>"), count("</g>"));
    EXPECT_EQ(1u, count("d=\"M90 "));  // only engine speed from 00 starts at the trace's start

    ValueSeries none({110});
    EXPECT_EQ(0u, PlotSvg(none).find("<?xml"));  // still a document, without paths
    EXPECT_EQ(std::string::npos, PlotSvg(none).find("<path "));
}

TEST(CanTrace, DecodesBothIdentifierSizesAndPrintsThem) {
    const Bytes extended{0, 0, 0, 100, 1, 0x18, 0xFE, 0xF1, 0x00, 0xFF, 0x00};  // type 1, 4 identifier bytes
    const Bytes standard{0, 0, 0, 200, 0, 0x07, 0xE8, 0x03, 0x41, 0x0D, 0x00};  // type 0, 2 identifier bytes
    BusMessage a, b;
    ASSERT_TRUE(DecodeCanMessage(extended.data(), extended.size(), false, 1, &a));
    ASSERT_TRUE(DecodeCanMessage(standard.data(), standard.size(), false, 1, &b));
    EXPECT_EQ("   0.000000  18FEF100  [2]  FF 00\n", FormatCanLine(a, 100));
    EXPECT_EQ("   0.000100       7E8  [4]  03 41 0D 00\n", FormatCanLine(b, 100));
    const Bytes tooLong{0, 0, 0, 0, 0, 0x07, 0xE8, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(DecodeCanMessage(tooLong.data(), tooLong.size(), false, 1, &a));
}

TEST(LiveView, OneLinePerPgnAndSourceWithLatestDataRateAndCount) {
    LiveView view;
    view.Update(J1939(0, 0xF004, 3, 0x00, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}));
    view.Update(J1939(0, 0xFEF1, 6, 0x00, 0xFF, {0xFF, 0x00}));
    view.Update(J1939(20000, 0xF004, 3, 0x00, 0xFF, {9, 2, 3, 4, 5, 6, 7, 8}));
    view.Update(J1939(40000, 0xF004, 3, 0x00, 0xFF, {10, 2, 3, 4, 5, 6, 7, 8}));
    view.Update(J1939(10000, 0xF004, 3, 0x03, 0xFF, {0}));
    EXPECT_NE(std::string::npos, view.Render(false).find("F004 EEC1   03         1          -  [1] 00\n"))
        << "a group seen once has no rate";
    view.Update(J1939(50000, 0xFEF1, 6, 0x00, 0xFF, {0xFF, 0x00, 0x19, 0xFF}));
    view.Update(J1939(1040000, 0xF004, 3, 0x00, 0xFF, {10, 2, 3, 4, 5, 6, 7, 8}));
    const std::string table =
        "PGN  name   SA     count      rate  data\n"
        "F004 EEC1   00         4      2.9/s  [8] 0A 02 03 04 05 06 07 08\n"
        "F004 EEC1   03         1      0.0/s  [1] 00\n"
        "FEF1 CCVS   00         2      1.0/s  [4] FF 00 19 FF\n"
        "\n"
        "  SPN parameter            SA  value\n"
        "   84 vehicle speed        00  25.0 km/h\n"
        "  190 engine speed         00  160.5 rpm\n"
        "  513 actual torque        00  -122 %\n";
    EXPECT_EQ(table, view.Render(false));
    EXPECT_EQ("\x1b[H\x1b[2J" + table, view.Render(true));
}

// The rate is counted over a window of the period the group was watched: no
// rate for a first sighting or a burst, the true rate of a periodic group, and
// one that falls when the group stops.
TEST(LiveView, RatesCountTheWindowOfTheObservedPeriod) {
    auto every = [](uint64_t periodUs, uint64_t fromUs, uint64_t toUs) {
        LiveEntry e;
        e.firstUs = fromUs;
        for (uint64_t t = fromUs; t <= toUs; t += periodUs) {
            e.recentUs.push_back(t);
            ++e.count;
        }
        return e;
    };
    struct Case {
        const char* what;
        LiveEntry entry;
        uint64_t nowUs;
        double rate;  // negative: no rate yet
    } cases[] = {
        {"seen once", every(1, 5000, 5000), 5000, -1},
        {"two 50 us apart", every(50, 0, 50), 50, -1},
        {"two 50 us apart, 0.9 s later", every(50, 0, 50), 900000, -1},
        {"seen once, 2 s ago", every(1, 0, 0), 2000000, 0.0},
        {"every 20 ms for 2 s", every(20000, 0, 2000000), 2000000, 50.0},
        {"every 20 ms for 30 s", every(20000, 0, 30000000), 30000000, 50.0},
        {"once a second for 5 s", every(1000000, 100000, 5100000), 5100000, 1.0},
        {"every 20 ms for 2 s, then silent for 4 s", every(20000, 0, 2000000), 6000000, 100.0 / 6.0},
        {"every 20 ms for 2 s, then silent for 11 s", every(20000, 0, 2000000), 13000000, 0.0},
    };
    for (const Case& c : cases) {
        double rate = RateOf(c.entry, c.nowUs);
        if (c.rate < 0)
            EXPECT_LT(rate, 0.0) << c.what;
        else
            EXPECT_NEAR(c.rate, rate, 1e-9) << c.what;
    }
}

TEST(IniCatalog, ListsImplementationsWithTheirDevicesAndProtocols) {
    std::map<std::string, std::string> files = {
        {"/w/RP121032.INI|RP1210Support|APIImplementations", "QUARLEX, OTHER"},
        {"/w/quarlex.ini|VendorInformation|Name", "QUARLEX RP1210C driver"},
        {"/w/quarlex.ini|VendorInformation|Version", "4.3.0.0"},
        {"/w/quarlex.ini|VendorInformation|RP1210", "C"},
        {"/w/quarlex.ini|VendorInformation|TimeStampWeight", "1"},
        {"/w/quarlex.ini|VendorInformation|Devices", "1, 2"},
        {"/w/quarlex.ini|VendorInformation|Protocols", "1"},
        {"/w/quarlex.ini|DeviceInformation1|DeviceID", "1"},
        {"/w/quarlex.ini|DeviceInformation1|DeviceName", "KELT"},
        {"/w/quarlex.ini|DeviceInformation1|DeviceDescription", "KELT adapter"},
        {"/w/quarlex.ini|DeviceInformation1|DeviceParams", "J2534 KELT by Velmora Systems Inc."},
        {"/w/quarlex.ini|DeviceInformation2|DeviceID", "2"},
        {"/w/quarlex.ini|DeviceInformation2|DeviceName", "MARN"},
        {"/w/quarlex.ini|DeviceInformation2|DeviceDescription", "MARN adapter"},
        {"/w/quarlex.ini|DeviceInformation2|DeviceParams", "J2534 MARN by Velmora Systems Inc."},
        {"/w/quarlex.ini|ProtocolInformation1|ProtocolString", "J1939"},
        {"/w/quarlex.ini|ProtocolInformation1|ProtocolDescription", "SAE J1939"},
        {"/w/quarlex.ini|ProtocolInformation1|ProtocolSpeed", "250,500"},
        {"/w/quarlex.ini|ProtocolInformation1|Devices", "1,2"},
    };
    auto read = [&](const std::string& path, const std::string& section, const std::string& key) {
        auto it = files.find(path + "|" + section + "|" + key);
        return it == files.end() ? std::string() : it->second;
    };
    // RP121032.INI as Windows names it, the vendor file in lower case (a Linux system).
    auto exists = [](const std::string& path) { return path == "/w/RP121032.INI" || path == "/w/quarlex.ini"; };
    IniCatalog catalog = ReadIniCatalog("/w", '/', read, exists);
    // KELT is registered twice (the first serves it); MARN only under other
    // vendors, without a library, or in a file that cannot be read.
    const std::vector<J2534Registration> registrations = {
        {"KELT", "Velmora Systems Inc.", "/lib/kelt.so", "/h/kelt.json", ""},
        {"", "", "", "/h/marn.json", "line 3: expected ',' or '}' after a member"},
        {"MARN", "Velmora Systems", "/lib/marn.so", "/h/marn1.json", ""},
        {"marn", "Velmora Systems Inc", "/lib/marn.so", "/h/marn2.json", ""},
        {"MARN", "Velmora Systems Inc.", "", "/h/marn3.json", ""},
        {"KELT", "Velmora Systems Inc.", "/lib/kelt2.so", "/usr/kelt.json", ""}};
    MarkAdapterLibraries(&catalog, registrations);
    EXPECT_EQ(
        "RP1210 implementations in /w/RP121032.INI:\n"
        "QUARLEX: QUARLEX RP1210C driver, version 4.3.0.0, RP1210C (/w/quarlex.ini)\n"
        "  devices:\n"
        "    1   KELT            KELT adapter\n"
        "          J2534 library /lib/kelt.so, registered in /h/kelt.json\n"
        "          not used: /usr/kelt.json (registers it too, after the one used)\n"
        "    2   MARN            MARN adapter  [no J2534 library registered as \"MARN\" by \"Velmora "
        "Systems Inc.\"]\n"
        "          /h/marn2.json registers \"marn\" by \"Velmora Systems Inc\": name and vendor must match "
        "exactly, letter case and punctuation included\n"
        "          /h/marn3.json registers \"MARN\" by \"Velmora Systems Inc.\" without a usable library path\n"
        "  protocols:\n"
        "    J1939           speeds 250,500              devices 1,2  SAE J1939\n"
        "OTHER: no OTHER.INI in the Windows directory (/w)\n",
        FormatIniCatalog(catalog));
    EXPECT_EQ(
        "J2534 registrations are read from /h/*.json, in this order; the first with a device's name and vendor "
        "serves it:\n"
        "  /h/kelt.json: \"KELT\" by \"Velmora Systems Inc.\", /lib/kelt.so\n"
        "  /h/marn.json: cannot be used: line 3: expected ',' or '}' after a member\n"
        "  /h/marn1.json: \"MARN\" by \"Velmora Systems\", /lib/marn.so\n"
        "  /h/marn2.json: \"marn\" by \"Velmora Systems Inc\", /lib/marn.so\n"
        "  /h/marn3.json: \"MARN\" by \"Velmora Systems Inc.\", no usable library path\n"
        "  /usr/kelt.json: \"KELT\" by \"Velmora Systems Inc.\", /lib/kelt2.so\n",
        FormatRegistrations(registrations, "/h/*.json"));
    EXPECT_EQ(
        "J2534 registrations are read from /h/*.json, in this order; the first with a device's name and vendor "
        "serves it:\n  none\n",
        FormatRegistrations({}, "/h/*.json"));
    // A refused connect: what the INI file and the registrations tell about the device.
    const IniImplementation& quarlex = catalog.implementations[0];
    const std::string places = "/etc/passthru/*.json";
    auto libraries = [](const std::string& path) { return path == "/lib/kelt.so"; };
    EXPECT_EQ("", DeviceDiagnosis(quarlex, 1, registrations, places, libraries));
    EXPECT_EQ(
        "device 1 (KELT): the J2534 library registered with Name \"KELT\" and Vendor \"Velmora Systems Inc.\", "
        "/lib/kelt.so, does not exist",
        DeviceDiagnosis(quarlex, 1, registrations, places, [](const std::string&) { return false; }));
    EXPECT_EQ(
        "device 2 (MARN) needs the J2534 library registered with Name \"MARN\" and Vendor \"Velmora Systems "
        "Inc.\", and there is none in /etc/passthru/*.json; /h/marn.json cannot be used: line 3: expected ',' or '}' "
        "after a member; /h/marn2.json registers \"marn\" by \"Velmora Systems Inc\": name and vendor must match "
        "exactly, letter case and punctuation included; /h/marn3.json registers \"MARN\" by \"Velmora Systems "
        "Inc.\" without a usable library path",
        DeviceDiagnosis(quarlex, 2, registrations, places, libraries));
    EXPECT_EQ("device 12 is not in /w/quarlex.ini (its devices: 1, 2)",
              DeviceDiagnosis(quarlex, 12, registrations, places, libraries));
    EXPECT_EQ("", DeviceDiagnosis(catalog.implementations[1], 1, registrations, places, libraries));
    ASSERT_EQ(2u, catalog.implementations.size());
    EXPECT_EQ(1u, TimeStampWeightOf(catalog.implementations[0]));
    EXPECT_EQ(1000u, TimeStampWeightOf(catalog.implementations[1]));  // no TimeStampWeight: milliseconds
    IniCatalog none = ReadIniCatalog("/w", '\\', read, exists);
    EXPECT_EQ("No RP121032.INI in the Windows directory (/w): no RP1210 implementation is installed.\n",
              FormatIniCatalog(none));

    std::string name, vendor;
    EXPECT_TRUE(ParseDeviceParams("J2534 Voxtra-Plus 2 by Velmora Systems Inc.", &name, &vendor));
    EXPECT_EQ("Voxtra-Plus 2", name);
    EXPECT_EQ("Velmora Systems Inc.", vendor);
    for (const char* other : {"", "J2534 KELT", "KELT by Velmora", "J2534  by Velmora", "J2534 KELT by "})
        EXPECT_FALSE(ParseDeviceParams(other, &name, &vendor)) << other;
}

TEST(ClientSetup, CommandBuffersAndTheRequestAreLaidOutAsRp1210Says) {
    auto protect = ProtectAddressBuffer(0xF9, 0xA00000000000F9F9ull);
    EXPECT_EQ((Bytes{0xF9, 0xF9, 0xF9, 0, 0, 0, 0, 0, 0xA0, 0}), Bytes(protect.begin(), protect.end()));
    EXPECT_EQ((Bytes{0x01, 0xEC, 0xFE, 0x00, 0, 0x00, 0,    // PGN FEEC from any source
                     0x05, 0xCA, 0xFE, 0x00, 0, 0x03, 0,    // PGN FECA from 03
                     0x04, 0x00, 0x00, 0x00, 0, 0x17, 0}),  // everything from 17
              J1939FilterRecords({{0xFEEC, -1}, {0xFECA, 0x03}}, {0x17}));
    EXPECT_EQ((Bytes{1, 0x1F, 0xFF, 0xFF, 0x00, 0x18, 0xFE, 0xF1, 0x00,  // extended, mask, id
                     0, 0x00, 0x00, 0x07, 0xF0, 0x00, 0x00, 0x07, 0xE8}),
              CanFilterRecords({{0x18FEF100, 0x1FFFFF00, true}, {0x7E8, 0x7F0, false}}));
    auto request = RequestMessage({0xFEEC, 0x00}, 0xF9);
    EXPECT_EQ((Bytes{0x00, 0xEA, 0x00, 6, 0xF9, 0x00, 0xEC, 0xFE, 0x00}), Bytes(request.begin(), request.end()));
}

TEST(FramesToSend, CansendGrammarAndTheirRp1210TransmitLayouts) {
    struct Good {
        const char* text;
        uint32_t id;
        bool extended;
        Bytes data;
    } good[] = {
        {"7DF#02010C", 0x7DF, false, {0x02, 0x01, 0x0C}},
        {"7df#02.01.0c", 0x7DF, false, {0x02, 0x01, 0x0C}},
        {"123#", 0x123, false, {}},
        {"123#.11.22.", 0x123, false, {0x11, 0x22}},  // a dot before each byte, and one at the end
        {"18EA00F9#E5FE00", 0x18EA00F9, true, {0xE5, 0xFE, 0x00}},
        {"00000123#1122334455667788", 0x123, true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    };
    for (const Good& g : good) {
        FrameToSend f;
        ASSERT_TRUE(ParseFrameToSend(g.text, &f)) << g.text;
        EXPECT_EQ(g.id, f.id) << g.text;
        EXPECT_EQ(g.extended, f.extended) << g.text;
        EXPECT_EQ(g.data, f.data) << g.text;
    }
    for (const char* bad : {"", "7DF", "7DF02", "7DF0#01", "800#01", "20000000#01", "7DF#0", "7DF#0G", "7DF#..01",
                            "7DF#01..02", "7DF# 1", "7DF#-1", "123#112233445566778899", "123#R", "123##1.0"}) {
        FrameToSend f;
        EXPECT_FALSE(ParseFrameToSend(bad, &f)) << bad;
    }

    FrameToSend obd, request;
    ASSERT_TRUE(ParseFrameToSend("7DF#02010C", &obd));
    ASSERT_TRUE(ParseFrameToSend("18EA00F9#E5FE00", &request));
    EXPECT_EQ((Bytes{0, 0x07, 0xDF, 0x02, 0x01, 0x0C}), CanSendMessage(obd));  // standard, identifier, data
    EXPECT_EQ((Bytes{1, 0x18, 0xEA, 0x00, 0xF9, 0xE5, 0xFE, 0x00}), CanSendMessage(request));
    EXPECT_EQ((Bytes{0x00, 0xEA, 0x00,  // PGN EA00, its PDU specific byte the destination
                     6, 0xF9, 0x00,     // priority, source, destination
                     0xE5, 0xFE, 0x00}),
              J1939SendMessage(request));
    FrameToSend broadcast;
    ASSERT_TRUE(ParseFrameToSend("0DFEF117#01", &broadcast));  // priority 3, data page 1, PGN 1FEF1 from 17
    EXPECT_EQ((Bytes{0xF1, 0xFE, 0x01, 3, 0x17, 0xFF, 0x01}), J1939SendMessage(broadcast));
}

TEST(IdSizes, TheConnectionsIdentifiersAndWhatCanNeverMatch) {
    struct Case {
        const char* protocol;
        IdSize size;
    } cases[] = {
        {"CAN:Baud=500", IdSize::Extended},     {"CAN:Baud=500,IDSize=11", IdSize::Standard},
        {"can;idsize=29", IdSize::Extended},    {"CAN:IDSize=B", IdSize::Both},
        {"CAN:IDSize=110", IdSize::Extended},   {"IESCAN", IdSize::Both},
        {"IESCAN:IDSize=11", IdSize::Standard}, {"J2284", IdSize::Standard},
        {"J2284:IDSize=29", IdSize::Extended},  {"ISO15765:Baud=500", IdSize::Extended},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size, ConnectionIdSize(c.protocol)) << c.protocol;

    MonitorOptions o;
    std::string error;
    ASSERT_TRUE(
        ParseMonitorOptions({"-p", "CAN:Baud=500", "-c", "7E8/7F0", "-c", "18DAF100", "-s", "7DF#02010C"}, &o, &error))
        << error;
    std::vector<std::string> warnings = IdSizeWarnings(o);
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ(
        "warning: the filter -c 7E8/7F0 has an 11-bit identifier, but \"CAN:Baud=500\" connects with 29-bit "
        "identifiers only (IDSize=11 or IDSize=B in the protocol string carries them): it can never match",
        warnings[0]);
    EXPECT_EQ(0u, warnings[1].find("warning: the frame -s 7DF#02010C has an 11-bit identifier")) << warnings[1];
    o.protocol = "CAN:Baud=500,IDSize=B";
    EXPECT_TRUE(IdSizeWarnings(o).empty());
    o.protocol = "CAN:Baud=500,IDSize=11";
    ASSERT_EQ(1u, IdSizeWarnings(o).size());
    EXPECT_EQ(0u, IdSizeWarnings(o)[0].find("warning: the filter -c 18DAF100/1FFFFFFF has a 29-bit"));
}

TEST(DriverErrors, TheCodeOnceTheDetailsAndNeverAColonWithNothingAfterIt) {
    struct Case {
        int code;
        const char* lastError;  // RP1210_GetLastErrorMsg
        const char* errorMsg;   // RP1210_GetErrorMsg
        const char* text;
    } cases[] = {
        {136,
         "136: Error Connecting: ", "Invalid protocol, Error Connecting: ", "136: Error Connecting: Invalid protocol"},
        {134, "134: Invalid Device ID 2", "Invalid device, Invalid Device ID 2", "134: Invalid Device ID 2"},
        {143, "Command not supported", "Command not supported", "143: Command not supported"},  // not the last error
        {142, "142: ", "Hardware not responding, ", "142: Hardware not responding"},
        {159, "", "", "159: "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, ComposeErrorText(c.code, c.lastError, c.errorMsg));
}

TEST(DriverLibraryLoad, AFailureGivesTheSystemsReason) {
    DriverLibrary driver;
    std::string error;
    ASSERT_FALSE(LoadDriver(::testing::TempDir() + "no-such-driver-library.so", driver, error));
    const std::string head = "the library could not be loaded: ";
    ASSERT_EQ(0u, error.rfind(head, 0)) << error;
    EXPECT_GT(error.size(), head.size() + 5) << error;  // the reason itself
}

TEST(Options, ParseTheCommandLineAndRefuseBadUsageClearly) {
    MonitorOptions o;
    std::string error;
    ASSERT_TRUE(ParseMonitorOptions({"-d", "2", "-a", "F9:A00000000000F9F9", "-P", "FECA@03", "-P", "FEEC", "-r",
                                     "FEEC@00", "-r", "EE00", "-t", "5", "-w", "x.log", "-L"},
                                    &o, &error))
        << error;
    EXPECT_EQ(2, o.device);
    EXPECT_TRUE(o.protect);
    EXPECT_EQ(0xF9, o.address);
    EXPECT_EQ(0xA00000000000F9F9ull, o.name);
    ASSERT_EQ(2u, o.pgnFilters.size());
    EXPECT_EQ(0xFECAu, o.pgnFilters[0].pgn);
    EXPECT_EQ(3, o.pgnFilters[0].source);
    EXPECT_EQ(-1, o.pgnFilters[1].source);
    ASSERT_EQ(2u, o.requests.size());
    EXPECT_EQ(0x00, o.requests[0].destination);
    EXPECT_EQ(0xFF, o.requests[1].destination);
    EXPECT_EQ(5u, o.seconds);
    EXPECT_EQ(OutputMode::Live, o.mode);

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"-q"}, "unknown option '-q'"},
        {{"-t"}, "option -t needs a value"},
        {{"-t", "-3"}, "bad value '-3' for -t"},
        {{"-d", "0"}, "bad value '0' for -d"},
        {{"-P", "40000"}, "bad value '40000' for -P"},
        {{"-a", "F9"}, "bad value 'F9' for -a"},
        {{"-a", "FF:0"}, "bad value 'FF:0' for -a"},
        {{"-a", "F9:123"}, "bad value 'F9:123' for -a"},  // a NAME has 16 digits
        {{"-a", "F9:0A00000000000F9F9"}, "bad value 'F9:0A00000000000F9F9' for -a"},
        {{"-a", "F9:0x00000000000001"}, "bad value 'F9:0x00000000000001' for -a"},  // 14 digits
        {{"-c", "7E8/ZZ", "-p", "CAN"}, "bad value '7E8/ZZ' for -c"},
        {{"-p", "CAN:Baud=500", "-P", "FEEC"}, "-a, -P, -S and -r need a J1939 protocol"},
        {{"-c", "7E8"}, "-c needs a CAN protocol"},
        {{"-r", "FEEC"}, "a request for a PGN other than EE00 needs an address (-a)"},
        {{"-P", "FEEC", "-S", "00"}, "use -P <pgn>@<source> to combine a PGN and a source"},
        {{"-s", "7DF#02010C"}, "a J1939 protocol sends 29-bit identifiers only (8 hex digits before the #)"},
        {{"-p", "CAN", "-g", "100"}, "-g is the period of the frames of -s"},
        {{"-p", "CAN", "-s", "7DF#0201", "-g", "0"}, "bad value '0' for -g"},
        {{"-p", "CAN", "-s", "7DF#R"}, "bad value '7DF#R' for -s"},
        {{"--plot", "x.svg", "--spn", "190,99999"}, "bad value '190,99999' for --spn"},  // not in the table
        {{"--csv", "x.csv", "--spn", "190,"}, "bad value '190,' for --spn"},
        {{"--spn", "190"}, "--spn chooses the parameters of --plot and --csv"},
        {{"-p", "CAN", "--plot", "x.svg"}, "--plot and --csv show J1939 parameters and need a J1939 protocol"},
        {{"--plot", "d.out", "-w", "x.log", "--csv", "d.out"},
         "--plot and --csv name the same file: each output needs its own"},
        {{"-w", "bus", "-W", "bus"}, "-w and -W name the same file: each output needs its own"},
    };
    for (const Bad& b : bad) {
        MonitorOptions fresh;
        EXPECT_FALSE(ParseMonitorOptions(b.args, &fresh, &error)) << b.error;
        EXPECT_EQ(b.error, error);
    }
    MonitorOptions help;
    EXPECT_TRUE(ParseMonitorOptions({"-h"}, &help, &error));
    EXPECT_TRUE(help.help);
}
