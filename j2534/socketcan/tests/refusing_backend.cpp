#include "j2534/socketcan/tests/refusing_backend.h"

#include <mutex>

#include "j2534/backend.h"

namespace qsim {

namespace {

test::BusBehaviour& Behaviour() {
    static test::BusBehaviour behaviour;
    return behaviour;
}

int32_t PrepareBus(uint32_t bus, uint32_t, uint32_t rate) {
    const test::BusBehaviour& b = Behaviour();
    if (bus == kNoBus || b.ownRate == 0 || rate == b.ownRate) return STATUS_NOERROR;
    return Fail(b.rateStatus, "the bus runs at another rate");
}

uint32_t BusBitRate(uint32_t) { return Behaviour().ownRate; }

int32_t Outgoing(const BusFrame& frame) {
    test::BusBehaviour& b = Behaviour();
    if (FindChannel(frame.sender) == nullptr) return STATUS_NOERROR;  // another node's frame
    if (b.framesTaken > 0) {
        --b.framesTaken;
        return STATUS_NOERROR;
    }
    return Fail(b.status, b.text.c_str());
}

// It stands in for QuarlexCan's backend.
constexpr BusBackend kRefusingBackend = {ApplyEnvironment, PrepareBus, BusBitRate, Outgoing,    true,
                                         nullptr,          nullptr,    nullptr,    "QuarlexCan"};

}  // namespace

const BusBackend& Backend() { return kRefusingBackend; }

void test::SetBusBehaviour(const BusBehaviour& behaviour) {
    std::lock_guard<std::mutex> hold(V().lock);
    Behaviour() = behaviour;
}

}  // namespace qsim
