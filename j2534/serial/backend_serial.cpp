// QuarlexSerial's backend: the first CAN pair of the front end is an SLCAN
// adapter on a serial port or a TCP connection; the other buses do not
// exist. One adapter at a time: every device of the process opens the same
// port, and the adapter is closed with the last of them.
#include <string>

#include "j2534/backend.h"
#include "j2534/os.h"
#include "j2534/serial/serial_adapter.h"
#include "j2534/serial/serial_port_name.h"
#include "j2534/serial/serial_registration.h"

namespace qsim {

namespace {

// Set by the environment, these come before the registration's (tests, and
// a user who tries a port before registering it).
constexpr char kPortVariable[] = "QUARLEX_SERIAL_PORT";
constexpr char kListenOnlyVariable[] = "QUARLEX_SERIAL_LISTEN_ONLY";

struct PortChoice {
    std::string port;
    bool listenOnly = false;
};

PortChoice ChoosePort(const char* name) {
    SerialRegistration reg = ReadSerialRegistration();
    PortChoice choice{reg.port, reg.listenOnly};
    std::string fromEnvironment = os::GetEnv(kPortVariable);
    if (!fromEnvironment.empty()) choice.port = fromEnvironment;
    std::string listen = os::GetEnv(kListenOnlyVariable);
    if (!listen.empty()) choice.listenOnly = ListenOnlyText(listen);
    if (name != nullptr && *name != '\0') choice.port = name;
    return choice;
}

int32_t OpenAdapter(const char* name) {
    PortChoice choice = ChoosePort(name);
    if (choice.port.empty())
        return Fail(ERR_DEVICE_NOT_CONNECTED,
                    "QuarlexSerial: no port named (COM5, /dev/ttyACM0, host:port) or registered");
    PortName port;
    std::string why;
    if (!ParsePortName(choice.port, &port, &why)) return Fail(ERR_DEVICE_NOT_CONNECTED, why.c_str());
    if (SerialSession* open = CurrentSerialSession()) {
        if (SamePort(SerialPortOf(*open), port)) return STATUS_NOERROR;
        return Fail(ERR_DEVICE_IN_USE,
                    ("QuarlexSerial: " + SerialPortOf(*open).text + " is open; one adapter at a time").c_str());
    }
    int32_t status = STATUS_NOERROR;
    std::shared_ptr<SerialSession> session = OpenSerialSession(port, choice.listenOnly, &status);
    if (!session) return status;
    V().firmwareVersion = SerialFirmwareText(*session);
    SetCurrentSerialSession(std::move(session));
    return STATUS_NOERROR;
}

void CloseAdapter();

void Configure() { CloseAdapter(); }

// How many channels run on the bus, and whether one of them is of another protocol.
struct BusUse {
    size_t channels = 0;
    bool otherProtocol = false;
};

BusUse UseOf(uint32_t bus, uint32_t protocolId) {
    BusUse use;
    for (auto& [id, ch] : V().channels) {
        if (ch.bus != bus) continue;
        ++use.channels;
        use.otherProtocol = use.otherProtocol || ch.protocolId != protocolId;
    }
    return use;
}

int32_t PrepareBus(uint32_t bus, uint32_t protocolId, uint32_t rate) {
    bool canLike = IsCanProtocol(protocolId) || IsIsoTpProtocol(protocolId);
    if (bus == kNoBus && canLike) return STATUS_NOERROR;  // pins chosen later
    if (!canLike) return Fail(ERR_NOT_SUPPORTED, "QuarlexSerial carries CAN and ISO 15765 only");
    if (bus != QSIM_BUS_CAN1) return Fail(ERR_PIN_INVALID, "QuarlexSerial's adapter has one CAN pair: pins 6 and 14");
    SerialSession* s = CurrentSerialSession();
    if (s == nullptr) return Fail(ERR_DEVICE_NOT_CONNECTED, "QuarlexSerial: no adapter is open");
    if (int32_t fault = SerialFault(*s)) return fault;
    uint32_t running = SerialBusRate(*s);
    if (running == rate) return STATUS_NOERROR;
    // The adapter has one rate: it changes only under the channel that asks.
    BusUse use = UseOf(bus, protocolId);
    if (running != 0 && (use.otherProtocol || use.channels > 1))
        return Fail(ERR_INVALID_BAUDRATE,
                    ("QuarlexSerial: the adapter runs " + std::to_string(running) + " for another channel").c_str());
    return StartSerialBus(*s, rate);
}

uint32_t BusBitRate(uint32_t bus) {
    SerialSession* s = CurrentSerialSession();
    return bus == QSIM_BUS_CAN1 && s != nullptr ? SerialBusRate(*s) : 0;
}

int32_t Outgoing(const BusFrame& frame) {
    if (frame.sender == kSenderSerialAdapter || frame.bus != QSIM_BUS_CAN1 || frame.bytes.size() < 4)
        return STATUS_NOERROR;
    SerialSession* s = CurrentSerialSession();
    if (s == nullptr) return Fail(ERR_DEVICE_NOT_CONNECTED, "QuarlexSerial: no adapter is open");
    return SendSerialFrame(*s, frame);
}

void CloseAdapter() {
    // The deliverer ends once the session is no longer the current one.
    CloseSerialSession(ReleaseCurrentSerialSession());
}

int32_t BusFault(uint32_t bus) {
    SerialSession* s = CurrentSerialSession();
    if (bus != QSIM_BUS_CAN1 || s == nullptr) return STATUS_NOERROR;
    return SerialFault(*s);
}

constexpr BusBackend kSerialBackend = {Configure,   PrepareBus,   BusBitRate, Outgoing,          false,
                                       OpenAdapter, CloseAdapter, BusFault,   kSerialLibraryName};

}  // namespace

const BusBackend& Backend() { return kSerialBackend; }

}  // namespace qsim
