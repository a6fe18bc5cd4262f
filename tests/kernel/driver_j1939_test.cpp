// QUARLEX as an RP1210 application uses it (the library loaded with dlopen,
// its twelve exports), over QuarlexCan on vcan0, with the Linux kernel's own
// J1939 stack as the other node: single frames both ways in the RP1210 J1939
// layouts, address claim seen and contested by the kernel, and BAM and
// RTS/CTS transfers of 9 to 1785 bytes both ways.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <iterator>
#include <iostream>

#include "can_peer.h"
#include "j1939_peer.h"
#include "quarlex_app.h"

namespace {

using kerneltest::Bytes;
using kerneltest::J1939Message;
using kerneltest::J1939Peer;
using kerneltest::J1939TxMessage;
using kerneltest::kGlobalAddress;
using kerneltest::kNullAddress;
using kerneltest::kPgnAddressClaimed;
using kerneltest::kPgnProprietaryA;
using kerneltest::NameBytes;
using kerneltest::ProtectBuffer;

constexpr char kBus[] = "vcan0";
constexpr uint8_t kDriverAddress = 0x80;
constexpr uint8_t kKernelAddress = 0x30;
constexpr uint8_t kSecondKernelAddress = 0x31;
constexpr uint8_t kHowBroadcast = 0x80;  // bit 7 of the how/priority byte
constexpr uint32_t kPgnRequest = 0x0EA00;
constexpr uint32_t kPgnDm1 = 0x0FECA;
// What a kernel node sends to see that it holds its address (proprietary B).
constexpr uint32_t kPgnProbe = 0x0FF00;
// NAMEs, compared as 64-bit numbers: the lower one has priority.
constexpr uint64_t kDriverName = 0x8000'0B00'00E0'1234;
constexpr uint64_t kKernelName = 0x8000'0C00'00E0'5678;
// Contested NAMEs, one pair per case: the kernel keeps the NAMEs and
// addresses of earlier cases in its table.
constexpr uint64_t kLowerNames = 0x8000'0A00'0000'0010;
constexpr uint64_t kHigherNames = 0x8000'0D00'0000'0020;
constexpr uint8_t kContestedAddresses = 0xA0;
constexpr uint8_t kMovedAddresses = 0x90;  // where a kernel node that lost goes
// Receive layout without the echo byte: time stamp, PGN, how/priority,
// source, destination, data.
constexpr size_t kRxHeader = 10;
// A transfer of 1785 bytes takes 255 frames each way, paced by the driver's
// tick and the kernel's 50 ms between broadcast packets.
constexpr int kTransferWaitMs = 60000;

Bytes Payload(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + size);
    return data;
}

// The receive message after its time stamp.
Bytes AfterTimeStamp(const Bytes& m) { return Bytes(m.begin() + 4, m.end()); }

std::string Errno(int e) { return std::to_string(e) + " " + std::strerror(e); }

// The driver is loaded once per process, as an application keeps it; each
// test connects its own client and disconnects it again, which releases the
// client's addresses and closes the adapter.
kerneltest::QuarlexApp& SharedApp() {
    static kerneltest::QuarlexApp* app = new kerneltest::QuarlexApp;
    return *app;
}

const std::string& LoadError() {
    static const std::string error = SharedApp().Load();
    return error;
}

constexpr size_t kLogTail = 8000;

class DriverOnKernelJ1939 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "no can-j1939 socket on " << kBus << ": " << Errno(errno);
        ASSERT_EQ(LoadError(), "");
        client = app.Connect("J1939:Baud=500");
        ASSERT_GE(client, 10) << app.ErrorText(client);
    }
    void TearDown() override {
        if (client >= 10) {
            int16_t rc = app.Disconnect(client);
            EXPECT_EQ(rc, 0) << app.ErrorText(rc);
        }
        if (HasFailure()) {
            std::string log = app.Log();
            std::cout << "--- end of the driver log\n"
                      << log.substr(log.size() > kLogTail ? log.size() - kLogTail : 0) << "---\n";
        }
    }

    // Pass-all on the client.
    void PassAll() {
        int16_t rc = app.Command(client, RP1210_Set_All_Filters_States_to_Pass, {});
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
    }
    int16_t Protect(uint8_t address, uint64_t name, uint8_t mode = kerneltest::kBlockTillClaim) {
        return app.Command(client, RP1210_Protect_J1939_Address, ProtectBuffer(address, NameBytes(name), mode));
    }
    // Protects the address and waits for the claim.
    void Claim(uint8_t address, uint64_t name) {
        int16_t rc = Protect(address, name);
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
    }
    // An Address Claimed frame of the NAME from the source, as the kernel
    // saw it; other claims are passed over.
    void ExpectAddressClaimed(uint8_t source, uint64_t name) {
        J1939Message m;
        do {
            ASSERT_TRUE(bus.ReceiveFrom(kPgnAddressClaimed, source, &m))
                << "no Address Claimed from " << int(source) << " with NAME " << std::hex << name;
        } while (m.data != NameBytes(name));
        EXPECT_EQ(m.destination, kGlobalAddress);
    }

    // Every message on the bus, as the kernel's J1939 stack sees it.
    J1939Peer bus{kBus, 0, kGlobalAddress, true};
    kerneltest::QuarlexApp& app = SharedApp();
    int16_t client = 0;
};

// A single frame sent by a kernel J1939 socket reaches a pass-all client in
// the RP1210 J1939 receive layout, byte for byte.
TEST_F(DriverOnKernelJ1939, FramesOfTheKernelReachTheClientInTheReceiveLayout) {
    ASSERT_NO_FATAL_FAILURE(PassAll());
    struct Case {
        const char* what;
        uint32_t pgn;
        uint8_t priority, source, destination;
        Bytes data;
        Bytes layout;  // PGN (3), priority, source, destination
    } cases[] = {
        {"a broadcast PGN",
         0x0FEF1,
         6,
         0x00,
         kGlobalAddress,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0xF1, 0xFE, 0x00, 6, 0x00, 0xFF}},
        {"a PGN to one address",
         kPgnProprietaryA,
         3,
         0x17,
         0x25,
         {0xA1, 0xA2, 0xA3},
         {0x00, 0xEF, 0x00, 3, 0x17, 0x25}},
        {"data page 1", 0x1FEF1, 7, 0x42, kGlobalAddress, {0x5A}, {0xF1, 0xFE, 0x01, 7, 0x42, 0xFF}},
        {"a request to all for another PGN",
         kPgnRequest,
         6,
         0x31,
         kGlobalAddress,
         {0xCA, 0xFE, 0x00},
         {0x00, 0xEA, 0x00, 6, 0x31, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        J1939Peer node(kBus, 0, c.source);
        ASSERT_TRUE(node.ok()) << Errno(errno);
        ASSERT_EQ(node.SendTo(c.pgn, c.destination, c.data, c.priority), 0);
        Bytes m;
        ASSERT_TRUE(app.ReadPgn(client, c.pgn, &m));
        Bytes expected = c.layout;
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(AfterTimeStamp(m), expected);
    }
}

// A single frame in the RP1210 J1939 transmit layout reaches the kernel with
// its PGN, priority, source and destination.
TEST_F(DriverOnKernelJ1939, FramesOfTheClientReachTheKernel) {
    struct Case {
        const char* what;
        Bytes message;
        uint32_t pgn;
        uint8_t priority, source, destination;
    } cases[] = {
        {"a broadcast PGN", J1939TxMessage(kPgnDm1, 6, 0x80, kGlobalAddress, {1, 2, 3, 4, 5, 6, 7, 8}), kPgnDm1, 6,
         0x80, kGlobalAddress},
        {"a PGN to one address", J1939TxMessage(kPgnProprietaryA, 3, 0x80, 0x25, {0x11, 0x22, 0x33}), kPgnProprietaryA,
         3, 0x80, 0x25},
        {"a broadcast PGN whatever its destination byte", J1939TxMessage(0x0FEF1, 7, 0x81, 0x25, {0x44}), 0x0FEF1, 7,
         0x81, kGlobalAddress},
        {"data page 1", J1939TxMessage(0x1FEF1, 5, 0x82, kGlobalAddress, {1, 2}), 0x1FEF1, 5, 0x82, kGlobalAddress},
        {"the how bit of a single frame", J1939TxMessage(kPgnDm1, kHowBroadcast | 6, 0x83, kGlobalAddress, {9}),
         kPgnDm1, 6, 0x83, kGlobalAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(app.Send(client, c.message), 0) << app.ErrorText(ERR_MESSAGE_NOT_SENT);
        J1939Message m;
        ASSERT_TRUE(bus.ReceiveFrom(c.pgn, c.source, &m));
        EXPECT_EQ(m.priority, c.priority);
        EXPECT_EQ(m.destination, c.destination);
        EXPECT_EQ(m.data, Bytes(c.message.begin() + 6, c.message.end()));
    }
}

// The driver's Address Claimed reaches the kernel's table of NAMEs: a
// kernel socket sends to the driver's NAME, and the kernel finds its
// address. A request for Address Claimed to all is answered.
TEST_F(DriverOnKernelJ1939, TheKernelLearnsTheClaimedAddressOfTheDriversName) {
    ASSERT_NO_FATAL_FAILURE(PassAll());
    ASSERT_NO_FATAL_FAILURE(Claim(kDriverAddress, kDriverName));
    ExpectAddressClaimed(kDriverAddress, kDriverName);

    J1939Peer node(kBus, kKernelName, kKernelAddress);
    ASSERT_TRUE(node.ok()) << Errno(errno);
    ASSERT_EQ(node.Claim(), 0);
    ASSERT_EQ(node.SendToNameWhenClaimed(kPgnProprietaryA, kDriverName, {0xD1, 0xD2}), 0);
    Bytes m;
    ASSERT_TRUE(app.ReadPgn(client, kPgnProprietaryA, &m));
    EXPECT_EQ(AfterTimeStamp(m), (Bytes{0x00, 0xEF, 0x00, 6, kKernelAddress, kDriverAddress, 0xD1, 0xD2}));

    bus.Drain();
    ASSERT_EQ(node.SendTo(kPgnRequest, kGlobalAddress, {0x00, 0xEE, 0x00}), 0);
    ExpectAddressClaimed(kDriverAddress, kDriverName);
}

// One address wanted by the driver and by a kernel node. The lower NAME
// keeps it, whoever claimed first; the driver, losing, sends Cannot Claim
// (its NAME from the null address) and its blocked claim fails; the kernel,
// losing, drops the node's address from its table, and the node moves.
TEST_F(DriverOnKernelJ1939, TheLowerNameKeepsAContestedAddress) {
    ASSERT_NO_FATAL_FAILURE(PassAll());
    struct Case {
        const char* what;
        bool kernelFirst;
        bool driverWins;
    } cases[] = {
        {"the driver claims an address the kernel holds, with a lower NAME", true, true},
        {"the driver claims an address the kernel holds, with a higher NAME", true, false},
        {"the kernel claims the driver's address with a higher NAME", false, true},
        {"the kernel claims the driver's address with a lower NAME", false, false},
    };
    // Once without contention: the driver has the address claim.
    ASSERT_NO_FATAL_FAILURE(Claim(kDriverAddress, kDriverName));
    ASSERT_EQ(app.Command(client, RP1210_Release_J1939_Address, {kDriverAddress}), 0);
    for (uint8_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const uint8_t address = kContestedAddresses + i;
        uint64_t lower = kLowerNames + i, higher = kHigherNames + i;
        uint64_t driverName = c.driverWins ? lower : higher;
        uint64_t kernelName = c.driverWins ? higher : lower;
        J1939Peer node(kBus, kernelName, address);
        J1939Peer third(kBus, 0, kSecondKernelAddress);
        ASSERT_TRUE(node.ok() && third.ok()) << Errno(errno);
        bus.Drain();
        if (c.kernelFirst) {
            ASSERT_EQ(node.Claim(), 0);
            ASSERT_EQ(node.SendWhenClaimed(kPgnProbe, kGlobalAddress, {0x01}), 0);
            auto claim = std::async(std::launch::async, [&] { return Protect(address, driverName); });
            ExpectAddressClaimed(address, driverName);
            // The node defends its address as J1939 asks, by claiming it again.
            if (!c.driverWins) {
                ASSERT_EQ(node.Claim(), 0);
            }
            int16_t rc = claim.get();
            EXPECT_EQ(rc, c.driverWins ? 0 : ERR_ADDRESS_CLAIM_FAILED) << app.ErrorText(rc);
        } else {
            ASSERT_NO_FATAL_FAILURE(Claim(address, driverName));
            ExpectAddressClaimed(address, driverName);
            ASSERT_EQ(node.Claim(), 0);
            ExpectAddressClaimed(address, kernelName);
            // The driver defends the address with its lower NAME.
            if (c.driverWins) ExpectAddressClaimed(address, driverName);
        }
        if (!c.driverWins) ExpectAddressClaimed(kNullAddress, driverName);

        if (c.driverWins) {
            // The kernel sends to the driver's NAME at the address; the node
            // has lost it and claims another one.
            ASSERT_EQ(third.SendToNameWhenClaimed(kPgnProprietaryA, driverName, {0x77}), 0);
            Bytes m;
            ASSERT_TRUE(app.ReadPgn(client, kPgnProprietaryA, &m));
            EXPECT_EQ(AfterTimeStamp(m), (Bytes{0x00, 0xEF, 0x00, 6, kSecondKernelAddress, address, 0x77}));
            EXPECT_EQ(node.SendTo(kPgnProbe, kGlobalAddress, {0x02}), EADDRNOTAVAIL);
            J1939Peer moved(kBus, kernelName, uint8_t(kMovedAddresses + i));
            ASSERT_EQ(moved.Claim(), 0);
            EXPECT_EQ(moved.SendWhenClaimed(kPgnProbe, kGlobalAddress, {0x03}), 0);
        } else {
            // The address is the node's; the driver's NAME has none.
            EXPECT_EQ(node.SendWhenClaimed(kPgnProbe, kGlobalAddress, {0x04}), 0);
            EXPECT_EQ(third.SendToName(kPgnProprietaryA, driverName, {0x05}), EADDRNOTAVAIL);
        }
        // The driver gives up what it holds for the next case.
        app.Command(client, RP1210_Release_J1939_Address, {address});
    }
}

// Messages of 9 to 1785 bytes both ways, as BAM to all and as RTS/CTS to one
// address: the kernel's transport on one side, the driver's on the other.
TEST_F(DriverOnKernelJ1939, TransportMessagesPassBothWaysByteExact) {
    ASSERT_NO_FATAL_FAILURE(PassAll());
    ASSERT_NO_FATAL_FAILURE(Claim(kDriverAddress, kDriverName));
    J1939Peer node(kBus, 0, kKernelAddress);
    ASSERT_TRUE(node.ok()) << Errno(errno);
    struct Case {
        size_t size;
        bool broadcast;
    } cases[] = {{9, true}, {100, true}, {1785, true}, {9, false}, {100, false}, {1785, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.broadcast ? " bytes by BAM" : " bytes by RTS/CTS"));
        Bytes data = Payload(c.size);
        uint32_t pgn = c.broadcast ? kPgnDm1 : kPgnProprietaryA;
        uint8_t destination = c.broadcast ? kGlobalAddress : kKernelAddress;

        // Driver to kernel.
        uint8_t how = (c.broadcast ? kHowBroadcast : 0) | 7;
        int16_t rc = app.Send(client, J1939TxMessage(pgn, how, kDriverAddress, destination, data));
        ASSERT_EQ(rc, 0) << app.ErrorText(rc);
        J1939Message got;
        ASSERT_TRUE(node.ReceiveFrom(pgn, kDriverAddress, &got, kTransferWaitMs));
        EXPECT_EQ(got.destination, destination);
        EXPECT_EQ(got.data, data);

        // Kernel to driver: the kernel segments what is longer than 8 bytes.
        uint8_t back = c.broadcast ? kGlobalAddress : kDriverAddress;
        ASSERT_EQ(node.SendTo(pgn, back, data, 7), 0);
        Bytes m;
        ASSERT_TRUE(app.ReadPgn(client, pgn, &m, kTransferWaitMs));
        Bytes expected = {uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), how, kKernelAddress, back};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(AfterTimeStamp(m), expected);
    }
}

// While vcan0 is down a send is refused with the driver's code for an adapter
// that does not answer and QuarlexCan's text; once it is up again the same
// message reaches the kernel.
TEST_F(DriverOnKernelJ1939, WhileTheInterfaceIsDownASendIsRefusedAndAfterwardsItGoesOut) {
    Bytes message = J1939TxMessage(kPgnDm1, 6, kDriverAddress, kGlobalAddress, {1, 2, 3});
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link set vcan0 down"), 0);
    int16_t rc = app.Send(client, message);
    std::string text = app.ErrorText(rc, client);
    ASSERT_EQ(kerneltest::Shell("/sbin/ip link set vcan0 up"), 0);
    EXPECT_EQ(rc, ERR_HARDWARE_NOT_RESPONDING) << text;
    EXPECT_NE(text.find("vcan0 is down"), std::string::npos) << text;

    J1939Peer node(kBus, 0, kGlobalAddress, true);  // bound after the interface came back
    ASSERT_TRUE(node.ok()) << Errno(errno);
    ASSERT_EQ(app.Send(client, message), 0) << app.ErrorText(ERR_MESSAGE_NOT_SENT);
    J1939Message m;
    ASSERT_TRUE(node.ReceiveFrom(kPgnDm1, kDriverAddress, &m));
    EXPECT_EQ(m.data, (Bytes{1, 2, 3}));
}

}  // namespace
