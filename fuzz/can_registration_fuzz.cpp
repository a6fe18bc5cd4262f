// QuarlexCan's J2534 registration file, read for its "INTERFACE" and
// "INTERFACE2" keys: any file content is used or skipped, never fatal, and
// both buses always get an interface name. "$SELF" in the input stands for
// this program's path, so that a registration can name the library reading it.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "j2534/socketcan/can_config.h"

namespace {

const std::string& OwnPath() {
    static const std::string path = [] {
        char buffer[PATH_MAX] = {};
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }();
    return path;
}

std::string WithOwnPath(std::string text) {
    for (size_t at = 0; (at = text.find("$SELF", at)) != std::string::npos; at += OwnPath().size())
        text.replace(at, 5, OwnPath());
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz::PrivateRoot();
    unsetenv("QUARLEX_CAN_INTERFACE");
    unsetenv("QUARLEX_CAN_INTERFACE2");
    std::string text = WithOwnPath(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::WriteFile(root + "/home/.passthru/quarlexcan.json", reinterpret_cast<const uint8_t*>(text.data()),
                    text.size());
    qsim::CanInterfaces names = qsim::ReadCanInterfaces();
    fuzz::Check(!names.first.empty() && !names.second.empty(), "both buses have an interface name");
    return 0;
}
