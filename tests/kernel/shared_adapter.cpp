#include "shared_adapter.h"

#include <chrono>
#include <cstdio>

namespace kerneltest {

namespace {

constexpr size_t kCanRxIdAt = 5;  // after the 4-byte time stamp and the type
constexpr size_t kCanRxHeader = 9;
constexpr int kReadSliceMs = 100;

}  // namespace

Bytes CanTxMessage(uint32_t id, const Bytes& data) {
    Bytes m = {1, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    m.reserve(m.size() + data.size());  // GCC 12 takes the insert for an overrun without it
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

uint32_t IdOfCanRx(const Bytes& m) {
    if (m.size() < kCanRxHeader) return 0;
    return (uint32_t(m[kCanRxIdAt]) << 24) | (uint32_t(m[kCanRxIdAt + 1]) << 16) | (uint32_t(m[kCanRxIdAt + 2]) << 8) |
           m[kCanRxIdAt + 3];
}

bool ConnectPassingClients(QuarlexApp& app, std::vector<int16_t>* clients, std::string* error) {
    for (int i = 0; i < kClientsPerApp; ++i) {
        int16_t client = app.Connect("CAN");
        if (client < 0 || client >= 128) {
            *error = "connect: " + app.ErrorText(client, -1);
            return false;
        }
        clients->push_back(client);
        if (int16_t rc = app.Command(client, RP1210_Set_All_Filters_States_to_Pass, {}); rc != 0) {
            *error = "pass all: " + app.ErrorText(rc, client);
            return false;
        }
    }
    return true;
}

bool SendFromEach(QuarlexApp& app, const std::vector<int16_t>& clients, const uint32_t* ids) {
    for (size_t i = 0; i < clients.size(); ++i)
        if (app.Send(clients[i], CanTxMessage(ids[i], {uint8_t(i), 0x55})) != 0) return false;
    return true;
}

std::string AwaitOnEach(QuarlexApp& app, const std::vector<int16_t>& clients, const std::set<uint32_t>& wanted) {
    std::vector<std::set<uint32_t>> missing(clients.size(), wanted);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSharedWaitMs);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < end) {
        all = true;
        for (size_t i = 0; i < clients.size(); ++i) {
            Bytes m;
            while (!missing[i].empty() && app.Read(clients[i], &m, kReadSliceMs)) missing[i].erase(IdOfCanRx(m));
            all = all && missing[i].empty();
        }
    }
    std::string text;
    for (size_t i = 0; i < clients.size(); ++i)
        for (uint32_t id : missing[i]) {
            char line[64];
            std::snprintf(line, sizeof line, "client %d never received %08X; ", clients[i], unsigned(id));
            text += line;
        }
    return text;
}

}  // namespace kerneltest
