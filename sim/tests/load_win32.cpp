// Library loading and environment for the tests on Windows.
#include <winsock2.h>
#include <windows.h>

#include "sim/tests/sim_library.h"

void* LoadSimLibrary(const char* path) {
    return reinterpret_cast<void*>(LoadLibraryA(path));
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SetEnvironment(const char* name, const char* value) {
    SetEnvironmentVariableA(name, *value ? value : nullptr);
}

std::string TempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "quarlexsim_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

intptr_t TcpConnect(uint16_t port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closesocket(s);
        return -1;
    }
    return intptr_t(s);
}

void TcpSend(intptr_t s, const std::string& text) {
    send(SOCKET(s), text.data(), int(text.size()), 0);
}

static bool Readable(intptr_t s, long timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(SOCKET(s), &set);
    timeval tv{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

std::string TcpReadReply(intptr_t s) {
    std::string got;
    while (got.empty() || (got.back() != '\r' && got.back() != '\a')) {
        char c;
        if (!Readable(s, 3000) || recv(SOCKET(s), &c, 1, 0) != 1)
            break;
        got += c;
    }
    return got;
}

bool TcpQuiet(intptr_t s, uint32_t timeoutMs) {
    return !Readable(s, long(timeoutMs));
}

void TcpClose(intptr_t s) {
    closesocket(SOCKET(s));
}
