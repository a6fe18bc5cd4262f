// PassThruOpen, PassThruClose, PassThruConnect and PassThruDisconnect.
#include <cctype>
#include <cstring>
#include <string>

#include "j2534/backend.h"
#include "j2534/frontend/devices.h"
#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

std::string Lower(const char* s) {
    std::string out;
    for (; *s; ++s) out += char(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// The adapter a name selects: 0..3, -1 for "the first free one", -2 for none.
int AdapterOfName(const char* name) {
    if (!name || !*name) return -1;
    std::string n = Lower(name);
    if (n == "quarlexsim") return -1;
    if (n.size() == 11 && n.compare(0, 10, "quarlexsim") == 0 && n[10] >= '1' && n[10] < '1' + kMaxDevices)
        return n[10] - '1';
    return -2;
}

}  // namespace

int32_t OpenDevice(const char* name, uint32_t* deviceId) {
    Vehicle& v = V();
    if (!deviceId) return Fail(ERR_NULL_PARAMETER, "pDeviceID is NULL");
    const std::string library = Backend().LibraryName;
    if (v.noAdapter) return Fail(ERR_DEVICE_NOT_CONNECTED, ("No " + library + " adapter is attached").c_str());
    // A backend with adapters of its own reads the name; the front end's names are QuarlexSim1 to 4.
    int index = Backend().OpenAdapter ? -1 : AdapterOfName(name);
    if (index == -2) return Fail(ERR_DEVICE_NOT_CONNECTED, "No adapter of this name (QuarlexSim1 to QuarlexSim4)");
    if (index == -1) {
        for (int i = 0; i < kMaxDevices && index < 0; ++i)
            if (!v.devices[i].open) index = i;
        if (index < 0) return Fail(ERR_DEVICE_IN_USE, ("Every " + library + " adapter is open").c_str());
    } else if (v.devices[index].open) {
        return Fail(ERR_DEVICE_IN_USE, "The adapter is already open");
    }
    bool first = true;
    for (const Device& d : v.devices) first = first && !d.open;
    if (Backend().OpenAdapter)
        if (int32_t status = Backend().OpenAdapter(name)) return status;
    Device& d = v.devices[index];
    d = Device{};
    d.open = true;
    d.id = uint32_t(index + 1);
    *deviceId = d.id;
    if (first) OnFirstOpen();
    return STATUS_NOERROR;
}

int32_t CloseDevice(uint32_t deviceId) {
    Device* d = FindDevice(deviceId);
    if (!d) return Fail(ERR_INVALID_DEVICE_ID, "No open device has this DeviceID");
    std::vector<uint32_t> ids;
    for (auto& [id, ch] : V().channels)
        if (ch.deviceId == deviceId) ids.push_back(id);
    for (uint32_t id : ids) CloseChannel(id);
    *d = Device{};
    bool last = true;
    for (const Device& other : V().devices) last = last && !other.open;
    if (last && Backend().CloseAdapter) Backend().CloseAdapter();
    return STATUS_NOERROR;
}

static bool SharesLine(const ProtocolInfo& a, const ProtocolInfo& b) {
    if (a.protocolId == b.protocolId) return true;
    return a.family == Family::KLine && b.family == Family::KLine;  // one K-line per adapter
}

int32_t Connect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baud, uint32_t* channelId) {
    if (!channelId) return Fail(ERR_NULL_PARAMETER, "pChannelID is NULL");
    if (!FindDevice(deviceId)) return Fail(ERR_INVALID_DEVICE_ID, "No open device has this DeviceID");
    const ProtocolInfo* p = FindProtocol(protocolId);
    if (!p)
        return Fail(ERR_INVALID_PROTOCOL_ID,
                    (std::string("Protocol not supported by ") + Backend().LibraryName).c_str());
    if (flags & ~p->allowedFlags) return Fail(ERR_INVALID_FLAGS, "Connect flags not valid for the protocol");
    if (!BaudSupported(p->family, baud)) return Fail(ERR_INVALID_BAUDRATE, "Baud rate not supported by the protocol");
    if (int32_t status = Backend().PrepareBus(p->pinSelected ? kNoBus : p->bus, protocolId, baud)) return status;
    Vehicle& v = V();
    for (auto& [id, other] : v.channels)
        if (other.deviceId == deviceId && SharesLine(*p, *FindProtocol(other.protocolId)))
            return Fail(ERR_CHANNEL_IN_USE, "The device already has a channel of this protocol");
    uint32_t id = v.nextChannelId++;
    Channel& ch = v.channels[id];
    ch.id = id;
    ch.deviceId = deviceId;
    ch.protocolId = protocolId;
    ch.flags = flags;
    ConnectChannel(ch);
    ch.config[DATA_RATE] = baud;
    *channelId = id;
    return STATUS_NOERROR;
}

int32_t Disconnect(uint32_t channelId) {
    if (!FindChannel(channelId)) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    CloseChannel(channelId);
    return STATUS_NOERROR;
}

int32_t SetProgrammingVoltage(uint32_t deviceId, uint32_t pin, uint32_t voltage) {
    Device* d = FindDevice(deviceId);
    if (!d) return Fail(ERR_INVALID_DEVICE_ID, "No open device has this DeviceID");
    static const uint32_t pins[] = {0, 6, 9, 11, 12, 13, 14, 15};
    bool pinValid = false;
    for (uint32_t p : pins) pinValid = pinValid || p == pin;
    if (!pinValid) return Fail(ERR_PIN_INVALID, "Programming voltage is for pins 0, 6, 9, 11 to 15");
    bool off = voltage == 0xFFFFFFFFu, ground = voltage == 0xFFFFFFFEu;
    if (ground && pin != 15) return Fail(ERR_PIN_INVALID, "Only pin 15 can be shorted to ground");
    if (!off && !ground && (voltage < 5000 || voltage > 20000))
        return Fail(ERR_EXCEEDED_LIMIT, "Programming voltage must be 5000 to 20000 mV");
    d->programmingPin = pin;
    d->programmingMv = (off || ground) ? 0 : voltage;
    return STATUS_NOERROR;
}

}  // namespace qsim
