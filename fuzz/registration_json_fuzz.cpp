// J2534 registration files on POSIX: any file content is either skipped or
// read into terminated texts; a malformed file is never fatal.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool Visit(const plat::PassThruRegistration& reg, void* context) {
    fuzz::Check(fuzz::Terminated(reg.name) && fuzz::Terminated(reg.vendor) && fuzz::Terminated(reg.functionLibrary) &&
                    fuzz::Terminated(reg.source) && fuzz::Terminated(reg.problem),
                "registration texts terminated");
    // A file that cannot be used says why, and gives no values.
    fuzz::Check(reg.problem[0] == '\0' || (!reg.hasName && !reg.hasVendor && !reg.hasFunctionLibrary),
                "a broken registration has no values");
    ++*static_cast<int*>(context);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz::PrivateRoot();
    fuzz::WriteFile(root + "/home/.passthru/adapter.json", data, size);
    int seen = 0;
    plat::ForEachPassThruRegistration(Visit, &seen);
    fuzz::Check(seen <= 1, "one file is at most one registration");
    return 0;
}
