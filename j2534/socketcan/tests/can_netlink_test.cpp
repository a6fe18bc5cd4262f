// rtnetlink answers about a link, parsed from bytes as the kernel sends
// them: the bit rate and controller state of a CAN interface, none for vcan,
// and nothing read past a length that lies.
#include <gtest/gtest.h>

#include <cstring>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <vector>

#include "j2534/socketcan/can_netlink.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qsim::CanState;
using qsim::LinkFacts;
using qsim::ParseLinkMessage;

void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One attribute: length (header included), type, payload, padding to 4 bytes.
Bytes Attr(uint16_t type, const Bytes& payload) {
    Bytes b;
    Put16(b, uint16_t(4 + payload.size()));
    Put16(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    while (b.size() % 4) b.push_back(0);
    return b;
}
Bytes Nest(uint16_t type, std::initializer_list<Bytes> inner) {
    Bytes payload;
    for (const Bytes& a : inner) payload.insert(payload.end(), a.begin(), a.end());
    return Attr(type, payload);
}
Bytes U32(uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }

// struct can_bittiming: bitrate, sample point, tq, prop_seg, phase_seg1,
// phase_seg2, sjw, brp.
Bytes BitTiming(uint32_t bitRate) {
    Bytes b;
    for (uint32_t v : {bitRate, 875u, 250u, 6u, 7u, 2u, 1u, 5u}) Put32(b, v);
    return b;
}

// An RTM_NEWLINK answer: netlink header, ifinfomsg, the attributes.
Bytes LinkMessage(uint32_t flags, std::initializer_list<Bytes> attributes, uint16_t type = RTM_NEWLINK) {
    Bytes body;
    body.push_back(AF_UNSPEC);  // ifi_family
    body.push_back(0);          // padding
    Put16(body, 280);           // ifi_type: ARPHRD_CAN
    Put32(body, 3);             // ifi_index
    Put32(body, flags);         // ifi_flags
    Put32(body, 0);             // ifi_change
    for (const Bytes& a : attributes) body.insert(body.end(), a.begin(), a.end());
    Bytes m;
    Put32(m, uint32_t(16 + body.size()));  // nlmsg_len
    Put16(m, type);                        // nlmsg_type
    Put16(m, 0);                           // nlmsg_flags
    Put32(m, 1);                           // nlmsg_seq
    Put32(m, 0);                           // nlmsg_pid
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes CanLink(uint32_t flags, uint32_t bitRate, uint32_t state) {
    return LinkMessage(flags, {Attr(IFLA_IFNAME, Text("can0")),
                               Nest(IFLA_LINKINFO, {Attr(IFLA_INFO_KIND, Text("can")),
                                                    Nest(IFLA_INFO_DATA, {Attr(IFLA_CAN_BITTIMING, BitTiming(bitRate)),
                                                                          Attr(IFLA_CAN_STATE, U32(state))})})});
}

TEST(LinkAnswer, TellsACanInterfacesStateAndBitRate) {
    struct Case {
        const char* what;
        Bytes message;
        bool up;
        const char* kind;
        uint32_t bitRate;
        CanState state;
    } cases[] = {
        {"a CAN interface up at 250 kbit/s", CanLink(IFF_UP | IFF_RUNNING, 250000, 0), true, "can", 250000,
         CanState::ErrorActive},
        {"one down, bus-off, at 500 kbit/s", CanLink(0, 500000, 3), false, "can", 500000, CanState::BusOff},
        {"a virtual CAN interface: no bit timing",
         LinkMessage(IFF_UP, {Nest(IFLA_LINKINFO, {Attr(IFLA_INFO_KIND, Text("vcan"))})}), true, "vcan", 0,
         CanState::Unknown},
        {"the nested flag on the link info",
         LinkMessage(IFF_UP,
                     {Nest(IFLA_LINKINFO | NLA_F_NESTED,
                           {Attr(IFLA_INFO_KIND, Text("can")),
                            Nest(IFLA_INFO_DATA | NLA_F_NESTED, {Attr(IFLA_CAN_BITTIMING, BitTiming(125000))})})}),
         true, "can", 125000, CanState::Unknown},
        {"no link info at all", LinkMessage(IFF_UP, {Attr(IFLA_MTU, U32(16))}), true, "", 0, CanState::Unknown},
        {"a bit timing shorter than its structure is not read",
         LinkMessage(IFF_UP, {Nest(IFLA_LINKINFO, {Nest(IFLA_INFO_DATA, {Attr(IFLA_CAN_BITTIMING, U32(500000))})})}),
         true, "", 0, CanState::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkFacts facts;
        ASSERT_TRUE(ParseLinkMessage(c.message.data(), c.message.size(), &facts));
        EXPECT_EQ(facts.up, c.up);
        EXPECT_EQ(facts.kind, c.kind);
        EXPECT_EQ(facts.bitRate, c.bitRate);
        EXPECT_EQ(facts.state, c.state);
    }
}

TEST(LinkAnswer, AnErrorAnswerOrAnotherMessageIsNoLink) {
    Bytes error = LinkMessage(0, {}, NLMSG_ERROR);
    Bytes other = LinkMessage(0, {}, RTM_NEWADDR);
    LinkFacts facts;
    EXPECT_FALSE(ParseLinkMessage(error.data(), error.size(), &facts));
    EXPECT_FALSE(ParseLinkMessage(other.data(), other.size(), &facts));
}

// Every cut of a whole answer is refused (its header's length is longer than
// the bytes), and each is read from a buffer of exactly its size, so that a
// read past the end shows under AddressSanitizer.
TEST(LinkAnswer, ACutAnswerIsRefusedWithoutReadingPastIt) {
    Bytes whole = CanLink(IFF_UP, 250000, 0);
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));
        LinkFacts facts;
        EXPECT_FALSE(ParseLinkMessage(cut.data(), cut.size(), &facts)) << size;
    }
}

// Attribute lengths that claim more than their level holds end the walk at
// that level; nothing beyond the message is read.
TEST(LinkAnswer, AttributeLengthsThatLieEndTheWalk) {
    Bytes timing = Attr(IFLA_CAN_BITTIMING, BitTiming(250000));
    // The bit timing attribute is last: its length is 36 bytes.
    Bytes message = LinkMessage(IFF_UP, {Nest(IFLA_LINKINFO, {Nest(IFLA_INFO_DATA, {timing})})});
    size_t timingAt = message.size() - timing.size();
    for (uint16_t length : {uint16_t(37), uint16_t(200), uint16_t(3), uint16_t(0)}) {
        SCOPED_TRACE(length);
        Bytes bent = message;
        bent[timingAt] = uint8_t(length);
        bent[timingAt + 1] = uint8_t(length >> 8);
        LinkFacts facts;
        ASSERT_TRUE(ParseLinkMessage(bent.data(), bent.size(), &facts));
        EXPECT_EQ(facts.bitRate, 0u);
    }
    // An outer length past the message hides everything inside it.
    Bytes bent = message;
    size_t linkInfoAt = 32;  // after the netlink header and the ifinfomsg
    bent[linkInfoAt] = 0xFF;
    bent[linkInfoAt + 1] = 0x0F;
    LinkFacts facts;
    ASSERT_TRUE(ParseLinkMessage(bent.data(), bent.size(), &facts));
    EXPECT_EQ(facts.bitRate, 0u);
}

}  // namespace
