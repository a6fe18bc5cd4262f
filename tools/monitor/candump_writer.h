// A candump -l log, as can-utils writes it:
// "(1700000000.123456) can0 18FEF100#0102030405060708". Only CAN frames (up to
// 8 bytes) have a line; longer reassembled J1939 messages are not frames.
#pragma once

#include <cstdio>
#include <string>

#include "bus_message.h"

// The line of one frame (with its newline), "" for a message that is no frame.
std::string FormatCandumpLogLine(const BusMessage& m, uint64_t wallUs, const std::string& iface);

class CandumpWriter {
  public:
    bool Open(const std::string& path, const std::string& iface);
    void Write(const BusMessage& m, uint64_t wallUs);
    void Close();
    ~CandumpWriter() { Close(); }
    unsigned long Frames() const { return frames_; }

  private:
    std::FILE* file_ = nullptr;
    unsigned long frames_ = 0;
    std::string iface_;
};
