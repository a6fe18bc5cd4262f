// QuarlexSim's registration on POSIX: a JSON file in a private HOME's
// .passthru directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/sim_registration.h"

namespace bench {

namespace fs = std::filesystem;

bool RegisterSim(const fs::path& dir, std::string*) {
    fs::create_directories(dir / "home" / ".passthru");
    setenv("HOME", (dir / "home").c_str(), 1);
    std::ofstream(dir / "home" / ".passthru" / "kelt.json")
        << "{\"NAME\": \"KELT\", \"VENDOR\": \"Velmora Systems Inc.\", \"FUNCTION_LIB\": \"" QSIM_LIBRARY "\"}";
    return true;
}

void UnregisterSim() {}

}  // namespace bench
