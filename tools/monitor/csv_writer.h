// The decoded parameters of a trace as CSV columns: a row per message that
// carries a chosen parameter, with its time (seconds since the trace's start),
// its source address and the values; a cell is empty where the message does
// not carry the parameter or carries no value (not available, error).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_message.h"
#include "spn_table.h"

// "time_s,source,190 engine speed (rpm),84 vehicle speed (km/h)\n".
std::string CsvHeader(const std::vector<const SpnDefinition*>& columns);
// The row of a message (with its newline), "" when it carries none of the columns.
std::string CsvRow(const std::vector<const SpnDefinition*>& columns, const BusMessage& m, uint64_t startUs);
// The columns of the chosen SPNs; empty: every parameter of the table.
std::vector<const SpnDefinition*> CsvColumns(const std::vector<uint32_t>& spns);

class CsvWriter {
  public:
    bool Open(const std::string& path, const std::vector<uint32_t>& spns);
    void Write(const BusMessage& m, uint64_t startUs);
    void Close();
    ~CsvWriter() { Close(); }
    unsigned long Rows() const { return rows_; }

  private:
    std::FILE* file_ = nullptr;
    std::vector<const SpnDefinition*> columns_;
    unsigned long rows_ = 0;
};
