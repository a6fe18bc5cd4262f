#include "protocol_speeds.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The protocol's name: the text before its parameters (":Baud=250", ";IDSize=29").
std::string ProtocolName(const std::string& protocol) { return protocol.substr(0, protocol.find_first_of(":;,")); }

std::string Listed(const std::vector<std::string>& speeds) {
    std::string list;
    for (const std::string& s : speeds) list += (list.empty() ? "" : ", ") + s;
    return list;
}

}  // namespace

std::string BaudRateOf(const std::string& protocol) {
    constexpr const char* kBaud = "BAUD=";
    size_t at = Upper(protocol).find(kBaud);
    if (at == std::string::npos) return "";
    size_t from = at + std::char_traits<char>::length(kBaud);
    return protocol.substr(from, protocol.find_first_of(",;", from) - from);
}

std::string BaudRateDiagnosis(const IniImplementation& ini, const std::string& protocol) {
    std::string baud = BaudRateOf(protocol), name = Upper(ProtocolName(protocol));
    if (baud.empty()) return "";
    for (const IniProtocol& p : ini.protocols) {
        if (Upper(p.string) != name) continue;
        std::vector<std::string> speeds = SplitIniList(p.speed);
        if (speeds.empty()) return "";
        bool listed =
            std::any_of(speeds.begin(), speeds.end(), [&](const std::string& s) { return Upper(s) == Upper(baud); });
        if (listed) return "";
        return "the bit rate Baud=" + baud + " is not one of the speeds that " + ini.iniPath + " lists for " +
               p.string + ": " + Listed(speeds);
    }
    return "";
}
