#include "j1939_peer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <linux/can.h>
#include <linux/can/j1939.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kerneltest {

namespace {

constexpr int kRetryPauseMs = 20;
// The largest message of the kernel's transport (extended transport aside).
constexpr size_t kLargestMessage = 1785;

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

sockaddr_can J1939Address(const std::string& iface, uint64_t name, uint32_t pgn, uint8_t address) {
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(if_nametoindex(iface.c_str()));
    addr.can_addr.j1939.name = name;
    addr.can_addr.j1939.pgn = pgn;
    addr.can_addr.j1939.addr = address;
    return addr;
}

// Repeats a send that the kernel refuses with EADDRNOTAVAIL until it is
// accepted or the time is up.
template <typename F>
int Retry(F send, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = send();
    while (result == EADDRNOTAVAIL && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
        result = send();
    }
    return result;
}

}  // namespace

std::vector<uint8_t> NameBytes(uint64_t name) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(name >> (8 * i));
    return bytes;
}

J1939Peer::J1939Peer(const std::string& iface, uint64_t name, uint8_t address, bool promiscuous) : name_(name) {
    fd_ = socket(PF_CAN, SOCK_DGRAM, CAN_J1939);
    if (fd_ < 0) return;
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (promiscuous) setsockopt(fd_, SOL_CAN_J1939, SO_J1939_PROMISC, &on, sizeof on);
    sockaddr_can addr = J1939Address(iface, name, J1939_NO_PGN, address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

J1939Peer::~J1939Peer() {
    if (fd_ >= 0) close(fd_);
}

int J1939Peer::Send(uint32_t pgn, uint8_t destination, uint64_t destinationName, const std::vector<uint8_t>& data,
                    uint8_t priority) {
    int prio = priority;
    if (setsockopt(fd_, SOL_CAN_J1939, SO_J1939_SEND_PRIO, &prio, sizeof prio) != 0) return errno;
    sockaddr_can to{};
    to.can_family = AF_CAN;
    to.can_addr.j1939.name = destinationName;
    to.can_addr.j1939.pgn = pgn;
    to.can_addr.j1939.addr = destinationName != 0 ? J1939_NO_ADDR : destination;
    ssize_t n = sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n == ssize_t(data.size())) return 0;
    return n < 0 ? errno : EMSGSIZE;
}

int J1939Peer::SendTo(uint32_t pgn, uint8_t destination, const std::vector<uint8_t>& data, uint8_t priority) {
    return Send(pgn, destination, 0, data, priority);
}

int J1939Peer::SendToName(uint32_t pgn, uint64_t destinationName, const std::vector<uint8_t>& data, uint8_t priority) {
    return Send(pgn, J1939_NO_ADDR, destinationName, data, priority);
}

int J1939Peer::Claim() { return SendTo(kPgnAddressClaimed, kGlobalAddress, NameBytes(name_), 6); }

int J1939Peer::SendWhenClaimed(uint32_t pgn, uint8_t destination, const std::vector<uint8_t>& data, int timeoutMs) {
    return Retry([&] { return SendTo(pgn, destination, data); }, timeoutMs);
}

int J1939Peer::SendToNameWhenClaimed(uint32_t pgn, uint64_t name, const std::vector<uint8_t>& data, int timeoutMs) {
    return Retry([&] { return SendToName(pgn, name, data); }, timeoutMs);
}

bool J1939Peer::Receive(J1939Message* message, int timeoutMs) {
    if (!Readable(fd_, timeoutMs)) return false;
    uint8_t buffer[kLargestMessage + 1];
    sockaddr_can from{};
    iovec io{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint8_t)) * 2 + CMSG_SPACE(sizeof(uint64_t))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0) return false;
    message->pgn = from.can_addr.j1939.pgn;
    message->source = from.can_addr.j1939.addr;
    message->destination = kGlobalAddress;
    message->priority = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_CAN_J1939) continue;
        if (c->cmsg_type == SCM_J1939_DEST_ADDR) message->destination = *CMSG_DATA(c);
        if (c->cmsg_type == SCM_J1939_PRIO) message->priority = *CMSG_DATA(c);
    }
    message->data.assign(buffer, buffer + n);
    return true;
}

bool J1939Peer::ReceiveFrom(uint32_t pgn, uint8_t source, J1939Message* message, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!Receive(message, int(left.count()))) return false;
        if (message->pgn == pgn && message->source == source) return true;
    }
}

void J1939Peer::Drain() {
    J1939Message ignored;
    while (Receive(&ignored, 0)) {}
}

}  // namespace kerneltest
