// A pcap capture file with the SocketCAN link type (227): each frame as Linux's
// struct can_frame, its identifier in network byte order with the extended
// frame flag, so that Wireshark shows J1939 for 29-bit frames.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bus_message.h"

constexpr uint32_t kLinkTypeCanSocketCan = 227;
constexpr uint32_t kCanEffFlag = 0x80000000u;
constexpr size_t kPcapGlobalHeaderSize = 24;
constexpr size_t kPcapRecordSize = 16 + 16;  // record header + can_frame

// The file's global header (little-endian, microsecond time stamps).
std::array<uint8_t, kPcapGlobalHeaderSize> PcapGlobalHeader();
// One record: false for a message that is no frame (more than 8 bytes).
bool PcapRecord(const BusMessage& m, uint64_t wallUs, std::array<uint8_t, kPcapRecordSize>* record);

class PcapWriter {
  public:
    bool Open(const std::string& path);
    void Write(const BusMessage& m, uint64_t wallUs);
    void Close();
    ~PcapWriter() { Close(); }
    unsigned long Frames() const { return frames_; }

  private:
    std::FILE* file_ = nullptr;
    unsigned long frames_ = 0;
};
