#include "csv_writer.h"

std::vector<const SpnDefinition*> CsvColumns(const std::vector<uint32_t>& spns) {
    std::vector<const SpnDefinition*> columns;
    if (spns.empty())
        for (const SpnDefinition& d : SpnDefinitions()) columns.push_back(&d);
    for (uint32_t spn : spns)
        if (const SpnDefinition* d = FindSpn(spn)) columns.push_back(d);
    return columns;
}

std::string CsvHeader(const std::vector<const SpnDefinition*>& columns) {
    std::string header = "time_s,source";
    for (const SpnDefinition* d : columns)
        header += "," + std::to_string(d->spn) + " " + d->name + (d->unit[0] ? std::string(" (") + d->unit + ")" : "");
    return header + "\n";
}

std::string CsvRow(const std::vector<const SpnDefinition*>& columns, const BusMessage& m, uint64_t startUs) {
    if (!m.j1939) return "";
    std::string cells;
    bool carried = false;
    for (const SpnDefinition* d : columns) {
        SpnReading r;
        bool here = d->pgn == m.pgn && ReadSpn(*d, m.data, m.size, &r);
        carried = carried || here;
        cells += "," + (here ? SpnExactText(r) : std::string());
    }
    if (!carried) return "";
    uint64_t t = m.timeUs >= startUs ? m.timeUs - startUs : 0;
    char head[48];
    std::snprintf(head, sizeof head, "%lu.%06lu,%02X", static_cast<unsigned long>(t / 1000000),
                  static_cast<unsigned long>(t % 1000000), m.source);
    return head + cells + "\n";
}

bool CsvWriter::Open(const std::string& path, const std::vector<uint32_t>& spns) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    columns_ = CsvColumns(spns);
    rows_ = 0;
    std::string header = CsvHeader(columns_);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
    return true;
}

// Each row goes to the file in one piece, so the file always ends at a whole row.
void CsvWriter::Write(const BusMessage& m, uint64_t startUs) {
    if (!file_) return;
    std::string row = CsvRow(columns_, m, startUs);
    if (row.empty()) return;
    std::fwrite(row.data(), 1, row.size(), file_);
    std::fflush(file_);
    ++rows_;
}

void CsvWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
