// Line checksums of the serial buses: the ISO 9141 / ISO 14230 sum, the J1708
// two's complement sum and the J1850 CRC.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

inline uint8_t Sum(const std::vector<uint8_t>& b, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = uint8_t(s + b[i]);
    return s;
}

inline uint8_t J1850Crc(const std::vector<uint8_t>& b, size_t n) {
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return uint8_t(~crc);
}

// The check value that ends a message of the family on the line.
inline uint8_t CheckValue(Family family, const std::vector<uint8_t>& b, size_t n) {
    switch (family) {
        case Family::J1850: return J1850Crc(b, n);
        case Family::J1708: return uint8_t(-Sum(b, n));
        default: return Sum(b, n);
    }
}

// True when the adapter (not the application) adds and checks the line checksum
// of the channel's messages.
inline bool AdapterChecksum(const Channel& ch, Family family) {
    if (family == Family::J1850) return true;
    if (family == Family::KLine || family == Family::J1708) return (ch.flags & ISO9141_NO_CHECKSUM) == 0;
    return false;
}

}  // namespace qsim
