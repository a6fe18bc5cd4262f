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

// False with the reason in error on bad usage.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions* o, std::string* error);
void PrintSimUsage(std::FILE* out, const char* program);
