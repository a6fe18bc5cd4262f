// SLCAN bridge: its thread, accepting clients and moving their bytes.
#include "sim/bridges/slcan.h"

#include <cstdio>

#include "sim/sim_core.h"

namespace qsim {

namespace {

constexpr size_t kOutputLimit = 1 << 20;  // a client that does not read loses frames
void ReadClient(SlcanBridge& b, size_t index) {
    char buffer[4096];
    std::string got;
    bool closed = false;
    for (;;) {
        long n = os::Receive(b.clients[index].socket, buffer, sizeof buffer);
        if (n == os::kWouldBlock) break;
        if (n <= 0) {
            closed = true;
            break;
        }
        got.append(buffer, size_t(n));
    }
    std::lock_guard<std::mutex> hold(V().lock);
    SlcanBridge::Client& c = b.clients[index];
    c.closed = c.closed || closed;
    c.input += got;
    TakeClientInput(b, c);
}

void Flush(SlcanBridge::Client& c) {
    while (!c.output.empty() && !c.closed) {
        long n = os::Send(c.socket, c.output.data(), c.output.size());
        if (n == os::kWouldBlock) break;
        if (n < 0) {
            c.closed = true;
            break;
        }
        c.output.erase(0, size_t(n));
    }
}

void Run(SlcanBridge* b) {
    Vehicle& v = V();
    std::vector<os::Socket> sockets;
    std::vector<bool> ready;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(v.lock);
            if (b->stop) break;
            for (auto& c : b->clients) Flush(c);
            for (size_t i = 0; i < b->clients.size(); ++i) {
                if (b->clients[i].closed) {
                    os::CloseSocket(b->clients[i].socket);
                    b->clients.erase(b->clients.begin() + long(i--));
                }
            }
            sockets = {b->listener};
            for (auto& c : b->clients) sockets.push_back(c.socket);
        }
        os::WaitReadable(sockets, 5, &ready);
        if (ready[0]) {
            for (os::Socket s; (s = os::Accept(b->listener)) != os::kNoSocket;) {
                std::lock_guard<std::mutex> hold(v.lock);
                SlcanBridge::Client c;
                c.socket = s;
                c.tag = b->nextTag++;
                b->clients.push_back(c);
            }
        }
        for (size_t i = 1; i < ready.size(); ++i)
            if (ready[i]) ReadClient(*b, i - 1);
    }
    for (auto& c : b->clients) os::CloseSocket(c.socket);
    os::CloseSocket(b->listener);
}

}  // namespace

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
    BusState& state = V().buses[bus];
    if (state.bridge) return Fail(ERR_DEVICE_IN_USE, "A bridge already serves this bus");
    uint16_t bound = 0;
    os::Socket listener = os::ListenLoopback(port, &bound);
    if (listener == os::kNoSocket) {
        char text[80];
        std::snprintf(text, sizeof text, "Could not listen on 127.0.0.1:%u", unsigned(port));
        return Fail(ERR_FAILED, text);
    }
    auto* b = new SlcanBridge;
    b->bus = bus;
    b->port = bound;
    b->listener = listener;
    b->thread = std::thread(Run, b);
    state.bridge = b;
    if (boundPort) *boundPort = bound;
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
    }
}

}  // namespace qsim
