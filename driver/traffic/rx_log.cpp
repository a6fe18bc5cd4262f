// The debug dump of a receive message: its time stamp and its first bytes.
#include <algorithm>
#include <cstdio>

#include "driver/diag/debug_log.h"
#include "driver/traffic/traffic_priv.h"

namespace {

constexpr int kDumpBytesBelow = 20;  // bytes from index 20 on are not dumped
constexpr size_t kDumpTextFull = 248;
constexpr size_t kDumpTextSize = 300;

uint32_t TimeValue(const uint8_t* message, int length) {
    if (length < kRxHeaderBytes) return 0;
    return (uint32_t{message[0]} << 24) | (uint32_t{message[1]} << 16) | (uint32_t{message[2]} << 8) | message[3];
}

// Appends while the text is shorter than kDumpTextFull.
void Append(char* text, size_t& used, const char* format, unsigned value) {
    if (used >= kDumpTextFull) return;
    int n = std::snprintf(text + used, kDumpTextSize - used, format, value);
    if (n > 0) used = std::min(used + static_cast<size_t>(n), kDumpTextSize - 1);
}

}  // namespace

void LogRxMessage(const uint8_t* message, int length, bool echoPresent) {
    if (GetDebugLevel() == 0) return;
    char text[kDumpTextSize] = "";
    size_t used = 0;
    int from = kRxEchoByte;
    if (echoPresent && length > kRxEchoByte) {
        Append(text, used, "Echo %d ", message[kRxEchoByte]);
        from = kRxHeaderBytes;
    }
    int end = length < kDumpBytesBelow ? length : kDumpBytesBelow;
    for (int i = from; i < end; ++i) Append(text, used, "0x%x ", message[i]);
    DebugLog(1, "   %08lu, %s", static_cast<unsigned long>(TimeValue(message, length)), text);
}
