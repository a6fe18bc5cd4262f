// Library loading and environment for the tests on Linux.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include "sim/tests/sim_library.h"

void* LoadSimLibrary(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void SetEnvironment(const char* name, const char* value) {
    if (*value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string TempPath(const char* name) {
    return "/tmp/quarlexsim_" + std::to_string(getpid()) + "_" + name;
}

#include <arpa/inet.h>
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

void TcpSend(intptr_t s, const std::string& text) {
    (void)!send(int(s), text.data(), text.size(), MSG_NOSIGNAL);
}

static bool Readable(intptr_t s, int timeoutMs) {
    pollfd p{int(s), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

std::string TcpReadReply(intptr_t s) {
    std::string got;
    while (got.empty() || (got.back() != '\r' && got.back() != '\a')) {
        char c;
        if (!Readable(s, 3000) || recv(int(s), &c, 1, 0) != 1)
            break;
        got += c;
    }
    return got;
}

bool TcpQuiet(intptr_t s, uint32_t timeoutMs) {
    return !Readable(s, int(timeoutMs));
}

void TcpClose(intptr_t s) {
    close(int(s));
}
