// Windows half of the operating-system facilities (Winsock for the bridge).
#include "j2534/os.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>

namespace qsim::os {

uint64_t MonotonicUs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = uint64_t(now.QuadPart), freq = uint64_t(frequency.QuadPart);
    return ticks / freq * 1000000u + ticks % freq * 1000000u / freq;
}

uint64_t WallClockUs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;  // 100 ns since 1601
    return t / 10u - 11644473600000000ull;
}

// How a thread sleeps for a time finer than Sleep's milliseconds. Wine's
// NtDelayExecution sleeps to the microsecond (the host's select), while its
// waitable timers, high-resolution ones too, fire on whole milliseconds (under
// Wine 8, 100 and 500 µs took 1.1 ms). On Windows NtDelayExecution keeps the
// scheduler's tick (1 to 15.6 ms), and the precise sleep is a high-resolution
// waitable timer (Windows 10 1803 and later; about 0.5 ms), or an ordinary one
// at the tick before that.
using DelayExecutionCall = LONG(NTAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);
constexpr DWORD kHighResolutionTimer = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// The end of every wait is spent yielding on the performance counter, so
// that a sleep that wakes a little late does not make the wait longer.
constexpr uint32_t kYieldSpinUs = 100;

// NtDelayExecution when the process runs under Wine (whose ntdll says its
// version), otherwise nullptr.
static DelayExecutionCall WineDelayExecution() {
    static DelayExecutionCall call = []() -> DelayExecutionCall {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return nullptr;
        return reinterpret_cast<DelayExecutionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
    }();
    return call;
}

static void SleepOnTimer(uint32_t microseconds) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -LONGLONG(microseconds) * 10;  // relative, in 100 ns
    if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer, INFINITE);
    else
        Sleep(microseconds / 1000u);
    if (timer != nullptr) CloseHandle(timer);
}

void SleepUs(uint32_t microseconds) {
    uint64_t until = MonotonicUs() + microseconds;
    if (microseconds > kYieldSpinUs) {
        uint32_t asleep = microseconds - kYieldSpinUs;
        if (DelayExecutionCall delay = WineDelayExecution()) {
            LARGE_INTEGER interval;
            interval.QuadPart = -LONGLONG(asleep) * 10;
            delay(FALSE, &interval);
        } else {
            SleepOnTimer(asleep);
        }
    }
    while (MonotonicUs() < until) SwitchToThread();
}

std::string GetEnv(const char* name) {
    char buffer[1024];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return "";
    return std::string(buffer, n);
}

void PinLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&PinLibrary), &self);
}

static void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

static void MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

// The system's text of a Winsock error, without its line end.
static std::string SocketErrorText(int code) {
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    return n > 0 ? std::string(text, n) : "Winsock error " + std::to_string(code);
}

Socket ListenLoopback(uint16_t port, uint16_t* bound, std::string* error) {
    StartWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        *error = SocketErrorText(WSAGetLastError());
        return kNoSocket;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = SocketErrorText(WSAGetLastError());
        closesocket(s);
        return kNoSocket;
    }
    MakeNonBlocking(s);
    *bound = ntohs(addr.sin_port);
    return Socket(s);
}

Socket Accept(Socket listener) {
    SOCKET s = accept(SOCKET(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kNoSocket;
    MakeNonBlocking(s);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return Socket(s);
}

void WaitReadable(const std::vector<Socket>& sockets, uint32_t timeoutMs, std::vector<bool>* ready) {
    fd_set set;
    FD_ZERO(&set);
    for (Socket s : sockets) FD_SET(SOCKET(s), &set);
    ready->assign(sockets.size(), false);
    timeval tv{long(timeoutMs / 1000), long(timeoutMs % 1000 * 1000)};
    if (sockets.empty()) {
        Sleep(timeoutMs);
        return;
    }
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) return;
    for (size_t i = 0; i < sockets.size(); ++i) (*ready)[i] = FD_ISSET(SOCKET(sockets[i]), &set) != 0;
}

long Receive(Socket s, char* buffer, size_t size) {
    int n = recv(SOCKET(s), buffer, int(size), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return n;
}

long Send(Socket s, const char* data, size_t size) {
    int n = send(SOCKET(s), data, int(size), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return n;
}

void CloseSocket(Socket s) {
    if (s != kNoSocket) closesocket(SOCKET(s));
}

// Windows has no pseudo-terminals: a COM port's other end is a driver's.
Socket OpenPty(std::string*, std::string* error) {
    *error = "pseudo-terminals exist on POSIX systems only";
    return kNoSocket;
}

bool PtyPeerPresent(Socket) { return false; }

void DiscardPtyOutput(Socket) {}

long ReadPty(Socket, char*, size_t) { return -1; }

long WritePty(Socket, const char*, size_t) { return -1; }

void ClosePty(Socket) {}

}  // namespace qsim::os
