// The decoded parameters of a trace over time, for a chart: one series per
// parameter and source, each a list of (time, value) samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bus_message.h"
#include "spn_table.h"

struct ValueSample {
    double seconds;  // since the trace's start
    double value;
    bool valid;  // false: not available, error or reserved (a gap in the line)
};

struct ValueSeriesLine {
    const SpnDefinition* definition;
    uint8_t source;
    std::vector<ValueSample> samples;
};

class ValueSeries {
  public:
    // The parameters to keep (SPNs); empty: every parameter of the table.
    explicit ValueSeries(std::vector<uint32_t> spns) : spns_(std::move(spns)) {}
    void Add(const BusMessage& m, uint64_t startUs);
    // The series in the order of the chosen SPNs (else the table's), then by source.
    std::vector<const ValueSeriesLine*> Lines() const;

  private:
    bool Chosen(uint32_t spn) const;
    std::vector<uint32_t> spns_;
    std::vector<ValueSeriesLine> lines_;
};

// One self-contained SVG document under a title: a panel per series, stacked,
// sharing the time axis, each with light grid lines, its value axis labelled
// with the parameter's unit and one path (gaps where the value was missing;
// parameters of whole units as steps, the others as lines); the notes
// (parameters without a value, say) under the time axis.
std::string PlotSvg(const ValueSeries& series, const std::string& title = "quarlex-monitor: decoded parameters",
                    const std::vector<std::string>& notes = {});
