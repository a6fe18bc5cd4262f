// Why an interface would not take a frame or a bit rate, as a J2534 status
// and a last-error text that says what to do. The texts fit the 80
// characters of PassThruGetLastError for interface names of up to 8
// characters; longer names cut the end off.
#pragma once

#include <cstdint>
#include <string>

namespace qsim {

enum class Refusal {
    QueueFull,  // ENOBUFS, EAGAIN: the interface's transmit queue is full
    Down,       // ENETDOWN: the interface is down
    Gone,       // ENXIO, ENODEV: the interface was removed (an adapter unplugged)
    BusOff,     // the controller left the bus after too many errors
    Other,      // any other error of the kernel
};

struct RefusalInfo {
    Refusal kind;
    int32_t status;  // the J2534 status
    std::string text;
};

// The refusal of a send() that failed with errno `error`. A full queue on a
// controller that is bus-off is told as bus-off: that is why it is full.
RefusalInfo RefusalOfSend(int error, bool busOff, const std::string& iface);

// The refusal of a channel's bit rate on an interface that runs at another
// one: QuarlexCan does not change the rate of a shared interface.
RefusalInfo RefusalOfRate(const std::string& iface, uint32_t interfaceRate, uint32_t wantedRate);

// The text of a connect whose CAN socket cannot be made (errno `error`): a
// kernel without CAN sockets is told with the module to load.
std::string TextOfSocketFailure(int error, const std::string& iface);
// The text of a connect to an interface that does not exist.
std::string TextOfMissingInterface(const std::string& iface);

}  // namespace qsim
