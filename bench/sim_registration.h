// QuarlexSim registered as the KELT adapter's J2534 library for the benchmark
// run, in the system's own way; twin files of which the build picks one
// (posix/, wine/).
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// Registers QuarlexSim (QSIM_LIBRARY); what lives in files goes below dir.
// Returns false with a reason in `error`.
bool RegisterSim(const std::filesystem::path& dir, std::string* error);
// Removes what RegisterSim left outside dir.
void UnregisterSim();

}  // namespace bench
