#include "j2534/serial/serial_trace.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "j2534/os.h"

namespace qsim {

namespace {

constexpr char kTraceVariable[] = "QUARLEX_SERIAL_TRACE";

std::FILE* TraceFile() {
    static std::FILE* file = [] {
        std::string path = os::GetEnv(kTraceVariable);
        return path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    }();
    return file;
}

std::string Visible(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\a') {
            out += "\\a";
        } else if (c < 0x20 || c > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void SerialTrace(char direction, std::string_view text) {
    std::FILE* file = TraceFile();
    if (file == nullptr) return;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    std::fprintf(file, "%llu %c %s\n", static_cast<unsigned long long>(os::MonotonicUs() / 1000), direction,
                 Visible(text).c_str());
    std::fflush(file);
}

}  // namespace qsim
