// The master-file rewrite of QuarlexSetup: whatever the old file holds, the
// new one registers QUARLEX, and registering again changes nothing.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "setup/registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view old(reinterpret_cast<const char*>(data), size);
    setup::RegistrationResult first = setup::RegisterImplementation(old);
    fuzz::Check(first.content.find("QUARLEX") != std::string::npos, "the new file names QUARLEX");
    setup::RegistrationResult second = setup::RegisterImplementation(first.content);
    fuzz::Check(second.alreadyRegistered, "a rewritten file counts as registered");
    fuzz::Check(second.content == first.content, "registering twice changes nothing");
    return 0;
}
