#include "j2534/socketcan/can_netlink.h"

#include <cstring>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qsim {

namespace {

constexpr int kAnswerWaitMs = 1000;
constexpr size_t kAnswerBufferSize = 16384;

// The attributes of one level of an rtnetlink message: each is a 4-byte
// header (length, type) and a payload, aligned to 4 bytes.
struct AttributeWalk {
    const uint8_t* at;
    size_t left;

    // The next attribute, or false at the end or on a malformed length.
    bool Next(uint16_t* type, const uint8_t** payload, size_t* payloadSize) {
        if (left < sizeof(rtattr)) return false;
        rtattr header;
        std::memcpy(&header, at, sizeof header);
        if (header.rta_len < sizeof(rtattr) || header.rta_len > left) return false;
        *type = header.rta_type & NLA_TYPE_MASK;
        *payload = at + RTA_LENGTH(0);
        *payloadSize = header.rta_len - RTA_LENGTH(0);
        size_t step = RTA_ALIGN(header.rta_len);
        at += step < left ? step : left;
        left -= step < left ? step : left;
        return true;
    }
};

uint32_t ReadU32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void ReadCanData(const uint8_t* data, size_t size, LinkFacts* facts) {
    AttributeWalk walk{data, size};
    uint16_t type;
    const uint8_t* payload;
    size_t n;
    while (walk.Next(&type, &payload, &n)) {
        if (type == IFLA_CAN_BITTIMING && n >= sizeof(can_bittiming))
            facts->bitRate = ReadU32(payload + offsetof(can_bittiming, bitrate));
        if (type == IFLA_CAN_STATE && n >= sizeof(uint32_t)) facts->state = CanState(ReadU32(payload));
    }
}

void ReadLinkInfo(const uint8_t* data, size_t size, LinkFacts* facts) {
    AttributeWalk walk{data, size};
    uint16_t type;
    const uint8_t* payload;
    size_t n;
    while (walk.Next(&type, &payload, &n)) {
        if (type == IFLA_INFO_KIND)
            facts->kind.assign(reinterpret_cast<const char*>(payload),
                               strnlen(reinterpret_cast<const char*>(payload), n));
        if (type == IFLA_INFO_DATA) ReadCanData(payload, n, facts);
    }
}

}  // namespace

bool ParseLinkMessage(const uint8_t* data, size_t size, LinkFacts* facts) {
    *facts = LinkFacts{};
    if (size < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    nlmsghdr header;
    std::memcpy(&header, data, sizeof header);
    if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len > size ||
        header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return false;
    ifinfomsg info;
    std::memcpy(&info, data + NLMSG_HDRLEN, sizeof info);
    facts->up = (info.ifi_flags & IFF_UP) != 0;
    size_t first = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    if (first > header.nlmsg_len) return true;
    AttributeWalk walk{data + first, header.nlmsg_len - first};
    uint16_t type;
    const uint8_t* payload;
    size_t n;
    while (walk.Next(&type, &payload, &n))
        if (type == IFLA_LINKINFO) ReadLinkInfo(payload, n, facts);
    return true;
}

bool QueryLink(const std::string& iface, LinkFacts* facts) {
    unsigned index = if_nametoindex(iface.c_str());
    if (index == 0) return false;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval wait{0, kAnswerWaitMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = int(index);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = false;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(request.header.nlmsg_len)) {
        uint8_t answer[kAnswerBufferSize];
        ssize_t n = recv(fd, answer, sizeof answer, 0);
        ok = n > 0 && ParseLinkMessage(answer, size_t(n), facts);
    }
    close(fd);
    return ok;
}

}  // namespace qsim
