#include "candump_writer.h"

std::string FormatCandumpLogLine(const BusMessage& m, uint64_t wallUs, const std::string& iface) {
    if (m.size > 8)
        return "";
    char line[96];
    // 32-bit conversions only, which every C library prints (seconds of the epoch fit until 2106).
    int n = std::snprintf(line, sizeof line, m.extended ? "(%010lu.%06lu) %s %08X#" : "(%010lu.%06lu) %s %03X#",
                          static_cast<unsigned long>(wallUs / 1000000), static_cast<unsigned long>(wallUs % 1000000),
                          iface.c_str(), unsigned(m.canId));
    std::string text(line, n > 0 ? size_t(n) : 0);
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < m.size; ++i) {
        text += kHex[m.data[i] >> 4];
        text += kHex[m.data[i] & 0x0F];
    }
    return text + "\n";
}

bool CandumpWriter::Open(const std::string& path, const std::string& iface) {
    Close();
    file_ = std::fopen(path.c_str(), "wb"); // "\n" line ends on every system, as candump writes them
    iface_ = iface;
    frames_ = 0;
    return file_ != nullptr;
}

// Each line goes to the file in one piece, so the file always ends at a whole line.
void CandumpWriter::Write(const BusMessage& m, uint64_t wallUs) {
    if (!file_)
        return;
    std::string line = FormatCandumpLogLine(m, wallUs, iface_);
    if (line.empty())
        return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    ++frames_;
}

void CandumpWriter::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}
