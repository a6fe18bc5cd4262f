// quarlex-monitor: watches a vehicle bus through any RP1210 driver.
//
// Loads the driver, reports its versions, connects one client, shows the
// adapter's firmware and hardware status, prints the messages it receives
// for a while, and disconnects.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver_library.h"

namespace {

struct Options {
    std::string library;
    int device = 1;
    std::string protocol = "J1939:Baud=250";
    int seconds = 2;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "Usage: %s [options]\n"
                 "Options:\n"
                 "  -l <library>   RP1210 driver library (default: %s next to the program)\n"
                 "  -d <device>    RP1210 device id (default: 1)\n"
                 "  -p <protocol>  protocol string (default: J1939:Baud=250)\n"
                 "  -t <seconds>   how long to watch the bus (default: 2)\n"
                 "Examples:\n"
                 "  %s -d 1 -p J1939:Baud=250 -t 5\n"
                 "  %s -l ./libQUARLEX.so -p CAN:Baud=500\n",
                 program, DriverFileName("QUARLEX").c_str(), program, program);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (arg == "-l") {
            options.library = value;
        } else if (arg == "-d") {
            options.device = std::atoi(value.c_str());
        } else if (arg == "-p") {
            options.protocol = value;
        } else if (arg == "-t") {
            options.seconds = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    return options.seconds >= 0;
}

std::string DefaultLibrary(const char* program) {
    std::string path = program;
    size_t slash = path.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    return dir + "/" + DriverFileName("QUARLEX");
}

// "code: detail" for the last recorded error, else the code's table text.
std::string ErrorText(const DriverLibrary& driver, int code) {
    char description[256] = {};
    int sub = 0;
    if (driver.RP1210_GetLastErrorMsg(static_cast<int16_t>(code), &sub, description, -1) != 0) {
        driver.RP1210_GetErrorMsg(static_cast<int16_t>(code), description);
    }
    return description;
}

void ShowVersions(const DriverLibrary& driver, int16_t client) {
    char v[4] = {};
    driver.RP1210_ReadVersion(&v[0], &v[1], &v[2], &v[3]);
    std::printf("  DLL version %c.%c, API version %c.%c\n", v[0], v[1], v[2], v[3]);
    char api[32] = {}, dll[32] = {}, firmware[32] = {};
    int16_t rc = driver.RP1210_ReadDetailedVersion(client, api, dll, firmware);
    std::printf("  detailed: API \"%s\", DLL \"%s\", firmware \"%s\" (result %d)\n", api, dll, firmware, rc);
}

void ShowHardwareStatus(const DriverLibrary& driver, int16_t client) {
    unsigned char info[18] = {};
    int16_t rc = driver.RP1210_GetHardwareStatus(client, reinterpret_cast<char*>(info), sizeof info, 0);
    if (rc != 0) {
        std::printf("  hardware status: %s\n", ErrorText(driver, rc).c_str());
        return;
    }
    std::printf("  hardware status: %d client(s) on the device, battery %u mV\n", info[1],
                static_cast<unsigned>(info[10] << 8 | info[11]));
}

void PrintMessage(const unsigned char* m, int length) {
    std::printf("  %4d bytes:", length);
    for (int i = 0; i < length && i < 32; ++i) std::printf(" %02x", m[i]);
    std::printf(length > 32 ? " ...\n" : "\n");
}

int WatchBus(const DriverLibrary& driver, int16_t client, int seconds) {
    int received = 0;
    unsigned char message[4200];
    for (int waited = 0; waited <= seconds * 1000; waited += 10) {
        int16_t n = driver.RP1210_ReadMessage(client, reinterpret_cast<char*>(message), sizeof message, 0);
        if (n < 0) {
            std::printf("  reading: %s\n", ErrorText(driver, -n).c_str());
            return received;
        }
        if (n > 0) {
            PrintMessage(message, n);
            ++received;
            continue;
        }
        SleepMilliseconds(10);
    }
    return received;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 1;
    }
    if (options.library.empty()) options.library = DefaultLibrary(argv[0]);
    DriverLibrary driver;
    std::string error;
    if (!LoadDriver(options.library, driver, error)) {
        std::fprintf(stderr, "%s: %s\n", options.library.c_str(), error.c_str());
        return 2;
    }
    std::printf("RP1210 driver %s\n", options.library.c_str());
    ShowVersions(driver, -1);
    char description[80] = {};
    driver.RP1210_GetErrorMsg(142, description);
    std::printf("  error 142 reads \"%s\"\n", description);

    std::printf("connect device %d, \"%s\"\n", options.device, options.protocol.c_str());
    int16_t client = driver.RP1210_ClientConnect(0, static_cast<int16_t>(options.device), options.protocol.c_str(), 0, 0, 0);
    if (client < 10 || client > 25) {
        std::printf("  refused: %s\n", ErrorText(driver, client).c_str());
        UnloadDriver(driver);
        return 0;
    }
    std::printf("  client %d\n", client);
    ShowVersions(driver, client);
    ShowHardwareStatus(driver, client);
    std::printf("watching the bus for %d s\n", options.seconds);
    int received = WatchBus(driver, client, options.seconds);
    std::printf("  %d message(s)\n", received);
    std::printf("disconnect: %d\n", driver.RP1210_ClientDisconnect(client));
    UnloadDriver(driver);
    return 0;
}
