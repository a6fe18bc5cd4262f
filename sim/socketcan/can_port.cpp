#include "sim/socketcan/can_port.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace qsim {

namespace {

constexpr int kReaderPollMs = 50;

int32_t Refuse(CanPort& port, int32_t status, const std::string& text) {
    port.lastStatus = status;
    port.lastText = "QuarlexCan: " + text;
    return status;
}

bool IsCanInterface(int fd, const char* name) {
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) return false;
    return req.ifr_hwaddr.sa_family == ARPHRD_CAN;
}

// The front end's form of a received frame: 4 identifier bytes, then data.
BusFrame FromKernel(uint32_t bus, const can_frame& cf, uint64_t timeUs) {
    uint8_t bytes[4 + CAN_MAX_DLEN];
    bool extended = (cf.can_id & CAN_EFF_FLAG) != 0;
    uint32_t id = cf.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    bytes[0] = uint8_t(id >> 24);
    bytes[1] = uint8_t(id >> 16);
    bytes[2] = uint8_t(id >> 8);
    bytes[3] = uint8_t(id);
    size_t len = cf.len > CAN_MAX_DLEN ? CAN_MAX_DLEN : cf.len;
    std::memcpy(bytes + 4, cf.data, len);
    uint32_t flags = (extended ? CAN_29BIT_ID : 0) | ((cf.can_id & CAN_RTR_FLAG) ? QSIM_FRAME_RTR : 0);
    BusFrame frame = CanFrame(bus, kSenderCanInterface, bytes, 4 + len, flags);
    frame.exclude = kSenderCanInterface;
    frame.timeUs = timeUs;
    return frame;
}

// The kernel's reception time on the front end's clock.
uint64_t BusTimeOf(const msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&msg)); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMP) continue;
        timeval tv;
        std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
        uint64_t wall = uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
        uint64_t base = V().wallBaseUs;
        if (wall > base) return wall - base;
    }
    return 0;  // Transmit stamps it now
}

void ReadLoop(CanPort* port, int fd, uint32_t generation) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kReaderPollMs);
        can_frame cf{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
        iovec io{&cf, sizeof cf};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ready > 0 ? recvmsg(fd, &msg, MSG_DONTWAIT) : -1;
        std::lock_guard<std::mutex> hold(V().lock);
        if (port->generation != generation) {
            close(fd);
            return;
        }
        // Error frames and CAN FD frames are not J2534 CAN messages.
        if (n != ssize_t(sizeof cf) || (cf.can_id & CAN_ERR_FLAG)) continue;
        Transmit(FromKernel(port->bus, cf, BusTimeOf(msg)));
    }
}

} // namespace

int32_t OpenCanPort(CanPort& port) {
    if (port.fd >= 0) return STATUS_NOERROR;
    if (port.iface.empty() || port.iface.size() >= IFNAMSIZ)
        return Refuse(port, ERR_DEVICE_NOT_CONNECTED, "no usable CAN interface name is configured (\"" + port.iface + "\")");
    int fd = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (fd < 0) return Refuse(port, ERR_DEVICE_NOT_CONNECTED, std::string("no SocketCAN support: ") + std::strerror(errno));
    unsigned index = if_nametoindex(port.iface.c_str());
    if (index == 0) {
        close(fd);
        return Refuse(port, ERR_DEVICE_NOT_CONNECTED, "interface " + port.iface + " does not exist");
    }
    if (!IsCanInterface(fd, port.iface.c_str())) {
        close(fd);
        return Refuse(port, ERR_DEVICE_NOT_CONNECTED, "interface " + port.iface + " is not a CAN interface");
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    can_err_mask_t errors = CAN_ERR_BUSOFF | CAN_ERR_CRTL;
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string why = std::strerror(errno);
        close(fd);
        return Refuse(port, ERR_DEVICE_NOT_CONNECTED, "cannot bind to " + port.iface + ": " + why);
    }
    port.fd = fd;
    port.lastStatus = STATUS_NOERROR;
    port.lastText.clear();
    std::thread(ReadLoop, &port, fd, port.generation).detach();
    return STATUS_NOERROR;
}

bool WriteCanPort(CanPort& port, const BusFrame& frame) {
    if (port.fd < 0 || frame.bytes.size() < 4) return false;
    can_frame cf{};
    uint32_t id = CanId(frame);
    bool extended = (frame.flags & CAN_29BIT_ID) != 0;
    cf.can_id = extended ? (id & CAN_EFF_MASK) | CAN_EFF_FLAG : id & CAN_SFF_MASK;
    if (frame.flags & QSIM_FRAME_RTR) cf.can_id |= CAN_RTR_FLAG;
    size_t len = frame.bytes.size() - 4;
    cf.len = uint8_t(len > CAN_MAX_DLEN ? CAN_MAX_DLEN : len);
    std::memcpy(cf.data, frame.bytes.data() + 4, cf.len);
    if (send(port.fd, &cf, sizeof cf, MSG_DONTWAIT) == ssize_t(sizeof cf)) return true;
    Refuse(port, errno == ENOBUFS || errno == EAGAIN ? ERR_BUFFER_FULL : ERR_DEVICE_NOT_CONNECTED,
           "sending on " + port.iface + " failed: " + std::strerror(errno));
    return false;
}

void CloseCanPort(CanPort& port) {
    if (port.fd < 0) return;
    ++port.generation;
    port.fd = -1;
}

} // namespace qsim
