// Command-line options of quarlex-sim.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A bridge port that is not given.
constexpr int kNoPort = -1;

struct SimOptions {
    bool help = false;
    bool vehicle = false;
    std::string replayPath;
    bool loop = false;
    int slcanPort[2] = {kNoPort, kNoPort};  // the first and the second CAN bus; 0 picks a free port
    bool slcanPty[2] = {false, false};      // the same buses on a pseudo-terminal each
    std::string logPath;
    std::string interfaceName = "can0";
    unsigned seconds = 0;  // 0: until interrupted
    std::string library;
};

// False with the reason in error on bad usage, and in *option (when given)
// the option the reason is about ("" when it is about none).
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions* o, std::string* error,
                     std::string* option = nullptr);
// The whole usage, for -h.
void PrintSimUsage(std::FILE* out, const char* program);
// After bad usage: a short usage, the option's own lines, and the reason as
// the last line, so that it stays on the screen.
void PrintSimUsageError(std::FILE* out, const char* program, const std::string& error, const std::string& option);
