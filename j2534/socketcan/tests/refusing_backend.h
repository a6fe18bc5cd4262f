// A backend for tests of the front end: its bus takes a given number of the
// channels' frames and refuses the ones after, with a given status and text,
// and may have a bit rate of its own, as a SocketCAN interface does.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace qsim::test {

struct BusBehaviour {
    uint32_t framesTaken = std::numeric_limits<uint32_t>::max();  // channel frames that go out before refusals
    int32_t status = 0;
    std::string text;
    uint32_t ownRate = 0;    // 0: no bit rate of its own
    int32_t rateStatus = 0;  // the answer to a channel at another rate than ownRate
};

// Sets the bus's behaviour (under the vehicle lock, as the front end reads it).
void SetBusBehaviour(const BusBehaviour& behaviour);

}  // namespace qsim::test
