// What rtnetlink tells about a CAN interface: whether it is up, its bit rate
// and its controller state. Reading needs no privilege; QuarlexCan never
// changes an interface (that needs it down, CAP_NET_ADMIN, and it is shared
// with every other process on the bus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qsim {

// The controller states of the kernel's CAN devices (linux/can/netlink.h).
enum class CanState : uint32_t {
    ErrorActive = 0,
    ErrorWarning = 1,
    ErrorPassive = 2,
    BusOff = 3,
    Stopped = 4,
    Sleeping = 5,
    Unknown = 0xFFFFFFFFu,  // the interface reports none (vcan)
};

struct LinkFacts {
    bool up = false;       // IFF_UP of the link
    std::string kind;      // IFLA_INFO_KIND: "can", "vcan", ...
    uint32_t bitRate = 0;  // IFLA_CAN_BITTIMING's bitrate; 0: the interface has no bit timing
    CanState state = CanState::Unknown;
};

// Reads the facts from one RTM_NEWLINK answer (netlink header first) of
// `size` bytes; false when the buffer is not such a message (an NLMSG_ERROR
// answer, a truncated or malformed one). Every length in it is checked.
bool ParseLinkMessage(const uint8_t* data, size_t size, LinkFacts* facts);

// Asks the kernel about the interface with RTM_GETLINK; false when it cannot
// be asked or has no such interface. Waits at most a second for the answer.
bool QueryLink(const std::string& iface, LinkFacts* facts);

}  // namespace qsim
