// Library loading and environment for the tests on Linux.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include "j2534/tests/sim_library.h"

void* LoadSimLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void SetEnvironment(const char* name, const char* value) {
    if (*value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string TempPath(const char* name) { return "/tmp/quarlexsim_" + std::to_string(getpid()) + "_" + name; }

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

intptr_t TcpConnect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void TcpSend(intptr_t s, const std::string& text) { (void)!send(int(s), text.data(), text.size(), MSG_NOSIGNAL); }

static bool Readable(intptr_t s, int timeoutMs) {
    pollfd p{int(s), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

std::string TcpReadReply(intptr_t s) {
    std::string got;
    while (got.empty() || (got.back() != '\r' && got.back() != '\a')) {
        char c;
        if (!Readable(s, 3000) || recv(int(s), &c, 1, 0) != 1) break;
        got += c;
    }
    return got;
}

bool TcpQuiet(intptr_t s, uint32_t timeoutMs) { return !Readable(s, int(timeoutMs)); }

void TcpClose(intptr_t s) { close(int(s)); }

std::vector<std::string> OtherAddressesOfThisMachine() {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) continue;
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        }
        if (*text) found.push_back(text);
    }
    freeifaddrs(list);
    return found;
}

bool TcpReachable(const std::string& address, uint16_t port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* ai = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &ai) != 0) return false;
    int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    bool reached = false;
    if (fd >= 0) {
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            reached = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            reached = poll(&p, 1, int(timeoutMs)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
                      error == 0;
        }
        close(fd);
    }
    freeaddrinfo(ai);
    return reached;
}

// A TEST-NET-2 address (never routed) on a dummy interface of the test's own.
static const char kTestInterface[] = "qsimbridge0";
static const char kTestAddress[] = "198.51.100.7";

std::string AddTestAddress() {
    if (geteuid() != 0) return "";
    std::string link = std::string("ip link add ") + kTestInterface + " type dummy 2>/dev/null";
    std::string addr = std::string("ip addr add ") + kTestAddress + "/32 dev " + kTestInterface + " 2>/dev/null";
    std::string up = std::string("ip link set ") + kTestInterface + " up 2>/dev/null";
    if (system(link.c_str()) != 0) return "";
    if (system(addr.c_str()) != 0 || system(up.c_str()) != 0) {
        RemoveTestAddress();
        return "";
    }
    return kTestAddress;
}

void RemoveTestAddress() {
    std::string del = std::string("ip link del ") + kTestInterface + " 2>/dev/null";
    (void)!system(del.c_str());
}
