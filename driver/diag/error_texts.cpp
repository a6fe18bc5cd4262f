#include "driver/diag/error_texts.h"

#include <array>

namespace {

struct CodeRange {
    int32_t first;
    int32_t last;
    const char* const* texts;
};

constexpr const char* kUndefined = "undefined error";

constexpr const char* kTexts128[] = {
    "RP210 DLL not initialized",   // 128
    "Invalid Client ID",           // 129
    "Client already connected",    // 130
    "Client area full",            // 131
    "Memory could not be freed",   // 132
    "Not enough memory",           // 133
    "Invalid device",              // 134
    "Device in use",               // 135
    "Invalid protocol",            // 136
    "TX queue full",               // 137
    "TX queue corrupted",          // 138
    "RX queue full",               // 139
    "RX queue corrupted",          // 140
    "Message to long",             // 141
    "Hardware not responding",     // 142
    "Command not supported",       // 143
    "Invalid command",             // 144
    "TX message status",           // 145
    "Address claim failed",        // 146
    "Can not set priority",        // 147
    "Client disconnected",         // 148
    "Connect not allowed",         // 149
    "Change mode failed",          // 150
    "Bus off",                     // 151
    "Could not TX address claim",  // 152
    "Address lost",                // 153
    "Code not found",              // 154
    "Block not allowed",           // 155
    "Multiple clients connected",  // 156
    "Address never claimed",       // 157
    "Window handle required",      // 158
    "Message not sent",            // 159
    "Maximum notify exceeded",     // 160
    "Maximum filters exceeded",    // 161
    "Hardware status change",      // 162
};

constexpr const char* kTexts202[] = {
    "INI file not in Windows Directory",  // 202
    kUndefined,                           // 203
    "INI section not found",              // 204
    "INI key not found",                  // 205
    "INI invalid key string",             // 206
    "Device not supported",               // 207
    "Invalid port parameter",             // 208
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,  // 209-214
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,                         // 215-219
    "Operating system not supported",   // 220
    kUndefined,                         // 221
    "Command queue is full",            // 222
    kUndefined,                         // 223
    "Can not set CAN baudrate",         // 224
    "Can not claim broadcast address",  // 225
    "Out of address resources",         // 226
    "Address release failed",           // 227
    kUndefined,
    kUndefined,                     // 228-229
    "Communication device in use",  // 230
};

constexpr const char* kTexts441[] = {
    "Data Link conflict",  // 441
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,  // 442-447
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,                          // 448-452
    "Adapter not responding",            // 453
    "CAN non-standard baudrate",         // 454
    "Multiple connections not allowed",  // 455
    "J1708 non-standard baudrate",       // 456
    "J1939 non-standard baudrate",       // 457
    "Window Handle NOT supported",       // 458
};

static_assert(std::size(kTexts128) == 35);
static_assert(std::size(kTexts202) == 29);
static_assert(std::size(kTexts441) == 18);

constexpr std::array<CodeRange, 3> kRanges = {{
    {128, 162, kTexts128},
    {202, 230, kTexts202},
    {441, 458, kTexts441},
}};

}  // namespace

const char* ErrorTextOf(int32_t code) {
    for (const CodeRange& range : kRanges) {
        if (code >= range.first && code <= range.last) return range.texts[code - range.first];
    }
    return nullptr;
}
