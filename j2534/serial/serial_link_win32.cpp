// The adapter's connection on Windows: a COM port opened for overlapped I/O
// (CreateFile, SetCommState, SetCommTimeouts), so that the reader's wait
// never holds up a writer, or a Winsock TCP connection waited on with select.
// A read takes what the port holds at once (ReadIntervalTimeout MAXDWORD and
// no total time-out) and otherwise waits for a byte with WaitCommEvent
// (EV_RXCHAR): reads that wait inside ReadFile for a time-out are not kept
// alike by every serial driver (Wine's waits for the whole buffer).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <mutex>

#include "j2534/serial/serial_link.h"

namespace qsim {

struct SerialLink {
    HANDLE port = INVALID_HANDLE_VALUE;
    SOCKET socket = INVALID_SOCKET;
    OVERLAPPED reading{}, writing{}, waiting{};
};

namespace {

constexpr DWORD kPortBufferBytes = 4096;
// A read of what is held completes at once; this only ends a wait on a
// driver that does not.
constexpr DWORD kReadSlackMs = 1000;

std::string Cannot(const std::string& what, const PortName& port, DWORD error) {
    char text[128] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
    std::string reason = n > 0 ? text : "error " + std::to_string(error);
    return "QuarlexSerial: cannot " + what + " " + port.text + ": " + reason;
}

void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

bool SetUpPort(HANDLE h, const PortName& port, std::string* why) {
    SetupComm(h, kPortBufferBytes, kPortBufferBytes);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        *why = Cannot("use", port, GetLastError());
        return false;
    }
    dcb.BaudRate = port.baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;  // CDC adapters start talking once DTR is set
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A read returns at once with what has arrived.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &t) || !SetCommMask(h, EV_RXCHAR)) {
        *why = Cannot("set up", port, GetLastError());
        return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

SerialLink* OpenPort(const PortName& port, std::string* why) {
    HANDLE h = CreateFileA(port.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = Cannot("open", port, GetLastError());
        return nullptr;
    }
    if (!SetUpPort(h, port, why)) {
        CloseHandle(h);
        return nullptr;
    }
    auto* link = new SerialLink;
    link->port = h;
    link->reading.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    link->writing.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    link->waiting.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return link;
}

// A non-blocking connect, waited for within kConnectBoundMs.
SOCKET Connect(const addrinfo* a) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) return s;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (connect(s, a->ai_addr, int(a->ai_addrlen)) != 0) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval bound{LONG(kConnectBoundMs / 1000), LONG(kConnectBoundMs % 1000 * 1000)};
        bool waiting = WSAGetLastError() == WSAEWOULDBLOCK;
        if (!waiting || select(0, nullptr, &writable, &failed, &bound) != 1 || !FD_ISSET(s, &writable)) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A peer that vanishes without closing is told within some seconds.
    tcp_keepalive alive{1, ULONG(kKeepAliveIdleS * 1000), ULONG(kKeepAliveIntervalS * 1000)};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &alive, sizeof alive, nullptr, 0, &returned, nullptr, nullptr);
    return s;
}

SerialLink* OpenTcp(const PortName& port, std::string* why) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port.tcpPort);
    if (int error = getaddrinfo(port.path.c_str(), service.c_str(), &hints, &found); error != 0) {
        *why = Cannot("reach", port, DWORD(error));
        return nullptr;
    }
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) s = Connect(a);
    freeaddrinfo(found);
    if (s == INVALID_SOCKET) {
        *why = Cannot("connect to", port, DWORD(WSAECONNREFUSED));
        return nullptr;
    }
    auto* link = new SerialLink;
    link->socket = s;
    return link;
}

long ReadSocket(SOCKET s, char* buffer, size_t size) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{0, LONG(kLinkPollMs * 1000)};
    int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == 0) return 0;
    if (ready < 0) return kLinkGone;
    int n = recv(s, buffer, int(size), 0);
    if (n > 0) return n;
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return kLinkGone;  // closed by the peer, or reset
}

long WriteSocket(SOCKET s, const char* data, size_t size, uint32_t boundMs) {
    size_t done = 0;
    ULONGLONG deadline = GetTickCount64() + boundMs;
    while (done < size) {
        int n = send(s, data + done, int(size - done), 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) return kLinkGone;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        ULONGLONG left = deadline - now;
        timeval wait{LONG(left / 1000), LONG(left % 1000 * 1000)};
        select(0, nullptr, &writable, nullptr, &wait);
    }
    return long(done);
}

// Waits for an overlapped operation, up to waitMs; an unfinished one is
// cancelled, and what it did so far counts. -1 when it failed.
long Finish(HANDLE port, OVERLAPPED* op, DWORD waitMs) {
    DWORD n = 0;
    if (WaitForSingleObject(op->hEvent, waitMs) != WAIT_OBJECT_0) CancelIoEx(port, op);
    if (GetOverlappedResult(port, op, &n, TRUE)) return long(n);
    return GetLastError() == ERROR_OPERATION_ABORTED ? long(n) : -1;
}

}  // namespace

SerialLink* OpenSerialLink(const PortName& port, std::string* why) {
    return port.kind == PortName::Kind::Tcp ? OpenTcp(port, why) : OpenPort(port, why);
}

namespace {

// What the port holds, without waiting: the count, or kLinkGone.
long ReadHeld(SerialLink* link, char* buffer, size_t size) {
    ResetEvent(link->reading.hEvent);
    DWORD n = 0;
    if (ReadFile(link->port, buffer, DWORD(size), &n, &link->reading)) return long(n);
    if (GetLastError() != ERROR_IO_PENDING) return kLinkGone;  // the device was removed
    long got = Finish(link->port, &link->reading, kReadSlackMs);
    return got < 0 ? kLinkGone : got;
}

bool BytesHeld(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port, &errors, &status) && status.cbInQue > 0;
}

// Waits up to kLinkPollMs for a byte to arrive.
void AwaitByte(SerialLink* link) {
    ResetEvent(link->waiting.hEvent);
    DWORD events = 0;
    if (WaitCommEvent(link->port, &events, &link->waiting)) return;
    if (GetLastError() != ERROR_IO_PENDING) {
        Sleep(1);  // a driver without the event: the reads poll
        return;
    }
    // A byte that came just before the wait began is not told by it.
    DWORD waitMs = BytesHeld(link->port) ? 0 : kLinkPollMs;
    Finish(link->port, &link->waiting, waitMs);
}

}  // namespace

long ReadSerialLink(SerialLink* link, char* buffer, size_t size) {
    if (link->socket != INVALID_SOCKET) return ReadSocket(link->socket, buffer, size);
    long got = ReadHeld(link, buffer, size);
    if (got != 0) return got;
    AwaitByte(link);
    return ReadHeld(link, buffer, size);
}

long WriteSerialLink(SerialLink* link, const char* data, size_t size, uint32_t boundMs) {
    if (link->socket != INVALID_SOCKET) return WriteSocket(link->socket, data, size, boundMs);
    ResetEvent(link->writing.hEvent);
    DWORD n = 0;
    if (WriteFile(link->port, data, DWORD(size), &n, &link->writing)) return long(n);
    if (GetLastError() != ERROR_IO_PENDING) return kLinkGone;
    long done = Finish(link->port, &link->writing, boundMs);
    return done < 0 ? kLinkGone : done;
}

void CloseSerialLink(SerialLink* link) {
    if (link == nullptr) return;
    if (link->socket != INVALID_SOCKET) closesocket(link->socket);
    if (link->port != INVALID_HANDLE_VALUE) {
        CloseHandle(link->port);
        CloseHandle(link->reading.hEvent);
        CloseHandle(link->writing.hEvent);
        CloseHandle(link->waiting.hEvent);
    }
    delete link;
}

}  // namespace qsim
