// The monitor's command line: what to connect to, how to set up the client,
// and where its output goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quarlex_j1939.h"

struct PgnFilter {
    uint32_t pgn = 0;
    int source = -1;  // -1: any source
};

struct CanFilter {
    uint32_t id = 0;
    uint32_t mask = 0x1FFFFFFF;
    bool extended = true;
};

struct PgnRequest {
    uint32_t pgn = 0;
    uint8_t destination = J1939_GLOBAL_ADDRESS;  // a global request
};

// A frame of -s, in can-utils' cansend grammar.
struct FrameToSend {
    uint32_t id = 0;
    bool extended = false;
    std::vector<uint8_t> data;  // at most 8 bytes
};

// The identifiers a CAN connection carries.
enum class IdSize { Standard, Extended, Both };

enum class OutputMode { Trace, Live };

struct MonitorOptions {
    bool listImplementations = false;
    bool help = false;
    std::string library;         // path of the driver library; empty: from the implementation name
    std::string implementation;  // RP1210 implementation (INI file name); empty: QUARLEX
    int device = 1;
    std::string protocol = "J1939:Baud=250";
    unsigned seconds = 2;
    bool protect = false;
    uint8_t address = J1939_NULL_ADDRESS;
    uint64_t name = 0;
    std::vector<PgnFilter> pgnFilters;
    std::vector<int> sourceFilters;
    std::vector<CanFilter> canFilters;
    std::vector<PgnRequest> requests;
    std::vector<FrameToSend> frames;
    unsigned sendPeriodMs = 0;  // 0: the frames are sent once
    OutputMode mode = OutputMode::Trace;
    std::string candumpPath;
    std::string pcapPath;
    std::string interfaceName = "can0";
    std::string plotPath;        // --plot: an SVG chart of decoded parameters
    std::string csvPath;         // --csv: the same values as columns
    std::vector<uint32_t> spns;  // --spn: the parameters of both; empty: every one of the table
};

// Parses the arguments (without the program name); false with a message in
// *error on bad usage, and in *flagAtFault the option whose value is missing
// or bad ("" when the fault is no one option's).
bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* options, std::string* error,
                         std::string* flagAtFault = nullptr);
// True when the protocol string names a J1939 protocol (as RxLayoutOf finds it).
bool IsJ1939Protocol(const std::string& protocol);
// "<id>#<data>" as cansend reads it: 3 hex digits for an 11-bit identifier, 8
// for a 29-bit one, then up to 8 bytes of 2 hex digits, each optionally after
// a dot. Remote and CAN FD frames are refused (RP1210 has no layout for them).
bool ParseFrameToSend(const std::string& text, FrameToSend* frame);
// The identifiers a CAN protocol string connects with, as the QUARLEX driver
// reads IDSize= (11, 29 or B): by default 29-bit for CAN and ISO15765, both
// for IESCAN, 11-bit for J2284.
IdSize ConnectionIdSize(const std::string& protocol);
// Warnings for filters that can never match and frames that cannot be sent
// with the connection's identifier size (CAN protocols only).
std::vector<std::string> IdSizeWarnings(const MonitorOptions& options);
// Those, and what the monitor cannot show on the connection (ISO 15765
// messages without a flow-control filter).
std::vector<std::string> ProtocolWarnings(const MonitorOptions& options);
// Usage, Options and Examples, as printed on -h.
void PrintUsage(std::FILE* out, const char* program);
// The one line of usage printed on bad usage, above the cause.
void PrintShortUsage(std::FILE* out, const char* program);
// The usage's lines of one option ("" for an unknown one), and every option
// of the usage in its order.
std::string OptionUsage(const std::string& flag);
std::vector<std::string> UsageOptionFlags();
