// Devices and channels: lookup, connect, disconnect and the receive buffer.
#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

uint32_t Channel::Get(uint32_t parameter) const {
    auto it = config.find(parameter);
    return it == config.end() ? 0 : it->second;
}

Channel* FindChannel(uint32_t channelId) {
    auto& channels = V().channels;
    auto it = channels.find(channelId);
    return it == channels.end() ? nullptr : &it->second;
}

Device* FindDevice(uint32_t deviceId) {
    if (deviceId < 1 || deviceId > uint32_t(kMaxDevices)) return nullptr;
    Device& d = V().devices[deviceId - 1];
    return d.open ? &d : nullptr;
}

bool IsCanProtocol(uint32_t protocolId) { return protocolId == CAN || protocolId == CAN_PS; }

bool IsIsoTpProtocol(uint32_t protocolId) { return protocolId == ISO15765 || protocolId == ISO15765_PS; }

uint32_t RawCanProtocolOf(uint32_t protocolId) { return protocolId == ISO15765_PS ? CAN_PS : CAN; }

void PushRx(Channel& ch, RxMessage msg) {
    if (ch.rx.size() >= kRxQueueLimit) {
        ch.rxOverflow = true;
        return;
    }
    ch.rx.push_back(std::move(msg));
    V().changed.notify_all();
}

void ConnectChannel(Channel& ch) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    ch.bus = p->pinSelected ? kNoBus : p->bus;
    DefaultConfig(ch);
}

void CloseChannel(uint32_t channelId) {
    Vehicle& v = V();
    v.channels.erase(channelId);
    v.changed.notify_all();
}

}  // namespace qsim
