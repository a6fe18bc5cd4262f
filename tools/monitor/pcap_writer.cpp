#include "pcap_writer.h"

#include <cstring>

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond time stamps
constexpr uint16_t kVersionMajor = 2;
constexpr uint16_t kVersionMinor = 4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kCanFrameSize = 16;

void Le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

std::array<uint8_t, kPcapGlobalHeaderSize> PcapGlobalHeader() {
    std::array<uint8_t, kPcapGlobalHeaderSize> h{};
    Le32(&h[0], kPcapMagic);
    Le16(&h[4], kVersionMajor);
    Le16(&h[6], kVersionMinor);
    // 8..15: time zone and accuracy, 0
    Le32(&h[16], kSnapLength);
    Le32(&h[20], kLinkTypeCanSocketCan);
    return h;
}

bool PcapRecord(const BusMessage& m, uint64_t wallUs, std::array<uint8_t, kPcapRecordSize>* record) {
    if (m.size > 8) return false;
    std::array<uint8_t, kPcapRecordSize>& r = *record;
    r.fill(0);
    Le32(&r[0], uint32_t(wallUs / 1000000));
    Le32(&r[4], uint32_t(wallUs % 1000000));
    Le32(&r[8], kCanFrameSize);   // bytes captured
    Le32(&r[12], kCanFrameSize);  // bytes of the frame
    Be32(&r[16], m.extended ? (m.canId | kCanEffFlag) : m.canId);
    r[20] = uint8_t(m.size);  // can_dlc; then padding and two reserved bytes
    std::memcpy(&r[24], m.data, m.size);
    return true;
}

bool PcapWriter::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    frames_ = 0;
    std::array<uint8_t, kPcapGlobalHeaderSize> h = PcapGlobalHeader();
    std::fwrite(h.data(), 1, h.size(), file_);
    std::fflush(file_);
    return true;
}

// Each record goes to the file in one piece, so a reader never meets a cut record.
void PcapWriter::Write(const BusMessage& m, uint64_t wallUs) {
    std::array<uint8_t, kPcapRecordSize> r;
    if (!file_ || !PcapRecord(m, wallUs, &r)) return;
    std::fwrite(r.data(), 1, r.size(), file_);
    std::fflush(file_);
    ++frames_;
}

void PcapWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
