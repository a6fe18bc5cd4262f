// QuarlexUnregister: the uninstaller's counterpart of QuarlexSetup. It takes
// the implementation name QUARLEX out of the APIImplementations line of the
// RP1210 master file named on its command line, keeping every other
// implementation and every other byte of the file. A file that is missing or
// does not list QUARLEX is left alone. With --created (the installer created
// the file), a file that then lists nothing and holds nothing else is deleted.
//
//   QuarlexUnregister [--created] <master file>
//   exit 0 done, 1 bad usage, 2 not read, not written or not deleted
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/registration.h"

namespace {

constexpr int kExitUsage = 1, kExitFailure = 2;
constexpr char kCreatedOption[] = "--created";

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
    bool created = argc == 3 && std::strcmp(argv[1], kCreatedOption) == 0;
    if (argc != 2 && !created) {
        std::fprintf(stderr, "Usage: %s [%s] <RP121032.INI>\n", argv[0], kCreatedOption);
        return kExitUsage;
    }
    const char* path = argv[argc - 1];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;  // nothing registered
    std::string content;
    bool read = ReadAll(file, content);
    std::fclose(file);
    if (!read) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path);
        return kExitFailure;
    }
    setup::UnregistrationResult result = setup::UnregisterImplementation(content);
    int exitCode = 0;
    if (created && setup::IsUnusedMasterFile(result.content)) {
        if (std::remove(path) == 0) return 0;
        // The file stays, at least without QUARLEX.
        std::fprintf(stderr, "%s: cannot delete %s\n", argv[0], path);
        exitCode = kExitFailure;
    }
    if (result.removed && !WriteAll(path, result.content)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
        return kExitFailure;
    }
    return exitCode;
}
