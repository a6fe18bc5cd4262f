// The other J1939 node on a vcan interface: a socket of the Linux kernel's
// own J1939 stack (can-j1939). The kernel keeps the address claims it sees
// in its table of NAMEs and addresses, and segments and reassembles
// messages of more than 8 bytes itself: BAM to the global address, RTS/CTS
// to a specific one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kerneltest {

constexpr uint8_t kGlobalAddress = 0xFF;
constexpr uint8_t kNullAddress = 0xFE;  // the source address of Cannot Claim
constexpr uint32_t kPgnAddressClaimed = 0x0EE00;
constexpr uint32_t kPgnProprietaryA = 0x0EF00;

struct J1939Message {
    uint32_t pgn = 0;
    uint8_t source = 0;
    uint8_t destination = kGlobalAddress;
    uint8_t priority = 0;
    std::vector<uint8_t> data;
};

// The 8 bytes of a NAME as an Address Claimed frame carries them (least
// significant byte first).
std::vector<uint8_t> NameBytes(uint64_t name);

class J1939Peer {
  public:
    // name 0 binds the address statically (no claim needed to send);
    // address kGlobalAddress binds no address. A promiscuous socket receives
    // every message on the bus, whatever its destination.
    J1939Peer(const std::string& iface, uint64_t name, uint8_t address, bool promiscuous = false);
    ~J1939Peer();
    J1939Peer(const J1939Peer&) = delete;
    J1939Peer& operator=(const J1939Peer&) = delete;

    bool ok() const { return fd_ >= 0; }
    // 0, or the errno of the refused send (EADDRNOTAVAIL: the kernel knows
    // no claimed address for the source or destination NAME).
    int SendTo(uint32_t pgn, uint8_t destination, const std::vector<uint8_t>& data, uint8_t priority = 6);
    int SendToName(uint32_t pgn, uint64_t destinationName, const std::vector<uint8_t>& data, uint8_t priority = 6);
    // The socket's own Address Claimed: its NAME from its bound address.
    int Claim();
    // Sends until the kernel accepts the source (or destination) NAME,
    // within timeoutMs: a claim counts 250 ms before the kernel uses it.
    int SendWhenClaimed(uint32_t pgn, uint8_t destination, const std::vector<uint8_t>& data, int timeoutMs = 5000);
    int SendToNameWhenClaimed(uint32_t pgn, uint64_t name, const std::vector<uint8_t>& data, int timeoutMs = 5000);

    // The next message within timeoutMs, or false.
    bool Receive(J1939Message* message, int timeoutMs);
    // The next message of the PGN from the source within timeoutMs; other
    // messages are passed over.
    bool ReceiveFrom(uint32_t pgn, uint8_t source, J1939Message* message, int timeoutMs = 5000);
    // Drops what has been received so far.
    void Drain();

  private:
    int Send(uint32_t pgn, uint8_t destination, uint64_t destinationName, const std::vector<uint8_t>& data,
             uint8_t priority);

    int fd_ = -1;
    uint64_t name_ = 0;
};

}  // namespace kerneltest
