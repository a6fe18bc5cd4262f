// Library loading and environment for the tests on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include "j2534/tests/sim_library.h"

void* LoadSimLibrary(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, *value ? value : nullptr); }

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

void TcpSend(intptr_t s, const std::string& text) { send(SOCKET(s), text.data(), int(text.size()), 0); }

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
        if (!Readable(s, 3000) || recv(SOCKET(s), &c, 1, 0) != 1) break;
        got += c;
    }
    return got;
}

bool TcpQuiet(intptr_t s, uint32_t timeoutMs) { return !Readable(s, long(timeoutMs)); }

void TcpClose(intptr_t s) { closesocket(SOCKET(s)); }

// The unicast addresses of the adapters that are up.
std::vector<std::string> OtherAddressesOfThisMachine() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::vector<std::string> found;
    ULONG size = 16384;
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    if (GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, adapters, &size) != NO_ERROR) return found;
    for (IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            char text[64] = {};
            if (getnameinfo(u->Address.lpSockaddr, u->Address.iSockaddrLength, text, sizeof text, nullptr, 0,
                            NI_NUMERICHOST) != 0)
                continue;
            std::string t = text;
            bool loopback = t.rfind("127.", 0) == 0 || t == "::1" || t.rfind("fe80", 0) == 0;
            if (!loopback) found.push_back(t);
        }
    }
    return found;
}

bool TcpReachable(const std::string& address, uint16_t port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* ai = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &ai) != 0) return false;
    SOCKET s = socket(ai->ai_family, SOCK_STREAM, IPPROTO_TCP);
    bool reached = false;
    if (s != INVALID_SOCKET) {
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        if (connect(s, ai->ai_addr, int(ai->ai_addrlen)) == 0) {
            reached = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval tv{long(timeoutMs / 1000), long(timeoutMs % 1000 * 1000)};
            reached = select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable);
        }
        closesocket(s);
    }
    freeaddrinfo(ai);
    return reached;
}

// Making an address needs an administrator's tools on Windows: none here.
std::string AddTestAddress() { return ""; }

void RemoveTestAddress() {}
