// QuarlexUnregister: the uninstaller's counterpart of QuarlexSetup. It takes
// the implementation name QUARLEX out of the APIImplementations line of the
// RP1210 master file named on its command line, keeping every other
// implementation and every other byte of the file. A file that is missing or
// does not list QUARLEX is left alone.
//
//   QuarlexUnregister <master file>     exit 0 done, 1 bad usage, 2 not read or not written
#include <cstdio>
#include <string>

#include "setup/registration.h"

namespace {

constexpr int kExitUsage = 1, kExitFailure = 2;

bool ReadAll(std::FILE* file, std::string& content) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    return std::ferror(file) == 0;
}

bool WriteAll(const char* path, const std::string& content) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <RP121032.INI>\n", argv[0]);
        return kExitUsage;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) return 0;  // nothing registered
    std::string content;
    bool read = ReadAll(file, content);
    std::fclose(file);
    if (!read) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return kExitFailure;
    }
    setup::UnregistrationResult result = setup::UnregisterImplementation(content);
    if (result.removed && !WriteAll(argv[1], result.content)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return kExitFailure;
    }
    return 0;
}
