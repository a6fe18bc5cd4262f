// What a write or a rate refused by a SocketCAN interface becomes: a J2534
// status, and a last-error text that says what to do and fits the 80
// characters of PassThruGetLastError.
#include <gtest/gtest.h>

#include <cerrno>

#include "quarlex_j2534.h"
#include "j2534/socketcan/can_refusal.h"

namespace {

using qsim::Refusal;
using qsim::RefusalOfRate;
using qsim::RefusalOfSend;
using qsim::TextOfMissingInterface;
using qsim::TextOfSocketFailure;

constexpr size_t kLastErrorRoom = 79;  // 80 with the terminator

TEST(SendRefusal, TheKernelsErrorsBecomeTheirJ2534Statuses) {
    struct Case {
        int error;
        bool busOff;
        Refusal kind;
        int32_t status;
        const char* text;
    } cases[] = {
        {ENOBUFS, false, Refusal::QueueFull, ERR_BUFFER_FULL,
         "QuarlexCan: the transmit queue of can0 is full; write again later"},
        {EAGAIN, false, Refusal::QueueFull, ERR_BUFFER_FULL,
         "QuarlexCan: the transmit queue of can0 is full; write again later"},
        {ENETDOWN, false, Refusal::Down, ERR_DEVICE_NOT_CONNECTED,
         "QuarlexCan: can0 is down; bring it up: ip link set can0 up"},
        {ENXIO, false, Refusal::Gone, ERR_DEVICE_NOT_CONNECTED,
         "QuarlexCan: interface can0 is gone; it is used again once it is back"},
        {ENODEV, false, Refusal::Gone, ERR_DEVICE_NOT_CONNECTED,
         "QuarlexCan: interface can0 is gone; it is used again once it is back"},
        {ENOBUFS, true, Refusal::BusOff, ERR_FAILED,
         "QuarlexCan: can0 is bus-off; restart: ip link set can0 type can restart"},
        {ENETDOWN, true, Refusal::Down, ERR_DEVICE_NOT_CONNECTED,
         "QuarlexCan: can0 is down; bring it up: ip link set can0 up"},
        {EMSGSIZE, false, Refusal::Other, ERR_FAILED, "QuarlexCan: sending on can0 failed: Message too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto refusal = RefusalOfSend(c.error, c.busOff, "can0");
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.status, c.status);
        EXPECT_EQ(refusal.text, c.text);
    }
}

TEST(RateRefusal, SaysTheInterfacesRateAndTheCommandForTheWantedOne) {
    auto refusal = RefusalOfRate("can0", 250000, 500000);
    EXPECT_EQ(refusal.status, ERR_INVALID_BAUDRATE);
    EXPECT_EQ(refusal.text, "QuarlexCan: can0 runs 250000; ip link set can0 type can bitrate 500000");
}

// A connect that finds no CAN in the kernel, or no interface: the cause, the
// interface and what to do, not the bare system text cut at 80 characters.
TEST(OpenRefusal, NamesTheMissingKernelSupportOrInterfaceAndTheFix) {
    for (int error : {EAFNOSUPPORT, EPROTONOSUPPORT})
        EXPECT_EQ(TextOfSocketFailure(error, "can0"),
                  "QuarlexCan: no CAN in this kernel (for can0); as root: modprobe can_raw");
    EXPECT_EQ(TextOfSocketFailure(EMFILE, "can0"), "QuarlexCan: no CAN socket for can0: Too many open files");
    EXPECT_EQ(TextOfMissingInterface("can9"),
              "QuarlexCan: interface can9 does not exist; ip link show type can lists them");
}

// Every text fits for names of up to 8 characters ("slcan0", "vcan10"), the
// rate's also with an interface at 1 Mbit/s.
TEST(Refusals, TextsFitTheLastErrorForUsualInterfaceNames) {
    const std::string name = "slcan123";
    for (int error : {ENOBUFS, ENETDOWN, ENXIO, EIO})
        for (bool busOff : {false, true})
            EXPECT_LE(RefusalOfSend(error, busOff, name).text.size(), kLastErrorRoom) << error << busOff;
    EXPECT_LE(RefusalOfRate(name, 1000000, 500000).text.size(), kLastErrorRoom);
    EXPECT_LE(TextOfSocketFailure(EAFNOSUPPORT, name).size(), kLastErrorRoom);
    EXPECT_LE(TextOfMissingInterface(name).size(), kLastErrorRoom);
}

}  // namespace
