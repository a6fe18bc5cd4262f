#include "driver/connections/tables.h"

#include <atomic>
#include <cstdlib>

#include "driver/connections/device_info.h"
#include "driver/passthru/channel_filters.h"

ClientRecord ClientData[kMaxClients];
ConnectRecord ConnectData[kMaxConnections];
DeviceRecord DeviceData[kMaxDevices];
DeviceInfoEntry DeviceInfo[kMaxDeviceInfo];

void ResetDeviceInfo() {
    for (DeviceInfoEntry& entry : DeviceInfo) entry = DeviceInfoEntry{};
}

void ResetAddressSlots(int connectIndex) {
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) ResetAddressSlot(slot);
    for (BamRxSession& rx : ConnectData[connectIndex].BamRx) rx.State = BamRxState::Free;
}

void ResetAllTables() {
    for (int i = 0; i < kMaxDevices; ++i) {
        DeviceData[i] = DeviceRecord{};
        PublishDeviceId(i, -1);
    }
    for (int i = 0; i < kMaxClients; ++i) {
        ClientData[i] = ClientRecord{};
        PublishClientDeviceIndex(i, -1);
        PublishClientSemaphore(i, nullptr);
    }
    for (int c = 0; c < kMaxConnections; ++c) {
        ConnectRecord& conn = ConnectData[c];
        conn.InUse = false;
        conn.ChannelID = -1;
        conn.ProtocolID = 0;
        conn.BaudRate = 0;
        conn.ConnectFlags = 0;
        conn.PassAllFilterID = -1;
        conn.IsAppPacketizingIncomingMsgs = -1;
        conn.J1939FiltersSet = 0;
        ResetAddressSlots(c);
        ForgetFlowControlFilters(c);
    }
    ResetDeviceInfo();
}

int CountOpenDevices() {
    int open = 0;
    for (DeviceRecord& dev : DeviceData) {
        if (std::atomic_ref<int16_t>(dev.RP1210DeviceID).load(std::memory_order_acquire) != -1) ++open;
    }
    return open;
}

int32_t J2534HandleOfDevice(int deviceIndex) {
    if (deviceIndex < 0 || deviceIndex >= kMaxDevices) return -1;
    return DeviceData[deviceIndex].J2534DeviceID;
}

void FreeRxQueue(RxQueue* queue) { plat::FreePages(queue); }

int32_t ClientDeviceIndexShared(int clientIndex) {
    return std::atomic_ref<int32_t>(ClientData[clientIndex].DeviceIndex).load(std::memory_order_acquire);
}

plat::Semaphore ClientSemaphoreShared(int clientIndex) {
    return std::atomic_ref<plat::Semaphore>(ClientData[clientIndex].ClientSemaphore).load(std::memory_order_acquire);
}

int32_t ClientMaxErrorMessageSizeShared(int clientIndex) {
    return std::atomic_ref<int32_t>(ClientData[clientIndex].MaxErrorMessageSize).load(std::memory_order_acquire);
}

void PublishClientDeviceIndex(int clientIndex, int32_t deviceIndex) {
    std::atomic_ref<int32_t>(ClientData[clientIndex].DeviceIndex).store(deviceIndex, std::memory_order_release);
}

void PublishClientSemaphore(int clientIndex, plat::Semaphore sem) {
    std::atomic_ref<plat::Semaphore>(ClientData[clientIndex].ClientSemaphore).store(sem, std::memory_order_release);
}

void PublishClientMaxErrorMessageSize(int clientIndex, int32_t size) {
    std::atomic_ref<int32_t>(ClientData[clientIndex].MaxErrorMessageSize).store(size, std::memory_order_release);
}

namespace {
// Application threads pausing on each client's semaphore right now.
std::atomic<int> SemaphoreUsers[kMaxClients];
}  // namespace

// A user registers before it reads the handle and the retirer clears the
// handle before it counts the users (both sequentially consistent), so a
// user that read a handle is always seen by the retirer.
void PauseOnClientSemaphore(int clientIndex, uint32_t timeoutMs) {
    SemaphoreUsers[clientIndex].fetch_add(1);
    plat::Semaphore sem = ClientSemaphoreShared(clientIndex);
    if (sem != nullptr) plat::WaitSemaphoreObject(sem, timeoutMs);
    SemaphoreUsers[clientIndex].fetch_sub(1);
}

void RetireClientSemaphore(int clientIndex) {
    plat::Semaphore sem = ClientData[clientIndex].ClientSemaphore;
    if (sem == nullptr) return;
    std::atomic_ref<plat::Semaphore>(ClientData[clientIndex].ClientSemaphore).store(nullptr);
    while (SemaphoreUsers[clientIndex].load() != 0) plat::YieldThread();
    plat::CloseSemaphoreObject(sem);
}

void PublishDeviceId(int deviceIndex, int16_t rp1210DeviceId) {
    std::atomic_ref<int16_t>(DeviceData[deviceIndex].RP1210DeviceID).store(rp1210DeviceId, std::memory_order_release);
}
