#include "can_peer.h"

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <linux/can.h>
#include <linux/can/isotp.h>
#include <linux/can/raw.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerneltest {

namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

RawPeer::RawPeer(const std::string& iface) {
    fd_ = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(if_nametoindex(iface.c_str()));
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawPeer::~RawPeer() {
    if (fd_ >= 0) close(fd_);
}

bool RawPeer::Send(const RawFrame& frame) {
    can_frame cf{};
    cf.can_id = frame.extended ? (frame.id | CAN_EFF_FLAG) : frame.id;
    cf.len = uint8_t(frame.data.size());
    std::memcpy(cf.data, frame.data.data(), frame.data.size());
    return write(fd_, &cf, sizeof cf) == ssize_t(sizeof cf);
}

bool RawPeer::Receive(RawFrame* frame, int timeoutMs) {
    if (!Readable(fd_, timeoutMs)) return false;
    can_frame cf{};
    if (read(fd_, &cf, sizeof cf) != ssize_t(sizeof cf)) return false;
    frame->extended = (cf.can_id & CAN_EFF_FLAG) != 0;
    frame->id = cf.can_id & (frame->extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    frame->data.assign(cf.data, cf.data + cf.len);
    return true;
}

IsoTpPeer::IsoTpPeer(const std::string& iface, uint32_t txId, uint32_t rxId) {
    fd_ = socket(PF_CAN, SOCK_DGRAM, CAN_ISOTP);
    can_isotp_options options{};
    options.flags = CAN_ISOTP_TX_PADDING | CAN_ISOTP_RX_PADDING;
    options.txpad_content = 0xAA;
    setsockopt(fd_, SOL_CAN_ISOTP, CAN_ISOTP_OPTS, &options, sizeof options);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(if_nametoindex(iface.c_str()));
    addr.can_addr.tp.tx_id = txId;
    addr.can_addr.tp.rx_id = rxId;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

IsoTpPeer::~IsoTpPeer() {
    if (fd_ >= 0) close(fd_);
}

bool IsoTpPeer::Send(const std::vector<uint8_t>& payload) {
    return write(fd_, payload.data(), payload.size()) == ssize_t(payload.size());
}

bool IsoTpPeer::Receive(std::vector<uint8_t>* payload, int timeoutMs) {
    if (!Readable(fd_, timeoutMs)) return false;
    uint8_t buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    payload->assign(buffer, buffer + n);
    return true;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace kerneltest
