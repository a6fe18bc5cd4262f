// The other node on a vcan interface, seen through the kernel's own CAN
// stack: a raw socket and an ISO-TP socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kerneltest {

struct RawFrame {
    uint32_t id = 0;
    bool extended = false;
    std::vector<uint8_t> data;
};

class RawPeer {
  public:
    explicit RawPeer(const std::string& iface);
    ~RawPeer();
    bool Send(const RawFrame& frame);
    // The next frame within timeoutMs, or false.
    bool Receive(RawFrame* frame, int timeoutMs);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

class IsoTpPeer {
  public:
    // Sends to txId and listens to rxId (11-bit identifiers), padding frames.
    IsoTpPeer(const std::string& iface, uint32_t txId, uint32_t rxId);
    ~IsoTpPeer();
    bool Send(const std::vector<uint8_t>& payload);
    bool Receive(std::vector<uint8_t>* payload, int timeoutMs);

  private:
    int fd_ = -1;
};

// Runs a shell command (iproute2 as /sbin/ip inside the test machine).
int Shell(const std::string& command);

}  // namespace kerneltest
