// Adapter selection by address, name or serial number.
#include "driver/connections/adapter_name.h"

#include <cstring>

namespace {

constexpr size_t kAddressTextLength = 15;  // "255.255.255.255"
constexpr size_t kNameTextLength = 79;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the dotted-quad address at the start of text, or 0 when it does
// not start with one. Up to three dots, each after at least one digit; the
// last group ends at its first non-digit or at a fourth digit.
size_t DottedQuadLength(const char* text) {
    int dots = 0;
    int digits = 0;
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        char c = text[i];
        if (dots < 3) {
            if (IsDigit(c)) {
                ++digits;
            } else if (c == '.' && digits > 0) {
                ++dots;
                digits = 0;
            } else {
                digits = 0;
                break;
            }
        } else {
            if (!IsDigit(c)) break;
            if (++digits == 4) break;
        }
    }
    return (dots == 3 && digits > 0) ? i : 0;
}

// Up to `limit` characters after the keyword, cut at the first comma or
// semicolon (the two separators of protocol strings).
void TakeField(const char* start, size_t limit, char* out) {
    size_t n = 0;
    while (n < limit && start[n] != '\0' && start[n] != ',' && start[n] != ';') ++n;
    std::memcpy(out, start, n);
    out[n] = '\0';
}

}  // namespace

const char* SelectAdapterName(const char* protocol, char* out) {
    out[0] = '\0';
    if (protocol == nullptr) return nullptr;

    if (const char* at = std::strstr(protocol, "TCPIPaddress=")) {
        char text[kAddressTextLength + 1];
        std::strncpy(text, at + std::strlen("TCPIPaddress="), kAddressTextLength);
        text[kAddressTextLength] = '\0';
        size_t length = DottedQuadLength(text);
        if (length == 0) return nullptr;
        std::memcpy(out, text, length);
        out[length] = '\0';
        return out;
    }
    if (const char* at = std::strstr(protocol, "Name=")) {
        TakeField(at + std::strlen("Name="), kNameTextLength, out);
        if (std::strlen(out) >= 2) return out;
        out[0] = '\0';
        return nullptr;
    }
    if (const char* at = std::strstr(protocol, "SerialNumber=")) {
        TakeField(at + std::strlen("SerialNumber="), kNameTextLength, out);
        return out[0] != '\0' ? out : nullptr;
    }
    return nullptr;
}
