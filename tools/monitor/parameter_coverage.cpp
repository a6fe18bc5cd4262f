#include "parameter_coverage.h"

#include <cstdio>

#include "csv_writer.h"
#include "trace_j1939.h"

ParameterCoverage::ParameterCoverage(const std::vector<uint32_t>& spns) {
    for (const SpnDefinition* d : CsvColumns(spns)) entries_.push_back({d});
}

void ParameterCoverage::Add(const BusMessage& m) {
    if (!m.j1939) return;
    for (Entry& e : entries_) {
        SpnReading r;
        if (e.definition->pgn != m.pgn || !ReadSpn(*e.definition, m.data, m.size, &r)) continue;
        e.groupSeen = true;
        e.valueSeen = e.valueSeen || r.state == SpnState::Valid;
    }
}

std::vector<std::string> ParameterCoverage::WithoutValue() const {
    std::vector<std::string> texts;
    for (const Entry& e : entries_) {
        if (e.valueSeen) continue;
        const SpnDefinition& d = *e.definition;
        char group[32];
        std::snprintf(group, sizeof group, "%04X%s%s", unsigned(d.pgn), PgnName(d.pgn)[0] ? " " : "", PgnName(d.pgn));
        std::string text = "SPN " + std::to_string(d.spn) + " " + d.name + ": ";
        char pgn[16];
        std::snprintf(pgn, sizeof pgn, "%04X", unsigned(d.pgn));
        if (e.groupSeen)
            text += std::string("every ") + group + " message carried no value (not available or error)";
        else
            text += std::string("no ") + group + " message came (a group sent only on request comes after -r " + pgn +
                    ", with an address of -a)";
        texts.push_back(text);
    }
    return texts;
}
