#include "j2534/socketcan/can_refusal.h"

#include <cerrno>
#include <cstring>

#include "quarlex_j2534.h"

namespace qsim {

namespace {

Refusal KindOfErrno(int error) {
    switch (error) {
        case ENOBUFS:
        case EAGAIN: return Refusal::QueueFull;
        case ENETDOWN: return Refusal::Down;
        case ENXIO:
        case ENODEV: return Refusal::Gone;
        default: return Refusal::Other;
    }
}

std::string TextOf(Refusal kind, int error, const std::string& iface) {
    const std::string& i = iface;
    switch (kind) {
        case Refusal::QueueFull: return "QuarlexCan: the transmit queue of " + i + " is full; write again later";
        case Refusal::Down: return "QuarlexCan: " + i + " is down; bring it up: ip link set " + i + " up";
        case Refusal::Gone: return "QuarlexCan: interface " + i + " is gone; it is used again once it is back";
        case Refusal::BusOff:
            return "QuarlexCan: " + i + " is bus-off; restart: ip link set " + i + " type can restart";
        case Refusal::Other: break;
    }
    return "QuarlexCan: sending on " + i + " failed: " + std::strerror(error);
}

int32_t StatusOf(Refusal kind) {
    switch (kind) {
        case Refusal::QueueFull: return ERR_BUFFER_FULL;
        case Refusal::Down:
        case Refusal::Gone: return ERR_DEVICE_NOT_CONNECTED;
        case Refusal::BusOff:  // J2534 04.04 has no bus-off status: the general one, with the text
        case Refusal::Other: break;
    }
    return ERR_FAILED;
}

}  // namespace

RefusalInfo RefusalOfSend(int error, bool busOff, const std::string& iface) {
    Refusal kind = KindOfErrno(error);
    if (kind == Refusal::QueueFull && busOff) kind = Refusal::BusOff;
    return {kind, StatusOf(kind), TextOf(kind, error, iface)};
}

RefusalInfo RefusalOfRate(const std::string& iface, uint32_t interfaceRate, uint32_t wantedRate) {
    return {Refusal::Other, ERR_INVALID_BAUDRATE,
            "QuarlexCan: " + iface + " runs " + std::to_string(interfaceRate) + "; ip link set " + iface +
                " type can bitrate " + std::to_string(wantedRate)};
}

std::string TextOfSocketFailure(int error, const std::string& iface) {
    // The protocol family is missing when the can and can_raw modules are
    // not loaded (and cannot be loaded on demand).
    if (error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT)
        return "QuarlexCan: no CAN in this kernel (for " + iface + "); as root: modprobe can_raw";
    return "QuarlexCan: no CAN socket for " + iface + ": " + std::strerror(error);
}

std::string TextOfMissingInterface(const std::string& iface) {
    return "QuarlexCan: interface " + iface + " does not exist; ip link show type can lists them";
}

}  // namespace qsim
