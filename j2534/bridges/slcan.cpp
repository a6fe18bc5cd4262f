// SLCAN bridge: its thread, accepting clients and moving their bytes.
#include "j2534/bridges/slcan.h"

#include <cstdint>
#include <cstdio>

#include "j2534/sim_core.h"

namespace qsim {

namespace {

constexpr size_t kOutputLimit = 1 << 20;  // a client that does not read loses frames
constexpr uint32_t kWaitMs = 5;           // how often the thread looks at stop, output and absent ptys
constexpr size_t kListenerEntry = SIZE_MAX;

long ReadFrom(bool pty, os::Socket s, char* buffer, size_t size) {
    return pty ? os::ReadPty(s, buffer, size) : os::Receive(s, buffer, size);
}

// The program on the pseudo-terminal closed the port: its session ends, and
// the next program that opens the port starts a new one.
void LosePeer(SlcanBridge::Client& c) {
    if (!c.pty) {
        c.closed = true;
        return;
    }
    ResetSession(c);
    c.absent = true;
}

// The socket is the client's (copied under the lock: a start of the other
// side may move the clients while this thread reads without the lock).
void ReadClient(SlcanBridge& b, size_t index, os::Socket socket, bool pty) {
    char buffer[4096];
    std::string got;
    bool lost = false;
    for (;;) {
        long n = ReadFrom(pty, socket, buffer, sizeof buffer);
        if (n == os::kWouldBlock) break;
        if (n <= 0) {
            lost = true;
            break;
        }
        got.append(buffer, size_t(n));
    }
    std::lock_guard<std::mutex> hold(V().lock);
    SlcanBridge::Client& c = b.clients[index];
    c.input += got;
    TakeClientInput(b, c);
    if (lost) LosePeer(c);
}

void Flush(SlcanBridge::Client& c) {
    while (!c.output.empty() && !c.closed && !c.absent) {
        long n = c.pty ? os::WritePty(c.socket, c.output.data(), c.output.size())
                       : os::Send(c.socket, c.output.data(), c.output.size());
        if (n == os::kWouldBlock) break;
        if (n < 0) {
            LosePeer(c);
            break;
        }
        c.output.erase(0, size_t(n));
    }
}

void CloseClient(const SlcanBridge::Client& c) {
    if (c.pty)
        os::ClosePty(c.socket);
    else
        os::CloseSocket(c.socket);
}

// A program opened the port of an absent pseudo-terminal: what was written
// before its predecessor left is dropped, so it meets only its own session.
void NoticeReturningPeers(SlcanBridge& b) {
    for (auto& c : b.clients) {
        if (!c.pty || !c.absent || !os::PtyPeerPresent(c.socket)) continue;
        os::DiscardPtyOutput(c.socket);
        c.absent = false;
    }
}

// Under the lock: sends what waits, drops closed clients, and lists what to
// watch (owners[i]: the client index, or kListenerEntry).
bool Prepare(SlcanBridge& b, std::vector<os::Socket>* sockets, std::vector<size_t>* owners, std::vector<bool>* ptys) {
    if (b.stop) return false;
    for (auto& c : b.clients) Flush(c);
    for (size_t i = 0; i < b.clients.size(); ++i) {
        if (b.clients[i].closed) {
            CloseClient(b.clients[i]);
            b.clients.erase(b.clients.begin() + long(i--));
        }
    }
    NoticeReturningPeers(b);
    sockets->clear();
    owners->clear();
    ptys->clear();
    if (b.listener != os::kNoSocket) {
        sockets->push_back(b.listener);
        owners->push_back(kListenerEntry);
        ptys->push_back(false);
    }
    for (size_t i = 0; i < b.clients.size(); ++i) {
        if (b.clients[i].absent) continue;
        sockets->push_back(b.clients[i].socket);
        owners->push_back(i);
        ptys->push_back(b.clients[i].pty);
    }
    return true;
}

void AcceptClients(SlcanBridge& b, os::Socket listener) {
    for (os::Socket s; (s = os::Accept(listener)) != os::kNoSocket;) {
        std::lock_guard<std::mutex> hold(V().lock);
        SlcanBridge::Client c;
        c.socket = s;
        c.tag = b.nextTag++;
        b.clients.push_back(c);
    }
}

void Run(SlcanBridge* b) {
    Vehicle& v = V();
    std::vector<os::Socket> sockets;
    std::vector<size_t> owners;
    std::vector<bool> ptys, ready;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(v.lock);
            if (!Prepare(*b, &sockets, &owners, &ptys)) break;
        }
        os::WaitReadable(sockets, kWaitMs, &ready);
        for (size_t i = 0; i < ready.size(); ++i) {
            if (!ready[i]) continue;
            if (owners[i] == kListenerEntry)
                AcceptClients(*b, sockets[i]);
            else
                ReadClient(*b, owners[i], sockets[i], ptys[i]);
        }
    }
    for (auto& c : b->clients) CloseClient(c);
    os::CloseSocket(b->listener);
}

// The bus's bridge, made and started when it has none. Needs the vehicle lock.
SlcanBridge* BridgeOf(uint32_t bus) {
    BusState& state = V().buses[bus];
    if (state.bridge) return state.bridge;
    auto* b = new SlcanBridge;
    b->bus = bus;
    b->thread = std::thread(Run, b);
    state.bridge = b;
    return b;
}

}  // namespace

void ResetSession(SlcanBridge::Client& c) {
    c.input.clear();
    c.output.clear();
    c.open = c.listenOnly = c.timestamps = c.overlong = false;
    c.bitrate = 0;
}

void TakeClientInput(SlcanBridge& b, SlcanBridge::Client& c) {
    size_t start = 0;
    for (size_t i = 0; i < c.input.size(); ++i) {
        char ch = c.input[i];
        if (ch != '\r' && ch != '\n') continue;
        size_t length = i - start;
        std::string line = c.input.substr(start, length);
        start = i + 1;
        if (c.overlong) {
            c.overlong = false;  // the end of a line already answered
        } else if (length > kSlcanLineLimit) {
            c.output += '\a';
        } else if (!line.empty()) {
            c.output += SlcanCommand(b, c, line);
        }
    }
    c.input.erase(0, start);
    if (c.input.size() > kSlcanLineLimit) {
        // Too long to be a command: answered now, the rest dropped as it comes.
        c.input.clear();
        if (!c.overlong) c.output += '\a';
        c.overlong = true;
    }
}

int32_t StartBridge(uint32_t bus, uint16_t port, uint32_t* boundPort) {
    if (!IsCanBus(bus)) return Fail(ERR_NOT_SUPPORTED, "The SLCAN bridge serves the CAN buses only");
    SlcanBridge* existing = V().buses[bus].bridge;
    if (existing && existing->listener != os::kNoSocket)
        return Fail(ERR_DEVICE_IN_USE, "A bridge already serves this bus on a TCP port");
    uint16_t bound = 0;
    std::string error;
    os::Socket listener = os::ListenLoopback(port, &bound, &error);
    if (listener == os::kNoSocket) {
        // The system's reason tells a port in use from one that needs privileges.
        char text[80];
        std::snprintf(text, sizeof text, "Could not listen on 127.0.0.1:%u: %s", unsigned(port), error.c_str());
        return Fail(ERR_FAILED, text);
    }
    SlcanBridge* b = BridgeOf(bus);
    b->port = bound;
    b->listener = listener;
    if (boundPort) *boundPort = bound;
    return STATUS_NOERROR;
}

int32_t StartPtyBridge(uint32_t bus, size_t pathLimit, std::string* slavePath) {
    if (!IsCanBus(bus)) return Fail(ERR_NOT_SUPPORTED, "The SLCAN bridge serves the CAN buses only");
    SlcanBridge* existing = V().buses[bus].bridge;
    if (existing && !existing->ptyPath.empty())
        return Fail(ERR_DEVICE_IN_USE, "A bridge already serves this bus on a pseudo-terminal");
    std::string path, error;
    os::Socket master = os::OpenPty(&path, &error);
    if (master == os::kNoSocket) {
        char text[80];
        std::snprintf(text, sizeof text, "Could not make a pseudo-terminal: %s", error.c_str());
        return Fail(ERR_FAILED, text);
    }
    if (path.size() > pathLimit) {
        os::ClosePty(master);
        return Fail(ERR_FAILED, "The pseudo-terminal's path is longer than the caller's buffer");
    }
    SlcanBridge* b = BridgeOf(bus);
    SlcanBridge::Client c;
    c.socket = master;
    c.tag = b->nextTag++;
    c.pty = true;
    // Absent until a program opens the slave side: nothing is written before.
    c.absent = true;
    b->clients.push_back(c);
    b->ptyPath = path;
    *slavePath = path;
    return STATUS_NOERROR;
}

SlcanBridge* DetachBridge(uint32_t bus) {
    BusState& state = V().buses[bus];
    SlcanBridge* b = state.bridge;
    state.bridge = nullptr;
    if (b) b->stop = true;
    return b;
}

void JoinBridge(SlcanBridge* b) {
    if (b->thread.joinable()) b->thread.join();
    delete b;
}

void BridgeSee(SlcanBridge* b, const BusFrame& frame) {
    for (auto& c : b->clients) {
        if (!c.open || c.tag == frame.exclude || c.output.size() > kOutputLimit) continue;
        c.output += SlcanFrameLine(frame, c.timestamps);
        // On the line at once, as an adapter sends a frame when it has it:
        // the thread only sends what a full connection left.
        Flush(c);
    }
}

}  // namespace qsim
