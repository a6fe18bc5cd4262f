// quarlex-monitor's chart as a reader sees it: parameters of whole units
// drawn as steps and measured ones as lines, light grid lines, the unit in
// degrees Celsius, the title and the notes; and the parameters that had no
// value in a watch, with the reason.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bus_message.h"
#include "parameter_coverage.h"
#include "value_series.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t X = 0xFF;  // not available

BusMessage J1939At(uint64_t us, uint32_t pgn, Bytes data) {
    BusMessage m;
    m.timeUs = us;
    m.j1939 = true;
    m.layout = RxLayout::J1939;
    m.pgn = pgn;
    m.size = data.size();
    std::copy(data.begin(), data.end(), m.data);
    return m;
}

// The path of the panel whose title names the SPN.
std::string PathOf(const std::string& svg, const std::string& spn) {
    size_t panel = svg.find(">SPN " + spn + " ");
    size_t d = svg.find("<path d=\"", panel);
    if (panel == std::string::npos || d == std::string::npos) return "";
    d += 9;
    return svg.substr(d, svg.find('"', d) - d);
}

// The points of a path, "M90 10 L95 20" -> {{90, 10}, {95, 20}}.
std::vector<std::pair<double, double>> Points(const std::string& path) {
    std::vector<std::pair<double, double>> points;
    std::regex point("[ML]([0-9.]+) ([0-9.]+)");
    for (auto it = std::sregex_iterator(path.begin(), path.end(), point); it != std::sregex_iterator(); ++it)
        points.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return points;
}

}  // namespace

TEST(PlotShapes, WholeUnitsAreStepsMeasuredValuesAreLines) {
    ValueSeries series({523, 190});
    // The current gear (ETC2 byte 4, offset -125) 3, 4, 4, 5; the engine speed rising with it.
    const std::pair<uint64_t, uint8_t> gears[] = {{0, 128}, {1000000, 129}, {2000000, 129}, {3000000, 130}};
    for (auto [t, gear] : gears) {
        series.Add(J1939At(t, 0xF005, {X, X, X, gear, X, X, X, X}), 0);
        uint16_t raw = uint16_t((1000 + t / 1000) * 8);  // 0.125 rpm per bit
        series.Add(J1939At(t, 0xF004, {X, X, X, uint8_t(raw), uint8_t(raw >> 8), X, X, X}), 0);
    }
    std::string svg = PlotSvg(series, "QUARLEX device 1 (KELT), J1939:Baud=250, 2027-01-04 14:00:00",
                              {"SPN 247 engine hours: no FEE5 HOURS message came"});
    std::vector<std::pair<double, double>> steps = Points(PathOf(svg, "523"));
    // A step: every segment is horizontal or vertical, and the value changes twice (3 to 4, 4 to 5).
    ASSERT_EQ(5u, steps.size()) << PathOf(svg, "523");  // 3 from 0 s to 1 s, 4 to 3 s, then 5
    size_t vertical = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
        bool horizontal = steps[i].second == steps[i - 1].second, upright = steps[i].first == steps[i - 1].first;
        EXPECT_TRUE(horizontal != upright) << PathOf(svg, "523");
        vertical += upright ? 1 : 0;
    }
    EXPECT_EQ(2u, vertical);
    // A line: from point to point, never one x twice, y falling (rising values) all the way.
    std::vector<std::pair<double, double>> line = Points(PathOf(svg, "190"));
    ASSERT_EQ(4u, line.size()) << PathOf(svg, "190");
    for (size_t i = 1; i < line.size(); ++i) {
        EXPECT_GT(line[i].first, line[i - 1].first);
        EXPECT_LT(line[i].second, line[i - 1].second);
    }
    EXPECT_NE(std::string::npos,
              svg.find("<title>QUARLEX device 1 (KELT), J1939:Baud=250, 2027-01-04 14:00:00</title>"));
    EXPECT_NE(std::string::npos, svg.find(">SPN 247 engine hours: no FEE5 HOURS message came</text>"));
    EXPECT_NE(std::string::npos, svg.find("stroke=\"#e6e6e6\""));   // the grid
    EXPECT_LT(svg.find("stroke=\"#e6e6e6\""), svg.find("<path "));  // under the line
}

TEST(PlotShapes, DegreesCelsiusAndAStepThatHoldsUntilItsValueIsMissing) {
    ValueSeries series({110});
    series.Add(J1939At(0, 0xFEEE, {130, X, X, X, X, X, X, X}), 0);        // 90 degC
    series.Add(J1939At(1000000, 0xFEEE, {130, X, X, X, X, X, X, X}), 0);  // held
    series.Add(J1939At(2000000, 0xFEEE, {X, X, X, X, X, X, X, X}), 0);    // not available
    series.Add(J1939At(3000000, 0xFEEE, {131, X, X, X, X, X, X, X}), 0);  // 91 degC
    std::string svg = PlotSvg(series);
    EXPECT_NE(std::string::npos, svg.find(">\u00B0C</text>"));
    EXPECT_EQ(std::string::npos, svg.find("degC"));
    std::string path = PathOf(svg, "110");
    std::vector<std::pair<double, double>> points = Points(path);
    // 90 held from 0 s to the missing value at 2 s (one horizontal line), then a new start at 3 s.
    ASSERT_EQ(3u, points.size()) << path;
    EXPECT_EQ(points[0].second, points[1].second);
    EXPECT_NE(std::string::npos, path.find(" M")) << path;
}

TEST(ParameterCoverage, ParametersWithoutAValueAndWhy) {
    ParameterCoverage coverage({190, 91, 247});
    coverage.Add(J1939At(0, 0xF004, {X, X, X, 0x00, 0x32, X, X, X}));  // engine speed 1600 rpm
    coverage.Add(J1939At(0, 0xF003, {X, X, X, X, X, X, X, X}));        // EEC2, the pedal not available
    EXPECT_EQ((std::vector<std::string>{
                  "SPN 91 accelerator pedal: every F003 EEC2 message carried no value (not available or error)",
                  "SPN 247 engine hours: no FEE5 HOURS message came (a group sent only on request comes after -r "
                  "FEE5, with an address of -a)"}),
              coverage.WithoutValue());
    ParameterCoverage all({});
    EXPECT_EQ(14u, all.WithoutValue().size());  // every parameter of the table, none seen yet
}
