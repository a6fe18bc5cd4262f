// Several RP1210 applications on one CAN interface: what each of them sends
// and watches, shared by the test (one application, with the kernel's raw
// socket as a third node) and the second application it starts as a process
// of its own.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "quarlex_app.h"

namespace kerneltest {

constexpr char kSharedBus[] = "vcan0";
// Each application connects this many CAN clients, and each client sends one
// frame of its own identifier.
constexpr int kClientsPerApp = 2;
// The frames of the first application (the test), of the second and of the
// kernel's node: extended identifiers, one per client or per frame.
constexpr uint32_t kFirstAppIds[kClientsPerApp] = {0x18FF0A01, 0x18FF0A02};
constexpr uint32_t kSecondAppIds[kClientsPerApp] = {0x18FF0B01, 0x18FF0B02};
constexpr uint32_t kKernelIds[] = {0x18FF0C01, 0x18FF0C02};
// Waits inside the emulated machine are generous: it runs without hardware help.
constexpr int kSharedWaitMs = 30000;

// The RP1210 CAN transmit layout of an extended frame: type 1, the identifier
// most significant byte first, the data.
Bytes CanTxMessage(uint32_t id, const Bytes& data);
// The identifier of a message in the CAN receive layout (time stamp, type,
// identifier, data).
uint32_t IdOfCanRx(const Bytes& message);

// Connects kClientsPerApp CAN clients of device 1, each passing every frame;
// false with the driver's text in *error.
bool ConnectPassingClients(QuarlexApp& app, std::vector<int16_t>* clients, std::string* error);
// Sends each client's frame: ids[i] from clients[i].
bool SendFromEach(QuarlexApp& app, const std::vector<int16_t>& clients, const uint32_t* ids);
// Reads every client until each has received every identifier of wanted
// (others may come too), within kSharedWaitMs; "" when they have, else what
// is missing.
std::string AwaitOnEach(QuarlexApp& app, const std::vector<int16_t>& clients, const std::set<uint32_t>& wanted);

}  // namespace kerneltest
