#include "j2534/socketcan/can_port.h"

#include <cerrno>
#include <chrono>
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

#include "j2534/socketcan/can_netlink.h"
#include "j2534/socketcan/can_queue_wait.h"
#include "j2534/socketcan/can_refusal.h"

namespace qsim {

namespace {

constexpr int kReaderPollMs = 50;
// Asked of the kernel for the socket's receive buffer (it grants up to twice
// net.core.rmem_max): frames received while a write waits for room, with the
// vehicle lock held, wait there for the reader.
constexpr int kReceiveBufferBytes = 1 << 20;
// How often a reader looks for a removed interface to be back.
constexpr int kReopenPeriodMs = 200;

struct OpenFailure {
    int32_t status = STATUS_NOERROR;
    std::string text;
};

bool IsCanInterface(int fd, const char* name) {
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) return false;
    return req.ifr_hwaddr.sa_family == ARPHRD_CAN;
}

// A raw socket bound to the interface, or -1 with the reason. Needs no lock.
int OpenSocket(const std::string& iface, OpenFailure* why) {
    auto refuse = [why](const std::string& text) {
        why->status = ERR_DEVICE_NOT_CONNECTED;
        why->text = text;
        return -1;
    };
    if (iface.empty() || iface.size() >= IFNAMSIZ)
        return refuse("QuarlexCan: no usable CAN interface name is configured (\"" + iface + "\")");
    int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return refuse(TextOfSocketFailure(errno, iface));
    unsigned index = if_nametoindex(iface.c_str());
    if (index == 0) {
        close(fd);
        return refuse(TextOfMissingInterface(iface));
    }
    if (!IsCanInterface(fd, iface.c_str())) {
        close(fd);
        return refuse("QuarlexCan: interface " + iface + " is not a CAN interface");
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    int receiveBuffer = kReceiveBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    can_err_mask_t errors = CAN_ERR_BUSOFF | CAN_ERR_CRTL | CAN_ERR_RESTARTED;
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string reason = std::strerror(errno);
        close(fd);
        return refuse("QuarlexCan: cannot bind to " + iface + ": " + reason);
    }
    return fd;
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

// One wait of the reader: a frame, nothing, or the error the kernel reported
// on the socket (each error is reported once).
struct Reception {
    bool ready = false;
    ssize_t size = -1;
    int error = 0;
    can_frame cf{};
    uint64_t timeUs = 0;
};

Reception Receive(int fd) {
    Reception r;
    pollfd p{fd, POLLIN, 0};
    r.ready = poll(&p, 1, kReaderPollMs) > 0;
    if (!r.ready) return r;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    iovec io{&r.cf, sizeof r.cf};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    r.size = recvmsg(fd, &msg, MSG_DONTWAIT);
    r.error = r.size < 0 ? errno : 0;
    if (r.size > 0) r.timeUs = BusTimeOf(msg);
    return r;
}

void NoteErrorFrame(CanPort& port, const can_frame& cf) {
    if (cf.can_id & CAN_ERR_BUSOFF) port.busOff = true;
    if (cf.can_id & CAN_ERR_RESTARTED) port.busOff = false;
}

enum class ReaderEnd { Closed, Gone };

// Reads until the port is closed or the interface removed; closes the socket
// either way. Runs without the lock except to hand frames over.
ReaderEnd ReadFrames(CanPort* port, int fd, uint32_t generation) {
    for (;;) {
        Reception r = Receive(fd);
        {
            std::lock_guard<std::mutex> hold(V().lock);
            if (port->generation != generation) {
                close(fd);
                return ReaderEnd::Closed;
            }
            if (r.error == ENODEV || port->gone) {
                // The interface was unregistered: the socket is bound to nothing now.
                port->fd = -1;
                port->gone = false;
                port->busOff = false;
                port->stalled = false;
                close(fd);
                return ReaderEnd::Gone;
            }
            if (r.error == ENETDOWN) port->busOff = false;  // bringing it up again restarts the controller
            if (r.size == ssize_t(sizeof r.cf)) {
                // CAN FD frames are not J2534 CAN messages; error frames only tell the state.
                if (r.cf.can_id & CAN_ERR_FLAG) {
                    NoteErrorFrame(*port, r.cf);
                } else {
                    port->busOff = false;
                    Transmit(FromKernel(port->bus, r.cf, r.timeUs));
                }
                continue;
            }
        }
        // An error the socket keeps reporting must not make the reader spin.
        if (r.ready && r.size < 0 && r.error != EAGAIN && r.error != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
    }
}

// Waits for an interface of the port's name to be back and binds a new
// socket to it; -1 when the port was closed meanwhile.
int AwaitInterface(CanPort* port, uint32_t generation, const std::string& iface) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPeriodMs));
        OpenFailure why;
        int fd = OpenSocket(iface, &why);
        std::lock_guard<std::mutex> hold(V().lock);
        if (port->generation != generation) {
            if (fd >= 0) close(fd);
            return -1;
        }
        if (fd >= 0) {
            port->fd = fd;
            return fd;
        }
    }
}

void ReadLoop(CanPort* port, int fd, uint32_t generation, std::string iface) {
    while (ReadFrames(port, fd, generation) == ReaderEnd::Gone) {
        fd = AwaitInterface(port, generation, iface);
        if (fd < 0) return;
    }
}

// Whether the controller is still bus-off; asked only while the port
// believes it is, so that a missed restart does not refuse writes forever.
bool StillBusOff(CanPort& port) {
    LinkFacts facts;
    if (QueryLink(port.iface, &facts) && facts.state != CanState::BusOff) port.busOff = false;
    return port.busOff;
}

int32_t Refuse(const RefusalInfo& refusal) { return Fail(refusal.status, refusal.text.c_str()); }

// One frame's send on the port's socket, as the wait for room sees it. The
// vehicle lock is held throughout, so the socket stays open.
class PortSend final : public QueueWaitIo {
  public:
    PortSend(CanPort& port, const can_frame& cf) : port_(port), cf_(cf) {}
    int TrySend() override {
        ssize_t sent = send(port_.fd, &cf_, sizeof cf_, MSG_DONTWAIT);
        if (sent == ssize_t(sizeof cf_)) return 0;
        return sent < 0 ? errno : EIO;
    }
    bool BusOff() override {
        LinkFacts facts;
        if (QueryLink(port_.iface, &facts) && facts.state == CanState::BusOff) port_.busOff = true;
        return port_.busOff;
    }
    uint64_t NowUs() override {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
    void SleepUs(uint32_t us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

  private:
    CanPort& port_;
    const can_frame& cf_;
};

can_frame ToKernel(const BusFrame& frame) {
    can_frame cf{};
    uint32_t id = CanId(frame);
    bool extended = (frame.flags & CAN_29BIT_ID) != 0;
    cf.can_id = extended ? (id & CAN_EFF_MASK) | CAN_EFF_FLAG : id & CAN_SFF_MASK;
    if (frame.flags & QSIM_FRAME_RTR) cf.can_id |= CAN_RTR_FLAG;
    size_t len = frame.bytes.size() - 4;
    cf.len = uint8_t(len > CAN_MAX_DLEN ? CAN_MAX_DLEN : len);
    std::memcpy(cf.data, frame.bytes.data() + 4, cf.len);
    return cf;
}

}  // namespace

int32_t OpenCanPort(CanPort& port) {
    if (port.open) return STATUS_NOERROR;
    OpenFailure why;
    int fd = OpenSocket(port.iface, &why);
    if (fd < 0) {
        port.lastStatus = why.status;
        port.lastText = why.text;
        return why.status;
    }
    port.fd = fd;
    port.open = true;
    port.gone = false;
    port.busOff = false;
    port.stalled = false;
    port.lastStatus = STATUS_NOERROR;
    port.lastText.clear();
    std::thread(ReadLoop, &port, fd, port.generation, port.iface).detach();
    return STATUS_NOERROR;
}

int32_t WriteCanPort(CanPort& port, const BusFrame& frame) {
    if (frame.bytes.size() < 4) return STATUS_NOERROR;  // not a CAN frame: nothing of it goes out
    if (port.fd < 0) return Refuse(RefusalOfSend(ENODEV, false, port.iface));
    if (port.busOff && StillBusOff(port)) return Refuse(RefusalOfSend(ENOBUFS, true, port.iface));
    can_frame cf = ToKernel(frame);
    PortSend io(port, cf);
    int error = SendAwaitingRoom(io, port.stalled);
    if (error == 0) return STATUS_NOERROR;
    RefusalInfo refusal = RefusalOfSend(error, port.busOff, port.iface);
    if (refusal.kind == Refusal::Gone) port.gone = true;
    if (refusal.kind == Refusal::QueueFull) {
        // A controller that went bus-off stops its queue: say so when it is why.
        LinkFacts facts;
        if (QueryLink(port.iface, &facts) && facts.state == CanState::BusOff) {
            port.busOff = true;
            refusal = RefusalOfSend(error, true, port.iface);
        }
    }
    return Refuse(refusal);
}

void CloseCanPort(CanPort& port) {
    if (!port.open) return;
    ++port.generation;
    port.open = false;
    port.fd = -1;
    port.gone = false;
    port.busOff = false;
    port.stalled = false;
}

}  // namespace qsim
