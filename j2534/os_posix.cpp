// POSIX half of the operating-system facilities.
#include "j2534/os.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace qsim::os {

uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint64_t WallClockUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

void SleepUs(uint32_t microseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    uint64_t ns = uint64_t(until.tv_nsec) + uint64_t(microseconds) * 1000u;
    until.tv_sec += time_t(ns / 1000000000u);
    until.tv_nsec = long(ns % 1000000000u);
    // To an absolute time, so that a signal's interruption does not lengthen it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void PinLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinLibrary), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD);
}

static void MakeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

Socket ListenLoopback(uint16_t port, uint16_t* bound, std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return kNoSocket;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = std::strerror(errno);
        close(fd);
        return kNoSocket;
    }
    MakeNonBlocking(fd);
    *bound = ntohs(addr.sin_port);
    return fd;
}

Socket Accept(Socket listener) {
    int fd = accept(int(listener), nullptr, nullptr);
    if (fd < 0) return kNoSocket;
    MakeNonBlocking(fd);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void WaitReadable(const std::vector<Socket>& sockets, uint32_t timeoutMs, std::vector<bool>* ready) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) fds[i] = pollfd{int(sockets[i]), POLLIN, 0};
    ready->assign(sockets.size(), false);
    if (poll(fds.data(), fds.size(), int(timeoutMs)) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) (*ready)[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

long Receive(Socket s, char* buffer, size_t size) {
    ssize_t n = recv(int(s), buffer, size, 0);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kWouldBlock : -1;
    return long(n);
}

long Send(Socket s, const char* data, size_t size) {
    ssize_t n = send(int(s), data, size, MSG_NOSIGNAL);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kWouldBlock : -1;
    return long(n);
}

void CloseSocket(Socket s) {
    if (s != kNoSocket) close(int(s));
}

Socket OpenPty(std::string* slavePath, std::string* error) {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name = nullptr;
    termios raw{};
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || (name = ptsname(fd)) == nullptr ||
        tcgetattr(fd, &raw) != 0) {
        *error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return kNoSocket;
    }
    // On the master the terminal settings are the slave's: no echo of the
    // frames written to it, no line editing, CR and LF passed as they are.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    MakeNonBlocking(fd);
    *slavePath = name;
    return fd;
}

bool PtyPeerPresent(Socket master) {
    // The master hangs up while no program holds the slave side.
    pollfd p{int(master), POLLIN, 0};
    return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

void DiscardPtyOutput(Socket master) { tcflush(int(master), TCOFLUSH); }

long ReadPty(Socket master, char* buffer, size_t size) {
    ssize_t n = read(int(master), buffer, size);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kWouldBlock : -1;
    return n == 0 ? -1 : long(n);
}

long WritePty(Socket master, const char* data, size_t size) {
    ssize_t n = write(int(master), data, size);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kWouldBlock : -1;
    return long(n);
}

void ClosePty(Socket master) {
    if (master != kNoSocket) close(int(master));
}

}  // namespace qsim::os
