// QuarlexCan's reading of the kernel's rtnetlink answers: any bytes are
// either refused or read into facts, and nothing is read past the buffer or
// past a length the answer gives (AddressSanitizer sees the first).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "j2534/socketcan/can_netlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the answer's size, so that a read past it is seen.
    std::vector<uint8_t> answer(data, data + size);
    qsim::LinkFacts facts;
    facts.kind = "stale";
    facts.bitRate = 1;
    bool ok = qsim::ParseLinkMessage(answer.data(), answer.size(), &facts);
    fuzz::Check(facts.kind.size() < size || facts.kind.empty(), "the kind comes from within the answer");
    if (!ok) {
        fuzz::Check(!facts.up && facts.kind.empty() && facts.bitRate == 0 && facts.state == qsim::CanState::Unknown,
                    "a refused answer leaves no facts");
        return 0;
    }
    fuzz::Check(facts.kind.find('\0') == std::string::npos, "the kind ends at its NUL");
    // An answer cut short of the length it gives is refused.
    uint32_t length = 0;
    std::memcpy(&length, answer.data(), sizeof length);
    fuzz::Check(length <= size, "the message's own length lies within the answer");
    return 0;
}
