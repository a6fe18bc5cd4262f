// QuarlexSetup: prepares a Windows machine for the QUARLEX driver. It removes a
// stale copy of the driver from the system directory and registers the
// implementation name QUARLEX in the RP1210 master file, through which RP1210
// applications find installed drivers. No arguments, no console output; the
// only trace besides the master file is the tool log "errlog" in the current
// directory. The exit code is always 0.
//
// QuarlexSetup --serial-port <port> does only this instead: registers
// QuarlexSerial, J2534 over SLCAN adapters, with its port (serial_registry.h).
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "setup/registration.h"
#include "setup/serial_registry.h"

namespace {

const wchar_t kMasterFile[] = L"C:\\Windows\\RP121032.INI";
const char kStaleDriver[] = "C:\\WINDOWS\\SYSTEM32\\QUARLEX.DLL";
const char kToolLog[] = "errlog";

constexpr std::string_view kFoundNotice = "* QUARLEX FOUND IN RP1210.INI EXITING\r\n";
constexpr std::string_view kReadFailedNotice = "* RP121032.INI COULD NOT BE READ, LEFT UNCHANGED\r\n";
constexpr std::string_view kWriteFailedNotice = "* RP121032.INI COULD NOT BE WRITTEN\r\n";

// A tool log that cannot be opened drops the text silently.
void AppendToLog(std::string_view text) {
    FILE* log = std::fopen(kToolLog, "ab");
    if (log == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), log);
    std::fclose(log);
}

enum class ReadOutcome { Read, Missing, Failed };

// The file is read in binary mode so that every line end is seen, and kept,
// exactly as it stands. A file that exists but cannot be read is not "missing":
// writing a fresh master file over it would drop other vendors' entries.
ReadOutcome ReadMasterFile(std::string& content) {
    FILE* file = _wfopen(kMasterFile, L"rb");
    if (file == nullptr) {
        return GetFileAttributesW(kMasterFile) == INVALID_FILE_ATTRIBUTES ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? ReadOutcome::Failed : ReadOutcome::Read;
}

enum class WriteOutcome { Written, NotOpened, Failed };

WriteOutcome WriteMasterFile(const std::string& content) {
    FILE* file = _wfopen(kMasterFile, L"wb");
    if (file == nullptr) return WriteOutcome::NotOpened;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fclose(file) == 0 && ok;
    return ok ? WriteOutcome::Written : WriteOutcome::Failed;
}

void RegisterInMasterFile() {
    std::string old;
    if (ReadMasterFile(old) == ReadOutcome::Failed) {
        AppendToLog(kReadFailedNotice);
        return;
    }
    setup::RegistrationResult result = setup::RegisterImplementation(old);
    WriteOutcome written = WriteMasterFile(result.content);
    if (written != WriteOutcome::Written) {
        AppendToLog(kWriteFailedNotice);
        return;
    }
    if (result.alreadyRegistered) AppendToLog(kFoundNotice);
}

constexpr int kExitUsage = 1;
constexpr char kSerialPortOption[] = "--serial-port";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == kSerialPortOption) return setup::RegisterSerial(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr,
                     "Usage: QuarlexSetup            register QUARLEX in RP121032.INI\n"
                     "       QuarlexSetup %s <port>  register QuarlexSerial with its port\n",
                     kSerialPortOption);
        return kExitUsage;
    }
    // A missing file or a refused deletion changes nothing further.
    DeleteFileA(kStaleDriver);
    try {
        RegisterInMasterFile();
    } catch (const std::exception& e) {
        AppendToLog(e.what());
    }
    return 0;
}
