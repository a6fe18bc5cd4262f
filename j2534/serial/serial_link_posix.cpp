// The adapter's connection on POSIX: a tty in raw mode (termios) or a TCP
// socket, both non-blocking, waited on with poll.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "j2534/serial/serial_link.h"

namespace qsim {

struct SerialLink {
    int fd = -1;
    bool socket = false;
};

namespace {

struct BaudCode {
    uint32_t baud;
    speed_t code;
};

const BaudCode kBauds[] = {
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},   {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {921600, B921600}, {1000000, B1000000},
    {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

std::string Cannot(const std::string& what, const PortName& port, const std::string& reason) {
    return "QuarlexSerial: cannot " + what + " " + port.text + ": " + reason;
}

bool RawMode(int fd, const PortName& port, std::string* why) {
    const BaudCode* baud = nullptr;
    for (const BaudCode& b : kBauds)
        if (b.baud == port.baud) baud = &b;
    if (baud == nullptr) {
        *why = Cannot("use", port, "line rate " + std::to_string(port.baud) + " is not supported");
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        *why = Cannot("use", port, "not a serial port");
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CRTSCTS | CSTOPB);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, baud->code);
    cfsetospeed(&t, baud->code);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        *why = Cannot("set up", port, std::strerror(errno));
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    return true;
}

int OpenTty(const PortName& port, std::string* why) {
    int fd = open(port.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = Cannot("open", port, std::strerror(errno));
        return -1;
    }
    // Nobody else opens the port while we hold it (as serial tools do).
    ioctl(fd, TIOCEXCL);
    if (!RawMode(fd, port, why)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A non-blocking connect, waited for within kConnectBoundMs.
int Connect(const addrinfo* a) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        bool made = errno == EINPROGRESS && poll(&p, 1, int(kConnectBoundMs)) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        if (!made) {
            errno = error != 0 ? error : ETIMEDOUT;
            close(fd);
            return -1;
        }
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A peer that vanishes without closing (a Wi-Fi adapter switched off) is
    // told within some seconds, not hours.
    int idleS = kKeepAliveIdleS, intervalS = kKeepAliveIntervalS, probes = kKeepAliveProbes;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    return fd;
}

int OpenTcp(const PortName& port, std::string* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port.tcpPort);
    if (int error = getaddrinfo(port.path.c_str(), service.c_str(), &hints, &found); error != 0) {
        *why = Cannot("reach", port, gai_strerror(error));
        return -1;
    }
    int fd = -1, error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = Connect(a);
        if (fd < 0) error = errno;
    }
    freeaddrinfo(found);
    if (fd < 0) *why = Cannot("connect to", port, std::strerror(error));
    return fd;
}

bool Gone(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

uint64_t NowMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

SerialLink* OpenSerialLink(const PortName& port, std::string* why) {
    bool tcp = port.kind == PortName::Kind::Tcp;
    int fd = tcp ? OpenTcp(port, why) : OpenTty(port, why);
    if (fd < 0) return nullptr;
    return new SerialLink{fd, tcp};
}

long ReadSerialLink(SerialLink* link, char* buffer, size_t size) {
    pollfd p{link->fd, POLLIN, 0};
    int ready = poll(&p, 1, int(kLinkPollMs));
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0 || (p.revents & POLLNVAL)) return kLinkGone;
    ssize_t n = link->socket ? recv(link->fd, buffer, size, MSG_DONTWAIT) : read(link->fd, buffer, size);
    if (n > 0) return long(n);
    // End of file: the peer closed, or the tty was hung up (unplugged).
    if (n == 0) return kLinkGone;
    return Gone(errno) ? kLinkGone : 0;
}

long WriteSerialLink(SerialLink* link, const char* data, size_t size, uint32_t boundMs) {
    size_t done = 0;
    uint64_t deadline = NowMs() + boundMs;
    while (done < size) {
        ssize_t n = link->socket ? send(link->fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : write(link->fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && Gone(errno)) return kLinkGone;
        uint64_t now = NowMs();
        if (now >= deadline) break;
        pollfd p{link->fd, POLLOUT, 0};
        int ready = poll(&p, 1, int(deadline - now));
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return kLinkGone;
    }
    return long(done);
}

void CloseSerialLink(SerialLink* link) {
    if (link == nullptr) return;
    close(link->fd);
    delete link;
}

}  // namespace qsim
