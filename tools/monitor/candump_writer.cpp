#include "candump_writer.h"

#include <algorithm>

#include "common/candump_line.h"

std::string FormatCandumpLogLine(const BusMessage& m, uint64_t wallUs, const std::string& iface) {
    if (m.size > candump::kMaxData) return "";
    candump::Frame frame;
    frame.id = m.canId;
    frame.extended = m.extended;
    frame.length = uint8_t(m.size);
    std::copy(m.data, m.data + m.size, frame.data.begin());
    return candump::FormatLine(frame, wallUs, iface);
}

bool CandumpWriter::Open(const std::string& path, const std::string& iface) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");  // "\n" line ends on every system, as candump writes them
    iface_ = iface;
    frames_ = 0;
    return file_ != nullptr;
}

// Each line goes to the file in one piece, so the file always ends at a whole line.
void CandumpWriter::Write(const BusMessage& m, uint64_t wallUs) {
    if (!file_) return;
    std::string line = FormatCandumpLogLine(m, wallUs, iface_);
    if (line.empty()) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    ++frames_;
}

void CandumpWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
