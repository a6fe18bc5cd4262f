// Which of the chosen parameters of --csv and --plot never had a value in a
// watch, and why: their parameter group never came (a group sent only on
// request needs -r), or it came but never with a value (not available,
// error). Their CSV columns stay empty and they get no panel in the chart;
// the monitor says so instead of leaving the reader to guess.
#pragma once

#include <string>
#include <vector>

#include "bus_message.h"
#include "spn_table.h"

class ParameterCoverage {
  public:
    // The chosen SPNs; empty: every parameter of the table.
    explicit ParameterCoverage(const std::vector<uint32_t>& spns);
    void Add(const BusMessage& m);
    // One text per parameter without a value, in the order chosen:
    // "SPN 247 engine hours: no FEE5 HOURS message came (a group sent only
    // on request comes after -r FEE5, with an address of -a)".
    std::vector<std::string> WithoutValue() const;

  private:
    struct Entry {
        const SpnDefinition* definition;
        bool groupSeen = false, valueSeen = false;
    };
    std::vector<Entry> entries_;
};
