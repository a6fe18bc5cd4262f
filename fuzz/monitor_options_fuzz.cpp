// quarlex-monitor's command line: the input is its arguments, one a line
// (a NUL ends one too: no argument of a command line holds one).
// Any arguments are either refused with a message or give options whose
// numbers are in range and were written as the grammars say: a PGN, an
// address, an identifier, a mask or a NAME is hexadecimal digits (an "0x"
// in front allowed), a device or a time decimal digits; nothing else.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "options.h"

namespace {

bool HexText(const std::string& s) {
    size_t from = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 2 : 0;
    if (from == s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool DecimalText(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// "<a>" or "<a><separator><b>", each part hexadecimal.
bool HexParts(const std::string& s, char separator, bool needsSecond) {
    size_t at = s.find(separator);
    if (at == std::string::npos) return !needsSecond && HexText(s);
    return HexText(s.substr(0, at)) && HexText(s.substr(at + 1));
}

// The value of each accepted option keeps to its grammar.
void CheckValues(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& flag = args[i];
        const std::string& value = args[i + 1];
        bool numbered = true;
        if (flag == "-P" || flag == "-r") {
            fuzz::Check(HexParts(value, '@', false), "a PGN[@address] is hexadecimal");
        } else if (flag == "-c") {
            fuzz::Check(HexParts(value, '/', false), "an identifier[/mask] is hexadecimal");
        } else if (flag == "-a") {
            fuzz::Check(HexParts(value, ':', true), "an address:NAME is hexadecimal");
        } else if (flag == "-S") {
            fuzz::Check(HexText(value), "a source address is hexadecimal");
        } else if (flag == "-d" || flag == "-t" || flag == "-g") {
            fuzz::Check(DecimalText(value), "a device or a time is decimal");
        } else {
            // The options whose value is no number: it is skipped all the
            // same, since a value that looks like a flag ("--csv -c") is none.
            numbered = flag == "-l" || flag == "-i" || flag == "-p" || flag == "-w" || flag == "-W" || flag == "-I" ||
                       flag == "-s" || flag == "--plot" || flag == "--csv" || flag == "--spn";
        }
        if (numbered) ++i;  // the value is no flag
    }
}

void CheckRanges(const MonitorOptions& o) {
    fuzz::Check(o.device >= 1 && o.device <= 127, "a device id 1..127");
    fuzz::Check(o.seconds <= 86400, "at most a day");
    fuzz::Check(!o.protect || o.address <= 0xFD, "a protected address can be claimed");
    for (const PgnFilter& f : o.pgnFilters)
        fuzz::Check(f.pgn <= 0x3FFFF && f.source >= -1 && f.source <= 0xFF, "a PGN filter in range");
    for (int s : o.sourceFilters) fuzz::Check(s >= 0 && s <= 0xFF, "a source address in range");
    for (const CanFilter& f : o.canFilters) {
        fuzz::Check(f.id <= 0x1FFFFFFF && f.mask <= 0x1FFFFFFF, "a CAN filter in range");
        fuzz::Check(f.extended || f.id <= 0x7FF, "a standard identifier has 11 bits");
    }
    for (const PgnRequest& r : o.requests) fuzz::Check(r.pgn <= 0x3FFFF, "a requested PGN in range");
    fuzz::Check(!o.protocol.empty() && !o.interfaceName.empty(), "a protocol and an interface name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\0') {
            args.emplace_back();
        } else {
            args.back() += char(data[i]);
        }
    }
    if (size == 0) args.clear();
    MonitorOptions options;
    std::string error;
    bool ok = ParseMonitorOptions(args, &options, &error);
    fuzz::Check(ok == error.empty(), "a refusal, and only a refusal, has a message");
    IsJ1939Protocol(options.protocol);
    if (!ok || options.help || options.listImplementations) return 0;
    CheckValues(args);
    CheckRanges(options);
    return 0;
}
