#include "protocol_kind.h"

#include <cctype>

namespace {

struct ProtocolText {
    const char* text;
    bool secondPair;  // found only with CHANNEL=2
    RxLayout layout;
};

// In the order the QUARLEX driver tries them: "CAN" before "J1939" and
// "ISO15765" (IESCAN contains it), the second pairs first.
constexpr ProtocolText kProtocolTexts[] = {
    {"CAN_2", false, RxLayout::Can},           {"CAN", true, RxLayout::Can},
    {"ISO15765_2", false, RxLayout::Iso15765}, {"ISO15765", true, RxLayout::Iso15765},
    {"J1939_2", false, RxLayout::J1939},       {"J1939", true, RxLayout::J1939},
    {"IESCAN", false, RxLayout::Can},          {"CAN", false, RxLayout::Can},
    {"ISO15765", false, RxLayout::Iso15765},   {"J1708", false, RxLayout::J1708},
    {"J1939", false, RxLayout::J1939},         {"J1850_104K", false, RxLayout::J1850},
    {"J1850_416K", false, RxLayout::J1850},    {"J2284", false, RxLayout::Can},
    {"CEC1", false, RxLayout::Cec1},           {"ALDL", false, RxLayout::Aldl},
    {"ISO9141", false, RxLayout::Iso9141},     {"KWP2000", false, RxLayout::Kwp2000},
};

bool OnSecondPair(const std::string& upper) {
    size_t at = upper.find("CHANNEL=");
    return at != std::string::npos && at + 8 < upper.size() && upper[at + 8] == '2';
}

}  // namespace

RxLayout RxLayoutOf(const std::string& protocol) {
    std::string upper = protocol;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    bool second = OnSecondPair(upper);
    for (const ProtocolText& p : kProtocolTexts)
        if ((!p.secondPair || second) && upper.find(p.text) != std::string::npos) return p.layout;
    return RxLayout::Unknown;
}

const char* RxLayoutName(RxLayout layout) {
    switch (layout) {
        case RxLayout::J1939: return "J1939";
        case RxLayout::Can: return "CAN";
        case RxLayout::Iso15765: return "ISO 15765";
        case RxLayout::J1708: return "J1708";
        case RxLayout::J1850: return "J1850";
        case RxLayout::Iso9141: return "ISO 9141";
        case RxLayout::Kwp2000: return "KWP2000";
        case RxLayout::Aldl: return "ALDL";
        case RxLayout::Cec1: return "CEC1";
        case RxLayout::Unknown: break;
    }
    return "unknown";
}

bool CarriesCanFrames(RxLayout layout) { return layout == RxLayout::J1939 || layout == RxLayout::Can; }
