// J1939 frames as a peer puts them on the bus, lawful or not: transport
// connection management and data transfer, address claims and requests.
// Each builder returns the 29-bit identifier and the data bytes; the
// hostile-peer tests inject them through QuarlexSim.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlex_j1939.h"
#include "support/sim_driver.h"

namespace hostile {

// The PGNs, special addresses, TP control bytes and the largest transport
// size are those of quarlex_j1939.h.

struct Frame {
    uint32_t id;
    std::vector<unsigned char> data;
};

inline unsigned char Byte(uint32_t value, int shift) { return static_cast<unsigned char>((value >> shift) & 0xFF); }

inline Frame TransportCm(uint8_t sa, uint8_t da, std::vector<unsigned char> data) {
    return {simdriver::J1939Id(7, J1939_PF_TP_CM, da, sa), std::move(data)};
}

// Broadcast announce: total size and packet count as given, however unlawful.
inline Frame Bam(uint8_t sa, uint32_t size, uint32_t packets, uint32_t pgn) {
    return TransportCm(sa, J1939_GLOBAL_ADDRESS,
                       {J1939_TP_CMD_BAM,                             // control byte: broadcast announce
                        Byte(size, 0),                                // total size, least significant byte
                        Byte(size, 8),                                // total size, most significant byte
                        Byte(packets, 0),                             // number of packets
                        0xFF,                                         // reserved
                        Byte(pgn, 0), Byte(pgn, 8), Byte(pgn, 16)});  // PGN of the message
}

inline Frame Rts(uint8_t sa, uint8_t da, uint32_t size, uint32_t packets, uint32_t pgn, uint8_t perCts = 0xFF) {
    return TransportCm(sa, da,
                       {J1939_TP_CMD_RTS,  // control byte: request to send
                        Byte(size, 0),     // total size, least significant byte
                        Byte(size, 8),     // total size, most significant byte
                        Byte(packets, 0),  // number of packets
                        perCts,            // most packets per clear to send
                        Byte(pgn, 0), Byte(pgn, 8), Byte(pgn, 16)});
}

inline Frame Cts(uint8_t sa, uint8_t da, uint8_t count, uint8_t nextPacket, uint32_t pgn) {
    return TransportCm(sa, da,
                       {J1939_TP_CMD_CTS,  // control byte: clear to send
                        count,             // packets that may be sent
                        nextPacket,        // number of the next packet (1 is the first)
                        0xFF, 0xFF,        // reserved
                        Byte(pgn, 0), Byte(pgn, 8), Byte(pgn, 16)});
}

inline Frame EndOfMsgAck(uint8_t sa, uint8_t da, uint32_t size, uint32_t packets, uint32_t pgn) {
    return TransportCm(sa, da,
                       {J1939_TP_CMD_EOMA,  // control byte: end of message acknowledge
                        Byte(size, 0), Byte(size, 8), Byte(packets, 0),
                        0xFF,  // reserved
                        Byte(pgn, 0), Byte(pgn, 8), Byte(pgn, 16)});
}

inline Frame Abort(uint8_t sa, uint8_t da, uint8_t reason, uint32_t pgn) {
    return TransportCm(sa, da,
                       {J1939_TP_CMD_ABORT,  // control byte: connection abort
                        reason,              // abort reason
                        0xFF, 0xFF, 0xFF,    // reserved
                        Byte(pgn, 0), Byte(pgn, 8), Byte(pgn, 16)});
}

// One data packet: sequence number, then 7 bytes.
inline Frame TransportData(uint8_t sa, uint8_t da, uint8_t sequence, uint8_t fill) {
    return {simdriver::J1939Id(7, J1939_PF_TP_DT, da, sa), {sequence, fill, fill, fill, fill, fill, fill, fill}};
}

// The data packets of a whole message of `size` bytes whose byte i is
// (i + seed) & 0xFF; the last packet is padded with 0xFF.
inline std::vector<Frame> TransportPackets(uint8_t sa, uint8_t da, uint32_t size, uint8_t seed) {
    std::vector<Frame> packets;
    for (uint32_t p = 0; p * 7 < size; ++p) {
        Frame f{simdriver::J1939Id(7, J1939_PF_TP_DT, da, sa), {static_cast<unsigned char>(p + 1)}};
        for (uint32_t i = p * 7; i < p * 7 + 7; ++i) f.data.push_back(i < size ? Byte(i + seed, 0) : 0xFF);
        packets.push_back(f);
    }
    return packets;
}

// Address claimed: the claimed address as source, the NAME least
// significant byte first.
inline Frame AddressClaim(uint8_t sa, uint64_t name) {
    Frame f{simdriver::J1939Id(6, J1939_PF_ADDRESS_CLAIMED, J1939_GLOBAL_ADDRESS, sa), {}};
    for (int i = 0; i < 8; ++i) f.data.push_back(Byte(static_cast<uint32_t>(name >> (8 * i)), 0));
    return f;
}

// Request for the address-claimed PGN, to everyone or to one address.
inline Frame RequestAddressClaim(uint8_t sa, uint8_t da = J1939_GLOBAL_ADDRESS) {
    return {simdriver::J1939Id(6, J1939_PF_REQUEST, da, sa), {0x00, J1939_PF_ADDRESS_CLAIMED, 0x00}};
}

}  // namespace hostile
