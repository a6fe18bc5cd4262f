// The protocol table of connect and the parameters it derives.
#include "driver/connections/protocol_string.h"

#include <cstring>

#include "driver/connections/client_setup.h"
#include "driver/connections/connection_sharing.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "quarlex_rp1210.h"
#include "quarlex_j2534.h"

namespace {

constexpr uint32_t kIso9141Flags = ISO9141_K_LINE_ONLY | ISO9141_NO_CHECKSUM;

// How "IDSIZE=" changes the default flags.
enum class IdSizeForm { NotRead, Form1, Form2, Form3 };

struct ProtocolRow {
    const char* Text;
    // When set, Text with "CHANNEL=2" also selects this row.
    const char* ChannelTwoText;
    int32_t Kind;
    uint32_t ProtocolID;
    uint32_t DefaultBaud;
    uint32_t DefaultFlags;
    IdSizeForm IdSize;
    const char* LogLine;
};

// Tried in order; the first hit decides.
constexpr ProtocolRow kProtocolTable[] = {
    {"CAN_2", "CAN", KIND_CAN_2, CAN_PS, 250000, CAN_29BIT_ID, IdSizeForm::Form1, "   Found CAN_2"},
    {"ISO15765_2", "ISO15765", KIND_ISO15765_2, ISO15765_PS, 250000, CAN_29BIT_ID, IdSizeForm::Form1,
     "   Found ISO15765_2"},
    {"J1939_2", "J1939", KIND_J1939_2, CAN_PS, 250000, CAN_29BIT_ID, IdSizeForm::NotRead, nullptr},
    {"IESCAN", nullptr, KIND_CAN, CAN, 500000, CAN_ID_BOTH, IdSizeForm::Form2, "   Found IESCAN"},
    {"CAN", nullptr, KIND_CAN, CAN, 250000, CAN_29BIT_ID, IdSizeForm::Form1, "   Found CAN"},
    {"ISO15765", nullptr, KIND_ISO15765, ISO15765, 250000, CAN_29BIT_ID, IdSizeForm::Form1, "   Found ISO15765"},
    {"J1708", nullptr, KIND_J1708, J1708_PS, 9600, ISO9141_NO_CHECKSUM, IdSizeForm::NotRead, nullptr},
    {"J1939", nullptr, KIND_J1939, CAN, 250000, CAN_29BIT_ID, IdSizeForm::NotRead, nullptr},
    {"J1850_104K", nullptr, KIND_J1850_104K, J1850VPW, 10400, 0, IdSizeForm::NotRead, nullptr},
    {"J1850_416K", nullptr, KIND_J1850_416K, J1850PWM, 41666, 0, IdSizeForm::NotRead, nullptr},
    {"J2284", nullptr, KIND_CAN, CAN, 500000, 0, IdSizeForm::Form3, nullptr},
    {"CEC1", nullptr, KIND_CEC1, CEC1_PROTOCOL_ID, 125, 0, IdSizeForm::NotRead, nullptr},
    {"ALDL", nullptr, KIND_ALDL, GM_UART_PS, 9600, 0, IdSizeForm::NotRead, nullptr},
    {"ISO9141", nullptr, KIND_ISO9141, ISO9141_PS, 10400, kIso9141Flags, IdSizeForm::NotRead, nullptr},
    {"KWP2000", nullptr, KIND_KWP2000, ISO14230_PS, 10400, kIso9141Flags, IdSizeForm::NotRead, nullptr},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of text; false when it does not fit in a
// signed 32-bit value. *value is 0 when the text does not start with a digit.
bool LeadingNumber(const char* text, uint32_t* value) {
    uint64_t number = 0;
    for (; IsDigit(*text); ++text) {
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        if (number > INT32_MAX) return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

// A keyword's value ends at a comma, a semicolon or the end of the text.
bool IsValueEnd(char c) { return c == '\0' || c == ',' || c == ';'; }

// The keywords that select an adapter (by name, serial number or address):
// their values are the adapter's, not part of the protocol's description.
constexpr const char* kAdapterSelectionKeywords[] = {"NAME=", "SERIALNUMBER=", "TCPIPADDRESS="};

size_t AdapterSelectionKeywordAt(const char* at) {
    for (const char* keyword : kAdapterSelectionKeywords) {
        size_t length = std::strlen(keyword);
        if (std::strncmp(at, keyword, length) == 0) return length;
    }
    return 0;
}

// Blanks the values of the adapter-selection keywords, so that neither a
// protocol name nor a rate is found inside them.
void BlankAdapterSelectionValues(char* upper) {
    for (char* at = upper; *at != '\0';) {
        size_t keyword = AdapterSelectionKeywordAt(at);
        if (keyword == 0) {
            ++at;
            continue;
        }
        for (at += keyword; !IsValueEnd(*at); ++at) *at = ' ';
    }
}

// The baud of "BAUD=", 0 when absent or not a number; false when the text
// asks for a negative or an impossibly large rate. Only the value of BAUD=
// is read: "10.4" and "41.6" there name the J1850 rates.
bool ReadBaud(const char* upper, uint32_t* baud) {
    *baud = 0;
    const char* at = std::strstr(upper, "BAUD=");
    if (at == nullptr) return true;
    const char* start = at + std::strlen("BAUD=");
    char value[kProtocolTextLength + 1];
    size_t length = 0;
    while (!IsValueEnd(start[length])) ++length;
    std::memcpy(value, start, length);
    value[length] = '\0';
    if (std::strstr(value, "10.4") != nullptr) {
        *baud = 10400;
        return true;
    }
    if (std::strstr(value, "41.6") != nullptr) {
        *baud = 41600;
        return true;
    }
    if (value[0] == '-' && IsDigit(value[1])) return false;
    if (!LeadingNumber(value, baud)) return false;
    // Rates up to 1000 are in kbit/s.
    if (*baud <= 1000) *baud *= 1000;
    return true;
}

bool ChannelTwo(const char* upper) {
    const char* at = std::strstr(upper, "CHANNEL=");
    return at != nullptr && at[std::strlen("CHANNEL=")] == '2';
}

uint32_t ApplyIdSize(const char* upper, IdSizeForm form, uint32_t flags) {
    if (form == IdSizeForm::NotRead) return flags;
    const char* at = std::strstr(upper, "IDSIZE=");
    if (at == nullptr) return flags;
    const char* value = at + std::strlen("IDSIZE=");
    uint32_t size = 0;
    if (!LeadingNumber(value, &size)) size = 0;
    bool both = value[0] == 'B';
    if (size == 29) return CAN_29BIT_ID;
    if (size == 11) return form == IdSizeForm::Form3 ? flags : 0;
    if (both) return form == IdSizeForm::Form2 ? flags : CAN_ID_BOTH;
    return flags;
}

const ProtocolRow* FindProtocol(const char* upper) {
    bool channelTwo = ChannelTwo(upper);
    for (const ProtocolRow& row : kProtocolTable) {
        if (std::strstr(upper, row.Text) != nullptr) return &row;
        if (channelTwo && row.ChannelTwoText != nullptr && std::strstr(upper, row.ChannelTwoText) != nullptr)
            return &row;
    }
    return nullptr;
}

}  // namespace

int16_t ReadProtocolText(const char* text, ProtocolSettings* out) {
    char upper[kProtocolTextLength + 1];
    std::strncpy(upper, text, kProtocolTextLength);
    upper[kProtocolTextLength] = '\0';
    for (char* c = upper; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    DebugLog(1, "   Protocol String %s", upper);
    BlankAdapterSelectionValues(upper);

    uint32_t baud = 0;
    bool baudValid = ReadBaud(upper, &baud);
    const ProtocolRow* row = FindProtocol(upper);
    if (row == nullptr) return RETURN_ERROR(ERR_INVALID_PROTOCOL, "Invalid Protocol String in Connect");
    if (row->LogLine != nullptr) DebugLog(1, "%s", row->LogLine);
    if (!baudValid) return RETURN_ERROR(ERR_INVALID_PROTOCOL, "Invalid Baud Rate in Connect");

    if (baud == 0) baud = row->DefaultBaud;
    if (row->Kind == KIND_CEC1) {
        // The CEC1 link counts its rate in kbit/s.
        if (baud == 0) baud = 125;
        if (baud > 10000) baud /= 1000;
    }
    out->Kind = row->Kind;
    out->ProtocolID = row->ProtocolID;
    out->BaudRate = baud;
    out->ConnectFlags = ApplyIdSize(upper, row->IdSize, row->DefaultFlags);
    return 0;
}

int16_t ParseProtocolString(int clientIndex, int deviceIndex, const char* text, int16_t isAppPacketizing) {
    ResetClientForConnect(clientIndex);
    ProtocolSettings settings{};
    if (int16_t result = ReadProtocolText(text, &settings); result != 0) return result;
    ClientData[clientIndex].ProtocolKind = settings.Kind;
    // Any non-zero flag means the application reassembles J1939 transport.
    int16_t packetizing = IsJ1939Kind(settings.Kind) ? static_cast<int16_t>(isAppPacketizing != 0) : -1;
    return JoinOrCreateConnection(clientIndex, deviceIndex, settings.ProtocolID, settings.BaudRate,
                                  settings.ConnectFlags, packetizing);
}

uint32_t CanBaudOfCode(uint8_t code) {
    switch (code) {
        case 4: return 125000;
        case 5: return 250000;
        case 6: return 500000;
        case 7: return 1000000;
        default: return 0;
    }
}

uint32_t J1708BaudOfCode(uint8_t code) {
    switch (code) {
        case 0: return 9600;
        case 1: return 19200;
        case 2: return 38400;
        case 3: return 57600;
        default: return 0;
    }
}
