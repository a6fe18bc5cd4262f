// The monitor's command line: what to connect to, how to set up the client,
// and where its output goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PgnFilter {
    uint32_t pgn = 0;
    int source = -1; // -1: any source
};

struct CanFilter {
    uint32_t id = 0;
    uint32_t mask = 0x1FFFFFFF;
    bool extended = true;
};

struct PgnRequest {
    uint32_t pgn = 0;
    uint8_t destination = 0xFF; // 0xFF: a global request
};

enum class OutputMode { Trace, Live };

struct MonitorOptions {
    bool listImplementations = false;
    bool help = false;
    std::string library;        // path of the driver library; empty: from the implementation name
    std::string implementation; // RP1210 implementation (INI file name); empty: QUARLEX
    int device = 1;
    std::string protocol = "J1939:Baud=250";
    unsigned seconds = 2;
    bool protect = false;
    uint8_t address = 0xFE;
    uint64_t name = 0;
    std::vector<PgnFilter> pgnFilters;
    std::vector<int> sourceFilters;
    std::vector<CanFilter> canFilters;
    std::vector<PgnRequest> requests;
    OutputMode mode = OutputMode::Trace;
    std::string candumpPath;
    std::string pcapPath;
    std::string interfaceName = "can0";
};

// Parses the arguments (without the program name); false with a message in
// *error on bad usage.
bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* options, std::string* error);
// True when the protocol string names a J1939 protocol ("J1939" before any colon).
bool IsJ1939Protocol(const std::string& protocol);
// Usage, Options and Examples, as printed on -h and on bad usage.
void PrintUsage(std::FILE* out, const char* program);
